#pragma once

#include "ui_DialogOptionsNiveauDeService.h"

#include <QDialog>

// The one service level of every letter of a claims-batch import. Closed by
// "Ok" or rejected (Escape, title bar): the level read is the one checked.
class DialogOptionsNiveauDeService : public QDialog
{
    Q_OBJECT

public:
    explicit DialogOptionsNiveauDeService(QWidget* parent = nullptr);

    // 10, 20, 30, 35 or 40; anything else checks "Aucun".
    void setNiveauService(int niveau);
    // -1 for "Aucun" or nothing checked.
    int getNiveauService() const;

private:
    Ui_DialogOptionsNiveauDeServiceClass ui;
};
