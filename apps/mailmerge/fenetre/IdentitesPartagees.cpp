/*
 * Lists the folder's files, reads each one as an envelope followed by a store annex, and collects
 * only the first identity of each annex into one set. A file adds nothing, and the walk goes on,
 * if it cannot be opened, if its stream is not Ok after the envelope, if its annex is absent or
 * empty, or if its reading throws.
 */
#include "IdentitesPartagees.h"

#include "exchange/AnnexeMagasin.h"
#include "model/Enveloppe.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QSet<IdentiteLettre> identitesPartagees(const QString& dossier)
{
    QSet<IdentiteLettre> identites;
    // Files only, hidden and system ones included; sub-folders are not entered.
    const QFileInfoList fichiers = QDir(dossier).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : fichiers) {
        QFile fichier;
        if (!ouvrirFichierOrdinaire(fichier, info.absoluteFilePath()))
            continue;
        // After the file: the envelope, whose documents read their contents
        // from it, goes first.
        Profil expediteur;
        Enveloppe enveloppe(&expediteur);
        try {
            QDataStream flux(&fichier);
            flux >> enveloppe;
            if (flux.status() != QDataStream::Ok)
                continue;
            const std::optional<AnnexeMagasin> annexe = AnnexeMagasin::lire(flux, 1);
            if (annexe && !annexe->identites.isEmpty())
                identites.insert(annexe->identites.first());
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
    }
    return identites;
}
