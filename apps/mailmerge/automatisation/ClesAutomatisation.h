#pragma once

#include <QMultiMap>
#include <QString>
#include <QStringList>

// The parameter map of one automation run: key -> values, built from the
// arguments and the input XML files (ArgumentLigneCommande). A key's values
// come newest first; the first is what a single read gives.
using CarteParametres = QMultiMap<QString, QString>;

// The automation's vocabulary: one constant per parameter key. In an input
// file the key "groupe_nom" is the element "nom" inside the element "groupe".
namespace ClesAutomatisation
{
inline const QString CERTIFICAT_FICHIER = QStringLiteral("certificat_fichier");
inline const QString CERTIFICAT_MOTDEPASSE = QStringLiteral("certificat_motdepasse");

inline const QString DESTINATAIRE_ADRESSE = QStringLiteral("destinataire_adresse");
inline const QString DESTINATAIRE_ADRESSEL1 = QStringLiteral("destinataire_adressel1");
inline const QString DESTINATAIRE_ADRESSEL2 = QStringLiteral("destinataire_adressel2");
inline const QString DESTINATAIRE_CATEGORIE = QStringLiteral("destinataire_categorie");
inline const QString DESTINATAIRE_CIVILITE = QStringLiteral("destinataire_civilite");
inline const QString DESTINATAIRE_CODEPOSTAL = QStringLiteral("destinataire_codepostal");
inline const QString DESTINATAIRE_COMMUNE = QStringLiteral("destinataire_commune");
inline const QString DESTINATAIRE_COMPLEMENT_ADRESSE = QStringLiteral("destinataire_complement_adresse");
inline const QString DESTINATAIRE_COMPLEMENT_NOM = QStringLiteral("destinataire_complement_nom");
inline const QString DESTINATAIRE_EMAIL = QStringLiteral("destinataire_email");
inline const QString DESTINATAIRE_ENTREPRISE = QStringLiteral("destinataire_entreprise");
inline const QString DESTINATAIRE_FAX = QStringLiteral("destinataire_fax");
inline const QString DESTINATAIRE_FONCTION = QStringLiteral("destinataire_fonction");
inline const QString DESTINATAIRE_MOTDEPASSE = QStringLiteral("destinataire_motdepasse");
inline const QString DESTINATAIRE_NOM = QStringLiteral("destinataire_nom");
inline const QString DESTINATAIRE_PAYS = QStringLiteral("destinataire_pays");
inline const QString DESTINATAIRE_PRENOM = QStringLiteral("destinataire_prenom");
inline const QString DESTINATAIRE_TEL_PRINCIPAL = QStringLiteral("destinataire_tel_principal");
inline const QString DESTINATAIRE_TELMOBILE = QStringLiteral("destinataire_telmobile");
inline const QString DESTINATAIRE_TEL_SECONDAIRE = QStringLiteral("destinataire_tel_secondaire");
inline const QString DESTINATAIRE_TELFIXE = QStringLiteral("destinataire_telfixe");

inline const QString ENVELOPPE_COURRIER = QStringLiteral("enveloppe_courrier");
inline const QString ENVELOPPE_NIVEAUDESERVICE = QStringLiteral("enveloppe_niveaudeservice");
inline const QString ENVELOPPE_NUMERO = QStringLiteral("enveloppe_numero");
inline const QString ENVELOPPE_PIECEJOINTE = QStringLiteral("enveloppe_piecejointe");
inline const QString ENVELOPPE_PREUVEORIGINE = QStringLiteral("enveloppe_preuveorigine");
inline const QString ENVELOPPE_PREUVERECEPTION = QStringLiteral("enveloppe_preuvereception");
inline const QString ENVELOPPE_QUALIFIEE = QStringLiteral("enveloppe_qualifiee");
inline const QString ENVELOPPE_TCODEVALIDATION = QStringLiteral("enveloppe_tcodevalidation");
inline const QString ENVELOPPE_TIDRELEVE = QStringLiteral("enveloppe_tidreleve");

inline const QString META_AUTEUR = QStringLiteral("meta_auteur");
inline const QString META_DATE = QStringLiteral("meta_date");
inline const QString META_DESCRIPTION = QStringLiteral("meta_description");
inline const QString META_LANGUE = QStringLiteral("meta_langue");
inline const QString META_SUJET = QStringLiteral("meta_sujet");
inline const QString META_TITRE = QStringLiteral("meta_titre");
inline const QString META_VERSION = QStringLiteral("meta_version");

inline const QString PAPIER_ACTIVER = QStringLiteral("papier_activer");
inline const QString PAPIER_COULEUR = QStringLiteral("papier_couleur");
inline const QString PAPIER_DELAI = QStringLiteral("papier_delai");
inline const QString PAPIER_ENVELOPPE = QStringLiteral("papier_enveloppe");
inline const QString PAPIER_RECTOVERSO = QStringLiteral("papier_rectoverso");

inline const QString REPERTOIRE_PREPARATIONS = QStringLiteral("repertoire_preparations");
inline const QString REPERTOIRE_RELEVE = QStringLiteral("repertoire_releve");

inline const QString SESSION_CODE = QStringLiteral("session_code");
inline const QString SESSION_HASHMOTDEPASSE = QStringLiteral("session_hashmotdepasse");
inline const QString SESSION_IDENTIFIANT = QStringLiteral("session_identifiant");
inline const QString SESSION_MOTDEPASSE = QStringLiteral("session_motdepasse");
inline const QString SESSION_SERVICE = QStringLiteral("session_service");
inline const QString SESSION_TIMEOUT = QStringLiteral("session_timeout");

inline const QString TRACES_ACTIVER = QStringLiteral("traces_activer");

inline const QString XML_ENTREE = QStringLiteral("xml_entree");
inline const QString XML_SORTIE = QStringLiteral("xml_sortie");

// Root element of an input file and of the answer file.
inline const QString RACINE_XML = QStringLiteral("quorvane");

// Keys whose values name a file or a folder. Read from an input file, such a
// value is taken relative to that file's folder and must stay inside it.
inline const QStringList CLES_CHEMINS{ENVELOPPE_COURRIER, ENVELOPPE_PIECEJOINTE, CERTIFICAT_FICHIER,
                                      REPERTOIRE_RELEVE, REPERTOIRE_PREPARATIONS, XML_SORTIE};
} // namespace ClesAutomatisation
