/*
 * Edits the cutting options of a generation, loads them from the subscriber settings, saves them
 * there, and extracts reference images from a chosen PDF. The panel watches its holding window:
 * when that window hides itself, a flag is set, so the next non-spontaneous showing reloads the
 * saved choices through charger. decoupe reads the widgets, or the saved values through
 * decoupeEnregistree while a separate holding window is visible. Extraction clears the images
 * folder, has the PDF write its images there and lists the *.dump files it finds.
 */
#include "PanelGenerationOptions.h"

#include "Fenetre.h"
#include "executerProtege.h"

#include "publipostage/DossierTravail.h"
#include "publipostage/PDFFichier.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QShowEvent>
#include <QThread>

#include <memory>

namespace
{
QString parametre(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
}

void ecrire(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}
} // namespace

PanelGenerationOptions::PanelGenerationOptions(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    ui.groupBoxOptionsCommunes->hide();
    // The image button and the list select the image split, typing selects
    // the phrase split; the toggle comes first so that a failed extraction,
    // which selects the phrase, has the last word.
    connect(ui.pushButtonExtraireImages, &QPushButton::pressed, ui.radioButtonImage, &QAbstractButton::toggle);
    connect(ui.pushButtonExtraireImages, &QPushButton::pressed, this, &PanelGenerationOptions::extraireImages);
    connect(ui.lineEditPhrase, &QLineEdit::cursorPositionChanged, ui.radioButtonPhrase, &QAbstractButton::toggle);
    connect(ui.listWidgetImages, &QAbstractItemView::clicked, ui.radioButtonImage, &QAbstractButton::toggle);
}

QString PanelGenerationOptions::getImage() const
{
    const QListWidgetItem* element = ui.listWidgetImages->currentItem();
    // With no current item, as after the list was cleared and left empty, the name is empty;
    // decoupe and sauver pass it on as is.
    return element ? element->text() : QString();
}

PanelGenerationOptions::Decoupe PanelGenerationOptions::decoupe() const
{
    const QWidget* fenetre = window();
    // With no parent window, window() is the panel itself, so the widgets are read; a hidden
    // separate window also falls through to the widgets.
    if (fenetre != this && fenetre->isVisible())
        return decoupeEnregistree();
    Decoupe decoupe;
    decoupe.surPhrase = ui.radioButtonPhrase->isChecked();
    decoupe.phrase = ui.lineEditPhrase->text();
    decoupe.image = getImage();
    decoupe.premierePage = ui.radioButtonPremierePage->isChecked();
    decoupe.viderPreparations = ui.checkBoxViderPreparations->isChecked();
    return decoupe;
}

PanelGenerationOptions::Decoupe PanelGenerationOptions::decoupeEnregistree()
{
    Decoupe decoupe;
    decoupe.phrase = parametre(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE);
    // No saved phrase: the image split (its name saved alone).
    decoupe.surPhrase = !decoupe.phrase.isEmpty();
    if (!decoupe.surPhrase)
        decoupe.image = parametre(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE);
    // Any saved page value whose comparison key is not "derniere" gives the first page, an empty
    // one included. For the preparations, only "oui" in any case empties them.
    decoupe.premierePage =
        cleComparaison(parametre(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE)) != QStringLiteral("derniere");
    decoupe.viderPreparations =
        parametre(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS).compare(QStringLiteral("oui"), Qt::CaseInsensitive)
        == 0;
    return decoupe;
}

void PanelGenerationOptions::charger()
{
    executerProtege("PanelGenerationOptions::charger", [this] {
        // 1.
        ui.lineEditPhrase->setText(parametre(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE));
        // The phrase choice is checked first, and the image choice replaces it only when the saved
        // phrase is empty, by the same rule as decoupeEnregistree.
        ui.radioButtonPhrase->setChecked(true);
        // 2.
        if (ui.lineEditPhrase->text().isEmpty()) {
            ui.radioButtonImage->setChecked(true);
            // The list is rebuilt holding the saved image name alone, selected at row 0, so
            // getImage returns it until the next extraction; with no saved name the list stays
            // empty.
            ui.listWidgetImages->clear();
            const QString image = parametre(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE);
            if (!image.isEmpty()) {
                ui.listWidgetImages->addItem(image);
                ui.listWidgetImages->setCurrentRow(0);
            }
        }
        // 3.
        ui.radioButtonPremierePage->setChecked(true);
        // The first page is the default; only a saved "derniere" key checks the last-page button.
        if (cleComparaison(parametre(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE)) == QStringLiteral("derniere"))
            ui.radioButtonDernierePage->setChecked(true);
        // 4.
        ui.checkBoxViderPreparations->setChecked(
            parametre(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS).compare(QStringLiteral("oui"), Qt::CaseInsensitive)
            == 0);
    });
}

void PanelGenerationOptions::sauver()
{
    executerProtege("PanelGenerationOptions::sauver", [this] {
        // The phrase is always written first; choosing the image then writes its name and empties
        // the phrase, which makes decoupeEnregistree pick the image split. Example: image "a.dump"
        // chosen with "Madame" typed saves the phrase "", which is read back as the image split.
        // The phrase choice left empty also reads back as the image split.
        ecrire(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, ui.lineEditPhrase->text());
        if (ui.radioButtonImage->isChecked()) {
            ecrire(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE, getImage());
            ecrire(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, QString());
        }
        // Saved as "derniere" or "premiere", and below as "oui" or "non", the values that charger
        // and decoupeEnregistree test.
        ecrire(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE, ui.radioButtonDernierePage->isChecked()
                                                                 ? QStringLiteral("derniere")
                                                                 : QStringLiteral("premiere"));
        ecrire(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS,
               ui.checkBoxViderPreparations->isChecked() ? QStringLiteral("oui") : QStringLiteral("non"));
    });
}

void PanelGenerationOptions::showEvent(QShowEvent* evenement)
{
    // A tab switch shows the panel again, and so does a restore from
    // minimised (spontaneously): neither is a new opening, and what the user
    // typed stays. Only the first showing after the window was closed loads.
    if (!evenement->spontaneous()) {
        // A different holding window (the first showing, or the panel moved) takes over the
        // filter; the former window stops being watched if it still exists.
        if (QWidget* fenetre = window(); fenetre != this && fenetre != m_fenetre) {
            if (m_fenetre)
                m_fenetre->removeEventFilter(this);
            m_fenetre = fenetre;
            fenetre->installEventFilter(this);
        }
        // The flag starts true, so the very first showing loads; eventFilter sets it again when
        // the window hides.
        if (m_chargerAuProchainAffichage) {
            m_chargerAuProchainAffichage = false;
            charger();
        }
    }
    QWidget::showEvent(evenement);
}

bool PanelGenerationOptions::eventFilter(QObject* objet, QEvent* evenement)
{
    // The window's own hide, not a minimise (spontaneous): Ok, Annuler or
    // its closing, whichever tab was current then.
    if (objet == m_fenetre && evenement->type() == QEvent::Hide && !evenement->spontaneous())
        m_chargerAuProchainAffichage = true;
    return QWidget::eventFilter(objet, evenement);
}

void PanelGenerationOptions::extraireImages()
{
    // Errors of the extraction, including the ones extraire throws on purpose, go to
    // executerProtege under this name.
    executerProtege("PanelGenerationOptions::extraireImages", [this] { extraire(); });
}

void PanelGenerationOptions::extraire()
{
    // 1., 2.
    const QString chemin = QFileDialog::getOpenFileName(this, tr("Sélection du fichier"));
    QCoreApplication::processEvents();
    // A cancelled dialog returns an empty path and takes this branch too: the message shows and
    // the phrase choice is selected.
    if (chemin.isEmpty() || !QFileInfo::exists(chemin)) {
        QMessageBox::information(this, tr("Erreur"), tr("Le fichier sélectionné n'est pas valide."), QMessageBox::Ok);
        ui.radioButtonPhrase->setChecked(true);
        return;
    }
    Fenetre* fenetre = getFenetre();
    if (!fenetre)
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("PanelGenerationOptions::extraireImages")});
    QString dossier;
    try {
        dossier = fenetre->exigerRepertoireImages();
    } catch (ExceptionsQuorvane* e) {
        // The images' folder gone: told in its words, the file untouched.
        const QString perdu = fenetre->getRepertoireImages();
        // Only a folder that the window reports as lost is answered here; any other failure is
        // thrown again to the caller.
        if (!fenetre->estPartiePerdue(perdu))
            throw;
        delete e;
        fenetre->direTravailPerdu(tr("Extraction des images impossible"), tr("Les images n'ont pas été extraites"),
                                  perdu, chemin, tr("cliquez de nouveau sur « scanner les images »"));
        return;
    }

    // 3. Closed on every way out, an error of the PDF included.
    auto attente = std::make_unique<QProgressDialog>(tr("Veuillez patienter ..."), QString(), 0, 0, this);
    attente->setWindowModality(Qt::ApplicationModal);
    attente->setCancelButton(nullptr);
    attente->setWindowFlags(attente->windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
    attente->setMinimumDuration(0);
    attente->show();
    QCoreApplication::processEvents();

    // 4. Files only, and only when the program made the folder: the setting
    // may name a folder of the user's own.
    const QDir images(dossier);
    DossierTravail::vider(dossier);
    QCoreApplication::processEvents();

    // 5., 6.
    {
        // The PDF object lives only for the extraction and is destroyed before the folder is read.
        PDFFichier pdf(chemin);
        pdf.extraireImages(dossier);
    }
    // 2000 passes of 1 ms each keep events handled for at least about two seconds after the
    // extraction, with the busy dialog shown, before the folder is listed.
    for (int i = 0; i < 2000; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }

    // 7. to 9.
    const QStringList noms = images.entryList({QStringLiteral("*.dump")}, QDir::Files, QDir::Unsorted);
    // The list is replaced only when *.dump files were found. Otherwise it keeps its earlier
    // names, the busy dialog closes before the message, and the phrase choice is selected.
    if (!noms.isEmpty()) {
        ui.listWidgetImages->clear();
        ui.listWidgetImages->addItems(noms);
        attente.reset();
        return;
    }
    attente.reset();
    QMessageBox::information(this, tr("Aucune image trouvée"), tr("Aucune image n'a été trouvée."), QMessageBox::Ok);
    ui.radioButtonPhrase->setChecked(true);
}
