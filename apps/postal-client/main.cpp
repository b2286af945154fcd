// Trel, the postal client: start-up, then the main window's event loop.
#include "DemarrageClient.h"
#include "DialogLogin.h"
#include "Trel.h"

#include <QApplication>
#include <QSplashScreen>
#include <QTranslator>

#include <memory>

int main(int argc, char* argv[])
{
    // 1.
    QApplication application(argc, argv);
    DemarrageClient::appliquerSchemaClair(application);
    // 2.-6.
    DemarrageClient::activerTraces();
    DemarrageClient::fixerRepertoireTravail();
    // The data folder is read once and given to both the traces and the configuration.
    const QString donnees = DemarrageClient::repertoireDonnees();
    DemarrageClient::ouvrirTraces(donnees);
    DemarrageClient::chargerConfiguration(donnees);
    // 7.
    const std::unique_ptr<QTranslator> traducteur =
        DemarrageClient::installerTraductions(application, QStringLiteral(" charge"), QStringLiteral(" non charge"));

    // 8.-19.
    return DemarrageClient::executerSectionGardee([&]() -> int {
        DemarrageClient::installerGestionnaireSignaux();
        // When this run is started again through the proxifier, that relaunched run does the work
        // and this one ends with 1; unlike the assistant, there is no single-instance guard to
        // hand over.
        if (DemarrageClient::relancerParProxy(argc, QApplication::arguments()))
            return 1;
        DemarrageClient::initialiserIdentiteTLS();
        DemarrageClient::chargerCryptoEngine(
            QStringLiteral("Vérifier la presence du fichier capieay32-Quorvane.dll dans le rép. d'éxécution de TREL"));
        DemarrageClient::tracerBanniere(QStringLiteral("***     Lancement de Trel       ***"));
        // true, with the screen line after it: Trel traces both, where the assistant traces
        // neither.
        DemarrageClient::appliquerStyle(true);
        DemarrageClient::tracerEcran();
        const std::unique_ptr<QSplashScreen> splash = DemarrageClient::afficherSplash();

        // 16. Guest login stays possible in Trel.
        Trel* fenetre = Trel::instance();
        fenetre->initialiserMiseAJour();
        DialogLogin* login = fenetre->getDialogLogin();
        // Filled before the test-version warning, shown only at step 18.
        login->remplir();

        // 17.
        DemarrageClient::avertirVersionTest(QStringLiteral("Ce Trel est une version de test "));

        // 18.
        login->show();
        // The splash closes once the login dialog is up.
        splash->finish(login);
        // The result is kept so the main window can be deleted before it is returned.
        const int resultat = QApplication::exec();
        // 19. The window goes before the application object. After a failure it
        // stays, to show the error, until the process ends.
        delete fenetre;
        return resultat;
    });
}
