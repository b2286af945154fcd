/*
 * Runs the documents step. The constructor wires the file selector, the attachments panel, the
 * metadata module and an owned print-options dialog; initialiser fills them, and the getters read
 * them back once the wizard moves on. Choosing a main file refreshes the size, the metadata, the
 * attachments panel and the print summary through on_editionDocPrincipal. validatePage gates Next
 * and Finish, and runs verifierDocuments only while the page is modifiable. sauverDocuments and
 * restaurerDocuments share a saved path and a saved attachment list; both do nothing when the page
 * is not modifiable.
 */
#include "PageComposition.h"

#include "DialogOptionsPapier.h"
#include "PageDestinataire.h"
#include "WizardComposer.h"
#include "executerProtege.h"

#include "exchange/ModelListeFichier.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>

namespace
{
// Shows a modal critical box with a single OK button; the call returns only once the box is
// closed.
void erreur(QWidget* parent, const QString& texte)
{
    QMessageBox::critical(parent, QStringLiteral("Erreur"), texte, QMessageBox::Ok, QMessageBox::Ok);
}
} // namespace

PageComposition::PageComposition(QWidget* parent)
    : QWizardPage(parent)
{
    ui.setupUi(this);
    // Owned by the page and deleted in the destructor. The same instance is reused for every
    // opening, so its values persist between openings.
    m_dialogOptionsPapier = new DialogOptionsPapier(this);
    m_piecesJointesSauvees = std::make_unique<QStringList>();
    m_documentPrincipalSauve = std::make_unique<QString>();
    m_modifiable = true;
    // For any other parent the wizard pointer stays null, and initializePage then leaves the label
    // without a recipient.
    if (parent && parent->inherits("WizardComposer"))
        m_wizard = static_cast<WizardComposer*>(parent);

    // 1. to 4.
    connect(ui.pushButtonOptionsImpression, &QPushButton::clicked, this, &PageComposition::on_choisirOptionsPapier);
    // Both typed text and a validated selection make the wizard re-check whether the page is
    // complete. A validation also refreshes the derived displays.
    connect(ui.widgetSelectionFichier->getUi().lineEditFichier, &QLineEdit::textChanged, this,
            &QWizardPage::completeChanged);
    connect(ui.widgetSelectionFichier, &SelecteurFichier::validerSelection, this, &QWizardPage::completeChanged);
    connect(ui.widgetSelectionFichier, &SelecteurFichier::validerSelection, this,
            &PageComposition::on_editionDocPrincipal);
    connect(ui.widgetSelecteurPiecesJointes, &PanelSelecteurPiecesJointes::pathPieceJointeModifie, this,
            &PageComposition::on_pathPieceJointeModifie);
}

PageComposition::~PageComposition()
{
    delete m_dialogOptionsPapier;
}

void PageComposition::initialiser(const QString& sousTitre)
{
    // 1. to 4.
    setSubTitle(sousTitre);
    ui.widgetSelecteurPiecesJointes->initialiser();
    ui.widgetMetaDonnees->chargerValeursParDefaut();
    // The dialog goes back to its defaults first, so the summary below shows the defaults rather
    // than an earlier composition's choice.
    m_dialogOptionsPapier->on_RestaurerDefaut();
    afficherOptionsPapier();

    // 5.
    const QStringList conditions = {
        QStringLiteral("Les marges du document ne doivent pas être inférieures à 4 mm"),
        QStringLiteral("Chaque document ne doit pas dépasser 10 Mo"),
        QStringLiteral("La mise en page doit être au format A4"),
        QStringLiteral("Les extensions supportées sont : DOC, DOCX, XLS, XLSX, PDF, TIFF, JPEG"),
        QStringLiteral("Les documents seront imprimés dans l'ordre d'apparition d'insertion dans la liste des pièces "
                       "jointes")};
    // The five conditions become an HTML bulleted list, joined item by item; each item starts with
    // a non-breaking space.
    ui.labelConditionsPapier->setText(QStringLiteral("<br/>Dans le cas de l'impression papier&nbsp;:<ul  "
                                                     "style=\"margin-top:0;\"><li>&nbsp;")
                                      + conditions.join(QStringLiteral("</li><li>&nbsp;"))
                                      + QStringLiteral("</li></ul>"));

    // 6. The line never takes typing: it only shows the chosen name, which
    // reads as normal text.
    QLineEdit* ligne = ui.widgetSelectionFichier->getUi().lineEditFichier;
    QPalette palette = ligne->palette();
    // All three colour groups get the same colours, so the line keeps its look when the window
    // loses focus or the line is disabled.
    for (const QPalette::ColorGroup groupe : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(groupe, QPalette::Base, Qt::white);
        palette.setColor(groupe, QPalette::Text, Qt::black);
    }
    ligne->setPalette(palette);
}

void PageComposition::initializePage()
{
    // The recipient part comes from the wizard: a generic phrase in multi-recipient mode,
    // otherwise the name the recipient page builds from its form.
    QString texte = QStringLiteral("1. Veuillez sélectionner le document principal qui constituera le courrier");
    if (m_wizard) {
        if (m_wizard->isMultiDestinataires())
            texte += QStringLiteral(" destiné à vos destinataires");
        else
            texte += QStringLiteral(" destiné à : ") + m_wizard->getPageDestinataire()->getNomDestinataire();
    }
    ui.labelSelectionDocumentPrincipal->setText(texte);
}

bool PageComposition::validatePage()
{
    // Called by the wizard's Next and Finish: nothing may leave it. A coded
    // error (405, the subscriber settings closed) keeps the page as it is.
    try {
        // The path is read from the line itself, so a cleared line fails here before any file
        // check.
        if (ui.widgetSelectionFichier->getUi().lineEditFichier->text().isEmpty()) {
            erreur(this, QStringLiteral("Vous devez choisir le document principal."));
            return false;
        }
        // A page that cannot change its documents skips every file check once a main document is
        // named.
        if (!m_modifiable)
            return true;
        return verifierDocuments();
    } catch (...) {
        afficherExceptionCourante("PageComposition::validatePage");
        return false;
    }
}

qint64 PageComposition::tailleMaximale()
{
    bool nombre = false;
    // The account setting is parsed as a base-10 integer. For example, "5000000" gives 5000000,
    // while an unparsable value or "0" gives TAILLE_MAX_PAR_DEFAUT.
    const qint64 limite =
        ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS, CONFIGURATION_ABONNE)
            .toLongLong(&nombre, 10);
    return nombre && limite != 0 ? limite : TAILLE_MAX_PAR_DEFAUT;
}

bool PageComposition::verifierDocuments()
{
    // 1. An empty file cannot make a letter (the envelope refuses it once the
    // wizard is closed): it is refused here, where the user can change it.
    const QString chemin = ui.widgetSelectionFichier->getChemin();
    const QFileInfo principal(chemin);
    if (!principal.exists()) {
        erreur(this, QStringLiteral("Le fichier défini comme document principal n'existe pas."));
        return false;
    }
    // For a cut batch, only a folder escapes the emptiness check; a cut batch that is a file must
    // still hold bytes.
    if ((!m_documentPrincipalDecoupe || principal.isFile()) && principal.size() == 0) {
        erreur(this, QStringLiteral("Le fichier défini comme document principal est vide."));
        return false;
    }

    // 2.
    const QStringList piecesJointes = getPiecesJointes();
    // The main path is matched by exact string against the attachment list.
    if (piecesJointes.contains(chemin)) {
        QMessageBox::warning(this, QStringLiteral("Quorvane"),
                             QStringLiteral("<p>Le document  principal doit avoir un nom différent des pièces "
                                            "jointes.</p><p>Fichiers non ajoutés: <ul><li>%1</li></ul></p>")
                                 .arg(chemin.toHtmlEscaped()),
                             QMessageBox::Ok, QMessageBox::Ok);
        // Both the selector and the attachments panel lose the main file, so the user must choose
        // it again.
        ui.widgetSelectionFichier->setChemin(QString());
        ui.widgetSelecteurPiecesJointes->setNomFichierCourrier(QString());
        return false;
    }

    // 3.
    qint64 total = m_documentPrincipalDecoupe ? 0 : principal.size();
    // Attachments are checked in list order, and the first missing or empty one stops the check
    // with its own message.
    for (const QString& pieceJointe : piecesJointes) {
        const QFileInfo fichier(pieceJointe);
        if (!fichier.exists()) {
            erreur(this, QStringLiteral("La pièce jointe ") + pieceJointe
                             + QStringLiteral(" n'existe pas.\n\nPour continuer, veuillez la supprimer de la liste "
                                              "des pièces jointes."));
            return false;
        }
        if (fichier.size() == 0) {
            erreur(this, QStringLiteral("La pièce jointe ") + pieceJointe
                             + QStringLiteral(" est vide.\n\nPour continuer, veuillez la supprimer de la liste des "
                                              "pièces jointes."));
            return false;
        }
        total += fichier.size();
    }

    // 4.
    if (total > tailleMaximale()) {
        QMessageBox::warning(this, QStringLiteral("Problème de taille"),
                             QStringLiteral("La taille de vos fichiers est trop importante.<br>Veuillez la diminuer."),
                             QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    return true;
}

void PageComposition::setDocumentPrincipal(const QString& chemin)
{
    ui.widgetSelectionFichier->setChemin(chemin);
    ui.widgetSelecteurPiecesJointes->setNomFichierCourrier(chemin);
}

QString PageComposition::getCheminDocumentPrincipal() const
{
    return ui.widgetSelectionFichier->getChemin();
}

QStringList PageComposition::getPiecesJointes() const
{
    return ui.widgetSelecteurPiecesJointes->getModele()->getChemins();
}

void PageComposition::setPiecesJointes(Enveloppe* enveloppe)
{
    // Nothing happens for a null envelope or for one without a document.
    if (!enveloppe || !enveloppe->getDocument())
        return;
    ui.widgetSelecteurPiecesJointes->getModele()->ajouterFichiers(enveloppe->getDocument()->getCheminsPiecesJointes());
}

InfosCourrierHybride* PageComposition::getInfosCourrierHybride() const
{
    // Reads the dialog's kept values rather than any widget on the page.
    return new InfosCourrierHybride(m_dialogOptionsPapier->getRectoVerso(), m_dialogOptionsPapier->getCouleur(),
                                    m_dialogOptionsPapier->getFormatEnveloppe());
}

void PageComposition::afficherOptionsPapier()
{
    QString texte = QStringLiteral("<ul style=\"margin: 0 0 0 0.5em; -qt-list-indent: 0;\"><li>&nbsp;")
        + InfosCourrierHybride::couleurToString(m_dialogOptionsPapier->getCouleur()) + QStringLiteral("</li><li>&nbsp;")
        + InfosCourrierHybride::duplexToString(m_dialogOptionsPapier->getRectoVerso()) + QStringLiteral("</li>");
    const int format = m_dialogOptionsPapier->getFormatEnveloppe();
    // Only a forced C4 envelope adds a third item. Otherwise the list ends after two items and an
    // empty paragraph follows.
    if (format == InfosCourrierHybride::C4)
        texte += QStringLiteral("<li>&nbsp;") + InfosCourrierHybride::tailleEnveloppeToString(format)
            + QStringLiteral("</li></ul>");
    else
        texte += QStringLiteral("</ul><p></p>");
    ui.labelOptionsPapier->setText(texte);
}

void PageComposition::majMetaDonneesDepuisFichier()
{
    ModuleMetaDonnees* meta = ui.widgetMetaDonnees;
    // The date is always replaced by the file's modification date. The title is filled from the
    // file name only when it is empty, so a title the user typed stays.
    meta->setDate(ui.widgetSelectionFichier->getDateModification());
    if (meta->getTitre().isEmpty())
        meta->setTitre(ui.widgetSelectionFichier->getNomSansExtension());
}

void PageComposition::setModifiable(bool modifiable)
{
    // Only the selector's browse button is disabled, not the whole selector.
    m_modifiable = modifiable;
    ui.widgetSelecteurPiecesJointes->setEnabled(modifiable);
    ui.widgetSelectionFichier->getUi().pushButtonParcourir->setEnabled(modifiable);
}

void PageComposition::sauverDocuments()
{
    // When the page is not modifiable, the saved copy is left as it was.
    if (!m_modifiable)
        return;
    *m_documentPrincipalSauve = ui.widgetSelectionFichier->getChemin();
    *m_piecesJointesSauvees = getPiecesJointes();
}

void PageComposition::restaurerDocuments()
{
    if (!m_modifiable)
        return;
    ui.widgetSelectionFichier->setChemin(*m_documentPrincipalSauve);
    ModelListeFichier* modele = ui.widgetSelecteurPiecesJointes->getModele();
    // The list is emptied before the saved paths go back, so restoring twice does not duplicate
    // attachments.
    modele->vider();
    modele->ajouterFichiers(*m_piecesJointesSauvees);
}

void PageComposition::setRepertoireCourrier(const QString& dossier)
{
    ui.widgetSelectionFichier->setRepertoire(dossier);
}

void PageComposition::setRepertoirePiecesJointes(const QString& dossier)
{
    ui.widgetSelecteurPiecesJointes->setRepertoire(dossier);
}

void PageComposition::on_editionDocPrincipal()
{
    executerProtege("PageComposition::on_editionDocPrincipal", [&] {
        SelecteurFichier* selecteur = ui.widgetSelectionFichier;
        // 1.
        const qint64 taille = selecteur->getTaille();
        // A size of zero or less clears the label instead of showing a size.
        ui.labelTaille->setText(taille <= 0 ? QString()
                                            : QStringLiteral("Taille: ") + tailleLisible(quint64(taille)));
        // 2.
        ui.widgetMetaDonnees->setDate(QDateTime::currentDateTime());
        // 3.
        const QString chemin = selecteur->getChemin();
        // With an empty path, the attachments panel keeps its previous main file and no folder
        // change is announced.
        if (!chemin.isEmpty()) {
            ui.widgetSelecteurPiecesJointes->setNomFichierCourrier(chemin);
            Q_EMIT pathCourrierModifie(selecteur->getRepertoire());
        }
        // 4.
        afficherOptionsPapier();
        // 5. and 6.
        majMetaDonneesDepuisFichier();
    });
}

void PageComposition::on_choisirOptionsPapier()
{
    executerProtege("PageComposition::on_choisirOptionsPapier", [&] {
        // The summary is rebuilt after the modal dialog closes, whichever button closed it.
        m_dialogOptionsPapier->exec();
        afficherOptionsPapier();
    });
}

void PageComposition::on_pathPieceJointeModifie(QString dossier)
{
    executerProtege("PageComposition::on_pathPieceJointeModifie", [&] {
        // A new attachment folder also becomes the main-file selector's folder before the change
        // is relayed to the page's listeners.
        ui.widgetSelectionFichier->setRepertoire(dossier);
        Q_EMIT pathPieceJointeModifie(dossier);
    });
}
