#pragma once

#include "ui_PageDestinataire.h"

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWizardPage>

#include <memory>

class Destinataire;
class Enveloppe;
class ModelListeContact;
class ProxyRechercheContacts;
class QDataWidgetMapper;
class QItemSelectionModel;
class WizardComposer;

// The recipient step of the compose wizard (and of the notarial one): the
// recipient picked in the searchable address book or typed into the form,
// the service level, the eIDAS level of a registered letter, the consent of a
// private recipient, the prepaid return and the paper routing. The form can
// save the recipient back into the address book, as a new contact or as the
// changes of the selected one.
//
// A mass sending starts here: an imported contact list replaces the address
// book as the table's source, for the life of the page. The page owns that
// list and its contacts until the mass sending takes them over
// (oublierDestinataires); a second import replaces and frees the first.
//
// The radios' slots also run when the program checks a radio (and twice per
// change, once for the radio left and once for the radio chosen): every rule
// below reads the widgets' current state, so running it again changes nothing.
class PageDestinataire : public QWizardPage
{
    Q_OBJECT

public:
    explicit PageDestinataire(QWidget* parent = nullptr);
    ~PageDestinataire() override;

    // Prepares the page for a new composition (the preferences' defaults,
    // the address book, the account's options). Needs a logged-in subscriber.
    void initialiser(const QString& sousTitre);

    // --- Results ---------------------------------------------------------------

    // A new recipient (owned by the caller) from the form's trimmed texts.
    Destinataire* creerDestinataire() const;
    int getOptionsEnveloppe() const;
    int getDelaiJours() const;
    // 10 when the prepaid return is checked, else 0.
    int getNature() const;
    int getNiveauService() const;
    OptionsLettreT* getOptionsLettreT() const;
    // The name the composition page shows ("" for an empty form).
    QString getNomDestinataire() const;
    // The contacts of the table's source list, still that list's: in
    // multi-recipient mode the imported recipients.
    QList<Destinataire*> getDestinataires() const;
    // The imported recipients now belong to someone else (the mass sending):
    // the imported list lets them go without freeing them and is empty.
    void oublierDestinataires();

    Ui::WizardComposerPageDestinataireClass getUi() const { return ui; }

    // --- Restoring a preparation being edited ---------------------------------

    void setModeEnvoiPapier(Enveloppe* enveloppe);
    void setOptionsEnveloppe(int options);
    void setNiveauService(int niveau);
    // Another list as the table's source (not owned; the notarial parties).
    void setModeleContacts(ModelListeContact* modele);

    // Consent box and its explanation: shown for a private recipient of a
    // registered letter, disabled in multi-recipient mode.
    void majAccordDestinataire();

    bool validatePage() override;

    // The book read again (relireCarnet) while the page shows it: another
    // program's saved change shows in the table, and in the form of the
    // contact chosen, whose fields the user typed into keep what was typed
    // (SaisieMappee). Nothing for a list that is not the book (a mass
    // sending's, the notarial parties). Before the recipient is taken (Next,
    // Finish), and as the wizard's window comes back to the front.
    void relireLeCarnet();
    bool isComplete() const override;

public Q_SLOTS:
    void on_SelectionChanged(const QModelIndex& courant, const QModelIndex& precedent);
    void on_typeDestinataireChange(bool coche);
    void on_checkBoxChange(bool coche);
    void on_CheckRadioBouton();
    void on_lineEditRechercheChange(const QString& texte);
    void on_EnregistrerNouveauContact();
    void on_EnregistrerModifs();
    void on_niveauDeServiceChanged(bool coche);
    void on_modeEnvoiPapierChanged(bool coche);
    virtual void on_EnvoiMultiDestinataires();

private:
    bool estMultiDestinataires() const;
    bool niveauRecommande() const;
    // The level and paper rule: stars, eIDAS group and choice.
    void appliquerRegleNiveau();
    // The question about the private recipients of an imported list.
    void demanderAccordListe();
    void changerModeleSource(ModelListeContact* modele);
    void ajusterColonnes();
    void selectionnerLigneProxy(const QModelIndex& indexProxy);
    void signalerContactIncomplet();
    // A contact added or changed in the address book (not in a list of
    // recipients imported for a mass sending) is written at once.
    void enregistrerContacts();

    Ui::WizardComposerPageDestinataireClass ui;
    // Declared before the proxy, so that the proxy lets it go first.
    std::unique_ptr<ModelListeContact> m_modeleImporte;
    std::unique_ptr<ProxyRechercheContacts> m_proxy;
    std::unique_ptr<QItemSelectionModel> m_selection;
    std::unique_ptr<QDataWidgetMapper> m_mapper;
    ModelListeContact* m_modele = nullptr;
    bool m_preferencePapier = false;
    WizardComposer* m_wizard = nullptr;
};
