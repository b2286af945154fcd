/*
 * Appends to a parent one named child element that always holds a text node, even an empty one.
 */
#include "model/XmlItem.h"

void XmlItem::ajouterTexte(QDomDocument* document, QDomElement& parent, const QString& nom,
                           const QString& texte)
{
    QDomElement enfant = document->createElement(nom);
    enfant.appendChild(document->createTextNode(texte));
    parent.appendChild(enfant);
}
