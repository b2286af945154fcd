// Cost of the text functions that contact matching and page-text matching call
// in their inner loops: the matching key and the similarity of two keys.
//   bench-appariement-textes [contacts]
#include "../ChargeMachine.h"
#include "outils/OutilsTexte.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

// Builds a name of 8 to 32 characters, since bounded(25) gives 0..24. The alphabet includes
// accented letters, a ligature, a space, a hyphen and an apostrophe, so the key function meets all
// of them.
QString nomAleatoire(QRandomGenerator& hasard)
{
    static const QString alphabet = QString::fromUtf8("abcdefghijklmnopqrstuvwxyzéèàçôŒ -'");
    const int longueur = 8 + int(hasard.bounded(25));
    QString nom;
    for (int i = 0; i < longueur; ++i)
        nom.append(alphabet.at(hasard.bounded(int(alphabet.size()))));
    return nom;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int contacts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    std::printf("%s\n", ChargeMachine::texte().constData());

    // Seeded with 42, so every run times the same names.
    QRandomGenerator hasard(42);
    QStringList noms;
    for (int i = 0; i < contacts; ++i)
        noms << nomAleatoire(hasard);

    QElapsedTimer chrono;
    chrono.start();
    QStringList cles;
    cles.reserve(noms.size());
    for (const QString& nom : noms)
        cles << cleComparaison(nom);
    const qint64 nsCles = chrono.nsecsElapsed();

    const QString recherche = cleComparaison(QStringLiteral("Étude de Maître Dupont-Lefèvre"));
    chrono.restart();
    double meilleure = 0;
    // Each key is compared with the single search key. The best score is printed, so the loop's
    // result is used.
    for (const QString& cle : cles)
        meilleure = std::max(meilleure, similarite(recherche, cle, false));
    const qint64 nsSimilarite = chrono.nsecsElapsed();

    std::printf("%d contacts\n", contacts);
    // The per-name cost is the total divided by the count. For example, 5 ms for 10000 names gives
    // 500 ns per name.
    std::printf("cleComparaison : %.0f ns par nom (%.2f ms en tout)\n", double(nsCles) / contacts, nsCles / 1e6);
    std::printf("similarite     : %.0f ns par paire (%.2f ms en tout, meilleure %.1f)\n",
                double(nsSimilarite) / contacts, nsSimilarite / 1e6, meilleure);
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
