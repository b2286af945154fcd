// What looking up a login's letters in the record of the deposits costs as
// the record grows: 10,000 letters (a tenth of them recorded) looked up in
// one read, against a record of R other letters' records spread over a year
// (R = 0 and R = 365,000 by default: a year of 1,000 letters a day), on the
// disk the programs use. Each round opens the record afresh, as a program's
// first login does; the memory the process gains is printed too.
//
//   bench-registre-depots [--lettres N] [--annee R] [--tours T] [--dossier D]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../MemoireProcessus.h"
#include "../RegistreAnnee.h"

#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace
{
// Median, min and max of the look-ups' rounds, in ms, and the memory gained.
void mesurer(const QString& dossier, int annee, int lettres, int tours)
{
    QList<IdentiteLettre> identites;
    {
        RegistreDepots registre(dossier);
        for (int i = 0; i < lettres; ++i)
            identites << IdentiteLettre::nouvelle();
        for (int i = 0; i < lettres; i += 10)
            registre.noter(identites.at(i), RegistreDepots::DEPOSE, i + 1);
        if (annee > 0 && !remplirRegistreAnnee(registre.cheminCourant(), annee)) {
            std::printf("remplissage impossible\n");
            return;
        }
    }
    std::vector<double> durees;
    long gagne = 0;
    for (int tour = 0; tour < tours; ++tour) {
        const long avant = memoireProcessusKo("VmRSS");
        RegistreDepots registre(dossier);
        QElapsedTimer chrono;
        chrono.start();
        const QList<RegistreDepots::Constat> constats = registre.etatsDe(identites);
        durees.push_back(double(chrono.nsecsElapsed()) / 1e6);
        gagne = std::max(gagne, memoireProcessusKo("VmRSS") - avant);
        int deposees = 0;
        for (const RegistreDepots::Constat& constat : constats)
            deposees += constat.etat == RegistreDepots::DEPOSE;
        if (deposees != lettres / 10)
            std::printf("  incoherence : %d deposees sur %d\n", deposees, lettres / 10);
    }
    const double premier = durees.front();
    std::sort(durees.begin(), durees.end());
    std::printf("  registre de %d autres lettres : %d lettres en %.1f ms [%.1f-%.1f] (mediane [min-max] de %d "
                "tours, le premier %.1f ms), memoire gagnee au plus %ld Ko\n",
                annee, lettres, mediane(durees), durees.front(), durees.back(), tours, premier, gagne);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser arguments;
    const QCommandLineOption lettres(QStringLiteral("lettres"), QStringLiteral("Lettres cherchees."),
                                     QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption annee(QStringLiteral("annee"), QStringLiteral("Enregistrements d'autres lettres."),
                                   QStringLiteral("r"), QStringLiteral("365000"));
    const QCommandLineOption tours(QStringLiteral("tours"), QStringLiteral("Tours."), QStringLiteral("t"),
                                   QStringLiteral("5"));
    const QCommandLineOption dossier(QStringLiteral("dossier"), QStringLiteral("Dossier sur le disque."),
                                     QStringLiteral("d"), QDir::tempPath());
    arguments.addOptions({lettres, annee, tours, dossier});
    arguments.process(application);

    std::printf("%s\n", ChargeMachine::texte().constData());
    for (const int autres : {0, arguments.value(annee).toInt()}) {
        QTemporaryDir temporaire(arguments.value(dossier) + QStringLiteral("/bench-registre-XXXXXX"));
        mesurer(temporaire.path(), autres, arguments.value(lettres).toInt(), arguments.value(tours).toInt());
    }
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
