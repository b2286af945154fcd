/*
 * Wraps one protocol message: its type number, an optional payload buffer it owns once
 * constructed, and that payload's digest. The constructor takes the digest once, either from a
 * TamponCondense payload that provides it or by reading the buffer through OpenSSLFactory, and
 * keeps it on the heap. comparerHashCodes checks a received digest against the stored one, and
 * typeToString gives the log names used by toString. The destructor wipes the payload bytes,
 * unless they are still shared, before freeing both the buffer and the digest.
 */
#include "exchange/Echange.h"

#include "exchange/TamponCondense.h"
#include "outils/OpenSSLFactory.h"

#include <QBuffer>

#include <openssl/crypto.h>

Echange::Echange(int type, QBuffer* donnees)
    : m_type(type), m_donnees(nullptr), m_hashCode(nullptr)
{
    // Computed before anything is owned, so a failure leaves the buffer to the caller.
    QByteArray hash;
    // A TamponCondense supplies its own digest, so the payload is not read again here; any other
    // buffer is hashed by reading it.
    if (auto* condense = dynamic_cast<TamponCondense*>(donnees)) {
        hash = condense->condensat();
        // Left closed, as a digest taken by reading leaves any payload.
        condense->close();
    } else if (donnees) {
        // A null payload skips hashing and leaves `hash` empty, so an exchange with no payload
        // stores an empty digest rather than a null one.
        hash = OpenSSLFactory::creerHashcode(donnees);
    }
    m_donnees = donnees;
    // Always allocated, even when empty, so getHashCode and comparerHashCodes can dereference
    // m_hashCode without a null check.
    m_hashCode = new QByteArray(hash);
}

Echange::~Echange()
{
    // Requests carry the account's password digest, one-time codes and
    // signatures: a payload's bytes are wiped before its memory goes back to
    // the allocator. A payload still shared with another holder is left to it.
    if (m_donnees != nullptr) {
        // A reference to the buffer's own array, so the wipe below reaches the payload's real
        // bytes.
        QByteArray& octets = m_donnees->buffer();
        // A shared array is skipped because data() would detach it first, so the wipe would clear
        // only a fresh copy and leave the other holder's bytes as they were.
        if (!octets.isEmpty() && octets.isDetached())
            OPENSSL_cleanse(octets.data(), static_cast<std::size_t>(octets.size()));
    }
    // Deleting the QBuffer releases its array, already cleared when this object was its only
    // holder.
    delete m_donnees;
    delete m_hashCode;
}

int Echange::getType() const
{
    return m_type;
}

// The buffer stays owned by this exchange; callers read it but must not delete it or change its
// bytes, because the digest was fixed at construction.
QBuffer* Echange::getDonnees() const
{
    return m_donnees;
}

// The pointer is never null and stays owned here; with no payload it points to an empty array.
QByteArray* Echange::getHashCode() const
{
    return m_hashCode;
}

// A byte-for-byte match with the stored digest; for an exchange built without a payload, only an
// empty `recu` matches.
bool Echange::comparerHashCodes(const QByteArray& recu) const
{
    return *m_hashCode == recu;
}

QString Echange::toString() const
{
    // For example, type 105 gives "type d'echange: CS_ENVELOPPE" followed by a newline.
    return QStringLiteral("type d'echange: ") + typeToString(m_type) + QLatin1Char('\n');
}

// Maps each TypeEchange number to its enumerator's name, for logs; the argument is a plain int
// because the number may come from the wire.
QString Echange::typeToString(int type)
{
    switch (type) {
    case CS_LOGIN_ABONNE: return QStringLiteral("CS_LOGIN_ABONNE");
    case CS_RELEVE: return QStringLiteral("CS_RELEVE");
    case CS_RELEVE_INVITE: return QStringLiteral("CS_RELEVE_INVITE");
    case CS_DEMANDE_RELEVE_ABONNE: return QStringLiteral("CS_DEMANDE_RELEVE_ABONNE");
    case CS_DEMANDE_RELEVE_INVITE: return QStringLiteral("CS_DEMANDE_RELEVE_INVITE");
    case CS_ENVELOPPE: return QStringLiteral("CS_ENVELOPPE");
    case CS_AR_SIGNE: return QStringLiteral("CS_AR_SIGNE");
    case CS_ENVELOPPE_OK: return QStringLiteral("CS_ENVELOPPE_OK");
    case CS_ENVELOPPE_ERREUR: return QStringLiteral("CS_ENVELOPPE_ERREUR");
    case CS_IP_SERVEUR: return QStringLiteral("CS_IP_SERVEUR");
    case CS_DECONNECTER: return QStringLiteral("CS_DECONNECTER");
    case CS_LOCALISATIONS_ABONNE: return QStringLiteral("CS_LOCALISATIONS_ABONNE");
    case CS_LOCALISATIONS_INVITE: return QStringLiteral("CS_LOCALISATIONS_INVITE");
    case CS_AR_REFUSE: return QStringLiteral("CS_AR_REFUSE");
    case CS_LOGIN_INVITE: return QStringLiteral("CS_LOGIN_INVITE");
    case CS_ENVELOPPE_T_RETOUR: return QStringLiteral("CS_ENVELOPPE_T_RETOUR");
    case CS_MAJ_CORRESPONDANCE: return QStringLiteral("CS_MAJ_CORRESPONDANCE");
    case CS_AUTHENTIFICATION_CERTIFICAT_ABONNE: return QStringLiteral("CS_AUTHENTIFICATION_CERTIFICAT_ABONNE");
    case CS_AUTHENTIFICATION_CERTIFICAT_INVITE: return QStringLiteral("CS_AUTHENTIFICATION_CERTIFICAT_INVITE");
    case CS_AUTHENTIFICATION_OTP_ABONNE: return QStringLiteral("CS_AUTHENTIFICATION_OTP_ABONNE");
    case CS_AUTHENTIFICATION_OTP_INVITE: return QStringLiteral("CS_AUTHENTIFICATION_OTP_INVITE");
    case CS_OTP_VOCAL_ABONNE: return QStringLiteral("CS_OTP_VOCAL_ABONNE");
    case CS_OTP_VOCAL_INVITE: return QStringLiteral("CS_OTP_VOCAL_INVITE");
    case CS_INSCRIPTION: return QStringLiteral("CS_INSCRIPTION");
    case CS_GENERER_RECUS_AR_PAPIER: return QStringLiteral("CS_GENERER_RECUS_AR_PAPIER");
    case CS_REFERENTIEL: return QStringLiteral("CS_REFERENTIEL");
    case SC_ENVELOPPE: return QStringLiteral("SC_ENVELOPPE");
    case SC_LOGIN: return QStringLiteral("SC_LOGIN");
    case SC_LOGIN_ERREUR: return QStringLiteral("SC_LOGIN_ERREUR");
    case SC_ENVELOPPE_OK: return QStringLiteral("SC_ENVELOPPE_OK");
    case SC_ENVELOPPE_ERREUR: return QStringLiteral("SC_ENVELOPPE_ERREUR");
    case SC_IP_SERVEUR: return QStringLiteral("SC_IP_SERVEUR");
    case SC_IP_SERVEUR_ERREUR: return QStringLiteral("SC_IP_SERVEUR_ERREUR");
    case SC_OCCUPE: return QStringLiteral("SC_OCCUPE");
    case SC_FRONTAUX: return QStringLiteral("SC_FRONTAUX");
    case SC_LOCALISATIONS: return QStringLiteral("SC_LOCALISATIONS");
    case SC_LOCALISATIONS_AUTHENTIFICATION_ERREUR: return QStringLiteral("SC_LOCALISATIONS_AUTHENTIFICATION_ERREUR");
    case SC_LOCALISATIONS_IDENTIFICATION_ERREUR: return QStringLiteral("SC_LOCALISATIONS_IDENTIFICATION_ERREUR");
    case SC_LOCALISATIONS_ID_ERREUR: return QStringLiteral("SC_LOCALISATIONS_ID_ERREUR");
    case SC_AR_REFUSE_OK: return QStringLiteral("SC_AR_REFUSE_OK");
    case SC_AR_REFUSE_ERREUR: return QStringLiteral("SC_AR_REFUSE_ERREUR");
    case SC_MAJ_CORRESPONDANCE_OK: return QStringLiteral("SC_MAJ_CORRESPONDANCE_OK");
    case SC_MAJ_CORRESPONDANCE_ERREUR: return QStringLiteral("SC_MAJ_CORRESPONDANCE_ERREUR");
    case SC_AUTHENTIFICATION_OK: return QStringLiteral("SC_AUTHENTIFICATION_OK");
    case SC_AUTHENTIFICATION_ERREUR: return QStringLiteral("SC_AUTHENTIFICATION_ERREUR");
    case SC_OTP_VOCAL_OK: return QStringLiteral("SC_OTP_VOCAL_OK");
    case SC_OTP_VOCAL_ERREUR: return QStringLiteral("SC_OTP_VOCAL_ERREUR");
    case SC_INSCRIPTION_OK: return QStringLiteral("SC_INSCRIPTION_OK");
    case SC_INSCRIPTION_ERREUR: return QStringLiteral("SC_INSCRIPTION_ERREUR");
    case SC_GENERER_RECUS_AR_PAPIER_OK: return QStringLiteral("SC_GENERER_RECUS_AR_PAPIER_OK");
    case SC_GENERER_RECUS_AR_PAPIER_ERREUR: return QStringLiteral("SC_GENERER_RECUS_AR_PAPIER_ERREUR");
    case SC_REFERENTIEL_OK: return QStringLiteral("SC_REFERENTIEL_OK");
    case SC_REFERENTIEL_ERREUR: return QStringLiteral("SC_REFERENTIEL_ERREUR");
    case SS_PING: return QStringLiteral("SS_PING");
    case SS_PONG: return QStringLiteral("SS_PONG");
    case SS_VERIFICATION_PKCS7: return QStringLiteral("SS_VERIFICATION_PKCS7");
    case SS_VERIFICATION_CERTIFICAT: return QStringLiteral("SS_VERIFICATION_CERTIFICAT");
    case SS_VERIFICATION_OK: return QStringLiteral("SS_VERIFICATION_OK");
    case SS_VERIFICATION_ERREUR: return QStringLiteral("SS_VERIFICATION_ERREUR");
    case SS_VERIFICATION_EN_ATTENTE: return QStringLiteral("SS_VERIFICATION_EN_ATTENTE");
    case SS_DESTINATAIRE: return QStringLiteral("SS_DESTINATAIRE");
    case SS_DESTINATAIRE_OK: return QStringLiteral("SS_DESTINATAIRE_OK");
    case SS_DESTINATAIRE_ERREUR: return QStringLiteral("SS_DESTINATAIRE_ERREUR");
    case SS_NOTIFICATION: return QStringLiteral("SS_NOTIFICATION");
    case SS_NOTIFICATION_OK: return QStringLiteral("SS_NOTIFICATION_OK");
    case SS_NOTIFICATION_ERREUR: return QStringLiteral("SS_NOTIFICATION_ERREUR");
    case SS_DESTINATAIRE_EN_ATTENTE: return QStringLiteral("SS_DESTINATAIRE_EN_ATTENTE");
    case SS_STOP: return QStringLiteral("SS_STOP");
    default:
        // Any number outside the enum, such as 0 or 127, gives the fixed marker text rather than a
        // number.
        return TYPE_INCONNU;
    }
}
