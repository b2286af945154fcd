// The services of ATrel that send or prepare a letter, fingerprint a document
// or register a recipient.
#include "ATrel.h"

#include "InfosErreur.h"
#include "ParserMetier.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/FicheFaceAFace.h"
#include "model/Fichier.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsTexte.h"
#include "outils/OutilsXml.h"
#include "outils/Trace.h"

#include <QDate>

#include <memory>
#include <utility>

using namespace ClesAutomatisation;

namespace
{
void effacer(QByteArray& secret)
{
    effacerMemoire(secret.data(), std::size_t(secret.size()));
    secret.clear();
}
} // namespace

void ATrel::signerEtEnvoyer(InfosErreur& erreur, quint64& numero, int nature)
{
    numero = 0;
    const QString login = ParserMetier::parserParametresIdentifiantSession(m_arguments);
    definirUtilisateur(login, ParserMetier::parserParametresMotDePasseSession(m_arguments));
    m_session->setSauverPreparations(false);
    m_session->setAbonne(true);

    Trace::tracer("Creation enveloppe...");
    std::unique_ptr<Enveloppe> enveloppe(ParserMetier::creerEnveloppe(m_session->getProfil(), m_arguments, true));
    enveloppe->setNature(nature);
    const qint64 numeroAvant = enveloppe->getNumero();

    QString certificat;
    QByteArray motDePasse;
    bool suffisant = true;
    try {
        authentifier(enveloppe.get(), certificat, motDePasse);
        m_session->ajouterPreparation(enveloppe.release(), false);
        suffisant = m_session->lancerSignatureEtEnvoi(certificat, motDePasse.constData());
    } catch (...) {
        effacer(motDePasse);
        throw;
    }
    effacer(motDePasse);

    if (!suffisant) {
        const ExceptionsQuorvane message(
            CodeErreur::SERVICE_DEPASSEMENT,
            QStringList{QStringLiteral("Nombre d'envois disponibles : ") + QString::number(m_session->getCreditsDisponibles())
                        + QStringLiteral("<br>Nombre d'envois requis : ")
                        + QString::number(m_session->calculerCreditsNecessaires())});
        erreur.setErreur(CodeErreur::SERVICE_DEPASSEMENT, ExceptionsQuorvane::getNomCode(CodeErreur::SERVICE_DEPASSEMENT),
                         message.getMessageAutomatisation());
    }
    if (m_session->isRunning()) {
        Trace::tracer("ATrel::signerEtEnvoyer - transfert en cours...");
        m_session->wait();
    }
    resultatEnvoi(numero, numeroAvant, QStringLiteral("ATrel::signerEtEnvoyer"));
}

void ATrel::signerEtEnvoyerPrepaye(quint64& numero)
{
    const quint64 idReleve = ParserMetier::parserParametresTIdReleve(m_arguments);
    const QString codeValidation = ParserMetier::parserParametresCodeValidation(m_arguments);
    definirUtilisateur(QString(), QString());
    m_expediteurVide->vider();
    m_session->setSauverPreparations(false);

    Trace::tracer("Creation enveloppe...");
    std::unique_ptr<Enveloppe> enveloppe(ParserMetier::creerEnveloppe(m_expediteurVide.get(), m_arguments, false));
    enveloppe->setNature(Enveloppe::LETTRE_T_RETOUR);
    const qint64 numeroAvant = enveloppe->getNumero();
    m_session->ajouterPreparation(enveloppe.release(), false);
    m_session->envoyerPrepaye(qint64(idReleve), codeValidation);
    resultatEnvoi(numero, numeroAvant, QStringLiteral("ATrel::signerEtEnvoyerPrepaye"));
}

void ATrel::resultatEnvoi(quint64& numero, qint64 numeroAvant, const QString& fonction)
{
    Operation* operation = m_session->getPreparations()->getOperation(0);
    if (operation == nullptr) {
        m_session->reinitialiser();
        throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_DEPOT, QStringList{fonction + QStringLiteral(" - operation a NULL")});
    }
    const double progression = operation->getProgression();
    if (progression != Operation::REUSSI) {
        const QString etat = fonction + QStringLiteral(" - etat operation a ") + Operation::etatToString(int(progression));
        QStringList textes{etat};
        int code = CodeErreur::PROTOCOLE_DEPOT;
        if (const ExceptionsQuorvane* cause = operation->getErreur()) {
            // The cause's words first, as the session said them: a file's
            // error names its file there (the record of the deposits and its
            // folder, say), which the answer's message shows.
            code = cause->getCode();
            textes = *cause->getParametres() << etat;
        }
        // Maybe deposited: a script that sends again on failure must not
        // take it for a letter that never left.
        if (operation->estIssueInconnue())
            code = CodeErreur::DEPOT_ISSUE_INCONNUE;
        // The operation and its error go with the session's models.
        m_session->reinitialiser();
        throw new ExceptionsQuorvane(code, textes);
    }
    Enveloppe* enveloppe = operation->getEnveloppe();
    if (enveloppe != nullptr && enveloppe->getNumero() != numeroAvant)
        numero = quint64(enveloppe->getNumero());
    // Its record goes only once the answer is on the disk (traiter): until
    // then the same input given again must deposit nothing.
    m_lettreDeposee = true;
}

void ATrel::retirerLettreRepondue()
{
    if (!std::exchange(m_lettreDeposee, false))
        return;
    const Operation* operation = m_session->getPreparations()->getOperation(0);
    if (operation != nullptr && operation->getEnveloppe() != nullptr)
        m_session->retirerDuRegistre(*operation->getEnveloppe());
    m_session->reinitialiser();
}

void ATrel::ajouterPreparationPartagee()
{
    m_partageRefuse = false;
    const QString dossier = ParserMetier::parserRepertoirePreparations(m_arguments);
    if (dossier.isEmpty())
        m_session->setUtilisateur(ParserMetier::parserParametresIdentifiantSession(m_arguments), "", false);
    else
        m_session->setEmplacementPartage(supprimerCaracteresInterdits(dossier));
    // Without a share folder the preparation would be written under the
    // root of the file system, where no sending tab looks for it.
    if (m_session->getEmplacementPartage().isEmpty())
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_MANQUANT,
                                     QStringList{REPERTOIRE_PREPARATIONS, QStringLiteral("ATrel::ajouterPreparationPartagee")});

    Trace::tracer("Creation enveloppe...");
    std::unique_ptr<Enveloppe> enveloppe(ParserMetier::creerEnveloppe(m_session->getProfil(), m_arguments, false));
    // A letter made now, which its shared file keeps: two alike added on
    // purpose are two letters. Only a letter the automation sends itself is
    // known by its input; one that Zomek makes from a text or an input read
    // again carries the identity its caller gave (setIdentitePreparation).
    enveloppe->setIdentite(m_identitePreparation.estNulle() ? IdentiteLettre::nouvelle() : m_identitePreparation);
    m_session->ajouterPreparation(enveloppe.release(), false);
    try {
        m_session->sauverPreparationsPartagees();
    } catch (ExceptionsQuorvane* e) {
        // A letter file that cannot be read is the input's fault; any other
        // refusal is the folder's.
        m_partageRefuse = e->getCode() != CodeErreur::FICHIER_LIRE;
        throw;
    }
    m_session->reinitialiser();
}

void ATrel::genererEmpreinteDocument()
{
    Trace::tracer("ATrel::genererEmpreinteDocument");
    const std::unique_ptr<Document> document(ParserMetier::creerDocument(m_arguments));
    const QString empreinte = QString::fromLatin1(document->calculerEmpreinte().toHex());
    ecrireDansReponse(creerElementTexte(*reponse(), QStringLiteral("empreintedocument"), empreinte));
    Trace::tracer(QStringLiteral("Empreinte du document = ") + empreinte);
}

void ATrel::inscrireDestinataire()
{
    const QString login = ParserMetier::parserParametresIdentifiantSession(m_arguments);
    definirUtilisateur(login, ParserMetier::parserParametresMotDePasseSession(m_arguments));
    m_session->setSauverPreparations(false);
    m_session->setAbonne(true);
    Trace::tracer("Creation du profil pour inscription.");

    std::unique_ptr<Destinataire> destinataire(ParserMetier::creerDestinataire(m_arguments, true, false, true));
    const QString motDePasseDestinataire = ParserMetier::parserParametresMotDePasseDestinataire(m_arguments);

    QString certificat;
    QByteArray motDePasse;
    try {
        authentifier(nullptr, certificat, motDePasse);
    } catch (...) {
        effacer(motDePasse);
        throw;
    }
    effacer(motDePasse);

    const Profil* agent = m_session->getProfil();
    const QString nomAgent = agent->getNom().size() < 2
                                 ? agent->getFonction() + QLatin1Char(' ') + agent->getEntreprise()
                                 : agent->getPrenom() + QLatin1Char(' ') + agent->getNom();
    initRepertoireReleve(ParserMetier::parserRepertoireReleve(m_arguments));

    const QList<int> justificatifs{7};
    FicheFaceAFace fiche;
    const QString cheminFiche =
        fiche.creer(m_repertoireReleve, *destinataire, justificatifs, nomAgent, QString(),
                    QStringLiteral("Inscription d'un destinataire"), QStringLiteral("Validation en office"), QString(),
                    QDate(), QStringLiteral("transmis par email\nau destinataire"), QString(), QDate::currentDate());
    Fichier formulaire(cheminFiche);
    const std::unique_ptr<Destinataire> inscrit(m_session->demanderInscription(
        destinataire.get(), motDePasseDestinataire, &formulaire, false, QDate(), justificatifs));
    destinataire.reset();

    Trace::tracer("*** inscription réussie ***");
    Trace::tracer(inscrit->toString());
    ecrireDansReponse(inscrit->toXml(reponse(), QStringLiteral("destinataire")));
    ecrireDansReponse(formulaire.toXml(reponse(), QStringLiteral("fiche_face_a_face")));
    m_session->reinitialiser();
}
