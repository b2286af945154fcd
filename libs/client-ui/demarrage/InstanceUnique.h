#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class ServeurInstanceUnique;

// Our own single-instance layer (the target platform offers a kit for it): one
// primary process per program and per user account, later processes hand
// their bytes to it over a local socket.
//
// - The guard is a lock file in a folder of the user's own (the runtime
//   folder, else "quorvane-<uid>" in the temporary location), mode 0700, never
//   a link; the lock of a process that died (crash, SIGKILL) is taken over.
// - The primary listens, once `ecouter` is called, on a socket of that folder
//   that only the user can reach. A helper thread reads each message (a 32-bit
//   big-endian length, then the bytes) and acknowledges it at once, even while
//   the GUI thread is busy (once what conserverAvantAcquittement asks is
//   done); `receivedMessage` is then emitted on the object's
//   thread, in arrival order. Messages that arrive before anything is
//   connected to it are kept and delivered at the first connection.
// - A secondary sends with `envoyer` and waits for the acknowledgement; a
//   primary not listening yet is tried again until the time-out.
// - Only a live first instance makes a process secondary. Where the guard
//   cannot be had for want of room or rights (the folder full or read-only,
//   a dead holder's lock that cannot be taken over, no safe folder at all),
//   the process runs alone, as a primary that does not listen, rather than
//   not at all; avisSansGarde says why, for the program to tell the user.
class InstanceUnique : public QObject
{
    Q_OBJECT

public:
    // `nom`: the program's name, so that two programs never meet.
    explicit InstanceUnique(const QString& nom, int delaiMs = 1000, QObject* parent = nullptr);
    ~InstanceUnique() override;

    bool isPrimary() const { return m_primaire; }
    bool isSecondary() const { return !m_primaire; }
    // Runs alone, without the guard: the words that tell the user, naming
    // the folder; empty while the guard is held (or the process secondary).
    QString avisSansGarde() const { return m_avisSansGarde; }

    // Primary only: starts the helper thread's server; false when it cannot.
    bool ecouter();
    // What each message must leave behind before its sender is answered (the
    // program's durable queue): called on the helper thread, before the
    // acknowledgement. Set before ecouter.
    void conserverAvantAcquittement(std::function<void(const QByteArray&)> conserver);
    // Secondary: true when the primary acknowledged the bytes within delaiMs.
    bool envoyer(const QByteArray& message, int delaiMs);

    // Gives the guard up (a run that restarts the program through the
    // proxifier) and tries to take it back; true when this process is primary.
    void libererGarde();
    bool reprendreGarde();

    // The user's folder of the guards (created when missing); empty when
    // no safe folder can be had.
    static QString repertoireUtilisateur();
    QString cheminSocket() const;

    // The largest message accepted, so a stray peer cannot make the primary
    // hold an unbounded buffer.
    static constexpr quint32 TAILLE_MAX = 1 << 20;

Q_SIGNALS:
    void receivedMessage(quint32 idInstance, QByteArray message);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // Takes the guard, or finds a live first instance (secondary), or runs
    // alone and notes why.
    void prendreGarde();
    // The lock held by a process that still runs (on this machine).
    bool detenteurVivant() const;
    void recevoir(quint32 idInstance, const QByteArray& message);
    void distribuerEnAttente();

    QString m_nom;
    QString m_repertoire;
    std::unique_ptr<QLockFile> m_verrou;
    bool m_primaire = false;
    QString m_avisSansGarde;
    QThread* m_fil = nullptr;
    ServeurInstanceUnique* m_serveur = nullptr;
    std::function<void(const QByteArray&)> m_conserver;
    QQueue<QPair<quint32, QByteArray>> m_enAttente;
};
