/*
 * Builds the wizard's recipient page on the shared PanelDestinataire form plus proof check boxes,
 * each tied to a code by justificatifs. The wiring, the reset, the completeness check and
 * getJustificatifs all walk that one list. The constructor drops one civility, then runs
 * initialiser, which sets the texts, clears the panel and wires each edit to completeChanged so
 * the wizard re-asks isComplete. reinitialiser brings the page back to that starting state.
 */
#include "PageInscriptionDestinataire.h"

#include "PanelDestinataire.h"

#include <QCheckBox>

namespace
{
// "M. ou Mme", the fifth civility: a registration names one person.
constexpr int CIVILITE_M_OU_MME = 4;
} // namespace

PageInscriptionDestinataire::PageInscriptionDestinataire(QWidget* parent, const QString& titre,
                                                         const QString& sousTitre, int idSuivant)
    : QWizardPage(parent)
{
    ui.setupUi(this);
    // Index 4 is the fifth entry of the panel's civility combo; the removal happens before
    // initialiser clears the panel.
    ui.panelDestinataire->getUi().comboBoxCiviliteDestinataire->removeItem(CIVILITE_M_OU_MME);
    initialiser(titre, sousTitre, idSuivant);
}

QList<QPair<int, QCheckBox*>> PageInscriptionDestinataire::justificatifs() const
{
    // Code 5 has no box here, and the list's ascending order is what makes getJustificatifs
    // ascending.
    return {{1, ui.checkBoxCarteID},
            {2, ui.checkBoxPasseport},
            {3, ui.checkBoxPermisDeConduire},
            {4, ui.checkBoxPermisDeSejour},
            {6, ui.checkBoxCarteInvalidite},
            {7, ui.checkBoxAutre},
            {8, ui.checkBoxExtraitKBIS},
            {9, ui.checkBoxORIAS},
            {10, ui.checkBoxExtraitRegistreMetiers},
            {11, ui.checkBoxExtraitRegistreMutuelles},
            {12, ui.checkBoxAttestationINSEE},
            {13, ui.checkBoxPVAG},
            {14, ui.checkBoxMarianne},
            {15, ui.checkBoxMandat},
            {16, ui.checkBoxNationalite}};
}

void PageInscriptionDestinataire::initialiser(const QString& titre, const QString& sousTitre, int idSuivant)
{
    // 1.
    setTitle(titre);
    setSubTitle(sousTitre);
    setFinalPage(false);
    m_idSuivant = idSuivant;
    ui.dateEditValidite->setDate(QDate::currentDate());

    // 2.
    ui.panelDestinataire->vider();
    montrerEtoiles();

    // 3.
    connect(ui.panelDestinataire, &PanelDestinataire::editionChampObligatoire, this,
            &QWizardPage::completeChanged);
    // clicked fires only on a user's click, never on setChecked, which is why reinitialiser emits
    // completeChanged itself.
    for (const auto& [code, boite] : justificatifs())
        connect(boite, &QCheckBox::clicked, this, &QWizardPage::completeChanged);
    connect(ui.lineEditAutre, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    connect(ui.lineEditNationalite, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    // editingFinished rather than dateChanged: a setDate from code does not trigger a re-check,
    // and a user's change counts once Return is pressed or focus leaves.
    connect(ui.dateEditValidite, &QDateEdit::editingFinished, this, &QWizardPage::completeChanged);
    connect(ui.pushButtonReset, &QPushButton::clicked, this, &PageInscriptionDestinataire::reinitialiser);
}

void PageInscriptionDestinataire::montrerEtoiles()
{
    // The Ui struct is copied, but it holds the panel's widget pointers, so show() acts on the
    // real labels.
    const Ui::PanelDestinataireClass panel = ui.panelDestinataire->getUi();
    panel.labelEtoileNom->show();
    panel.labelEtoileCivilite->show();
    panel.labelEtoileEmail->show();
    panel.labelEtoileTelPrincipal->show();
}

void PageInscriptionDestinataire::reinitialiser()
{
    ui.panelDestinataire->vider();
    montrerEtoiles();
    for (const auto& [code, boite] : justificatifs())
        boite->setChecked(false);
    ui.checkBoxValidite->setChecked(false);
    ui.lineEditAutre->clear();
    ui.lineEditNationalite->clear();
    ui.dateEditValidite->setDate(QDate::currentDate());
    // Unchecking the boxes above emits no clicked signal, so the wizard is told here to
    // re-evaluate Next.
    Q_EMIT completeChanged();
}

bool PageInscriptionDestinataire::isComplete() const
{
    // 1.
    const Ui::PanelDestinataireClass panel = ui.panelDestinataire->getUi();
    // Although the method is const, it shows the civility and name stars on every call, before the
    // panel's own check runs.
    panel.labelEtoileCivilite->show();
    panel.labelEtoileNom->show();
    // 2.
    if (!ui.panelDestinataire->verifierChampsObligatoires(true, false))
        return false;
    // 3.
    if (ui.panelDestinataire->getNom().trimmed().isEmpty() || ui.panelDestinataire->getCivilite() == 0)
        return false;
    // 4.
    bool coche = false;
    // One checked proof is enough; for example, only Passeport (code 2) checked passes this step.
    for (const auto& [code, boite] : justificatifs())
        coche = coche || boite->isChecked();
    if (!coche)
        return false;
    // 5.
    if (ui.checkBoxAutre->isChecked() && ui.lineEditAutre->text().isEmpty())
        return false;
    // 6.
    if (ui.checkBoxNationalite->isChecked() && ui.lineEditNationalite->text().isEmpty())
        return false;
    // 7.
    return !ui.checkBoxValidite->isChecked() || ui.dateEditValidite->date().isValid();
}

QList<int> PageInscriptionDestinataire::getJustificatifs() const
{
    QList<int> codes;
    for (const auto& [code, boite] : justificatifs()) {
        if (boite->isChecked())
            codes << code;
    }
    return codes;
}

QString PageInscriptionDestinataire::getAutreJustificatif() const
{
    return ui.lineEditAutre->text();
}

QString PageInscriptionDestinataire::getNationalite() const
{
    return ui.lineEditNationalite->text();
}

bool PageInscriptionDestinataire::estNationaliteEtrangere() const
{
    return ui.checkBoxNationalite->isChecked();
}

QDate PageInscriptionDestinataire::getDateValidite() const
{
    // With the box unchecked, the editor's date is ignored even though it still holds today's date
    // or the user's choice.
    return ui.checkBoxValidite->isChecked() ? ui.dateEditValidite->date() : QDate();
}
