#pragma once

#include "ui_WizardInscription.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QWizard>

class Destinataire;
class PageInscriptionDestinataire;
class PageInscriptionMotDePasse;
class PageInscriptionPDF;

// The registration wizard "Inscription": the recipient and the proofs shown
// (page 0), the recipient's password (page 1), the face-to-face form (page 2).
// Finishing it hands it to the main window's registration request, which
// reads the data through the getters below; cancelling emits wizardAnnuler.
// Created once by the registration tab; the pages keep their data between
// showings until reinitialiser, preremplir or the page's reset button.
class WizardInscription : public QWizard
{
    Q_OBJECT

public:
    enum { PAGE_DESTINATAIRE = 0, PAGE_MOT_DE_PASSE = 1, PAGE_PDF = 2 };

    explicit WizardInscription(QWidget* parent = nullptr);
    ~WizardInscription() override;

    // Clears the follow-up flag, resets page 0 and fills its form from the
    // recipient (which stays the caller's).
    void preremplir(const Destinataire* destinataire);
    // Sets the follow-up flag, resets page 0, empties the password.
    void reinitialiser();
    // Whether a successful registration is followed by a prepared letter
    // carrying the face-to-face form.
    bool estPreparationFaceAFace() const { return m_preparationFaceAFace; }

    // A new recipient built from page 0's form; the caller owns it.
    Destinataire* getDestinataire() const;
    QList<int> getJustificatifs() const;
    QString getAutreJustificatif() const;
    QString getNationalite() const;
    bool estNationaliteEtrangere() const;
    QDate getDateValidite() const;
    QString getMotDePasse() const;
    QString getCheminFicheFaceAFace() const;

    PageInscriptionDestinataire* getPageDestinataire() const { return m_pageDestinataire; }
    PageInscriptionMotDePasse* getPageMotDePasse() const { return m_pageMotDePasse; }
    PageInscriptionPDF* getPagePDF() const { return m_pagePDF; }

Q_SIGNALS:
    void wizardAnnuler(WizardInscription* wizard);

public Q_SLOTS:
    void validerInscription();
    void on_AnnulerWizard();

private:
    Ui::WizardInscriptionClass ui;
    PageInscriptionDestinataire* m_pageDestinataire;
    PageInscriptionMotDePasse* m_pageMotDePasse;
    PageInscriptionPDF* m_pagePDF;
    bool m_preparationFaceAFace = true;
};
