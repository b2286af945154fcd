#pragma once

#include "ui_OptionsPapier.h"

#include <QWidget>

class InfosCourrierHybride;

// The three print options of hybrid mail: one- or two-sided (0, 1), black and
// white or colour (0, 1), large envelope forced or not (3, 0). A fresh widget
// means one-sided, black and white, not forced.
class OptionsPapier : public QWidget
{
    Q_OBJECT

public:
    explicit OptionsPapier(QWidget* parent = nullptr);

    int getRectoVerso() const;
    int getCouleur() const;
    int getFormatEnveloppe() const;
    // 1 shows two-sided, respectively colour; 3 checks the large envelope;
    // any other value shows one-sided, black and white, not forced.
    void setOptions(int rectoVerso, int couleur, int formatEnveloppe);
    // A new record (owned by the caller) from the three values shown.
    InfosCourrierHybride* creerInfosCourrierHybride() const;

    Ui::OptionsPapierClass getUi() const { return ui; }

private:
    Ui::OptionsPapierClass ui;
};
