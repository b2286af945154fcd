// The saves behind the actions beside a sending, against the sandbox
// operator on loopback (real TLS, real frames): a sending asked while a save
// runs is served; a letter composed while a sending runs is on the disk once
// its action's save ends, however the program ends then, and it waits for
// the next sending; two programs that sent the same letter leave no second
// version of the store to tell of.
#include "CaptureException.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "RetenueDepot.h"
#include "SauvegardePartagee.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>

using namespace LettresSession;

namespace
{
// "Signer et envoyer" with nothing selected, signed with the user's
// certificate file: each signature is the moment's, so two programs that
// send one letter hold it in other bytes.
void lancerEnvoiSigne(Session& session)
{
    session.setSelection(nullptr);
    session.setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    session.lancerSignatureEtEnvoi(PkiTest::chemin(OperateurConnecte::CERTIFICAT), "");
}

// The save an action asks for when it ends, waited for.
bool enregistrer(Session& session)
{
    session.enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    return session.attendreEnregistrements();
}
} // namespace

// A program of its own is this test program run again as the child of the
// current test function (SauvegardePartagee), with the same user, operator
// and save folder; its standard input and output are the test's.
class TestSessionEnregistrementsEnvoi : public QObject, public SauvegardePartagee
{
    Q_OBJECT

    // The deposit frames the operator received whole.
    int depots() const
    {
        int nombre = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            nombre += trame.type == 105 ? 1 : 0;
        return nombre;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QVERIFY(ouvrirSauvegardeNeuve());
    }

    void cleanup() { fermerSauvegarde(); }

    // "Signer et envoyer" pressed while the save that follows an action is
    // under way (here held on its first letter, whose lock the test holds)
    // is served: the sending starts, its thread waits for that save before
    // it changes a letter, and every letter goes. (A mended fault: the save
    // held the lists, and the press was refused with 409, "Traitement en
    // cours".)
    void envoiServiPendantLEnregistrement()
    {
        Operation* un = lettre(*m_session, 1);
        lettre(*m_session, 2);
        QVERIFY(enregistrer(*m_session));
        std::unique_ptr<ExceptionsQuorvane> refus;
        {
            const QMutexLocker lettreTenue(&un->verrouLettre());
            lettre(*m_session, 3);
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QVERIFY(m_session->enregistrementEnCours());
            refus = capturerException([&] { lancerEnvoi(*m_session); });
            QVERIFY(m_session->isRunning());
            QVERIFY(m_session->enregistrementEnCours());
        }
        QVERIFY2(!refus, refus ? qPrintable(refus->getMessageTexte()) : "");
        QVERIFY(m_session->wait(60000));
        QCOMPARE(depots(), 3);
        QCOMPARE(etats(*m_session), (QList<int>{-98, -98, -98}));
        QCOMPARE(m_session->getNombreEnvoyesDernierEnvoi(), 3);
        QVERIFY(enregistrer(*m_session));
    }

    // A letter composed while a sending runs (the operator holding its
    // reply to the first letter) is on the disk once its action's save
    // ends: the program, killed then (SIGKILL) before the sending ends,
    // lists it at its next start, and the letter in flight as of unknown
    // outcome; "Signer et envoyer" then deposits the new one only. (A
    // mended fault: the save was put off to the run's end, and the kill
    // lost the letter.)
    void lettreComposeePendantLEnvoiSurvitAuKill()
    {
        if (ProcessusEnfant::estEnfant()) {
            const std::unique_ptr<Session> session = sessionDuProgramme();
            lettre(*session, 1);
            QVERIFY(enregistrer(*session));
            lancerEnvoi(*session);
            dire("ENVOI");
            QFile entree;
            QVERIFY(entree.open(stdin, QIODevice::ReadOnly));
            entree.readLine();
            QVERIFY(session->isRunning());
            lettre(*session, 2);
            QVERIFY(enregistrer(*session));
            QVERIFY(session->isRunning());
            dire("ENREGISTRE");
            ProcessusEnfant::attendreSaFin();
        }
        m_session.reset();
        RetenueDepot retenue;
        m_serveur->programmerReponse(105, retenue.reponse());
        const std::unique_ptr<QProcess> programme = lancerProgramme(m_sauvegarde);
        QProcess& enfant = *programme;
        QVERIFY(enfant.waitForStarted());
        const auto tuerALaFin = qScopeGuard([&enfant]() { tuer(enfant); });
        QByteArray sortie;
        QVERIFY2(attendreLigne(enfant, "ENVOI", sortie), sortie.constData());
        QTRY_COMPARE_WITH_TIMEOUT(depots(), 1, ProcessusEnfant::DELAI_MS);
        enfant.write("go\n");
        QVERIFY2(attendreLigne(enfant, "ENREGISTRE", sortie), sortie.constData());
        QVERIFY2(ProcessusEnfant::signaler(enfant, SIGKILL), sortie.constData());
        QVERIFY(enfant.waitForFinished());
        QCOMPARE(enfant.exitStatus(), QProcess::CrashExit);
        retenue.liberer();

        m_session = ouvrirSession(m_sauvegarde);
        QCOMPARE(noms(*m_session), (QStringList{"lettre-1.pdf", "lettre-2.pdf"}));
        QCOMPARE(etats(*m_session), (QList<int>{-99, -100}));
        QCOMPARE(incertaines(*m_session), (QList<bool>{true, false}));
        lancerEnvoi(*m_session);
        QVERIFY(m_session->wait(60000));
        QCOMPARE(depots(), 2);
        QCOMPARE(etats(*m_session), (QList<int>{-99, -98}));
    }

    // "Signer et envoyer" with nothing selected sends the letters listed
    // when it was asked for: one composed while it runs (and saved then)
    // waits for the next sending, and the run counts the letters it sent.
    // (A mended fault: the run read the growing row count, deposited the
    // new letter too and counted one letter for two deposits.)
    void lettreComposeePendantLEnvoiAttendLeSuivant()
    {
        lettre(*m_session, 1);
        RetenueDepot retenue;
        m_serveur->programmerReponse(105, retenue.reponse());
        lancerEnvoi(*m_session);
        QTRY_COMPARE_WITH_TIMEOUT(depots(), 1, 60000);
        lettre(*m_session, 2);
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        retenue.liberer();
        QVERIFY(m_session->wait(60000));
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(depots(), 1);
        QCOMPARE(etats(*m_session), (QList<int>{-98, -100}));
        QCOMPARE(m_session->getNombreEnvoyesDernierEnvoi(), 1);

        lancerEnvoi(*m_session);
        QVERIFY(m_session->wait(60000));
        QCOMPARE(depots(), 2);
        QCOMPARE(etats(*m_session), (QList<int>{-98, -98}));
        QCOMPARE(m_session->getNombreEnvoyesDernierEnvoi(), 1);
    }

    // Two programs open on one save folder send the same letter at once:
    // the first deposits it (its reply held meanwhile), the second finds it
    // possibly with the operator in the record and holds it in doubt. The
    // first saves at its run's end, then the second, beside the first's
    // store; both quit. The next login tells of no second version of the
    // store and none is left beside it: neither version held anything to
    // send or anything the user made, only a letter the record holds
    // deposited. Nor does it list that letter: the first quit took it out of
    // the store, and the second, which held it in doubt, does not write back
    // a letter the record knows deposited. (Mended faults: the second
    // program's version was kept and told as the user's data; its quit wrote
    // the letter back, listed sent at the next login.)
    void deuxProgrammesSansVersionGardee()
    {
        lettre(*m_session, 1);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        QCOMPARE(noms(*autre), QStringList{"lettre-1.pdf"});
        RetenueDepot retenue;
        m_serveur->programmerReponse(105, retenue.reponse());
        lancerEnvoiSigne(*m_session);
        QTRY_COMPARE_WITH_TIMEOUT(depots(), 1, 60000);
        lancerEnvoiSigne(*autre);
        QVERIFY(autre->wait(60000));
        retenue.liberer();
        QVERIFY(m_session->wait(60000));
        QCOMPARE(depots(), 1);
        QCOMPARE(etats(*m_session), QList<int>{-98});
        QCOMPARE(etats(*autre), QList<int>{-99});
        QVERIFY(enregistrer(*m_session));
        QVERIFY(enregistrer(*autre));
        m_session->sauvegarder();
        autre->sauvegarder();
        m_session.reset();
        autre.reset();

        m_session = ouvrirSession(m_sauvegarde);
        m_session->lireVersionsGardeesNotees();
        QCOMPARE(m_session->getVersionsGardees().size(), 0);
        QCOMPARE(QDir(m_sauvegarde).entryList({QStringLiteral("*.version-gardee*")}, QDir::Files), QStringList());
        QCOMPARE(etats(*m_session), QList<int>());
        QCOMPARE(depots(), 1);
    }

    // Zomek and Trel of one user (a session each), both open on the save
    // folder: Trel moves it while Zomek sends (the operator holding its reply
    // to the second of four letters), or stays idle; Zomek's run ends and its
    // save follows the move, then both quit, in either order. The next start
    // lists none of the letters, all sent, and tells of no version kept
    // beside the store. (A mended fault: after the move, Trel's quit wrote
    // back the letters sent since, which it still held to send: the next
    // start listed them, "Ok", or told of Trel's version beside the store.)
    void deplacementPendantLEnvoi_data()
    {
        QTest::addColumn<bool>("deplacement");
        QTest::addColumn<bool>("zomekQuitteDAbord");
        QTest::newRow("sans deplacement, Zomek quitte d'abord") << false << true;
        QTest::newRow("sans deplacement, Trel quitte d'abord") << false << false;
        QTest::newRow("deplacement pendant l'envoi, Zomek quitte d'abord") << true << true;
        QTest::newRow("deplacement pendant l'envoi, Trel quitte d'abord") << true << false;
    }

    void deplacementPendantLEnvoi()
    {
        QFETCH(bool, deplacement);
        QFETCH(bool, zomekQuitteDAbord);
        Session& zomek = *m_session;
        for (int n = 1; n <= 4; ++n)
            lettre(zomek, n);
        QVERIFY(enregistrer(zomek));
        std::unique_ptr<Session> trel = ouvrirSession(m_sauvegarde);
        QCOMPARE(noms(*trel), (QStringList{"lettre-1.pdf", "lettre-2.pdf", "lettre-3.pdf", "lettre-4.pdf"}));
        RetenueDepot retenue;
        m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
        m_serveur->programmerReponse(105, retenue.reponse());
        lancerEnvoi(zomek);
        QTRY_COMPARE_WITH_TIMEOUT(depots(), 2, 60000);
        const QString nouveau =
            deplacement ? m_dossier->fichier(QStringLiteral("deplacee-%1").arg(m_numero)) : m_sauvegarde;
        if (deplacement)
            QVERIFY(trel->deplacerSauvegarde(nouveau, {}));
        retenue.liberer();
        QVERIFY(zomek.wait(60000));
        QCOMPARE(depots(), 4);
        QCOMPARE(etats(zomek), (QList<int>{-98, -98, -98, -98}));
        QVERIFY(enregistrer(zomek));

        const auto quitter = [](std::unique_ptr<Session>& session) {
            session->sauvegarder();
            session.reset();
        };
        if (zomekQuitteDAbord) {
            quitter(m_session);
            quitter(trel);
        } else {
            quitter(trel);
            quitter(m_session);
        }

        m_sauvegarde = nouveau;
        m_session = ouvrirSession(nouveau);
        QCOMPARE(m_session->getEmplacementSauvegarde(), nouveau);
        QCOMPARE(noms(*m_session), QStringList());
        m_session->lireVersionsGardeesNotees();
        QCOMPARE(m_session->getVersionsGardees().size(), 0);
        QCOMPARE(depots(), 4);
    }
};

QTEST_GUILESS_MAIN(TestSessionEnregistrementsEnvoi)
#include "tst_SessionEnregistrementsEnvoi.moc"
