#pragma once

#include "ui_DialogLogin.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class Session;

// The first window of every client program: a guest session, or a subscriber
// session with an account and a password. Built without parent by the main
// window, kept for the life of the process and shown again at each logout.
//
// The password never leaves the dialog in clear: the session receives the
// SHA-512 of its simplified UTF-8 text as 128 lower-case hexadecimal
// characters (the digest string below). A remembered subscriber's digest
// comes from the session; the field then shows a placeholder that is never
// hashed. Typing a password, or another account, forgets the remembered
// digest.
//
// Accepting hands the user to the session, then initialises and shows the
// main window. A store of the subscriber that cannot be read is set aside
// under a numbered name before anything can write over it, the user is told
// where it went, and the login goes on with an empty list.
class DialogLogin : public QDialog
{
    Q_OBJECT

public:
    // Shown in the password field of a remembered subscriber (nine dots);
    // its value is never used.
    static const QString TEXTE_MOT_DE_PASSE_MEMORISE;
    // The red mark of a missing account.
    static const QString STYLE_CHAMP_MANQUANT;

    DialogLogin();
    ~DialogLogin() override;

    // Fills the dialog from the session: remembered account and digest,
    // remember-me box; subscriber mode.
    void remplir();
    // No guest mode (the mail-merge program, the pickup assistant).
    void desactiverInvite();
    // Empties the account and password fields (the digest stays).
    void vider();

    Ui::DialogLoginClass getUi() const { return ui; }
    // The digest that Ok would send: 128 hexadecimal characters, or empty.
    QByteArray getEmpreinte() const { return m_empreinte; }

    // The SHA-512 of the simplified UTF-8 text, as 128 lower-case hexadecimal
    // characters; every intermediate copy of the password is wiped.
    static QByteArray empreinteMotDePasse(const QString& motDePasse);
    // What a first login on this computer tells: the folder it makes for
    // the preferences (`reglages`), and where the letters go (`sauvegarde`,
    // the save folder; empty or the same: said once).
    static QString textePremiereConnexion(const QString& reglages, const QString& sauvegarde);

public Q_SLOTS:
    void on_BoutonOk_clicked();
    void update_Abonne_Fields();
    void on_invite_clicked();
    void on_abonne_clicked();
    void on_Quit();
    void on_password_edited();
    void on_login_edited();
    // Escape and the window manager's close do nothing: the dialog is left
    // by Ok or by Quitter only, never hidden with no window left.
    void reject() override;

private:
    // Sets the subscriber on the session, setting aside each store that fails
    // to load (contacts, then preparations) and trying again; an error of any
    // other kind on the first try is shown and the login goes on.
    // False when the user or a stop cut the load of the stores: the session
    // is left as before the login.
    bool connecterAbonne(Session* session, const QString& compte);
    void verifierCoffre(const QString& compte);
    void oublierEmpreinte();

    Ui::DialogLoginClass ui;
    QByteArray m_empreinte;
};
