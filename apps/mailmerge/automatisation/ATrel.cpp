/*
 * Runs one automation request. traiter resets the answer and the session, reads the service
 * number, calls that service and turns any exception into a coded error. terminerReponse then
 * writes a final "reponse" element and either drops or keeps the deposited letter's record,
 * depending on whether the whole answer reached the disk. Every write to the answer file goes
 * through ecrireSousBalise, which keeps the first reason a write failed in m_reponseNonEcrite. The
 * remaining helpers set the session's user and authentication, prepare the output file and
 * folders, and build status elements.
 */
#include "ATrel.h"

#include "InfosErreur.h"
#include "InfosOperation.h"
#include "ParserMetier.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"
#include "outils/OutilsXml.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <openssl/pkcs7.h>

#include <cstdio>
#include <exception>
#include <utility>

using namespace ClesAutomatisation;

namespace
{
// traiter compares the number from parserService against these values. A number not listed here
// runs no service and still gets a final answer.
enum Service {
    SIGNER_ET_ENVOYER = 0,
    RELEVER_ABONNE = 1,
    RELEVER_INVITE = 2,
    SIGNER_RECOMMANDE_ABONNE = 3,
    SIGNER_LOT_RECOMMANDES_ABONNE = 4,
    SIGNER_RECOMMANDE_INVITE = 5,
    REFUSER_RECOMMANDE_ABONNE = 6,
    REFUSER_RECOMMANDE_INVITE = 7,
    GENERER_EMPREINTE_DOCUMENT = 8,
    ENVOYER_ENVELOPPE_T_RETOUR = 9,
    AJOUTER_PREPARATION_PARTAGEE = 10,
    INSCRIRE_DESTINATAIRE = 11,
    SIGNER_ET_ENVOYER_LETTRE_INTEROPERABLE = 12,
};

// What a certificate file signs to prove itself before the authentication:
// any fixed text does.
const QByteArray TEXTE_AUTHENTIFICATION("ATrel");

// An interactive run keeps this name, because only a non-interactive run calls initFichierSortie.
const QString NOM_SORTIE_DEFAUT = QStringLiteral("sortieErreur.xml");

// "traces_activer" switches the process's trace for one run; the switch the
// program had comes back when the run ends, however it ends.
class EtatTrace
{
public:
    // Captures the switch at construction, so it must be made before the run changes it.
    EtatTrace() : m_actif(Trace::estActive()) {}
    ~EtatTrace() { Trace::setActive(m_actif); }
    EtatTrace(const EtatTrace&) = delete;
    EtatTrace& operator=(const EtatTrace&) = delete;

private:
    const bool m_actif;
};

void effacer(QByteArray& secret)
{
    // The bytes are overwritten before the clear, so the secret does not stay in freed memory.
    effacerMemoire(secret.data(), std::size_t(secret.size()));
    secret.clear();
}
} // namespace

ATrel::ATrel()
    : m_expediteurVide(std::make_unique<Profil>()),
      m_session(std::make_unique<Session>(true)),
      m_fichierSortie(NOM_SORTIE_DEFAUT),
      m_repertoireReleve(QStringLiteral("."))
{
}

ATrel::~ATrel() = default;

int ATrel::traiter(const CarteParametres& arguments, bool interactif)
{
    // Per-run state is reset: an earlier run's answer, its missing-part reason and its deposit
    // flag do not carry over.
    m_reponse = QDomDocument();
    m_reponseNonEcrite.clear();
    m_lettreDeposee = false;
    InfosErreur erreur;
    quint64 numero = 0;
    m_arguments = arguments;
    // Built before Trace::setActive below, so the destructor restores the earlier switch.
    const EtatTrace etatTrace;
    // A run starts from a session without user: what a run that failed
    // midway left there (its preparation, its receptions, a subscriber) must
    // not be sent or reported by this one.
    m_session->reinitialiser();

    // Stays -1 if parsing fails before the service is known, and is passed to nomService that way.
    int service = -1;
    try {
        // The inner block turns any std::exception into a CRITIQUE error, so the outer block
        // handles a single kind of exception.
        try {
            Trace::setActive(ParserMetier::parserTracesActiver(m_arguments));
            // Only non-interactive runs pick and check an output file.
            if (!interactif)
                initFichierSortie();
            service = ParserMetier::parserService(m_arguments);
            switch (service) {
            case SIGNER_ET_ENVOYER:
                signerEtEnvoyer(erreur, numero, Enveloppe::LETTRE);
                break;
            case SIGNER_ET_ENVOYER_LETTRE_INTEROPERABLE:
                signerEtEnvoyer(erreur, numero, Enveloppe::LETTRE_INTEROPERABLE);
                break;
            case RELEVER_ABONNE:
                releverAbonne(erreur, false, false);
                break;
            case SIGNER_RECOMMANDE_ABONNE:
                releverAbonne(erreur, true, true);
                break;
            case SIGNER_LOT_RECOMMANDES_ABONNE:
                releverAbonne(erreur, true, false);
                break;
            case RELEVER_INVITE:
                releverInvite(false);
                break;
            case SIGNER_RECOMMANDE_INVITE:
                releverInvite(true);
                break;
            case REFUSER_RECOMMANDE_ABONNE:
                refuserRecommandeAbonne();
                break;
            case REFUSER_RECOMMANDE_INVITE:
                refuserRecommandeInvite();
                break;
            case GENERER_EMPREINTE_DOCUMENT:
                genererEmpreinteDocument();
                break;
            case ENVOYER_ENVELOPPE_T_RETOUR:
                signerEtEnvoyerPrepaye(numero);
                break;
            case AJOUTER_PREPARATION_PARTAGEE:
                ajouterPreparationPartagee();
                // Returns at once, so this service writes no final "reponse" element and skips
                // terminerReponse.
                return 0;
            case INSCRIRE_DESTINATAIRE:
                inscrireDestinataire();
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            // Only coded errors leave a run: the caller runs it from a slot.
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                         QStringList{QStringLiteral("ATrel::traiter"), QString::fromLocal8Bit(e.what())});
        }
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer("ATrel::traiter - ExceptionsQuorvane");
        // Interactive runs rethrow the pointer to the caller. Other runs record the error, delete
        // the exception and still answer.
        if (interactif)
            throw;
        erreur.setErreur(e->getCode(), ExceptionsQuorvane::getNomCode(e->getCode()), e->getMessageAutomatisation());
        delete e;
    }

    return terminerReponse(erreur, service, numero, interactif);
}

int ATrel::terminerReponse(const InfosErreur& erreurDuService, int service, quint64 numero, bool interactif)
{
    // A part of the answer already missing: its last element says so too,
    // should it be written.
    InfosErreur erreur = erreurDuService;
    if (!m_reponseNonEcrite.isEmpty()) {
        const ExceptionsQuorvane manque(CodeErreur::FICHIER_ECRIRE, QStringList{m_fichierSortie, m_reponseNonEcrite});
        erreur.setErreur(manque.getCode(), ExceptionsQuorvane::getNomCode(manque.getCode()), manque.getMessageAutomatisation());
    }
    InfosOperation resultat;
    resultat.setServiceEtDate(ParserMetier::nomService(service), QDateTime::currentDateTime());
    resultat.setNumero(numero);
    resultat.setErreur(erreur);
    // Read before the final write, because a failed final write would also set m_reponseNonEcrite.
    // Success needs that write and no earlier missing part.
    const bool entiere = m_reponseNonEcrite.isEmpty();
    if (ecrireDansReponse(resultat.toXml(reponse(), QStringLiteral("reponse"))) && entiere) {
        // The answer on the disk now holds the deposit: the same input given
        // again on purpose is a letter sent again.
        retirerLettreRepondue();
        // The subscriber flag is cleared on every path that leaves this method.
        m_session->setAbonne(false);
        return erreur.getIdErreur();
    }

    // The caller has no answer: the letter's record stays, so that the same
    // input given again deposits nothing and answers the letter's number.
    const bool deposee = std::exchange(m_lettreDeposee, false);
    if (deposee)
        m_session->reinitialiser();
    m_session->setAbonne(false);
    const ExceptionsQuorvane echec(CodeErreur::FICHIER_ECRIRE, QStringList{m_fichierSortie, m_reponseNonEcrite});
    Trace::tracer(QStringLiteral("ATrel::traiter - reponse non ecrite : ") + echec.getMessageTexte() + QStringLiteral(" - ")
                  + m_reponseNonEcrite);
    // Interactive callers get the failure as a thrown FICHIER_ECRIRE instead of the stderr line.
    if (interactif)
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{m_fichierSortie, QStringLiteral("ATrel::traiter"), m_reponseNonEcrite});
    QString ligne = QStringLiteral("Zomek, automatisation : réponse non écrite, erreur ") + QString::number(echec.getCode())
                    + QStringLiteral(" : ") + echec.getMessageTexte() + QStringLiteral(" (") + m_reponseNonEcrite
                    + QStringLiteral(").");
    if (deposee)
        ligne += QStringLiteral(" La lettre n° ") + QString::number(numero)
                 + QStringLiteral(" est déposée : la même entrée donnée de nouveau ne la dépose pas une seconde fois"
                                  " et donne sa réponse.");
    // With no answer file, the failure and the letter's number are written to stderr in UTF-8,
    // flushed at once.
    const QByteArray octets = ligne.toUtf8() + '\n';
    std::fwrite(octets.constData(), 1, std::size_t(octets.size()), stderr);
    std::fflush(stderr);
    // The exit code is FICHIER_ECRIRE, not the service's own error.
    return echec.getCode();
}

// ---------------------------------------------------------------------------
// Session, folders, authentication
// ---------------------------------------------------------------------------

void ATrel::initFichierSortie()
{
    const QString nom = ParserMetier::parserFichierSortie(m_arguments);
    // An existing file is refused, so a run never writes into an answer that is already on the
    // disk.
    if (QFileInfo::exists(nom))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{nom, QStringLiteral("ATrel::initFichierSortie"),
                                                 QStringLiteral("Le fichier de sortie ") + nom
                                                     + QStringLiteral(" existe deja")});
    m_fichierSortie = nom;
}

void ATrel::definirUtilisateur(const QString& login, const QString& empreinte)
{
    QByteArray octets = empreinte.toUtf8();
    // The password's UTF-8 bytes are wiped on both paths, including after an exception, which is
    // then rethrown.
    try {
        m_session->setUtilisateur(login, octets.constData(), false);
    } catch (...) {
        effacer(octets);
        throw;
    }
    effacer(octets);
}

void ATrel::initSessionAbonne()
{
    const QString login = ParserMetier::parserParametresIdentifiantSession(m_arguments);
    definirUtilisateur(login, ParserMetier::parserParametresMotDePasseSession(m_arguments));
    // Receptions are saved under "qvdocs_temp" in the pickup folder. The pickup folder should be
    // set before this call, or the current folder is used.
    m_session->setAbonne(true);
    m_session->setSauverReceptions(true);
    m_session->setEmplacementSauvegarde(m_repertoireReleve.absolutePath() + QStringLiteral("/qvdocs_temp"));
}

void ATrel::initRepertoireReleve(const QString& repertoire)
{
    // An empty name means the current folder. A given name first loses its forbidden characters.
    m_repertoireReleve = QDir(repertoire.isEmpty() ? QStringLiteral(".") : supprimerCaracteresInterdits(repertoire));
    const QString chemin = m_repertoireReleve.absolutePath();
    // The folder is created, with its parents, only when it is missing. Either check failing ends
    // the run.
    if (!m_repertoireReleve.exists() && !QDir().mkpath(chemin))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{chemin, QStringLiteral("ATrel::initRepertoireReleve"),
                                                 QStringLiteral("Le repertoire de releves ") + chemin
                                                     + QStringLiteral(" n'a pas pu etre cree")});
}

QDir ATrel::creerRepertoireExtraction(const QString& nom)
{
    const QString parent = supprimerCaracteresInterdits(m_repertoireReleve.absolutePath());
    const QString nomDossier = supprimerCaracteresInterdits(nom);
    // A real folder inside the pickup folder: an entry in the way (a link to
    // a folder elsewhere above all) leaves the letter a numbered folder.
    QString chemin;
    // Seen by an earlier letter of the run and gone with its disk since:
    // nothing made beneath its mount point.
    m_session->exigerExtractionAccessible(parent);
    // Both a failed mkpath and an empty result from creerSousDossierReel leave chemin empty, which
    // ends the run.
    if (QDir().mkpath(parent))
        chemin = creerSousDossierReel(parent, nomDossier);
    if (chemin.isEmpty())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{QStringLiteral("ATrel::creerRepertoireExtraction"),
                                                 QStringLiteral("Le repertoire d'extraction ") + parent
                                                     + QLatin1Char('/') + nomDossier
                                                     + QStringLiteral(" n'a pas pu etre cree")});
    const QDir dossier(chemin);
    Trace::tracer(QStringLiteral("Répertoire d'extraction créé: ") + dossier.absolutePath());
    return dossier;
}

void ATrel::authentifier(Enveloppe* enveloppe, QString& certificat, QByteArray& motDePasse)
{
    // Both outputs are cleared first. Only the software-certificate branch fills them again.
    certificat.clear();
    effacer(motDePasse);
    const QString code = ParserMetier::parserCodeSession(m_arguments);
    // The methods are tried in order: one-time code, then origin proof, then certificate file. The
    // first one given wins.
    if (!code.isEmpty()) {
        m_session->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
        m_session->demanderAuthentificationOTP(code, 0);
        return;
    }

    const QString preuve = ParserMetier::parserPreuveOrigine(m_arguments);
    if (!preuve.isEmpty()) {
        const QByteArray pem = OpenSSLFactory::formaterPKCS7PEM(preuve).toLatin1();
        m_session->setMethodeSignature(SIGNATURE_PKCS7);
        std::unique_ptr<PKCS7, decltype(&PKCS7_free)> pkcs7(OpenSSLFactory::PKCS7FromChar(pem.constData(), int(pem.size())),
                                                           PKCS7_free);
        if (enveloppe != nullptr)
            enveloppe->ajouterPreuve(Preuve::ORIGINE, PKCS7_dup(pkcs7.get()));
        m_session->demanderAuthentificationCertificat(pkcs7.get(), 0);
        return;
    }

    m_session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    certificat = ParserMetier::parserParametresFichierCertificat(m_arguments);
    motDePasse = ParserMetier::parserParametresMotDePasseCertificat(m_arguments).toUtf8();
    // The certificate file signs the fixed TEXTE_AUTHENTIFICATION, and that signature is what
    // authenticates.
    QBuffer texte;
    texte.setData(TEXTE_AUTHENTIFICATION);
    QFile fichier(certificat);
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> pkcs7(
        OpenSSLFactory::signerAvecFichierCertificat(&texte, &fichier, motDePasse.constData()), PKCS7_free);
    m_session->demanderAuthentificationCertificat(pkcs7.get(), 0);
}

// ---------------------------------------------------------------------------
// Response
// ---------------------------------------------------------------------------

QDomDocument* ATrel::reponse()
{
    return &m_reponse;
}

QDomElement ATrel::creerElement(const QString& nom)
{
    return m_reponse.createElement(nom);
}

QDomElement ATrel::statut(const InfosErreur& erreur)
{
    InfosOperation etape;
    etape.setDate(QDateTime::currentDateTime());
    etape.setErreur(erreur);
    // A "statut" element carrying the current date and the given error.
    return etape.toXml(reponse(), QStringLiteral("statut"));
}

QDomElement ATrel::statut(int code, const QString& message)
{
    InfosErreur erreur;
    // Code 0 leaves the error unset, which the status reports as success.
    if (code != 0)
        erreur.setErreur(code, ExceptionsQuorvane::getNomCode(code), message);
    return statut(erreur);
}

QDomElement ATrel::statut(const ExceptionsQuorvane* exception)
{
    return statut(exception->getCode(), exception->getMessageAutomatisation());
}

bool ATrel::ecrireDansReponse(const QDomNode& noeud)
{
    // Appends the node under the answer's root element, RACINE_XML.
    return ecrireSousBalise(RACINE_XML, {noeud});
}

bool ATrel::ecrireDansListeReponse(const QList<QDomNode>& noeuds)
{
    return ecrireSousBalise(QStringLiteral("liste-enveloppes"), noeuds);
}

bool ATrel::ecrireSousBalise(const QString& balise, const QList<QDomNode>& noeuds)
{
    QString raison;
    if (ecrireDansReponseXml(m_fichierSortie, balise, noeuds, &raison))
        return true;
    // Only the first failure's reason is kept, so terminerReponse reports the earliest missing
    // part.
    if (m_reponseNonEcrite.isEmpty())
        m_reponseNonEcrite = raison;
    return false;
}
