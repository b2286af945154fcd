#pragma once

#include "ui_DialogConfigProxy.h"

#include <QDialog>

// The SOCKS proxy through which the outside proxifier restarts the program:
// server, port, SOCKS version, login and password. Accepting stores the values
// and rewrites the proxifier's "freecap.xml"; they act at the next start.
//
// The password is kept in the desktop's credential store, never in the
// settings file ("Proxy/Password" is written empty); the proxifier reads it
// from "freecap.xml", which only the user may read.
class DialogConfigProxy : public QDialog
{
    Q_OBJECT

public:
    // Loads the fields once; a later cancel keeps what was typed.
    explicit DialogConfigProxy(QWidget* parent = nullptr);

    // Key of the proxy password in the credential store.
    static const QString CLE_MOT_DE_PASSE;

public Q_SLOTS:
    void on_BoutonOk_clicked();

private:
    void conserverMotDePasse(const QString& motDePasse);

    Ui::DialogConfigProxyClass ui;
};
