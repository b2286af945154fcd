/*
 * Runs the receiving tab: a table over the session's reception list, with buttons, a context menu
 * and the Delete key leading to open (extract), sign, refuse or delete, plus a banner for the
 * update status. Each action takes a CibleOperations target, built from the rows selected when a
 * button is used or captured when the menu opened. It checks that the target still matches the
 * list and that at least one letter suits the action, asks for confirmation where needed, then
 * finds the letters again after any dialog before acting. Extraction and refusal go letter by
 * letter from the highest row down, skipping letters deleted meanwhile.
 */
#include "TabReception.h"

#include "DelegateProgression.h"
#include "Images.h"
#include "MotsDossier.h"
#include "Trel.h"
#include "executerProtege.h"
#include "panelEnveloppe.h"
#include "questionSuppression.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"
#include "services/MiseAJour.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

TabReception::TabReception(QWidget* parent)
    : TabQuorvane(parent)
{
    // 1. The base named the widget already: the form's name is set here.
    setObjectName(QStringLiteral("TabReceptionClass"));
    ui.setupUi(this);

    // 2.
    m_delegate = new DelegateProgression(this);
    // Only the progress column uses the progress delegate.
    ui.tableViewEnveloppes->setItemDelegateForColumn(ModelListeOperation::COLONNE_PROGRESSION, m_delegate);

    // 3.
    connect(ui.pushButtonReleverCourrier, &QPushButton::pressed, this, &TabReception::on_ReleverCourriers);
    // The buttons react on pressed rather than clicked, so an action starts as soon as a button
    // goes down.
    connect(ui.pushButtonExtraire, &QPushButton::pressed, this, &TabReception::on_ExtraireCourrier);
    connect(ui.pushButtonSupprimer, &QPushButton::pressed, this, &TabReception::on_SupprimerCourrier);
    connect(ui.pushButtonSigner, &QPushButton::pressed, this, &TabReception::on_SignerAR);
    connect(ui.pushButtonRefuser, &QPushButton::pressed, this, &TabReception::on_RefuserAR);

    // 4. The actions belong to the tab: the menu's clear() at every set-up
    // deletes what the menu owns.
    m_menu = new QMenu(this);
    m_actionRelever = new QAction(QStringLiteral("Relever"), this);
    m_actionOuvrir = new QAction(QStringLiteral("Ouvrir"), this);
    m_actionSupprimer = new QAction(QStringLiteral("Supprimer"), this);
    m_actionSigner = new QAction(QStringLiteral("Signer"), this);
    m_actionRefuser = new QAction(QStringLiteral("Refuser"), this);

    // 5.
    m_modele = Trel::getSession()->getReceptions();
    // Row background colours come from the base's couleurLigne.
    m_modele->setFonctionCouleurFond(&TabQuorvane::couleurLigne);
    ui.tableViewEnveloppes->setModel(m_modele);
    // Model columns 1, 3 and 5 are not shown.
    ui.tableViewEnveloppes->hideColumn(1);
    ui.tableViewEnveloppes->hideColumn(3);
    ui.tableViewEnveloppes->hideColumn(5);
    // The deposit date with its time, whole at any width of the window.
    ui.tableViewEnveloppes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The tab's own selection model, deleted in the destructor; every change of selection
    // refreshes the envelope preview.
    m_selection = new QItemSelectionModel(m_modele, this);
    ui.tableViewEnveloppes->setSelectionModel(m_selection);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &TabQuorvane::updateApercuEnveloppe);
    // The table's Delete key deletes too.
    ui.tableViewEnveloppes->installEventFilter(this);

    // 6.
    connect(ui.pushButtonMiseAJour, &QPushButton::clicked, this, [this](bool) { Q_EMIT demandeInfosMiseAJour(); });

    // 7.
    m_panel = ui.widgetEnveloppe;
    // The content-viewing button of the preview panel is not offered in this tab.
    m_panel->getUi().pushButtonVisualiserContenu->hide();
}

TabReception::~TabReception()
{
    // The filter is removed before the members it relies on are deleted.
    ui.tableViewEnveloppes->removeEventFilter(this);
    // These objects are parented to the tab but deleted here explicitly; deleting a QObject takes
    // it out of its parent's children, so the parent does not delete them a second time.
    delete m_delegate;
    m_delegate = nullptr;
    delete m_selection;
    m_selection = nullptr;
    delete m_menu;
    m_menu = nullptr;
    delete m_actionRelever;
    delete m_actionOuvrir;
    delete m_actionSupprimer;
    delete m_actionSigner;
    delete m_actionRefuser;
}

void TabReception::initialiser()
{
    // 1.
    ui.tableViewEnveloppes->horizontalHeader()->setSectionsClickable(true);
    // The header is made clickable and enabled at each set-up.
    ui.tableViewEnveloppes->horizontalHeader()->setEnabled(true);

    // 2. and 3. Built again from scratch, and connected uniquely, however
    // often the set-up runs.
    m_menu->clear();
    m_menu->addAction(m_actionRelever);
    m_menu->addSeparator();
    m_menu->addAction(m_actionSigner);
    m_menu->addAction(m_actionRefuser);
    m_menu->addAction(m_actionOuvrir);
    m_menu->addAction(m_actionSupprimer);
    // The entries that act on letters act on those the menu was opened on,
    // never on the selection of the moment they are chosen.
    connect(m_actionRelever, &QAction::triggered, this, &TabReception::on_ReleverCourriers, Qt::UniqueConnection);
    // Deleting, opening, signing and refusing from the menu go through the DepuisMenu slots, which
    // consume m_cibleMenu; Relever needs no target and shares the button's slot.
    connect(m_actionSupprimer, &QAction::triggered, this, &TabReception::supprimerDepuisMenu, Qt::UniqueConnection);
    connect(m_actionOuvrir, &QAction::triggered, this, &TabReception::ouvrirDepuisMenu, Qt::UniqueConnection);
    connect(m_actionSigner, &QAction::triggered, this, &TabReception::signerDepuisMenu, Qt::UniqueConnection);
    connect(m_actionRefuser, &QAction::triggered, this, &TabReception::refuserDepuisMenu, Qt::UniqueConnection);
    // The view then emits customContextMenuRequested instead of showing a menu of its own.
    ui.tableViewEnveloppes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.tableViewEnveloppes, &QWidget::customContextMenuRequested, this, &TabReception::on_contextMenu,
            Qt::UniqueConnection);

    // 4.
    if (QMovie* animation = getAnimationChargement()) {
        // The animation runs even while hidden; rafraichirInfosMiseAJour decides whether it shows.
        ui.labelImageMiseAjourPatience->setMovie(animation);
        animation->start();
    }
    ui.labelImageMiseAjourPatience->hide();
    rafraichirInfosMiseAJour();
    ui.pushButtonMiseAJour->setContentsMargins(0, 0, 0, 0);
    if (QIcon* icone = getIconeMiseAJour())
        ui.pushButtonMiseAJour->setIcon(*icone);
    if (QPixmap* logo = getImageLogo())
        ui.labelLogo->setPixmap(*logo);
    ui.labelVersion->setText(QStringLiteral("version ") + versionProgramme);

    // 5.
    m_panel->hide();
    // Each set-up starts with the envelope panel hidden, the action buttons enabled and no row
    // selected.
    ui.pushButtonExtraire->setEnabled(true);
    ui.pushButtonSupprimer->setEnabled(true);
    ui.pushButtonSigner->setEnabled(true);
    ui.pushButtonRefuser->setEnabled(true);
    m_selection->clearSelection();
}

TabReception::BanniereMiseAJour TabReception::banniereMiseAJour(int statut, const QString& version)
{
    // Maps an update status to the banner text and to whether the button and the waiting animation
    // show; an unknown status gives an empty banner, which hides the label. MAJ_DISPONIBLE, for
    // instance, gives the available text with the button and no animation.
    BanniereMiseAJour banniere;
    switch (statut) {
    case MAJ_RECHERCHE:
        banniere.texte = QStringLiteral("Recherche d'une mise à jour en cours.");
        banniere.animation = true;
        break;
    case MAJ_DISPONIBLE:
        banniere.texte = QStringLiteral("Une mise à jour est disponible.");
        banniere.bouton = true;
        break;
    case MAJ_A_JOUR:
        banniere.texte = QStringLiteral("Trel est à jour.");
        break;
    // A download whose version equals the running one is worded as an update in progress, not as a
    // download.
    case MAJ_TELECHARGEMENT:
        // The version comes from the manifest: escaped in the rich-text label.
        banniere.texte = version == versionProgramme
                             ? QStringLiteral("Mise à jour en cours.")
                             : QStringLiteral("Téléchargement de la version %1 en cours.").arg(version.toHtmlEscaped());
        banniere.animation = true;
        break;
    case MAJ_ECHEC:
        banniere.texte = QStringLiteral("La mise à jour n'a pas pu être téléchargée.");
        banniere.bouton = true;
        break;
    case MAJ_PRETE:
        banniere.texte = QStringLiteral("Une mise à jour est prête à être installée.");
        banniere.bouton = true;
        break;
    default:
        break;
    }
    return banniere;
}

void TabReception::rafraichirInfosMiseAJour()
{
    executerProtege("TabReception::rafraichirInfosMiseAJour", [&] {
        Trel* fenetre = Trel::instance();
        // With no main window or no update service, the banner is empty: label, button and
        // animation are all hidden.
        const MiseAJour* miseAJour = fenetre ? fenetre->getMiseAJour() : nullptr;
        const BanniereMiseAJour banniere = miseAJour ? banniereMiseAJour(miseAJour->getStatut(), miseAJour->getVersion())
                                                     : BanniereMiseAJour();
        ui.labelMiseAJour->setText(banniere.texte);
        ui.labelMiseAJour->setVisible(!banniere.texte.isEmpty());
        ui.pushButtonMiseAJour->setVisible(banniere.bouton);
        ui.labelImageMiseAjourPatience->setVisible(banniere.animation);
    });
}

namespace
{
// Whether one of the letters passes `test`.
template<class Test>
bool uneOperation(const CibleOperations& cible, Test test)
{
    const QList<Operation*> operations = cible.operations();
    // On an empty target the answer is false.
    return std::any_of(operations.cbegin(), operations.cend(), test);
}

// True (after its warning) when one of the letters chosen left the list
// before the action could start.
bool cibleDisparue(const CibleOperations& cible, const ModelListeOperation& modele, QWidget* parent)
{
    // An empty target is never reported as gone; it fails the action's later uneOperation test
    // instead.
    return !cible.estVide() && !cible.retrouverOuAvertir(modele, parent);
}
} // namespace

CibleOperations TabReception::cibleSelection() const
{
    // Without a model the target is the default, empty one.
    return m_modele ? CibleOperations(*m_modele, lignesSelectionnees()) : CibleOperations();
}

void TabReception::ouvrirDepuisMenu()
{
    // std::exchange hands over the captured menu target and leaves m_cibleMenu empty, so no later
    // entry can reuse it.
    extraire(std::exchange(m_cibleMenu, CibleOperations()));
}

void TabReception::supprimerDepuisMenu()
{
    supprimer(std::exchange(m_cibleMenu, CibleOperations()));
}

void TabReception::signerDepuisMenu()
{
    signer(std::exchange(m_cibleMenu, CibleOperations()));
}

void TabReception::refuserDepuisMenu()
{
    refuser(std::exchange(m_cibleMenu, CibleOperations()));
}

bool TabReception::confirmer(const QString& texte)
{
    // True only when the answer is Yes; the box's extra text says the letters' information will be
    // lost.
    return questionSuppression(nullptr, QMessageBox::Question, QStringLiteral("Quorvane"), texte,
                               QStringLiteral("Toutes les informations relatives à ce(s) courrier(s) seront perdues."))
           == QMessageBox::Yes;
}

void TabReception::on_ExtraireCourrier()
{
    extraire(cibleSelection());
}

void TabReception::extraire(const CibleOperations& cible)
{
    executerProtege("TabReception::on_ExtraireCourrier", [&] {
        // 1.
        ui.tableViewEnveloppes->setFocus();
        // Nothing happens unless at least one targeted letter has been picked up.
        if (cibleDisparue(cible, *m_modele, this)
            || !uneOperation(cible, [](const Operation* o) { return o->estRelevee(); }))
            return;
        // 2.
        Session* session = Trel::getSession();
        // With no extraction place yet, the default becomes a "Mes Courriers" folder under the
        // user's documents.
        if (session->getEmplacementExtraction().isEmpty())
            session->setEmplacementExtraction(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                              + QStringLiteral("/Mes Courriers"));
        // 3.
        const QString repertoire = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Sélection du répertoire de sauvegarde"), session->getEmplacementExtraction(),
            QFileDialog::ShowDirsOnly);
        // Cancelling the folder dialog returns an empty path and ends the action.
        if (repertoire.isEmpty()) {
            ui.tableViewEnveloppes->setFocus();
            return;
        }
        // 4. Events ran while the dialog was open.
        const std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*m_modele, this);
        // retrouverOuAvertir returns no value, after its own warning, when a letter cannot be
        // found again.
        if (!trouvees)
            return;
        // Its disk gone since it was chosen: one box, not one per letter,
        // in the folder's words.
        try {
            // Errors arrive as heap ExceptionsQuorvane pointers, which the catcher must delete.
            session->exigerExtractionAccessible(repertoire);
        } catch (ExceptionsQuorvane* e) {
            delete e;
            direExtractionPerdue(repertoire, int(trouvees->size()));
            return;
        }
        // With two or more letters the folder is opened once here and each extraction is told not
        // to open it; a single letter's extraction is told to open it itself.
        const bool plusieurs = trouvees->size() >= 2;
        if (plusieurs)
            QDesktopServices::openUrl(QUrl::fromLocalFile(repertoire));
        // 5. Highest first; each extraction frees its own letter only, and a
        // letter freed meanwhile is skipped.
        for (const QPointer<Operation>& lettre : CibleOperations::parLigneDecroissante(*trouvees)) {
            if (!lettre)
                continue;
            // A failing letter shows its error and the loop goes on to the next; any other
            // exception ends only that letter's attempt.
            try {
                Trel::instance()->extraireCourrier(lettre.data(), repertoire, !plusieurs);
            } catch (ExceptionsQuorvane* e) {
                Trace::tracer(QStringLiteral("TabReception::on_ExtraireCourrier() - Erreur d'extraction"));
                Trel::afficherException(e);
                delete e;
            } catch (...) {
            }
        }
        // 6.
        ui.tableViewEnveloppes->setFocus();
    });
}

void TabReception::direExtractionPerdue(const QString& repertoire, int nombre)
{
    // Refused only while its disk is gone (Session::exigerExtractionAccessible).
    const MotsDossier::Cause cause = MotsDossier::Cause::DisqueParti;
    // One message: the lead-in by count (1 gives the singular, any other count the plural), the
    // folder's inaccessibility, what stays in the list, the remedy for that cause, then how to
    // retry.
    MotsDossier::avertir(
        this, QStringLiteral("Extraction impossible"),
        (nombre == 1 ? QStringLiteral("Le courrier n'a pas été extrait : ")
                     : QStringLiteral("Les courriers n'ont pas été extraits : "))
            + MotsDossier::inaccessible(repertoire, cause)
            + (nombre == 1 ? QStringLiteral(".\n\nRien n'a été écrit : il reste dans la liste de vos courriers reçus, sur "
                                            "ce poste.\n\n")
                           : QStringLiteral(".\n\nRien n'a été écrit : ils restent dans la liste de vos courriers reçus, "
                                            "sur ce poste.\n\n"))
            + MotsDossier::remede(cause)
            + QStringLiteral(", puis cliquez de nouveau sur « Ouvrir le courrier » ; ou choisissez un autre dossier."));
}

void TabReception::on_SignerAR()
{
    signer(cibleSelection());
}

void TabReception::signer(const CibleOperations& cible)
{
    executerProtege("TabReception::on_SignerAR", [&] {
        ui.tableViewEnveloppes->setFocus();
        if (cibleDisparue(cible, *m_modele, this))
            return;
        if (!uneOperation(cible, [](const Operation* o) { return o->estASigner(); })) {
            Trace::tracer(QStringLiteral("Signer : aucune des enveloppes sélectionnées n'est à signer"));
            return;
        }
        // Unlike refusal, signing asks for no confirmation here: the whole target goes to
        // Trel::signerAR.
        Trel::instance()->signerAR(cible);
        ui.tableViewEnveloppes->setFocus();
    });
}

void TabReception::on_RefuserAR()
{
    refuser(cibleSelection());
}

void TabReception::refuser(const CibleOperations& cible)
{
    executerProtege("TabReception::on_RefuserAR", [&] {
        ui.tableViewEnveloppes->setFocus();
        if (cibleDisparue(cible, *m_modele, this))
            return;
        // Refusal accepts the same letters as signing: those still to sign.
        if (!uneOperation(cible, [](const Operation* o) { return o->estASigner(); })) {
            Trace::tracer(QStringLiteral("Refuser : aucune des enveloppes sélectionnées n'est à signer"));
            return;
        }
        // Ends the action when Trel::avertirLettresGardees returns true, after its warning.
        if (Trel::avertirLettresGardees(cible, this))
            return;
        if (confirmer(QStringLiteral("Etes-vous sûr de vouloir refuser ce(s) courrier(s) recommandé(s)?"))) {
            // The letters are found again after the confirmation box, since the list may have
            // changed while it was open.
            const std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*m_modele, this);
            if (!trouvees)
                return;
            // Each one's error box lets events run: a letter freed meanwhile
            // is skipped.
            for (const QPointer<Operation>& lettre : CibleOperations::parLigneDecroissante(*trouvees)) {
                if (lettre)
                    Trel::instance()->refuserAR(lettre.data());
            }
            // The selection is cleared once all refusals have been attempted, whatever their
            // outcome.
            m_selection->clearSelection();
        }
        ui.tableViewEnveloppes->setFocus();
    });
}

void TabReception::on_SupprimerCourrier()
{
    supprimer(cibleSelection());
}

void TabReception::supprimer(const CibleOperations& cible)
{
    executerProtege("TabReception::on_SupprimerCourrier", [&] {
        ui.tableViewEnveloppes->setFocus();
        if (cibleDisparue(cible, *m_modele, this)
            || !uneOperation(cible, [](const Operation* o) { return !o->estNonTerminee(); }))
            return;
        if (confirmer(QStringLiteral("Etes-vous sûr de vouloir supprimer ce(s) courrier(s) ?"))) {
            const std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*m_modele, this);
            if (!trouvees)
                return;
            // One pass over the list for all of them: a row at a time would
            // walk the list and its views once per row.
            QList<Operation*> lettres;
            lettres.reserve(trouvees->size());
            for (const CibleOperations::Trouvee& trouvee : *trouvees)
                lettres.append(trouvee.operation);
            Trel::instance()->supprimerReceptions(lettres);
            m_selection->clearSelection();
        }
        ui.tableViewEnveloppes->setFocus();
    });
}

void TabReception::on_Terminated()
{
    executerProtege("TabReception::on_Terminated", [&] {
        updateApercuEnveloppe();
        // When a run ends the preview is refreshed, and outside a subscriber session the selected
        // letters are extracted at once.
        if (!Trel::getSession()->estAbonne())
            Trel::instance()->extraireCourriersSelectionnes();
    });
}

void TabReception::on_ReleverCourriers()
{
    executerProtege("TabReception::on_ReleverCourriers", [&] {
        // The model only takes the failed rows out: their operations are
        // freed here, once their thread has ended (a failed pickup may still
        // be telling the operator).
        QList<Operation*> echecs;
        for (int ligne = 0; ligne < m_modele->rowCount(); ++ligne) {
            Operation* operation = m_modele->getOperation(ligne);
            // The failed operations are collected before the model drops them, because afterwards
            // they can no longer be reached by row.
            if (operation && operation->getProgression() == Operation::ECHEC)
                echecs << operation;
        }
        m_modele->supprimerOperationsEnEchec();
        for (Operation* operation : std::as_const(echecs)) {
            // An index below rowCount means the model still holds the operation, so it is left
            // alone.
            if (m_modele->indexOf(operation) < m_modele->rowCount())
                continue;
            // Each dropped operation is deleted once its thread ends; one already ended gets
            // deleteLater at once, since finished will not come again.
            connect(operation, &QThread::finished, operation, &QObject::deleteLater);
            if (!operation->isRunning())
                operation->deleteLater();
        }
        // The new pickup starts only after the failed rows have been cleared out.
        Trel::instance()->relever();
        ui.tableViewEnveloppes->setFocus();
    });
}

void TabReception::on_contextMenu(const QPoint& point)
{
    // Reset first, so that a menu request with nothing selected leaves no old target behind for
    // the entries.
    m_cibleMenu = CibleOperations();
    executerProtege("TabReception::on_contextMenu", [&] {
        const QList<int> lignes = lignesSelectionnees();
        if (lignes.isEmpty())
            return;
        m_cibleMenu = CibleOperations(*m_modele, lignes);
        // Relever always shows. Each other entry shows when at least one targeted letter allows
        // it: sign and refuse for letters to sign, open for picked-up ones, delete for finished
        // ones.
        m_actionRelever->setVisible(true);
        m_actionSigner->setVisible(false);
        m_actionRefuser->setVisible(false);
        m_actionOuvrir->setVisible(false);
        m_actionSupprimer->setVisible(false);
        for (const Operation* operation : m_cibleMenu.operations()) {
            if (operation->estASigner()) {
                m_actionSigner->setVisible(true);
                m_actionRefuser->setVisible(true);
            }
            if (operation->estRelevee())
                m_actionOuvrir->setVisible(true);
            if (!operation->estNonTerminee())
                m_actionSupprimer->setVisible(true);
        }
        // popup does not block: the chosen entry fires its slot later, acting on m_cibleMenu as
        // captured here.
        m_menu->popup(ui.tableViewEnveloppes->mapToGlobal(point));
    });
}

bool TabReception::eventFilter(QObject* objet, QEvent* evenement)
{
    // Only a Delete key press on the table is handled and consumed; every other event goes on to
    // the base filter.
    if (objet == ui.tableViewEnveloppes && evenement->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(evenement)->key() == Qt::Key_Delete) {
        on_SupprimerCourrier();
        return true;
    }
    return TabQuorvane::eventFilter(objet, evenement);
}
