#pragma once

#include <QByteArray>

#include <sys/socket.h>

#include <functional>
#include <vector>

class QDeadlineTimer;

// A host's addresses, looked up on a thread of its own, waited for within a
// deadline and cut by a stop: the system's lookup can neither be bounded nor
// interrupted, so a slow one is left behind to end on its own. The operator
// channel (Connexion_base) and the HTTP client (CurlFactory) both look their
// names up here.
class ResolutionNom
{
public:
    struct Adresse
    {
        sockaddr_storage adresse;
        socklen_t taille;
    };
    using Adresses = std::vector<Adresse>;
    // The addresses of "hote", in the order the name service gives them; empty
    // when the name does not resolve. For a name, runs on a thread that may
    // outlive the caller: it must not touch the caller's objects.
    using Resolveur = std::function<Adresses(const QByteArray& hote, const QByteArray& service)>;

    enum class Issue
    {
        Resolue,      // the resolver answered (maybe with no address)
        Arretee,      // the stop answered true first
        DelaiDepasse,  // the deadline passed first
        Impossible,   // no thread could be started for the lookup
    };

    // The system's name service (getaddrinfo, stream sockets, the address
    // families the host has).
    static Resolveur systeme();
    // An IPv4 or IPv6 address written as numbers (without brackets).
    static bool estAdresseNumerique(const QByteArray& hote);

    // Looks "hote" up with `resoudre`. An address written as numbers is read
    // at once on the calling thread; a name, on a thread of its own, while the
    // caller looks at `arrete` every PAS_ATTENTE_ARRET_MS at most. `adresses`
    // is written only when the issue is Resolue.
    static Issue resoudre(const Resolveur& resoudre, const QByteArray& hote, const QByteArray& service,
                          const QDeadlineTimer& echeance, const std::function<bool()>& arrete, Adresses& adresses);

    static constexpr int PAS_ATTENTE_ARRET_MS = 100;
};
