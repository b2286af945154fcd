/*
 * Handles recipient registration. lire parses the 123 payload into a Demande in a fixed field
 * order, and decoder uses the same parser for the frame log. traiter checks the login and
 * password, then the token, against the shared post office, and only then asks it to register the
 * recipient. On success it replies with the request's recipient, stamped with the subscriber
 * identifier the post office assigned.
 */
#include "RoleInscription.h"

#include "BureauPosteTest.h"
#include "RoleAuthentification.h"

#include "model/Destinataire.h"
#include "model/Fichier.h"
#include "model/Profil.h"

#include <QDataStream>
#include <QDate>
#include <QIODevice>

#include <stdexcept>

namespace
{
// Both reading and writing use this QDataStream version, so the serialized Profil, Destinataire,
// Fichier and QDate use a single layout in both directions.
constexpr int VERSION_FLUX = 12;

struct Demande
{
    Profil abonne;
    QString login;
    QByteArray motDePasse;
    QString jeton;
    Destinataire destinataire;
    QString motDePasseDestinataire;
    QString nomFiche;
    qint64 tailleFiche = 0;
    qint8 nationaliteEtrangere = 0;
    QDate dateValidite;
    QList<int> justificatifs;
};

// Reads the whole request; the item readers throw on a bad stream.
void lire(const QByteArray& charge, Demande& demande)
{
    QDataStream flux(charge);
    flux.setVersion(VERSION_FLUX);
    // QDataStream reads a char* by allocating it with new[], so it is released with delete[]. A
    // null pointer, from an empty or unreadable field, becomes an empty QByteArray.
    char* motDePasse = nullptr;
    flux >> demande.abonne >> demande.login >> motDePasse;
    demande.motDePasse = QByteArray(motDePasse ? motDePasse : "");
    delete[] motDePasse;
    flux >> demande.jeton >> demande.destinataire >> demande.motDePasseDestinataire;
    // Only the file's name and size are kept for the log; the file itself is not stored in the
    // Demande.
    Fichier fiche;
    flux >> fiche;
    demande.nomFiche = fiche.getNom();
    demande.tailleFiche = fiche.getTaille();
    flux >> demande.nationaliteEtrangere >> demande.dateValidite >> demande.justificatifs;
    // Trailing bytes also count as unreadable, so a payload carrying extra fields throws instead
    // of being partly read.
    if (flux.status() != QDataStream::Ok || !flux.atEnd())
        throw std::runtime_error("demande d'inscription illisible");
}

TrameOperateur refus(qint32 code)
{
    // The refusal payload is built by the authentication role's error helper, so the code sits
    // where the other roles' refusals put it.
    return TrameOperateur(RoleInscription::SC_INSCRIPTION_ERREUR, RoleAuthentification::chargeErreur(code));
}
} // namespace

RoleInscription::RoleInscription(std::shared_ptr<BureauPosteTest> bureau)
    : m_bureau(std::move(bureau))
{
}

QList<qint32> RoleInscription::typesTraites() const
{
    return {CS_INSCRIPTION};
}

QStringList RoleInscription::decoder(qint32, const QByteArray& charge) const
{
    Demande demande;
    lire(charge, demande);
    QStringList justificatifs;
    for (int code : std::as_const(demande.justificatifs))
        justificatifs << QString::number(code);
    // Passwords appear by their length only.
    return {QString::number(demande.abonne.getIdAbonne()),
            demande.login,
            QStringLiteral("mot de passe: %1 octets").arg(demande.motDePasse.size()),
            demande.jeton,
            demande.destinataire.getNomComplet(),
            demande.destinataire.getEmail(),
            QStringLiteral("mot de passe destinataire: %1 caracteres").arg(demande.motDePasseDestinataire.size()),
            QStringLiteral("%1 (%2 octets)").arg(demande.nomFiche).arg(demande.tailleFiche),
            QString::number(demande.nationaliteEtrangere),
            demande.dateValidite.isNull() ? QStringLiteral("sans date") : demande.dateValidite.toString(Qt::ISODate),
            justificatifs.join(QLatin1Char(','))};
}

ReponseProgrammee RoleInscription::traiter(const TrameOperateur& requete, const ContexteConnexion&)
{
    Demande demande;
    // A missing payload is parsed as empty, which makes lire throw and cuts the connection; no 222
    // frame is sent.
    lire(requete.charge.value_or(QByteArray()), demande);
    // The order fixes which code wins: wrong credentials give 405 even when the token is also bad,
    // and inscrire runs only after both checks pass.
    if (!m_bureau->verifierCompte(demande.login, demande.motDePasse))
        return ReponseProgrammee::envoyer(refus(405));
    if (!m_bureau->estJetonValide(demande.jeton))
        return ReponseProgrammee::envoyer(refus(410));
    // Stays -1 unless inscrire sets it; it is read only when the returned code is 0.
    int idAbonne = -1;
    const int code = m_bureau->inscrire(demande.destinataire, demande.motDePasseDestinataire, idAbonne);
    // Any non-zero code from the post office, such as 1008 for a recipient who already has an
    // account, goes back unchanged as the refusal payload.
    if (code != 0)
        return ReponseProgrammee::envoyer(refus(code));

    // The reply echoes the recipient exactly as the client sent it, with only the new identifier
    // set.
    demande.destinataire.setIdAbonne(idAbonne);
    QByteArray reponse;
    QDataStream flux(&reponse, QIODevice::WriteOnly);
    flux.setVersion(VERSION_FLUX);
    flux << demande.destinataire;
    return ReponseProgrammee::envoyer(TrameOperateur(SC_INSCRIPTION_OK, reponse));
}
