#pragma once

#include "ui_ModuleMetaDonnees.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

class MetaDonnees;

// The description of a letter's main document for its recipient: title,
// author, date, version, subject, description and language. Texts are held
// to the record's limits (60 characters, 240 for the description). The
// defaults live in the subscriber settings ("Metadonnees/..."); reading or
// writing them without an open subscriber file raises code 405 to the caller.
class ModuleMetaDonnees : public QWidget
{
    Q_OBJECT

public:
    static constexpr int LONGUEUR_TEXTE = 60;
    static constexpr int LONGUEUR_DESCRIPTION = 240;

    // A text of more than 240 characters with the cursor at `curseur` (just
    // after what was typed or pasted): the characters that end at the cursor
    // are cut, so that the text around the insertion stays; with the cursor
    // nearer the start than the excess, the first 240 characters are kept and
    // the cursor goes to the start.
    struct Coupe
    {
        QString texte;
        int curseur = 0;
    };
    static Coupe couperDescription(const QString& texte, int curseur);

    explicit ModuleMetaDonnees(QWidget* parent = nullptr);

    // A new record (owned by the caller); both of its dates are the date field's.
    MetaDonnees* getMetaDonnees() const;
    void setMetaDonnees(const MetaDonnees* meta);
    // Date: now; texts: the subscriber's defaults (empty when absent).
    void chargerValeursParDefaut();
    // The six texts, written even when empty; the date is not kept.
    void sauverValeursParDefaut();
    void vider();
    QString getTitre() const;
    void setTitre(const QString& titre);
    // An invalid date-time leaves the field unchanged.
    void setDate(const QDateTime& date);

    Ui::ModuleMetaDonneesClass getUi() const { return ui; }

public Q_SLOTS:
    void onDescriptionTextChanged();

private:
    Ui::ModuleMetaDonneesClass ui;
};
