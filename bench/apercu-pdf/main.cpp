// The document preview on a long PDF: the time to show its first page, and
// to step to its middle page, beside pdftoppm drawing that same single page at
// the same resolution (200 dots per inch) in the same run; then the memory of
// the preview while the pages are visited, which the bounded set of drawn
// pages keeps flat.
//   bench-apercu-pdf [--pages 500] [--page 250] [--tours 5] [--visites 200]
// The PDF (letter pages: address, text, an image and a JPEG on each) is written
// at run time into a temporary folder.
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../PlateformeEcran.h"

#include "WidgetApercuDocument.h"

#include "GenerateurPdfTest.h"

#include "outils/Trace.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

using namespace GenerateurPdfTest;

namespace
{
// Builds the lot that is written to the PDF: `pages` letter pages, each with a three-line address,
// a subject numbered from 100000 (page 0 gives "n° 100000"), a greeting, 36 lines of body text and
// the lot's JPEG. The generator is seeded with 11, so the body text is the same on every run for
// the same page count.
GenerateurPdfTest::Lot lot(int pages)
{
    Lot resultat;
    resultat.images << image(1, 32, 32);
    resultat.jpeg = jpegTest();
    QRandomGenerator hasard(11);
    for (int i = 0; i < pages; ++i) {
        PageLot page = pageCourrier({QStringLiteral("Jean DUPONT %1").arg(i), QStringLiteral("12 rue de la Paix"),
                                     QStringLiteral("75002 PARIS")},
                                    QStringLiteral("Objet : relevé de sinistre n° %1").arg(100000 + i),
                                    QStringLiteral("Madame, Monsieur,"), {0});
        // A page of body text, as a letter has.
        for (int ligne = 0; ligne < 36; ++ligne) {
            QString texte;
            // Each line is filled with "contratN " words until it reaches 80 characters. A word is
            // 9 to 11 characters ("contrat0 " to "contrat999 "), so a line ends between 80 and 90
            // characters.
            while (texte.size() < 80)
                texte += QStringLiteral("contrat%1 ").arg(hasard.bounded(1000));
            // Lines start at y 390 and step by 11, so the 36th line sits at 390 + 11 × 35 = 775,
            // in size 9.
            page.textes << Texte{QPoint(60, 390 + 11 * ligne), texte, 9};
        }
        page.jpeg = true;
        resultat.pages << page;
    }
    return resultat;
}

// User plus system processor time of `qui`, in seconds: RUSAGE_SELF for this process and all its
// threads, RUSAGE_CHILDREN for children that have ended and been waited for. Seconds and
// microseconds are summed separately, so 1 s 600000 µs plus 0 s 700000 µs gives 1 + 1.3 = 2.3 s.
double secondesProcesseur(int qui)
{
    rusage usage{};
    getrusage(qui, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process now, in MB.
double residentMo()
{
    // statm gives sizes in pages, total size first and resident second; only the second is used.
    // For example, 25600 pages of 4096 bytes give 100 MB. If the file cannot be read, both stay 0
    // and the result is 0.
    std::ifstream statm("/proc/self/statm");
    long taille = 0;
    long resident = 0;
    statm >> taille >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Mesure
{
    double mur = 0;        // seconds, wall clock
    double processeur = 0; // seconds, processor
};

// The median of the wall times and the median of the processor times are taken separately, so the
// two values may come from different runs.
struct Medianes
{
    std::vector<double> mur;
    std::vector<double> processeur;
    void ajouter(const Mesure& m)
    {
        mur.push_back(m.mur);
        processeur.push_back(m.processeur);
    }
    Mesure valeur() const { return Mesure{mediane(mur), mediane(processeur)}; }
};

// Processor time here counts every thread of the process, so work handed to other threads is
// included and can exceed the wall time.
template <typename Corps>
Mesure mesurer(Corps&& corps)
{
    const double avant = secondesProcesseur(RUSAGE_SELF);
    QElapsedTimer chrono;
    chrono.start();
    corps();
    return Mesure{double(chrono.nsecsElapsed()) / 1e9, secondesProcesseur(RUSAGE_SELF) - avant};
}

// pdftoppm -r 200 of one page (1-based), into `sortie`.
Mesure pdftoppm(const QString& pdf, int page, const QString& sortie, bool* reussi)
{
    // RUSAGE_CHILDREN only grows once a child has ended and been waited for, so the difference is
    // read after waitForFinished.
    const double avant = secondesProcesseur(RUSAGE_CHILDREN);
    QElapsedTimer chrono;
    chrono.start();
    QProcess processus;
    // Passing `page` to both -f and -l makes pdftoppm draw that single page, at the preview's 200
    // dpi. Success needs an end within 120 s, a normal exit and code 0. A process that never
    // started makes waitForFinished return false.
    processus.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-f"),
                                                 QString::number(page), QStringLiteral("-l"), QString::number(page),
                                                 pdf, sortie});
    *reussi = processus.waitForFinished(120000) && processus.exitStatus() == QProcess::NormalExit
              && processus.exitCode() == 0;
    return Mesure{double(chrono.nsecsElapsed()) / 1e9, secondesProcesseur(RUSAGE_CHILDREN) - avant};
}

// A page counts as drawn only when its slot in the stacked widget is a QLabel holding a non-null
// pixmap. A slot of another type, or an empty label, counts as not drawn.
bool pageDessinee(WidgetApercuDocument& apercu, int page)
{
    const auto* etiquette = qobject_cast<QLabel*>(apercu.getUi().stackedWidget->widget(page));
    return etiquette != nullptr && !etiquette->pixmap().isNull();
}

// The bytes of one drawn page as the preview holds it.
double moParPage(WidgetApercuDocument& apercu, int page)
{
    // Bytes are width × height × depth / 8. For example, 1654 × 2339 at 32 bits gives 15474824
    // bytes, about 14.8 MB. A slot that is not a label gives a null pixmap and 0.
    const auto* etiquette = qobject_cast<QLabel*>(apercu.getUi().stackedWidget->widget(page));
    const QPixmap image = etiquette != nullptr ? etiquette->pixmap() : QPixmap();
    return double(image.width()) * image.height() * image.depth() / 8 / (1024.0 * 1024.0);
}

// Visits every slot of the stacked widget, so this costs one pass over all pages.
int pagesDessinees(WidgetApercuDocument& apercu)
{
    int nombre = 0;
    for (int i = 0; i < apercu.getUi().stackedWidget->count(); ++i)
        nombre += pageDessinee(apercu, i) ? 1 : 0;
    return nombre;
}

// The offscreen platform warns on every window shown; nothing else is dropped.
void filtrerMessages(QtMsgType type, const QMessageLogContext& contexte, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, contexte, message)));
}
} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(filtrerMessages);
    // Called before QApplication is constructed, because the platform plugin is chosen when the
    // application is built.
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("pages"), QStringLiteral("pages of the PDF"), QStringLiteral("n"), QStringLiteral("500")});
    options.addOption({QStringLiteral("page"), QStringLiteral("the page stepped to (1-based)"), QStringLiteral("n"),
                       QStringLiteral("250")});
    options.addOption({QStringLiteral("tours"), QStringLiteral("measures of each time"), QStringLiteral("n"),
                       QStringLiteral("5")});
    options.addOption({QStringLiteral("visites"), QStringLiteral("random page visits after the whole walk"),
                       QStringLiteral("n"), QStringLiteral("200")});
    options.process(application);
    // The values are bounded: at least 2 pages, and at least 1 run. The target page is clamped
    // into 1..pages, so --pages 100 --page 250 steps to page 100, and a non-numeric value (toInt
    // gives 0) steps to page 1. Negative visit counts become 0.
    const int nombrePages = std::max(2, options.value(QStringLiteral("pages")).toInt());
    const int pageCible = std::clamp(options.value(QStringLiteral("page")).toInt(), 1, nombrePages);
    const int tours = std::max(1, options.value(QStringLiteral("tours")).toInt());
    const int visites = std::max(0, options.value(QStringLiteral("visites")).toInt());
    Trace::setActive(false);

    // The folder and everything in it, including pdftoppm's output, is removed when `travail` goes
    // out of scope at the end of main.
    QTemporaryDir travail;
    const QString pdf = travail.filePath(QStringLiteral("lot.pdf"));
    if (!ecrireLot(pdf, lot(nombrePages))) {
        std::fprintf(stderr, "the PDF could not be written\n");
        return 1;
    }
    std::printf("%s\n%s\n", ChargeMachine::texte().constData(), PlateformeEcran::texte().constData());
    std::printf("PDF: %d pages, %.1f MB; preview 800 x 600, pages drawn at 200 dpi; medians of %d runs\n",
                nombrePages, double(QFileInfo(pdf).size()) / (1024.0 * 1024.0), tours);

    // Memory first, in a process that has drawn nothing yet: one preview walks
    // every page in order, then random pages.
    double avant = 0;
    double apresPremiere = 0;
    double apresCible = 0;
    double apresTout = 0;
    double apresHasard = 0;
    double maximum = 0;
    Mesure premiereFroide;
    {
        // This preview lives only inside this block, so it and its drawn pages are destroyed
        // before the timed runs begin.
        WidgetApercuDocument apercu;
        apercu.show();
        avant = residentMo();
        // The very first page of the process also pays the PDF library's start
        // (fonts found, tables built), which pdftoppm pays on every run.
        premiereFroide = mesurer([&] { apercu.afficherFichier(pdf); });
        apresPremiere = residentMo();
        // The combo box index is 0-based, so page 250 is index 249.
        apercu.getUi().comboBox->setCurrentIndex(pageCible - 1);
        apresCible = residentMo();
        maximum = apresCible;
        // The highest figure is the largest of the samples taken after each step, not a peak
        // measured during a step.
        for (int i = 0; i < nombrePages; ++i) {
            apercu.getUi().comboBox->setCurrentIndex(i);
            maximum = std::max(maximum, residentMo());
        }
        apresTout = residentMo();
        // Seeded with 3, so the random visits repeat from run to run. bounded(n) gives indices
        // 0..n-1.
        QRandomGenerator hasard(3);
        for (int i = 0; i < visites; ++i) {
            apercu.getUi().comboBox->setCurrentIndex(int(hasard.bounded(nombrePages)));
            maximum = std::max(maximum, residentMo());
        }
        apresHasard = residentMo();
        std::printf("resident memory: %.0f MB before opening; %.0f MB after page 1; %.0f MB after page %d; "
                    "%.0f MB after all %d pages in order; %.0f MB after %d random pages; highest %.0f MB; "
                    "%d pages held drawn (at most %d) of %.1f MB each\n",
                    avant, apresPremiere, apresCible, pageCible, apresTout, nombrePages, apresHasard, visites, maximum,
                    pagesDessinees(apercu), WidgetApercuDocument::PAGES_RENDUES_MAX,
                    moParPage(apercu, apercu.getUi().stackedWidget->currentIndex()));
    }

    Medianes premiere;
    Medianes cible;
    Medianes ppmPremiere;
    Medianes ppmCible;
    for (int tour = 0; tour < tours; ++tour) {
        // Each run builds a fresh preview. Its first page is therefore not the first of the
        // process, unlike `premiereFroide`.
        WidgetApercuDocument apercu;
        apercu.show();
        premiere.ajouter(mesurer([&] { apercu.afficherFichier(pdf); }));
        cible.ajouter(mesurer([&] { apercu.getUi().comboBox->setCurrentIndex(pageCible - 1); }));
        // Checks that the preview made one slot per page and drew both timed pages. Otherwise the
        // timings would not cover any drawing, and the program exits with 1.
        if (apercu.getUi().stackedWidget->count() != nombrePages || !pageDessinee(apercu, 0)
            || !pageDessinee(apercu, pageCible - 1)) {
            std::fprintf(stderr, "the preview did not draw the pages\n");
            return 1;
        }
        bool reussi = false;
        ppmPremiere.ajouter(pdftoppm(pdf, 1, travail.filePath(QStringLiteral("p")), &reussi));
        ppmCible.ajouter(pdftoppm(pdf, pageCible, travail.filePath(QStringLiteral("p")), &reussi));
        if (!reussi) {
            std::fprintf(stderr, "pdftoppm failed\n");
            return 1;
        }
    }
    // Prints the wall time, then the processor time in brackets, then the ratio of ours to
    // pdftoppm. For example, 120 ms against 80 ms gives 1.50x.
    const auto ligne = [](const char* quoi, const Mesure& nous, const Mesure& reference) {
        std::printf("%-34s %7.1f ms [%7.1f ms]   pdftoppm %7.1f ms [%7.1f ms]   %.2fx [%.2fx]\n", quoi,
                    nous.mur * 1e3, nous.processeur * 1e3, reference.mur * 1e3, reference.processeur * 1e3,
                    nous.mur / reference.mur, nous.processeur / reference.processeur);
    };
    std::printf("%-34s %-27s %-34s %s\n", "", "wall [processor]", "", "ratio");
    // The cold first page is compared with pdftoppm's median for page 1, since pdftoppm pays its
    // own start on every call.
    ligne("first page, first of the process", premiereFroide, ppmPremiere.valeur());
    ligne("first page (open, show page 1)", premiere.valeur(), ppmPremiere.valeur());
    const QByteArray titreCible = QStringLiteral("step to page %1").arg(pageCible).toUtf8();
    ligne(titreCible.constData(), cible.valeur(), ppmCible.valeur());

    // Repeats the medians and the memory figures on a single line.
    std::printf("README: %d-page PDF, first page %.0f ms, first of the process %.0f ms (pdftoppm -r 200 of that "
                "page %.0f ms, %.2fx and %.2fx), "
                "step to page %d %.0f ms (pdftoppm %.0f ms, %.2fx); resident memory %.0f MB after page 1, "
                "%.0f MB after visiting all %d pages, %.0f MB after %d more random pages\n",
                nombrePages, premiere.valeur().mur * 1e3, premiereFroide.mur * 1e3, ppmPremiere.valeur().mur * 1e3,
                premiere.valeur().mur / ppmPremiere.valeur().mur, premiereFroide.mur / ppmPremiere.valeur().mur, pageCible, cible.valeur().mur * 1e3,
                ppmCible.valeur().mur * 1e3, cible.valeur().mur / ppmCible.valeur().mur, apresPremiere, apresTout,
                nombrePages, apresHasard, visites);
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
