// Zomek, the mail-merge client: one per user; a later Zomek hands its
// argument to the first and ends. Start-up as the other clients, then the
// mail-merge window over the hidden client window.
#include "Application.h"
#include "ArgumentsZomek.h"
#include "DemarrageClient.h"
#include "DialogLogin.h"
#include "Fenetre.h"
#include "RelaisSignaux.h"
#include "TextesRecus.h"
#include "Trel.h"
#include "executerProtege.h"

#include "outils/FreeCap.h"

#include <QDir>
#include <QPointer>
#include <QSplashScreen>
#include <QTranslator>

#include <memory>

namespace
{
constexpr int DELAI_TRANSMISSION_MS = 5000;

// The arguments a second Zomek hands over: a final "proxifie" never counts.
QStringList argumentsATransmettre(const QStringList& arguments)
{
    QStringList restants = arguments.mid(1);
    if (!restants.isEmpty() && restants.last() == FreeCap::MARQUEUR)
        restants.removeLast();
    return restants;
}

// A second Zomek: its one argument goes to the first; 0 once acknowledged.
int transmettre(Application& application, const QStringList& argumentsAbsolus)
{
    const QStringList arguments = argumentsATransmettre(argumentsAbsolus);
    if (arguments.size() != 1)
        return 0;
    return application.sendMessage(arguments.first().toUtf8(), DELAI_TRANSMISSION_MS) ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    // 1.
    Application application(argc, argv);
    DemarrageClient::appliquerSchemaClair(application);
    // Taken before the program's folder becomes the working folder: a
    // relative path means the folder the user started from.
    const QStringList arguments = ArgumentsZomek::rendreAbsolus(QApplication::arguments(), QDir::currentPath());
    if (application.isSecondary())
        return transmettre(application, arguments);
    // 2.-6.
    DemarrageClient::activerTraces();
    DemarrageClient::fixerRepertoireTravail();
    const QString donnees = DemarrageClient::repertoireDonnees();
    DemarrageClient::ouvrirTraces(donnees);
    DemarrageClient::chargerConfiguration(donnees);
    // 7.
    const std::unique_ptr<QTranslator> traducteur =
        DemarrageClient::installerTraductions(application, QStringLiteral(" chargé"), QStringLiteral(" non chargé"));

    // 8.-19.
    return DemarrageClient::executerSectionGardee([&]() -> int {
        DemarrageClient::installerGestionnaireSignaux();
        // 9. The run started again through the proxifier does the work: this
        // one gives the guard up first, then only waits for it.
        InstanceUnique& instance = application.instanceUnique();
        if (DemarrageClient::relancerParProxy(argc, arguments, [&] { instance.libererGarde(); }))
            return 1;
        if (!instance.reprendreGarde())
            return transmettre(application, arguments);
        DemarrageClient::initialiserIdentiteTLS();
        DemarrageClient::chargerCryptoEngine(
            QStringLiteral("Verifier la presence du fichier capieay32-Quorvane.dll dans le rép. d'éxécution de TREL"));
        DemarrageClient::tracerBanniere(QStringLiteral("***     Lancement de Zomek      ***"));
        DemarrageClient::appliquerStyle(false);
        const std::unique_ptr<QSplashScreen> splash = DemarrageClient::afficherSplash();

        // 15. Texts from other Zomeks wait in the window's queue until its
        // initialisation has run; each is on the disk before its sender is
        // answered, so that no stop drops it.
        const std::unique_ptr<Fenetre> fenetre = std::make_unique<Fenetre>();
        instance.conserverAvantAcquittement([textes = fenetre->getTextesRecus()](const QByteArray& message) {
            textes->ajouter(QString::fromUtf8(message));
        });
        QObject::connect(&instance, &InstanceUnique::receivedMessage, fenetre.get(),
                         [&fenetre](quint32, const QByteArray& message) {
                             executerProtege("Zomek::receivedMessage",
                                             [&] { fenetre->messageConserve(QString::fromUtf8(message)); });
                         });
        // The text Zomek is started with is the user's act too: on the disk
        // before the login, which a stop may end.
        const bool argumentGarde = argc != 2 || fenetre->garderArgument(arguments.at(1));
        instance.ecouter();
        // A stop asked by the system ends Zomek through its own window's close.
        RelaisSignaux::definirArret([zomek = QPointer<Fenetre>(fenetre.get())] {
            if (zomek)
                zomek->quitterSansQuestion();
            else
                Trel::instance()->quitterSansQuestion();
        });

        // 16. No guest login in Zomek; the client window stays hidden.
        Trel* client = Trel::instance();
        client->initialiserMiseAJour();
        DialogLogin* login = Fenetre::preparerConnexion(client);

        // 17.
        DemarrageClient::avertirVersionTest(QStringLiteral("Ce Zomek est une version de test "));

        // 18. A login left without a user opens no window.
        splash->finish(login);
        if (login->exec() != QDialog::Accepted)
            return 0;
        // Its first step treats the queue, the argument included.
        fenetre->initialiser();
        DemarrageClient::avertirSansGarde(fenetre.get(), instance.avisSansGarde());
        if (!argumentGarde)
            fenetre->avertirTexteNonGarde(arguments.at(1));
        // A close confirmed inside a box of the set-up or of the argument has
        // ended the loops that ran then, not the one about to start.
        if (fenetre->estFermee())
            return 0;
        // 19.
        return QApplication::exec();
    });
}
