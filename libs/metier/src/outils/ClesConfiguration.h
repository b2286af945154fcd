/*
 * Gathers every settings key text as a named constant in one namespace, so each spelling is typed
 * once and every reader and writer shares it. Each constant is an inline const QString built from
 * a QStringLiteral, so every translation unit that includes the header refers to the same object,
 * and the text needs no building at run time. The text before the first slash names a group and
 * the rest its entry, while texts without a slash sit at the top level. Groups repeat across kinds
 * of server, so keys come in parallel families that change together.
 */
#pragma once

#include <QString>

// Every settings key of the suite, spelled once. A key is "Group/Key" (some
// have a second level); read and write them only through ConfigurationQuorvane.
// Server-address groups keep their trailing "/": they name a group read as a
// list and are also sent to the front-end server as the wanted server kind.
// Some constants are not read by these programs (databases, mail, fax and
// telephony services, server tuning) but belong to the shared catalogue all
// the same; their texts must not change.
namespace ClesConfiguration
{
// The five ACHEMINEMENT_ texts have no slash, so they sit at the top level outside any group; each
// constant's name is its own text, so a search for either one finds both.
inline const QString ACHEMINEMENT_A_RELEVER = QStringLiteral("ACHEMINEMENT_A_RELEVER");
inline const QString ACHEMINEMENT_A_SIGNER = QStringLiteral("ACHEMINEMENT_A_SIGNER");
inline const QString ACHEMINEMENT_DEPOSE = QStringLiteral("ACHEMINEMENT_DEPOSE");
inline const QString ACHEMINEMENT_RELEVE = QStringLiteral("ACHEMINEMENT_RELEVE");
inline const QString ACHEMINEMENT_T_ALLER_DEPOSE = QStringLiteral("ACHEMINEMENT_T_ALLER_DEPOSE");
inline const QString AMABIS_WEB_SERVICE_RNVP_AUTH = QStringLiteral("AMABIS/WEB_SERVICE_RNVP_AUTH");
// Six database prefixes (Karv, Tde, Tdi, Tdn, Tdp, Tls) each get three entries in the BDD group,
// _Base, _User and _Pass, eighteen keys in all; the three of one prefix go together, so adding a
// database means adding all three with the same prefix and case.
inline const QString BDD_KARV_BASE = QStringLiteral("BDD/Karv_Base");
inline const QString BDD_KARV_PASS = QStringLiteral("BDD/Karv_Pass");
inline const QString BDD_KARV_USER = QStringLiteral("BDD/Karv_User");
inline const QString BDD_TDE_BASE = QStringLiteral("BDD/Tde_Base");
inline const QString BDD_TDE_PASS = QStringLiteral("BDD/Tde_Pass");
inline const QString BDD_TDE_USER = QStringLiteral("BDD/Tde_User");
inline const QString BDD_TDI_BASE = QStringLiteral("BDD/Tdi_Base");
inline const QString BDD_TDI_PASS = QStringLiteral("BDD/Tdi_Pass");
inline const QString BDD_TDI_USER = QStringLiteral("BDD/Tdi_User");
inline const QString BDD_TDN_BASE = QStringLiteral("BDD/Tdn_Base");
inline const QString BDD_TDN_PASS = QStringLiteral("BDD/Tdn_Pass");
inline const QString BDD_TDN_USER = QStringLiteral("BDD/Tdn_User");
inline const QString BDD_TDP_BASE = QStringLiteral("BDD/Tdp_Base");
inline const QString BDD_TDP_PASS = QStringLiteral("BDD/Tdp_Pass");
inline const QString BDD_TDP_USER = QStringLiteral("BDD/Tdp_User");
inline const QString BDD_TLS_BASE = QStringLiteral("BDD/Tls_Base");
inline const QString BDD_TLS_PASS = QStringLiteral("BDD/Tls_Pass");
inline const QString BDD_TLS_USER = QStringLiteral("BDD/Tls_User");
// Shares the BDD group with the eighteen database entries but has no database prefix; it is a
// different key from Traces/Activer further down, which lives in its own group.
inline const QString BDD_TRACER = QStringLiteral("BDD/Tracer");
// A top-level entry, as are the four below it; FrequenceSecs among them is a different key from
// the FrequenceSecs entries under Serveurs/, since the group is part of the key.
inline const QString CONFIGURATION_PAR_DEFAUT = QStringLiteral("ConfigurationParDefaut");
inline const QString DELAI_ATTENTE_SECS_AVANT_RETENTATIVE = QStringLiteral("DelaiAttenteSecsAvantRetentative");
inline const QString FREQUENCE_SECS = QStringLiteral("FrequenceSecs");
inline const QString NB_TENTATIVES_AVANT_ALERTE_MAIL = QStringLiteral("NbTentativesAvantAlerteMail");
inline const QString SQL = QStringLiteral("SQL");
inline const QString TAILLE_LOT_ENVELOPPES = QStringLiteral("TailleLotEnveloppes");
// Shares the Certificat group with CERTIFICAT_MAGASIN near the end of the namespace: the two
// entries sit far apart in this list but in one group of the settings.
inline const QString CERTIFICAT_PATH = QStringLiteral("Certificat/Path");
// Twelve weights in the ComparaisonProfils group, one plain and one _Moteur entry for each of six
// field names (Adresse, Commune, Cp, Entreprise, Nom, Prenom) that match text fields of Profil;
// each pair differs only by the Moteur suffix, so a new field needs both spellings.
inline const QString COMPARAISON_PROFILS_POIDS_ADRESSE = QStringLiteral("ComparaisonProfils/PoidsAdresse");
inline const QString COMPARAISON_PROFILS_POIDS_ADRESSE_MOTEUR = QStringLiteral("ComparaisonProfils/PoidsAdresseMoteur");
inline const QString COMPARAISON_PROFILS_POIDS_COMMUNE = QStringLiteral("ComparaisonProfils/PoidsCommune");
inline const QString COMPARAISON_PROFILS_POIDS_COMMUNE_MOTEUR = QStringLiteral("ComparaisonProfils/PoidsCommuneMoteur");
inline const QString COMPARAISON_PROFILS_POIDS_CP = QStringLiteral("ComparaisonProfils/PoidsCp");
inline const QString COMPARAISON_PROFILS_POIDS_CP_MOTEUR = QStringLiteral("ComparaisonProfils/PoidsCpMoteur");
inline const QString COMPARAISON_PROFILS_POIDS_ENTREPRISE = QStringLiteral("ComparaisonProfils/PoidsEntreprise");
inline const QString COMPARAISON_PROFILS_POIDS_ENTREPRISE_MOTEUR = QStringLiteral("ComparaisonProfils/PoidsEntrepriseMoteur");
inline const QString COMPARAISON_PROFILS_POIDS_NOM = QStringLiteral("ComparaisonProfils/PoidsNom");
inline const QString COMPARAISON_PROFILS_POIDS_NOM_MOTEUR = QStringLiteral("ComparaisonProfils/PoidsNomMoteur");
inline const QString COMPARAISON_PROFILS_POIDS_PRENOM = QStringLiteral("ComparaisonProfils/PoidsPrenom");
inline const QString COMPARAISON_PROFILS_POIDS_PRENOM_MOTEUR = QStringLiteral("ComparaisonProfils/PoidsPrenomMoteur");
// In the Compte group most entry names are words joined by underscores, but Save_LoginPassword
// breaks that pattern, so copy each text exactly instead of rebuilding it from the constant name.
inline const QString COMPTE_IDENTIFICATION_FORTE = QStringLiteral("Compte/Identification_forte");
inline const QString COMPTE_INSCRIPTION_AUTORISEE = QStringLiteral("Compte/Inscription_autorisee");
inline const QString COMPTE_LETTRE_T = QStringLiteral("Compte/Lettre_T");
inline const QString COMPTE_MODE_BATCH = QStringLiteral("Compte/Mode_Batch");
inline const QString COMPTE_NOM_COMPLET = QStringLiteral("Compte/Nom_Complet");
inline const QString COMPTE_PASSWORD = QStringLiteral("Compte/Password");
inline const QString COMPTE_PREMIERE_EXECUTION = QStringLiteral("Compte/Premiere_execution");
inline const QString COMPTE_SAVE_LOGIN_PASSWORD = QStringLiteral("Compte/Save_LoginPassword");
// The entry name gives the unit as octets, that is bytes: a one-mebibyte limit would be written
// 1048576 in that unit.
inline const QString COMPTE_TAILLE_MAX_DOCUMENT_OCTETS = QStringLiteral("Compte/Taille_Max_Document_octets");
// Five texts shaped as paths under config/ that end in .xsl: HTML, SMS and plain text, with a
// courrier_transit variant for HTML and for plain text but none for SMS. Read as a key, the first
// slash makes config a group and the file name, dot included, its entry.
inline const QString CONFIG_STYLESHEET_NOTIFICATION_HTML_XSL = QStringLiteral("config/stylesheet_notification_html.xsl");
inline const QString CONFIG_STYLESHEET_NOTIFICATION_HTML_COURRIER_TRANSIT_XSL = QStringLiteral("config/stylesheet_notification_html_courrier_transit.xsl");
inline const QString CONFIG_STYLESHEET_NOTIFICATION_SMS_XSL = QStringLiteral("config/stylesheet_notification_sms.xsl");
inline const QString CONFIG_STYLESHEET_NOTIFICATION_TEXTE_BRUT_XSL = QStringLiteral("config/stylesheet_notification_texte_brut.xsl");
inline const QString CONFIG_STYLESHEET_NOTIFICATION_TEXTE_BRUT_COURRIER_TRANSIT_XSL = QStringLiteral("config/stylesheet_notification_texte_brut_courrier_transit.xsl");
// Names the Contacts group itself; the twenty-one Contacts/ constants below are its entries, and
// each of their texts starts with this one followed by a slash.
inline const QString CONTACTS = QStringLiteral("Contacts");
inline const QString CONTACTS_ADRESSE_L1 = QStringLiteral("Contacts/AdresseL1");
inline const QString CONTACTS_ADRESSE_L2 = QStringLiteral("Contacts/AdresseL2");
inline const QString CONTACTS_CATEGORIE = QStringLiteral("Contacts/Categorie");
inline const QString CONTACTS_CIVILITE = QStringLiteral("Contacts/Civilite");
inline const QString CONTACTS_CODE_POSTAL = QStringLiteral("Contacts/CodePostal");
inline const QString CONTACTS_COMMUNE = QStringLiteral("Contacts/Commune");
inline const QString CONTACTS_COMPLEMENT_ADRESSE = QStringLiteral("Contacts/ComplementAdresse");
inline const QString CONTACTS_COMPLEMENT_NOM = QStringLiteral("Contacts/ComplementNom");
inline const QString CONTACTS_EMAIL = QStringLiteral("Contacts/Email");
inline const QString CONTACTS_ENTREPRISE = QStringLiteral("Contacts/Entreprise");
inline const QString CONTACTS_FAX = QStringLiteral("Contacts/Fax");
inline const QString CONTACTS_FICHIER_CONTACTS_DYNAMIQUE = QStringLiteral("Contacts/Fichier_contacts_dynamique");
inline const QString CONTACTS_FONCTION = QStringLiteral("Contacts/Fonction");
inline const QString CONTACTS_NOM = QStringLiteral("Contacts/Nom");
inline const QString CONTACTS_NUMERO = QStringLiteral("Contacts/Numero");
inline const QString CONTACTS_PRENOM = QStringLiteral("Contacts/Prenom");
inline const QString CONTACTS_SEPARATEUR = QStringLiteral("Contacts/Separateur");
// Contacts carries four telephone entries, TelFixe, TelMobile, TelPrincipal and TelSecondaire,
// while Profil has only telPrincipal, telSecondaire and fax, so the first two have no Profil field
// of the same name.
inline const QString CONTACTS_TEL_FIXE = QStringLiteral("Contacts/TelFixe");
inline const QString CONTACTS_TEL_MOBILE = QStringLiteral("Contacts/TelMobile");
inline const QString CONTACTS_TEL_PRINCIPAL = QStringLiteral("Contacts/TelPrincipal");
inline const QString CONTACTS_TEL_SECONDAIRE = QStringLiteral("Contacts/TelSecondaire");
// The OUTCALL_ entries of this group: a main, a secondary and a one-time-code URL, three URIs, a
// user and password, and two send-rate entries, a period given in seconds and a maximum number of
// sends, which go together as a pair.
inline const QString ELOQUANT_OUTCALL_DUREE_PERIODE_ENVOIS_SECS = QStringLiteral("Eloquant/OUTCALL_DUREE_PERIODE_ENVOIS_SECS");
inline const QString ELOQUANT_OUTCALL_NB_ENVOIS_MAX = QStringLiteral("Eloquant/OUTCALL_NB_ENVOIS_MAX");
inline const QString ELOQUANT_OUTCALL_OTP_URI = QStringLiteral("Eloquant/OUTCALL_OTP_URI");
inline const QString ELOQUANT_OUTCALL_RESULT_URI = QStringLiteral("Eloquant/OUTCALL_RESULT_URI");
inline const QString ELOQUANT_OUTCALL_URI = QStringLiteral("Eloquant/OUTCALL_URI");
inline const QString ELOQUANT_OUTCALL_URL = QStringLiteral("Eloquant/OUTCALL_URL");
inline const QString ELOQUANT_OUTCALL_URL_OTP_VOCAL = QStringLiteral("Eloquant/OUTCALL_URL_OTP_VOCAL");
inline const QString ELOQUANT_OUTCALL_URL_SECONDAIRE = QStringLiteral("Eloquant/OUTCALL_URL_SECONDAIRE");
inline const QString ELOQUANT_OUTCALL_USER = QStringLiteral("Eloquant/OUTCALL_USER");
inline const QString ELOQUANT_OUTCALL_USER_PASSWORD = QStringLiteral("Eloquant/OUTCALL_USER_PASSWORD");
// The SMS entries have their own user and password, separate from OUTCALL_USER and from the
// group-wide USER below; these three credentials are distinct keys of the same group.
inline const QString ELOQUANT_SMS_RESULT_URI = QStringLiteral("Eloquant/SMS_RESULT_URI");
inline const QString ELOQUANT_SMS_URL = QStringLiteral("Eloquant/SMS_URL");
inline const QString ELOQUANT_SMS_USER = QStringLiteral("Eloquant/SMS_USER");
inline const QString ELOQUANT_SMS_USER_PASSWORD = QStringLiteral("Eloquant/SMS_USER_PASSWORD");
inline const QString ELOQUANT_USER = QStringLiteral("Eloquant/USER");
inline const QString ELOQUANT_USER_PASSWORD = QStringLiteral("Eloquant/USER_PASSWORD");
// The Enveloppes group mixes three folder paths with three durations whose unit ends the entry
// name: minutes for the session and days for the two delays.
inline const QString ENVELOPPES_PATH_RELEVE = QStringLiteral("Enveloppes/Path_Releve");
inline const QString ENVELOPPES_TEMPS_SESSION_MINUTES = QStringLiteral("Enveloppes/TempsSessionMinutes");
inline const QString ENVELOPPES_DELAI_DE_GARDE_JOURS = QStringLiteral("Enveloppes/DelaiDeGardeJours");
inline const QString ENVELOPPES_EXTENSION_DELAI_DE_RELEVE_INVITE_JOURS = QStringLiteral("Enveloppes/ExtensionDelaiDeReleveInviteJours");
inline const QString ENVELOPPES_PATH_PREPARATION = QStringLiteral("Enveloppes/Path_Preparation");
inline const QString ENVELOPPES_PATH_RETOUR = QStringLiteral("Enveloppes/Path_Retour");
inline const QString ERREURS_PATH = QStringLiteral("Erreurs/Path");
// Entries of this group carry their unit in the name, _SECS for the wait and the submission
// timeout and _JOURS for the follow-up limit; Brosk_ActiverEmailPND is the one mixed-case entry.
inline const QString ESKER_ATTENTE_SUIVI_SECS = QStringLiteral("Esker/ATTENTE_SUIVI_SECS");
inline const QString ESKER_BROSK_ACTIVER_EMAIL_PND = QStringLiteral("Esker/Brosk_ActiverEmailPND");
inline const QString ESKER_DUREE_LIMITE_SUIVI_JOURS = QStringLiteral("Esker/DUREE_LIMITE_SUIVI_JOURS");
inline const QString ESKER_REPERTOIRE_ESKER = QStringLiteral("Esker/REPERTOIRE_ESKER");
inline const QString ESKER_TIMEOUT_SOUMISSION_SECS = QStringLiteral("Esker/TIMEOUT_SOUMISSION_SECS");
inline const QString EXTENSIONS_ENVELOPPE = QStringLiteral("Extensions/Enveloppe");
// This text has no third level: the environment entries below are GenAPI/PREPROD/... and
// GenAPI/PROD/..., so it sits beside those two subgroups inside the same group.
inline const QString GEN_API_CONFIG = QStringLiteral("GenAPI/Config");
// The notarial service's endpoints and Basic credential, per environment
// ("GenAPI/Config" names the group); nothing of them is built in.
inline const QString GEN_API_PREPROD_URL_TOKEN = QStringLiteral("GenAPI/PREPROD/Url_Token");
inline const QString GEN_API_PREPROD_URL_API = QStringLiteral("GenAPI/PREPROD/Url_Api");
inline const QString GEN_API_PREPROD_IDENTIFIANTS_CLIENT = QStringLiteral("GenAPI/PREPROD/Identifiants_Client");
// PROD repeats the three PREPROD entry names exactly; only the middle segment changes between
// environments, so either key can be built from the environment name.
inline const QString GEN_API_PROD_URL_TOKEN = QStringLiteral("GenAPI/PROD/Url_Token");
inline const QString GEN_API_PROD_URL_API = QStringLiteral("GenAPI/PROD/Url_Api");
inline const QString GEN_API_PROD_IDENTIFIANTS_CLIENT = QStringLiteral("GenAPI/PROD/Identifiants_Client");
// The Horodatage group holds command lines: CMD_OPENSSL with its separate ts-verify options entry,
// CMD_SIGNATURE with its own argument entry, and CMD_TSGET, besides the Liste_UH entry.
inline const QString HORODATAGE_CMD_OPENSSL = QStringLiteral("Horodatage/CMD_OPENSSL");
inline const QString HORODATAGE_CMD_OPENSSL_TS_VERIFY_OPTIONS = QStringLiteral("Horodatage/CMD_OPENSSL_TS_VERIFY_OPTIONS");
inline const QString HORODATAGE_CMD_SIGNATURE = QStringLiteral("Horodatage/CMD_SIGNATURE");
inline const QString HORODATAGE_CMD_SIGNATURE_ARG = QStringLiteral("Horodatage/CMD_SIGNATURE_ARG");
inline const QString HORODATAGE_CMD_TSGET = QStringLiteral("Horodatage/CMD_TSGET");
inline const QString HORODATAGE_LISTE_UH = QStringLiteral("Horodatage/Liste_UH");
// The PAPIER web service has three entries in this group: a URL, an authentication entry, and a
// timeout whose name gives it in seconds.
inline const QString ZEDA_WEB_SERVICE_PAPIER_AUTH = QStringLiteral("ZEDA/WEB_SERVICE_PAPIER_AUTH");
inline const QString ZEDA_WEB_SERVICE_PAPIER_TIMEOUT_SECS = QStringLiteral("ZEDA/WEB_SERVICE_PAPIER_TIMEOUT_SECS");
inline const QString ZEDA_WEB_SERVICE_PAPIER_URL = QStringLiteral("ZEDA/WEB_SERVICE_PAPIER_URL");
// Ten Mapping entries name the server kinds; the same ten kinds appear again as Adresse_IP groups
// and as Nbr_Connexions entries under Serveurs/, so adding a kind means adding a key in each of
// the three families.
inline const QString MAPPING_NOM_DEMON_NOTIFICATIONS = QStringLiteral("Mapping/NomDemonNotifications");
inline const QString MAPPING_NOM_SRV_AUTHENTIFICATION = QStringLiteral("Mapping/NomSrvAuthentification");
inline const QString MAPPING_NOM_SRV_DEPOT = QStringLiteral("Mapping/NomSrvDepot");
inline const QString MAPPING_NOM_SRV_FRONTAL = QStringLiteral("Mapping/NomSrvFrontal");
inline const QString MAPPING_NOM_SRV_INSCRIPTION = QStringLiteral("Mapping/NomSrvInscription");
inline const QString MAPPING_NOM_SRV_NOTIFICATION = QStringLiteral("Mapping/NomSrvNotification");
inline const QString MAPPING_NOM_SRV_RELEVE = QStringLiteral("Mapping/NomSrvReleve");
inline const QString MAPPING_NOM_SRV_ROUTAGE = QStringLiteral("Mapping/NomSrvRoutage");
inline const QString MAPPING_NOM_SRV_DRUVE = QStringLiteral("Mapping/NomSrvDruve");
inline const QString MAPPING_NOM_SRV_VERIFICATION = QStringLiteral("Mapping/NomSrvVerification");
// Two Mapping entries are not server names: TableMapping and ValeurOffsetPort.
inline const QString MAPPING_TABLE_MAPPING = QStringLiteral("Mapping/TableMapping");
inline const QString MAPPING_VALEUR_OFFSET_PORT = QStringLiteral("Mapping/ValeurOffsetPort");
inline const QString METADONNEES_AUTEUR = QStringLiteral("Metadonnees/Auteur");
inline const QString METADONNEES_DESCRIPTION = QStringLiteral("Metadonnees/Description");
inline const QString METADONNEES_LANGUE = QStringLiteral("Metadonnees/Langue");
inline const QString METADONNEES_PELK_NUMERO_DE_SINISTRE = QStringLiteral("Metadonnees/PelkNumeroDeSinistre");
inline const QString METADONNEES_SUJET = QStringLiteral("Metadonnees/Sujet");
inline const QString METADONNEES_TITRE = QStringLiteral("Metadonnees/Titre");
inline const QString METADONNEES_VERSION = QStringLiteral("Metadonnees/Version");
// MiseAJour pairs a URL with a distribution version; two other Version entries live in separate
// groups, under Serveurs and under the hyphenated group further down.
inline const QString MISE_AJOUR_URL = QStringLiteral("MiseAJour/Url");
inline const QString MISE_AJOUR_VERSION_DISTRIBUTION = QStringLiteral("MiseAJour/Version_Distribution");
inline const QString ORDONNANCEMENT_FORCER_CYCLE = QStringLiteral("Ordonnancement/ForcerCycle");
inline const QString ORDONNANCEMENT_FORCER_CYCLE_NOTIFICATION = QStringLiteral("Ordonnancement/ForcerCycleNotification");
inline const QString OVH_FAX_LOGIN = QStringLiteral("Ovh/FAX_LOGIN");
inline const QString OVH_FAX_PASSWORD = QStringLiteral("Ovh/FAX_PASSWORD");
inline const QString OVH_FAX_QUALITY = QStringLiteral("Ovh/FAX_QUALITY");
inline const QString OVH_FAX_SUFFIX_DESTINATAIRE = QStringLiteral("Ovh/FAX_SUFFIX_DESTINATAIRE");
inline const QString PDF_FORMATTING_OBJECTS_PROCESSOR_SERVLET_URL = QStringLiteral("Pdf/FORMATTING_OBJECTS_PROCESSOR_SERVLET_URL");
inline const QString PDF_NOM_FICHIER_DOC_LETTRE_T_RETOUR = QStringLiteral("Pdf/NOM_FICHIER_DOC_LETTRE_T_RETOUR");
// The Preferences group holds fourteen entries: Emplacement_ folder locations, three Save_ entries
// for contacts, preparations and receptions, and print and paper-sending choices.
inline const QString PREFERENCES_DELAI_ENVOI_PAPIER = QStringLiteral("Preferences/Delai_Envoi_Papier");
inline const QString PREFERENCES_EMPLACEMENT_ACROREAD = QStringLiteral("Preferences/Emplacement_Acroread");
inline const QString PREFERENCES_EMPLACEMENT_EXTRACTION = QStringLiteral("Preferences/Emplacement_Extraction");
inline const QString PREFERENCES_EMPLACEMENT_PARTAGE = QStringLiteral("Preferences/Emplacement_Partage");
inline const QString PREFERENCES_EMPLACEMENT_SAUVEGARDE = QStringLiteral("Preferences/Emplacement_Sauvegarde");
inline const QString PREFERENCES_EMPLACEMENT_XML = QStringLiteral("Preferences/Emplacement_XML");
inline const QString PREFERENCES_FORCER_GRANDE_ENVELOPPE = QStringLiteral("Preferences/Forcer_Grande_Enveloppe");
inline const QString PREFERENCES_IMPRESSION_COULEUR = QStringLiteral("Preferences/Impression_Couleur");
inline const QString PREFERENCES_MODE_DUPLEX = QStringLiteral("Preferences/Mode_Duplex");
inline const QString PREFERENCES_MODE_ENVOI_PAPIER = QStringLiteral("Preferences/Mode_Envoi_Papier");
inline const QString PREFERENCES_NIVEAU_SERVICE = QStringLiteral("Preferences/Niveau_Service");
inline const QString PREFERENCES_SAVE_CONTACTS = QStringLiteral("Preferences/Save_Contacts");
inline const QString PREFERENCES_SAVE_PREPARATIONS = QStringLiteral("Preferences/Save_Preparations");
inline const QString PREFERENCES_SAVE_RECEPTIONS = QStringLiteral("Preferences/Save_Receptions");
// Five Proxy entries describe one proxy: server, port, login, password and SOCKS version. They are
// separate keys, so one can be present without the others.
inline const QString PROXY_LOGIN = QStringLiteral("Proxy/Login");
inline const QString PROXY_PASSWORD = QStringLiteral("Proxy/Password");
inline const QString PROXY_PORT = QStringLiteral("Proxy/Port");
inline const QString PROXY_SERVEUR = QStringLiteral("Proxy/Serveur");
inline const QString PROXY_VERSION_SOCKS = QStringLiteral("Proxy/Version_SOCKS");
// Eight Publipostage entries; most are words joined by underscores, while FichierOuDossier and
// PieceJointe are written as joined words.
inline const QString PUBLIPOSTAGE_CHAINE_DE_DECOUPE = QStringLiteral("Publipostage/Chaine_de_decoupe");
inline const QString PUBLIPOSTAGE_DECOUPE_PAGE = QStringLiteral("Publipostage/Decoupe_page");
inline const QString PUBLIPOSTAGE_FICHIER_OU_DOSSIER = QStringLiteral("Publipostage/FichierOuDossier");
inline const QString PUBLIPOSTAGE_IMAGE_DE_DECOUPE = QStringLiteral("Publipostage/Image_de_decoupe");
inline const QString PUBLIPOSTAGE_REPERTOIRE_IMPRIMANTE = QStringLiteral("Publipostage/Repertoire_imprimante");
inline const QString PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE = QStringLiteral("Publipostage/Repertoire_temporaire");
inline const QString PUBLIPOSTAGE_VIDER_PREPARATIONS = QStringLiteral("Publipostage/Vider_preparations");
inline const QString PUBLIPOSTAGE_PIECE_JOINTE = QStringLiteral("Publipostage/PieceJointe");
// Its group name is the only one in the namespace with a hyphen.
inline const QString QUORVANE_SECURE_VERSION = QStringLiteral("Quorvane-Secure/Version");
// User settings: the newest generation of the record of the deposits a
// login saw made (see RegistreDepots), so that one removed while no program
// held it is known for a damage.
inline const QString REGISTRE_DEPOTS_GENERATION = QStringLiteral("Registre/Generation_Depots");
// The Reseau group is the largest here, with twenty-seven entries: thread count and timeouts, the
// IMAP account and mailboxes, mail sender settings and URLs. Timeout is its one mixed-case entry
// and is distinct from TIMEOUT_RELEVE_SECONDES.
inline const QString RESEAU_NB_THREADS_RELEVE = QStringLiteral("Reseau/NB_THREADS_RELEVE");
inline const QString RESEAU_TIMEOUT = QStringLiteral("Reseau/Timeout");
inline const QString RESEAU_TIMEOUT_RELEVE_SECONDES = QStringLiteral("Reseau/TIMEOUT_RELEVE_SECONDES");
inline const QString RESEAU_DELAI_AVANT_MAIL_ALERTE = QStringLiteral("Reseau/DELAI_AVANT_MAIL_ALERTE");
// Six IMAP_MAILBOX entries: archive mailboxes for FAX and for REPORT, each with an UNKNOWN_ twin,
// a list mailbox, and NOTIFICATION_REPORT.
inline const QString RESEAU_IMAP_MAILBOX_ARCHIVE_NOTIFICATION_FAX = QStringLiteral("Reseau/IMAP_MAILBOX_ARCHIVE_NOTIFICATION_FAX");
inline const QString RESEAU_IMAP_MAILBOX_ARCHIVE_NOTIFICATION_REPORT = QStringLiteral("Reseau/IMAP_MAILBOX_ARCHIVE_NOTIFICATION_REPORT");
inline const QString RESEAU_IMAP_MAILBOX_ARCHIVE_UNKNOWN_NOTIFICATION_FAX = QStringLiteral("Reseau/IMAP_MAILBOX_ARCHIVE_UNKNOWN_NOTIFICATION_FAX");
inline const QString RESEAU_IMAP_MAILBOX_ARCHIVE_UNKNOWN_NOTIFICATION_REPORT = QStringLiteral("Reseau/IMAP_MAILBOX_ARCHIVE_UNKNOWN_NOTIFICATION_REPORT");
inline const QString RESEAU_IMAP_MAILBOX_LISTE_ADRESSES_NON_TRAITEES = QStringLiteral("Reseau/IMAP_MAILBOX_LISTE_ADRESSES_NON_TRAITEES");
inline const QString RESEAU_IMAP_MAILBOX_NOTIFICATION_REPORT = QStringLiteral("Reseau/IMAP_MAILBOX_NOTIFICATION_REPORT");
// The IMAP account is split into server, port, user and password entries, and IMAP_USER_IDNOW is a
// second user entry beside IMAP_USER.
inline const QString RESEAU_IMAP_PORT = QStringLiteral("Reseau/IMAP_PORT");
inline const QString RESEAU_IMAP_SERVER = QStringLiteral("Reseau/IMAP_SERVER");
inline const QString RESEAU_IMAP_USER = QStringLiteral("Reseau/IMAP_USER");
inline const QString RESEAU_IMAP_USER_IDNOW = QStringLiteral("Reseau/IMAP_USER_IDNOW");
inline const QString RESEAU_IMAP_USER_PASSWORD = QStringLiteral("Reseau/IMAP_USER_PASSWORD");
inline const QString RESEAU_LOCAL_NAME = QStringLiteral("Reseau/LOCAL_NAME");
inline const QString RESEAU_MAIL_ZEDA_IDNOW = QStringLiteral("Reseau/MAIL_ZEDA_IDNOW");
inline const QString RESEAU_MAIL_QUORVANE_ALERTE = QStringLiteral("Reseau/MAIL_QUORVANE_ALERTE");
inline const QString RESEAU_MAIL_REPLYTO = QStringLiteral("Reseau/MAIL_REPLYTO");
inline const QString RESEAU_MAIL_SENDER = QStringLiteral("Reseau/MAIL_SENDER");
inline const QString RESEAU_MAIL_SENDER_NAME = QStringLiteral("Reseau/MAIL_SENDER_NAME");
inline const QString RESEAU_MAIL_SUJET = QStringLiteral("Reseau/MAIL_SUJET");
inline const QString RESEAU_MAIL_SUJET_RECOMMANDE = QStringLiteral("Reseau/MAIL_SUJET_RECOMMANDE");
inline const QString RESEAU_MAIL_URL_CODE_SIGNATURE = QStringLiteral("Reseau/MAIL_URL_CODE_SIGNATURE");
inline const QString RESEAU_PORT = QStringLiteral("Reseau/PORT");
inline const QString RESEAU_SMPT_SERVER = QStringLiteral("Reseau/SMPT_SERVER");
inline const QString RESEAU_URL_QUORVANE_ENVOI_ENVELOPPE_PREPAYEE = QStringLiteral("Reseau/URL_QUORVANE_ENVOI_ENVELOPPE_PREPAYEE");
// The Routage group's three entries are two folders, MOTEUR_REPERTOIRE and
// MOTEUR_REPERTOIRE_IN_OUT, and a timeout whose name gives it in milliseconds.
inline const QString ROUTAGE_MOTEUR_REPERTOIRE = QStringLiteral("Routage/MOTEUR_REPERTOIRE");
inline const QString ROUTAGE_MOTEUR_REPERTOIRE_IN_OUT = QStringLiteral("Routage/MOTEUR_REPERTOIRE_IN_OUT");
inline const QString ROUTAGE_MOTEUR_TIMEOUT_MILLISECS = QStringLiteral("Routage/MOTEUR_TIMEOUT_MILLISECS");
// Ten server-address groups: eight are named Serveurs_ in the plural, one is a singular Serveur_,
// and Demon_Notifications has no Serveur prefix, so no one rule builds every group name from the
// kind name.
inline const QString SERVEURS_FRONTAUX_ADRESSE_IP = QStringLiteral("Serveurs_Frontaux/Adresse_IP/");
inline const QString SERVEURS_AUTHENTIFICATIONS_ADRESSE_IP = QStringLiteral("Serveurs_Authentifications/Adresse_IP/");
inline const QString SERVEURS_DEPOTS_ADRESSE_IP = QStringLiteral("Serveurs_Depots/Adresse_IP/");
inline const QString SERVEURS_INSCRIPTIONS_ADRESSE_IP = QStringLiteral("Serveurs_Inscriptions/Adresse_IP/");
inline const QString SERVEURS_RELEVES_ADRESSE_IP = QStringLiteral("Serveurs_Releves/Adresse_IP/");
inline const QString SERVEUR_DRUVE_ADRESSE_IP = QStringLiteral("Serveur_Druve/Adresse_IP/");
inline const QString SERVEURS_ROUTAGES_ADRESSE_IP = QStringLiteral("Serveurs_Routages/Adresse_IP/");
inline const QString SERVEURS_VERIFICATIONS_ADRESSE_IP = QStringLiteral("Serveurs_Verifications/Adresse_IP/");
inline const QString DEMON_NOTIFICATIONS_ADRESSE_IP = QStringLiteral("Demon_Notifications/Adresse_IP/");
inline const QString SERVEURS_NOTIFICATIONS_ADRESSE_IP = QStringLiteral("Serveurs_Notifications/Adresse_IP/");
// Fichier_IP is an entry of the Serveurs group, not one of the Adresse_IP groups above, and its
// text has no trailing slash.
inline const QString SERVEURS_FICHIER_IP = QStringLiteral("Serveurs/Fichier_IP");
// Demon_Notifications here and DemonNotifications on the next line are different subgroups of
// Serveurs, so these two entries do not share a group; keep each text as written.
inline const QString SERVEURS_DEMON_NOTIFICATIONS_FREQUENCE_SECS = QStringLiteral("Serveurs/Demon_Notifications/FrequenceSecs");
inline const QString SERVEURS_DEMON_NOTIFICATIONS_NBR_CONNEXIONS = QStringLiteral("Serveurs/DemonNotifications/Nbr_Connexions");
// The authentication server's subgroup, Serveur_Authent, holds two entries: a TOTP interval given
// in minutes and its connection count.
inline const QString SERVEURS_SERVEUR_AUTHENT_INTERVALLE_TOTP_MINUTES = QStringLiteral("Serveurs/Serveur_Authent/Intervalle_Totp_minutes");
// One Nbr_Connexions entry per server kind, each in its own Serveurs/Serveur_<kind> subgroup; the
// authentication one uses the short subgroup name Serveur_Authent.
inline const QString SERVEURS_SERVEUR_AUTHENT_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Authent/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_DEPOT_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Depot/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_FRONTAL_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Frontal/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_INSCRIPTION_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Inscription/Nbr_Connexions");
// The notification server has three timing entries in seconds, DureeEnvoiSecs, FrequenceEnvoiSecs
// and FrequenceSecs, besides its connection count; the last shares its entry name with the
// top-level FrequenceSecs and with the daemon's entry.
inline const QString SERVEURS_SERVEUR_NOTIFICATION_DUREE_ENVOI_SECS = QStringLiteral("Serveurs/Serveur_Notification/DureeEnvoiSecs");
inline const QString SERVEURS_SERVEUR_NOTIFICATION_FREQUENCE_ENVOI_SECS = QStringLiteral("Serveurs/Serveur_Notification/FrequenceEnvoiSecs");
inline const QString SERVEURS_SERVEUR_NOTIFICATION_FREQUENCE_SECS = QStringLiteral("Serveurs/Serveur_Notification/FrequenceSecs");
inline const QString SERVEURS_SERVEUR_NOTIFICATION_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Notification/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_RELEVE_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Releve/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_ROUTAGE_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Routage/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_DRUVE_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Druve/Nbr_Connexions");
inline const QString SERVEURS_SERVEUR_VERIFICATION_DESACTIVER_VERIFICATION_CRLS = QStringLiteral("Serveurs/Serveur_Verification/DesactiverVerificationCRLs");
inline const QString SERVEURS_SERVEUR_VERIFICATION_NBR_CONNEXIONS = QStringLiteral("Serveurs/Serveur_Verification/Nbr_Connexions");
inline const QString SERVEURS_VERSION = QStringLiteral("Serveurs/Version");
inline const QString TRACES_ACTIVER = QStringLiteral("Traces/Activer");
// Goes three levels down: Transfert is the group, Depot a subgroup and Nbr_Essais its entry.
inline const QString TRANSFERT_DEPOT_NBR_ESSAIS = QStringLiteral("Transfert/Depot/Nbr_Essais");
inline const QString UTILISATEUR_LAST_USER = QStringLiteral("Utilisateur/Last_User");

// Security material of an installation, kept out of the programs themselves:
// the enciphered TLS client identity (a file in "config/" and its input key, 64
// hexadecimal digits), the maker's signing certificate and key (a PEM file in
// "config/" and its pass phrase), all in the system file; and, in the user file,
// the folder of certificate-and-key files that the crypto engine offers here.
inline const QString SECURITE_FICHIER_IDENTITE_CLIENT = QStringLiteral("Securite/Fichier_Identite_Client");
// Sixty-four hexadecimal digits stand for 32 bytes, or 256 bits; a value of another length, or one
// holding a non-hexadecimal character, cannot stand for such a key.
inline const QString SECURITE_CLE_IDENTITE_CLIENT = QStringLiteral("Securite/Cle_Identite_Client");
// The signing file and its pass phrase are separate entries, like the client identity file and its
// key above, so each file entry has its secret as a sibling in the Securite group.
inline const QString SECURITE_FICHIER_SIGNATURE_QUORVANE = QStringLiteral("Securite/Fichier_Signature_Quorvane");
inline const QString SECURITE_MOT_DE_PASSE_SIGNATURE_QUORVANE =
    QStringLiteral("Securite/Mot_De_Passe_Signature_Quorvane");
// Belongs to the Certificat group, with Certificat/Path near the top of this list, not to
// Securite, even though it is described together with the Securite entries.
inline const QString CERTIFICAT_MAGASIN = QStringLiteral("Certificat/Magasin");

// The operator's test front-end server (system file): its host name and its
// IP address. A first front-end address that starts with either, followed by
// ":107", marks a build for the test servers. Empty: no build is marked.
inline const QString VERSION_TEST_HOTE = QStringLiteral("Version_Test/Hote");
// Both Version_Test entries are plain text used as a prefix: with Hote set to H, a first front-end
// address of H:1071 starts with H:107 and marks a test build, while H:8080 does not.
inline const QString VERSION_TEST_ADRESSE_IP = QStringLiteral("Version_Test/Adresse_IP");
} // namespace ClesConfiguration
