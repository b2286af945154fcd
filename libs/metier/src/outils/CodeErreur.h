#pragma once

// Error codes carried by ExceptionsQuorvane. The name of a code (getNomCode)
// is the key of its user message in "config/MessagesUtilisateur.ini".
// Codes 5000-5999 are information rather than errors; codes 10000 and above
// are outcomes of the operator's services, also received from its servers.
// Gaps are real: 408 and 10205 have no name.
namespace CodeErreur
{
enum : int {
    CRITIQUE = 101,
    FATAL = 102,
    MEMOIRE_INSUFFISANTE = 200,
    FICHIER_ABSENT = 300,
    FICHIER_OUVRIR = 301,
    FICHIER_LIRE = 302,
    FICHIER_ECRIRE = 303,
    FICHIER_SUPPRIMER = 304,
    FICHIER_CHARGER_PREPARATIONS = 305,
    FICHIER_CHARGER_CONTACTS = 306,
    FICHIER_CHARGER_RELEVES = 307,
    FICHIER_MIGRATION = 308,
    FICHIER_SAUVER_PREPARATIONS = 309,
    FICHIER_SAUVER_CONTACTS = 310,
    FICHIER_XML_FORMAT = 311,
    FICHIER_VIDE = 312,
    // A login reads every setting from the settings folders: one whose disk
    // went since the program saw it cannot be read, and the login waits for
    // it rather than take every setting for absent.
    REGLAGES_INACCESSIBLES = 313,
    SERVICE_INDISPONIBLE = 400,
    SERVICE_CONNEXION = 401,
    SERVICE_COUPURE = 402,
    SERVICE_DROITS = 403,
    SERVICE_VERSION = 404,
    SERVICE_LOGIN = 405,
    SERVICE_BATCH = 406,
    SERVICE_BATCH_A_SIGNER = 407,
    SERVICE_OPERATION_EN_COURS = 409,
    SERVICE_CODE_FAUX = 410,
    SERVICE_OTP_VOCAL_PAS_DE_TELEPHONE = 411,
    SERVICE_SESSION_EXPIREE = 412,
    SERVICE_IDENTIFICATION_INSUFFISANTE = 413,
    PREPARATION_MODIFIEE = 500,
    PREPARATION_TAILLE = 501,
    CERTIFICAT_FORMAT = 600,
    CERTIFICAT_EXPIRE = 601,
    CERTIFICAT_AUTORITE = 602,
    CERTIFICAT_REVOQUE = 603,
    CERTIFICAT_IDENTITE = 604,
    CERTIFICAT_IDENTITE_SIGNER_AR = 605,
    CERTIFICAT_MOT_DE_PASSE = 606,
    CERTIFICAT_CRL_EXPIRE = 607,
    CERTIFICAT_SIGNATURE = 608,
    CERTIFICAT_CLEF_PRIVEE = 609,
    PKCS7_FORMAT = 700,
    PKCS7_DONNEE_SIGNEE = 701,
    PKCS7_EXPIRE = 702,
    CLIENT_DEMARRAGE = 800,
    CLIENT_CORROMPU = 801,
    CLIENT_ARGUMENT_MANQUANT = 802,
    CLIENT_ARGUMENT_FORMAT = 803,
    CLIENT_ARGUMENT_INCORRECT = 804,
    CLIENT_DESTINATAIRE_DONNEES_INSUFFISANTES = 805,
    CLIENT_CONVERSION_CHAINE_ENTIER = 806,
    CLIENT_CONVERSION_CHAINE_ENTIER64 = 807,
    CLIENT_CONVERSION_CHAINE_BOOLEEN = 808,
    CLIENT_CONVERSION_CHAINE_DOUBLE = 809,
    CLIENT_CONVERSION_CHAINE_BASE32 = 810,
    CRYPTO_ENGINE_INIT = 900,
    CRYPTO_ENGINE_NULL = 901,
    CRYTPO_ENGINE_CERTIFICAT_NULL = 902,
    CRYPTO_ENGINE_CLE_PRIVEE_NULL = 903,
    CRYPTO_ENGINE_ANNULER_SAISIE = 904,
    LETTRE_T_DONNEE_MANQUANTE = 1000,
    LETTRE_T_DATE_INCORRECTE = 1001,
    LETTRE_T_RETOUR_RECHERCHE = 1002,
    LETTRE_T_RETOUR_EXPIREE = 1003,
    LETTRE_T_RETOUR_UTILISEE = 1004,
    LETTRE_T_RETOUR_PROFIL_EMETTEUR = 1005,
    INSCRIPTION_MOT_DE_PASSE_INVALIDE = 1006,
    INSCRIPTION_DESTINATAIRE_ERREUR = 1007,
    INSCRIPTION_DESTINATAIRE_EXISTE = 1008,
    CURL_ERREUR = 1200,
    CURL_INIT = 1201,
    CURL_TIMEOUT = 1202,
    CURL_EN_COURS = 1203,
    RIEN_A_RELEVER = 5000,
    SERVICE_DEPASSEMENT = 5001,
    SERVICE_BATCH_SUSPENDU = 5002,
    DELAI_RELEVE_DEPASSE = 5003,
    PLI_DEJA_RELEVE = 5004,
    TIMEOUT_RELEVE = 5005,
    // The remembered password could not be kept: no credential store reachable.
    MEMORISATION_MOT_DE_PASSE = 5006,
    // A letter's whole frame may have reached the operator and no reply said
    // what became of it: it may be deposited, and is not sent again unasked.
    DEPOT_ISSUE_INCONNUE = 5007,
    // A store was written and renamed into place, but the disk refused to
    // confirm its folder (a sync refused): a power cut may still take it.
    SAUVEGARDE_NON_CONFIRMEE = 5008,
    // The user deleted the letter, or replaced it by a later version: no
    // program sends it, whatever file still holds it.
    DEPOT_LETTRE_ECARTEE = 5009,
    // Two programs on one save folder corrected the same contact apart: both
    // versions are kept in the address book, for the user to choose.
    CONTACTS_EN_DOUBLE = 5010,
    // What the user did to letters (a deletion, a correction) could not be
    // noted in the record of the deposits: not done, the letters as they
    // were. Its first parameter says why, naming the folder, and what to do.
    ACTE_REFUSE = 5011,
    // A shared preparation is read from its file in the shared folder by every
    // program: changing it in one program's memory would be lost or sent apart.
    PREPARATION_PARTAGEE = 5014,
    // A correction of a letter to send that the record of the deposits could
    // not take: not made, the letter left as it was.
    CORRECTION_REFUSEE = 5015,
    // A correction of this letter was not kept (the program stopped before
    // a store held its later version): the letter, as it was before it, is
    // the one to send.
    CORRECTION_NON_GARDEE = 5016,
    SERVEUR_INIT = 10000,
    QAS = 10100, // 10100 to 10108 all carry the name "QAS"
    QAS_DERNIER = 10108,
    AMABIS = 10150, // 10150 and 10151
    AMABIS_DERNIER = 10151,
    PROTOCOLE_FRONTAL = 10200,
    PROTOCOLE_AUTHENTIFICATION = 10201,
    PROTOCOLE_DEPOT = 10202,
    PROTOCOLE_VERIFICATION = 10203,
    PROTOCOLE_RELEVE = 10204,
    PROTOCOLE_INSCRIPTION = 10206,
    NON_RELEVEE = 10300,
    NON_SIGNEE = 10301,
    NON_ROUTEE = 10302,
    COMPTE_CLOTURE = 10400,
    COMPTE_BLOQUE = 10401,
    COMPTE_EN_ATTENTE = 10402,
    COMPTE_EN_COURS_D_ACTIVATION = 10403,
    COMPTE_NON_ACTIF = 10404,
    COMPTE_NON_ABONNE = 10405,
    COMPTE_CREDIT_INSUFFISANT = 10406,
    COMPTE_DEPASSEMENT_NON_AUTORISE = 10407,
    COMPTE_LETTRE_T_NON_AUTORISEE = 10408,
    HORODATAGE = 10500,
    HORODATAGE_CONFIGURATION = 10501,
    HORODATAGE_DEMANDE_CONTREMARQUE = 10502,
    HORODATAGE_GENERATION_REQUETE_CONTREMARQUE = 10503,
    HORODATAGE_ENVOI_REQUETE_CONTREMARQUE = 10504,
    HORODATAGE_VERIFICATION_REPONSE_CONTREMARQUE = 10505,
    HORODATAGE_CONVERSION_REPONSE_CONTREMARQUE_PKCS7 = 10506,
    HORODATAGE_COMMANDE_EXTERNE = 10507,
    SQL_ORACLE = 10600,
    SQL_AUCUN_RESULTAT = 10601,
    SQL_PLUSIEURS_RESULTATS = 10602,
    SQL_NBE_CHAMPS = 10603,
    SQL_MAJ_CORRESPONDANCE_DELAI_MAXIMUM_DEPASSE = 10604,
    SQL_DATA_TYPE_INCONNU = 10605,
    SQL_ORACLE_BINDING = 10606,
    ZEDA = 10700, // 10700 and 10701
    ZEDA_DERNIER = 10701,
};
} // namespace CodeErreur

// Negative codes of the TLS and cryptography base layer, carried by
// ExceptionsQuorvaneSecure and named by ExceptionsQuorvane::getNomCodeSecure.
namespace CodeErreurSecure
{
enum : int {
    OUVERTURE_FICHIER = -100,
    FICHIER_ABSENT = -99,
    CANAL_NULL = -98,
    SOCKET_NULL = -97,
    SSL_GET_VERIFY_RESULT = -96,
    SSL_CONNECT = -95,
    BIO_DO_CONNECT = -94,
    SSL_LIBRARY_INIT = -93,
    X509_STORE_CHARGEMENT_REPERTOIRE_AUTORITES = -92,
    X509_STORE_CHARGEMENT_CERTIFICAT_ROOT = -91,
    X509_STORE_CHARGEMENT_REPERTOIRE_CRLS = -90,
    SSL_CTX_CHARGEMENT_TLSV1 = -89,
    SSL_CTX_NEW = -88,
    SSL_CTX_SET_CIPHER_LIST = -87,
    SSL_CTX_CHARGEMENT_CERTIFICAT_CLIENT = -86,
    SSL_CTX_USE_CERTIFICATE = -85,
    SSL_CTX_USE_PRIVATEKEY = -84,
    EVP_MD_CTX_CREATE = -83,
    EVP_DIGESTINIT_EX = -82,
    EVP_DIGESTUPDATE = -81,
    EVP_DIGESTUPDATE_BAD_ALLOC = -80,
    EVP_DIGESTFINAL_EX = -79,
    SIGNER_DONNEES_VIDES = -78,
    SIGNER_EXTRACTION_CERTIFICAT = -77,
    SIGNER_CREATION_HASHCODE = -76,
    PKCS7_SIGN = -75,
    PKCS7_VERIFY = -74,
    X509_STORE_CTX_NEW = -73,
    X509_STORE_CTX_INIT = -72,
    X509_VERIFY_CERT = -71,
    X509_STORE_AUTORITES_NULL = -70,
    X509_STORE_SSL_NULL = -69,
    SSL_CTX_NULL = -68,
    BIO_WRITE = -67,
    PEM_READ_BIO_X509 = -66,
    PEM_READ_PRIVATEKEY = -65,
    D2I_PKCS12_FP = -64,
    PKCS12_PARSE = -63,
};
} // namespace CodeErreurSecure
