/*
 * Runs one registration request off the interface thread. collecter, called on the interface
 * thread, copies the wizard's data and opens the form as a Fichier, keeping any failure for later.
 * run calls demander, which rethrows that failure or sends the request, traces the result, queues
 * the new contact to the address book model and sets the success flag. Whatever the outcome, run
 * reports errors through Trel::afficherException, wipes the password and queues the loop's quit.
 * After a success, creerPreparationFaceAFace builds the follow-up letter from a kept copy of the
 * registered recipient.
 */
#include "ThreadInscription.h"

#include "DialogPreferences.h"
#include "ModeEnvoiPapier.h"
#include "ModuleMetaDonnees.h"
#include "OptionsPapier.h"
#include "Trel.h"
#include "WizardInscription.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>

ThreadInscription::ThreadInscription(WizardInscription* wizard, QEventLoop* boucle)
    : m_wizard(wizard), m_boucle(boucle)
{
}

ThreadInscription::~ThreadInscription()
{
    delete m_erreurCollecte;
}

void ThreadInscription::collecter()
{
    if (!m_wizard)
        return;
    // 1.
    m_wizard->restart();
    // Takes ownership of the new recipient that getDestinataire builds.
    m_destinataire.reset(m_wizard->getDestinataire());
    m_motDePasse = m_wizard->getMotDePasse();
    m_cheminFiche = m_wizard->getCheminFicheFaceAFace();
    m_nationaliteEtrangere = m_wizard->estNationaliteEtrangere();
    m_dateValidite = m_wizard->getDateValidite();
    m_justificatifs = m_wizard->getJustificatifs();
    try {
        // A missing (300) or empty (312) form stops the request before
        // anything is sent.
        m_fiche = std::make_unique<Fichier>(m_cheminFiche);
    } catch (ExceptionsQuorvane* e) {
        // Any earlier error is freed first, so calling collecter again does not leak.
        delete m_erreurCollecte;
        m_erreurCollecte = e;
    }
}

void ThreadInscription::demander()
{
    // Clearing the member before throwing keeps the destructor from deleting an exception that run
    // hands to the display.
    if (m_erreurCollecte) {
        ExceptionsQuorvane* erreur = m_erreurCollecte;
        m_erreurCollecte = nullptr;
        throw erreur;
    }
    Session* session = Trel::getSession();
    // A missing session, a recipient that could not be built or a form that could not be opened
    // all end as a critical error.
    if (!session || !m_destinataire || !m_fiche)
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("ThreadInscription::run")});

    // 2. The recipient built for the request goes on every path.
    std::unique_ptr<Destinataire> inscrit(session->demanderInscription(
        m_destinataire.get(), m_motDePasse, m_fiche.get(), m_nationaliteEtrangere, m_dateValidite, m_justificatifs));
    // The copy sent to the operator is no longer needed once the answer has come back.
    m_destinataire.reset();

    // 3.
    Trace::tracer("*** inscription réussie ***");
    Trace::tracer(inscrit->toString());

    // 4. The model is the address book's, shown on the interface thread.
    m_inscrit = std::make_unique<Destinataire>(*inscrit);
    if (ModelListeContact* contacts = session->getContacts()) {
        // release hands the recipient to the queued lambda, which runs in the model's thread. With
        // no contacts model, inscrit keeps ownership and frees it here.
        Destinataire* contact = inscrit.release();
        QMetaObject::invokeMethod(
            contacts, [contacts, contact]() { contacts->ajouterContact(contact); }, Qt::QueuedConnection);
    }

    // 5.
    m_reussie = true;
}

void ThreadInscription::run()
{
    try {
        demander();
    } catch (ExceptionsQuorvane* e) {
        // When the recipient already exists, the wizard's reset is queued to the interface thread.
        // The QPointer copy lets the lambda skip the reset if the wizard is gone by then.
        if (e->getCode() == CodeErreur::INSCRIPTION_DESTINATAIRE_EXISTE && m_wizard) {
            const QPointer<WizardInscription> wizard = m_wizard;
            QMetaObject::invokeMethod(
                wizard.data(),
                [wizard]() {
                    if (wizard)
                        wizard->reinitialiser();
                },
                Qt::QueuedConnection);
        }
        // From this thread the display takes the exception over.
        Trel::afficherException(e);
    } catch (const std::exception& e) {
        // what() may be null or empty; in that case the text "Unknown exception" is shown instead.
        const char* texte = e.what();
        Trel::afficherException(new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{texte && *texte ? QString::fromLocal8Bit(texte) : QStringLiteral("Unknown exception")}));
    } catch (...) {
        // Any other thrown value is reported without an exception object.
        Trel::afficherException(nullptr);
    }
    // Runs on every outcome: the recipient copy goes, and the password is overwritten with zeros
    // before being emptied.
    m_destinataire.reset();
    m_motDePasse.fill(QChar(0));
    m_motDePasse.clear();
    // 6. Last: queued, so that a loop not started yet still gets it.
    if (m_boucle)
        QMetaObject::invokeMethod(m_boucle, "quit", Qt::QueuedConnection);
}

Operation* ThreadInscription::creerPreparationFaceAFace()
{
    // Returns null without a main window, a session or a successful registration, and the caller
    // then opens nothing.
    Trel* fenetre = Trel::instance();
    Session* session = Trel::getSession();
    if (!fenetre || !session || !m_inscrit)
        return nullptr;
    // The metadata and paper options are built from the current preferences, and the unique_ptrs
    // free them after ajouterPreparationFichiers has used them.
    const Ui::dialogPreferencesClass preferences = fenetre->getDialogPreferences()->getUi();
    const std::unique_ptr<MetaDonnees> meta(preferences.widgetMetadonnees->getMetaDonnees());
    const std::unique_ptr<InfosCourrierHybride> infos(preferences.widgetOptionsPapier->creerInfosCourrierHybride());
    // A registered letter with acknowledgement whose file is the face-to-face form, with no other
    // files, the forced-qualified and accepted-registered options, the delay in days taken from
    // the preferences, and a null date.
    return session->ajouterPreparationFichiers(
        Enveloppe::RECOMMANDE_AR, Enveloppe::LETTRE, *m_inscrit, m_cheminFiche, QStringList(), *meta,
        OptionsEnveloppe::FORCER_QUALIFIEE | OptionsEnveloppe::ACCEPTE_RECOMMANDE, *infos,
        preferences.widgetModeEnvoiPapier->getDelaiJours(), QDateTime(), -1);
}
