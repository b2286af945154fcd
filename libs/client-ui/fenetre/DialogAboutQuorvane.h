#pragma once

#include "ui_DialogAboutQuorvane.h"

#include <QDialog>

// The About box: logo, product, version, the maker's line, the rights notice
// with the year of the last login, the web site and the support address.
// Built once by the main window, filled at every login, only hidden by its
// button.
class DialogAboutQuorvane : public QDialog
{
    Q_OBJECT

public:
    explicit DialogAboutQuorvane(QWidget* parent = nullptr);

    void initialiser();

    // The rich text of the box for a given year of the rights notice.
    static QString texte(int annee);

private:
    Ui::DialogAboutQuorvaneClass ui;
};
