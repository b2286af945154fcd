#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// XML forms of the item classes: every field becomes a child element that
// always holds a text node, empty texts included ("<nom></nom>", never
// "<nom/>"), which the readers of those answers expect.
class XmlItem
{
public:
    static void ajouterTexte(QDomDocument* document, QDomElement& parent, const QString& nom,
                             const QString& texte);
};
