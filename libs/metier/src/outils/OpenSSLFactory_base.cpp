/*
 * Holds the process-wide OpenSSL state the higher factory relies on, kept in file-local statics: a
 * store of signing authorities with revocation lists, a TLS trust store, and the TLS client
 * context. init brings up the library, frees earlier state through liberer, builds both stores and
 * then the context, which takes ownership of the TLS store; each getter throws while its object is
 * absent. The same module computes SHA-512 digests of devices, signs a digest as PKCS#7 with a
 * certificate and key read from one PEM file, verifies against the authorities store, and copies
 * devices into memory BIOs. Errors are thrown as a new ExceptionsQuorvaneSecure with a negative
 * code.
 */
#include "outils/OpenSSLFactory_base.h"

#include "outils/ExceptionsQuorvaneSecure.h"
#include "outils/OutilsFichier.h"
#include "outils/PointeursOpenSSL.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

using namespace PointeursOpenSSL;

namespace
{
// Authorities and revocation lists used by verifier; owned by this module and freed by liberer.
X509_STORE* storeAutorites = nullptr;
// Trust store of the servers' authorities; owned by the context once attached.
X509_STORE* storeSSL = nullptr;
// Tells liberer whether storeSSL still belongs to this module or has been handed to sslContexte.
bool storeSSLAttache = false;
// Non-null only after a complete creerSSLContexte; freeing it also frees the attached storeSSL.
SSL_CTX* sslContexte = nullptr;

// A signer whose issuer publishes no list in the revocation folder is
// accepted; one that a list present there revokes is refused.
int rappelVerification(int ok, X509_STORE_CTX* contexte)
{
    if (!ok && X509_STORE_CTX_get_error(contexte) == X509_V_ERR_UNABLE_TO_GET_CRL)
        return 1;
    return ok;
}

// The digest reads its source in blocks of this size.
constexpr qsizetype TAILLE_BLOC_CONDENSAT = qsizetype(1) << 18;

// The exception is allocated with new and thrown as a pointer, so whoever catches it owns and must
// delete it.
[[noreturn]] void lever(int code, const QStringList& parametres)
{
    throw new ExceptionsQuorvaneSecure(code, parametres);
}

// Writes a NUL-terminated text into a new memory BIO; null when not all of it went in.
BIO* bioDepuisTexte(const char* texte)
{
    // A null pointer is passed on with a length of 0 instead of reaching strlen.
    return bioDepuisOctets(texte, texte != nullptr ? std::strlen(texte) : 0);
}
} // namespace

// OpenSSL security level 2 rejects keys and ciphers under 112 bits of security, such as RSA keys
// under 2048 bits, for both peers.
const int OpenSSLFactory_base::NIVEAU_SECURITE = 2;

// Sorted strongest first, HIGH suites only, without anonymous, 128-bit AES or Camellia,
// pre-shared-key, SSLv3 or TLS 1.0 suites; the list governs TLS 1.2 and below only.
const char* const OpenSSLFactory_base::LISTE_CHIFFREMENTS_BASE =
    "@STRENGTH:HIGH:!aNULL:!AES128:!PSK:!CAMELLIA128:!SSLv3:!TLSv1";

// Null or zero size does nothing; otherwise the bytes are overwritten and the first set to zero so
// the buffer also reads as an empty C string.
void effacerMemoire(char* buffer, std::size_t taille)
{
    if (buffer == nullptr || taille == 0)
        return;
    OPENSSL_cleanse(buffer, taille);
    buffer[0] = 0;
}

void OpenSSLFactory_base::init(const char* certificatEtCle, const char* motDePasse, const char* repertoireAutorites,
                               const char* repertoireCRLs)
{
    // Cipher and digest tables are registered first; a failed SSL initialization is the only error
    // checked here.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    if (OPENSSL_init_ssl(0, nullptr) == 0)
        lever(-93, {QStringLiteral("OpenSSLFactory_base::init"), QStringLiteral("SSL_library_init() retour a 0")});
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // Releasing first lets init run again: the stores and context of an earlier call are freed
    // rather than leaked.
    liberer();
    // Stores come before the context because creerSSLContexte attaches the storeSSL made here.
    creerX509Stores(repertoireAutorites, repertoireCRLs);
    creerSSLContexte(certificatEtCle, motDePasse);
}

void OpenSSLFactory_base::creerX509Stores(const char* repertoireAutorites, const char* repertoireCRLs)
{
    const QString fonction = QStringLiteral("OpenSSLFactory_base::creerX509Stores");
    // The folder is added as a lookup directory, so certificates are found by subject-name hash
    // when needed rather than read all at once.
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr || X509_STORE_load_locations(store, nullptr, repertoireAutorites) != 1) {
        X509_STORE_free(store);
        lever(-92, {fonction, QStringLiteral("X509_STORE_load_locations(autorites) (retour != 1)"),
                    QString::fromLocal8Bit(repertoireAutorites)});
    }
    // The revocation folder goes into the same store the same way, so lists are found by
    // issuer-name hash.
    if (X509_STORE_load_locations(store, nullptr, repertoireCRLs) != 1) {
        X509_STORE_free(store);
        lever(-90, {fonction, QStringLiteral("X509_STORE_load_locations(CRL) (retour != 1)")});
    }
    // The lists are consulted for the signer's certificate (the authorities
    // themselves are trusted as installed).
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    X509_STORE_set_verify_cb(store, rappelVerification);
    // Published only after both loads succeed; on a throw the store is freed and storeAutorites
    // stays null, which getStoreAutorites reports as -70.
    storeAutorites = store;
    // Starts empty; marked unattached so liberer frees it if no context takes it.
    storeSSL = X509_STORE_new();
    storeSSLAttache = false;
}

void OpenSSLFactory_base::creerSSLContexte(const char* certificatEtCle, const char* motDePasse)
{
    const QString fonction = QStringLiteral("OpenSSLFactory_base::creerSSLContexte");
    const SSL_METHOD* methode = TLS_method();
    if (methode == nullptr)
        lever(-89, {fonction, QStringLiteral("TLS_method retour a NULL")});
    // Built aside and published only when complete, so that a failure leaves no
    // half-configured context behind.
    ContexteSSLPtr contexte(SSL_CTX_new(methode));
    if (!contexte)
        lever(-88, {fonction, QStringLiteral("SSL_CTX_new retour a NULL")});
    // Before the client certificate goes in: ours must meet it too.
    SSL_CTX_set_security_level(contexte.get(), NIVEAU_SECURITE);
    if (SSL_CTX_set_cipher_list(contexte.get(), LISTE_CHIFFREMENTS_BASE) == 0)
        lever(-87, {fonction, QStringLiteral("SSL_CTX_set_cipher_list retour a 0"),
                    QString::fromLatin1(LISTE_CHIFFREMENTS_BASE)});
    // Lets OpenSSL choose the ephemeral Diffie-Hellman parameters itself.
    if (SSL_CTX_set_dh_auto(contexte.get(), 1) == 0)
        lever(-61, {fonction, QStringLiteral("SSL_CTX_set_dh_auto | SSL_CTX_set_ecdh_auto retour a 0")});

    // One BIO holds certificate then key: reading the certificate consumes its PEM block and
    // leaves the key for the next read, so the order of these two reads matters.
    BIOPtr bio(bioDepuisTexte(certificatEtCle));
    if (!bio)
        lever(-86, {fonction, QStringLiteral("BIO_write en erreur sur certificat client")});
    X509Ptr certificat(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificat || SSL_CTX_use_certificate(contexte.get(), certificat.get()) != 1)
        lever(-85, {fonction, QStringLiteral("SSL_CTX_use_certificate retour != 1")});
    // An absent pass phrase becomes an empty one, so reading never falls back to a terminal
    // prompt.
    ClePtr cle(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr,
                                       const_cast<char*>(motDePasse != nullptr ? motDePasse : "")));
    if (!cle || SSL_CTX_use_PrivateKey(contexte.get(), cle.get()) != 1)
        lever(-84, {fonction, QStringLiteral("SSL_CTX_use_PrivateKey retour != 1")});
    // The key and the BIO holding the PEM text are released as soon as the context holds the key.
    cle.reset();
    bio.reset();

    if (storeSSL == nullptr)
        lever(-69, {QStringLiteral("OpenSSLFactory_base::getStoreSSL"), QStringLiteral("m_X509StoreSSL a NULL")});
    // From here the context owns storeSSL; the flag keeps liberer from freeing it a second time.
    SSL_CTX_set_cert_store(contexte.get(), storeSSL);
    storeSSLAttache = true;
    // The server must present a certificate that chains to storeSSL, or the handshake fails.
    SSL_CTX_set_verify(contexte.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // With TLS_method, these options leave TLS 1.2 and later; session tickets are disabled.
    SSL_CTX_set_options(contexte.get(), SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TICKET);
    // Blocking reads and writes retry by themselves after renegotiation instead of returning a
    // retry code.
    SSL_CTX_set_mode(contexte.get(), SSL_MODE_AUTO_RETRY);
    // Ownership passes from the guard to the static only now: an earlier throw frees the
    // half-built context, and storeSSL, not yet attached then, stays with the module.
    sslContexte = contexte.release();
}

void OpenSSLFactory_base::liberer()
{
    // Every free here accepts null, so liberer may run before init or twice in a row.
    X509_STORE_free(storeAutorites);
    storeAutorites = nullptr;
    // The trust store goes with the context that owns it; one never attached is freed here.
    if (!storeSSLAttache)
        X509_STORE_free(storeSSL);
    storeSSL = nullptr;
    storeSSLAttache = false;
    SSL_CTX_free(sslContexte);
    sslContexte = nullptr;
}

SSL_CTX* OpenSSLFactory_base::getSSLContexte()
{
    if (sslContexte == nullptr)
        lever(-68, {QStringLiteral("OpenSSLFactory_base::getSSLContexte"), QStringLiteral("m_sslContexte a NULL")});
    return sslContexte;
}

X509_STORE* OpenSSLFactory_base::getStoreAutorites()
{
    if (storeAutorites == nullptr)
        lever(-70, {QStringLiteral("OpenSSLFactory_base::getStoreAutorites"),
                    QStringLiteral("m_X509StoreAutorites a NULL")});
    return storeAutorites;
}

X509_STORE* OpenSSLFactory_base::getStoreSSL()
{
    if (storeSSL == nullptr)
        lever(-69, {QStringLiteral("OpenSSLFactory_base::getStoreSSL"), QStringLiteral("m_X509StoreSSL a NULL")});
    return storeSSL;
}

// Returns the SHA-512 of the whole device content; once opened, the source is closed on return and
// before every throw.
QByteArray OpenSSLFactory_base::creerHashcode(QIODevice* donnees)
{
    const QString fonction = QStringLiteral("OpenSSLFactory_base::creerHashcode");
    // A device left open is closed first, so the digest always starts from a fresh read-only open
    // at the beginning.
    if (donnees->isOpen()) {
        Trace::tracerBase(fonction);
        Trace::tracerBase(QStringLiteral("Source de donnees deja ouverte"));
        donnees->close();
    }
    // A file is read through a descriptor of its own, opened without waiting
    // and only when it is a regular file: a FIFO or a device such as
    // /dev/zero named in its place would never let the digest end.
    // (Resources compiled into the program are read as any other source.)
    QFile* fichier = qobject_cast<QFile*>(donnees);
    // Names starting with ':' are Qt resources, which a system descriptor cannot open.
    if (fichier && fichier->fileName().startsWith(u':'))
        fichier = nullptr;
    QFile fichierOrdinaire;
    QIODevice* source = donnees;
    if (fichier) {
        QString raison;
        // The caller's QFile is never opened here; its name is reopened into fichierOrdinaire,
        // whose failure reason goes into the exception.
        if (!ouvrirFichierOrdinaire(fichierOrdinaire, fichier->fileName(), &raison))
            lever(-100, {fonction, QStringLiteral("donnees.open(QIODevice::ReadOnly) = false"),
                         fichier->fileName() + QStringLiteral(" : ") + raison});
        source = &fichierOrdinaire;
    } else if (!donnees->open(QIODevice::ReadOnly)) {
        lever(-100, {fonction, QStringLiteral("donnees.open(QIODevice::ReadOnly) = false")});
    }

    ContexteCondensatPtr contexte(EVP_MD_CTX_new());
    if (!contexte) {
        source->close();
        lever(-83, {fonction, QStringLiteral("EVP_MD_CTX_create - Contexte a NULL")});
    }
    if (EVP_DigestInit_ex(contexte.get(), EVP_sha512(), nullptr) != 1) {
        source->close();
        lever(-82, {fonction, QStringLiteral("EVP_DigestInit_ex - Retour != 1")});
    }
    bool ajoute = true;
    // data() returns the whole buffer whatever the read position.
    if (auto* tampon = qobject_cast<QBuffer*>(donnees)) {
        // A memory buffer is digested where it lies: a copy would double the
        // memory of a large letter and leave an unwiped copy of whatever
        // secret the payload carries.
        ajoute = EVP_DigestUpdate(contexte.get(), tampon->data().constData(),
                                  static_cast<std::size_t>(tampon->data().size()))
                 == 1;
    } else {
        // Digested while it is read, block by block: the memory used does not
        // grow with the source.
        QByteArray bloc;
        try {
            // The 256 KiB allocation (1 << 18 bytes) is guarded; running out of memory is reported
            // as -80 with the source closed.
            bloc.resize(TAILLE_BLOC_CONDENSAT);
        } catch (const std::bad_alloc&) {
            source->close();
            lever(-80, {fonction, QStringLiteral("EVP_DigestUpdate - std::bad_alloc")});
        }
        for (;;) {
            const qint64 lus = source->read(bloc.data(), bloc.size());
            // A read error on a file throws -100 with its reason; on any other device a negative
            // count ends the loop like end of data.
            if (lus < 0 && fichier) {
                const QString raison = source->errorString();
                source->close();
                lever(-100, {fonction, QStringLiteral("lecture en erreur"), fichier->fileName() + QStringLiteral(" : ") + raison});
            }
            if (lus <= 0)
                break;
            if (EVP_DigestUpdate(contexte.get(), bloc.constData(), static_cast<std::size_t>(lus)) != 1) {
                ajoute = false;
                break;
            }
        }
    }
    // Closed before finishing, so the source is released whether or not an update failed.
    source->close();
    if (!ajoute)
        lever(-81, {fonction, QStringLiteral("EVP_DigestUpdate - Retour != 1")});
    unsigned char condensat[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    if (EVP_DigestFinal_ex(contexte.get(), condensat, &taille) != 1)
        lever(-79, {fonction, QStringLiteral("EVP_DigestFinal_ex - Retour != 1")});
    // taille comes from the final call: 64 bytes for SHA-512.
    return QByteArray(reinterpret_cast<const char*>(condensat), static_cast<qsizetype>(taille));
}

PKCS7* OpenSSLFactory_base::signerCondensat(const QByteArray& condensat, X509* certificat, EVP_PKEY* clefPrivee,
                                            bool& bioCree)
{
    BIOPtr bio(BIO_new(BIO_s_mem()));
    // bioCree lets the caller tell a BIO failure (-76) from a signing failure (-75); the guard
    // frees the BIO once PKCS7_sign returns.
    bioCree = bio && BIO_write(bio.get(), condensat.constData(), static_cast<int>(condensat.size()))
                         == static_cast<int>(condensat.size());
    if (!bioCree)
        return nullptr;
    // Without the detached flag the signedData embeds the signed content, here the digest;
    // PKCS7_BINARY keeps its bytes from text translation. Null when signing fails; the caller owns
    // a non-null result.
    return PKCS7_sign(certificat, clefPrivee, nullptr, bio.get(), PKCS7_BINARY);
}

PKCS7* OpenSSLFactory_base::signer(QIODevice* donnees, QFile* fichierCertificat, const char* motDePasse)
{
    const QString fonction = QStringLiteral("OpenSSLFactory_base::signer");
    // Empty data is refused before the certificate file is read.
    if (donnees->size() == 0)
        lever(-78, {fonction, QStringLiteral("Les donnees ont une taille = 0")});
    if (!fichierCertificat->exists())
        lever(-99, {fonction, QStringLiteral("Le fichier n'existe pas"), fichierCertificat->fileName()});

    // Certificate and key come from the same PEM file, each held by a guard so both are freed
    // after signing or on any throw.
    X509Ptr certificat(getPublicX509(fichierCertificat));
    ClePtr cle(getPrivateKey(fichierCertificat, motDePasse));
    const QByteArray condensat = creerHashcode(donnees);
    bool bioCree = false;
    PKCS7* pkcs7 = signerCondensat(condensat, certificat.get(), cle.get(), bioCree);
    if (!bioCree)
        lever(-76, {fonction, QStringLiteral("donneesBIO a NULL")});
    if (pkcs7 == nullptr)
        lever(-75, {fonction, QStringLiteral("PKCS7_sign a NULL")});
    return pkcs7;
}

X509* OpenSSLFactory_base::getPublicX509(QFile* fichierCertificat)
{
    BIOPtr bio(toBIO(fichierCertificat));
    X509* certificat = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (certificat == nullptr)
        lever(-66, {QStringLiteral("OpenSSLFactory_base::getPublicX509"),
                    QStringLiteral("PEM_read_bio_X509 retour a NULL")});
    return certificat;
}

EVP_PKEY* OpenSSLFactory_base::getPrivateKey(QFile* fichierCertificat, const char* motDePasse)
{
    const QString fonction = QStringLiteral("OpenSSLFactory_base::getPrivateKey");
    if (!fichierCertificat->exists())
        lever(-99, {fonction, QStringLiteral("Le fichier n'existe pas"), fichierCertificat->fileName()});
    // encodeName gives the name in the file-system encoding that fopen expects.
    std::FILE* fichier = std::fopen(QFile::encodeName(fichierCertificat->fileName()).constData(), "rb");
    if (fichier == nullptr)
        lever(-100, {fonction, QStringLiteral("fopen a NULL"), fichierCertificat->fileName()});
    // Without a pass phrase OpenSSL would ask for one on the terminal: an absent
    // password is passed as an empty one.
    EVP_PKEY* cle =
        PEM_read_PrivateKey(fichier, nullptr, nullptr, const_cast<char*>(motDePasse != nullptr ? motDePasse : ""));
    // Closed before the result is checked, so a failed read still releases the file.
    std::fclose(fichier);
    if (cle == nullptr)
        lever(-65, {fonction, QStringLiteral("PEM_read_PrivateKey retour a NULL")});
    return cle;
}

void OpenSSLFactory_base::verifier(PKCS7* pkcs7)
{
    X509_STORE* store = getStoreAutorites();
    // With PKCS7_NOCHAIN the certificates carried in the message are not used as intermediate
    // authorities, so the signer must chain to the store alone, which applies the revocation check
    // and callback set in creerX509Stores; nothing is written out.
    const int resultat = PKCS7_verify(pkcs7, nullptr, store, nullptr, nullptr, PKCS7_NOCHAIN);
    if (resultat != 1)
        lever(-74, {QStringLiteral("OpenSSLFactory_base::verifier"), QStringLiteral("PKCS7_verify != 1"),
                    QString::number(resultat)});
}

BIO* OpenSSLFactory_base::toBIO(QIODevice* donnees)
{
    if (donnees->isOpen()) {
        Trace::tracerBase(QStringLiteral("OpenSSLFactory_base::toBIO - Source de donnees deja ouverte"));
        donnees->close();
    }
    // Reopened read-only from the start even when it was open, as in creerHashcode.
    if (!donnees->open(QIODevice::ReadOnly))
        lever(-100, {QStringLiteral("OpenSSLFactory_base::toBIO"), QStringLiteral("open a NULL")});
    // The whole content is held in memory; it must fit in int because BIO_write takes an int
    // length.
    const QByteArray contenu = donnees->readAll();
    donnees->close();
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || contenu.size() > INT_MAX
        || BIO_write(bio, contenu.constData(), static_cast<int>(contenu.size())) != static_cast<int>(contenu.size())) {
        BIO_free(bio);
        lever(-67, {QStringLiteral("OpenSSLFactory_base::toBIO"), QStringLiteral("BIO_write en erreur")});
    }
    // The caller owns the returned BIO and must free it.
    return bio;
}
