#pragma once

// Zomek run as a child by its program tests: the real binary in a program
// folder of its own (made by the sandbox script), offscreen, driven by the
// child pilot; the test operator on loopback and the folders the runs share.
#include "BacASable.h"
#include "ProcessusEnfant.h"
#include "ProgrammesBacASable.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace ProgrammesBacASable;

namespace
{
const QString ZOMEK = QStringLiteral(QUORVANE_ZOMEK);
const QString PILOTE = QStringLiteral(QUORVANE_PILOTE);
const QString SCRIPTS = QStringLiteral(QUORVANE_SCRIPTS);
const QString CONSTRUCTION = QStringLiteral(QUORVANE_CONSTRUCTION);
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// The operator test server with the certificate and key the programs'
// sandbox trusts.
inline ConfigurationServeurTest configurationOperateur()
{
    ConfigurationServeurTest configuration;
    configuration.certificat = CONSTRUCTION + QStringLiteral("/pki/serveur/chaine.pem");
    configuration.cle = CONSTRUCTION + QStringLiteral("/pki/serveur/serveur.key");
    return configuration;
}

// The deposits (frames 105) the operator has taken so far.
inline int depotsRecus(const ServeurOperateurTest& serveur)
{
    int nombre = 0;
    for (const TrameJournalisee& trame : serveur.journal())
        nombre += trame.type == 105;
    return nombre;
}

const QString QUITTER_AU_LOGIN =
    action(QStringLiteral("DialogLoginClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonQuitter")});

// A Zomek run: its folder, its own runtime folder (so the guard is this
// test's alone), its pilot script and journal. Another program of the folder
// (`binaire`: "Trel") runs the same way, on the same settings.
class Zomek
{
public:
    Zomek(const QString& programme, const QString& execution, const QStringList& script = {},
          const QString& binaire = QStringLiteral("Zomek"))
        : m_programme(programme), m_binaire(binaire)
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
            ProcessusEnfant::signaler(m_processus, SIGCONT);
            m_processus.kill();
            m_processus.waitForFinished();
        }
    }

    void demarrer(const QStringList& arguments = {}) { m_processus.start(m_programme + QLatin1Char('/') + m_binaire, arguments); }

    // The same under `lanceur` (a command its program and arguments follow:
    // SignalAuAppel's, given variablesDuProgramme() for the program alone):
    // the pilot is preloaded into the program, not into the launcher.
    void demarrerSous(const QStringList& lanceur, const QStringList& arguments = {})
    {
        QProcessEnvironment environnement = m_processus.processEnvironment();
        environnement.remove(QStringLiteral("LD_PRELOAD"));
        m_processus.setProcessEnvironment(environnement);
        m_processus.start(lanceur.first(),
                          lanceur.mid(1) + QStringList{m_programme + QLatin1Char('/') + m_binaire} + arguments);
    }
    QStringList variablesDuProgramme() const
    {
        return {QStringLiteral("LD_PRELOAD=") + m_processus.processEnvironment().value(QStringLiteral("LD_PRELOAD"))};
    }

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
        const int code = ProcessusEnfant::signaler(m_processus, signal) ? attendreFin(delaiMs) : -1;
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
    // A message box other than the one telling an account's first login on
    // this computer (a new program folder's login shows it).
    bool aVuUneBoite() const
    {
        for (const QString& ligne : QString::fromUtf8(lire(m_journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList champs = ligne.split(QLatin1Char('\t'));
            if (champs.size() >= 4 && champs.at(1) == QLatin1String("QMessageBox")
                && champs.at(3) != QStringLiteral("Première connexion"))
                return true;
        }
        return false;
    }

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

    // A kill -9, as a crash or a power cut ends it: whether it has ended.
    bool tuer()
    {
        m_processus.kill();
        return m_processus.waitForFinished();
    }

    QProcess& processus() { return m_processus; }
    QByteArray sortie() { return m_processus.readAll(); }
    // The folder it is started from.
    QString travail() const { return QFileInfo(m_travail.path()).canonicalFilePath(); }

private:
    QString m_programme;
    QString m_binaire;
    QTemporaryDir m_travail;
    QString m_journal;
    QProcess m_processus;
};
} // namespace

// What the program tests share: the screens' data folder, the test operator
// and the program folders, each run's own. A test class derives from it.
class BancZomek : public QObject
{
    Q_OBJECT

protected:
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
};
