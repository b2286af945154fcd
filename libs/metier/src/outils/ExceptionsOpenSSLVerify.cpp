/*
 * Turns a failed certificate check into the program's exception. The certificate is verified again
 * against the store, and OpenSSL's verification result gets its constant's name and a French
 * explanation from a table; both are added to the parameters and traced, and the result is then
 * mapped onto one of the program's certificate codes. The base class first empties the OpenSSL
 * error queue, so the verification here starts on an empty queue. Whatever the verification leaves
 * there is drained and traced at the end.
 */
#include "outils/ExceptionsOpenSSLVerify.h"

#include "outils/Trace.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace
{
// One row of the table: an X509_V value, its constant's name and the explanation shown to the
// user.
struct TexteVerification
{
    int valeur;
    const char* nom;
    const char* explication;
};

// The values are OpenSSL 3's X509_V_... numbers, written out so that the table
// reads against the list of texts it must give.
const TexteVerification textesVerification[] = {
    {0, "X509_V_OK", "Vérification réussie"},
    {2, "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT",
     "l'attestation de l'émetteur du certificat n'a pas pu être trouvée. La liste des certificats de confiance "
     "n'est peut être pas complète"},
    {3, "X509_V_ERR_UNABLE_TO_GET_CRL", "La CRL du certificat n'a pas ete trouvee"},
    {4, "X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE", "Impossibilite de recuperer la signature du certificat"},
    {5, "X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE", "Impossibilite de recuperer la signature de la CRL"},
    {6, "X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY", "La cle publique du certificat ne peut pas etre lue"},
    {7, "X509_V_ERR_CERT_SIGNATURE_FAILURE", "La signature du certificat est invalide"},
    {8, "X509_V_ERR_CRL_SIGNATURE_FAILURE", "La signature de la CRL du certificat est invalide"},
    {9, "X509_V_ERR_CERT_NOT_YET_VALID", "La date du certificat pas encore valide"},
    {10, "X509_V_ERR_CERT_HAS_EXPIRED", "Le certificat n'est plus valide"},
    {11, "X509_V_ERR_CRL_NOT_YET_VALID", "La CRL du certificat n'est pas encore valide"},
    {12, "X509_V_ERR_CRL_HAS_EXPIRED", "La CRL du certificat n'est plus  valide"},
    {13, "X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD", "Date invalide dans le certificat"},
    {14, "X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD", "Date invalide dans le certificat"},
    {15, "X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD",
     "Champ Date de la derniere Mise à jour contient une invalide date"},
    {16, "X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD",
     "Champ Date de la prochaine Mise à jour contient une invalide date"},
    {17, "X509_V_ERR_OUT_OF_MEM", "Probleme d'allocation memoire"},
    {18, "X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT",
     "Le certificat à vérifier est auto-signé, et il ne fait pas partie de la liste d'autorités"},
    {19, "X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN", "Chaine de certification non fiable"},
    {20, "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY",
     "La chaine de certification est incomplete. Voir la liste de certificats de confiance"},
    {21, "X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE",
     "aucune signature n'a pu etre verifiee car la chaine contient un seul certificat et il n'est pas auto-signe"},
    {22, "X509_V_ERR_CERT_CHAIN_TOO_LONG",
     "la longueur de la chaine de certificat est superieure à la profondeur maximale fournie. Inutilises"},
    {23, "X509_V_ERR_CERT_REVOKED", "Le certificat a ete revoque"},
    {25, "X509_V_ERR_PATH_LENGTH_EXCEEDED",
     "Le parametre basicConstraints de longueur du chemin d'accès a ete depasse"},
    {26, "X509_V_ERR_INVALID_PURPOSE", "le certificat fourni n'a pas l'attribut requis pour cette utilisation"},
    {27, "X509_V_ERR_CERT_UNTRUSTED", "L'autorité racine n'accepte pas cette utilisation"},
    {28, "X509_V_ERR_CERT_REJECTED", "L'autorité racine est marquée pour rejecter cette utilisation"},
    {29, "X509_V_ERR_SUBJECT_ISSUER_MISMATCH",
     "Nom du subject ne correspond pas au nom de l'emetteur du certificat actuel"},
    {30, "X509_V_ERR_AKID_SKID_MISMATCH", "L'ID de clef de l'autorité ne correspond pas à celle du certificat"},
    {31, "X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH",
     "Le nom et numéro de série du certificat ne correspondent pas à ceux de son autorité"},
    {32, "X509_V_ERR_KEYUSAGE_NO_CERTSIGN",
     "La signature ne fait pas partie des attributs d'utilisation de ce certificat"},
    {50, "X509_V_ERR_APPLICATION_VERIFICATION", "Echec de vérification de l'application"},
    {79, "X509_V_ERR_INVALID_CA",
     "Un certificat d'AC n'est pas valide. Soit il n'est pas un CA ou ses extensions n'ont pas les attributs pour "
     "cette utilisation"},
};

// The build fails if the OpenSSL headers give these constants other values than the table's, since
// rows are matched by number.
static_assert(X509_V_ERR_CERT_HAS_EXPIRED == 10 && X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY == 20
                  && X509_V_ERR_INVALID_CA == 79 && X509_V_ERR_APPLICATION_VERIFICATION == 50,
              "the verification texts are keyed by OpenSSL 3's values");
} // namespace

ExceptionsOpenSSLVerify::ExceptionsOpenSSLVerify(int code, X509* certificat, X509_STORE* store,
                                                 const QStringList* parametres)
    : ExceptionsOpenSSL(code, parametres)
{
    // The result is computed before any text is chosen; -1 stands for a check that could not even
    // be set up.
    const int resultat = getErreurVerify(certificat, store, getParametres());
    Trace::tracer(QStringLiteral(" > ExceptionsOpenSSLVerify ") + QString::number(resultat) + QStringLiteral(" <"));
    const QString texte = erreurVerifyToString(resultat);
    getParametres()->append(texte);
    Trace::tracer(texte);
    // A result with no mapped code gives 0 and leaves the exception's code as built. For example,
    // resultat 10 gives CERTIFICAT_EXPIRE, and the parameters end with
    // "X509_V_ERR_CERT_HAS_EXPIRED" and "Le certificat n'est plus valide" on a second line.
    const int nouveauCode = codePourResultat(resultat);
    if (nouveauCode != 0)
        convertir(nouveauCode);
    // Traced after convertir, so the message is that of the code then current; the base
    // constructor already traced the message of the code it was built with.
    tracerMessage();
    // Any error the verification pushed is taken off the queue, with one trace line for each, so
    // it does not reach the next OpenSSL call on this thread.
    while (ERR_get_error() != 0)
        Trace::tracer(QStringLiteral(" ExceptionsOpenSSLVerify - il reste du bordel dans la pile d'erreurs OpenSSL"));
}

int ExceptionsOpenSSLVerify::getErreurVerify(X509* certificat, X509_STORE* store, QStringList* parametres)
{
    // Each call makes a context of its own and frees it on every path once it exists.
    X509_STORE_CTX* contexte = X509_STORE_CTX_new();
    if (contexte == nullptr) {
        parametres->append(QStringLiteral("ExceptionsOpenSSLVerify::getErreurVerify"));
        parametres->append(QStringLiteral("X509_STORE_CTX_new a NULL"));
        return -1;
    }
    // No untrusted certificates are passed (nullptr), so only the store's certificates can
    // complete the chain.
    if (X509_STORE_CTX_init(contexte, store, certificat, nullptr) != 1) {
        X509_STORE_CTX_free(contexte);
        parametres->append(QStringLiteral("ExceptionsOpenSSLVerify::getErreurVerify"));
        parametres->append(QStringLiteral("X509_STORE_CTX_init != 1"));
        return -1;
    }
    // Its return value is not needed: the context's error is X509_V_OK (0) on success and the
    // failing check's value otherwise, and it is read before the context is freed.
    X509_verify_cert(contexte);
    const int resultat = X509_STORE_CTX_get_error(contexte);
    X509_STORE_CTX_free(contexte);
    return resultat;
}

QString ExceptionsOpenSSLVerify::erreurVerifyToString(int resultat)
{
    // A linear search of the table, where the first row with the value wins.
    for (const TexteVerification& t : textesVerification) {
        if (t.valeur == resultat)
            return QString::fromUtf8(t.nom) + QLatin1Char('\n') + QString::fromUtf8(t.explication);
    }
    // A value with no row, such as -1 from getErreurVerify, gives
    // "ExceptionsOpenSSLVerify::erreurVerifyToString - Erreur inconnue (-1)".
    return QStringLiteral("ExceptionsOpenSSLVerify::erreurVerifyToString - Erreur inconnue (")
           + QString::number(resultat) + QLatin1Char(')');
}

int ExceptionsOpenSSLVerify::codePourResultat(int resultat)
{
    // Groups the verification results into the program's certificate codes: the authority chain,
    // the signature or usage, the certificate's expiry, the revocation list's expiry, a bad date
    // or field, and revocation.
    switch (resultat) {
    case 2: case 3: case 18: case 19: case 20: case 27: case 28: case 29: case 30: case 31:
        return CodeErreur::CERTIFICAT_AUTORITE;
    case 4: case 5: case 6: case 7: case 8: case 9: case 11: case 17: case 21: case 22: case 25: case 26:
    case 50: case 79:
        return CodeErreur::CERTIFICAT_SIGNATURE;
    case 10:
        return CodeErreur::CERTIFICAT_EXPIRE;
    case 12:
        return CodeErreur::CERTIFICAT_CRL_EXPIRE;
    case 13: case 14: case 15: case 16: case 32:
        return CodeErreur::CERTIFICAT_FORMAT;
    case 23:
        return CodeErreur::CERTIFICAT_REVOQUE;
    // 0 (X509_V_OK), 24, -1 and any other value not listed map to no code.
    default:
        return 0;
    }
}
