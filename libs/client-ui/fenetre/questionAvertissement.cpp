/*
 * Asks a modal two-button warning question and returns true only for the accept button; when
 * GardeBoites::retenir takes the title and text, no box opens and the answer is the refusal.
 */
#include "questionAvertissement.h"

#include "GardeBoites.h"

#include <QMessageBox>
#include <QPushButton>

bool questionAvertissement(QWidget* parent, const QString& titre, const QString& texte, const QString& accepter,
                           const QString& refuser)
{
    // Nobody to answer once the program stops: the refusal.
    if (GardeBoites::retenir(titre, texte))
        return false;
    QMessageBox boite(parent);
    boite.setWindowTitle(titre);
    boite.setIcon(QMessageBox::Warning);
    boite.setTextFormat(Qt::RichText);
    boite.setText(texte);
    QPushButton* oui = boite.addButton(accepter, QMessageBox::AcceptRole);
    QPushButton* non = boite.addButton(refuser, QMessageBox::RejectRole);
    // Return and Escape both land on `refuser`, so only a deliberate press on `accepter` yields
    // true.
    boite.setDefaultButton(non);
    boite.setEscapeButton(non);
    boite.exec();
    return boite.clickedButton() == oui;
}
