#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

// The bytes of a store's file as they were when it was opened, for as long as
// anything reads from them. Trel, Zomek and the pickup assistant share the
// save folder without locks, and a letter read from a store is read lazily,
// long after the load: another program that saves the store meanwhile (every
// save renames a new file over the old one) must not change what this one
// reads, and nothing reads the file again by its name.
//
// The descriptor held open keeps the file's node: a file renamed over it or
// deleted leaves the held one readable, as it was, until its last holder goes.
// A process has a bounded number of descriptors, and a session may read many
// such files (one per received letter, one per shared preparation at each
// synchronisation): past MAXIMUM_TENUS held at once, a file is opened again
// by its name for each read instead, and read only while it is still the
// very file it was (device, node, size and modification time); otherwise the
// read fails, and never gives another file's bytes.
// On Windows an open file would refuse the other programs' rename: its bytes
// are copied into memory at the opening there instead.
//
// As a device it is read-only and random-access, for the store's loader to
// read as a stream; opening it again (Fichier opens its source for each copy)
// opens nothing by name. lire() reads at any offset from any thread without
// touching the device's position: the letters of one store are read by the
// sending thread and the screens at once.
//
// Made only by ouvrir() and owned through shared pointers: each content read
// from it as a slice (Fichier) holds it for as long as it reads from it.
class FichierTenu : public QIODevice, public std::enable_shared_from_this<FichierTenu>
{
public:
    // The regular file at `chemin`, opened for reading without waiting (see
    // ouvrirFichierOrdinaire) and open as a device; null, with the reason in
    // `erreur` when given, when it cannot be.
    static std::shared_ptr<FichierTenu> ouvrir(const QString& chemin, QString* erreur = nullptr);
    ~FichierTenu() override;

    FichierTenu(const FichierTenu&) = delete;
    FichierTenu& operator=(const FichierTenu&) = delete;

    // The absolute path it was opened by: what the file was named then, not
    // what that name may hold now.
    const QString& chemin() const { return m_chemin; }
    // Up to `taille` bytes from `position` into `donnees`: the count read,
    // fewer past the end, -1 when the system refuses the read.
    qint64 lire(qint64 position, char* donnees, qint64 taille) const;
    // SHA-256 of the whole content; empty when it cannot be read whole.
    QByteArray condensat() const;
    // Whether the file is held open (see above).
    bool estTenu() const { return m_descripteur >= 0; }

    // Descriptors held at once by all the objects of the process, at most.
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

    // Reads from a descriptor of the file opened again by its name, while it
    // is still the file that was opened.
    qint64 lireParLeNom(qint64 position, char* donnees, qint64 taille) const;

    QString m_chemin;
    qint64 m_taille = 0;
    int m_descripteur = -1;
    // What the file was when opened: device, node, modification time (ns).
    quint64 m_peripherique = 0;
    quint64 m_noeud = 0;
    qint64 m_modification = 0;
    QByteArray m_copie;
    // The device's reading, for the loader's stream: its position, and the
    // block read ahead (a stream reads field by field).
    qint64 m_curseur = 0;
    QByteArray m_bloc;
    qint64 m_debutBloc = 0;
};
