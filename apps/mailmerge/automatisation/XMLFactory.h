#pragma once

#include "ClesAutomatisation.h"

#include <QDomDocument>
#include <QString>

// The automation's input files: an XML document whose root holds groups, each
// group holding parameters; the parameter <nom> of the group <destinataire>
// gives the key "destinataire_nom" (both names in lower case) and its text,
// trimmed, the value.
//
// Input files come from outside: a document nested deeper than
// PROFONDEUR_MAX is refused as malformed (311) before it is built, so that no
// file can exhaust the stack of the document's recursive code.
class XMLFactory
{
public:
    static constexpr int PROFONDEUR_MAX = 256;

    XMLFactory() = delete;

    // The parsed file, owned by the caller; 300 (missing), 301 (unreadable),
    // 311 (malformed, the parser's message ending " ligne: N, col:M").
    static QDomDocument* chargerFichierXml(const QString& chemin);
    // The pairs of a document whose root element is named exactly `racine`;
    // an empty map for any other root.
    static CarteParametres lireElements(const QDomDocument& document, const QString& racine);
    // lireElements over a loaded file.
    static CarteParametres chargerParametres(const QString& chemin, const QString& racine);
};
