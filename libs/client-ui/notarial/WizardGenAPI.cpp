/*
 * Adapts the composition wizard to documents of the notarial service. initialiser rewires the
 * composition page's browse and attachment buttons to the chooser dialog and reads the first page
 * of folders. The owned GenAPI object then records the main document and the attachments the user
 * picks. Attachments are kept in two places, as names in the page's file list and as documents in
 * the GenAPI object, and the add, remove and ordering methods match the two by title. Leaving the
 * composition page reads the folders' parties into a new contact model for the recipient page.
 */
#include "WizardGenAPI.h"

#include "DialogGenAPI.h"
#include "Images.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "PanelSelecteurPiecesJointes.h"
#include "PopupEchange.h"
#include "SelecteurFichier.h"
#include "executerProtege.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeFichier.h"
#include "model/Destinataire.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace
{
// %1 receives the HTML-escaped names, joined as list items by avertir.
const QString TEXTE_PRINCIPAL_EN_PIECE_JOINTE =
    QStringLiteral("<p>Le document  principal doit avoir un nom différent des pièces jointes.</p>"
                   "<p>Fichiers non ajoutés: <ul><li>%1</li></ul></p>");
const QString TEXTE_PIECES_JOINTES_REFUSEES =
    QStringLiteral("<p>Les pièces jointes doivent avoir des noms différents et être différentes du document "
                   "principal.</p><p>Fichiers non ajoutés: <ul><li>%1</li></ul></p>");
} // namespace

// The pages get the wizard as their Qt parent, while the chooser is held in a unique_ptr. The
// chooser starts with no object and receives it from initialiser.
WizardGenAPI::WizardGenAPI(QWidget* parent)
    : QWizard(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WizardGenAPIClass"));
    ui.setupUi(this);
    setWindowTitle(QCoreApplication::translate("WizardGenAPIClass", "Composer préparation depuis iNot Actes"));
    m_genAPI = std::make_unique<GenAPI>();
    m_dialogGenAPI = std::make_unique<DialogGenAPI>(this);
    m_pageDestinataire = new PageDestinataire(this);
    m_pageComposition = new PageComposition(this);
}

WizardGenAPI::~WizardGenAPI()
{
    // The chooser's tree points into the folders: it goes first. The contact
    // model holds copies, so it may go in any order.
    m_dialogGenAPI.reset();
}

// Returns false only when the user stops the first page read; by then the pages and buttons are
// set up, but no folder has been added.
bool WizardGenAPI::initialiser()
{
    // 1. and 2.
    m_pageComposition->initialiser(
        QCoreApplication::translate("WizardGenAPIClass", "Étape 1 sur 2 : Composer le courrier"));
    m_pageDestinataire->initialiser(
        QCoreApplication::translate("WizardGenAPIClass", "Étape 2 sur 2 : choix du destinataire"));
    m_pageComposition->setFinalPage(false);
    m_pageDestinataire->setFinalPage(true);
    // 3.
    setWindowModality(Qt::ApplicationModal);
    setPage(ID_PAGE_COMPOSITION, m_pageComposition);
    setPage(ID_PAGE_DESTINATAIRE, m_pageDestinataire);
    setStartId(ID_PAGE_COMPOSITION);
    // 4.
    setWizardStyle(QWizard::ModernStyle);
    if (const QPixmap* image = getImageINot())
        setPixmap(QWizard::LogoPixmap, *image);
    // 5.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // 6. The documents are not local files: no file checks, but the main
    // document stays required.
    m_pageComposition->setModifiable(false);
    // 7.
    m_pageDestinataire->getUi().EnvoiMultiDestinataires->hide();
    // 8. The recipient page's parties are read as "Suivant" leaves the
    // composition page (validateCurrentPage).
    // 9. Only the chooser sets the main document.
    const Ui::WizardComposerPageCompositionClass page = m_pageComposition->getUi();
    QPushButton* parcourir = page.widgetSelectionFichier->getUi().pushButtonParcourir;
    // Removes every connection from the browse button to the selector widget, so that only
    // on_parcourir answers a click.
    disconnect(parcourir, nullptr, page.widgetSelectionFichier, nullptr);
    connect(parcourir, &QPushButton::clicked, this, &WizardGenAPI::on_parcourir);
    parcourir->setEnabled(true);
    // 10.
    PanelSelecteurPiecesJointes* panneau = page.widgetSelecteurPiecesJointes;
    const Ui::PanelSelecteurPiecesJointesClass uiPanneau = panneau->getUi();
    // The same rewiring applies to the add button; the panel stays enabled because its list still
    // shows the attachments.
    disconnect(uiPanneau.pushButtonAjouterPJ, nullptr, panneau, nullptr);
    connect(uiPanneau.pushButtonAjouterPJ, &QPushButton::clicked, this, &WizardGenAPI::on_ajouterPJ);
    panneau->setEnabled(true);
    // The panel's own removal still runs, but from on_supprimerPJ, after the matching documents
    // are dropped.
    disconnect(uiPanneau.pushButtonSupprimerPJ, nullptr, panneau, nullptr);
    connect(uiPanneau.pushButtonSupprimerPJ, &QPushButton::clicked, this, &WizardGenAPI::on_supprimerPJ);
    // 11. and 12. The window waits on no request: the page is read on a
    // worker, over the window that asked (the wizard is not shown yet).
    GenAPI::Dossiers premiere;
    {
        GenAPI::GardeChargement garde;
        // The offset is the number of folders already held, which is 0 for a new wizard.
        if (!PopupEchange::executer(
                parentWidget(), [&] { premiere = GenAPI::lirePage(int(m_genAPI->getSousDossiers().size())); },
                "WizardGenAPI::initialiser"))
            return false;
    }
    m_genAPI->ajouter(premiere);
    // The chooser receives the object only after the first page is in, so its tree opens with
    // those folders.
    m_dialogGenAPI->setGenAPI(m_genAPI.get());
    return true;
}

// Opens the chooser maximised at the wizard's position, with a cleared selection that is single or
// extended as asked. A rejected dialog gives an empty list, the same as accepting with no document
// row selected.
QList<GenAPI_Document*> WizardGenAPI::choisir(bool plusieurs)
{
    QTreeView* arbre = m_dialogGenAPI->getUi().treeView;
    m_dialogGenAPI->move(pos());
    arbre->clearSelection();
    arbre->setSelectionMode(plusieurs ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    m_dialogGenAPI->setWindowState(m_dialogGenAPI->windowState() | Qt::WindowMaximized);
    if (m_dialogGenAPI->exec() != QDialog::Accepted)
        return {};
    return m_dialogGenAPI->getDocumentsSelectionnes();
}

// Escapes each name for HTML, then joins the names with closing and opening list tags, so the %1
// inside the message's list makes one item per name.
void WizardGenAPI::avertir(const QString& texte, const QStringList& noms)
{
    QStringList echappes;
    for (const QString& nom : noms)
        echappes << nom.toHtmlEscaped();
    QMessageBox boite(QMessageBox::Warning, QStringLiteral("Quorvane"),
                      texte.arg(echappes.join(QStringLiteral("</li><li>"))), QMessageBox::Ok, this);
    boite.exec();
}

void WizardGenAPI::on_parcourir()
{
    executerProtege("WizardGenAPI::on_parcourir", [&] {
        // With single selection, at most one document comes back.
        const QList<GenAPI_Document*> choisis = choisir(false);
        if (choisis.isEmpty())
            return;
        GenAPI_Document* document = choisis.first();
        // A document that is already an attachment is refused by identity, and the main document
        // stays as it was.
        if (m_genAPI->getPiecesJointes().contains(document)) {
            avertir(TEXTE_PRINCIPAL_EN_PIECE_JOINTE, {document->getIntitule()});
            return;
        }
        // Replaces any previous main document; the page only shows its title.
        m_genAPI->setDocumentPrincipal(document);
        m_pageComposition->setDocumentPrincipal(document->getIntitule());
    });
}

void WizardGenAPI::on_ajouterPJ()
{
    executerProtege("WizardGenAPI::on_ajouterPJ", [&] {
        QList<GenAPI_Document*> choisis = choisir(true);
        if (choisis.isEmpty())
            return;
        QStringList refuses;
        // The main document is taken out of the picks and reported among the refused names.
        if (GenAPI_Document* principal = m_genAPI->getDocumentPrincipal(); principal && choisis.contains(principal)) {
            refuses << principal->getIntitule();
            choisis.removeAll(principal);
        }
        ModelListeFichier* liste = m_pageComposition->getUi().widgetSelecteurPiecesJointes->getModele();
        for (GenAPI_Document* document : std::as_const(choisis)) {
            // The list takes a QFile named after the document's title. release hands the file to
            // the list only when ajouterFichier accepted it; otherwise the unique_ptr deletes it.
            auto fichier = std::make_unique<QFile>(document->getIntitule());
            if (liste->ajouterFichier(fichier.get())) {
                fichier.release();
                // The document is recorded only once its name is in the list, so every title in
                // the list can be found again by trouverPieceJointe.
                m_genAPI->ajouterPieceJointe(document);
            } else {
                // Two documents of one name cannot both go: the user is told which stayed out.
                refuses << document->getIntitule();
            }
        }
        if (!refuses.isEmpty())
            avertir(TEXTE_PIECES_JOINTES_REFUSEES, refuses);
    });
}

void WizardGenAPI::on_supprimerPJ()
{
    executerProtege("WizardGenAPI::on_supprimerPJ", [&] {
        PanelSelecteurPiecesJointes* panneau = m_pageComposition->getUi().widgetSelecteurPiecesJointes;
        QList<int> lignes = panneau->getLignesSelectionnees();
        std::sort(lignes.begin(), lignes.end());
        // Sorted and made unique, so a row listed twice is dropped only once.
        lignes.erase(std::unique(lignes.begin(), lignes.end()), lignes.end());
        // The paths are read before the panel removes its rows; each valid row's path names the
        // document to drop.
        const QStringList chemins = panneau->getModele()->getChemins();
        for (const int ligne : std::as_const(lignes)) {
            if (ligne >= 0 && ligne < chemins.size())
                m_genAPI->retirerPieceJointe(chemins.at(ligne));
        }
        panneau->on_supprimerPJ();
    });
}

// Only the step from composition to recipient reads the parties; every other step passes once the
// base validation succeeds. A stopped or failed read keeps the user on the composition page.
bool WizardGenAPI::validateCurrentPage()
{
    if (!QWizard::validateCurrentPage())
        return false;
    if (currentId() != ID_PAGE_COMPOSITION || nextId() != ID_PAGE_DESTINATAIRE)
        return true;
    bool lues = false;
    executerProtege("WizardGenAPI::validateCurrentPage", [&] { lues = lireParties(); });
    return lues;
}

bool WizardGenAPI::lireParties()
{
    // The window waits on no request: the parties not read yet are read on
    // a worker, then put in place here.
    std::vector<GenAPI::LectureContacts> lectures = m_genAPI->contactsALire();
    if (!lectures.empty()) {
        GenAPI::GardeChargement garde;
        if (!PopupEchange::executer(this, [&] { GenAPI::lireContacts(lectures); }, "WizardGenAPI::lireParties"))
            return false;
    }
    // Copies: the parties stay their folders', and the model frees what it holds.
    const QList<Destinataire*> parties = m_genAPI->poserContacts(lectures);
    // Built in full before the page sees it.
    auto modele = std::make_unique<ModelListeContact>();
    for (const Destinataire* partie : parties)
        modele->ajouterContact(new Destinataire(*partie));
    m_pageDestinataire->setModeleContacts(modele.get());
    // The page holds the new model now: the previous one may go.
    m_contacts = std::move(modele);
    return true;
}

// Follows the panel's row order. A path with no matching document is skipped, so the result can be
// shorter than the list.
QList<GenAPI_Document*> WizardGenAPI::getPiecesJointesOrdonnees() const
{
    QList<GenAPI_Document*> ordonnees;
    const QStringList chemins = m_pageComposition->getUi().widgetSelecteurPiecesJointes->getModele()->getChemins();
    for (const QString& chemin : chemins) {
        if (GenAPI_Document* document = m_genAPI->trouverPieceJointe(chemin))
            ordonnees.append(document);
    }
    return ordonnees;
}
