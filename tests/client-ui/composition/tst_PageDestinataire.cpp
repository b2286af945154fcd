// The recipient page of the compose wizard: the account's options, the level
// x category x consent x paper table (completeness, option bits, stars,
// eIDAS group, consent box) and the order its radios are changed in, the
// search, the paper-preference question, saving contacts, the results and
// their restore setters, and the recipient-list import with its consent
// question and the list's single owner.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "DialogPreferences.h"
#include "ModeEnvoiPapier.h"
#include "PageDestinataire.h"
#include "Trel.h"
#include "WizardComposer.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QSignalSpy>

#include <memory>

using namespace SupportComposition;

namespace
{
// The index of the four paper-routing radios. The table tests use the same index to pick the
// expected bits from {0, 0x8, 0x20, 0x10}, so the order of the names must not change.
enum Papier { ABONNEMENT, DELAI, INHIBE, FORCE };

// The five service levels. enchainement walks this list backwards and rotates it on its second
// pass.
const QList<int> NIVEAUX = {Enveloppe::SIMPLE, Enveloppe::PRIORITAIRE, Enveloppe::RECOMMANDE, Enveloppe::CONFIRME,
                            Enveloppe::RECOMMANDE_AR};

void ecrireAbonne(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}

// The preferences' defaults that a new page takes.
void preferences(int niveau, int modePapier, int delai)
{
    // The page reads these defaults when it is built, so tests call this before ouvrir.
    DialogPreferences* dialogue = Trel::instance()->getDialogPreferences();
    dialogue->setNiveauService(niveau);
    dialogue->getUi().widgetModeEnvoiPapier->setModeEnvoiPapier(modePapier, delai);
}

// Builds a contact on the heap with a fixed street and postcode. Each test hands the result to the
// address book with ajouterContact.
Destinataire* contact(const QString& prenom, const QString& nom, const QString& entreprise, const QString& commune,
                      int type = Profil::PARTICULIER)
{
    auto* c = new Destinataire();
    c->setType(type);
    c->setPrenom(prenom);
    c->setNom(nom);
    c->setEntreprise(entreprise);
    c->setAdresseL1(QStringLiteral("3 rue des Lilas"));
    c->setCp(QStringLiteral("75011"));
    c->setCommune(commune);
    return c;
}

// What a registered letter needs from a private person, or only the address.
void remplirFormulaire(const Ui::PanelDestinataireClass& formulaire, bool coordonnees)
{
    formulaire.lineEditNom->setText(QStringLiteral("Martin"));
    formulaire.lineEditAdresseL1->setText(QStringLiteral("3 rue des Lilas"));
    formulaire.lineEditCodePostal->setText(QStringLiteral("75011"));
    formulaire.lineEditCommune->setText(QStringLiteral("Paris"));
    // Empty e-mail and main-phone values are what sansCoordonnees checks.
    formulaire.lineEditEMail->setText(coordonnees ? QStringLiteral("eloise@exemple.fr") : QString());
    formulaire.lineEditTelPrincipal->setText(coordonnees ? QStringLiteral("01 23 45 67 89") : QString());
}

// Reads column 1 of every row the view currently shows, after any search filter. The names are
// sorted, so the view's row order does not matter.
QStringList nomsVisibles(const QTableView* table)
{
    QStringList noms;
    const QAbstractItemModel* modele = table->model();
    for (int ligne = 0; ligne < modele->rowCount(); ++ligne)
        noms << modele->index(ligne, 1).data().toString();
    noms.sort();
    return noms;
}

// isHidden reflects the widget's own show and hide state even while the page is not on screen,
// where isVisible would always be false.
bool montre(const QWidget* widget)
{
    return !widget->isHidden();
}
} // namespace

class TestPageDestinataire : public QObject
{
    Q_OBJECT

    std::unique_ptr<WizardComposer> m_wizard;
    PageDestinataire* m_page = nullptr;
    Ui::WizardComposerPageDestinataireClass ui;
    // The Ui struct of the recipient form, taken from the page's container widget.
    Ui::PanelDestinataireClass formulaire;

    // Not called from init. Each test first writes the account and preference values the new page
    // reads, then opens it.
    void ouvrir()
    {
        m_wizard = std::make_unique<WizardComposer>();
        m_wizard->initialiser();
        m_page = m_wizard->getPageDestinataire();
        ui = m_page->getUi();
        formulaire = ui.widgetInfosContainer->getUi();
    }

    // Any value outside the five levels, such as -1, maps to the "none" radio.
    QRadioButton* radioNiveau(int niveau) const
    {
        const Ui::OptionsNiveauDeServiceClass niveaux = ui.widgetOptionsNiveauDeService->getUi();
        switch (niveau) {
        case Enveloppe::SIMPLE: return niveaux.radioButtonSimple;
        case Enveloppe::PRIORITAIRE: return niveaux.radioButtonPrioritaire;
        case Enveloppe::RECOMMANDE: return niveaux.radioButtonRecommande;
        case Enveloppe::CONFIRME: return niveaux.radioButtonConfirme;
        case Enveloppe::RECOMMANDE_AR: return niveaux.radioButtonRecommandeAR;
        default: return niveaux.radioButtonAucun;
        }
    }

    // FORCE is the default branch, so any value other than the first three picks the forced radio.
    QRadioButton* radioPapier(int papier) const
    {
        switch (papier) {
        case ABONNEMENT: return ui.radioButtonOptionsAbonnement;
        case DELAI: return ui.radioButtonPapierDelai;
        case INHIBE: return ui.radioButtonPapierInhibe;
        default: return ui.radioButtonPapierForce;
        }
    }

    // The user's choices, in this order: category, level, consent, the
    // qualified level if offered, paper routing, and the qualified level
    // again if the paper choice offered it.
    void choisir(int niveau, bool particulier, bool accord, int papier, bool papierAvant = false)
    {
        (particulier ? formulaire.radioButtonParticulier : formulaire.radioButtonPro)->click();
        // With papierAvant, the paper radio is also clicked before the level. The same end state
        // is then reached along a second path.
        if (papierAvant)
            radioPapier(papier)->click();
        radioNiveau(niveau)->click();
        ui.checkBoxRecommandeParticulier->setChecked(accord);
        if (montre(ui.groupBoxNiveauEidas))
            ui.radioButtonQualifie->click();
        radioPapier(papier)->click();
        // This second click is needed only when the paper choice has just shown the eIDAS group
        // again. Forced paper hides that group, so the click does not happen then.
        if (montre(ui.groupBoxNiveauEidas))
            ui.radioButtonQualifie->click();
    }

    // Finds the name in column 1 of the filtered view, then makes that row current and selected,
    // which loads the contact into the form. The test fails if the name is not shown.
    void selectionnerContact(const QString& nom)
    {
        const QAbstractItemModel* modele = ui.tableViewContacts->model();
        for (int ligne = 0; ligne < modele->rowCount(); ++ligne) {
            if (modele->index(ligne, 1).data().toString() == nom) {
                ui.tableViewContacts->selectionModel()->setCurrentIndex(
                    modele->index(ligne, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("contact absent : ") + nom));
    }

private Q_SLOTS:
    void init()
    {
        connecterAbonne(false);
        // Both account flags are on by default. optionsCompte overwrites them per row.
        ecrireAbonne(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QStringLiteral("true"));
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("true"));
        // The baseline preferences: the first level, paper mode 0 and a 2-day delay.
        preferences(Enveloppe::SIMPLE, 0, 2);
    }

    void cleanup()
    {
        m_wizard.reset();
        m_page = nullptr;
    }

    void formulaireEtInitialisation()
    {
        // Non-default preferences, to show they reach the new page: the level, the delay paper
        // mode and 9 days.
        preferences(Enveloppe::PRIORITAIRE, OptionsEnveloppe::PAPIER_SI_NON_RELEVE, 9);
        ouvrir();
        QCOMPARE(m_page->objectName(), QStringLiteral("WizardComposerPageDestinataireClass"));
        QCOMPARE(m_page->windowTitle(), QStringLiteral("PageDestinataire"));
        QCOMPARE(m_page->subTitle(), QStringLiteral("Étape 1 sur 2 : choix du destinataire"));
        QCOMPARE(m_page->getNiveauService(), int(Enveloppe::PRIORITAIRE));
        QVERIFY(ui.radioButtonPapierDelai->isChecked());
        QCOMPARE(m_page->getDelaiJours(), 9);
        // The delay is bounded to 2..15. The 40 set below is clamped by the spin box to 15.
        QCOMPARE(ui.spinBoxDelaiJours->minimum(), 2);
        QCOMPARE(ui.spinBoxDelaiJours->maximum(), 15);
        QVERIFY(ui.radioButtonNonQualifie->isChecked());
        QVERIFY(!ui.pushButtonEnregistrerModifs->isEnabled());
        QVERIFY(!montre(ui.labelAvertissementNiveauService));
        QVERIFY(!montre(ui.labelAvertissementNiveauEidas));
        QVERIFY(!montre(ui.widgetOptionsNiveauDeService->getUi().radioButtonAucun));
        // Country (11) and everything from the birth date (16) on are hidden.
        for (int colonne = 0; colonne < ModelListeContact::NB_COLONNES; ++colonne)
            QCOMPARE(ui.tableViewContacts->isColumnHidden(colonne), colonne == 11 || colonne >= 16);
        QVERIFY(ui.tableViewContacts->columnWidth(0) >= 100);
        // The delay radio follows a change of the delay.
        ui.radioButtonPapierInhibe->click();
        ui.spinBoxDelaiJours->setValue(12);
        QVERIFY(ui.radioButtonPapierDelai->isChecked());
        ui.spinBoxDelaiJours->setValue(40);
        QCOMPARE(m_page->getDelaiJours(), 15);
    }

    void optionsCompte_data()
    {
        QTest::addColumn<QString>("modeBatch");
        QTest::addColumn<QString>("identificationForte");
        QTest::addColumn<bool>("boutonMulti");
        QTest::addColumn<bool>("groupeEidas");
        // Only the exact lowercase "true" turns a flag on. "TRUE", "True", "false" and an empty
        // value all leave both the multi-recipient button and the eIDAS group hidden.
        QTest::newRow("vides") << QString() << QString() << false << false;
        QTest::newRow("true") << QStringLiteral("true") << QStringLiteral("true") << true << true;
        QTest::newRow("TRUE") << QStringLiteral("TRUE") << QStringLiteral("True") << false << false;
        QTest::newRow("false") << QStringLiteral("false") << QStringLiteral("false") << false << false;
    }

    // At level 30: the eIDAS group only with "Compte/Identification_forte"
    // exactly "true", and then Next asks for an eIDAS level only then.
    void optionsCompte()
    {
        QFETCH(QString, modeBatch);
        QFETCH(QString, identificationForte);
        QFETCH(bool, boutonMulti);
        QFETCH(bool, groupeEidas);
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, modeBatch);
        ecrireAbonne(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, identificationForte);
        preferences(Enveloppe::RECOMMANDE, 0, 2);
        ouvrir();
        QCOMPARE(montre(ui.EnvoiMultiDestinataires), boutonMulti);
        QCOMPARE(montre(ui.groupBoxNiveauEidas), groupeEidas);

        // Neither eIDAS radio checked (only the program can do it).
        ui.radioButtonNonQualifie->setAutoExclusive(false);
        ui.radioButtonNonQualifie->setChecked(false);
        ui.radioButtonNonQualifie->setAutoExclusive(true);
        RepondeurModal repondeur;
        // Next fails only when the eIDAS group is shown with no choice. The page then shows the
        // red eIDAS label rather than a message box.
        QCOMPARE(m_page->validatePage(), !groupeEidas);
        QCOMPARE(montre(ui.labelAvertissementNiveauEidas), groupeEidas);
        QCOMPARE(repondeur.boites().size(), 0);
    }

    // Part of the choreography: -1 from the preferences leaves no visible
    // radio checked and Next is refused with the red label.
    void niveauAbsent()
    {
        preferences(-1, 0, 2);
        ouvrir();
        QCOMPARE(m_page->getNiveauService(), -1);
        const Ui::OptionsNiveauDeServiceClass niveaux = ui.widgetOptionsNiveauDeService->getUi();
        for (QRadioButton* radio : {niveaux.radioButtonSimple, niveaux.radioButtonPrioritaire,
                                    niveaux.radioButtonRecommande, niveaux.radioButtonConfirme,
                                    niveaux.radioButtonRecommandeAR})
            QVERIFY(!radio->isChecked());
        // Refused without any box. The level warning label is shown instead.
        QVERIFY(!m_page->validatePage());
        QVERIFY(montre(ui.labelAvertissementNiveauService));
        // Choosing any level clears the warning and lets Next pass.
        radioNiveau(Enveloppe::SIMPLE)->click();
        QVERIFY(m_page->validatePage());
        QVERIFY(!montre(ui.labelAvertissementNiveauService));
    }

    void tableau_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<bool>("particulier");
        QTest::addColumn<bool>("accord");
        QTest::addColumn<int>("papier");
        const QStringList nomsPapier = {QStringLiteral("abonnement"), QStringLiteral("delai"),
                                        QStringLiteral("inhibe"), QStringLiteral("force")};
        // 5 levels × 2 categories × 2 consent values × 4 paper modes gives 80 rows.
        for (int niveau : NIVEAUX)
            for (bool particulier : {true, false})
                for (bool accord : {false, true})
                    for (int papier : {ABONNEMENT, DELAI, INHIBE, FORCE})
                        QTest::addRow("%d %s %s %s", niveau, particulier ? "particulier" : "pro",
                                      accord ? "accord" : "sans-accord", qPrintable(nomsPapier.at(papier)))
                            << niveau << particulier << accord << papier;
    }

    // The expected values restate the page's rules: registered = 30, 35, 40
    // (35 counts here); a private recipient of a registered letter needs the
    // consent or forced paper; forced paper drops the e-mail and phone
    // stars, the eIDAS group and the qualified level; 0x8000 only at 30 and 40.
    void tableau()
    {
        QFETCH(int, niveau);
        QFETCH(bool, particulier);
        QFETCH(bool, accord);
        QFETCH(int, papier);
        ouvrir();
        remplirFormulaire(formulaire, true);
        // Each row is checked twice on the same page, with the paper radio clicked once after and
        // once also before the level. The result must not depend on click order.
        for (bool papierAvant : {false, true}) {
            choisir(niveau, particulier, accord, papier, papierAvant);
            const bool recommande = niveau == 30 || niveau == 35 || niveau == 40;
            const bool force = papier == FORCE;
            // Paper bits by Papier index: subscription none, delay 0x8, inhibited 0x20, forced
            // 0x10.
            const int bitsPapier = QList<int>{0, 0x8, 0x20, 0x10}.at(papier);
            const bool qualifiee = (niveau == 30 || niveau == 40) && !force;
            // Example: level 40 with consent and delay paper gives 0x8 | 0x2 | 0x8000 = 0x800A.
            // The same level with forced paper gives 0x10 | 0x2 = 0x12.
            const int options = bitsPapier | (accord ? 0x2 : 0) | (qualifiee ? 0x8000 : 0);
            QCOMPARE(m_page->getOptionsEnveloppe(), options);
            // Example: a private recipient at 35 with no consent and inhibited paper is
            // incomplete. The same row with forced paper is complete.
            QCOMPARE(m_page->isComplete(), !recommande || !particulier || accord || force);
            QCOMPARE(montre(formulaire.labelEtoileEmail), recommande && !force);
            QCOMPARE(montre(formulaire.labelEtoileTelPrincipal), recommande && !force);
            QCOMPARE(montre(ui.groupBoxNiveauEidas), recommande && !force && niveau != 35);
            QCOMPARE(montre(ui.checkBoxRecommandeParticulier), recommande && particulier);
            QCOMPARE(montre(ui.labelAccordDestinataire), recommande && particulier);
        }
    }

    void sansCoordonnees_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("complet");
        for (int niveau : NIVEAUX) {
            // Levels of 30 and above are registered here. Below that, missing contact details
            // never block.
            const bool recommande = niveau >= 30;
            QTest::addRow("%d", niveau) << niveau << false << !recommande;
            // Forced-paper rows are complete at every level.
            QTest::addRow("%d papier force", niveau) << niveau << true << true;
        }
    }

    // Without e-mail and main phone: complete unless registered without
    // forced paper (consent given, so only the fields count).
    void sansCoordonnees()
    {
        QFETCH(int, niveau);
        QFETCH(bool, force);
        QFETCH(bool, complet);
        ouvrir();
        remplirFormulaire(formulaire, false);
        // A private recipient with consent, so only the missing e-mail and phone can make the page
        // incomplete. Delay routing is used for the case where paper is not forced.
        choisir(niveau, true, true, force ? FORCE : DELAI);
        QCOMPARE(m_page->isComplete(), complet);
    }

    // The same page taken through every combination in turn: what it shows
    // and gives depends on the last choices only, never on the way there
    // (each radio change runs the rules twice, programmatic changes too).
    void enchainement()
    {
        ouvrir();
        remplirFormulaire(formulaire, true);
        QSignalSpy complet(m_page, &QWizardPage::completeChanged);
        int combinaisons = 0;
        // Two passes. The second shifts each level by one index, so every level follows a
        // different predecessor than in the first pass.
        for (int tour = 0; tour < 2; ++tour) {
            for (int i = int(NIVEAUX.size()) - 1; i >= 0; --i) {
                for (int papier : {FORCE, ABONNEMENT, INHIBE, DELAI}) {
                    for (bool particulier : {false, true}) {
                        // Example: on pass 1 with i = 4, the index is (4 + 1) % 5 = 0, the first
                        // level.
                        const int niveau = NIVEAUX.at((i + tour) % NIVEAUX.size());
                        // Consent is on for every third combination, and paper-before for every
                        // odd one. These cycle independently of the loops, so many different
                        // transitions occur.
                        const bool accord = (combinaisons % 3) == 0;
                        choisir(niveau, particulier, accord, papier, combinaisons % 2 == 1);
                        const bool recommande = niveau >= 30;
                        const bool force = papier == FORCE;
                        const int bitsPapier = QList<int>{0, 0x8, 0x20, 0x10}.at(papier);
                        const bool qualifiee = (niveau == 30 || niveau == 40) && !force;
                        QCOMPARE(m_page->getOptionsEnveloppe(),
                                 bitsPapier | (accord ? 0x2 : 0) | (qualifiee ? 0x8000 : 0));
                        QCOMPARE(m_page->isComplete(), !recommande || !particulier || accord || force);
                        QCOMPARE(montre(ui.groupBoxNiveauEidas), recommande && !force && niveau != 35);
                        ++combinaisons;
                    }
                }
            }
        }
        // 2 passes × 5 levels × 4 papers × 2 categories gives 80 combinations. completeChanged
        // must fire at least once for each one.
        QVERIFY(complet.size() >= combinaisons);
    }

    void recherche_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QStringList>("noms");
        // Listed in sorted order, as nomsVisibles returns them.
        const QStringList tous = {QStringLiteral("AxBxC"), QStringLiteral("Dupont"), QStringLiteral("Durand"),
                                  QStringLiteral("Durand (fils)"), QStringLiteral("Martin")};
        // An empty search shows all five contacts.
        QTest::newRow("vide") << QString() << tous;
        QTest::newRow("minuscules") << QStringLiteral("martin") << QStringList{QStringLiteral("Martin")};
        QTest::newRow("majuscules") << QStringLiteral("MARTIN") << QStringList{QStringLiteral("Martin")};
        QTest::newRow("accents") << QStringLiteral("éloïse") << QStringList{QStringLiteral("Martin")};
        QTest::newRow("accents majuscules") << QStringLiteral("ÉLOÏSE") << QStringList{QStringLiteral("Martin")};
        // The text is matched as typed: no letter stands for its accented form.
        QTest::newRow("sans accents") << QStringLiteral("eloise") << QStringList();
        // Both words must match: "jean" in the first name and "lyon" in the town.
        QTest::newRow("deux mots") << QStringLiteral("jean lyon") << QStringList{QStringLiteral("Dupont")};
        // The search column repeats the contact's fields: any word order.
        QTest::newRow("ordre inverse") << QStringLiteral("lyon jean") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("trois mots") << QStringLiteral("paris martin éloïse") << QStringList{QStringLiteral("Martin")};
        // The dot is matched literally. Only Durand, whose company is A.B.C, matches; AxBxC would
        // also match if the dot stood for any character.
        QTest::newRow("point litteral") << QStringLiteral("a.b") << QStringList{QStringLiteral("Durand")};
        // The parenthesis is also taken literally, even though it is unbalanced.
        QTest::newRow("parenthese litterale") << QStringLiteral("(fils") << QStringList{QStringLiteral("Durand (fils)")};
        QTest::newRow("absent") << QStringLiteral("zzz") << QStringList();
    }

    void recherche()
    {
        QFETCH(QString, texte);
        QFETCH(QStringList, noms);
        // Contacts are added to the session's address book before ouvrir, so the page lists them
        // from the start.
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        carnet->ajouterContact(contact(QStringLiteral("Éloïse"), QStringLiteral("Martin"), QString(),
                                       QStringLiteral("Paris")));
        carnet->ajouterContact(contact(QStringLiteral("Jean"), QStringLiteral("Dupont"), QStringLiteral("Acme"),
                                       QStringLiteral("Lyon"), Profil::PROFESSIONNEL));
        carnet->ajouterContact(contact(QString(), QStringLiteral("Durand"), QStringLiteral("A.B.C"),
                                       QStringLiteral("Marseille"), Profil::PROFESSIONNEL));
        carnet->ajouterContact(contact(QString(), QStringLiteral("AxBxC"), QString(), QStringLiteral("Nice")));
        carnet->ajouterContact(contact(QString(), QStringLiteral("Durand (fils)"), QString(), QStringLiteral("Nice")));
        ouvrir();
        // Key by key, accents included.
        QVERIFY(RepondeurModal::saisirDans(m_page, QStringLiteral("lineEditRecherche"), texte));
        QCOMPARE(ui.lineEditRecherche->text(), texte);
        QCOMPARE(nomsVisibles(ui.tableViewContacts), noms);
    }

    // The selected contact stays selected while the search still shows it.
    void rechercheGardeSelection()
    {
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        carnet->ajouterContact(contact(QStringLiteral("Jean"), QStringLiteral("Dupont"), QString(),
                                       QStringLiteral("Lyon")));
        carnet->ajouterContact(contact(QStringLiteral("Anne"), QStringLiteral("Martin"), QString(),
                                       QStringLiteral("Paris")));
        ouvrir();
        selectionnerContact(QStringLiteral("Dupont"));
        // Having a row selected is what enables saving changes.
        QVERIFY(ui.pushButtonEnregistrerModifs->isEnabled());
        // "dup" still matches Dupont, so the row stays current and the form keeps its name.
        QTest::keyClicks(ui.lineEditRecherche, QStringLiteral("dup"));
        QCOMPARE(ui.tableViewContacts->model()->index(ui.tableViewContacts->currentIndex().row(), 1).data().toString(),
                 QStringLiteral("Dupont"));
        QVERIFY(ui.pushButtonEnregistrerModifs->isEnabled());
        QCOMPARE(formulaire.lineEditNom->text(), QStringLiteral("Dupont"));
        // "dupzz" matches no one. The row leaves the view, the selection is cleared and the save
        // button is disabled.
        QTest::keyClicks(ui.lineEditRecherche, QStringLiteral("zz"));
        QVERIFY(!ui.pushButtonEnregistrerModifs->isEnabled());
        QVERIFY(!ui.tableViewContacts->selectionModel()->hasSelection());
    }

    // A contact marked "Forcer papier": the first Next asks, Next again does
    // not, another selection asks again; "Oui" forces paper.
    void questionPapierUneFois()
    {
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        Destinataire* papier = contact(QStringLiteral("Jean"), QStringLiteral("Dupont"), QString(),
                                       QStringLiteral("Lyon"));
        papier->setPapierForce(true);
        carnet->ajouterContact(papier);
        carnet->ajouterContact(contact(QStringLiteral("Anne"), QStringLiteral("Martin"), QString(),
                                       QStringLiteral("Paris")));
        ouvrir();
        RepondeurModal repondeur;
        // The queued answers are used in order: No for the first question, Yes for the second.
        appuyerStandard(repondeur, QMessageBox::No);
        appuyerStandard(repondeur, QMessageBox::Yes);

        selectionnerContact(QStringLiteral("Dupont"));
        // After No, Next still passes; paper routing is simply not forced.
        QVERIFY(m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("forcer l'envoi papier"));
        QCOMPARE(repondeur.boites().at(0).texte,
                 QStringLiteral("Ce contact est marqué comme préférant l'envoi sous forme imprimée.\nVoulez vous "
                                "forcer l'acheminement sous forme imprimée pour cette préparation ?"));
        QVERIFY(!ui.radioButtonPapierForce->isChecked());
        // The same contact, still selected, is not asked about a second time.
        QVERIFY(m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);

        // Selecting another contact and coming back arms the question again. This time it is
        // answered Yes, which checks the forced radio.
        selectionnerContact(QStringLiteral("Martin"));
        QVERIFY(m_page->validatePage());
        selectionnerContact(QStringLiteral("Dupont"));
        QVERIFY(m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 2);
        QVERIFY(ui.radioButtonPapierForce->isChecked());
        // Forced already: nothing to ask.
        selectionnerContact(QStringLiteral("Martin"));
        selectionnerContact(QStringLiteral("Dupont"));
        QVERIFY(m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 2);
    }

    void enregistrerNouveau_data()
    {
        QTest::addColumn<bool>("complet");
        QTest::addColumn<bool>("accord");
        QTest::newRow("complet") << true << true;
        QTest::newRow("incomplet") << false << false;
    }

    void enregistrerNouveau()
    {
        QFETCH(bool, complet);
        QFETCH(bool, accord);
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        // A contact already in the book, so the saved one becomes the second entry, getContact(1).
        carnet->ajouterContact(contact(QStringLiteral("Anne"), QStringLiteral("Zola"), QString(),
                                       QStringLiteral("Paris")));
        ouvrir();
        remplirFormulaire(formulaire, true);
        // The surrounding spaces are kept by this save, unlike creerDestinataire, which trims them
        // (see destinataireAllerRetour).
        formulaire.lineEditPrenom->setText(QStringLiteral(" Éloïse "));
        // With the town cleared, the contact is still saved, and a single warning box follows.
        if (!complet)
            formulaire.lineEditCommune->clear();
        ui.checkBoxRecommandeParticulier->setChecked(accord);
        RepondeurModal repondeur;
        ui.pushButtonEnregistrerNouveau->click();

        QCOMPARE(carnet->rowCount(), 2);
        const Destinataire* enregistre = carnet->getContact(1);
        QCOMPARE(enregistre->getNom(), QStringLiteral("Martin"));
        QCOMPARE(enregistre->getPrenom(), QStringLiteral(" Éloïse "));
        QCOMPARE(enregistre->isAccepteRecommande(), accord);
        // The new contact becomes the view's current and selected row.
        const QModelIndex courant = ui.tableViewContacts->currentIndex();
        QCOMPARE(ui.tableViewContacts->model()->index(courant.row(), 1).data().toString(), QStringLiteral("Martin"));
        QVERIFY(ui.tableViewContacts->selectionModel()->isRowSelected(courant.row(), QModelIndex()));
        QCOMPARE(repondeur.boites().size(), complet ? 0 : 1);
        if (!complet) {
            QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Enregistrement du contact"));
            QCOMPARE(repondeur.boites().at(0).icone, QMessageBox::Warning);
            QVERIFY(repondeur.boites().at(0).texte.contains(QStringLiteral("incorrecte ou incomplète")));
        }
    }

    void enregistrerModifications()
    {
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        carnet->ajouterContact(contact(QStringLiteral("Jean"), QStringLiteral("Dupont"), QString(),
                                       QStringLiteral("Lyon")));
        carnet->ajouterContact(contact(QStringLiteral("Anne"), QStringLiteral("Martin"), QString(),
                                       QStringLiteral("Paris")));
        ouvrir();
        RepondeurModal repondeur;
        // Without a selected row: nothing.
        m_page->on_EnregistrerModifs();
        QCOMPARE(carnet->getContact(0)->getNom(), QStringLiteral("Dupont"));

        selectionnerContact(QStringLiteral("Dupont"));
        // Switching to professional, then changing the company, the name and the consent, all in
        // one save.
        formulaire.radioButtonPro->click();
        formulaire.lineEditEntreprise->setText(QStringLiteral("Acme"));
        formulaire.lineEditNom->setText(QStringLiteral("Abel"));
        ui.checkBoxRecommandeParticulier->setChecked(true);
        ui.pushButtonEnregistrerModifs->click();
        const Destinataire* modifie = carnet->getContact(0);
        QCOMPARE(modifie->getNom(), QStringLiteral("Abel"));
        QCOMPARE(modifie->getEntreprise(), QStringLiteral("Acme"));
        QCOMPARE(modifie->getType(), int(Profil::PROFESSIONNEL));
        QVERIFY(modifie->isAccepteRecommande());
        // Sorted by name, the row moved first and stays the current one.
        QCOMPARE(ui.tableViewContacts->currentIndex().row(), 0);
        QCOMPARE(ui.tableViewContacts->model()->index(0, 1).data().toString(), QStringLiteral("Abel"));
        QCOMPARE(repondeur.boites().size(), 0);

        // Saved incomplete: kept, with the warning.
        formulaire.lineEditCommune->clear();
        ui.pushButtonEnregistrerModifs->click();
        QCOMPARE(carnet->getContact(0)->getCommune(), QString());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Enregistrement du contact"));
    }

    // A mended fault: with a search typed, a new name that the search no
    // longer matches took the row out of the list half-way through the save,
    // and the fields after the name were lost. Every field is saved.
    void enregistrerModificationsPendantUneRecherche()
    {
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        carnet->ajouterContact(contact(QStringLiteral("Jean"), QStringLiteral("Dupont"), QString(),
                                       QStringLiteral("Lyon")));
        carnet->ajouterContact(contact(QStringLiteral("Anne"), QStringLiteral("Martin"), QString(),
                                       QStringLiteral("Paris")));
        ouvrir();
        // The search "Dupont" stops matching once the name below is changed to Durand.
        QTest::keyClicks(ui.lineEditRecherche, QStringLiteral("Dupont"));
        QCOMPARE(nomsVisibles(ui.tableViewContacts), QStringList{QStringLiteral("Dupont")});
        selectionnerContact(QStringLiteral("Dupont"));
        formulaire.comboBoxCiviliteDestinataire->setCurrentIndex(Profil::MONSIEUR);
        formulaire.lineEditNom->setText(QStringLiteral("Durand"));
        formulaire.lineEditPrenom->setText(QStringLiteral("Paul"));
        formulaire.lineEditAdresseL1->setText(QStringLiteral("8 quai des Etats-Unis"));
        formulaire.lineEditCodePostal->setText(QStringLiteral("06000"));
        formulaire.lineEditCommune->setText(QStringLiteral("Nice"));
        formulaire.lineEditEMail->setText(QStringLiteral("paul.durand@exemple.fr"));
        formulaire.lineEditTelPrincipal->setText(QStringLiteral("0493000000"));
        formulaire.lineEditFax->setText(QStringLiteral("0493000001"));
        ui.checkBoxRecommandeParticulier->setChecked(true);
        RepondeurModal repondeur;
        ui.pushButtonEnregistrerModifs->click();

        const Destinataire* modifie = carnet->getContact(0);
        // Every form field is compared, including those that come after the name.
        QCOMPARE((QStringList{modifie->getNom(), modifie->getPrenom(), modifie->getAdresseL1(), modifie->getCp(),
                              modifie->getCommune(), modifie->getEmail(), modifie->getTelPrincipal(),
                              modifie->getFax()}),
                 (QStringList{QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("8 quai des Etats-Unis"),
                              QStringLiteral("06000"), QStringLiteral("Nice"), QStringLiteral("paul.durand@exemple.fr"),
                              QStringLiteral("0493000000"), QStringLiteral("0493000001")}));
        QCOMPARE(modifie->getCivilite(), int(Profil::MONSIEUR));
        QVERIFY(modifie->isAccepteRecommande());
        // The other contact is left untouched.
        QCOMPARE(carnet->getContact(1)->getNom(), QStringLiteral("Martin"));
        QCOMPARE(carnet->getContact(1)->getCommune(), QStringLiteral("Paris"));
        QCOMPARE(repondeur.boites().size(), 0);
    }

    void nomDestinataire_data()
    {
        QTest::addColumn<bool>("particulier");
        QTest::addColumn<int>("civilite");
        QTest::addColumn<QString>("prenom");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("entreprise");
        QTest::addColumn<QString>("attendu");
        // The surrounding spaces of the name are dropped, and civility 2 shows as "Mme".
        QTest::newRow("particulier") << true << 2 << QStringLiteral("Éloïse") << QStringLiteral(" Martin ")
                                     << QString() << QStringLiteral("Mme Éloïse Martin");
        QTest::newRow("particulier sans civilite") << true << 0 << QString() << QStringLiteral("Martin") << QString()
                                                   << QStringLiteral("Martin");
        // A company alone gives just its name.
        QTest::newRow("entreprise seule") << false << 0 << QString() << QString() << QStringLiteral("Acme")
                                          << QStringLiteral("Acme");
        // A person and a company are joined by " – ".
        QTest::newRow("entreprise et personne") << false << 1 << QStringLiteral("Jean") << QStringLiteral("Dupont")
                                                << QStringLiteral("Acme") << QStringLiteral("M. Jean Dupont – Acme");
        // A professional with no company gives the civility and the name.
        QTest::newRow("pro sans entreprise") << false << 4 << QString() << QStringLiteral("Durand") << QString()
                                             << QStringLiteral("M. ou Mme Durand");
        // All fields empty give an empty string.
        QTest::newRow("vide") << true << 0 << QString() << QString() << QString() << QString();
    }

    void nomDestinataire()
    {
        QFETCH(bool, particulier);
        QFETCH(int, civilite);
        QFETCH(QString, prenom);
        QFETCH(QString, nom);
        QFETCH(QString, entreprise);
        QFETCH(QString, attendu);
        ouvrir();
        (particulier ? formulaire.radioButtonParticulier : formulaire.radioButtonPro)->click();
        formulaire.comboBoxCiviliteDestinataire->setCurrentIndex(civilite);
        formulaire.lineEditPrenom->setText(prenom);
        formulaire.lineEditNom->setText(nom);
        formulaire.lineEditEntreprise->setText(entreprise);
        QCOMPARE(m_page->getNomDestinataire(), attendu);
    }

    // creerDestinataire trims the form's texts and takes the paper and
    // consent choices; the form shows it back the same.
    void destinataireAllerRetour()
    {
        ouvrir();
        formulaire.radioButtonPro->click();
        formulaire.comboBoxCiviliteDestinataire->setCurrentIndex(3);
        const QList<QLineEdit*> champs = {formulaire.lineEditNom,       formulaire.lineEditPrenom,
                                          formulaire.lineEditEntreprise, formulaire.lineEditFonction,
                                          formulaire.lineEditAdresseL1, formulaire.lineEditAdresseL2,
                                          formulaire.lineEditComplementAdresse, formulaire.lineEditComplementNom,
                                          formulaire.lineEditCodePostal, formulaire.lineEditCommune,
                                          formulaire.lineEditEMail,     formulaire.lineEditTelPrincipal,
                                          formulaire.lineEditTelSecondaire, formulaire.lineEditFax};
        // Each field gets " vN " with its own index, so a swapped or untrimmed field shows up in
        // the comparison.
        for (int i = 0; i < champs.size(); ++i)
            champs.at(i)->setText(QStringLiteral(" v%1 ").arg(i));
        ui.radioButtonPapierForce->click();
        ui.checkBoxRecommandeParticulier->setChecked(true);
        const std::unique_ptr<Destinataire> cree(m_page->creerDestinataire());
        const QStringList valeurs = {cree->getNom(), cree->getPrenom(), cree->getEntreprise(), cree->getFonction(),
                                     cree->getAdresseL1(), cree->getAdresseL2(), cree->getAdresseComplementAdresse(),
                                     cree->getAdresseComplementNom(), cree->getCp(), cree->getCommune(),
                                     cree->getEmail(), cree->getTelPrincipal(), cree->getTelSecondaire(),
                                     cree->getFax()};
        // Each value must come back trimmed to "vN", in the same order as the fields.
        for (int i = 0; i < valeurs.size(); ++i)
            QCOMPARE(valeurs.at(i), QStringLiteral("v%1").arg(i));
        QCOMPARE(cree->getCivilite(), 3);
        QCOMPARE(cree->getType(), int(Profil::PROFESSIONNEL));
        QVERIFY(cree->isPapierForce());
        QVERIFY(cree->isAccepteRecommande());

        // The form is emptied first, so setDestinataire has to refill every field for the two
        // texts to match.
        ui.widgetInfosContainer->vider();
        ui.widgetInfosContainer->setDestinataire(*cree);
        const std::unique_ptr<Destinataire> relu(m_page->creerDestinataire());
        QCOMPARE(relu->toString(), cree->toString());
    }

    void optionsAllerRetour_data()
    {
        QTest::addColumn<int>("options");
        QTest::newRow("papier force") << 0x10;
        QTest::newRow("papier inhibe") << 0x20;
        QTest::newRow("papier si non releve") << 0x8;
        QTest::newRow("qualifiee") << (0x8 | 0x8000);
        QTest::newRow("inhibe qualifiee") << (0x20 | 0x8000);
        QTest::newRow("accord") << (0x20 | 0x2);
    }

    // The setters of an edited envelope, read back through the getters.
    void optionsAllerRetour()
    {
        QFETCH(int, options);
        ouvrir();
        m_page->setNiveauService(Enveloppe::RECOMMANDE_AR);
        QCOMPARE(m_page->getNiveauService(), int(Enveloppe::RECOMMANDE_AR));
        m_page->setOptionsEnveloppe(options);
        // The test sets the consent box itself, from the options' consent flag.
        ui.checkBoxRecommandeParticulier->setChecked(OptionsEnveloppe::isAccepteRecommande(options));
        QCOMPARE(m_page->getOptionsEnveloppe(), options);

        Enveloppe enveloppe(nullptr);
        enveloppe.setOptions(options);
        enveloppe.setDelaiPapier(11);
        // The subscription radio is checked first, so setModeEnvoiPapier has to move the selection
        // off it.
        ui.radioButtonOptionsAbonnement->click();
        m_page->setModeEnvoiPapier(&enveloppe);
        QCOMPARE(m_page->getDelaiJours(), 11);
        // 0x38 = 0x8 | 0x10 | 0x20, the three paper bits. Only these, plus the delay, are compared
        // after restoring from the envelope.
        QCOMPARE(m_page->getOptionsEnveloppe() & 0x38, options & 0x38);
        // No paper bit: the subscription's options.
        enveloppe.setOptions(0);
        enveloppe.setDelaiPapier(4);
        m_page->setModeEnvoiPapier(&enveloppe);
        QVERIFY(ui.radioButtonOptionsAbonnement->isChecked());
        QCOMPARE(m_page->getDelaiJours(), 4);
    }

    // --- Recipient-list import ----------------------------------------------------

    void importQuestionAccord_data()
    {
        QTest::addColumn<bool>("oui");
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QList<bool>>("accords");
        // With Oui, the two private recipients (the first and third lines) get consent and the
        // level stays. With Non, none does and the level falls back to SIMPLE.
        QTest::newRow("Oui") << true << int(Enveloppe::RECOMMANDE_AR) << QList<bool>{true, false, true};
        QTest::newRow("Non") << false << int(Enveloppe::SIMPLE) << QList<bool>{false, false, false};
    }

    // A list with private recipients without consent, at level 40: asked
    // once, although both radios of each change run the rule.
    void importQuestionAccord()
    {
        QFETCH(bool, oui);
        QFETCH(int, niveau);
        QFETCH(QList<bool>, accords);
        // Three semicolon-separated lines: two private persons with no consent and one company.
        const QString liste = ecrireListeContacts(
            dossier().fichier(QStringLiteral("listes/accord.csv")),
            {QStringLiteral("PARTICULIER;Mme;Martin;Éloïse;;3 rue des Lilas;75011;Paris;eloise@exemple.fr;0123456789"),
             QStringLiteral("PRO;;;;Acme;1 place du Marché;69001;Lyon;contact@acme.fr;0412345678"),
             QStringLiteral("PARTICULIER;M.;Durand;Paul;;2 rue Neuve;13001;Marseille;paul@exemple.fr;0491000000")});
        preferences(Enveloppe::RECOMMANDE_AR, 0, 2);
        ouvrir();
        RepondeurModal repondeur;
        // Prepares the answers to the import's file choice and to the consent question.
        repondreImport(repondeur, liste, oui ? QMessageBox::Yes : QMessageBox::No);
        ui.EnvoiMultiDestinataires->click();

        int questions = 0;
        // The question is counted by its opening words, since other boxes may also be recorded.
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            questions += boite.texte.startsWith(QLatin1String("Au moins un de vos destinataires")) ? 1 : 0;
        QCOMPARE(questions, 1);
        QVERIFY(m_wizard->isMultiDestinataires());
        QCOMPARE(m_page->getNiveauService(), niveau);
        const QList<Destinataire*> destinataires = m_page->getDestinataires();
        QCOMPARE(destinataires.size(), 3);
        QList<bool> lus;
        for (const Destinataire* d : destinataires)
            lus << d->isAccepteRecommande();
        QCOMPARE(lus, accords);
        QCOMPARE(ui.groupBoxCarnet->title(), QStringLiteral("Liste d'envoi des destinataires"));
        // In list mode, the form, the new-contact button and the consent box are all disabled.
        QVERIFY(!ui.widgetInfosContainer->isEnabled());
        QVERIFY(!ui.pushButtonEnregistrerNouveau->isEnabled());
        QVERIFY(!ui.checkBoxRecommandeParticulier->isEnabled());
        QCOMPARE(ui.tableViewContacts->currentIndex().row(), 0);
        // The address book is untouched.
        QCOMPARE(Trel::getSession()->getContacts()->rowCount(), 0);

        // Each registered level chosen again asks again while a private
        // recipient lacks consent (Non), and never once they all have it (Oui).
        radioNiveau(Enveloppe::RECOMMANDE)->click();
        radioNiveau(Enveloppe::CONFIRME)->click();
        questions = 0;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            questions += boite.texte.startsWith(QLatin1String("Au moins un de vos destinataires")) ? 1 : 0;
        // With Non: one question at import plus one for each of the two level clicks, 3 in all.
        // With Oui: still 1.
        QCOMPARE(questions, oui ? 1 : 3);
        QCOMPARE(m_page->getNiveauService(), oui ? int(Enveloppe::CONFIRME) : int(Enveloppe::SIMPLE));
    }

    // The imported list is the page's until a mass sending takes it: a
    // cancelled import keeps it, a second import replaces (and frees) it,
    // the hand-over leaves the page an empty list (the sanitizer build
    // checks that each contact is freed once).
    void importProprietaireUnique()
    {
        const QString premiere = ecrireListeContacts(
            dossier().fichier(QStringLiteral("listes/premiere.csv")),
            {QStringLiteral("PRO;;;;Acme;1 place du Marché;69001;Lyon;;"),
             QStringLiteral("PRO;;;;Biscuits;2 place du Marché;69002;Lyon;;")});
        const QString seconde = ecrireListeContacts(dossier().fichier(QStringLiteral("listes/seconde.csv")),
                                                    {QStringLiteral("PRO;;;;Cirque;3 rue Haute;38000;Grenoble;;")});
        ouvrir();
        {
            RepondeurModal repondeur;
            // An empty path cancels the import. The page stays in single-recipient mode with the
            // address-book title.
            repondreImport(repondeur, QString(), QMessageBox::Yes);
            ui.EnvoiMultiDestinataires->click();
        }
        QVERIFY(!m_wizard->isMultiDestinataires());
        QCOMPARE(ui.groupBoxCarnet->title(), QStringLiteral("Liste des contacts"));
        {
            RepondeurModal repondeur;
            repondreImport(repondeur, premiere, QMessageBox::Yes);
            ui.EnvoiMultiDestinataires->click();
        }
        QCOMPARE(m_page->getDestinataires().size(), 2);
        {
            RepondeurModal repondeur;
            // Cancelling after a successful import keeps the two imported contacts.
            repondreImport(repondeur, QString(), QMessageBox::Yes);
            ui.EnvoiMultiDestinataires->click();
        }
        QCOMPARE(m_page->getDestinataires().size(), 2);
        {
            RepondeurModal repondeur;
            // A second list replaces the first, leaving one contact.
            repondreImport(repondeur, seconde, QMessageBox::Yes);
            ui.EnvoiMultiDestinataires->click();
        }
        QCOMPARE(m_page->getDestinataires().size(), 1);
        QCOMPARE(m_page->getDestinataires().first()->getEntreprise(), QStringLiteral("Cirque"));
        // The imported company row has an empty column 1, so the view shows one empty name.
        QCOMPARE(nomsVisibles(ui.tableViewContacts), QStringList{QString()});

        // The mass sending's hand-over: the page lets the contacts go.
        const std::unique_ptr<Destinataire> repris(m_page->getDestinataires().first());
        m_page->oublierDestinataires();
        QCOMPARE(m_page->getDestinataires().size(), 0);
    }
};

// Runs every slot of the class through QTest, passing the command line on. The result is QTest's
// count of failed tests.
int testerPageDestinataire(int argc, char** argv)
{
    TestPageDestinataire test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PageDestinataire.moc"
