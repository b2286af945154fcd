#pragma once

#include "ui_PopupAttente.h"

#include <QDialog>

// The small modal "Opération en cours" popup with the busy animation, shown by
// its owner while a long request runs on a thread; it cannot be closed from
// its title bar.
class PopupAttente : public QDialog
{
    Q_OBJECT

public:
    explicit PopupAttente(QWidget* parent = nullptr);

    Ui::PopupAttenteClass getUi() const { return ui; }

private:
    Ui::PopupAttenteClass ui;
};
