#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QString>

#include <memory>

// A new element named tag, holding the text as its only child unless the text
// is empty; not inserted anywhere.
QDomElement creerElementTexte(QDomDocument& document, const QString& tag, const QString& texte);

// The parsed document, or null when the file cannot be opened or is not
// well-formed.
std::unique_ptr<QDomDocument> chargerDocumentXml(const QString& chemin);

// Puts exactly one <?xml version="1.0" encoding="UTF-8"?> first.
void ajouterDeclarationXml(QDomDocument& document);

// Writes the document in UTF-8, indented by 4, followed by one more line feed.
// A file that cannot be opened is silently skipped.
void enregistrerDocumentXml(const QString& chemin, const QDomDocument& document);

// The XML journal: a file rooted at "quorvane" under which callers append
// result nodes. Off for the whole process unless switched on; nothing in the
// programs switches it on.
void setJournalXmlActif(bool actif);
bool estJournalXmlActif();

// Appends deep copies of the nodes under the first element named tag in the
// journal, creating the journal when absent. Does nothing while the journal is
// off, and reports nothing.
void journaliserNoeudsXml(const QString& chemin, const QString& tag, const QList<QDomNode>& noeuds);
void journaliserNoeudXml(const QString& chemin, const QString& tag, const QDomNode& noeud);
