// The main window's sending hand-offs: the strong authentication that the
// registered levels need, the signing and sending of the selected
// preparations or of a mass sending, its resumption, the end of a sending run
// and the deletion of a preparation, with their common error table.
#include "Trel.h"

#include "CibleOperations.h"
#include "DialogBatch.h"
#include "DialogCertificat.h"
#include "DialogLogin.h"
#include "Images.h"
#include "PopupEchange.h"
#include "TabEnvoi.h"
#include "enregistrerApresAction.h"
#include "questionSuppression.h"

#include "exchange/Batch.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "model/Document.h"
#include "model/Fichier.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QMessageBox>

#include <openssl/pkcs7.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace
{
bool niveauAuthentifie(int niveauService)
{
    return niveauService == Enveloppe::RECOMMANDE || niveauService == Enveloppe::CONFIRME
        || niveauService == Enveloppe::RECOMMANDE_AR;
}
// Whether a letter to send is of a registered level: the letters chosen when
// the sending was asked for (none counts none), else every row.
bool selectionAuthentifiee(const ModelListeOperation& preparations, const std::optional<CibleOperations>& choisies)
{
    const auto authentifiee = [](const Operation* operation) {
        const Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
        return enveloppe && niveauAuthentifie(enveloppe->getNiveauService());
    };
    if (choisies) {
        const QList<Operation*> operations = choisies->operations();
        return std::any_of(operations.cbegin(), operations.cend(), authentifiee);
    }
    for (int ligne = 0; ligne < preparations.rowCount(); ++ligne) {
        if (authentifiee(preparations.getOperation(ligne)))
            return true;
    }
    return false;
}

void afficherDepassement(Session* session, int necessaires, const QString& lieu)
{
    ExceptionsQuorvane depassement(CodeErreur::SERVICE_DEPASSEMENT,
                                   QStringList{QStringLiteral("Nombre d'envois disponibles : ")
                                                   + QString::number(session->getCreditsDisponibles())
                                                   + QStringLiteral("<br>Nombre d'envois requis : ")
                                                   + QString::number(necessaires),
                                               lieu});
    Trel::afficherException(&depassement);
}
} // namespace

bool Trel::accepterPerteEnvoiPrecedent(const QString& avis)
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Quorvane"),
                         QStringLiteral("Un envoi précédent multi destinataires n'est pas terminé. \nSi vous continuez, "
                                        "il sera perdu. \nVoulez vous continuer ?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    // Recipients' addresses: plain text, like the question (set after it, so
    // that both labels take the format).
    question.setInformativeText(avis);
    question.setTextFormat(Qt::PlainText);
    if (const QIcon* icone = getIconeApplication())
        question.setWindowIcon(*icone);
    return questionSuppression(question) == QMessageBox::Yes;
}

bool Trel::authentifierFortement(int niveauService, qint64 numero)
{
    Session* session = getSession();
    if (!niveauAuthentifie(niveauService) || session->estSessionValide())
        return true;

    m_dialogCertificat->preselectionnerCertificatParDefaut();
    if (m_dialogCertificat->exec() != QDialog::Accepted)
        return false;

    // The dialog keeps its secret as UTF-8 bytes (a code is plain digits).
    // The signing stays here (a hardware means may show its own dialog); the
    // exchange with the operator runs behind the stoppable box.
    const char* secret = m_dialogCertificat->getSecret();
    if (session->getMethodeSignature() == SIGNATURE_CODE_UNIQUE) {
        const QString code = QString::fromUtf8(secret ? secret : "");
        return PopupEchange::executer(
            this, [session, &code, numero]() { session->demanderAuthentificationOTP(code, numero); },
            "Trel::authentifierFortement");
    }
    const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signature(
        session->signerNumero(m_dialogCertificat->getCheminCertificat(), secret, numero), PKCS7_free);
    return PopupEchange::executer(
        this, [session, &signature, numero]() { session->demanderAuthentificationCertificat(signature.get(), numero); },
        "Trel::authentifierFortement");
}

bool Trel::choisirMoyen()
{
    m_dialogCertificat->preselectionnerCertificatParDefaut();
    return m_dialogCertificat->exec() == QDialog::Accepted;
}

bool Trel::traiterErreurEnvoi(ExceptionsQuorvane* exception)
{
    // A pass holds the lists: nothing is wrong with the account or the means,
    // whose authentication stays.
    if (RetenueListes::estRefus(*exception)) {
        afficherException(exception);
        delete exception;
        return false;
    }
    Session* session = getSession();
    session->effacerAuthentification();
    const int code = exception->getCode();
    if (code != CodeErreur::CRYPTO_ENGINE_ANNULER_SAISIE)
        afficherException(exception);
    delete exception;
    switch (code) {
    case CodeErreur::SERVICE_LOGIN:
        session->setSauverLoginMotDePasse(false);
        m_dialogLogin->vider();
        deconnecter();
        return false;
    case CodeErreur::SERVICE_CODE_FAUX:
    case CodeErreur::CERTIFICAT_MOT_DE_PASSE:
    case CodeErreur::CRYTPO_ENGINE_CERTIFICAT_NULL:
        return true;
    case CodeErreur::CERTIFICAT_FORMAT:
    case CodeErreur::CERTIFICAT_EXPIRE:
    case CodeErreur::CERTIFICAT_AUTORITE:
    case CodeErreur::CERTIFICAT_REVOQUE:
    case CodeErreur::CERTIFICAT_CRL_EXPIRE:
    case CodeErreur::CERTIFICAT_SIGNATURE:
        oublierCertificat();
        return true;
    default:
        return false;
    }
}

void Trel::signerEtEnvoyer()
{
    Trace::tracer(QStringLiteral("Trel::signerEtEnvoyer"));
    Session* session = getSession();
    ModelListeOperation* preparations = session->getPreparations();
    // The rows handed over name their letters by place, and the questions
    // below let events run (a re-sort, a deletion): the letters are held by
    // identity meanwhile, then handed over again where they stand.
    std::optional<CibleOperations> choisies;
    if (const QList<int>* selection = session->getSelection())
        choisies = CibleOperations(*preparations, *selection);
    // A retry after a refused means asks for the means again even when no
    // registered letter would: the same means would be refused forever.
    bool redemanderMoyen = false;
    for (;;) {
        bool recommencer = false;
        try {
            // Before any means is asked for; the session refuses again at the
            // start, as a pass may begin while the means' dialog is open.
            session->refuserSiListesRetenues(QStringLiteral("Trel::signerEtEnvoyer"));
            if (!session->estSessionValide()) {
                if (selectionAuthentifiee(*preparations, choisies)) {
                    if (!authentifierFortement(Enveloppe::RECOMMANDE, 0))
                        return;
                } else if (redemanderMoyen && !choisirMoyen()) {
                    return;
                }
            }
            // The account's data, when the session lacks them, come from the
            // operator: never waited for on the interface thread.
            if (!PopupEchange::executer(this, [session]() { session->verifierDroits(); }, "Trel::signerEtEnvoyer"))
                return;
            if (choisies) {
                const std::optional<QList<CibleOperations::Trouvee>> trouvees = choisies->retrouverOuAvertir(*preparations, this);
                if (!trouvees)
                    return;
                session->setSelection(CibleOperations::lignesCroissantes(*trouvees).release());
            }
            connect(session, &QThread::finished, this, &Trel::on_EnvoisTermines, Qt::UniqueConnection);
            const int necessaires = session->calculerCreditsNecessaires();
            const bool suffisant = session->lancerSignatureEtEnvoi(m_dialogCertificat->getCheminCertificat(),
                                                                   m_dialogCertificat->getSecret());
            mettreAJourTitre();
            if (!suffisant)
                afficherDepassement(session, necessaires, QStringLiteral("Trel::signerEtEnvoyer"));
        } catch (ExceptionsQuorvane* e) {
            disconnect(session, &QThread::finished, this, &Trel::on_EnvoisTermines);
            Trace::tracer(QStringLiteral("Erreur lors de la signature et l'envoi des preparations"));
            const int code = e->getCode();
            recommencer = traiterErreurEnvoi(e);
            if (code == CodeErreur::SERVICE_LOGIN)
                return;
            redemanderMoyen = true;
        }
        if (!recommencer)
            break;
    }
    m_tabEnvoi->getUi().tableViewEnvoi->setFocus();
}

void Trel::signerEtEnvoyerBatch(Batch* batch)
{
    Trace::tracer(QStringLiteral("Trel::signerEtEnvoyerBatch"));
    if (!batch)
        return;
    // The batch is this function's until the monitor takes it; the monitor's
    // own batch, sent again after its start met 407, stays the monitor's: a
    // refused means must not free it under the monitor.
    std::unique_ptr<Batch> garde(m_dialogBatch->getBatch() == batch ? nullptr : batch);
    bool montre = false;
    bool redemanderMoyen = false;
    for (;;) {
        bool recommencer = false;
        try {
            getSession()->refuserSiListesRetenues(QStringLiteral("Trel::signerEtEnvoyerBatch"));
            if (niveauAuthentifie(batch->getNiveauService())) {
                if (!authentifierFortement(batch->getNiveauService(), 0))
                    return;
            } else if (redemanderMoyen && !choisirMoyen()) {
                return;
            }
            // As for the ordinary sending: the account's data off the
            // interface thread, before the batch's own checks.
            Session* session = getSession();
            if (!PopupEchange::executer(this, [session]() { session->verifierDroits(); },
                                        "Trel::signerEtEnvoyerBatch"))
                return;
            if (!montre) {
                if (garde)
                    m_dialogBatch->setBatch(garde.release());
                m_dialogBatch->show();
                m_dialogBatch->rafraichir();
                QCoreApplication::processEvents();
                montre = true;
            }
            NonConfirmes nonConfirmes;
            const bool suffisant = batch->lancer(m_dialogCertificat->getCheminCertificat(),
                                                 m_dialogCertificat->getSecret(), &nonConfirmes);
            // Told once the sending runs: its start saved "batch.dat", which
            // the disk did not confirm.
            afficherNonConfirmes(nonConfirmes);
            QCoreApplication::processEvents();
            mettreAJourTitre();
            if (!suffisant)
                afficherDepassement(getSession(), batch->getCreditsNecessaires(),
                                    QStringLiteral("Trel::signerEtEnvoyerBatch"));
            m_dialogBatch->rafraichir();
        } catch (ExceptionsQuorvane* e) {
            Trace::tracer(QStringLiteral("Erreur lors de la signature et l'envoi massif"));
            m_dialogBatch->hide();
            const int code = e->getCode();
            recommencer = traiterErreurEnvoi(e);
            if (code == CodeErreur::SERVICE_LOGIN)
                return;
            redemanderMoyen = true;
        }
        if (!recommencer)
            break;
    }
    m_tabEnvoi->getUi().tableViewEnvoi->setFocus();
}

void Trel::chargerBatch(Batch& batch)
{
    Session* session = getSession();
    const QStringList avant = session->getFichiersMisDeCote();
    const QStringList avantNonMisDeCote = session->getFichiersNonMisDeCote();
    try {
        batch.charger();
    } catch (...) {
        const auto nouveaux = [](const QStringList& apres, const QStringList& avant) {
            QStringList fichiers;
            for (const QString& fichier : apres)
                if (!avant.contains(fichier))
                    fichiers << fichier;
            return fichiers;
        };
        afficherMisDeCote(nouveaux(session->getFichiersMisDeCote(), avant));
        afficherNonMisDeCote(nouveaux(session->getFichiersNonMisDeCote(), avantNonMisDeCote));
        throw;
    }
}

void Trel::on_ActionReprendreEnvoiMasse()
{
    try {
        // The batch that runs is shown as it is: one read again from its file
        // would replace it, cut its letter in flight and hold an older index
        // than the one the cut saves, so that letter would be sent again.
        if (Batch* enCours = m_dialogBatch->getBatch(); enCours && enCours->isRunning()) {
            m_dialogBatch->exec();
            return;
        }
        auto batch = std::make_unique<Batch>(getSession());
        chargerBatch(*batch);
        // The load never leaves a batch EN_COURS: a batch saved running is
        // suspended on its next letter.
        const int etat = batch->getEtat();
        if (etat == Batch::ERREUR || etat == Batch::REUSSI) {
            // A finished batch whose letters of unknown outcome the user has
            // not been shown: they are shown here, once, and only then may a
            // new mass sending replace it without asking.
            if (batch->aIssuesNonVues())
                montrerIssuesTerminees(*batch);
            else
                afficherMessage(1, QStringLiteral("Aucun envoi en cours"),
                                QStringLiteral("Il n'y a aucun envoi multi-destinataires en cours"), QString());
            return;
        }
        m_dialogBatch->setBatch(batch.release());
        m_dialogBatch->exec();
    } catch (ExceptionsQuorvane* e) {
        if (e->getCode() == CodeErreur::FICHIER_ABSENT)
            afficherMessage(1, QStringLiteral("Aucun envoi en cours"),
                            QStringLiteral("Il n'y a aucun envoi multi-destinataires en cours"), QString());
        else
            afficherException(e);
        delete e;
    } catch (...) {
        afficherException(nullptr);
    }
}

void Trel::montrerIssuesTerminees(Batch& batch)
{
    const QList<int> montrees = batch.getIssuesInconnues();
    QMessageBox boite(QMessageBox::Information, QStringLiteral("Aucun envoi en cours"),
                      QStringLiteral("Il n'y a aucun envoi multi-destinataires en cours"), QMessageBox::Ok, this);
    // Recipients' addresses: plain text (set after it, so that both labels
    // take the format).
    boite.setInformativeText(batch.getAvisIssuesInconnues());
    boite.setTextFormat(Qt::PlainText);
    boite.exec();
    batch.marquerIssuesVues(montrees);
    try {
        afficherNonConfirmes(batch.sauver());
    } catch (ExceptionsQuorvane* e) {
        // Not recorded: they are shown again next time, nothing is lost.
        Trace::tracer(QStringLiteral("Trel::montrerIssuesTerminees - issues vues non enregistrées : ")
                      + e->getMessageTexte());
        delete e;
    }
}

void Trel::on_EnvoisTermines()
{
    // This run's letters: the list may hold letters sent by earlier runs.
    const int envoyes = getSession()->getNombreEnvoyesDernierEnvoi();
    afficherNotification(QString::number(envoyes) + QStringLiteral(" courriers envoyés"));
    // A list read before another program deleted or corrected a letter: the
    // letter chosen from it is refused, and its row leaves at the next save.
    // Told before it goes.
    montrerLettresEcartees(getSession()->getLettresEcarteesDernierEnvoi());
    // A record found removed or replaced during the run: told once.
    afficherAvisRegistre(getSession()->prendreAvisRegistre());
    // The run's marks join the store: the letters sent with their numbers,
    // those of unknown outcome with theirs.
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
}

void Trel::montrerLettresEcartees(const QList<Operation*>& lettres)
{
    // No box once the program stops.
    if (lettres.isEmpty() || Interruption::processusArrete())
        return;
    QStringList noms;
    for (const Operation* lettre : lettres) {
        const Enveloppe* enveloppe = lettre->getEnveloppe();
        const Fichier* courrier = enveloppe ? enveloppe->getDocument()->getCourrier() : nullptr;
        if (courrier)
            noms << courrier->getNom();
    }
    QMessageBox boite(QMessageBox::Warning, QStringLiteral("Quorvane"),
                      ConfigurationQuorvane::getParametre(
                          ExceptionsQuorvane::getNomCode(CodeErreur::DEPOT_LETTRE_ECARTEE), CONFIGURATION_MESSAGES),
                      QMessageBox::Ok, this);
    // Letters' names: plain text (set after it, so that both labels take
    // the format).
    boite.setInformativeText(noms.join(QLatin1Char('\n')));
    boite.setTextFormat(Qt::PlainText);
    boite.exec();
}

void Trel::supprimerPreparation(int ligne)
{
    supprimerPreparation(getSession()->getPreparations()->getOperation(ligne));
}

void Trel::supprimerPreparation(Operation* operation)
{
    supprimerPreparations({operation});
}

bool Trel::supprimerPreparations(const QList<Operation*>& operations)
{
    Session* session = getSession();
    if (session->isRunning())
        return false;
    QList<Operation*> supprimables;
    supprimables.reserve(operations.size());
    for (Operation* operation : operations)
        if (operation && operation->getEnveloppe() && operation->getProgression() < 0)
            supprimables.append(operation);
    if (supprimables.isEmpty())
        return false;
    // A pass that holds the list refuses before the record is asked.
    session->refuserSiListesRetenues(QStringLiteral("Trel::supprimerPreparations"));
    // What the deletion is on, fixed now; the rows go once the record holds
    // it, those still listed with that letter.
    const ActesSurLettres::Acte acte = session->acteSuppressionPreparations(supprimables);
    if (acte.estVide() || !noterActe(acte, QStringLiteral("Suppression impossible"), "Trel::supprimerPreparations"))
        return false;
    session->retirerPreparations(acte);
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    return true;
}
