#pragma once

#include "ConfigurationServeurTest.h"
#include "PanneOperateur.h"
#include "ReponseProgrammee.h"
#include "RoleOperateur.h"
#include "TrameJournalisee.h"

#include <QHash>
#include <QList>
#include <QQueue>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// A stand-in for the operator's servers: a TLS server on loopback that speaks
// the exchange protocol, for the tests and for a local sandbox. It is a test
// peer only: no program links it.
//
// One listener plays every role, since the exchange type names the role. Each
// accepted connection gets a thread of its own, a read and write time-out, and
// reads frames until the client disconnects (110), closes (with or without a
// TLS close alert), goes quiet past the time-out, or breaks the frame contract.
//
// In-process use, from a test:
//
//     ConfigurationServeurTest configuration;
//     configuration.certificat = ".../serveur-127.0.0.1.pem";
//     configuration.cle = ".../serveur-127.0.0.1.key";
//     ServeurOperateurTest serveur(configuration);
//     serveur.ajouterRole(std::make_shared<RoleFrontal>());
//     QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));  // free port
//     ... connect the client to serveur.adresse() ...
//     QTRY_COMPARE(serveur.typesRecus(), (QList<qint32>{109, 110}));
//     serveur.arreter();  // also done by the destructor
//
// Replies, for each request, in this order of precedence:
//  1. the next reply scripted for the request's type (programmerReponse), used once
//     (one scripted as retardee is the role's own reply, held back; one scripted
//     as perdueApresTraitement is the role's own work, its reply lost; one
//     scripted as remplaceeApresTraitement is the role's own work, another
//     whole frame sent in place of its reply);
//  2. otherwise the reply of the role that owns the type (ajouterRole);
//  3. otherwise nothing is sent and the server reads on.
// A fault set with setPanneReponses applies to every frame sent afterwards whose
// own scripted fault is PanneOperateur::Aucune, until it is set back to Aucune.
//
// Every frame received goes into the frame log (journal) in arrival order (unless
// the configuration's conserverJournal is off: then only the observer sees it), with
// its connection number, type and name, size, raw bytes, the sizes of the TLS
// records that carried it, whether its digest matched, and the fields the
// owning role decoded. A frame whose digest does not match, or whose size is
// below -1 or above the configured maximum, is logged as far as it was read and
// ends its connection.
//
// Adding a role (authentication, deposit, pickup, registration): derive from
// RoleOperateur, list its request types, decode their payloads through the item
// classes for the log, build its replies with QDataStream (big-endian, as the
// client reads them), keep its state in members under its own lock, and add an
// instance with ajouterRole. A later role claiming a type replaces the earlier.
//
// All public operations are thread-safe.
class ServeurOperateurTest
{
public:
    explicit ServeurOperateurTest(const ConfigurationServeurTest& configuration);
    ~ServeurOperateurTest();

    ServeurOperateurTest(const ServeurOperateurTest&) = delete;
    ServeurOperateurTest& operator=(const ServeurOperateurTest&) = delete;

    // Loads the certificate and key, then listens; port 0 takes a free port.
    // false with erreur() set when anything fails.
    bool demarrer(quint16 port = 0);
    // Stops listening, cuts every open connection and joins every thread.
    void arreter();
    bool estDemarre() const;
    QString erreur() const;
    quint16 port() const;
    QString adresse() const;  // "hote:port", as clients connect to it

    void ajouterRole(std::shared_ptr<RoleOperateur> role);

    // Appends one reply to the queue of a request type.
    void programmerReponse(qint32 typeRequete, const ReponseProgrammee& reponse);
    int reponsesEnAttente(qint32 typeRequete) const;
    void setPanneReponses(PanneOperateur panne);
    // A relay in front of the operator that closes its kept connection a
    // moment after each reply to `typeRequete` (0: none), as an idle time-out
    // does: once fermerConnexionsRepondues() says so, or once the client
    // speaks again or leaves. Whatever the client sends afterwards is read
    // and dropped, unlogged: the operator never gets it.
    void setRelaisFermantApresReponse(qint32 typeRequete);
    // Closes every connection the relay holds after its reply (the TLS close
    // alert, then the socket's end) and waits, up to `delaiMs`, until the
    // client's system has acknowledged each close or the client has left:
    // the close is then in the client's hands. The number closed.
    int fermerConnexionsRepondues(int delaiMs);

    QList<TrameJournalisee> journal() const;
    QList<qint32> typesRecus() const;
    // Waits until the log holds at least nombre frames; false on time-out.
    bool attendreJournal(int nombre, int delaiMs) const;
    void viderJournal();
    // Called on the connection thread for every logged frame (the standalone
    // program prints them).
    void setObservateur(std::function<void(const TrameJournalisee&)> observateur);

    int connexionsAcceptees() const;
    int poigneesDeMainReussies() const;
    int connexionsTerminees() const;

    // A loopback port on which nothing listens (taken free, then released).
    static quint16 portFerme();

private:
    struct Connexion
    {
        int numero = 0;
        int socket = -1;
        std::thread fil;
        std::atomic<bool> finie{false};
        // The relay's (under m_mutex): replied, asked to close, closed.
        bool repondue = false;
        bool aFermer = false;
        bool fermee = false;
    };

    void boucleAcceptation();
    void servir(Connexion* connexion);
    bool dialoguer(SSL* ssl, Connexion* connexion, const ContexteConnexion& contexte, bool& poli, qint32& derniere);
    void attendreFinClient(int socket) const;
    // The relay's close after a reply (see setRelaisFermantApresReponse).
    void fermerCommeUnRelais(SSL* ssl, Connexion* connexion);
    void retenirReponse(int socket, int delaiMs) const;
    ReponseProgrammee reponsePour(const TrameOperateur& requete, const ContexteConnexion& contexte);
    void journaliser(TrameJournalisee trame);
    void fermerSocket(Connexion* connexion);
    void nettoyerConnexionsFinies();

    ConfigurationServeurTest m_configuration;
    SSL_CTX* m_contexte = nullptr;
    int m_ecoute = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_actif{false};
    std::thread m_filAcceptation;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_journalModifie;
    QString m_erreur;
    QList<std::shared_ptr<Connexion>> m_connexions;
    QHash<qint32, std::shared_ptr<RoleOperateur>> m_roles;
    QHash<qint32, QQueue<ReponseProgrammee>> m_reponses;
    PanneOperateur m_panne = PanneOperateur::Aucune;
    qint32 m_typeRelais = 0;
    std::condition_variable m_relais;
    QList<TrameJournalisee> m_journal;
    int m_tramesRecues = 0;  // rank of the last frame logged, kept or not
    std::function<void(const TrameJournalisee&)> m_observateur;
    int m_connexionsAcceptees = 0;
    int m_poigneesDeMain = 0;
    int m_connexionsTerminees = 0;
};
