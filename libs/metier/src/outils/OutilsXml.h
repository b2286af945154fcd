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

// Writes the document in UTF-8, indented by 4, followed by one more line feed,
// through the durable commit (validerSauvegarde): true once the file holds it
// on the disk under its name. False when any step failed, the file at that
// name then as it was, with the reason in `erreur` when given.
bool enregistrerDocumentXml(const QString& chemin, const QDomDocument& document, QString* erreur = nullptr);

// The automation's answers: a file rooted at "quorvane" under which a run
// writes what it answers. Off for the whole process unless switched on;
// nothing in the programs switches it on.
void setReponsesXmlActives(bool actives);
bool reponsesXmlActives();

// Appends deep copies of the nodes under the first element named tag in the
// answer file, creating the file when absent, and commits it durably. True
// once the file on the disk holds them, and while the answers are off
// (nothing is asked of any file). False, with the reason in `erreur` when
// given, when the file cannot be read back or has no such element, or its
// write or sync failed: the caller's answer is then not there.
bool ecrireDansReponseXml(const QString& chemin, const QString& tag, const QList<QDomNode>& noeuds,
                          QString* erreur = nullptr);
bool ecrireDansReponseXml(const QString& chemin, const QString& tag, const QDomNode& noeud, QString* erreur = nullptr);
