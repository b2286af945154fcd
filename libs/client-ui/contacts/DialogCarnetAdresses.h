#pragma once

#include "ui_DialogCarnetAdresses.h"

#include <QDialog>
#include <QModelIndex>
#include <QString>

class DialogFichiersContacts;
class DialogImport;
class ModelListeContact;
class ProxyRechercheContacts;
class QDataWidgetMapper;
class QItemSelectionModel;

// The address book: the session's contact list in a searchable, sortable
// table beside the recipient form, with create, duplicate, delete and save,
// and the ways in and out of it (the import, the contact files loaded at
// start, the CSV export). One per main window, built after the session;
// initialiser runs after every login and ends by loading the contact files
// loaded at start.
class DialogCarnetAdresses : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCarnetAdresses(QWidget* parent = nullptr);
    ~DialogCarnetAdresses() override;

    // After every login: proxy, table, form bindings, then the contact files
    // loaded at start (DialogFichiersContacts::chargerFichiers).
    void initialiser();
    // 2 shows a private person, any other value a professional.
    void setCategorie(int categorie);
    // Writes every contact, whatever the search and the sorting, to a CSV
    // file that the user chooses.
    void exporter();
    // The book read again (relireCarnet) while the dialog shows it: another
    // program's saved change shows in the table and in the form, whose
    // fields the user typed into keep what was typed (SaisieMappee). As the
    // dialog is shown and comes back to the front, and before an export.
    void relireLeCarnet();

    DialogImport* getDialogImport() const { return m_dialogImport; }
    DialogFichiersContacts* getDialogFichiersContacts() const { return m_dialogFichiersContacts; }
    ProxyRechercheContacts* getProxy() const { return m_proxy; }
    Ui::DialogCarnetAdressesClass getUi() const { return ui; }

public Q_SLOTS:
    void on_lineEditRechercheChange(const QString& texte);
    void on_ChangementTypeContact();
    void on_AjouterContact();
    void on_DupliquerContact();
    void on_SupprimerContact();
    void on_ToutSupprimer();
    void on_ImportExport();
    void on_EnregistrerNouveauContact();
    void on_EnregistrerModifs();
    void on_SelectionChanged(const QModelIndex& courant, const QModelIndex& precedent);

protected:
    void changeEvent(QEvent* evenement) override;

private:
    // Makes the proxy's row current and selected, and shows it.
    void selectionnerLigne(int ligneProxy);
    void selectionnerSource(const QModelIndex& indexSource);
    void avertirSiIncomplet();

    Ui::DialogCarnetAdressesClass ui;
    ModelListeContact* m_contacts = nullptr;
    ProxyRechercheContacts* m_proxy = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    QDataWidgetMapper* m_mapper = nullptr;
    DialogImport* m_dialogImport = nullptr;
    DialogFichiersContacts* m_dialogFichiersContacts = nullptr;
};
