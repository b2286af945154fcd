#include "AjustementEcran.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace
{
QRect g_zoneImposee;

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
    const QRect exterieur = fenetre->frameGeometry();
    const QRect interieur = fenetre->geometry();
    const QMargins usuel = AjustementEcran::margesCadre();
    return QMargins(qMax(interieur.left() - exterieur.left(), usuel.left()),
                    qMax(interieur.top() - exterieur.top(), usuel.top()),
                    qMax(exterieur.right() - interieur.right(), usuel.right()),
                    qMax(exterieur.bottom() - interieur.bottom(), usuel.bottom()));
}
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
    return QMargins(1, 30, 1, 1);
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
    const QSize taille = taillePour(fenetre, disponible);
    if (taille != fenetre->size())
        fenetre->resize(taille);
    const QMargins marges = cadre(fenetre);
    const QRect zone = disponible.marginsRemoved(marges);
    QPoint position = fenetre->pos() + QPoint(marges.left(), marges.top());
    // The window's own origin, frame included, kept inside the area.
    position.setX(qBound(zone.left(), position.x(), qMax(zone.left(), zone.right() + 1 - taille.width())));
    position.setY(qBound(zone.top(), position.y(), qMax(zone.top(), zone.bottom() + 1 - taille.height())));
    const QPoint origine = position - QPoint(marges.left(), marges.top());
    if (origine != fenetre->pos())
        fenetre->move(origine);
}

void AjustementEcran::imposerZone(const QRect& zone)
{
    g_zoneImposee = zone;
}

bool AjustementEcran::eventFilter(QObject* objet, QEvent* evenement)
{
    if (evenement->type() == QEvent::Show && objet->isWidgetType()) {
        auto* fenetre = static_cast<QWidget*>(objet);
        if (estFenetreDeFormulaire(fenetre) && !g_zoneImposee.isEmpty()) {
            ajuster(fenetre, g_zoneImposee);
        } else if (estFenetreDeFormulaire(fenetre)) {
            const QScreen* ecran = QGuiApplication::screenAt(fenetre->frameGeometry().center());
            if (!ecran)
                ecran = fenetre->screen();
            if (ecran)
                ajuster(fenetre, ecran->availableGeometry());
        }
    }
    return QObject::eventFilter(objet, evenement);
}
