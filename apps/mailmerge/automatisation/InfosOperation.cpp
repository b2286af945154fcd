/*
 * Collects what one run or one step reports (service text, moment, envelope number and error
 * record) in members it owns, and writes them as one XML element whose children always come in the
 * order service, date, reussi, numero, erreur. The setters only overwrite values, so they may be
 * called in any order before toXml.
 */
#include "InfosOperation.h"

#include "outils/CodeErreur.h"
#include "outils/OutilsXml.h"

InfosOperation::InfosOperation()
    : service(std::make_unique<QString>()), date(std::make_unique<QDateTime>()), erreur(std::make_unique<InfosErreur>())
{
}

InfosOperation::~InfosOperation() = default;

void InfosOperation::setService(const QString& texte)
{
    *service = texte;
}

void InfosOperation::setDate(const QDateTime& moment)
{
    *date = moment;
}

void InfosOperation::setServiceEtDate(const QString& texte, const QDateTime& moment)
{
    setService(texte);
    setDate(moment);
}

void InfosOperation::setNumero(quint64 valeur)
{
    numero = valeur;
}

// Copied through InfosErreur's assignment into the record this object owns; the caller keeps its
// own.
void InfosOperation::setErreur(const InfosErreur& autre)
{
    *erreur = autre;
}

void InfosOperation::setErreur(int idErreur, const QString& chaine, const QString& messageUtilisateur)
{
    erreur->setErreur(idErreur, chaine, messageUtilisateur);
}

QDomElement InfosOperation::toXml(QDomDocument* document, const QString& nom) const
{
    if (document == nullptr)
        return QDomElement();
    QDomElement element = document->createElement(nom);
    if (!service->isEmpty())
        element.appendChild(creerElementTexte(*document, QStringLiteral("service"), *service));
    // A date never set is an invalid QDateTime, whose ISO text is empty, so the date element is
    // written anyway, empty.
    element.appendChild(creerElementTexte(*document, QStringLiteral("date"), date->toString(Qt::ISODate)));
    const int code = erreur->getIdErreur();
    // SERVICE_DEPASSEMENT counts as success, so such a report says reussi oui while its erreur
    // element still carries the code.
    const bool reussi = code == 0 || code == CodeErreur::SERVICE_DEPASSEMENT;
    element.appendChild(creerElementTexte(*document, QStringLiteral("reussi"),
                                          reussi ? QStringLiteral("oui") : QStringLiteral("non")));
    if (numero != 0)
        element.appendChild(creerElementTexte(*document, QStringLiteral("numero"), QString::number(numero)));
    element.appendChild(erreur->toXml(document, QStringLiteral("erreur")));
    return element;
}
