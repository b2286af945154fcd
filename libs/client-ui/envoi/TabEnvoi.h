#pragma once

#include "CibleOperations.h"
#include "TabQuorvane.h"
#include "ui_TabEnvoi.h"

#include <QList>
#include <QString>

class Operation;
class QAction;
class QMenu;
class WizardComposer;

// The sending tab: the session's preparations, the envelope of the selected
// one, and the ways to compose, edit, delete, look into, sign and send them.
// It never sends anything itself: the rows go to the session and the main
// window signs and sends; it creates and updates preparations from the
// wizards' results.
//
// Compose wizards are the tab's: a wizard that edits a preparation stays in
// the list so that the next edit of that preparation reuses it; a cancelled
// new composition is removed. Wizards are released with deleteLater, since a
// wizard's own slot may still be running when the tab lets it go.
//
// A kept wizard lives as long as its preparation in the list: once the
// preparation is deleted, replaced, taken out of the list or sent, the
// wizard is released, so that no later letter is ever opened in it.
class TabEnvoi : public TabQuorvane
{
    Q_OBJECT

public:
    explicit TabEnvoi(QWidget* parent = nullptr);
    ~TabEnvoi() override;

    // After login and on every show of the main window.
    void initialiser();
    // A copy of the form's widget pointers.
    Ui::TabEnvoiClass getUi() const { return ui; }
    // The open compose wizards.
    QList<WizardComposer*>& getWizards() { return m_wizards; }
    // Lists a compose wizard among the open ones (the main window gives the
    // one it opened after registering a recipient); a cancel then takes it
    // back to its preparation.
    void garderWizard(WizardComposer* wizard);
    // Closes and releases every listed wizard.
    void fermerWizards();
    // That preparation's row alone becomes the selection; nothing for null or
    // for an operation the list does not hold.
    void selectionnerOperation(Operation* operation);
    QString getRepertoireMemorise() const { return m_repertoire; }

    // The user's own folder that holds the content previews (mode 0700):
    // the runtime folder, or the cache folder where there is none.
    static QString repertoireApercus();

public Q_SLOTS:
    // The button: the rows selected when it is pressed, or every letter to
    // send when none is.
    void on_SignerEtEnvoyer();
    void on_EditerComposition();
    // The button, the Delete key and the mail-merge window's "Supprimer": the
    // rows selected then.
    void on_SupprimerCourrier() override;
    void on_VisualiserContenu();
    void on_RafraichirPreparations();
    void on_ComposerCourrier();
    void on_ComposerGenAPI();
    void on_contextMenu(const QPoint& position);
    void on_AnnulerWizard(WizardComposer* wizard);
    void on_setPathCourrier(QString dossier);
    void on_setPathPieceJointe(QString dossier);

private:
    // The actions on the preparations chosen when the user asked (by the
    // selection of a button, or by the menu when it opened). Signing and
    // sending never widens a choice: an empty one sends nothing.
    void signerEtEnvoyer(const CibleOperations& cible);
    void supprimer(const CibleOperations& cible);
    // Every preparation to send, selected in one call: the selection is then
    // made of ranges of consecutive rows, whatever their number.
    CibleOperations selectionnerAEnvoyer();
    void retirerWizard(WizardComposer* wizard);
    // Releases the wizards whose preparation is gone from the list or sent.
    // Run from the event loop after the list changed: in the middle of a
    // change a preparation may be out of the list for a moment (the save
    // folder's move takes the kept ones out and puts them back).
    void libererWizardsPerimes();

    Ui::TabEnvoiClass ui;
    QString m_repertoire;
    QList<WizardComposer*> m_wizards;
    // The Composer button's menu, only where a notarial office is set up.
    QMenu* m_menuComposer = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_actionSignerEnvoyer = nullptr;
    QAction* m_actionSupprimer = nullptr;
    // The preparations that the menu was opened on: its actions act on them
    // alone, wherever a re-sort put them meanwhile.
    CibleOperations m_cibleMenu;
};
