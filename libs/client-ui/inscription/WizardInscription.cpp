/*
 * Builds the three-page registration wizard and sends each data request to the page that holds it.
 * The constructor registers the pages under their ids and gives the first two pages the id of the
 * page that follows. It connects acceptance to the main window's demanderInscription and rejection
 * to wizardAnnuler. The follow-up flag starts true; preremplir clears it and reinitialiser sets it
 * again.
 */
#include "WizardInscription.h"

#include "Images.h"
#include "PageInscriptionDestinataire.h"
#include "PageInscriptionMotDePasse.h"
#include "PageInscriptionPDF.h"
#include "PanelDestinataire.h"
#include "Trel.h"

#include "model/Destinataire.h"

namespace
{
const QString TITRE = QStringLiteral("Assistant d'inscription");
} // namespace

WizardInscription::WizardInscription(QWidget* parent)
    : QWizard(parent)
{
    ui.setupUi(this);
    // Removes the title bar's help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (const QPixmap* logo = getImageLogo())
        setPixmap(QWizard::LogoPixmap, *logo);

    // Each of the first two pages is given the id of its successor, which its nextId returns; the
    // PDF page is the final one.
    m_pageDestinataire = new PageInscriptionDestinataire(
        this, TITRE, QStringLiteral("Étape 1 sur 3 : formulaire d'inscription"), PAGE_MOT_DE_PASSE);
    m_pageMotDePasse = new PageInscriptionMotDePasse(this, TITRE, QStringLiteral("Étape 2 sur 3 : saisie du mot de passe"),
                                                     PAGE_PDF);
    m_pagePDF = new PageInscriptionPDF(this, TITRE, QStringLiteral("Étape 3 sur 3 : fiche face à face"));
    setPage(PAGE_DESTINATAIRE, m_pageDestinataire);
    setPage(PAGE_MOT_DE_PASSE, m_pageMotDePasse);
    setPage(PAGE_PDF, m_pagePDF);
    setStartId(PAGE_DESTINATAIRE);

    // Finish reaches the request through QDialog::accepted, after the wizard has closed; without a
    // main window instance nothing happens.
    connect(this, &QDialog::accepted, this, &WizardInscription::validerInscription);
    connect(this, &QDialog::rejected, this, &WizardInscription::on_AnnulerWizard);
    m_preparationFaceAFace = true;
}

// The pages are the wizard's children.
WizardInscription::~WizardInscription() = default;

void WizardInscription::preremplir(const Destinataire* destinataire)
{
    // A prefilled registration is not followed by the face-to-face letter unless reinitialiser
    // runs afterwards.
    m_preparationFaceAFace = false;
    m_pageDestinataire->reinitialiser();
    if (destinataire)
        m_pageDestinataire->getUi().panelDestinataire->setDestinataire(*destinataire);
}

void WizardInscription::reinitialiser()
{
    m_preparationFaceAFace = true;
    m_pageDestinataire->reinitialiser();
    // Page 2 keeps its path here; entering that page again clears the path and writes a new form.
    m_pageMotDePasse->viderMotDePasse();
}

void WizardInscription::validerInscription()
{
    if (Trel* fenetre = Trel::instance())
        fenetre->demanderInscription(this);
}

void WizardInscription::on_AnnulerWizard()
{
    Q_EMIT wizardAnnuler(this);
}

Destinataire* WizardInscription::getDestinataire() const
{
    // Each call builds a new recipient from the panel, which the caller frees, as creerPDF and
    // collecter do.
    return m_pageDestinataire->getUi().panelDestinataire->creerDestinataire();
}

QList<int> WizardInscription::getJustificatifs() const
{
    return m_pageDestinataire->getJustificatifs();
}

QString WizardInscription::getAutreJustificatif() const
{
    return m_pageDestinataire->getAutreJustificatif();
}

QString WizardInscription::getNationalite() const
{
    return m_pageDestinataire->getNationalite();
}

bool WizardInscription::estNationaliteEtrangere() const
{
    return m_pageDestinataire->estNationaliteEtrangere();
}

QDate WizardInscription::getDateValidite() const
{
    return m_pageDestinataire->getDateValidite();
}

QString WizardInscription::getMotDePasse() const
{
    return m_pageMotDePasse->getMotDePasse();
}

QString WizardInscription::getCheminFicheFaceAFace() const
{
    return m_pagePDF->getCheminFicheFaceAFace();
}
