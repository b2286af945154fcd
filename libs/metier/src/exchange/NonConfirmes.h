#pragma once

#include "outils/OutilsFichier.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What a writing renamed into place that the disk did not confirm (the
// folder's sync refused after the rename: ValidationSauvegarde::NonConfirmee),
// each file with the system's reason. A commit's outcome, handed back to
// whoever called it, as a value: the act it belongs to goes on as written,
// and its caller tells the user once the act is done
// (Session::avisNonConfirmes), whichever thread it ran on.
class NonConfirmes
{
public:
    // The commit of `chemin`, as ValidationMagasin or validerSauvegarde
    // said: kept only when written and not confirmed.
    void noter(const QString& chemin, const ValidationSauvegarde& validation);
    void ajouter(const NonConfirmes& autres);

    bool estVide() const { return m_fichiers.isEmpty(); }
    // Each file by its absolute path, with the system's reason, in the order
    // written; one per file.
    const QList<QPair<QString, QString>>& fichiers() const { return m_fichiers; }
    // The folders holding them.
    QStringList dossiers() const;
    // Each file by its native path, with the system's reason in brackets,
    // separated by commas: the words of a box.
    QString decrire() const;

private:
    QList<QPair<QString, QString>> m_fichiers;
};
