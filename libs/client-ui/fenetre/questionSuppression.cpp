/*
 * Sets the safe answers on a deletion question's box before it runs: No as the default and Cancel
 * or No for Escape. When GardeBoites::retenir holds the box back, that same Escape answer is
 * returned without showing anything. The second overload builds the common box and hands it to the
 * first.
 */
#include "questionSuppression.h"

#include "GardeBoites.h"


QMessageBox::StandardButton questionSuppression(QMessageBox& question)
{
    question.setDefaultButton(QMessageBox::No);
    // A box with Yes, No and Cancel escapes to Cancel; one with only Yes and No escapes to No.
    const auto echappement = question.button(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
    question.setEscapeButton(echappement);
    // Nobody to answer once the program stops: Escape's answer.
    if (GardeBoites::retenir(question.windowTitle(), question.text()))
        return echappement;
    const auto reponse = static_cast<QMessageBox::StandardButton>(question.exec());
    // exec() gives NoButton when no standard button answered, and that is reported as No, so
    // callers test only the buttons they set.
    return reponse == QMessageBox::NoButton ? QMessageBox::No : reponse;
}

QMessageBox::StandardButton questionSuppression(QWidget* parent, QMessageBox::Icon icone, const QString& titre,
                                                const QString& texte, const QString& informatif,
                                                QMessageBox::StandardButtons boutons)
{
    QMessageBox question(icone, titre, texte, boutons, parent);
    if (!informatif.isEmpty())
        question.setInformativeText(informatif);
    return questionSuppression(question);
}
