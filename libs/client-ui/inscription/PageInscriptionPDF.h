#pragma once

#include "ui_PageInscriptionPDF.h"

#include <QString>
#include <QWizardPage>

class WizardInscription;

// Last page of the registration wizard: the face-to-face identification form,
// a PDF written under the extraction folder's "fiches face a face" folder each
// time the page is entered, shown in the preview, and openable or savable
// elsewhere. The wizard never deletes a form.
class PageInscriptionPDF : public QWizardPage
{
    Q_OBJECT

public:
    PageInscriptionPDF(WizardInscription* wizard, const QString& titre, const QString& sousTitre);

    // Creates the form; a failure leaves the page without any form.
    void initializePage() override;
    // Shows the form in the preview.
    bool isComplete() const override;

    // The form's path; empty while none was created for the present data.
    QString getCheminFicheFaceAFace() const { return m_chemin; }

    // The folder of the forms under an extraction folder, without the
    // characters no file name may hold on the original platform.
    static QString dossierFiches(const QString& emplacementExtraction);

    Ui::WizardInscriptionPagePDFClass getUi() const { return ui; }

public Q_SLOTS:
    void ouvrir();
    void enregistrer();

private:
    void creerPDF();

    Ui::WizardInscriptionPagePDFClass ui;
    WizardInscription* m_wizard;
    QString m_chemin;
};
