#pragma once

#include "ui_DialogOptionsPapier.h"

#include <QDialog>

class Enveloppe;

// The "Options d'impression" dialog of the composition page: the print
// options around an explanation of the envelope formats. It keeps the values
// of the last accepted choice, restore of the account's defaults or envelope
// loaded, which its host reads; Cancel shows the kept values again. Modal and
// reused for the page's whole life.
class DialogOptionsPapier : public QDialog
{
    Q_OBJECT

public:
    explicit DialogOptionsPapier(QWidget* parent = nullptr);

    // The kept values, not what the widget shows.
    int getRectoVerso() const { return m_rectoVerso; }
    int getCouleur() const { return m_couleur; }
    int getFormatEnveloppe() const { return m_formatEnveloppe; }
    // The values of an envelope being edited (nothing without one).
    void setOptions(Enveloppe* enveloppe);

    Ui::DialogOptionsPapierClass getUi() const { return ui; }

public Q_SLOTS:
    void accept() override;
    void reject() override;
    // The account's defaults, kept at once (a later Cancel keeps them).
    void on_RestaurerDefaut();

private:
    void conserver(int rectoVerso, int couleur, int formatEnveloppe);

    Ui::DialogOptionsPapierClass ui;
    // One-sided, black and white, not forced until a host sets them.
    int m_formatEnveloppe = 0;
    int m_couleur = 0;
    int m_rectoVerso = 0;
};
