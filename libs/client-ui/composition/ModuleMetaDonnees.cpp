/*
 * Edits a document's metadata in line edits, a date field and a plain-text description. It builds
 * MetaDonnees records from the fields, fills the fields from a record, and reads or writes the
 * subscriber's default values. setMaxLength caps the line edits. After each change,
 * onDescriptionTextChanged caps the description: it trims the text with couperDescription and puts
 * the cursor back. The defaults pass through the two helpers to the subscriber configuration.
 */
#include "ModuleMetaDonnees.h"

#include "executerProtege.h"

#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QTextCursor>

namespace
{
QString lireAbonne(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
}

void ecrireAbonne(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}
} // namespace

ModuleMetaDonnees::Coupe ModuleMetaDonnees::couperDescription(const QString& texte, int curseur)
{
    // Worked case: 250 characters with the cursor at 100 gives exces 10. Characters 90 to 99 are
    // removed and the cursor goes to 90, so the 240 characters left keep everything after the
    // cursor.
    if (texte.size() <= LONGUEUR_DESCRIPTION)
        return {texte, curseur};
    const int exces = int(texte.size()) - LONGUEUR_DESCRIPTION;
    // Cursor at 5 with exces 10: fewer than exces characters come before it, so the text is cut at
    // its end instead and the cursor goes back to 0.
    if (curseur < exces)
        return {texte.left(LONGUEUR_DESCRIPTION), 0};
    QString coupe = texte;
    coupe.remove(curseur - exces, exces);
    return {coupe, curseur - exces};
}

ModuleMetaDonnees::ModuleMetaDonnees(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // Title, author, version, subject and language are limited by the edit itself. The
    // description, a QPlainTextEdit, has no such setting, hence the connected slot.
    for (QLineEdit* champ : {ui.lineEditTitre, ui.lineEditAuteur, ui.lineEditVersion, ui.lineEditSujet, ui.lineEditLangue})
        champ->setMaxLength(LONGUEUR_TEXTE);
    connect(ui.plainTextEditDescription, &QPlainTextEdit::textChanged, this, &ModuleMetaDonnees::onDescriptionTextChanged);
}

MetaDonnees* ModuleMetaDonnees::getMetaDonnees() const
{
    const QDateTime date = ui.dateTimeEdit->dateTime();
    return new MetaDonnees(ui.lineEditAuteur->text(), ui.lineEditVersion->text(), date, date, ui.lineEditTitre->text(),
                           ui.lineEditSujet->text(), ui.lineEditLangue->text(),
                           ui.plainTextEditDescription->toPlainText());
}

void ModuleMetaDonnees::setMetaDonnees(const MetaDonnees* meta)
{
    if (!meta)
        return;
    ui.lineEditAuteur->setText(meta->getAuteur());
    ui.lineEditVersion->setText(meta->getVersion());
    // Goes through setDate, so an invalid modification date keeps the field's present date.
    setDate(meta->getDateModification());
    ui.lineEditTitre->setText(meta->getTitre());
    ui.lineEditSujet->setText(meta->getSujet());
    ui.lineEditLangue->setText(meta->getLangue());
    ui.plainTextEditDescription->setPlainText(meta->getDescription());
}

void ModuleMetaDonnees::chargerValeursParDefaut()
{
    // The date field is set to now, while each text takes its stored default.
    ui.dateTimeEdit->setDateTime(QDateTime::currentDateTime());
    ui.lineEditAuteur->setText(lireAbonne(ClesConfiguration::METADONNEES_AUTEUR));
    ui.lineEditVersion->setText(lireAbonne(ClesConfiguration::METADONNEES_VERSION));
    ui.lineEditTitre->setText(lireAbonne(ClesConfiguration::METADONNEES_TITRE));
    ui.lineEditSujet->setText(lireAbonne(ClesConfiguration::METADONNEES_SUJET));
    ui.lineEditLangue->setText(lireAbonne(ClesConfiguration::METADONNEES_LANGUE));
    ui.plainTextEditDescription->setPlainText(lireAbonne(ClesConfiguration::METADONNEES_DESCRIPTION));
}

void ModuleMetaDonnees::sauverValeursParDefaut()
{
    ecrireAbonne(ClesConfiguration::METADONNEES_AUTEUR, ui.lineEditAuteur->text());
    ecrireAbonne(ClesConfiguration::METADONNEES_VERSION, ui.lineEditVersion->text());
    ecrireAbonne(ClesConfiguration::METADONNEES_TITRE, ui.lineEditTitre->text());
    ecrireAbonne(ClesConfiguration::METADONNEES_SUJET, ui.lineEditSujet->text());
    ecrireAbonne(ClesConfiguration::METADONNEES_LANGUE, ui.lineEditLangue->text());
    ecrireAbonne(ClesConfiguration::METADONNEES_DESCRIPTION, ui.plainTextEditDescription->toPlainText());
}

void ModuleMetaDonnees::vider()
{
    // The date field is cleared as well; its value stays unknown until it is set again.
    ui.dateTimeEdit->clear();
    ui.lineEditAuteur->clear();
    ui.lineEditVersion->clear();
    ui.lineEditTitre->clear();
    ui.lineEditSujet->clear();
    ui.lineEditLangue->clear();
    ui.plainTextEditDescription->clear();
}

QString ModuleMetaDonnees::getTitre() const
{
    return ui.lineEditTitre->text();
}

void ModuleMetaDonnees::setTitre(const QString& titre)
{
    ui.lineEditTitre->setText(titre);
}

void ModuleMetaDonnees::setDate(const QDateTime& date)
{
    if (date.isValid())
        ui.dateTimeEdit->setDateTime(date);
}

void ModuleMetaDonnees::onDescriptionTextChanged()
{
    executerProtege("ModuleMetaDonnees::onDescriptionTextChanged", [&] {
        QPlainTextEdit* description = ui.plainTextEditDescription;
        const QString texte = description->toPlainText();
        // Returning at or under the limit ends the second run caused by the setPlainText call
        // below.
        if (texte.size() <= LONGUEUR_DESCRIPTION)
            return;
        // The position is read before the text is replaced.
        const Coupe coupe = couperDescription(texte, description->textCursor().position());
        // Setting the text back runs this slot again, with a short text.
        description->setPlainText(coupe.texte);
        // A cursor taken from the edit is moved to the trimmed position and set back, so typing
        // continues where it stopped.
        QTextCursor curseur = description->textCursor();
        curseur.setPosition(coupe.curseur);
        description->setTextCursor(curseur);
    });
}
