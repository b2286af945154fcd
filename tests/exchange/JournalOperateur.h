#pragma once

#include "DossierDonneesTest.h"
#include "TrameJournalisee.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QList>
#include <QStringList>

// What the end-to-end tests read from the test operator's frame log, and the
// front-end list that points a session at it.
namespace JournalOperateur
{
// The frame types one connection carried, in order.
inline QList<qint32> typesDeLaConnexion(const QList<TrameJournalisee>& journal, int connexion)
{
    QList<qint32> types;
    for (const TrameJournalisee& trame : journal)
        if (trame.connexion == connexion)
            types << trame.type;
    return types;
}

// The frame types of each connection that carried at least one frame of
// `type`, connection by connection.
inline QList<QList<qint32>> connexionsAvec(const QList<TrameJournalisee>& journal, qint32 type)
{
    QList<int> numeros;
    for (const TrameJournalisee& trame : journal)
        if (trame.type == type && !numeros.contains(trame.connexion))
            numeros << trame.connexion;
    QList<QList<qint32>> connexions;
    for (int n : numeros)
        connexions << typesDeLaConnexion(journal, n);
    return connexions;
}

// Writes the system's server file with these front-ends, in order.
inline void declarerFrontaux(const DossierDonneesTest& dossier, const QStringList& adresses)
{
    QByteArray contenu("[Serveurs_Frontaux]\n");
    for (int i = 0; i < adresses.size(); ++i)
        contenu += "Adresse_IP\\" + QByteArray::number(i + 1) + '=' + adresses.at(i).toUtf8() + '\n';
    dossier.ecrireFichier(QStringLiteral("config/serveurs.ini"), contenu);
    ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                        CONFIGURATION_SYSTEME);
}
} // namespace JournalOperateur
