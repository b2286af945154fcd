#pragma once

#include "ui_PanelGeneration.h"

#include <QString>
#include <QWidget>

// The PDF input of a generation, on the wizard's first step: one PDF file
// holding every letter, or a folder of PDF files. Only the selector of the
// chosen kind shows. The input is remembered in the subscriber settings
// ("Publipostage/FichierOuDossier").
class PanelGeneration : public QWidget
{
    Q_OBJECT

public:
    explicit PanelGeneration(QWidget* parent = nullptr);

    // Once: the remembered input, a folder selecting the folder choice.
    void charger();
    // The file's path, then (folder choice) the folder's over it.
    void sauver();
    // The path of the chosen kind.
    QString getChemin() const;

    Ui::PanelGenerationClass getUi() const { return ui; }

private:
    Ui::PanelGenerationClass ui;
};
