// Trel_relever_recus, the receipt-pickup assistant: one per user; a second
// one ends at once. Start-up as the other clients, then the assistant's window
// over the hidden client window, logged in automatically when an account is
// remembered.
#include "Application.h"
#include "DemarrageClient.h"
#include "DialogLogin.h"
#include "DialogPreferences.h"
#include "Fenetre.h"
#include "Trel.h"

#include "exchange/Session.h"

#include <QSplashScreen>
#include <QTranslator>

#include <memory>

int main(int argc, char* argv[])
{
    // 1. A second assistant hands nothing over and leaves the first alone.
    Application application(argc, argv);
    DemarrageClient::appliquerSchemaClair(application);
    if (application.isSecondary())
        return 0;
    // 2.-6.
    DemarrageClient::activerTraces();
    DemarrageClient::fixerRepertoireTravail();
    const QString donnees = DemarrageClient::repertoireDonnees();
    DemarrageClient::ouvrirTraces(donnees);
    DemarrageClient::chargerConfiguration(donnees);
    // 7.
    const std::unique_ptr<QTranslator> traducteur =
        DemarrageClient::installerTraductions(application, QStringLiteral(" charge"), QStringLiteral(" non charge"));

    // 8.-19.
    return DemarrageClient::executerSectionGardee([&]() -> int {
        DemarrageClient::installerGestionnaireSignaux();
        // 9. The run started again through the proxifier does the work: this
        // one gives the guard up first.
        InstanceUnique& instance = application.instanceUnique();
        if (DemarrageClient::relancerParProxy(argc, QApplication::arguments(), [&] { instance.libererGarde(); }))
            return 1;
        if (!instance.reprendreGarde())
            return 0;
        DemarrageClient::initialiserIdentiteTLS();
        DemarrageClient::chargerCryptoEngine(
            QStringLiteral("Verifier la presence du fichier capieay32-Quorvane.dll dans le rép. d'éxécution de TREL"));
        DemarrageClient::tracerBanniere(QStringLiteral("***     Lancement de Trel - Relever_reçus     ***"));
        // 13.-14. No style line, no screen line.
        DemarrageClient::appliquerStyle(false);
        const std::unique_ptr<QSplashScreen> splash = DemarrageClient::afficherSplash();

        // 16. No guest login; the client window stays hidden.
        Trel* client = Trel::instance();
        client->initialiserMiseAJour();
        DialogLogin* login = client->getDialogLogin();
        login->remplir();
        login->desactiverInvite();
        const std::unique_ptr<Fenetre> fenetre = std::make_unique<Fenetre>(login);
        QObject::connect(login, &QDialog::accepted, client, &QWidget::hide);
        client->getDialogPreferences()->getUi().checkBoxModeBatch->hide();
        client->getDialogPreferences()->getUi().labelModeBatch->hide();

        // 17.
        DemarrageClient::avertirVersionTest(QStringLiteral("Ce Trel relever_recus est une version de test "));

        // 18. A remembered account logs in without the dialog; when that
        // login fails, the dialog follows rather than an assistant with
        // nobody logged in. The dialog is left by Ok or by its "Quitter",
        // which ends the process.
        splash->finish(login);
        if (!Trel::getSession()->getLogin().isEmpty())
            login->on_BoutonOk_clicked();
        if (login->result() != QDialog::Accepted)
            login->exec();
        fenetre->show();
        DemarrageClient::avertirSansGarde(fenetre.get(), instance.avisSansGarde());
        // 19. The window goes before the client window and the application.
        return QApplication::exec();
    });
}
