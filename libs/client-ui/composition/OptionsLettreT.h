#pragma once

#include "ui_OptionsLettreT.h"

#include <QDate>
#include <QDateTime>
#include <QWidget>

// The prepaid-return option of a letter: a check box, the validity date of
// the return letter and its service level. The whole group shows only to an
// account that holds the prepaid-return right; the date and the level show
// only while the box is checked.
class OptionsLettreT : public QWidget
{
    Q_OBJECT

public:
    // The validity dates allowed from a given day: 30 days later by default,
    // from the next day to 182 days later.
    struct PlageValidite
    {
        QDate defaut;
        QDate minimum;
        QDate maximum;
    };
    static PlageValidite plageValidite(const QDate& aujourdhui);

    explicit OptionsLettreT(QWidget* parent = nullptr);

    // Date and range from today's date, return level simple, display
    // refreshed. The range stays that of the day of the call.
    void initialiser();
    void initialiser(const QDate& aujourdhui);

    bool isLettreT() const;
    // Does not refresh the display (majAffichage does).
    void setLettreT(bool lettreT);
    QDateTime getDateValidite() const;
    // A date outside the range is brought to its nearest bound.
    void setDateValidite(const QDateTime& date);
    int getNiveauServiceRetour() const;
    void setNiveauServiceRetour(int niveau);
    void majAffichage();

    Ui::OptionsLettreTClass getUi() const { return ui; }

public Q_SLOTS:
    void on_checkBoxTAllerChanged(bool coche);

private:
    Ui::OptionsLettreTClass ui;
};
