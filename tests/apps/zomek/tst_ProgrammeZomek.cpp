// Zomek as a program: the real binary started as child processes in a
// program folder of its own (made by the sandbox script), offscreen, driven
// by the child pilot: one primary per user, the hand-over of a second
// Zomek's argument, a stopped or killed primary, the proxied relaunch; and
// the single-instance layer itself, in this process. Its stops and kills
// are in tst_ProgrammeZomekArrets.
#include "ExecutionZomek.h"

#include "Application.h"
#include "GenerateurPdfTest.h"
#include "InstanceUnique.h"
#include "ServeurOperateurTest.h"

#include "Images.h"
#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>


// An event receiver whose handler throws, as a slot of the program may.
class GestionnaireQuiLance : public QObject
{
public:
    explicit GestionnaireQuiLance(std::function<void()> action) : m_action(std::move(action)) {}
    bool event(QEvent* evenement) override
    {
        if (evenement->type() == QEvent::User) {
            m_action();
            return true;
        }
        return QObject::event(evenement);
    }

private:
    std::function<void()> m_action;
};

class TestProgrammeZomek : public BancZomek
{
    Q_OBJECT

private Q_SLOTS:
    // --- Two processes -------------------------------------------------------

    void transmission_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("transmis");
        QTest::addColumn<QString>("recu"); // @: the second's working folder; empty: the argument as given
        QTest::newRow("un argument, accents et blancs")
            << QStringList{QStringLiteral("vandril;/tmp/lot été  à deux   blancs.csv")} << true << QString();
        QTest::newRow("un argument puis le marqueur")
            << QStringList{QStringLiteral("/tmp/lettres à envoyer.pdf"), QStringLiteral("proxifie")} << true << QString();
        // Mended: a relative path went as it was, and the first read it in its own folder.
        QTest::newRow("chemin relatif") << QStringList{QStringLiteral("sans_phrase.pdf")} << true
                                        << QStringLiteral("@/sans_phrase.pdf");
        QTest::newRow("lot relatif") << QStringList{QStringLiteral("vandril;lots/lot.csv")} << true
                                     << QStringLiteral("vandril;@/lots/lot.csv");
        QTest::newRow("aucun argument") << QStringList{} << false << QString();
        QTest::newRow("deux arguments") << QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")} << false
                                        << QString();
    }

    // A second Zomek started while the first waits at its login hands its one
    // argument over and ends with 0; the text arrives once, intact, a
    // relative path made absolute against the second's own folder. Any other
    // count ends with 0 and sends nothing. The second writes no trace.
    void transmission()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, transmis);
        QFETCH(QString, recu);
        const QString execution = nouvelleExecution(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QFile::remove(m_programme + QStringLiteral("/traces.log"));
        Zomek premier(m_programme, execution);
        premier.demarrer();
        QVERIFY(premier.attendreFenetre(QStringLiteral("DialogLoginClass")));

        Zomek second(m_programme, execution);
        QCOMPARE(second.executer(arguments), 0);
        QVERIFY(!second.aVu(QStringLiteral("DialogLoginClass")));
        if (transmis) {
            const QString attendu = QStringLiteral("message reçu : \n")
                                    + (recu.isEmpty() ? arguments.first() : recu.replace(u'@', second.travail()));
            QTRY_VERIFY_WITH_TIMEOUT(traces(m_programme).contains(attendu), 10000);
            QCOMPARE(traces(m_programme).count(attendu), 1);
        } else {
            // The first is still there and has received nothing.
            QTest::qWait(0);
            QCOMPARE(premier.processus().state(), QProcess::Running);
            QVERIFY(!traces(m_programme).contains(QStringLiteral("message reçu")));
        }
        // One "Lancement de Zomek": the second started nothing.
        QCOMPARE(traces(m_programme).count(QStringLiteral("***     Lancement de Zomek      ***")), 1);
    }

    // A primary that does not answer (stopped): the second gives up after
    // its 5 s and ends with 1.
    void primaireArrete()
    {
        const QString execution = nouvelleExecution(QStringLiteral("arrete"));
        Zomek premier(m_programme, execution);
        premier.demarrer();
        QVERIFY(premier.attendreFenetre(QStringLiteral("DialogLoginClass")));
        QVERIFY(ProcessusEnfant::signaler(premier.processus(), SIGSTOP));
        Zomek second(m_programme, execution);
        QElapsedTimer chrono;
        chrono.start();
        QCOMPARE(second.executer({QStringLiteral("lettre.pdf")}), 1);
        QVERIFY2(chrono.elapsed() >= 4500, qPrintable(QString::number(chrono.elapsed())));
        QVERIFY(ProcessusEnfant::signaler(premier.processus(), SIGCONT));
    }

    // The guard of a killed primary is taken over: the next run is primary.
    void apresSigkill()
    {
        const QString execution = nouvelleExecution(QStringLiteral("tue"));
        {
            Zomek premier(m_programme, execution);
            premier.demarrer();
            QVERIFY(premier.attendreFenetre(QStringLiteral("DialogLoginClass")));
            QVERIFY(premier.tuer());
        }
        Zomek suivant(m_programme, execution, {QUITTER_AU_LOGIN});
        QCOMPARE(suivant.executer({QStringLiteral("lettre.pdf")}), 0);
        QVERIFY(suivant.aVu(QStringLiteral("DialogLoginClass")));
    }

    // The guard's folder and socket are the user's only.
    void droits()
    {
        const QString execution = nouvelleExecution(QStringLiteral("droits"));
        Zomek premier(m_programme, execution);
        premier.demarrer();
        QVERIFY(premier.attendreFenetre(QStringLiteral("DialogLoginClass")));
        const QString dossier = execution + QStringLiteral("/quorvane");
        struct stat etat {};
        QCOMPARE(::lstat(QFile::encodeName(dossier).constData(), &etat), 0);
        QVERIFY(S_ISDIR(etat.st_mode));
        QCOMPARE(int(etat.st_mode & 0777), 0700);
        QCOMPARE(etat.st_uid, ::geteuid());
        QTRY_VERIFY(QFileInfo::exists(dossier + QStringLiteral("/Zomek.socket")));
        QCOMPARE(::lstat(QFile::encodeName(dossier + QStringLiteral("/Zomek.socket")).constData(), &etat), 0);
        QVERIFY(S_ISSOCK(etat.st_mode));
        QCOMPARE(int(etat.st_mode & 0077), 0);
    }

    // Mended: without a setting, the letters and images are written in a
    // folder of the user's own (the cache location), private (0700) with its
    // sub-folders; it used to be "<temporary location>/quorvane", a name that
    // another user of the machine could take first (here: a link to a folder
    // of theirs, which must stay empty).
    void dossierTemporairePrive()
    {
        const QString programme = nouveauProgramme(QStringLiteral("zomek-temporaire"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString partage = m_programmes.filePath(QStringLiteral("tmp-partage"));
        const QString piege = m_programmes.filePath(QStringLiteral("piege"));
        const QString cache = m_programmes.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(partage) && QDir().mkpath(piege));
        QVERIFY(QFile::link(piege, partage + QStringLiteral("/quorvane")));
        Zomek premier(programme, nouvelleExecution(QStringLiteral("temporaire")),
                      connexion(ABONNE)
                          + QStringList{action(QStringLiteral("FenetreClass"), QStringLiteral("fermer")),
                                        action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                               {QStringLiteral("Oui")})});
        QProcessEnvironment environnement = premier.processus().processEnvironment();
        environnement.insert(QStringLiteral("TMPDIR"), partage);
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        premier.processus().setProcessEnvironment(environnement);
        QCOMPARE(premier.executer({}, 120000), 0);
        QVERIFY(premier.aVu(QStringLiteral("FenetreClass")));

        const QString dossier = repertoireTemporaire(programme);
        QVERIFY2(!dossier.isEmpty(), qPrintable(traces(programme)));
        QVERIFY2(dossier.startsWith(cache + QLatin1Char('/')), qPrintable(dossier));
        QVERIFY(QDir(piege).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        for (const QString& chemin : {dossier, dossier + QStringLiteral("/courriers"), dossier + QStringLiteral("/images")}) {
            struct stat etat {};
            QCOMPARE(::lstat(QFile::encodeName(chemin).constData(), &etat), 0);
            QVERIFY(S_ISDIR(etat.st_mode));
            QCOMPARE(int(etat.st_mode & 0777), 0700);
            QCOMPARE(etat.st_uid, ::geteuid());
        }
    }

    // Through the proxifier (a stand-in that starts the program again with
    // the marker): the relaunched run takes the guard and handles the
    // argument after its login; the first run only waits and ends with 1.
    void relanceProxifiee()
    {
        const QString programme = nouveauProgramme(QStringLiteral("zomek-proxifie"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString lanceur = programme + QStringLiteral("/freecapcon.dll");
        // -f <settings> <program> "'arg' ... proxifie"
        ecrire(lanceur, "#!/bin/sh\nprogramme=\"$3\"\neval \"set -- $4\"\neval \"set -- $1\"\nexec \"$programme\" \"$@\"\n");
        QFile::setPermissions(lanceur, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char* nom : {"disasm_engine.dll", "inject.dll", "proxy32.dll"})
            ecrire(programme + QLatin1Char('/') + QLatin1String(nom), "bibliotheque");
        ecrire(programme + QStringLiteral("/config/freecap.xml"), "<freecap/>");

        const QString xml = programme + QStringLiteral("/entrée.xml");
        const QString execution = nouvelleExecution(QStringLiteral("proxifie"));
        Zomek premier(programme, execution,
                      connexion(ABONNE)
                          + QStringList{action(QStringLiteral("FenetreClass"), QStringLiteral("fermer")),
                                        action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                               {QStringLiteral("Oui")})});
        QCOMPARE(premier.executer({xml}, 120000), 1);
        const QString lignes = traces(programme);
        QVERIFY(lignes.contains(QStringLiteral("###### execution a travers un proxy #####")));
        QCOMPARE(lignes.count(QStringLiteral("message reçu : \n") + xml), 1);
        QVERIFY(premier.aVu(QStringLiteral("FenetreClass")));
    }

    // End to end on the sandbox: a second Zomek hands over an automation file
    // while the first starts; after the login it becomes a shared
    // preparation (the file stays), after the first's own argument, which
    // was queued before the login (deliberate: the text a program is started
    // with is kept before anything, a stop at the login included, can drop it).
    void finAFin()
    {
        const QString programme = nouveauProgramme(QStringLiteral("zomek-fin-a-fin"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString utilisateur = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        const QString xml = m_programmes.filePath(QStringLiteral("entrees/entrée lot.xml"));
        ecrire(QFileInfo(xml).absolutePath() + QStringLiteral("/lettre.pdf"), "%PDF-1.4\n% lettre\n%%EOF\n");
        ecrire(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane>"
                    "<enveloppe><niveaudeservice>SIMPLE</niveaudeservice></enveloppe>"
                    "<enveloppe><courrier>lettre.pdf</courrier></enveloppe>"
                    "<destinataire><nom>Martin</nom></destinataire>"
                    "<destinataire><prenom>Éloïse</prenom></destinataire>"
                    "<destinataire><adressel1>12 rue de la Roquette</adressel1></destinataire>"
                    "<destinataire><codepostal>75011</codepostal></destinataire>"
                    "<destinataire><commune>Paris</commune></destinataire></quorvane>\n");
        // A subscriber with an XML folder: the share folder is the save folder.
        ecrire(utilisateur + QStringLiteral("/ConfigurationAbonneQV.ini"),
               "[Preferences]\nEmplacement_XML=" + QFile::encodeName(m_programmes.filePath(QStringLiteral("xml-vide"))) + "\n");
        QDir().mkpath(m_programmes.filePath(QStringLiteral("xml-vide")));
        const QString propre = QStringLiteral("vandril;/absent/propre.csv");
        const QString execution = nouvelleExecution(QStringLiteral("fin-a-fin"));
        // The login waits until the second Zomek's text is in: otherwise a
        // login quicker than the second's start treats the queue before it.
        const QString remis = execution + QStringLiteral("/texte-remis");
        Zomek premier(programme, execution,
                      {action(QStringLiteral("DialogLoginClass"), QStringLiteral("saisir"),
                              {QStringLiteral("lineEditCompte"), ABONNE}),
                       action(QStringLiteral("DialogLoginClass"), QStringLiteral("saisir"),
                              {QStringLiteral("lineEditPassword"), QStringLiteral("secret")}),
                       action(QStringLiteral("attendre"), remis),
                       action(QStringLiteral("DialogLoginClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonOk")}),
                       action(QStringLiteral("Erreur"), QStringLiteral("appuyer"), {QStringLiteral("OK")}),
                       action(QStringLiteral("FenetreClass"), QStringLiteral("fermer")),
                       action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"), {QStringLiteral("Oui")})});
        premier.demarrer({propre});
        // The first holds the guard from its first step; the second then
        // waits for it to listen (before its login dialog).
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(execution + QStringLiteral("/quorvane/Zomek.verrou")), 30000);
        Zomek second(programme, execution);
        QCOMPARE(second.executer({xml}), 0);
        QVERIFY(QFile(remis).open(QIODevice::WriteOnly));
        QCOMPARE(premier.attendreFin(120000), 0);

        const QString lignes = traces(programme);
        const qsizetype recu = lignes.indexOf(QStringLiteral("message reçu : \n") + xml);
        const qsizetype creation = lignes.indexOf(QStringLiteral("Creation enveloppe..."));
        const qsizetype propreRecu = lignes.indexOf(QStringLiteral("message reçu : \n") + propre);
        QVERIFY2(propreRecu >= 0 && recu > propreRecu && creation > recu, qPrintable(lignes));
        QVERIFY(QFileInfo::exists(xml));
        const QStringList faites = preparations(programme);
        QCOMPARE(faites.size(), 1);
        QVERIFY(faites.first().contains(QStringLiteral("/preparations/")));
    }

    // --- The single-instance layer, in this process --------------------------

    // Bytes arrive unchanged, in order, on this thread, acknowledged even
    // while this thread is busy; what arrives before anything listens is kept.
    void instanceUnique()
    {
        const QString execution = nouvelleExecution(QStringLiteral("en-processus"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execution));
        InstanceUnique primaire(QStringLiteral("TestInstance"));
        QVERIFY(primaire.isPrimary());
        InstanceUnique autreProgramme(QStringLiteral("AutreInstance"));
        QVERIFY(autreProgramme.isPrimary());
        InstanceUnique secondaire(QStringLiteral("TestInstance"));
        QVERIFY(secondaire.isSecondary());
        QVERIFY(primaire.ecouter());

        // Sent from another thread while this one does not run its loop.
        const QList<QByteArray> messages{QByteArray("é\0 x", 4), QByteArray(), QByteArray(100000, 'z')};
        bool acquittes = true;
        std::unique_ptr<QThread> envoi(QThread::create([&] {
            InstanceUnique emetteur(QStringLiteral("TestInstance"));
            for (const QByteArray& message : messages)
                acquittes = emetteur.envoyer(message, 5000) && acquittes;
        }));
        envoi->start();
        QVERIFY(envoi->wait(30000));
        QVERIFY(acquittes);

        QList<QByteArray> recus;
        QThread* fil = nullptr;
        connect(&primaire, &InstanceUnique::receivedMessage, this, [&](quint32, const QByteArray& message) {
            recus << message;
            fil = QThread::currentThread();
        });
        QTRY_COMPARE(recus, messages);
        QCOMPARE(fil, QThread::currentThread());
        // Another program's message reaches that program, never this one.
        QList<QByteArray> autresRecus;
        connect(&autreProgramme, &InstanceUnique::receivedMessage, this,
                [&](quint32, const QByteArray& message) { autresRecus << message; });
        QVERIFY(autreProgramme.ecouter());
        InstanceUnique autreSecondaire(QStringLiteral("AutreInstance"));
        QVERIFY(autreSecondaire.isSecondary());
        QVERIFY(autreSecondaire.envoyer("x", 5000));
        QTRY_COMPARE(autresRecus, QList<QByteArray>{"x"});
        QCOMPARE(recus, messages);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // Without a primary listening, a send fails after its time-out; a
    // message over the size limit is refused at once.
    void sansPrimaire()
    {
        const QString execution = nouvelleExecution(QStringLiteral("sans-primaire"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execution));
        InstanceUnique primaire(QStringLiteral("Muette"));
        InstanceUnique secondaire(QStringLiteral("Muette"));
        QVERIFY(secondaire.isSecondary());
        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(!secondaire.envoyer("x", 500));
        QVERIFY(chrono.elapsed() >= 450);
        QVERIFY(primaire.ecouter());
        QVERIFY(!secondaire.envoyer(QByteArray(InstanceUnique::TAILLE_MAX + 1, 'x'), 500));
        QVERIFY(secondaire.envoyer("x", 5000));
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // --- What an event handler lets escape ------------------------------------

    // A coded error thrown from a button's slot is shown once, by its own
    // code, and the button stays usable; a standard exception shows 101 with
    // its text; anything else 101. This program's application object is
    // Zomek's.
    void exceptionsDesGestionnaires_data()
    {
        QTest::addColumn<int>("genre");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("dansUnFil");
        for (const bool fil : {false, true}) {
            const char* ou = fil ? " dans un fil" : "";
            QTest::addRow("ExceptionsQuorvane%s", ou) << 0 << QStringLiteral("ligne.csv") << fil;
            QTest::addRow("standard%s", ou) << 1 << QStringLiteral("panne standard") << fil;
            QTest::addRow("autre%s", ou) << 2 << QString() << fil;
        }
    }

    // What a handler throws is shown once and freed once, also when the
    // handler runs in a worker thread (the display takes the error over).
    void exceptionsDesGestionnaires()
    {
        QFETCH(int, genre);
        QFETCH(QString, texte);
        QFETCH(bool, dansUnFil);
        QVERIFY(dynamic_cast<Application*>(QCoreApplication::instance()));
        chargerImages();
        QVERIFY(Trel::instance());
        // The handler is an event receiver of its own: what it throws goes
        // straight to the application's notify, not through a widget's mouse
        // handling (which Qt cannot unwind without losing its event state).
        std::atomic<int> appels{0};
        QThread fil;
        GestionnaireQuiLance gestionnaire([&] {
            ++appels;
            if (genre == 0)
                throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT, QStringList{texte});
            if (genre == 1)
                throw std::runtime_error(texte.toStdString());
            throw 7;
        });
        if (dansUnFil) {
            gestionnaire.moveToThread(&fil);
            fil.start();
        }
        for (int fois = 1; fois <= 2; ++fois) {
            RepondeurModal repondeur;
            if (dansUnFil) {
                QCoreApplication::postEvent(&gestionnaire, new QEvent(QEvent::User));
            } else {
                QEvent evenement(QEvent::User);
                QCoreApplication::sendEvent(&gestionnaire, &evenement);
            }
            QVERIFY(repondeur.attendre(1));
            QCOMPARE(appels.load(), fois);
            QCOMPARE(repondeur.boites().size(), 1);
            const QString message = repondeur.boites().first().texte;
            if (genre == 0)
                QVERIFY2(message.contains(texte), qPrintable(message));
        }
        fil.quit();
        fil.wait();
        const QString traces = QString::fromUtf8(m_dossier->lireTraces());
        QVERIFY(traces.contains(genre == 0 ? QStringLiteral("ExceptionsQuorvane 300") : QStringLiteral("ExceptionsQuorvane 101")));
        // The standard exception's text goes with its 101.
        if (genre == 1)
            QVERIFY(traces.contains(texte));
    }

    // A runtime folder that is a link is never used.
    void dossierLien()
    {
        const QString execution = nouvelleExecution(QStringLiteral("lien"));
        const QString cible = nouvelleExecution(QStringLiteral("cible"));
        QVERIFY(QFile::link(cible, execution + QStringLiteral("/quorvane")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(execution));
        const QString dossier = InstanceUnique::repertoireUtilisateur();
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(!dossier.startsWith(execution));
        QVERIFY(!dossier.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    Application application(argc, argv);
    TestProgrammeZomek test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProgrammeZomek.moc"
