// A local operator for trying the clients without the real servers: listens on
// loopback with the given certificate and plays every role it knows, printing
// each frame it receives. Ends on SIGINT or SIGTERM.

#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ServeurOperateurTest.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

// Exits with 2 on bad options or sandbox setup, 1 when the server cannot start, and 0 once a stop
// signal has been handled.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("operateur-test-serveur"));

    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("Operateur de test (TLS, boucle locale)"));
    arguments.addHelpOption();
    // Defaults to loopback; another IPv4 address is passed through to the configuration as text.
    const QCommandLineOption hote(QStringLiteral("hote"), QStringLiteral("Adresse IPv4 d'ecoute."),
                                  QStringLiteral("adresse"), QStringLiteral("127.0.0.1"));
    // 0 lets demarrer pick a free port; the address printed after startup shows which one.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port d'ecoute (0: libre)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption certificat(QStringLiteral("certificat"),
                                        QStringLiteral("Certificat PEM du serveur (et sa chaine)."),
                                        QStringLiteral("fichier"));
    const QCommandLineOption cle(QStringLiteral("cle"), QStringLiteral("Cle privee PEM du serveur."),
                                 QStringLiteral("fichier"));
    const QCommandLineOption autorites(QStringLiteral("autorites-clients"),
                                       QStringLiteral("Autorites PEM des certificats clients."),
                                       QStringLiteral("fichier"));
    const QCommandLineOption exiger(QStringLiteral("exiger-certificat-client"),
                                    QStringLiteral("Refuser un client sans certificat verifie."));
    // Read with toInt, so text that is not a number gives 0.
    const QCommandLineOption delai(QStringLiteral("delai-lecture"),
                                   QStringLiteral("Delai de lecture par connexion, en secondes."),
                                   QStringLiteral("secondes"), QStringLiteral("30"));
    const QCommandLineOption certificatExpediteur(
        QStringLiteral("certificat-expediteur"),
        QStringLiteral("Certificat de signature PEM enregistre pour les comptes expediteurs du bac a sable."),
        QStringLiteral("fichier"));
    const QCommandLineOption dossierBureau(
        QStringLiteral("dossier-bureau"),
        QStringLiteral("Dossier du bureau de poste : les numeros donnes n'y reviennent jamais d'un lancement a "
                       "l'autre."),
        QStringLiteral("dossier"));
    arguments.addOptions({hote, port, certificat, cle, autorites, exiger, delai, certificatExpediteur, dossierBureau});
    arguments.process(application);

    // Both files are checked first, so nothing else is set up when either is missing.
    if (!arguments.isSet(certificat) || !arguments.isSet(cle)) {
        std::fprintf(stderr, "operateur-test-serveur: --certificat et --cle sont requis\n");
        return 2;
    }
    ConfigurationServeurTest configuration;
    configuration.hote = arguments.value(hote);
    configuration.certificat = arguments.value(certificat);
    configuration.cle = arguments.value(cle);
    configuration.autoritesClients = arguments.value(autorites);
    configuration.exigerCertificatClient = arguments.isSet(exiger);
    configuration.delaiLectureSecondes = arguments.value(delai).toInt();
    // Each frame is printed as it comes; the sandbox keeps none of them.
    configuration.conserverJournal = false;

    // The server's threads inherit this mask, so the signals reach sigwait only.
    sigset_t arret;
    sigemptyset(&arret);
    sigaddset(&arret, SIGINT);
    sigaddset(&arret, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &arret, nullptr);

    // The mask is set before the server is built and started, so no thread exists yet with SIGINT
    // or SIGTERM unblocked; such a thread could take the signal with its default action and end
    // the process without arreter.
    ServeurOperateurTest serveur(configuration);
    QList<RoleAuthentification::Compte> comptes = BacASable::comptesExemple();
    // The certificate goes to the first and third sample accounts only, before installer receives
    // the list; with short-circuiting, a failure on the first skips the second, and either failure
    // exits with 2.
    if (arguments.isSet(certificatExpediteur)
        && (!BacASable::lierCertificat(comptes[0], arguments.value(certificatExpediteur))
            || !BacASable::lierCertificat(comptes[2], arguments.value(certificatExpediteur)))) {
        std::fprintf(stderr, "operateur-test-serveur: certificat expediteur illisible\n");
        return 2;
    }
    const BacASable bac = BacASable::installer(serveur, comptes);
    // A sandbox started anew for the same user (scripts/run.sh starts one
    // each time) never gives a number it gave before.
    if (arguments.isSet(dossierBureau)) {
        QString erreur;
        // Done before demarrer, so no connection is accepted before the post office has been given
        // its folder.
        if (!bac.bureau->conserverNumeros(arguments.value(dossierBureau), &erreur)) {
            std::fprintf(stderr, "operateur-test-serveur: %s\n", qPrintable(erreur));
            return 2;
        }
    }
    // Set before demarrer so the first frame is printed too; each frame gives one line such as
    // "[3] connexion 1: type 110 ..., taille -1 ...", with " (hash faux)" when the digest did not
    // match, and fflush pushes it out even when stdout is a pipe.
    serveur.setObservateur([](const TrameJournalisee& trame) {
        std::printf("[%d] connexion %d: type %d %s, taille %d%s %s\n", trame.rang, trame.connexion, trame.type,
                    qPrintable(trame.nomType), trame.taille, trame.hashValide ? "" : " (hash faux)",
                    qPrintable(trame.champs.join(QLatin1String(" | "))));
        std::fflush(stdout);
    });
    // toUInt gives 0 for text that is not a number, which again means a free port.
    if (!serveur.demarrer(quint16(arguments.value(port).toUInt()))) {
        std::fprintf(stderr, "operateur-test-serveur: %s\n", qPrintable(serveur.erreur()));
        return 1;
    }
    // Printed only after a successful start, so it shows the port actually bound.
    std::printf("operateur-test-serveur: a l'ecoute sur %s\n", qPrintable(serveur.adresse()));
    std::fflush(stdout);

    int signal = 0;
    // The main thread sleeps here until SIGINT or SIGTERM, which the mask keeps pending for it;
    // arreter then closes connections and joins the threads before main returns.
    sigwait(&arret, &signal);
    serveur.arreter();
    return 0;
}
