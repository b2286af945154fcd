#pragma once

#include "ui_DialogMiseAJour.h"

#include <QDialog>
#include <QString>

class QAbstractButton;

// Modes of the update dialog.
enum TypeDialogMiseAJour : int {
    DIALOG_MAJ_DISPONIBLE = 0,              // update available: download now?
    DIALOG_MAJ_PRETE = 1,                   // ready: install now?
    DIALOG_MAJ_A_JOUR = 2,                  // up to date
    DIALOG_MAJ_VERIFICATION_IMPOSSIBLE = 3, // the check could not be made
    DIALOG_MAJ_ECHEC_TELECHARGEMENT = 4,    // download failed: try again?
};

// The modal dialog through which the main window speaks about updates: the
// result of a check or the state of an update, the release notes, and one
// yes-or-no question, with "Ne plus me proposer" when installing is proposed.
// It knows nothing of the update manager: the main window sets the notes, the
// box and the mode before each showing, runs it, then reads back the mode, the
// answer and the box.
//
// Deliberate: the answer goes back to 0 with each mode set, so a showing
// closed by Escape or by the title bar never reports the Yes of an earlier
// showing.
class DialogMiseAJour : public QDialog
{
    Q_OBJECT

public:
    // Answers.
    static constexpr int REPONSE_AUTRE = 0;
    static constexpr int REPONSE_OUI = 1;
    static constexpr int REPONSE_NON = 2;

    explicit DialogMiseAJour(QWidget* parent = nullptr);

    // Stores the mode and sets everything it shows; a mode outside 0 to 4 is
    // stored and changes nothing else. The answer goes back to 0.
    void setType(int type);
    int getType() const;
    // The release notes, as HTML.
    void setMessage(const QString& message);
    void setNePlusProposer(bool nePlusProposer);
    bool getNePlusProposer() const;
    // 1 Yes, 2 No, 0 any other way out.
    int getReponse() const;

    const Ui::DialogMiseAJourClass& getUi() const { return ui; }

public Q_SLOTS:
    // Hides the dialog (which ends exec), then keeps the answer of the button.
    void onButtonClicked(QAbstractButton* bouton);

private:
    Ui::DialogMiseAJourClass ui;
    int m_type = -1;
    int m_reponse = REPONSE_AUTRE;
};
