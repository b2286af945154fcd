#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Process-wide diagnostic log. Each event is one line, printed on the standard
// output and appended to the trace file:
//     <local ISO date-time> TAB "-" blank <text> CR LF
// The file is kept open for appending and each line is one whole write, in
// the file when the call returns; the programs sharing the file append to it
// side by side, and a file removed or renamed meanwhile is followed to what
// its path names now. The error dialogs read its tail.
// All members are static; one recursive lock serialises writing and reading.
class Trace
{
public:
    Trace() = delete;

    static void setActive(bool actif);
    static bool estActive();
    // Whether each line is also printed on the standard output (on unless
    // switched off). The client programs switch it off: their lines name
    // recipients and addresses, and a desktop session hands a program's
    // output to the system's journal; their trace stays in its file.
    static void setSortieStandard(bool imprimer);

    // Points the log at `chemin` (not opened yet) and writes the banner when
    // tracing is on. Replaces any earlier trace file.
    static void init(const QString& chemin);

    // General entries: "%" is doubled (the line goes through a printf format
    // on some readers of the log), and with no trace file yet "traces.log" of
    // the working folder is created, preceded by the banner.
    static void tracer(const QString& texte);
    static void tracer(const char* texte);
    static void tracer(const QByteArray& texte);
    // One line: the elements joined by TAB, or "liste vide".
    static void tracer(const QStringList& liste);

    // Entry of the low-level base classes: the text goes to the writer as is.
    static void tracerBase(const QString& texte);

    // Writes one line (time stamp added) to the standard output and the file.
    static void ecrire(QString& ligne);

    // Opens a new trace file in append mode and writes the banner; when it
    // cannot be opened, says so on the standard output and switches tracing off.
    static void initFichier(const QString& chemin);

    // The last n bytes of the trace file ("impossible de lire le fichier de
    // traces." when there is none or it cannot be read).
    static QString getTraces(quint64 n);

    // Path of the current trace file, empty when there is none.
    static QString getChemin();

    // Drops the trace file object and switches tracing off: the state of a
    // fresh process (used by the test support between tests).
    static void reinitialiser();

private:
    static void tracerBanniere();
    static QString formaterLigne(const QString& texte);
};
