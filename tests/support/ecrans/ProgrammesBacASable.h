#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// What the program tests share: they run the real binaries in program
// folders made by the sandbox scripts that run.sh uses, against the sandbox
// operator, and drive them through the child pilot's script lines.
namespace ProgrammesBacASable
{
// One line of a child pilot's script: window, verb and arguments, tab-separated.
QString action(const QString& fenetre, const QString& verbe, const QStringList& arguments = {});

// The lines that log `compte` in from the login dialog (password "secret",
// the sandbox accounts'), "Se souvenir de moi" ticked first when `memoriser`.
QStringList connexion(const QString& compte, bool memoriser = false);

// The environment of a program driven by the child pilot `pilote`,
// offscreen: the pilot plays `script`, written into the folder `travail`, and
// keeps its journal there (its path in *journal). The sanitizers accept the
// preloaded pilot; their leak check is off unless `fuites`.
QProcessEnvironment environnementPilote(const QString& pilote, const QString& travail, const QStringList& script,
                                        QString* journal, bool fuites = false);

// A loopback port nothing listened on when asked.
quint16 portLibre();

// Writes (or appends) a whole file, making its folder; a failure is warned.
void ecrire(const QString& chemin, const QByteArray& contenu, QIODevice::OpenMode mode = QIODevice::WriteOnly);
// The whole file, empty when it cannot be read.
QByteArray lire(const QString& chemin);

// A program folder made by the sandbox script for an operator on `port`:
// `dossier` when `programme` is in it, else empty (the script's output is
// warned when it failed).
QString preparerProgramme(const QString& scripts, const QString& construction, const QString& dossier, quint16 port,
                          const QString& programme);

// The sandbox operator as the script's piece that run.sh uses starts it, on a
// free loopback port; stopped when destroyed.
class Operateur
{
public:
    Operateur(const QString& scripts, const QString& construction);
    ~Operateur();

    // True once it listens on its port; what it printed so far otherwise.
    bool demarrer(QByteArray* sortie);
    // Asks it to stop and waits: true when it ended with 0.
    bool arreter();
    quint16 port() const { return m_port; }
    bool enMarche() const { return m_processus && m_processus->state() == QProcess::Running; }
    // The server's process (the script ends in it).
    qint64 pid() const { return m_processus ? m_processus->processId() : 0; }

private:
    QString m_scripts;
    QString m_construction;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_processus;
};
} // namespace ProgrammesBacASable
