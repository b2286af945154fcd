/*
 * Recovers the program's TLS client identity from an AES-256-GCM file whose key is derived by
 * HKDF-SHA256 from a 32-byte input key kept as hexadecimal in the system settings. getPaireCles
 * calls dechiffrer, which reads the file and fetches the input key, then hands both to the
 * material-level dechiffrer. That overload derives the key through deriverCle and decrypts;
 * chiffrer writes the same layout. Every input key, hex text, derived key and partial plaintext is
 * wiped with OPENSSL_cleanse before it is released or before erreur throws.
 */
#include "outils/OpenSSLFactoryTLSClient.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"

#include <QDir>
#include <QFile>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace
{
// The bytes are overwritten in place before clearing, so the released buffer no longer holds the
// secret; an empty array is only cleared.
void effacer(QByteArray& octets)
{
    if (!octets.isEmpty())
        OPENSSL_cleanse(octets.data(), static_cast<std::size_t>(octets.size()));
    octets.clear();
}

// The 64 hexadecimal digits of the setting as 32 bytes; empty when malformed.
QByteArray cleEntreeDesParametres()
{
    QString texte =
        ConfigurationQuorvane::getParametre(ClesConfiguration::SECURITE_CLE_IDENTITE_CLIENT, CONFIGURATION_SYSTEME);
    QByteArray hex = texte.trimmed().toLatin1();
    // The settings text holds the same digits as the Latin-1 copy, so it is wiped as soon as that
    // copy exists.
    texte.fill(QChar(u'\0'));
    QByteArray cle;
    // Only a text of exactly 64 characters is decoded; any other length leaves the key empty,
    // which the callers report as an absent or invalid key.
    if (hex.size() == 2 * OpenSSLFactoryTLSClient::TAILLE_CLE) {
        cle = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hexadecimal, so a stray pair among the digits
        // gives fewer than 32 bytes or a re-encoding that differs from the input, and both are
        // rejected; the case-insensitive compare still accepts upper-case digits.
        if (cle.size() != OpenSSLFactoryTLSClient::TAILLE_CLE || cle.toHex().compare(hex, Qt::CaseInsensitive) != 0)
            effacer(cle);
    }
    effacer(hex);
    return cle;
}
} // namespace

const QByteArray OpenSSLFactoryTLSClient::DONNEES_ASSOCIEES = QByteArrayLiteral("QUORVANE-IDENTITE-CLIENT-TLS-V01");
const QByteArray OpenSSLFactoryTLSClient::INFO_DERIVATION = QByteArrayLiteral("Quorvane identite client TLS cle v1");
const QByteArray OpenSSLFactoryTLSClient::SEL = QByteArray::fromHex("06d9190a0c18846ce7445ccc0bce8a1b");
const char* const OpenSSLFactoryTLSClient::NOM_FICHIER_DEFAUT = "identite_client.bin";

void OpenSSLFactoryTLSClient::erreur(const char* texte)
{
    throw new ExceptionsOpenSSL(CodeErreur::CLIENT_CORROMPU,
                                QStringList{QStringLiteral("OpenSSLFactoryTLSClient"), QString::fromUtf8(texte)});
}

void OpenSSLFactoryTLSClient::getPaireCles(QByteArray& certificatEtCle, QByteArray& motDePasse)
{
    QByteArray travail;
    // This throws before either output is touched, so on failure the caller's two arrays are left
    // as they were.
    dechiffrer(travail);
    // One exact allocation, so that no grown copy of the text is left behind unwiped.
    QByteArray copie(travail.size() + 1, Qt::Uninitialized);
    std::memcpy(copie.data(), travail.constData(), static_cast<std::size_t>(travail.size()));
    copie[travail.size()] = '\0';
    effacer(travail);
    // The move hands over the buffer without another copy; the trailing NUL lets the caller pass
    // constData() as a C string.
    certificatEtCle = std::move(copie);
    // A lone NUL is an empty pass phrase for the unencrypted key.
    motDePasse = QByteArray(1, '\0');
}

void OpenSSLFactoryTLSClient::dechiffrer(QByteArray& sortie)
{
    QString nom =
        ConfigurationQuorvane::getParametre(ClesConfiguration::SECURITE_FICHIER_IDENTITE_CLIENT, CONFIGURATION_SYSTEME);
    // An unset setting falls back to NOM_FICHIER_DEFAUT; a relative name resolves against the
    // system configuration folder, and an absolute one is used as given.
    if (nom.isEmpty())
        nom = QString::fromLatin1(NOM_FICHIER_DEFAUT);
    QFile fichier(QDir(ConfigurationQuorvane::getChemin(CONFIGURATION_SYSTEME)).absoluteFilePath(nom));
    if (!fichier.open(QIODevice::ReadOnly))
        erreur("fichier d'identite client illisible");
    const QByteArray materiel = fichier.readAll();
    fichier.close();
    // The file is read before the key is fetched, so an unreadable file is reported even when the
    // setting is also missing.
    QByteArray cleEntree = cleEntreeDesParametres();
    if (cleEntree.isEmpty())
        erreur("cle d'identite client absente ou invalide");
    // The catch only wipes the input key and rethrows the same exception; the success path wipes
    // it right after.
    try {
        dechiffrer(materiel, cleEntree, sortie);
    } catch (...) {
        effacer(cleEntree);
        throw;
    }
    effacer(cleEntree);
}

void OpenSSLFactoryTLSClient::deriverCle(unsigned char* cle)
{
    // Same pattern as dechiffrer: the settings key is fetched, used, and wiped on every path; cle
    // must hold TAILLE_CLE bytes.
    QByteArray cleEntree = cleEntreeDesParametres();
    if (cleEntree.isEmpty())
        erreur("cle d'identite client absente ou invalide");
    try {
        deriverCle(cleEntree, cle);
    } catch (...) {
        effacer(cleEntree);
        throw;
    }
    effacer(cleEntree);
}

void OpenSSLFactoryTLSClient::deriverCle(const QByteArray& cleEntree, unsigned char* cle)
{
    // A wrong input size throws before anything is written to the caller's buffer.
    if (cleEntree.size() != TAILLE_CLE)
        erreur("cle d'identite client absente ou invalide");
    // Working copy of the input key, wiped whatever happens.
    unsigned char entree[TAILLE_CLE];
    std::memcpy(entree, cleEntree.constData(), TAILLE_CLE);

    const char* echec = nullptr;
    // Each failure records its message in echec instead of throwing, so the common tail below
    // always frees the context and the KDF and wipes the local copy.
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* contexte = nullptr;
    if (kdf == nullptr) {
        echec = "EVP_KDF_fetch(HKDF) failed";
    } else if ((contexte = EVP_KDF_CTX_new(kdf)) == nullptr) {
        echec = "EVP_KDF_CTX_new failed";
    } else {
        // The digest name sits in a mutable array because the constructor takes a non-const char*;
        // a size of 0 lets OpenSSL take the length from the terminating NUL.
        char digest[] = "SHA256";
        const OSSL_PARAM parametres[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, entree, TAILLE_CLE),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(SEL.constData()),
                                              static_cast<std::size_t>(SEL.size())),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(INFO_DERIVATION.constData()),
                                              static_cast<std::size_t>(INFO_DERIVATION.size())),
            OSSL_PARAM_construct_end(),
        };
        // The same input key, with the fixed salt and info, always yields the same 32-byte AES
        // key.
        if (EVP_KDF_derive(contexte, cle, TAILLE_CLE, parametres) != 1)
            echec = "EVP_KDF_derive failed";
    }
    // Both free functions accept null, so this tail serves every failure point.
    EVP_KDF_CTX_free(contexte);
    EVP_KDF_free(kdf);
    OPENSSL_cleanse(entree, sizeof entree);
    if (echec != nullptr) {
        // Any partial output is wiped so a failed derivation never leaves key bytes in the
        // caller's buffer.
        OPENSSL_cleanse(cle, TAILLE_CLE);
        erreur(echec);
    }
}

void OpenSSLFactoryTLSClient::dechiffrer(const QByteArray& materiel, const QByteArray& cleEntree, QByteArray& sortie)
{
    unsigned char cle[TAILLE_CLE];
    deriverCle(cleEntree, cle);

    // The plaintext length is what remains after the 12-byte nonce and the 16-byte tag: a
    // 1028-byte file gives 1000 bytes of PEM text.
    const qsizetype tailleTexte = materiel.size() - TAILLE_NONCE - TAILLE_ETIQUETTE;
    const auto* octets = reinterpret_cast<const unsigned char*>(materiel.constData());
    const char* echec = nullptr;
    EVP_CIPHER_CTX* contexte = nullptr;
    int longueur = 0;
    // A file of 28 bytes or fewer, or text beyond int range that the EVP lengths cannot express,
    // is refused with the same message as a failed tag check.
    if (tailleTexte <= 0 || tailleTexte > INT_MAX) {
        echec = "AES-256-GCM decrypt failed (tag check / params)";
    } else {
        // The plaintext is written straight into the caller's array before the tag is checked; it
        // is wiped below if verification fails.
        sortie.resize(tailleTexte);
        auto* clair = reinterpret_cast<unsigned char*>(sortie.data());
        // Order required by GCM: cipher without a key, then the 12-byte nonce length, then key and
        // nonce (file offset 0), then the additional data with a null output, then the ciphertext
        // from offset 28; the tag from offset 12 must be set before the final call, which performs
        // the check.
        if ((contexte = EVP_CIPHER_CTX_new()) == nullptr)
            echec = "EVP_CIPHER_CTX_new failed";
        else if (EVP_DecryptInit_ex(contexte, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
            echec = "EVP_DecryptInit_ex failed";
        else if (EVP_CIPHER_CTX_ctrl(contexte, EVP_CTRL_GCM_SET_IVLEN, TAILLE_NONCE, nullptr) != 1)
            echec = "EVP_CTRL_GCM_SET_IVLEN failed";
        else if (EVP_DecryptInit_ex(contexte, nullptr, nullptr, cle, octets) != 1)
            echec = "EVP_DecryptInit_ex(key,nonce) failed";
        else if (EVP_DecryptUpdate(contexte, nullptr, &longueur,
                                   reinterpret_cast<const unsigned char*>(DONNEES_ASSOCIEES.constData()),
                                   static_cast<int>(DONNEES_ASSOCIEES.size()))
                 != 1)
            echec = "EVP_DecryptUpdate(AAD) failed";
        else if (EVP_DecryptUpdate(contexte, clair, &longueur, octets + TAILLE_NONCE + TAILLE_ETIQUETTE,
                                   static_cast<int>(tailleTexte))
                 != 1)
            echec = "EVP_DecryptUpdate(CT) failed";
        else if (EVP_CIPHER_CTX_ctrl(contexte, EVP_CTRL_GCM_SET_TAG, TAILLE_ETIQUETTE,
                                     const_cast<unsigned char*>(octets + TAILLE_NONCE))
                 != 1)
            echec = "EVP_CTRL_GCM_SET_TAG failed";
        else if (int fin = 0; EVP_DecryptFinal_ex(contexte, clair + longueur, &fin) != 1)
            echec = "AES-256-GCM decrypt failed (tag check / params)";
    }
    // The context is freed and the derived key wiped on every path, before any throw.
    EVP_CIPHER_CTX_free(contexte);
    OPENSSL_cleanse(cle, sizeof cle);
    if (echec != nullptr) {
        effacer(sortie);
        erreur(echec);
    }
}

QByteArray OpenSSLFactoryTLSClient::chiffrer(const QByteArray& clair, const QByteArray& cleEntree,
                                             const QByteArray& donneesAssociees)
{
    unsigned char cle[TAILLE_CLE];
    deriverCle(cleEntree, cle);
    // GCM ciphertext is as long as the plaintext, so 1000 bytes of PEM give 1028 bytes of
    // material.
    QByteArray materiel(TAILLE_NONCE + TAILLE_ETIQUETTE + clair.size(), Qt::Uninitialized);
    auto* octets = reinterpret_cast<unsigned char*>(materiel.data());
    int longueur = 0;
    int fin = 0;
    EVP_CIPHER_CTX* contexte = EVP_CIPHER_CTX_new();
    // The && chain stops at the first failing call; each call draws a fresh random nonce, and the
    // tag exists only after EncryptFinal, then is copied to offset 12.
    const bool reussi =
        contexte != nullptr && RAND_bytes(octets, TAILLE_NONCE) == 1
        && EVP_EncryptInit_ex(contexte, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(contexte, EVP_CTRL_GCM_SET_IVLEN, TAILLE_NONCE, nullptr) == 1
        && EVP_EncryptInit_ex(contexte, nullptr, nullptr, cle, octets) == 1
        && EVP_EncryptUpdate(contexte, nullptr, &longueur,
                             reinterpret_cast<const unsigned char*>(donneesAssociees.constData()),
                             static_cast<int>(donneesAssociees.size()))
               == 1
        && EVP_EncryptUpdate(contexte, octets + TAILLE_NONCE + TAILLE_ETIQUETTE, &longueur,
                             reinterpret_cast<const unsigned char*>(clair.constData()), static_cast<int>(clair.size()))
               == 1
        && EVP_EncryptFinal_ex(contexte, octets + TAILLE_NONCE + TAILLE_ETIQUETTE + longueur, &fin) == 1
        && EVP_CIPHER_CTX_ctrl(contexte, EVP_CTRL_GCM_GET_TAG, TAILLE_ETIQUETTE, octets + TAILLE_NONCE) == 1;
    EVP_CIPHER_CTX_free(contexte);
    OPENSSL_cleanse(cle, sizeof cle);
    // On any failure nothing is returned; callers receive only material whose tag was written.
    if (!reussi)
        erreur("AES-256-GCM encrypt failed");
    return materiel;
}
