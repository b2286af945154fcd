#pragma once

#include "DossierEcrans.h"
#include "MotDePasseTest.h"

#include "Images.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// What Zomek's window tests start from: a subscriber logged in without any
// operator (the front-end list names a closed port), the pictures loaded and
// the main window built. False when the window could not be built.
inline bool ouvrirSansOperateur(DossierEcrans& dossier, const QString& abonne)
{
    dossier.ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
    ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                        CONFIGURATION_SYSTEME);
    chargerImages();
    if (!Trel::instance())
        return false;
    Session* session = Trel::getSession();
    session->reinitialiser();
    session->setAbonne(true);
    ConfigurationQuorvane::setAbonne(abonne);
    session->setUtilisateur(abonne, MotDePasseTest::SECRET.constData(), false);
    return true;
}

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
