#pragma once

#include "ui_PanelDestinataire.h"

#include <QWidget>

class Destinataire;
class Profil;
class QLabel;
class QLineEdit;

// The entry form of one recipient (a person or a company), embedded by the
// compose wizard, the registration wizard, the address book and the guest
// pickup. Red stars mark what a letter needs; a failure picture beside a
// phone, fax or e-mail field marks a badly formed value. The owners reach the
// widgets through getUi and empty the form with vider before use.
class PanelDestinataire : public QWidget
{
    Q_OBJECT

public:
    explicit PanelDestinataire(QWidget* parent = nullptr);

    // Empties every field: private person, no civility, stars of e-mail and
    // main phone hidden, format marks cleared.
    void vider();
    // Keeps only the identity and postal fields (guest pickup).
    void masquerChampsSecondaires();
    // Off: edits no longer run the format checks, whose marks are hidden, and
    // the result of the last checks is kept.
    void setVerificationActive(bool active);

    // Whether the form is complete enough for that kind of sending; a badly
    // formed phone, fax or e-mail makes it incomplete whatever the level.
    bool verifierChampsObligatoires(bool envoiRecommande, bool papierForce);
    // A new recipient (owned by the caller) with the texts exactly as typed.
    Destinataire* creerDestinataire() const;
    // Shows a profile's fields (a recipient passes as its profile).
    void setDestinataire(const Profil& profil);

    // The fields' texts, trimmed.
    QString getNom() const;
    QString getPrenom() const;
    QString getEntreprise() const;
    QString getFonction() const;
    QString getAdresseL1() const;
    QString getAdresseL2() const;
    QString getComplementAdresse() const;
    QString getComplementNom() const;
    QString getCodePostal() const;
    QString getCommune() const;
    QString getEmail() const;
    QString getTelPrincipal() const;
    QString getTelSecondaire() const;
    QString getFax() const;
    // 1 professional, 2 private person.
    int getCategorie() const;
    // 1 to 4, 0 when none.
    int getCivilite() const;

    Ui::PanelDestinataireClass getUi() const { return ui; }

Q_SIGNALS:
    // After every edit of a field, the civility or the category.
    void editionChampObligatoire();

public Q_SLOTS:
    void on_editionCategorie();
    void on_editionChampObligatoire();

private:
    QList<QLineEdit*> champsTexte() const;

    Ui::PanelDestinataireClass ui;
    bool m_verificationActive = true;
    // An empty form passes every format check.
    bool m_formatsValides = true;
};

// Format check of one field: `format` as normaliserCoordonnee takes it (0 a
// French phone number, 2 an e-mail address, others accept any text). An
// empty field passes. The mark shows the failure picture when the text is
// refused and is cleared otherwise. False, changing nothing, when the field
// or the mark is missing.
bool verifierChampSaisie(QLineEdit* champ, QLabel* marque, int format);
