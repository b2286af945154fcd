/*
 * Loads an XML file into a document the caller owns, then flattens its root, group and parameter
 * levels into a parameter map. chargerFichierXml checks that the file exists and opens, reads all
 * its bytes, and runs a streaming depth check before the DOM parser builds anything. lireElements
 * walks the root's child groups and their child elements. chargerParametres chains the two and
 * frees the document once the map is built. Every failure leaves as a thrown exception carrying
 * the path and the loading function's name.
 */
#include "XMLFactory.h"

#include "outils/ExceptionsQuorvane.h"

#include <QDomElement>
#include <QDomNode>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <memory>

namespace
{
const QString FONCTION_CHARGER = QStringLiteral("XMLFactory::chargerFichierXml");

// Both readers report format errors through here, with the position appended to the message, for
// example "... ligne: 3, col:7".
[[noreturn]] void leverFormat(const QString& chemin, const QString& message, qint64 ligne, qint64 colonne)
{
    throw new ExceptionsQuorvane(CodeErreur::FICHIER_XML_FORMAT,
                                 QStringList{chemin, FONCTION_CHARGER,
                                             message + QStringLiteral(" ligne: ") + QString::number(ligne)
                                                 + QStringLiteral(", col:") + QString::number(colonne)});
}

// Walks the bytes without building anything and stops at the first element
// nested deeper than the limit. Other errors are left to the document's own
// parser, whose message is the one reported.
void verifierProfondeur(const QString& chemin, const QByteArray& octets)
{
    QXmlStreamReader lecteur(octets);
    // The root counts as depth 1 because of the pre-increment, so with a limit of 256 the 257th
    // nested start element throws, at the reader's current position.
    int profondeur = 0;
    // On a stream error atEnd() turns true, so malformed input ends this loop quietly and
    // setContent reports it.
    while (!lecteur.atEnd()) {
        const QXmlStreamReader::TokenType jeton = lecteur.readNext();
        if (jeton == QXmlStreamReader::StartElement && ++profondeur > XMLFactory::PROFONDEUR_MAX)
            leverFormat(chemin, QStringLiteral("Imbrication des elements trop profonde"), lecteur.lineNumber(),
                        lecteur.columnNumber());
        if (jeton == QXmlStreamReader::EndElement)
            --profondeur;
    }
}
} // namespace

QDomDocument* XMLFactory::chargerFichierXml(const QString& chemin)
{
    const QStringList lignes{chemin, FONCTION_CHARGER};
    if (!QFileInfo::exists(chemin))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT, lignes);
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly | QIODevice::Text))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR, lignes);
    const QByteArray octets = fichier.readAll();
    fichier.close();

    // The depth check comes first, so the recursive DOM builder never receives an over-deep
    // document.
    verifierProfondeur(chemin, octets);
    // The unique_ptr frees the document if leverFormat throws; release() hands ownership to the
    // caller only on success.
    auto document = std::make_unique<QDomDocument>();
    QString message;
    int ligne = 0;
    int colonne = 0;
    if (!document->setContent(octets, false, &message, &ligne, &colonne))
        leverFormat(chemin, message, ligne, colonne);
    return document.release();
}

CarteParametres XMLFactory::lireElements(const QDomDocument& document, const QString& racine)
{
    CarteParametres carte;
    const QDomElement racineDocument = document.documentElement();
    // A missing root, or one whose name differs even in case, gives an empty map rather than an
    // error.
    if (racineDocument.isNull() || racineDocument.tagName() != racine)
        return carte;
    for (QDomNode groupe = racineDocument.firstChild(); !groupe.isNull(); groupe = groupe.nextSibling()) {
        // Text and comments between groups are skipped.
        if (!groupe.isElement())
            continue;
        // Group and parameter names are lowercased, so <Destinataire><Nom> becomes the key
        // "destinataire_nom".
        const QString prefixe = groupe.toElement().tagName().toLower() + QLatin1Char('_');
        for (QDomNode parametre = groupe.firstChild(); !parametre.isNull(); parametre = parametre.nextSibling()) {
            if (!parametre.isElement())
                continue;
            const QDomElement element = parametre.toElement();
            // text() joins the text of every descendant, so deeper elements contribute only their
            // text, trimmed at both ends.
            carte.insert(prefixe + element.tagName().toLower(), element.text().trimmed());
        }
    }
    return carte;
}

CarteParametres XMLFactory::chargerParametres(const QString& chemin, const QString& racine)
{
    // Exceptions from loading pass straight through; the document is freed once the map is read.
    const std::unique_ptr<QDomDocument> document(chargerFichierXml(chemin));
    return lireElements(*document, racine);
}
