/*
 * A two-page generation wizard: page 0 takes the input file and the sending options, page 1 the
 * options common to the letters made (attachments, metadata). After construction, initialiser must
 * be called: it installs both pages, empties step 2's main-document block into a list the
 * destructor deletes, loads the generation panel and resets the pages. validateCurrentPage sends
 * Next and Finish to one check per page, and any exception becomes a shown message that keeps the
 * page. The getters read the pages' widgets, while the cut settings come from the main window's
 * options panel.
 */
#include "WizardGenerer.h"

#include "Fenetre.h"
#include "Images.h"
#include "PageComposition.h"
#include "PanelGeneration.h"
#include "PanelGenerationOptions.h"
#include "WizardGenererPageGeneration.h"
#include "executerProtege.h"

#include "exchange/ModelListeFichier.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QFileInfo>
#include <QMessageBox>

WizardGenerer::WizardGenerer(QWidget* parent)
    : QWizard(parent)
{
    ui.setupUi(this);
    // The pages are made here but only placed in the wizard by initialiser, so the getters read
    // widgets of pages that may not be shown yet.
    m_pageGeneration = new WizardGenererPageGeneration(this);
    m_pageComposition = new PageComposition(this);
}

WizardGenerer::~WizardGenerer()
{
    // The pages go with the wizard; the widgets taken out of step 2 after them.
    delete m_pageGeneration;
    delete m_pageComposition;
    // The widgets detached from step 2 have no parent after initialiser, so only this list frees
    // them.
    qDeleteAll(m_blocDocumentPrincipal);
}

void WizardGenerer::initialiser()
{
    // 1.
    setPage(0, m_pageGeneration);
    setPage(1, m_pageComposition);
    setWizardStyle(QWizard::ModernStyle);
    setWindowModality(Qt::ApplicationModal);
    if (QPixmap* logo = getImageLogo())
        setPixmap(QWizard::LogoPixmap, *logo);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // 2. The generation's input stands for the main document.
    QLayout* bloc = m_pageComposition->getUi().verticalLayout;
    // takeAt(0) until null empties the layout from the front; each layout item is deleted, while
    // its widget is kept in m_blocDocumentPrincipal instead of being destroyed with it.
    while (QLayoutItem* element = bloc->takeAt(0)) {
        if (QWidget* widget = element->widget()) {
            widget->setParent(nullptr);
            m_blocDocumentPrincipal << widget;
        }
        delete element;
    }
    // Step 2's size check counts the letters' attachments, not the batch.
    m_pageComposition->setDocumentPrincipalDecoupe(true);
    // 3.
    m_pageGeneration->getUi().widgetPanelGeneration->charger();
    // 4. to 6.
    preparer();
}

void WizardGenerer::preparer()
{
    m_pageGeneration->rafraichir(tr("Étape 1 sur 2 : choix des options de génération"));
    m_pageComposition->initialiser(tr("Étape 2 sur 2 : Options communes aux courriers générés"));
    // Emptied at each preparation, so the attachments chosen in an earlier run of the wizard are
    // not carried into the next.
    m_pageComposition->getUi().widgetSelecteurPiecesJointes->getModele()->vider();
}

void WizardGenerer::setFichier(const QString& chemin)
{
    const Ui::PanelGenerationClass panel = m_pageGeneration->getUi().widgetPanelGeneration->getUi();
    panel.widgetSelecteurCourrier->setChemin(chemin);
    // Checking the file button makes the path set just above the generation's input rather than
    // another source.
    panel.radioButtonFichier->setChecked(true);
}

QString WizardGenerer::getCheminEntree() const
{
    return m_pageGeneration->getUi().widgetPanelGeneration->getChemin();
}

int WizardGenerer::getNiveauService() const
{
    const int niveau = m_pageGeneration->getUi().widgetOptionsNiveauDeService->getNiveauService();
    // The widget gives -1 when no level is chosen; the wizard then reports the simple envelope
    // level instead.
    return niveau == -1 ? int(Enveloppe::SIMPLE) : niveau;
}

int WizardGenerer::getOptions() const
{
    const Ui::WizardGenererPageGenerationClass page = m_pageGeneration->getUi();
    int options = page.widgetModeEnvoiPapier->getModeEnvoiPapier();
    const int niveau = getNiveauService();
    // The forced-qualified bit is set only when the qualified button is checked and the level is
    // RECOMMANDE or RECOMMANDE_AR; in every other case it is cleared, even if the paper mode
    // already carried it.
    if (page.radioButtonQualifie->isChecked() && (niveau == Enveloppe::RECOMMANDE || niveau == Enveloppe::RECOMMANDE_AR))
        options |= OptionsEnveloppe::FORCER_QUALIFIEE;
    else
        options &= ~int(OptionsEnveloppe::FORCER_QUALIFIEE);
    return options;
}

int WizardGenerer::getDelaiPapier() const
{
    return m_pageGeneration->getUi().widgetModeEnvoiPapier->getDelaiJours();
}

int WizardGenerer::getTypeLettreT() const
{
    return m_pageGeneration->getUi().widgetOptionsLettreT->isLettreT() ? 10 : 0;
}

int WizardGenerer::getNiveauServiceRetour() const
{
    return m_pageGeneration->getUi().widgetOptionsLettreT->getNiveauServiceRetour();
}

QDateTime WizardGenerer::getDateValiditeLettreT() const
{
    return m_pageGeneration->getUi().widgetOptionsLettreT->getDateValidite();
}

InfosCourrierHybride* WizardGenerer::getInfosCourrierHybride() const
{
    return m_pageComposition->getInfosCourrierHybride();
}

MetaDonnees* WizardGenerer::getMetaDonnees() const
{
    return m_pageComposition->getModuleMetaDonnees()->getMetaDonnees();
}

QStringList WizardGenerer::getPiecesJointes() const
{
    return m_pageComposition->getPiecesJointes();
}

PanelGenerationOptions* WizardGenerer::panelOptions()
{
    Fenetre* fenetre = getFenetre();
    // Thrown as a heap pointer; every decoupe getter below goes through here and so can throw it
    // to its caller.
    if (!fenetre || !fenetre->getPanelGenerationOptions())
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("WizardGenerer::panelOptions")});
    return fenetre->getPanelGenerationOptions();
}

bool WizardGenerer::estDecoupeSurPhrase() const
{
    return panelOptions()->decoupe().surPhrase;
}

QString WizardGenerer::getPhraseDecoupe() const
{
    return panelOptions()->decoupe().phrase;
}

QString WizardGenerer::getImageDecoupe() const
{
    return panelOptions()->decoupe().image;
}

bool WizardGenerer::estDecoupePremierePage() const
{
    return panelOptions()->decoupe().premierePage;
}

bool WizardGenerer::estViderPreparations() const
{
    return panelOptions()->decoupe().viderPreparations;
}

bool WizardGenerer::validateCurrentPage()
{
    // Next and Finish: nothing may leave here. A coded error (the settings
    // closed) keeps the page.
    try {
        // Ids 0 and 1 are the ones given by setPage in initialiser; any other id takes QWizard's
        // own check.
        if (currentId() == 0)
            return validerPageGeneration();
        if (currentId() == 1)
            return validerPageComposition();
        return QWizard::validateCurrentPage();
    } catch (...) {
        // catch (...) also takes the pointer thrown by panelOptions, so the wizard stays on the
        // page instead of letting the exception leave the Qt slot.
        afficherExceptionCourante("WizardGenerer::validateCurrentPage");
        return false;
    }
}

bool WizardGenerer::validerPageGeneration()
{
    // 1.
    if (!m_pageGeneration->estNiveauServiceChoisi() || !m_pageGeneration->majIdentificationForte())
        return false;
    // 2.
    PanelGeneration* panel = m_pageGeneration->getUi().widgetPanelGeneration;
    const QString chemin = panel->getChemin();
    // An empty path counts as missing, so Next is refused with a message and the page stays.
    if (chemin.isEmpty() || !QFileInfo::exists(chemin)) {
        QMessageBox::critical(this, tr("Erreur"), tr("Le fichier défini comme document principal n'existe pas."),
                              QMessageBox::Ok);
        return false;
    }
    // 3. to 5.
    panel->sauver();
    // The composition page must know the main document before its metadata are read from that file
    // on the next line.
    m_pageComposition->setDocumentPrincipal(chemin);
    m_pageComposition->majMetaDonneesDepuisFichier();
    return QWizard::validateCurrentPage();
}

bool WizardGenerer::validerPageComposition()
{
    // 1., 2.
    qint64 total = 0;
    // Sizes are summed in list order; the first missing attachment stops the check with a message,
    // before any size comparison.
    for (const QString& pieceJointe : getPiecesJointes()) {
        const QFileInfo fichier(pieceJointe);
        if (!fichier.exists()) {
            QMessageBox::critical(this, tr("Erreur"),
                                  tr("La pièce jointe ") + pieceJointe + tr(" n'existe pas.") + QStringLiteral("\n\n")
                                      + tr("Pour continuer, veuillez la supprimer de la liste des pièces jointes."),
                                  QMessageBox::Ok);
            return false;
        }
        total += fichier.size();
    }
    // 3., 4.
    if (total > PageComposition::tailleMaximale()) {
        // The limit applies to the attachments' total only; for example, three attachments of 4 MB
        // each give 12 MB, refused when tailleMaximale is below that.
        QMessageBox::warning(this, tr("Problème de taille"),
                             tr("La taille de vos fichiers est trop importante.<br>Veuillez la diminuer."),
                             QMessageBox::Ok);
        return false;
    }
    return QWizard::validateCurrentPage();
}
