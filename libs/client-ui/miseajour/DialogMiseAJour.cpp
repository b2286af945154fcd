/*
 * Sets up the update dialog for one mode and records how it was closed. setType picks the result
 * text and the question, decides whether the notes, the question and the "Ne plus me proposer" box
 * show, and sets Yes/No or Ok buttons. onButtonClicked hides the dialog and turns the standard
 * button pressed into an answer the main window reads afterwards.
 */
#include "DialogMiseAJour.h"

#include <QAbstractButton>
#include <QPushButton>

DialogMiseAJour::DialogMiseAJour(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::clicked, this, &DialogMiseAJour::onButtonClicked);
}

void DialogMiseAJour::setType(int type)
{
    m_type = type;
    m_reponse = REPONSE_AUTRE;

    QString resultat;
    QString demande;
    bool question = true;
    bool nePlusProposer = false;
    // Example: mode 1 shows the notes, the question and the box, with Yes and No; mode 2 shows
    // only "Trel est à jour." with Ok.
    switch (type) {
    case DIALOG_MAJ_DISPONIBLE:
        resultat = tr("Une nouvelle version de Trel est disponible.");
        demande = tr("Voulez-vous la télécharger maintenant?");
        break;
    case DIALOG_MAJ_PRETE:
        resultat = tr("Une nouvelle version de Trel est prête à être installée.");
        demande = tr("Voulez-vous l'installer maintenant? Attention, Trel sera fermé.");
        nePlusProposer = true;
        break;
    case DIALOG_MAJ_A_JOUR:
        resultat = tr("Trel est à jour.");
        question = false;
        break;
    case DIALOG_MAJ_VERIFICATION_IMPOSSIBLE:
        resultat = tr("Impossible de vérifier l'existence d'une nouvelle version.");
        question = false;
        break;
    case DIALOG_MAJ_ECHEC_TELECHARGEMENT:
        resultat = tr("Le téléchargement de la mise à jour a échoué.");
        demande = tr("Voulez-vous tenter à nouveau de la télécharger maintenant?");
        break;
    default:
        return;
    }

    ui.labelTexteResultatVerification->setText(resultat);
    ui.labelTexteResultatVerification->show();
    // The modes without a question keep the previous question's text, hidden.
    if (question)
        ui.labelDemandeAction->setText(demande);
    ui.groupBoxNotesDeVersion->setVisible(question);
    ui.labelDemandeAction->setVisible(question);
    ui.checkBoxNePlusProposer->setVisible(nePlusProposer);
    // Modes without a question offer only Ok, which onButtonClicked records as REPONSE_AUTRE.
    ui.buttonBox->setStandardButtons(question ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::Ok);
    // The groups shown or hidden above change the needed height, so the dialog is resized to fit.
    adjustSize();
}

int DialogMiseAJour::getType() const
{
    return m_type;
}

void DialogMiseAJour::setMessage(const QString& message)
{
    ui.textEditNotesDeVersion->setHtml(message);
}

void DialogMiseAJour::setNePlusProposer(bool nePlusProposer)
{
    ui.checkBoxNePlusProposer->setChecked(nePlusProposer);
}

bool DialogMiseAJour::getNePlusProposer() const
{
    return ui.checkBoxNePlusProposer->isChecked();
}

int DialogMiseAJour::getReponse() const
{
    return m_reponse;
}

void DialogMiseAJour::onButtonClicked(QAbstractButton* bouton)
{
    hide();
    // Ok and any button that is not a standard one give 0, the same answer as closing by Escape.
    switch (ui.buttonBox->standardButton(bouton)) {
    case QDialogButtonBox::Yes:
        m_reponse = REPONSE_OUI;
        break;
    case QDialogButtonBox::No:
        m_reponse = REPONSE_NON;
        break;
    default:
        m_reponse = REPONSE_AUTRE;
        break;
    }
}
