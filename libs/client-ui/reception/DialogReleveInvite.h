#pragma once

#include "ui_DialogReleveInvite.h"

#include <QDialog>

class Profil;
class ThreadReleveInvite;

// A guest's pickup of one letter ("Réception du pli"): the guest types the
// envelope number and the identity the sender wrote; the operator compares
// them and delivers the letter or names the fields that differ, which are
// emptied and marked red. A delivered registered letter with acknowledgement
// goes on to the receiving tab's signing, any other letter to its extraction.
// Lives as long as the main window; reset after every login.
class DialogReleveInvite : public QDialog
{
    Q_OBJECT

public:
    explicit DialogReleveInvite(QWidget* parent = nullptr);
    ~DialogReleveInvite() override;

    // After every login: an empty identity form with only the fields a guest
    // types, no mark.
    void reinitialiser();
    // Asks a running pickup to stop waiting and waits for it (logout, quit).
    void arreter();

    Ui::DialogReleveInviteClass getUi() const { return ui; }
    ThreadReleveInvite* getThread() const { return m_thread; }
    Profil* getProfil() const { return m_profil; }

public Q_SLOTS:
    void on_releverCourrier();
    void on_transfertTermine();
    void show();

private:
    void marquerChamps(bool ok);
    void traiterReleve();

    Ui::DialogReleveInviteClass ui;
    ThreadReleveInvite* m_thread = nullptr;
    Profil* m_profil = nullptr;
    QString* m_informations = nullptr;
};
