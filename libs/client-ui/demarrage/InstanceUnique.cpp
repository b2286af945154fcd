#include "InstanceUnique.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QSysInfo>
#include <QThread>
#include <QtEndian>

#include <utility>

#include <cerrno>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
constexpr char ACQUITTEMENT = 0x06;
// Sender id and length, both 32-bit big-endian.
constexpr int TAILLE_ENTETE = 8;

// A folder of the user's own: created 0700 when missing; refused when it is
// a link, not a folder, or someone else's; its mode narrowed back to 0700.
bool dossierSur(const QString& chemin)
{
    const QByteArray natif = QFile::encodeName(chemin);
    ::mkdir(natif.constData(), 0700);
    struct stat etat {};
    if (::lstat(natif.constData(), &etat) != 0 || !S_ISDIR(etat.st_mode) || etat.st_uid != ::geteuid())
        return false;
    if ((etat.st_mode & 0077) != 0 && ::chmod(natif.constData(), 0700) != 0)
        return false;
    return true;
}

// What the user reads when the guard cannot be had in `dossier`.
QString texteSansGarde(const QString& dossier, const QString& pourquoi)
{
    return QStringLiteral("Le dossier d'exécution %1 %2 : ce programme ne peut pas s'assurer qu'il est le seul "
                          "ouvert. Il fonctionne seul ; un autre lancement de ce programme ne lui transmettra pas ses "
                          "documents et les traitera lui-même.")
        .arg(QDir::toNativeSeparators(dossier), pourquoi);
}

// Why the lock file could not be written in `dossier`, as the file system tells it.
QString pourquoiRefus(const QString& dossier)
{
    struct statvfs etat {};
    if (::statvfs(QFile::encodeName(dossier).constData(), &etat) == 0) {
        if ((etat.f_flag & ST_RDONLY) != 0)
            return QStringLiteral("est en lecture seule");
        if (etat.f_bavail == 0 || etat.f_favail == 0)
            return QStringLiteral("est plein");
    }
    return QStringLiteral("n'accepte pas l'écriture");
}
} // namespace

// Lives on the helper thread: accepts, reads the frames, acknowledges.
class ServeurInstanceUnique : public QObject
{
    Q_OBJECT

public:
    explicit ServeurInstanceUnique(std::function<void(const QByteArray&)> conserver)
        : m_conserver(std::move(conserver))
    {
    }

    Q_INVOKABLE bool demarrer(const QString& chemin)
    {
        m_serveur = new QLocalServer(this);
        m_serveur->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(chemin);
        if (!m_serveur->listen(chemin))
            return false;
        connect(m_serveur, &QLocalServer::newConnection, this, &ServeurInstanceUnique::accepter);
        return true;
    }

    Q_INVOKABLE void arreter()
    {
        delete m_serveur;
        m_serveur = nullptr;
    }

Q_SIGNALS:
    void recu(quint32 idInstance, QByteArray message);

private:
    void accepter()
    {
        while (QLocalSocket* socket = m_serveur->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { lire(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            lire(socket);
        }
    }

    void lire(QLocalSocket* socket)
    {
        QByteArray& tampon = m_tampons[socket];
        tampon += socket->readAll();
        if (tampon.size() < TAILLE_ENTETE)
            return;
        const quint32 id = qFromBigEndian<quint32>(tampon.constData());
        const quint32 taille = qFromBigEndian<quint32>(tampon.constData() + 4);
        if (taille > InstanceUnique::TAILLE_MAX) {
            m_tampons.remove(socket);
            socket->abort();
            return;
        }
        if (quint32(tampon.size() - TAILLE_ENTETE) < taille)
            return;
        const QByteArray message = tampon.mid(TAILLE_ENTETE, taille);
        m_tampons.remove(socket);
        // Answered only once the program has kept it as it asked.
        if (m_conserver)
            m_conserver(message);
        socket->write(&ACQUITTEMENT, 1);
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT recu(id, message);
    }

    std::function<void(const QByteArray&)> m_conserver;
    QLocalServer* m_serveur = nullptr;
    QHash<QLocalSocket*, QByteArray> m_tampons;
};

InstanceUnique::InstanceUnique(const QString& nom, int /*delaiMs*/, QObject* parent)
    : QObject(parent), m_nom(nom), m_repertoire(repertoireUtilisateur())
{
    if (m_repertoire.isEmpty()) {
        // Without a safe folder there is no guard to share: this process runs
        // alone rather than not at all.
        m_primaire = true;
        const QString execution = qEnvironmentVariable("XDG_RUNTIME_DIR");
        m_avisSansGarde = texteSansGarde(execution.isEmpty() ? QDir::tempPath() : execution,
                                        QStringLiteral("n'offre pas de dossier sûr pour le verrou"));
        return;
    }
    m_verrou = std::make_unique<QLockFile>(m_repertoire + QLatin1Char('/') + m_nom + QStringLiteral(".verrou"));
    // Only a dead holder's lock is stale, whatever its age.
    m_verrou->setStaleLockTime(0);
    prendreGarde();
}

void InstanceUnique::prendreGarde()
{
    m_avisSansGarde.clear();
    m_primaire = m_verrou->tryLock(0);
    if (m_primaire)
        return;
    // Held by a first instance that runs: this one hands its text over.
    if (m_verrou->error() == QLockFile::LockFailedError && detenteurVivant())
        return;
    // No lock could be written (a full or read-only folder), or a dead
    // holder's could not be taken over: nobody would take a hand-over, and
    // this process would end with its text dropped.
    m_primaire = true;
    m_avisSansGarde = m_verrou->error() == QLockFile::LockFailedError
                          ? texteSansGarde(m_repertoire, QStringLiteral("garde le verrou d'un programme arrêté, "
                                                                       "qui ne peut pas y être retiré"))
                          : texteSansGarde(m_repertoire, pourquoiRefus(m_repertoire));
}

bool InstanceUnique::detenteurVivant() const
{
    // A holder writes its lock's contents right after making it: read again
    // for a moment before taking an empty one for a dead holder's.
    qint64 pid = 0;
    QString hote;
    QString application;
    bool lu = m_verrou->getLockInfo(&pid, &hote, &application);
    for (int essai = 0; !lu && essai < 10; ++essai) {
        QThread::msleep(20);
        lu = m_verrou->getLockInfo(&pid, &hote, &application);
    }
    if (!lu || pid <= 0)
        return false;
    // Another machine's process (a shared home): it cannot be asked; held.
    if (!hote.isEmpty() && hote != QSysInfo::machineHostName())
        return true;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

InstanceUnique::~InstanceUnique()
{
    if (m_fil) {
        QMetaObject::invokeMethod(m_serveur, "arreter", Qt::BlockingQueuedConnection);
        m_fil->quit();
        m_fil->wait();
        delete m_serveur;
        delete m_fil;
    }
}

QString InstanceUnique::repertoireUtilisateur()
{
    const QString execution = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!execution.isEmpty() && dossierSur(execution + QStringLiteral("/quorvane")))
        return execution + QStringLiteral("/quorvane");
    const QString temporaire = QDir::tempPath() + QStringLiteral("/quorvane-") + QString::number(::geteuid());
    return dossierSur(temporaire) ? temporaire : QString();
}

QString InstanceUnique::cheminSocket() const
{
    return m_repertoire.isEmpty() ? QString() : m_repertoire + QLatin1Char('/') + m_nom + QStringLiteral(".socket");
}

bool InstanceUnique::ecouter()
{
    // Without the guard, the socket's name may be a live primary's.
    if (!m_primaire || m_repertoire.isEmpty() || !m_avisSansGarde.isEmpty() || m_fil)
        return false;
    m_fil = new QThread;
    m_fil->setObjectName(QStringLiteral("InstanceUnique"));
    m_serveur = new ServeurInstanceUnique(m_conserver);
    m_serveur->moveToThread(m_fil);
    connect(m_serveur, &ServeurInstanceUnique::recu, this, &InstanceUnique::recevoir, Qt::QueuedConnection);
    m_fil->start();
    bool ecoute = false;
    QMetaObject::invokeMethod(m_serveur, "demarrer", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, ecoute),
                              Q_ARG(QString, cheminSocket()));
    return ecoute;
}

void InstanceUnique::conserverAvantAcquittement(std::function<void(const QByteArray&)> conserver)
{
    m_conserver = std::move(conserver);
}

bool InstanceUnique::envoyer(const QByteArray& message, int delaiMs)
{
    if (m_repertoire.isEmpty() || quint32(message.size()) > TAILLE_MAX)
        return false;
    QByteArray trame(TAILLE_ENTETE, '\0');
    qToBigEndian<quint32>(quint32(QCoreApplication::applicationPid()), trame.data());
    qToBigEndian<quint32>(quint32(message.size()), trame.data() + 4);
    trame += message;

    const QDeadlineTimer echeance(delaiMs);
    // The primary may hold the guard before it listens (its start-up): try
    // again until the time-out.
    while (!echeance.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(cheminSocket());
        if (!socket.waitForConnected(int(qMax<qint64>(1, echeance.remainingTime())))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(trame);
        while (socket.bytesToWrite() > 0 && !echeance.hasExpired())
            socket.waitForBytesWritten(int(qMax<qint64>(1, echeance.remainingTime())));
        while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState && !echeance.hasExpired())
            socket.waitForReadyRead(int(qMax<qint64>(1, echeance.remainingTime())));
        char reponse = 0;
        return socket.read(&reponse, 1) == 1 && reponse == ACQUITTEMENT;
    }
    return false;
}

void InstanceUnique::libererGarde()
{
    if (m_verrou && m_primaire && m_avisSansGarde.isEmpty())
        m_verrou->unlock();
    m_primaire = false;
}

bool InstanceUnique::reprendreGarde()
{
    if (!m_verrou)
        return m_primaire = true;
    if (!m_primaire)
        prendreGarde();
    return m_primaire;
}

void InstanceUnique::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&InstanceUnique::receivedMessage) && !m_enAttente.isEmpty())
        QMetaObject::invokeMethod(this, &InstanceUnique::distribuerEnAttente, Qt::QueuedConnection);
}

void InstanceUnique::recevoir(quint32 idInstance, const QByteArray& message)
{
    m_enAttente.enqueue(qMakePair(idInstance, message));
    distribuerEnAttente();
}

void InstanceUnique::distribuerEnAttente()
{
    while (isSignalConnected(QMetaMethod::fromSignal(&InstanceUnique::receivedMessage)) && !m_enAttente.isEmpty()) {
        const QPair<quint32, QByteArray> message = m_enAttente.dequeue();
        Q_EMIT receivedMessage(message.first, message.second);
    }
}

#include "InstanceUnique.moc"
