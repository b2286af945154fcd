#pragma once

#include "ui_OptionsNiveauDeService.h"

#include <QWidget>

// The service level of a letter as one row of six exclusive radios, from
// "Aucun" (-1) to "Recommandé AR" (40); none is checked at first. Hosts adapt
// it through getUi (hiding "Aucun", listening to the radios' toggled).
class OptionsNiveauDeService : public QWidget
{
    Q_OBJECT

public:
    explicit OptionsNiveauDeService(QWidget* parent = nullptr);

    // -1 when "Aucun" or no radio is checked.
    int getNiveauService() const;
    // 10, 20, 30, 35 or 40 check their radio; any other value checks "Aucun".
    void setNiveauService(int niveau);

    Ui::OptionsNiveauDeServiceClass getUi() const { return ui; }

private:
    Ui::OptionsNiveauDeServiceClass ui;
};
