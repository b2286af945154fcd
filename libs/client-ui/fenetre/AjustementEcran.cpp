#include "AjustementEcran.h"

#include "GeometrieNative.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace
{
QRect g_zoneImposee;
// The largest frame that the window manager has drawn around a window of
// this program so far: a window not yet shown has none of its own, and
// sizing it for a smaller one lets the window manager push its title bar off
// the screen or shrink it below its content.
QMargins g_cadreVu;
// Set on a form window between its show and the first report of its real
// frame: the frame it was sized for.
const char* const CADRE_SUPPOSE = "quorvane_cadreSuppose";

QMargins cadreReel(const QWidget* fenetre)
{
    const QRect exterieur = fenetre->frameGeometry();
    const QRect interieur = fenetre->geometry();
    return QMargins(interieur.left() - exterieur.left(), interieur.top() - exterieur.top(),
                    exterieur.right() - interieur.right(), exterieur.bottom() - interieur.bottom());
}

QMargins plusGrand(const QMargins& a, const QMargins& b)
{
    return QMargins(qMax(a.left(), b.left()), qMax(a.top(), b.top()), qMax(a.right(), b.right()),
                    qMax(a.bottom(), b.bottom()));
}

bool estFenetreDeFormulaire(const QWidget* fenetre)
{
    return fenetre->isWindow() && fenetre->objectName().endsWith(QLatin1String("Class"))
           && !(fenetre->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

// The frame the window has once shown, but never less than the usual one of
// a desktop: a platform without decorations (offscreen) or a window not yet
// shown reports none.
QMargins cadre(const QWidget* fenetre)
{
    return plusGrand(cadreReel(fenetre), AjustementEcran::margesCadre());
}

const QScreen* ecranDe(const QWidget* fenetre)
{
    const QScreen* ecran = QGuiApplication::screenAt(fenetre->frameGeometry().center());
    return ecran ? ecran : fenetre->screen();
}

void ajusterSurSonEcran(QWidget* fenetre, const QRect& zoneImposee = g_zoneImposee)
{
    if (!zoneImposee.isEmpty()) {
        AjustementEcran::ajuster(fenetre, zoneImposee);
    } else if (const QScreen* ecran = ecranDe(fenetre)) {
        AjustementEcran::ajuster(fenetre, ecran->availableGeometry());
    }
}
// Sized again once the events posted so far have run, `tours` times in a
// row: a wizard lays its pages out over several turns of the event loop.
void reajusterPlusTard(QWidget* fenetre, const QRect& zoneImposee, int tours)
{
    QMetaObject::invokeMethod(
        fenetre,
        [fenetre, zoneImposee, tours] {
            if (!fenetre->isVisible() || !estFenetreDeFormulaire(fenetre))
                return;
            ajusterSurSonEcran(fenetre, zoneImposee);
            if (tours > 1)
                reajusterPlusTard(fenetre, zoneImposee, tours - 1);
        },
        Qt::QueuedConnection);
}

// The inside that `fenetre` gets in `disponible` from `depart`: its size,
// and its place kept in the area less its frame.
QRect cibleDans(const QWidget* fenetre, const QRect& disponible, QPoint depart)
{
    const QSize taille = AjustementEcran::taillePour(fenetre, disponible);
    const QRect zone = disponible.marginsRemoved(cadre(fenetre));
    depart.setX(qBound(zone.left(), depart.x(), qMax(zone.left(), zone.right() + 1 - taille.width())));
    depart.setY(qBound(zone.top(), depart.y(), qMax(zone.top(), zone.bottom() + 1 - taille.height())));
    return QRect(depart, taille);
}

// Once the window manager has framed a window just shown: sized for a
// smaller frame than its own, it is sized and placed again, once. False
// while the frame is not known yet.
bool recadrer(QWidget* fenetre)
{
    const QMargins reel = cadreReel(fenetre);
    if (reel.isNull() || !fenetre->property(CADRE_SUPPOSE).isValid())
        return false;
    const QRect coins = fenetre->property(CADRE_SUPPOSE).toRect();
    fenetre->setProperty(CADRE_SUPPOSE, QVariant());
    const QMargins suppose(coins.left(), coins.top(), coins.right(), coins.bottom());
    if (plusGrand(reel, suppose) != suppose)
        ajusterSurSonEcran(fenetre);
    return true;
}

// A form window watched from its show until the window manager is done
// placing it. The window manager may move or size the window after the
// program has placed it, without any change of its frame's extents (openbox
// at 800 x 600 left a window's frame partly below the screen, 770 px wide
// where the program believed it 798), and the frame's extents may reach the
// program after its last move, with no event of their own: at each look the
// window whose frame is not wholly in its area, whose inside is smaller than
// its content needs, or whose geometry is not the one Qt reports, is placed
// again.
class SuiviPlacement : public QObject
{
public:
    // Looked at this often; placed for good once its frame, known, has
    // stayed as it is for STABLE looks in a row. A window manager that
    // frames late on a busy machine is waited for, DUREE_MAX_MS at most.
    static constexpr int INTERVALLE_MS = 100;
    static constexpr int STABLE = 10;
    static constexpr int DUREE_MAX_MS = 15000;
    // A window manager that keeps its own place against the program's is
    // given the last word after that many tries.
    static constexpr int ESSAIS_MAX = 8;
    // Looks skipped after a request, while the window manager answers it.
    static constexpr int REPIT = 3;

    static void suivre(QWidget* fenetre, const QRect& zoneImposee)
    {
        // A window shown again starts a new watch.
        if (QObject* ancien = fenetre->findChild<QObject*>(nom(), Qt::FindDirectChildrenOnly))
            static_cast<SuiviPlacement*>(ancien)->finir();
        new SuiviPlacement(fenetre, zoneImposee);
    }

private:
    SuiviPlacement(QWidget* fenetre, const QRect& zoneImposee)
        : QObject(fenetre), m_fenetre(fenetre), m_zoneImposee(zoneImposee)
    {
        setObjectName(nom());
        m_duree.start();
        connect(&m_minuterie, &QTimer::timeout, this, &SuiviPlacement::regarder);
        m_minuterie.start(INTERVALLE_MS);
    }

    static QString nom() { return QStringLiteral("quorvane_suiviPlacement"); }

    void finir()
    {
        m_minuterie.stop();
        setObjectName(QString());
        deleteLater();
    }

    void regarder()
    {
        if (!m_fenetre->isVisible() || !estFenetreDeFormulaire(m_fenetre) || m_duree.elapsed() > DUREE_MAX_MS) {
            finir();
            return;
        }
        if (m_fenetre->property(CADRE_SUPPOSE).isValid())
            recadrer(m_fenetre);
        // As the display server has it where it can be asked: Qt may go on
        // reporting the geometry last asked for, not the one granted.
        const QRect interieur = GeometrieNative::interieur(m_fenetre).value_or(m_fenetre->geometry());
        const QRect vu = interieur.marginsAdded(cadre(m_fenetre));
        const bool immobile = vu == m_vu;
        m_vu = vu;
        m_stable = immobile ? m_stable + 1 : 0;
        // Judged only once the window has stopped moving, and a moment after
        // the program's last request: one still under way is not undone.
        if (m_repit > 0) {
            --m_repit;
            return;
        }
        if (!immobile)
            return;
        QRect zone = m_zoneImposee;
        if (zone.isEmpty()) {
            const QScreen* ecran = ecranDe(m_fenetre);
            zone = ecran ? ecran->availableGeometry() : QRect();
        }
        const QSize taille = AjustementEcran::taillePour(m_fenetre, zone);
        const bool coupe = interieur.width() < taille.width() || interieur.height() < taille.height();
        // The program lays its widgets out for the geometry Qt reports.
        const bool desaccord = interieur != m_fenetre->geometry();
        if (!zone.isEmpty() && (!zone.contains(vu) || coupe || desaccord) && m_essais < ESSAIS_MAX) {
            ++m_essais;
            m_stable = 0;
            m_repit = REPIT;
            const QRect cible = cibleDans(m_fenetre, zone, interieur.topLeft());
            // Qt, believing the window already there, would ask nothing.
            if (cible != m_fenetre->geometry())
                m_fenetre->setGeometry(cible);
            else
                GeometrieNative::demander(m_fenetre, cible);
            return;
        }
        if (m_stable >= STABLE && !cadreReel(m_fenetre).isNull())
            finir();
    }

    QWidget* m_fenetre;
    const QRect m_zoneImposee;
    QTimer m_minuterie;
    QElapsedTimer m_duree;
    QRect m_vu;
    int m_stable = 0;
    int m_essais = 0;
    int m_repit = 0;
};
} // namespace

void AjustementEcran::installer()
{
    static AjustementEcran* filtre = nullptr;
    if (filtre || !qApp)
        return;
    filtre = new AjustementEcran(qApp);
    qApp->installEventFilter(filtre);
}

QMargins AjustementEcran::margesCadre()
{
    return plusGrand(QMargins(1, 30, 1, 1), g_cadreVu);
}

QMargins AjustementEcran::cadreDe(const QWidget* fenetre)
{
    return cadre(fenetre);
}

QSize AjustementEcran::taillePour(const QWidget* fenetre, const QRect& disponible)
{
    QSize minimum = fenetre->minimumSize();
    if (const QLayout* disposition = fenetre->layout())
        minimum = minimum.expandedTo(disposition->totalMinimumSize());
    const QSize place = disponible.marginsRemoved(cadre(fenetre)).size();
    const QSize voulue = fenetre->size().expandedTo(fenetre->sizeHint()).boundedTo(fenetre->maximumSize());
    // Never below the minimum: a window that cannot shrink enough shows so.
    return voulue.boundedTo(place).expandedTo(minimum);
}

void AjustementEcran::ajuster(QWidget* fenetre, const QRect& disponible)
{
    // Size and place asked in one request, for the inside. Asked apart (a
    // resize, then a move of the frame's corner), a window opened before the
    // window manager had framed any of the program's (Ctrl+R pressed as the
    // main window appeared) was left by it where the window was created,
    // its inside at 0,0 and its title bar above the screen.
    const QRect cible = cibleDans(fenetre, disponible, fenetre->geometry().topLeft());
    if (cible != fenetre->geometry())
        fenetre->setGeometry(cible);
}

void AjustementEcran::imposerZone(const QRect& zone)
{
    g_zoneImposee = zone;
}

bool AjustementEcran::eventFilter(QObject* objet, QEvent* evenement)
{
    const QEvent::Type type = evenement->type();
    if ((type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) || !objet->isWidgetType())
        return QObject::eventFilter(objet, evenement);
    auto* fenetre = static_cast<QWidget*>(objet);
    if (!fenetre->isWindow())
        return QObject::eventFilter(objet, evenement);
    const QMargins reel = cadreReel(fenetre);
    if (!reel.isNull() && fenetre->isVisible())
        g_cadreVu = plusGrand(g_cadreVu, reel);
    if (!estFenetreDeFormulaire(fenetre))
        return QObject::eventFilter(objet, evenement);
    if (type == QEvent::Show) {
        ajusterSurSonEcran(fenetre);
        // At a first show the content's layout settles only once the events
        // the show posted have run (polished styles, texts set): the size
        // asked then is larger, and the window opened narrower than its
        // content. It is sized again then.
        reajusterPlusTard(fenetre, g_zoneImposee, 3);
        // The margins as the corners of a rectangle: left, top, then right, bottom.
        const QMargins suppose = cadre(fenetre);
        fenetre->setProperty(CADRE_SUPPOSE, QRect(QPoint(suppose.left(), suppose.top()),
                                                  QPoint(suppose.right(), suppose.bottom())));
        // Nothing frames or moves a window offscreen.
        if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
            SuiviPlacement::suivre(fenetre, g_zoneImposee);
    } else {
        recadrer(fenetre);
    }
    return QObject::eventFilter(objet, evenement);
}
