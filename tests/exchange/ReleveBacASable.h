#pragma once

// The fixture of the pickup tests of windows in this process (the main
// window's receiving tab, the pickup assistant): the screens' data folder with
// the test PKI and the client's TLS context, pickups into "releve", the
// sandbox operator on loopback started once for the program, and letters put
// straight into its post office for the recipient's box by a sender of the
// test's own. A test case derives from it after QObject and calls
// preparerReleve() from its initTestCase; a test of the pickup programs,
// with an operator of its own, deposits through deposerDirect().
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "DossierEcrans.h"
#include "EnvironnementTls.h"
#include "PkiTest.h"
#include "RoleDepot.h"
#include "ServeurOperateurTest.h"

#include "model/Destinataire.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class ReleveBacASable
{
public:
    // A letter from the subscriber "abonne@exemple.fr" to Éloïse Martin,
    // Paris 11e, for the box of `courriel` (guests only when it is empty),
    // put straight into the post office of `bac`: its number. Its first file
    // is the letter, the others its attachments.
    static qint64 deposerDirect(BacASable& bac, Profil& expediteur, int niveau,
                                const QList<QPair<QString, QByteArray>>& fichiers,
                                const QString& courriel = QStringLiteral("destinataire@exemple.fr"))
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setPrenom(QStringLiteral("Éloïse"));
        destinataire.setCp(QStringLiteral("75011"));
        destinataire.setCommune(QStringLiteral("Paris"));
        destinataire.setEmail(courriel);
        return RoleDepot::deposerDirectement(*bac.bureau, expediteur, QStringLiteral("abonne@exemple.fr"), niveau,
                                             destinataire, fichiers);
    }

    // initTestCase: the data folder and what the pickups need, the operator
    // started, the sender named. The reason of a failure; empty when none.
    QString preparerReleve()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        if (!m_tls.preparer(*m_dossier, &erreur))
            return erreur.isEmpty() ? QStringLiteral("contexte TLS non préparé") : erreur;
        if (!PkiTest::installer(m_dossier->chemin()))
            return QStringLiteral("PKI de test non installée");
        EnvironnementTls::reglerDelaisSession(10);
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"),
                                            CONFIGURATION_SYSTEME);
        m_serveur = m_tls.demarrerBacASable(m_bac);
        if (!m_serveur)
            return QStringLiteral("opérateur du bac à sable non démarré");
        m_expediteur.setNom(QStringLiteral("Dupont"));
        return {};
    }

    qint64 deposer(int niveau, const QList<QPair<QString, QByteArray>>& fichiers,
                   const QString& courriel = QStringLiteral("destinataire@exemple.fr"))
    {
        return deposerDirect(m_bac, m_expediteur, niveau, fichiers, courriel);
    }

    // A letter of one file, `nom`, whose bytes name it.
    qint64 deposer(int niveau, const QString& nom = QStringLiteral("courrier.pdf"))
    {
        return deposer(niveau, {{nom, QByteArray("%PDF-1.4 ") + nom.toUtf8()}});
    }

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Profil m_expediteur;
};
