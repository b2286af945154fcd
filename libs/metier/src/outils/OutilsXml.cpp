#include "outils/OutilsXml.h"

#include <QDomNodeList>
#include <QDomProcessingInstruction>
#include <QDomText>
#include <QFile>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <atomic>

namespace {

std::atomic<bool> journalActif{false};
QRecursiveMutex verrouJournal;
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
    if (!document->setContent(&fichier, false))
        return nullptr;
    return document;
}

void ajouterDeclarationXml(QDomDocument& document)
{
    const QDomNode premier = document.firstChild();
    if (premier.isProcessingInstruction() && premier.nodeName() == QLatin1String("xml"))
        document.removeChild(premier);
    const QDomProcessingInstruction declaration = document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"") + encodageDeclaration + u'"');
    document.insertBefore(declaration, document.firstChild());
}

void enregistrerDocumentXml(const QString& chemin, const QDomDocument& document)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    fichier.write(document.toByteArray(4));
    fichier.write("\n");
}

void setJournalXmlActif(bool actif)
{
    journalActif = actif;
}

bool estJournalXmlActif()
{
    return journalActif;
}

void journaliserNoeudsXml(const QString& chemin, const QString& tag, const QList<QDomNode>& noeuds)
{
    if (!journalActif || chemin.isEmpty())
        return;
    const QMutexLocker verrou(&verrouJournal);

    if (!QFile::exists(chemin)) {
        QDomDocument vide;
        ajouterDeclarationXml(vide);
        vide.appendChild(vide.createElement(QStringLiteral("quorvane")));
        enregistrerDocumentXml(chemin, vide);
    }

    const std::unique_ptr<QDomDocument> journal = chargerDocumentXml(chemin);
    if (!journal)
        return;
    const QDomNodeList cibles = journal->elementsByTagName(tag);
    if (cibles.isEmpty())
        return;
    QDomNode cible = cibles.at(0);
    for (const QDomNode& noeud : noeuds)
        cible.appendChild(journal->importNode(noeud, true));
    enregistrerDocumentXml(chemin, *journal);
}

void journaliserNoeudXml(const QString& chemin, const QString& tag, const QDomNode& noeud)
{
    journaliserNoeudsXml(chemin, tag, QList<QDomNode>{noeud});
}
