#pragma once

// What the files of the session's implementation share: their includes, the
// settings and state constants, and the helpers that build and read exchanges.
// Included by the Session*.cpp files, and those of the classes the session
// holds its concerns in (MagasinsConnus, SelectionEnvoi), only.

#include "exchange/Session.h"

#include "exchange/AnnexeMagasin.h"

#include "exchange/CoffreIdentifiants.h"
#include "exchange/ConnexionClient.h"
#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/NonConfirmes.h"
#include "exchange/Operation.h"
#include "exchange/SuiviOperation.h"
#include "exchange/TamponCondense.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CompteurOctets.h"
#include "outils/CondenseurOctets.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FichierTenu.h"
#include "outils/GrandesPages.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsFichier.h"
#include "outils/Parseur.h"
#include "outils/SignataireFichierCertificat.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QRandomGenerator>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <vector>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <optional>

namespace session_interne
{

using namespace ClesConfiguration;


// Internal error without a name of its own (empty front-end list, missing operation).
constexpr int ERREUR_INTERNE = 100;

constexpr int STATUT_COMPTE_ACTIF = 40;
constexpr int TYPE_COMPTE_INSCRIT = 10;

constexpr int DROIT_LETTRE_T = 0x10000;
constexpr int DROIT_IDENTIFICATION_FORTE = 0x40000;
constexpr int DROIT_INSCRIPTION_AUTORISEE = 0x80000;

constexpr int ETAT_REUSSI = -98;
constexpr int ETAT_EN_COURS = -97;

inline const QString NOM_CONTACTS = QStringLiteral("contacts.dat");
inline const QString NOM_PREPARATIONS = QStringLiteral("preparations.dat");
inline const QString NOM_PREPARATION_PARTAGEE = QStringLiteral("preparation");
inline const QString SUFFIXE_ENDOMMAGE = QStringLiteral(".endommage");
// This session's version of a store another program changed meanwhile, saved
// beside it. Never a name a loader reads, nor one an interrupted save leaves
// (six letters or digits after the store's name).
inline const QString SUFFIXE_VERSION_GARDEE = QStringLiteral(".version-gardee");
// In the save folder: the versions kept beside their stores that no login has
// told the user of yet, one line each.
inline const QString NOM_NOTE_VERSIONS_GARDEES = QStringLiteral("versions-gardees.txt");

// The first free name beside `magasin` for a version kept: nothing there,
// not even a link leading nowhere.
inline QString nomVersionGardeeLibre(const QString& magasin)
{
    QString version = magasin + SUFFIXE_VERSION_GARDEE;
    for (int n = 0; QFileInfo::exists(version) || QFileInfo(version).isSymLink(); ++n)
        version = magasin + SUFFIXE_VERSION_GARDEE + QString::number(n);
    return version;
}

inline QString parametreSysteme(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_SYSTEME);
}

inline QString texteBooleen(bool valeur)
{
    return valeur ? QStringLiteral("true") : QStringLiteral("false");
}

// Decimal value of a preference; 0 when the text is not a number.
inline int entierOuZero(const QString& texte)
{
    bool ok = false;
    const int valeur = texte.toInt(&ok, 10);
    return ok ? valeur : 0;
}

// A payload as the exchanges carry it: a closed buffer written by `ecrire`.
template <typename Corps>
inline Echange* creerEchange(int type, Corps&& ecrire)
{
    // Digested as it is written: a large letter is not read through twice.
    auto donnees = std::make_unique<TamponCondense>();
    donnees->open(QIODevice::WriteOnly);
    {
        QDataStream flux(donnees.get());
        ecrire(flux);
    }
    donnees->close();
    // The exchange takes the buffer over only once it exists.
    auto* echange = new Echange(type, donnees.get());
    donnees.release();
    return echange;
}

// Payloads that carry the account's password digest, a one-time code or a
// pass phrase are wiped when their exchange is freed (Echange). A buffer that
// grows while it already holds such a secret moves to a bigger block and
// leaves the secret in the old one, freed unwiped: so before the secret is
// written, the buffer under `flux` gets room for everything `ecrire` writes.
// A large buffer has its pages faulted in meanwhile (GrandesPages): keep the
// returned object until `ecrire` has written.
template <typename Corps>
[[nodiscard]] inline GrandesPages::Preremplissage reserverPour(QDataStream& flux, Corps&& ecrire)
{
    auto* tampon = qobject_cast<QBuffer*>(flux.device());
    if (!tampon)
        return {};
    CompteurOctets compteur;
    {
        QDataStream mesure(&compteur);
        mesure.setVersion(flux.version());
        ecrire(mesure);
    }
    QByteArray& octets = tampon->buffer();
    const qint64 requis = tampon->pos() + compteur.taille();
    if (requis <= octets.capacity())
        return {};
    octets.reserve(requis);
    return GrandesPages::preparer(octets);
}

// The exchange of a payload holding a secret from its first fields: written
// into a buffer sized beforehand (see reserverPour).
template <typename Corps>
inline Echange* creerEchangeConfidentiel(int type, Corps&& ecrire)
{
    return creerEchange(type, [&ecrire](QDataStream& flux) {
        const auto preremplissage = reserverPour(flux, ecrire);
        ecrire(flux);
    });
}

// The reply's payload opened for reading; null without payload.
inline std::unique_ptr<QDataStream> lireCharge(Echange* reponse)
{
    QBuffer* donnees = reponse->getDonnees();
    if (!donnees)
        return nullptr;
    if (donnees->isOpen())
        donnees->close();
    donnees->open(QIODevice::ReadOnly);
    return std::make_unique<QDataStream>(donnees);
}

inline bool aUneCharge(Echange* reponse)
{
    return reponse->getDonnees() != nullptr;
}

// The first qint32 of an error reply is the operator's error code.
inline int codeErreurReponse(Echange* reponse, int defaut)
{
    auto flux = lireCharge(reponse);
    if (!flux)
        return defaut;
    qint32 code = defaut;
    *flux >> code;
    return flux->status() == QDataStream::Ok ? int(code) : defaut;
}

// On a failure path the error to report is the one already in hand: a failed
// disconnect is traced and dropped.
inline void deconnecterEnSilence(ConnexionClient& connexion)
{
    try {
        connexion.deconnecter();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer("Session - echec de la deconnexion ignore");
    }
}

[[noreturn]] inline void lever(int code, const QStringList& parametres = {})
{
    throw new ExceptionsQuorvane(code, &parametres);
}

constexpr int VERSION_FLUX = 12;
constexpr int TYPE_RELEVE = 101;
constexpr int TYPE_ENVELOPPE = 105;
constexpr int TYPE_LOCALISATIONS_ABONNE = 111;
constexpr int TYPE_LOCALISATIONS_INVITE = 112;
constexpr int TYPE_ENVELOPPE_T_RETOUR = 115;
constexpr int TYPE_INSCRIPTION = 123;
constexpr int TYPE_ENVELOPPE_OK = 203;
constexpr int TYPE_LOCALISATIONS = 209;
constexpr int TYPE_LOCALISATIONS_IDENTIFICATION_ERREUR = 211;
constexpr int TYPE_LOCALISATIONS_ID_ERREUR = 212;
constexpr int TYPE_INSCRIPTION_OK = 221;

constexpr int ETAT_ECHEC = -99;
constexpr int DROIT_DEPASSEMENT = 0x1;
constexpr int ETAT_ENVELOPPE_A_ENVOYER = 10;

inline const QByteArray TEXTE_ESSAI_SIGNATURE("hello world");

inline bool porteJeton(int niveauService)
{
    return niveauService == Enveloppe::RECOMMANDE || niveauService == Enveloppe::CONFIRME
           || niveauService == Enveloppe::RECOMMANDE_AR;
}



// The number a 203 carries; nullopt when it has no payload.
inline std::optional<qint64> numeroDeLaReponse(Echange* reponse)
{
    if (!aUneCharge(reponse))
        return std::nullopt;
    auto flux = lireCharge(reponse);
    qint64 numero = 0;
    *flux >> numero;
    return numero;
}

// A connection of an attempt or a run, closed politely unless its stream is
// out of step: after a failure in the middle of a frame the exchange 110
// could only be misread, so the channel is just freed.
inline void fermer(std::unique_ptr<ConnexionClient>& connexion, bool poliment)
{
    if (!connexion)
        return;
    if (poliment && connexion->estConnecte())
        deconnecterEnSilence(*connexion);
    connexion.reset();
}

inline void tracerEchecDepot(int ligne)
{
    Trace::tracer(QStringLiteral("Une exception de depot a ete levee, enveloppe n° ") + QString::number(ligne));
}

// Told with a deposit whose outcome is unknown: the words of the mass
// sending's notice, for one letter.
inline QString avisIssueInconnue()
{
    return QStringLiteral("Issue inconnue : l'envoi a été interrompu avant la réponse de l'opérateur. "
                          "Cette lettre a peut-être été déposée et ne sera pas renvoyée ; "
                          "vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of a letter the record of the deposits holds for possibly deposited,
// by this program or another: no connection was cut here.
inline QString avisRegistreIssueInconnue()
{
    return QStringLiteral("Issue inconnue : le registre des dépôts indique que cette lettre a peut-être déjà été "
                          "déposée. Elle n'est pas renvoyée sans confirmation ; vérifiez-la avant de l'envoyer "
                          "à nouveau.");
}

// Told of a letter whose deposit was answered by a frame that is no answer
// to a deposit (another request's reply, one out of order, a relay's
// mix-up): the operator may hold the letter.
inline QString avisReponseEtrangere()
{
    return QStringLiteral("Issue inconnue : la réponse reçue pour cette lettre n'était pas celle de l'opérateur à "
                          "son dépôt (une réponse à une autre demande) ; elle a peut-être été déposée. Elle n'est "
                          "pas renvoyée sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of a letter another program began to send while this one was about
// to: the record let that one go.
inline QString avisAutreProgramme()
{
    return QStringLiteral("Issue inconnue : un autre programme envoyait cette lettre au même moment, et l'a "
                          "peut-être déposée. Elle n'est pas renvoyée d'ici sans confirmation ; vérifiez-la "
                          "avant de l'envoyer à nouveau.");
}

// Told of a letter the record knows nothing of since it was damaged,
// removed or replaced: the letter was made before, and its record may have
// been lost then. Nothing was sent here.
inline QString avisRegistreEndommage()
{
    return QStringLiteral("Issue inconnue : le registre des dépôts a été endommagé, supprimé ou remplacé depuis "
                          "que cette lettre a été faite, et ne sait plus si elle a été déposée. Elle n'est pas "
                          "renvoyée sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of a letter whose record this release does not understand (another
// release or another program wrote it).
inline QString avisRegistreEtatInconnu()
{
    return QStringLiteral("Issue inconnue : le registre des dépôts garde pour cette lettre un état que cette "
                          "version ne connaît pas (écrit par une autre version) ; elle a peut-être été déposée. "
                          "Elle n'est pas renvoyée sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of every letter a load listed while the record could not be read.
inline QString avisRegistreIllisible()
{
    return QStringLiteral("Issue inconnue : le registre des dépôts ne peut pas être lu ; cette lettre a peut-être "
                          "déjà été déposée. Elle n'est pas renvoyée sans confirmation ; vérifiez-la avant de "
                          "l'envoyer à nouveau.");
}

// Told of the letters read before the damage of a preparations file: their
// marks may have gone with it. Nothing was sent here.
inline QString avisMagasinEndommage()
{
    return QStringLiteral("Issue inconnue : le fichier de vos courriers en préparation était endommagé, et la "
                          "marque d'une lettre peut-être déjà déposée a pu se perdre avec lui. Elle n'est pas "
                          "renvoyée sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of a shared preparation whose file ends with bytes that are not its
// marks: its mark may be one cut short.
inline QString avisPartageEndommage()
{
    return QStringLiteral("Issue inconnue : la fin du fichier de cette préparation partagée est illisible, et la "
                          "marque d'une lettre peut-être déjà déposée a pu s'y perdre. Elle n'est pas renvoyée "
                          "sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of a letter the user changed after another program may have read its
// version before: that one, another letter now, was deposited (with the
// operator's number, when known); this one was not sent.
inline QString avisVersionAnterieureDeposee(qint64 numero = 0)
{
    return QStringLiteral("Issue inconnue : une version antérieure de cette lettre a été déposée par un autre "
                          "programme%1 ; la version modifiée affichée ici n'a pas été envoyée. Elle n'est pas "
                          "envoyée sans confirmation ; vérifiez-la avant de l'envoyer.")
        .arg(numero != 0 ? QStringLiteral(" (n° %1)").arg(numero) : QString());
}

// The same of a version before that another program was sending: it may be
// with the operator.
inline QString avisVersionAnterieureRemise()
{
    return QStringLiteral("Issue inconnue : une version antérieure de cette lettre a peut-être été déposée par un "
                          "autre programme, qui l'envoyait ; la version modifiée affichée ici n'a pas été envoyée. "
                          "Elle n'est pas envoyée sans confirmation ; vérifiez-la avant de l'envoyer.");
}

// Told of each letter of a store that gave one identity to several (see
// IdentitesRepetees) while the record holds that identity possibly
// deposited: any of them may be the one that went.
inline QString avisIdentitePartagee()
{
    return QStringLiteral("Issue inconnue : le fichier de vos courriers en préparation donnait la même identité à "
                          "cette lettre et à d'autres (un fichier endommagé ou modifié), et l'une d'elles a peut-être "
                          "été déposée, sans qu'on puisse savoir laquelle. Elle n'est pas renvoyée sans confirmation ; "
                          "vérifiez-la avant de l'envoyer à nouveau.");
}

// Told of a letter the record holds deleted by the user: a file still held it
// (a removal the disk refused, a copy put back, another program's list).
inline QString avisLettreSupprimee()
{
    return QStringLiteral("Supprimée : vous avez supprimé cette lettre. Elle n'est envoyée par aucun programme.");
}

// Told of a letter the record holds replaced by a later version.
inline QString avisLettreRemplacee()
{
    return QStringLiteral("Remplacée : cette lettre a été modifiée depuis, et sa version plus récente est celle à "
                          "envoyer. Cette version-ci n'est envoyée par aucun programme.");
}

// Told of a letter one of whose versions before another program corrected
// apart: two later versions of one letter.
inline QString avisCorrigeeAilleurs()
{
    return QStringLiteral("Issue inconnue : une version antérieure de cette lettre a aussi été modifiée par un autre "
                          "programme, qui en garde une autre version. Elle n'est pas envoyée sans confirmation ; "
                          "vérifiez laquelle envoyer.");
}

// Told of a letter one of whose versions before the user deleted in another
// program: the deletion and the correction disagree.
inline QString avisSupprimeeAilleurs()
{
    return QStringLiteral("Issue inconnue : une version antérieure de cette lettre a été supprimée par un autre "
                          "programme. Elle n'est pas envoyée sans confirmation ; vérifiez s'il faut l'envoyer.");
}

inline QString avisCorrigeeAilleurs(const RegistreDepots::Constat& constat)
{
    return constat.anterieureSupprimee ? avisSupprimeeAilleurs() : avisCorrigeeAilleurs();
}

// The words of a letter the record holds deleted or replaced.
inline QString avisEcartee(const RegistreDepots::Constat& constat)
{
    return constat.etat == RegistreDepots::SUPPRIMEE || constat.supprimee ? avisLettreSupprimee()
                                                                          : avisLettreRemplacee();
}

// A letter the record holds deleted or replaced, where it is still listed:
// shown with its words and held back as a letter of unknown outcome is (no
// sending that selects nothing takes it), and refused by every gate even
// when chosen.
inline void marquerEcartee(Operation* operation, const QString& fonction, const QString& avis)
{
    operation->setErreur(new ExceptionsQuorvane(CodeErreur::DEPOT_LETTRE_ECARTEE, QStringList{fonction, avis}));
    operation->setIssueInconnue(true);
    operation->setEtat(ETAT_ECHEC);
}

// The words a record's answer of "may be at the operator" is told with.
inline QString avisDuConstat(const RegistreDepots::Constat& constat)
{
    if (constat.illisible)
        return avisRegistreIllisible();
    if (constat.parAvarie)
        return avisRegistreEndommage();
    if (constat.etatInconnu)
        return avisRegistreEtatInconnu();
    return avisIssueInconnue();
}

// The words for a version before that the record holds possibly deposited
// (`constat`); what the record could not tell is told as such.
inline QString avisVersionAnterieure(const RegistreDepots::Constat& constat)
{
    if (constat.illisible || constat.parAvarie || constat.etatInconnu)
        return avisDuConstat(constat);
    return constat.etat == RegistreDepots::DEPOSE ? avisVersionAnterieureDeposee(constat.numero)
                                                  : avisVersionAnterieureRemise();
}

// A letter read back from a file or a record that holds it of unknown
// outcome: shown and held as the sending left it, the operator may already
// hold it. The words say why (`avis`): a sending cut before its reply, or
// what the program could not read.
inline void marquerIssueInconnueRelue(Operation* operation, const QString& fonction,
                                      const QString& avis = avisIssueInconnue())
{
    operation->setErreur(new ExceptionsQuorvane(CodeErreur::DEPOT_ISSUE_INCONNUE, QStringList{fonction, avis}));
    operation->setIssueInconnue(true);
    operation->setEtat(ETAT_ECHEC);
}

// Why a letter is of unknown outcome, as a store keeps it beside its mark
// (AnnexeMagasin's reasons): each code with the words it is told with, kept
// for good. 0, a sending cut before its reply, is the mark's own and never
// written; a code unknown here reads as it.
struct MotifDoute
{
    qint32 code;
    QString (*avis)();
};
inline constexpr qint32 MOTIF_INTERROMPU = 0;
inline QString avisVersionAnterieureDeposeeSansNumero()
{
    return avisVersionAnterieureDeposee();
}
inline constexpr qint32 MOTIF_VERSION_ANTERIEURE_DEPOSEE = 7;
inline constexpr qint32 MOTIF_VERSION_ANTERIEURE_REMISE = 8;
inline constexpr qint32 MOTIF_CORRIGEE_AILLEURS = 10;
inline constexpr qint32 MOTIF_SUPPRIMEE_AILLEURS = 11;
inline constexpr MotifDoute MOTIFS_DOUTE[] = {
    {1, &avisRegistreIssueInconnue},
    {2, &avisAutreProgramme},
    {3, &avisRegistreEndommage},
    {4, &avisRegistreEtatInconnu},
    {5, &avisMagasinEndommage},
    {6, &avisPartageEndommage},
    // The number is told while the session lasts; a store keeps the reason.
    {MOTIF_VERSION_ANTERIEURE_DEPOSEE, &avisVersionAnterieureDeposeeSansNumero},
    {MOTIF_VERSION_ANTERIEURE_REMISE, &avisVersionAnterieureRemise},
    {9, &avisIdentitePartagee},
    // Asked of the record again at each load, but kept so that a row
    // already in doubt keeps its words.
    {MOTIF_CORRIGEE_AILLEURS, &avisCorrigeeAilleurs},
    {MOTIF_SUPPRIMEE_AILLEURS, &avisSupprimeeAilleurs},
    {12, &avisReponseEtrangere},
};

// The code of the reason told in `avis`, if it is one of MOTIFS_DOUTE (the
// words of a version before deposited with its number included).
inline std::optional<qint32> codeDuMotif(const QString& avis)
{
    for (const MotifDoute& motif : MOTIFS_DOUTE)
        if (avis == motif.avis())
            return motif.code;
    static const QString debut = avisVersionAnterieureDeposee(1).section(QStringLiteral(" (n° 1)"), 0, 0);
    static const QString fin = avisVersionAnterieureDeposee(1).section(QStringLiteral(" (n° 1)"), 1);
    if (avis.startsWith(debut + QStringLiteral(" (n° ")) && avis.endsWith(QStringLiteral(")") + fin))
        return MOTIF_VERSION_ANTERIEURE_DEPOSEE;
    return std::nullopt;
}

// The words a row of unknown outcome was shown with, for the same letter
// listed again: its error's, or those of its doubt that an attempt which
// failed since kept after its own (completerAvisEchec).
inline QString avisDe(const Operation* operation)
{
    const ExceptionsQuorvane* erreur = operation->getErreur();
    if (!erreur || erreur->getParametres()->size() < 2)
        return avisIssueInconnue();
    const QString avis = erreur->getParametres()->last();
    if (erreur->getCode() == CodeErreur::DEPOT_ISSUE_INCONNUE || avis == avisRegistreIllisible() || codeDuMotif(avis))
        return avis;
    return avisIssueInconnue();
}

// The words a failed attempt leaves on its row: a whole frame whose reply
// was not read says so; a row in doubt whose attempt never got its frame out
// (the record unreadable, no connection) keeps the words of its doubt,
// which the attempt did not change.
inline void completerAvisEchec(ExceptionsQuorvane* e, const Operation* operation, bool reponseAttendue)
{
    // Its own words say what the letter is; no frame left.
    if (e->getCode() == CodeErreur::DEPOT_LETTRE_ECARTEE)
        return;
    if (reponseAttendue) {
        if (e->getCode() != CodeErreur::DEPOT_ISSUE_INCONNUE)
            e->getParametres()->append(avisIssueInconnue());
    } else if (operation->estIssueInconnue()) {
        e->getParametres()->append(avisDe(operation));
    }
}

inline QString avisDuMotif(qint32 code)
{
    for (const MotifDoute& motif : MOTIFS_DOUTE)
        if (motif.code == code)
            return motif.avis();
    return avisIssueInconnue();
}

// The reason a store keeps for a row of unknown outcome; none when its doubt
// is only that the record could not be read: shown, never written as the
// record's word (the next load asks the record again).
inline std::optional<qint32> motifAGarder(const Operation* operation)
{
    const QString avis = avisDe(operation);
    if (avis == avisRegistreIllisible())
        return std::nullopt;
    return codeDuMotif(avis).value_or(MOTIF_INTERROMPU);
}

// A failed row: the envelope is to send again, the operation failed.
inline void marquerEchec(Operation* operation)
{
    Enveloppe* enveloppe = operation->getEnveloppe();
    if (enveloppe) {
        // A save behind an action may be reading the letter.
        const QMutexLocker lettre(&operation->verrouLettre());
        try {
            enveloppe->ajouterEtat(ETAT_ENVELOPPE_A_ENVOYER, false);
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
    }
    operation->setEtat(ETAT_ECHEC);
}

// A save behind an action runs on a worker under a token of its own (see
// EnregistreurListes): the program's stop cuts it between two records. The
// quit's save, which the program's stop leads to, runs on the interface
// thread under no token and is never cut: it writes whole.
inline bool enregistrementArrete()
{
    const std::shared_ptr<Interruption> jeton = Interruption::courante();
    return jeton && (jeton->estInterrompue() || Interruption::processusArrete());
}

// A letter a load read, as the row its list will take over: made where it
// was read (the load's worker) and handed to `destination`, the lists'
// thread, which lists and frees the rows. Each is a thread object: ten
// thousand made on the lists' thread held the window for a tenth of a second
// and more.
inline std::unique_ptr<Operation> operationLue(Session* session, std::unique_ptr<Enveloppe> enveloppe, int etat,
                                               QThread* destination)
{
    auto operation = std::make_unique<Operation>(session, std::move(enveloppe), etat);
    operation->moveToThread(destination);
    return operation;
}

// Letters made from now on in this process carry the generation of the
// user's record of the deposits (see IdentiteLettre::nouvelle).
void installerSourceGeneration();

} // namespace session_interne

// What a save of the preparations writes, taken from the list on the
// session's thread, which owns it; written then on any thread. The letters
// it names are not freed until it has ended (enregistrerApresAction), or the
// list is left alone meanwhile (the quit, a move); each letter is read under
// its lock (Operation::verrouLettre).
struct Session::PreparationsAEcrire
{
    // The store goes, rather than being written (its letters are not kept
    // between sessions).
    bool supprimer = false;
    struct Lettre
    {
        const Operation* operation = nullptr;
        Enveloppe* enveloppe = nullptr;
        IdentiteLettre identite;
        bool incertaine = false;
        // Why, when it is (see motifAGarder).
        qint32 motif = session_interne::MOTIF_INTERROMPU;
        // Sent since the login: written with the operator's number, read
        // with the letter (a sending may be numbering it when this is taken).
        bool deposee = false;
        // The identities it had before the user changed it.
        QList<IdentiteLettre> anterieures;
    };
    QList<Lettre> lettres;
};

// What a read of the preparations file found, each letter already in its
// row's operation: the session's own thread then lists them, the models
// being its own.
struct Session::LecturePreparations
{
    std::shared_ptr<FichierTenu> fichier;
    std::vector<std::unique_ptr<Operation>> operations;
    // Read whole; otherwise `erreur` tells why, and what came before the
    // damage was read all the same.
    bool entiere = false;
    QString erreur;
    std::optional<AnnexeMagasin> annexe;
    // What the record of the deposits says of each letter ("may be at the
    // operator" for each when it could not be read).
    QList<RegistreDepots::Constat> constats;
    // The rows that shared an identity, and what the record says of it.
    IdentitesRepetees repetees;
    QList<RegistreDepots::Constat> constatsRepetees;
};

// The same for the contacts: their records as the store holds them, written
// on the lists' thread when taken (a few hundred bytes a contact), so that
// the address book may change, and free them, while the file is written.
struct Session::ContactsAEcrire
{
    bool sauver = false;
    qint32 nombre = 0;
    QByteArray octets;
    // The same, one record a contact (see FusionContacts).
    QList<QByteArray> fiches;
};

// What a merge of the preparations read and chose: the other program's file,
// held while its letters are written, and the letters of both to write.
struct Session::FusionLettres
{
    LecturePreparations lecture;
    PreparationsAEcrire aEcrire;
    // The session's letters the other program took away (deleted, replaced,
    // or sent and left out), and those the record keeps out: out of the list.
    PreparationsAEcrire tenues;
    QSet<const Operation*> retirees;
    // Ranks in lecture.operations of the other program's letters to list.
    QList<qsizetype> nouvelles;
};

// The identities of these letters (see FusionPreparations::lues).
inline QSet<IdentiteLettre> identitesDe(const QList<Operation*>& operations)
{
    QSet<IdentiteLettre> identites;
    identites.reserve(operations.size());
    for (const Operation* operation : operations)
        if (operation && operation->getEnveloppe())
            identites.insert(operation->getEnveloppe()->getIdentite());
    return identites;
}

// A contact's record as the store holds it.
inline QByteArray ficheContact(Profil& contact)
{
    QByteArray fiche;
    // Room for a usual contact: the stream's buffer would otherwise grow
    // the array to the exact size at each field. Kept at its size: the
    // merges hold every record the session read.
    fiche.reserve(512);
    {
        QDataStream flux(&fiche, QIODevice::WriteOnly);
        flux << contact;
    }
    fiche.squeeze();
    return fiche;
}

// What a read of the pickup folder found, each letter already in its row's
// operation: the session's own thread then marks the stores and lists the
// letters, the models being its own.
struct Session::LectureReceptions
{
    bool listee = false;
    bool interrompue = false;
    std::vector<std::unique_ptr<Operation>> lues;
    // The file each of `lues` was read from, index for index.
    QStringList cheminsLues;
    // Index for index too: the record holds that letter deleted or
    // extracted (read on the worker, never on the window's thread).
    std::vector<bool> parties;
    // Each letter's file as read, by its absolute path: the table the
    // session marks its stores in, built here for ten thousand of them.
    QHash<QString, EmpreinteMagasin> fichiersLus;
    QStringList illisibles;
    QStringList endommagees;
};
