/*
 * Runs the recipient step. The session's address book, or an imported list, feeds a search proxy.
 * A selection model on that proxy drives a manual-submit mapper, which copies the current row into
 * the recipient form; the save buttons write the form back to the list. The level, paper-mode and
 * recipient-type radios re-run shared rules that set the required-field marks, the eIDAS group and
 * the consent box, then re-check completeness. initialiser must run first, because it sets the
 * proxy's source and the mapper's mappings; validatePage then rereads the book and asks the last
 * questions.
 */
#include "PageDestinataire.h"

#include "DialogImport.h"
#include "DialogPreferences.h"
#include "Images.h"
#include "ModeEnvoiPapier.h"
#include "ProxyRechercheContacts.h"
#include "SaisieMappee.h"
#include "Trel.h"
#include "WizardComposer.h"
#include "enregistrerApresAction.h"
#include "enregistrerChampsMappes.h"
#include "executerProtege.h"
#include "relireCarnet.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>

namespace
{
// Source column numbers of the contact list, used by the mapper, the column hiding, and the
// category, paper-preference and consent reads.
constexpr int COLONNE_CIVILITE = 0;
constexpr int COLONNE_NOM = 1;
constexpr int COLONNE_PAYS = 11;
constexpr int COLONNE_DATE_NAISSANCE = 16;
constexpr int COLONNE_CATEGORIE = 18;
constexpr int COLONNE_FORCER_PAPIER = 19;
constexpr int COLONNE_ACCORD = 20;

// Account switches count as on only when exactly "true". Without an open
// subscriber file the store raises 405.
bool optionCompte(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE) == QLatin1String("true");
}

bool estRecommande(int niveau)
{
    // True only for the three registered levels; simple, priority and none are not.
    return niveau == Enveloppe::RECOMMANDE || niveau == Enveloppe::CONFIRME || niveau == Enveloppe::RECOMMANDE_AR;
}

const QString TEXTE_CONTACT_INCOMPLET = QStringLiteral(
    "<html><p>Fiche « contact » incorrecte ou incomplète<ul style=\"margin-left:-30px;\"><li>&nbsp;Vous ne pourrez "
    "pas l’utiliser en l’état pour envoyer un courrier à ce destinataire</li><li>&nbsp;Cette fiche reste "
    "modifiable à tout moment, dans votre carnet d’adresses, ou par le formulaire d’envoi d’un courrier</li><ul>"
    "</p></html>");
} // namespace

PageDestinataire::PageDestinataire(QWidget* parent)
    : QWizardPage(parent)
{
    ui.setupUi(this);
    // The form stays empty until a contact is selected.
    ui.widgetInfosContainer->vider();
    m_preferencePapier = false;
    // qobject_cast leaves the wizard null for any other parent; a wizard parent is put back in
    // single-recipient mode.
    m_wizard = qobject_cast<WizardComposer*>(parent);
    if (m_wizard)
        m_wizard->setMultiDestinataires(false);

    m_proxy = std::make_unique<ProxyRechercheContacts>();
    // The selection model is built on the proxy, so every index it reports is a proxy index that
    // must be mapped to reach the source list.
    m_selection = std::make_unique<QItemSelectionModel>(m_proxy.get());
    m_mapper = std::make_unique<QDataWidgetMapper>();

    const Ui::PanelDestinataireClass formulaire = ui.widgetInfosContainer->getUi();
    connect(ui.lineEditRecherche, &QLineEdit::textChanged, this, &PageDestinataire::on_lineEditRechercheChange);
    connect(ui.widgetInfosContainer, &PanelDestinataire::editionChampObligatoire, this,
            &QWizardPage::completeChanged);
    // Both type radios feed the same slot, so one switch runs it twice, once for each radio's
    // toggled.
    connect(formulaire.radioButtonParticulier, &QRadioButton::toggled, this,
            &PageDestinataire::on_typeDestinataireChange);
    connect(formulaire.radioButtonPro, &QRadioButton::toggled, this, &PageDestinataire::on_typeDestinataireChange);
    // The user's change only: the mapper sets the box when a contact is selected.
    connect(ui.checkBoxRecommandeParticulier, &QCheckBox::clicked, this, &PageDestinataire::on_checkBoxChange);
    connect(ui.pushButtonEnregistrerNouveau, &QPushButton::clicked, this,
            &PageDestinataire::on_EnregistrerNouveauContact);
    connect(ui.pushButtonEnregistrerModifs, &QPushButton::clicked, this, &PageDestinataire::on_EnregistrerModifs);
    connect(ui.EnvoiMultiDestinataires, &QPushButton::clicked, this, &PageDestinataire::on_EnvoiMultiDestinataires);
    const Ui::OptionsNiveauDeServiceClass niveaux = ui.widgetOptionsNiveauDeService->getUi();
    // Aucun is left unconnected; initialiser hides it.
    for (QRadioButton* radio : {niveaux.radioButtonSimple, niveaux.radioButtonPrioritaire,
                                niveaux.radioButtonRecommande, niveaux.radioButtonConfirme,
                                niveaux.radioButtonRecommandeAR})
        connect(radio, &QRadioButton::toggled, this, &PageDestinataire::on_niveauDeServiceChanged);
    for (QRadioButton* radio : {ui.radioButtonOptionsAbonnement, ui.radioButtonPapierDelai,
                                ui.radioButtonPapierInhibe, ui.radioButtonPapierForce})
        connect(radio, &QRadioButton::toggled, this, &PageDestinataire::on_modeEnvoiPapierChanged);
    // Any change of the delay checks the delay radio through on_CheckRadioBouton.
    connect(ui.spinBoxDelaiJours, &QSpinBox::valueChanged, this, &PageDestinataire::on_CheckRadioBouton);
    // The form follows currentChanged, not selectionChanged.
    connect(m_selection.get(), &QItemSelectionModel::currentChanged, this, &PageDestinataire::on_SelectionChanged);
}

PageDestinataire::~PageDestinataire()
{
    // The mapper and the selection refer to the proxy, which refers to the list.
    m_mapper.reset();
    m_selection.reset();
    m_proxy.reset();
    m_modeleImporte.reset();
}

void PageDestinataire::initialiser(const QString& sousTitre)
{
    // 1.
    setSubTitle(sousTitre);

    // 2. and 3.
    if (!optionCompte(ClesConfiguration::COMPTE_MODE_BATCH))
        ui.EnvoiMultiDestinataires->hide();
    // Both switches are read from the subscriber settings; a missing switch counts as off.
    if (!optionCompte(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE))
        ui.groupBoxNiveauEidas->hide();

    // 4.
    ui.radioButtonNonQualifie->setChecked(true);
    ui.pushButtonEnregistrerModifs->setEnabled(false);

    // 5. The book as the user last saved it, in either program.
    relireCarnet();
    // The session's book becomes the source. An earlier import stays in m_modeleImporte but is no
    // longer shown.
    m_modele = Trel::getSession()->getContacts();
    m_proxy->setSourceModel(m_modele);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The search filter looks only at the list's search column, ignoring case.
    m_proxy->setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
    ui.tableViewContacts->setModel(m_proxy.get());
    ui.tableViewContacts->setSelectionModel(m_selection.get());
    m_selection->clear();
    // Rows start sorted by name, and dynamic sorting keeps them in order as contacts change.
    ui.tableViewContacts->sortByColumn(COLONNE_NOM, Qt::AscendingOrder);

    // 6.
    const Ui::PanelDestinataireClass formulaire = ui.widgetInfosContainer->getUi();
    // With manual submit, form edits reach the list only through on_EnregistrerModifs.
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    m_mapper->setModel(m_proxy.get());
    m_mapper->addMapping(formulaire.comboBoxCiviliteDestinataire, COLONNE_CIVILITE, "currentIndex");
    const QList<QLineEdit*> champs = {
        formulaire.lineEditNom,          formulaire.lineEditPrenom,        formulaire.lineEditEntreprise,
        formulaire.lineEditFonction,     formulaire.lineEditAdresseL1,     formulaire.lineEditAdresseL2,
        formulaire.lineEditComplementAdresse, formulaire.lineEditComplementNom, formulaire.lineEditCodePostal,
        formulaire.lineEditCommune};
    // The ten line edits map to consecutive columns from COLONNE_NOM: lineEditNom to 1, up to
    // lineEditCommune at 10. The country column, 11, is skipped.
    for (int i = 0; i < champs.size(); ++i)
        m_mapper->addMapping(champs.at(i), COLONNE_NOM + i);
    m_mapper->addMapping(formulaire.lineEditEMail, 12);
    m_mapper->addMapping(formulaire.lineEditTelPrincipal, 13);
    m_mapper->addMapping(formulaire.lineEditTelSecondaire, 14);
    m_mapper->addMapping(formulaire.lineEditFax, 15);
    // The consent box follows the selected row's consent column.
    m_mapper->addMapping(ui.checkBoxRecommandeParticulier, COLONNE_ACCORD);

    // 7.
    ajusterColonnes();

    // 8. Setting the delay checks the delay radio first; the mode's radio
    // comes after it.
    ui.spinBoxDelaiJours->setRange(DELAI_PAPIER_MIN, DELAI_PAPIER_MAX);
    const ModeEnvoiPapier* papier = Trel::instance()->getDialogPreferences()->getUi().widgetModeEnvoiPapier;
    ui.spinBoxDelaiJours->setValue(papier->getDelaiJours());
    // Any value other than the three named cases checks the inhibited radio.
    switch (papier->getModeEnvoiPapier()) {
    case 0: ui.radioButtonOptionsAbonnement->setChecked(true); break;
    case OptionsEnveloppe::PAPIER_SI_NON_RELEVE: ui.radioButtonPapierDelai->setChecked(true); break;
    case OptionsEnveloppe::PAPIER_FORCE: ui.radioButtonPapierForce->setChecked(true); break;
    default: ui.radioButtonPapierInhibe->setChecked(true); break;
    }

    // 9.
    majAccordDestinataire();
    // The Lettre T panel resets its date range from today, and its return level, on every
    // initialisation.
    ui.widgetOptionsLettreT->initialiser();

    // 10.
    ui.widgetOptionsNiveauDeService->setNiveauService(Trel::instance()->getDialogPreferences()->getNiveauService());

    // 11.
    ui.labelAvertissementNiveauService->hide();
    ui.labelAvertissementNiveauEidas->hide();
    ui.widgetOptionsNiveauDeService->getUi().radioButtonAucun->hide();
}

void PageDestinataire::ajusterColonnes()
{
    if (!m_modele)
        return;
    const QFontMetrics mesure(QApplication::font());
    QHeaderView* entete = ui.tableViewContacts->horizontalHeader();
    for (int colonne = 0; colonne < m_modele->columnCount(); ++colonne) {
        // The country column and every column from the birth date on are hidden. The others are
        // shown again, which matters after a source change.
        if (colonne == COLONNE_PAYS || colonne >= COLONNE_DATE_NAISSANCE) {
            ui.tableViewContacts->setColumnHidden(colonne, true);
            continue;
        }
        ui.tableViewContacts->setColumnHidden(colonne, false);
        const QString titre = m_modele->headerData(colonne, Qt::Horizontal).toString();
        // Each width is the title's text width plus 30 pixels, never under 100: a 50-pixel title
        // gets 100, a 120-pixel one gets 150.
        entete->resizeSection(colonne, qMax(mesure.horizontalAdvance(titre) + 30, 100));
    }
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

bool PageDestinataire::estMultiDestinataires() const
{
    // False when the page has no wizard parent.
    return m_wizard && m_wizard->isMultiDestinataires();
}

int PageDestinataire::getNiveauService() const
{
    return ui.widgetOptionsNiveauDeService->getNiveauService();
}

bool PageDestinataire::niveauRecommande() const
{
    // The same three levels as estRecommande, read from the radios rather than from the returned
    // level.
    const Ui::OptionsNiveauDeServiceClass niveaux = ui.widgetOptionsNiveauDeService->getUi();
    return niveaux.radioButtonRecommande->isChecked() || niveaux.radioButtonConfirme->isChecked()
        || niveaux.radioButtonRecommandeAR->isChecked();
}

int PageDestinataire::getOptionsEnveloppe() const
{
    // The paper mode is a base value, left at zero for the subscription radio; flags are then ORed
    // in.
    int options = 0;
    if (ui.radioButtonPapierForce->isChecked())
        options = OptionsEnveloppe::PAPIER_FORCE;
    else if (ui.radioButtonPapierInhibe->isChecked())
        options = OptionsEnveloppe::PAPIER_INHIBE;
    else if (ui.radioButtonPapierDelai->isChecked())
        options = OptionsEnveloppe::PAPIER_SI_NON_RELEVE;
    if (ui.checkBoxRecommandeParticulier->isChecked())
        options |= OptionsEnveloppe::ACCEPTE_RECOMMANDE;
    const int niveau = getNiveauService();
    // The qualified flag needs both the qualified radio and a registered or registered-AR level;
    // confirmed never gets it. Example: forced paper, consent box checked, qualified radio and a
    // simple level give PAPIER_FORCE | ACCEPTE_RECOMMANDE.
    if (ui.radioButtonQualifie->isChecked() && (niveau == Enveloppe::RECOMMANDE || niveau == Enveloppe::RECOMMANDE_AR))
        options |= OptionsEnveloppe::FORCER_QUALIFIEE;
    return options;
}

int PageDestinataire::getDelaiJours() const
{
    return ui.spinBoxDelaiJours->value();
}

int PageDestinataire::getNature() const
{
    return ui.widgetOptionsLettreT->isLettreT() ? Enveloppe::LETTRE_T_ALLER : Enveloppe::LETTRE;
}

OptionsLettreT* PageDestinataire::getOptionsLettreT() const
{
    return ui.widgetOptionsLettreT;
}

Destinataire* PageDestinataire::creerDestinataire() const
{
    const PanelDestinataire* formulaire = ui.widgetInfosContainer;
    // A new object built from the form. Paper forcing and consent come from this page's own
    // controls, not from the form.
    auto* destinataire = new Destinataire();
    destinataire->setNom(formulaire->getNom());
    destinataire->setPrenom(formulaire->getPrenom());
    destinataire->setCommune(formulaire->getCommune());
    destinataire->setCp(formulaire->getCodePostal());
    destinataire->setEmail(formulaire->getEmail());
    destinataire->setTelPrincipal(formulaire->getTelPrincipal());
    destinataire->setTelSecondaire(formulaire->getTelSecondaire());
    destinataire->setCivilite(formulaire->getCivilite());
    destinataire->setFax(formulaire->getFax());
    destinataire->setAdresseL1(formulaire->getAdresseL1());
    destinataire->setType(formulaire->getCategorie());
    destinataire->setEntreprise(formulaire->getEntreprise());
    destinataire->setFonction(formulaire->getFonction());
    destinataire->setPapierForce(ui.radioButtonPapierForce->isChecked());
    destinataire->setAccepteRecommande(ui.checkBoxRecommandeParticulier->isChecked());
    destinataire->setAdresseComplementNom(formulaire->getComplementNom());
    destinataire->setAdresseL2(formulaire->getAdresseL2());
    destinataire->setAdresseComplementAdresse(formulaire->getComplementAdresse());
    return destinataire;
}

QString PageDestinataire::getNomDestinataire() const
{
    const PanelDestinataire* formulaire = ui.widgetInfosContainer;
    const QString prenom = formulaire->getPrenom();
    const QString nom = formulaire->getNom();
    const QString entreprise = formulaire->getEntreprise();
    const int civilite = formulaire->getCivilite();
    // Examples: a professional with no first or last name gives only the company, or an empty
    // string. A private person with a title, first name A and name B gives the title text, A, B. A
    // professional then adds "– company" after the names.
    const bool particulier = formulaire->getCategorie() == Profil::PARTICULIER;

    QStringList parties;
    if (!particulier && prenom.isEmpty() && nom.isEmpty()) {
        if (!entreprise.isEmpty())
            parties << entreprise;
        return parties.join(u' ');
    }
    if (civilite != Profil::AUCUNE)
        parties << Profil::civiliteToString(civilite);
    if (!prenom.isEmpty())
        parties << prenom;
    if (!nom.isEmpty())
        parties << nom;
    if (!particulier && !entreprise.isEmpty())
        parties << QStringLiteral("– ") + entreprise;
    return parties.join(u' ');
}

QList<Destinataire*> PageDestinataire::getDestinataires() const
{
    QList<Destinataire*> destinataires;
    if (!m_modele)
        return destinataires;
    const int nombre = m_modele->rowCount();
    // Collects the pointers getContact gives for every source row, in source order, ignoring the
    // search filter.
    destinataires.reserve(nombre);
    for (int ligne = 0; ligne < nombre; ++ligne)
        destinataires << m_modele->getContact(ligne);
    return destinataires;
}

void PageDestinataire::oublierDestinataires()
{
    // Only an imported list that is still the current source is emptied; this method never touches
    // the address book.
    if (m_modeleImporte && m_modele == m_modeleImporte.get())
        m_modeleImporte->vider();
}

// ---------------------------------------------------------------------------
// Restoring a preparation
// ---------------------------------------------------------------------------

void PageDestinataire::setModeEnvoiPapier(Enveloppe* enveloppe)
{
    if (!enveloppe)
        return;
    // The delay first: its change checks the delay radio, and the envelope's
    // radio must win.
    ui.spinBoxDelaiJours->setValue(enveloppe->getDelaiPapier());
    const int options = enveloppe->getOptions();
    if (OptionsEnveloppe::isPapierForce(options))
        ui.radioButtonPapierForce->setChecked(true);
    else if (OptionsEnveloppe::isPapierInhibe(options))
        ui.radioButtonPapierInhibe->setChecked(true);
    else if (OptionsEnveloppe::isPapierSiNonReleve(options))
        ui.radioButtonPapierDelai->setChecked(true);
    else
        ui.radioButtonOptionsAbonnement->setChecked(true);
}

void PageDestinataire::setOptionsEnveloppe(int options)
{
    // Unlike setModeEnvoiPapier, options with no paper flag leave the paper radios as they are.
    if (OptionsEnveloppe::isPapierForce(options))
        ui.radioButtonPapierForce->setChecked(true);
    else if (OptionsEnveloppe::isPapierInhibe(options))
        ui.radioButtonPapierInhibe->setChecked(true);
    else if (OptionsEnveloppe::isPapierSiNonReleve(options))
        ui.radioButtonPapierDelai->setChecked(true);
    // The qualified question always gets an answer here, taken from the FORCER_QUALIFIEE flag.
    if (OptionsEnveloppe::isForcerQualifiee(options))
        ui.radioButtonQualifie->setChecked(true);
    else
        ui.radioButtonNonQualifie->setChecked(true);
}

void PageDestinataire::setNiveauService(int niveau)
{
    ui.widgetOptionsNiveauDeService->setNiveauService(niveau);
}

void PageDestinataire::setModeleContacts(ModelListeContact* modele)
{
    // The rules re-run for the new list, which may ask for the private recipients' consent, and
    // then the first row is selected. An empty list leaves no selection.
    changerModeleSource(modele);
    m_selection->clear();
    on_niveauDeServiceChanged(true);
    selectionnerLigneProxy(m_proxy->index(0, 0));
}

void PageDestinataire::changerModeleSource(ModelListeContact* modele)
{
    m_modele = modele;
    m_proxy->setSourceModel(modele);
    // A new source shows every column again.
    ajusterColonnes();
}

void PageDestinataire::selectionnerLigneProxy(const QModelIndex& indexProxy)
{
    // An invalid index, such as one for a row hidden by the search, selects nothing and leaves the
    // current selection.
    if (!indexProxy.isValid())
        return;
    // Whole rows are selected, replacing any earlier selection, and the view scrolls to the row.
    m_selection->setCurrentIndex(indexProxy, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ui.tableViewContacts->scrollTo(indexProxy);
}

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

void PageDestinataire::appliquerRegleNiveau()
{
    const int niveau = getNiveauService();
    const Ui::PanelDestinataireClass formulaire = ui.widgetInfosContainer->getUi();
    // Forced paper counts as not registered: the email and main phone lose their required marks,
    // and the answer goes back to non-qualified.
    if (!estRecommande(niveau) || ui.radioButtonPapierForce->isChecked()) {
        formulaire.labelEtoileEmail->hide();
        formulaire.labelEtoileTelPrincipal->hide();
        ui.radioButtonNonQualifie->setChecked(true);
        ui.groupBoxNiveauEidas->hide();
    } else {
        formulaire.labelEtoileEmail->show();
        formulaire.labelEtoileTelPrincipal->show();
        // The eIDAS group shows for registered and registered-AR levels only when the account has
        // strong identification; confirmed never shows it.
        ui.groupBoxNiveauEidas->setVisible(optionCompte(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE)
                                           && niveau != Enveloppe::CONFIRME);
    }
    Q_EMIT completeChanged();
}

void PageDestinataire::majAccordDestinataire()
{
    const bool multi = estMultiDestinataires();
    // In multi-recipient mode the box stays visible but greyed out; demanderAccordListe handles
    // consent for a list.
    ui.checkBoxRecommandeParticulier->setEnabled(!multi);
    ui.labelAccordDestinataire->setEnabled(!multi);
    // Shown only for a registered level and a private recipient.
    const bool afficher = niveauRecommande() && ui.widgetInfosContainer->getUi().radioButtonParticulier->isChecked();
    ui.checkBoxRecommandeParticulier->setVisible(afficher);
    ui.labelAccordDestinataire->setVisible(afficher);
}

void PageDestinataire::demanderAccordListe()
{
    // Asked only for an imported list with a registered level.
    if (!estMultiDestinataires() || !estRecommande(getNiveauService()) || !m_modele)
        return;
    // The question is asked at most once per call, at the first private contact without consent.
    // Professionals and contacts who already consent are skipped.
    for (int ligne = 0; ligne < m_modele->rowCount(); ++ligne) {
        const Destinataire* contact = m_modele->getContact(ligne);
        if (!contact || contact->getType() != Profil::PARTICULIER || contact->isAccepteRecommande())
            continue;
        QMessageBox boite(QMessageBox::Information, QStringLiteral("Quorvane"),
                          QStringLiteral("Au moins un de vos destinataires est un particulier.\nL'accord préalable "
                                         "d'un destinataire particulier est nécessaire pour lui envoyer un recommandé "
                                         "par voie électronique.\n\nAvez vous l'accord de vos destinataires ?"),
                          QMessageBox::Yes | QMessageBox::No, this);
        // Plain text, so the line breaks in the message show as written.
        boite.setTextFormat(Qt::PlainText);
        if (const QIcon* icone = getIconeApplication())
            boite.setWindowIcon(*icone);
        if (boite.exec() == QMessageBox::Yes) {
            // Yes sets consent on every private row of the list, not only on those that lacked it.
            for (int autre = 0; autre < m_modele->rowCount(); ++autre) {
                if (m_modele->index(autre, COLONNE_CATEGORIE).data(Qt::EditRole).toInt() == Profil::PARTICULIER)
                    m_modele->setData(m_modele->index(autre, COLONNE_ACCORD), true, Qt::EditRole);
            }
        } else {
            // No drops the level to simple. The radio's toggled re-enters the level slot, where
            // the non-registered level ends demanderAccordListe at once.
            setNiveauService(Enveloppe::SIMPLE);
        }
        return;
    }
}

bool PageDestinataire::isComplete() const
{
    const bool recommande = estRecommande(getNiveauService());
    const bool force = ui.radioButtonPapierForce->isChecked();
    // Which fields are required depends on the level and on paper forcing.
    if (!ui.widgetInfosContainer->verifierChampsObligatoires(recommande, force))
        return false;
    // A registered letter to a private recipient also needs the consent box, unless paper is
    // forced.
    return !niveauRecommande() || !ui.widgetInfosContainer->getUi().radioButtonParticulier->isChecked()
        || ui.checkBoxRecommandeParticulier->isChecked() || force;
}

bool PageDestinataire::validatePage()
{
    // Called by the wizard's Next and Finish: nothing may leave it. A coded
    // error (405, the subscriber settings closed) keeps the page and what
    // the user typed.
    try {
        // The recipient is taken from the form from now on: a contact chosen
        // before another program saved a change to it shows that change.
        relireLeCarnet();

        // 1.
        const int niveau = getNiveauService();
        // The level is the first check, and its warning stays shown until a later validation finds
        // a level.
        if (niveau == Enveloppe::AUCUN) {
            ui.labelAvertissementNiveauService->show();
            return false;
        }
        ui.labelAvertissementNiveauService->hide();

        // 2.
        if (optionCompte(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE)) {
            ui.labelAvertissementNiveauEidas->hide();
            // With strong identification on, registered and registered-AR letters need one of the
            // two eIDAS answers; confirmed letters do not.
            if ((niveau == Enveloppe::RECOMMANDE || niveau == Enveloppe::RECOMMANDE_AR)
                && !ui.radioButtonQualifie->isChecked() && !ui.radioButtonNonQualifie->isChecked()) {
                ui.labelAvertissementNiveauEidas->show();
                return false;
            }
        }

        // 3.
        if (!ui.radioButtonPapierForce->isChecked() && m_preferencePapier) {
            const QMessageBox::StandardButton reponse = QMessageBox::question(
                this, QStringLiteral("forcer l'envoi papier"),
                QStringLiteral("Ce contact est marqué comme préférant l'envoi sous forme imprimée.\nVoulez vous forcer "
                               "l'acheminement sous forme imprimée pour cette préparation ?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
            if (reponse == QMessageBox::Yes)
                ui.radioButtonPapierForce->setChecked(true);
        }

        // 4.
        m_preferencePapier = false;
        return true;
    } catch (...) {
        afficherExceptionCourante("PageDestinataire::validatePage");
        return false;
    }
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

void PageDestinataire::on_SelectionChanged(const QModelIndex& courant, const QModelIndex& /*precedent*/)
{
    executerProtege("PageDestinataire::on_SelectionChanged", [&] {
        // A cleared or out-of-range index only disables the modify button and leaves the form as
        // it was.
        if (!courant.isValid() || courant.row() >= m_proxy->rowCount()) {
            ui.pushButtonEnregistrerModifs->setEnabled(false);
            return;
        }
        ui.pushButtonEnregistrerModifs->setEnabled(true);
        m_mapper->setCurrentModelIndex(courant);
        const Ui::PanelDestinataireClass formulaire = ui.widgetInfosContainer->getUi();
        // The category is not mapped, so the type radio is set by hand from the proxy row; this
        // toggles on_typeDestinataireChange.
        const int categorie = m_proxy->index(courant.row(), COLONNE_CATEGORIE).data(Qt::EditRole).toInt();
        if (categorie == Profil::PARTICULIER)
            formulaire.radioButtonParticulier->setChecked(true);
        else
            formulaire.radioButtonPro->setChecked(true);
        majAccordDestinataire();
        // The row's paper preference is kept for the question in validatePage.
        m_preferencePapier = m_proxy->index(courant.row(), COLONNE_FORCER_PAPIER).data(Qt::EditRole).toBool();
        Q_EMIT completeChanged();
    });
}

void PageDestinataire::on_typeDestinataireChange(bool /*coche*/)
{
    executerProtege("PageDestinataire::on_typeDestinataireChange", [&] {
        majAccordDestinataire();
        Q_EMIT completeChanged();
    });
}

void PageDestinataire::on_checkBoxChange(bool /*coche*/)
{
    Q_EMIT completeChanged();
}

void PageDestinataire::on_CheckRadioBouton()
{
    executerProtege("PageDestinataire::on_CheckRadioBouton",
                    [&] { ui.radioButtonPapierDelai->setChecked(true); });
}

void PageDestinataire::on_lineEditRechercheChange(const QString& texte)
{
    executerProtege("PageDestinataire::on_lineEditRechercheChange", [&] {
        // The selection is remembered by source row, because proxy rows renumber when the filter
        // changes. Example: source row 5 shows as proxy row 2; after a search that hides it,
        // mapFromSource is invalid and the modify button is disabled.
        int ligneSource = -1;
        const QModelIndexList lignes = m_selection->selectedRows();
        if (!lignes.isEmpty())
            ligneSource = m_proxy->mapToSource(lignes.first()).row();
        m_selection->clear();

        m_proxy->setRecherche(texte);

        const QModelIndex indexProxy =
            ligneSource >= 0 && m_modele ? m_proxy->mapFromSource(m_modele->index(ligneSource, 0)) : QModelIndex();
        if (indexProxy.isValid()) {
            m_selection->setCurrentIndex(indexProxy,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ui.tableViewContacts->scrollTo(indexProxy);
            ui.pushButtonEnregistrerModifs->setEnabled(true);
        } else {
            ui.pushButtonEnregistrerModifs->setEnabled(false);
        }
    });
}

void PageDestinataire::signalerContactIncomplet()
{
    // Checked with the base rules only, with no registered level and no forced paper. A contact
    // that fails them is still saved, with a warning.
    if (ui.widgetInfosContainer->verifierChampsObligatoires(false, false))
        return;
    QMessageBox::warning(this, QStringLiteral("Enregistrement du contact"), TEXTE_CONTACT_INCOMPLET, QMessageBox::Ok);
}

void PageDestinataire::on_EnregistrerNouveauContact()
{
    executerProtege("PageDestinataire::on_EnregistrerNouveauContact", [&] {
        if (!m_modele)
            return;
        // The new contact takes the form's values plus this page's consent box.
        Destinataire* contact = ui.widgetInfosContainer->creerDestinataire();
        contact->setAccepteRecommande(ui.checkBoxRecommandeParticulier->isChecked());
        // With an active search the new row may be filtered out; the mapped index is then invalid
        // and nothing is selected.
        const QModelIndex index = m_modele->ajouterContact(contact);
        if (index.isValid())
            selectionnerLigneProxy(m_proxy->mapFromSource(index));
        // Written to the store only when the list is the session's book.
        enregistrerContacts();
        signalerContactIncomplet();
    });
}

void PageDestinataire::on_EnregistrerModifs()
{
    executerProtege("PageDestinataire::on_EnregistrerModifs", [&] {
        const QModelIndexList lignes = m_selection->selectedRows();
        // Needs exactly one selected row; otherwise nothing is saved.
        if (lignes.size() != 1 || !m_modele)
            return;
        const int ligneSource = m_proxy->mapToSource(lignes.first()).row();
        const bool particulier = ui.widgetInfosContainer->getUi().radioButtonParticulier->isChecked();
        // The category has no mapping, so it is written directly from the type radios.
        m_modele->setData(m_modele->index(ligneSource, COLONNE_CATEGORIE),
                          particulier ? Profil::PARTICULIER : Profil::PROFESSIONNEL, Qt::EditRole);
        // Not the mapper's submit through the proxy: a search that no longer
        // matches would drop the row half-way and lose the later fields.
        enregistrerChampsMappes(*m_mapper, *m_modele, ligneSource);
        // Reselected by source row, because dynamic sorting and the filter may move or hide the
        // saved row.
        selectionnerLigneProxy(m_proxy->mapFromSource(m_modele->index(ligneSource, 0)));
        enregistrerContacts();
        signalerContactIncomplet();
    });
}

void PageDestinataire::relireLeCarnet()
{
    const Session* session = Trel::getSession();
    // Only the session's own book is reread; an imported list is left as it is.
    if (!session || !m_modele || m_modele != session->getContacts())
        return;
    // The form's mapped input is captured before the reload and restored after it, so the reread
    // does not replace what the user typed.
    const SaisieMappee saisie(*m_mapper, *this);
    relireCarnet();
    saisie.restaurer();
}

void PageDestinataire::enregistrerContacts()
{
    const Session* session = Trel::getSession();
    // This method writes only the session's book, so a list imported for a multi-recipient send
    // never reaches the contacts store here.
    if (session && m_modele == session->getContacts())
        enregistrerApresAction(Session::MAGASIN_CONTACTS);
}

void PageDestinataire::on_niveauDeServiceChanged(bool /*coche*/)
{
    executerProtege("PageDestinataire::on_niveauDeServiceChanged", [&] {
        // Order matters: the rules reset visibility and the eIDAS answer, the consent question may
        // drop the level, and the consent box then follows the final level.
        appliquerRegleNiveau();
        demanderAccordListe();
        majAccordDestinataire();
        Q_EMIT completeChanged();
    });
}

void PageDestinataire::on_modeEnvoiPapierChanged(bool /*coche*/)
{
    // A change of paper mode re-runs the level rules, because forcing paper changes what is
    // required.
    executerProtege("PageDestinataire::on_modeEnvoiPapierChanged", [&] { appliquerRegleNiveau(); });
}

void PageDestinataire::on_EnvoiMultiDestinataires()
{
    executerProtege("PageDestinataire::on_EnvoiMultiDestinataires", [&] {
        // The new list is the page's from the start: a cancelled import
        // frees it, an accepted one replaces (and frees) the previous one.
        auto modele = std::make_unique<ModelListeContact>();
        {
            DialogImport import(this, modele.get(), QString());
            import.initialiser();
            if (import.exec() != QDialog::Accepted)
                return;
        }
        // Multi mode is set before the rules run below, so demanderAccordListe treats the imported
        // list as a list.
        if (m_wizard)
            m_wizard->setMultiDestinataires(true);
        // The proxy switches to the new list before the move frees any previous import it may have
        // been showing.
        changerModeleSource(modele.get());
        m_modeleImporte = std::move(modele);
        m_selection->clear();
        ui.groupBoxCarnet->setTitle(QStringLiteral("Liste d'envoi des destinataires"));
        // The form and both save buttons are disabled, so the imported list cannot be edited from
        // this page.
        ui.widgetInfosContainer->setEnabled(false);
        ui.pushButtonEnregistrerNouveau->setEnabled(false);
        ui.pushButtonEnregistrerModifs->setEnabled(false);
        on_niveauDeServiceChanged(true);
        selectionnerLigneProxy(m_proxy->index(0, 0));
    });
}
