/*
 * Keeps a document's descriptive texts within LIMITE_TEXTE (60) characters, or LIMITE_DESCRIPTION
 * (240) for the description. The value constructor, the copy constructor, copier, setTitre and the
 * stream reader all end by calling appliquerLimites, so no path leaves an over-long text behind.
 * It also renders the data as a text dump and as an XML element. On a QDataStream it writes and
 * reads the data in a field order of its own, which the reader repeats.
 */
#include "model/MetaDonnees.h"

#include "model/FluxQuorvane.h"
#include "model/XmlItem.h"

#include "outils/OutilsTexte.h"
#include <QDataStream>

namespace {

const QString TITRE_LECTURE = QStringLiteral("Erreur de deserialisation : MetaDonnees operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de serialisation : MetaDonnees operator << - memoire systeme insuffisante");

} // namespace

MetaDonnees::MetaDonnees() = default;

MetaDonnees::MetaDonnees(const QString& auteur_, const QString& version_, const QDateTime& dateCreation_,
                         const QDateTime& dateModification_, const QString& titre_, const QString& sujet_,
                         const QString& langue_, const QString& description_)
    : auteur(auteur_), version(version_), titre(titre_), sujet(sujet_), langue(langue_),
      description(description_), dateCreation(dateCreation_), dateModification(dateModification_)
{
    // A 75-character title passed here is kept as its first 60 characters; shorter texts are left
    // as they are.
    appliquerLimites();
}

MetaDonnees::MetaDonnees(const MetaDonnees& autre)
    : auteur(autre.auteur), version(autre.version), titre(autre.titre), sujet(autre.sujet),
      langue(autre.langue), description(autre.description), dateCreation(autre.dateCreation),
      dateModification(autre.dateModification)
{
    // Copying a source already within its limits cuts nothing; the call keeps the rule on every
    // construction path.
    appliquerLimites();
}

MetaDonnees::~MetaDonnees() = default;

void MetaDonnees::copier(const MetaDonnees& autre)
{
    auteur = autre.auteur;
    version = autre.version;
    titre = autre.titre;
    sujet = autre.sujet;
    langue = autre.langue;
    description = autre.description;
    dateCreation = autre.dateCreation;
    dateModification = autre.dateModification;
    appliquerLimites();
}

void MetaDonnees::setTitre(const QString& titre_)
{
    titre = titre_;
    appliquerLimites();
}

// QString::truncate counts UTF-16 code units and does nothing to a text already at or under the
// limit.
void MetaDonnees::appliquerLimites()
{
    auteur.truncate(LIMITE_TEXTE);
    version.truncate(LIMITE_TEXTE);
    titre.truncate(LIMITE_TEXTE);
    sujet.truncate(LIMITE_TEXTE);
    langue.truncate(LIMITE_TEXTE);
    description.truncate(LIMITE_DESCRIPTION);
}

QString MetaDonnees::toString() const
{
    QString texte;
    texte += QStringLiteral("\r\n_________ ") + echapperCaracteresDeControle(titre) + QStringLiteral(" (")
             + echapperCaracteresDeControle(langue)
             + QStringLiteral(") _________\r\n");
    // Dates use Qt::TextDate; an invalid date, such as a default-constructed one, prints as an
    // empty text.
    texte += QStringLiteral("Crée le ") + dateCreation.toString(Qt::TextDate) + QStringLiteral("\r\n");
    texte += QStringLiteral("Dernière modification le ") + dateModification.toString(Qt::TextDate)
             + QStringLiteral("\r\n\r\n");
    texte += QStringLiteral("- Auteur : ") + echapperCaracteresDeControle(auteur) + QStringLiteral("\r\n");
    texte += QStringLiteral("- Sujet : ") + echapperCaracteresDeControle(sujet) + QStringLiteral("\r\n");
    texte += QStringLiteral("- Version : ") + echapperCaracteresDeControle(version) + QStringLiteral("\r\n");
    texte += QStringLiteral("- Description : ") + echapperCaracteresDeControle(description) + QStringLiteral("\r\n");
    texte += QStringLiteral("\r\n___________________________\r\n");
    return texte;
}

QDomElement MetaDonnees::toXml(QDomDocument* document, const QString& nomElement) const
{
    // With no document there is nothing to create the element in, so a null element is returned,
    // which callers can test with isNull.
    if (!document)
        return QDomElement();
    QDomElement element = document->createElement(nomElement);
    if (element.isNull())
        return element;
    // Children go in this order, as sub-elements with lower-case names; both dates are written in
    // ISO 8601 rather than the TextDate used by the dump.
    XmlItem::ajouterTexte(document, element, QStringLiteral("titre"), titre);
    XmlItem::ajouterTexte(document, element, QStringLiteral("langue"), langue);
    XmlItem::ajouterTexte(document, element, QStringLiteral("datecreation"), dateCreation.toString(Qt::ISODate));
    XmlItem::ajouterTexte(document, element, QStringLiteral("datemodification"),
                 dateModification.toString(Qt::ISODate));
    XmlItem::ajouterTexte(document, element, QStringLiteral("auteur"), auteur);
    XmlItem::ajouterTexte(document, element, QStringLiteral("sujet"), sujet);
    XmlItem::ajouterTexte(document, element, QStringLiteral("version"), version);
    XmlItem::ajouterTexte(document, element, QStringLiteral("description"), description);
    return element;
}

QDataStream& operator<<(QDataStream& flux, const MetaDonnees& meta)
{
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        // The stream order (author, version, both dates, language, description, subject, title)
        // differs from the member order; it is the stored format, and the reader must match it
        // field for field.
        flux << meta.auteur << meta.version << meta.dateCreation << meta.dateModification << meta.langue
             << meta.description << meta.sujet << meta.titre;
    });
}

QDataStream& operator>>(QDataStream& flux, MetaDonnees& meta)
{
    flux >> meta.auteur >> meta.version >> meta.dateCreation >> meta.dateModification >> meta.langue
        >> meta.description >> meta.sujet >> meta.titre;
    // Cut before the check so that a failed read leaves the limits intact too.
    meta.appliquerLimites();
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
