/*
 * The recipient form: it fills the fields from a profile, reads them back trimmed, builds a new
 * recipient from them and checks the formats of the phone, email and postal code fields. A change
 * of civility, any text edit and a change of category all run on_editionChampObligatoire. That
 * slot refreshes the civility star and, when verification is on, the format marks and
 * m_formatsValides, then emits editionChampObligatoire. verifierChampsObligatoires relies on the
 * m_formatsValides left by the last such pass. Company and position are enabled only for a
 * professional, and checking the private person empties them.
 */
#include "PanelDestinataire.h"

#include "Images.h"
#include "executerProtege.h"

#include "model/Destinataire.h"
#include "outils/OutilsTexte.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

namespace
{
// The format codes handed to normaliserCoordonnee; the postal code is checked with FORMAT_LIBRE.
constexpr int FORMAT_TELEPHONE = 0;
constexpr int FORMAT_EMAIL = 2;
constexpr int FORMAT_LIBRE = 3;
} // namespace

// Empty text, or text that normaliserCoordonnee accepts, clears the mark and passes. Refused text
// shows the failure image, when there is one, and fails. A missing field or mark fails without
// touching anything.
bool verifierChampSaisie(QLineEdit* champ, QLabel* marque, int format)
{
    if (!champ || !marque)
        return false;
    const QString texte = champ->text();
    // A refused text comes back null (an accepted one is never empty).
    if (!texte.isEmpty() && normaliserCoordonnee(texte, format).isNull()) {
        if (const QPixmap* echec = getImageEchec())
            marque->setPixmap(*echec);
        return false;
    }
    marque->clear();
    return true;
}

PanelDestinataire::PanelDestinataire(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    ui.lineEditAdresseL2->setPlaceholderText(tr("Lieu-dit, BP"));
    ui.lineEditComplementAdresse->setPlaceholderText(tr("Immeuble, bâtiment, résidence"));
    ui.lineEditComplementNom->setPlaceholderText(tr("Étage, escalier, c/o, pour"));

    // Every input that can change which fields are required or valid leads to the one field-rule
    // slot.
    connect(ui.comboBoxCiviliteDestinataire, &QComboBox::currentIndexChanged, this,
            &PanelDestinataire::on_editionChampObligatoire);
    // The list covers every text field, so each keystroke anywhere reruns the rule.
    for (QLineEdit* champ : champsTexte())
        connect(champ, &QLineEdit::textChanged, this, &PanelDestinataire::on_editionChampObligatoire);
    connect(ui.radioButtonParticulier, &QRadioButton::toggled, this, &PanelDestinataire::on_editionChampObligatoire);
    // After the field rule, so that a change of category runs both in turn.
    connect(ui.radioButtonParticulier, &QRadioButton::toggled, this, &PanelDestinataire::on_editionCategorie);
}

QList<QLineEdit*> PanelDestinataire::champsTexte() const
{
    return {ui.lineEditNom,           ui.lineEditPrenom,          ui.lineEditCommune,
            ui.lineEditCodePostal,    ui.lineEditAdresseL1,       ui.lineEditFonction,
            ui.lineEditEntreprise,    ui.lineEditComplementNom,   ui.lineEditAdresseL2,
            ui.lineEditComplementAdresse, ui.lineEditEMail,       ui.lineEditTelPrincipal,
            ui.lineEditTelSecondaire, ui.lineEditFax};
}

// For a private person, company and position are disabled and emptied, and the civility and name
// stars show. For a professional, the name star hides and the civility star is left to the field
// rule, which then runs again. Because the field rule is also connected directly to the same
// toggled signal, it runs twice per change of category; it reads only the widgets' state, so the
// second run changes nothing.
void PanelDestinataire::on_editionCategorie()
{
    executerProtege("PanelDestinataire::on_editionCategorie", [&] {
        const bool particulier = ui.radioButtonParticulier->isChecked();
        for (QWidget* w : {static_cast<QWidget*>(ui.labelEntreprise), static_cast<QWidget*>(ui.lineEditEntreprise),
                           static_cast<QWidget*>(ui.labelFonction), static_cast<QWidget*>(ui.lineEditFonction)})
            w->setEnabled(!particulier);
        if (particulier) {
            ui.lineEditEntreprise->clear();
            ui.lineEditFonction->clear();
            ui.labelEtoileCivilite->show();
            ui.labelEtoileNom->show();
        } else {
            ui.labelEtoileNom->hide();
        }
        on_editionChampObligatoire();
    });
}

void PanelDestinataire::on_editionChampObligatoire()
{
    executerProtege("PanelDestinataire::on_editionChampObligatoire", [&] {
        // For a professional, the civility star follows the name: an empty name hides it, and any
        // typed name shows it.
        if (ui.radioButtonPro->isChecked())
            ui.labelEtoileCivilite->setVisible(!ui.lineEditNom->text().isEmpty());
        // With verification off, m_formatsValides keeps whatever the last checked pass left.
        if (m_verificationActive) {
            // Every check runs, so that every mark is refreshed.
            bool valides = verifierChampSaisie(ui.lineEditTelPrincipal, ui.labelVerifTelPrincipal, FORMAT_TELEPHONE);
            valides &= verifierChampSaisie(ui.lineEditTelSecondaire, ui.labelVerifTelSecondaire, FORMAT_TELEPHONE);
            valides &= verifierChampSaisie(ui.lineEditFax, ui.labelVerifFax, FORMAT_TELEPHONE);
            valides &= verifierChampSaisie(ui.lineEditEMail, ui.labelVerifEmail, FORMAT_EMAIL);
            valides &= verifierChampSaisie(ui.lineEditCodePostal, ui.labelVerifCodePostal, FORMAT_LIBRE);
            m_formatsValides = valides;
        }
        Q_EMIT editionChampObligatoire();
    });
}

// The form resets to an empty private person. setChecked emits toggled only if the radio was not
// already checked, so company and position are disabled here explicitly rather than through the
// category rule.
void PanelDestinataire::vider()
{
    for (QLineEdit* champ : champsTexte())
        champ->setText(QString());
    ui.comboBoxCiviliteDestinataire->setCurrentIndex(0);
    ui.radioButtonParticulier->setChecked(true);
    ui.labelEntreprise->setEnabled(false);
    ui.lineEditEntreprise->setEnabled(false);
    ui.labelFonction->setEnabled(false);
    ui.lineEditFonction->setEnabled(false);
    ui.labelEtoileEmail->hide();
    ui.labelEtoileTelPrincipal->hide();
    for (QLabel* marque : {ui.labelVerifTelPrincipal, ui.labelVerifTelSecondaire, ui.labelVerifFax,
                           ui.labelVerifEmail, ui.labelVerifCodePostal})
        marque->clear();
}

// These fields are hidden, but their texts stay and are still read by the getters and
// creerDestinataire.
void PanelDestinataire::masquerChampsSecondaires()
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui.labelEMail, ui.lineEditEMail, ui.labelTelPrincipal, ui.lineEditTelPrincipal, ui.labelTelSecondaire,
             ui.lineEditTelSecondaire, ui.labelFax, ui.lineEditFax, ui.labelCiviliteDestinataire,
             ui.comboBoxCiviliteDestinataire, ui.lineEditComplementNom, ui.lineEditAdresseL2,
             ui.lineEditComplementAdresse})
        w->hide();
    // The stars keep their place, empty.
    for (QLabel* etoile : {ui.labelEtoileAdresse, ui.labelEtoileCivilite, ui.labelEtoileCodePostal,
                           ui.labelEtoileCommune, ui.labelEtoileEmail, ui.labelEtoileNom, ui.labelEtoileTelPrincipal})
        etoile->clear();
}

// The marks are only shown or hidden here. m_formatsValides is recomputed at the next edit, not
// now.
void PanelDestinataire::setVerificationActive(bool active)
{
    for (QLabel* marque : {ui.labelVerifTelPrincipal, ui.labelVerifTelSecondaire, ui.labelVerifFax,
                           ui.labelVerifEmail, ui.labelVerifCodePostal})
        marque->setVisible(active);
    m_verificationActive = active;
}

// The recipient is built from the trimmed getters, with id -1 and the current time, only to run
// the recipient's own check of required fields. A format check that failed at the last pass
// returns false before that check runs.
bool PanelDestinataire::verifierChampsObligatoires(bool envoiRecommande, bool papierForce)
{
    Destinataire temporaire;
    temporaire.setValeurs(-1, getCategorie(), getNom(), getPrenom(), getCommune(), getCodePostal(), getAdresseL1(),
                          QString(), getFonction(), getEntreprise(), getEmail(), getTelPrincipal(),
                          getTelSecondaire(), getFax(), getCivilite(), QDateTime::currentDateTime(), QString(), 0,
                          false, QString(), QString(), QString());
    if (!m_formatsValides)
        return false;
    return temporaire.verifierChampsObligatoires(envoiRecommande, papierForce, false);
}

// The new recipient is the caller's to free. Its texts are taken untrimmed, unlike the getters.
// The civility is the raw combo index, not the range-checked one from getCivilite. If neither
// radio is checked, the type is left as the recipient's default.
Destinataire* PanelDestinataire::creerDestinataire() const
{
    auto* destinataire = new Destinataire();
    destinataire->setNom(ui.lineEditNom->text());
    destinataire->setPrenom(ui.lineEditPrenom->text());
    destinataire->setCommune(ui.lineEditCommune->text());
    destinataire->setCp(ui.lineEditCodePostal->text());
    destinataire->setEmail(ui.lineEditEMail->text());
    destinataire->setTelPrincipal(ui.lineEditTelPrincipal->text());
    destinataire->setTelSecondaire(ui.lineEditTelSecondaire->text());
    destinataire->setFax(ui.lineEditFax->text());
    destinataire->setAdresseL1(ui.lineEditAdresseL1->text());
    destinataire->setFonction(ui.lineEditFonction->text());
    destinataire->setEntreprise(ui.lineEditEntreprise->text());
    destinataire->setAdresseComplementNom(ui.lineEditComplementNom->text());
    destinataire->setAdresseL2(ui.lineEditAdresseL2->text());
    destinataire->setAdresseComplementAdresse(ui.lineEditComplementAdresse->text());
    if (ui.radioButtonParticulier->isChecked())
        destinataire->setType(Profil::PARTICULIER);
    else if (ui.radioButtonPro->isChecked())
        destinataire->setType(Profil::PROFESSIONNEL);
    destinataire->setCivilite(ui.comboBoxCiviliteDestinataire->currentIndex());
    return destinataire;
}

void PanelDestinataire::setDestinataire(const Profil& profil)
{
    // A civility outside the list shows none rather than an empty selection.
    const int civilite = profil.getCivilite();
    // For example, a civility of 7 in a five-entry combo, or -1, selects entry 0.
    ui.comboBoxCiviliteDestinataire->setCurrentIndex(
        civilite >= 0 && civilite < ui.comboBoxCiviliteDestinataire->count() ? civilite : 0);
    ui.lineEditNom->setText(profil.getNom());
    ui.lineEditPrenom->setText(profil.getPrenom());
    ui.lineEditCommune->setText(profil.getCommune());
    ui.lineEditCodePostal->setText(profil.getCp());
    ui.lineEditEMail->setText(profil.getEmail());
    ui.lineEditTelPrincipal->setText(profil.getTelPrincipal());
    ui.lineEditTelSecondaire->setText(profil.getTelSecondaire());
    ui.lineEditFax->setText(profil.getFax());
    ui.lineEditAdresseL1->setText(profil.getAdresseL1());
    ui.lineEditFonction->setText(profil.getFonction());
    ui.lineEditEntreprise->setText(profil.getEntreprise());
    ui.lineEditComplementNom->setText(profil.getAdresseComplementNom());
    ui.lineEditAdresseL2->setText(profil.getAdresseL2());
    ui.lineEditComplementAdresse->setText(profil.getAdresseComplementAdresse());
    // Checking the private person after the texts runs the category rule,
    // which empties company and position.
    const bool particulier = profil.getType() == Profil::PARTICULIER;
    if (particulier)
        ui.radioButtonParticulier->setChecked(true);
    else
        ui.radioButtonPro->setChecked(true);
    // If the matching radio was already checked, no toggled signal fires, so the enabled state is
    // set here directly to keep it in step.
    ui.lineEditEntreprise->setEnabled(!particulier);
    ui.lineEditFonction->setEnabled(!particulier);
}

// The getters trim surrounding whitespace, so a field of spaces only reads as empty.
QString PanelDestinataire::getNom() const { return ui.lineEditNom->text().trimmed(); }
QString PanelDestinataire::getPrenom() const { return ui.lineEditPrenom->text().trimmed(); }
QString PanelDestinataire::getEntreprise() const { return ui.lineEditEntreprise->text().trimmed(); }
QString PanelDestinataire::getFonction() const { return ui.lineEditFonction->text().trimmed(); }
QString PanelDestinataire::getAdresseL1() const { return ui.lineEditAdresseL1->text().trimmed(); }
QString PanelDestinataire::getAdresseL2() const { return ui.lineEditAdresseL2->text().trimmed(); }
QString PanelDestinataire::getComplementAdresse() const { return ui.lineEditComplementAdresse->text().trimmed(); }
QString PanelDestinataire::getComplementNom() const { return ui.lineEditComplementNom->text().trimmed(); }
QString PanelDestinataire::getCodePostal() const { return ui.lineEditCodePostal->text().trimmed(); }
QString PanelDestinataire::getCommune() const { return ui.lineEditCommune->text().trimmed(); }
QString PanelDestinataire::getEmail() const { return ui.lineEditEMail->text().trimmed(); }
QString PanelDestinataire::getTelPrincipal() const { return ui.lineEditTelPrincipal->text().trimmed(); }
QString PanelDestinataire::getTelSecondaire() const { return ui.lineEditTelSecondaire->text().trimmed(); }
QString PanelDestinataire::getFax() const { return ui.lineEditFax->text().trimmed(); }

// Anything other than a checked professional radio counts as a private person.
int PanelDestinataire::getCategorie() const
{
    return ui.radioButtonPro->isChecked() ? Profil::PROFESSIONNEL : Profil::PARTICULIER;
}

// Only indexes 1 to 4 are kept; 0, -1 (no selection) and any extra entries all give 0. For
// example, index 5 returns 0.
int PanelDestinataire::getCivilite() const
{
    const int index = ui.comboBoxCiviliteDestinataire->currentIndex();
    return index >= 1 && index <= 4 ? index : 0;
}
