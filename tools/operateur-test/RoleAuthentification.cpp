/*
 * Scripts the authentication side of the test operator. It reads login and strong-authentication
 * requests, logs their fields without password bytes, and answers from the accounts and codes a
 * test sets up. traiter sends subscriber logins to loginAbonne and answers guest logins with an
 * SC_LOGIN that has no payload. It sends nothing back for voice-code requests and passes the
 * certificate and one-time-code types to authentifier, where a success issues a token through
 * nouveauJeton. Accounts, the guest code and the issued tokens are shared state guarded by one
 * mutex.
 */
#include "RoleAuthentification.h"

#include "model/Profil.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <stdexcept>

namespace
{
// Every payload of these requests is written under stream version 12.
constexpr int VERSION_FLUX = 12;

// Turns a failed stream read into an exception carrying the given message. Because of this, a
// truncated or malformed payload is reported as an error instead of being logged as partial
// fields.
void verifier(const QDataStream& flux, const char* quoi)
{
    if (flux.status() != QDataStream::Ok)
        throw std::runtime_error(quoi);
}

// "a qint32 byte count followed by the PEM text"; true when OpenSSL reads a
// PKCS#7 object from that text.
bool lirePkcs7(QDataStream& flux)
{
    // The size is bounded to 1 byte through 16 MiB before anything is allocated. A value of -1, 0
    // or anything larger is refused without reading further.
    qint32 taille = -1;
    flux >> taille;
    if (flux.status() != QDataStream::Ok || taille <= 0 || taille > 16 * 1024 * 1024)
        return false;
    QByteArray pem(taille, '\0');
    if (flux.readRawData(pem.data(), taille) != taille)
        return false;
    // Only parsing matters here: the object is freed at once and only whether it could be read is
    // returned.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    PKCS7* objet = bio ? PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr) : nullptr;
    const bool lu = objet != nullptr;
    PKCS7_free(objet);
    BIO_free(bio);
    return lu;
}
} // namespace

// Two profiles share the identifier: the account's own, and the one the certificate names, with
// its names in capitals. The password is stored as the digest the client would send. codeUnique
// keeps its default value.
RoleAuthentification::Compte RoleAuthentification::compteExemple(int idAbonne)
{
    Compte compte;
    compte.login = QStringLiteral("abonne@exemple.fr");
    compte.empreinteMotDePasse = empreinteMotDePasse(QStringLiteral("secret"));
    compte.profil = std::make_shared<Profil>();
    compte.profil->setIdAbonne(idAbonne);
    compte.profil->setNom(QStringLiteral("Dupont"));
    compte.profil->setPrenom(QStringLiteral("Jean"));
    compte.profil->setCommune(QStringLiteral("Lyon"));
    compte.profil->setCp(QStringLiteral("69001"));
    compte.profilCertificat = std::make_shared<Profil>();
    compte.profilCertificat->setIdAbonne(idAbonne);
    compte.profilCertificat->setNom(QStringLiteral("DUPONT"));
    compte.profilCertificat->setPrenom(QStringLiteral("JEAN"));
    compte.emetteurCertificat = QStringLiteral("CN=Autorite de test Quorvane");
    compte.numeroSerieCertificat = QStringLiteral("0A1B2C");
    compte.texte = QStringLiteral("texte sans usage");
    return compte;
}

QByteArray RoleAuthentification::empreinteMotDePasse(const QString& motDePasse)
{
    // simplified() trims the text and collapses inner whitespace first, so "  secret " and
    // "secret" give the same digest. toHex turns the 64-byte SHA-512 into 128 lower-case
    // characters.
    return QCryptographicHash::hash(motDePasse.simplified().toUtf8(), QCryptographicHash::Sha512).toHex();
}

RoleAuthentification::RoleAuthentification() = default;

QList<qint32> RoleAuthentification::typesTraites() const
{
    return {CS_LOGIN_ABONNE,
            CS_LOGIN_INVITE,
            CS_AUTHENTIFICATION_CERTIFICAT_ABONNE,
            CS_AUTHENTIFICATION_CERTIFICAT_INVITE,
            CS_AUTHENTIFICATION_OTP_ABONNE,
            CS_AUTHENTIFICATION_OTP_INVITE,
            CS_OTP_VOCAL_ABONNE,
            CS_OTP_VOCAL_INVITE};
}

// Each case reads the fields in the order the client writes them. The one-time code or PKCS#7 that
// ends some requests is read after the switch, once the type-specific identifier has been read.
QStringList RoleAuthentification::decoder(qint32 type, const QByteArray& charge) const
{
    QDataStream flux(charge);
    flux.setVersion(VERSION_FLUX);
    QStringList champs;
    switch (type) {
    case CS_LOGIN_ABONNE: {
        QString login;
        // Reading a char* allocates the buffer with new[] and stores NUL-terminated bytes, hence
        // the delete[] below.
        char* motDePasse = nullptr;
        QString version;
        flux >> login;
        flux >> motDePasse;
        flux >> version;
        // The log shows the password's length, never its bytes.
        champs << login << QStringLiteral("mot de passe: %1 octets").arg(motDePasse ? qstrlen(motDePasse) : 0)
               << version;
        delete[] motDePasse;
        break;
    }
    case CS_LOGIN_INVITE: {
        QString version;
        flux >> version;
        champs << version;
        break;
    }
    case CS_AUTHENTIFICATION_CERTIFICAT_ABONNE:
    case CS_AUTHENTIFICATION_OTP_ABONNE:
    case CS_OTP_VOCAL_ABONNE: {
        qint32 identifiant = 0;
        flux >> identifiant;
        champs << QString::number(identifiant);
        break;
    }
    // Reached by the guest certificate, guest code and guest voice-code types, whose first field
    // is an envelope number sent as a string.
    default: {
        QString numero;
        flux >> numero;
        champs << numero;
        break;
    }
    }
    if (type == CS_AUTHENTIFICATION_OTP_ABONNE || type == CS_AUTHENTIFICATION_OTP_INVITE) {
        QString code;
        flux >> code;
        champs << code;
    } else if (type == CS_AUTHENTIFICATION_CERTIFICAT_ABONNE || type == CS_AUTHENTIFICATION_CERTIFICAT_INVITE) {
        // A size out of range gives "pkcs7 illisible" while the stream stays sound; a stream that
        // ends too early fails the check below and throws.
        champs << (lirePkcs7(flux) ? QStringLiteral("pkcs7 lisible") : QStringLiteral("pkcs7 illisible"));
    }
    verifier(flux, "charge illisible");
    return champs;
}

ReponseProgrammee RoleAuthentification::traiter(const TrameOperateur& requete, const ContexteConnexion&)
{
    // A missing payload reads as empty, so the parsers see a stream whose first read fails, rather
    // than a null.
    const QByteArray charge = requete.charge.value_or(QByteArray());
    switch (requete.type) {
    case CS_LOGIN_ABONNE:
        return loginAbonne(charge);
    case CS_LOGIN_INVITE:
        return ReponseProgrammee::envoyer(TrameOperateur(SC_LOGIN));
    case CS_OTP_VOCAL_ABONNE:
    case CS_OTP_VOCAL_INVITE:
        // No reply is sent; the server simply goes on reading the connection.
        return ReponseProgrammee::rien();
    default:
        return authentifier(requete.type, charge);
    }
}

ReponseProgrammee RoleAuthentification::loginAbonne(const QByteArray& charge)
{
    QDataStream flux(charge);
    flux.setVersion(VERSION_FLUX);
    QString login;
    char* motDePasse = nullptr;
    flux >> login;
    flux >> motDePasse;
    const QByteArray recu(motDePasse ? motDePasse : "");
    delete[] motDePasse;

    // Parsing touches only local data, so the lock is taken just for the account lookup and the
    // reply.
    QMutexLocker verrou(&m_mutex);
    const auto compte = m_comptes.constFind(login);
    // A read failure, an unknown login and a digest mismatch all get the same 405 refusal. A
    // password sent in clear never equals the stored hexadecimal digest, so it is refused too.
    if (flux.status() != QDataStream::Ok || compte == m_comptes.constEnd() || compte->empreinteMotDePasse != recu)
        return ReponseProgrammee::envoyer(TrameOperateur(SC_LOGIN_ERREUR, chargeErreur(405)));
    return ReponseProgrammee::envoyer(TrameOperateur(SC_LOGIN, reponseLogin(*compte)));
}

ReponseProgrammee RoleAuthentification::authentifier(qint32 type, const QByteArray& charge)
{
    QDataStream flux(charge);
    flux.setVersion(VERSION_FLUX);
    // Subscriber types carry a qint32 account identifier, and guest types carry an envelope number
    // as a string. Code types end with a one-time code, certificate types with a PKCS#7.
    const bool abonne = type == CS_AUTHENTIFICATION_CERTIFICAT_ABONNE || type == CS_AUTHENTIFICATION_OTP_ABONNE;
    const bool parCode = type == CS_AUTHENTIFICATION_OTP_ABONNE || type == CS_AUTHENTIFICATION_OTP_INVITE;

    QMutexLocker verrou(&m_mutex);
    // Guests are checked against the single guest code; a known subscriber replaces it with that
    // account's own code.
    QString codeAttendu = m_codeUniqueInvite;
    bool connu = true;
    if (abonne) {
        qint32 identifiant = -1;
        flux >> identifiant;
        connu = false;
        // There is no break: if several accounts share the identifier, the last one met in hash
        // order sets the expected code.
        for (const Compte& compte : std::as_const(m_comptes))
            if (compte.profil && compte.profil->getIdAbonne() == identifiant) {
                connu = true;
                codeAttendu = compte.codeUnique;
            }
    } else {
        QString numero;
        flux >> numero;
        bool ok = false;
        // Any string that parses as a 64-bit integer, such as "42", counts as a known guest. An
        // empty or non-numeric string is refused.
        numero.toLongLong(&ok);
        connu = ok;
    }
    bool accepte = connu;
    if (parCode) {
        QString code;
        flux >> code;
        // The status check stops a missing code from comparing equal to an empty expected code.
        accepte = accepte && flux.status() == QDataStream::Ok && code == codeAttendu;
    } else {
        accepte = accepte && lirePkcs7(flux);
    }
    if (!accepte)
        return ReponseProgrammee::envoyer(TrameOperateur(SC_AUTHENTIFICATION_ERREUR, chargeErreur(410)));
    // This still runs under the lock taken above, which nouveauJeton relies on when it changes
    // m_jetons.
    return nouveauJeton();
}

ReponseProgrammee RoleAuthentification::nouveauJeton()
{
    // Tokens are numbered from the list's size, so the third accepted authentication gets
    // "jeton-3". The list only grows, so each token is distinct.
    const QString jeton = QStringLiteral("jeton-%1").arg(m_jetons.size() + 1);
    m_jetons << jeton;
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux.setVersion(VERSION_FLUX);
    flux << jeton;
    return ReponseProgrammee::envoyer(TrameOperateur(SC_AUTHENTIFICATION_OK, charge));
}

void RoleAuthentification::ajouterCompte(const Compte& compte)
{
    QMutexLocker verrou(&m_mutex);
    m_comptes.insert(compte.login, compte);
}

void RoleAuthentification::setCodeUniqueInvite(const QString& code)
{
    QMutexLocker verrou(&m_mutex);
    m_codeUniqueInvite = code;
}

bool RoleAuthentification::estJetonValide(const QString& jeton) const
{
    QMutexLocker verrou(&m_mutex);
    // An empty string is never a valid token, whatever the list holds.
    return !jeton.isEmpty() && m_jetons.contains(jeton);
}

QStringList RoleAuthentification::jetons() const
{
    QMutexLocker verrou(&m_mutex);
    return m_jetons;
}

QByteArray RoleAuthentification::reponseLogin(const Compte& compte)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux.setVersion(VERSION_FLUX);
    Profil vide;
    // The fields go out in the order the client's login reply reader expects. A null profile is
    // written as an empty Profil so the layout never changes.
    flux << compte.credits;
    flux << (compte.profil ? *compte.profil : vide);
    flux << compte.statut << compte.type << compte.droits;
    flux << compte.texte << compte.emetteurCertificat << compte.numeroSerieCertificat;
    flux << (compte.profilCertificat ? *compte.profilCertificat : vide);
    return charge;
}

QByteArray RoleAuthentification::chargeErreur(qint32 code)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    // No stream version is set, because a qint32 is written as four big-endian bytes under every
    // version.
    flux << code;
    return charge;
}
