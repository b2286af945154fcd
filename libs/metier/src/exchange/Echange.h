#pragma once

#include <QByteArray>
#include <QString>

class QBuffer;

// Exchange type numbers of the operator protocol. CS_: client to server,
// SC_: server to client, SS_: between servers (never sent or expected by the
// client, but named, so they pass the receiver's type check).
enum TypeEchange : int
{
    CS_LOGIN_ABONNE = 100,
    CS_RELEVE = 101,
    CS_RELEVE_INVITE = 102,
    CS_DEMANDE_RELEVE_ABONNE = 103,
    CS_DEMANDE_RELEVE_INVITE = 104,
    CS_ENVELOPPE = 105,
    CS_AR_SIGNE = 106,
    CS_ENVELOPPE_OK = 107,
    CS_ENVELOPPE_ERREUR = 108,
    CS_IP_SERVEUR = 109,
    CS_DECONNECTER = 110,
    CS_LOCALISATIONS_ABONNE = 111,
    CS_LOCALISATIONS_INVITE = 112,
    CS_AR_REFUSE = 113,
    CS_LOGIN_INVITE = 114,
    CS_ENVELOPPE_T_RETOUR = 115,
    CS_MAJ_CORRESPONDANCE = 116,
    CS_AUTHENTIFICATION_CERTIFICAT_ABONNE = 117,
    CS_AUTHENTIFICATION_CERTIFICAT_INVITE = 118,
    CS_AUTHENTIFICATION_OTP_ABONNE = 119,
    CS_AUTHENTIFICATION_OTP_INVITE = 120,
    CS_OTP_VOCAL_ABONNE = 121,
    CS_OTP_VOCAL_INVITE = 122,
    CS_INSCRIPTION = 123,
    CS_GENERER_RECUS_AR_PAPIER = 124,
    CS_REFERENTIEL = 125,
    SC_ENVELOPPE = 200,
    SC_LOGIN = 201,
    SC_LOGIN_ERREUR = 202,
    SC_ENVELOPPE_OK = 203,
    SC_ENVELOPPE_ERREUR = 204,
    SC_IP_SERVEUR = 205,
    SC_IP_SERVEUR_ERREUR = 206,
    SC_OCCUPE = 207,
    SC_FRONTAUX = 208,
    SC_LOCALISATIONS = 209,
    SC_LOCALISATIONS_AUTHENTIFICATION_ERREUR = 210,
    SC_LOCALISATIONS_IDENTIFICATION_ERREUR = 211,
    SC_LOCALISATIONS_ID_ERREUR = 212,
    SC_AR_REFUSE_OK = 213,
    SC_AR_REFUSE_ERREUR = 214,
    SC_MAJ_CORRESPONDANCE_OK = 215,
    SC_MAJ_CORRESPONDANCE_ERREUR = 216,
    SC_AUTHENTIFICATION_OK = 217,
    SC_AUTHENTIFICATION_ERREUR = 218,
    SC_OTP_VOCAL_OK = 219,
    SC_OTP_VOCAL_ERREUR = 220,
    SC_INSCRIPTION_OK = 221,
    SC_INSCRIPTION_ERREUR = 222,
    SC_GENERER_RECUS_AR_PAPIER_OK = 223,
    SC_GENERER_RECUS_AR_PAPIER_ERREUR = 224,
    SC_REFERENTIEL_OK = 225,
    SC_REFERENTIEL_ERREUR = 226,
    SS_PING = 300,
    SS_PONG = 301,
    SS_VERIFICATION_PKCS7 = 302,
    SS_VERIFICATION_CERTIFICAT = 303,
    SS_VERIFICATION_OK = 304,
    SS_VERIFICATION_ERREUR = 305,
    SS_VERIFICATION_EN_ATTENTE = 306,
    SS_DESTINATAIRE = 307,
    SS_DESTINATAIRE_OK = 308,
    SS_DESTINATAIRE_ERREUR = 309,
    SS_NOTIFICATION = 310,
    SS_NOTIFICATION_OK = 311,
    SS_NOTIFICATION_ERREUR = 312,
    SS_DESTINATAIRE_EN_ATTENTE = 313,
    SS_STOP = 314,
};

// One message of the operator protocol: a type, an optional payload and the
// SHA-512 of that payload.
//
// The payload is built by the caller in a fresh QBuffer (opened write-only,
// filled through a QDataStream, closed) and handed to the constructor, which
// takes it over once it has returned: if the digest cannot be computed the
// constructor throws and the buffer stays the caller's. The digest is taken
// once, at construction; the payload must not change afterwards. A null
// payload means "no payload", which is not the same as an empty one. The
// destructor wipes the payload's bytes (requests carry secrets).
class Echange
{
public:
    Echange(int type, QBuffer* donnees);
    virtual ~Echange();

    Echange(const Echange&) = delete;
    Echange& operator=(const Echange&) = delete;

    int getType() const;
    QBuffer* getDonnees() const;
    QByteArray* getHashCode() const;
    bool comparerHashCodes(const QByteArray& recu) const;
    QString toString() const;

    static QString typeToString(int type);

    static inline const QString TYPE_INCONNU = QStringLiteral("!!! type d'echange inconnu !!!");

private:
    int m_type;
    QBuffer* m_donnees;
    QByteArray* m_hashCode;
};
