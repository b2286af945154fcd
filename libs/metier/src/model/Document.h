#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

class Fichier;
class MetaDonnees;
class QBuffer;
class QDataStream;
class QDir;

// The content of one letter: the main file, the attachments in their order and
// the metadata. A detached document carries its metadata only; it can be written
// and shown, but not hashed, listed for signing or extracted.
//
// A document read from a stream holds slices of that stream (see Fichier) and
// depends on the stream's device staying readable; chargerEnMemoire() lifts that
// dependency.
class Document
{
public:
    // Each path becomes a Fichier of its own; throws 300 or 312 as Fichier does.
    Document(const QString& cheminCourrier, const QStringList& cheminsPiecesJointes, const MetaDonnees& metaDonnees);
    // Copies every content into memory; shares nothing with the sources, which
    // are expected to hold their content in memory.
    Document(const Fichier& courrier, const QList<Fichier*>& piecesJointes, const MetaDonnees& metaDonnees);
    Document();
    virtual ~Document();

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // SHA-512 of the contents of the letter then each attachment, end to end.
    QByteArray calculerHashCodeFichiers() const;
    // SHA-512 of toBuffer(): of the list of names, not of the contents.
    QByteArray calculerEmpreinte() const;
    // Same contents, whatever the names; false when either digest fails.
    bool estIdentique(const Document& autre) const;
    // Writes the letter and the attachments into `dossier` under names that do
    // not exist there yet (k prefixed to the name, k = 0, 1, ...), and returns
    // those names, letter first. The files keep their new names. Each file is
    // created new (never through a link, never over an entry already there)
    // under its name as Fichier::nomExtrait shapes it. A failure names the
    // file and leaves the folder as it was: the files written are removed and
    // the files take back their received names.
    QStringList extraireCourrierEtPiecesJointes(const QDir& dossier);
    // The names under which an extraction already wrote this document whole
    // into `dossier`, letter first: each file there, under its shaped name or
    // a numbered copy of it, a regular file holding its very bytes, each
    // entry once. Empty when one of them is not there so (a link, another
    // content, nothing), or the document is detached. Throws as
    // Fichier::enregistrerSous when a content cannot be read.
    QStringList nomsDejaExtraits(const QDir& dossier) const;

    QStringList getCheminsPiecesJointes() const;
    QString getNomsPiecesJointes() const;
    // One QString holding the names joined with "\r\n": the data signed for the
    // proof of origin. The caller owns the closed buffer.
    QBuffer* toBuffer() const;

    // Makes every file of the document independent of the device it was read
    // from (see Fichier::chargerEnMemoire).
    void chargerEnMemoire();

    QString toString() const;
    QDomElement toXml(QDomDocument* document, const QString& nomElement) const;

    Fichier* getCourrier() const { return m_courrier; }
    QList<Fichier*>* getPiecesJointes() const { return m_piecesJointes; }
    MetaDonnees* getMetaDonnees() const { return m_metaDonnees; }
    bool estDetache() const { return m_detache; }

    friend QDataStream& operator<<(QDataStream& flux, const Document& document);
    friend QDataStream& operator>>(QDataStream& flux, Document& document);

private:
    void viderPiecesJointes();
    void remplacerCourrier(Fichier* courrier);

    Fichier* m_courrier;
    QList<Fichier*>* m_piecesJointes;
    MetaDonnees* m_metaDonnees;
    bool m_detache = false;
};

QDataStream& operator<<(QDataStream& flux, const Document& document);
QDataStream& operator>>(QDataStream& flux, Document& document);
