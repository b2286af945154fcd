// Trel as a program: the real binary started as a child process in a program
// folder of its own (made by the sandbox script, as ./scripts/run.sh makes
// it), offscreen, its windows recorded and driven by the child pilot; the
// new user's road against the sandbox operator started by the same script's
// piece; and the shared start-up steps that need no child.
#include "BacASable.h"
#include "ExecutionTrel.h"
#include "FichierInamovible.h"
#include "LettresRecues.h"
#include "MagasinContactsTest.h"
#include "MotDePasseTest.h"
#include "ProcessusEnfant.h"
#include "ProgrammesBacASable.h"
#include "SignauxArret.h"
#include "SupportEcrans.h"

#include "DemarrageClient.h"
#include "DialogLogin.h"
#include "Images.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "exchange/SuppressionFichiers.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include <csignal>

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TestProgrammeTrel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    QTemporaryDir m_programmes;
    std::unique_ptr<Operateur> m_operateur;
    quint16 m_port = 0;

    QString nouveauProgramme(const QString& nom, quint16 port = 9)
    {
        const QString dossier = m_programmes.filePath(nom);
        return preparerProgramme(SCRIPTS, CONSTRUCTION, dossier, port, QStringLiteral("Trel"));
    }

    void ajouterSysteme(const QString& dossier, const QByteArray& ini)
    {
        ecrire(dossier + QStringLiteral("/config/ConfigurationSystemQV.ini"), "\n" + ini, QIODevice::Append);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(TREL).isExecutable());
        QVERIFY(QFileInfo::exists(PILOTE));
        m_dossier = std::make_unique<DossierEcrans>();

        // The sandbox operator, started by the script's piece that run.sh uses.
        m_operateur = std::make_unique<Operateur>(SCRIPTS, CONSTRUCTION);
        QByteArray sortie;
        QVERIFY2(m_operateur->demarrer(&sortie), sortie.constData());
        m_port = m_operateur->port();
    }

    void cleanupTestCase()
    {
        if (m_operateur)
            QVERIFY(m_operateur->arreter());
    }

    // --- The program, started as a child ------------------------------------

    void demarrage_data()
    {
        QTest::addColumn<QString>("langue");
        QTest::addColumn<bool>("traduction");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("ligneTraduction");
        QTest::newRow("LC_ALL=C") << "C" << false << true << "traducteur qtbase_C non charge";
        QTest::newRow("francais") << "fr_FR.UTF-8" << true << true << "traducteur qt_fr charge";
        // None beside the program: Qt's own, from Debian's qt6-translations-l10n.
        QTest::newRow("francais, traductions de Qt") << "fr_FR.UTF-8" << false << true << "traducteur qtbase_fr charge";
        QTest::newRow("sans engine") << "C" << false << false << "traducteur qtbase_C non charge";
    }

    // The trace of a start-up: the translation line, the engine line when the
    // engine is missing (after the identity), the banner, the style and the
    // screen; then the login, which quits with 0. Everything comes from the
    // program's folder, none from the caller's.
    void demarrage()
    {
        QFETCH(QString, langue);
        QFETCH(bool, traduction);
        QFETCH(bool, engine);
        QFETCH(QString, ligneTraduction);
        const QString programme = nouveauProgramme(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(!programme.isEmpty());
        if (traduction)
            ecrire(programme + QStringLiteral("/translations/qt_fr.qm"), TRADUCTION_VIDE);
        if (!engine)
            QVERIFY(QFile::remove(programme + QStringLiteral("/capieay32-Quorvane.so")));
        QProcessEnvironment environnement;
        environnement.insert(QStringLiteral("LC_ALL"), langue);
        environnement.insert(QStringLiteral("LANG"), langue);
        const Execution execution = lancerTrel(programme, QUITTER_AU_LOGIN, {}, environnement);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QVERIFY(execution.aFenetre(QStringLiteral("DialogLoginClass"), QStringLiteral("Connexion à Quorvane")));

        const QStringList traces = lignesTrace(programme);
        QVERIFY(traces.contains(ligneTraduction));
        const qsizetype banniere = traces.indexOf(QStringLiteral("***     Lancement de Trel       ***"));
        QVERIFY(banniere > 1);
        QCOMPARE(traces.at(banniere - 2), QString());
        QCOMPARE(traces.at(banniere - 1), ETOILES);
        QCOMPARE(traces.at(banniere + 1), ETOILES);
        QCOMPARE(traces.at(banniere + 2), QStringLiteral("Style Qt actif = fusion"));
        QVERIFY(traces.at(banniere + 3).startsWith(QStringLiteral("Ecran principal = ")));
        QVERIFY(traces.indexOf(ligneTraduction) < banniere);
        const qsizetype ligneEngine = traces.indexOf(LIGNE_ENGINE);
        QCOMPARE(ligneEngine >= 0, !engine);
        if (!engine)
            QCOMPARE(ligneEngine, banniere - 3);
    }

    // An error after start-up began (here the program's identity, damaged):
    // its box, and the exit code 1; no banner.
    void exceptionApresDemarrage()
    {
        const QString programme = nouveauProgramme(QStringLiteral("identite-abimee"));
        QVERIFY(!programme.isEmpty());
        ecrire(programme + QStringLiteral("/config/identite_client.bin"), QByteArray(64, 'x'));
        const Execution execution = lancerTrel(programme, {});
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 1);
        const Fenetre boite = execution.fenetre(QStringLiteral("Erreur"));
        QCOMPARE(boite.classe, QStringLiteral("QMessageBox"));
        QVERIFY2(boite.texte.contains(QStringLiteral("L'installation de l'application est endommagée")),
                 qPrintable(boite.texte));
        QVERIFY(!lignesTrace(programme).contains(QStringLiteral("***     Lancement de Trel       ***")));
        QVERIFY(!execution.aFenetre(QStringLiteral("DialogLoginClass"), QStringLiteral("Connexion à Quorvane")));
    }

    // The test-build box, from the test server's host and address settings.
    void versionDeTest_data()
    {
        QTest::addColumn<QByteArray>("frontal");
        QTest::addColumn<bool>("boite");
        QTest::newRow("hote") << QByteArray("test.quorvane.example:10700") << true;
        QTest::newRow("adresse") << QByteArray("192.0.2.7:10712") << true;
        QTest::newRow("hote d'une autre casse") << QByteArray("TEST.quorvane.example:10700") << false;
        QTest::newRow("autre port") << QByteArray("test.quorvane.example:47500") << false;
        QTest::newRow("aucun frontal") << QByteArray() << false;
    }

    void versionDeTest()
    {
        QFETCH(QByteArray, frontal);
        QFETCH(bool, boite);
        const QString programme = nouveauProgramme(QStringLiteral("version-test-") + QTest::currentDataTag());
        QVERIFY(!programme.isEmpty());
        ecrire(programme + QStringLiteral("/config/serveurs.ini"),
               "[Serveurs_Frontaux]\n" + (frontal.isEmpty() ? QByteArray() : "Adresse_IP\\1=" + frontal + '\n'));
        ajouterSysteme(programme, "[Version_Test]\nHote=test.quorvane.example\nAdresse_IP=192.0.2.7\n");
        const Execution execution = lancerTrel(programme, QUITTER_AU_LOGIN);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        const Fenetre vue = execution.fenetre(QStringLiteral("Version de test"));
        QCOMPARE(!vue.classe.isEmpty(), boite);
        if (boite)
            QCOMPARE(vue.texte, QStringLiteral("Ce Trel est une version de test 2.4.5.36"));
    }

    // Through the proxifier: a run with the marker writes the proxied line and
    // goes on; without the marker a proxifier that does not start leaves the
    // program running unproxied.
    void proxifie_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ligne");
        QTest::newRow("marqueur") << QStringList{QStringLiteral("proxifie")} << true;
        QTest::newRow("autre casse") << QStringList{QStringLiteral("Proxifie")} << false;
    }

    void proxifie()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ligne);
        const QString programme = nouveauProgramme(QStringLiteral("proxy-") + QTest::currentDataTag());
        QVERIFY(!programme.isEmpty());
        for (const char* nom : {"freecapcon.dll", "disasm_engine.dll", "inject.dll", "proxy32.dll"})
            ecrire(programme + QLatin1Char('/') + QLatin1String(nom), "pas un programme");
        ecrire(programme + QStringLiteral("/config/freecap.xml"), "<freecap/>");
        const Execution execution = lancerTrel(programme, QUITTER_AU_LOGIN, arguments);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QCOMPARE(lignesTrace(programme).contains(QStringLiteral("###### execution a travers un proxy #####")), ligne);
        QVERIFY(execution.aFenetre(QStringLiteral("DialogLoginClass"), QStringLiteral("Connexion à Quorvane")));
    }

    // The new user's road, as ./scripts/run.sh opens it: the program folder
    // made by the script for the sandbox operator, the login typed key by
    // key, the main window, and a confirmed quit that ends with 0.
    void routeDuNouvelUtilisateur()
    {
        const QString programme = nouveauProgramme(QStringLiteral("bac-a-sable"), m_port);
        QVERIFY(!programme.isEmpty());
        QCOMPARE(lire(programme + QStringLiteral("/config/serveurs.ini")),
                 "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:" + QByteArray::number(m_port) + '\n');
        const Execution execution = lancerTrel(
            programme, connexion(ABONNE) + QStringList{action(QStringLiteral("TrelClass"), QStringLiteral("fermer")),
                                                       action(QStringLiteral("QMessageBox"), QStringLiteral("appuyer"),
                                                              {QStringLiteral("Oui")})});
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QVERIFY(execution.aFenetre(QStringLiteral("TrelClass"),
                                   QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE));
        QVERIFY(execution.aFenetre(QStringLiteral("QMessageBox"), QStringLiteral("Sortie de l'application")));
        // The user's own settings stayed in the program folder.
        QVERIFY(QFileInfo::exists(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE));
        QVERIFY(m_operateur->enMarche());
    }

    // Qt's own texts in French, from the translations that start-up loads:
    // a message box's standard buttons, and the compose wizard's (they were
    // "Cancel", "Next >", "Finish").
    void traductionFrancaise()
    {
        const QString programme = nouveauProgramme(QStringLiteral("traduction-francaise"), m_port);
        QVERIFY(!programme.isEmpty());
        QProcessEnvironment environnement;
        environnement.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
        environnement.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
        const Execution execution = lancerTrel(
            programme,
            connexion(ABONNE)
                + QStringList{action(QStringLiteral("TrelClass"), QStringLiteral("boutons-standard")),
                              action(QStringLiteral("TrelClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonComposer")}),
                              action(QStringLiteral("WizardComposerClass"), QStringLiteral("fermer")),
                              action(QStringLiteral("TrelClass"), QStringLiteral("fermer")),
                              action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                     {QStringLiteral("Oui")})},
            {}, environnement);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QVERIFY2(lignesTrace(programme).contains(QStringLiteral("traducteur qtbase_fr charge")),
                 qPrintable(lignesTrace(programme).filter(QStringLiteral("traducteur")).join(QLatin1Char('\n'))));
        QCOMPARE(execution.lignes.value(QStringLiteral("boutons-standard")).split(QLatin1Char('|')),
                 (QStringList{QStringLiteral("OK"), QStringLiteral("Oui"), QStringLiteral("Non"), QStringLiteral("Annuler")}));
        const QStringList wizard = execution.fenetre(QStringLiteral("WizardComposerClass")).boutons.split(QLatin1Char('|'));
        for (const QString& bouton : {QStringLiteral("< Précédent"), QStringLiteral("Suivant >"), QStringLiteral("Terminer"),
                                      QStringLiteral("Annuler")})
            QVERIFY2(wizard.contains(bouton), qPrintable(wizard.join(QLatin1Char('|'))));
    }

    // What a desktop session sends at logout, or a closed terminal: a
    // logged-in Trel ends within a few seconds with 0, its stores saved,
    // without asking (it showed a fatal error box and waited, the stores
    // unsaved; a hang-up ended it at once, nothing saved, no trace line).
    void arretParLeSysteme_data()
    {
        SignauxArret::lignes();
    }

    void arretParLeSysteme()
    {
        QFETCH(int, signal);
        const QString programme = nouveauProgramme(QStringLiteral("arret-systeme-") + QTest::currentDataTag(), m_port);
        QVERIFY(!programme.isEmpty());
        const QString compte = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme,
                     connexion(ABONNE),
                     {}, QProcessEnvironment());
        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        QVERIFY(QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 60000));
        QVERIFY(!QFileInfo::exists(compte + QStringLiteral("/contacts.dat")));
        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(ProcessusEnfant::signaler(trel, signal));
        const Execution execution = terminerTrel(trel, travail, journal, 10000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(execution.code, 0);
        QVERIFY(!execution.aFenetre(QStringLiteral("QMessageBox"), QStringLiteral("Erreur")));
        QVERIFY(!execution.aFenetre(QStringLiteral("QMessageBox"), QStringLiteral("Sortie de l'application")));
        // Written by the quit's save (no preparation: no preparations file).
        QVERIFY(QFileInfo(compte + QStringLiteral("/contacts.dat")).size() > 0);
        QVERIFY(lignesTrace(programme).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
    }

    // The system stops Trel while it deletes every received letter ("Tout
    // sélectionner", "Supprimer", "Oui" over 10,000 letters on the disk):
    // Trel ends within seconds with 0, no box opened after the stop, and its
    // next login removes the letters the stop left, each once.
    void arretPendantLaSuppressionDesReceptions()
    {
        const QString programme = nouveauProgramme(QStringLiteral("suppression-receptions"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString releve = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/releve");
        QVERIFY(QDir().mkpath(releve));
        constexpr int LETTRES = 10000;
        // The envelopes' extension in the program folder the sandbox script makes.
        const QString EXTENSION = QStringLiteral(".qvdoc");
        {
            m_dossier->ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 lettre recue");
            Profil expediteur;
            Destinataire destinataire;
            destinataire.setNom(QStringLiteral("Martin"));
            Enveloppe enveloppe(10, 1, &expediteur, destinataire, m_dossier->fichier(QStringLiteral("recu.pdf")), {},
                                MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
            enveloppe.ajouterEtat(Etat::RELEVEE, true);
            for (int i = 0; i < LETTRES; ++i) {
                enveloppe.setNumero(200000 + i);
                QFile fichier(releve + QLatin1Char('/') + enveloppe.getNomFichier(EXTENSION));
                QVERIFY(fichier.open(QIODevice::WriteOnly));
                QDataStream flux(&fichier);
                flux << enveloppe;
            }
        }
        // On the disk, as letters picked up in earlier sessions are.
        ::sync();
        const auto lettres = [&releve, &EXTENSION] {
            int nombre = 0;
            for (const QString& nom : QDir(releve).entryList(QDir::Files | QDir::Hidden))
                nombre += nom.endsWith(EXTENSION) ? 1 : 0;
            return nombre;
        };
        QCOMPARE(lettres(), LETTRES);
        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        const QString pret = m_programmes.filePath(QStringLiteral("suppression-receptions-pret"));
        {
            QTemporaryDir travail;
            QString journal;
            QProcess trel;
            demarrerTrel(trel, travail, &journal, programme,
                         connexion(ABONNE)
                             + QStringList{action(QStringLiteral("attendre"), pret),
                                           action(QStringLiteral("TrelClass"), QStringLiteral("tout-selectionner"),
                                                  {QStringLiteral("tableViewEnveloppes")}),
                                           action(QStringLiteral("TrelClass"), QStringLiteral("appuyer"),
                                                  {QStringLiteral("pushButtonSupprimer")}),
                                           action(QStringLiteral("QMessageBox"), QStringLiteral("appuyer"),
                                                  {QStringLiteral("Yes")})},
                         {}, QProcessEnvironment());
            QVERIFY(QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 120000));
            ecrire(pret, "");
            // The deletion's box, after its question: the login's read stood
            // behind one too.
            const auto boiteDeLaSuppression = [&] {
                bool question = false;
                for (const QString& ligne : QString::fromUtf8(lire(journal)).split(QLatin1Char('\n'))) {
                    const QStringList champs = ligne.split(QLatin1Char('\t'));
                    if (champs.size() < 4 || champs.first() != QLatin1String("fenetre"))
                        continue;
                    if (champs.at(1) == QLatin1String("QMessageBox") && champs.at(3) == QLatin1String("Quorvane"))
                        question = true;
                    else if (question && champs.at(3) == QStringLiteral("Opération en cours"))
                        return true;
                }
                return false;
            };
            QVERIFY2(QTest::qWaitFor(boiteDeLaSuppression, 120000), lire(journal).constData());
            QElapsedTimer arret;
            arret.start();
            QVERIFY(ProcessusEnfant::signaler(trel, SIGTERM));
            const Execution execution = terminerTrel(trel, travail, journal, 60000);
            const qint64 duree = arret.elapsed();
            qInfo("fin %lld ms apres l'arret", duree);
            QVERIFY2(execution.termine, execution.sortie.constData());
            QCOMPARE(execution.code, 0);
            // The stop asks for one second; the bound holds at a machine load
            // of 30 under the sanitizers, whose leak check at the exit walks
            // the 10,000 letters' memory.
            QVERIFY2(duree < 10000, qPrintable(QString::number(duree)));
            QVERIFY(execution.aFenetre(QStringLiteral("QMessageBox"), QStringLiteral("Quorvane")));
            QCOMPARE(execution.fenetres.last().titre, QStringLiteral("Opération en cours"));
        }
        qInfo("%d lettres laissees par l'arret", lettres());

        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme, connexion(ABONNE), {}, QProcessEnvironment());
        QVERIFY(QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 120000));
        QTRY_COMPARE_WITH_TIMEOUT(lettres(), 0, 300000);
        QStringList journaux;
        for (const QString& nom : QDir(releve).entryList(QDir::Files | QDir::Hidden))
            if (SuppressionFichiers::estNomJournal(nom))
                journaux << nom;
        QCOMPARE(journaux, QStringList{});
        trel.terminate();
        const Execution execution = terminerTrel(trel, travail, journal, 60000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
    }

    // A login refused on a contacts store that can be neither read (a newer
    // release's) nor renamed, then a stop from the system: every store stays
    // byte for byte, the ones never read included (a mended fault: the save
    // of the stop, seeing no preparation, deleted "preparations.dat"). Zomek
    // and the pickup assistant log in and stop through the same session
    // code, whose core test (tst_SessionMagasins) covers every store.
    void arretApresConnexionRefusee()
    {
        const QString programme = nouveauProgramme(QStringLiteral("connexion-refusee"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString compte = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        const QByteArray contacts = magasinContacts(QStringLiteral("VERSION_9.1.0.0"), {QStringLiteral("Futur")});
        const QHash<QString, QByteArray> magasins{
            {QStringLiteral("/contacts.dat"), contacts},
            {QStringLiteral("/preparations.dat"), QByteArray::fromHex("0000003c") + QByteArray(4096, '\x5a')},
            {QStringLiteral("/batch.dat"), QByteArray::fromHex("00000003ffffff9f") + QByteArray(512, '\x33')},
            {QStringLiteral("/releve/80.2.1001.qvdoc"), QByteArray(300, '\x44')}};
        for (auto magasin = magasins.cbegin(); magasin != magasins.cend(); ++magasin)
            ecrire(compte + magasin.key(), magasin.value());
        ecrire(programme + QStringLiteral("/dessous.dat"), contacts);
        FichierInamovible inamovible(programme + QStringLiteral("/dessous.dat"), compte + QStringLiteral("/contacts.dat"));
        if (!inamovible.estMonte())
            QSKIP("monter un fichier sur un autre demande les droits de root");
        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme, connexion(ABONNE), {}, QProcessEnvironment());
        QVERIFY(QTest::qWaitFor(
            [&] { return QString::fromUtf8(lire(journal)).contains(QStringLiteral("Données locales laissées en place")); },
            60000));
        trel.terminate();
        const Execution execution = terminerTrel(trel, travail, journal, 10000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QVERIFY(lignesTrace(programme).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
        QVERIFY(execution.fenetre(QStringLiteral("Données locales laissées en place"))
                    .texte.contains(QStringLiteral("contacts.dat<br>")));
        for (auto magasin = magasins.cbegin(); magasin != magasins.cend(); ++magasin)
            QVERIFY2(lire(compte + magasin.key()) == magasin.value(), qPrintable(magasin.key()));
        QCOMPARE(QDir(compte).entryList({QStringLiteral("*.dat*")}, QDir::Files),
                 (QStringList{QStringLiteral("batch.dat"), QStringLiteral("contacts.dat"), QStringLiteral("preparations.dat")}));
    }

    // A stop from the system while the login reads many received letters:
    // the read runs behind "Opération en cours" (the window answers), the
    // program ends at once with 0 and no box, and every letter stays.
    void arretPendantLaLectureDesLettresRecues()
    {
        const QString programme = nouveauProgramme(QStringLiteral("arret-lettres-recues"), m_port);
        QVERIFY(!programme.isEmpty());
        // The program's pickup folder, as its installed settings name it (this
        // process's own settings name none): the letters written anywhere
        // else left it nothing to read, and the box it stood behind was gone
        // before it could be seen, now and then.
        const QString releve = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/releve");
        const QString pdf = programme + QStringLiteral("/recu.pdf");
        ecrire(pdf, "%PDF-1.4 lettre recue");
        const int nombre = 10000;
        QCOMPARE(LettresRecues::ecrire(releve, pdf, nombre), nombre);
        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme, connexion(ABONNE), {}, QProcessEnvironment());
        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        QString vu;
        QVERIFY(QTest::qWaitFor(
            [&] {
                vu = QString::fromUtf8(lire(journal));
                return vu.contains(QStringLiteral("PopupEchange")) || vu.contains(titre);
            },
            60000));
        // The box of the read stands before the window: the login is still
        // reading (it read them all first, the interface frozen).
        QVERIFY2(!vu.contains(titre), qPrintable(vu));
        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(ProcessusEnfant::signaler(trel, SIGTERM));
        const Execution execution = terminerTrel(trel, travail, journal, 10000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(execution.code, 0);
        for (const Fenetre& fenetre : execution.fenetres)
            QVERIFY2(fenetre.classe != QLatin1String("QMessageBox"), qPrintable(fenetre.titre + QLatin1Char(' ') + fenetre.texte));
        QCOMPARE(LettresRecues::compter(releve), nombre);
        QVERIFY(lignesTrace(programme).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
    }

    // Another program writes the contacts store while Trel has it open (it
    // took Trel's only contact away and added its own), then the system
    // stops Trel: the stop's save merges the two books, which leaves the
    // other program's as it wrote it, byte for byte; nothing goes beside it
    // and the next start names no file (mended faults: the stop's save
    // replaced the other program's book without a word; then, Trel's book
    // went beside it as contacts.dat.version-gardee, and a box at the next
    // start named both files, its advice losing the other's changes).
    void autreProgrammeEcritPendantLaSession()
    {
        const QString programme = nouveauProgramme(QStringLiteral("autre-programme"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString compte = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        const QString contacts = compte + QStringLiteral("/contacts.dat");
        // A book an earlier release wrote: Trel holds it in its own release's
        // form, which is not the bytes it read, and so has a version to save
        // (one that changed nothing writes nothing).
        ecrire(contacts, magasinContacts(QStringLiteral("VERSION_2.4.5.35"), {QStringLiteral("Martin")}));
        const QByteArray siens = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("Martin")});
        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        const QString boite = QStringLiteral("Données locales gardées en deux versions");
        const auto lancer = [&](QProcess& trel, QTemporaryDir& travail, QString& journal) {
            demarrerTrel(trel, travail, &journal, programme,
                         connexion(ABONNE) + QStringList{action(boite, QStringLiteral("appuyer"), {QStringLiteral("OK")})},
                         {}, QProcessEnvironment());
            return QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 60000);
        };
        const QByteArray autres = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("Autre")});
        {
            QTemporaryDir travail;
            QString journal;
            QProcess trel;
            QVERIFY(lancer(trel, travail, journal));
            // Saved by another program: written aside and renamed over it.
            ecrire(contacts + QStringLiteral(".autre"), autres);
            QVERIFY(::rename(QFile::encodeName(contacts + QStringLiteral(".autre")).constData(),
                             QFile::encodeName(contacts).constData()) == 0);
            QVERIFY(ProcessusEnfant::signaler(trel, SIGTERM));
            const Execution execution = terminerTrel(trel, travail, journal, 10000);
            QVERIFY2(execution.termine, execution.sortie.constData());
            QCOMPARE(execution.code, 0);
            QVERIFY(!execution.aFenetre(QStringLiteral("QMessageBox"), boite));
        }
        QCOMPARE(lire(contacts), autres);
        QVERIFY(!QFileInfo::exists(contacts + QStringLiteral(".version-gardee")));
        QVERIFY(lignesTrace(programme).join(QLatin1Char('\n'))
                    .contains(QStringLiteral("carnet ecrit par un autre programme depuis, fusionne")));

        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        QVERIFY(lancer(trel, travail, journal));
        trel.terminate();
        const Execution execution = terminerTrel(trel, travail, journal, 10000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QVERIFY(!execution.aFenetre(QStringLiteral("QMessageBox"), boite));
        QCOMPARE(lire(contacts), autres);
    }

    // Trel in a folder holding the migration stand-in: a contacts
    // store of a newer release is not migrated but set aside, byte for byte,
    // and named to the user (a mended fault: the stand-in rewrote its header
    // and the store loaded as if older, with no word).
    void contactsPlusRecentsAvecMigration()
    {
        const QString programme = nouveauProgramme(QStringLiteral("contacts-plus-recents"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString compte = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        const QByteArray contacts = magasinContacts(QStringLiteral("VERSION_9.1.0.0"), {QStringLiteral("Futur")});
        ecrire(compte + QStringLiteral("/contacts.dat"), contacts);
        // Trel works in its own folder, where the session looks for it.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_MIGRATION), programme + QStringLiteral("/Migration.exe")));
        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme,
                     connexion(ABONNE) + QStringList{action(QStringLiteral("Erreur"), QStringLiteral("appuyer"), {QStringLiteral("OK")}),
                                                     action(QStringLiteral("Données locales mises de côté"),
                                                            QStringLiteral("appuyer"), {QStringLiteral("OK")})},
                     {}, QProcessEnvironment());
        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        QVERIFY(QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 60000));
        trel.terminate();
        const Execution execution = terminerTrel(trel, travail, journal, 10000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QVERIFY(lignesTrace(programme).contains(QStringLiteral("processusMigration démarré")));
        QVERIFY(execution.fenetre(QStringLiteral("Données locales mises de côté"))
                    .texte.contains(QStringLiteral("contacts.dat.endommage")));
        QCOMPARE(lire(compte + QStringLiteral("/contacts.dat.endommage")), contacts);
        QVERIFY(!QFileInfo::exists(compte + QStringLiteral("/contacts.dat.avant-migration")));
    }

    // ./scripts/run.sh as a user starts it (nothing to install or build
    // here): it prints the sandbox's accounts and where its logs are, never
    // Trel's trace, which stays in its file; Trel runs on a session bus of
    // the sandbox's own, whose unlocked keyring answers; Trel ended by the
    // system, the script ends with 0 and nothing it started is left running.
    // (It printed the whole trace of the session; Trel used the caller's bus,
    // where a desktop left a bus and keyring daemons running after it.)
    void scriptRun()
    {
        // Orphans of the script come back to this process, so that none
        // escapes the count below.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const auto finSubreaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
        const QList<qint64> dejaLa = enfantsVivants();
        QTemporaryDir racine;
        const QString bac = racine.filePath(QStringLiteral("bac-a-sable"));
        QProcess script;
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
        environnement.insert(QStringLiteral("SANS_INSTALLATION"), QStringLiteral("1"));
        environnement.insert(QStringLiteral("SANS_CONSTRUCTION"), QStringLiteral("1"));
        environnement.insert(QStringLiteral("BUILD_DIR"), CONSTRUCTION);
        environnement.insert(QStringLiteral("BAC_A_SABLE"), bac);
        environnement.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        script.setProcessEnvironment(environnement);
        script.setProcessChannelMode(QProcess::SeparateChannels);
        script.start(SCRIPTS + QStringLiteral("/run.sh"),
                     {QStringLiteral("--port"), QString::number(portLibre()), QStringLiteral("--port-genapi"),
                      QString::number(portLibre())});
        // Trel, once its login is up: its trace holds the banner.
        qint64 pid = 0;
        // Whatever happens, nothing started here outlives the test: Trel
        // first (the script waits for it), then the script stops the rest.
        const auto arreter = qScopeGuard([&] {
            if (pid > 0)
                QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-TERM"), QString::number(pid)});
            if (script.state() != QProcess::NotRunning && !script.waitForFinished(30000)) {
                script.terminate();
                script.waitForFinished(10000);
            }
        });
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (script.state() == QProcess::NotRunning)
                    return true;
                for (const QFileInfo& entree : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs)) {
                    if (QFileInfo(entree.filePath() + QStringLiteral("/exe")).symLinkTarget()
                        == QFileInfo(bac + QStringLiteral("/Trel")).canonicalFilePath())
                        pid = entree.fileName().toLongLong();
                }
                return pid > 0 && lignesTrace(bac).contains(QStringLiteral("***     Lancement de Trel       ***"));
            },
            120000));
        if (pid <= 0)
            QFAIL((script.readAllStandardOutput() + script.readAllStandardError()).constData());
        QString bus;
        for (const QByteArray& variable : lire(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0')) {
            if (variable.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                bus = QString::fromLocal8Bit(variable.mid(variable.indexOf('=') + 1));
        }
        QVERIFY(!bus.isEmpty());
        QVERIFY2(bus != qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), qPrintable(bus));
        QProcess sonde;
        sonde.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--bus=") + bus, QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
        QVERIFY(sonde.waitForFinished(10000));
        QVERIFY2(sonde.readAllStandardOutput().contains("boolean true"), sonde.readAllStandardError().constData());
        QVERIFY(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-TERM"), QString::number(pid)}) == 0);
        QVERIFY(script.waitForFinished(30000));
        pid = 0;
        QCOMPARE(script.exitCode(), 0);
        QStringList restants;
        (void)QTest::qWaitFor(
            [&] {
                restants.clear();
                for (qint64 enfant : enfantsVivants()) {
                    if (!dejaLa.contains(enfant))
                        restants << ligneDeCommande(enfant);
                }
                return restants.isEmpty();
            },
            10000);
        QVERIFY2(restants.isEmpty(), qPrintable(restants.join(QLatin1Char('\n'))));
        const QString sortie = QString::fromUtf8(script.readAllStandardOutput());
        for (const QString& attendu : {QStringLiteral("abonne@exemple.fr"), QStringLiteral("destinataire@exemple.fr"),
                                       QStringLiteral("depassement@exemple.fr"), QStringLiteral("654321"),
                                       bac + QStringLiteral("/traces.log"), bac + QStringLiteral("/operateur.log"),
                                       bac + QStringLiteral("/genapi.log")})
            QVERIFY2(sortie.contains(attendu), qPrintable(attendu + QStringLiteral(" absent de :\n") + sortie));
        QVERIFY2(sortie.count(QLatin1Char('\n')) < 30, qPrintable(sortie));
        QVERIFY2(!sortie.contains(QStringLiteral("Lancement de Trel")), qPrintable(sortie));
        // The trace, in its file.
        QVERIFY(lignesTrace(bac).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
    }

    // "Se souvenir de moi" without any credential store: the user is told
    // at once that nothing is remembered; the settings never hold it. The
    // quit goes on without another box: the session was told once (it
    // repeated the message), and the rest was saved, so there is no error to
    // weigh and no question whether to quit all the same.
    void souvenirSansCoffre()
    {
        const QString programme = nouveauProgramme(QStringLiteral("sans-coffre"), m_port);
        QVERIFY(!programme.isEmpty());
        QProcessEnvironment environnement;
        environnement.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                             QStringLiteral("unix:path=") + programme + QStringLiteral("/aucun-bus"));
        // The login's message comes when the store has answered, after the
        // main window: the quit waits for it.
        const Execution execution = lancerTrel(
            programme,
            connexion(ABONNE, true) + QStringList{action(QStringLiteral("Quorvane"), QStringLiteral("appuyer"), {QStringLiteral("OK")}),
                                                action(QStringLiteral("TrelClass"), QStringLiteral("fermer")),
                                                action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                                       {QStringLiteral("Oui")})},
            {}, environnement);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QCOMPARE(execution.code, 0);
        QStringList boites;
        for (const Fenetre& f : execution.fenetres)
            if (f.classe == QStringLiteral("QMessageBox"))
                boites << f.titre;
        // A new program folder: the account's first login there is told first.
        QCOMPARE(boites, (QStringList{QStringLiteral("Première connexion"), QStringLiteral("Quorvane"),
                                      QStringLiteral("Sortie de l'application")}));
        const Fenetre information = execution.fenetre(QStringLiteral("Quorvane"));
        QVERIFY2(information.texte.contains(QStringLiteral("Le mot de passe n'a pas été mémorisé")),
                 qPrintable(information.texte));
        // The quit's own failure to remember is traced.
        QCOMPARE(lignesTrace(programme).filter(QStringLiteral("Session::sauvegarder - aucun coffre")).size(), 1);
        const QString fichier =
            programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini");
        QVERIFY(QFileInfo::exists(fichier));
        QVERIFY(!lire(fichier).contains(MotDePasseTest::SECRET));
        const QSettings reglages(fichier, QSettings::IniFormat);
        QVERIFY(!reglages.contains(QStringLiteral("Compte/Password")));
        QCOMPARE(reglages.value(QStringLiteral("Compte/Save_LoginPassword")).toString(), QStringLiteral("false"));
    }

    // A stop from the system while the password is to be remembered and the
    // credential store does not answer (locked, its prompt left open; here a
    // bus that never speaks): Trel ends within a few seconds with 0, the
    // stores saved, no box, the 5006 in the trace. It waited for the store
    // 15 s, then showed the 5006 box.
    void arretCoffreMuet_data()
    {
        SignauxArret::lignes(true);
    }

    void arretCoffreMuet()
    {
        QFETCH(int, signal);
        const QString programme = nouveauProgramme(QStringLiteral("coffre-muet-") + QTest::currentDataTag(), m_port);
        QVERIFY(!programme.isEmpty());
        QLocalServer bus;
        QVERIFY(bus.listen(programme + QStringLiteral("/bus-muet")));
        QList<QLocalSocket*> clients;
        connect(&bus, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* client = bus.nextPendingConnection())
                clients << client;
        });
        QProcessEnvironment environnement;
        environnement.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus.fullServerName());
        const QString compte = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme,
                     connexion(ABONNE, true),
                     {}, environnement);
        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        QVERIFY(QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 60000));
        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(ProcessusEnfant::signaler(trel, signal));
        const Execution execution = terminerTrel(trel, travail, journal, 30000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QVERIFY2(chrono.elapsed() < 6000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(execution.code, 0);
        QVERIFY(!execution.aFenetre(QStringLiteral("QMessageBox"), QStringLiteral("Quorvane")));
        QVERIFY(!execution.aFenetre(QStringLiteral("QMessageBox"), QStringLiteral("Erreur")));
        QVERIFY(QFileInfo(compte + QStringLiteral("/contacts.dat")).size() > 0);
        const QStringList traces = lignesTrace(programme);
        QVERIFY(traces.contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
        QVERIFY(traces.contains(QStringLiteral(" > ExceptionsQuorvane 5006 <")));
        // Its trace stays in its file.
        QVERIFY2(!execution.sortie.contains("Lancement de Trel"), execution.sortie.constData());
        qDeleteAll(clients);
    }

    // --- The same folder and operator, in this process -------------------------

    // The login dialog against the sandbox: the first request that needs the
    // profile logs the subscriber in, and the title then names the holder.
    void connexionAuBacASable()
    {
        const QString programme = nouveauProgramme(QStringLiteral("en-processus"), m_port);
        QVERIFY(!programme.isEmpty());
        for (const QString& sousDossier : {QStringLiteral("config"), QStringLiteral("certs")})
            QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), programme + QLatin1Char('/') + sousDossier,
                                                             m_dossier->chemin()})
                    == 0);
        m_dossier->rechargerConfiguration();
        OpenSSLFactory::setRepertoireCertificats(m_dossier->chemin());
        DemarrageClient::initialiserIdentiteTLS();
        chargerImages();
        Trel* fenetre = Trel::instance();
        DialogLogin* login = fenetre->getDialogLogin();
        login->remplir();
        login->show();
        RepondeurModal repondeur;
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), ABONNE));
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret")));
        login->getUi().pushButtonOk->click();
        QVERIFY(fenetre->isVisible());
        QCOMPARE(QByteArray(Trel::getSession()->getMotDePasse()), MotDePasseTest::SECRET);

        Trel::getSession()->demanderAuthentification();
        QCOMPARE(Trel::getSession()->getCreditsDisponibles(), 100);
        fenetre->mettreAJourTitre();
        const QList<RoleAuthentification::Compte> comptes = BacASable::comptesExemple();
        const Profil* attendu = comptes.first().profil.get();
        QCOMPARE(fenetre->windowTitle(), QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE
                                             + QStringLiteral(" - ") + attendu->getPrenom() + QLatin1Char(' ')
                                             + attendu->getNom());
    }

    // The window's close in a proxied run ends the event loop, not the
    // process; otherwise it ends the process with 0.
    void fermetureProxifiee_data()
    {
        QTest::addColumn<bool>("proxifie");
        QTest::newRow("proxifie") << true;
        QTest::newRow("direct") << false;
    }

    void fermetureProxifiee()
    {
        QFETCH(bool, proxifie);
        Trel* fenetre = Trel::instance();
        fenetre->show();
        Trel::setProxifie(proxifie);
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        QVERIFY(fenetre->close());
        Trel::setProxifie(false);
        QCOMPARE(sorties.codes(), proxifie ? QList<int>() : QList<int>{0});
    }

    // --- Start-up steps -----------------------------------------------------------

    void relancerParProxy_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("argc");
        QTest::addColumn<bool>("proxifie");
        QTest::newRow("sans argument") << QStringList{QStringLiteral("Trel")} << 1 << false;
        QTest::newRow("marqueur en dernier") << QStringList{QStringLiteral("Trel"), QStringLiteral("proxifie")} << 1 << true;
        QTest::newRow("marqueur apres un argument")
            << QStringList{QStringLiteral("Trel"), QStringLiteral("x"), QStringLiteral("proxifie")} << 2 << true;
        QTest::newRow("autre casse") << QStringList{QStringLiteral("Trel"), QStringLiteral("Proxifie")} << 2 << false;
        QTest::newRow("pas en dernier")
            << QStringList{QStringLiteral("Trel"), QStringLiteral("proxifie"), QStringLiteral("x")} << 3 << false;
    }

    // Not proxied here (no proxifier): the marker is taken, then dropped from
    // the count.
    void relancerParProxy()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, argc);
        QFETCH(bool, proxifie);
        int compte = int(arguments.size());
        QVERIFY(!DemarrageClient::relancerParProxy(compte, arguments));
        QCOMPARE(compte, argc);
        QCOMPARE(Trel::estProxifie(), proxifie);
        Trel::setProxifie(false);
    }

    // A standard exception in the guarded start-up: error 800 with its text
    // as the box's detail ("Unknown exception" when it has none), anything
    // else 800 without text; main then ends with 1.
    void exceptionStandardAuDemarrage_data()
    {
        QTest::addColumn<int>("sorte");
        QTest::addColumn<QString>("ligne");
        QTest::newRow("std::runtime_error") << 0 << QStringLiteral("disque plein");
        QTest::newRow("sans texte") << 1 << QStringLiteral("Unknown exception");
        QTest::newRow("autre chose") << 2 << QString();
    }

    void exceptionStandardAuDemarrage()
    {
        QFETCH(int, sorte);
        QFETCH(QString, ligne);
        Trel::instance();
        RepondeurModal repondeur;
        const int code = DemarrageClient::executerSectionGardee([sorte]() -> int {
            if (sorte == 0)
                throw std::runtime_error("disque plein");
            if (sorte == 1)
                throw std::runtime_error("");
            throw 42;
        });
        QCOMPARE(code, 1);
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite boite = repondeur.boites().first();
        QCOMPARE(boite.titre, QStringLiteral("Erreur"));
        QCOMPARE(boite.icone, QMessageBox::Critical);
        const QSettings messages(m_dossier->fichier(QStringLiteral("config/MessagesUtilisateur.ini")), QSettings::IniFormat);
        QVERIFY(boite.texte.contains(messages.value(QStringLiteral("CLIENT_DEMARRAGE")).toString()));
        // The details begin with the exception's lines, then the trace.
        QCOMPARE(boite.details.section(QLatin1Char('\n'), 0, 0), ligne);
        QVERIFY(m_dossier->lireTraces().contains(" > ExceptionsQuorvane 800 <"));
    }

    // Qt 6.4 has no colour-scheme setter: a light palette of our own.
    void schemaClair()
    {
        const QPalette claire = DemarrageClient::paletteClaire();
        QVERIFY(claire.color(QPalette::Window).lightness() > 200);
        QVERIFY(claire.color(QPalette::Base).lightness() > 240);
        QVERIFY(claire.color(QPalette::WindowText).lightness() < 40);
        QVERIFY(claire.color(QPalette::Text).lightness() < 40);
        DemarrageClient::appliquerSchemaClair(*qApp);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        QCOMPARE(QApplication::palette().color(QPalette::Window), claire.color(QPalette::Window));
        QCOMPARE(QApplication::palette().color(QPalette::Text), claire.color(QPalette::Text));
#endif
    }
};

QTEST_MAIN(TestProgrammeTrel)
#include "tst_ProgrammeTrel.moc"
