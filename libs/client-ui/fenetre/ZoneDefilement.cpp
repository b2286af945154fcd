#include "ZoneDefilement.h"

#include <QEvent>
#include <QLayout>

ZoneDefilement::ZoneDefilement(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

// QScrollArea bounds its hint to a few dozen lines of text, whatever its
// content: a page then opened smaller than it needs, scroll bars and all.
QSize ZoneDefilement::sizeHint() const
{
    const QWidget* contenu = widget();
    if (!contenu)
        return QScrollArea::sizeHint();
    QSize taille = contenu->minimumSizeHint().expandedTo(contenu->minimumSize());
    if (const QLayout* disposition = contenu->layout())
        taille = taille.expandedTo(disposition->totalMinimumSize());
    const int cadre = 2 * frameWidth();
    return taille + QSize(cadre, cadre);
}

// The content's layout changes (a field shown, a text longer) reach only the
// content: the window's layout, which keeps this area's hint, hears of it here.
bool ZoneDefilement::eventFilter(QObject* objet, QEvent* evenement)
{
    if (objet == widget() && evenement->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(objet, evenement);
}
