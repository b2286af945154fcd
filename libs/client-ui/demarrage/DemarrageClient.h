#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QSplashScreen;
class QTranslator;

// The start-up steps that the three client programs share, one function per
// step, in the order of their numbers; each program's main calls them one by
// one and adds what differs (single-instance guard, texts, windows):
//
//    1  appliquerSchemaClair        after the application object
//    2  activerTraces
//    3  fixerRepertoireTravail
//    4  repertoireDonnees
//    5  ouvrirTraces
//    6  chargerConfiguration
//    7  installerTraductions
//    8  executerSectionGardee (from here to the end of main)
//       and installerGestionnaireSignaux
//    9  relancerParProxy
//   10  initialiserIdentiteTLS
//   11  chargerCryptoEngine
//   12  tracerBanniere
//   13  appliquerStyle
//   14  tracerEcran
//   15  afficherSplash
//   17  estVersionTest / avertirVersionTest
//
// Everything a program reads at start comes from its own folder (the one of
// its executable, never the caller's current folder): settings, authorities,
// pictures and the crypto engine, which is loaded by absolute path.
class DemarrageClient
{
public:
    DemarrageClient() = delete;

    // 1. The light colour scheme. Qt 6.4 has no setter for it: below 6.8 the
    // application gets a light palette of its own.
    static void appliquerSchemaClair(QApplication& application);
    static QPalette paletteClaire();

    // 2. Tracing on, in the trace file only (Trace::setSortieStandard).
    static void activerTraces();
    // 3. The program's folder becomes the current folder.
    static void fixerRepertoireTravail();
    // 4. The data folder: the program's folder when it holds "config", else
    // the user's configuration folder of the organisation + "/Trel".
    static QString repertoireDonnees();
    // 5. "traces.log" of the data folder (created when missing).
    static void ouvrirTraces(const QString& dossierDonnees);
    // 6. Settings, certificate folders and pictures of the data folder.
    static void chargerConfiguration(const QString& dossierDonnees);
    // 7. The Qt translation of the system language: "qt_<lang>", then
    // "qtbase_<lang>", from "translations" beside the program, else
    // "qtbase_<lang>" from Qt's own folder (Debian's qt6-translations-l10n);
    // one trace line names the file tried last and ends with `motCharge` or
    // `motNonCharge`. The translator is installed either way; the caller keeps it.
    static std::unique_ptr<QTranslator> installerTraductions(QApplication& application, const QString& motCharge,
                                                             const QString& motNonCharge);
    // The language part of the system locale ("fr" for fr_FR).
    static QString langueSysteme();

    // 8. Runs the guarded section: a coded error is shown with its own code,
    // any other exception as error 800; both end it with 1.
    static int executerSectionGardee(const std::function<int()>& section);
    // The crash callback, and the relay that brings the signals to the event
    // loop: a stop (SIGTERM, SIGINT, SIGHUP) runs the program's own quit without any
    // question (RelaisSignaux::definirArret), a crash shows its fatal error
    // and ends with 1 (signalHandler.h).
    static void installerGestionnaireSignaux();

    // 9. True when the program was run again through the proxifier and main
    // must end with 1. Otherwise the marker "proxifie" as last argument is
    // taken (for the main window's close) and no longer counted in `argc`.
    // `avantRelance` runs just before the program is started again (a
    // single-instance program gives its guard up there).
    static bool relancerParProxy(int& argc, const QStringList& arguments,
                                 const std::function<void()>& avantRelance = {});

    // 10. The program's TLS client identity, deciphered, handed to the
    // cryptographic services and wiped.
    static void initialiserIdentiteTLS();
    // 11. The engine library beside the program; when it cannot be loaded,
    // `ligneTrace` is traced and start-up goes on without it.
    static void chargerCryptoEngine(const QString& ligneTrace);
    static QString cheminCryptoEngine();

    // 12. An empty line, then the title between two rows of "*" of its length.
    static void tracerBanniere(const QString& titre);
    // 13. "Fusion"; with `tracer`, the trace line of the style.
    static void appliquerStyle(bool tracer);
    // 14. The primary screen's name, available size, logical DPI and ratio.
    static void tracerEcran();
    // 15. The splash picture, shown.
    static std::unique_ptr<QSplashScreen> afficherSplash();

    // 17. Whether the first front-end server is the operator's test server
    // (its host name or address from the settings, followed by ":107").
    static bool estVersionTest();
    // The critical box "Version de test" when estVersionTest; `debutTexte`
    // is followed by the program version ("Ce Trel est une version de test ").
    static void avertirVersionTest(const QString& debutTexte);

    // 18. A program running without its single-instance guard
    // (InstanceUnique::avisSansGarde, not empty) says so: the box "Lancement
    // sans verrou" over `fenetre`, not modal (the text the program was
    // started with is treated meanwhile), and the trace.
    static void avertirSansGarde(QWidget* fenetre, const QString& avis);
};
