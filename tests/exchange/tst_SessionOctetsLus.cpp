// A session's letters are the bytes it read: another program on the same
// save folder (Trel, Zomek and the pickup assistant share it without locks)
// saves its preparations at some moment of this session, and every letter
// this session shows, copies, signs, deposits or keeps is still byte for
// byte the one it read. End to end against the sandbox operator on loopback.
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "LectureMagasinsTest.h"
#include "OperateurConnecte.h"
#include "RetenueDepot.h"
#include "TrameJournalisee.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <vector>

using namespace ClesConfiguration;

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");

// Letters of one size and names of one length: once another program's store
// drops the first, the second lies exactly where the first was read.
QByteArray lettre(int n)
{
    return QByteArray("%PDF-1.4 lettre ") + QByteArray::number(n) + ' ' + QByteArray(300, char('A' + n));
}

// How a letter's content lies in a stream form (a deposit, a store): its
// size, then its bytes.
QByteArray formeDansLeFlux(const QByteArray& contenu)
{
    QByteArray forme;
    QDataStream flux(&forme, QIODevice::WriteOnly);
    flux << qint64(contenu.size());
    return forme + contenu;
}

// For each deposit the operator received, in order, which of `lettres` it
// carries, byte for byte.
QList<QList<int>> lettresDeposees(const QList<TrameJournalisee>& journal, const QList<QByteArray>& lettres)
{
    QList<QList<int>> deposees;
    for (const TrameJournalisee& trame : journal) {
        if (trame.type != 105)
            continue;
        QList<int> trouvees;
        for (int i = 0; i < lettres.size(); ++i)
            if (trame.charge.contains(formeDansLeFlux(lettres.at(i))))
                trouvees << i;
        deposees << trouvees;
    }
    return deposees;
}

// What a screen shows of a row's letter; "illisible" when it cannot be read.
QByteArray contenu(Session& session, int ligne)
{
    try {
        return session.getPreparations()->getOperation(ligne)->getEnveloppe()->getDocument()->getCourrier()->lireContenu();
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return "illisible";
    }
}
} // namespace

class TestSessionOctetsLus : public QObject, public OperateurConnecte
{
    Q_OBJECT

    int m_dossiers = 0;
    QString m_sauvegarde;

    void preparer(Session& session, const QByteArray& contenu)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setEmail(DESTINATAIRE);
        const Fichier courrier(QStringLiteral("lettre.pdf"), contenu);
        session.ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire, courrier, {},
                                           MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                           Enveloppe::SIMPLE);
    }

    // The other program drops its first letter and saves: its store is
    // shorter, and each letter lies where the one before it was.
    static void autreSauve(Session& autre)
    {
        autre.supprimerPreparation(autre.getPreparations()->getOperation(0));
        autre.sauvegarder();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"), CONFIGURATION_SYSTEME);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        QVERIFY(demarrerOperateur(expediteurEtDestinataire(100)));
        ConfigurationQuorvane::setParametre(TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"), CONFIGURATION_SYSTEME);
        // A save folder of each test's own, which every session of it shares.
        m_sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(++m_dossiers));
        ConfigurationQuorvane::setAbonne(EXPEDITEUR);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, m_sauvegarde, CONFIGURATION_ABONNE);
    }

    void cleanup() { arreterOperateur(); }

    // Mended fault: a session read each letter again from the preparations
    // file by its name, at the offset it had at the login. Once another
    // program had saved its own preparations there, the session showed,
    // copied, signed and deposited other letters' bytes under its letters'
    // names, and kept them beside the other program's store; a letter past
    // the end of the shorter file could not be sent nor saved at all.
    void autreProgrammeSauvePendantLaSession_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("session chargee") << QStringLiteral("chargee");
        QTest::newRow("lettre affichee") << QStringLiteral("affichee");
        QTest::newRow("composition d'une copie") << QStringLiteral("composition");
        QTest::newRow("pendant l'envoi") << QStringLiteral("envoi");
        QTest::newRow("a la fermeture") << QStringLiteral("fermeture");
    }
    void autreProgrammeSauvePendantLaSession()
    {
        QFETCH(QString, moment);
        const QList<QByteArray> lues{lettre(0), lettre(1), lettre(2)};
        {
            auto avant = sessionAbonne();
            for (const QByteArray& l : lues)
                preparer(*avant, l);
            avant->sauvegarder();
        }
        const QString magasin = m_sauvegarde + QStringLiteral("/preparations.dat");
        QCOMPARE(lettresPreparations(magasin), lues);

        auto session = sessionAbonne();
        auto autre = sessionAbonne();
        QCOMPARE(session->getPreparations()->rowCount(), 3);
        // A letter of its own besides: the session has something to save.
        const QList<QByteArray> toutes = lues + QList<QByteArray>{lettre(3)};
        preparer(*session, toutes.last());
        // What the session holds, and in the end has deposited or kept.
        QList<QByteArray> siennes = toutes;
        QList<QByteArray> affichees;
        session->setMethodeSignature(SIGNATURE_INVALIDE);
        if (moment == QLatin1String("chargee")) {
            autreSauve(*autre);
        } else if (moment == QLatin1String("affichee")) {
            affichees << contenu(*session, 0);
            autreSauve(*autre);
            affichees << contenu(*session, 0) << contenu(*session, 1);
            QCOMPARE(affichees, (QList<QByteArray>{lues.at(0), lues.at(0), lues.at(1)}));
        } else if (moment == QLatin1String("composition")) {
            autreSauve(*autre);
            // A new letter made from one the session read: its file, titled
            // apart, since a letter identical to one deposited is not
            // deposited again unasked.
            Operation* modele = session->getPreparations()->getOperation(1);
            MetaDonnees titree;
            titree.setTitre(QStringLiteral("Copie"));
            const std::unique_ptr<ExceptionsQuorvane> erreur = capturerException([&] {
                session->ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                                   *modele->getEnveloppe()->getDestinataireOriginal(),
                                                   *modele->getEnveloppe()->getDocument()->getCourrier(), {},
                                                   titree, 0, InfosCourrierHybride(), -1, QDateTime(),
                                                   Enveloppe::SIMPLE);
            });
            QVERIFY(!erreur);
            siennes << lues.at(1);
            QCOMPARE(contenu(*session, 4), lues.at(1));
        } else if (moment == QLatin1String("envoi")) {
            RetenueDepot retenue;
            m_serveur->programmerReponse(105, retenue.reponse());
            session->lancerSignatureEtEnvoi(QString(), nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(lettresDeposees(m_serveur->journal(), toutes).size(), 1, 30000);
            autreSauve(*autre);
            retenue.liberer();
            QVERIFY(session->wait(60000));
        } else {
            autreSauve(*autre);
            session->sauvegarder();
            // The other program's store merged with this session's: the
            // letter it deleted stays deleted, this session's new one is
            // added, each as it was read; nothing beside it.
            QCOMPARE(lettresPreparations(magasin), (QList<QByteArray>{lues.at(1), lues.at(2), toutes.last()}));
            QVERIFY(!QFileInfo::exists(magasin + QStringLiteral(".version-gardee")));
            // The session is over: nothing of it is sent.
            siennes.clear();
        }
        // The other program's deletion of the first letter is the user's
        // act: no program sends it from then on (the sending above had
        // handed it to the operator before).
        if (moment != QLatin1String("envoi"))
            siennes.removeOne(lues.at(0));
        if (moment != QLatin1String("envoi") && moment != QLatin1String("fermeture")) {
            session->lancerSignatureEtEnvoi(QString(), nullptr);
            QVERIFY(session->wait(60000));
        }

        // Each deposit carries exactly its own letter, once.
        QList<QList<int>> attendus;
        for (const QByteArray& l : std::as_const(siennes))
            attendus << QList<int>{int(toutes.indexOf(l))};
        QCOMPARE(lettresDeposees(m_serveur->journal(), toutes), attendus);
        // The held reply was the script's: the operator registered the others.
        const int scriptees = moment == QLatin1String("envoi") ? 1 : 0;
        QCOMPARE(int(m_bac.bureau->lettres().size()), int(siennes.size()) - scriptees);

        // Nothing of either is lost: every letter of the session's went (the
        // store merged at its quit keeps none of them to send), or, quit
        // unsent, stays with the other program's letters.
        session->sauvegarder();
        session.reset();
        autre.reset();
        if (moment == QLatin1String("fermeture"))
            QCOMPARE(lettresPreparations(magasin), (QList<QByteArray>{lues.at(1), lues.at(2), toutes.last()}));
        else
            QVERIFY(!QFileInfo::exists(magasin));
    }
};

QTEST_GUILESS_MAIN(TestSessionOctetsLus)
#include "tst_SessionOctetsLus.moc"
