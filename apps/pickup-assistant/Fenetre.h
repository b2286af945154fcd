#pragma once

#include "ui_Fenetre.h"

#include <QMainWindow>

class ExceptionsQuorvane;

// The pickup assistant's window: a destination folder and one button that
// picks up the subscriber's waiting mail through the hidden client window,
// then extracts every picked-up letter with its attachments into that
// folder. Built before the login, shown after it; its close is the client
// window's close.
class Fenetre : public QMainWindow
{
    Q_OBJECT

public:
    // `dialogLogin`: each accepted login gives the selector the session's
    // extraction folder again.
    explicit Fenetre(QWidget* dialogLogin);
    ~Fenetre() override;

    Ui::FenetreClass getUi() const { return ui; }

public Q_SLOTS:
    void on_actionLogin();
    void lancerReleve();
    void on_ReleveTerminee(int nbeCourriers, ExceptionsQuorvane* exception);
    void setRepertoireReleve();

protected:
    void closeEvent(QCloseEvent* evenement) override;

private:
    Ui::FenetreClass ui;
};
