#pragma once

#include "ui_TabInscription.h"

#include <QWidget>

class Trel;

// The recipient registration tab. Only what the main window calls is here so
// far; the registration wizard and request come with the registration tab
// itself, which replaces this class as a whole.
class TabInscription : public QWidget
{
    Q_OBJECT

public:
    explicit TabInscription(Trel* fenetre);

public Q_SLOTS:
    void on_DemanderInscription();

private:
    Ui::TabInscriptionClass ui;
};
