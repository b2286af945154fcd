#pragma once

// The framed connection's test case: its fixture, the peers it dials (a
// server whose accept queue is full, one that trickles its handshake) and
// the client that dials a name's several addresses.
#include "ChargeTest.h"
#include "EnvironnementTls.h"
#include "ProcessusEnfant.h"
#include "ResolutionLente.h"
#include "RoleFrontal.h"
#include "ServeurOperateurTest.h"

#include "exchange/Connexion.h"
#include "exchange/ConnexionClient.h"
#include "exchange/ConnexionListener.h"
#include "exchange/Connexion_base.h"
#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/ExceptionsQuorvaneSecure.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <type_traits>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>


// What a failed call threw, whatever the class.
struct Erreur
{
    bool levee = false;
    QString classe;  // "Secure", "OpenSSL" or "Quorvane"
    int code = 0;
    QStringList parametres;
};

template <typename Appel>
Erreur capturer(Appel appel)
{
    Erreur erreur;
    try {
        appel();
    } catch (ExceptionsQuorvaneSecure* e) {
        erreur = {true, QStringLiteral("Secure"), e->getCode(), *e->getParametres()};
        delete e;
    } catch (ExceptionsQuorvane* e) {
        const bool openssl = dynamic_cast<ExceptionsOpenSSL*>(e) != nullptr;
        erreur = {true, openssl ? QStringLiteral("OpenSSL") : QStringLiteral("Quorvane"), e->getCode(),
                  *e->getParametres()};
        delete e;
    }
    return erreur;
}

class CompteurListener : public ConnexionListener
{
public:
    explicit CompteurListener(Connexion* connexion) : m_connexion(connexion) {}
    void progressionModifiee() override { progressions << m_connexion->getProgression(); }
    QList<double> progressions;

private:
    Connexion* m_connexion;
};

// Reads the time-out the constructor took from the settings.
class ConnexionSondee : public Connexion
{
public:
    int timeout() const { return m_timeout; }
    void setTimeout(int secondes) { m_timeout = secondes; }
    void setTailles(int totale, int traitee)
    {
        tailleTotale = totale;
        tailleTraitee = traitee;
    }
    // Written by the transfer's thread while the views read them.
    static constexpr bool compteursAtomiques = std::is_same_v<decltype(tailleTotale), std::atomic<int>>
                                               && std::is_same_v<decltype(tailleTraitee), std::atomic<int>>;
};

inline const QString CLE_DEPOTS = QStringLiteral("Serveurs_Depots/Adresse_IP/");

// A listening socket on 127.0.0.1 of its own; -1 on failure.
inline int ecouter(int file, quint16* port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t longueur = sizeof adresse;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(s, file) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    *port = ntohs(adresse.sin_port);
    return s;
}

// A server whose accept queue is full: the kernel drops further connection
// requests and the client's connect waits for its SYN retries.
class ServeurSature
{
public:
    ServeurSature()
    {
        m_ecoute = ecouter(0, &m_port);
        if (m_ecoute < 0)
            return;
        // A queue of length 0 still takes one connection: this one fills it.
        m_remplissage = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        adresse.sin_port = htons(m_port);
        m_pret = ::connect(m_remplissage, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
    }
    ~ServeurSature()
    {
        if (m_remplissage >= 0)
            ::close(m_remplissage);
        if (m_ecoute >= 0)
            ::close(m_ecoute);
    }
    bool estPret() const { return m_pret; }
    QString adresse() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

private:
    int m_ecoute = -1;
    int m_remplissage = -1;
    quint16 m_port = 0;
    bool m_pret = false;
};

// A peer that answers a client hello with the start of a TLS record announcing
// 16 KiB, then one byte of it every 200 ms for 30 s: each read of the client
// gets something well within any socket time-out, the record never ends.
class ServeurGoutteAGoutte
{
public:
    ServeurGoutteAGoutte()
    {
        m_ecoute = ecouter(1, &m_port);
        if (m_ecoute >= 0)
            m_fil = std::thread([this] { servir(); });
    }
    ~ServeurGoutteAGoutte()
    {
        m_arret = true;
        if (m_fil.joinable())
            m_fil.join();
        if (m_ecoute >= 0)
            ::close(m_ecoute);
    }
    bool estPret() const { return m_ecoute >= 0; }
    QString adresse() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }
    // Ends the trickle and closes the client's connection (within 200 ms):
    // a client the test could not stop ends so, and the test fails instead of
    // hanging.
    void couper() { m_arret = true; }
    // The client closed the connection while bytes were still coming.
    bool clientParti() const { return m_clientParti; }
    // The client's hello came: the client is in its handshake.
    bool bonjourRecu() const { return m_bonjourRecu; }

private:
    void servir()
    {
        pollfd attente{m_ecoute, POLLIN, 0};
        if (::poll(&attente, 1, 10000) != 1)
            return;
        const int client = ::accept(m_ecoute, nullptr, nullptr);
        if (client < 0)
            return;
        char hello[4096];
        pollfd lecture{client, POLLIN, 0};
        if (::poll(&lecture, 1, 10000) == 1 && ::recv(client, hello, sizeof hello, 0) > 0) {
            m_bonjourRecu = true;
            const char entete[] = {0x16, 0x03, 0x03, 0x40, 0x00};
            bool ok = ::send(client, entete, sizeof entete, MSG_NOSIGNAL) == ssize_t(sizeof entete);
            for (int i = 0; ok && i < 150 && !m_arret; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // A closed peer shows as readable (end of file or reset).
                pollfd fin{client, POLLIN, 0};
                if (::poll(&fin, 1, 0) == 1 && ::recv(client, hello, sizeof hello, MSG_DONTWAIT) <= 0) {
                    m_clientParti = true;
                    break;
                }
                ok = ::send(client, "\x02", 1, MSG_NOSIGNAL) == 1;
            }
        }
        ::close(client);
    }

    int m_ecoute = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_arret{false};
    std::atomic<bool> m_clientParti{false};
    std::atomic<bool> m_bonjourRecu{false};
    std::thread m_fil;
};

// A connection whose own name service answers with loopback addresses.
class ConnexionBoucleLocale : public ConnexionClient
{
protected:
    // What a name service gives for the loopback address on `port`.
    static AdresseSocket boucleLocale(quint16 port)
    {
        AdresseSocket adresse{};
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&adresse.adresse);
        ipv4->sin_family = AF_INET;
        ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ipv4->sin_port = htons(port);
        adresse.taille = sizeof(sockaddr_in);
        return adresse;
    }
};

// A connection whose name service gives the loopback address on each of
// `ports`, in that order: a name of several addresses.
class ConnexionPlusieursAdresses : public ConnexionBoucleLocale
{
public:
    explicit ConnexionPlusieursAdresses(const QList<quint16>& ports) : m_ports(ports) {}

protected:
    Resolveur resolveur() const override
    {
        return [ports = m_ports](const QByteArray&, const QByteArray&) {
            std::vector<AdresseSocket> adresses;
            for (quint16 port : ports)
                adresses.push_back(boucleLocale(port));
            return adresses;
        };
    }

private:
    QList<quint16> m_ports;
};

class ConnexionResolutionLente : public ConnexionBoucleLocale
{
public:
    ConnexionResolutionLente(std::shared_ptr<ResolutionLente> resolution, quint16 port)
        : m_resolution(std::move(resolution)), m_port(port)
    {
    }

protected:
    Resolveur resolveur() const override
    {
        return [resolution = m_resolution, port = m_port](const QByteArray&, const QByteArray&) {
            resolution->attendre();
            return std::vector<AdresseSocket>{boucleLocale(port)};
        };
    }

private:
    std::shared_ptr<ResolutionLente> m_resolution;
    quint16 m_port;
};

// An opening over those loopback ports on a thread of its own, under the
// stop token given; its error once it ends.
inline std::future<Erreur> connecterSousInterruption(const QList<quint16>& ports,
                                                     const std::shared_ptr<Interruption>& interruption)
{
    return std::async(std::launch::async, [interruption, ports] {
        const Interruption::Portee portee(interruption);
        return capturer([&] {
            ConnexionPlusieursAdresses connexion(ports);
            connexion.connecter(QStringLiteral("quorvane.test:443"), true);
        });
    });
}

// The process's open sockets.
inline QSet<int> socketsOuverts()
{
    QSet<int> sockets;
    for (int descripteur = 0; descripteur < 1024; ++descripteur) {
        struct stat etat{};
        if (::fstat(descripteur, &etat) == 0 && S_ISSOCK(etat.st_mode))
            sockets.insert(descripteur);
    }
    return sockets;
}


class TstConnexion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void trameSansCharge();
    void trameAvecCharge();
    void chargeVideRefusee();
    void receptionSansCharge();
    void receptionAvecCharge();
    void receptionRefusee_data();
    void receptionRefusee();
    void hashRecuFaux();
    void delaiDepasse();
    void portFerme();
    void connexionSansReponse();
    void poigneeDeMainsGoutteAGoutte();
    void certificatNonReconnu();
    void certificatAutreHote_data();
    void certificatAutreHote();
    void nomDuServeur_data();
    void nomDuServeur();
    void deconnecterEnvoie110();
    void canalFerme_data();
    void canalFerme();
    void journalDansLOrdre();
    void mutexPendantOuverture();
    void timeoutLu_data();
    void timeoutLu();
    void timeoutSurLaSocket();
    void pasDeSigpipe_data();
    void pasDeSigpipe();
    void compteursDeProgression();
    void interruption_data();
    void interruption();
    void interruptionAdresseSuivante();
    void adressesMuettes_data();
    void adressesMuettes();
    void interruptionAdressesMuettes();
    void resolutionLente_data();
    void resolutionLente();

private:
    // A client connected to the test server, the request already sent.
    std::unique_ptr<ConnexionClient> demander(int type, QBuffer* charge);
    void fixerTimeout(const QString& valeur);

    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
};
