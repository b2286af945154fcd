#pragma once

#include "exchange/Connexion_base.h"

#include <QList>

#include <atomic>
#include <functional>

class ConnexionListener;
class Echange;

// Carries Echange messages over the TLS channel, one frame per message:
//
//   offset 0   int32, little-endian  exchange type
//   offset 4   int32, little-endian  payload size; -1: no payload
//   offset 8   64 bytes              SHA-512 of the payload (only when size >= 0)
//   offset 72  size bytes            payload (big-endian QDataStream content)
//
// The type, the size and the digest go with one channel call each, the payload
// in blocks of TAILLE_BUFFER bytes; the listeners hear of every block. Failures
// of framing and I/O are code 402; the base layer's silent exceptions come out
// as ExceptionsQuorvane or ExceptionsOpenSSL with their code kept, except an
// unverified server, which becomes 801.
//
// A channel is kept from one message to the next, and the peer may close it
// in between (an idle time-out, a restart): before a message's first byte
// goes out, a channel the peer has left is replaced by a new one to the same
// address, so that the message is not written where nobody reads it (a
// letter written there could not be told from one the operator received).
// A message whose last bytes wait for the caller (avantLaFin) is looked at
// again once the caller has returned, before those bytes leave: a peer gone
// meanwhile got no whole message, which fails (fermeeAvantLaFin) without
// them, and the next message goes on a new channel.
class Connexion : public Connexion_base
{
public:
    static constexpr int TAILLE_BUFFER = 1024;

    // Takes the time-out from the system setting "Reseau/Timeout" (seconds).
    Connexion();
    ~Connexion() override;

    void connecter(const QString& adresse, bool appliquerTimeout) override;
    int recevoirDonnees(void* tampon, int taille) override;
    int envoyerDonnees(const void* donnees, int taille) override;

    // Returns a new message that the caller deletes.
    virtual Echange* recevoir();
    // The message stays the caller's. `avantLaFin`, when given, is called
    // once every byte of the frame but the last is handed to the channel and
    // before that last byte is: until it returns the peer holds an incomplete
    // frame, which it cannot take for a message. When it throws, the last
    // byte never leaves (and the channel is out of step: drop it).
    virtual void envoyer(Echange* echange, const std::function<void()>& avantLaFin = {});
    // The last envoyer failed because the peer had left the channel when its
    // last bytes were about to go: they never left.
    bool fermeeAvantLaFin() const { return m_fermeeAvantLaFin; }

    // Listeners are not owned; one added twice is called twice.
    void ajouterListener(ConnexionListener* listener);
    void notifierListeners();
    // Percentage of the last payload moved; -1 when none is known.
    double getProgression() const;

protected:
    // Written by the transfer's thread, read by the interface thread's views.
    std::atomic<int> tailleTotale;
    std::atomic<int> tailleTraitee;
    QList<ConnexionListener*>* m_listeners;

private:
    // A new channel to the address of the last opening, in its place.
    void rouvrir();
    // Calls avantLaFin, then looks at the channel again (see above).
    void avantLesDerniersOctets(const std::function<void()>& avantLaFin);

    QString m_adresse;
    bool m_appliquerTimeout = false;
    // A message was left incomplete on the channel: the next one goes on a
    // new channel, never after its half.
    bool m_aRouvrir = false;
    bool m_fermeeAvantLaFin = false;
};
