/*
 * Lists the session's preparations (letters not yet sent) in a table and lets the operator
 * compose, edit, delete, sign and send them, or extract a letter's content to view it. Composing
 * wizards are tracked in m_wizards, at most one per edited operation, and are released once their
 * operation leaves the list, succeeds or is orphaned; the model's row removal and reset and the
 * session thread's end trigger this, each through a queued connection. Context-menu actions work
 * on a CibleOperations captured when the menu opened. Any action that lets events run, such as a
 * question box or a stoppable popup, finds its operations again with retrouverOuAvertir before it
 * touches them. A letter whose deposit's outcome is unknown goes again only after a question whose
 * default answer is No.
 */
#include "TabEnvoi.h"

#include "DelegateProgression.h"
#include "Images.h"
#include "PageComposition.h"
#include "PopupEchange.h"
#include "SelecteurFichier.h"
#include "Trel.h"
#include "WizardComposer.h"
#include "WizardGenAPI.h"
#include "executerProtege.h"
#include "panelEnveloppe.h"
#include "questionSuppression.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"
#include "services/GenAPI.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPointer>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace
{
// Title and text of the box shown when the GenAPI service is neither connected nor able to give a
// token.
const QString TITRE_GENAPI_INACCESSIBLE = QStringLiteral("service inaccessible");
const QString TEXTE_GENAPI_INACCESSIBLE =
    QStringLiteral("Une demande d'interconnexion auprès de GenAPI est nécessaire\npour autoriser le logiciel "
                   "Quorvane à accéder aux données de votre office.\n\nN'hésitez pas à nous contacter pour mettre "
                   "en place le nécessaire.");

// Whether this office is set up for the notarial service; a failing set-up
// only leaves the menu out.
bool officeNotarial()
{
    // ExceptionsQuorvane is thrown as a pointer, so it is owned here and deleted once traced; no
    // other exception type is caught here.
    try {
        GenAPI::initialiser();
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("TabEnvoi - service notarial non initialise : ") + e->getMessageTexte());
        delete e;
        return false;
    }
    // An initialised service with an empty tenant id still counts as not notarial, so the tab then
    // has no composing menu.
    return !GenAPI::getTenantId().isEmpty();
}

// The session runs as a thread. While it runs (a sign-and-send pass), the actions that change the
// list return without acting.
bool sessionOccupee()
{
    return Trel::getSession()->isRunning();
}

// A chosen letter whose deposit's outcome is unknown: the operator may hold it.
bool issueInconnue(const Operation* operation)
{
    // Both tests are needed: a letter flagged in doubt that did not end in ECHEC is not offered
    // for a resend.
    return operation->estIssueInconnue() && operation->getProgression() == Operation::ECHEC;
}

// Why a row is in doubt, as the question tells it: its words without their
// closing advice (that the letter is not sent again, and to check it first),
// which the question itself gives by asking; and capitalised.
QString raisonDuDoute(QString mots)
{
    // Example: "Issue inconnue : abc. Elle n'est pas envoyée sans confirmation" loses its prefix
    // and becomes "Abc. Elle n'est pas …". Its advice starts with the expected words, so the text
    // is cut to "Abc.".
    const QString prefixe = QStringLiteral("Issue inconnue : ");
    // The size test leaves a bare prefix untouched, since there would be no first letter to
    // capitalise.
    if (mots.startsWith(prefixe) && mots.size() > prefixe.size())
        mots = mots.mid(prefixe.size(), 1).toUpper() + mots.mid(prefixe.size() + 1);
    // The advice is whatever follows the last ". ". With no such separator, fin is -1 and the fin
    // > 0 test below keeps the words whole.
    const qsizetype fin = mots.lastIndexOf(QStringLiteral(". "));
    const QString conseil = mots.mid(fin + 2);
    const bool renvoi = conseil.contains(QStringLiteral("renvoyée"))
                        && conseil.endsWith(QStringLiteral("avant de l'envoyer à nouveau."));
    const bool envoi = conseil.startsWith(QStringLiteral("Elle n'est pas envoyée sans confirmation"));
    if (fin > 0 && (renvoi || envoi))
        mots.truncate(fin + 1);
    return mots;
}

// Asked before letters the operator may already hold go again; No, the
// default, leaves them out. The operator may hold them, or not (a letter
// made before a damage of the record may never have left): the question says
// why each is in doubt, in its row's words, and what a Yes may do.
bool confirmerRenvoi(QWidget* parent, const QList<const Operation*>& incertaines)
{
    // Each reason once, with how many letters give it, in the rows' order.
    QStringList raisons;
    // nombres[i] counts the letters that give raisons[i], and the two lists grow together.
    // Example: reasons A, B, A give raisons [A, B] and nombres [2, 1].
    QList<int> nombres;
    for (const Operation* operation : incertaines) {
        const QString raison = raisonDuDoute(panelEnveloppe::motsDeLaLigne(*operation));
        const qsizetype i = raisons.indexOf(raison);
        if (i < 0) {
            raisons << raison;
            nombres << 1;
        } else {
            ++nombres[i];
        }
    }
    // The count is of letters, not of distinct reasons: three letters with one shared reason still
    // read "ces 3 courriers".
    const int nombre = int(incertaines.size());
    const bool une = nombre == 1;
    QString texte = une ? QStringLiteral("L'issue de l'envoi de ce courrier est inconnue : l'opérateur l'a peut-être "
                                         "déjà reçu et déposé.")
                        : QStringLiteral("L'issue de l'envoi de ces %1 courriers est inconnue : l'opérateur les a "
                                         "peut-être déjà reçus et déposés.")
                              .arg(nombre);
    // With a single distinct reason no count prefix is added, because the opening sentence already
    // gives the number. With several, each reason starts with "1 courrier : " or "N courriers : ".
    for (qsizetype i = 0; i < raisons.size(); ++i)
        texte += QStringLiteral("\n\n")
                 + (raisons.size() == 1     ? QString()
                    : nombres.at(i) == 1 ? QStringLiteral("1 courrier : ")
                                         : QStringLiteral("%1 courriers : ").arg(nombres.at(i)))
                 + raisons.at(i);
    const QString question = une ? QStringLiteral("Voulez-vous l'envoyer à nouveau ? S'il a déjà été déposé, il le "
                                                  "sera une deuxième fois.")
                                 : QStringLiteral("Voulez-vous les envoyer à nouveau ? Ceux qui ont déjà été déposés "
                                                  "le seront une deuxième fois.");
    // Every answer other than Yes counts as a refusal.
    return questionSuppression(parent, QMessageBox::Warning, QStringLiteral("Issue inconnue"), texte, question)
           == QMessageBox::Yes;
}
} // namespace

// Sets the progress delegate on the progression column, the session's preparations model with the
// tab's row colouring, and the tab's own selection model. Without a session the table has no
// model, and the actions return on their null m_modele or m_selection checks.
TabEnvoi::TabEnvoi(QWidget* parent)
    : TabQuorvane(parent)
{
    // 1.
    ui.setupUi(this);
    ui.PostItInvite->raise();
    m_delegate = new DelegateProgression(this);
    ui.tableViewEnvoi->setItemDelegateForColumn(ModelListeOperation::COLONNE_PROGRESSION, m_delegate);

    // Without a notarial office the button composes directly; with one, its
    // click opens the choice between the two kinds of letter.
    if (officeNotarial()) {
        // The menu is a child of the tab and is freed with it.
        m_menuComposer = new QMenu(this);
        QAction* classique = m_menuComposer->addAction(QStringLiteral("courrier Quorvane classique"));
        if (const QIcon* icone = getIconeApplication())
            classique->setIcon(*icone);
        QAction* notarial = m_menuComposer->addAction(QStringLiteral("courrier depuis iNot Actes"));
        if (const QIcon* icone = getIconeINot())
            notarial->setIcon(*icone);
        connect(classique, &QAction::triggered, this, &TabEnvoi::on_ComposerCourrier);
        connect(notarial, &QAction::triggered, this, &TabEnvoi::on_ComposerGenAPI);
        ui.pushButtonComposer->setMenu(m_menuComposer);
    } else {
        // Connected only in this branch: a button that has a menu opens it on click.
        connect(ui.pushButtonComposer, &QPushButton::clicked, this, &TabEnvoi::on_ComposerCourrier);
    }
    connect(ui.pushButtonSupprimerPreparation, &QPushButton::clicked, this, &TabEnvoi::on_SupprimerCourrier);
    connect(ui.pushButtonSignerEnvoyer, &QPushButton::clicked, this, &TabEnvoi::on_SignerEtEnvoyer);
    connect(ui.tableViewEnvoi, &QAbstractItemView::doubleClicked, this, &TabEnvoi::on_EditerComposition);
    ui.tableViewEnvoi->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.tableViewEnvoi, &QWidget::customContextMenuRequested, this, &TabEnvoi::on_contextMenu);
    m_menu = new QMenu(this);
    m_actionSignerEnvoyer = m_menu->addAction(QStringLiteral("Signer et envoyer"));
    m_menu->addSeparator();
    m_actionSupprimer = m_menu->addAction(QStringLiteral("Supprimer"));
    // The menu's actions act on what it was opened on, never on the
    // selection of the moment they are chosen: a re-sort may have cleared it.
    connect(m_actionSignerEnvoyer, &QAction::triggered, this, [this] {
        ui.tableViewEnvoi->setFocus();
        // std::exchange hands the captured target to the action and leaves m_cibleMenu empty, so a
        // later trigger without a new popup acts on nothing.
        signerEtEnvoyer(std::exchange(m_cibleMenu, CibleOperations()));
    });
    connect(m_actionSupprimer, &QAction::triggered, this,
            [this] { supprimer(std::exchange(m_cibleMenu, CibleOperations())); });

    if (Session* session = Trel::getSession()) {
        m_modele = session->getPreparations();
        m_modele->setFonctionCouleurFond(&TabQuorvane::couleurLigne);
        ui.tableViewEnvoi->setModel(m_modele);
    }
    // Columns 0, 4 and 5 of the model are kept out of the view.
    ui.tableViewEnvoi->hideColumn(0);
    ui.tableViewEnvoi->hideColumn(4);
    ui.tableViewEnvoi->hideColumn(5);
    if (m_modele) {
        m_selection = new QItemSelectionModel(m_modele, this);
        ui.tableViewEnvoi->setSelectionModel(m_selection);
        connect(m_selection, &QItemSelectionModel::selectionChanged, this, &TabQuorvane::updateApercuEnveloppe);
        // Queued so that the wizards are checked once the removal or reset is over, not while the
        // model is still emitting.
        connect(m_modele, &QAbstractItemModel::rowsRemoved, this, &TabEnvoi::libererWizardsPerimes,
                Qt::QueuedConnection);
        connect(m_modele, &QAbstractItemModel::modelReset, this, &TabEnvoi::libererWizardsPerimes,
                Qt::QueuedConnection);
    }
    if (Session* session = Trel::getSession()) {
        // A finished pass may have made letters succeed, so their wizards go as well.
        connect(session, &QThread::finished, this, &TabEnvoi::libererWizardsPerimes, Qt::QueuedConnection);
        // A letter being edited is not taken out of the list under its wizard.
        session->setLettresEditees([tab = QPointer<TabEnvoi>(this)]() {
            QList<const Operation*> editees;
            if (tab)
                for (const WizardComposer* wizard : std::as_const(tab->m_wizards))
                    if (const Operation* operation = wizard->getOperation())
                        editees << operation;
            return editees;
        });
    }
    m_panel = ui.widgetEnveloppe;
    connect(m_panel->getUi().pushButtonVisualiserContenu, &QPushButton::clicked, this,
            &TabEnvoi::on_VisualiserContenu);
}

TabEnvoi::~TabEnvoi()
{
    // Closing a wizard here would call back into this half-destroyed tab.
    for (WizardComposer* wizard : std::as_const(m_wizards)) {
        // Wizards are deleted at once rather than through deleteLater, because the tab that tracks
        // them is going away.
        disconnect(wizard, nullptr, this, nullptr);
        delete wizard;
    }
    m_wizards.clear();
    // Deleted before the QObject base destroys the tab's children. Qt removes a deleted child from
    // its parent's list, so neither is deleted twice.
    delete m_selection;
    m_selection = nullptr;
    delete m_delegate;
    m_delegate = nullptr;
}

QString TabEnvoi::repertoireApercus()
{
    // QStandardPaths gives an empty string when the platform has no runtime location; the cache
    // location is then used.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base + QStringLiteral("/Quorvane_apercus");
}

// Runs after each login. Wizards of the former session are closed, and the folder last picked is
// forgotten.
void TabEnvoi::initialiser()
{
    // 2.
    Session* session = Trel::getSession();
    // Every connection of the refresh button's clicked signal is removed first, so repeated calls
    // never stack two connections to on_RafraichirPreparations.
    disconnect(ui.pushButtonRafraichirPreparations, &QPushButton::clicked, nullptr, nullptr);
    if (session->estPartageActif()) {
        ui.pushButtonRafraichirPreparations->show();
        connect(ui.pushButtonRafraichirPreparations, &QPushButton::clicked, this,
                &TabEnvoi::on_RafraichirPreparations);
    } else {
        ui.pushButtonRafraichirPreparations->hide();
    }
    ui.pushButtonComposer->setEnabled(true);
    ui.pushButtonSignerEnvoyer->setEnabled(true);
    ui.pushButtonSupprimerPreparation->setEnabled(true);
    if (QPixmap* logo = getImageLogo())
        ui.labelLogo->setPixmap(*logo);
    ui.labelVersion->setText(QStringLiteral("version ") + versionProgramme);
    m_panel->hide();
    if (m_selection)
        m_selection->clearSelection();
    fermerWizards();
    m_repertoire.clear();
}

// The wizard's parent is the main window, not the tab. It is tracked in m_wizards so that a cancel
// or a later edit finds it again.
void TabEnvoi::on_ComposerCourrier()
{
    // 3.
    executerProtege("TabEnvoi::on_ComposerCourrier", [&] {
        if (Trel::bloquerModeInvite())
            return;
        auto* wizard = new WizardComposer(Trel::instance());
        garderWizard(wizard);
        wizard->initialiser();
        if (PageComposition* page = wizard->getPageComposition()) {
            connect(page, &PageComposition::pathCourrierModifie, this, &TabEnvoi::on_setPathCourrier);
            connect(page, &PageComposition::pathPieceJointeModifie, this, &TabEnvoi::on_setPathPieceJointe);
            // Both pickers start in the last folder chosen, which the page reports through the two
            // signals connected above.
            page->setRepertoireCourrier(m_repertoire);
            page->setRepertoirePiecesJointes(m_repertoire);
        }
        wizard->showMaximized();
    });
    ui.tableViewEnvoi->setFocus();
}

void TabEnvoi::on_ComposerGenAPI()
{
    // 4.
    executerProtege("TabEnvoi::on_ComposerGenAPI", [&] {
        bool accessible = false;
        try {
            // The token comes from the network: behind the stoppable box, and
            // a stop asks nothing more.
            if (!PopupEchange::executer(
                    this, [&] { accessible = GenAPI::estConnecte() || GenAPI::demanderToken(); },
                    "TabEnvoi::on_ComposerGenAPI"))
                return;
        } catch (ExceptionsQuorvane* e) {
            // A failure to get the token is only traced. accessible stays false, and the box below
            // tells the user.
            Trace::tracer(QStringLiteral("TabEnvoi::on_ComposerGenAPI - ") + e->getMessageTexte());
            delete e;
        }
        if (!accessible) {
            QMessageBox boite(QMessageBox::Critical, TITRE_GENAPI_INACCESSIBLE, TEXTE_GENAPI_INACCESSIBLE,
                              QMessageBox::Ok, this);
            boite.exec();
            return;
        }
        // A failed first load of folders is shown by the central display and
        // the wizard is never run; a stopped one shows nothing.
        const std::unique_ptr<WizardGenAPI> wizard = std::make_unique<WizardGenAPI>(Trel::instance());
        if (!wizard->initialiser())
            return;
        if (wizard->exec() == QDialog::Accepted)
            Trel::instance()->creerPreparationGenAPI(wizard.get());
    });
}

void TabEnvoi::on_EditerComposition()
{
    // 5.
    executerProtege("TabEnvoi::on_EditerComposition", [&] {
        if (Trel::bloquerModeInvite() || sessionOccupee() || !m_modele)
            return;
        // Every editing route (the list's double click, Zomek's "Modifier")
        // comes here: no wizard takes a preparation a pass is writing.
        Trel::getSession()->refuserSiListesRetenues(QStringLiteral("TabEnvoi::on_EditerComposition"));
        const QModelIndex courant = ui.tableViewEnvoi->currentIndex();
        Operation* operation = courant.isValid() ? m_modele->getOperation(courant.row()) : nullptr;
        if (!operation)
            return;
        // Only a letter not yet started, or one that failed, is edited. A letter in progress or
        // sent is left as it is.
        const int progression = operation->getProgression();
        if (progression != Operation::PAS_COMMENCE && progression != Operation::ECHEC)
            return;

        WizardComposer* wizard = nullptr;
        // One wizard per operation: a second double click reuses the wizard already open and
        // reloads it from the operation.
        for (WizardComposer* w : std::as_const(m_wizards)) {
            if (w->getOperation() == operation) {
                wizard = w;
                break;
            }
        }
        if (!wizard) {
            wizard = new WizardComposer(Trel::instance());
            garderWizard(wizard);
            wizard->initialiser();
            PageComposition* page = wizard->getPageComposition();
            Enveloppe* enveloppe = operation->getEnveloppe();
            Document* document = enveloppe ? enveloppe->getDocument() : nullptr;
            // A letter made from files gets its main document and attachments back in the page,
            // editable except for the main file's browse button. Any other letter is shown
            // read-only.
            if (operation->getDepuisFichiers() && document && document->getCourrier()) {
                page->setDocumentPrincipal(document->getCourrier()->getChemin());
                page->setPiecesJointes(enveloppe);
                page->sauverDocuments();
                page->setModifiable(true);
                page->getUi().widgetSelectionFichier->getUi().pushButtonParcourir->setEnabled(false);
            } else {
                page->setModifiable(false);
            }
        }
        // Reloaded on every path, so a reused wizard shows the operation as it stands now.
        wizard->chargerOperation(operation);
        wizard->showMaximized();
    });
}

void TabEnvoi::on_AnnulerWizard(WizardComposer* wizard)
{
    // 6.
    executerProtege("TabEnvoi::on_AnnulerWizard", [&] {
        // A wizard already removed, for instance by libererWizardsPerimes, is ignored.
        if (!wizard || !m_wizards.contains(wizard))
            return;
        // A wizard editing an existing letter is reset to that letter, its edits dropped, and
        // stays tracked. A wizard for a new letter is dropped.
        if (wizard->getOperation())
            wizard->chargerOperation(wizard->getOperation());
        else
            retirerWizard(wizard);
    });
    ui.tableViewEnvoi->setFocus();
}

void TabEnvoi::garderWizard(WizardComposer* wizard)
{
    m_wizards.append(wizard);
    // The cancel signal comes back to on_AnnulerWizard with the wizard as its argument.
    connect(wizard, &WizardComposer::wizardAnnuler, this, &TabEnvoi::on_AnnulerWizard);
}

void TabEnvoi::retirerWizard(WizardComposer* wizard)
{
    m_wizards.removeAll(wizard);
    // Disconnected before closing, so that closing cannot signal back into the tab.
    disconnect(wizard, nullptr, this, nullptr);
    wizard->close();
    // The wizard's own slot may be the caller.
    wizard->deleteLater();
}

void TabEnvoi::libererWizardsPerimes()
{
    // The loop walks a copy because retirerWizard changes m_wizards. The contains test skips a
    // wizard already removed meanwhile.
    const QList<WizardComposer*> wizards = m_wizards;
    for (WizardComposer* wizard : wizards) {
        if (!m_wizards.contains(wizard))
            continue;
        const Operation* operation = wizard->getOperation();
        // indexOf gives rowCount for an operation not in the list, so a result of rowCount or more
        // means the letter's row is gone.
        const bool perime = wizard->estOrpheline()
            || (operation && m_modele
                && (m_modele->indexOf(operation) >= m_modele->rowCount()
                    || operation->getProgression() == Operation::REUSSI));
        if (perime)
            retirerWizard(wizard);
    }
}

void TabEnvoi::fermerWizards()
{
    // 13.
    while (!m_wizards.isEmpty())
        retirerWizard(m_wizards.first());
}

void TabEnvoi::on_RafraichirPreparations()
{
    // 7.
    executerProtege("TabEnvoi::on_RafraichirPreparations", [&] {
        Session* session = Trel::getSession();
        // The question is asked only when the list holds preparations; an empty list is
        // synchronised at once.
        if (session->getPreparations()->rowCount() > 0) {
            QMessageBox question(QMessageBox::Question, QStringLiteral("Synchroniser les préparations"),
                                 QStringLiteral("Les préparations ne pourront plus être modifiées. Voulez vous "
                                                "continuer ?"),
                                 QMessageBox::Yes | QMessageBox::No, this);
            question.setDefaultButton(QMessageBox::NoButton);
            if (question.exec() != QMessageBox::Yes)
                return;
        }
        Trel::synchroniserPreparationsPartagees(session);
    });
}

void TabEnvoi::on_SignerEtEnvoyer()
{
    // 8.
    ui.tableViewEnvoi->setFocus();
    executerProtege("TabEnvoi::on_SignerEtEnvoyer", [&] {
        if (Trel::bloquerModeInvite() || sessionOccupee() || !m_modele || !m_selection)
            return;
        const QList<int> lignes = lignesSelectionnees();
        // Without a selection, every letter to be sent is targeted, and selected in the table so
        // the user sees which ones.
        signerEtEnvoyer(lignes.isEmpty() ? selectionnerAEnvoyer() : CibleOperations(*m_modele, lignes));
    });
}

CibleOperations TabEnvoi::selectionnerAEnvoyer()
{
    QItemSelection plages;
    QList<Operation*> operations;
    const int derniereColonne = m_modele->columnCount() - 1;
    int debut = -1;
    const int nombre = m_modele->rowCount();
    // The loop goes one row past the end, where the operation is null, so a run reaching the last
    // row is closed too. Example: rows 0–4 with rows 1, 2 and 4 to be sent give the ranges 1–2 and
    // 4–4.
    for (int ligne = 0; ligne <= nombre; ++ligne) {
        Operation* operation = ligne < nombre ? m_modele->getOperation(ligne) : nullptr;
        const bool aEnvoyer = operation && operation->estAEnvoyer();
        if (aEnvoyer) {
            operations.append(operation);
            if (debut < 0)
                debut = ligne;
        } else if (debut >= 0) {
            plages.select(m_modele->index(debut, 0), m_modele->index(ligne - 1, derniereColonne));
            debut = -1;
        }
    }
    if (!plages.isEmpty())
        m_selection->select(plages, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return CibleOperations(operations);
}

void TabEnvoi::signerEtEnvoyer(const CibleOperations& cible)
{
    executerProtege("TabEnvoi::signerEtEnvoyer", [&] {
        if (Trel::bloquerModeInvite() || sessionOccupee() || !m_modele || cible.estVide())
            return;
        std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*m_modele, this);
        if (!trouvees)
            return;
        QList<const Operation*> incertaines;
        for (const CibleOperations::Trouvee& trouvee : std::as_const(*trouvees))
            if (issueInconnue(trouvee.operation))
                incertaines << trouvee.operation;
        bool renvoyer = false;
        if (!incertaines.isEmpty()) {
            renvoyer = confirmerRenvoi(this, incertaines);
            // The question let events run: the letters are found again.
            if (sessionOccupee() || !(trouvees = cible.retrouverOuAvertir(*m_modele, this)))
                return;
        }
        // Built on the heap and given to setSelection as a raw pointer. The rows are sorted into
        // ascending order first.
        auto selection = std::make_unique<QList<int>>();
        selection->reserve(trouvees->size());
        // Letters to be sent go in as they are. Letters in doubt are told the answer either way
        // and go in only on Yes. Any other letter found is left out.
        for (const CibleOperations::Trouvee& trouvee : *trouvees) {
            if (trouvee.operation->estAEnvoyer()) {
                selection->append(trouvee.ligne);
            } else if (issueInconnue(trouvee.operation)) {
                trouvee.operation->confirmerRenvoi(renvoyer);
                if (renvoyer)
                    selection->append(trouvee.ligne);
            }
        }
        // When nothing remains to send, for example when every letter was in doubt and the answer
        // was No, no pass starts.
        if (selection->isEmpty())
            return;
        std::sort(selection->begin(), selection->end());
        Session* session = Trel::getSession();
        session->setSelection(selection.release());
        Trel::instance()->signerEtEnvoyer();
        // UniqueConnection keeps repeated sends from connecting the preview refresh to the
        // session's end more than once.
        connect(session, &QThread::finished, this, &TabQuorvane::updateApercuEnveloppe, Qt::UniqueConnection);
    });
}

void TabEnvoi::on_SupprimerCourrier()
{
    // 9.
    supprimer(m_modele ? CibleOperations(*m_modele, lignesSelectionnees()) : CibleOperations());
}

void TabEnvoi::supprimer(const CibleOperations& cible)
{
    ui.tableViewEnvoi->setFocus();
    executerProtege("TabEnvoi::supprimer", [&] {
        if (Trel::bloquerModeInvite() || sessionOccupee() || !m_modele || cible.estVide())
            return;
        // Checked before asking too, so a target already gone warns without the question.
        if (!cible.retrouverOuAvertir(*m_modele, this))
            return;
        const QMessageBox::StandardButton reponse = questionSuppression(
            this, QMessageBox::NoIcon, QString(),
            QStringLiteral("Etes-vous sûr de vouloir supprimer toutes les préparations sélectionnées ?"),
            QStringLiteral("Toutes les informations relatives seront perdues."));
        ui.tableViewEnvoi->setFocus();
        if (reponse != QMessageBox::Yes)
            return;
        // Events ran while the question was open: the preparations it was
        // about, where they stand now.
        const std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*m_modele, this);
        if (!trouvees)
            return;
        // One pass over the list for all of them: a row at a time would walk
        // the list and its views once per row.
        QList<Operation*> preparations;
        preparations.reserve(trouvees->size());
        for (const CibleOperations::Trouvee& trouvee : *trouvees)
            preparations.append(trouvee.operation);
        Trel::instance()->supprimerPreparations(preparations);
    });
}

void TabEnvoi::on_VisualiserContenu()
{
    // 10.
    ui.tableViewEnvoi->setFocus();
    const QList<int> lignes = lignesSelectionnees();
    if (lignes.isEmpty() || !m_modele)
        return;
    try {
        // Only the first selected row is extracted.
        Operation* operation = m_modele->getOperation(lignes.first());
        Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
        if (!enveloppe || !enveloppe->getDocument())
            return;
        // A folder of the user's own: another local user cannot have made
        // it first, nor read what is extracted.
        const QString racine = repertoireApercus();
        // Each viewing gets a new folder under the private root, named by a random number.
        const QString dossier = racine + QLatin1Char('/') + QString::number(OpenSSLFactory::randUInt());
        if (!QDir().mkpath(dossier))
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE, QStringList{dossier});
        const QFile::Permissions prive = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Both the root and the new folder are narrowed to the owner on every call.
        QFile::setPermissions(racine, prive);
        QFile::setPermissions(dossier, prive);
        QStringList noms;
        {
            // A save behind an action may be reading the letter.
            const QMutexLocker lettre(&operation->verrouLettre());
            noms = enveloppe->getDocument()->extraireCourrierEtPiecesJointes(QDir(dossier));
        }
        Trace::tracer(echapperCaracteresDeControle(noms.join(QLatin1Char(' '))));
        // The extracted files are left readable by their owner only.
        for (const QString& nom : noms)
            QFile::setPermissions(dossier + QLatin1Char('/') + nom, QFile::ReadOwner);
        QDesktopServices::openUrl(QUrl::fromLocalFile(dossier));
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("TabEnvoi::on_VisualiserContenu - Erreur d'extraction"));
        Trel::afficherException(e);
        delete e;
    } catch (...) {
    }
    ui.tableViewEnvoi->setFocus();
}

void TabEnvoi::on_contextMenu(const QPoint& position)
{
    // 11.
    m_cibleMenu = CibleOperations();
    executerProtege("TabEnvoi::on_contextMenu", [&] {
        const QList<int> lignes = lignesSelectionnees();
        if (lignes.isEmpty() || !m_modele)
            return;
        m_cibleMenu = CibleOperations(*m_modele, lignes);
        bool aEnvoyer = false;
        for (const Operation* operation : m_cibleMenu.operations())
            aEnvoyer = aEnvoyer || operation->estAEnvoyer() || issueInconnue(operation);
        m_actionSignerEnvoyer->setVisible(aEnvoyer);
        m_actionSupprimer->setVisible(!sessionOccupee());
        m_menu->popup(ui.tableViewEnvoi->viewport()->mapToGlobal(position));
    });
}

void TabEnvoi::selectionnerOperation(Operation* operation)
{
    // 12.
    if (!operation || !m_modele || !m_selection)
        return;
    // An operation the list does not hold gives the row count.
    const int ligne = m_modele->indexOf(operation);
    // Rows outside 0 to rowCount − 1 are ignored, which covers the row count given for an
    // operation that is not listed.
    if (ligne < 0 || ligne >= m_modele->rowCount())
        return;
    // Replaces the selection with the whole row and makes it current. The selectionChanged
    // connection then refreshes the envelope preview.
    m_selection->setCurrentIndex(m_modele->index(ligne, 0), QItemSelectionModel::ClearAndSelect
                                                                | QItemSelectionModel::Current
                                                                | QItemSelectionModel::Rows);
}

void TabEnvoi::on_setPathCourrier(QString dossier)
{
    // Letter and attachment pickers share this one folder, so whichever was picked last is where
    // both start next time.
    m_repertoire = dossier;
}

void TabEnvoi::on_setPathPieceJointe(QString dossier)
{
    m_repertoire = dossier;
}
