// The services of ATrel that pick up, acknowledge, extract or refuse received
// letters, and the steps they take on each received envelope.
#include "ATrel.h"

#include "InfosErreur.h"
#include "ParserMetier.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsXml.h"
#include "outils/Parseur.h"
#include "outils/Trace.h"

#include <QDateTime>
#include <QSet>

#include <openssl/pkcs7.h>

#include <exception>
#include <memory>

using namespace ClesAutomatisation;

namespace
{
constexpr int ETAT_A_SIGNER = 60;
constexpr int ETAT_RELEVEE = 80;
constexpr int ETAT_NON_SIGNEE = 560;
constexpr int TAILLE_LOT_DEFAUT = 10;
// The operator's refusals of a guest's pickup, reported under their reply types.
constexpr int LOCALISATIONS_IDENTIFICATION_ERREUR = 211;
constexpr int LOCALISATIONS_ID_ERREUR = 212;
const QString TIMEOUT_RELEVE_DEFAUT = QStringLiteral("31536000");
const QString COURRIER_NON_RECUPERE = QStringLiteral("Le courrier n'a pas pu être récupéré.");

using Pkcs7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

// The current state's type; -1 when the envelope has no open state.
int etatCourant(const Enveloppe* enveloppe)
{
    try {
        return enveloppe->getEtatCourant()->getType();
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return -1;
    }
}

Pkcs7 pkcs7DepuisTexte(const QString& texte)
{
    const QByteArray pem = OpenSSLFactory::formaterPKCS7PEM(texte).toLatin1();
    return Pkcs7(OpenSSLFactory::PKCS7FromChar(pem.constData(), int(pem.size())), PKCS7_free);
}

// The user message of `code` built with `textes`, as an error box shows it.
QString messageUtilisateur(int code, const QStringList& textes)
{
    const ExceptionsQuorvane message(code, textes);
    return message.getMessageAutomatisation();
}
} // namespace

// ---------------------------------------------------------------------------
// Subscriber pickup (services 1, 3 and 4)
// ---------------------------------------------------------------------------

void ATrel::releverAbonne(InfosErreur& erreur, bool signer, bool unNumero)
{
    erreur.setErreur(0, QString(), QString());
    initRepertoireReleve(ParserMetier::parserRepertoireReleve(m_arguments));
    initSessionAbonne();
    const quint64 numero = unNumero ? ParserMetier::parserNumeroEnveloppe(m_arguments) : 0;

    QList<QStringList> localisations = m_session->demanderLocalisationsAbonne();
    if (unNumero) {
        const QString texteNumero = QString::number(numero);
        for (qsizetype i = localisations.size() - 1; i >= 0; --i)
            if (localisations.at(i).value(0) != texteNumero)
                localisations.removeAt(i);
    }
    if (localisations.isEmpty()) {
        erreur.setErreur(CodeErreur::RIEN_A_RELEVER, ExceptionsQuorvane::getNomCode(CodeErreur::RIEN_A_RELEVER),
                         messageUtilisateur(CodeErreur::RIEN_A_RELEVER,
                                            {QStringLiteral("ATrel::releverAbonne"), QStringLiteral("rien à relever")}));
        m_session->reinitialiser();
        return;
    }

    ecrireDansReponse(creerElement(QStringLiteral("liste-enveloppes")));
    int tailleLot = TAILLE_LOT_DEFAUT;
    QString texteTimeout = ParserMetier::parserTimeout(m_arguments);
    if (texteTimeout.isEmpty())
        texteTimeout = ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT_RELEVE_SECONDES,
                                                           CONFIGURATION_SYSTEME);
    if (texteTimeout.isEmpty())
        texteTimeout = TIMEOUT_RELEVE_DEFAUT;
    const QDateTime limite = QDateTime::currentDateTime().addSecs(Parseur::atoi(texteTimeout));
    Trace::tracer(QStringLiteral("nombre de courriers a relever : ") + QString::number(localisations.size()));
    Trace::tracer(QStringLiteral("timeout : ") + limite.toString(Qt::TextDate));

    while (!localisations.isEmpty() && limite > QDateTime::currentDateTime()) {
        Trace::tracer(QStringLiteral("timeout dans : ") + QString::number(QDateTime::currentDateTime().secsTo(limite))
                      + QStringLiteral(" secondes."));
        const QString texteLot = ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_NB_THREADS_RELEVE,
                                                                     CONFIGURATION_SYSTEME);
        if (!texteLot.isEmpty()) {
            tailleLot = Parseur::atoi(texteLot);
            // No pickup would ever start: the loop would idle to the deadline.
            if (tailleLot < 1)
                tailleLot = TAILLE_LOT_DEFAUT;
        }
        Trace::tracer(QStringLiteral("ATrel::releverCourrierAbonne - nb localisations restantes = ")
                      + QString::number(localisations.size()));

        QList<QDomNode> elements;
        lancerLot(localisations.mid(0, tailleLot), elements);
        localisations.remove(0, std::min<qsizetype>(tailleLot, localisations.size()));

        ModelListeOperation* receptions = m_session->getReceptions();
        while (receptions->rowCount() > 0) {
            Operation* operation = receptions->getOperation(0);
            if (operation->isRunning()) {
                Trace::tracer("ATrel::attendreReceptionEnveloppe - attente de la fin de l'operation de releve");
                operation->wait();
            }
            QDomNode enveloppe = creerElement(QStringLiteral("enveloppe"));
            if (!signer || signerARReleve(0, enveloppe))
                extraireCourrier(0, enveloppe);
            elements << enveloppe;
        }
        ecrireDansListeReponse(elements);
        receptions->vider();
    }

    if (!localisations.isEmpty()) {
        const QString restants = QString::number(localisations.size());
        QString message = messageUtilisateur(
            CodeErreur::TIMEOUT_RELEVE,
            {QStringLiteral("ATrel::releverAbonne"), QStringLiteral("timeout atteint avant la fin des relèves"),
             QStringLiteral("Il reste ") + restants + QStringLiteral(" courriers à relever.")});
        message.replace(QStringLiteral("%NBE_COURRIERS_RESTANTS%"), restants);
        erreur.setErreur(CodeErreur::TIMEOUT_RELEVE, ExceptionsQuorvane::getNomCode(CodeErreur::TIMEOUT_RELEVE), message);
    }
    m_session->reinitialiser();
}

void ATrel::lancerLot(QList<QStringList> lot, QList<QDomNode>& elements)
{
    const QList<QStringList> demandees = lot;
    InfosErreur erreur;
    erreur.setErreur(CodeErreur::PROTOCOLE_RELEVE, ExceptionsQuorvane::getNomCode(CodeErreur::PROTOCOLE_RELEVE),
                     COURRIER_NON_RECUPERE);
    try {
        m_session->lancerReleve(lot);
    } catch (ExceptionsQuorvane* e) {
        erreur.setErreur(e->getCode(), ExceptionsQuorvane::getNomCode(e->getCode()), e->getMessageAutomatisation());
        delete e;
    }
    // A location whose pickup did not start would otherwise vanish from the
    // response while the run reports success.
    QSet<qint64> lancees;
    const ModelListeOperation* receptions = m_session->getReceptions();
    for (int ligne = 0; ligne < receptions->rowCount(); ++ligne)
        if (const Operation* operation = receptions->getOperation(ligne))
            lancees.insert(operation->getNumero());
    for (const QStringList& localisation : demandees) {
        bool nombre = false;
        const qint64 numero = localisation.value(0).toLongLong(&nombre);
        if (nombre && lancees.contains(numero))
            continue;
        QDomElement enveloppe = creerElement(QStringLiteral("enveloppe"));
        enveloppe.appendChild(creerElementTexte(*reponse(), QStringLiteral("numero"), localisation.value(0)));
        enveloppe.appendChild(statut(erreur));
        elements << enveloppe;
    }
}

// ---------------------------------------------------------------------------
// Guest pickup (services 2 and 5) and refusals (6 and 7)
// ---------------------------------------------------------------------------

void ATrel::releverInvite(bool signer)
{
    QDomNode liste = creerElement(QStringLiteral("liste-enveloppes"));
    initRepertoireReleve(ParserMetier::parserRepertoireReleve(m_arguments));
    if (releverCourrierInvite(liste)) {
        attendreReceptionEnveloppe();
        QDomNode enveloppe = creerElement(QStringLiteral("enveloppe"));
        if (!signer || signerARReleve(0, enveloppe))
            extraireCourrier(0, enveloppe);
        liste.appendChild(enveloppe);
    }
    ecrireDansReponse(liste);
    m_session->reinitialiser();
}

bool ATrel::releverCourrierInvite(QDomNode& liste)
{
    definirUtilisateur(QStringLiteral("invite"), QString());
    m_session->setSauverReceptions(true);
    m_session->setEmplacementSauvegarde(m_repertoireReleve.absolutePath() + QStringLiteral("/qvdocs_temp"));
    qint64 numero = qint64(ParserMetier::parserNumeroEnveloppe(m_arguments));
    Trace::tracer(QStringLiteral("Relève du pli invité idReleve=") + QString::number(numero));

    std::unique_ptr<Destinataire> identite(ParserMetier::creerDestinataire(m_arguments, false, true, false));
    QString emetteur;
    if (!m_session->demanderReleveInvite(numero, *identite, emetteur)) {
        InfosErreur erreur;
        if (numero == 0)
            erreur.setErreur(LOCALISATIONS_ID_ERREUR, QStringLiteral("SC_LOCALISATIONS_ID_ERREUR"),
                             QStringLiteral("Le numero d'enveloppe est incorrect."));
        else
            erreur.setErreur(LOCALISATIONS_IDENTIFICATION_ERREUR,
                             QStringLiteral("SC_LOCALISATIONS_IDENTIFICATION_ERREUR"),
                             QStringLiteral("Le profil destinataire saisi est incorrect."));
        QDomElement enveloppe = creerElement(QStringLiteral("enveloppe"));
        enveloppe.appendChild(creerElementTexte(*reponse(), QStringLiteral("numero"), QString::number(numero)));
        enveloppe.appendChild(identite->toXml(reponse(), QStringLiteral("destinataire")));
        enveloppe.appendChild(creerElementTexte(*reponse(), QStringLiteral("emetteur"), emetteur));
        enveloppe.appendChild(statut(erreur));
        liste.appendChild(enveloppe);
        return false;
    }
    if (m_session->getReceptions()->rowCount() != 1) {
        identite.reset();
        m_session->reinitialiser();
        throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_RELEVE, QStringList{QStringLiteral("ATrel::releverCourrierInvite")});
    }
    return true;
}

void ATrel::refuserRecommandeAbonne()
{
    QDomNode liste = creerElement(QStringLiteral("liste-enveloppes"));
    initSessionAbonne();
    const QString numero = QString::number(ParserMetier::parserNumeroEnveloppe(m_arguments));
    QList<QStringList> localisations = m_session->demanderLocalisationsAbonne();
    for (qsizetype i = localisations.size() - 1; i >= 0; --i)
        if (localisations.at(i).value(0) != numero)
            localisations.removeAt(i);
    m_session->lancerReleve(localisations);
    attendreReceptionEnveloppe();
    for (int ligne = m_session->getReceptions()->rowCount() - 1; ligne >= 0; --ligne) {
        QDomNode enveloppe = creerElement(QStringLiteral("enveloppe"));
        refuserRecommande(ligne, enveloppe);
        liste.appendChild(enveloppe);
    }
    ecrireDansReponse(liste);
    m_session->reinitialiser();
}

void ATrel::refuserRecommandeInvite()
{
    QDomNode liste = creerElement(QStringLiteral("liste-enveloppes"));
    if (releverCourrierInvite(liste)) {
        attendreReceptionEnveloppe();
        QDomNode enveloppe = creerElement(QStringLiteral("enveloppe"));
        refuserRecommande(0, enveloppe);
        liste.appendChild(enveloppe);
    }
    ecrireDansReponse(liste);
    m_session->reinitialiser();
}

void ATrel::refuserRecommande(int ligne, QDomNode& enveloppe)
{
    if (!verifierOperationReleve(ligne, enveloppe))
        return;
    Operation* operation = m_session->getReceptions()->getOperation(ligne);
    // Handed out refused: an earlier refusal reached the operator, and its
    // reply was lost.
    if (etatCourant(operation->getEnveloppe()) == ETAT_NON_SIGNEE) {
        enveloppe.appendChild(statut(0, QString()));
        return;
    }
    operation->refuser();
    if (operation->isRunning())
        operation->wait();
    // A refusal that failed leaves the letter as it was, to sign.
    if (operation->getProgression() == Operation::REUSSI
        && operation->getEchecAccuse() == Operation::EchecAccuse::Aucun) {
        enveloppe.appendChild(statut(0, QString()));
        return;
    }
    Trace::tracer("ATrel::refuserRecommande - echec de l'operation de refus de recommande");
    enveloppe.appendChild(statut(CodeErreur::PROTOCOLE_RELEVE, QStringLiteral("L'operation de refus de recommande a echoue.")));
}

// ---------------------------------------------------------------------------
// One received envelope
// ---------------------------------------------------------------------------

void ATrel::attendreReceptionEnveloppe()
{
    ModelListeOperation* receptions = m_session->getReceptions();
    for (int ligne = receptions->rowCount() - 1; ligne >= 0; --ligne) {
        Operation* operation = receptions->getOperation(ligne);
        if (operation != nullptr && operation->isRunning()) {
            Trace::tracer("ATrel::attendreReceptionEnveloppe - attente de la fin de l'operation de releve");
            operation->wait();
        }
    }
}

bool ATrel::verifierOperationReleve(int ligne, QDomNode& enveloppe)
{
    Operation* operation = m_session->getReceptions()->getOperation(ligne);
    if (operation == nullptr)
        return false;
    if (operation->getProgression() != Operation::REUSSI || operation->getEnveloppe() == nullptr) {
        Trace::tracer("ATrel::verifierOperationReleve - echec de l'operation de releve");
        if (enveloppe.firstChildElement(QStringLiteral("numero")).isNull())
            enveloppe.appendChild(
                creerElementTexte(*reponse(), QStringLiteral("numero"), QString::number(operation->getNumero())));
        if (const ExceptionsQuorvane* cause = operation->getErreur())
            enveloppe.appendChild(statut(cause));
        else
            enveloppe.appendChild(statut(CodeErreur::PROTOCOLE_RELEVE, COURRIER_NON_RECUPERE));
        m_session->supprimerReception(operation);
        return false;
    }
    const QDomElement element = operation->getEnveloppe()->toXml(reponse(), QStringLiteral("enveloppe"));
    QDomNode parent = enveloppe.parentNode();
    if (!parent.isNull())
        parent.replaceChild(element, enveloppe);
    enveloppe = element;
    return true;
}

bool ATrel::signerARReleve(int ligne, QDomNode& enveloppe)
{
    if (!verifierOperationReleve(ligne, enveloppe))
        return false;
    Operation* operation = m_session->getReceptions()->getOperation(ligne);
    const Enveloppe* recue = operation->getEnveloppe();
    if (recue == nullptr || operation->getProgression() != Operation::REUSSI || etatCourant(recue) != ETAT_A_SIGNER)
        return true;
    try {
        signerAR(operation);
    } catch (ExceptionsQuorvane* e) {
        enveloppe.appendChild(statut(e));
        delete e;
        m_session->supprimerReception(operation);
        return false;
    }
    // The signature failed: the letter stays where it is, its file kept and
    // never noted deleted, for the next pickup to hand it out signed (the
    // operator recorded the signature) or to sign (it did not). Only the
    // row leaves this run's list.
    if (operation->getEchecAccuse() != Operation::EchecAccuse::Aucun) {
        if (const ExceptionsQuorvane* cause = operation->getErreur())
            enveloppe.appendChild(statut(cause));
        else
            enveloppe.appendChild(statut(CodeErreur::PROTOCOLE_RELEVE, COURRIER_NON_RECUPERE));
        m_session->getReceptions()->supprimerOperation(operation);
        delete operation;
        return false;
    }
    return true;
}

void ATrel::signerAR(Operation* operation)
{
    const qint64 numero = operation->getNumero();
    Pkcs7 accuse(nullptr, PKCS7_free);
    const QString code = ParserMetier::parserCodeSession(m_arguments);
    if (!code.isEmpty()) {
        if (!m_session->estSessionValide())
            m_session->demanderAuthentificationOTP(code, numero);
        m_session->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
        accuse.reset(m_session->signerNumero(QString(), "", numero));
    } else if (const QString preuve = ParserMetier::parserPreuveReception(m_arguments); !preuve.isEmpty()) {
        m_session->setMethodeSignature(SIGNATURE_PKCS7);
        accuse = pkcs7DepuisTexte(preuve);
        if (!m_session->estSessionValide())
            m_session->demanderAuthentificationCertificat(accuse.get(), numero);
    } else {
        m_session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        const QString certificat = ParserMetier::parserParametresFichierCertificat(m_arguments);
        QByteArray motDePasse = ParserMetier::parserParametresMotDePasseCertificat(m_arguments).toUtf8();
        try {
            accuse.reset(m_session->signerNumero(certificat, motDePasse.constData(), numero));
        } catch (...) {
            effacerMemoire(motDePasse.data(), std::size_t(motDePasse.size()));
            throw;
        }
        effacerMemoire(motDePasse.data(), std::size_t(motDePasse.size()));
        if (!m_session->estSessionValide())
            m_session->demanderAuthentificationCertificat(accuse.get(), numero);
    }
    m_session->releverRecommande(accuse.release(), operation);
    if (operation->isRunning()) {
        Trace::tracer("ATrel::signerAR - attente de la fin de l'operation de releve");
        operation->wait();
    }
}

void ATrel::extraireCourrier(int ligne, QDomNode& enveloppe)
{
    if (!verifierOperationReleve(ligne, enveloppe))
        return;
    Operation* operation = m_session->getReceptions()->getOperation(ligne);
    switch (etatCourant(operation->getEnveloppe())) {
    case ETAT_RELEVEE: {
        const QDir dossier = creerRepertoireExtraction(QString::number(operation->getEnveloppe()->getNumero()));
        // A reception that cannot be extracted leaves the list all the same,
        // its saved envelope file kept: left there, the pickup loop would take
        // it up again without end.
        const auto retirer = [this, operation]() {
            m_session->getReceptions()->supprimerOperation(operation);
            delete operation;
        };
        try {
            m_session->extraireCourrierEtPiecesJointes(operation, dossier.absolutePath());
            enveloppe.appendChild(statut(0, QString()));
        } catch (ExceptionsQuorvane* e) {
            enveloppe.appendChild(statut(e));
            delete e;
            retirer();
        } catch (const std::exception&) {
            Trace::tracer("ATrel::extraireCourrier - std::exception");
            retirer();
        } catch (...) {
            Trace::tracer("ATrel::extraireCourrier - exception...");
            retirer();
        }
        break;
    }
    case ETAT_A_SIGNER:
        enveloppe.appendChild(statut(0, QString()));
        m_session->supprimerReception(operation);
        break;
    default:
        enveloppe.appendChild(statut(CodeErreur::NON_RELEVEE, COURRIER_NON_RECUPERE));
        m_session->supprimerReception(operation);
        break;
    }
}
