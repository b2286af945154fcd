// Speed of the sign-and-send road against the sandbox operator on loopback,
// beside the same machine's in-process baseline for the same work:
//   1. N letters of K KB signed and deposited by the session (letters per
//      second), against CMS signing of their SHA-512 digests with the same key
//      plus a raw TLS transfer of the same deposit frames;
//   2. one letter of M MB deposited by the session (MB/s and the client's peak
//      memory, measured in a process of its own), against a raw TLS transfer of
//      the same frame.
//
// The programs keep their trace log on: so does the session here, unless
// --sans-traces (the log's writes share the disk with the record's syncs).
//
//   bench-depot-lettres [--lettres N] [--taille-ko K] [--gros-mo M] [--sans-traces]
#include "BancDepot.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser arguments;
    const QCommandLineOption lettres(QStringLiteral("lettres"), QStringLiteral("Nombre de lettres."),
                                     QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption tailleKo(QStringLiteral("taille-ko"), QStringLiteral("Taille de chaque lettre (Ko)."),
                                      QStringLiteral("ko"), QStringLiteral("10"));
    const QCommandLineOption grosMo(QStringLiteral("gros-mo"), QStringLiteral("Taille de la grosse lettre (Mo)."),
                                    QStringLiteral("mo"), QStringLiteral("100"));
    const QCommandLineOption sansTraces(QStringLiteral("sans-traces"),
                                        QStringLiteral("Session sans journal de traces."));
    // Internal: the child process that deposits the big letter alone.
    const QCommandLineOption enfant(QStringLiteral("enfant-gros"), QStringLiteral("(interne)"),
                                    QStringLiteral("adresse"));
    arguments.addOptions({lettres, tailleKo, grosMo, sansTraces, enfant});
    arguments.process(application);

    const int mo = arguments.value(grosMo).toInt();
    if (arguments.isSet(enfant))
        return BancDepot::deposerGrosseLettre(arguments.value(enfant), mo);
    return BancDepot::executer(arguments.value(lettres).toInt(), arguments.value(tailleKo).toInt(), mo,
                              !arguments.isSet(sansTraces));
}
