// serveur-genapi-test --certificat <chain.pem> --cle <key.pem> [--port 47510] [--tenant 00123]
// The Basic credential it accepts comes from the environment variable
// QUORVANE_GENAPI_IDENTIFIANTS (never from the command line, which other
// users can read). Ctrl-C (or SIGTERM) ends it.
#include "RouteGenAPI.h"
#include "ServeurWebTest.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("certificat"), QStringLiteral("Certificat du serveur et sa chaine (PEM)."), QStringLiteral("fichier")});
    options.addOption({QStringLiteral("cle"), QStringLiteral("Cle privee du serveur (PEM)."), QStringLiteral("fichier")});
    options.addOption({QStringLiteral("port"), QStringLiteral("Port d'ecoute sur 127.0.0.1."), QStringLiteral("port"), QStringLiteral("47510")});
    options.addOption({QStringLiteral("tenant"), QStringLiteral("Identifiant de l'etude attendu."), QStringLiteral("tenant"), QStringLiteral("00123")});
    options.process(application);

    // qgetenv gives an empty array for an unset variable, so unset and empty are both refused.
    const QByteArray identifiants = qgetenv("QUORVANE_GENAPI_IDENTIFIANTS");
    if (!options.isSet(QStringLiteral("certificat")) || !options.isSet(QStringLiteral("cle")) || identifiants.isEmpty()) {
        std::fprintf(stderr, "serveur-genapi-test: --certificat, --cle et QUORVANE_GENAPI_IDENTIFIANTS sont requis\n");
        return 2;
    }
    bool ok = false;
    // toUShort fails on text that is not a number or above 65535, for example 70000; 0 is refused
    // as well, so the URL printed below always names the real port.
    const quint16 port = options.value(QStringLiteral("port")).toUShort(&ok);
    if (!ok || port == 0) {
        std::fprintf(stderr, "serveur-genapi-test: port invalide\n");
        return 2;
    }

    // One instance serves both registrations, so the token path and the API prefix share the same
    // object and its state.
    auto route = std::make_shared<RouteGenAPI>(identifiants, options.value(QStringLiteral("tenant")));
    ServeurWebTest serveur(options.value(QStringLiteral("certificat")), options.value(QStringLiteral("cle")));
    serveur.ajouterRoute(RouteGenAPI::CHEMIN_TOKEN, route);
    serveur.ajouterRoute(RouteGenAPI::PREFIXE_API, route);
    // Names, statuses and what matched: never a credential or a token.
    serveur.setObservateur([](const EntreeJournalWeb& entree) {
        // A line reads like "GET /chemin?x=1 -> 200 (note)"; the '?' part only appears when there
        // is a query string.
        const QByteArray ligne = entree.methode + ' ' + entree.chemin.toUtf8()
                                 + (entree.requete.isEmpty() ? QByteArray() : '?' + entree.requete) + " -> "
                                 + QByteArray::number(entree.statut) + " (" + entree.note.toUtf8() + ")\n";
        std::fputs(ligne.constData(), stdout);
        std::fflush(stdout);
    });
    if (!serveur.demarrer(port)) {
        std::fprintf(stderr, "serveur-genapi-test: demarrage impossible sur le port %u\n", unsigned(port));
        return 1;
    }
    // Printed only once demarrer has succeeded.
    std::printf("Service notarial de bac a sable sur https://localhost:%u (etude %s)\n", unsigned(port),
                qPrintable(options.value(QStringLiteral("tenant"))));
    std::fflush(stdout);
    // Runs the Qt event loop and returns its exit code.
    return application.exec();
}
