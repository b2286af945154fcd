#pragma once

#include "ui_PanelGenerationOptions.h"

#include <QString>
#include <QWidget>

class QShowEvent;

// How a PDF is cut into letters (on a phrase or on a reference image, marking
// each letter's first or last page) and whether the preparations are emptied
// before each generation: the tab "Options de publipostage" of the
// preferences dialog. The generation wizard reads its widgets directly, so a
// cancelled preferences dialog still counts until the tab is shown again
// (each show reloads the saved choices).
class PanelGenerationOptions : public QWidget
{
    Q_OBJECT

public:
    explicit PanelGenerationOptions(QWidget* parent = nullptr);

    // The chosen reference image's name (in the window's images folder), or "".
    QString getImage() const;

    Ui::PanelGenerationOptionsClass getUi() const { return ui; }

public Q_SLOTS:
    // Asks for a PDF and lists the images drawn on its pages.
    void extraireImages();
    void sauver();
    void charger();

protected:
    void showEvent(QShowEvent* evenement) override;

private:
    void extraire();

    Ui::PanelGenerationOptionsClass ui;
};
