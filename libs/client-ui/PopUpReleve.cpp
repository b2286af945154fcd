/*
 * A modal pickup-progress popup with no close, help, minimize or maximize button in its title bar,
 * showing a waiting text and a stop button the owner connects.
 */
#include "PopUpReleve.h"

PopUpReleve::PopUpReleve(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setModal(true);
    // CustomizeWindowHint lets the listed buttons be removed, so the title bar offers no way to
    // close the popup.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint)
                   & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowMaximizeButtonHint));
    // Called once here so the first showing already has the waiting text and the enabled button.
    reinitialiser();
}

void PopUpReleve::reinitialiser()
{
    ui.pushButton->setEnabled(true);
    setTexte(QStringLiteral("La relève de votre courrier est en cours.\n\nVeuillez patienter..."));
}

void PopUpReleve::setTexte(const QString& texte)
{
    ui.label->setText(texte);
}

QPushButton* PopUpReleve::getBoutonArreter() const
{
    return ui.pushButton;
}
