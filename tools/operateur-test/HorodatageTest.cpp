/*
 * Makes a throwaway time-stamping authority in memory and signs RFC 3161 tokens with it. creer
 * generates a P-256 key and a self-signed certificate limited to time-stamping, and the instance
 * owns both until it is destroyed. jeton builds a client-style request for the SHA-512 digest of
 * the data and encodes it as DER into a memory BIO. It then passes that request to an OpenSSL
 * response context set up with the key, the certificate and the policy, and returns only the
 * signed token, in PEM form.
 */
#include "HorodatageTest.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace
{
// "1.2.3.4.1": the policy the test PKI's authority states too.
const char* const POLITIQUE = "1.2.3.4.1";

// Adds one extension written in OpenSSL's configuration syntax, such as "critical,CA:FALSE". The
// certificate is both issuer and subject in the context, as for a self-signed certificate. The
// extension is freed here because X509_add_ext stores its own copy. Returns false when any step
// fails.
bool ajouterExtension(X509* certificat, int nid, const char* valeur)
{
    X509V3_CTX contexte;
    X509V3_set_ctx_nodb(&contexte);
    X509V3_set_ctx(&contexte, certificat, certificat, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &contexte, nid, valeur);
    const bool ajoutee = extension != nullptr && X509_add_ext(certificat, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ajoutee;
}

// The serial number of each token: a fresh random 64-bit number.
ASN1_INTEGER* serie(TS_RESP_CTX*, void*)
{
    ASN1_INTEGER* numero = ASN1_INTEGER_new();
    BIGNUM* aleatoire = BN_new();
    // BN_RAND_TOP_ANY lets the top bit be zero, so a serial can be shorter than 64 bits. On any
    // failure both objects are freed and null is returned.
    if (numero && aleatoire && BN_rand(aleatoire, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
        && BN_to_ASN1_INTEGER(aleatoire, numero) != nullptr) {
        BN_free(aleatoire);
        return numero;
    }
    BN_free(aleatoire);
    ASN1_INTEGER_free(numero);
    return nullptr;
}
} // namespace

std::shared_ptr<HorodatageTest> HorodatageTest::creer()
{
    std::shared_ptr<HorodatageTest> horodatage(new HorodatageTest);
    horodatage->m_cle = EVP_EC_gen("P-256");
    horodatage->m_certificat = X509_new();
    X509* certificat = horodatage->m_certificat;
    // On this early return the shared pointer still runs the destructor, which frees whichever of
    // the two objects was made.
    if (horodatage->m_cle == nullptr || certificat == nullptr)
        return nullptr;
    X509_NAME* nom = X509_get_subject_name(certificat);
    // The issuer name equals the subject name and the key signs its own certificate. The chain
    // stops at the first call that fails. Validity runs from 24 hours before creation to 365 days
    // after it. The extensions go in before X509_sign because the signature covers them.
    const bool fait =
        X509_set_version(certificat, X509_VERSION_3) == 1
        && ASN1_INTEGER_set(X509_get_serialNumber(certificat), 1) == 1
        && X509_NAME_add_entry_by_txt(nom, "O", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>("Quorvane bac a sable"), -1, -1, 0) == 1
        && X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>("Horodatage du bac a sable"), -1, -1, 0) == 1
        && X509_set_issuer_name(certificat, nom) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificat), -24 * 3600) != nullptr
        && X509_gmtime_adj(X509_getm_notAfter(certificat), 365L * 24 * 3600) != nullptr
        && X509_set_pubkey(certificat, horodatage->m_cle) == 1
        && ajouterExtension(certificat, NID_basic_constraints, "critical,CA:FALSE")
        && ajouterExtension(certificat, NID_key_usage, "critical,digitalSignature")
        && ajouterExtension(certificat, NID_ext_key_usage, "critical,timeStamping")
        && X509_sign(certificat, horodatage->m_cle, EVP_sha256()) > 0;
    return fait ? horodatage : nullptr;
}

HorodatageTest::~HorodatageTest()
{
    X509_free(m_certificat);
    EVP_PKEY_free(m_cle);
}

QByteArray HorodatageTest::jeton(const QByteArray& donnees) const
{
    // Only this digest goes into the token: the imprint is the 64 bytes of SHA-512 over donnees,
    // never the data itself.
    const QByteArray condensat = QCryptographicHash::hash(donnees, QCryptographicHash::Sha512);
    QByteArray pem;

    // The request as a client would send it: SHA-512 imprint, no nonce.
    TS_REQ* requete = TS_REQ_new();
    TS_MSG_IMPRINT* empreinte = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithme = X509_ALGOR_new();
    BIO* entree = BIO_new(BIO_s_mem());
    TS_RESP_CTX* contexte = TS_RESP_CTX_new();
    ASN1_OBJECT* politique = OBJ_txt2obj(POLITIQUE, 1);
    TS_RESP* reponse = nullptr;
    BIO* sortie = BIO_new(BIO_s_mem());
    // Every allocation is checked in this one expression, and each step short-circuits, so one
    // failure skips the rest and falls through to the frees below. The context accepts only
    // SHA-512, matching the imprint. set_cert_req asks for the signer certificate to be placed in
    // the token.
    const bool requeteFaite =
        requete && empreinte && algorithme && entree && contexte && politique && sortie
        && X509_ALGOR_set0(algorithme, OBJ_nid2obj(NID_sha512), V_ASN1_NULL, nullptr) == 1
        && TS_MSG_IMPRINT_set_algo(empreinte, algorithme) == 1
        && TS_MSG_IMPRINT_set_msg(empreinte, reinterpret_cast<unsigned char*>(const_cast<char*>(condensat.constData())),
                                  int(condensat.size())) == 1
        && TS_REQ_set_version(requete, 1) == 1 && TS_REQ_set_msg_imprint(requete, empreinte) == 1
        && TS_REQ_set_cert_req(requete, 1) == 1 && i2d_TS_REQ_bio(entree, requete) == 1
        && TS_RESP_CTX_set_signer_cert(contexte, m_certificat) == 1
        && TS_RESP_CTX_set_signer_key(contexte, m_cle) == 1
        && TS_RESP_CTX_set_def_policy(contexte, politique) == 1
        && TS_RESP_CTX_add_md(contexte, EVP_sha512()) == 1;
    if (requeteFaite) {
        // Each token gets its serial from serie; OpenSSL's default callback would give every token
        // the serial 1.
        TS_RESP_CTX_set_serial_cb(contexte, serie, nullptr);
        reponse = TS_RESP_create_response(contexte, entree);
    }
    // Only the PKCS#7 token is returned, not the status wrapper of the response. With no response
    // or no token, pem stays empty.
    PKCS7* token = reponse != nullptr ? TS_RESP_get_token(reponse) : nullptr;
    if (token != nullptr && PEM_write_bio_PKCS7(sortie, token) == 1) {
        char* octets = nullptr;
        const long taille = BIO_get_mem_data(sortie, &octets);
        // The bytes are copied out before the BIO that owns them is freed.
        pem = QByteArray(octets, int(taille));
    }
    // These OpenSSL free functions accept null, so one path serves both success and failure.
    BIO_free(sortie);
    TS_RESP_free(reponse);
    ASN1_OBJECT_free(politique);
    TS_RESP_CTX_free(contexte);
    BIO_free(entree);
    X509_ALGOR_free(algorithme);
    TS_MSG_IMPRINT_free(empreinte);
    TS_REQ_free(requete);
    return pem;
}
