#pragma once

#include "ui_WizardGenAPI.h"

#include <QStringList>
#include <QWizard>

#include <memory>

class DialogGenAPI;
class GenAPI;
class GenAPI_Document;
class ModelListeContact;
class PageComposition;
class PageDestinataire;

// The notarial compose wizard: the composition page (step 1), whose main
// document and attachments are picked among the notarial service's documents
// through the chooser, then the recipient page (step 2), whose contacts are the
// parties of the folders those documents come from. When accepted, its opener
// hands it to Trel::creerPreparationGenAPI before deleting it.
//
// The parties are read when "Suivant" leaves the composition page, on a
// worker behind the stoppable box ("Arrêter" keeps the wizard on that page),
// not when the recipient page shows: the window never waits on the service.
//
// Ownership: the wizard owns its GenAPI object (folders, documents, parties),
// the chooser, and the recipient page's contact model, which holds copies of
// the parties; the chooser goes first, since its tree points into the folders.
class WizardGenAPI : public QWizard
{
    Q_OBJECT

public:
    static constexpr int ID_PAGE_COMPOSITION = 0;
    static constexpr int ID_PAGE_DESTINATAIRE = 1;

    explicit WizardGenAPI(QWidget* parent = nullptr);
    ~WizardGenAPI() override;

    // Once, before the wizard is run: prepares the pages and loads the first
    // page of folders, on a worker behind the stoppable box. Errors of that
    // load reach the caller; false when it was stopped (the wizard is then
    // not to be run).
    bool initialiser();

    PageDestinataire* getPageDestinataire() const { return m_pageDestinataire; }
    PageComposition* getPageComposition() const { return m_pageComposition; }
    GenAPI* getGenAPI() const { return m_genAPI.get(); }
    DialogGenAPI* getDialogGenAPI() const { return m_dialogGenAPI.get(); }

    // The attachments in the panel's order, the order of the letter.
    QList<GenAPI_Document*> getPiecesJointesOrdonnees() const;

public Q_SLOTS:
    void on_parcourir();
    void on_ajouterPJ();
    void on_supprimerPJ();

public:
    // Past the composition page once its checks hold and the parties of the
    // chosen folders are read; a stop or a failure keeps the page.
    bool validateCurrentPage() override;

private:
    // The recipient page's contacts: copies of the parties, read first where
    // not loaded yet. False when the read was stopped.
    bool lireParties();
    // Runs the chooser; the chosen documents, empty when it was not accepted.
    QList<GenAPI_Document*> choisir(bool plusieurs);
    void avertir(const QString& texte, const QStringList& noms);

    Ui::WizardGenAPIClass ui;
    PageDestinataire* m_pageDestinataire = nullptr;
    PageComposition* m_pageComposition = nullptr;
    // Declared in this order so that the chooser goes before the folders.
    std::unique_ptr<GenAPI> m_genAPI;
    std::unique_ptr<DialogGenAPI> m_dialogGenAPI;
    std::unique_ptr<ModelListeContact> m_contacts;
};
