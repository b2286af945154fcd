#pragma once

#include "DossierEcrans.h"
#include "TrelSansOperateur.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// An empty folder of that name under the test's home, emptied if it was there.
inline QString dossierVide(const DossierEcrans& dossier, const QString& nom)
{
    const QString chemin = dossier.home() + QLatin1Char('/') + nom;
    QDir(chemin).removeRecursively();
    QDir().mkpath(chemin);
    return chemin;
}

// Everything under a folder, read without following any link: each entry's
// relative path with its bytes, "dossier" or the path a link names. Two
// equal pictures mean the folder was left byte for byte as it was.
inline QStringList photographierDossier(const QString& racine)
{
    QStringList entrees;
    QDirIterator parcours(racine, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    const QDir base(racine);
    while (parcours.hasNext()) {
        const QFileInfo entree(parcours.next());
        QString ligne = base.relativeFilePath(entree.filePath()) + QStringLiteral(" : ");
        if (entree.isSymLink()) {
            ligne += QStringLiteral("lien vers ") + entree.symLinkTarget();
        } else if (entree.isDir()) {
            ligne += QStringLiteral("dossier");
        } else {
            QFile fichier(entree.filePath());
            ligne += fichier.open(QIODevice::ReadOnly) ? QString::fromLatin1(fichier.readAll().toHex())
                                                       : QStringLiteral("illisible");
        }
        entrees << ligne;
    }
    entrees.sort();
    return entrees;
}
