/*
 * Holds a letter, its attachments and its metadata. The Document owns m_courrier, the list
 * m_piecesJointes with every Fichier in it, and m_metaDonnees; the default constructor makes all
 * three and the destructor frees them. A detached document (m_detache) keeps its metadata only:
 * hashing, naming and extraction throw on it, nomsDejaExtraits returns nothing, and the XML and
 * stream forms leave its files out. Extraction writes each file into a folder under a name it
 * creates exclusively and undoes everything on failure. nomsDejaExtraits finds, without writing
 * anything, the names an earlier extraction of the same contents took.
 */
#include "model/Document.h"

#include "model/FluxQuorvane.h"
#include "model/Fichier.h"
#include "model/MetaDonnees.h"
#include "outils/CondenseurOctets.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>
#include <utility>

namespace
{
const QString TITRE_LECTURE = QStringLiteral("Erreur de désérialisation : Document operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de sérialisation : Document operator << - memoire systeme insuffisante");

// A new Fichier holding in memory a copy of exactly the content of `source`:
// only its own bytes when it is a slice of a larger stream, and read properly
// when it is a file.
Fichier* copierEnMemoire(const Fichier& source)
{
    // The result is owned by the caller. It carries the source's name and the bytes lireContenu
    // returns.
    return new Fichier(source.getNom(), source.lireContenu());
}

// Creates the file for a received content, new and for this extraction
// alone: under the shaped received name, else the first free numbered copy
// ("0lettre.pdf", "1lettre.pdf", ...). The file is created exclusively, so
// that an entry already there (a file, a folder, a symbolic link even
// dangling) is never opened, followed or truncated: it counts as taken.
QString creerFichierExtrait(const QDir& dossier, const QString& nomRecu, QFile& cible)
{
    // Names of received letters are outside input: only a plain file name
    // may reach the folder, so that nothing is written outside it.
    if (Fichier::nomExtrait(nomRecu).isEmpty())
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Document::extraireCourrierEtPiecesJointes - nom de fichier refusé"),
                        echapperCaracteresDeControle(nomRecu)});
    // k = -1 tries the shaped received name alone, then 0, 1, 2 and so on.
    for (qint64 k = -1;; ++k) {
        const QString nom = k < 0 ? Fichier::nomExtrait(nomRecu) : Fichier::nomExtrait(nomRecu, QString::number(k));
        const QString chemin = dossier.path() + QLatin1Char('/') + nom;
        cible.setFileName(chemin);
        // NewOnly makes the open fail whenever any entry already has that name, which is what
        // makes the name count as taken.
        if (cible.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return nom;
        const QFileInfo entree(chemin);
        // The open failed although nothing exists there, not even a dangling link. That is a real
        // error, so it is thrown instead of trying the next number forever.
        if (!entree.exists() && !entree.isSymLink())
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_OUVRIR,
                QStringList{echapperCaracteresDeControle(chemin),
                            QStringLiteral("Document::extraireCourrierEtPiecesJointes - erreur ouverture de la "
                                           "destination en écriture"),
                            cible.errorString()});
    }
}
} // namespace

// The full constructors start from an empty document, so that the destructor
// frees whatever was made when a file turns out to be missing.
Document::Document(const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                   const MetaDonnees& metaDonnees)
    : Document()
{
    // If constructing a Fichier throws, the delegated constructor has already finished, so the
    // destructor runs and frees what exists so far.
    remplacerCourrier(new Fichier(cheminCourrier));
    for (const QString& chemin : cheminsPiecesJointes)
        m_piecesJointes->append(new Fichier(chemin));
    m_metaDonnees->copier(metaDonnees);
}

Document::Document(const Fichier& courrier, const QList<Fichier*>& piecesJointes, const MetaDonnees& metaDonnees)
    : Document()
{
    // Each file is copied into memory, so this document never shares a Fichier with the caller's
    // list.
    remplacerCourrier(copierEnMemoire(courrier));
    for (const Fichier* piece : piecesJointes)
        m_piecesJointes->append(copierEnMemoire(*piece));
    m_metaDonnees->copier(metaDonnees);
}

// From here on none of the three owned pointers is null, which is why the other methods
// dereference them without checking.
Document::Document() : m_courrier(new Fichier), m_piecesJointes(new QList<Fichier*>), m_metaDonnees(new MetaDonnees)
{}

void Document::remplacerCourrier(Fichier* courrier)
{
    // The previous letter is freed. The caller hands over ownership of `courrier`.
    delete m_courrier;
    m_courrier = courrier;
}

Document::~Document()
{
    delete m_courrier;
    delete m_metaDonnees;
    // The attachments are deleted before the list that holds them.
    viderPiecesJointes();
    delete m_piecesJointes;
}

void Document::viderPiecesJointes()
{
    qDeleteAll(*m_piecesJointes);
    m_piecesJointes->clear();
}

QByteArray Document::calculerHashCodeFichiers() const
{
    if (m_detache)
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Document::calculerHashCodeFichiers : appel sur un document détaché")});
    // The saved forms of the letter and then each attachment, in list order, are concatenated and
    // hashed, so reordering the attachments changes the result.
    auto contenus = std::make_unique<QBuffer>();
    contenus->open(QIODevice::WriteOnly);
    m_courrier->enregistrerSous(contenus.get());
    for (Fichier* piece : *m_piecesJointes)
        piece->enregistrerSous(contenus.get());
    contenus->close();
    return OpenSSLFactory::creerHashcode(contenus.get());
}

QBuffer* Document::toBuffer() const
{
    if (m_detache)
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                     QStringList{QStringLiteral("Document::toBuffer : appel sur un document détaché")});
    // This covers names only: the letter's name, then the attachments' names, joined by CRLF and
    // written as one Qt_4_6 string. The returned buffer is closed and owned by the caller.
    QStringList noms{m_courrier->getNom()};
    for (const Fichier* piece : *m_piecesJointes)
        noms << piece->getNom();
    QBuffer* buffer = new QBuffer;
    buffer->open(QIODevice::WriteOnly);
    QDataStream flux(buffer);
    flux.setVersion(QDataStream::Qt_4_6);
    flux << noms.join(QStringLiteral("\r\n"));
    buffer->close();
    return buffer;
}

QByteArray Document::calculerEmpreinte() const
{
    std::unique_ptr<QBuffer> noms(toBuffer());
    return OpenSSLFactory::creerHashcode(noms.get());
}

bool Document::estIdentique(const Document& autre) const
{
    // Any failure, including either document being detached, gives false. A thrown
    // ExceptionsQuorvane pointer is deleted here.
    try {
        return calculerHashCodeFichiers() == autre.calculerHashCodeFichiers();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return false;
}

QStringList Document::extraireCourrierEtPiecesJointes(const QDir& dossier)
{
    if (m_detache)
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Document::extraireCourrierEtPiecesJointes : appel sur un document détaché")});
    if (!dossier.exists())
        throw new ExceptionsQuorvane(
            CodeErreur::FICHIER_ABSENT,
            QStringList{dossier.absolutePath(),
                        QStringLiteral("Document::extraireCourrierEtPiecesJointes - Rep destination n'existe pas (%1)")
                            .arg(dossier.dirName())});

    // The letter comes first and the attachments follow in order; the returned names keep this
    // order.
    QList<Fichier*> fichiers{m_courrier};
    fichiers += *m_piecesJointes;
    QStringList noms;
    QStringList nomsRecus;
    try {
        for (Fichier* fichier : fichiers) {
            QFile cible;
            const QString choisi = creerFichierExtrait(dossier, fichier->getNom(), cible);
            noms << choisi;
            // nomsRecus grows in step with noms, index for index with `fichiers`. That parallel
            // indexing is what lets the rollback restore names.
            nomsRecus << fichier->getNom();
            // The Fichier takes its name on disk before being saved, and keeps it once the
            // extraction succeeds.
            fichier->setNom(choisi);
            fichier->enregistrerSous(&cible);
            // The last buffered bytes reach the disk here: a full disk shows
            // now or never.
            const bool ecrit = cible.flush();
            cible.close();
            // The device error is also checked after close, so a failure on close is caught too.
            if (!ecrit || cible.error() != QFileDevice::NoError)
                throw new ExceptionsQuorvane(
                    CodeErreur::FICHIER_ECRIRE,
                    QStringList{echapperCaracteresDeControle(cible.fileName()),
                                QStringLiteral("Document::extraireCourrierEtPiecesJointes - erreur d'ecriture"),
                                cible.errorString()});
        }
    } catch (...) {
        // A letter is extracted whole or not at all: only the files this
        // extraction created go (each was new), and the files take back
        // their received names.
        for (const QString& nom : std::as_const(noms))
            QFile::remove(dossier.path() + QLatin1Char('/') + nom);
        // Only the files that were given a name are restored: the first nomsRecus.size() entries
        // of `fichiers`.
        for (qsizetype i = 0; i < nomsRecus.size(); ++i)
            fichiers.at(i)->setNom(nomsRecus.at(i));
        // The same exception is rethrown to the caller once cleanup is done.
        throw;
    }
    return noms;
}

QStringList Document::nomsDejaExtraits(const QDir& dossier) const
{
    // A detached document has no files, so there is nothing to find.
    if (m_detache)
        return {};
    QList<const Fichier*> fichiers{m_courrier};
    for (const Fichier* piece : *m_piecesJointes)
        fichiers << piece;
    QStringList noms;
    QSet<QString> pris;
    for (const Fichier* fichier : std::as_const(fichiers)) {
        const QString base = Fichier::nomExtrait(fichier->getNom());
        // A received name that extraction would refuse cannot have been extracted, so the whole
        // result is empty.
        if (base.isEmpty())
            return {};
        QByteArray attendu;
        QString trouve;
        // The names an extraction tries, in its order, as long as each is
        // taken (see creerFichierExtrait).
        for (qint64 k = -1; trouve.isEmpty(); ++k) {
            const QString nom = k < 0 ? base : Fichier::nomExtrait(fichier->getNom(), QString::number(k));
            const QFileInfo entree(dossier.filePath(nom));
            // The first free name ends the search, because an extraction would have stopped there;
            // later numbers cannot be this file's.
            if (!entree.exists() && !entree.isSymLink())
                break;
            // Cheap checks come before hashing. A name already matched by an earlier file of this
            // document is skipped, as are links, non-files and entries of the wrong size.
            if (pris.contains(nom) || entree.isSymLink() || !entree.isFile() || entree.size() != fichier->getTaille())
                continue;
            // The expected digest is computed once per file, and only when some candidate passes
            // the size check.
            if (attendu.isEmpty()) {
                CondenseurOctets condenseur;
                condenseur.open(QIODevice::WriteOnly);
                fichier->enregistrerSous(&condenseur);
                attendu = condenseur.condensat();
            }
            QFile present;
            QCryptographicHash condense(QCryptographicHash::Sha256);
            if (ouvrirFichierOrdinaire(present, entree.filePath()) && condense.addData(&present)
                && present.error() == QFileDevice::NoError && condense.result() == attendu)
                trouve = nom;
        }
        // A single unmatched file empties the whole result: every file is found, or none is.
        if (trouve.isEmpty())
            return {};
        // Two identical attachments named "a.pdf" cannot claim the same entry. The second one
        // skips "a.pdf" and is matched against "0a.pdf".
        pris.insert(trouve);
        noms << trouve;
    }
    return noms;
}

QStringList Document::getCheminsPiecesJointes() const
{
    QStringList chemins;
    for (const Fichier* piece : *m_piecesJointes)
        chemins << piece->getChemin();
    return chemins;
}

QString Document::getNomsPiecesJointes() const
{
    QStringList noms;
    for (const Fichier* piece : *m_piecesJointes)
        noms << piece->getNom();
    return noms.join(QStringLiteral(", "));
}

void Document::chargerEnMemoire()
{
    m_courrier->chargerEnMemoire();
    for (Fichier* piece : *m_piecesJointes)
        piece->chargerEnMemoire();
}

QString Document::toString() const
{
    QString texte = QStringLiteral("\r\n--------- Courrier ---------\r\n") + m_courrier->toString() +
                    QStringLiteral("\r\n--------- MetaDonnees ---------\r\n") + m_metaDonnees->toString() +
                    QStringLiteral("\r\n--------- Pieces Jointes ---------\r\n");
    if (m_piecesJointes->isEmpty())
        texte += QStringLiteral(" - aucune piece jointe - \r\n");
    for (const Fichier* piece : *m_piecesJointes)
        texte += piece->toString() + QStringLiteral("\r\n");
    return texte;
}

QDomElement Document::toXml(QDomDocument* document, const QString& nomElement) const
{
    // A null document gives a null element.
    if (document == nullptr)
        return QDomElement();
    QDomElement element = document->createElement(nomElement);
    if (m_metaDonnees != nullptr)
        element.appendChild(m_metaDonnees->toXml(document, QStringLiteral("meta")));
    // A detached document writes its metadata only, with no <fichiers> element.
    if (!m_detache) {
        QDomElement fichiers = document->createElement(QStringLiteral("fichiers"));
        fichiers.appendChild(m_courrier->toXml(document, QStringLiteral("courrier")));
        for (const Fichier* piece : *m_piecesJointes)
            fichiers.appendChild(piece->toXml(document, QStringLiteral("piecejointe")));
        element.appendChild(fichiers);
    }
    return element;
}

QDataStream& operator<<(QDataStream& flux, const Document& document)
{
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        // The detached flag goes first, so the reader knows which layout follows.
        flux << document.m_detache;
        if (document.m_detache) {
            flux << *document.m_metaDonnees;
            return;
        }
        // The attached layout is the letter, the metadata, a count, then each attachment.
        flux << *document.m_courrier << *document.m_metaDonnees
             << static_cast<qint32>(document.m_piecesJointes->size());
        for (Fichier* piece : *document.m_piecesJointes)
            flux << *piece;
    });
}

QDataStream& operator>>(QDataStream& flux, Document& document)
{
    flux >> document.m_detache;
    if (document.m_detache) {
        flux >> *document.m_metaDonnees;
        return flux;
    }
    flux >> *document.m_courrier >> *document.m_metaDonnees;
    // Earlier attachments are freed before reading, so a reused document replaces them instead of
    // accumulating them.
    document.viderPiecesJointes();
    qint32 nombre = 0;
    flux >> nombre;
    for (qint32 i = 0; i < nombre; ++i) {
        // A count larger than the stream's data stops at the stream's end.
        if (flux.atEnd())
            break;
        // The unique_ptr frees the attachment if reading it throws before the list takes it.
        auto piece = std::make_unique<Fichier>();
        flux >> *piece;
        document.m_piecesJointes->append(piece.release());
    }
    // Any stream error found while reading is reported under TITRE_LECTURE.
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
