#pragma once

// The Trel program run as a child by its tests: where the binaries are, how
// the program of a folder starts offscreen under the child pilot, and what a
// run leaves (its end, its output, the windows the pilot saw).
#include "ProgrammesBacASable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ProgrammesBacASable;

// Each program test uses some of the functions below: they are inline, so
// that the others raise no warning.
namespace
{
const QString TREL = QStringLiteral(QUORVANE_TREL);
const QString PILOTE = QStringLiteral(QUORVANE_PILOTE);
const QString SCRIPTS = QStringLiteral(QUORVANE_SCRIPTS);
const QString CONSTRUCTION = QStringLiteral(QUORVANE_CONSTRUCTION);
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
const QString LIGNE_ENGINE =
    QStringLiteral("Vérifier la presence du fichier capieay32-Quorvane.dll dans le rép. d'éxécution de TREL");
const QString ETOILES(35, QLatin1Char('*'));

// An empty Qt translation for French, as lrelease writes it from an empty
// source: the magic, the language "fr_FR", the plural rules.
const QByteArray TRADUCTION_VIDE =
    QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd" "a700000005" "66725f4652" "8800000002" "0301");

// This process's children still running. Once this process is their
// subreaper, whatever a child started and left behind is counted here too;
// those already ended are reaped on the way.
inline QList<qint64> enfantsVivants()
{
    QList<qint64> vivants;
    for (const QFileInfo& entree : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool nombre = false;
        const qint64 pid = entree.fileName().toLongLong(&nombre);
        if (!nombre)
            continue;
        QFile stat(entree.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray ligne = stat.readAll();
        const QList<QByteArray> champs = ligne.mid(ligne.lastIndexOf(')') + 2).split(' ');
        if (champs.size() < 2 || champs.at(1).toLongLong() != ::getpid())
            continue;
        if (champs.at(0) == "Z")
            ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
        else
            vivants << pid;
    }
    return vivants;
}

inline QString ligneDeCommande(qint64 pid)
{
    return QString::fromLocal8Bit(lire(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace('\0', ' '));
}


// The texts of the trace lines, without their dates.
inline QStringList lignesTrace(const QString& dossier)
{
    QStringList lignes;
    for (const QString& ligne : QString::fromUtf8(lire(dossier + QStringLiteral("/traces.log"))).split(QStringLiteral("\r\n")))
        lignes << ligne.section(QStringLiteral("\t- "), 1);
    return lignes;
}

struct Fenetre
{
    QString classe, objet, titre, texte, boutons;
};

struct Execution
{
    bool termine = false;
    int code = -1;
    QList<Fenetre> fenetres;
    // The pilot's other lines ("boutons-standard"), by their first field.
    QHash<QString, QString> lignes;
    QByteArray sortie;

    bool aFenetre(const QString& objetOuClasse, const QString& titre) const
    {
        for (const Fenetre& f : fenetres)
            if ((f.objet == objetOuClasse || f.classe == objetOuClasse) && f.titre == titre)
                return true;
        return false;
    }
    Fenetre fenetre(const QString& titre) const
    {
        for (const Fenetre& f : fenetres)
            if (f.titre == titre || f.objet == titre)
                return f;
        return Fenetre();
    }
};

// The program of `dossier` started offscreen from another current folder
// (`travail`), its per-user settings in the folder (as run.sh), the pilot
// playing `script`; its journal's path in *journal.
inline void demarrerTrel(QProcess& trel, const QTemporaryDir& travail, QString* journal, const QString& dossier,
                         const QStringList& script, const QStringList& arguments, const QProcessEnvironment& ajouts)
{
    QProcessEnvironment environnement = environnementPilote(PILOTE, travail.path(), script, journal, true);
    // A "config" in the caller's folder is never read.
    ecrire(travail.filePath(QStringLiteral("config/serveurs.ini")), "[Serveurs_Frontaux]\nAdresse_IP\\1=192.0.2.1:1\n");
    environnement.insert(QStringLiteral("XDG_CONFIG_HOME"), dossier + QStringLiteral("/utilisateur"));
    for (const QString& cle : ajouts.keys())
        environnement.insert(cle, ajouts.value(cle));
    trel.setProcessEnvironment(environnement);
    trel.setWorkingDirectory(travail.path());
    trel.setProcessChannelMode(QProcess::MergedChannels);
    trel.start(dossier + QStringLiteral("/Trel"), arguments);
}

// What the run left: its end, its output and the windows the pilot saw.
inline Execution terminerTrel(QProcess& trel, const QTemporaryDir& travail, const QString& journal, int delaiMs)
{
    Execution execution;
    execution.termine = trel.waitForFinished(delaiMs);
    if (!execution.termine) {
        trel.kill();
        trel.waitForFinished();
    }
    execution.code = trel.exitStatus() == QProcess::NormalExit ? trel.exitCode() : -1;
    execution.sortie = trel.readAll();
    for (const QString& ligne : QString::fromUtf8(lire(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList champs = ligne.split(QLatin1Char('\t'));
        if (champs.size() >= 5 && champs.first() == QLatin1String("fenetre"))
            execution.fenetres << Fenetre{champs.at(1), champs.at(2), champs.at(3), champs.at(4), champs.value(5)};
        else if (champs.size() == 2)
            execution.lignes.insert(champs.at(0), champs.at(1));
    }
    if (QFileInfo::exists(travail.filePath(QStringLiteral("traces.log"))))
        qWarning("traces ecrites dans le dossier de l'appelant");
    return execution;
}

// Runs the program of `dossier` to its end (see demarrerTrel).
inline Execution lancerTrel(const QString& dossier, const QStringList& script, const QStringList& arguments = {},
                            const QProcessEnvironment& ajouts = QProcessEnvironment(), int delaiMs = 60000)
{
    QTemporaryDir travail;
    QString journal;
    QProcess trel;
    demarrerTrel(trel, travail, &journal, dossier, script, arguments, ajouts);
    return terminerTrel(trel, travail, journal, delaiMs);
}

const QStringList QUITTER_AU_LOGIN{action(QStringLiteral("DialogLoginClass"), QStringLiteral("appuyer"),
                                          {QStringLiteral("pushButtonQuitter")})};
} // namespace
