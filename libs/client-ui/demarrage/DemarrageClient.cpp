/*
 * Groups the client programs' start-up steps as separate static functions that the caller runs in
 * its own order: light colours and the Fusion style, traces in the data folder, configuration and
 * images, Qt translations, the signal relay, an optional relaunch through FreeCap, the TLS
 * identity and crypto engine, and start-up notices. The steps act on process-wide state held
 * elsewhere (Trace, ConfigurationQuorvane, OpenSSLFactory, Trel), so most return nothing.
 * executerSectionGardee wraps a whole start-up section so that whatever it throws is shown and
 * turned into exit code 1.
 */
#include "DemarrageClient.h"

#include "Images.h"
#include "RelaisSignaux.h"
#include "Trel.h"
#include "signalHandler.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FreeCap.h"
#include "outils/GestionnaireSignaux.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactoryTLSClient.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/Trace.h"
#include "outils/OutilsFichier.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSplashScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTranslator>

#include <exception>
#include <utility>

namespace
{
void effacer(QByteArray& tampon)
{
    // The bytes are overwritten in place through effacerMemoire; an empty buffer is skipped, so no
    // pointer to an empty array is passed on.
    if (!tampon.isEmpty())
        effacerMemoire(tampon.data(), std::size_t(tampon.size()));
}
} // namespace

void DemarrageClient::appliquerSchemaClair(QApplication& application)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // From Qt 6.8 the application asks for the light colour scheme; older versions get the fixed
    // palette of paletteClaire instead.
    application.styleHints()->setColorScheme(Qt::ColorScheme::Light);
#else
    Q_UNUSED(application);
    QApplication::setPalette(paletteClaire());
#endif
}

// The colours of Qt's own light palette, so that a dark desktop theme leaves
// the screens as they were drawn.
QPalette DemarrageClient::paletteClaire()
{
    const QColor fenetre(0xef, 0xef, 0xef);
    const QColor texte(Qt::black);
    const QColor inactif(0x80, 0x80, 0x80);
    // The seven-colour constructor takes window text, window, light, dark, mid, text and base in
    // that order and derives the other roles from them; the calls below set the remaining roles
    // explicitly.
    QPalette palette(texte, fenetre, Qt::white, QColor(0x9f, 0x9f, 0x9f), QColor(0xb8, 0xb8, 0xb8), texte, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    palette.setColor(QPalette::ToolTipText, texte);
    palette.setColor(QPalette::PlaceholderText, inactif);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xff, 0x00, 0xff));
    // The disabled text roles share one grey, and a disabled edit field takes the window colour
    // instead of white, so it reads as greyed out.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, inactif);
    palette.setColor(QPalette::Disabled, QPalette::Text, inactif);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, inactif);
    palette.setColor(QPalette::Disabled, QPalette::Base, fenetre);
    return palette;
}

void DemarrageClient::activerTraces()
{
    Trace::setActive(true);
    Trace::setSortieStandard(false);
}

// Relative paths used later resolve from the folder holding the executable, whatever folder the
// program was started from.
void DemarrageClient::fixerRepertoireTravail()
{
    // Not argv[0], which the caller chooses.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

QString DemarrageClient::repertoireDonnees()
{
    return Trel::getRepertoireConfiguration();
}

void DemarrageClient::ouvrirTraces(const QString& dossierDonnees)
{
    // mkpath creates the folder and any missing parents, and succeeds when it already exists, so
    // Trace::init can open traces.log there on a first run.
    QDir().mkpath(dossierDonnees);
    Trace::init(QDir(dossierDonnees).filePath(QStringLiteral("traces.log")));
}

void DemarrageClient::chargerConfiguration(const QString& dossierDonnees)
{
    ConfigurationQuorvane::init(dossierDonnees);
    OpenSSLFactory::setRepertoireCertificats(dossierDonnees);
    chargerImages();
}

QString DemarrageClient::langueSysteme()
{
    // The locale name's part before the first underscore: "fr_FR" gives "fr", and a name without
    // an underscore, such as "C", is returned whole.
    return QLocale::system().name().section(QLatin1Char('_'), 0, 0);
}

std::unique_ptr<QTranslator> DemarrageClient::installerTraductions(QApplication& application,
                                                                   const QString& motCharge,
                                                                   const QString& motNonCharge)
{
    auto traducteur = std::make_unique<QTranslator>();
    const QString langue = langueSysteme();
    const QString aCote = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    // A folder deployed beside the program first (its "qt_" catalogue, then
    // its "qtbase_" one), else the system's Qt translations.
    const std::pair<QString, QString> essais[] = {
        {QStringLiteral("qt_") + langue, aCote},
        {QStringLiteral("qtbase_") + langue, aCote},
        {QStringLiteral("qtbase_") + langue, QLibraryInfo::path(QLibraryInfo::TranslationsPath)},
    };
    QString fichier;
    bool charge = false;
    // The first catalogue that loads wins. fichier keeps the name last tried, so with language
    // "de" and nothing found the trace names qtbase_de followed by motNonCharge.
    for (const auto& [nom, dossier] : essais) {
        fichier = nom;
        if ((charge = traducteur->load(nom, dossier)))
            break;
    }
    Trace::tracer(QStringLiteral("traducteur ") + fichier + (charge ? motCharge : motNonCharge));
    // The translator is installed even when nothing loaded. QApplication does not own it, so the
    // caller must keep the returned pointer alive while it is installed.
    application.installTranslator(traducteur.get());
    return traducteur;
}

int DemarrageClient::executerSectionGardee(const std::function<int()>& section)
{
    try {
        // Any exception leaving the section is displayed and the function returns 1; only a normal
        // return passes the section's own value back.
        return section();
    } catch (ExceptionsQuorvane* e) {
        Trel::afficherException(e);
        delete e;
    } catch (const std::exception& e) {
        // A what() that is null or empty is replaced by a fixed text, so the displayed error
        // carries a message in this case too.
        const char* texte = e.what();
        ExceptionsQuorvane erreur(CodeErreur::CLIENT_DEMARRAGE,
                                  QStringList{texte && *texte ? QString::fromLocal8Bit(texte)
                                                              : QStringLiteral("Unknown exception")});
        Trel::afficherException(&erreur);
    } catch (...) {
        // An exception of unknown type carries no text, so only the start-up error code is shown.
        ExceptionsQuorvane erreur(CodeErreur::CLIENT_DEMARRAGE);
        Trel::afficherException(&erreur);
    }
    return 1;
}

void DemarrageClient::installerGestionnaireSignaux()
{
    // The relay first: from the registration on, a signal goes through it.
    RelaisSignaux::installer();
    enregistrerCallbackSignal(signalHandler);
}

bool DemarrageClient::relancerParProxy(int& argc, const QStringList& arguments,
                                       const std::function<void()>& avantRelance)
{
    // relance is true only when FreeCap is configured and the arguments do not already end with
    // its marker; only then does avantRelance run.
    const bool relance = FreeCap::estConfigure() && !(!arguments.isEmpty() && arguments.last() == FreeCap::MARQUEUR);
    if (relance && avantRelance)
        avantRelance();
    // A successful FreeCap::lancer returns true to the caller; otherwise the process goes on with
    // its own arguments.
    if (FreeCap::estConfigure() && FreeCap::lancer(arguments))
        return true;
    // Taken before argc changes: the application object reads its arguments
    // through argc, so the marker is gone from them afterwards.
    const bool proxifie = !arguments.isEmpty() && arguments.last() == FreeCap::MARQUEUR;
    Trel::setProxifie(proxifie);
    // With arguments "prog", "-v", MARQUEUR and argc 3, proxifie is true and argc becomes 2, so
    // the application object no longer sees the marker.
    if (proxifie && argc > 0)
        --argc;
    return false;
}

void DemarrageClient::initialiserIdentiteTLS()
{
    QByteArray certificat;
    QByteArray cle;
    // Both buffers are wiped whether the key pair loads and OpenSSLFactory::init succeeds or
    // something throws; the catch wipes them, then rethrows the same exception.
    try {
        OpenSSLFactoryTLSClient::getPaireCles(certificat, cle);
        OpenSSLFactory::init(certificat.constData(), cle.constData());
    } catch (...) {
        effacer(certificat);
        effacer(cle);
        throw;
    }
    effacer(certificat);
    effacer(cle);
}

QString DemarrageClient::cheminCryptoEngine()
{
    // Only the file name of CHEMIN_CRYPTO_ENGINE is kept and placed in the program's folder: a
    // path ending in engine.so gives that name inside the folder of the executable.
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QFileInfo(QString::fromLatin1(OpenSSLFactory::CHEMIN_CRYPTO_ENGINE)).fileName());
}

void DemarrageClient::chargerCryptoEngine(const QString& ligneTrace)
{
    try {
        // encodeName gives the path in the file system's 8-bit encoding, for the char pointer
        // initCryptoEngine takes.
        OpenSSLFactory::initCryptoEngine(OpenSSLFactory::ID_CRYPTO_ENGINE, QFile::encodeName(cheminCryptoEngine()).constData());
    } catch (ExceptionsQuorvane* e) {
        delete e;
        Trace::tracer(ligneTrace);
    }
}

void DemarrageClient::tracerBanniere(const QString& titre)
{
    // A title of five characters gives a row of five stars above and below it, after an empty
    // line.
    const QString etoiles(titre.size(), QLatin1Char('*'));
    Trace::tracer(QString());
    Trace::tracer(etoiles);
    Trace::tracer(titre);
    Trace::tracer(etoiles);
}

void DemarrageClient::appliquerStyle(bool tracer)
{
    // QStyleFactory returns null when Fusion is not available; the current style then stays, and
    // when tracing, the available style keys are listed.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        if (tracer)
            Trace::tracer(QStringLiteral("Style Qt actif = ") + QApplication::style()->objectName());
    } else if (tracer) {
        Trace::tracer(QStringLiteral("Style Qt Fusion indisponible. Styles disponibles = ")
                      + QStyleFactory::keys().join(QStringLiteral(", ")));
    }
}

void DemarrageClient::tracerEcran()
{
    const QScreen* ecran = QGuiApplication::primaryScreen();
    // Without a primary screen nothing is traced.
    if (!ecran)
        return;
    const QRect zone = ecran->availableGeometry();
    // The logical DPI is written with one decimal and the device pixel ratio with two, for example
    // 96.0 and 1.25.
    Trace::tracer(QStringLiteral("Ecran principal = %1, zone disponible = %2x%3, DPI logique = %4, facteur = %5")
                      .arg(ecran->name())
                      .arg(zone.width())
                      .arg(zone.height())
                      .arg(ecran->logicalDotsPerInch(), 0, 'f', 1)
                      .arg(ecran->devicePixelRatio(), 0, 'f', 2));
}

std::unique_ptr<QSplashScreen> DemarrageClient::afficherSplash()
{
    const QPixmap* image = getImageSplash();
    // A missing splash image gives an empty pixmap, so a splash is still shown; the caller owns it
    // through the returned pointer.
    auto splash = std::make_unique<QSplashScreen>(image ? *image : QPixmap());
    splash->show();
    return splash;
}

bool DemarrageClient::estVersionTest()
{
    QStringList frontaux;
    // The front-end servers come from the system configuration; when none are listed this is not a
    // test version.
    ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::SERVEURS_FRONTAUX_ADRESSE_IP, frontaux,
                                            CONFIGURATION_SYSTEME);
    if (frontaux.isEmpty())
        return false;
    const QString premier = frontaux.first();
    for (const QString& cle : {ClesConfiguration::VERSION_TEST_HOTE, ClesConfiguration::VERSION_TEST_ADRESSE_IP}) {
        const QString serveur = ConfigurationQuorvane::getParametre(cle, CONFIGURATION_SYSTEME);
        // Only the first front-end counts. It must begin with a non-empty test host or test
        // address followed by ":107", so with the value s the entry s:1070 matches and s:80 does
        // not. Empty values are skipped, since an empty prefix would let any entry beginning with
        // ":107" match.
        if (!serveur.isEmpty() && premier.startsWith(serveur + QStringLiteral(":107")))
            return true;
    }
    return false;
}

void DemarrageClient::avertirVersionTest(const QString& debutTexte)
{
    if (!estVersionTest())
        return;
    // exec blocks until the user presses OK, so start-up waits on the warning; its text is the
    // caller's opening followed by versionProgramme.
    QMessageBox boite(QMessageBox::Critical, QStringLiteral("Version de test"), debutTexte + versionProgramme,
                      QMessageBox::Ok);
    boite.exec();
}

void DemarrageClient::avertirSansGarde(QWidget* fenetre, const QString& avis)
{
    // An empty notice gives no box and no trace.
    if (avis.isEmpty())
        return;
    Trace::tracer(QStringLiteral("Lancement sans verrou : ") + avis);
    // The box has fenetre as parent, is non-modal and deletes itself on close, so the function
    // returns at once and start-up goes on while the warning stays open.
    auto* boite = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lancement sans verrou"), avis, QMessageBox::Ok,
                                  fenetre);
    boite->setObjectName(QStringLiteral("LancementSansVerrou"));
    boite->setAttribute(Qt::WA_DeleteOnClose);
    boite->setWindowModality(Qt::NonModal);
    boite->show();
}
