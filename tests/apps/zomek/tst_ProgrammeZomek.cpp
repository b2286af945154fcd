// Zomek as a program: the real binary started as child processes in a
// program folder of its own (made by the sandbox script), offscreen, driven
// by the child pilot: one primary per user, the hand-over of a second
// Zomek's argument, a stopped or killed primary, the proxied relaunch; and
// the single-instance layer itself, in this process.
#include "Application.h"
#include "BacASable.h"
#include "GenerateurPdfTest.h"
#include "InstanceUnique.h"
#include "LectureMagasinsTest.h"
#include "ProgrammesBacASable.h"
#include "ServeurOperateurTest.h"
#include "SignauxArret.h"
#include "SupportEcrans.h"

#include "Images.h"
#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QPushButton>
#include <stdexcept>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <functional>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace ProgrammesBacASable;

namespace
{
const QString ZOMEK = QStringLiteral(QUORVANE_ZOMEK);
const QString PILOTE = QStringLiteral(QUORVANE_PILOTE);
const QString SCRIPTS = QStringLiteral(QUORVANE_SCRIPTS);
const QString CONSTRUCTION = QStringLiteral(QUORVANE_CONSTRUCTION);
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

const QString QUITTER_AU_LOGIN =
    action(QStringLiteral("DialogLoginClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonQuitter")});

// A Zomek run: its folder, its own runtime folder (so the guard is this
// test's alone), its pilot script and journal.
class Zomek
{
public:
    Zomek(const QString& programme, const QString& execution, const QStringList& script = {})
        : m_programme(programme)
    {
        QProcessEnvironment environnement = environnementPilote(PILOTE, m_travail.path(), script, &m_journal);
        environnement.insert(QStringLiteral("XDG_CONFIG_HOME"), programme + QStringLiteral("/utilisateur"));
        environnement.insert(QStringLiteral("XDG_RUNTIME_DIR"), execution);
        m_processus.setProcessEnvironment(environnement);
        m_processus.setWorkingDirectory(m_travail.path());
        m_processus.setProcessChannelMode(QProcess::MergedChannels);
    }

    ~Zomek()
    {
        if (m_processus.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_processus.processId()), SIGCONT);
            m_processus.kill();
            m_processus.waitForFinished();
        }
    }

    void demarrer(const QStringList& arguments = {}) { m_processus.start(m_programme + QStringLiteral("/Zomek"), arguments); }

    // Runs to its end; the exit code, -1 after a crash or the time-out.
    int executer(const QStringList& arguments = {}, int delaiMs = 60000)
    {
        demarrer(arguments);
        return attendreFin(delaiMs);
    }

    // Asks it to stop by `signal`, as the system does: its exit code within
    // `delaiMs` (-1 when the signal could not be sent, after a crash or the
    // time-out), and in `ms` the time from the signal to its end.
    int arreterParLeSysteme(int signal, int delaiMs, qint64& ms)
    {
        QElapsedTimer chrono;
        chrono.start();
        const int code = ::kill(pid_t(m_processus.processId()), signal) == 0 ? attendreFin(delaiMs) : -1;
        ms = chrono.elapsed();
        return code;
    }

    int attendreFin(int delaiMs = 60000)
    {
        if (!m_processus.waitForFinished(delaiMs)) {
            m_processus.kill();
            m_processus.waitForFinished();
            return -1;
        }
        return m_processus.exitStatus() == QProcess::NormalExit ? m_processus.exitCode() : -1;
    }

    // Whether a window of that object name was shown.
    bool aVu(const QString& objet) const
    {
        for (const QString& ligne : QString::fromUtf8(lire(m_journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList champs = ligne.split(QLatin1Char('\t'));
            if (champs.size() >= 3 && (champs.at(2) == objet || champs.at(1) == objet))
                return true;
        }
        return false;
    }

    // The text of the last message box of that title shown; empty when
    // none was.
    QString texte(const QString& titre) const
    {
        QString dernier;
        for (const QString& ligne : QString::fromUtf8(lire(m_journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList champs = ligne.split(QLatin1Char('\t'));
            if (champs.size() >= 5 && champs.at(0) == QLatin1String("fenetre") && champs.at(3) == titre)
                dernier = champs.at(4);
        }
        return dernier;
    }

    // Waits for a message box of that title: its text, empty when none came.
    QString attendreBoite(const QString& titre, int delaiMs = 60000)
    {
        if (!QTest::qWaitFor([&] { return !texte(titre).isEmpty() || m_processus.state() == QProcess::NotRunning; },
                             delaiMs))
            return QString();
        return texte(titre);
    }

    // The windows shown, in order: "class|object name|title".
    QStringList fenetres() const
    {
        QStringList resultat;
        for (const QString& ligne : QString::fromUtf8(lire(m_journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList champs = ligne.split(QLatin1Char('\t'));
            if (champs.size() >= 4 && champs.at(0) == QLatin1String("fenetre"))
                resultat << champs.mid(1, 3).join(QLatin1Char('|'));
        }
        return resultat;
    }

    bool attendreFenetre(const QString& objet, int delaiMs = 30000)
    {
        return QTest::qWaitFor([&] { return aVu(objet) || m_processus.state() == QProcess::NotRunning; }, delaiMs)
               && aVu(objet);
    }

    QProcess& processus() { return m_processus; }
    QByteArray sortie() { return m_processus.readAll(); }
    // The folder it is started from.
    QString travail() const { return QFileInfo(m_travail.path()).canonicalFilePath(); }

private:
    QString m_programme;
    QTemporaryDir m_travail;
    QString m_journal;
    QProcess m_processus;
};
} // namespace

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

class TestProgrammeZomek : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    QTemporaryDir m_programmes;
    QString m_programme;
    std::unique_ptr<Operateur> m_operateur;
    quint16 m_port = 0;

    // A runtime folder of the test's own, 0700 as a session's.
    QString nouvelleExecution(const QString& nom)
    {
        const QString chemin = m_programmes.filePath(QStringLiteral("execution-") + nom);
        QDir().mkpath(chemin);
        QFile::setPermissions(chemin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return chemin;
    }

    QString nouveauProgramme(const QString& nom, quint16 port)
    {
        return preparerProgramme(SCRIPTS, CONSTRUCTION, m_programmes.filePath(nom), port, QStringLiteral("Zomek"));
    }

    QString traces(const QString& programme) { return QString::fromUtf8(lire(programme + QStringLiteral("/traces.log"))); }

    // The working folder the program named in its traces; empty until it has.
    QString repertoireTemporaire(const QString& programme)
    {
        const QString lignes = traces(programme);
        const QString cle = QStringLiteral("répertoire temporaire = ");
        const qsizetype debut = lignes.indexOf(cle);
        return debut < 0 ? QString() : lignes.mid(debut + cle.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    // The same, waited for while the program starts; empty when it never
    // names it.
    QString attendreRepertoireTemporaire(const QString& programme)
    {
        QString temporaire;
        const bool nomme = QTest::qWaitFor(
            [&] {
                temporaire = repertoireTemporaire(programme);
                return !temporaire.isEmpty();
            },
            30000);
        return nomme ? temporaire : QString();
    }

    // The preparations saved under the program's user folder.
    static QStringList preparations(const QString& programme)
    {
        QStringList fichiers;
        QDirIterator parcours(programme + QStringLiteral("/utilisateur"), {QStringLiteral("preparation.*")}, QDir::Files,
                              QDirIterator::Subdirectories);
        while (parcours.hasNext())
            fichiers << parcours.next();
        return fichiers;
    }

    // One letter in an automation file (entrees/lot.xml, returned) for the
    // subscriber, who has an empty XML share folder.
    static QString ecrireLotUneLettre(const QString& programme)
    {
        const QString entrees = programme + QStringLiteral("/entrees");
        const QString xml = entrees + QStringLiteral("/lot.xml");
        ecrire(entrees + QStringLiteral("/lettre.pdf"), "%PDF-1.4\n% lettre\n%%EOF\n");
        ecrire(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane>"
                    "<enveloppe><niveaudeservice>SIMPLE</niveaudeservice></enveloppe>"
                    "<enveloppe><courrier>lettre.pdf</courrier></enveloppe>"
                    "<destinataire><nom>Martin</nom></destinataire>"
                    "<destinataire><prenom>Eloise</prenom></destinataire>"
                    "<destinataire><adressel1>12 rue de la Roquette</adressel1></destinataire>"
                    "<destinataire><codepostal>75011</codepostal></destinataire>"
                    "<destinataire><commune>Paris</commune></destinataire></quorvane>\n");
        const QString partage = programme + QStringLiteral("/xml-vide");
        QDir().mkpath(partage);
        ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini"),
               "[Preferences]\nEmplacement_XML=" + QFile::encodeName(partage) + "\n");
        return xml;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(ZOMEK).isExecutable());
        m_dossier = std::make_unique<DossierEcrans>();
        m_operateur = std::make_unique<Operateur>(SCRIPTS, CONSTRUCTION);
        QByteArray sortie;
        QVERIFY2(m_operateur->demarrer(&sortie), sortie.constData());
        m_port = m_operateur->port();
        m_programme = nouveauProgramme(QStringLiteral("zomek"), m_port);
        QVERIFY(!m_programme.isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_operateur)
            QVERIFY(m_operateur->arreter());
    }

    // What a desktop session sends at logout, or a closed terminal, here at
    // the login: Zomek ends at once with 0, without any box (a hang-up ended
    // it by the signal).
    void arretParLeSysteme_data()
    {
        SignauxArret::lignes();
    }

    void arretParLeSysteme()
    {
        QFETCH(int, signal);
        Zomek zomek(m_programme, nouvelleExecution(QStringLiteral("arret-") + QTest::currentDataTag()));
        zomek.demarrer();
        QVERIFY(zomek.attendreFenetre(QStringLiteral("DialogLoginClass")));
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(signal, 5000, duree), 0);
        QVERIFY(!zomek.aVu(QStringLiteral("QMessageBox")));
    }

    // The same once logged in, the window open: the stop goes through
    // Zomek's own close, questions left out. With no letter listed, that close
    // empties the generated letters' folder (the client window's quit
    // alone left it); with letters listed it keeps them. Either way Zomek ends
    // within a few seconds with 0, without any box, and its trace, which
    // names recipients, stays in its file (it was printed on its output).
    //
    // With the default folder a link, the letters go into a stand-in in the
    // temporary location: the session removes it at its end, letters and
    // all, and cleans at its start the one an earlier session left (a mended
    // fault: each session left its letters there for good).
    void arretParLeSystemeFenetreOuverte_data()
    {
        QTest::addColumn<bool>("lettres");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("lien");
        QTest::newRow("liste vide") << false << int(SIGTERM) << false;
        QTest::newRow("lettres listees") << true << int(SIGTERM) << false;
        QTest::newRow("liste vide raccroche") << false << int(SIGHUP) << false;
        QTest::newRow("lettres listees raccroche") << true << int(SIGHUP) << false;
        QTest::newRow("dossier lien, liste vide") << false << int(SIGTERM) << true;
        QTest::newRow("dossier lien, lettres listees") << true << int(SIGTERM) << true;
    }

    void arretParLeSystemeFenetreOuverte()
    {
        QFETCH(bool, lettres);
        QFETCH(int, signal);
        QFETCH(bool, lien);
        const QString nom = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(u',');
        const QString programme = nouveauProgramme(QStringLiteral("zomek-arret-") + nom, m_port);
        QVERIFY(!programme.isEmpty());
        QStringList arguments;
        if (lettres)
            arguments << ecrireLotUneLettre(programme);
        Zomek zomek(programme, nouvelleExecution(QStringLiteral("arret-") + nom), connexion(ABONNE));
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        const QString temporaireSysteme = programme + QStringLiteral("/tmp");
        const QString cible = programme + QStringLiteral("/cible");
        if (lien) {
            environnement.insert(QStringLiteral("TMPDIR"), temporaireSysteme);
            QVERIFY(QDir().mkpath(cible));
            const QString cache = programme + QStringLiteral("/cache/") + QFileInfo(QStringLiteral(QUORVANE_ZOMEK)).baseName();
            QVERIFY(QDir().mkpath(cache));
            QVERIFY(QFile::link(cible, cache + QStringLiteral("/publipostage")));
            // What a session of an earlier version, killed, left.
            const QString precedent = temporaireSysteme + QStringLiteral("/quorvane-publipostage-Prec01/courriers");
            ecrire(precedent + QStringLiteral("/.quorvane-publipostage"), "marque");
            ecrire(precedent + QStringLiteral("/Durand-0001.pdf"), "%PDF-1.4\n% Durand, 3 rue Basse\n%%EOF\n");
        }
        zomek.processus().setProcessEnvironment(environnement);
        zomek.demarrer(arguments);
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        if (lettres)
            QTRY_COMPARE_WITH_TIMEOUT(preparations(programme).size(), 1, 60000);
        const QString temporaire = attendreRepertoireTemporaire(programme);
        QVERIFY(!temporaire.isEmpty());
        // A letter of an earlier generation, in the program's own folder.
        const QString generee = temporaire + QStringLiteral("/courriers/generee-0001.pdf");
        ecrire(generee, "%PDF-1.4\n% generee\n%%EOF\n");
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(signal, 30000, duree), 0);
        QVERIFY2(duree < 5000, qPrintable(QString::number(duree)));
        QVERIFY(!zomek.aVu(QStringLiteral("QMessageBox")));
        QCOMPARE(QFileInfo::exists(generee), lettres && !lien);
        if (lettres)
            QCOMPARE(preparations(programme).size(), 1);
        if (lien) {
            QVERIFY2(temporaire.startsWith(temporaireSysteme + QLatin1Char('/')), qPrintable(temporaire));
            QCOMPARE(QDir(temporaireSysteme).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList());
            QCOMPARE(QDir(cible).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList());
        }
        const QString lignes = traces(programme);
        QVERIFY(lignes.contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
        QVERIFY(lignes.contains(QStringLiteral("***     Lancement de Zomek      ***")));
        const QByteArray sortie = zomek.sortie();
        QVERIFY2(!sortie.contains("Lancement de Zomek") && !sortie.contains("Roquette"), sortie.constData());
    }

    // A stop while the quit empties a letters folder of many files written
    // to the disk (the list empty, as "Supprimer" over every letter leaves
    // it, their files still there): Zomek ends within seconds with 0, and the
    // next start removes what was left, every letter (a mended fault: the
    // quit removed them one by one first, 17.8 s for 10,000 letters on a
    // disk that discards).
    void arretPendantLeVidage()
    {
        const QString programme = nouveauProgramme(QStringLiteral("zomek-vidage"), m_port);
        QVERIFY(!programme.isEmpty());
        const auto preparer = [&](Zomek& zomek) {
            QProcessEnvironment environnement = zomek.processus().processEnvironment();
            environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
            zomek.processus().setProcessEnvironment(environnement);
        };
        Zomek zomek(programme, nouvelleExecution(QStringLiteral("vidage")), connexion(ABONNE));
        preparer(zomek);
        zomek.demarrer();
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        const QString temporaire = attendreRepertoireTemporaire(programme);
        QVERIFY(!temporaire.isEmpty());
        const QString courriers = temporaire + QStringLiteral("/courriers");
        QVERIFY(QFileInfo::exists(courriers + QStringLiteral("/.quorvane-publipostage")));
        constexpr int LETTRES = 10000;
        const QByteArray lettre = "%PDF-1.4\n% Martin, 12 rue de la Roquette\n" + QByteArray(4096, 'x') + "\n%%EOF\n";
        for (int i = 0; i < LETTRES; ++i)
            ecrire(courriers + QStringLiteral("/lettre-%1.pdf").arg(i), lettre);
        // On the disk, as the letters of a generation are by the time the
        // user quits.
        ::sync();
        const auto lettres = [&temporaire] {
            int nombre = 0;
            QDirIterator parcours(temporaire, {QStringLiteral("lettre-*.pdf")}, QDir::Files | QDir::Hidden,
                                  QDirIterator::Subdirectories);
            while (parcours.hasNext()) {
                parcours.next();
                ++nombre;
            }
            return nombre;
        };
        QCOMPARE(lettres(), LETTRES);
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        qInfo("fin %lld ms apres l'arret", duree);
        // The stop itself asks for one second; the bound holds at a machine
        // load of 30 under the sanitizers, whose leak check walks the 10,000
        // letters' memory at the exit. Emptying the folder first took 16 s.
        QVERIFY2(duree < 10000, qPrintable(QString::number(duree)));
        QVERIFY(!zomek.aVu(QStringLiteral("QMessageBox")));

        Zomek suivant(programme, nouvelleExecution(QStringLiteral("vidage-suivant")), connexion(ABONNE));
        preparer(suivant);
        suivant.demarrer();
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        QTRY_COMPARE_WITH_TIMEOUT(lettres(), 0, 300000);
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(temporaire).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("courriers"), QStringLiteral("images")}),
            60000);
        QCOMPARE(QDir(courriers).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral(".quorvane-publipostage")});
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

    // A stop during "Signer et envoyer tous les courriers", while the operator
    // holds its reply to the letter: Zomek ends within seconds with 0, its
    // letter kept, and no window is shown after the stop. (Mended: the stop
    // waited for the read time-out, then "Résumé des préparations envoyées"
    // could open inside the quit and wait for a click.)
    void arretPendantLEnvoi_data()
    {
        SignauxArret::lignes();
    }

    void arretPendantLEnvoi()
    {
        QFETCH(int, signal);
        ConfigurationServeurTest configuration;
        configuration.certificat = CONSTRUCTION + QStringLiteral("/pki/serveur/chaine.pem");
        configuration.cle = CONSTRUCTION + QStringLiteral("/pki/serveur/serveur.key");
        ServeurOperateurTest serveur(configuration);
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const QString nom = QStringLiteral("zomek-envoi-") + QString::fromLatin1(QTest::currentDataTag());
        const QString programme = nouveauProgramme(nom, serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString xml = ecrireLotUneLettre(programme);
        const QString execution = nouvelleExecution(nom);
        const QString pret = execution + QStringLiteral("/pret");
        Zomek zomek(programme, execution,
                    connexion(ABONNE)
                        + QStringList{action(QStringLiteral("attendre"), pret),
                                      action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                             {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                      action(QStringLiteral("Résumé des préparations avant envoi"),
                                             QStringLiteral("appuyer"), {QStringLiteral("OK")})});
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        zomek.processus().setProcessEnvironment(environnement);
        zomek.demarrer({xml});
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        QTRY_COMPARE_WITH_TIMEOUT(preparations(programme).size(), 1, 60000);
        serveur.programmerReponse(105, ReponseProgrammee::rien());
        ecrire(pret, "");
        const auto depots = [&serveur] {
            int nombre = 0;
            for (const TrameJournalisee& trame : serveur.journal())
                nombre += trame.type == 105;
            return nombre;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(depots() == 1, qPrintable(zomek.fenetres().join(QLatin1Char('\n'))), 60000);
        const QStringList avant = zomek.fenetres();

        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(signal, 60000, duree), 0);
        QVERIFY2(duree < 10000, qPrintable(QString::number(duree)));
        QCOMPARE(zomek.fenetres().mid(avant.size()), QStringList());
        QCOMPARE(depots(), 1);
        QCOMPARE(preparations(programme).size(), 1);
        QVERIFY(traces(programme).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
    }

    // A batch of `lettres` one-page letters in the program's folder (its
    // path returned), each carrying the split phrase that the subscriber's
    // settings name.
    static QString ecrireLotLettres(const QString& programme, int lettres)
    {
        const QString phrase = QStringLiteral("Objet du courrier");
        GenerateurPdfTest::Lot lot;
        for (int i = 1; i <= lettres; ++i)
            lot.pages << GenerateurPdfTest::pageCourrier({QStringLiteral("Client %1").arg(i), QStringLiteral("2 rue Haute"),
                                                          QStringLiteral("75011 Paris")},
                                                         phrase, QStringLiteral("Courrier %1").arg(i));
        const QString pdf = programme + QStringLiteral("/entrees/lot.pdf");
        QDir().mkpath(QFileInfo(pdf).absolutePath());
        if (!GenerateurPdfTest::ecrireLot(pdf, lot))
            return QString();
        ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini"),
               "[Publipostage]\nChaine_de_decoupe=" + phrase.toUtf8() + "\n");
        return pdf;
    }

    // The subscriber's preparations store: in the save folder, which is
    // the folder of the subscriber's settings unless they name another.
    static QString magasinPreparations(const QString& programme)
    {
        return programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/preparations.dat");
    }

    // How many letters the store holds; -1 when there is none, -2 when it
    // does not read whole.
    static int lettresDuMagasin(const QString& programme)
    {
        const QStringList lettres =
            decrirePreparations(magasinPreparations(programme), [](const Enveloppe&) { return QString(); });
        if (lettres == QStringList{QStringLiteral("absent")})
            return -1;
        if (lettres == QStringList{QStringLiteral("illisible")})
            return -2;
        return int(lettres.size());
    }

    // Waits until the store holds `lettres` letters (-1: until there is
    // none); false after two minutes. (QTRY's report on a failure would
    // wait twice as long again, past QtTest's own bound.)
    static bool attendreMagasin(const QString& programme, int lettres)
    {
        return QTest::qWaitFor([&] { return lettresDuMagasin(programme) == lettres; }, 120000);
    }

    // The saves after an action that the program's folder has traced so
    // far; the trace line is a save's last step before its action returns,
    // with no event loop between them.
    int enregistrements(const QString& programme)
    {
        return int(traces(programme).count(QStringLiteral("Session::enregistrerApresAction - magasins enregistres")));
    }

    // Waits until it has traced `nombre` of them.
    bool attendreEnregistrements(const QString& programme, int nombre)
    {
        return QTest::qWaitFor([&] { return enregistrements(programme) >= nombre; }, 120000);
    }

    // The list as the user sees it, counted by "Tout supprimer"'s question
    // (the pilot answers "No" once the test creates `pret`; the program
    // runs in the C locale).
    static QStringList questionToutSupprimer(const QString& pret)
    {
        return {action(QStringLiteral("attendre"), pret),
                action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonToutSupprimer")}),
                action(QStringLiteral("Confirmez la suppression"), QStringLiteral("appuyer"), {QStringLiteral("No")})};
    }

    // Its generated letters in a folder of the program's own.
    static void isoler(Zomek& zomek, const QString& programme)
    {
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        zomek.processus().setProcessEnvironment(environnement);
    }

    // --- What the user made survives a kill -----------------------------------

    // Twelve letters generated from a PDF handed to Zomek reach the disk
    // when the generation ends: Zomek killed then (SIGKILL, no quit), the
    // next start lists the twelve. Mended: the list was written at the quit
    // only, and the next start listed none of them.
    void lettresGenereesSurviventAuKill()
    {
        constexpr int LETTRES = 12;
        const QString programme = nouveauProgramme(QStringLiteral("zomek-kill-generation"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString lot = ecrireLotLettres(programme, LETTRES);
        QVERIFY(!lot.isEmpty());
        {
            Zomek zomek(programme, nouvelleExecution(QStringLiteral("kill-generation")), connexion(ABONNE));
            isoler(zomek, programme);
            zomek.demarrer({lot});
            QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
            QVERIFY2(attendreMagasin(programme, LETTRES), qPrintable(QString::number(lettresDuMagasin(programme))));
            zomek.processus().kill();
            QVERIFY(zomek.processus().waitForFinished());
        }

        const QString execution = nouvelleExecution(QStringLiteral("kill-generation-suivant"));
        const QString pret = execution + QStringLiteral("/pret");
        Zomek suivant(programme, execution, connexion(ABONNE) + questionToutSupprimer(pret));
        isoler(suivant, programme);
        suivant.demarrer();
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        ecrire(pret, "");
        QCOMPARE(suivant.attendreBoite(QStringLiteral("Confirmez la suppression")),
                 QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(LETTRES));
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        QCOMPARE(lettresDuMagasin(programme), LETTRES);
    }

    // Twelve letters generated from a PDF and sent, then Zomek killed: the
    // next start lists them sent, and "Signer et envoyer tous les courriers"
    // deposits none of them again. (Mended: the store was written at the
    // quit only, the letters came back to send, or not at all, and a letter
    // was known by its content.)
    void lettresEnvoyeesSurviventAuKill()
    {
        constexpr int LETTRES = 12;
        ConfigurationServeurTest configuration;
        configuration.certificat = CONSTRUCTION + QStringLiteral("/pki/serveur/chaine.pem");
        configuration.cle = CONSTRUCTION + QStringLiteral("/pki/serveur/serveur.key");
        ServeurOperateurTest serveur(configuration);
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const auto depots = [&serveur] {
            int nombre = 0;
            for (const TrameJournalisee& trame : serveur.journal())
                nombre += trame.type == 105;
            return nombre;
        };
        const QString programme = nouveauProgramme(QStringLiteral("zomek-kill-envoi"), serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString lot = ecrireLotLettres(programme, LETTRES);
        QVERIFY(!lot.isEmpty());
        const QStringList envoyer{action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                         {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                  action(QStringLiteral("Résumé des préparations avant envoi"), QStringLiteral("appuyer"),
                                         {QStringLiteral("OK")})};
        {
            const QString execution = nouvelleExecution(QStringLiteral("kill-envoi"));
            const QString pret = execution + QStringLiteral("/pret");
            Zomek zomek(programme, execution,
                        connexion(ABONNE) + QStringList{action(QStringLiteral("attendre"), pret)} + envoyer);
            isoler(zomek, programme);
            zomek.demarrer({lot});
            QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
            QVERIFY2(attendreMagasin(programme, LETTRES), qPrintable(QString::number(lettresDuMagasin(programme))));
            QVERIFY(attendreEnregistrements(programme, 1));
            ecrire(pret, "");
            QTRY_COMPARE_WITH_TIMEOUT(depots(), LETTRES, 120000);
            // The run over, its save done: the summary of the letters sent.
            QVERIFY(!zomek.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000).isEmpty());
            QVERIFY(attendreEnregistrements(programme, 2));
            zomek.processus().kill();
            QVERIFY(zomek.processus().waitForFinished());
        }

        const QString execution = nouvelleExecution(QStringLiteral("kill-envoi-suivant"));
        const QString pret = execution + QStringLiteral("/pret");
        Zomek suivant(programme, execution,
                      connexion(ABONNE) + QStringList{action(QStringLiteral("attendre"), pret)} + envoyer);
        isoler(suivant, programme);
        suivant.demarrer();
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        ecrire(pret, "");
        QVERIFY2(suivant.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000)
                     .contains(QStringLiteral("%1 envoi(s) réussi(s)").arg(LETTRES)),
                 qPrintable(suivant.fenetres().join(QLatin1Char('\n'))));
        QVERIFY(!suivant.aVu(QStringLiteral("Résumé des préparations avant envoi")));
        QCOMPARE(depots(), LETTRES);
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

    // "Tout supprimer" answered "Yes" reaches the disk before anything
    // else: killed then, Zomek does not bring the deleted letters back as
    // to send. The next start, handed the same PDF, lists the twelve letters
    // it makes, not twenty-four. Mended: the letters came back, and would
    // have been deposited a second time.
    void toutSupprimerSurvitAuKill()
    {
        constexpr int LETTRES = 12;
        const QString programme = nouveauProgramme(QStringLiteral("zomek-kill-suppression"), m_port);
        QVERIFY(!programme.isEmpty());
        const QString lot = ecrireLotLettres(programme, LETTRES);
        QVERIFY(!lot.isEmpty());
        {
            const QString execution = nouvelleExecution(QStringLiteral("kill-suppression"));
            const QString pret = execution + QStringLiteral("/pret");
            Zomek zomek(programme, execution,
                        connexion(ABONNE)
                            + QStringList{action(QStringLiteral("attendre"), pret),
                                          action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                                 {QStringLiteral("pushButtonToutSupprimer")}),
                                          action(QStringLiteral("Confirmez la suppression"), QStringLiteral("appuyer"),
                                                 {QStringLiteral("Yes")})});
            isoler(zomek, programme);
            zomek.demarrer({lot});
            QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
            QVERIFY2(attendreMagasin(programme, LETTRES), qPrintable(QString::number(lettresDuMagasin(programme))));
            // The generation over, "Tout supprimer" is not refused as pressed
            // during it.
            QVERIFY(attendreEnregistrements(programme, 1));
            ecrire(pret, "");
            QVERIFY(!zomek.attendreBoite(QStringLiteral("Confirmez la suppression")).isEmpty());
            QVERIFY2(attendreMagasin(programme, -1), qPrintable(QString::number(lettresDuMagasin(programme))));
            zomek.processus().kill();
            QVERIFY(zomek.processus().waitForFinished());
        }

        const QString execution = nouvelleExecution(QStringLiteral("kill-suppression-suivant"));
        const QString pret = execution + QStringLiteral("/pret");
        Zomek suivant(programme, execution, connexion(ABONNE) + questionToutSupprimer(pret));
        isoler(suivant, programme);
        // The kill may have come before the deletion's save traced its end.
        const int avant = enregistrements(programme);
        suivant.demarrer({lot});
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        // Its generation over, with its save.
        QVERIFY(attendreEnregistrements(programme, avant + 1));
        ecrire(pret, "");
        QCOMPARE(suivant.attendreBoite(QStringLiteral("Confirmez la suppression")),
                 QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(LETTRES));
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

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
        QCOMPARE(::kill(pid_t(premier.processus().processId()), SIGSTOP), 0);
        Zomek second(m_programme, execution);
        QElapsedTimer chrono;
        chrono.start();
        QCOMPARE(second.executer({QStringLiteral("lettre.pdf")}), 1);
        QVERIFY2(chrono.elapsed() >= 4500, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(::kill(pid_t(premier.processus().processId()), SIGCONT), 0);
    }

    // The guard of a killed primary is taken over: the next run is primary.
    void apresSigkill()
    {
        const QString execution = nouvelleExecution(QStringLiteral("tue"));
        {
            Zomek premier(m_programme, execution);
            premier.demarrer();
            QVERIFY(premier.attendreFenetre(QStringLiteral("DialogLoginClass")));
            premier.processus().kill();
            QVERIFY(premier.processus().waitForFinished());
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
    // preparation (the file stays), before the first's own argument.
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
        // login quicker than the second's start treats the own argument first.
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
        QVERIFY2(recu >= 0 && creation > recu && propreRecu > creation, qPrintable(lignes));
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
