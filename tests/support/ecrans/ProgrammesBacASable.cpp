/*
 * Gathers what program tests need. It builds pilot script lines and the preloaded pilot's
 * offscreen environment, reads and writes whole files, and runs the sandbox preparation script.
 * Operateur runs the operator script on a port taken from portLibre and waits until it says it is
 * listening. arreter, also run by the destructor, terminates it and forgets the process.
 */
#include "ProgrammesBacASable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

namespace ProgrammesBacASable
{
QString action(const QString& fenetre, const QString& verbe, const QStringList& arguments)
{
    // For example, action("W", "saisir", {"a", "b"}) gives "W\tsaisir\ta\tb".
    return (QStringList{fenetre, verbe} + arguments).join(QLatin1Char('\t'));
}

QStringList connexion(const QString& compte, bool memoriser)
{
    QStringList lignes{
        action(QStringLiteral("DialogLoginClass"), QStringLiteral("saisir"), {QStringLiteral("lineEditCompte"), compte}),
        action(QStringLiteral("DialogLoginClass"), QStringLiteral("saisir"),
               {QStringLiteral("lineEditPassword"), QStringLiteral("secret")})};
    // The box is ticked before OK is pressed, so the choice is set when the login is sent.
    if (memoriser)
        lignes << action(QStringLiteral("DialogLoginClass"), QStringLiteral("appuyer"), {QStringLiteral("checkBoxCompte")});
    return lignes << action(QStringLiteral("DialogLoginClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonOk")});
}

QProcessEnvironment environnementPilote(const QString& pilote, const QString& travail, const QStringList& script,
                                        QString* journal, bool fuites)
{
    // journal must not be null: the path is stored through it unconditionally.
    const QString fichierScript = travail + QStringLiteral("/script.txt");
    *journal = travail + QStringLiteral("/journal.txt");
    // The script ends with a newline, so its last line is terminated like the others.
    ecrire(fichierScript, script.join(QLatin1Char('\n')).toUtf8() + '\n');
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // insert replaces any LD_PRELOAD already in the inherited environment.
    environnement.insert(QStringLiteral("LD_PRELOAD"), pilote);
    environnement.insert(QStringLiteral("QUORVANE_PILOTE_SCRIPT"), fichierScript);
    environnement.insert(QStringLiteral("QUORVANE_PILOTE_JOURNAL"), *journal);
    // The pilot comes before the sanitizers' runtime in a sanitized build.
    environnement.insert(QStringLiteral("ASAN_OPTIONS"),
                         environnement.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0")
                             + (fuites ? QString() : QStringLiteral(":detect_leaks=0")));
    return environnement;
}

quint16 portLibre()
{
    QTcpServer serveur;
    // Port 0 lets the system choose a free loopback port; the server closes on return.
    serveur.listen(QHostAddress::LocalHost, 0);
    return serveur.serverPort();
}

void ecrire(const QString& chemin, const QByteArray& contenu, QIODevice::OpenMode mode)
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile fichier(chemin);
    // A short write counts as a failure, just like a failed open.
    if (!fichier.open(mode) || fichier.write(contenu) != contenu.size())
        qWarning("ecrire: %s", qPrintable(chemin));
}

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    // An unreadable file and an empty file both give an empty array.
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

QString preparerProgramme(const QString& scripts, const QString& construction, const QString& dossier, quint16 port,
                          const QString& programme)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {scripts + QStringLiteral("/preparer-bac-a-sable.sh"), construction, dossier,
                                          QString::number(port)});
    // The script has two minutes. A timeout, crash or non-zero exit each warn with its merged
    // output and give an empty path.
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning("preparer-bac-a-sable.sh: %s", script.readAll().constData());
        return QString();
    }
    // A successful script is not enough: the program file must also exist in the folder.
    return QFileInfo::exists(dossier + QLatin1Char('/') + programme) ? dossier : QString();
}

Operateur::Operateur(const QString& scripts, const QString& construction)
    : m_scripts(scripts), m_construction(construction)
{
}

Operateur::~Operateur()
{
    arreter();
}

bool Operateur::demarrer(QByteArray* sortie)
{
    // A new port is picked on each start, before launch, so m_port matches the --port argument.
    m_port = portLibre();
    m_processus = std::make_unique<QProcess>();
    m_processus->setProcessChannelMode(QProcess::MergedChannels);
    m_processus->start(QStringLiteral("bash"), {m_scripts + QStringLiteral("/operateur-bac-a-sable.sh"), m_construction,
                                                QStringLiteral("--port"), QString::number(m_port)});
    QByteArray lu;
    // Output is polled for up to 30 seconds and accumulated. The wait also ends early when the
    // process stops.
    const bool fini = QTest::qWaitFor(
        [&] {
            lu += m_processus->readAll();
            return lu.contains("a l'ecoute") || m_processus->state() == QProcess::NotRunning;
        },
        30000);
    if (sortie)
        *sortie = lu;
    return fini && lu.contains("a l'ecoute sur 127.0.0.1:" + QByteArray::number(m_port));
}

bool Operateur::arreter()
{
    // Never started or already stopped counts as success, so repeated calls and the destructor's
    // call are harmless.
    if (!m_processus)
        return true;
    m_processus->terminate();
    const bool fini = m_processus->waitForFinished(30000);
    const bool reussi = fini && m_processus->exitCode() == 0;
    // The process is dropped whatever the outcome, so a later arreter returns true.
    m_processus.reset();
    return reussi;
}
} // namespace ProgrammesBacASable
