// The registration request of the main window.
#include "Trel.h"
#include "executerProtege.h"

#include "DialogCertificat.h"
#include "DialogLogin.h"
#include "PopupAttente.h"
#include "TabEnvoi.h"
#include "TabInscription.h"
#include "ThreadInscription.h"
#include "WizardComposer.h"
#include "WizardInscription.h"
#include "PageComposition.h"
#include "enregistrerApresAction.h"

#include "exchange/Session.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QEventLoop>
#include <QMessageBox>

#include <exception>
#include <memory>

// Runs the registration for the wizard's data, and runs the whole request again whenever
// traiterErreurInscription asks for a retry.
void Trel::demanderInscription(WizardInscription* wizard)
{
    if (!wizard)
        return;
    bool recommencer = true;
    while (recommencer) {
        recommencer = false;
        try {
            // 1.
            Trace::tracer("demande d'inscription");
            ui.tabWidgetMode->setCurrentWidget(m_tabInscription);

            // 2.
            if (!authentifierFortement(30, 0))
                return;

            // 3. The popup, the loop and the thread live for this request; the
            // thread is waited for before anything goes.
            const auto popup = std::make_unique<PopupAttente>(nullptr);
            popup->show();
            QEventLoop boucle;
            ThreadInscription thread(wizard, &boucle);
            // Must run here, on the interface thread, before start; the worker never touches the
            // wizard.
            thread.collecter();
            thread.start(QThread::InheritPriority);
            // The nested loop keeps the interface alive and runs what the thread queues: the new
            // contact, the wizard's reset, the error display and, last, quit.
            boucle.exec();
            // After quit, run has finished its last step; wait joins the thread before the stack
            // object is destroyed.
            thread.wait();
            popup->hide();

            // 4.
            const bool suivi = wizard->estPreparationFaceAFace();
            // On failure, run has already shown the error, so the request ends here without a
            // retry.
            if (!thread.estInscriptionReussie())
                return;
            // The recipient has joined the address book (the thread's last
            // step, run by the loop above).
            enregistrerApresAction(Session::MAGASIN_CONTACTS);
            // suivi was read before this call because reinitialiser sets the follow-up flag back
            // to true.
            wizard->reinitialiser();
            QMessageBox confirmation(QMessageBox::Information, QStringLiteral("Inscription réussie"),
                                     QStringLiteral("Inscription réussie."), QMessageBox::Ok, this);
            confirmation.exec();
            ui.tabWidgetMode->setCurrentWidget(m_tabEnvoi);
            // Built here, on the interface thread, from the thread object's copy of the registered
            // recipient; a null result opens nothing.
            if (suivi)
                ouvrirPreparationFaceAFace(thread.creerPreparationFaceAFace());
        } catch (ExceptionsQuorvane* e) {
            // traiterErreurInscription takes ownership of the exception, and its answer decides
            // whether the loop runs again.
            recommencer = traiterErreurInscription(e);
        } catch (...) {
            afficherExceptionCourante("Trel::demanderInscription");
        }
    }
}

// Opens the follow-up preparation in a modal compose wizard. On acceptance the send tab keeps that
// wizard; otherwise the preparation is deleted.
void Trel::ouvrirPreparationFaceAFace(Operation* preparation)
{
    if (!preparation)
        return;
    auto* wizard = new WizardComposer(this);
    wizard->initialiser();
    wizard->chargerOperation(preparation);
    wizard->getPageComposition()->setDocumentPrincipal(QString());
    wizard->showMaximized();
    if (wizard->exec() == QDialog::Accepted) {
        m_tabEnvoi->garderWizard(wizard);
        ui.tabWidgetMode->setCurrentWidget(m_tabEnvoi);
        return;
    }
    // Saved behind the deletion: a save made while the wizard was open may
    // hold it, and a kill must not bring it back. Refused by the record, it
    // stays listed, as the box says.
    supprimerPreparations({preparation});
    wizard->deleteLater();
}

void Trel::oublierCertificat()
{
    // Clears the saved certificate path, lets the certificate dialog preselect its default, and
    // signals the change.
    getSession()->setCheminCertificat(QString());
    m_dialogCertificat->preselectionnerCertificatParDefaut();
    Q_EMIT updateCertificatParDefaut(true);
}

bool Trel::traiterErreurInscription(ExceptionsQuorvane* exception)
{
    // The unique_ptr frees the exception on every return.
    const std::unique_ptr<ExceptionsQuorvane> erreur(exception);
    const int code = erreur->getCode();
    // Authentication is cleared for every code, so a retry authenticates again.
    getSession()->effacerAuthentification();
    // A cancelled entry shows no message.
    if (code != CodeErreur::CRYPTO_ENGINE_ANNULER_SAISIE)
        afficherException(erreur.get());
    switch (code) {
    // A login failure turns off the saved login, empties the login dialog, disconnects and does
    // not retry.
    case CodeErreur::SERVICE_LOGIN:
        getSession()->setSauverLoginMotDePasse(false);
        m_dialogLogin->vider();
        deconnecter();
        return false;
    // A wrong code or a wrong certificate password gets another attempt.
    case CodeErreur::SERVICE_CODE_FAUX:
    case CodeErreur::CERTIFICAT_MOT_DE_PASSE:
        return true;
    // An unusable certificate is forgotten and the request retried, so another certificate can be
    // chosen.
    case CodeErreur::CRYTPO_ENGINE_CERTIFICAT_NULL:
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
