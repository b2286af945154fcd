/*
 * Builds, names and phrases the suite's exception. Each construction copies the caller's
 * parameters into a list the exception owns, and traces the code, its name, the parameters and the
 * user message; the first construction also installs the crash-signal handler. Names come from two
 * tables, turned into hashes on first use: one for ordinary codes, one for the negative base-layer
 * codes. A code's name is also the key of its user message in the messages configuration.
 * getMessage, getMessageAutomatisation and getMessageTexte all start from that message; they
 * differ in which codes get the first parameter appended and whether the support line follows.
 */
#include "outils/ExceptionsQuorvane.h"

#include "outils/ConfigurationQuorvane.h"
#include "outils/GestionnaireSignaux.h"
#include "outils/Trace.h"

#include <QHash>

#include <atomic>

namespace
{
// Set by the first exception of the process, which installs the crash handler.
std::atomic<bool> g_gestionnaireInstalle{false};

// One row of a name table: a code and the name that keys its message in the messages
// configuration.
struct NomCode
{
    int code;
    const char* nom;
};

// Ordinary codes; getNomCode tests the QAS, AMABIS and ZEDA ranges before this table.
constexpr NomCode NOMS_CODES[] = {
    {101, "CRITIQUE"},
    {102, "FATAL"},
    {200, "MEMOIRE_INSUFFISANTE"},
    {300, "FICHIER_ABSENT"},
    {301, "FICHIER_OUVRIR"},
    {302, "FICHIER_LIRE"},
    {303, "FICHIER_ECRIRE"},
    {304, "FICHIER_SUPPRIMER"},
    {305, "FICHIER_CHARGER_PREPARATIONS"},
    {306, "FICHIER_CHARGER_CONTACTS"},
    {307, "FICHIER_CHARGER_RELEVES"},
    {308, "FICHIER_MIGRATION"},
    {309, "FICHIER_SAUVER_PREPARATIONS"},
    {310, "FICHIER_SAUVER_CONTACTS"},
    {311, "FICHIER_XML_FORMAT"},
    {312, "FICHIER_VIDE"},
    {313, "REGLAGES_INACCESSIBLES"},
    {400, "SERVICE_INDISPONIBLE"},
    {401, "SERVICE_CONNEXION"},
    {402, "SERVICE_COUPURE"},
    {403, "SERVICE_DROITS"},
    {404, "SERVICE_VERSION"},
    {405, "SERVICE_LOGIN"},
    {406, "SERVICE_BATCH"},
    {407, "SERVICE_BATCH_A_SIGNER"},
    {409, "SERVICE_OPERATION_EN_COURS"},
    {410, "SERVICE_CODE_FAUX"},
    {411, "SERVICE_OTP_VOCAL_PAS_DE_TELEPHONE"},
    {412, "SERVICE_SESSION_EXPIREE"},
    {413, "SERVICE_IDENTIFICATION_INSUFFISANTE"},
    {500, "PREPARATION_MODIFIEE"},
    {501, "PREPARATION_TAILLE"},
    {600, "CERTIFICAT_FORMAT"},
    {601, "CERTIFICAT_EXPIRE"},
    {602, "CERTIFICAT_AUTORITE"},
    {603, "CERTIFICAT_REVOQUE"},
    {604, "CERTIFICAT_IDENTITE"},
    {605, "CERTIFICAT_IDENTITE_SIGNER_AR"},
    {606, "CERTIFICAT_MOT_DE_PASSE"},
    {607, "CERTIFICAT_CRL_EXPIRE"},
    {608, "CERTIFICAT_SIGNATURE"},
    {609, "CERTIFICAT_CLEF_PRIVEE"},
    {700, "PKCS7_FORMAT"},
    {701, "PKCS7_DONNEE_SIGNEE"},
    {702, "PKCS7_EXPIRE"},
    {800, "CLIENT_DEMARRAGE"},
    {801, "CLIENT_CORROMPU"},
    {802, "CLIENT_ARGUMENT_MANQUANT"},
    {803, "CLIENT_ARGUMENT_FORMAT"},
    {804, "CLIENT_ARGUMENT_INCORRECT"},
    {805, "CLIENT_DESTINATAIRE_DONNEES_INSUFFISANTES"},
    {806, "CLIENT_CONVERSION_CHAINE_ENTIER"},
    {807, "CLIENT_CONVERSION_CHAINE_ENTIER64"},
    {808, "CLIENT_CONVERSION_CHAINE_BOOLEEN"},
    {809, "CLIENT_CONVERSION_CHAINE_DOUBLE"},
    {810, "CLIENT_CONVERSION_CHAINE_BASE32"},
    {900, "CRYPTO_ENGINE_INIT"},
    {901, "CRYPTO_ENGINE_NULL"},
    {902, "CRYTPO_ENGINE_CERTIFICAT_NULL"},
    {903, "CRYPTO_ENGINE_CLE_PRIVEE_NULL"},
    {904, "CRYPTO_ENGINE_ANNULER_SAISIE"},
    {1000, "LETTRE_T_DONNEE_MANQUANTE"},
    {1001, "LETTRE_T_DATE_INCORRECTE"},
    {1002, "LETTRE_T_RETOUR_RECHERCHE"},
    {1003, "LETTRE_T_RETOUR_EXPIREE"},
    {1004, "LETTRE_T_RETOUR_UTILISEE"},
    {1005, "LETTRE_T_RETOUR_PROFIL_EMETTEUR"},
    {1006, "INSCRIPTION_MOT_DE_PASSE_INVALIDE"},
    {1007, "INSCRIPTION_DESTINATAIRE_ERREUR"},
    {1008, "INSCRIPTION_DESTINATAIRE_EXISTE"},
    {1200, "CURL_ERREUR"},
    {1201, "CURL_INIT"},
    {1202, "CURL_TIMEOUT"},
    {1203, "CURL_EN_COURS"},
    {5000, "RIEN_A_RELEVER"},
    {5001, "SERVICE_DEPASSEMENT"},
    {5002, "SERVICE_BATCH_SUSPENDU"},
    {5003, "DELAI_RELEVE_DEPASSE"},
    {5004, "PLI_DEJA_RELEVE"},
    {5005, "TIMEOUT_RELEVE"},
    {5006, "MEMORISATION_MOT_DE_PASSE"},
    {5007, "DEPOT_ISSUE_INCONNUE"},
    {5008, "SAUVEGARDE_NON_CONFIRMEE"},
    {5009, "DEPOT_LETTRE_ECARTEE"},
    {5010, "CONTACTS_EN_DOUBLE"},
    {5011, "ACTE_REFUSE"},
    {5014, "PREPARATION_PARTAGEE"},
    {5015, "CORRECTION_REFUSEE"},
    {5016, "CORRECTION_NON_GARDEE"},
    {10000, "SERVEUR_INIT"},
    {10200, "PROTOCOLE_FRONTAL"},
    {10201, "PROTOCOLE_AUTHENTIFICATION"},
    {10202, "PROTOCOLE_DEPOT"},
    {10203, "PROTOCOLE_VERIFICATION"},
    {10204, "PROTOCOLE_RELEVE"},
    {10206, "PROTOCOLE_INSCRIPTION"},
    {10300, "NON_RELEVEE"},
    {10301, "NON_SIGNEE"},
    {10302, "NON_ROUTEE"},
    {10400, "COMPTE_CLOTURE"},
    {10401, "COMPTE_BLOQUE"},
    {10402, "COMPTE_EN_ATTENTE"},
    {10403, "COMPTE_EN_COURS_D_ACTIVATION"},
    {10404, "COMPTE_NON_ACTIF"},
    {10405, "COMPTE_NON_ABONNE"},
    {10406, "COMPTE_CREDIT_INSUFFISANT"},
    {10407, "COMPTE_DEPASSEMENT_NON_AUTORISE"},
    {10408, "COMPTE_LETTRE_T_NON_AUTORISEE"},
    {10500, "HORODATAGE"},
    {10501, "HORODATAGE_CONFIGURATION"},
    {10502, "HORODATAGE_DEMANDE_CONTREMARQUE"},
    {10503, "HORODATAGE_GENERATION_REQUETE_CONTREMARQUE"},
    {10504, "HORODATAGE_ENVOI_REQUETE_CONTREMARQUE"},
    {10505, "HORODATAGE_VERIFICATION_REPONSE_CONTREMARQUE"},
    {10506, "HORODATAGE_CONVERSION_REPONSE_CONTREMARQUE_PKCS7"},
    {10507, "HORODATAGE_COMMANDE_EXTERNE"},
    {10600, "SQL_ORACLE"},
    {10601, "SQL_AUCUN_RESULTAT"},
    {10602, "SQL_PLUSIEURS_RESULTATS"},
    {10603, "SQL_NBE_CHAMPS"},
    {10604, "SQL_MAJ_CORRESPONDANCE_DELAI_MAXIMUM_DEPASSE"},
    {10605, "SQL_DATA_TYPE_INCONNU"},
    {10606, "SQL_ORACLE_BINDING"},
};

// Negative base-layer codes, consulted only for codes below -1 (see construire).
constexpr NomCode NOMS_CODES_SECURE[] = {
    {-100, "OUVERTURE_FICHIER"},
    {-99, "FICHIER_ABSENT"},
    {-98, "CANAL_NULL"},
    {-97, "SOCKET_NULL"},
    {-96, "SSL_GET_VERIFY_RESULT"},
    {-95, "SSL_CONNECT"},
    {-94, "BIO_DO_CONNECT"},
    {-93, "SSL_LIBRARY_INIT"},
    {-92, "X509_STORE_CHARGEMENT_REPERTOIRE_AUTORITES"},
    {-91, "X509_STORE_CHARGEMENT_CERTIFICAT_ROOT"},
    {-90, "X509_STORE_CHARGEMENT_REPERTOIRE_CRLS"},
    {-89, "SSL_CTX_CHARGEMENT_TLSV1"},
    {-88, "SSL_CTX_NEW"},
    {-87, "SSL_CTX_SET_CIPHER_LIST"},
    {-86, "SSL_CTX_CHARGEMENT_CERTIFICAT_CLIENT"},
    {-85, "SSL_CTX_USE_CERTIFICATE"},
    {-84, "SSL_CTX_USE_PRIVATEKEY"},
    {-83, "EVP_MD_CTX_CREATE"},
    {-82, "EVP_DIGESTINIT_EX"},
    {-81, "EVP_DIGESTUPDATE"},
    {-80, "EVP_DIGESTUPDATE_BAD_ALLOC"},
    {-79, "EVP_DIGESTFINAL_EX"},
    {-78, "SIGNER_DONNEES_VIDES"},
    {-77, "SIGNER_EXTRACTION_CERTIFICAT"},
    {-76, "SIGNER_CREATION_HASHCODE"},
    {-75, "PKCS7_SIGN"},
    {-74, "PKCS7_VERIFY"},
    {-73, "X509_STORE_CTX_NEW"},
    {-72, "X509_STORE_CTX_INIT"},
    {-71, "X509_VERIFY_CERT"},
    {-70, "X509_STORE_AUTORITES_NULL"},
    {-69, "X509_STORE_SSL_NULL"},
    {-68, "SSL_CTX_NULL"},
    {-67, "BIO_WRITE"},
    {-66, "PEM_READ_BIO_X509"},
    {-65, "PEM_READ_PRIVATEKEY"},
    {-64, "D2I_PKCS12_FP"},
    {-63, "PKCS12_PARSE"},
};

// Turns a name table into a hash from code to name; if a code appeared twice, QHash::insert would
// keep the later row. Called once per table, from the static locals of getNomCode and
// getNomCodeSecure.
template <std::size_t N>
QHash<int, QString> indexer(const NomCode (&table)[N])
{
    QHash<int, QString> noms;
    for (const NomCode& n : table)
        noms.insert(n.code, QString::fromLatin1(n.nom));
    return noms;
}

// True when code is one of the given codes, found by a linear search over short lists of seven to
// sixteen codes.
bool estDansListe(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}
} // namespace

// A null parametres still gives an empty list, so m_parametres is never null after construction.
ExceptionsQuorvane::ExceptionsQuorvane(int code, const QStringList* parametres)
    : m_code(code), m_parametres(nullptr)
{
    construire(parametres);
}

// Passes the address on; construire copies the list, so the caller's list may end before the
// exception does.
ExceptionsQuorvane::ExceptionsQuorvane(int code, const QStringList& parametres)
    : m_code(code), m_parametres(nullptr)
{
    construire(&parametres);
}

void ExceptionsQuorvane::construire(const QStringList* parametres)
{
    // exchange returns the previous value, so only the first construction in the process, on
    // whichever thread, sees false and installs the handler.
    if (!g_gestionnaireInstalle.exchange(true))
        installerGestionnaireSignaux();

    // The exception owns this copy and deletes it in the destructor; copying the exception is
    // deleted, so the list is never freed twice.
    m_parametres = parametres ? new QStringList(*parametres) : new QStringList;

    // Codes below -1 are named from the secure table: -95, for example, traces as SSL_CONNECT. The
    // user message is still looked up through getNomCode.
    if (m_code < -1) {
        Trace::tracer(QStringLiteral(" > ExceptionsQuorvaneSecure ") + QString::number(m_code) + QStringLiteral(" <"));
        Trace::tracer(getNomCodeSecure(m_code));
    } else {
        Trace::tracer(QStringLiteral(" > ExceptionsQuorvane ") + QString::number(m_code) + QStringLiteral(" <"));
        Trace::tracer(getNomCode(m_code));
    }
    Trace::tracer(*m_parametres);
    Trace::tracer(texteMessage(m_code));
}

ExceptionsQuorvane::~ExceptionsQuorvane()
{
    delete m_parametres;
}

int ExceptionsQuorvane::getCode() const
{
    return m_code;
}

QStringList* ExceptionsQuorvane::getParametres() const
{
    return m_parametres;
}

// The hash is built on the first call, under the language's thread-safe initialisation of local
// statics.
QString ExceptionsQuorvane::getNomCode(int code)
{
    static const QHash<int, QString> noms = indexer(NOMS_CODES);
    // Ranges are tested before the table and in this order, so a listed code that falls in one of
    // them is still named after the range.
    if (code >= CodeErreur::QAS && code <= CodeErreur::QAS_DERNIER)
        return QStringLiteral("QAS");
    if (code >= CodeErreur::AMABIS && code <= CodeErreur::AMABIS_DERNIER)
        return QStringLiteral("AMABIS");
    if (code >= CodeErreur::ZEDA && code <= CodeErreur::ZEDA_DERNIER)
        return QStringLiteral("ZEDA");
    // An unlisted code is named DEFAUT, so texteMessage looks up the DEFAUT entry for it.
    return noms.value(code, QStringLiteral("DEFAUT"));
}

QString ExceptionsQuorvane::getNomCodeSecure(int code)
{
    static const QHash<int, QString> noms = indexer(NOMS_CODES_SECURE);
    return noms.value(code, QStringLiteral("ExceptionsQuorvaneSecure inconnue !"));
}

// The message is whatever the messages configuration holds under the code's name, so convertir
// changes which entry is read.
QString ExceptionsQuorvane::texteMessage(int code)
{
    return ConfigurationQuorvane::getParametre(getNomCode(code), CONFIGURATION_MESSAGES);
}

QString ExceptionsQuorvane::getMessage() const
{
    QString message = texteMessage(m_code);
    // The first parameter is shown only for the listed codes and only when one exists; the other
    // parameters appear only in the trace written at construction.
    if (!m_parametres->isEmpty()
        && estDansListe(m_code, {300, 301, 302, 303, 304, 311, 312, 313, 802, 805, 5001, 5002, 5008, 5010, 5011, 5015}))
        message += QStringLiteral("<br><br> ") + m_parametres->first();

    // Codes 5000 to 5999 end after the message; every other code gets the support text after four
    // line breaks. Example: code 302 with parameters ("a.xml") gives <b>msg<br><br>
    // a.xml</b><br><br><br><br> followed by the support text, while 5010 with the same parameters
    // gives <b>msg<br><br> a.xml</b>.
    if (m_code < 5000 || m_code > 5999)
        return QStringLiteral("<b>") + message + QStringLiteral("</b><br><br><br><br>")
               + ConfigurationQuorvane::getParametre(QStringLiteral("SUPPORT"), CONFIGURATION_MESSAGES);
    return QStringLiteral("<b>") + message + QStringLiteral("</b>");
}

QString ExceptionsQuorvane::getMessageAutomatisation() const
{
    // Outside the seven file codes the answer is exactly getMessage's, so 313, 802 and the other
    // codes getMessage extends keep the support line.
    if (!estDansListe(m_code, {CodeErreur::FICHIER_ABSENT, CodeErreur::FICHIER_OUVRIR, CodeErreur::FICHIER_LIRE,
                               CodeErreur::FICHIER_ECRIRE, CodeErreur::FICHIER_SUPPRIMER, CodeErreur::FICHIER_XML_FORMAT,
                               CodeErreur::FICHIER_VIDE}))
        return getMessage();
    QString message = texteMessage(m_code);
    // For these codes the first parameter is appended whenever one exists, as in getMessage, but
    // no support line follows.
    if (!m_parametres->isEmpty())
        message += QStringLiteral("<br><br> ") + m_parametres->first();
    return QStringLiteral("<b>") + message + QStringLiteral("</b>");
}

QString ExceptionsQuorvane::getMessageTexte() const
{
    QString message = texteMessage(m_code);
    // This list differs from getMessage's: it adds 10300 and lacks 802 and 805. The parameter is
    // appended with no separator and no markup.
    if (!m_parametres->isEmpty()
        && estDansListe(m_code, {300, 301, 302, 303, 304, 311, 312, 313, 5001, 5002, 5008, 5010, 5011, 5015, 10300}))
        message += m_parametres->first();
    return message;
}

void ExceptionsQuorvane::convertir(int nouveauCode)
{
    // Both names are traced before m_code changes; the parameters stay as they are, and the four
    // construction trace lines are not written again.
    Trace::tracer(QStringLiteral("Exception convertie : ") + getNomCode(m_code) + QStringLiteral(" -> ")
                  + getNomCode(nouveauCode));
    m_code = nouveauCode;
}
