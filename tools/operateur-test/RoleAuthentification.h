#pragma once

#include "RoleOperateur.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <memory>

class Profil;

// Authentication role: subscriber login (100 -> 201 with the login reply of a
// scripted account), guest login (114 -> 201 without payload), strong
// authentication by certificate or one-time code (117 to 120 -> 217 with a
// token) and the voice-code requests (121, 122: read, never answered).
//
// A refusal is an error reply carrying its code as the first qint32 of the
// payload: 202 with 405 for an unknown login or a wrong password, 218 with 410
// for a wrong one-time code, an unknown account or an unreadable signature.
//
// Like the operator, it never sees a password: the client's login dialog sends
// the SHA-512 digest of the password as 128 lower-case hexadecimal characters,
// and an account keeps that digest. A password sent in clear is refused.
class RoleAuthentification : public RoleOperateur
{
public:
    static constexpr qint32 CS_LOGIN_ABONNE = 100;
    static constexpr qint32 CS_LOGIN_INVITE = 114;
    static constexpr qint32 CS_AUTHENTIFICATION_CERTIFICAT_ABONNE = 117;
    static constexpr qint32 CS_AUTHENTIFICATION_CERTIFICAT_INVITE = 118;
    static constexpr qint32 CS_AUTHENTIFICATION_OTP_ABONNE = 119;
    static constexpr qint32 CS_AUTHENTIFICATION_OTP_INVITE = 120;
    static constexpr qint32 CS_OTP_VOCAL_ABONNE = 121;
    static constexpr qint32 CS_OTP_VOCAL_INVITE = 122;
    static constexpr qint32 SC_LOGIN = 201;
    static constexpr qint32 SC_LOGIN_ERREUR = 202;
    static constexpr qint32 SC_AUTHENTIFICATION_OK = 217;
    static constexpr qint32 SC_AUTHENTIFICATION_ERREUR = 218;

    // One subscriber account as the login reply describes it.
    struct Compte
    {
        QString login;
        QByteArray empreinteMotDePasse;  // the digest the client sends, without the NUL
        qint32 credits = 100;
        std::shared_ptr<Profil> profil;             // its identifier is the account's
        qint32 statut = 40;
        qint32 type = 1;
        qint32 droits = 0;
        QString texte;
        QString emetteurCertificat;
        QString numeroSerieCertificat;
        std::shared_ptr<Profil> profilCertificat;
        QString codeUnique = QStringLiteral("123456");  // accepted one-time code
    };

    // A ready-made account: login "abonne@exemple.fr", password "secret",
    // identifier `idAbonne`, active, allowed to send, 100 credits.
    static Compte compteExemple(int idAbonne = 4711);

    // What the login dialog sends for a typed password: the SHA-512 digest of
    // its simplified UTF-8 text, as 128 lower-case hexadecimal characters.
    static QByteArray empreinteMotDePasse(const QString& motDePasse);

    RoleAuthentification();

    QList<qint32> typesTraites() const override;
    QStringList decoder(qint32 type, const QByteArray& charge) const override;
    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

    void ajouterCompte(const Compte& compte);
    // The one-time code accepted for guests (any envelope number).
    void setCodeUniqueInvite(const QString& code);

    // Tokens handed out so far, for the roles that check them.
    bool estJetonValide(const QString& jeton) const;
    QStringList jetons() const;

    // The login reply payload of an account, as the client reads it.
    static QByteArray reponseLogin(const Compte& compte);
    // Payload of an error reply: the code as one qint32.
    static QByteArray chargeErreur(qint32 code);

private:
    ReponseProgrammee loginAbonne(const QByteArray& charge);
    ReponseProgrammee authentifier(qint32 type, const QByteArray& charge);
    ReponseProgrammee nouveauJeton();

    mutable QMutex m_mutex;
    QHash<QString, Compte> m_comptes;
    QString m_codeUniqueInvite = QStringLiteral("654321");
    QStringList m_jetons;
};
