#pragma once

#include "ui_DialogPreferences.h"

#include <QDialog>
#include <QString>

// The subscriber's preferences: what is kept between runs and where, the
// default certificate, the folders of extracted and shared mail, the default
// print options and paper routing, the default service level, a few account
// options, the number of simultaneous pickups and the default document
// metadata. Child of the main window, kept for the process.
//
// The dialog only loads its widgets (charger, after each login and after a
// cancel) and resets them to the defaults; the main window stores them when
// it is accepted. Other screens read the user's defaults from its widgets
// (getUi, getNiveauService): what they see is the last loaded or accepted state.
class DialogPreferences : public QDialog
{
    Q_OBJECT

public:
    static constexpr int RELEVES_SIMULTANES_PAR_DEFAUT = 10;

    explicit DialogPreferences(QWidget* parent = nullptr);

    // The widgets from the session and the subscriber settings, then tab 0.
    void charger();
    // A copy of the form's widget pointers.
    Ui::dialogPreferencesClass getUi() const { return ui; }
    // 10, 20, 30, 35 or 40 for the first checked level; -1 for "Aucun" or none.
    int getNiveauService() const;
    // 10, 20, 30, 35 and 40 check their radio; any other value "Aucun".
    void setNiveauService(int niveau);
    // After a certificate file was chosen for a strong authentication: true
    // shows the session's default certificate; false empties the field and
    // forgets the session's default.
    void setCertificatParDefaut(bool parDefaut);

    // The number of simultaneous pickups that a "Reseau/NB_THREADS_RELEVE"
    // value gives: the default when empty or not a decimal integer (traced).
    static int relevesSimultanes(const QString& valeur);

public Q_SLOTS:
    void on_EditCertificat();
    // Resets the current tab only; nothing is stored before acceptance.
    void on_ReinitialisationValeursParDefaut();
    void afficherMessageRedemarrer(bool afficher = true);
    void afficherMessageDanger();
    // An option of the account that the user may turn off but not on.
    void afficherMessageOptionAvancee(bool checked);

private:
    Ui::dialogPreferencesClass ui;
};
