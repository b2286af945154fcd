/*
 * Turns the parameter map into the automation's typed values and business objects: text and 64-bit
 * number reads, the recipient, document, metadata and envelope, and the per-service parameters
 * such as the service number, the session password and the folders. Every read takes a key's first
 * value through ParserConfiguration, so the newest argument or file wins; keys that may repeat
 * (input files, attachments) are read in written order instead. A required value that is missing
 * throws CLIENT_ARGUMENT_MANQUANT with the key and the function name, and each created object is
 * returned for the caller to own.
 */
#include "ParserMetier.h"

#include "exchange/JournalDepots.h"

#include "ParserConfiguration.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDateTime>

#include <algorithm>
#include <limits>
#include <memory>

using namespace ClesAutomatisation;

namespace
{
// The service names by number.
const QStringList NOMS_SERVICES{
    QStringLiteral("signer_et_envoyer"),
    QStringLiteral("relever_abonne"),
    QStringLiteral("relever_invite"),
    QStringLiteral("signer_recommande_abonne"),
    QStringLiteral("signer_lot_recommandes_abonne"),
    QStringLiteral("signer_recommande_invite"),
    QStringLiteral("refuser_recommande_abonne"),
    QStringLiteral("refuser_recommande_invite"),
    QStringLiteral("generer_empreinte_document"),
    QStringLiteral("envoyer_enveloppe_t_retour"),
    QStringLiteral("ajouter_preparation_partagee"),
    QStringLiteral("inscrire_destinataire"),
    QStringLiteral("signer_et_envoyer_lettre_interoperable"),
};

// The order in which a service name is compared with the known ones.
constexpr int ORDRE_COMPARAISON[] = {0, 12, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Option bits handed to the envelope: a run sets at most one of the three paper bits, the accept
// bit every time, and the qualified bit only when asked for a registered level.
constexpr int OPTION_ACCEPTE_RECOMMANDE = 0x2;
constexpr int OPTION_PAPIER_SI_NON_RELEVE = 0x8;
constexpr int OPTION_PAPIER_FORCE = 0x10;
constexpr int OPTION_PAPIER_INHIBE = 0x20;
constexpr int OPTION_FORCER_QUALIFIEE = 0x8000;

// Unlike ParserMetier::valeurParametre, this keeps the value untrimmed.
QString premiere(const CarteParametres& carte, const QString& cle, const QString& defaut = QString())
{
    return ParserConfiguration::valeurParametre(&carte, cle, defaut);
}

// Like every throw in this file, it throws a pointer to an exception made with new.
[[noreturn]] void manquant(const QString& cle, const char* fonction)
{
    throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_MANQUANT,
                                 QStringList{cle, QString::fromLatin1(fonction)});
}

// The first value, which must not be empty (blanks pass).
QString obligatoire(const CarteParametres& carte, const QString& cle, const char* fonction)
{
    const QString valeur = premiere(carte, cle);
    // A key given with an empty value counts as missing, the same as an absent key.
    if (valeur.isEmpty())
        manquant(cle, fonction);
    return valeur;
}

quint64 numeroObligatoire(const CarteParametres& carte, const QString& cle, const char* fonction)
{
    // Called only for its check, so an empty value throws the missing-argument error first; the
    // default passed on is never returned, because the key is then present and the strict read
    // either converts or throws.
    obligatoire(carte, cle, fonction);
    return ParserMetier::valeurParametreQuint64(&carte, cle, std::numeric_limits<quint64>::max(), true);
}

// All values of a key in the order they were written.
QStringList dansOrdreEcrit(const CarteParametres& carte, const QString& cle)
{
    QStringList valeurs = carte.values(cle);
    // The map gives a key's values newest first; reversing restores written order, e.g. arguments
    // a then b come back as a, b.
    std::reverse(valeurs.begin(), valeurs.end());
    return valeurs;
}

// The first telephone key, or the second when the first reads empty.
QString telephone(const CarteParametres& carte, const QString& cle, const QString& repli)
{
    // A primary number whose normalized form is empty falls back to the second key, e.g. a blank
    // tel_principal with telmobile set gives the mobile number.
    const QString numero = ParserMetier::valeurParametreNormalise(&carte, cle);
    return numero.isEmpty() ? ParserMetier::valeurParametreNormalise(&carte, repli) : numero;
}
} // namespace

// ---------------------------------------------------------------------------
// Typed reads
// ---------------------------------------------------------------------------

QString ParserMetier::valeurParametre(const CarteParametres* carte, const QString& cle, const QString& defaut)
{
    if (!ParserConfiguration::estPresente(carte, cle))
        return defaut;
    // Trimmed, unlike ParserConfiguration's read of the same name; an absent key gives the default
    // as passed.
    return ParserConfiguration::premiereValeur(carte, cle).trimmed();
}

QString ParserMetier::valeurParametreNormalise(const CarteParametres* carte, const QString& cle,
                                               const QString& defaut)
{
    if (!ParserConfiguration::estPresente(carte, cle))
        return defaut;
    // The value is checked through normaliserCoordonnee but returned only simplified, not
    // normalized; an empty normalized form gives the default.
    const QString valeur = ParserConfiguration::premiereValeur(carte, cle).simplified();
    return normaliserCoordonnee(valeur, 1).isEmpty() ? defaut : valeur;
}

quint64 ParserMetier::valeurParametreQuint64(const CarteParametres* carte, const QString& cle, quint64 defaut,
                                            bool strict)
{
    if (!ParserConfiguration::estPresente(carte, cle))
        return defaut;
    const QString brute = ParserConfiguration::premiereValeur(carte, cle);
    const QString valeur = supprimerEspaces(brute.simplified());
    // After blanks are removed only digits pass, so any sign, even "+", fails, unlike the int
    // read; an empty value fails too, so a strict read of a blank throws here where the int read
    // gives its default.
    bool ok = !valeur.isEmpty()
              && std::all_of(valeur.cbegin(), valeur.cend(),
                             [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    // toULongLong leaves ok false beyond 18446744073709551615, the largest quint64.
    const quint64 nombre = ok ? valeur.toULongLong(&ok, 10) : 0;
    if (ok)
        return nombre;
    if (!strict)
        return defaut;
    throw new ExceptionsQuorvane(CodeErreur::CLIENT_CONVERSION_CHAINE_ENTIER64,
                                 QStringList{QStringLiteral("ParserMetier::valeurParametreQuint64"),
                                             QStringLiteral("Echec conversion string-->uint64."),
                                             QStringLiteral("Paramètre: ") + cle,
                                             QStringLiteral("Chaîne inconvertible: \"") + brute + QLatin1Char('"')});
}

// ---------------------------------------------------------------------------
// Business objects
// ---------------------------------------------------------------------------

Destinataire* ParserMetier::creerDestinataire(const CarteParametres& carte, bool envoiRecommande, bool papierForce,
                                              bool lever)
{
    const CarteParametres* c = &carte;
    // A category or civility key that is present is converted even when empty; only an absent key
    // gives PARTICULIER or AUCUNE.
    const int type = carte.contains(DESTINATAIRE_CATEGORIE) ? Profil::typeFromString(premiere(carte, DESTINATAIRE_CATEGORIE))
                                                            : int(Profil::PARTICULIER);
    const int civilite = carte.contains(DESTINATAIRE_CIVILITE)
                             ? Profil::civiliteFromString(premiere(carte, DESTINATAIRE_CIVILITE))
                             : int(Profil::AUCUNE);
    const QString nom = valeurParametre(c, DESTINATAIRE_NOM);
    const QString prenom = valeurParametre(c, DESTINATAIRE_PRENOM);
    // destinataire_adressel1 wins; destinataire_adresse is read only when the first is absent or
    // blank once trimmed.
    QString adresseL1 = valeurParametre(c, DESTINATAIRE_ADRESSEL1);
    if (adresseL1.isEmpty())
        adresseL1 = valeurParametre(c, DESTINATAIRE_ADRESSE);
    const QString adresseL2 = valeurParametre(c, DESTINATAIRE_ADRESSEL2);
    const QString complementAdresse = valeurParametre(c, DESTINATAIRE_COMPLEMENT_ADRESSE);
    const QString complementNom = valeurParametre(c, DESTINATAIRE_COMPLEMENT_NOM);
    const QString codePostal = valeurParametre(c, DESTINATAIRE_CODEPOSTAL);
    const QString commune = valeurParametre(c, DESTINATAIRE_COMMUNE);
    const QString pays = valeurParametre(c, DESTINATAIRE_PAYS);
    const QString fonction = valeurParametre(c, DESTINATAIRE_FONCTION);
    const QString entreprise = valeurParametre(c, DESTINATAIRE_ENTREPRISE);
    const QString telPrincipal = telephone(carte, DESTINATAIRE_TEL_PRINCIPAL, DESTINATAIRE_TELMOBILE);
    const QString telSecondaire = telephone(carte, DESTINATAIRE_TEL_SECONDAIRE, DESTINATAIRE_TELFIXE);
    const QString fax = valeurParametreNormalise(c, DESTINATAIRE_FAX);
    // The e-mail is read untrimmed, then simplified and normalized, unlike the fields read through
    // valeurParametre.
    const QString courriel = normaliserCoordonnee(premiere(carte, DESTINATAIRE_EMAIL).simplified(), 2);

    auto destinataire = std::make_unique<Destinataire>();
    destinataire->setValeurs(-1, type, nom, prenom, commune, codePostal, adresseL1, adresseL2, fonction, entreprise,
                             courriel.isNull() ? QString() : courriel, telPrincipal, telSecondaire, fax, civilite,
                             QDateTime(), pays, 0, false, complementNom, complementAdresse, QString());
    // The check gets the envelope's context; if it throws, the unique_ptr frees the recipient.
    destinataire->verifierChampsObligatoires(envoiRecommande, papierForce, lever);
    return destinataire.release();
}

Document* ParserMetier::creerDocument(const CarteParametres& carte)
{
    // Attachments and metadata are read before the mail file is checked, so a missing
    // enveloppe_courrier throws only after those reads, the unique_ptr freeing the metadata.
    const QStringList piecesJointes = parserPiecesJointes(carte);
    const std::unique_ptr<MetaDonnees> metaDonnees(creerMetaDonnees(carte));
    const QString courrier = premiere(carte, ENVELOPPE_COURRIER);
    if (courrier.isEmpty())
        manquant(ENVELOPPE_COURRIER, "ParserMetier::creerDocument");
    return new Document(courrier, piecesJointes, *metaDonnees);
}

Enveloppe* ParserMetier::creerEnveloppe(Profil* expediteur, const CarteParametres& carte, bool lever)
{
    const CarteParametres* c = &carte;
    const QStringList piecesJointes = parserPiecesJointes(carte);
    const std::unique_ptr<MetaDonnees> metaDonnees(creerMetaDonnees(carte));

    int options = 0;
    // papier_activer non inhibits paper whatever the delay; otherwise the loose delay read picks:
    // 0 forces paper, 1 or more sets PAPIER_SI_NON_RELEVE, and absent, negative or unreadable
    // (read as -1) sets no paper bit. E.g. papier_delai 0 gives OPTION_PAPIER_FORCE |
    // OPTION_ACCEPTE_RECOMMANDE, that is 0x12.
    if (!ParserConfiguration::valeurParametreBool(c, PAPIER_ACTIVER, true, false)) {
        options = OPTION_PAPIER_INHIBE;
    } else {
        const int delai = ParserConfiguration::valeurParametreInt(c, PAPIER_DELAI, -1, false);
        if (delai == 0)
            options = OPTION_PAPIER_FORCE;
        else if (delai >= 1)
            options = OPTION_PAPIER_SI_NON_RELEVE;
    }
    options |= OPTION_ACCEPTE_RECOMMANDE;
    const bool qualifiee = ParserConfiguration::valeurParametreBool(c, ENVELOPPE_QUALIFIEE, false, false);

    // Loose reads: anything but oui or non gives false.
    const InfosCourrierHybride infos(ParserConfiguration::valeurParametreBool(c, PAPIER_RECTOVERSO, false, false) ? 1 : 0,
                                     ParserConfiguration::valeurParametreBool(c, PAPIER_COULEUR, false, false) ? 1 : 0,
                                     InfosCourrierHybride::tailleEnveloppeFromValeur(valeurParametre(c, PAPIER_ENVELOPPE)));

    const QString texteNiveau = premiere(carte, ENVELOPPE_NIVEAUDESERVICE);
    if (texteNiveau.isEmpty())
        manquant(ENVELOPPE_NIVEAUDESERVICE, "ParserMetier::creerEnveloppe");
    // A non-empty level that niveauServiceFromString maps to AUCUN is refused with its text as
    // given.
    const int niveau = Enveloppe::niveauServiceFromString(texteNiveau);
    if (niveau == Enveloppe::AUCUN)
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_INCORRECT,
                                     QStringList{texteNiveau, QStringLiteral("Niveau de service inconnu"),
                                                 QStringLiteral("ParserMetier::creerEnveloppe")});
    // A qualified (eIDAS) letter exists for the registered levels only.
    const bool recommande = niveau == Enveloppe::RECOMMANDE || niveau == Enveloppe::RECOMMANDE_AR;
    if (qualifiee && recommande)
        options |= OPTION_FORCER_QUALIFIEE;

    // papierForce is true only for a delay of 0 with paper active, since papier_activer non left
    // the force bit unset.
    const std::unique_ptr<Destinataire> destinataire(
        creerDestinataire(carte, recommande, (options & OPTION_PAPIER_FORCE) != 0, lever));

    // Checked after the recipient is built, so a missing recipient field can be reported before a
    // missing courrier.
    const QString courrier = premiere(carte, ENVELOPPE_COURRIER);
    if (courrier.isEmpty())
        manquant(ENVELOPPE_COURRIER, "ParserMetier::creerEnveloppe");
    // Second read of the delay, strict with DELAI_PAPIER_MAX as default: a value the first loose
    // read took as -1 because it did not convert throws here, and any value read is clamped into
    // [DELAI_PAPIER_MIN, DELAI_PAPIER_MAX].
    const int delai = std::clamp(ParserConfiguration::valeurParametreInt(c, PAPIER_DELAI, DELAI_PAPIER_MAX, true),
                                 DELAI_PAPIER_MIN, DELAI_PAPIER_MAX);

    auto enveloppe = std::make_unique<Enveloppe>(niveau, Enveloppe::LETTRE, expediteur, *destinataire, courrier,
                                                 piecesJointes, *metaDonnees, options, infos, delai, QDateTime(),
                                                 Enveloppe::SIMPLE);
    // Known by its input, not made anew: a script that gives the same input
    // again (after 5007, say) hands over the same letter, which the record of
    // the deposits keeps from going twice, the earlier release's journal too.
    enveloppe->setIdentite(IdentiteLettre::connueParSonEntree(JournalDepots::cle(*enveloppe).empreinte));
    Trace::tracer(QStringLiteral("Resume de l'enveloppe : "));
    Trace::tracer(enveloppe->toString());
    return enveloppe.release();
}

MetaDonnees* ParserMetier::creerMetaDonnees(const CarteParametres& carte)
{
    // An absent or non-ISO date gives an invalid QDateTime, used for both dates.
    const QDateTime date = QDateTime::fromString(premiere(carte, META_DATE), Qt::ISODate);
    return new MetaDonnees(premiere(carte, META_AUTEUR), premiere(carte, META_VERSION), date, date,
                           premiere(carte, META_TITRE), premiere(carte, META_SUJET), premiere(carte, META_LANGUE),
                           premiere(carte, META_DESCRIPTION));
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

int ParserMetier::parserService(const CarteParametres& carte)
{
    // Compared without case against each known name in ORDRE_COMPARAISON's order, which lists each
    // index once; the result is the name's index in NOMS_SERVICES, e.g. "Relever_Invite" gives 2.
    const QString nom = obligatoire(carte, SESSION_SERVICE, "ParserMetier::parserService");
    for (int service : ORDRE_COMPARAISON)
        if (nom.compare(NOMS_SERVICES.at(service), Qt::CaseInsensitive) == 0)
            return service;
    throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_INCORRECT,
                                 QStringList{nom, QStringLiteral("Nom de service non reconnu"),
                                             QStringLiteral("ParserMetier::parserService")});
}

QString ParserMetier::nomService(int service)
{
    // A number out of range gives "inconnu" instead of throwing.
    return service >= 0 && service < NOMS_SERVICES.size() ? NOMS_SERVICES.at(service) : QStringLiteral("inconnu");
}

QString ParserMetier::parserFichierSortie(const CarteParametres& carte)
{
    return obligatoire(carte, XML_SORTIE, "ParserMetier::parserFichierSortie");
}

QStringList ParserMetier::parserFichiersEntree(const CarteParametres& carte)
{
    return dansOrdreEcrit(carte, XML_ENTREE);
}

QStringList ParserMetier::parserPiecesJointes(const CarteParametres& carte)
{
    QStringList pieces;
    // Written order with empties and repeats dropped, keeping the first occurrence: a, b, a gives
    // a, b.
    for (const QString& piece : dansOrdreEcrit(carte, ENVELOPPE_PIECEJOINTE))
        if (!piece.isEmpty() && !pieces.contains(piece))
            pieces << piece;
    return pieces;
}

quint64 ParserMetier::parserNumeroEnveloppe(const CarteParametres& carte)
{
    return numeroObligatoire(carte, ENVELOPPE_NUMERO, "ParserMetier::parserNumeroEnveloppe");
}

quint64 ParserMetier::parserParametresTIdReleve(const CarteParametres& carte)
{
    return numeroObligatoire(carte, ENVELOPPE_TIDRELEVE, "ParserMetier::parserParametresTIdReleve");
}

QString ParserMetier::parserParametresCodeValidation(const CarteParametres& carte)
{
    return obligatoire(carte, ENVELOPPE_TCODEVALIDATION, "ParserMetier::parserParametresCodeValidation");
}

QString ParserMetier::parserParametresIdentifiantSession(const CarteParametres& carte)
{
    return obligatoire(carte, SESSION_IDENTIFIANT, "ParserMetier::parserParametresIdentifiantSession");
}

QString ParserMetier::parserParametresMotDePasseSession(const CarteParametres& carte)
{
    // A given hash is returned as it is; only without one is the plain password required and
    // hashed.
    const QString empreinte = premiere(carte, SESSION_HASHMOTDEPASSE);
    if (!empreinte.isEmpty())
        return empreinte;
    QByteArray octets =
        obligatoire(carte, SESSION_MOTDEPASSE, "ParserMetier::parserParametresMotDePasseSession").toUtf8();
    QBuffer donnees(&octets);
    QByteArray condensat;
    // The UTF-8 copy of the password is wiped on both paths, before the rethrow when hashing
    // fails, and the binary digest is wiped once turned into hex.
    try {
        condensat = OpenSSLFactory::creerHashcode(&donnees);
    } catch (...) {
        effacerMemoire(octets.data(), std::size_t(octets.size()));
        throw;
    }
    effacerMemoire(octets.data(), std::size_t(octets.size()));
    // toHex gives lowercase hexadecimal, two characters per digest byte.
    const QString hexadecimal = QString::fromLatin1(condensat.toHex());
    effacerMemoire(condensat.data(), std::size_t(condensat.size()));
    return hexadecimal;
}

QString ParserMetier::parserParametresFichierCertificat(const CarteParametres& carte)
{
    const QString fichier = premiere(carte, CERTIFICAT_FICHIER);
    // The error names session_code and certificat_fichier together rather than the one key read.
    if (fichier.isEmpty())
        manquant(QStringLiteral("session_code ou certificat_fichier"), "ParserMetier::parserParametresFichierCertificat");
    return fichier;
}

QString ParserMetier::parserParametresMotDePasseCertificat(const CarteParametres& carte)
{
    return obligatoire(carte, CERTIFICAT_MOTDEPASSE, "ParserMetier::parserParametresMotDePasseCertificat");
}

QString ParserMetier::parserParametresMotDePasseDestinataire(const CarteParametres& carte)
{
    const char* fonction = "ParserMetier::parserParametresMotDePasseDestinataire";
    const QString motDePasse = obligatoire(carte, DESTINATAIRE_MOTDEPASSE, fonction);
    // The refused password itself never reaches the trace or the error box:
    // the error names the key.
    if (!Profil::verifierMotDePasse(motDePasse))
        throw new ExceptionsQuorvane(CodeErreur::INSCRIPTION_MOT_DE_PASSE_INVALIDE,
                                     QStringList{DESTINATAIRE_MOTDEPASSE, QString::fromLatin1(fonction)});
    return motDePasse;
}

QString ParserMetier::parserCodeSession(const CarteParametres& carte)
{
    // No check: an absent key gives an empty text, left for the caller to handle.
    return premiere(carte, SESSION_CODE);
}

QString ParserMetier::parserPreuveOrigine(const CarteParametres& carte)
{
    return premiere(carte, ENVELOPPE_PREUVEORIGINE);
}

QString ParserMetier::parserPreuveReception(const CarteParametres& carte)
{
    return premiere(carte, ENVELOPPE_PREUVERECEPTION);
}

QString ParserMetier::parserRepertoirePreparations(const CarteParametres& carte)
{
    return premiere(carte, REPERTOIRE_PREPARATIONS);
}

QString ParserMetier::parserRepertoireReleve(const CarteParametres& carte)
{
    const QString dossier = premiere(carte, REPERTOIRE_RELEVE);
    // An absent or empty folder becomes ".", the current directory.
    return dossier.isEmpty() ? QStringLiteral(".") : dossier;
}

QString ParserMetier::parserTimeout(const CarteParametres& carte)
{
    return premiere(carte, SESSION_TIMEOUT);
}

bool ParserMetier::parserTracesActiver(const CarteParametres& carte)
{
    // The default is the trace's current state, so without the key, or with a value other than oui
    // or non, tracing stays as it is.
    return ParserConfiguration::valeurParametreBool(&carte, TRACES_ACTIVER, Trace::estActive(), false);
}
