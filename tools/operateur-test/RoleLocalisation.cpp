/*
 * Answers both kinds of pickup-location request. A subscriber request (111) is checked on login
 * and password alone and then gets the account's locations. A guest request (112) hands the
 * envelope number and identity profile to the post office, and the three outcomes it returns map
 * to 212, 211 or 209. Both kinds of lookup receive this connection's server address, and decoder
 * parses the same payloads for the frame log.
 */
#include "RoleLocalisation.h"

#include "BureauPosteTest.h"
#include "RoleAuthentification.h"

#include "model/Profil.h"

#include <QDataStream>
#include <QIODevice>

#include <stdexcept>

namespace
{
// The same stream version is used for reading requests and writing replies, so Profil and the
// location lists keep one layout.
constexpr int VERSION_FLUX = 12;

struct DemandeAbonne
{
    qint32 idAbonne = -1;
    QString login;
    QByteArray motDePasse;
};

DemandeAbonne lireDemandeAbonne(const QByteArray& charge)
{
    QDataStream flux(charge);
    flux.setVersion(VERSION_FLUX);
    DemandeAbonne demande;
    // The password arrives as a char* that QDataStream allocates with new[]; a null pointer
    // becomes an empty QByteArray before the buffer is freed.
    char* motDePasse = nullptr;
    flux >> demande.idAbonne >> demande.login >> motDePasse;
    demande.motDePasse = QByteArray(motDePasse ? motDePasse : "");
    delete[] motDePasse;
    // Only the stream status is checked, so bytes left after the password are ignored.
    if (flux.status() != QDataStream::Ok)
        throw std::runtime_error("demande de localisations illisible");
    return demande;
}

// The guest's number and identity; the profile reader throws on a bad stream.
qint64 lireDemandeInvite(const QByteArray& charge, Profil& identite)
{
    QDataStream flux(charge);
    flux.setVersion(VERSION_FLUX);
    qint64 numero = 0;
    flux >> numero;
    flux >> identite;
    // A short number or a malformed profile leaves the stream in a bad state and throws here,
    // unless the profile reader has already thrown.
    if (flux.status() != QDataStream::Ok)
        throw std::runtime_error("demande de localisation invite illisible");
    return numero;
}
} // namespace

RoleLocalisation::RoleLocalisation(std::shared_ptr<BureauPosteTest> bureau)
    : m_bureau(std::move(bureau))
{
}

QList<qint32> RoleLocalisation::typesTraites() const
{
    return {CS_LOCALISATIONS_ABONNE, CS_LOCALISATIONS_INVITE};
}

QStringList RoleLocalisation::decoder(qint32 type, const QByteArray& charge) const
{
    // Any type other than 111 is parsed as a guest request; typesTraites limits traiter to these
    // two types.
    if (type == CS_LOCALISATIONS_ABONNE) {
        const DemandeAbonne demande = lireDemandeAbonne(charge);
        // The log shows the password's length, never its bytes.
        return {QString::number(demande.idAbonne), demande.login,
                QStringLiteral("mot de passe: %1 octets").arg(demande.motDePasse.size())};
    }
    Profil identite;
    const qint64 numero = lireDemandeInvite(charge, identite);
    return {QString::number(numero), identite.getNom(), identite.getPrenom(), identite.getCp()};
}

ReponseProgrammee RoleLocalisation::traiter(const TrameOperateur& requete, const ContexteConnexion& contexte)
{
    // A request without a payload is read as empty, fails the status check, throws and cuts the
    // connection.
    const QByteArray charge = requete.charge.value_or(QByteArray());
    if (requete.type == CS_LOCALISATIONS_ABONNE) {
        const DemandeAbonne demande = lireDemandeAbonne(charge);
        // Wrong credentials give 210 carrying 405, built with the authentication role's error
        // helper; the profile identifier does not take part in the check.
        if (!m_bureau->verifierCompte(demande.login, demande.motDePasse))
            return ReponseProgrammee::envoyer(TrameOperateur(SC_LOCALISATIONS_AUTHENTIFICATION_ERREUR,
                                                             RoleAuthentification::chargeErreur(405)));
        return ReponseProgrammee::envoyer(TrameOperateur(
            SC_LOCALISATIONS, chargeLocalisations(m_bureau->localisations(demande.login, contexte.adresseServeur))));
    }

    Profil identite;
    const qint64 numero = lireDemandeInvite(charge, identite);
    QList<QStringList> localisations;
    // The post office classifies the guest and fills localisations; only the Trouvee case sends
    // that list.
    switch (m_bureau->localiserInvite(numero, identite, contexte.adresseServeur, localisations)) {
    case BureauPosteTest::Invite::Inconnue:
        // The 212 reply carries no payload.
        return ReponseProgrammee::envoyer(TrameOperateur(SC_LOCALISATIONS_ID_ERREUR));
    case BureauPosteTest::Invite::Refusee: {
        QByteArray reponse;
        QDataStream flux(&reponse, QIODevice::WriteOnly);
        flux.setVersion(VERSION_FLUX);
        // identite was passed by reference to localiserInvite, so the profile echoed here is the
        // one that call left behind, followed by a fixed message.
        flux << identite << QStringLiteral("L'identité ne correspond pas au destinataire du pli.");
        return ReponseProgrammee::envoyer(TrameOperateur(SC_LOCALISATIONS_IDENTIFICATION_ERREUR, reponse));
    }
    case BureauPosteTest::Invite::Trouvee:
        break;
    }
    // Reached only for Trouvee, because the other two cases return inside the switch.
    return ReponseProgrammee::envoyer(TrameOperateur(SC_LOCALISATIONS, chargeLocalisations(localisations)));
}

QByteArray RoleLocalisation::chargeLocalisations(const QList<QStringList>& localisations)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux.setVersion(VERSION_FLUX);
    // QDataStream writes the outer count and then each string list, each with its own count.
    flux << localisations;
    return charge;
}
