// The crash and stop signals of the client programs, in child processes. The
// handler only hands the signal to the event loop: a crash becomes a traced
// fatal error shown by the main window, and the process ends with 1; a stop
// (SIGTERM, SIGINT, SIGHUP) ends it as "Quitter" answered "Oui", stores saved, with 0.
#include "DossierDonneesTest.h"
#include "MotDePasseTest.h"
#include "ProcessusEnfant.h"
#include "RepondeurModal.h"
#include "SignauxArret.h"

#include "DemarrageClient.h"
#include "RelaisSignaux.h"
#include "Trel.h"

#include "exchange/ConnexionClient.h"
#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// In the child: a line on the standard output, at once.
void dire(const QByteArray& ligne)
{
    std::printf("%s\n", ligne.constData());
    std::fflush(stdout);
}

// In the child: a lock that a crashed thread holds and that the showing of
// a message box waits for, as the trace's or the allocator's may be.
std::mutex g_verrouDuCrash;

class AttenteALAffichage : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (evenement->type() == QEvent::Show && qobject_cast<QMessageBox*>(objet)) {
            const std::lock_guard<std::mutex> verrou(g_verrouDuCrash);
        }
        return QObject::eventFilter(objet, evenement);
    }
};
} // namespace

class TestSignalHandler : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // In the child: the start-up's signal handling, the main window, and a
    // line "BOITE|<title>|<icon>" on the standard output for each box shown.
    void preparerEnfant()
    {
        DemarrageClient::installerGestionnaireSignaux();
        Trel::instance();
        auto* repondeur = new RepondeurModal(this);
        repondeur->setAuPassage([](const RepondeurModal::Boite& boite) {
            dire("BOITE|" + boite.titre.toUtf8() + '|' + QByteArray::number(int(boite.icone)));
        });
    }

    // In the child: a subscriber logged in with one contact to keep; the
    // line "SAUVEGARDE|<folder>" names where the stores go.
    void connecterAbonne()
    {
        // A front-end address: a login reads the list, nothing here connects to it.
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);
        Session* session = Trel::getSession();
        session->setAbonne(true);
        ConfigurationQuorvane::setAbonne(ABONNE);
        session->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
        session->setSauverContacts(true);
        auto* contact = new Destinataire();
        contact->setNom(QStringLiteral("Durand"));
        contact->setPrenom(QStringLiteral("Paul"));
        session->getContacts()->ajouterContact(contact);
        dire("SAUVEGARDE|" + QFile::encodeName(session->getEmplacementSauvegarde()));
    }

    static QString dossierSauvegarde(const ResultatEnfant& r)
    {
        for (const QByteArray& ligne : r.sortie.split('\n'))
            if (ligne.startsWith("SAUVEGARDE|"))
                return QFile::decodeName(ligne.mid(11));
        return QString();
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void segfaultSurLeFilInterface()
    {
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            QTimer::singleShot(0, [] { std::raise(SIGSEGV); });
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("segfaultSurLeFilInterface"));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.erreurs.contains("Signal recu: 11 - SIGSEGV - segmentation fault"), r.erreurs.constData());
        QVERIFY2(r.sortie.contains(" > ExceptionsQuorvane 102 <"), r.sortie.constData());
        QVERIFY(r.sortie.contains("main:signalHandler\tsignal recu : SIGSEGV - segmentation fault"));
        QVERIFY(r.sortie.contains("BOITE|Erreur|" + QByteArray::number(int(QMessageBox::Critical))));
    }

    // A crash on a worker thread: that thread stays where it is, and the box
    // comes from the event loop before the process ends with 1 (it was
    // never shown when the handler tried to queue it and ended at once).
    void crashSurUnAutreFil_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("texte");
        QTest::newRow("SIGSEGV") << int(SIGSEGV) << QByteArray("SIGSEGV - segmentation fault");
        QTest::newRow("SIGFPE") << int(SIGFPE) << QByteArray("SIGFPE - fatal arithmetic error");
        QTest::newRow("SIGABRT") << int(SIGABRT)
                                 << QByteArray("SIGABRT - erreur du prgm lui meme qui genere un abort (?)");
    }

    void crashSurUnAutreFil()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, texte);
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            // raise() delivers the signal to the calling thread.
            std::thread fil([signal] {
                if (signal == SIGABRT)
                    std::abort();
                std::raise(signal);
            });
            fil.detach();
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("crashSurUnAutreFil:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.erreurs.contains("Signal recu: " + QByteArray::number(signal) + " - " + texte), r.erreurs.constData());
        QVERIFY2(r.sortie.contains("main:signalHandler\tsignal recu : " + texte), r.sortie.constData());
        QVERIFY2(r.sortie.contains("BOITE|Erreur|" + QByteArray::number(int(QMessageBox::Critical))),
                 r.sortie.constData());
    }

    // Where the event loop can never run again (a real fault or an abort on
    // the interface thread), the process ends with 1 at once: no box, no
    // loop of faults, no hang.
    void crashSansRetourSurLeFilInterface_data()
    {
        QTest::addColumn<bool>("abandon");
        QTest::newRow("vraie faute") << false;
        QTest::newRow("abort") << true;
    }

    void crashSansRetourSurLeFilInterface()
    {
        QFETCH(bool, abandon);
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            QTimer::singleShot(0, [abandon] {
                if (abandon)
                    std::abort();
                // A page without access rights: a real fault that the sanitizers do not report first.
                void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile int*>(page) = 1;
            });
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("crashSansRetourSurLeFilInterface:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.erreurs.contains(abandon ? "Signal recu: 6 - SIGABRT" : "Signal recu: 11 - SIGSEGV"),
                 r.erreurs.constData());
        QVERIFY(!r.sortie.contains("BOITE"));
    }

    // What a desktop session sends at logout, from any thread: the quit as
    // "Quitter" answered "Oui", without any box, the stores saved, status 0.
    // (The crash box with status 1 that a stop showed before is gone on
    // purpose: a logout must not wait for anybody.)
    void arretQuitteSansQuestion_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("autreFil");
        QTest::newRow("SIGTERM sur un autre fil") << int(SIGTERM) << true;
        QTest::newRow("SIGTERM sur le fil interface") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        // A closed terminal (it ended the process at once, nothing saved).
        QTest::newRow("SIGHUP sur un autre fil") << int(SIGHUP) << true;
        QTest::newRow("SIGHUP sur le fil interface") << int(SIGHUP) << false;
    }

    void arretQuitteSansQuestion()
    {
        QFETCH(int, signal);
        QFETCH(bool, autreFil);
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            connecterAbonne();
            if (autreFil) {
                std::thread fil([signal] { std::raise(signal); });
                fil.detach();
            } else {
                QTimer::singleShot(0, [signal] { std::raise(signal); });
            }
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("arretQuitteSansQuestion:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        QVERIFY2(!r.sortie.contains("BOITE"), r.sortie.constData());
        QVERIFY(!r.sortie.contains(" > ExceptionsQuorvane 102 <"));
        const QString sauvegarde = dossierSauvegarde(r);
        QVERIFY(!sauvegarde.isEmpty());
        QFile contacts(sauvegarde + QStringLiteral("/contacts.dat"));
        QVERIFY2(contacts.open(QIODevice::ReadOnly), qPrintable(contacts.fileName()));
        QVERIFY(contacts.readAll().contains(QByteArray("\0D\0u\0r\0a\0n\0d", 12)));
        QDir(sauvegarde).removeRecursively();
    }

    // A stop while the interface thread itself waits on the network (an
    // address that never answers the connect, under an hour's time-out): the
    // wait is cut at once, and the quit runs as usual. (Mended: the relay was
    // read only once the wait ended, at the time-out; a front-end exchange
    // made on the interface thread held a stop 27.6 s.)
    void arretPendantUneAttenteDuFilInterface_data()
    {
        SignauxArret::lignes();
    }

    void arretPendantUneAttenteDuFilInterface()
    {
        QFETCH(int, signal);
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            connecterAbonne();
            ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, QStringLiteral("3600"),
                                                CONFIGURATION_SYSTEME);
            // A queue of length 0 still takes one connection: this one fills
            // it, and the next connect waits for an answer that never comes.
            const int ecoute = ::socket(AF_INET, SOCK_STREAM, 0);
            const int remplissage = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in adresse{};
            adresse.sin_family = AF_INET;
            adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t taille = sizeof adresse;
            if (ecoute < 0 || remplissage < 0
                || ::bind(ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0
                || ::listen(ecoute, 0) != 0
                || ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0
                || ::connect(remplissage, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0)
                ::_exit(3);
            const QString serveur = QStringLiteral("127.0.0.1:") + QString::number(ntohs(adresse.sin_port));
            static std::atomic<bool> enAttente{false};
            // The stop comes once the interface thread is on its way to the
            // wait (a stop just before it must end it as well).
            std::thread([signal] {
                while (!enAttente.load())
                    std::this_thread::yield();
                std::raise(signal);
            }).detach();
            QTimer::singleShot(0, [serveur] {
                QElapsedTimer chrono;
                chrono.start();
                try {
                    ConnexionClient connexion;
                    enAttente.store(true);
                    connexion.connecter(serveur, true);
                    dire("CONNECTE");
                } catch (ExceptionsQuorvane* e) {
                    delete e;
                }
                dire("ATTENTE|" + QByteArray::number(chrono.elapsed()));
            });
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("arretPendantUneAttenteDuFilInterface:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(r.termine, r.sortie.right(3000).constData());
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        QVERIFY2(!r.sortie.contains("BOITE"), r.sortie.constData());
        QVERIFY2(!r.sortie.contains("CONNECTE"), r.sortie.constData());
        qint64 attente = -1;
        for (const QByteArray& ligne : r.sortie.split('\n'))
            if (ligne.startsWith("ATTENTE|"))
                attente = ligne.mid(8).toLongLong();
        QVERIFY2(attente >= 0 && attente < 5000, r.sortie.right(3000).constData());
        const QString sauvegarde = dossierSauvegarde(r);
        QVERIFY(!sauvegarde.isEmpty());
        QVERIFY(QFile(sauvegarde + QStringLiteral("/contacts.dat")).size() > 0);
        QDir(sauvegarde).removeRecursively();
    }

    // A stop while the crash box waits for the user (a logout then) changes
    // nothing: nothing is saved, and the process ends with 1 once the box is
    // closed (the stop ran the whole quit from the crashed state and ended
    // with 0).
    void arretPendantLaBoiteDeCrash_data()
    {
        SignauxArret::lignes(true);
    }

    void arretPendantLaBoiteDeCrash()
    {
        QFETCH(int, signal);
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            connecterAbonne();
            // The stop is handed over, and the loop of the box runs over
            // the relay, before the box is answered.
            findChild<RepondeurModal*>()->agir([signal](QWidget*) {
                std::raise(signal);
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            });
            QTimer::singleShot(0, [] { std::raise(SIGSEGV); });
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("arretPendantLaBoiteDeCrash:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.sortie.contains("BOITE|Erreur|" + QByteArray::number(int(QMessageBox::Critical))),
                 r.sortie.constData());
        QVERIFY(!r.sortie.contains("fin demandée par le système"));
        const QString sauvegarde = dossierSauvegarde(r);
        QVERIFY(!sauvegarde.isEmpty());
        QVERIFY(!QFileInfo::exists(sauvegarde + QStringLiteral("/contacts.dat")));
        QDir(sauvegarde).removeRecursively();
    }

    // A crash box that cannot come on screen (its showing waits for a lock
    // the crashed thread holds) does not leave the process hanging: it ends
    // with 1 within the box's delay (it hung until killed).
    void boiteDeCrashBloquee()
    {
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            qApp->installEventFilter(new AttenteALAffichage(qApp));
            std::thread fil([] {
                g_verrouDuCrash.lock();
                std::raise(SIGSEGV);
            });
            fil.detach();
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("boiteDeCrashBloquee"),
                                                         RelaisSignaux::DELAI_BOITE_CRASH_MS + 15000);
        QVERIFY2(r.termine, r.sortie.constData());
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.erreurs.contains("Signal recu: 11 - SIGSEGV"), r.erreurs.constData());
        QVERIFY(!r.sortie.contains("BOITE"));
    }

    // A stop while the user is asked whether to quit: the question does not
    // hold the quit back.
    void arretPendantLaQuestion_data()
    {
        SignauxArret::lignes();
    }

    void arretPendantLaQuestion()
    {
        QFETCH(int, signal);
        if (ProcessusEnfant::estEnfant()) {
            preparerEnfant();
            connecterAbonne();
            // The quit question stays open: the stop comes while it is shown.
            findChild<RepondeurModal*>()->agir([signal](QWidget*) { std::raise(signal); });
            QTimer::singleShot(0, [] { Trel::instance()->close(); });
            ProcessusEnfant::attendreSaFin();
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("arretPendantLaQuestion:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(r.termine);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.sortie.contains("BOITE|Sortie de l'application|"), r.sortie.constData());
        const QString sauvegarde = dossierSauvegarde(r);
        QVERIFY(QFileInfo::exists(sauvegarde + QStringLiteral("/contacts.dat")));
        QDir(sauvegarde).removeRecursively();
    }
};

QTEST_MAIN(TestSignalHandler)
#include "tst_signalHandler.moc"
