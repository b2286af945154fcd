// A deposit recorded before it leaves, against the sandbox operator on
// loopback (real TLS, real frames): a sending killed at any moment, and every
// route that reads, rebuilds, copies or sends a letter again, never deposit a
// letter the operator may hold without the user's confirmed choice, and a
// letter surely deposited is no letter to send. The record reaches the disk
// before the frame's last byte leaves, and a frame whose last bytes never
// leave leaves a letter the operator does not hold.
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "ChargeOperateur.h"
#include "JournalOperateur.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "RetenueDepot.h"
#include "SauvegardePartagee.h"
#include "VfsObservee.h"

#include "exchange/ConnexionClient.h"
#include "exchange/ConnexionListener.h"
#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "exchange/RegistreDepots.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <utility>
#include <memory>
#include <optional>

#include <sqlite3.h>

using namespace LettresSession;

namespace
{
// The state the record holds for a letter, read through the system's own
// file layer by a connection of the test's: another program's view.
int etatAuRegistre(const QString& base, const IdentiteLettre& identite)
{
    sqlite3* lecteur = nullptr;
    int etat = 0;
    if (sqlite3_open_v2(QFile::encodeName(base).constData(), &lecteur, SQLITE_OPEN_READONLY, "unix") == SQLITE_OK) {
        sqlite3_stmt* requete = nullptr;
        const QByteArray octets = identite.octets();
        if (sqlite3_prepare_v2(lecteur, "SELECT etat FROM depots WHERE identite = ?", -1, &requete, nullptr) == SQLITE_OK
            && sqlite3_bind_blob(requete, 1, octets.constData(), int(octets.size()), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(requete) == SQLITE_ROW)
            etat = sqlite3_column_int(requete, 0);
        sqlite3_finalize(requete);
    }
    sqlite3_close(lecteur);
    return etat;
}

// Told when the frame's last byte has been written: the connection's
// progress reaches its whole payload then only.
class DernierOctet : public ConnexionListener
{
public:
    DernierOctet(ConnexionClient& connexion, std::function<void()> action)
        : m_connexion(connexion), m_action(std::move(action))
    {}
    void progressionModifiee() override
    {
        if (!m_vu && m_connexion.getProgression() >= 100.0) {
            m_vu = true;
            m_action();
        }
    }

private:
    ConnexionClient& m_connexion;
    std::function<void()> m_action;
    bool m_vu = false;
};

int framesDeType(const QList<TrameJournalisee>& journal, qint32 type)
{
    return int(std::count_if(journal.cbegin(), journal.cend(), [type](const TrameJournalisee& t) { return t.type == type; }));
}
} // namespace

using Route = std::function<void(class TestSessionRegistre&)>;
Q_DECLARE_METATYPE(Route)

// Another program of the same user is this test program run again as the
// child of the current row (SauvegardePartagee), killed with the row.
class TestSessionRegistre : public QObject, public SauvegardePartagee
{
    Q_OBJECT

public:
    // The deposit frames the operator received whole.
    int depots() const { return framesDeType(m_serveur->journal(), 105); }

private Q_SLOTS:
    void initTestCase()
    {
        // Before any connection to the record is opened.
        VfsObservee::installer();
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                            CONFIGURATION_SYSTEME);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QVERIFY(ouvrirSauvegardeNeuve());
    }

    void cleanup() { fermerSauvegarde(); }

    // Five letters saved, then sent by a program of its own (the child) that
    // is killed (SIGKILL) after the sending, after a sending whose second
    // reply was lost, or while the operator holds its reply to the third
    // letter. The next login lists as sent those the operator took, as of
    // unknown outcome the one it may hold, and "Signer et envoyer" with
    // nothing selected then deposits only the letters never deposited.
    void sessionTuee_data()
    {
        QTest::addColumn<int>("cas");
        QTest::addColumn<int>("deposeesAuKill");
        QTest::addColumn<QList<int>>("etatsRelus");
        QTest::addColumn<QList<bool>>("incertainesRelues");
        // This test's own session is open on the folder too: its quit merges
        // the killed program's store, without the letters the record holds
        // deposited (never written back as to send), which are then not
        // listed; the others as they were.
        QTest::newRow("apres l'envoi") << 0 << 5 << QList<int>{} << QList<bool>{};
        QTest::newRow("apres une reponse perdue") << 1 << 5 << QList<int>{-99} << QList<bool>{true};
        QTest::newRow("pendant l'envoi, reponse retenue") << 2 << 3 << QList<int>{-99, -100, -100}
                                                          << QList<bool>{true, false, false};
        // Each row ends with every letter deposited once: the one of unknown
        // outcome too, the operator took it before its reply was lost.
    }

    void sessionTuee()
    {
        if (ProcessusEnfant::estEnfant()) {
            std::unique_ptr<Session> session = sessionDuProgramme();
            for (int i = 0; i < 5; ++i)
                lettre(*session, i);
            session->sauverPreparations();
            session->setMethodeSignature(SANS_SIGNATURE);
            session->lancerSignatureEtEnvoi(QString(), nullptr);
            session->wait();
            dire("ENVOI-TERMINE");
            ProcessusEnfant::attendreSaFin();
        }
        QFETCH(int, cas);
        QFETCH(int, deposeesAuKill);
        QFETCH(QList<int>, etatsRelus);
        QFETCH(QList<bool>, incertainesRelues);

        std::promise<void> liberation;
        const std::shared_future<void> libere = liberation.get_future().share();
        const auto liberer = qScopeGuard([&liberation]() { liberation.set_value(); });
        if (cas == 1) {
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
        } else if (cas == 2) {
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(3)));
            retenue.avantEnvoi = [libere]() { libere.wait(); };
            m_serveur->programmerReponse(105, retenue);
        }

        const std::unique_ptr<QProcess> programme = lancerProgramme(m_sauvegarde);
        QProcess& enfant = *programme;
        QVERIFY(enfant.waitForStarted());
        const auto tuerALaFin = qScopeGuard([&enfant]() { tuer(enfant); });
        QByteArray sortie;
        if (cas == 2)
            QTRY_COMPARE_WITH_TIMEOUT(depots(), 3, ProcessusEnfant::DELAI_MS);
        else
            QTRY_VERIFY_WITH_TIMEOUT((sortie += enfant.readAllStandardOutput()).contains("\nENVOI-TERMINE\n")
                                         || enfant.state() != QProcess::Running,
                                     ProcessusEnfant::DELAI_MS);
        QVERIFY2(ProcessusEnfant::signaler(enfant, SIGKILL), sortie.constData());
        QVERIFY(enfant.waitForFinished());
        QCOMPARE(enfant.exitStatus(), QProcess::CrashExit);
        QCOMPARE(depots(), deposeesAuKill);

        // The next login, on the same save folder.
        m_session.reset();
        m_session = ouvrirSession(m_sauvegarde);
        QCOMPARE(etats(*m_session), etatsRelus);
        QCOMPARE(incertaines(*m_session), incertainesRelues);
        envoyer(*m_session);
        QCOMPARE(depots(), 5);
    }

    // The same file to the same recipient composed again (a reminder, a
    // second copy asked for) is another letter; so is each of two letters
    // alike in one sending. A letter deposited stays so for every program
    // sharing the save folder, and wherever another program moves it. Each
    // row counts the deposits at the operator, then "Signer et envoyer" with
    // nothing selected once more deposits nothing. (Mended faults: letters
    // were known by their content, and the record lived in the save folder
    // and was retired once a store no longer held them: a twin was shown
    // sent with its twin's number and never left, or a second program, or a
    // move, sent a letter twice.)
    void lettresJumelles_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("deposees");
        QTest::addColumn<QList<int>>("etatsFinaux");
        const auto composer = [](Session& session) {
            return session.ajouterPreparationFichiers(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(),
                                                      QFileInfo(QStringLiteral("jumelle.pdf")).absoluteFilePath(), {},
                                                      MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                                      Enveloppe::SIMPLE);
        };
        QTest::newRow("jumelle, meme session") << Route([composer](TestSessionRegistre& t) {
            composer(*t.m_session);
            envoyer(*t.m_session);
            composer(*t.m_session);
            QCOMPARE(etats(*t.m_session), (QList<int>{-98, -100}));
            envoyer(*t.m_session);
        }) << 2 << QList<int>{-98, -98};
        QTest::newRow("jumelle, ligne envoyee supprimee") << Route([composer](TestSessionRegistre& t) {
            composer(*t.m_session);
            envoyer(*t.m_session);
            t.m_session->supprimerPreparation(t.m_session->getPreparations()->getOperation(0));
            t.m_session->sauvegarder();
            t.m_session.reset();
            t.m_session = t.ouvrirSession(t.m_sauvegarde);
            composer(*t.m_session);
            envoyer(*t.m_session);
        }) << 2 << QList<int>{-98};
        QTest::newRow("jumelle apres un kill") << Route([composer](TestSessionRegistre& t) {
            composer(*t.m_session);
            t.m_session->sauvegarder();
            t.m_session.reset();
            const std::unique_ptr<QProcess> programme = t.lancerProgramme(t.m_sauvegarde, QStringLiteral("envoyer"));
            const auto tuerALaFin = qScopeGuard([&programme]() { tuer(*programme); });
            QByteArray sortie;
            QVERIFY(attendreLigne(*programme, "ENVOI-TERMINE", sortie));
            tuer(*programme);
            t.m_session = t.ouvrirSession(t.m_sauvegarde);
            QCOMPARE(etats(*t.m_session), QList<int>{-98});
            composer(*t.m_session);
            envoyer(*t.m_session);
        }) << 2 << QList<int>{-98, -98};
        QTest::newRow("deux lettres identiques dans un envoi") << Route([composer](TestSessionRegistre& t) {
            composer(*t.m_session);
            composer(*t.m_session);
            envoyer(*t.m_session);
        }) << 2 << QList<int>{-98, -98};
        // B, open on the folder since before, sends after A sent and quit
        // (or while A is still open).
        for (const bool quitte : {true, false}) {
            QTest::newRow(quitte ? "deux programmes, A envoie et quitte" : "deux programmes, A envoie et reste ouvert")
                << Route([composer, quitte](TestSessionRegistre& t) {
                       composer(*t.m_session);
                       t.m_session->sauverPreparations();
                       const std::unique_ptr<QProcess> programme = t.lancerProgramme(
                           t.m_sauvegarde, quitte ? QStringLiteral("envoyer-quitter") : QStringLiteral("envoyer"));
                       const auto tuerALaFin = qScopeGuard([&programme]() { tuer(*programme); });
                       QByteArray sortie;
                       QVERIFY(attendreLigne(*programme, quitte ? "FIN" : "ENVOI-TERMINE", sortie));
                       if (quitte)
                           QVERIFY(programme->waitForFinished(ProcessusEnfant::DELAI_MS));
                       QCOMPARE(t.depots(), 1);
                       envoyer(*t.m_session);
                       // Shown sent, with the number the operator gave A.
                       QCOMPARE(numeros(*t.m_session), QList<qint64>{t.m_bac.bureau->lettres().first().numero});
                       QCOMPARE(incertaines(*t.m_session), QList<bool>{false});
                   })
                << 1 << QList<int>{-98};
        }
        // Another program moves the save folder before this one's sending, or
        // while the operator holds its second reply; this one is killed after
        // it; the next login, in the new folder, deposits nothing again.
        for (const bool pendant : {false, true}) {
            QTest::newRow(pendant ? "deplacement pendant l'envoi, puis kill" : "deplacement avant l'envoi, puis kill")
                << Route([pendant](TestSessionRegistre& t) {
                       for (int i = 0; i < 3; ++i)
                           lettre(*t.m_session, i);
                       t.m_session->sauverPreparations();
                       RetenueDepot retenue;
                       if (pendant) {
                           t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                           t.m_serveur->programmerReponse(105, retenue.reponse());
                       }
                       const std::unique_ptr<QProcess> programme = t.lancerProgramme(
                           t.m_sauvegarde, pendant ? QStringLiteral("envoyer") : QStringLiteral("attendre-envoyer"));
                       const auto tuerALaFin = qScopeGuard([&programme]() { tuer(*programme); });
                       QByteArray sortie;
                       const QString nouveau = t.m_dossier->fichier(QStringLiteral("deplacee-%1").arg(t.m_numero));
                       if (pendant) {
                           QTRY_COMPARE_WITH_TIMEOUT(t.depots(), 2, ProcessusEnfant::DELAI_MS);
                           QVERIFY(t.m_session->deplacerSauvegarde(nouveau, {}));
                           retenue.liberer();
                       } else {
                           QVERIFY(attendreLigne(*programme, "PRET", sortie));
                           QVERIFY(t.m_session->deplacerSauvegarde(nouveau, {}));
                           programme->write("go\n");
                       }
                       QVERIFY(attendreLigne(*programme, "ENVOI-TERMINE", sortie));
                       tuer(*programme);
                       QCOMPARE(t.depots(), 3);
                       t.m_session.reset();
                       t.m_sauvegarde = nouveau;
                       t.m_session = t.ouvrirSession(nouveau);
                   })
                // Moved while its first letter was known deposited, this
                // session's store keeps the other two only.
                << 3 << (pendant ? QList<int>{-98, -98} : QList<int>{-98, -98, -98});
        }
    }

    void lettresJumelles()
    {
        if (ProcessusEnfant::estEnfant()) {
            std::unique_ptr<Session> session = sessionDuProgramme();
            const QString role = qEnvironmentVariable("QV_ROLE");
            if (role == QStringLiteral("attendre-envoyer")) {
                dire("PRET");
                QFile entree;
                QVERIFY(entree.open(stdin, QIODevice::ReadOnly));
                entree.readLine();
            }
            envoyer(*session);
            if (role == QStringLiteral("envoyer-quitter")) {
                session->sauvegarder();
                session.reset();
                dire("FIN");
                return;
            }
            dire("ENVOI-TERMINE");
            ProcessusEnfant::attendreSaFin();
        }
        QFETCH(Route, route);
        QFETCH(int, deposees);
        QFETCH(QList<int>, etatsFinaux);
        m_dossier->ecrireFichier(QStringLiteral("jumelle.pdf"), QByteArray("%PDF-1.4 la meme lettre"));
        route(*this);
        QCOMPARE(depots(), deposees);
        QCOMPARE(etats(*m_session), etatsFinaux);
        // Each sent with a number of its own.
        const QList<qint64> donnes = numeros(*m_session);
        QCOMPARE(QSet<qint64>(donnes.cbegin(), donnes.cend()).size(), donnes.size());
        envoyer(*m_session);
        QCOMPARE(depots(), deposees);
    }

    // A session that sent ends as the programs end it, the session object
    // kept (a logout; the quit's last step before exit()): the record is
    // closed, no log or shared memory left beside it for a next start to
    // make again on a disk that may be full by then, the letter deposited in
    // it. (Both stayed as long as the process ran.)
    void finDeSessionFermeLeRegistre_data()
    {
        QTest::addColumn<bool>("deconnexion");
        QTest::newRow("deconnexion") << true;
        QTest::newRow("fin du programme") << false;
    }

    void finDeSessionFermeLeRegistre()
    {
        QFETCH(bool, deconnexion);
        const IdentiteLettre identite = lettre(*m_session, 0)->getEnveloppe()->getIdentite();
        envoyer(*m_session);
        QCOMPARE(depots(), 1);
        const QString base = m_session->getRegistreDepots()->cheminCourant();
        QVERIFY(QFileInfo::exists(base + QStringLiteral("-wal")));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("-shm")));
        if (deconnexion)
            m_session->reinitialiser();
        else
            m_session->terminerTravauxDeFond();
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("-shm")));
        QCOMPARE(RegistreDepots(QFileInfo(base).absolutePath()).etatDe(identite).etat, RegistreDepots::DEPOSE);
    }

    // The record found damaged at a login: set aside, named among the local
    // data set aside, and the letters made before count as possibly
    // deposited: "Signer et envoyer" with nothing selected deposits none.
    void registreEndommageALaConnexion()
    {
        lettre(*m_session, 0);
        lettre(*m_session, 1);
        m_session->sauverPreparations();
        const QString base = m_session->getRegistreDepots()->cheminCourant();
        m_session->getRegistreDepots()->etatDe(IdentiteLettre::nouvelle());
        m_session.reset();
        QFile fichier(base);
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        fichier.write(QByteArray(100, 'x'));
        fichier.close();
        m_session = ouvrirSession(m_sauvegarde);
        QVERIFY2(m_session->getFichiersMisDeCote().contains(base),
                 qPrintable(m_session->getFichiersMisDeCote().join(QLatin1Char(' '))));
        QCOMPARE(incertaines(*m_session), (QList<bool>{true, true}));
        envoyer(*m_session);
        QCOMPARE(depots(), 0);
    }

    // One deposit through the gate, watched on the sending thread: the
    // record's commit and its sync to the disk return before the frame's
    // last byte is written; a record that cannot be committed (the disk
    // refuses the sync) leaves the operator nothing; a frame whose last
    // bytes never leave (a stop, an error after the record) leaves the
    // letter "not deposited" (a mended fault: it stayed possibly deposited
    // for good), unless an earlier attempt may already be with the operator.
    void ordreDuDepot_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<int>("etatAvant");
        QTest::addColumn<int>("codeAttendu");
        QTest::addColumn<int>("etatApres");
        QTest::addColumn<bool>("peutEtreDeposee");
        QTest::addColumn<int>("deposees");
        QTest::newRow("depose") << QStringLiteral("normal") << 0 << 0 << int(RegistreDepots::DEPOSE) << false << 1;
        QTest::newRow("sync refusee") << QStringLiteral("sync") << 0 << int(CodeErreur::FICHIER_ECRIRE) << 0 << false
                                      << 0;
        QTest::newRow("arret avant le dernier octet")
            << QStringLiteral("arret") << 0 << -1 << int(RegistreDepots::NON_DEPOSE) << false << 0;
        QTest::newRow("erreur avant le dernier octet")
            << QStringLiteral("erreur") << 0 << int(CodeErreur::CRITIQUE) << int(RegistreDepots::NON_DEPOSE) << false << 0;
        QTest::newRow("renvoi confirme coupe avant le dernier octet")
            << QStringLiteral("erreur") << int(RegistreDepots::REMIS) << int(CodeErreur::CRITIQUE)
            << int(RegistreDepots::REMIS) << true << 0;
    }

    void ordreDuDepot()
    {
        QFETCH(QString, cas);
        QFETCH(int, etatAvant);
        QFETCH(int, codeAttendu);
        QFETCH(int, etatApres);
        QFETCH(bool, peutEtreDeposee);
        QFETCH(int, deposees);
        Operation* operation = lettre(*m_session, 0);
        Enveloppe* lettre = operation->getEnveloppe();
        const IdentiteLettre identite = lettre->getIdentite();
        const std::shared_ptr<RegistreDepots> registre = m_session->getRegistreDepots();
        if (etatAvant != 0)
            registre->noter(identite, RegistreDepots::Etat(etatAvant));
        const QString base = registre->cheminCourant();
        m_session->setMethodeSignature(SANS_SIGNATURE);
        m_session->signerEnveloppe(lettre);
        std::unique_ptr<Echange> demande(m_session->creerDepot(*lettre));
        // The channel enrols in the token in force when it opens.
        const auto jeton = std::make_shared<Interruption>();
        const Interruption::Portee portee(jeton);
        ConnexionClient connexion;
        connexion.connecter(m_session->demanderAdresseIPServeur(105), true);

        int numeroDernierOctet = 0;
        int etatAuDernierOctet = -1;
        DernierOctet ecoute(connexion, [&] {
            numeroDernierOctet = VfsObservee::numeroter();
            etatAuDernierOctet = etatAuRegistre(base, identite);
        });
        connexion.ajouterListener(&ecoute);
        VfsObservee::oublier();
        if (cas == QStringLiteral("sync"))
            VfsObservee::echouerSi([](const QByteArray& fichier) { return fichier.endsWith("-wal"); });
        const auto retablir = qScopeGuard([] { VfsObservee::echouerSi({}); });
        int numeroRemise = 0;
        const auto remise = [&] {
            numeroRemise = VfsObservee::numeroter();
            if (cas == QStringLiteral("arret"))
                jeton->interrompre();
            else if (cas == QStringLiteral("erreur"))
                throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("test")});
        };
        bool peut = false;
        int code = 0;
        try {
            m_session->deposer([&connexion]() -> Connexion& { return connexion; }, *demande, *lettre, identite,
                               etatAvant != 0, peut, {}, remise);
        } catch (ExceptionsQuorvane* e) {
            // A stop's cut comes as the channel's own failure, whatever its code.
            code = cas == QStringLiteral("arret") ? -1 : e->getCode();
            delete e;
        }
        VfsObservee::echouerSi({});
        QCOMPARE(code, codeAttendu);
        QCOMPARE(peut, peutEtreDeposee);
        QCOMPARE(etatAuRegistre(base, identite), etatApres);
        QTRY_COMPARE(depots(), deposees);
        if (cas == QStringLiteral("normal")) {
            // Written to the write-ahead log, synced after that write, and
            // seen by another program, before the step that writes the last
            // byte.
            int derniereEcriture = 0;
            int numeroSync = 0;
            for (const VfsObservee::Synchronisation& evenement : VfsObservee::synchronisations()) {
                if (!evenement.fichier.endsWith("-wal") || evenement.numero > numeroRemise)
                    continue;
                if (evenement.ecriture)
                    derniereEcriture = evenement.numero;
                else if (evenement.numero > derniereEcriture)
                    numeroSync = evenement.numero;
            }
            QVERIFY2(derniereEcriture > 0 && numeroSync > derniereEcriture && numeroRemise < numeroDernierOctet,
                     qPrintable(QStringLiteral("ecriture %1, sync %2, remise %3, dernier octet %4")
                                    .arg(derniereEcriture).arg(numeroSync).arg(numeroRemise).arg(numeroDernierOctet)));
            QCOMPARE(etatAuDernierOctet, int(RegistreDepots::REMIS));
        }
    }

    // Mended fault: of two programs sending one letter at once, the one that
    // lost showed "Issue inconnue" and nothing of why, though the other had
    // deposited it. Here the other program records the letter between this
    // one's look-up and its own record: in flight, or deposited with its
    // number. This one's frame never gets its last byte; it says another
    // program sends the letter, or takes it for deposited, with its number.
    void deuxProgrammesAuMemeMoment_data()
    {
        QTest::addColumn<int>("etatAilleurs");
        QTest::newRow("l'autre l'envoie") << int(RegistreDepots::REMIS);
        QTest::newRow("l'autre l'a deposee") << int(RegistreDepots::DEPOSE);
    }

    void deuxProgrammesAuMemeMoment()
    {
        QFETCH(int, etatAilleurs);
        Operation* operation = lettre(*m_session, 0);
        Enveloppe* lettre = operation->getEnveloppe();
        const IdentiteLettre identite = lettre->getIdentite();
        m_session->setMethodeSignature(SANS_SIGNATURE);
        m_session->signerEnveloppe(lettre);
        std::unique_ptr<Echange> demande(m_session->creerDepot(*lettre));
        ConnexionClient connexion;
        connexion.connecter(m_session->demanderAdresseIPServeur(105), true);
        bool peutEtreDeposee = false;
        Session::Depot depot;
        const std::unique_ptr<ExceptionsQuorvane> erreur = capturerException([&] {
            depot = m_session->deposer(
                [&]() -> Connexion& {
                    // The other program, with its own connection to the record.
                    RegistreDepots autre(m_session->getRegistreDepots()->dossier());
                    autre.noter(identite, RegistreDepots::Etat(etatAilleurs),
                                etatAilleurs == RegistreDepots::DEPOSE ? 4242 : 0);
                    return connexion;
                },
                *demande, *lettre, identite, false, peutEtreDeposee);
        });
        if (etatAilleurs == RegistreDepots::DEPOSE) {
            QVERIFY(!erreur);
            QCOMPARE(depot.dejaDeposee, std::optional<qint64>(4242));
            QVERIFY(!peutEtreDeposee);
        } else {
            QVERIFY(erreur);
            QCOMPARE(erreur->getCode(), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
            QVERIFY2(erreur->getParametres()->last().contains(QStringLiteral("un autre programme envoyait cette "
                                                                             "lettre au même moment")),
                     qPrintable(erreur->getParametres()->join(QLatin1Char('|'))));
            QVERIFY(peutEtreDeposee);
        }
        // Whatever the operator got of the frame, once the connection is gone:
        // no whole deposit.
        connexion.deconnecter();
        QTRY_COMPARE_WITH_TIMEOUT(m_serveur->connexionsTerminees(), m_serveur->connexionsAcceptees(),
                                  ProcessusEnfant::DELAI_MS);
        for (const TrameJournalisee& trame : m_serveur->journal())
            QVERIFY(trame.type != 105 || !trame.hashValide);
        QCOMPARE(m_bac.bureau->lettres().size(), 0);
    }

    // Mended fault: of two programs sending one letter at once, the later
    // one's commit met the earlier one's deposit: its row rightly showed the
    // letter sent with the other's number, but kept the connection its
    // sending had freed, and the program crashed when that row was freed.
    // Here B (this test's session) asks for its deposit server after its
    // look-up in the record, and the operator holds that reply while A (the
    // other program, open on the same save folder) deposits the same letter;
    // B's commit then finds it deposited. B's row is then deleted, its
    // shared letters synchronised, B logs out, or B ends: the row is freed,
    // and nothing crashes (a heap-use-after-free under the sanitizers).
    void deposeeAilleursPendantLEnvoi_data()
    {
        QTest::addColumn<bool>("prepaye");
        QTest::addColumn<QString>("suite");
        for (const bool prepaye : {false, true})
            for (const char* suite : {"Supprimer", "Synchroniser", "Se deconnecter", "Fin de la session"})
                QTest::addRow("%s, %s", prepaye ? "retour prepaye" : "envoi", suite) << prepaye << QString::fromLatin1(suite);
    }

    void deposeeAilleursPendantLEnvoi()
    {
        QFETCH(bool, prepaye);
        QFETCH(QString, suite);
        const int nature = prepaye ? int(Enveloppe::LETTRE_T_RETOUR) : int(Enveloppe::LETTRE);
        const qint32 type = prepaye ? 115 : 105;
        // A prepaid return answers a letter the operator holds.
        qint64 aller = 0;
        if (prepaye) {
            lettre(*m_session, 1);
            envoyer(*m_session);
            aller = numeros(*m_session).first();
            m_session->getPreparations()->vider();
        }
        const qsizetype deposeesAvant = m_bac.bureau->lettres().size();
        const QPointer<Operation> ligne = lettre(*m_session, 0, Enveloppe::SIMPLE, nature);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        QCOMPARE(autre->getPreparations()->rowCount(), 1);
        // "Signer et envoyer" logs in first: both programs are logged in
        // before anything is held. (A prepaid return asks for no login.)
        if (!prepaye) {
            m_session->verifierDroits();
            autre->verifierDroits();
        }

        // B's request for its deposit server (109) is held; B has looked the
        // letter up in the record before it.
        std::promise<void> liberation;
        const std::shared_future<void> libere = liberation.get_future().share();
        bool libre = false;
        const auto liberer = [&liberation, &libre]() {
            if (!std::exchange(libre, true))
                liberation.set_value();
        };
        std::atomic<bool> retenue{false};
        m_serveur->programmerReponse(109, ReponseProgrammee::retenue([libere, &retenue]() {
            retenue = true;
            libere.wait();
        }));
        // The prepaid return is sent on the caller's thread: B's on a thread
        // of its own, as "Signer et envoyer" runs on the session's.
        std::unique_ptr<QThread> envoiPrepaye;
        if (prepaye) {
            envoiPrepaye.reset(QThread::create([this, aller]() {
                const std::unique_ptr<ExceptionsQuorvane> erreur
                    = capturerException([this, aller]() { m_session->envoyerPrepaye(aller, QStringLiteral("CODE")); });
                if (erreur)
                    qWarning("%s", qPrintable(erreur->getMessageTexte()));
            }));
            envoiPrepaye->start();
        } else {
            lancerEnvoi(*m_session);
        }
        // A failure below leaves no sending waiting.
        const auto finirEnvoi = qScopeGuard([&]() {
            liberer();
            if (envoiPrepaye)
                envoiPrepaye->wait();
        });
        QTRY_VERIFY_WITH_TIMEOUT(retenue, ProcessusEnfant::DELAI_MS);

        // A deposits the letter meanwhile, and is told its number.
        if (prepaye)
            autre->envoyerPrepaye(aller, QStringLiteral("CODE"));
        else
            envoyer(*autre);
        QCOMPARE(etats(*autre), QList<int>{-98});
        QCOMPARE(m_bac.bureau->lettres().size(), deposeesAvant + 1);

        liberer();
        if (prepaye)
            QVERIFY(envoiPrepaye->wait(ProcessusEnfant::DELAI_MS));
        else
            QVERIFY(m_session->wait(ProcessusEnfant::DELAI_MS));
        m_session->setSelection(nullptr);
        // B shows it sent with A's number, and the operator holds it once.
        QCOMPARE(etats(*m_session), QList<int>{-98});
        QCOMPARE(numeros(*m_session), numeros(*autre));
        QCOMPARE(incertaines(*m_session), QList<bool>{false});
        QTRY_COMPARE_WITH_TIMEOUT(m_serveur->connexionsTerminees(), m_serveur->connexionsAcceptees(),
                                  ProcessusEnfant::DELAI_MS);
        QCOMPARE(m_bac.bureau->lettres().size(), deposeesAvant + 1);
        int entieres = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            entieres += trame.type == type && trame.hashValide ? 1 : 0;
        QCOMPARE(entieres, 1);

        if (suite == QStringLiteral("Supprimer")) {
            m_session->supprimerPreparation(ligne);
        } else if (suite == QStringLiteral("Synchroniser")) {
            m_session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage-%1").arg(m_numero)));
            m_session->synchroniserPreparationsPartagees();
            QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        } else if (suite == QStringLiteral("Se deconnecter")) {
            m_session->reinitialiser();
        } else {
            m_session.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ligne.isNull(), ProcessusEnfant::DELAI_MS);
        // Whatever is left of B ends, and so does A.
        m_session.reset();
        autre.reset();
    }

    // Mended fault: an operator (a relay in front of it) that closes its
    // kept connection a moment after each reply. The close was looked at
    // before the frame's first byte only; one that came while the record's
    // synced commit was made left the letter of unknown outcome, though the
    // operator never got it, and sending it needed "Oui" to a question that
    // warns of a double deposit. The close is looked at again between the
    // commit and the frame's last bytes: not deposited, and sent once more on
    // a new connection. Here the relay closes while the client commits the
    // next letter's record: twenty sendings of five letters, each letter
    // deposited once, none in doubt.
    void fermetureApresChaqueReponse()
    {
        // The relay holds each deposit's connection after its reply, and
        // closes it while the client commits its next letter's record.
        m_serveur->setRelaisFermantApresReponse(105);
        std::atomic<int> fermetures{0};
        VfsObservee::pendantSynchronisation([this, &fermetures](const QByteArray& fichier) {
            if (fichier.endsWith("-wal"))
                fermetures += m_serveur->fermerConnexionsRepondues(ProcessusEnfant::DELAI_MS);
        });
        const auto retablir = qScopeGuard([this] {
            VfsObservee::pendantSynchronisation({});
            m_serveur->setRelaisFermantApresReponse(0);
        });
        constexpr int TOURS = 20;
        constexpr int LETTRES = 5;
        for (int tour = 0; tour < TOURS; ++tour) {
            for (int i = 0; i < LETTRES; ++i)
                lettre(*m_session, LETTRES * tour + i);
            envoyer(*m_session);
            QCOMPARE(incertaines(*m_session), QList<bool>(LETTRES * (tour + 1), false));
            QCOMPARE(etats(*m_session), QList<int>(LETTRES * (tour + 1), -98));
            QCOMPARE(m_bac.bureau->lettres().size(), LETTRES * (tour + 1));
        }
        // Each letter but a sending's first met the close during its commit
        // (a checkpoint's sync may close one earlier: the next letter then
        // finds it closed before its first byte).
        QVERIFY2(fermetures >= TOURS * (LETTRES - 1), qPrintable(QString::number(fermetures)));
    }

    // Every route that reads, rebuilds or copies a letter of unknown outcome
    // keeps it so: "Signer et envoyer" with nothing selected after it
    // deposits nothing more. (The automation's, which knows its letter by its
    // input: tst_ATrelOperateur.)
    void routes_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("nature");
        // A shared folder's file read by another program, with a save folder
        // (and journal) of its own: the file itself says so.
        QTest::newRow("Synchroniser les preparations") << Route([](TestSessionRegistre& t) {
            const QString partage = t.m_dossier->fichier(QStringLiteral("partage-%1").arg(t.m_numero));
            t.m_session->setEmplacementPartage(partage);
            t.m_session->synchroniserPreparationsPartagees();
            QCOMPARE(incertaines(*t.m_session), QList<bool>{true});
            t.m_session.reset();
            t.m_session = t.ouvrirSession(t.m_dossier->fichier(QStringLiteral("autre-%1").arg(t.m_numero)));
            t.m_session->setEmplacementPartage(partage);
            t.m_session->synchroniserPreparationsPartagees();
        }) << int(Enveloppe::LETTRE);
        QTest::newRow("Modifier puis Terminer") << Route([](TestSessionRegistre& t) {
            Operation* ancienne = t.m_session->getPreparations()->getOperation(0);
            const QString chemin = t.m_dossier->fichier(QStringLiteral("lettre-0.pdf"));
            t.m_session->remplacerPreparation(ancienne, Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(), chemin,
                                              {}, MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                              Enveloppe::SIMPLE);
        }) << int(Enveloppe::LETTRE);
        QTest::newRow("marque endommagee") << Route([](TestSessionRegistre& t) {
            t.m_session->sauvegarder();
            t.m_session.reset();
            QFile fichier(t.m_sauvegarde + QStringLiteral("/preparations.dat"));
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            // The mark's last row, 0, made 7: past the file's one envelope.
            QVERIFY(fichier.seek(fichier.size() - 1));
            fichier.write("\x07");
            fichier.close();
            t.m_session = t.ouvrirSession(t.m_sauvegarde);
        }) << int(Enveloppe::LETTRE);
        QTest::newRow("retour prepaye") << Route([](TestSessionRegistre& t) {
            t.m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        }) << int(Enveloppe::LETTRE_T_RETOUR);
    }

    void routes()
    {
        QFETCH(Route, route);
        QFETCH(int, nature);
        const bool prepaye = nature == Enveloppe::LETTRE_T_RETOUR;
        const qint32 type = prepaye ? 115 : 105;
        m_dossier->ecrireFichier(QStringLiteral("lettre-0.pdf"), QByteArray("%PDF-1.4 lettre 0"));
        // A letter made from files (as a composition window makes it), whose
        // reply is lost.
        m_serveur->programmerReponse(type, ReponseProgrammee::perdueApresTraitement());
        if (prepaye) {
            lettre(*m_session, 0, Enveloppe::SIMPLE, nature);
            m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        } else {
            m_session->ajouterPreparationFichiers(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(),
                                                  m_dossier->fichier(QStringLiteral("lettre-0.pdf")), {},
                                                  MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                                  Enveloppe::SIMPLE);
            envoyer(*m_session);
        }
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        QTRY_COMPARE(framesDeType(m_serveur->journal(), type), 1);

        route(*this);
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        if (prepaye)
            m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        else
            envoyer(*m_session);
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        QCOMPARE(framesDeType(m_serveur->journal(), type), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionRegistre)
#include "tst_SessionRegistre.moc"
