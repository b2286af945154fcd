/*
 * Shows the session's contacts in a table behind a search proxy, with a form bound to the current
 * row through a QDataWidgetMapper. It offers create, save, duplicate, delete, delete-all, import
 * and CSV export. initialiser must run before use: it links proxy, view, selection model and
 * mapper and sets up the columns. Each change goes into the book and is then stored through
 * enregistrerApresAction, and each activation of the window rereads the book. Most handlers run
 * under executerProtege, and the modal steps check afterwards that the rows they refer to still
 * hold what the user saw.
 */
#include "DialogCarnetAdresses.h"

#include "DialogChoixImportExport.h"
#include "DialogFichiersContacts.h"
#include "DialogImport.h"
#include "ProxyRechercheContacts.h"
#include "SaisieMappee.h"
#include "Trel.h"
#include "enregistrerApresAction.h"
#include "enregistrerChampsMappes.h"
#include "executerProtege.h"
#include "questionSuppression.h"
#include "relireCarnet.h"

#include "contacts/FichierContactCSV.h"
#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QToolTip>

#include <memory>

namespace
{
const QString AVERTISSEMENT_INCOMPLET = QStringLiteral(
    "<html><p>Fiche « contact » incorrecte ou incomplète<ul style=\"margin-left:-30px;\"><li>&nbsp;Vous ne pourrez "
    "pas l’utiliser en l’état pour envoyer un courrier à ce destinataire</li><li>&nbsp;Cette fiche reste "
    "modifiable à tout moment, dans votre carnet d’adresses, ou par le formulaire d’envoi d’un "
    "courrier</li><ul></p></html>");

const QString AIDE_NOUVEAU_CONTACT = QStringLiteral(
    "<html><p style='margin: 5px;'>Vous êtes en train de créer un nouveau contact.</p><p style='margin: "
    "5px;'>Cliquez sur le bouton &laquo;&nbsp;Enregistrer nouveau&nbsp;&raquo; pour enregistrer votre nouveau "
    "contact.</p></html>");

// Column indexes of the contact model. The category read into the radio buttons is in 18; 11 is
// hidden from the table, and so is every column from 16 on.
constexpr int COLONNE_CATEGORIE = 18;
constexpr int COLONNE_PAYS = 11;
constexpr int PREMIERE_COLONNE_CACHEE = 16;

// Asks whether to delete; true on Yes.
bool confirmer(QWidget* parent, const QString& texte, const QString& informatif)
{
    return questionSuppression(parent, QMessageBox::Question, QStringLiteral("Carnet d'adresses"), texte, informatif)
           == QMessageBox::Yes;
}
} // namespace

DialogCarnetAdresses::DialogCarnetAdresses(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    const Session* session = Trel::getSession();
    // m_contacts stays null with no session; exporter counts that case as zero contacts.
    m_contacts = session ? session->getContacts() : nullptr;

    // The proxy has no parent, and the selection model is given the proxy only as its model, so
    // the destructor deletes both itself.
    m_proxy = new ProxyRechercheContacts();
    m_selection = new QItemSelectionModel(m_proxy);
    m_dialogImport = new DialogImport(this, m_contacts, QString());
    m_dialogFichiersContacts = new DialogFichiersContacts(this);
    m_mapper = new QDataWidgetMapper(this);

    // getUi returns a copy of the panel's widget pointers, so the widgets used here are the
    // panel's own.
    const Ui::PanelDestinataireClass formulaire = ui.widgetDetailsContact->getUi();
    connect(ui.lineEditRecherche, &QLineEdit::textChanged, this, &DialogCarnetAdresses::on_lineEditRechercheChange);
    connect(formulaire.radioButtonParticulier, &QRadioButton::toggled, this,
            &DialogCarnetAdresses::on_ChangementTypeContact);
    connect(formulaire.radioButtonPro, &QRadioButton::toggled, this, &DialogCarnetAdresses::on_ChangementTypeContact);
    connect(ui.pushButtonAjouter, &QPushButton::clicked, this, &DialogCarnetAdresses::on_AjouterContact);
    connect(ui.pushButtonDupliquer, &QPushButton::clicked, this, &DialogCarnetAdresses::on_DupliquerContact);
    connect(ui.pushButtonSupprimer, &QPushButton::clicked, this, &DialogCarnetAdresses::on_SupprimerContact);
    connect(ui.pushButtonToutSupprimer, &QPushButton::clicked, this, &DialogCarnetAdresses::on_ToutSupprimer);
    connect(ui.pushButtonImportExport, &QPushButton::clicked, this, &DialogCarnetAdresses::on_ImportExport);
    connect(ui.pushButtonEnregistrerNouveau, &QPushButton::clicked, this,
            &DialogCarnetAdresses::on_EnregistrerNouveauContact);
    connect(ui.pushButtonEnregistrerModifs, &QPushButton::clicked, this, &DialogCarnetAdresses::on_EnregistrerModifs);
    connect(ui.pushButtonFermer, &QPushButton::clicked, this, &QDialog::accept);
    // The form follows this selection model's current index; initialiser puts this model in place
    // of the view's own.
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &DialogCarnetAdresses::on_SelectionChanged);
}

DialogCarnetAdresses::~DialogCarnetAdresses()
{
    delete m_dialogImport;
    delete m_mapper;
    // The table goes with the form, after this body: it must not keep the
    // selection model or the proxy deleted here.
    ui.tableViewContacts->setModel(nullptr);
    // The selection model goes before the proxy, which it uses as its model.
    delete m_selection;
    delete m_proxy;
}

void DialogCarnetAdresses::initialiser()
{
    // 1.
    setWindowTitle(QStringLiteral("Carnet d'adresses"));
    // Application modal: the other windows receive no input while the book is open.
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    // 2.
    m_proxy->setDynamicSortFilter(true);
    // Guarded so that calling initialiser again keeps the proxy's source and the view's models
    // instead of resetting them.
    if (m_proxy->sourceModel() != m_contacts)
        m_proxy->setSourceModel(m_contacts);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The search filters on the model's search column, whatever columns the table shows.
    m_proxy->setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
    if (ui.tableViewContacts->model() != m_proxy) {
        // setModel builds a selection model of its own, which the view owns.
        ui.tableViewContacts->setModel(m_proxy);
        QItemSelectionModel* propre = ui.tableViewContacts->selectionModel();
        ui.tableViewContacts->setSelectionModel(m_selection);
        // setSelectionModel does not delete the model it replaces, so that model is deleted here.
        delete propre;
    }
    // Cleared on each initialiser so that no row from an earlier opening stays selected.
    m_selection->clearSelection();
    // Sorted on column 1, the column mapped to the last name below.
    ui.tableViewContacts->sortByColumn(1, Qt::AscendingOrder);

    const Ui::PanelDestinataireClass formulaire = ui.widgetDetailsContact->getUi();
    // ManualSubmit: edits stay in the form until a save writes them, and moving to another row
    // reloads the form from the model.
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    m_mapper->setModel(m_proxy);
    // Starting from an empty mapping, the form gets exactly the sections listed here.
    m_mapper->clearMapping();
    // The civility combo is bound by its current index; the other widgets are bound by their user
    // property.
    m_mapper->addMapping(formulaire.comboBoxCiviliteDestinataire, 0, "currentIndex");
    m_mapper->addMapping(formulaire.lineEditNom, 1);
    m_mapper->addMapping(formulaire.lineEditPrenom, 2);
    m_mapper->addMapping(formulaire.lineEditEntreprise, 3);
    m_mapper->addMapping(formulaire.lineEditFonction, 4);
    m_mapper->addMapping(formulaire.lineEditAdresseL1, 5);
    m_mapper->addMapping(formulaire.lineEditAdresseL2, 6);
    m_mapper->addMapping(formulaire.lineEditComplementAdresse, 7);
    m_mapper->addMapping(formulaire.lineEditComplementNom, 8);
    m_mapper->addMapping(formulaire.lineEditCodePostal, 9);
    m_mapper->addMapping(formulaire.lineEditCommune, 10);
    m_mapper->addMapping(formulaire.lineEditEMail, 12);
    m_mapper->addMapping(formulaire.lineEditTelPrincipal, 13);
    m_mapper->addMapping(formulaire.lineEditTelSecondaire, 14);
    m_mapper->addMapping(formulaire.lineEditFax, 15);
    // Columns 19 and 20 go to the dialog's own two check boxes, outside the contact panel.
    m_mapper->addMapping(ui.checkBoxForcerPapier, 19);
    m_mapper->addMapping(ui.checkBoxAccordContactRecommande, 20);

    // 3.
    const QFontMetrics mesure(QApplication::font());
    for (int colonne = 0; colonne < m_proxy->columnCount(); ++colonne) {
        // The hidden columns are 11 and everything from 16 on, which includes the category column
        // 18.
        if (colonne >= PREMIERE_COLONNE_CACHEE || colonne == COLONNE_PAYS) {
            ui.tableViewContacts->hideColumn(colonne);
            continue;
        }
        const QString titre = m_proxy->headerData(colonne, Qt::Horizontal).toString();
        // Each shown column is as wide as its header text plus 30 pixels, and never under 100: a
        // header measuring 120 gets 150, and one measuring 40 gets 100.
        ui.tableViewContacts->setColumnWidth(colonne, std::max(100, mesure.horizontalAdvance(titre) + 30));
        ui.tableViewContacts->showColumn(colonne);
    }

    // 4.
    setCategorie(2);
    // An empty table gives no valid index, and then nothing is selected.
    selectionnerLigne(0);
    // If row 0 was already current, no currentChanged is emitted; toFirst makes the mapper fill
    // the form from row 0 anyway.
    m_mapper->toFirst();
    m_dialogFichiersContacts->chargerFichiers();
}

void DialogCarnetAdresses::relireLeCarnet()
{
    const SaisieMappee saisie(*m_mapper, *this);
    relireCarnet();
    saisie.restaurer();
}

void DialogCarnetAdresses::changeEvent(QEvent* evenement)
{
    QDialog::changeEvent(evenement);
    // Only gaining activation counts; losing it, or any other change event, rereads nothing.
    if (evenement->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // Queued so that the reread runs after the activation event is handled, with a second check
    // that the dialog is still shown, since it may have closed in between.
    QMetaObject::invokeMethod(
        this,
        [this] {
            executerProtege("DialogCarnetAdresses::changeEvent", [this] {
                if (isVisible())
                    relireLeCarnet();
            });
        },
        Qt::QueuedConnection);
}

void DialogCarnetAdresses::setCategorie(int categorie)
{
    const Ui::PanelDestinataireClass formulaire = ui.widgetDetailsContact->getUi();
    // Category 2 is a private person. Any other value gives the professional layout, with company
    // and function enabled.
    const bool particulier = categorie == 2;
    formulaire.radioButtonParticulier->setChecked(particulier);
    formulaire.radioButtonPro->setChecked(!particulier);
    for (QWidget* champ : {static_cast<QWidget*>(formulaire.labelEntreprise),
                           static_cast<QWidget*>(formulaire.lineEditEntreprise),
                           static_cast<QWidget*>(formulaire.labelFonction),
                           static_cast<QWidget*>(formulaire.lineEditFonction)})
        champ->setEnabled(!particulier);
}

void DialogCarnetAdresses::selectionnerLigne(int ligneProxy)
{
    const QModelIndex index = m_proxy->index(ligneProxy, 0);
    // A row outside the proxy, such as 0 in an empty or fully filtered table, selects nothing.
    if (!index.isValid())
        return;
    // ClearAndSelect with Rows makes it the only selected row and the current index. When the
    // index changes, currentChanged fills the form.
    m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ui.tableViewContacts->scrollTo(index);
}

void DialogCarnetAdresses::selectionnerSource(const QModelIndex& indexSource)
{
    // A source row hidden by the search maps to an invalid index and selects nothing.
    const QModelIndex index = m_proxy->mapFromSource(indexSource);
    if (index.isValid())
        selectionnerLigne(index.row());
}

void DialogCarnetAdresses::avertirSiIncomplet()
{
    if (!ui.widgetDetailsContact->verifierChampsObligatoires(false, false))
        QMessageBox::warning(this, QStringLiteral("Enregistrement du contact"), AVERTISSEMENT_INCOMPLET,
                             QMessageBox::Ok);
}

// ---------------------------------------------------------------------------
// Search and selection
// ---------------------------------------------------------------------------

void DialogCarnetAdresses::on_lineEditRechercheChange(const QString& texte)
{
    executerProtege("DialogCarnetAdresses::on_lineEditRechercheChange", [&] {
        // 2.
        QPersistentModelIndex retenu;
        // Remembered only when the current row is also selected, and kept as a persistent source
        // index, since the filter below renumbers the proxy rows.
        const QModelIndex courant = m_selection->currentIndex();
        if (courant.isValid() && m_selection->isRowSelected(courant.row(), QModelIndex()))
            retenu = m_proxy->mapToSource(courant);
        // clear also resets the current index, which empties the form through on_SelectionChanged.
        m_selection->clear();

        // 1. and 3.
        m_proxy->setRecherche(texte);

        // 4.
        const QModelIndex visible = retenu.isValid() ? m_proxy->mapFromSource(retenu) : QModelIndex();
        if (visible.isValid())
            selectionnerLigne(visible.row());
        // Saving changes is enabled only when the remembered contact still matches the search and
        // is selected again.
        ui.pushButtonEnregistrerModifs->setEnabled(visible.isValid());
    });
}

void DialogCarnetAdresses::on_SelectionChanged(const QModelIndex& courant, const QModelIndex&)
{
    executerProtege("DialogCarnetAdresses::on_SelectionChanged", [&] {
        // 1.
        ui.widgetDetailsContact->vider();
        // 2.
        if (!courant.isValid() || courant.row() >= m_proxy->rowCount())
            return;
        // 3.
        ui.pushButtonEnregistrerModifs->setEnabled(true);
        // The mapper takes the proxy index as it is, because its model is the proxy.
        m_mapper->setCurrentModelIndex(courant);
        const QModelIndex source = m_proxy->mapToSource(courant);
        // The category is read from the book at the source row, because column 18 is hidden and
        // not mapped.
        setCategorie(m_contacts->data(m_contacts->index(source.row(), COLONNE_CATEGORIE)).toInt());
    });
}

void DialogCarnetAdresses::on_ChangementTypeContact()
{
    // The registered-mail agreement box is enabled only for a private person.
    ui.checkBoxAccordContactRecommande->setEnabled(
        ui.widgetDetailsContact->getUi().radioButtonParticulier->isChecked());
}

// ---------------------------------------------------------------------------
// Create, save, duplicate, delete
// ---------------------------------------------------------------------------

void DialogCarnetAdresses::on_AjouterContact()
{
    executerProtege("DialogCarnetAdresses::on_AjouterContact", [&] {
        // With no row selected, saving changes shows its help tooltip instead of overwriting a
        // contact, and the blank form feeds the save of a new contact.
        m_selection->clear();
        ui.widgetDetailsContact->vider();
    });
}

void DialogCarnetAdresses::on_EnregistrerNouveauContact()
{
    executerProtege("DialogCarnetAdresses::on_EnregistrerNouveauContact", [&] {
        // 1.
        std::unique_ptr<Destinataire> contact(ui.widgetDetailsContact->creerDestinataire());
        contact->setAccepteRecommande(ui.checkBoxAccordContactRecommande->isChecked());
        contact->setPapierForce(ui.checkBoxForcerPapier->isChecked());

        // 2. and 3. The warning is checked on the form as typed: selecting
        // the new row shows the same contact again.
        const bool complet = ui.widgetDetailsContact->verifierChampsObligatoires(false, false);
        // Ownership passes to the book on release. The returned source index is turned back into a
        // proxy row by selectionnerSource.
        const QModelIndex ajoute = m_contacts->ajouterContact(contact.release());
        selectionnerSource(ajoute);
        enregistrerApresAction(Session::MAGASIN_CONTACTS);
        if (!complet)
            QMessageBox::warning(this, QStringLiteral("Enregistrement du contact"), AVERTISSEMENT_INCOMPLET,
                                 QMessageBox::Ok);
    });
}

void DialogCarnetAdresses::on_EnregistrerModifs()
{
    executerProtege("DialogCarnetAdresses::on_EnregistrerModifs", [&] {
        const QModelIndexList lignes = m_selection->selectedRows();
        // Zero or several selected rows mean there is no single contact to overwrite.
        if (lignes.size() != 1) {
            // 2.
            QToolTip::showText(ui.pushButtonEnregistrerModifs->mapToGlobal(QPoint(0, 0)), AIDE_NOUVEAU_CONTACT,
                               ui.pushButtonEnregistrerModifs);
            return;
        }
        // 1.
        const QPersistentModelIndex ligne = lignes.first();
        const QModelIndex source = m_proxy->mapToSource(ligne);
        // The category goes back in the book's numbering: 2 for a private person, 1 otherwise.
        const int categorie = ui.widgetDetailsContact->getUi().radioButtonParticulier->isChecked() ? 2 : 1;
        const bool complet = ui.widgetDetailsContact->verifierChampsObligatoires(false, false);
        // Written into the book itself, not through the proxy, for the same reason as the mapped
        // fields below.
        m_contacts->setData(m_contacts->index(source.row(), COLONNE_CATEGORIE), categorie, Qt::EditRole);
        // Not the mapper's submit through the proxy: a search that no longer
        // matches would drop the row half-way and lose the later fields.
        enregistrerChampsMappes(*m_mapper, *m_contacts, source.row());
        // The index is invalid when the saved contact no longer matches the search, and then
        // nothing is selected again.
        if (ligne.isValid())
            selectionnerLigne(ligne.row());
        enregistrerApresAction(Session::MAGASIN_CONTACTS);
        if (!complet)
            QMessageBox::warning(this, QStringLiteral("Enregistrement du contact"), AVERTISSEMENT_INCOMPLET,
                                 QMessageBox::Ok);
    });
}

void DialogCarnetAdresses::on_DupliquerContact()
{
    executerProtege("DialogCarnetAdresses::on_DupliquerContact", [&] {
        const QModelIndex courant = m_selection->currentIndex();
        // Also checked against the proxy's row count, as in on_SelectionChanged.
        if (!courant.isValid() || courant.row() >= m_proxy->rowCount())
            return;
        const Destinataire* original = m_contacts->getContact(m_proxy->mapToSource(courant).row());
        if (!original)
            return;
        // The copy is a new object owned by the book; it is selected, then stored.
        selectionnerSource(m_contacts->ajouterContact(new Destinataire(*original)));
        enregistrerApresAction(Session::MAGASIN_CONTACTS);
    });
}

void DialogCarnetAdresses::on_SupprimerContact()
{
    executerProtege("DialogCarnetAdresses::on_SupprimerContact", [&] {
        const QModelIndex courant = m_selection->currentIndex();
        if (!courant.isValid())
            return;
        // The contact asked about, by its row of the book, which follows it
        // while the question is open: a contact added, removed or sorted
        // there moves the table's rows.
        const QPersistentModelIndex contact = m_proxy->mapToSource(courant);
        // The pointer is kept only for comparison after the question and is not dereferenced.
        const Destinataire* choisi = m_contacts->getContact(contact.row());
        if (!confirmer(this, QStringLiteral("Êtes-vous sûr de vouloir supprimer ce contact ?"),
                       QStringLiteral("Toutes les informations relatives à ce contact seront perdues.")))
            return;
        // Deleting goes ahead only if the row still exists and still holds the same contact.
        if (!contact.isValid() || m_contacts->getContact(contact.row()) != choisi) {
            QMessageBox::information(this, QStringLiteral("Carnet d'adresses"),
                                     QStringLiteral("Le contact choisi n'est plus dans le carnet d'adresses.\n\n"
                                                    "Aucun contact n'a été supprimé."),
                                     QMessageBox::Ok);
            return;
        }
        // The proxy row is taken before the removal. The selection then goes to the row above, or
        // to 0: deleting proxy row 3 selects row 2, and deleting row 0 selects the former row 1,
        // now row 0.
        const QModelIndex visible = m_proxy->mapFromSource(m_contacts->index(contact.row(), 0));
        // When the search hides the contact, the current proxy row is used instead.
        const int ligneProxy = visible.isValid() ? visible.row() : courant.row();
        // Nothing else holds the contact: it is freed with its row.
        m_contacts->detruireContact(contact.row());
        selectionnerLigne(std::max(0, ligneProxy - 1));
        enregistrerApresAction(Session::MAGASIN_CONTACTS);
    });
}

void DialogCarnetAdresses::on_ToutSupprimer()
{
    executerProtege("DialogCarnetAdresses::on_ToutSupprimer", [&] {
        // The contacts the question is about: a book that changes while it
        // is open (a contact added, removed, a list loaded) is left whole.
        bool modifie = false;
        const auto noter = [&modifie] { modifie = true; };
        // Each signal that changes the book's rows or their order sets modifie while the question
        // is open.
        const QList<QMetaObject::Connection> veille{
            connect(m_contacts, &QAbstractItemModel::rowsInserted, this, noter),
            connect(m_contacts, &QAbstractItemModel::rowsRemoved, this, noter),
            connect(m_contacts, &QAbstractItemModel::rowsMoved, this, noter),
            connect(m_contacts, &QAbstractItemModel::modelReset, this, noter),
            connect(m_contacts, &QAbstractItemModel::layoutChanged, this, noter)};
        // The connections end when the lambda ends, whichever return is taken.
        const auto finVeille = qScopeGuard([&veille] {
            for (const QMetaObject::Connection& connexion : veille)
                disconnect(connexion);
        });
        const int nombre = m_contacts->rowCount();
        if (!confirmer(this, QStringLiteral("Êtes-vous sûr de vouloir supprimer tous les contacts ?"),
                       QStringLiteral("Toutes les informations relatives seront perdues.")))
            return;
        // The row count is compared as well, for a change that emits none of the watched signals.
        if (modifie || m_contacts->rowCount() != nombre) {
            QMessageBox::information(this, QStringLiteral("Carnet d'adresses"),
                                     QStringLiteral("Le carnet d'adresses a changé depuis votre demande.\n\n"
                                                    "Aucun contact n'a été supprimé."),
                                     QMessageBox::Ok);
            return;
        }
        // One reset for the whole list, the contacts freed.
        m_contacts->detruireContacts();
        // No row is left after the reset, so the form is emptied and saving changes stays off
        // until a new selection.
        m_selection->clear();
        ui.widgetDetailsContact->vider();
        ui.pushButtonEnregistrerModifs->setEnabled(false);
        enregistrerApresAction(Session::MAGASIN_CONTACTS);
    });
}

// ---------------------------------------------------------------------------
// Import and export
// ---------------------------------------------------------------------------

void DialogCarnetAdresses::on_ImportExport()
{
    executerProtege("DialogCarnetAdresses::on_ImportExport", [&] {
        // 1.
        DialogChoixImportExport choix(nullptr);
        if (choix.exec() != QDialog::Accepted)
            return;
        // 2.
        switch (choix.getChoix()) {
        // Choice 0 resets and opens the import dialog without waiting, 1 opens the contact-files
        // dialog, 2 exports, and any other value does nothing.
        case 0:
            m_dialogImport->initialiser();
            m_dialogImport->show();
            break;
        case 1:
            m_dialogFichiersContacts->show();
            break;
        case 2:
            exporter();
            break;
        default:
            break;
        }
    });
}

void DialogCarnetAdresses::exporter()
{
    // Every contact as the user last saved it, in either program.
    relireLeCarnet();
    // 1.
    const int nombre = m_contacts ? m_contacts->rowCount() : 0;
    if (nombre == 0) {
        Trel::afficherMessage(1, QStringLiteral("Exporter des contacts"),
                              QStringLiteral("<b>Vous n'avez aucun contact à exporter depuis votre carnet "
                                             "d'adresse.</b>"),
                              QString());
        return;
    }

    // 2.
    const QString propose = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            + QStringLiteral("/contactsQuorvane.csv");
    // An empty name means the user cancelled the file dialog.
    const QString nom = QFileDialog::getSaveFileName(this, QStringLiteral("Sélection du fichier à exporter"),
                                                     propose, QStringLiteral("Fichier CSV (*.csv)"));
    if (nom.isEmpty())
        return;

    // 3.
    FichierContactCSV fichier(nom, QStringLiteral(";"));
    if (!fichier.ouvrirEnEcriture()) {
        // The name is HTML-escaped because the message is rich text.
        Trel::afficherMessage(2, QStringLiteral("Ouverture du fichier sélectionné"),
                              QStringLiteral("<b>Le fichier ") + nom.toHtmlEscaped()
                                  + QStringLiteral(" ne peut être ouvert</b>"),
                              QString());
        return;
    }

    // 4. The model's own order: every contact, whatever the search shows.
    fichier.ecrireEntete(Profil::getEntetesColonnes());
    // Rows 0 to nombre-1 of the source model are read, counted after the reread; a null contact is
    // skipped and writes no line.
    for (int ligne = 0; ligne < nombre; ++ligne) {
        if (const Destinataire* contact = m_contacts->getContact(ligne))
            fichier.ecrireLigne(contact->toStringList());
    }
    // A write that failed (a full disk) leaves no partial file and no
    // success claimed.
    if (!fichier.fermer()) {
        Trel::afficherMessage(3, QStringLiteral("Exporter des contacts"),
                              QStringLiteral("<b>Impossible d'écrire dans le fichier ") + nom.toHtmlEscaped()
                                  + QStringLiteral("</b><br><br>Aucun contact n'a été exporté."),
                              fichier.getErreurEcriture());
        return;
    }

    // 5.
    QMessageBox::information(this, QStringLiteral("export réussi"),
                             QString::number(nombre) + QStringLiteral(" contacts exportés vers le fichier ") + nom,
                             QMessageBox::Ok);
}
