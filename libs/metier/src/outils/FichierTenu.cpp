#include "outils/FichierTenu.h"

#include "outils/DossierMobile.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <cerrno>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// What the loader's stream reads ahead: it reads a record field by field.
constexpr qint64 TAILLE_BLOC = 64 * 1024;

std::atomic<quint64> prochaineSerie{1};

// The block the stream read ahead on this thread, and whose file it is: a
// loader reads its files one after the other, and a block kept by each file
// for the session cost 64 KB for each of ten thousand received letters.
struct BlocLecture
{
    quint64 serie = 0;
    qint64 debut = 0;
    qint64 longueur = 0;
    std::vector<char> octets;
};
thread_local BlocLecture blocLecture;

#ifndef Q_OS_WIN
std::atomic<int> descripteursTenus{0};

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

// SHA-256 of the first `taille` bytes of the descriptor; empty when they
// cannot all be read. OpenSSL's: ten thousand letters are digested at a login.
QByteArray condenserDescripteur(int descripteur, qint64 taille)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contexte(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!contexte || EVP_DigestInit_ex(contexte.get(), EVP_sha256(), nullptr) != 1)
        return QByteArray();
    std::vector<char> bloc(size_t(qBound<qint64>(1, taille, qint64(1) << 20)));
    for (qint64 position = 0; position < taille;) {
        const qint64 n = lireDescripteur(descripteur, position, bloc.data(), qMin<qint64>(qint64(bloc.size()), taille - position));
        if (n <= 0 || EVP_DigestUpdate(contexte.get(), bloc.data(), size_t(n)) != 1)
            return QByteArray();
        position += n;
    }
    QByteArray resultat(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int longueur = 0;
    if (EVP_DigestFinal_ex(contexte.get(), reinterpret_cast<unsigned char*>(resultat.data()), &longueur) != 1)
        return QByteArray();
    resultat.truncate(qsizetype(longueur));
    return resultat;
}

// SHA-256 of bytes in memory; empty when it cannot be taken.
QByteArray condenserOctets(const char* octets, qint64 taille)
{
    QByteArray resultat(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int longueur = 0;
    if (EVP_Digest(octets, size_t(taille), reinterpret_cast<unsigned char*>(resultat.data()), &longueur, EVP_sha256(),
                   nullptr)
        != 1)
        return QByteArray();
    resultat.truncate(qsizetype(longueur));
    return resultat;
}

struct Descripteur
{
    explicit Descripteur(int v) : valeur(v) {}
    ~Descripteur() { ::close(valeur); }
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    const int valeur;
};

// The files let go and opened again by name, once shown to be the bytes read,
// the last few: the next reads of one (a letter copied block by block) take
// its descriptor here rather than digest the whole file again. Shared: a read
// under way keeps its descriptor open when another file pushes it out.
class Rouverts
{
public:
    std::shared_ptr<const Descripteur> trouver(quint64 serie)
    {
        QMutexLocker verrou(&m_verrou);
        for (auto it = m_liste.begin(); it != m_liste.end(); ++it) {
            if (it->first != serie)
                continue;
            auto trouve = std::move(*it);
            m_liste.erase(it);
            m_liste.push_front(trouve);
            return trouve.second;
        }
        return nullptr;
    }

    void ajouter(quint64 serie, std::shared_ptr<const Descripteur> descripteur)
    {
        QMutexLocker verrou(&m_verrou);
        for (const auto& rouvert : m_liste)
            if (rouvert.first == serie)
                return;
        m_liste.emplace_front(serie, std::move(descripteur));
        while (m_liste.size() > MAXIMUM)
            m_liste.pop_back();
    }

    void retirer(quint64 serie)
    {
        std::shared_ptr<const Descripteur> retire;
        QMutexLocker verrou(&m_verrou);
        for (auto it = m_liste.begin(); it != m_liste.end(); ++it) {
            if (it->first == serie) {
                retire = std::move(it->second);
                m_liste.erase(it);
                return;
            }
        }
    }

private:
    static constexpr size_t MAXIMUM = 8;
    QMutex m_verrou;
    std::deque<std::pair<quint64, std::shared_ptr<const Descripteur>>> m_liste;
};

// Never destroyed: a file may be freed by another static object's end.
Rouverts& rouverts()
{
    static Rouverts* const liste = new Rouverts;
    return *liste;
}
#endif
} // namespace

std::shared_ptr<FichierTenu> FichierTenu::ouvrir(const QString& chemin, Tenue tenue, QString* erreur)
{
    std::shared_ptr<FichierTenu> tenu(new FichierTenu);
    tenu->m_chemin = QFileInfo(chemin).absoluteFilePath();
    tenu->m_serie = prochaineSerie.fetch_add(1);
    tenu->m_tenue = tenue;
#ifndef Q_OS_WIN
    const int descripteur = descripteurFichierOrdinaire(chemin, erreur);
    if (descripteur < 0)
        return nullptr;
    struct stat etat{};
    if (::fstat(descripteur, &etat) != 0) {
        if (erreur)
            *erreur = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descripteur);
        return nullptr;
    }
    tenu->m_descripteur = descripteur;
    descripteursTenus.fetch_add(1);
    tenu->m_taille = qint64(etat.st_size);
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

std::shared_ptr<FichierTenu> FichierTenu::ouvrir(const std::shared_ptr<DossierMobile>& dossier, const QString& nom,
                                                 Tenue tenue, QString* erreur)
{
    std::shared_ptr<FichierTenu> tenu = ouvrir(dossier->cheminDe(nom), tenue, erreur);
    if (!tenu)
        return nullptr;
    tenu->m_dossier = dossier;
    tenu->m_nom = nom;
    dossier->inscrire(tenu->m_serie, tenu);
    return tenu;
}

FichierTenu::~FichierTenu()
{
    if (m_dossier)
        m_dossier->desinscrire(m_serie);
#ifndef Q_OS_WIN
    if (m_descripteur >= 0) {
        ::close(m_descripteur);
        descripteursTenus.fetch_sub(1);
    } else {
        rouverts().retirer(m_serie);
    }
#endif
}

QString FichierTenu::chemin() const
{
    return m_dossier ? m_dossier->cheminDe(m_nom) : m_chemin;
}

bool FichierTenu::estTenu() const
{
#ifndef Q_OS_WIN
    return m_descripteur >= 0;
#else
    return true;
#endif
}

bool FichierTenu::estA(const QString& chemin) const
{
#ifndef Q_OS_WIN
    struct stat tenu{};
    struct stat nomme{};
    return m_descripteur >= 0 && ::fstat(m_descripteur, &tenu) == 0
           && ::stat(QFile::encodeName(chemin).constData(), &nomme) == 0 && tenu.st_dev == nomme.st_dev
           && tenu.st_ino == nomme.st_ino;
#else
    Q_UNUSED(chemin);
    return false;
#endif
}

bool FichierTenu::relacher()
{
#ifndef Q_OS_WIN
    if (m_tenue != Tenue::Relachable || m_descripteur < 0 || descripteursTenus.load() < MAXIMUM_TENUS)
        return false;
    // A file the stream read whole (a letter within the block read ahead)
    // is digested from that block, read through this descriptor.
    const BlocLecture& bloc = blocLecture;
    QByteArray condensat = bloc.serie == m_serie && bloc.debut == 0 && bloc.longueur == m_taille
                               ? condenserOctets(bloc.octets.data(), m_taille)
                               : condenserDescripteur(m_descripteur, m_taille);
    if (condensat.isEmpty())
        return false;
    m_condensat = std::move(condensat);
    ::close(m_descripteur);
    m_descripteur = -1;
    descripteursTenus.fetch_sub(1);
    return true;
#else
    return false;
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
    std::shared_ptr<const Descripteur> descripteur = rouverts().trouver(m_serie);
    if (!descripteur) {
        const QString chemin = this->chemin();
        const int ouvert = descripteurFichierOrdinaire(chemin);
        if (ouvert < 0)
            return -1;
        auto rouvert = std::make_shared<const Descripteur>(ouvert);
        struct stat etat{};
        // Whatever its node, size and times: the very bytes, or nothing.
        if (::fstat(ouvert, &etat) != 0 || qint64(etat.st_size) != m_taille
            || condenserDescripteur(ouvert, m_taille) != m_condensat) {
            Trace::tracer(QStringLiteral("FichierTenu - fichier change depuis sa lecture, non relu : ") + chemin);
            return -1;
        }
        rouverts().ajouter(m_serie, rouvert);
        descripteur = std::move(rouvert);
    }
    return lireDescripteur(descripteur->valeur, position, donnees, taille);
#else
    Q_UNUSED(position);
    Q_UNUSED(donnees);
    Q_UNUSED(taille);
    return -1;
#endif
}

QByteArray FichierTenu::condensat() const
{
    // Let go: the digest taken is of the bytes read, and any read by name
    // must match it.
    if (!m_condensat.isEmpty())
        return m_condensat;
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
    // Unbuffered: the block read ahead is the only buffer, kept in step with
    // the position by seek().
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
    BlocLecture& bloc = blocLecture;
    qint64 copies = 0;
    while (copies < taille && m_curseur < m_taille) {
        const qint64 dansBloc = m_curseur - bloc.debut;
        if (bloc.serie != m_serie || dansBloc < 0 || dansBloc >= bloc.longueur) {
            const qint64 reste = taille - copies;
            // A large read goes straight into the caller's memory.
            if (reste >= TAILLE_BLOC) {
                const qint64 n = lire(m_curseur, donnees + copies, reste);
                if (n <= 0)
                    return n < 0 && copies == 0 ? -1 : copies;
                copies += n;
                m_curseur += n;
                continue;
            }
            bloc.octets.resize(size_t(TAILLE_BLOC));
            // Another file's block, or none, until this one is read whole.
            bloc.serie = 0;
            const qint64 n = lire(m_curseur, bloc.octets.data(), TAILLE_BLOC);
            if (n <= 0)
                return n < 0 && copies == 0 ? -1 : copies;
            bloc.serie = m_serie;
            bloc.debut = m_curseur;
            bloc.longueur = n;
            continue;
        }
        const qint64 n = qMin(taille - copies, bloc.longueur - dansBloc);
        std::memcpy(donnees + copies, bloc.octets.data() + dansBloc, size_t(n));
        copies += n;
        m_curseur += n;
    }
    return copies;
}

qint64 FichierTenu::writeData(const char*, qint64)
{
    return -1;
}
