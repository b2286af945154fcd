/*
 * Wraps the OpenSSL base layer for the client: TLS start-up with the bundled authorities, digests
 * and PKCS#7 signing, verification and parsing, reading names, serial numbers and dates out of
 * certificates and signed objects, and the crypto engine's certificate choice. Base-layer errors
 * arrive as ExceptionsQuorvaneSecure pointers; reprendre takes over their parameters and this
 * layer throws its own exception instead, each base code mapped to a CodeErreur. Every relative
 * path of authorities, revocation lists and stores is resolved against repertoireCertificats, so
 * setRepertoireCertificats has to come before init and selectionnerCertificatCryptoEngine. PKCS#7
 * objects travel as PEM text, and the stream operators frame that text with a qint32 byte count.
 * Most failures are thrown as heap-allocated exceptions; the name and serial readers return empty
 * text instead.
 */
#include "outils/OpenSSLFactory.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/CryptoEngine.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/ExceptionsOpenSSLVerify.h"
#include "outils/ExceptionsQuorvaneSecure.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsTexte.h"
#include "outils/PointeursOpenSSL.h"
#include "outils/OutilsX509.h"
#include "outils/Trace.h"
// The identity check alone reads a profile: the account's names against the certificate.
#include "model/Profil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

using namespace PointeursOpenSSL;

namespace
{
// Base folder of every relative certificate path. Until setRepertoireCertificats changes it, "."
// means the current directory.
QString repertoireCertificats = QStringLiteral(".");

// A PEM PKCS#7 of the system (a signature or a time-stamp token with their
// certificates) is a few kilobytes: a count beyond this is corrupt data, refused
// before anything is allocated for it.
constexpr qint32 TAILLE_MAX_PKCS7_FLUX = 16 * 1024 * 1024;

// Takes over a base-layer error: its parameters go into the new exception, the
// base object is deleted.
QStringList reprendre(ExceptionsQuorvaneSecure* e)
{
    // The parameters are copied out before the delete, which ends the only owner of e. A caller
    // must not touch e after this call.
    const QStringList parametres = *e->getParametres();
    delete e;
    return parametres;
}

QString contenuBIO(BIO* bio)
{
    // BIO_get_mem_data points into the BIO's own buffer, which is not NUL-terminated, so the
    // returned length bounds the conversion. The text is copied, so the BIO may be freed
    // afterwards.
    char* donnees = nullptr;
    const long longueur = BIO_get_mem_data(bio, &donnees);
    return QString::fromUtf8(donnees, longueur);
}

bool expire(X509* certificat)
{
    // Both sides are local times: extraireDateExpiration converts the certificate's notAfter from
    // UTC before the comparison.
    return QDateTime::currentDateTime() > OpenSSLFactory::extraireDateExpiration(certificat);
}

// "yyyyMMddhhmmss", optionally "." and any number of fraction digits, then "Z".
// RFC 3161 drops the trailing zeros of the fraction, so its length varies.
QDateTime lireTempsGeneralise(const QString& texte)
{
    // Seven captures: year, month, day, hour, minute, second, then the optional fraction digits.
    // The pattern is static, so it is compiled only once.
    static const QRegularExpression forme(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(?:\\.(\\d+))?Z$"));
    const QRegularExpressionMatch m = forme.match(texte);
    if (!m.hasMatch())
        return QDateTime();
    const QString fraction = m.captured(7);
    // Only the first three fraction digits count, and they are padded on the right. ".5" becomes
    // "500", which is 500 ms; ".123456" gives 123 ms, with the rest dropped rather than rounded.
    const int millisecondes = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime heure(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), millisecondes);
    // The pattern only checks that the characters are digits. A month 13 or an hour 25 passes it
    // and is caught here, giving a null QDateTime just as a mismatch does.
    if (!date.isValid() || !heure.isValid())
        return QDateTime();
    return QDateTime(date, heure, Qt::UTC);
}

// "yyMMddhhmmssZ" read as 20yy, the form of the signing time.
QDateTime lireTempsUTCSiecle2000(const QString& texte)
{
    static const QRegularExpression forme(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})Z$"));
    const QRegularExpressionMatch m = forme.match(texte);
    if (!m.hasMatch())
        return QDateTime();
    // The two-digit year is always read as 2000 + yy; no 19yy window is applied here, unlike in
    // extraireDateExpiration.
    const QDate date(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime heure(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !heure.isValid())
        return QDateTime();
    return QDateTime(date, heure, Qt::UTC);
}

// The stream reader's failure: the device's position and size and its whole
// content go into the exception (the device is left closed).
[[noreturn]] void echecLectureFlux(QDataStream& flux)
{
    QStringList parametres{QStringLiteral("Erreur de désérialisation : OpenSSLFactory::PKCS7 operator >> ")};
    QIODevice* device = flux.device();
    if (device != nullptr) {
        // The device's position and size are reported only when the stream has a device; without
        // one, only the reader's name goes into the report.
        parametres.append(QStringLiteral("device: ") + QString::number(device->pos()) + QStringLiteral(" / ")
                          + QString::number(device->size()) + QLatin1Char('\n'));
        // Closing and then reopening read-only resets the position to the start, so readAll dumps
        // the whole content, not only what follows the failure. The device is left closed either
        // way.
        device->close();
        if (device->open(QIODevice::ReadOnly)) {
            parametres.append(QString::fromUtf8(device->readAll()));
            device->close();
        }
    }
    throw new ExceptionsQuorvane(202, parametres);
}
} // namespace

// A single suite. SSL_CTX_set_cipher_list in init fails when the library cannot offer it, and init
// reports that as a corrupt client.
const char* const OpenSSLFactory::LISTE_CHIFFREMENTS_TLS = "ECDHE-RSA-AES256-GCM-SHA384";
const QString OpenSSLFactory::REPERTOIRE_AUTORITES = QStringLiteral("certs/autorites");
const QString OpenSSLFactory::REPERTOIRE_CRLS = QStringLiteral("certs/crls");
// Read by init relative to the certificate folder. A missing or unreadable file gives an empty
// PEM, which ajouterAutoriteSSL only traces.
const QStringList OpenSSLFactory::FICHIERS_AUTORITES_SERVEUR = {
    QStringLiteral("certs/serveur/DigiCert_Global_Root_G2_2038.pem"),
    QStringLiteral("certs/serveur/Thawte_TLS_RSA_CA_G1_2027.pem"),
    QStringLiteral("certs/serveur/DigiCert_Global_Root_CA_2031.pem"),
    QStringLiteral("certs/serveur/Thawte_RSA_CA_2018_2027.pem"),
    QStringLiteral("certs/serveur/Quorvane_AC_Racine_2021_2040.pem"),
    QStringLiteral("certs/serveur/Quorvane_AC_1_Service_Postal_2021_2040.pem"),
};
const char* const OpenSSLFactory::ID_CRYPTO_ENGINE = "capi";
#ifdef Q_OS_WIN
// A relative path, so the library is looked for from the current directory; the file extension
// follows the platform.
const char* const OpenSSLFactory::CHEMIN_CRYPTO_ENGINE = "./capieay32-Quorvane.dll";
#else
const char* const OpenSSLFactory::CHEMIN_CRYPTO_ENGINE = "./capieay32-Quorvane.so";
#endif

// --- TLS start-up and stores -------------------------------------------------------------

void OpenSSLFactory::init(const char* certificatEtCle, const char* motDePasse)
{
    Trace::tracer(OpenSSL_version(OPENSSL_VERSION));
    const QDir base(repertoireCertificats);
    const QString autorites = base.absoluteFilePath(REPERTOIRE_AUTORITES);
    try {
        {
            // The client certificate is decoded here only to refuse an expired one before the base
            // layer is set up. A null argument gives a zero-length BIO, and the PEM read then
            // fails. The enclosing scope frees the BIO and the certificate before the base init.
            BIOPtr bio(bioDepuisOctets(certificatEtCle, certificatEtCle != nullptr ? std::strlen(certificatEtCle) : 0));
            if (!bio)
                throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                            QStringList{QStringLiteral("OpenSSLFactory::init"),
                                                        QStringLiteral("BIO_write en erreur sur certificat client")});
            X509Ptr certificat(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
            if (!certificat)
                throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                            QStringList{QStringLiteral("OpenSSLFactory::init"),
                                                        QStringLiteral("PEM_read_bio_X509 retour a NULL")});
            // An expired client certificate is reported as SERVICE_VERSION, not as a corrupt
            // client.
            if (expire(certificat.get()))
                throw new ExceptionsQuorvane(CodeErreur::SERVICE_VERSION,
                                             QStringList{QStringLiteral("OpenSSLFactory::init"),
                                                         QStringLiteral("Date courante > Date expiration du certificat"),
                                                         QStringLiteral("Date expirée - Hors validité du certificat Utilisateur")});
        }
        // The QByteArray temporaries made by toLocal8Bit live until the end of this full
        // expression, so both pointers stay valid for the whole call.
        OpenSSLFactory_base::init(certificatEtCle, motDePasse, autorites.toLocal8Bit().constData(),
                                  base.absoluteFilePath(REPERTOIRE_CRLS).toLocal8Bit().constData());
        // The server authorities are added after the base init, into the store that getStoreSSL
        // returns. They are added one by one, and one that is expired or empty is skipped without
        // stopping the rest.
        for (const QString& nom : FICHIERS_AUTORITES_SERVEUR) {
            QFile fichier(base.absoluteFilePath(nom));
            QByteArray pem;
            if (fichier.open(QIODevice::ReadOnly)) {
                pem = fichier.readAll();
                fichier.close();
            }
            ajouterAutoriteSSL(pem.constData());
        }
        // The call returns 0 when none of the listed suites is usable.
        if (SSL_CTX_set_cipher_list(OpenSSLFactory_base::getSSLContexte(), LISTE_CHIFFREMENTS_TLS) == 0)
            throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                        QStringList{autorites, QStringLiteral("OpenSSLFactory::init"),
                                                    QStringLiteral("SSL_CTX_set_cipher_list != 0")});
    } catch (ExceptionsQuorvaneSecure* e) {
        // A base error from any step above becomes CLIENT_CORROMPU, with the base's parameters
        // kept.
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_CORROMPU, reprendre(e));
    }
}

void OpenSSLFactory::ajouterAutoriteSSL(const char* pem)
{
    const QString fonction = QStringLiteral("OpenSSLFactory::ajouterAutoriteSSL");
    // Null or empty text is traced and skipped rather than treated as an error; an unreadable
    // authority file from init arrives here this way.
    if (pem == nullptr || *pem == '\0') {
        Trace::tracer(QStringLiteral("OpenSSLFactory::ajouterAutoriteSSL ; certificat vide"));
        return;
    }
    BIOPtr bio(bioDepuisOctets(pem, std::strlen(pem)));
    if (!bio)
        throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                    QStringList{fonction, QStringLiteral("BIO_write en erreur sur certificat")});
    X509Ptr certificat(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificat)
        throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                    QStringList{fonction, QStringLiteral("PEM_read_bio_X509 retour a NULL")});
    // An expired authority is traced along with its common name and left out of the store, instead
    // of failing the start-up.
    if (expire(certificat.get())) {
        Trace::tracer(QStringLiteral("OpenSSLFactory::ajouterAutoriteSSL ; Date courante > Date expiration du certificat"));
        Trace::tracer(extraireNomCommun(certificat.get()));
        return;
    }
    try {
        // The store takes its own reference to the certificate, so X509Ptr still frees this one
        // when the function returns.
        if (X509_STORE_add_cert(OpenSSLFactory_base::getStoreSSL(), certificat.get()) != 1)
            throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                        QStringList{fonction, QStringLiteral("X509_STORE_add_cert (retour != 1)")});
    } catch (ExceptionsQuorvaneSecure* e) {
        throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU, reprendre(e));
    }
}

SSL_CTX* OpenSSLFactory::getSSLContexte()
{
    try {
        // getSSLContexte and getStoreAutorites both turn a base error into CRITIQUE with the same
        // parameters.
        return OpenSSLFactory_base::getSSLContexte();
    } catch (ExceptionsQuorvaneSecure* e) {
        throw new ExceptionsOpenSSL(CodeErreur::CRITIQUE, reprendre(e));
    }
}

X509_STORE* OpenSSLFactory::getStoreAutorites()
{
    try {
        return OpenSSLFactory_base::getStoreAutorites();
    } catch (ExceptionsQuorvaneSecure* e) {
        throw new ExceptionsOpenSSL(CodeErreur::CRITIQUE, reprendre(e));
    }
}

// --- Digests and PKCS#7 --------------------------------------------------------------------

QByteArray OpenSSLFactory::creerHashcode(QIODevice* donnees)
{
    // Data that cannot be held in memory is refused before it is read.
    const qint64 taille = donnees->size();
    if (taille > 0) {
        // The probe allocates the whole size without throwing and releases it at once. A size that
        // does not fit size_t (over 4 GB on a 32-bit build), or one the allocator refuses, gives
        // PREPARATION_TAILLE before any byte is read. A size of zero or less skips the probe.
        void* essai = static_cast<std::size_t>(taille) == static_cast<quint64>(taille)
                          ? ::operator new(static_cast<std::size_t>(taille), std::nothrow)
                          : nullptr;
        if (essai == nullptr)
            throw new ExceptionsOpenSSL(CodeErreur::PREPARATION_TAILLE);
        ::operator delete(essai);
    }
    try {
        return OpenSSLFactory_base::creerHashcode(donnees);
    } catch (ExceptionsQuorvaneSecure* e) {
        // The code is read before reprendre deletes the exception that holds it.
        const int code = e->getCode();
        QStringList parametres = reprendre(e);
        // Code -100 becomes FICHIER_OUVRIR, with an empty first parameter in place of a file name.
        // Code -80 becomes PREPARATION_TAILLE, and any other code becomes CRITIQUE.
        if (code == -100) {
            parametres.prepend(QString());
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR, parametres);
        }
        if (code == -80)
            throw new ExceptionsOpenSSL(CodeErreur::PREPARATION_TAILLE, parametres);
        throw new ExceptionsOpenSSL(CodeErreur::CRITIQUE, parametres);
    }
}

QByteArray OpenSSLFactory::creerHashcode(const QString& texte)
{
    // The digest is taken over the UTF-8 bytes. The buffer only wraps octets, which lives until
    // the call returns.
    QByteArray octets = texte.toUtf8();
    QBuffer tampon(&octets);
    return creerHashcode(&tampon);
}

unsigned int OpenSSLFactory::randUInt()
{
    unsigned int valeur = 0;
    // RAND_bytes fills every byte of the value from OpenSSL's generator. Any return other than 1
    // is thrown, so a partly filled value is never returned.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&valeur), sizeof valeur) != 1)
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("OpenSSLFactory::randUInt - erreur de generation d'un nombre aleatoire")});
    return valeur;
}

PKCS7* OpenSSLFactory::signer(QIODevice* donnees, X509* certificat, EVP_PKEY* clefPrivee)
{
    const QString fonction = QStringLiteral("OpenSSLFactory::signer");
    // This check runs before the pointer checks, so an empty source is refused even when the
    // certificate or key is also missing.
    if (donnees->size() == 0)
        throw new ExceptionsQuorvane(CodeErreur::CERTIFICAT_FORMAT,
                                     QStringList{fonction, QStringLiteral("Les donnees ont une taille = 0")});
    if (certificat == nullptr || clefPrivee == nullptr) {
        // Each missing argument is listed, so a null certificate and a null key give two messages.
        QStringList parametres{fonction};
        if (certificat == nullptr)
            parametres.append(QStringLiteral("certificat a NULL"));
        if (clefPrivee == nullptr)
            parametres.append(QStringLiteral("clefPrivee a NULL"));
        throw new ExceptionsQuorvane(CodeErreur::CERTIFICAT_FORMAT, parametres);
    }
    // The data are read once to be digested, and only the digest is signed. creerHashcode's size
    // probe and error mapping apply here too.
    const QByteArray condensat = creerHashcode(donnees);
    bool bioCree = false;
    PKCS7* pkcs7 = OpenSSLFactory_base::signerCondensat(condensat, certificat, clefPrivee, bioCree);
    // bioCree is checked first: when the base could not make its BIO, the null result is reported
    // as that cause. The caller owns the returned PKCS7.
    if (!bioCree)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT, QStringList{fonction, QStringLiteral("donneesBIO a NULL")});
    if (pkcs7 == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT, QStringList{fonction, QStringLiteral("PKCS7_sign a NULL")});
    return pkcs7;
}

PKCS7* OpenSSLFactory::signerAvecFichierCertificat(QIODevice* donnees, QFile* fichierCertificat,
                                                   const char* motDePasse)
{
    try {
        return OpenSSLFactory_base::signer(donnees, fichierCertificat, motDePasse);
    } catch (ExceptionsQuorvaneSecure* e) {
        const int code = e->getCode();
        QStringList parametres = reprendre(e);
        // Codes -100 and -99 get the certificate file's name first and become FICHIER_OUVRIR and
        // FICHIER_ABSENT. Code -80 becomes a size error, -65 and -63 a password error, and any
        // other code a certificate format error.
        switch (code) {
        case -100:
            parametres.prepend(fichierCertificat->fileName());
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR, parametres);
        case -99:
            parametres.prepend(fichierCertificat->fileName());
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT, parametres);
        case -80:
            throw new ExceptionsOpenSSL(CodeErreur::PREPARATION_TAILLE, parametres);
        case -65:
        case -63:
            throw new ExceptionsOpenSSL(CodeErreur::CERTIFICAT_MOT_DE_PASSE, parametres);
        default:
            throw new ExceptionsOpenSSL(CodeErreur::CERTIFICAT_FORMAT, parametres);
        }
    }
}

PKCS7* OpenSSLFactory::signerParCryptoEngine(QIODevice* donnees, X509* certificat, EVP_PKEY* clefPrivee)
{
    try {
        return signer(donnees, certificat, clefPrivee);
    } catch (ExceptionsQuorvane* e) {
        // Only PKCS7_FORMAT is converted. The same exception object is rethrown, so every other
        // code and all the parameters stay as signer set them.
        if (e->getCode() == CodeErreur::PKCS7_FORMAT)
            e->convertir(CodeErreur::CRYPTO_ENGINE_ANNULER_SAISIE);
        throw e;
    }
}

PKCS7* OpenSSLFactory::signerParQuorvane(QIODevice* donnees)
{
    const QString fonction = QStringLiteral("OpenSSLFactory::signerParQuorvane");
    // The file name comes from the system configuration and is resolved against the system
    // configuration folder. An empty name is refused before anything is opened.
    const QString nomFichier =
        ConfigurationQuorvane::getParametre(ClesConfiguration::SECURITE_FICHIER_SIGNATURE_QUORVANE, CONFIGURATION_SYSTEME);
    const QString chemin = QDir(ConfigurationQuorvane::getChemin(CONFIGURATION_SYSTEME)).absoluteFilePath(nomFichier);
    QFile fichier(chemin);
    if (nomFichier.isEmpty() || !fichier.open(QIODevice::ReadOnly))
        throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                    QStringList{fonction, QStringLiteral("fichier du certificat Quorvane illisible"), chemin});
    QByteArray pem = fichier.readAll();
    fichier.close();
    BIOPtr bio(bioDepuisOctets(pem.constData(), static_cast<std::size_t>(pem.size())));
    // The PEM text is first copied into the BIO, then wiped in the QByteArray, so the key's text
    // does not stay in the array's buffer.
    OPENSSL_cleanse(pem.data(), static_cast<std::size_t>(pem.size()));
    if (!bio)
        throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                    QStringList{fonction, QStringLiteral("BIO_write en erreur sur quorvanePK")});
    QByteArray motDePasse = ConfigurationQuorvane::getParametre(
                                ClesConfiguration::SECURITE_MOT_DE_PASSE_SIGNATURE_QUORVANE, CONFIGURATION_SYSTEME)
                                .toUtf8();
    // The certificate is read first, then the key, from the same BIO. Each PEM read consumes the
    // BIO up to the block it decodes, so the key must follow the certificate in the file.
    X509Ptr certificat(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ClePtr cle(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, motDePasse.data()));
    // The password is wiped right after its only use. A null certificate or key is left to signer,
    // which reports it as CERTIFICAT_FORMAT.
    effacerMemoire(motDePasse.data(), static_cast<std::size_t>(motDePasse.size()));
    bio.reset();
    // certificat and cle are freed when the function returns, after signer has built the PKCS7.
    return signer(donnees, certificat.get(), cle.get());
}

void OpenSSLFactory::verifierPKCS7(PKCS7* pkcs7)
{
    try {
        OpenSSLFactory_base::verifier(pkcs7);
    } catch (ExceptionsQuorvaneSecure* e) {
        const int code = e->getCode();
        // The code is taken before reprendre deletes the exception.
        const QStringList parametres = reprendre(e);
        // Before the TLS start-up there is nothing to verify against: a
        // verification without a store would blame the signer's authority.
        if (code == CodeErreurSecure::X509_STORE_AUTORITES_NULL)
            throw new ExceptionsOpenSSL(code, parametres);
        // The store is fetched only for the report, on a best-effort basis. When the base cannot
        // give it, its exception is deleted and null is passed on.
        X509_STORE* store = nullptr;
        try {
            store = OpenSSLFactory_base::getStoreAutorites();
        } catch (ExceptionsQuorvaneSecure* sansStore) {
            delete sansStore;
        }
        // extraire_certificat_signature may itself throw PKCS7_FORMAT here, and that exception
        // then replaces the verification error.
        throw new ExceptionsOpenSSLVerify(code, extraire_certificat_signature(pkcs7), store, &parametres);
    }
}

X509* OpenSSLFactory::extraire_certificat_signature(PKCS7* pkcs7)
{
    STACK_OF(PKCS7_SIGNER_INFO)* signataires = pkcs7 != nullptr ? PKCS7_get_signer_info(pkcs7) : nullptr;
    if (signataires == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraire_certificat_signature - Pointeur a "
                                                               "NULL : absence de signatures dans les donnees")});
    // Only the first signer is looked at, however many there are.
    PKCS7_SIGNER_INFO* premier = sk_PKCS7_SIGNER_INFO_value(signataires, 0);
    if (premier == nullptr)
        throw new ExceptionsOpenSSL(
            CodeErreur::PKCS7_FORMAT,
            QStringList{QStringLiteral("OpenSSLFactory::extraire_certificat_signature - Pointeur a NULL")});
    // The certificate is looked up by that signer's issuer and serial number among the PKCS7's own
    // certificates. It is not freed here, and the caller does not own it.
    X509* certificat = PKCS7_cert_from_signer_info(pkcs7, premier);
    if (certificat == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraire_certificat_signature - Pointeur a "
                                                               "NULL : certificat du signataire absent")});
    return certificat;
}

QByteArray OpenSSLFactory::extrairePKCS7Data(PKCS7* pkcs7)
{
    // Only signedData is accepted. Its type is checked for null before PKCS7_type_is_signed reads
    // it.
    if (pkcs7 == nullptr || pkcs7->type == nullptr || !PKCS7_type_is_signed(pkcs7))
        throw new ExceptionsOpenSSL(
            CodeErreur::PKCS7_FORMAT,
            QStringList{QStringLiteral("OpenSSLFactory::extrairePKCS7Data - objet pkcs7-signedData introuvable")});
    PKCS7_SIGNED* signe = pkcs7->d.sign;
    if (signe == nullptr || signe->contents == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extrairePKCS7Data - Pointeur a NULL : objet "
                                                               "pkcs7-data introuvable")});
    // The inner content is read as octets only when it is typed as such: another
    // type (a time-stamp token's TSTInfo) lives in another member of the union.
    const ASN1_OCTET_STRING* octets = nullptr;
    PKCS7* contenu = signe->contents;
    if (contenu->type != nullptr && PKCS7_type_is_data(contenu))
        octets = contenu->d.data;
    else if (contenu->type != nullptr && PKCS7_type_is_other(contenu) && contenu->d.other != nullptr
             && contenu->d.other->type == V_ASN1_OCTET_STRING)
        octets = contenu->d.other->value.octet_string;
    if (octets == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extrairePKCS7Data - Pointeur a NULL : "
                                                               "donnees associees a l'objet pkcs7-data introuvables")});
    // The bytes are copied, so the result outlives pkcs7.
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(octets)), ASN1_STRING_length(octets));
}

QByteArray OpenSSLFactory::extraireEmpreinteDonnees(PKCS7* jeton)
{
    // TSTInfoPtr frees the decoded TSTInfo on every path, including each throw below.
    TSTInfoPtr info(jeton != nullptr ? PKCS7_to_TS_TST_INFO(jeton) : nullptr);
    if (!info)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraireEmpreinteDonnees - Pointeur a NULL : "
                                                               "donnees TST-INFO introuvables")});
    TS_MSG_IMPRINT* empreinte = TS_TST_INFO_get_msg_imprint(info.get());
    if (empreinte == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraireEmpreinteDonnees - Pointeur a NULL : "
                                                               "donnees TS_MSG_IMPRINT introuvable")});
    ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(empreinte);
    if (message == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraireEmpreinteDonnees - Pointeur a NULL : "
                                                               "donnees IMPRINT introuvable")});
    // Returns the imprint's hashed message, meaning the digest of the data the token stamps. It is
    // copied before the TSTInfo is freed.
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(message)), ASN1_STRING_length(message));
}

PKCS7* OpenSSLFactory::PKCS7FromChar(const char* donnees, int taille)
{
    if (donnees == nullptr || taille <= 0)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::PKCS7FromChar - buffer de donnees a NULL")});
    // The bytes are copied into a QByteArray that the QBuffer can hold, so the caller's memory
    // only needs to last for this call.
    QByteArray copie(donnees, taille);
    QBuffer tampon(&copie);
    return PKCS7FromQIODevice(&tampon);
}

PKCS7* OpenSSLFactory::PKCS7FromQIODevice(QIODevice* donnees)
{
    // toBIO turns a base error into CRITIQUE. The caller owns the returned object and frees it
    // with PKCS7_free.
    BIOPtr bio(toBIO(donnees));
    PKCS7* pkcs7 = PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr);
    if (pkcs7 == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::PKCS7FromQIODevice - erreur lors du chargement "
                                                               "de l'objet signe : pkcs7 a NULL")});
    return pkcs7;
}

QByteArray OpenSSLFactory::PKCS7ToByteArray(PKCS7* pkcs7)
{
    // A null object and a failed encoding both give an empty array, so the caller cannot tell the
    // two apart.
    if (pkcs7 == nullptr)
        return QByteArray();
    BIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS7(bio.get(), pkcs7) != 1)
        return QByteArray();
    char* donnees = nullptr;
    const long longueur = BIO_get_mem_data(bio.get(), &donnees);
    return QByteArray(donnees, static_cast<qsizetype>(longueur));
}

QString OpenSSLFactory::formaterPKCS7PEM(const QString& texte)
{
    // simplified turns every run of whitespace, line breaks included, into a single space. The
    // markers and the remaining spaces are then removed, leaving bare base64 to be rewrapped: 130
    // characters give lines of 64, 64 and 2.
    QString base64 = texte.simplified();
    base64.remove(QStringLiteral("-----BEGIN PKCS7-----"));
    base64.remove(QStringLiteral("-----END PKCS7-----"));
    base64.remove(QLatin1Char(' '));
    return QStringLiteral("-----BEGIN PKCS7-----\n") + couperEnLignes(base64, 64) + QStringLiteral("\n-----END PKCS7-----");
}

BIO* OpenSSLFactory::toBIO(QIODevice* donnees)
{
    try {
        return OpenSSLFactory_base::toBIO(donnees);
    } catch (ExceptionsQuorvaneSecure* e) {
        throw new ExceptionsOpenSSL(CodeErreur::CRITIQUE, reprendre(e));
    }
}

// --- Certificates ------------------------------------------------------------------------------

void OpenSSLFactory::setRepertoireCertificats(const QString& repertoire)
{
    repertoireCertificats = repertoire;
}

QString OpenSSLFactory::getRepertoireCertificats()
{
    return repertoireCertificats;
}

QString OpenSSLFactory::texteNom(const X509_NAME* nom)
{
    BIOPtr bio(BIO_new(BIO_s_mem()));
    // A failed BIO, a null name or a failed print all give empty text.
    if (!bio || nom == nullptr || X509_NAME_print(bio.get(), nom, 0) != 1)
        return QString();
    // The common name, usually last in a certificate, comes first.
    QStringList parties = decoderEchappementsX509(contenuBIO(bio.get())).split(QStringLiteral(", "));
    // Reversing the parts turns "C=FR, O=Org, CN=Name" into "CN=Name, O=Org, C=FR".
    std::reverse(parties.begin(), parties.end());
    return parties.join(QStringLiteral(", "));
}

QString OpenSSLFactory::extraireSujet(X509* certificat)
{
    return texteNom(certificat != nullptr ? X509_get_subject_name(certificat) : nullptr);
}

QString OpenSSLFactory::extraireEmetteur(X509* certificat)
{
    return texteNom(certificat != nullptr ? X509_get_issuer_name(certificat) : nullptr);
}

QString OpenSSLFactory::extraireNumeroSerie(X509* certificat)
{
    if (certificat == nullptr)
        return QString();
    // The serial number is printed as uppercase hex, so 255 gives "FF". OPENSSL_free and BN_free
    // accept null, so a failed step still leads here and gives empty text.
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificat), nullptr);
    char* hex = bn != nullptr ? BN_bn2hex(bn) : nullptr;
    const QString numero = hex != nullptr ? QString::fromLatin1(hex) : QString();
    OPENSSL_free(hex);
    BN_free(bn);
    return numero;
}

QString OpenSSLFactory::extraireNomCommun(X509* certificat)
{
    QString nomCommun;
    // Every "CN=" part is read in texteNom's order and the last one wins. Its value is what
    // follows the last '=', so a value that holds '=' keeps only its tail.
    const QStringList parties = extraireSujet(certificat).split(QStringLiteral(", "));
    for (const QString& partie : parties) {
        if (partie.startsWith(QStringLiteral("CN=")))
            nomCommun = partie.mid(partie.lastIndexOf(QLatin1Char('=')) + 1);
    }
    return nomCommun;
}

QDateTime OpenSSLFactory::extraireDateExpiration(X509* certificat)
{
    // Both ASN.1 forms, by the rules of RFC 5280: a two-digit year below 50 is
    // 20YY, from 50 on 19YY, and dates from 2050 come as a four-digit year.
    const ASN1_TIME* fin = certificat != nullptr ? X509_get0_notAfter(certificat) : nullptr;
    // ASN1_TIME_to_tm reads both UTCTime and GeneralizedTime into struct tm. tm_year counts from
    // 1900 and tm_mon from 0, which explains the offsets below.
    struct tm t = {};
    if (fin == nullptr || ASN1_TIME_to_tm(fin, &t) != 1)
        return QDateTime();
    const QDateTime utc(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                        Qt::UTC);
    // The result is in local time. A null certificate or an unreadable time gives a null
    // QDateTime.
    return utc.toLocalTime();
}

bool OpenSSLFactory::comparerNumeroSerie(X509* certificat, const QString& numero)
{
    // Leading zeros are dropped on both sides before a case-insensitive compare, so "00a1f"
    // matches a certificate serial "A1F". A given number that is empty or made only of zeros never
    // matches.
    auto sansZeros = [](const QString& texte) {
        qsizetype i = 0;
        while (i < texte.size() && texte.at(i) == QLatin1Char('0'))
            ++i;
        return texte.mid(i);
    };
    const QString donne = sansZeros(numero);
    return !donne.isEmpty() && donne.compare(sansZeros(extraireNumeroSerie(certificat)), Qt::CaseInsensitive) == 0;
}

void OpenSSLFactory::verifier(X509* certificat, Profil* profil, const QString& numeroSerie, const QString& emetteur,
                              bool prenomRequis)
{
    const QString emetteurX509 = extraireEmetteur(certificat);
    // First path: a matching serial number and a non-empty issuer from the account accept the
    // certificate. The certificate's issuer text is split at the pattern, and every piece must
    // appear in that issuer, case sensitively.
    if (comparerNumeroSerie(certificat, numeroSerie) && !emetteur.isEmpty()) {
        static const QRegularExpression separateur(QStringLiteral("/[^=/]*="));
        const QStringList pieces = emetteurX509.split(separateur, Qt::KeepEmptyParts);
        if (std::all_of(pieces.cbegin(), pieces.cend(),
                        [&](const QString& piece) { return emetteur.contains(piece, Qt::CaseSensitive); }))
            return;
    }

    const QString sujet = extraireSujet(certificat);
    const QString nom = profil != nullptr ? profil->getNom() : QString();
    const QString prenom = profil != nullptr ? profil->getPrenom() : QString();
    const QString entreprise = profil != nullptr ? profil->getEntreprise() : QString();
    // Second path: the profile's names are searched in the subject with comparerChampX509. An
    // empty name or company never counts as found, while an empty first name counts as found
    // unless prenomRequis is set.
    const bool nomTrouve = !nom.isEmpty() && comparerChampX509(nom, sujet);
    const bool prenomTrouve = prenom.isEmpty() ? !prenomRequis : comparerChampX509(prenom, sujet);
    const bool entrepriseTrouvee = !entreprise.isEmpty() && comparerChampX509(entreprise, sujet);
    const int type = profil != nullptr ? profil->getType() : 0;
    // A professional passes with both name and first name, or with the company alone; a private
    // person passes only with both names. Any other type reaches the throw, and so does a null
    // profile, whose name and company are empty.
    if ((type == Profil::PROFESSIONNEL && ((nomTrouve && prenomTrouve) || entrepriseTrouvee))
        || (type == Profil::PARTICULIER && nomTrouve && prenomTrouve))
        return;

    // The report puts the account's value and the certificate's value side by side for each field
    // compared.
    throw new ExceptionsQuorvane(CodeErreur::CERTIFICAT_IDENTITE,
                                 QStringList{QStringLiteral("OpenSSLFactory::verifier"),
                                             QStringLiteral("numero de serie BSS = ") + numeroSerie,
                                             QStringLiteral("numero de serie X509 = ") + extraireNumeroSerie(certificat),
                                             QStringLiteral("issuer BSS = ") + emetteur,
                                             QStringLiteral("issuer X509 = ") + emetteurX509,
                                             QStringLiteral("profil BSS = ") + prenom + QLatin1Char(' ') + nom
                                                 + QLatin1Char(' ') + entreprise,
                                             QStringLiteral("subject X509 = ") + sujet});
}

// --- Crypto engine ---------------------------------------------------------------------------------

void OpenSSLFactory::initCryptoEngine(const char* id, const char* cheminBibliotheque)
{
    CryptoEngine::init(id, cheminBibliotheque);
}

void OpenSSLFactory::chargerCryptoEngine(const char* id, const char* cheminBibliotheque)
{
    CryptoEngine::charger(id, cheminBibliotheque);
}

void OpenSSLFactory::selectionnerCertificatCryptoEngine(X509** certificat, EVP_PKEY** clefPrivee)
{
    const QDir base(repertoireCertificats);
    // The store is the user's configured one, or "certs/magasin" when none is configured. Both it
    // and the authorities folder are resolved against repertoireCertificats.
    QString magasin = ConfigurationQuorvane::getParametre(ClesConfiguration::CERTIFICAT_MAGASIN, CONFIGURATION_UTILISATEUR);
    if (magasin.isEmpty())
        magasin = QStringLiteral("certs/magasin");
    CryptoEngine::selectionnerCertificat(base.absoluteFilePath(REPERTOIRE_AUTORITES), base.absoluteFilePath(magasin),
                                         certificat, clefPrivee);
    // The flag is set only when the selection returns; a throw leaves it as it was.
    setCertificatCryptoEngineSelectionne(true);
}

namespace
{
// The flag is atomic, so any thread can read what the selecting thread set.
std::atomic<bool> g_certificatCryptoEngineSelectionne{false};
} // namespace

void OpenSSLFactory::setCertificatCryptoEngineSelectionne(bool selectionne)
{
    g_certificatCryptoEngineSelectionne = selectionne;
}

bool OpenSSLFactory::estCertificatCryptoEngineSelectionne()
{
    return g_certificatCryptoEngineSelectionne;
}

// --- Dates of signed objects ----------------------------------------------------------------------

TS_TST_INFO* OpenSSLFactory::getTSTInfo(PKCS7* jeton)
{
    // The caller owns the returned TSTInfo and must free it. A null PKCS7, or one that is not a
    // time-stamp token, is refused.
    TS_TST_INFO* info = jeton != nullptr ? PKCS7_to_TS_TST_INFO(jeton) : nullptr;
    if (info == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{QStringLiteral("OpenSSLFactory::getTSTInfo - Pointeur a NULL : donnees "
                                                               "TST-INFO introuvables")});
    return info;
}

QDateTime OpenSSLFactory::extraireTempsUTC(PKCS7* jeton)
{
    TSTInfoPtr info(getTSTInfo(jeton));
    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info.get());
    if (genTime == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_DONNEE_SIGNEE,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraireTempsUTC - Pointeur "
                                                               "ASN1_GENERALIZEDTIME a NULL")});
    // The text is copied before info.reset(), because genTime points into info.
    const QString texte = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(genTime)),
                                              ASN1_STRING_length(genTime));
    info.reset();
    const QDateTime temps = lireTempsGeneralise(texte);
    if (!temps.isValid()) {
        // The format only describes the text in the report; the parsing is done by
        // lireTempsGeneralise.
        const QString format = texte.contains(QLatin1Char('.')) ? QStringLiteral("yyyyMMddhhmmss.zzzZ")
                                                                : QStringLiteral("yyyyMMddhhmmssZ");
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_DONNEE_SIGNEE,
                                    QStringList{QStringLiteral("OpenSSLFactory::extraireTempsUTC - date et/ou heure a NULL ; "
                                                               "genTime TSTInfo = ")
                                                + texte + QStringLiteral(" ; formatDate utilise = ") + format});
    }
    return temps;
}

QDateTime OpenSSLFactory::extraireTempsUTCSignature(PKCS7* pkcs7)
{
    STACK_OF(PKCS7_SIGNER_INFO)* signataires = pkcs7 != nullptr ? PKCS7_get_signer_info(pkcs7) : nullptr;
    if (signataires == nullptr)
        throw new ExceptionsOpenSSL(
            CodeErreur::PKCS7_FORMAT,
            QStringList{QStringLiteral("OpenSSLFactory::extraireTempsUTCSignature - Pointeur a NULL")});
    // The signers are read in order. The first one that carries a signing-time attribute decides,
    // and the signers after it are never read.
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signataires); ++i) {
        ASN1_TYPE* attribut = PKCS7_get_signed_attribute(sk_PKCS7_SIGNER_INFO_value(signataires, i),
                                                         NID_pkcs9_signingTime);
        if (attribut == nullptr)
            continue;
        // Signers write the years from 2050 on as GeneralizedTime (RFC 5652).
        if (attribut->type == V_ASN1_GENERALIZEDTIME) {
            const ASN1_GENERALIZEDTIME* temps = attribut->value.generalizedtime;
            const QDateTime lu = lireTempsGeneralise(QString::fromLatin1(
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(temps)), ASN1_STRING_length(temps)));
            // An unreadable GeneralizedTime is returned as a null QDateTime, whereas an unexpected
            // attribute type is thrown.
            if (!lu.isValid())
                return lu;
            const QTime heure = lu.time();
            // The milliseconds are dropped, so both forms give whole seconds, as UTCTime does.
            return QDateTime(lu.date(), QTime(heure.hour(), heure.minute(), heure.second()), Qt::UTC);
        }
        if (attribut->type != V_ASN1_UTCTIME)
            throw new ExceptionsOpenSSL(
                CodeErreur::PKCS7_FORMAT,
                QStringList{QStringLiteral("OpenSSLFactory::extraireTempsUTCSignature - Extraction Signing Time")});
        const ASN1_UTCTIME* temps = attribut->value.utctime;
        // The UTCTime is read as 20yy; an unreadable one gives a null QDateTime.
        return lireTempsUTCSiecle2000(QString::fromLatin1(
            reinterpret_cast<const char*>(ASN1_STRING_get0_data(temps)), ASN1_STRING_length(temps)));
    }
    // Reached when no signer carries a signing time, including when the stack is empty.
    throw new ExceptionsOpenSSL(
        CodeErreur::PKCS7_FORMAT,
        QStringList{QStringLiteral("OpenSSLFactory::extraireTempsUTCSignature - sk_PKCS7_SIGNER_INFO_value introuvable")});
}

QDateTime OpenSSLFactory::extraireTempsLocal(PKCS7* pkcs7)
{
    // The trial decode tells a time-stamp token from a signature. extraireTempsUTC decodes the
    // token again, so this copy is freed at once.
    TS_TST_INFO* info = pkcs7 != nullptr ? PKCS7_to_TS_TST_INFO(pkcs7) : nullptr;
    if (info != nullptr) {
        TS_TST_INFO_free(info);
        return extraireTempsUTC(pkcs7).toLocalTime();
    }
    // Not a token: the failed decoding must not reach the next error's report.
    ERR_clear_error();
    // The first signer's signing time is read as UTC and converted to local time.
    return extraireTempsUTCSignature(pkcs7).toLocalTime();
}

QString OpenSSLFactory::typeCertificatToString(int type)
{
    // Any value not listed gives "inconnu".
    switch (type) {
    case SIGNATURE_INVALIDE:
        return QStringLiteral("invalide");
    case SIGNATURE_CERTIFICAT_LOGICIEL:
        return QStringLiteral("certificat logiciel");
    case SIGNATURE_CERTIFICAT_MATERIEL:
        return QStringLiteral("certificat materiel");
    case SIGNATURE_PKCS7:
        return QStringLiteral("objet signé pkcs7");
    case SIGNATURE_CODE_USAGE_UNIQUE:
        return QStringLiteral("code à usage unique");
    default:
        return QStringLiteral("inconnu");
    }
}

// --- Data streams -------------------------------------------------------------------------------------

QDataStream& operator<<(QDataStream& flux, PKCS7* pkcs7)
{
    // A null object writes a count of 0 and no bytes.
    const QByteArray pem = OpenSSLFactory::PKCS7ToByteArray(pkcs7);
    // The framing is a qint32 count in the stream's byte order, followed by the raw PEM bytes with
    // no terminator.
    flux << static_cast<qint32>(pem.size());
    // A short write to the device is thrown as FICHIER_ECRIRE, naming the device's objectName.
    if (flux.writeRawData(pem.constData(), static_cast<int>(pem.size())) != pem.size()) {
        const QString nom = flux.device() != nullptr ? flux.device()->objectName() : QString();
        throw new ExceptionsQuorvane(
            CodeErreur::FICHIER_ECRIRE,
            QStringList{nom, QStringLiteral("OpenSSLFactory: QDataStream& operator << - donnees ecrites depuis la source "
                                            "differentes de la taille ecrite =  ")
                                 + QString::number(pem.size())});
    }
    return flux;
}

QDataStream& operator>>(QDataStream& flux, PKCS7* pkcs7)
{
    // pkcs7 must point at an existing object, which receives the decoded content.
    if (pkcs7 == nullptr)
        throw new ExceptionsOpenSSL(CodeErreur::CRITIQUE, QStringList{QStringLiteral("OpenSSLFactory operator >> - PKCS7 a NULL")});
    qint32 taille = 0;
    flux >> taille;
    // A count that could not be read is a deserialisation error.
    if (flux.status() != QDataStream::Ok)
        echecLectureFlux(flux);

    const QString nomDevice = flux.device() != nullptr ? flux.device()->objectName() : QString();
    const QString texteTaille = QString::number(taille) + QStringLiteral(" octets)");
    QByteArray octets;
    int lus = -1;
    // A count no PEM object can have is one the stream cannot supply: the
    // read failure, found before anything is allocated.
    if (taille >= 0 && taille <= TAILLE_MAX_PKCS7_FLUX) {
        try {
            // A bad_alloc from resize is caught and handled as a short read.
            octets.resize(taille);
            lus = flux.readRawData(octets.data(), taille);
        } catch (const std::bad_alloc&) {
            lus = -1;
        }
    }
    // A negative count, a count over the bound (lus stays -1) and a short read all give
    // FICHIER_LIRE. A count of 20 MB, above the 16 MB bound, is thrown this way with nothing
    // allocated.
    if (taille < 0 || lus < taille)
        throw new ExceptionsQuorvane(
            CodeErreur::FICHIER_LIRE,
            QStringList{nomDevice, QStringLiteral("OpenSSLFactory operator >> - Probleme de lecture des donnees (taille = ")
                                       + texteTaille});
    BIOPtr bio(bioDepuisOctets(octets.constData(), static_cast<std::size_t>(octets.size())));
    if (!bio)
        throw new ExceptionsOpenSSL(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("OpenSSLFactory operator >> - Probleme d'ecriture des donnees (taille = ")
                        + texteTaille});

    // Decoded aside: decoding straight into the caller's object would free it on a
    // corrupt body while the caller still holds it.
    PKCS7Ptr lu(PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr));
    if (!lu)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{nomDevice, QStringLiteral("OpenSSLFactory operator >> - erreur lors du "
                                                                          "chargement de l'objet signe : pkcs7 a NULL")});
    // The object now known good is carried into the caller's one through its DER
    // form, which cannot fail to decode.
    unsigned char* der = nullptr;
    // i2d_PKCS7 allocates der. Because cible is not null, d2i_PKCS7 reuses the caller's object,
    // and checking that it returns pkcs7 itself confirms the content went there. der is freed in
    // every case.
    const int longueurDer = i2d_PKCS7(lu.get(), &der);
    const unsigned char* lecture = der;
    PKCS7* cible = pkcs7;
    const bool copie = longueurDer > 0 && d2i_PKCS7(&cible, &lecture, longueurDer) == pkcs7;
    OPENSSL_free(der);
    if (!copie)
        throw new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT,
                                    QStringList{nomDevice, QStringLiteral("OpenSSLFactory operator >> - erreur lors du "
                                                                          "chargement de l'objet signe : pkcs7 a NULL")});
    return flux;
}
