#include "outils/FichierTenu.h"

#include "outils/OutilsFichier.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// What the loader's stream reads ahead: it reads a record field by field.
constexpr qint64 TAILLE_BLOC = 64 * 1024;

#ifndef Q_OS_WIN
std::atomic<int> descripteursTenus{0};

qint64 enNanosecondes(const struct timespec& temps)
{
    return qint64(temps.tv_sec) * 1000000000 + qint64(temps.tv_nsec);
}

// Reads `taille` bytes at `position` of the descriptor, as many as it gives.
qint64 lireDescripteur(int descripteur, qint64 position, char* donnees, qint64 taille)
{
    qint64 lus = 0;
    while (lus < taille) {
        const ssize_t n = ::pread(descripteur, donnees + lus, size_t(taille - lus), off_t(position + lus));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lus > 0 ? lus : -1;
        if (n == 0)
            break;
        lus += n;
    }
    return lus;
}
#endif
} // namespace

std::shared_ptr<FichierTenu> FichierTenu::ouvrir(const QString& chemin, QString* erreur)
{
    std::shared_ptr<FichierTenu> tenu(new FichierTenu);
    tenu->m_chemin = QFileInfo(chemin).absoluteFilePath();
#ifndef Q_OS_WIN
    tenu->m_descripteur = descripteurFichierOrdinaire(chemin, erreur);
    if (tenu->m_descripteur < 0)
        return nullptr;
    struct stat etat{};
    if (::fstat(tenu->m_descripteur, &etat) != 0) {
        if (erreur)
            *erreur = QString::fromLocal8Bit(std::strerror(errno));
        ::close(tenu->m_descripteur);
        tenu->m_descripteur = -1;
        return nullptr;
    }
    tenu->m_taille = qint64(etat.st_size);
    tenu->m_peripherique = quint64(etat.st_dev);
    tenu->m_noeud = quint64(etat.st_ino);
    tenu->m_modification = enNanosecondes(etat.st_mtim);
    if (descripteursTenus.fetch_add(1) >= MAXIMUM_TENUS) {
        descripteursTenus.fetch_sub(1);
        ::close(tenu->m_descripteur);
        tenu->m_descripteur = -1;
    }
#else
    QFile fichier;
    if (!ouvrirFichierOrdinaire(fichier, chemin, erreur))
        return nullptr;
    tenu->m_copie = fichier.readAll();
    if (fichier.error() != QFileDevice::NoError) {
        if (erreur)
            *erreur = fichier.errorString();
        return nullptr;
    }
    tenu->m_taille = tenu->m_copie.size();
#endif
    tenu->open(QIODevice::ReadOnly);
    return tenu;
}

FichierTenu::~FichierTenu()
{
#ifndef Q_OS_WIN
    if (m_descripteur >= 0) {
        ::close(m_descripteur);
        descripteursTenus.fetch_sub(1);
    }
#endif
}

qint64 FichierTenu::lire(qint64 position, char* donnees, qint64 taille) const
{
    if (position < 0 || taille < 0)
        return -1;
    // The size it had when it was opened: bytes another program appends in
    // place later are not what was read.
    taille = qMin(taille, m_taille - position);
    if (taille <= 0)
        return 0;
#ifndef Q_OS_WIN
    if (m_descripteur < 0)
        return lireParLeNom(position, donnees, taille);
    return lireDescripteur(m_descripteur, position, donnees, taille);
#else
    std::memcpy(donnees, m_copie.constData() + position, size_t(taille));
    return taille;
#endif
}

qint64 FichierTenu::lireParLeNom(qint64 position, char* donnees, qint64 taille) const
{
#ifndef Q_OS_WIN
    const int descripteur = descripteurFichierOrdinaire(m_chemin);
    if (descripteur < 0)
        return -1;
    struct stat etat{};
    const bool meme = ::fstat(descripteur, &etat) == 0 && quint64(etat.st_dev) == m_peripherique
                      && quint64(etat.st_ino) == m_noeud && qint64(etat.st_size) == m_taille
                      && enNanosecondes(etat.st_mtim) == m_modification;
    const qint64 lus = meme ? lireDescripteur(descripteur, position, donnees, taille) : -1;
    ::close(descripteur);
    return lus;
#else
    Q_UNUSED(position);
    Q_UNUSED(donnees);
    Q_UNUSED(taille);
    return -1;
#endif
}

QByteArray FichierTenu::condensat() const
{
    QCryptographicHash condense(QCryptographicHash::Sha256);
    QByteArray bloc(qsizetype(qMin<qint64>(m_taille, qint64(1) << 20)), Qt::Uninitialized);
    for (qint64 position = 0; position < m_taille;) {
        const qint64 n = lire(position, bloc.data(), qMin<qint64>(bloc.size(), m_taille - position));
        if (n <= 0)
            return QByteArray();
        condense.addData(QByteArrayView(bloc.constData(), qsizetype(n)));
        position += n;
    }
    return condense.result();
}

bool FichierTenu::open(OpenMode mode)
{
    if ((mode & QIODevice::WriteOnly) || !(mode & QIODevice::ReadOnly))
        return false;
    m_curseur = 0;
    m_bloc.clear();
    // Unbuffered: the block read ahead here is the only buffer, kept in step
    // with the position by seek().
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool FichierTenu::isSequential() const
{
    return false;
}

qint64 FichierTenu::size() const
{
    return m_taille;
}

bool FichierTenu::seek(qint64 position)
{
    if (!QIODevice::seek(position))
        return false;
    m_curseur = position;
    return true;
}

qint64 FichierTenu::readData(char* donnees, qint64 taille)
{
    qint64 copies = 0;
    while (copies < taille && m_curseur < m_taille) {
        const qint64 dansBloc = m_curseur - m_debutBloc;
        if (dansBloc < 0 || dansBloc >= m_bloc.size()) {
            const qint64 reste = taille - copies;
            // A large read goes straight into the caller's memory.
            const bool directe = reste >= TAILLE_BLOC;
            if (!directe)
                m_bloc.resize(qsizetype(TAILLE_BLOC));
            const qint64 n = directe ? lire(m_curseur, donnees + copies, reste) : lire(m_curseur, m_bloc.data(), TAILLE_BLOC);
            if (n <= 0) {
                m_bloc.clear();
                if (n < 0 && copies == 0)
                    return -1;
                break;
            }
            if (directe) {
                copies += n;
                m_curseur += n;
            } else {
                m_bloc.resize(qsizetype(n));
                m_debutBloc = m_curseur;
            }
            continue;
        }
        const qint64 n = qMin(taille - copies, qint64(m_bloc.size()) - dansBloc);
        std::memcpy(donnees + copies, m_bloc.constData() + dansBloc, size_t(n));
        copies += n;
        m_curseur += n;
    }
    return copies;
}

qint64 FichierTenu::writeData(const char*, qint64)
{
    return -1;
}
