#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class DossierMobile;

// The bytes of a store's file as they were when it was opened, for as long as
// anything reads from them. Trel, Zomek and the pickup assistant share the
// save folder without locks, and a letter read from a store is read lazily,
// long after the load: another program that saves the store meanwhile (every
// save renames a new file over the old one) must not change what this one
// reads.
//
// The descriptor held open keeps the file's node: a file renamed over it or
// deleted leaves the held one readable, as it was, until its last holder goes.
// A process has a bounded number of descriptors, and a session may read many
// files that it never writes back (one per received letter): those are opened
// Relachable, and let their descriptor go at relacher() once the process holds
// MAXIMUM_TENUS files. Such a file is then opened again by its name for a
// read, and read only when its whole content is still the bytes read through
// the first descriptor (their SHA-256, taken before it was closed); otherwise
// the read fails, and never gives another file's bytes. Device, node, size
// and modification time do not tell: on a file system with times to the
// second, two saves of the same length within a second may reuse the node.
// A store the session may write back is opened Permanente: held whatever the
// number of other files, never read by its name. A file only held for as long
// as its reader lists it (a shared preparation, whose row a synchronisation
// replaces) is opened Relachable, and let go by relacher() when it is replaced.
// On Windows an open file would refuse the other programs' rename: its bytes
// are copied into memory at the opening there instead.
//
// As a device it is read-only and random-access, for the store's loader to
// read as a stream; opening it again (Fichier opens its source for each copy)
// opens nothing by name. The stream's read-ahead is the reading thread's, not
// the file's: a session holds ten thousand of them for its whole length, and
// reads them as a stream only while it loads them. lire() reads at any offset
// from any thread without touching the device's position: the letters of one
// store are read by the sending thread and the screens at once.
//
// Made only by ouvrir() and owned through shared pointers: each content read
// from it as a slice (Fichier) holds it for as long as it reads from it.
//
// A file opened in a folder that may move as a whole (DossierMobile: the
// received letters of the save folder, which another program may move) names
// itself through that folder: read by name, it is read where the folder is
// now, and still only as the very bytes read.
class FichierTenu : public QIODevice, public std::enable_shared_from_this<FichierTenu>
{
public:
    enum class Tenue {
        // Held for as long as the object lives.
        Permanente,
        // Held until relacher() finds too many files held (see above).
        Relachable,
    };

    // The regular file at `chemin`, opened for reading without waiting (see
    // ouvrirFichierOrdinaire) and open as a device; null, with the reason in
    // `erreur` when given, when it cannot be.
    static std::shared_ptr<FichierTenu> ouvrir(const QString& chemin, Tenue tenue, QString* erreur = nullptr);
    // The file `nom` of `dossier`, which names it from then on (see above).
    static std::shared_ptr<FichierTenu> ouvrir(const std::shared_ptr<DossierMobile>& dossier, const QString& nom,
                                               Tenue tenue, QString* erreur = nullptr);
    ~FichierTenu() override;

    FichierTenu(const FichierTenu&) = delete;
    FichierTenu& operator=(const FichierTenu&) = delete;

    // The absolute path it was opened by, where its folder is now when it
    // was opened in one: what the file was named then, not what that name
    // may hold now.
    QString chemin() const;
    // Up to `taille` bytes from `position` into `donnees`: the count read,
    // fewer past the end, -1 when the system refuses the read, or when the
    // file let go is not any more the bytes read.
    qint64 lire(qint64 position, char* donnees, qint64 taille) const;
    // SHA-256 of the whole content; empty when it cannot be read whole.
    QByteArray condensat() const;
    // Whether the file is held open (see above).
    bool estTenu() const;
    // Whether the file named `chemin` now is this very one, held: its node
    // cannot be another file's while it is held. False once let go.
    bool estA(const QString& chemin) const;
    // A Relachable file whose reader is done with it as a stream: when the
    // process holds MAXIMUM_TENUS files or more, its content is digested
    // through its descriptor, which is then closed. Whether it was let go;
    // one that cannot be read whole stays held.
    bool relacher();

    // Descriptors held by all the files of the process past which relacher()
    // lets a Relachable one go; the Permanente ones are held whatever it is.
    static constexpr int MAXIMUM_TENUS = 256;

    bool open(OpenMode mode) override;
    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* donnees, qint64 taille) override;
    qint64 writeData(const char* donnees, qint64 taille) override;

private:
    FichierTenu() = default;

    // Reads from a descriptor of the file opened again by its name, once its
    // bytes are shown to be those read.
    qint64 lireParLeNom(qint64 position, char* donnees, qint64 taille) const;

    QString m_chemin;
    // The folder that names it, and its name there, when opened in one.
    std::shared_ptr<DossierMobile> m_dossier;
    QString m_nom;
    qint64 m_taille = 0;
    // Tells this file's read-ahead from any other's, even one made later at
    // the same address.
    quint64 m_serie = 0;
    Tenue m_tenue = Tenue::Permanente;
    int m_descripteur = -1;
    // The SHA-256 of the bytes read, once the file was let go.
    QByteArray m_condensat;
    QByteArray m_copie;
    // The stream's position (the block read ahead is the thread's).
    qint64 m_curseur = 0;
};
