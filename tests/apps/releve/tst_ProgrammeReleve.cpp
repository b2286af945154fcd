// The pickup assistant Trel_relever_recus as a program: the real binary
// started as child processes in program folders made by the sandbox script,
// offscreen, driven by the child pilot (which also records the folders it
// opens); its pickups against the sandbox operator, run here on loopback TLS
// with the build's test PKI, into which the test drops letters directly.
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "ProcessusEnfant.h"
#include "ProgrammesBacASable.h"
#include "ReleveBacASable.h"
#include "RoleReleve.h"
#include "ServeurOperateurTest.h"
#include "DisqueExt4.h"
#include "DossierLectureSeule.h"
#include "SupportEcrans.h"
#include "SystemeFichiersPlein.h"

#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "exchange/CoffreIdentifiants.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <csignal>
#include <memory>

#include <signal.h>

using namespace ProgrammesBacASable;

namespace
{
const QString PILOTE = QStringLiteral(QUORVANE_PILOTE);
const QString SCRIPTS = QStringLiteral(QUORVANE_SCRIPTS);
const QString CONSTRUCTION = QStringLiteral(QUORVANE_CONSTRUCTION);
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
const QString TITRE = QStringLiteral("***     Lancement de Trel - Relever_reçus     ***");
const QString LIGNE_ENGINE =
    QStringLiteral("Verifier la presence du fichier capieay32-Quorvane.dll dans le rép. d'éxécution de TREL");
constexpr int DELAI_MS = 60000;
// The box that ends a pickup (its texts: tst_FenetreReleve).
const QString FIN_DE_RELEVE = QStringLiteral("DialogFinReleveClass");

QString appuyer(const QString& fenetre, const QString& bouton)
{
    return action(fenetre, QStringLiteral("appuyer"), {bouton});
}

QString attendre(const QString& drapeau)
{
    return QStringLiteral("attendre\t") + drapeau;
}


// Quits through the window's button and the client window's question.
const QStringList QUITTER{appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonQuitter")),
                          appuyer(QStringLiteral("QMessageBox"), QStringLiteral("Oui"))};

// The user of a run: settings, home (the documents location lies under it)
// and runtime folder (the single-instance guard), as a real user has them.
struct Utilisateur
{
    QString configuration, home, execution;

    QString documents() const { return home + QStringLiteral("/Documents"); }
    QString courriers() const { return documents() + QStringLiteral("/Mes Courriers"); }
};

// One run of the assistant of a program folder, its pilot script and journal.
class Assistant
{
public:
    Assistant(const QString& programme, const Utilisateur& utilisateur, const QStringList& script,
              const QProcessEnvironment& ajouts = QProcessEnvironment())
        : m_programme(programme)
    {
        QProcessEnvironment environnement = environnementPilote(PILOTE, m_travail.path(), script, &m_journal);
        environnement.insert(QStringLiteral("HOME"), utilisateur.home);
        environnement.insert(QStringLiteral("XDG_CONFIG_HOME"), utilisateur.configuration);
        environnement.insert(QStringLiteral("XDG_RUNTIME_DIR"), utilisateur.execution);
        environnement.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        for (const QString& cle : ajouts.keys())
            environnement.insert(cle, ajouts.value(cle));
        m_processus.setProcessEnvironment(environnement);
        m_processus.setWorkingDirectory(m_travail.path());
        m_processus.setProcessChannelMode(QProcess::MergedChannels);
    }

    ~Assistant()
    {
        if (QTest::currentTestFailed())
            qWarning("journal:\n%s\nsortie:\n%s", lire(m_journal).constData(), m_processus.readAll().right(4000).constData());
        if (m_processus.state() != QProcess::NotRunning) {
            m_processus.kill();
            m_processus.waitForFinished();
        }
    }

    void demarrer(const QStringList& arguments = {})
    {
        m_processus.start(m_programme + QStringLiteral("/Trel_relever_recus"), arguments);
    }

    // The exit code, -1 after a crash or the time-out.
    int attendreFin(int delaiMs = DELAI_MS)
    {
        if (!m_processus.waitForFinished(delaiMs)) {
            m_processus.kill();
            m_processus.waitForFinished();
            return -1;
        }
        return m_processus.exitStatus() == QProcess::NormalExit ? m_processus.exitCode() : -1;
    }

    int executer() { demarrer(); return attendreFin(); }

    // The journal's lines, split at the tabulations.
    QList<QStringList> lignes() const
    {
        QList<QStringList> resultat;
        for (const QString& ligne : QString::fromUtf8(lire(m_journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            resultat << ligne.split(QLatin1Char('\t'));
        return resultat;
    }

    // The windows shown, in order: "object name|title" (or the class when
    // the window has no object name).
    QStringList fenetres() const
    {
        QStringList resultat;
        for (const QStringList& champs : lignes())
            if (champs.size() >= 5 && champs.at(0) == QLatin1String("fenetre"))
                resultat << (champs.at(2).isEmpty() ? champs.at(1) : champs.at(2)) + QLatin1Char('|') + champs.at(3);
        return resultat;
    }

    QStringList textesBoites() const
    {
        QStringList resultat;
        for (const QStringList& champs : lignes())
            if (champs.size() >= 5 && champs.at(1) == QLatin1String("QMessageBox"))
                resultat << champs.at(3) + QLatin1Char('|') + champs.at(4);
        return resultat;
    }

    QStringList urls() const
    {
        QStringList resultat;
        for (const QStringList& champs : lignes())
            if (champs.size() == 2 && champs.at(0) == QLatin1String("url"))
                resultat << champs.at(1);
        return resultat;
    }

    bool aVu(const QString& objet) const
    {
        for (const QString& f : fenetres())
            if (f.startsWith(objet + QLatin1Char('|')))
                return true;
        return false;
    }

    QProcess& processus() { return m_processus; }
    // A file whose creation lets the script go on past "attendre".
    QString drapeau(const QString& nom) const { return m_travail.filePath(nom); }
    QByteArray sortie() { return m_processus.readAll(); }

private:
    QString m_programme;
    QTemporaryDir m_travail;
    QString m_journal;
    QProcess m_processus;
};

// The trace lines' texts, without their dates.
QStringList lignesTrace(const QString& programme)
{
    QStringList lignes;
    for (const QString& ligne : QString::fromUtf8(lire(programme + QStringLiteral("/traces.log"))).split(QStringLiteral("\r\n")))
        lignes << ligne.section(QStringLiteral("\t- "), 1);
    return lignes;
}

// What a folder holds, for a failure's message.
QString arborescence(const QString& dossier)
{
    QStringList chemins;
    QDirIterator i(dossier, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (i.hasNext())
        chemins << i.next().mid(dossier.size());
    return chemins.join(QLatin1Char(' '));
}

QStringList contenu(const QString& dossier)
{
    QStringList noms = QDir(dossier).entryList(QDir::Files | QDir::NoDotAndDotDot);
    noms.sort();
    return noms;
}
} // namespace

class TestProgrammeReleve : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    QTemporaryDir m_racine;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Profil m_expediteur;
    QString m_programme;
    int m_utilisateurs = 0;
    bool m_coffre = false;

    QString nouveauProgramme(const QString& nom, quint16 port)
    {
        return preparerProgramme(SCRIPTS, CONSTRUCTION, m_racine.filePath(nom), port,
                                 QStringLiteral("Trel_relever_recus"));
    }

    Utilisateur nouvelUtilisateur()
    {
        const QString base = m_racine.filePath(QStringLiteral("utilisateur-") + QString::number(++m_utilisateurs));
        Utilisateur u{base + QStringLiteral("/config"), base + QStringLiteral("/home"), base + QStringLiteral("/run")};
        for (const QString& dossier : {u.configuration, u.home, u.execution})
            QDir().mkpath(dossier);
        QFile::setPermissions(u.execution, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return u;
    }

    // A letter for destinataire@exemple.fr straight into the post office,
    // its first file the letter, the others its attachments.
    qint64 deposer(const QList<QPair<QString, QByteArray>>& fichiers)
    {
        return ReleveBacASable::deposerDirect(m_bac, m_expediteur, Enveloppe::SIMPLE, fichiers, DESTINATAIRE);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(PILOTE));
        m_dossier = std::make_unique<DossierEcrans>();
        ConfigurationServeurTest configuration;
        configuration.certificat = CONSTRUCTION + QStringLiteral("/pki/serveur/chaine.pem");
        configuration.cle = CONSTRUCTION + QStringLiteral("/pki/serveur/serveur.key");
        m_serveur = std::make_unique<ServeurOperateurTest>(configuration);
        m_bac = BacASable::installer(*m_serveur);
        QVERIFY2(m_serveur->demarrer(), qPrintable(m_serveur->erreur()));
        m_expediteur.setNom(QStringLiteral("Dupont"));
        // The credential store is there under scripts/with-keyring.sh only.
        m_coffre = CoffreIdentifiants::enregistrer(QStringLiteral("sonde-tst_ProgrammeReleve"), "x")
                   == CoffreIdentifiants::Reussi;
        if (m_coffre)
            CoffreIdentifiants::effacer(QStringLiteral("sonde-tst_ProgrammeReleve"));
        m_programme = nouveauProgramme(QStringLiteral("bac-a-sable"), m_serveur->port());
        QVERIFY(!m_programme.isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_serveur)
            m_serveur->arreter();
    }

    void demarrage_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("versionTest");
        QTest::newRow("engine") << true << false;
        QTest::newRow("sans engine, version de test") << false << true;
    }

    // The trace of a start-up left at the login: the translation line with
    // " non charge", the engine line only when the engine is missing, the
    // 49-character banner, and neither style nor screen line; the test-build
    // box when the first front-end is the test server.
    void demarrage()
    {
        QFETCH(bool, engine);
        QFETCH(bool, versionTest);
        const QString programme =
            nouveauProgramme(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[ ,]+"), "-"), 9);
        QVERIFY(!programme.isEmpty());
        if (!engine)
            QVERIFY(QFile::remove(programme + QStringLiteral("/capieay32-Quorvane.so")));
        if (versionTest) {
            ecrire(programme + QStringLiteral("/config/serveurs.ini"),
                   "[Serveurs_Frontaux]\nAdresse_IP\\1=test.quorvane.example:10700\n");
            ecrire(programme + QStringLiteral("/config/ConfigurationSystemQV.ini"),
                   "\n[Version_Test]\nHote=test.quorvane.example\nAdresse_IP=192.0.2.7\n", QIODevice::Append);
        }
        QProcessEnvironment langue;
        langue.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        langue.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        Assistant assistant(programme, nouvelUtilisateur(),
                            {appuyer(QStringLiteral("DialogLoginClass"), QStringLiteral("pushButtonQuitter"))}, langue);
        QCOMPARE(assistant.executer(), 0);
        QVERIFY(assistant.aVu(QStringLiteral("DialogLoginClass")));
        QVERIFY(!assistant.aVu(QStringLiteral("FenetreClass")));

        const QStringList traces = lignesTrace(programme);
        QVERIFY(traces.contains(QStringLiteral("traducteur qtbase_C non charge")));
        const qsizetype banniere = traces.indexOf(TITRE);
        QVERIFY(banniere > 1);
        QCOMPARE(TITRE.size(), 49);
        QCOMPARE(traces.at(banniere - 2), QString());
        QCOMPARE(traces.at(banniere - 1), QString(49, QLatin1Char('*')));
        QCOMPARE(traces.at(banniere + 1), QString(49, QLatin1Char('*')));
        for (const QString& ligne : traces) {
            QVERIFY2(!ligne.startsWith(QStringLiteral("Ecran principal")), qPrintable(ligne));
            QVERIFY2(!ligne.startsWith(QStringLiteral("Style Qt")), qPrintable(ligne));
        }
        const qsizetype ligneEngine = traces.indexOf(LIGNE_ENGINE);
        QCOMPARE(ligneEngine >= 0, !engine);
        if (!engine)
            QVERIFY(ligneEngine < banniere);

        const QStringList boites = assistant.textesBoites();
        QCOMPARE(boites.contains(QStringLiteral("Version de test|Ce Trel relever_recus est une version de test 2.4.5.36")),
                 versionTest);
    }

    // A second assistant of the same user ends with 0 before anything, and
    // the first, waiting at its login, receives nothing.
    void secondeInstance()
    {
        const Utilisateur utilisateur = nouvelUtilisateur();
        QTemporaryDir drapeaux;
        const QString drapeau = drapeaux.filePath(QStringLiteral("fin"));
        Assistant premier(m_programme, utilisateur,
                          {attendre(drapeau), appuyer(QStringLiteral("DialogLoginClass"), QStringLiteral("pushButtonQuitter"))});
        premier.demarrer();
        QTRY_VERIFY_WITH_TIMEOUT(premier.aVu(QStringLiteral("DialogLoginClass")), DELAI_MS);
        const qsizetype bannieresAvant = lignesTrace(m_programme).count(TITRE);
        const int lignesAvant = int(premier.lignes().size());

        Assistant second(m_programme, utilisateur, {});
        QCOMPARE(second.executer(), 0);
        QVERIFY(second.lignes().isEmpty());
        QCOMPARE(lignesTrace(m_programme).count(TITRE), bannieresAvant);
        QCOMPARE(premier.processus().state(), QProcess::Running);
        QCOMPARE(int(premier.lignes().size()), lignesAvant);

        ecrire(drapeau, "");
        QCOMPARE(premier.attendreFin(), 0);
        QCOMPARE(premier.fenetres().filter(QStringLiteral("DialogLoginClass|")).size(), 1);
        QVERIFY(!premier.aVu(QStringLiteral("FenetreClass")));
    }

    // Mended fault: with its runtime folder full or read-only, the
    // assistant could not write its single-instance lock, took itself for a
    // second assistant and ended at once, with no window and no word.
    // Deliberate: without the guard it runs alone and says so ("Lancement
    // sans verrou", naming the folder).
    void lancementSansVerrou_data()
    {
        QTest::addColumn<bool>("lectureSeule");
        QTest::newRow("dossier d'execution plein") << false;
        QTest::newRow("dossier d'execution en lecture seule") << true;
    }

    void lancementSansVerrou()
    {
        QFETCH(bool, lectureSeule);
        const Utilisateur utilisateur = nouvelUtilisateur();
        // The guard's folder of earlier runs is there; its disk then fills
        // up, or turns read-only.
        const QString garde = utilisateur.execution + QStringLiteral("/quorvane");
        std::unique_ptr<SystemeFichiersPlein> plein;
        std::unique_ptr<DossierLectureSeule> lectureSeuleMontee;
        if (lectureSeule) {
            QVERIFY(QDir().mkpath(garde));
            QVERIFY(QFile::setPermissions(garde, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner));
            lectureSeuleMontee = std::make_unique<DossierLectureSeule>(utilisateur.execution);
            if (!lectureSeuleMontee->estMonte())
                QSKIP("un systeme de fichiers en lecture seule demande les droits de root");
        } else {
            plein = std::make_unique<SystemeFichiersPlein>(utilisateur.execution, 64 * 1024);
            if (!plein->estMonte())
                QSKIP(qPrintable(plein->raison()));
            QVERIFY(QDir().mkpath(garde));
            QVERIFY(QFile::setPermissions(garde, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner));
            QVERIFY(plein->remplir());
        }
        Assistant assistant(m_programme, utilisateur,
                            connexion(DESTINATAIRE, false)
                                + QStringList{appuyer(QStringLiteral("Lancement sans verrou"), QStringLiteral("OK"))}
                                + QUITTER);
        QCOMPARE(assistant.executer(), 0);
        QVERIFY2(assistant.aVu(QStringLiteral("FenetreClass")), qPrintable(assistant.fenetres().join(u',')));
        const QString raison = lectureSeule ? QStringLiteral("est en lecture seule") : QStringLiteral("est plein");
        const QStringList avis = assistant.textesBoites().filter(QStringLiteral("Lancement sans verrou|"));
        QCOMPARE(avis.size(), 1);
        QVERIFY2(avis.first().startsWith(QStringLiteral("Lancement sans verrou|Le dossier d'exécution %1 %2 : ")
                                             .arg(garde, raison)),
                 qPrintable(avis.first()));
    }

    // Without a remembered account the login comes first; the window
    // follows, its folder "~/Documents/Mes Courriers", which now exists; a
    // declined close keeps both windows, and a confirmed one ends with 0.
    // The next run has the last user but not remembered: the automatic
    // login has no account to send and fails, so the dialog is shown rather
    // than a window with nobody logged in.
    void connexionEtFermeture()
    {
        const Utilisateur utilisateur = nouvelUtilisateur();
        {
            Assistant assistant(m_programme, utilisateur,
                                connexion(DESTINATAIRE, false)
                                    + QStringList{action(QStringLiteral("FenetreClass"), QStringLiteral("fermer")),
                                                  appuyer(QStringLiteral("QMessageBox"), QStringLiteral("Non"))}
                                    + QUITTER);
            QCOMPARE(assistant.executer(), 0);
            const QStringList fenetres = assistant.fenetres();
            const qsizetype login = fenetres.indexOf(QStringLiteral("DialogLoginClass|Connexion à Quorvane"));
            QVERIFY2(login >= 0 && login < fenetres.indexOf(QStringLiteral("FenetreClass|Quorvane - Assistant de relève rapide")),
                     qPrintable(fenetres.join(QLatin1Char(','))));
            QVERIFY(!assistant.aVu(QStringLiteral("TrelClass")));
            QCOMPARE(assistant.textesBoites().filter(QStringLiteral("Sortie de l'application|")).size(), 2);
            QVERIFY(QFileInfo(utilisateur.courriers()).isDir());
        }
        Assistant assistant(m_programme, utilisateur,
                            {appuyer(QStringLiteral("DialogLoginClass"), QStringLiteral("pushButtonQuitter"))});
        QCOMPARE(assistant.executer(), 0);
        QVERIFY(assistant.aVu(QStringLiteral("DialogLoginClass")));
        QVERIFY(!assistant.aVu(QStringLiteral("FenetreClass")));
    }

    // A remembered account ("Se souvenir de moi", its password in the
    // credential store) logs in without the dialog, and the window shows.
    void connexionMemorisee()
    {
        if (!m_coffre)
            QSKIP("pas de trousseau du bureau: aucun mot de passe n'est memorise");
        const Utilisateur utilisateur = nouvelUtilisateur();
        {
            Assistant assistant(m_programme, utilisateur, connexion(DESTINATAIRE, true) + QUITTER);
            QCOMPARE(assistant.executer(), 0);
            QVERIFY(assistant.aVu(QStringLiteral("DialogLoginClass")));
        }
        QVERIFY(QDir(utilisateur.courriers()).removeRecursively());
        Assistant assistant(m_programme, utilisateur, QUITTER);
        QCOMPARE(assistant.executer(), 0);
        QVERIFY2(!assistant.aVu(QStringLiteral("DialogLoginClass")), qPrintable(assistant.fenetres().join(',')));
        QVERIFY(assistant.aVu(QStringLiteral("FenetreClass")));
        QVERIFY(QFileInfo(utilisateur.courriers()).isDir());
    }

    // "Se souvenir de moi" with no credential store reachable: the session
    // says once that the password was not remembered (at the login; the quit
    // said it again), and the assistant ends with 0; it used to add the error
    // question, whose "No" kept it running.
    void souvenirSansCoffre()
    {
        const Utilisateur utilisateur = nouvelUtilisateur();
        QProcessEnvironment sansBus;
        sansBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + utilisateur.execution + QStringLiteral("/aucun-bus"));
        // The login's message comes once the store has answered: the quit
        // waits for it.
        Assistant assistant(m_programme, utilisateur,
                            connexion(DESTINATAIRE, true) + QStringList{appuyer(QStringLiteral("Quorvane"), QStringLiteral("OK"))} + QUITTER,
                            sansBus);
        QCOMPARE(assistant.executer(), 0);
        const QStringList boites = assistant.textesBoites();
        QCOMPARE(boites.filter(QRegularExpression(QStringLiteral("^Quorvane\\|<b>Le mot de passe n'a pas été mémorisé"))).size(), 1);
        const qsizetype question = boites.indexOf(QRegularExpression(QStringLiteral("^Sortie de l'application\\|.*")));
        QVERIFY2(question >= 0, qPrintable(boites.join(QLatin1Char('\n'))));
        QCOMPARE(boites.mid(question + 1), QStringList());
    }

    // What a desktop session sends at logout, or a closed terminal, at the
    // login and once logged in: the assistant ends at once with 0, without
    // any box. Also when the password is to be remembered and the credential
    // store does not answer (a bus that never speaks): it waited 15 s for it,
    // then showed the 5006. (A hang-up ended it at once by the signal.)
    void arretParLeSysteme_data()
    {
        QTest::addColumn<bool>("connecte");
        QTest::addColumn<bool>("coffreMuet");
        QTest::addColumn<int>("signal");
        QTest::newRow("a la connexion") << false << false << int(SIGTERM);
        QTest::newRow("connecte") << true << false << int(SIGTERM);
        QTest::newRow("connecte, coffre muet") << true << true << int(SIGTERM);
        QTest::newRow("a la connexion, raccroche") << false << false << int(SIGHUP);
        QTest::newRow("connecte, raccroche") << true << false << int(SIGHUP);
        QTest::newRow("connecte, coffre muet, raccroche") << true << true << int(SIGHUP);
    }

    void arretParLeSysteme()
    {
        QFETCH(bool, connecte);
        QFETCH(bool, coffreMuet);
        QFETCH(int, signal);
        const Utilisateur utilisateur = nouvelUtilisateur();
        QLocalServer bus;
        QProcessEnvironment environnement;
        if (coffreMuet) {
            QVERIFY(bus.listen(utilisateur.execution + QStringLiteral("/bus-muet")));
            environnement.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus.fullServerName());
        }
        Assistant assistant(m_programme, utilisateur, connecte ? connexion(DESTINATAIRE, coffreMuet) : QStringList(), environnement);
        assistant.demarrer();
        const QString attendue = connecte ? QStringLiteral("FenetreClass") : QStringLiteral("DialogLoginClass");
        QVERIFY(QTest::qWaitFor([&] { return assistant.aVu(attendue); }, DELAI_MS));
        const qsizetype boitesAvant = assistant.textesBoites().size();
        const qsizetype erreursAvant = lignesTrace(m_programme).count(QStringLiteral(" > ExceptionsQuorvane 5006 <"));
        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(ProcessusEnfant::signaler(assistant.processus(), signal));
        QCOMPARE(assistant.attendreFin(30000), 0);
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        // Before the stop, only the login's own messages: the account's
        // first login on this computer (a new user here), and a silent
        // store's.
        const QStringList avant = assistant.textesBoites().mid(0, boitesAvant);
        const qsizetype premieres =
            std::count_if(avant.cbegin(), avant.cend(), [](const QString& texte) {
                return texte.contains(QStringLiteral("Première connexion sur ce poste"));
            });
        QCOMPARE(premieres, qsizetype(connecte ? 1 : 0));
        QCOMPARE(boitesAvant - premieres, qsizetype(coffreMuet ? 1 : 0));
        QCOMPARE(assistant.textesBoites().mid(boitesAvant), QStringList());
        if (coffreMuet)
            QCOMPARE(lignesTrace(m_programme).count(QStringLiteral(" > ExceptionsQuorvane 5006 <")), erreursAvant + 1);
    }

    // A hang-up while a pickup waits on the operator, a letter already
    // picked up in the session and no file browser: the pickup is cut and the
    // assistant ends within seconds, with no window shown after the stop (its
    // end opened its closing box inside the quit,
    // and the process waited for a click). Through the proxifier the quit
    // ends the event loops, not the process, and the pickup's end still runs.
    void arretPendantLaReleve_data()
    {
        QTest::addColumn<bool>("proxifie");
        QTest::newRow("direct") << false;
        QTest::newRow("a travers le proxy") << true;
    }

    void arretPendantLaReleve()
    {
        QFETCH(bool, proxifie);
        const QString programme = proxifie ? nouveauProgramme(QStringLiteral("releve-proxifiee"), m_serveur->port())
                                           : m_programme;
        QVERIFY(!programme.isEmpty());
        if (proxifie) {
            for (const char* nom : {"freecapcon.dll", "disasm_engine.dll", "inject.dll", "proxy32.dll"})
                ecrire(programme + QLatin1Char('/') + QLatin1String(nom), "pas un programme");
            ecrire(programme + QStringLiteral("/config/freecap.xml"), "<freecap/>");
        }
        const Utilisateur utilisateur = nouvelUtilisateur();
        const qint64 premier = deposer({{QStringLiteral("avant.pdf"), QByteArray("%PDF-1.4 avant")}});
        QVERIFY(premier > 0);
        QProcessEnvironment sansNavigateur;
        sansNavigateur.insert(QStringLiteral("QUORVANE_PILOTE_SANS_NAVIGATEUR"), QStringLiteral("1"));
        QTemporaryDir drapeaux;
        const QString suite = drapeaux.filePath(QStringLiteral("suite"));
        Assistant assistant(programme, utilisateur,
                            connexion(DESTINATAIRE)
                                + QStringList{appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve")),
                                              appuyer(FIN_DE_RELEVE, QStringLiteral("OK")), attendre(suite),
                                              appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve"))},
                            sansNavigateur);
        assistant.demarrer(proxifie ? QStringList{QStringLiteral("proxifie")} : QStringList());
        const QString dossierPremier = utilisateur.courriers() + QLatin1Char('/') + QString::number(premier);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dossierPremier + QStringLiteral("/avant.pdf")), DELAI_MS);
        QTRY_COMPARE_WITH_TIMEOUT(assistant.fenetres().filter(FIN_DE_RELEVE + QLatin1Char('|')).size(), 1, DELAI_MS);

        // The next pickup's letter: its reply is held.
        QVERIFY(deposer({{QStringLiteral("retenu.pdf"), QByteArray("%PDF-1.4 retenu")}}) > 0);
        const auto releves = [this] {
            int nombre = 0;
            for (const TrameJournalisee& trame : m_serveur->journal())
                nombre += trame.type == RoleReleve::CS_RELEVE;
            return nombre;
        };
        const int relevesAvant = releves();
        m_serveur->programmerReponse(RoleReleve::CS_RELEVE, ReponseProgrammee::rien());
        ecrire(suite, "");
        QTRY_VERIFY_WITH_TIMEOUT(releves() > relevesAvant, DELAI_MS);
        const QStringList avant = assistant.fenetres();

        QElapsedTimer chrono;
        chrono.start();
        QVERIFY(ProcessusEnfant::signaler(assistant.processus(), SIGHUP));
        QCOMPARE(assistant.attendreFin(30000), 0);
        QVERIFY2(chrono.elapsed() < 10000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(assistant.fenetres().mid(avant.size()), QStringList());
        QVERIFY(lignesTrace(programme).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
    }

    // "Changer d'identifiant" logs out and shows the login again while the
    // window stays; the new login gives the folder again.
    void changerIdentifiant()
    {
        const Utilisateur utilisateur = nouvelUtilisateur();
        QTemporaryDir drapeaux;
        const QString drapeau = drapeaux.filePath(QStringLiteral("efface"));
        Assistant assistant(m_programme, utilisateur,
                            connexion(DESTINATAIRE)
                                + QStringList{attendre(drapeau),
                                              appuyer(QStringLiteral("FenetreClass"), QStringLiteral("actionChangerIdentifiant"))}
                                + connexion(DESTINATAIRE) + QUITTER);
        assistant.demarrer();
        QTRY_VERIFY_WITH_TIMEOUT(assistant.aVu(QStringLiteral("FenetreClass")), DELAI_MS);
        QVERIFY(QFileInfo(utilisateur.courriers()).isDir());
        QVERIFY(QDir(utilisateur.courriers()).removeRecursively());
        ecrire(drapeau, "");
        QCOMPARE(assistant.attendreFin(), 0);
        QCOMPARE(assistant.fenetres().filter(QStringLiteral("DialogLoginClass|")).size(), 2);
        QCOMPARE(assistant.fenetres().filter(QStringLiteral("FenetreClass|")).size(), 1);
        QVERIFY(QFileInfo(utilisateur.courriers()).isDir());
    }

    // End to end: three letters picked up in one run open the destination
    // once and are extracted, the last row first, each with its attachments
    // into its number's folder; one whose folder is full is told in one box
    // that names the folder and why (not the generic error box: mended), and
    // the others go on. It stays picked up in the session: the next run,
    // which finds nothing new, extracts it alone and opens its folder. (An
    // entry in the way of a letter's folder no longer fails it: the letter
    // takes a numbered folder. The full disk needs root.)
    void releveDeBoutEnBout()
    {
        const Utilisateur utilisateur = nouvelUtilisateur();
        const QString destination = utilisateur.courriers();
        const qint64 premier = deposer({{QStringLiteral("courrier.pdf"), QByteArray("%PDF-1.4 premier")},
                                        {QStringLiteral("annexe.pdf"), QByteArray("%PDF-1.4 annexe")}});
        const qint64 deuxieme = deposer({{QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 deuxieme")}});
        const qint64 bloque = deposer({{QStringLiteral("bloque.pdf"), QByteArray("%PDF-1.4 bloque")}});
        QVERIFY(premier > 0 && deuxieme > 0 && bloque > 0);
        // The letter's folder on a full disk: its extraction fails.
        auto plein = std::make_unique<SystemeFichiersPlein>(destination + QLatin1Char('/') + QString::number(bloque));
        if (!plein->estMonte())
            QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein->raison()));
        QVERIFY(plein->remplir());

        QTemporaryDir drapeaux;
        const QString suite = drapeaux.filePath(QStringLiteral("suite"));
        const QString fin = drapeaux.filePath(QStringLiteral("fin"));
        Assistant assistant(m_programme, utilisateur,
                            connexion(DESTINATAIRE)
                                + QStringList{appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve")),
                                              appuyer(FIN_DE_RELEVE, QStringLiteral("OK")), attendre(suite),
                                              appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve")),
                                              attendre(fin)}
                                + QUITTER);
        assistant.demarrer();
        const QString dossierPremier = destination + QLatin1Char('/') + QString::number(premier);
        const QString dossierDeuxieme = destination + QLatin1Char('/') + QString::number(deuxieme);
        // A letter's attachments are written after it, and a file is there
        // before its content: the run is over once the first letter's
        // attachment is whole.
        QTRY_VERIFY2_WITH_TIMEOUT(lire(dossierPremier + QStringLiteral("/annexe.pdf")) == "%PDF-1.4 annexe"
                                      && QFileInfo::exists(dossierDeuxieme + QStringLiteral("/lettre.pdf")),
                                  qPrintable(arborescence(destination)), DELAI_MS);
        QTRY_VERIFY2_WITH_TIMEOUT(!assistant.textesBoites().filter(QStringLiteral("Enregistrement impossible|")).isEmpty(),
                                  qPrintable(assistant.fenetres().join(u',')), DELAI_MS);
        const QString boite = assistant.textesBoites().filter(QStringLiteral("Enregistrement impossible|")).first();
        QVERIFY2(boite.contains(QDir::toNativeSeparators(destination + QLatin1Char('/') + QString::number(bloque)))
                     && boite.contains(QStringLiteral("est plein")) && !boite.contains(QStringLiteral("contactez le support")),
                 qPrintable(boite));
        QCOMPARE(assistant.textesBoites().filter(QStringLiteral("Erreur|")), QStringList());
        // The closing box names the letter not written.
        QTRY_COMPARE_WITH_TIMEOUT(assistant.fenetres().filter(FIN_DE_RELEVE + QLatin1Char('|')).size(), 1, DELAI_MS);
        QCOMPARE(contenu(dossierPremier), (QStringList{QStringLiteral("annexe.pdf"), QStringLiteral("courrier.pdf")}));
        QCOMPARE(lire(dossierPremier + QStringLiteral("/annexe.pdf")), QByteArray("%PDF-1.4 annexe"));
        QCOMPARE(contenu(dossierDeuxieme), QStringList{QStringLiteral("lettre.pdf")});
        QCOMPARE(assistant.urls(), QStringList{QUrl::fromLocalFile(destination).toString()});

        plein.reset();
        ecrire(suite, "");
        const QString dossierBloque = destination + QLatin1Char('/') + QString::number(bloque);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dossierBloque + QStringLiteral("/bloque.pdf")), DELAI_MS);
        QTRY_COMPARE_WITH_TIMEOUT(assistant.urls().size(), 2, DELAI_MS);
        QCOMPARE(assistant.urls().last(), QUrl::fromLocalFile(dossierBloque).toString());
        QCOMPARE(contenu(dossierPremier).size(), 2);
        ecrire(fin, "");
        QCOMPARE(assistant.attendreFin(), 0);
    }

    // A pickup on a desktop where no file browser can be opened: the letter
    // is written all the same, and a box says where (nothing was shown).
    void releveSansNavigateur()
    {
        const Utilisateur utilisateur = nouvelUtilisateur();
        const QString destination = utilisateur.courriers();
        const qint64 numero = deposer({{QStringLiteral("sans-navigateur.pdf"), QByteArray("%PDF-1.4 sans navigateur")}});
        QVERIFY(numero > 0);
        QProcessEnvironment sansNavigateur;
        sansNavigateur.insert(QStringLiteral("QUORVANE_PILOTE_SANS_NAVIGATEUR"), QStringLiteral("1"));
        Assistant assistant(m_programme, utilisateur,
                            connexion(DESTINATAIRE)
                                + QStringList{appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve")),
                                              appuyer(FIN_DE_RELEVE, QStringLiteral("OK"))}
                                + QUITTER,
                            sansNavigateur);
        assistant.demarrer();
        QTRY_VERIFY2_WITH_TIMEOUT(assistant.fenetres().contains(FIN_DE_RELEVE + QStringLiteral("|Quorvane")),
                                  qPrintable(assistant.fenetres().join(QLatin1Char('\n'))), DELAI_MS);
        QCOMPARE(assistant.attendreFin(), 0);
        QCOMPARE(lire(destination + QLatin1Char('/') + QString::number(numero) + QStringLiteral("/sans-navigateur.pdf")),
                 QByteArray("%PDF-1.4 sans navigateur"));
        QCOMPARE(assistant.urls(), QStringList());
    }

    // Mended fault: the destination's disk gone (a key pulled out), a
    // pickup was acknowledged at the operator and its letter written beneath
    // the empty mount point, noted extracted and removed: once the key was
    // back the user found it nowhere. Now the pickup is refused in words
    // that name the folder, nothing is written beneath the mount point, the
    // operator keeps the letter; once the key is back (under another device
    // number) the next pickup writes it there.
    void destinationDebranchee_data()
    {
        QTest::addColumn<bool>("racine");
        QTest::newRow("Mes Courriers sur le disque") << false;
        QTest::newRow("Mes Courriers a la racine du disque") << true;
    }

    void destinationDebranchee()
    {
        QFETCH(bool, racine);
        const Utilisateur utilisateur = nouvelUtilisateur();
        const QString destination = utilisateur.courriers();
        DisqueExt4 disque(racine ? destination : utilisateur.documents());
        if (!disque.estMonte())
            QSKIP(qPrintable(disque.raison()));
        const qint64 numero = deposer({{QStringLiteral("cle.pdf"), QByteArray("%PDF-1.4 cle")}});
        QVERIFY(numero > 0);
        const auto etatALOperateur = [this, numero] {
            for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
                if (lettre.numero == numero)
                    return lettre.etat;
            return -1;
        };
        const auto releves = [this] {
            int nombre = 0;
            for (const TrameJournalisee& trame : m_serveur->journal())
                nombre += trame.type == RoleReleve::CS_RELEVE;
            return nombre;
        };
        QTemporaryDir drapeaux;
        const QString debranche = drapeaux.filePath(QStringLiteral("debranche"));
        const QString rebranche = drapeaux.filePath(QStringLiteral("rebranche"));
        const QString fin = drapeaux.filePath(QStringLiteral("fin"));
        Assistant assistant(m_programme, utilisateur,
                            connexion(DESTINATAIRE)
                                + QStringList{attendre(debranche),
                                              appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve")),
                                              appuyer(QStringLiteral("Relève impossible"), QStringLiteral("OK")),
                                              attendre(rebranche),
                                              appuyer(QStringLiteral("FenetreClass"), QStringLiteral("pushButtonLancerReleve")),
                                              attendre(fin)}
                                + QUITTER);
        assistant.demarrer();
        QTRY_VERIFY_WITH_TIMEOUT(assistant.aVu(QStringLiteral("FenetreClass")), DELAI_MS);
        QVERIFY(QFileInfo(destination).isDir());
        const int relevesAvant = releves();
        const dev_t avant = disque.peripherique();

        QVERIFY(disque.debrancher());
        ecrire(debranche, "");
        QTRY_VERIFY2_WITH_TIMEOUT(!assistant.textesBoites().filter(QStringLiteral("Relève impossible|")).isEmpty(),
                                  qPrintable(assistant.fenetres().join(u',') + u' ' + arborescence(disque.pointMontage())),
                                  DELAI_MS);
        const QString boite = assistant.textesBoites().filter(QStringLiteral("Relève impossible|")).first();
        QVERIFY2(boite.contains(QStringLiteral("n'est plus accessible"))
                     && boite.contains(QDir::toNativeSeparators(racine ? destination : utilisateur.documents())),
                 qPrintable(boite));
        // Not picked up: the operator keeps it; nothing beneath the mount point.
        QCOMPARE(releves(), relevesAvant);
        QCOMPARE(etatALOperateur(), int(BureauPosteTest::ETAT_A_RELEVER));
        QCOMPARE(arborescence(disque.pointMontage()), QString());

        QVERIFY(disque.rebrancher());
        QVERIFY(disque.peripherique() != avant);
        ecrire(rebranche, "");
        const QString extrait = destination + QLatin1Char('/') + QString::number(numero) + QStringLiteral("/cle.pdf");
        QTRY_VERIFY2_WITH_TIMEOUT(lire(extrait) == "%PDF-1.4 cle", qPrintable(arborescence(destination)), DELAI_MS);
        QTRY_COMPARE_WITH_TIMEOUT(assistant.urls().size(), 1, DELAI_MS);
        ecrire(fin, "");
        QCOMPARE(assistant.attendreFin(), 0);
        QCOMPARE(etatALOperateur(), int(BureauPosteTest::ETAT_RELEVEE));
    }
};

QTEST_MAIN(TestProgrammeReleve)
#include "tst_ProgrammeReleve.moc"
