#pragma once

#include "ui_ModeEnvoiPapier.h"

#include <QWidget>

// The paper routing of a letter: keep the subscription's options (0), print
// when not picked up within the delay (8), never print (32), always print
// (16); and the delay in days, from DELAI_PAPIER_MIN to DELAI_PAPIER_MAX. Any
// change of the delay checks "print when not picked up". A fresh widget
// means never print, 2 days.
class ModeEnvoiPapier : public QWidget
{
    Q_OBJECT

public:
    explicit ModeEnvoiPapier(QWidget* parent = nullptr);

    // 0, 8, 32 or 16 by the checked radio; 0 when none is.
    int getModeEnvoiPapier() const;
    int getDelaiJours() const;
    // The delay first (kept within its bounds), then the mode's radio: 0, 8
    // and 16 have their own, any other value (32, several bits) never prints.
    void setModeEnvoiPapier(int mode, int jours);

    // A delay within DELAI_PAPIER_MIN..DELAI_PAPIER_MAX.
    static int delaiBorne(int jours);

    Ui::ModeEnvoiPapierClass getUi() const { return ui; }

public Q_SLOTS:
    void on_CheckRadioPapierDelai();

private:
    Ui::ModeEnvoiPapierClass ui;
};
