// Reader benchmark of the contact files.
//
// Generates, in a temporary folder, contact workbooks of 65,000 rows with 11,
// 22 and 44 columns (python3-xlwt) and CSV files of 100,000, 200,000 and
// 400,000 contacts, then reads each one whole: the .xls with our reader and
// with FreeXL, the CSV with ours and with Python's csv module. Every read runs in a fresh child process, so
// that both readers start from the same state (no memory left warm by an
// earlier read), and the two readers take turns, so that both meet the same
// load of the machine; the figures are the median and the best of the runs.
// Each read is timed from opening the file to freeing everything the reader
// built. The CSV files are also read by Python's csv module, taking turns with
// ours. The last lines give the figures as the README quotes them.

#include "../ChargeMachine.h"

#include "contacts/FichierContactCSV.h"
#include "contacts/FichierContactXLS.h"

#include <freexl.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Reads per measure: the machine is shared, and a single slow read must not
// move the median.
constexpr int kEssais = 9;

// One read, in this process; returns the elapsed time in nanoseconds and a
// figure computed from every cell, so that nothing is optimised away.
template<typename Lecteur, typename... Arguments>
qint64 lireFichierContact(qint64& controle, const Arguments&... arguments)
{
    QElapsedTimer chrono;
    chrono.start();
    {
        Lecteur fichier(arguments...);
        if (!fichier.ouvrir())
            return -1;
        controle = fichier.lireEntete().size();
        while (!fichier.estTermine()) {
            const QStringList ligne = fichier.lireLigne();
            for (const QString& champ : ligne)
                controle += champ.size();
        }
    }
    return chrono.nsecsElapsed();
}

qint64 lireAvecFreeXl(const QByteArray& chemin, qint64& controle)
{
    QElapsedTimer chrono;
    chrono.start();
    const void* classeur = nullptr;
    if (freexl_open(chemin.constData(), &classeur) != FREEXL_OK) {
        freexl_close(classeur);
        return -1;
    }
    unsigned int lignes = 0;
    unsigned short colonnes = 0;
    freexl_select_active_worksheet(classeur, 0);
    freexl_worksheet_dimensions(classeur, &lignes, &colonnes);
    controle = 0;
    for (unsigned int l = 0; l < lignes; ++l)
        for (unsigned short c = 0; c < colonnes; ++c) {
            FreeXL_CellValue valeur;
            if (freexl_get_cell_value(classeur, l, c, &valeur) != FREEXL_OK)
                continue;
            if (valeur.type == FREEXL_CELL_TEXT || valeur.type == FREEXL_CELL_SST_TEXT)
                controle += qint64(std::strlen(valeur.value.text_value));
            else
                controle += valeur.type;
        }
    freexl_close(classeur);
    return chrono.nsecsElapsed();
}

int mesurer(const QString& lecteur, const QString& chemin)
{
    qint64 controle = 0;
    qint64 duree = -1;
    if (lecteur == QLatin1String("xls")) {
        duree = lireFichierContact<FichierContactXLS>(controle, chemin);
    } else if (lecteur == QLatin1String("csv")) {
        duree = lireFichierContact<FichierContactCSV>(controle, chemin, QStringLiteral(";"));
    } else if (lecteur == QLatin1String("freexl")) {
        duree = lireAvecFreeXl(chemin.toLocal8Bit(), controle);
    }
    std::printf("%lld %lld\n", static_cast<long long>(duree), static_cast<long long>(controle));
    return duree < 0 ? 1 : 0;
}

// Python's csv module on the same file, timed the same way (from opening to
// the last row, every cell's length summed), the interpreter's start left out.
const char* const LECTURE_PYTHON = R"(import csv, sys, time
debut = time.perf_counter_ns()
controle = 0
with open(sys.argv[1], newline='', encoding='utf-8') as fichier:
    lecteur = csv.reader(fichier, delimiter=';')
    controle = len(next(lecteur))
    for ligne in lecteur:
        for champ in ligne:
            controle += len(champ)
print(time.perf_counter_ns() - debut, controle)
)";

// Runs one read of Python's csv module in a child process; the time in
// milliseconds, -1 on failure.
double mesurePython(const QString& chemin)
{
    QProcess enfant;
    enfant.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(LECTURE_PYTHON), chemin});
    if (!enfant.waitForFinished(600000) || enfant.exitCode() != 0)
        return -1;
    return QString::fromLatin1(enfant.readAllStandardOutput()).section(u' ', 0, 0).toLongLong() / 1e6;
}

// Runs one read in a child process; the time in milliseconds, -1 on failure.
double mesureEnfant(const QString& lecteur, const QString& chemin)
{
    QProcess enfant;
    enfant.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--mesure"), lecteur, chemin});
    if (!enfant.waitForFinished(600000) || enfant.exitCode() != 0)
        return -1;
    return QString::fromLatin1(enfant.readAllStandardOutput()).section(u' ', 0, 0).toLongLong() / 1e6;
}

QByteArray versionPython()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("--version")});
    python.waitForFinished(10000);
    return python.readAllStandardOutput().trimmed();
}

struct Mesures
{
    double mediane = 0;
    double meilleure = 0;
};

Mesures resumer(QList<double> temps)
{
    std::sort(temps.begin(), temps.end());
    return {temps.at(temps.size() / 2), temps.first()};
}

double megaOctets(const QString& chemin)
{
    return double(QFileInfo(chemin).size()) / 1e6;
}

bool genererClasseur(const QString& chemin, int lignes, int groupes)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUORVANE_GENERATEUR_CLASSEUR), chemin,
                                                      QString::number(lignes), QString::number(groupes)});
    return python.waitForFinished(1800000) && python.exitCode() == 0 && QFileInfo::exists(chemin);
}

// Contacts in UTF-8 with accents, a quoted field holding the separator, one
// with doubled quotes and one spread over two lines, every 10th row.
void genererCsv(const QString& chemin, int lignes)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        return;
    QByteArray tampon;
    tampon += "Civilité;Nom;Prénom;Entreprise;Adresse;Code postal;Commune;Pays;Email;Téléphone;Fax\n";
    static const char* const noms[] = {"Dupont", "Lefèvre", "Garçon", "Bœuf", "Côté", "Martin", "Bernard"};
    static const char* const prenoms[] = {"Éloïse", "Hélène", "François", "Zoé", "Noël", "Chloé", "Jérôme"};
    static const char* const communes[] = {"Nîmes", "Besançon", "Orléans", "Saint-Étienne", "Lyon", "Paris"};
    for (int i = 1; i < lignes; ++i) {
        const bool special = i % 10 == 0;
        tampon += (i % 2 ? "Mme;" : "M.;");
        tampon += QByteArray(noms[i % 7]) + ' ' + QByteArray::number(i) + ';';
        tampon += QByteArray(prenoms[i % 7]) + ';';
        tampon += special ? QByteArray("\"Société ") + QByteArray::number(i % 5000) + "; \"\"Fils\"\"\";"
                          : QByteArray("Société ") + QByteArray::number(i % 5000) + ';';
        tampon += special ? QByteArray("\"") + QByteArray::number(i % 200 + 1) + " rue de la République\nBât. B\";"
                          : QByteArray::number(i % 200 + 1) + " rue de la République;";
        tampon += QByteArray::number(10000 + i % 85000) + ';';
        tampon += QByteArray(communes[i % 6]) + ";France;";
        tampon += "contact" + QByteArray::number(i) + "@exemple.fr;";
        tampon += "0" + QByteArray::number(100000000 + i * 7 % 99999999) + ";";
        tampon += "0" + QByteArray::number(400000000 + i) + "\n";
        if (tampon.size() > (1 << 20)) {
            fichier.write(tampon);
            tampon.clear();
        }
    }
    fichier.write(tampon);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--mesure"))
        return mesurer(arguments.at(2), arguments.at(3));

    QTemporaryDir dossier;
    if (!dossier.isValid()) {
        std::fprintf(stderr, "dossier temporaire impossible\n");
        return 1;
    }
    std::printf("Lecture complete des fichiers de contacts, %d essais par mesure, chacun dans un processus neuf.\n"
                "Temps : mediane (meilleur) en millisecondes.\n%s\n\n", kEssais, ChargeMachine::texte().constData());

    // --csv-seul: the CSV figures only (the workbooks take long to generate).
    const bool csvSeul = arguments.contains(QStringLiteral("--csv-seul"));
    QStringList resumeXls;
    QStringList resumeCsv;
    std::printf("XLS, 65 000 lignes (genere par python3-xlwt), notre lecteur a cote de FreeXL %s\n", freexl_version());
    std::printf("%-10s %8s %22s %22s %9s %10s\n", "colonnes", "Mo", "notre lecteur", "FreeXL", "rapport", "ms/Mo");
    for (int groupes : {1, 2, 4}) {
        if (csvSeul)
            break;
        const QString chemin = dossier.filePath(QStringLiteral("contacts_%1.xls").arg(groupes));
        if (!genererClasseur(chemin, 65000, groupes)) {
            std::printf("generation impossible (python3-xlwt absent ?)\n");
            break;
        }
        QList<double> notres, reference;
        for (int essai = 0; essai < kEssais; ++essai) {
            notres.append(mesureEnfant(QStringLiteral("xls"), chemin));
            reference.append(mesureEnfant(QStringLiteral("freexl"), chemin));
        }
        const Mesures n = resumer(notres);
        const Mesures r = resumer(reference);
        const double mo = megaOctets(chemin);
        std::printf("%-10d %8.1f %12.0f (%6.0f) %12.0f (%6.0f) %8.2fx %10.1f\n", 11 * groupes, mo, n.mediane,
                    n.meilleure, r.mediane, r.meilleure, n.mediane / r.mediane, n.mediane / mo);
        std::fflush(stdout);
        resumeXls.append(QString::asprintf("%d columns %.1f MB %.0f ms (FreeXL %.0f ms, %.2f\u00D7)", 11 * groupes, mo,
                                           n.mediane, r.mediane, n.mediane / r.mediane));
    }

    std::printf("\nCSV UTF-8, 11 colonnes, notre lecteur a cote du module csv de Python %s\n",
                qPrintable(QString::fromLatin1(versionPython())));
    std::printf("%-10s %8s %22s %10s %22s %10s %9s\n", "lignes", "Mo", "notre lecteur", "Mo/s", "Python csv", "Mo/s",
                "rapport");
    for (int facteur : {1, 2, 4}) {
        const int lignes = 100000 * facteur;
        const QString chemin = dossier.filePath(QStringLiteral("contacts_%1.csv").arg(facteur));
        genererCsv(chemin, lignes);
        QList<double> temps, python;
        for (int essai = 0; essai < kEssais; ++essai) {
            temps.append(mesureEnfant(QStringLiteral("csv"), chemin));
            python.append(mesurePython(chemin));
        }
        const Mesures n = resumer(temps);
        const Mesures p = resumer(python);
        const double mo = megaOctets(chemin);
        std::printf("%-10d %8.1f %12.0f (%6.0f) %10.0f %12.0f (%6.0f) %10.0f %8.2fx\n", lignes, mo, n.mediane,
                    n.meilleure, mo / (n.mediane / 1000.0), p.mediane, p.meilleure, mo / (p.mediane / 1000.0),
                    n.mediane / p.mediane);
        std::fflush(stdout);
        resumeCsv.append(QString::asprintf("%s rows %.0f MB/s (Python csv %.0f MB/s)",
                                           qPrintable(QLocale(QLocale::English).toString(lignes)),
                                           mo / (n.mediane / 1000.0), mo / (p.mediane / 1000.0)));
    }

    std::printf("\nREADME (medianes de %d lectures de cette execution) :\n.xls %s; CSV %s\n%s\n", kEssais,
                qPrintable(resumeXls.join(QStringLiteral(", "))), qPrintable(resumeCsv.join(QStringLiteral(", "))),
                ChargeMachine::texte().constData());
    return 0;
}
