/*
 * Resolves a host name to socket addresses under a deadline and a stop test. systeme gives a
 * resolver built on getaddrinfo. resoudre runs such a resolver on a detached thread and waits on a
 * condition variable in steps of at most PAS_ATTENTE_ARRET_MS, checking arrete between steps, so
 * the caller can give up while the lookup goes on. The shared Recherche, held by both sides
 * through a shared_ptr, outlives whichever side finishes first.
 */
#include "outils/ResolutionNom.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

ResolutionNom::Resolveur ResolutionNom::systeme()
{
    return [](const QByteArray& hote, const QByteArray& service) {
        Adresses adresses;
        addrinfo indications{};
        indications.ai_family = AF_UNSPEC;
        indications.ai_socktype = SOCK_STREAM;
        // No IPv6 address for a host without IPv6, and the other way round.
        indications.ai_flags = AI_ADDRCONFIG;
        addrinfo* trouvees = nullptr;
        // On failure the list is returned empty; freeaddrinfo is called only after a successful
        // call.
        if (getaddrinfo(hote.constData(), service.constData(), &indications, &trouvees) != 0)
            return adresses;
        for (const addrinfo* a = trouvees; a != nullptr; a = a->ai_next) {
            // Entries whose address would not fit a sockaddr_storage are skipped, which keeps the
            // copy in bounds.
            if (a->ai_addr == nullptr || a->ai_addrlen == 0 || a->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            Adresse adresse{};
            std::memcpy(&adresse.adresse, a->ai_addr, a->ai_addrlen);
            adresse.taille = a->ai_addrlen;
            adresses.push_back(adresse);
        }
        freeaddrinfo(trouvees);
        return adresses;
    };
}

bool ResolutionNom::estAdresseNumerique(const QByteArray& hote)
{
    // Sized for IPv6, which also holds an IPv4 address.
    unsigned char tampon[sizeof(in6_addr)];
    return inet_pton(AF_INET, hote.constData(), tampon) == 1 || inet_pton(AF_INET6, hote.constData(), tampon) == 1;
}

ResolutionNom::Issue ResolutionNom::resoudre(const Resolveur& resoudre, const QByteArray& hote,
                                             const QByteArray& service, const QDeadlineTimer& echeance,
                                             const std::function<bool()>& arrete, Adresses& adresses)
{
    // Shared with the lookup's thread, which may end after this call.
    struct Recherche
    {
        std::mutex verrou;
        std::condition_variable finie;
        bool terminee = false;
        Adresses adresses;
    };
    if (arrete && arrete())
        return Issue::Arretee;
    // An address written as numbers is read, not looked up: no thread.
    if (estAdresseNumerique(hote)) {
        adresses = resoudre(hote, service);
        return Issue::Resolue;
    }
    const auto recherche = std::make_shared<Recherche>();
    try {
        // The resolver, host and service are copied into the thread, which may still run after the
        // caller's objects are gone.
        std::thread([recherche, resoudre, hote, service] {
            Adresses trouvees;
            try {
                // An exception leaving the thread's function would end the program, so here it
                // only yields an empty list, still marked finished.
                trouvees = resoudre(hote, service);
            } catch (...) {
            }
            const std::lock_guard<std::mutex> verrou(recherche->verrou);
            recherche->adresses = std::move(trouvees);
            recherche->terminee = true;
            recherche->finie.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return Issue::Impossible;
    }
    std::unique_lock<std::mutex> verrou(recherche->verrou);
    for (;;) {
        // The stop test comes first, so a stop wins even over a finished lookup.
        if (arrete && arrete())
            return Issue::Arretee;
        if (recherche->terminee) {
            adresses = std::move(recherche->adresses);
            return Issue::Resolue;
        }
        // remainingTime is -1 for a deadline that never expires, so the wait goes in full steps;
        // with 30 ms left and a longer step, it waits 30 ms.
        const qint64 reste = echeance.remainingTime();
        if (reste == 0)
            return Issue::DelaiDepasse;
        const qint64 pas = reste < 0 ? PAS_ATTENTE_ARRET_MS : std::min<qint64>(reste, PAS_ATTENTE_ARRET_MS);
        // Waking early or spuriously does no harm, because the loop checks again.
        recherche->finie.wait_for(verrou, std::chrono::milliseconds(pas));
    }
}
