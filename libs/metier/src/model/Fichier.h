#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QtGlobal>

#include <memory>

class FichierTenu;
class QDataStream;
class QIODevice;

// One named piece of content of a letter: the letter itself or an attachment.
//
// The bytes lie on a Qt device, in one of three states told by `position`:
//   -1  empty: no device (default constructor, until a stream is read into it);
//    0  own content: a QFile (made from a path) or a QBuffer (made from bytes)
//       that this object created and frees;
//   >0  slice: `taille` bytes at offset `position` of the device of the stream
//       the object was read from. The device belongs to whoever owns that
//       stream; it must stay openable read-only and seekable, with the same
//       bytes at the same offsets, for as long as the content may be copied.
//       A slice of a store file held open (FichierTenu) shares the file
//       instead, for as long as it reads from it, and reads its bytes at
//       their offset without the device's position, from any thread: what
//       the store's file is named now never changes them.
//
// Reading never loads the content: it remembers device and offset and skips the
// bytes. The content is copied only by enregistrerSous (stream writer, document
// digest, extraction).
//
// Making an envelope independent of the device it was read from (a buffer
// about to be freed, a file about to be rewritten in place). Two ways, neither of which
// changes the stream form, since the writer only ever copies `taille` bytes
// from wherever the content lies:
//   - chargerEnMemoire(): a slice copies its bytes into a QBuffer of its own and
//     becomes own content (position 0). After it the old device may be closed,
//     deleted or rewritten. Costs the content's size in memory.
//   - repointer(device, position): a slice is moved onto another device that
//     holds the same bytes at another offset, for instance the new store file
//     right after it has been written. Nothing is copied; the new device's owner
//     takes over the duty of keeping it readable.
// Document::chargerEnMemoire and Enveloppe::chargerEnMemoire apply the first to
// every file of a letter.
class Fichier
{
public:
    // From a path: an unopened QFile of its own; throws 300 (missing) or 312 (empty).
    explicit Fichier(const QString& chemin);
    // From bytes: an unopened QBuffer of its own over a copy of them.
    Fichier(const QString& nom, const QByteArray& donnees);
    // Empty, to be filled by a stream.
    Fichier();
    virtual ~Fichier();

    Fichier(const Fichier&) = delete;
    Fichier& operator=(const Fichier&) = delete;

    // Copies the content onto `destination`. A destination that is not open is
    // opened write-only with truncation and closed afterwards; an open one is
    // written at its current position and left open.
    void enregistrerSous(QIODevice* destination) const;
    // The content copied into memory, through enregistrerSous.
    QByteArray lireContenu() const;

    // The device when it is not a file (own QBuffer, or the stream's device of a
    // slice read from a buffer), otherwise null.
    QIODevice* getBuffer() const;
    // Absolute path of the QFile (for a slice: the file holding the whole
    // envelope), the name for another device, "" without a device.
    QString getChemin() const;

    const QString& getNom() const { return m_nom; }
    void setNom(const QString& nom) { m_nom = nom; }
    qint64 getTaille() const { return m_taille; }
    qint64 getPosition() const { return m_position; }
    QIODevice* getPeripherique() const { return m_peripherique; }
    bool estTranche() const { return m_position > 0; }

    // Turns a slice into own content held in memory; does nothing otherwise.
    // Throws like enregistrerSous when the slice cannot be read.
    void chargerEnMemoire();
    // Moves a slice onto another device holding the same bytes at `position`
    // (> 0). Throws 101 when this object is not a slice or the offset is not > 0.
    void repointer(QIODevice* peripherique, qint64 position);

    QString toString() const;
    QDomElement toXml(QDomDocument* document, const QString& nomElement) const;

    // The name kept from a stored or received name: its file-name part, a "\"
    // counting as a folder separator as well (names come from Windows
    // clients). Gives "" for a name that is refused because it could name
    // something other than a file inside a folder ("", "." and "..", or a name
    // holding a NUL character).
    static QString nomDeBase(const QString& nom);

    // The name under which a received content is written into a folder, with
    // `prefixe` (the number of a numbered copy) in front: the name's
    // nomDeBase, its control and text-direction characters (see
    // estCaractereDeControle) replaced by "_", and the part before the
    // extension shortened until the whole fits in a folder entry (255 bytes
    // of UTF-8 here, 255 UTF-16 code units on Windows). "" when nomDeBase
    // refuses the name.
    static QString nomExtrait(const QString& nom, const QString& prefixe = QString());

    friend QDataStream& operator<<(QDataStream& flux, Fichier& fichier);
    friend QDataStream& operator>>(QDataStream& flux, Fichier& fichier);

private:
    void libererPeripherique();

    QIODevice* m_peripherique = nullptr;
    // The held store file of a slice read from one, shared with the other
    // slices of that store (m_peripherique is then that file).
    std::shared_ptr<FichierTenu> m_tenu;
    QString m_nom;
    qint64 m_taille = -1;
    qint64 m_position = -1;
};

// Not const: the writer refreshes `taille` of own content whose size changed.
QDataStream& operator<<(QDataStream& flux, Fichier& fichier);
QDataStream& operator>>(QDataStream& flux, Fichier& fichier);
