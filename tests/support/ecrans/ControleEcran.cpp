/*
 * Checks a window against a screen of a given size. It checks whether the window fits there with
 * its frame, whether each visible control lies wholly within it, whether the forms' ZoneDefilement
 * areas must scroll, and whether texts are cut. verifier and premiereOuverture open the window
 * with AjustementEcran imposing the screen's area, then settle the layouts with disposer() and
 * gather messages with controler(). verifierOuverte checks a window as it stands and adds
 * textesCoupes. Each returns readable messages, empty when nothing is wrong, and capturer saves a
 * screenshot when QUORVANE_CAPTURES names a folder.
 */
#include "ControleEcran.h"

#include "AjustementEcran.h"
#include "ZoneDefilement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

namespace
{
using ControleEcran::nom;

bool estControle(const QWidget* w)
{
    // Labels count as controls as well, so a label cut by its parent is reported as out of reach.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
           || qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QLabel*>(w);
}

// Inside a spin box, a combo box or a scroll area's own parts.
bool estPartieInterne(const QWidget* w)
{
    // Climbs only as far as the window: the inner line edit of a spin box or the parts of a combo
    // box are judged through their owner.
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    // Scroll bars and Qt's own widgets, whose names start with "qt_", are skipped the same way.
    return qobject_cast<const QScrollBar*>(w) || w->objectName().startsWith(QLatin1String("qt_"));
}

// What of `w` shows, in the window's coordinates, each parent cutting it
// except a scroll area's viewport (its content is reached by scrolling).
QRect partieVisible(const QWidget* w)
{
    // Starts as w's own rectangle and is moved into each parent's coordinates in turn, each
    // parent's rectangle cutting it.
    QRect visible = QRect(QPoint(0, 0), w->size());
    const QWidget* courant = w;
    while (!courant->isWindow()) {
        const QWidget* parent = courant->parentWidget();
        visible.translate(courant->pos());
        // `parent` is a viewport when its own parent is a scroll area whose viewport() it is.
        if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
            && static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent) {
            // Scrolled content: what counts from here on is the scroll area itself.
            return QRect(QPoint(0, 0), w->size());
        }
        visible &= QRect(QPoint(0, 0), parent->size());
        courant = parent;
    }
    // Moved back into w's own coordinates, so a wholly shown widget gives its full size. For
    // example, a 100x30 button of which its parent shows 60 px gives 60x30, which controler
    // reports.
    return visible.translated(-w->mapTo(w->window(), QPoint(0, 0)));
}

void disposer(QWidget* fenetre)
{
    // Each pass delivers posted events, activates the window's layout and every child layout, then
    // processes events, so what one pass's activation posts is handled by the next.
    for (int tour = 0; tour < 3; ++tour) {
        QApplication::sendPostedEvents();
        if (fenetre->layout())
            fenetre->layout()->activate();
        for (QLayout* l : fenetre->findChildren<QLayout*>())
            l->activate();
        QApplication::processEvents();
    }
}

QString nomDe(const QWidget* w)
{
    // Unnamed widgets are named by their class, so every message names something.
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

int largeurTexte(const QFontMetrics& m, const QString& texte)
{
    int largeur = 0;
    for (const QString& ligne : texte.split(QLatin1Char('\n')))
        largeur = qMax(largeur, m.horizontalAdvance(QString(ligne).remove(QLatin1Char('&'))));
    return largeur;
}
// What is wrong with `fenetre` as it stands, shown on a screen of that size
// with `cadre` around it.
QStringList controler(QWidget* fenetre, const QSize& ecran, const QMargins& cadre, bool sansDefilement)
{
    QStringList problemes;
    // The minimum a layout enforces, which the window manager cannot go below.
    QSize minimum = fenetre->minimumSize();
    if (fenetre->layout())
        minimum = minimum.expandedTo(fenetre->layout()->totalMinimumSize());
    // The size the window really takes: a 600x400 window whose layout needs 700x350 counts as
    // 700x400.
    const QSize taille = fenetre->size().expandedTo(minimum);
    // The frame is added on both sides. For example, 700x400 with a frame of 1 left and right, 25
    // top and 1 bottom does not fit an 800x400 screen, since 400 + 25 + 1 = 426 > 400.
    if (taille.width() + cadre.left() + cadre.right() > ecran.width()
        || taille.height() + cadre.top() + cadre.bottom() > ecran.height())
        problemes << QStringLiteral("fenetre %1 : ne tient pas dans %2").arg(nom(taille), nom(ecran));

    for (QWidget* w : fenetre->findChildren<QWidget*>()) {
        // Only this window's own visible controls are checked; a child window's widgets belong to
        // its own check.
        if (!w->isVisibleTo(fenetre) || w->window() != fenetre || !estControle(w) || estPartieInterne(w))
            continue;
        // Any cut by a parent, or an empty size, counts as out of reach. The position is given in
        // the window's coordinates.
        if (partieVisible(w).size() != w->size() || w->width() <= 0 || w->height() <= 0)
            problemes << QStringLiteral("hors d'atteinte : %1 (%2,%3 %4 dans %5)")
                             .arg(nomDe(w))
                             .arg(w->mapTo(fenetre, QPoint()).x())
                             .arg(w->mapTo(fenetre, QPoint()).y())
                             .arg(nom(w->size()), nom(fenetre->size()));
        // Scrolling is judged only when sansDefilement is asked for.
        if (!sansDefilement)
            continue;
        // The forms' scroll areas; a document preview scrolls by nature.
        if (auto* zone = qobject_cast<ZoneDefilement*>(w)) {
            // A visible bar whose maximum is 0 has nothing to scroll and is not reported.
            if ((zone->verticalScrollBar()->isVisible() && zone->verticalScrollBar()->maximum() > 0)
                || (zone->horizontalScrollBar()->isVisible() && zone->horizontalScrollBar()->maximum() > 0))
                problemes << QStringLiteral("defilement : %1 (%2 pour %3)")
                                 .arg(nomDe(w), nom(zone->viewport()->size()), nom(zone->widget()->size()));
        }
    }
    return problemes;
}
} // namespace

namespace ControleEcran
{
QString nom(const QSize& ecran)
{
    return QStringLiteral("%1x%2").arg(ecran.width()).arg(ecran.height());
}

QStringList verifier(QWidget* fenetre, const QSize& ecran, bool sansDefilement)
{
    const QRect disponible(QPoint(0, 0), ecran);
    // Opened again as on that screen: the window's own opening sizes it. A
    // maximised window takes what the window manager leaves it: the whole
    // area less its frame.
    const bool maximise = fenetre->windowState() & Qt::WindowMaximized;
    // Hidden first so that the show() below goes through the window's opening again, under the
    // imposed area.
    fenetre->hide();
    // The frame is read before the maximised state is dropped.
    const QMargins cadre = AjustementEcran::cadreDe(fenetre);
    if (maximise) {
        fenetre->setWindowState(fenetre->windowState() & ~Qt::WindowMaximized);
        // For example, a 1024x768 screen with a frame of 4 left, 24 top, 4 right and 4 bottom
        // gives 1016x740.
        fenetre->resize(disponible.marginsRemoved(cadre).size());
    }
    // The imposed area is set just for the show() and reset with an empty rectangle right after
    // it.
    AjustementEcran::imposerZone(disponible);
    fenetre->show();
    AjustementEcran::imposerZone(QRect());
    disposer(fenetre);
    QStringList problemes = controler(fenetre, ecran, cadre, sansDefilement);
    // The maximised state is given back, so the caller's window keeps it.
    if (maximise)
        fenetre->setWindowState(fenetre->windowState() | Qt::WindowMaximized);
    // A problem seen more than once is listed once.
    problemes.removeDuplicates();
    return problemes;
}

QStringList premiereOuverture(QWidget* fenetre, const QSize& ecran, bool sansDefilement)
{
    // A window already shown or hidden explicitly, or already created, has no first opening left
    // to check, so a single message is returned.
    if (fenetre->testAttribute(Qt::WA_WState_ExplicitShowHide) || fenetre->testAttribute(Qt::WA_WState_Created))
        return {QStringLiteral("deja ouverte : %1").arg(nomDe(fenetre))};
    const QRect disponible(QPoint(0, 0), ecran);
    AjustementEcran::imposerZone(disponible);
    fenetre->show();
    AjustementEcran::imposerZone(QRect());
    disposer(fenetre);
    // Here the frame is read after show(), once a window manager may have put one around the
    // window.
    const QMargins cadre = AjustementEcran::cadreDe(fenetre);
    QStringList problemes = controler(fenetre, ecran, cadre, sansDefilement);
    // Its whole frame on the screen, title bar included: the frame it has,
    // or the one a window manager will put around it.
    const QRect exterieur = fenetre->frameGeometry() != fenetre->geometry() ? fenetre->frameGeometry()
                                                                           : fenetre->geometry().marginsAdded(cadre);
    if (!disponible.contains(exterieur))
        problemes << QStringLiteral("hors de l'ecran : %1,%2 %3 (cadre compris) dans %4")
                         .arg(exterieur.x())
                         .arg(exterieur.y())
                         .arg(nom(exterieur.size()), nom(ecran));
    // At its layout's size where the screen has room for it.
    const QSize voulue = fenetre->sizeHint().boundedTo(disponible.marginsRemoved(cadre).size());
    if (fenetre->width() < voulue.width() || fenetre->height() < voulue.height())
        problemes << QStringLiteral("ouverte a %1, sa disposition demande %2")
                         .arg(nom(fenetre->size()), nom(fenetre->sizeHint()));
    problemes.removeDuplicates();
    return problemes;
}

QStringList textesCoupes(QWidget* fenetre)
{
    // Layouts are settled first so the sizes read below are the final ones.
    disposer(fenetre);
    QStringList coupes;
    for (QWidget* w : fenetre->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(fenetre) || w->window() != fenetre || estPartieInterne(w))
            continue;
        QString texte;
        bool coupe = false;
        const QFontMetrics metriques = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            texte = l->text();
            if (texte.isEmpty())
                continue;
            // A rich text's document margins make its hint a pixel or two taller than it draws.
            if (l->wordWrap())
                coupe = l->heightForWidth(l->width()) > l->height() + 2;
            else
                coupe = l->width() < l->sizeHint().width() || l->height() + 2 < l->sizeHint().height();
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            texte = b->text();
            if (texte.isEmpty())
                continue;
            // Lines are counted by '\n', each taking the font's full height.
            const int lignes = int(texte.count(QLatin1Char('\n'))) + 1;
            // The room the style leaves the text inside the button's frame.
            QStyleOptionButton option;
            option.initFrom(b);
            option.rect = b->rect();
            const QRect contenu = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
            coupe = contenu.width() < largeurTexte(metriques, texte)
                    || contenu.height() < lignes * metriques.height();
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            texte = b->text();
            if (texte.isEmpty())
                continue;
            coupe = b->width() < b->sizeHint().width() || b->height() + 2 < b->sizeHint().height();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            texte = g->title();
            if (texte.isEmpty())
                continue;
            // The title needs its width plus two average characters. For example, a 120 px title
            // with 7 px characters needs 134 px.
            coupe = g->width() < largeurTexte(metriques, texte) + 2 * metriques.averageCharWidth();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            texte = e->text();
            // Empty and editable fields are skipped. A read-only field needs its text's advance
            // plus 8 px.
            if (texte.isEmpty() || !e->isReadOnly())
                continue;
            coupe = e->width() < metriques.horizontalAdvance(texte) + 8;
        } else {
            continue;
        }
        if (coupe)
            coupes << nomDe(w) + QStringLiteral(" : ") + QString(texte).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return coupes;
}

QStringList verifierOuverte(QWidget* fenetre, const QSize& ecran)
{
    disposer(fenetre);
    // The window is checked at its current size, without reopening it, and scrolling is not
    // judged.
    QStringList problemes = controler(fenetre, ecran, AjustementEcran::cadreDe(fenetre), false);
    problemes += textesCoupes(fenetre);
    problemes.removeDuplicates();
    return problemes;
}

bool capturer(QWidget* widget, const QString& nom)
{
    // With the variable unset or empty, nothing is saved and the call counts as success.
    const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
    if (dossier.isEmpty())
        return true;
    QDir().mkpath(dossier);
    // Pending events are delivered first, so the grab shows the latest layout and painting.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Saved as "<nom>.png" in that folder; a failure to create the folder shows up as this save
    // failing.
    if (widget->grab().save(dossier + QLatin1Char('/') + nom + QStringLiteral(".png")))
        return true;
    qWarning("capturer: %s", qPrintable(nom));
    return false;
}
} // namespace ControleEcran
