#pragma once

#include "outils/ResolutionNom.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <vector>

class Interruption;
class QDeadlineTimer;

typedef struct ssl_st SSL;

// Client end of one TLS channel to an operator server: TCP connect to
// "host:port", handshake on the process-wide TLS context, a verified server
// chain whose certificate names the host or IP address connected to (the TCP
// connect and the whole handshake together bounded by m_timeout), socket
// time-outs, then single raw reads and writes (each write one TLS record; the
// records are gathered into larger socket writes until viderEmission or the
// next read). Knows nothing of messages.
//
// A channel opened while its thread has an Interruption in force enrols its
// socket there until it closes: another thread can then end any wait of the
// channel at once (Interruption::interrompre), and an opening under a token
// already interrupted fails before it dials. A name with several addresses is
// dialled address after address, each on a socket of its own, the next one
// as soon as the last fails or has kept silent for a quarter of a second
// (earlier attempts stay open, the first connected wins), all within the
// same deadline: every socket is enrolled while it is tried and leaves the
// token before it is closed. Every socket is enrolled in the process's token
// as well (Interruption::processus): a stop of the program cuts it on any
// thread.
//
// The name is looked up on a thread of its own, waited for within the same
// deadline and cut by a stop (ResolutionNom): the system's lookup can neither
// be bounded nor interrupted, so a slow one is left behind to end on its own.
//
// Reports with ExceptionsQuorvaneSecure (silent, negative codes); the framed
// connection above converts them. Used by one thread at a time.
class Connexion_base
{
public:
    Connexion_base();
    virtual ~Connexion_base();

    Connexion_base(const Connexion_base&) = delete;
    Connexion_base& operator=(const Connexion_base&) = delete;

    // Frees the channel without sending anything (no TLS close alert).
    virtual void deconnecter();
    // Must only be called on a closed object.
    virtual void connecter(const QString& adresse, bool appliquerTimeout);
    // One SSL_read / SSL_write, result returned as is; never loops.
    virtual int recevoirDonnees(void* tampon, int taille);
    virtual int envoyerDonnees(const void* donnees, int taille);
    // Writes may be gathered before they reach the socket: sends what is
    // waiting. false when the channel is closed or the socket write fails.
    bool viderEmission();

    bool estConnecte() const;
    void setSocketTimeout(int socket);
    // The peer has left the open channel or spoken unasked (its TLS close
    // alert, the socket's end or reset, bytes no request called for): a
    // frame written now would go where nobody reads it. Looks without
    // waiting; the TLS library's own messages (a session ticket after the
    // handshake) leave the channel usable. False on a closed object.
    bool fermeParLePair();

    // Held by the framed connection for the whole of every channel opening, so
    // that at most one channel of the process is being opened at a time.
    static QRecursiveMutex& getMutexConnexion();

protected:
    using AdresseSocket = ResolutionNom::Adresse;
    // For a name, runs on a thread that may outlive the connection: it must
    // not touch it (an address written as numbers is read at once, on the
    // caller's thread).
    using Resolveur = ResolutionNom::Resolveur;
    // The system's name service. A test stands in for it here (a name of
    // several addresses, the first one refusing; a slow name service).
    virtual Resolveur resolveur() const;

    SSL* canal;
    bool connecte;
    int m_timeout;  // seconds, for both directions and for the whole opening (60 when 0)

private:
    // The resolver's answer, waited for until the deadline or a stop (then
    // thrown); empty when the deadline passes first.
    std::vector<AdresseSocket> adressesDe(const QString& adresse, const QByteArray& hote, const QByteArray& service,
                                          const std::shared_ptr<Interruption>& interruption,
                                          const QDeadlineTimer& echeance, int delaiSecondes) const;
    // A TCP connection to one of the addresses, dialled in order within the
    // deadline; the socket returned is enrolled and non-blocking.
    int ouvrirSocket(const QString& adresse, const QByteArray& hote, const QByteArray& service,
                     const std::shared_ptr<Interruption>& interruption, const QDeadlineTimer& echeance,
                     int delaiSecondes);
    // Before the socket is closed: the token must never shut down a number
    // that the system may hand out again.
    void oublierSocket();

    std::shared_ptr<Interruption> m_interruption;
    int m_socket = -1;
};
