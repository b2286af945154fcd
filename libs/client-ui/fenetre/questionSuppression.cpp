#include "questionSuppression.h"


QMessageBox::StandardButton questionSuppression(QMessageBox& question)
{
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(question.button(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No);
    const auto reponse = static_cast<QMessageBox::StandardButton>(question.exec());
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
