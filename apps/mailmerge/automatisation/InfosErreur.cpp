/*
 * Keeps an error's code, name and user message, with the two texts in heap strings that each
 * record owns, copies them deeply, and writes them as one XML element whose children appear only
 * when the code is not 0.
 */
#include "InfosErreur.h"

#include "outils/OutilsXml.h"

InfosErreur::InfosErreur()
    : chaine(std::make_unique<QString>()), messageUtilisateur(std::make_unique<QString>())
{
}

// The texts are copied into new strings, so two records never share one.
InfosErreur::InfosErreur(const InfosErreur& autre)
    : idErreur(autre.idErreur),
      chaine(std::make_unique<QString>(*autre.chaine)),
      messageUtilisateur(std::make_unique<QString>(*autre.messageUtilisateur))
{
}

// Assigns through the existing pointers instead of replacing them, which works because every
// constructor allocates both strings.
InfosErreur& InfosErreur::operator=(const InfosErreur& autre)
{
    idErreur = autre.idErreur;
    *chaine = *autre.chaine;
    *messageUtilisateur = *autre.messageUtilisateur;
    return *this;
}

InfosErreur::~InfosErreur() = default;

void InfosErreur::setErreur(int id, const QString& nom, const QString& message)
{
    idErreur = id;
    *chaine = nom;
    *messageUtilisateur = message;
}

QDomElement InfosErreur::toXml(QDomDocument* document, const QString& nom) const
{
    if (document == nullptr)
        return QDomElement();
    QDomElement element = document->createElement(nom);
    // A code of 0 leaves the element empty, whatever the texts hold.
    if (idErreur != 0) {
        element.appendChild(creerElementTexte(*document, QStringLiteral("idErreur"), QString::number(idErreur)));
        element.appendChild(creerElementTexte(*document, QStringLiteral("chaine"), *chaine));
        element.appendChild(creerElementTexte(*document, QStringLiteral("messageUtilisateur"), *messageUtilisateur));
    }
    return element;
}
