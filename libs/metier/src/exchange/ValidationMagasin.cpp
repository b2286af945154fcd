#include "exchange/ValidationMagasin.h"

#include "outils/ExceptionsQuorvane.h"

#include <QFileInfo>
#include <QSaveFile>

ValidationMagasin ValidationMagasin::ecrire(const QString& chemin, const QString& fonction, int codeOuverture,
                                            int codeEcriture, const std::function<bool(QIODevice&)>& ecrire)
{
    // Written beside the old file and renamed over it: a save that fails
    // half-way leaves the previous file intact, and whoever holds the old
    // file open still reads what it read.
    QSaveFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        throw new ExceptionsQuorvane(codeOuverture,
                                     QStringList{chemin, fonction, QStringLiteral("open(QIODevice::WriteOnly) != true")});
    const auto refuser = [&](const QString& raison) {
        throw new ExceptionsQuorvane(codeEcriture, QStringList{chemin, fonction, raison});
    };
    if (!ecrire(fichier) || !fichier.flush())
        refuser(fichier.error() != QFileDevice::NoError ? fichier.errorString() : QStringLiteral("commit() != true"));
    ValidationMagasin resultat;
    const EmpreinteMagasin avant = EmpreinteMagasin::releverDescripteur(int(fichier.handle()));
    resultat.validation = validerSauvegarde(fichier);
    if (!resultat.validation.ecrite())
        refuser(resultat.validation.raison.isEmpty() ? QStringLiteral("commit() != true") : resultat.validation.raison);
    // The rename changed the change time of the file written, nothing else.
    const EmpreinteMagasin renommee = EmpreinteMagasin::relever(chemin);
    resultat.ecrite = renommee.memeContenu(avant) && renommee.nature() == EmpreinteMagasin::Fichier ? renommee : avant;
    return resultat;
}
