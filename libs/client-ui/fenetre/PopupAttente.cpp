#include "PopupAttente.h"

#include "Images.h"

#include <QMovie>

PopupAttente::PopupAttente(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setModal(true);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint)
                   & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowMaximizeButtonHint));
    // The registry's one animation, shared by every popup: never owned here.
    if (QMovie* animation = getAnimationChargement()) {
        ui.labelCurseur->setMovie(animation);
        animation->start();
    }
}
