// Splitting a batch into letters, beside qpdf writing the same two-page
// letters from the same file (glibc's heap trimming on, then off) and Poppler's
// pdfseparate (one page per file), at several batch sizes (the time per page
// must not grow with the batch); then
// the association of letters to a large address book, zone reading included.
//   bench-decoupage-pdf [--pages 1000,2000,4000] [--lettres 1000] [--contacts 10000] [--tours 3]
#include "../ChargeMachine.h"

#include "publipostage/AssociationContacts.h"
#include "publipostage/PDFFichier.h"

#include "GenerateurPdfTest.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace GenerateurPdfTest;

namespace
{
// The phrase that starts each letter: lot() writes it only on even pages, and the split is given
// the same string. A 1000-page batch therefore holds it on pages 0, 2, …, 998, 500 times.
const QString PHRASE = QStringLiteral("Relevé de sinistre");

// One address-book entry. It is used both to print a letter's address block and to fill a
// Destinataire, so letters and contacts carry the same fields.
struct Personne
{
    QString prenom;
    QString nom;
    QString adresse;
    QString cp;
    QString commune;
};

// Braced initialisation evaluates left to right, so the draws from hasard happen in field order
// and a seeded generator gives the same people on every run. Only the name depends on i, and it
// repeats every 7000: i = 7003 gives Nom3, like i = 3. The postal code is 1000 plus a draw below
// 2000 times 37, at most 74963, so the modulo never bites. For example, a draw of 10 gives 370,
// then 1370, padded to "01370".
Personne personne(QRandomGenerator& hasard, int i)
{
    static const QStringList prenoms{QStringLiteral("Jean"), QStringLiteral("Marie"), QStringLiteral("Luc"),
                                     QStringLiteral("Anne"), QStringLiteral("Paul"), QStringLiteral("Zoé")};
    static const QStringList rues{QStringLiteral("rue de la Paix"), QStringLiteral("avenue Foch"),
                                  QStringLiteral("boulevard Voltaire"), QStringLiteral("place du Marché"),
                                  QStringLiteral("chemin des Vignes")};
    static const QStringList villes{QStringLiteral("PARIS"), QStringLiteral("LYON"), QStringLiteral("NICE"),
                                    QStringLiteral("LILLE"), QStringLiteral("NANTES"), QStringLiteral("BREST")};
    // Names repeat and postal codes are shared by many contacts, as in a real book.
    return Personne{prenoms.at(int(hasard.bounded(prenoms.size()))), QStringLiteral("Nom%1").arg(i % 7000),
                    QString::number(1 + hasard.bounded(120)) + u' ' + rues.at(int(hasard.bounded(rues.size()))),
                    QStringLiteral("%1").arg(1000 + hasard.bounded(2000) * 37 % 95000, 5, 10, QLatin1Char('0')),
                    villes.at(int(hasard.bounded(villes.size())))};
}

// Two-page letters: the phrase and the address on each first page, one
// shared font and one shared image drawn on every page.
Lot lot(int pages)
{
    // Every page draws from the same source image, index 0, added once here.
    Lot resultat;
    resultat.images << image(1, 32, 32);
    // The fixed seed makes each batch start with the same people: the 2000-page batch begins with
    // the 1000-page batch's pages.
    QRandomGenerator hasard(7);
    for (int i = 0; i < pages; ++i) {
        const Personne p = personne(hasard, i);
        // Even pages open a letter with address and phrase. Odd pages carry neither, so the phrase
        // never starts a letter on them.
        if (i % 2 == 0)
            resultat.pages << pageCourrier({p.prenom + u' ' + p.nom.toUpper(), p.adresse, p.cp + u' ' + p.commune},
                                           PHRASE, QStringLiteral("Madame, Monsieur, veuillez trouver ci-joint."),
                                           {0});
        else
            resultat.pages << pageCourrier({}, QString(), QStringLiteral("Suite du courrier, page 2."), {0});
    }
    return resultat;
}

// Processor time (user and system) of this process, or of its finished
// children: on a shared machine it varies far less than the wall clock.
double secondesProcesseur(int qui)
{
    rusage usage{};
    getrusage(qui, &usage);
    // Adds user and system time, with microseconds summed before dividing. Example: 1 s 700000 µs
    // user plus 0 s 400000 µs system gives 1 + 1.1 = 2.1 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall-clock and processor seconds of one timed run.
struct Mesure
{
    double murale = 0;
    double processeur = 0;
};

// Takes a copy, so sorting does not reorder the caller's vector. With an even count it returns the
// upper middle: {1,2,3,4} gives index 2, the value 3. Callers pass at least one value, since tours
// is at least 1.
double mediane(std::vector<double> valeurs)
{
    std::sort(valeurs.begin(), valeurs.end());
    return valeurs[valeurs.size() / 2];
}

// An outside program run on the batch, timed from its start to its end.
Mesure mesurerProgramme(const QString& programme, const QStringList& arguments, const QString& dossier,
                        const QProcessEnvironment& environnement = QProcessEnvironment::systemEnvironment())
{
    // The output folder is emptied and remade so each program writes into an empty folder.
    QDir(dossier).removeRecursively();
    QDir().mkpath(dossier);
    // Read before the start because RUSAGE_CHILDREN accumulates over all finished children. The
    // difference read after waitForFinished is this one program's share.
    const double processeur = secondesProcesseur(RUSAGE_CHILDREN);
    QElapsedTimer chrono;
    chrono.start();
    QProcess processus;
    processus.setProcessEnvironment(environnement);
    processus.start(programme, arguments);
    // Waits with no timeout.
    processus.waitForFinished(-1);
    // The measure is kept even when the program failed. The failure is only reported on stderr.
    const Mesure mesure{chrono.nsecsElapsed() / 1e9, secondesProcesseur(RUSAGE_CHILDREN) - processeur};
    if (processus.exitStatus() != QProcess::NormalExit || processus.exitCode() != 0)
        std::fprintf(stderr, "%s a échoué (%d)\n", qPrintable(programme), processus.exitCode());
    return mesure;
}

// The fair peer of the split: qpdf writing the same two-page letters. glibc
// gives memory back to the system (trims the heap) as qpdf frees it after
// each file, which costs qpdf much of its time here: measured both with
// glibc's default (trimming on) and with trimming off.
Mesure mesurerQpdf(const QString& source, const QString& dossier, bool trimmage)
{
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    // Only the run with trimming off gets this tunable. The other inherits the environment
    // unchanged.
    if (!trimmage)
        environnement.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.trim_threshold=1099511627776"));
    // --split-pages=2 puts pages in pairs, matching the two-page letters. qpdf fills in the %d.
    return mesurerProgramme(QStringLiteral("qpdf"),
                            {QStringLiteral("--split-pages=2"), source, dossier + QStringLiteral("/courrier-%d.pdf")},
                            dossier, environnement);
}

// Poppler's page split, one page per file (it writes no other way).
Mesure mesurerPdfseparate(const QString& source, const QString& dossier)
{
    return mesurerProgramme(QStringLiteral("pdfseparate"), {source, dossier + QStringLiteral("/page-%d.pdf")}, dossier);
}

// Runs in this process, so it uses RUSAGE_SELF. The clock includes opening the source PDF. The
// number of paths returned, one per letter written, goes out through courriers.
Mesure mesurerDecoupage(const QString& source, const QString& dossier, qsizetype* courriers)
{
    QDir(dossier).removeRecursively();
    QDir().mkpath(dossier);
    const double processeur = secondesProcesseur(RUSAGE_SELF);
    QElapsedTimer chrono;
    chrono.start();
    PDFFichier pdf(source);
    *courriers = pdf.decouperSurPhrase(dossier, PHRASE, true, nullptr).size();
    return Mesure{chrono.nsecsElapsed() / 1e9, secondesProcesseur(RUSAGE_SELF) - processeur};
}

// The rule over every contact for every letter, for comparison.
int regleSimple(const QList<Destinataire*>& livre, const QString& texte)
{
    // A contact is a candidate only if every key is non-empty and found in the text, ignoring
    // case. A contact with no keys passes. Among candidates the highest similarity wins; ties keep
    // the earlier contact because of the strict comparison. Returns -1 when there is no candidate.
    int meilleur = -1;
    double scoreMeilleur = 0;
    for (int i = 0; i < livre.size(); ++i) {
        const QStringList cles = AssociationContacts::cles(*livre.at(i));
        bool candidat = true;
        for (const QString& cle : cles)
            candidat = candidat && !cle.isEmpty() && texte.contains(cle, Qt::CaseInsensitive);
        if (!candidat)
            continue;
        const double score = similarite(livre.at(i)->toStringAdresse(), texte, false);
        if (meilleur < 0 || score > scoreMeilleur) {
            meilleur = i;
            scoreMeilleur = score;
        }
    }
    return meilleur;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("pages"), QStringLiteral("batch sizes"), QStringLiteral("liste"),
                       QStringLiteral("1000,2000,4000")});
    options.addOption({QStringLiteral("lettres"), QStringLiteral("letters to associate"), QStringLiteral("n"),
                       QStringLiteral("1000")});
    options.addOption({QStringLiteral("contacts"), QStringLiteral("address book size"), QStringLiteral("n"),
                       QStringLiteral("10000")});
    options.addOption({QStringLiteral("tours"), QStringLiteral("runs per measure (median)"), QStringLiteral("n"),
                       QStringLiteral("3")});
    options.process(application);
    // A zero, negative or non-numeric value gives 1 run.
    const int tours = std::max(1, options.value(QStringLiteral("tours")).toInt());

    // The trace log would time the disk, not the work.
    Trace::setActive(false);
    // Holds every batch and output; it is removed when main returns.
    QTemporaryDir travail;
    std::printf("Découpage sur la phrase (courriers de deux pages), médiane de %d tours ; %s\n", tours,
                ChargeMachine::texte().constData());
    std::printf("temps mural, et entre crochets temps processeur (utilisateur + système), en secondes ;\n"
                "qpdf --split-pages=2 écrit les mêmes courriers de deux pages, avec le rendu de mémoire au système\n"
                "de glibc (trim) tel quel puis coupé ; pdfseparate (Poppler) écrit une page par fichier\n");
    std::printf("%7s %9s %20s %20s %20s %20s %18s %13s %13s\n", "pages", "courriers", "qpdf trim", "qpdf sans trim",
                "pdfseparate", "découpe", "µs/page", "/qpdf trim", "/sans trim");
    // Microseconds per page of the split, one entry per batch size, compared across sizes at the
    // end.
    std::vector<double> parPage;
    std::vector<double> parPageProcesseur;
    for (const QString& texte : options.value(QStringLiteral("pages")).split(u',', Qt::SkipEmptyParts)) {
        const int pages = texte.toInt();
        // Each batch is written once, outside the timed runs.
        const QString source = travail.filePath(QStringLiteral("lot-%1.pdf").arg(pages));
        if (!ecrireLot(source, lot(pages))) {
            std::fprintf(stderr, "impossible d'écrire %s\n", qPrintable(source));
            return 1;
        }
        std::vector<double> qpdf, qpdfProcesseur, brut, brutProcesseur, separe, separeProcesseur, decoupe,
            decoupeProcesseur;
        qsizetype courriers = 0;
        // Every round runs the four programs in the same order. Both qpdf runs reuse one folder,
        // which mesurerProgramme empties first.
        for (int t = 0; t < tours; ++t) {
            const Mesure q = mesurerQpdf(source, travail.filePath(QStringLiteral("qpdf")), true);
            const Mesure b = mesurerQpdf(source, travail.filePath(QStringLiteral("qpdf")), false);
            const Mesure p = mesurerPdfseparate(source, travail.filePath(QStringLiteral("pdfseparate")));
            const Mesure d = mesurerDecoupage(source, travail.filePath(QStringLiteral("courriers")), &courriers);
            qpdf.push_back(q.murale);
            qpdfProcesseur.push_back(q.processeur);
            brut.push_back(b.murale);
            brutProcesseur.push_back(b.processeur);
            separe.push_back(p.murale);
            separeProcesseur.push_back(p.processeur);
            decoupe.push_back(d.murale);
            decoupeProcesseur.push_back(d.processeur);
        }
        const double q = mediane(qpdf), qp = mediane(qpdfProcesseur);
        const double b = mediane(brut), bp = mediane(brutProcesseur);
        const double p = mediane(separe), pp = mediane(separeProcesseur);
        const double d = mediane(decoupe), dp = mediane(decoupeProcesseur);
        // Example: a median of 0.5 s for 1000 pages gives 500 µs per page.
        parPage.push_back(d / pages * 1e6);
        parPageProcesseur.push_back(dp / pages * 1e6);
        // The last two ratio pairs are split time over qpdf time; below 1 the split is faster.
        std::printf("%7d %9lld %9.3f [%7.3f] %9.3f [%7.3f] %9.3f [%7.3f] %9.3f [%7.3f] %7.1f [%7.1f] %5.2f [%5.2f] "
                    "%5.2f [%5.2f]\n",
                    pages, static_cast<long long>(courriers), q, qp, b, bp, p, pp, d, dp, parPage.back(),
                    parPageProcesseur.back(), d / q, dp / qp, d / b, dp / bp);
        std::fflush(stdout);
    }
    // Slowest over fastest. For example, 480 and 520 µs per page give 1.08. A value near 1 means
    // the time per page does not grow with the batch.
    auto ecart = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end());
    };
    // Guards the empty case, where max_element would return end.
    if (!parPage.empty())
        std::printf("écart du temps par page (plus lent / plus rapide) : %.2f× [%.2f×]\n\n", ecart(parPage),
                    ecart(parPageProcesseur));

    // Association: one-page letters, each addressed to a contact of the book
    // (one in ten to nobody in it).
    const int lettres = options.value(QStringLiteral("lettres")).toInt();
    const int nombreContacts = options.value(QStringLiteral("contacts")).toInt();
    // A separate seed, so the association part does not depend on how many batches ran before it.
    QRandomGenerator hasard(11);
    // Owns the contacts. livre holds raw pointers into it and stays valid until main returns.
    std::vector<std::unique_ptr<Destinataire>> contacts;
    QList<Destinataire*> livre;
    std::vector<Personne> personnes;
    for (int i = 0; i < nombreContacts; ++i) {
        personnes.push_back(personne(hasard, i));
        auto d = std::make_unique<Destinataire>();
        d->setType(2);
        d->setPrenom(personnes.back().prenom);
        d->setNom(personnes.back().nom);
        d->setAdresseL1(personnes.back().adresse);
        d->setCp(personnes.back().cp);
        d->setCommune(personnes.back().commune);
        livre << d.get();
        contacts.push_back(std::move(d));
    }
    Lot courriers;
    for (int i = 0; i < lettres; ++i) {
        // Every tenth letter (i = 9, 19, …) gets a freshly drawn person rather than one taken from
        // personnes.
        const Personne p = i % 10 == 9 ? personne(hasard, nombreContacts + i)
                                       : personnes.at(size_t(hasard.bounded(nombreContacts)));
        courriers.pages << pageCourrier({p.prenom + u' ' + p.nom.toUpper(), p.adresse, p.cp + u' ' + p.commune},
                                        PHRASE, QStringLiteral("Madame, Monsieur,"));
    }
    const QString batch = travail.filePath(QStringLiteral("lettres.pdf"));
    const QString dossierCourriers = travail.filePath(QStringLiteral("association"));
    // The split writes its files into this folder.
    QDir().mkpath(dossierCourriers);
    if (!ecrireLot(batch, courriers))
        return 1;
    // Split once, untimed. Every round associates the same paths.
    const QStringList chemins = PDFFichier(batch).decouperSurPhrase(dossierCourriers, PHRASE, true, nullptr);

    std::vector<double> mesures;
    int associees = 0;
    for (int t = 0; t < tours; ++t) {
        // A fresh model each round, with envelopes holding an empty Destinataire, so each round
        // starts unassociated.
        ModelListeOperation preparations;
        for (const QString& chemin : chemins) {
            auto* operation = new Operation(nullptr);
            operation->setEnveloppe(new Enveloppe(10, 0, nullptr, Destinataire(), chemin, QStringList(),
                                                  MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), 10),
                                    true);
            preparations.ajouterOperation(operation);
        }
        QElapsedTimer chrono;
        chrono.start();
        AssociationContacts::associerTout(&preparations, livre, nullptr, dossierCourriers);
        mesures.push_back(chrono.nsecsElapsed() / 1e9);
        associees = 0;
        // A letter counts as associated when its original recipient now has a name. Only the last
        // round's count is printed.
        for (int i = 0; i < preparations.rowCount(); ++i)
            associees += preparations.getOperation(i)->getEnveloppe()->getDestinataireOriginal()->getNom().isEmpty() ? 0 : 1;
    }
    std::printf("Association de %d courriers à %d contacts (lecture des zones comprise) : %.3f s, %d associés\n",
                int(chemins.size()), nombreContacts, mediane(mesures), associees);

    // Reference: the zone texts alone, and the rule over every contact.
    QStringList textes;
    const ParametresPoppler parametres;
    QElapsedTimer chrono;
    chrono.start();
    // Reads page 0 of each letter's file, timed alone, to show what zone reading weighs in the
    // association time.
    for (const QString& chemin : chemins)
        textes << PDFFichier(chemin).textePage(0);
    const double lecture = chrono.nsecsElapsed() / 1e9;
    chrono.restart();
    int simples = 0;
    // Counts the letters for which the rule finds a contact.
    for (const QString& texte : textes)
        simples += regleSimple(livre, texte) >= 0 ? 1 : 0;
    std::printf("  dont lecture des zones : %.3f s ; règle contact par contact (sans lecture) : %.3f s, %d associés\n",
                lecture, chrono.nsecsElapsed() / 1e9, simples);
    // A run takes minutes: the load at its end too.
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
