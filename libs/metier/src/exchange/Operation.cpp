#include "exchange/Operation.h"

#include "exchange/CauseEcriture.h"
#include "exchange/ConnexionClient.h"
#include "exchange/Echange.h"
#include "exchange/EmpreinteMagasin.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "exchange/SuiviOperation.h"
#include "exchange/ValidationMagasin.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/EmpreinteLettreRecue.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/DossierEtabli.h"
#include "outils/DossierMobile.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FichierTenu.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <openssl/pkcs7.h>

namespace {

// Envelope state types this class tests.
constexpr int ETAT_A_ENVOYER = 10;
constexpr int ETAT_EN_ATTENTE = 20;
constexpr int ETAT_A_SIGNER = 60;
constexpr int ETAT_RELEVEE = 80;
constexpr int ETAT_NON_SIGNEE = 560;

// The received envelope is written aside and renamed over its file only once
// whole: a full disk or a crash in between leaves no short or empty envelope
// file (which the next load would take for a damaged one), and a file of
// that name already there stays as it was.
ValidationMagasin ecrireEnveloppe(Enveloppe& enveloppe, const QString& chemin)
{
    return ValidationMagasin::ecrire(
        chemin, QStringLiteral("Operation::run"), CodeErreur::FICHIER_OUVRIR, CodeErreur::FICHIER_ECRIRE,
        [&](QIODevice& fichier) {
            QDataStream flux(&fichier);
            try {
                flux << enveloppe;
            } catch (ExceptionsQuorvane* e) {
                if (e->getCode() != CodeErreur::FICHIER_ECRIRE)
                    throw;
                // A content copied short: the write error names the envelope's file.
                const QStringList detail = *e->getParametres();
                delete e;
                throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                             QStringList{chemin, QStringLiteral("Operation::run")} + detail);
            }
            return flux.status() == QDataStream::Ok;
        });
}

} // namespace

Operation::Operation(Session* session)
    : m_adresse(new QString), m_texte(new QString), m_session(session), m_interruption(std::make_shared<Interruption>()),
      m_suivi(std::make_shared<SuiviOperation>(m_interruption))
{
    notifierModeles();
}

Operation::Operation(Session* session, std::unique_ptr<Enveloppe> enveloppe, int etat)
    : m_etat(etat), m_enveloppe(enveloppe.release()), m_adresse(new QString), m_texte(new QString), m_session(session),
      m_interruption(std::make_shared<Interruption>()), m_suivi(std::make_shared<SuiviOperation>(m_interruption))
{
}

Operation::~Operation()
{
    // m_connexion is never this operation's to free: its own connections go
    // with m_connexionsPropres, and a lent one with the sending that lent it.
    delete m_enveloppe;
    m_enveloppesRetirees.clear();
    delete m_adresse;
    delete m_texte;
    delete m_erreur;
    PKCS7_free(m_arSigne);
}

void Operation::lancer(qint64 numero, const QString& adresse, int etatAttendu, const QString& texte)
{
    {
        QMutexLocker verrou(&m_verrou);
        m_numero = numero;
        *m_adresse = adresse;
        m_etatAttendu = etatAttendu;
        *m_texte = texte;
    }
    m_refus = false;
    m_accuse = false;
    m_echecAccuse = EchecAccuse::Aucun;
    m_interruption->reinitialiser();
    m_suivi->commencer();
    start(QThread::InheritPriority);
}

void Operation::localiser(qint64 numero, const QString& adresse, int etatAttendu, const QString& texte)
{
    if (isRunning())
        return;
    {
        QMutexLocker verrou(&m_verrou);
        m_numero = numero;
        if (m_adresse == nullptr)
            m_adresse = new QString;
        *m_adresse = adresse;
        if (m_texte == nullptr)
            m_texte = new QString;
        *m_texte = texte;
        m_etatAttendu = etatAttendu;
    }
    notifierModeles();
}

void Operation::interrompre()
{
    m_interruption->interrompre();
}

int Operation::etatCourant(const Enveloppe* enveloppe)
{
    return enveloppe->getEtatCourant()->getType();
}

// The checks shared by relever and refuser, with the caller's name in the
// parameters.
void Operation::verifierAvantAccuse(const char* fonction)
{
    const QString nom = QString::fromLatin1(fonction);
    if (isRunning())
        throw new ExceptionsQuorvane(CodeErreur::SERVICE_OPERATION_EN_COURS, QStringList{nom + QStringLiteral(" - isRunning")});
    if (estAccusable())
        return;
    int code = CodeErreur::PROTOCOLE_RELEVE;
    if (m_etatAttendu == ETAT_NON_SIGNEE)
        code = CodeErreur::NON_SIGNEE;
    else if (m_etatAttendu == ETAT_RELEVEE)
        code = CodeErreur::PLI_DEJA_RELEVE;
    throw new ExceptionsQuorvane(code, QStringList{nom + QStringLiteral(" - l'etat de l'enveloppe n'est pas a signer")});
}

void Operation::relever(PKCS7* arSigne)
{
    // Handed over in every case: refused, the acknowledgement is freed here
    // (the session's caller drops the error and would leak it).
    try {
        verifierAvantAccuse("Operation::relever");
    } catch (...) {
        if (arSigne != getArSigne())
            PKCS7_free(arSigne);
        throw;
    }
    {
        QMutexLocker verrou(&m_verrou);
        if (m_arSigne != arSigne)
            PKCS7_free(m_arSigne);
        m_arSigne = arSigne;
    }
    m_refus = false;
    m_accuse = true;
    m_echecAccuse = EchecAccuse::Aucun;
    m_interruption->reinitialiser();
    m_suivi->commencer();
    start(QThread::InheritPriority);
}

void Operation::refuser()
{
    verifierAvantAccuse("Operation::refuser");
    {
        QMutexLocker verrou(&m_verrou);
        PKCS7_free(m_arSigne);
        m_arSigne = nullptr;
    }
    m_refus = true;
    m_accuse = true;
    m_echecAccuse = EchecAccuse::Aucun;
    m_interruption->reinitialiser();
    m_suivi->commencer();
    start(QThread::InheritPriority);
}

double Operation::getProgression() const
{
    const int etat = m_etat;
    if (etat != EN_COURS)
        return etat;
    QMutexLocker verrou(&m_verrou);
    if (m_connexion == nullptr)
        return etat;
    const double pourcentage = m_connexion->getProgression();
    return pourcentage < 0.0 ? double(PAS_COMMENCE) : pourcentage;
}

bool Operation::estASigner() const
{
    if (getProgression() != REUSSI)
        return false;
    const Enveloppe* enveloppe = getEnveloppe();
    return enveloppe != nullptr && etatCourant(enveloppe) == ETAT_A_SIGNER;
}

bool Operation::estAccusable() const
{
    const Enveloppe* enveloppe = getEnveloppe();
    return m_etatAttendu == ETAT_A_SIGNER && enveloppe != nullptr && etatCourant(enveloppe) == ETAT_A_SIGNER;
}

bool Operation::attendDepuisSonFichier() const
{
    try {
        return estASigner() && !estAccusable();
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return false;
    }
}

bool Operation::estASignerSansErreur(const Operation& operation)
{
    try {
        return operation.estASigner();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return false;
}

bool Operation::estRelevee() const
{
    if (getProgression() != REUSSI)
        return false;
    const Enveloppe* enveloppe = getEnveloppe();
    return enveloppe != nullptr && etatCourant(enveloppe) == ETAT_RELEVEE;
}

bool Operation::estAEnvoyer() const
{
    const Enveloppe* enveloppe = getEnveloppe();
    if (enveloppe == nullptr)
        return false;
    int etat = 0;
    try {
        etat = etatCourant(enveloppe);
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return false;
    }
    if (etat != ETAT_A_ENVOYER && etat != ETAT_EN_ATTENTE)
        return false;
    if (m_issueInconnue)
        return false;
    const double progression = getProgression();
    return progression == PAS_COMMENCE || progression == ECHEC;
}

bool Operation::estNonTerminee() const
{
    const double progression = getProgression();
    return progression >= 0.0 || progression == EN_COURS || progression == PAS_COMMENCE;
}

QString Operation::etatToString(int etat)
{
    switch (etat) {
    case PAS_COMMENCE: return QStringLiteral("PAS_COMMENCE");
    case ECHEC: return QStringLiteral("ECHEC");
    case REUSSI: return QStringLiteral("REUSSI");
    case EN_COURS: return QStringLiteral("EN_COURS");
    default: return QStringLiteral("etat transfert inconnu !");
    }
}

ConnexionClient* Operation::getConnexion() const
{
    QMutexLocker verrou(&m_verrou);
    return m_connexion;
}

Enveloppe* Operation::getEnveloppe() const
{
    QMutexLocker verrou(&m_verrou);
    return m_enveloppe;
}

QString Operation::getAdresse() const
{
    QMutexLocker verrou(&m_verrou);
    return m_adresse ? *m_adresse : QString();
}

QString Operation::getTexte() const
{
    QMutexLocker verrou(&m_verrou);
    return m_texte ? *m_texte : QString();
}

PKCS7* Operation::getArSigne() const
{
    QMutexLocker verrou(&m_verrou);
    return m_arSigne;
}

ExceptionsQuorvane* Operation::getErreur() const
{
    QMutexLocker verrou(&m_verrou);
    return m_erreur;
}

QString Operation::nomFichierRecue() const
{
    return nomFichierRecue(
        ConfigurationQuorvane::getParametre(ClesConfiguration::EXTENSIONS_ENVELOPPE, CONFIGURATION_SYSTEME));
}

QString Operation::nomFichierRecue(const QString& extension) const
{
    QMutexLocker verrou(&m_verrou);
    if (!m_nomFichierRecue.isEmpty())
        return m_nomFichierRecue;
    return m_enveloppe != nullptr ? m_enveloppe->getNomFichier(extension) : QString();
}

void Operation::setNomFichierRecue(const QString& nom)
{
    QMutexLocker verrou(&m_verrou);
    m_nomFichierRecue = nom;
}

QByteArray Operation::empreinteRecue() const
{
    QMutexLocker verrou(&m_verrou);
    if (m_empreinteRecue.isEmpty() && m_enveloppe != nullptr)
        m_empreinteRecue = EmpreinteLettreRecue::calculer(*m_enveloppe);
    return m_empreinteRecue;
}

void Operation::setEmpreinteRecue(const QByteArray& empreinte)
{
    QMutexLocker verrou(&m_verrou);
    m_empreinteRecue = empreinte;
}

void Operation::setEnveloppe(Enveloppe* enveloppe, bool depuisFichiers)
{
    QMutexLocker verrou(&m_verrou);
    m_enveloppe = enveloppe;
    m_depuisFichiers = depuisFichiers;
}

void Operation::setPartagee(bool partagee)
{
    m_partagee = partagee;
}

Operation::ConnexionPretee::ConnexionPretee(Operation& operation, ConnexionClient& connexion)
    : m_operation(operation), m_connexion(connexion)
{
    {
        QMutexLocker verrou(&m_operation.m_verrou);
        m_operation.m_connexion = &m_connexion;
    }
    m_operation.m_etat = EN_COURS;
    m_operation.notifierModeles();
}

Operation::ConnexionPretee::~ConnexionPretee()
{
    // Once the lock is let go, no reader of the row's progress holds it.
    QMutexLocker verrou(&m_operation.m_verrou);
    if (m_operation.m_connexion == &m_connexion)
        m_operation.m_connexion = nullptr;
}

void Operation::setEtat(int etat)
{
    m_etat = etat;
    notifierModeles();
}

// The operation owns the error from here on. A previous one is kept until the
// destructor rather than leaked (the screens may still show it).
void Operation::setErreur(ExceptionsQuorvane* erreur)
{
    QMutexLocker verrou(&m_verrou);
    if (m_erreur != nullptr && m_erreur != erreur)
        m_erreursRetirees.emplace_back(m_erreur);
    m_erreur = erreur;
}

void Operation::setIssueInconnue(bool inconnue)
{
    m_issueInconnue = inconnue;
    notifierModeles();
}

void Operation::notifierModeles()
{
    if (m_session == nullptr)
        return;
    if (ModelListeOperation* receptions = m_session->getReceptions())
        receptions->progressionModifiee();
    if (ModelListeOperation* preparations = m_session->getPreparations())
        preparations->progressionModifiee();
}

void Operation::retirer(Enveloppe* enveloppe)
{
    if (enveloppe != nullptr)
        m_enveloppesRetirees.emplace_back(enveloppe);
}

void Operation::retirer(ExceptionsQuorvane* erreur)
{
    if (erreur != nullptr)
        m_erreursRetirees.emplace_back(erreur);
}

void Operation::run()
{
    const Interruption::Portee interruptible(m_interruption);
    QString aSupprimer;
    Deroulement deroulement;
    try {
        echanger(aSupprimer, deroulement);
    } catch (ExceptionsQuorvane* e) {
        m_etat = ECHEC;
        {
            QMutexLocker verrou(&m_verrou);
            retirer(m_erreur);
            m_erreur = e;
        }
        notifierModeles();
    } catch (const std::exception& e) {
        m_etat = ECHEC;
        Trace::tracer("std::exception Operation::run");
        const char* texte = e.what();
        Trace::tracer(texte != nullptr && *texte != '\0' ? texte : "Unknown exception");
    } catch (...) {
        m_etat = ECHEC;
        Trace::tracer("Exception ... Operation::run");
    }

    if (!aSupprimer.isEmpty()) {
        // Only as this session read or wrote it: another program may have
        // written that letter's state again meanwhile. In the pickup folder
        // as it is now: another program may have moved the save folder.
        try {
            m_session->ecrireDansSauvegarde([this, &aSupprimer]() {
                const QString chemin = m_session->getRepertoireReleve() + u'/' + aSupprimer;
                if (QFile::exists(chemin))
                    m_session->supprimerFichierReception(chemin);
                else
                    Trace::tracer(QStringLiteral("impossible de trouver l'enveloppe vide à supprimer : ") + chemin);
            });
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
            Trace::tracer("Operation::run - suppression de l'etat precedent en echec");
        }
    }

    if (m_etat == ECHEC) {
        if (deroulement.accuse)
            garderApresAccuseEnEchec(deroulement);
        else
            terminerEnEchec();
    }
    // Last: a waiter may see the operation freed from here on.
    m_suivi->terminer(m_etat == REUSSI && m_echecAccuse == EchecAccuse::Aucun);
}

void Operation::echanger(QString& aSupprimer, Deroulement& deroulement)
{
    // The previous state's file is the letter's only local copy while the
    // exchange is under way: it is handed to run() for removal only once the
    // server's answer is settled here (the new state's file whole, or the
    // refusal acknowledged). A full disk or a cut connection keeps it. Its
    // name only: the save folder may move meanwhile.
    QString precedent;
    // The letter received was already whole in its file (handed out again).
    bool retrouvee = false;
    // 1-2. The request: pickup, or the acknowledgement of an envelope this
    // operation has already picked up.
    // Owned here until the request takes it: the pickup's confirmation asked
    // below may throw.
    auto charge = std::make_unique<QBuffer>();
    charge->open(QIODevice::WriteOnly);
    int type = CS_RELEVE;
    {
        QDataStream flux(charge.get());
        flux << qint64(m_numero) << qint32(m_etatAttendu) << getTexte();

        Enveloppe* enveloppe = getEnveloppe();
        // A letter read from its file that a pickup gave its location has no
        // connection yet: asked to sign or refuse, it is the acknowledgement.
        if (m_etatAttendu == ETAT_A_SIGNER && enveloppe != nullptr && (getConnexion() != nullptr || m_accuse)
            && m_etat == REUSSI && m_session != nullptr) {
            // Signed or refused once, and only once the operator had the
            // pickup's confirmation: a signature of a letter it still holds
            // to pick up would be refused, or lost.
            deroulement.accuse = true;
            if (m_accuse)
                m_session->assurerReleveConfirmee(qint64(m_numero), getAdresse(), m_etatAttendu, getTexte(),
                                                  empreinteRecue());
            precedent = nomFichierRecue();
            setEtat(PAS_COMMENCE);
            if (m_refus) {
                type = CS_AR_REFUSE;
            } else {
                type = CS_AR_SIGNE;
                flux << getArSigne();
                flux << m_session->getJeton();
            }
        }
    }
    charge->close();
    std::unique_ptr<Echange> demande(new Echange(type, charge.release()));

    // 4. A connection of our own, owned here until the operation keeps it:
    // a failure to connect or to send must not leak it.
    auto connexion = std::make_unique<ConnexionClient>();
    if (ModelListeOperation* receptions = m_session != nullptr ? m_session->getReceptions() : nullptr)
        connexion->ajouterListener(receptions);
    try {
        connexion->connecter(getAdresse(), true);
    } catch (ExceptionsOpenSSL* e) {
        delete e;
        throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_RELEVE,
                                     QStringList{QStringLiteral("Operation::run - Le serveur de depot n'est plus accessible")});
    }

    // 5-6.
    connexion->envoyer(demande.get());
    deroulement.trameEnvoyee = true;
    {
        QMutexLocker verrou(&m_verrou);
        m_connexion = connexion.get();
        m_connexionsPropres.push_back(std::move(connexion));
    }
    m_etat = EN_COURS;
    notifierModeles();
    std::unique_ptr<Echange> reponse(getConnexion()->recevoir());

    const QStringList parametres{QStringLiteral("Erreur de transfert de l'enveloppe No ") + QString::number(qint64(m_numero))};
    const int typeReponse = reponse ? reponse->getType() : -1;

    // 7. A refusal acknowledged. Only a refusal of an envelope this operation
    // holds is: a 213 in reply to a pickup or a signature answers no
    // request of theirs.
    Enveloppe* enveloppe = getEnveloppe();
    if (typeReponse == SC_AR_REFUSE_OK && enveloppe != nullptr && type == CS_AR_REFUSE) {
        enveloppe->ajouterEtat(ETAT_NON_SIGNEE, true);
        aSupprimer = precedent;
        // Refused, the letter has no file any more.
        setNomFichierRecue(QString());
    } else if (typeReponse != SC_ENVELOPPE) {
        // 8.
        if (!reponse)
            throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_RELEVE, parametres);
        // A signature or a refusal is settled only by the operator's own
        // answer to it: another reply (one out of order, another request's,
        // a relay's mix-up) says nothing of what the operator did, and its
        // payload is no code of this request.
        const int refusPropre = type == CS_AR_REFUSE ? SC_AR_REFUSE_ERREUR : SC_ENVELOPPE_ERREUR;
        if (deroulement.accuse && typeReponse != refusPropre)
            throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_RELEVE,
                                         QStringList{QStringLiteral("Operation::run - reponse de type ")
                                                     + QString::number(typeReponse)
                                                     + QStringLiteral(" a un accuse de reception")}
                                             + parametres);
        deroulement.refuseeParOperateur = deroulement.accuse;
        QBuffer* donnees = reponse->getDonnees();
        if (donnees == nullptr)
            throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_RELEVE, parametres);
        donnees->open(QIODevice::ReadOnly);
        QDataStream flux(donnees);
        qint32 code = 0;
        flux >> code;
        reponse.reset();
        if ((code == CodeErreur::SERVICE_CODE_FAUX || code == CodeErreur::SERVICE_SESSION_EXPIREE) && m_session != nullptr)
            m_session->effacerAuthentification();
        if (code == CodeErreur::NON_RELEVEE)
            throw new ExceptionsQuorvane(code, QStringList{Session::CONSEIL_NON_RELEVEE} + parametres);
        throw new ExceptionsQuorvane(code, parametres);
    } else {
        // 9. The envelope received goes to its file first; the operation then
        // holds what the file holds.
        if (m_session == nullptr)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("Operation::run - pas de session")});
        auto recue = std::make_unique<Enveloppe>();
        QBuffer* donnees = reponse->getDonnees();
        if (donnees == nullptr)
            throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_RELEVE, parametres);
        donnees->open(QIODevice::ReadOnly);
        {
            QDataStream flux(donnees);
            flux >> *recue;
        }
        donnees->close();
        deroulement.remiseRecue = true;

        // What the letter is, known before it goes anywhere: its fate in the
        // record is that letter's, not its number's.
        const RegistreDepots::LettreRecue lettre =
            m_session->lettreRecue(qint64(m_numero), EmpreinteLettreRecue::calculer(*recue));
        // Into the pickup folder as it is now: another program may have moved
        // the save folder since the session's last write.
        try {
            m_session->ecrireDansSauvegarde(
                [&]() { retrouvee = enregistrerRecue(std::move(recue), precedent, aSupprimer); });
        } catch (ExceptionsQuorvane* e) {
            throw nonEnregistree(e);
        }
        reponse.reset();
        setEmpreinteRecue(lettre.empreinte);
        // Whole on the disk before the operator is told it was taken.
        m_session->noterRecues({lettre}, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_RELEVEE, false);
        Echange accuse(CS_ENVELOPPE_OK, nullptr);
        getConnexion()->envoyer(&accuse);
        // Left, not confirmed: the protocol answers nothing to it, and only
        // the operator's list shows later whether it arrived.
        if (type == CS_RELEVE)
            m_session->noterRecues({lettre}, RegistreDepots::ACCUSE_ENVOYE, RegistreDepots::RECUE_INCONNUE, false);
    }

    // 10.
    setEtat(REUSSI);
    m_etatAttendu = etatCourant(getEnveloppe());
    getConnexion()->deconnecter();

    // The letter brought again replaces the copy still waiting in its file:
    // only now, with the new file whole and the pickup confirmed. Another
    // letter under the number of one listed is a new one to its waiter.
    if (type == CS_RELEVE && m_session != nullptr) {
        if (m_suivi->estDejaListee() && m_session->getReceptions()
            && !m_session->getReceptions()->listeLaLettre(this))
            m_suivi->marquerNouvelle();
        m_session->remplacerLettresEnAttente(this, retrouvee);
    }
}

bool Operation::enregistrerRecue(std::unique_ptr<Enveloppe> recue, const QString& precedent, QString& aSupprimer)
{
    const QString dossier = m_session->getRepertoireReleve();
    const QString extension =
        ConfigurationQuorvane::getParametre(ClesConfiguration::EXTENSIONS_ENVELOPPE, CONFIGURATION_SYSTEME);
    const QString nomEnveloppe = recue->getNomFichier(extension);
    const QString cheminEnveloppe = dossier + u'/' + nomEnveloppe;
    // What the session could not read there stays as it is: this letter
    // is then not taken, and the operator keeps it.
    if (m_session->estLaisseEnPlace(dossier) || m_session->estLaisseEnPlace(cheminEnveloppe))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{cheminEnveloppe, QStringLiteral("Operation::run"),
                                                 QStringLiteral("fichier illisible laisse en place")});
    // Inside the save folder as the session took it: gone, the letter is not
    // taken (the operator keeps it), and no folder is made beneath its disk.
    m_session->exigerSauvegardeAccessible(cheminEnveloppe, CodeErreur::FICHIER_ECRIRE, QStringLiteral("Operation::run"));
    m_session->exigerReglagesAccessibles(cheminEnveloppe, CodeErreur::FICHIER_ECRIRE, QStringLiteral("Operation::run"));
    // A pickup folder made here is on the disk with the letter's name in it.
    creerDossierDurable(dossier);
    // Handed out again (the operator never had the confirmation of an
    // earlier pickup), the letter may lie whole in its file already: it is
    // not written again, only known to be on the disk before the operator
    // is told it was taken. Whatever else holds its name but its own
    // previous state (another letter an operator handed out under the same
    // number, a file the session could not read) is never written over: the
    // letter takes the first name of its own (nomFichierRecuRang).
    std::shared_ptr<FichierTenu> fichier;
    std::unique_ptr<Enveloppe> relue;
    QString nom;
    for (int rang = 1; nom.isEmpty(); ++rang) {
        const QString candidat = nomFichierRecuRang(nomEnveloppe, extension, rang);
        const QString chemin = dossier + u'/' + candidat;
        if (rang > RANGS_FICHIER_RECU)
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                         QStringList{cheminEnveloppe, QStringLiteral("Operation::run"),
                                                     QStringLiteral("aucun nom libre pour ce courrier")});
        if (rang > 1 && m_session->estLaisseEnPlace(chemin))
            continue;
        relue = relireSiEntiere(dossier, candidat, *recue, fichier);
        const QFileInfo present(chemin);
        // This letter's own previous state (the operator handed it back
        // under the name it had) is replaced whole, as it would be removed.
        if (relue || candidat == precedent || (!present.exists() && !present.isSymLink()))
            nom = candidat;
        else
            Trace::tracer(QStringLiteral("Operation::run - un autre courrier porte le nom ") + candidat
                          + QStringLiteral(", courrier ecrit sous un autre nom"));
    }
    const QString chemin = dossier + u'/' + nom;
    const bool retrouvee = relue != nullptr;
    ValidationSauvegarde validation{ValidationSauvegarde::Durable, QString()};
    if (retrouvee) {
        Trace::tracer(QStringLiteral("Operation::run - courrier deja recu, entier dans son fichier : ") + nom);
        QString raison;
        if (!synchroniserFichier(chemin))
            validation = {ValidationSauvegarde::NonConfirmee, QStringLiteral("synchronisation du fichier refusee")};
        else if (!synchroniserDossier(dossier, &raison))
            validation = {ValidationSauvegarde::NonConfirmee, raison};
    } else {
        // The file as written is the one the session may later delete.
        const ValidationMagasin ecrite = ecrireEnveloppe(*recue, chemin);
        m_session->marquerMagasinConnu(chemin, ecrite.ecrite);
        validation = ecrite.validation;
    }
    // Not confirmed by the disk: the session's file all the same, but the
    // operator is not told the letter was taken, which a power cut could
    // still lose.
    if (!validation.durable())
        throw new ExceptionsQuorvane(CodeErreur::SAUVEGARDE_NON_CONFIRMEE,
                                     QStringList{chemin + QStringLiteral(" (") + validation.raison + QLatin1Char(')'),
                                                 QStringLiteral("Operation::run")});
    // The previous state's file goes at the end, unless the new state
    // was written under the same name: it is then the only copy.
    if (nom != precedent)
        aSupprimer = precedent;
    recue.reset();

    if (!relue) {
        // The envelope read back takes its contents lazily from this very
        // file, as a load does (another program's pickup may write the
        // letter again under this name meanwhile): its contents hold it.
        relue = std::make_unique<Enveloppe>();
        fichier = FichierTenu::ouvrir(m_session->dossierMobile(dossier), nom, FichierTenu::Tenue::Relachable);
        if (!fichier)
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR, QStringList{chemin, QStringLiteral("Operation::run")});
        fichier->moveToThread(thread());
        QDataStream flux(fichier.get());
        flux >> *relue;
    }
    fichier->relacher();
    QMutexLocker verrou(&m_verrou);
    retirer(m_enveloppe);
    m_enveloppe = relue.release();
    m_nomFichierRecue = nom;
    m_empreinteRecue.clear();
    return retrouvee;
}

QString Operation::nomFichierRecuRang(const QString& nomEnveloppe, const QString& extension, int rang)
{
    if (rang <= 1)
        return nomEnveloppe;
    const QString base = extension.isEmpty() || !nomEnveloppe.endsWith(extension)
                             ? nomEnveloppe
                             : nomEnveloppe.left(nomEnveloppe.size() - extension.size());
    return base + u'.' + QString::number(rang) + extension;
}

std::unique_ptr<Enveloppe> Operation::relireSiEntiere(const QString& dossier, const QString& nom,
                                                      const Enveloppe& recue, std::shared_ptr<FichierTenu>& fichier)
{
    const QString chemin = dossier + u'/' + nom;
    const QFileInfo present(chemin);
    if (!present.exists() || present.isSymLink() || !present.isFile())
        return nullptr;
    std::shared_ptr<FichierTenu> tenu =
        FichierTenu::ouvrir(m_session->dossierMobile(dossier), nom, FichierTenu::Tenue::Relachable);
    if (!tenu)
        return nullptr;
    // Taken before the check that the name still leads to the file held:
    // the session then knows that very file.
    const EmpreinteMagasin empreinte = EmpreinteMagasin::relever(chemin);
    auto lue = std::make_unique<Enveloppe>();
    try {
        QDataStream flux(tenu.get());
        flux >> *lue;
        if (flux.status() != QDataStream::Ok)
            return nullptr;
        // The operator hands the letter out with its states stamped anew:
        // the same letter is its number, its state, its files' names and
        // their contents, each read whole.
        if (lue->getNumero() != recue.getNumero() || lue->getNomFichier() != recue.getNomFichier()
            || lue->getDocument()->calculerEmpreinte() != recue.getDocument()->calculerEmpreinte()
            || !lue->getDocument()->estIdentique(*recue.getDocument()))
            return nullptr;
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
    if (!tenu->estA(chemin))
        return nullptr;
    m_session->marquerMagasinConnu(chemin, empreinte);
    tenu->moveToThread(thread());
    fichier = std::move(tenu);
    return lue;
}

void Operation::garderApresAccuseEnEchec(const Deroulement& deroulement)
{
    Trace::tracer(QStringLiteral("Operation::run - accuse de reception en echec, courrier garde : ")
                  + QString::number(qint64(m_numero)));
    try {
        ConnexionClient* connexion = getConnexion();
        if (connexion != nullptr && connexion->estConnecte()) {
            Echange erreur(CS_ENVELOPPE_ERREUR, nullptr);
            connexion->envoyer(&erreur);
            connexion->deconnecter();
        }
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    {
        QMutexLocker verrou(&m_verrou);
        m_connexion = nullptr;
        PKCS7_free(m_arSigne);
        m_arSigne = nullptr;
    }
    const Enveloppe* enveloppe = getEnveloppe();
    int etat = -1;
    try {
        etat = enveloppe != nullptr ? etatCourant(enveloppe) : -1;
    } catch (ExceptionsQuorvane* e) {
        delete e;
    }
    // The operator's answer came whole and its letter is on the disk: only
    // the confirmation that followed failed, and the operator, which
    // lists the letter until it has that confirmation, hands it out again.
    if (etat != -1 && etat != ETAT_A_SIGNER) {
        m_etatAttendu = etat;
        m_etat = REUSSI;
        notifierModeles();
        return;
    }
    // The letter stays picked up and to sign, its file and location kept:
    // signed or refused again, or handed out by the next pickup in the
    // state the act gave it, it is never lost by one lost reply.
    m_refus = false;
    if (deroulement.accuse && deroulement.remiseRecue)
        m_echecAccuse = EchecAccuse::EnregistreNonEcrit;
    else if (deroulement.trameEnvoyee && !deroulement.refuseeParOperateur)
        m_echecAccuse = EchecAccuse::PeutEtreEnregistre;
    else
        m_echecAccuse = EchecAccuse::NonEnregistre;
    m_etat = enveloppe != nullptr ? REUSSI : ECHEC;
    notifierModeles();
}

namespace
{
// The second line of a pickup's error that says its letter was not written:
// the third says why.
const QString NON_ENREGISTREE = QStringLiteral("Operation::run - courrier releve non enregistre");
} // namespace

ExceptionsQuorvane* Operation::nonEnregistree(ExceptionsQuorvane* erreur) const
{
    const int code = erreur->getCode();
    if ((code != CodeErreur::FICHIER_OUVRIR && code != CodeErreur::FICHIER_ECRIRE) || !m_session)
        return erreur;
    // A folder gone is not probed (a write beneath its mount point); any
    // other is asked what it answers a write now: full, read-only, failing.
    QString cause;
    if (const QString perdu = m_session->dossierReleveInaccessible(); !perdu.isEmpty()) {
        cause = DossierEtabli::texteInaccessible(perdu);
    } else {
        const QString dossier = m_session->getRepertoireReleve();
        cause = causeEcriture(dossier, dossier, 0, 0);
    }
    const QStringList* avant = erreur->getParametres();
    QStringList parametres{(avant->isEmpty() ? QString() : avant->first() + QStringLiteral(" : ")) + cause
                               + QStringLiteral(" ; ce courrier n'a pas été relevé : il reste en attente chez "
                                                "Quorvane"),
                           NON_ENREGISTREE, cause};
    parametres += *avant;
    delete erreur;
    return new ExceptionsQuorvane(code, parametres);
}

QString Operation::causeNonEnregistree(const ExceptionsQuorvane* erreur)
{
    const QStringList* parametres = erreur ? erreur->getParametres() : nullptr;
    if (!parametres || parametres->size() < 3 || parametres->at(1) != NON_ENREGISTREE)
        return QString();
    return parametres->at(2);
}

void Operation::terminerEnEchec()
{
    Trace::tracer("\nxxxxxxxxxx Erreur lors de la reception de l'enveloppe xxxxxxxxxx");
    Trace::tracer(QString::number(qint64(m_numero)));
    try {
        ConnexionClient* connexion = getConnexion();
        if (connexion != nullptr && connexion->estConnecte()) {
            Echange erreur(CS_ENVELOPPE_ERREUR, nullptr);
            connexion->envoyer(&erreur);
            connexion->deconnecter();
        }
        QMutexLocker verrou(&m_verrou);
        m_connexion = nullptr;
        retirer(m_enveloppe);
        m_enveloppe = nullptr;
        delete m_adresse;
        m_adresse = nullptr;
        delete m_texte;
        m_texte = nullptr;
        PKCS7_free(m_arSigne);
        m_arSigne = nullptr;
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
}
