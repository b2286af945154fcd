#include "model/Document.h"

#include "model/FluxQuorvane.h"
#include "model/Fichier.h"
#include "model/MetaDonnees.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <memory>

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
    return new Fichier(source.getNom(), source.lireContenu());
}
} // namespace

// The full constructors start from an empty document, so that the destructor
// frees whatever was made when a file turns out to be missing.
Document::Document(const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                   const MetaDonnees& metaDonnees)
    : Document()
{
    remplacerCourrier(new Fichier(cheminCourrier));
    for (const QString& chemin : cheminsPiecesJointes)
        m_piecesJointes->append(new Fichier(chemin));
    m_metaDonnees->copier(metaDonnees);
}

Document::Document(const Fichier& courrier, const QList<Fichier*>& piecesJointes, const MetaDonnees& metaDonnees)
    : Document()
{
    remplacerCourrier(copierEnMemoire(courrier));
    for (const Fichier* piece : piecesJointes)
        m_piecesJointes->append(copierEnMemoire(*piece));
    m_metaDonnees->copier(metaDonnees);
}

Document::Document() : m_courrier(new Fichier), m_piecesJointes(new QList<Fichier*>), m_metaDonnees(new MetaDonnees)
{}

void Document::remplacerCourrier(Fichier* courrier)
{
    delete m_courrier;
    m_courrier = courrier;
}

Document::~Document()
{
    delete m_courrier;
    delete m_metaDonnees;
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

    QList<Fichier*> fichiers{m_courrier};
    fichiers += *m_piecesJointes;
    QStringList noms;
    for (Fichier* fichier : fichiers) {
        // Names of received letters are outside input: only a plain file name
        // may reach the folder, so that nothing is written outside it.
        const QString nom = Fichier::nomDeBase(fichier->getNom());
        if (nom.isEmpty())
            throw new ExceptionsQuorvane(
                CodeErreur::CRITIQUE,
                QStringList{QStringLiteral("Document::extraireCourrierEtPiecesJointes - nom de fichier refusé"),
                            fichier->getNom()});
        QString choisi = nom;
        for (int k = 0; QFile::exists(dossier.path() + QLatin1Char('/') + choisi); ++k)
            choisi = QString::number(k) + nom;
        fichier->setNom(choisi);
        QFile cible(dossier.path() + QLatin1Char('/') + choisi);
        fichier->enregistrerSous(&cible);
        noms << choisi;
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
    if (document == nullptr)
        return QDomElement();
    QDomElement element = document->createElement(nomElement);
    if (m_metaDonnees != nullptr)
        element.appendChild(m_metaDonnees->toXml(document, QStringLiteral("meta")));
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
        flux << document.m_detache;
        if (document.m_detache) {
            flux << *document.m_metaDonnees;
            return;
        }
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
    document.viderPiecesJointes();
    qint32 nombre = 0;
    flux >> nombre;
    for (qint32 i = 0; i < nombre; ++i) {
        if (flux.atEnd())
            break;
        auto piece = std::make_unique<Fichier>();
        flux >> *piece;
        document.m_piecesJointes->append(piece.release());
    }
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
