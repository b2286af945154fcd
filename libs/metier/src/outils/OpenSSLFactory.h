#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

class Profil;
class QFile;
class QIODevice;

// The cryptographic services that the rest of the program calls (static only):
// the TLS start-up and its stores, SHA-512 digests, PKCS#7 signing, reading and
// verification, certificate texts and the identity check, the crypto engine, and
// the dates of signed objects and time-stamp tokens. Failures are ExceptionsQuorvane
// or ExceptionsOpenSSL thrown by pointer; errors of the base layer are converted here.
//
// Every signature is a PKCS#7 signedData whose content is the 64-byte SHA-512 of the
// data, never the data itself. Returned PKCS7 objects and BIOs belong to the caller.
class OpenSSLFactory
{
public:
    OpenSSLFactory() = delete;

    // Cipher list of TLS 1.2 and below once the start-up is done.
    static const char* const LISTE_CHIFFREMENTS_TLS;
    // Relative to the certificate base folder.
    static const QString REPERTOIRE_AUTORITES;
    static const QString REPERTOIRE_CRLS;
    // Server authorities, read in this order at start.
    static const QStringList FICHIERS_AUTORITES_SERVEUR;
    // The crypto engine the programs load at start, by path from their folder.
    static const char* const ID_CRYPTO_ENGINE;
    static const char* const CHEMIN_CRYPTO_ENGINE;
    // Labels of MethodeSignature values.
    enum MethodeSignature : int {
        SIGNATURE_INVALIDE = 0,
        SIGNATURE_CERTIFICAT_LOGICIEL = 1,
        SIGNATURE_CERTIFICAT_MATERIEL = 2,
        SIGNATURE_PKCS7 = 3,
        SIGNATURE_CODE_USAGE_UNIQUE = 4,
    };

    // --- TLS start-up and stores -------------------------------------------------
    // Whole start-up: client certificate expiry (404 when past), stores, context,
    // the six server authorities, then the final cipher list. Call once after
    // setRepertoireCertificats; the caller wipes both buffers right after.
    static void init(const char* certificatEtCle, const char* motDePasse);
    // Adds one server authority (PEM) to the TLS trust store; an empty text or an
    // expired authority is traced and left out.
    static void ajouterAutoriteSSL(const char* pem);
    static SSL_CTX* getSSLContexte();
    static X509_STORE* getStoreAutorites();

    // --- Digests and PKCS#7 ----------------------------------------------------------
    static QByteArray creerHashcode(QIODevice* donnees);
    static QByteArray creerHashcode(const QString& texte);
    static unsigned int randUInt();
    static PKCS7* signer(QIODevice* donnees, X509* certificat, EVP_PKEY* clefPrivee);
    static PKCS7* signerAvecFichierCertificat(QIODevice* donnees, QFile* fichierCertificat, const char* motDePasse);
    static PKCS7* signerParCryptoEngine(QIODevice* donnees, X509* certificat, EVP_PKEY* clefPrivee);
    // Signs with the maker's certificate and key: an installation file named by
    // "Securite/Fichier_Signature_Quorvane" (under config/), pass phrase from
    // "Securite/Mot_De_Passe_Signature_Quorvane".
    static PKCS7* signerParQuorvane(QIODevice* donnees);
    static void verifierPKCS7(PKCS7* pkcs7);
    static X509* extraire_certificat_signature(PKCS7* pkcs7);
    static QByteArray extrairePKCS7Data(PKCS7* pkcs7);
    static QByteArray extraireEmpreinteDonnees(PKCS7* jeton);
    static PKCS7* PKCS7FromChar(const char* donnees, int taille);
    static PKCS7* PKCS7FromQIODevice(QIODevice* donnees);
    static QByteArray PKCS7ToByteArray(PKCS7* pkcs7);
    static QString formaterPKCS7PEM(const QString& texte);
    static BIO* toBIO(QIODevice* donnees);

    // --- Certificates ------------------------------------------------------------------
    static void setRepertoireCertificats(const QString& repertoire);
    static QString getRepertoireCertificats();
    static QString extraireSujet(X509* certificat);
    static QString extraireEmetteur(X509* certificat);
    static QString extraireNumeroSerie(X509* certificat);
    static QString extraireNomCommun(X509* certificat);
    static QDateTime extraireDateExpiration(X509* certificat);
    static bool comparerNumeroSerie(X509* certificat, const QString& numero);
    // Whether the certificate belongs to the account (604 when it does not).
    static void verifier(X509* certificat, Profil* profil, const QString& numeroSerie, const QString& emetteur,
                         bool prenomRequis);

    // --- Crypto engine -------------------------------------------------------------------
    static void initCryptoEngine(const char* id, const char* cheminBibliotheque);
    static void chargerCryptoEngine(const char* id, const char* cheminBibliotheque);
    // The engine chooses a certificate whose issuer is in the authorities folder;
    // the caller owns what it returns.
    // Sets the process-wide certificate-selected flag on success.
    static void selectionnerCertificatCryptoEngine(X509** certificat, EVP_PKEY** clefPrivee);
    // Whether a certificate of the engine is chosen for this process.
    static void setCertificatCryptoEngineSelectionne(bool selectionne);
    static bool estCertificatCryptoEngineSelectionne();

    // --- Dates of signed objects -------------------------------------------------------------
    static TS_TST_INFO* getTSTInfo(PKCS7* jeton);
    static QDateTime extraireTempsUTC(PKCS7* jeton);
    static QDateTime extraireTempsUTCSignature(PKCS7* pkcs7);
    static QDateTime extraireTempsLocal(PKCS7* pkcs7);

    static QString typeCertificatToString(int type);

private:
    static QString texteNom(const X509_NAME* nom);
};

// PKCS#7 in a data stream: a qint32 byte count, then the PEM text.
QDataStream& operator<<(QDataStream& flux, PKCS7* pkcs7);
// Reads into the caller's object (for example one made with PKCS7_new). The text is
// decoded aside first: a count that is negative or too large, a missing PEM header or
// a corrupt body give a coded error and leave the caller's object as it was.
QDataStream& operator>>(QDataStream& flux, PKCS7* pkcs7);
