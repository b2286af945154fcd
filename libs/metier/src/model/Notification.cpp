/*
 * Holds and renders one notification record. copier copies it field by field, toString dumps it
 * with symbolic names for the type, state and source ints, and toBuffer serializes the message and
 * target alone. The stream operators write and read the full record in one fixed field order. The
 * name helpers below turn any int outside the enums into a labelled number instead of failing, so
 * a dump still shows values this code has no name for.
 */
#include "model/Notification.h"

#include "model/FluxQuorvane.h"

#include "outils/OutilsTexte.h"
#include <QBuffer>
#include <QDataStream>

// Every new Notification starts with this idEnvoi; a stream read replaces it.
const QString Notification::ID_ENVOI_DEFAUT = QStringLiteral("na");

namespace {

const QString TITRE_LECTURE = QStringLiteral("Erreur de désérialisation : Notification operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de sérialisation : Notification operator << - memoire systeme insuffisante");

QString dateTexte(const QDateTime& date)
{
    // Fixed 24-hour format, independent of locale; an invalid date gives an empty text.
    return date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString nomType(int type)
{
    switch (type) {
    case Notification::MESSAGE_VOCAL: return QStringLiteral("MESSAGE_VOCAL");
    case Notification::EMAIL: return QStringLiteral("EMAIL");
    case Notification::SMS: return QStringLiteral("SMS");
    case Notification::FAX: return QStringLiteral("FAX");
    case Notification::PAPIER: return QStringLiteral("PAPIER");
    }
    // An unknown number stays visible: type 7 prints as "type inconnu( 7 )"; nomEtat and nomSource
    // below do the same.
    return QStringLiteral("type inconnu( ") + QString::number(type) + QStringLiteral(" )");
}

QString nomEtat(int etat)
{
    switch (etat) {
    case Notification::NON_EXPLOITABLE: return QStringLiteral("NON_EXPLOITABLE");
    case Notification::A_ENVOYER: return QStringLiteral("A_ENVOYER");
    case Notification::ENVOYEE: return QStringLiteral("ENVOYEE");
    case Notification::REUSSIE: return QStringLiteral("REUSSIE");
    case Notification::ECHEC: return QStringLiteral("ECHEC");
    case Notification::A_REENVOYER: return QStringLiteral("A_REENVOYER");
    case Notification::A_VALIDER: return QStringLiteral("A_VALIDER");
    case Notification::A_SUPPRIMER: return QStringLiteral("A_SUPPRIMER");
    case Notification::SUPPRIMEE: return QStringLiteral("SUPPRIMEE");
    case Notification::LISTE_NOIRE: return QStringLiteral("LISTE_NOIRE");
    }
    return QStringLiteral("etat inconnu( ") + QString::number(etat) + QStringLiteral(" )");
}

QString nomSource(int source)
{
    switch (source) {
    case Notification::KARV: return QStringLiteral("KARV");
    case Notification::EMETTEUR: return QStringLiteral("EMETTEUR");
    case Notification::MOTEUR: return QStringLiteral("MOTEUR");
    case Notification::SUPPORT: return QStringLiteral("SUPPORT");
    }
    return QStringLiteral("source inconnue( ") + QString::number(source) + QStringLiteral(" )");
}

} // namespace

Notification::Notification() : idEnvoi(ID_ENVOI_DEFAUT) {}

Notification::~Notification() = default;

// Copies every member; copy construction and assignment are deleted, so this is the only way to
// duplicate a record.
void Notification::copier(const Notification& autre)
{
    indice = autre.indice;
    type = autre.type;
    etat = autre.etat;
    source = autre.source;
    dateDebut = autre.dateDebut;
    dateFin = autre.dateFin;
    dateDerniereNotification = autre.dateDerniereNotification;
    message = autre.message;
    commentaires = autre.commentaires;
    cible = autre.cible;
    idEnvoi = autre.idEnvoi;
    nbEnvois = autre.nbEnvois;
}

QBuffer* Notification::toBuffer() const
{
    auto* buffer = new QBuffer();
    // The stream's version is fixed before writing because QDataStream's encoding depends on it,
    // so the bytes for a given message and target do not depend on Qt's default stream version.
    buffer->open(QIODevice::WriteOnly);
    QDataStream flux(buffer);
    FluxQuorvane::fixerVersion(flux);
    flux << message << cible;
    // The buffer is returned closed: the caller owns it, must reopen it (for example ReadOnly)
    // before reading the bytes, and must delete it.
    buffer->close();
    return buffer;
}

QString Notification::toString() const
{
    QString texte;
    texte += QStringLiteral("indice:\t") + QString::number(indice) + QStringLiteral("\n");
    texte += QStringLiteral("etat:\t") + nomEtat(etat) + QStringLiteral("\n");
    texte += QStringLiteral("date de debut:\t") + dateTexte(dateDebut) + QStringLiteral("\n");
    texte += QStringLiteral("date derniere notification:\t") + dateTexte(dateDerniereNotification)
             + QStringLiteral("\n");
    texte += QStringLiteral("date de fin:\t") + dateTexte(dateFin) + QStringLiteral("\n");
    texte += QStringLiteral("message:\t") + echapperCaracteresDeControle(message) + QStringLiteral("\n");
    texte += QStringLiteral("cible:\t") + echapperCaracteresDeControle(cible) + QStringLiteral("\n");
    texte += QStringLiteral("type:\t") + nomType(type) + QStringLiteral("\n");
    texte += QStringLiteral("source:\t") + nomSource(source) + QStringLiteral("\n");
    texte += QStringLiteral("id envoi:\t") + echapperCaracteresDeControle(idEnvoi) + QStringLiteral("\n");
    texte += QStringLiteral("nb envois:\t") + QString::number(nbEnvois) + QStringLiteral("\n");
    QStringList lignes;
    for (const QString& commentaire : commentaires)
        lignes << echapperCaracteresDeControle(commentaire);
    // Each comment is escaped on its own and the list is joined with newlines; an empty list
    // leaves "commentaires:\t" followed by a single newline.
    texte += QStringLiteral("commentaires:\t") + lignes.join(QStringLiteral("\n")) + QStringLiteral("\n");
    return texte;
}

QDataStream& operator<<(QDataStream& flux, const Notification& n)
{
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        // The order is indice, type, source, etat (source before etat), then the dates and texts,
        // the comment list, and nbEnvois as a qint64; the reader takes the same fields in the same
        // order.
        flux << qint32(n.indice) << qint32(n.type) << qint32(n.source) << qint32(n.etat) << n.dateDebut
             << n.dateFin << n.message << n.cible << n.idEnvoi << n.dateDerniereNotification
             << n.commentaires << n.nbEnvois;
    });
}

QDataStream& operator>>(QDataStream& flux, Notification& n)
{
    qint32 indice = 0;
    qint32 type = 0;
    qint32 source = 0;
    qint32 etat = 0;
    // indice is stored at once; type, source and etat are kept in qint32 locals and copied into
    // the int members only after the whole record has been read.
    flux >> indice;
    n.indice = indice;
    flux >> type >> source >> etat >> n.dateDebut >> n.dateFin >> n.message >> n.cible >> n.idEnvoi
        >> n.dateDerniereNotification;
    // The comment list is read through FluxQuorvane::lireListeTextes at the place where the writer
    // put it with <<.
    FluxQuorvane::lireListeTextes(flux, n.commentaires);
    flux >> n.nbEnvois;
    n.type = type;
    n.source = source;
    n.etat = etat;
    // The check runs last, after every member has been assigned from the stream.
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
