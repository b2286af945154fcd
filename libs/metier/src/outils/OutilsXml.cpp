/*
 * Reads and writes DOM documents on disk and appends nodes to a shared answer file.
 * enregistrerDocumentXml writes through QSaveFile, so the named file is replaced only by a
 * complete, committed write. ecrireDansReponseXml builds on it by loading or creating the file,
 * appending, redeclaring and saving, in that order. A process-wide atomic switch turns the answers
 * on, and one mutex serialises that whole read-modify-write between threads.
 */
#include "outils/OutilsXml.h"

#include "outils/OutilsFichier.h"

#include <QDomNodeList>
#include <QDomProcessingInstruction>
#include <QDomText>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Atomic because ecrireDansReponseXml reads it before taking the mutex.
std::atomic<bool> reponsesActives{false};
QMutex verrouReponses;
const QString encodageDeclaration = QStringLiteral("UTF-8");

} // namespace

QDomElement creerElementTexte(QDomDocument& document, const QString& tag, const QString& texte)
{
    QDomElement element = document.createElement(tag);
    if (!texte.isEmpty())
        element.appendChild(document.createTextNode(texte));
    return element;
}

std::unique_ptr<QDomDocument> chargerDocumentXml(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;
    auto document = std::make_unique<QDomDocument>();
    // Parsed without namespace processing. No parse message is kept, so callers learn only that
    // loading failed.
    if (!document->setContent(&fichier, false))
        return nullptr;
    return document;
}

void ajouterDeclarationXml(QDomDocument& document)
{
    // Only a declaration in first place is removed, so repeated calls still leave exactly one.
    const QDomNode premier = document.firstChild();
    if (premier.isProcessingInstruction() && premier.nodeName() == QLatin1String("xml"))
        document.removeChild(premier);
    const QDomProcessingInstruction declaration = document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"") + encodageDeclaration + u'"');
    document.insertBefore(declaration, document.firstChild());
}

bool enregistrerDocumentXml(const QString& chemin, const QDomDocument& document, QString* erreur)
{
    const auto echec = [erreur](const QString& raison) {
        if (erreur)
            *erreur = raison;
        return false;
    };
    if (chemin.isEmpty())
        return echec(QStringLiteral("aucun fichier nommé"));
    QSaveFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        return echec(fichier.errorString());
    // Written and flushed here for the system's reason (a full disk): the
    // commit's own failure only says that it cancelled the write, and Qt's
    // text for a failed flush is "Unknown error".
    errno = 0;
    // errno was cleared just before, so a non-zero value here comes from these writes; otherwise
    // Qt's own text is used. cancelWriting stops the commit from replacing the file at chemin.
    if (fichier.write(document.toByteArray(4)) < 0 || fichier.write("\n") < 0 || !fichier.flush()) {
        const int cause = errno;
        const QString raison = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : fichier.errorString();
        fichier.cancelWriting();
        return echec(raison);
    }
    // On failure, when validerSauvegarde reports the data written, the reason is prefixed to say
    // the disk has not confirmed it.
    const ValidationSauvegarde validation = validerSauvegarde(fichier);
    if (!validation.durable())
        return echec(validation.ecrite() ? QStringLiteral("écrit, sans confirmation du disque : ") + validation.raison
                                         : validation.raison);
    return true;
}

void setReponsesXmlActives(bool actives)
{
    reponsesActives = actives;
}

bool reponsesXmlActives()
{
    return reponsesActives;
}

bool ecrireDansReponseXml(const QString& chemin, const QString& tag, const QList<QDomNode>& noeuds, QString* erreur)
{
    if (!reponsesActives)
        return true;
    const auto echec = [erreur](const QString& raison) {
        if (erreur)
            *erreur = raison;
        return false;
    };
    // Held across read, append and save, so two threads never interleave their updates of the
    // answer file.
    const QMutexLocker verrou(&verrouReponses);

    // A new answer is written whole, never first as an empty root that a
    // kill could leave alone on the disk.
    std::unique_ptr<QDomDocument> reponse;
    // An existing file that cannot be parsed is refused rather than overwritten, so its content is
    // kept.
    if (QFileInfo::exists(chemin)) {
        reponse = chargerDocumentXml(chemin);
        if (!reponse)
            return echec(QStringLiteral("le fichier de réponse déjà là est illisible"));
    } else {
        reponse = std::make_unique<QDomDocument>();
        reponse->appendChild(reponse->createElement(QStringLiteral("quorvane")));
        ajouterDeclarationXml(*reponse);
    }
    // Only the first element named tag receives the nodes. A new file holds only its root, so tag
    // must then be "quorvane".
    const QDomNodeList cibles = reponse->elementsByTagName(tag);
    if (cibles.isEmpty())
        return echec(QStringLiteral("élément ") + tag + QStringLiteral(" absent de la réponse"));
    QDomNode cible = cibles.at(0);
    // importNode copies each node deeply into this document; the caller's nodes stay where they
    // were.
    for (const QDomNode& noeud : noeuds)
        cible.appendChild(reponse->importNode(noeud, true));
    // Read back, the declaration is a processing instruction the DOM would
    // write with single quotes: the answer keeps one form.
    const QDomNode premier = reponse->firstChild();
    if (premier.isProcessingInstruction() && premier.nodeName() == QLatin1String("xml"))
        ajouterDeclarationXml(*reponse);
    return enregistrerDocumentXml(chemin, *reponse, erreur);
}

bool ecrireDansReponseXml(const QString& chemin, const QString& tag, const QDomNode& noeud, QString* erreur)
{
    return ecrireDansReponseXml(chemin, tag, QList<QDomNode>{noeud}, erreur);
}
