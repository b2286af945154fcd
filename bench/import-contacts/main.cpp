// The contact import and the address book's search at the sizes of a large
// office, offscreen, every figure in one run:
//   - the import run (DialogImport::importerFichierDynamique into the session's
//     model, which the address book shows) of a 100,000-row CSV and of a
//     65,535-contact XLS, each beside the bare read of the same file and beside
//     the same work without the dialog (rows turned into contacts and appended
//     with the model's signals blocked, no progress window); then 50,000,
//     100,000 and 200,000 CSV rows;
//   - the address book's search over 100,000 contacts: the first keystroke
//     right after an import, then "dupont lyon" typed key by key and erased,
//     each keystroke timed until the proxy has settled, beside a plain sort
//     and filter proxy running the same expression;
//   - the search in the order of a login: the contacts loaded from the
//     session's store first, then the address book (or the composition
//     wizard's recipient page) connected, then "dupont lyon" typed for the
//     first time: its first keystroke and its slowest.
//   build/bin/bench-import-contacts [--tours 5] [--recherche-seule] [--sans-reference]
#include "../ChargeMachine.h"
#include "../PlateformeEcran.h"
#include "../Mediane.h"
#include "../NomsContacts.h"

#include "DossierEcrans.h"
#include "TrelSansOperateur.h"
#include "MotDePasseTest.h"

#include "DialogCarnetAdresses.h"
#include "DialogImport.h"
#include "Images.h"
#include "PageDestinataire.h"
#include "ProxyRechercheContacts.h"
#include "Trel.h"

#include "contacts/FichierContactCSV.h"
#include "contacts/FichierContactXLS.h"
#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// The header's eleven column names, joined with ';' as the first line of each generated CSV;
// nomsMapping names the same columns, so every mapped field finds its column in these files.
const QStringList ENTETE = {QStringLiteral("Civilité"),    QStringLiteral("Nom"),     QStringLiteral("Prénom"),
                            QStringLiteral("Entreprise"),  QStringLiteral("Adresse"), QStringLiteral("Code postal"),
                            QStringLiteral("Commune"),     QStringLiteral("Pays"),    QStringLiteral("Email"),
                            QStringLiteral("Téléphone"),   QStringLiteral("Fax")};

using namespace NomsContacts;

QByteArray csv(int lignes)
{
    QString texte = ENTETE.join(u';') + u'\n';
    // About 150 characters per row are reserved up front so that appending rows does not keep
    // reallocating; a longer row still works, the string just grows.
    texte.reserve(lignes * 150);
    for (int i = 0; i < lignes; ++i) {
        // The commune index is i / NOMS.size(), so the commune moves on only once per full cycle
        // of surnames, and each surname meets a different commune on each cycle rather than a
        // fixed one.
        const QStringList ligne = {
            i % 2 ? QStringLiteral("Mme") : QStringLiteral("M."),
            NOMS.at(i % NOMS.size()) + u' ' + QString::number(i),
            PRENOMS.at(i % PRENOMS.size()),
            QStringLiteral("Société %1").arg(i % 5000),
            QStringLiteral("%1 rue de la République").arg(i % 200 + 1),
            QString::number(10000 + i % 85000),
            COMMUNES.at((i / NOMS.size()) % COMMUNES.size()),
            QStringLiteral("France"),
            QStringLiteral("contact%1@exemple.fr").arg(i),
            QStringLiteral("06%1").arg(i % 100000000, 8, 10, QLatin1Char('0')),
            QString::number(33100000000LL + i)};
        texte += ligne.join(u';') + u'\n';
    }
    // Converted to UTF-8 once at the end, since the header and the company names carry accented
    // characters.
    return texte.toUtf8();
}

// False when the file cannot be opened or the write comes up short; the caller then aborts.
bool ecrire(const QString& chemin, const QByteArray& octets)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly) && fichier.write(octets) == octets.size();
}

// Processor time of the whole process, in milliseconds.
double tempsProcesseurMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Seconds and nanoseconds are folded into milliseconds: 1 s and 500000 ns give 1000.5 ms. The
    // clock counts every thread of the process, so this figure can exceed the wall time when
    // threads work in parallel.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Mesure
{
    // Medians in milliseconds; chronometrer fills both fields.
    double mur = 0;       // wall time, ms
    double processeur = 0; // processor time, ms
};

// Medians of `tours` runs of `travail`; `avant` runs untimed before each.
Mesure chronometrer(int tours, const std::function<void()>& avant, const std::function<void()>& travail)
{
    // `avant` runs outside the timed window, so emptying the model is never counted. The wall and
    // processor medians are taken separately, so with tours = 5 each is the third-smallest of its
    // own five values, possibly from different runs.
    std::vector<double> murs;
    std::vector<double> processeurs;
    for (int t = 0; t < tours; ++t) {
        avant();
        const double debutProcesseur = tempsProcesseurMs();
        QElapsedTimer chrono;
        chrono.start();
        travail();
        murs.push_back(double(chrono.nsecsElapsed()) / 1e6);
        processeurs.push_back(tempsProcesseurMs() - debutProcesseur);
    }
    return {mediane(murs), mediane(processeurs)};
}

QByteArray texteMesure(const Mesure& m)
{
    // Rounded to whole milliseconds, for example "1234 ms [1500 ms]".
    return QByteArray::number(m.mur, 'f', 0) + " ms [" + QByteArray::number(m.processeur, 'f', 0) + " ms]";
}

// The mapping's names for a header: each field's name is the header's column.
QStringList nomsMapping(const QString& suffixe)
{
    // The 17 entries follow the field order listed below, and an empty string leaves that field
    // unmapped. The suffix is appended to every name, so the XLS case's " 1" turns "Nom" into "Nom
    // 1". The Pays column gets no field here.
    const auto n = [&](const char* nom) { return QString::fromUtf8(nom) + suffixe; };
    // Numero, Categorie, Civilite, Nom, Prenom, Entreprise, Fonction, AdresseL1, AdresseL2, ComplementNom,
    // ComplementAdresse, CodePostal, Commune, Email, TelPrincipal, TelSecondaire, Fax.
    return {QString(),        QString(),        n("Civilité"),    n("Nom"),     n("Prénom"), n("Entreprise"),
            QString(),        n("Adresse"),     QString(),        QString(),    QString(),   n("Code postal"),
            n("Commune"),     n("Email"),       n("Téléphone"),   QString(),    n("Fax")};
}

void importerDynamique(DialogImport& dialogue, const QString& fichier, const QStringList& n)
{
    // The positional n[0] to n[16] must stay in nomsMapping's order, and ";" matches the separator
    // csv() writes.
    dialogue.importerFichierDynamique(fichier, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10],
                                      n[11], n[12], n[13], n[14], n[15], n[16], QStringLiteral(";"));
}

std::unique_ptr<FichierContact> ouvrir(const QString& fichier)
{
    // The reader is chosen by a case-sensitive ".xls" ending; anything else is read as
    // ';'-separated CSV. An open failure aborts, so callers never get an unopened reader.
    std::unique_ptr<FichierContact> lecteur;
    if (fichier.endsWith(QLatin1String(".xls")))
        lecteur = std::make_unique<FichierContactXLS>(fichier);
    else
        lecteur = std::make_unique<FichierContactCSV>(fichier, QStringLiteral(";"));
    if (!lecteur->ouvrir())
        qFatal("ouverture impossible : %s", qPrintable(fichier));
    return lecteur;
}

qsizetype lectureNue(const QString& fichier)
{
    // Only counts rows, building no contacts: it is the baseline for the file-reading share of an
    // import. The caller ignores the count.
    auto lecteur = ouvrir(fichier);
    lecteur->lireEntete();
    qsizetype lignes = 0;
    while (!lecteur->estTermine()) {
        lecteur->lireLigne();
        ++lignes;
    }
    return lignes;
}

// The import's work without the dialog: the same links, rows turned into
// contacts and appended with the model's signals blocked, one reset.
void importSansDialogue(DialogImport& dialogue, const QString& fichier, const QStringList& n,
                        ModelListeContact* modele)
{
    // The file, then its headers, then the matching of all items set up the dialog's column links
    // that creerDestinataire relies on in the loop below.
    dialogue.setFichier(fichier);
    dialogue.chargerEntetes(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13],
                            n[14], n[15], n[16], QStringLiteral(";"));
    dialogue.on_MatchTransfertAllItems();
    auto lecteur = ouvrir(fichier);
    lecteur->lireEntete();
    QList<Destinataire*> contacts;
    while (!lecteur->estTermine()) {
        Destinataire* contact = dialogue.creerDestinataire(lecteur->lireLigne());
        // Empty contacts are deleted on the spot; only non-empty ones reach the model, so the row
        // count can fall short of the file's rows.
        if (contact->estVide())
            delete contact;
        else
            contacts.append(contact);
    }
    {
        // With the model's signals blocked, views hear nothing per append. The blocker's scope
        // must end before rafraichir, or that refresh would be silenced too.
        const QSignalBlocker blocage(modele);
        for (Destinataire* contact : contacts)
            modele->ajouterContact(contact);
    }
    modele->rafraichir();
}

void attendreRepos()
{
    // Two passes, so that events posted while the first pass ran, such as a queued refresh, are
    // handled before the clock stops.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Each keystroke of "dupont lyon" typed then erased, in milliseconds until
// the proxy has settled and the view has had its events.
std::vector<double> frappes(const std::function<void(int, bool)>& frapper, int longueur)
{
    // For 2 × longueur steps, the first half types character i and the second half erases, passing
    // 2L−1−i. With L = 11, step 11 passes 10 and step 21 passes 0, so the index always equals the
    // length of the text left after the backspace.
    std::vector<double> temps;
    for (int i = 0; i < 2 * longueur; ++i) {
        QElapsedTimer chrono;
        chrono.start();
        frapper(i < longueur ? i : 2 * longueur - 1 - i, i < longueur);
        attendreRepos();
        temps.push_back(double(chrono.nsecsElapsed()) / 1e6);
    }
    return temps;
}

std::vector<double> medianeParFrappe(const std::vector<std::vector<double>>& tours)
{
    // This is the median at each keystroke position across runs, assuming every run is as long as
    // the first. No runs give an empty result.
    std::vector<double> resultat;
    for (size_t i = 0; !tours.empty() && i < tours.front().size(); ++i) {
        std::vector<double> valeurs;
        for (const auto& tour : tours)
            valeurs.push_back(tour[i]);
        resultat.push_back(mediane(valeurs));
    }
    return resultat;
}

void imprimerFrappes(const char* titre, const QString& recherche, const std::vector<double>& temps)
{
    // Each prefix is printed beside its time, with a line break after every sixth entry. An erase
    // step shows the text left after it; for example, step 11 of "dupont lyon" prints "dupont
    // lyo".
    std::printf("%s\n  ", titre);
    const int longueur = int(recherche.size());
    for (int i = 0; i < 2 * longueur; ++i) {
        const QString saisie = i < longueur ? recherche.left(i + 1) : recherche.left(2 * longueur - 1 - i);
        std::printf("\"%s\" %.1f%s", qPrintable(saisie), temps[size_t(i)], i + 1 < 2 * longueur ? ", " : "\n");
        if (i % 6 == 5)
            std::printf("\n  ");
    }
    std::printf("  max %.1f ms, median %.1f ms\n", *std::max_element(temps.begin(), temps.end()), mediane(temps));
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("tours"), QStringLiteral("runs per figure (median)"), QStringLiteral("n"),
                       QStringLiteral("5")});
    options.addOption({QStringLiteral("recherche-seule"), QStringLiteral("the search figures only")});
    options.addOption({QStringLiteral("sans-reference"), QStringLiteral("without the plain proxy's figures")});
    options.addHelpOption();
    options.process(application);
    // Clamped to at least one run, so every median and max_element below has values. A non-numeric
    // value reads as 0 and becomes 1.
    const int tours = std::max(1, options.value(QStringLiteral("tours")).toInt());
    std::printf("%s\n%s\n", ChargeMachine::texte().constData(), PlateformeEcran::texte().constData());

    DossierEcrans dossier;
    // Every import and screen below shares this session's single contact model.
    if (!ouvrirSansOperateur(dossier, QStringLiteral("abonne@exemple.fr")))
        qFatal("fenêtre principale impossible");
    Trel* fenetre = Trel::instance();
    Session* session = Trel::getSession();
    ModelListeContact* modele = session->getContacts();

    DialogCarnetAdresses* carnet = fenetre->getDialogCarnetAdresses();

    // The three CSV files are written once, then reused by every case, and removed with the
    // temporary folder when the program ends.
    QTemporaryDir fichiers;
    const auto cheminCsv = [&](int lignes) { return fichiers.filePath(QStringLiteral("contacts-%1.csv").arg(lignes)); };
    for (int lignes : {50000, 100000, 200000}) {
        if (!ecrire(cheminCsv(lignes), csv(lignes)))
            qFatal("écriture impossible");
    }
    const QString recherche = QStringLiteral("dupont lyon");
    // "dupont lyon" has 11 characters, so each typed-then-erased series has 22 keystrokes.
    const int longueur = int(recherche.size());

    // The order of a login: the session loads its contact store, then the
    // screens connect their proxies; nothing of the search was made before.
    // Measured before the address book below meets the model.
    {
        // A save location with contact saving on lets sauverContacts write the store that
        // chargerContacts reloads at each run below.
        session->setEmplacementSauvegarde(fichiers.filePath(QStringLiteral("sauvegarde")));
        session->setSauverContacts(true);
        {
            // This loading dialog is scoped, so it is gone before any screen connects.
            DialogImport chargement(nullptr, modele, QString());
            chargement.initialiser();
            importSansDialogue(chargement, cheminCsv(100000), nomsMapping(QString()), modele);
        }
        session->sauverContacts();
        // Counted after the load, so empty rows skipped by the import do not count.
        const int nombreContacts = modele->rowCount();
        struct Ecran
        {
            const char* nom;
            // connecter builds the screen into the pointer it is given, shows it, and returns its
            // search field. The pointer owns the screen, so the screen is destroyed at the end of
            // each run.
            std::function<QLineEdit*(std::unique_ptr<QWidget>&)> connecter;
        };
        const Ecran ecrans[] = {
            {"address book",
             [](std::unique_ptr<QWidget>& ecran) {
                 auto* dialogue = new DialogCarnetAdresses(nullptr);
                 // Ownership passes to `ecran` before initialiser runs.
                 ecran.reset(dialogue);
                 dialogue->initialiser();
                 dialogue->show();
                 return dialogue->getUi().lineEditRecherche;
             }},
            {"composition wizard's recipient page",
             [](std::unique_ptr<QWidget>& ecran) {
                 auto* page = new PageDestinataire(nullptr);
                 ecran.reset(page);
                 page->initialiser(QString());
                 page->show();
                 return page->getUi().lineEditRecherche;
             }},
        };
        std::printf("Search in the order of a login over %d contacts: the store loaded, then the screen connected, "
                    "then \"%s\" typed for the first time (median of %d runs; worst in brackets)\n",
                    nombreContacts, qPrintable(recherche), tours);
        for (const Ecran& ecran : ecrans) {
            std::vector<double> connexions;
            std::vector<double> premieres;
            std::vector<double> pires;
            for (int t = 0; t < tours; ++t) {
                // Each run empties the model and reloads the store, so the new screen meets
                // freshly loaded contacts and nothing left over from the previous run's search.
                modele->detruireContacts();
                attendreRepos();
                session->chargerContacts();
                attendreRepos();
                std::unique_ptr<QWidget> fenetreEcran;
                QElapsedTimer chrono;
                chrono.start();
                // The connection time includes showing the screen and the events that follow it.
                QLineEdit* saisieEcran = ecran.connecter(fenetreEcran);
                attendreRepos();
                connexions.push_back(double(chrono.nsecsElapsed()) / 1e6);
                saisieEcran->setFocus();
                double pire = 0;
                for (int i = 0; i < longueur; ++i) {
                    chrono.restart();
                    QTest::keyClick(saisieEcran, recherche.at(i).toLatin1());
                    attendreRepos();
                    const double ms = double(chrono.nsecsElapsed()) / 1e6;
                    if (i == 0)
                        premieres.push_back(ms);
                    // `pire` is the slowest of the 11 keystrokes, and the first keystroke is also
                    // kept on its own.
                    pire = std::max(pire, ms);
                }
                pires.push_back(pire);
            }
            std::printf("  %s: connection (the screen shown) %.1f ms [%.1f]; first keystroke %.1f ms [%.1f]; "
                        "slowest keystroke %.1f ms [%.1f]\n",
                        ecran.nom, mediane(connexions), *std::max_element(connexions.begin(), connexions.end()),
                        mediane(premieres), *std::max_element(premieres.begin(), premieres.end()), mediane(pires),
                        *std::max_element(pires.begin(), pires.end()));
        }
        std::printf("  %s\n", ChargeMachine::texte().constData());
        std::fflush(stdout);
        // Saving is turned off and the model emptied, so the import figures below start empty and
        // never write the store.
        session->setSauverContacts(false);
        modele->detruireContacts();
        attendreRepos();
    }

    // The main window's address book is set up only now, after the login-order figures, so those
    // figures ran before it met the model.
    carnet->initialiser();
    carnet->show();
    attendreRepos();
    const QString cheminXls = fichiers.filePath(QStringLiteral("contacts-65535.xls"));
    // Skipped with --recherche-seule. Any non-zero return, including a failure to start python3,
    // aborts.
    if (!options.isSet(QStringLiteral("recherche-seule")) && QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(QUORVANE_GENERATEUR_CLASSEUR), cheminXls, QStringLiteral("65536"),
                           QStringLiteral("1")})
        != 0)
        qFatal("le classeur n'a pas pu être écrit (python3-xlwt)");

    const bool rechercheSeule = options.isSet(QStringLiteral("recherche-seule"));
    if (!rechercheSeule)
        std::printf("Contact import, median of %d runs: wall time [processor time]; the address book shown, "
                    "offscreen\n",
                    tours);
    // One dialog, parented to the address book, is reused for every case and size.
    DialogImport dialogue(carnet, modele, QString());
    dialogue.initialiser();
    const auto vider = [&]() {
        modele->detruireContacts();
        attendreRepos();
    };
    struct Cas
    {
        const char* nom;
        QString fichier;
        QString suffixe;
    };
    const Cas cas[] = {{"CSV 100,000 rows", cheminCsv(100000), QString()},
                       {"XLS 65,535 contacts", cheminXls, QStringLiteral(" 1")}};
    for (const Cas& c : cas) {
        if (rechercheSeule)
            break;
        const QStringList noms = nomsMapping(c.suffixe);
        // The bare read has no untimed setup, while both imports empty the model first. The
        // printed rowCount comes from the last timed run with the dialog. The ratio is the
        // dialog's cost over the same work without it: 1500 ms against 1000 ms prints 1.50.
        const Mesure nue = chronometrer(tours, [] {}, [&] { lectureNue(c.fichier); });
        const Mesure sans = chronometrer(tours, vider, [&] {
            importSansDialogue(dialogue, c.fichier, noms, modele);
            attendreRepos();
        });
        const Mesure avec = chronometrer(tours, vider, [&] {
            importerDynamique(dialogue, c.fichier, noms);
            attendreRepos();
        });
        std::printf("  %s: import run %s, %d contacts; bare read %s; the same work without the dialog %s; "
                    "run / without %.2f [%.2f]\n",
                    c.nom, texteMesure(avec).constData(), modele->rowCount(), texteMesure(nue).constData(),
                    texteMesure(sans).constData(), avec.mur / sans.mur, avec.processeur / sans.processeur);
    }

    if (!rechercheSeule)
        std::printf("Linearity of the CSV import run\n");
    // base.mur is 0 only before the first size, so base takes the 50,000-row figures, and each
    // size is then divided by them; a linear run prints about 4.00 x at 200,000 rows.
    Mesure base;
    for (int lignes : {50000, 100000, 200000}) {
        if (rechercheSeule)
            break;
        const Mesure avec = chronometrer(tours, vider, [&] {
            importerDynamique(dialogue, cheminCsv(lignes), nomsMapping(QString()));
            attendreRepos();
        });
        if (base.mur == 0)
            base = avec;
        std::printf("  %6d rows: import run %s, %.2f x [%.2f x] the 50,000-row time\n", lignes,
                    texteMesure(avec).constData(), avec.mur / base.mur, avec.processeur / base.processeur);
    }

    // The search over 100,000 contacts.
    vider();
    // This import leaves the model filled for the count printed just below.
    importerDynamique(dialogue, cheminCsv(100000), nomsMapping(QString()));
    attendreRepos();
    QLineEdit* saisie = carnet->getUi().lineEditRecherche;
    saisie->setFocus();
    saisie->clear();
    attendreRepos();
    std::printf("Address book search over %d contacts (the dialog, key by key)\n", modele->rowCount());
    // The first keystroke right after an import: nothing of the search is
    // ready yet but what the import itself made.
    std::vector<double> premieres;
    for (int t = 0; t < tours; ++t) {
        // Every cold run re-imports, times the first character alone, then erases it so the field
        // is empty again.
        vider();
        importerDynamique(dialogue, cheminCsv(100000), nomsMapping(QString()));
        attendreRepos();
        QElapsedTimer chrono;
        chrono.start();
        QTest::keyClick(saisie, recherche.at(0).toLatin1());
        attendreRepos();
        premieres.push_back(double(chrono.nsecsElapsed()) / 1e6);
        QTest::keyClick(saisie, Qt::Key_Backspace);
        attendreRepos();
    }
    std::printf("  first keystroke after an import (\"%s\", cold): median %.1f ms, worst %.1f ms of %d runs\n",
                qPrintable(recherche.left(1)), mediane(premieres), *std::max_element(premieres.begin(), premieres.end()),
                tours);
    std::vector<std::vector<double>> tousRapides;
    std::vector<double> acceptees;
    for (int t = 0; t < tours; ++t) {
        // Each series ends with the field empty again. acceptees records the proxy's rows once the
        // whole text is typed, and only the first run's value is printed.
        const std::vector<double> temps = frappes(
            [&](int i, bool tape) {
                if (tape)
                    QTest::keyClick(saisie, recherche.at(i).toLatin1());
                else
                    QTest::keyClick(saisie, Qt::Key_Backspace);
                if (i == longueur - 1 && tape)
                    acceptees.push_back(carnet->getProxy()->rowCount());
            },
            longueur);
        tousRapides.push_back(temps);
    }
    const std::vector<double> rapide = medianeParFrappe(tousRapides);
    imprimerFrappes("  the address book (median of runs per keystroke)", recherche, rapide);
    std::printf("  slowest keystroke %.1f ms, first keystroke after an import %.1f ms (medians of %d runs; %s)\n",
                *std::max_element(rapide.begin(), rapide.end()), mediane(premieres), tours,
                ChargeMachine::texte().constData());
    std::printf("  rows shown for \"%s\": %.0f\n", qPrintable(recherche), acceptees.empty() ? 0.0 : acceptees.front());

    // With --sans-reference, the run stops before the plain proxy's figures.
    if (options.isSet(QStringLiteral("sans-reference")))
        return 0;
    // A plain proxy with the expression, over the same model, shown in a table.
    QSortFilterProxyModel simple;
    simple.setSourceModel(modele);
    // A dynamic, case-insensitive filter on the model's search column, with the table sorted on
    // column 1, so the plain proxy pays for sorting as well as filtering.
    simple.setDynamicSortFilter(true);
    simple.setSortCaseSensitivity(Qt::CaseInsensitive);
    simple.setFilterCaseSensitivity(Qt::CaseInsensitive);
    simple.setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
    QTableView table;
    table.setModel(&simple);
    table.setSortingEnabled(true);
    table.sortByColumn(1, Qt::AscendingOrder);
    table.resize(600, 400);
    table.show();
    attendreRepos();
    std::vector<std::vector<double>> tousSimples;
    int accepteesSimple = 0;
    for (int t = 0; t < tours; ++t) {
        const std::vector<double> temps = frappes(
            [&](int i, bool tape) {
                // This uses the same expression builder as the address book. left(i + 1) while
                // typing and left(i) while erasing give exactly the text in the field at that
                // step.
                simple.setFilterRegularExpression(
                    ProxyRechercheContacts::expressionRecherche(recherche.left(tape ? i + 1 : i)));
                if (i == longueur - 1 && tape)
                    accepteesSimple = simple.rowCount();
            },
            longueur);
        tousSimples.push_back(temps);
    }
    const std::vector<double> plain = medianeParFrappe(tousSimples);
    imprimerFrappes("  a plain sort and filter proxy with the same expression (median of runs per keystroke)",
                    recherche, plain);
    std::printf("  rows shown for \"%s\": %d\n", qPrintable(recherche), accepteesSimple);
    // The speed-up is the plain proxy's median over the address book's, each taken over its 22
    // per-keystroke medians: 40 ms against 8 ms prints 5.0x.
    std::printf("  median speed-up %.1fx\n", mediane(plain) / mediane(rapide));
    return 0;
}
