// The compose wizard: its form, a stored preparation loaded into both pages,
// Cancel putting back the kept documents and consent, a shared preparation
// shown disabled, the prepaid-return letter, acceptance creating, replacing
// or updating a preparation through the main window (the row selected, its
// envelope shown), a correction the record refuses, a coded error in Next or
// Finish, the mass sending: its
// questions, the invalid list and the recipients' one owner; and the sending
// tab's wizards following their preparations (deleted, save folder moved).
#include "FichierLotTest.h"
#include "PreparationTest.h"
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "DialogBatch.h"
#include "DialogPreferences.h"
#include "ModeEnvoiPapier.h"
#include "ModuleMetaDonnees.h"
#include "OptionsLettreT.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "PanelDestinataire.h"
#include "PanelSelecteurPiecesJointes.h"
#include "TabEnvoi.h"
#include "TableVueEnveloppes.h"
#include "Trel.h"
#include "WizardComposer.h"
#include "panelEnveloppe.h"

#include "CaptureException.h"
#include "LectureMagasinsTest.h"
#include "RegistreVerrouille.h"
#include "exchange/Batch.h"
#include "exchange/ModelListeFichier.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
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
QString fichierTest(const QString& nom, const QByteArray& contenu = QByteArrayLiteral("%PDF contenu"))
{
    return ecrireFichier(dossier().fichier(QStringLiteral("wizard/") + nom), contenu);
}

// A stored preparation: level 30, consent, never printed, qualified, colour,
// two-sided, large envelope, 7 days, two attachments.
struct Preparation
{
    QString lettre;
    QStringList piecesJointes;
    Operation* operation = nullptr;
};

Preparation preparer(int nature = Enveloppe::LETTRE, int options = 0x2 | 0x20 | 0x8000, bool depuisFichiers = true,
                     const QDateTime& dateValidite = QDateTime(), int niveauRetour = Enveloppe::SIMPLE,
                     const QString& nomLettre = QStringLiteral("lettre.pdf"))
{
    Preparation p;
    p.lettre = fichierTest(QStringLiteral("stock/") + nomLettre, QByteArrayLiteral("%PDF ") + nomLettre.toUtf8());
    p.piecesJointes = {fichierTest(QStringLiteral("stock/annexe1.pdf")), fichierTest(QStringLiteral("stock/annexe2.pdf"))};
    MetaDonnees meta;
    meta.setTitre(QStringLiteral("Relance du 5 mars"));
    Session* session = Trel::getSession();
    auto* enveloppe = new Enveloppe(Enveloppe::RECOMMANDE, nature, session->getProfil(), PreparationTest::eloise(), p.lettre,
                                    p.piecesJointes, meta, options, InfosCourrierHybride(1, 1, 3), 7, dateValidite,
                                    niveauRetour);
    p.operation = session->ajouterPreparation(enveloppe, depuisFichiers);
    return p;
}

// A list for a mass sending: companies, so that no consent is asked.
QString listeEntreprises(const QString& nom, bool codePostalManquant = false)
{
    return ecrireListeContacts(
        dossier().fichier(QStringLiteral("wizard/listes/") + nom),
        {QStringLiteral("PRO;;;;Acme;1 place du Marché;69001;Lyon;contact@acme.fr;0412345678"),
         QStringLiteral("PRO;;;;Biscuits;2 place du Marché;%1;Lyon;contact@biscuits.fr;0412345679")
             .arg(codePostalManquant ? QString() : QStringLiteral("69002")),
         QStringLiteral("PRO;;;;Cirque;3 rue Haute;38000;Grenoble;contact@cirque.fr;0476123456")});
}

QString cheminLot()
{
    return Trel::getSession()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat");
}

int etatLotEnregistre()
{
    QFile fichier(cheminLot());
    if (!fichier.open(QIODevice::ReadOnly))
        return 0;
    QDataStream flux(&fichier);
    qint32 indice = 0;
    qint32 etat = 0;
    flux >> indice >> etat;
    return etat;
}
} // namespace

class TestWizardComposer : public QObject
{
    Q_OBJECT

    // The wizard under test: this test's own (ouvrir), or the sending tab's
    // (ouvrirPourModifier).
    WizardComposer* m_wizard = nullptr;
    std::unique_ptr<WizardComposer> m_wizardPropre;
    PageDestinataire* m_destinataire = nullptr;
    PageComposition* m_composition = nullptr;

    static TabEnvoi* tab() { return Trel::instance()->getTabEnvoi(); }

    void ouvrir()
    {
        m_wizardPropre = std::make_unique<WizardComposer>(Trel::instance());
        m_wizard = m_wizardPropre.get();
        m_wizard->initialiser();
        // Shown again by the mass sending's invalid list: not modal here, so
        // that the responder answers only the boxes above it.
        m_wizard->setWindowModality(Qt::NonModal);
        m_destinataire = m_wizard->getPageDestinataire();
        m_composition = m_wizard->getPageComposition();
    }

    // A double-click on the preparation's row of the sending tab: the
    // wizard that the tab opens (or finds again) for it.
    [[nodiscard]] bool ouvrirPourModifier(Operation* operation)
    {
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
        const QModelIndex ligne = preparations->index(preparations->indexOf(operation), 1);
        if (!ligne.isValid())
            return false;
        table->setCurrentIndex(ligne);
        Q_EMIT table->doubleClicked(ligne);
        m_wizard = nullptr;
        for (WizardComposer* wizard : tab()->getWizards()) {
            if (wizard->getOperation() == operation)
                m_wizard = wizard;
        }
        if (!m_wizard || !m_wizard->isVisible())
            return false;
        // Shown maximised and application-modal by the tab: hidden here, so
        // that a responder answers only the boxes above it.
        m_wizard->hide();
        m_destinataire = m_wizard->getPageDestinataire();
        m_composition = m_wizard->getPageComposition();
        return true;
    }

    // The panel beside the sending tab's list: the selected envelope's
    // recipient.
    static QString destinataireAffiche()
    {
        panelEnveloppe* panel = tab()->getPanelEnveloppe();
        return panel->isHidden() ? QString() : panel->getUi().labelDestinataire->text();
    }

    void remplirDestinataire(int niveau)
    {
        const Ui::WizardComposerPageDestinataireClass ui = m_destinataire->getUi();
        ui.widgetInfosContainer->setDestinataire(PreparationTest::eloise());
        m_destinataire->setNiveauService(niveau);
        ui.checkBoxRecommandeParticulier->setChecked(true);
    }

    QAbstractButton* bouton(QWizard::WizardButton quel) const { return m_wizard->button(quel); }

    int ligneSelectionnee() const
    {
        const QModelIndexList lignes =
            Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi->selectionModel()->selectedRows();
        return lignes.size() == 1 ? lignes.first().row() : -1;
    }

    void importer(const QString& liste)
    {
        RepondeurModal repondeur;
        repondreImport(repondeur, liste, QMessageBox::Yes);
        m_destinataire->getUi().EnvoiMultiDestinataires->click();
        QVERIFY(m_wizard->isMultiDestinataires());
    }

    // Next, the main document, Finish.
    void accepter(const QString& lettre)
    {
        m_wizard->restart();
        bouton(QWizard::NextButton)->click();
        QCOMPARE(m_wizard->currentId(), 1);
        m_composition->setDocumentPrincipal(lettre);
        QVERIFY(bouton(QWizard::FinishButton)->isEnabled());
        bouton(QWizard::FinishButton)->click();
    }

    // The save folder moved to a new folder as the user does, through the
    // preferences' Ok.
    void deplacerSauvegarde(const QString& nouveau)
    {
        QDir(nouveau).removeRecursively();
        DialogPreferences* preferences = Trel::instance()->getDialogPreferences();
        preferences->charger();
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* dialogue) {
            preferences->getUi().widgetEmplacementSauvegarde->setChemin(nouveau);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        Trel::instance()->on_ActionPreferences();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(Trel::getSession()->getEmplacementSauvegarde(), nouveau);
    }

private Q_SLOTS:
    void init()
    {
        connecterAbonne(true);
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QStringLiteral("true"),
                                            CONFIGURATION_ABONNE);
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("true"),
                                            CONFIGURATION_ABONNE);
        Trel::instance()->getDialogPreferences()->setNiveauService(Enveloppe::SIMPLE);
        Trel::instance()->getDialogPreferences()->getUi().widgetModeEnvoiPapier->setModeEnvoiPapier(0, 2);
        QFile::remove(cheminLot());
        QDir(dossier().fichier(QStringLiteral("wizard"))).removeRecursively();
    }

    void cleanup()
    {
        m_wizard = nullptr;
        m_wizardPropre.reset();
        tab()->fermerWizards();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi->selectionModel()->clear();
        // The mass-sending monitor that a batch was handed to.
        if (auto* moniteur = Trel::instance()->findChild<DialogBatch*>())
            moniteur->hide();
    }

    void formulaire()
    {
        ouvrir();
        QCOMPARE(m_wizard->objectName(), QStringLiteral("WizardComposerClass"));
        QCOMPARE(m_wizard->windowTitle(), QStringLiteral("Composer préparation"));
        QVERIFY(m_wizard->testOption(QWizard::HaveFinishButtonOnEarlyPages));
        QVERIFY(m_wizard->testOption(QWizard::HelpButtonOnRight));
        QCOMPARE(m_wizard->page(0), static_cast<QWizardPage*>(m_destinataire));
        QCOMPARE(m_wizard->page(1), static_cast<QWizardPage*>(m_composition));
        QCOMPARE(m_wizard->startId(), 0);
        QVERIFY(!m_destinataire->isFinalPage());
        QVERIFY(m_composition->isFinalPage());
        QCOMPARE(m_wizard->wizardStyle(), QWizard::ModernStyle);
        QVERIFY(!(m_wizard->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(m_wizard->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(m_wizard->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!m_wizard->isMultiDestinataires());
        QCOMPARE(m_wizard->getOperation(), nullptr);
        WizardComposer modal;
        modal.initialiser();
        QCOMPARE(modal.windowModality(), Qt::ApplicationModal);
    }

    // The wizard opened maximised on a 1366 x 768 and an 800 x 600 screen,
    // in its tallest states: it fits the screen, Next/Finish/Cancel and every
    // field within reach (the pages scroll), no text cut. Registered with
    // acknowledgement, its minimum height was 811 px: the buttons lay below
    // the screen.
    void tailleEcran_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<QString>("etat");
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT}) {
            for (const char* etat : {"vide", "recommande AR qualifie", "retour prepaye", "composition"})
                QTest::addRow("%s, %s", qPrintable(ControleEcran::nom(ecran)), etat) << ecran << QString::fromLatin1(etat);
        }
    }

    void tailleEcran()
    {
        QFETCH(QSize, ecran);
        QFETCH(QString, etat);
        ouvrir();
        const Ui::WizardComposerPageDestinataireClass ui = m_destinataire->getUi();
        if (etat != QLatin1String("vide")) {
            remplirDestinataire(Enveloppe::RECOMMANDE_AR);
            ui.radioButtonQualifie->setChecked(true);
        }
        if (etat == QLatin1String("retour prepaye")) {
            m_destinataire->getOptionsLettreT()->setLettreT(true);
            m_destinataire->getOptionsLettreT()->majAffichage();
        }
        m_wizard->showMaximized();
        if (etat == QLatin1String("composition")) {
            bouton(QWizard::NextButton)->click();
            QCOMPARE(m_wizard->currentId(), 1);
            m_composition->setDocumentPrincipal(fichierTest(QStringLiteral("Relance loyer mars.pdf")));
        }
        const QStringList problemes = ControleEcran::verifier(m_wizard, ecran);
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
        for (QWizard::WizardButton quel : {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton,
                                           QWizard::CancelButton}) {
            // The last page has no Next.
            if (bouton(quel)->isVisible())
                QVERIFY(m_wizard->rect().contains(QRect(bouton(quel)->mapTo(m_wizard, QPoint()), bouton(quel)->size())));
        }
        QCOMPARE(ControleEcran::textesCoupes(m_wizard), QStringList());
    }

    void chargerPreparation_data()
    {
        QTest::addColumn<bool>("depuisFichiers");
        QTest::newRow("depuis des fichiers") << true;
        QTest::newRow("hors ligne, documents figes") << false;
    }

    // Both pages show the stored preparation.
    void chargerPreparation()
    {
        QFETCH(bool, depuisFichiers);
        const Preparation p = preparer(Enveloppe::LETTRE, 0x2 | 0x20 | 0x8000, depuisFichiers);
        QVERIFY(ouvrirPourModifier(p.operation));
        QCOMPARE(m_wizard->getOperation(), p.operation);

        const Ui::WizardComposerPageDestinataireClass d = m_destinataire->getUi();
        QCOMPARE(m_destinataire->getNiveauService(), int(Enveloppe::RECOMMANDE));
        QVERIFY(d.checkBoxRecommandeParticulier->isChecked());
        QVERIFY(d.radioButtonPapierInhibe->isChecked());
        QVERIFY(d.radioButtonQualifie->isChecked());
        QCOMPARE(m_destinataire->getDelaiJours(), 7);
        QCOMPARE(m_destinataire->getNomDestinataire(), QStringLiteral("Mme Éloïse Martin"));
        QCOMPARE(d.widgetInfosContainer->getCommune(), QStringLiteral("Paris"));
        QVERIFY(!m_destinataire->getOptionsLettreT()->isLettreT());

        const Ui::WizardComposerPageCompositionClass c = m_composition->getUi();
        QCOMPARE(m_composition->getModuleMetaDonnees()->getTitre(), QStringLiteral("Relance du 5 mars"));
        QVERIFY(c.labelOptionsPapier->text().contains(QStringLiteral("Couleur</li><li>&nbsp;Recto Verso")));
        QVERIFY(c.labelOptionsPapier->text().contains(QStringLiteral("Grande enveloppe")));
        QCOMPARE(m_composition->isModifiable(), depuisFichiers);
        QCOMPARE(c.widgetSelectionFichier->getUi().lineEditFichier->text(), QStringLiteral("lettre.pdf"));
        QCOMPARE(m_composition->getCheminDocumentPrincipal(),
                 depuisFichiers ? p.lettre : QStringLiteral("lettre.pdf"));
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
        QVERIFY(!c.widgetSelectionFichier->getUi().pushButtonParcourir->isEnabled());
        QCOMPARE(c.widgetSelecteurPiecesJointes->isEnabled(), depuisFichiers);
        QVERIFY(m_destinataire->isEnabled());
        QVERIFY(m_composition->isEnabled());
    }

    // Cancel brings back the attachments and consent of the opening, not the
    // changed ones (the sending tab then reloads the wizard).
    void annulerRestaure()
    {
        const Preparation p = preparer(Enveloppe::LETTRE, 0x20);
        QVERIFY(ouvrirPourModifier(p.operation));
        QCheckBox* accord = m_destinataire->getUi().checkBoxRecommandeParticulier;
        QVERIFY(!accord->isChecked());
        ModelListeFichier* modele = m_composition->getUi().widgetSelecteurPiecesJointes->getModele();
        modele->ajouterFichiers({fichierTest(QStringLiteral("ajout.pdf"))});
        modele->supprimerFichier(0);
        accord->click();
        QVERIFY(accord->isChecked());

        QSignalSpy annule(m_wizard, &WizardComposer::wizardAnnuler);
        m_wizard->reject();
        QCOMPARE(annule.size(), 1);
        QCOMPARE(annule.at(0).at(0).value<WizardComposer*>(), m_wizard);
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
        m_wizard->chargerOperation(p.operation);
        QVERIFY(!accord->isChecked());
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
    }

    void preparationPartagee()
    {
        const Preparation p = preparer();
        p.operation->setPartagee(true);
        QVERIFY(ouvrirPourModifier(p.operation));
        QVERIFY(!m_destinataire->isEnabled());
        QVERIFY(!m_composition->isEnabled());
    }

    void lettreT_data()
    {
        QTest::addColumn<int>("nature");
        QTest::newRow("nature 10") << int(Enveloppe::LETTRE_T_ALLER);
        QTest::newRow("nature 0") << int(Enveloppe::LETTRE);
    }

    void lettreT()
    {
        QFETCH(int, nature);
        const QDateTime validite(QDate::currentDate().addDays(40), QTime(12, 0));
        const Preparation p = preparer(nature, 0, true, validite, Enveloppe::PRIORITAIRE);
        QVERIFY(ouvrirPourModifier(p.operation));
        OptionsLettreT* lettreT = m_destinataire->getOptionsLettreT();
        const bool aller = nature == Enveloppe::LETTRE_T_ALLER;
        QCOMPARE(lettreT->isLettreT(), aller);
        QCOMPARE(m_destinataire->getNature(), nature);
        QCOMPARE(lettreT->getDateValidite().date(), validite.date());
        QCOMPARE(lettreT->getNiveauServiceRetour(), int(Enveloppe::PRIORITAIRE));
        QCOMPARE(lettreT->getUi().dateTimeEditTDateValidite->isHidden(), !aller);
    }

    // A new composition accepted: a new row, given to the wizard and
    // selected; accepted again: replaced in place (documents from files), or
    // updated without new operation (documents that cannot change).
    void accepterCreeRemplaceMetAJour()
    {
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        preparer();
        QCOMPARE(preparations->rowCount(), 1);
        ouvrir();
        remplirDestinataire(Enveloppe::SIMPLE);
        const QString lettre = fichierTest(QStringLiteral("nouvelle.pdf"));
        RepondeurModal repondeur;
        accepter(lettre);
        QCOMPARE(repondeur.boites().size(), 0);
        QCOMPARE(preparations->rowCount(), 2);
        Operation* creee = m_wizard->getOperation();
        QCOMPARE(creee, preparations->getOperation(1));
        QCOMPARE(ligneSelectionnee(), 1);
        Enveloppe* enveloppe = creee->getEnveloppe();
        QCOMPARE(enveloppe->getNiveauService(), int(Enveloppe::SIMPLE));
        QCOMPARE(enveloppe->getDestinataireOriginal()->getNom(), QStringLiteral("Martin"));
        QCOMPARE(enveloppe->getDocument()->getCourrier()->getNom(), QStringLiteral("nouvelle.pdf"));
        QCOMPARE(enveloppe->getOptions(), 0x2);

        // Edited in the same wizard, documents from files: replaced.
        Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi->selectionModel()->clear();
        m_destinataire->setNiveauService(Enveloppe::PRIORITAIRE);
        bouton(QWizard::FinishButton)->click();
        QCOMPARE(preparations->rowCount(), 2);
        Operation* remplacee = m_wizard->getOperation();
        QCOMPARE(remplacee, preparations->getOperation(1));
        QCOMPARE(remplacee->getEnveloppe()->getNiveauService(), int(Enveloppe::PRIORITAIRE));
        QCOMPARE(ligneSelectionnee(), 1);

        // Documents that cannot change: the same operation, its envelope updated.
        m_composition->setModifiable(false);
        m_destinataire->setNiveauService(Enveloppe::RECOMMANDE_AR);
        m_destinataire->getUi().widgetInfosContainer->getUi().lineEditCommune->setText(QStringLiteral("Lyon"));
        m_composition->getModuleMetaDonnees()->setTitre(QStringLiteral("Nouveau titre"));
        bouton(QWizard::FinishButton)->click();
        QCOMPARE(m_wizard->getOperation(), remplacee);
        Enveloppe* misAJour = remplacee->getEnveloppe();
        QCOMPARE(misAJour->getNiveauService(), int(Enveloppe::RECOMMANDE_AR));
        QCOMPARE(misAJour->getDestinataireEnrichi()->getCommune(), QStringLiteral("Lyon"));
        QCOMPARE(misAJour->getDestinataireOriginal()->getCommune(), QStringLiteral("Lyon"));
        QCOMPARE(misAJour->getDocument()->getMetaDonnees()->getTitre(), QStringLiteral("Nouveau titre"));
        QCOMPARE(repondeur.boites().size(), 0);
    }

    // "Terminer" saves the preparations behind it, whichever of its three
    // roads it takes: a new letter, "Modifier" of one made from files (a new
    // preparation in its place) or of one whose documents cannot change (its
    // envelope updated in place). A kill after it loses nothing (mended: the
    // list was written at the quit only).
    void terminerEnregistre()
    {
        const QString magasin = Trel::getSession()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
        const auto enregistre = [&magasin] {
            return decrirePreparations(magasin, [](const Enveloppe& enveloppe) {
                return QString::number(enveloppe.getNiveauService()) + u'|'
                       + enveloppe.getDestinataireOriginal()->getCommune();
            });
        };
        QCOMPARE(enregistre(), QStringList{QStringLiteral("absent")});
        ouvrir();
        remplirDestinataire(Enveloppe::SIMPLE);
        accepter(fichierTest(QStringLiteral("nouvelle.pdf")));
        QTRY_COMPARE_WITH_TIMEOUT(enregistre(), QStringList{QStringLiteral("10|Paris")}, ATTENTE_ENREGISTREMENT_MS);

        m_destinataire->setNiveauService(Enveloppe::PRIORITAIRE);
        bouton(QWizard::FinishButton)->click();
        QTRY_COMPARE_WITH_TIMEOUT(enregistre(), QStringList{QStringLiteral("20|Paris")}, ATTENTE_ENREGISTREMENT_MS);

        m_composition->setModifiable(false);
        m_destinataire->getUi().widgetInfosContainer->getUi().lineEditCommune->setText(QStringLiteral("Lyon"));
        bouton(QWizard::FinishButton)->click();
        QTRY_COMPARE_WITH_TIMEOUT(enregistre(), QStringList{QStringLiteral("20|Lyon")}, ATTENTE_ENREGISTREMENT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!Trel::getSession()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    }

    void erreurCodee_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("page destinataire") << 0;
        QTest::newRow("page composition") << 1;
    }

    // A mended fault: with the subscriber settings closed, Next and Finish
    // let the store's 405 escape the wizard. It is shown, and the page stays
    // with what the user typed.
    void erreurCodee()
    {
        QFETCH(int, page);
        ouvrir();
        remplirDestinataire(Enveloppe::RECOMMANDE);
        const QString lettre = fichierTest(QStringLiteral("lettre.pdf"));
        m_composition->setDocumentPrincipal(lettre);
        ConfigurationQuorvane::liberer();
        ConfigurationQuorvane::init(dossier().chemin());
        RepondeurModal repondeur;
        QWizardPage* cible = page == 0 ? static_cast<QWizardPage*>(m_destinataire)
                                       : static_cast<QWizardPage*>(m_composition);
        QVERIFY(!cible->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).icone, QMessageBox::Critical);
        QCOMPARE(m_destinataire->getNomDestinataire(), QStringLiteral("Mme Éloïse Martin"));
        QCOMPARE(m_composition->getCheminDocumentPrincipal(), lettre);
        ConfigurationQuorvane::setAbonne(QStringLiteral("abonne@exemple.fr"));
    }

    // --- The sending tab's wizards and their preparations -----------------------

    // Editing a file-based preparation through the tab: its letter shown,
    // the browse button off, the attachments still open to change.
    void editionDepuisFichiersParLOnglet()
    {
        const Preparation p = preparer();
        QVERIFY(ouvrirPourModifier(p.operation));
        const Ui::WizardComposerPageCompositionClass c = m_composition->getUi();
        QVERIFY(m_composition->isModifiable());
        QCOMPARE(m_composition->getCheminDocumentPrincipal(), p.lettre);
        QVERIFY(!c.widgetSelectionFichier->getUi().pushButtonParcourir->isEnabled());
        QVERIFY(c.widgetSelecteurPiecesJointes->isEnabled());
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
        // The same row again: the same wizard.
        WizardComposer* premier = m_wizard;
        QVERIFY(ouvrirPourModifier(p.operation));
        QCOMPARE(m_wizard, premier);
        QCOMPARE(tab()->getWizards().size(), 1);
    }

    // A mended fault: a deleted preparation's wizard stayed in the tab's
    // list, and the next preparation given its address was opened in it,
    // with the deleted letter. Deleting releases the wizard; the next
    // preparation gets a wizard of its own, showing and keeping its letter.
    void preparationSupprimeeLibereSonWizard()
    {
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const Preparation supprimee = preparer();
        QVERIFY(ouvrirPourModifier(supprimee.operation));
        QPointer<WizardComposer> ancien = m_wizard;
        m_wizard->reject();
        QCOMPARE(tab()->getWizards().size(), 1);

        tab()->getUi().tableViewEnvoi->selectionModel()->select(
            preparations->index(0, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        {
            RepondeurModal repondeur;
            appuyerStandard(repondeur, QMessageBox::Yes);
            tab()->getUi().pushButtonSupprimerPreparation->click();
            QCOMPARE(repondeur.boites().size(), 1);
        }
        QCOMPARE(preparations->rowCount(), 0);
        QTRY_VERIFY(tab()->getWizards().isEmpty());
        QTRY_VERIFY(ancien.isNull());

        const Preparation nouvelle =
            preparer(Enveloppe::LETTRE, 0x2 | 0x20 | 0x8000, true, QDateTime(), Enveloppe::SIMPLE,
                     QStringLiteral("nouvelle.pdf"));
        QVERIFY(ouvrirPourModifier(nouvelle.operation));
        QCOMPARE(m_composition->getCheminDocumentPrincipal(), nouvelle.lettre);
        m_wizard->restart();
        bouton(QWizard::NextButton)->click();
        QCOMPARE(m_wizard->currentId(), 1);
        bouton(QWizard::FinishButton)->click();
        QCOMPARE(preparations->rowCount(), 1);
        QCOMPARE(preparations->getOperation(0)->getEnveloppe()->getDocument()->getCourrier()->getNom(),
                 QStringLiteral("nouvelle.pdf"));
        QCOMPARE(m_wizard->getOperation(), preparations->getOperation(0));
    }

    // Mended fault: "Terminer" kept the letter's identity, in place (its
    // documents cannot change) or replaced (from files). Another program had
    // deposited it meanwhile (the record holds it with the operator's
    // number): the corrected letter was then taken for the one deposited.
    // It is another letter now, in doubt, its words saying that the version
    // before was deposited by another program, with that number, and that
    // this one was not sent.
    void modifieeApresDepotAilleurs_data()
    {
        QTest::addColumn<bool>("depuisFichiers");
        QTest::newRow("depuis des fichiers") << true;
        QTest::newRow("hors ligne, documents figes") << false;
    }

    void modifieeApresDepotAilleurs()
    {
        QFETCH(bool, depuisFichiers);
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const Preparation p = preparer(Enveloppe::LETTRE, 0x2 | 0x20 | 0x8000, depuisFichiers);
        const IdentiteLettre avant = p.operation->getEnveloppe()->getIdentite();
        Trel::getSession()->getRegistreDepots()->noter(avant, RegistreDepots::DEPOSE, 4242);
        QVERIFY(ouvrirPourModifier(p.operation));
        m_destinataire->getUi().widgetInfosContainer->getUi().lineEditCommune->setText(QStringLiteral("Lyon"));
        m_wizard->restart();
        bouton(QWizard::NextButton)->click();
        QCOMPARE(m_wizard->currentId(), 1);
        bouton(QWizard::FinishButton)->click();

        QCOMPARE(preparations->rowCount(), 1);
        Operation* modifiee = preparations->getOperation(0);
        QCOMPARE(modifiee->getEnveloppe()->getDestinataireOriginal()->getCommune(), QStringLiteral("Lyon"));
        QVERIFY(modifiee->getEnveloppe()->getIdentite() != avant);
        QTRY_VERIFY_WITH_TIMEOUT(modifiee->estIssueInconnue(), ATTENTE_ENREGISTREMENT_MS);
        const QString avis = modifiee->getErreur()->getParametres()->last();
        QVERIFY2(avis.contains(QStringLiteral("une version antérieure de cette lettre a été déposée par un autre "
                                              "programme (n° 4242)"))
                     && avis.contains(QStringLiteral("la version modifiée affichée ici n'a pas été envoyée")),
                 qPrintable(avis));
        QVERIFY(modifiee->getProgression() != Operation::REUSSI);
        QVERIFY(modifiee->getEnveloppe()->getNumero() != 4242);
        QTRY_VERIFY_WITH_TIMEOUT(!Trel::getSession()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    }

    // Mended fault: "Terminer" over a letter the record of the deposits
    // could not take the correction of (another program holding its lock
    // past the wait) showed the letter changed and kept the correction in
    // memory only. The correction is refused at once, in a box that says so,
    // naming the record's folder and what to do; the row stays as it was,
    // the same letter.
    void modificationRefuseeParLeRegistre_data()
    {
        QTest::addColumn<bool>("depuisFichiers");
        QTest::newRow("depuis des fichiers") << true;
        QTest::newRow("hors ligne, documents figes") << false;
    }

    void modificationRefuseeParLeRegistre()
    {
        QFETCH(bool, depuisFichiers);
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const Preparation p = preparer(Enveloppe::LETTRE, 0x2 | 0x20 | 0x8000, depuisFichiers);
        const IdentiteLettre avant = p.operation->getEnveloppe()->getIdentite();
        const std::shared_ptr<RegistreDepots> registre = Trel::getSession()->getRegistreDepots();
        // The record made, then held by another program.
        QCOMPARE(int(registre->etatDe(avant).etat), int(RegistreDepots::AUCUN));
        RegistreVerrouille tiers(registre->cheminCourant());
        QVERIFY2(tiers.estTenu(), qPrintable(tiers.sortie()));
        QVERIFY(ouvrirPourModifier(p.operation));
        m_destinataire->getUi().widgetInfosContainer->getUi().lineEditCommune->setText(QStringLiteral("Lyon"));
        m_wizard->restart();
        bouton(QWizard::NextButton)->click();
        QCOMPARE(m_wizard->currentId(), 1);
        RepondeurModal repondeur;
        bouton(QWizard::FinishButton)->click();
        QTRY_COMPARE_WITH_TIMEOUT(repondeur.boites().size(), 1, ATTENTE_ENREGISTREMENT_MS);
        const QString texte = repondeur.boites().first().texte;
        const QString dossierRegistre = QDir::toNativeSeparators(QFileInfo(registre->cheminCourant()).absolutePath());
        QVERIFY2(texte.contains(QStringLiteral("La correction n'a pas été faite : la lettre est restée telle qu'elle "
                                               "était."))
                     && texte.contains(QStringLiteral("Impossible de l'écrire dans le registre des dépôts, dans le "
                                                      "dossier %1 : un autre programme l'utilise et ne l'a pas libéré "
                                                      "à temps ; réessayez dans un instant.")
                                           .arg(dossierRegistre)),
                 qPrintable(texte));
        QCOMPARE(preparations->rowCount(), 1);
        Operation* ligne = preparations->getOperation(0);
        QCOMPARE(ligne, p.operation);
        QCOMPARE(ligne->getEnveloppe()->getIdentite(), avant);
        QCOMPARE(ligne->getEnveloppe()->getDestinataireOriginal()->getCommune(), QStringLiteral("Paris"));
        tiers.liberer();
        // Nothing of it waits to be noted: the record knows nothing of the
        // letter, whose version is the one to send.
        const RegistreDepots::Constat constat = registre->etatDe(avant);
        QCOMPARE(int(constat.etat), int(RegistreDepots::AUCUN));
        QTRY_VERIFY_WITH_TIMEOUT(!Trel::getSession()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    }

    // A mended fault: moving the save folder freed the preparations that
    // open wizards edit. The wizard's preparation is kept through the move
    // and is still the one it shows; the other is read back from the new
    // folder.
    void deplacementSauvegardeGardeLesPreparationsEditees()
    {
        Session* session = Trel::getSession();
        ModelListeOperation* preparations = session->getPreparations();
        const Preparation editee = preparer();
        preparer(Enveloppe::LETTRE, 0x20, true, QDateTime(), Enveloppe::SIMPLE, QStringLiteral("autre.pdf"));
        QVERIFY(ouvrirPourModifier(editee.operation));
        WizardComposer* wizard = m_wizard;
        m_wizard->reject();
        const QPointer<Operation> gardee(editee.operation);

        const QString nouveau = dossier().fichier(QStringLiteral("sauvegarde-deplacee"));
        deplacerSauvegarde(nouveau);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(!gardee.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(tab()->getWizards(), QList<WizardComposer*>{wizard});
        QCOMPARE(wizard->getOperation(), gardee.data());
        QCOMPARE(preparations->rowCount(), 2);
        QVERIFY(preparations->indexOf(gardee) < preparations->rowCount());
        QStringList lettres;
        for (int ligne = 0; ligne < preparations->rowCount(); ++ligne)
            lettres << preparations->getOperation(ligne)->getEnveloppe()->getDocument()->getCourrier()->getNom();
        lettres.sort();
        QCOMPARE(lettres, (QStringList{QStringLiteral("autre.pdf"), QStringLiteral("lettre.pdf")}));

        QVERIFY(ouvrirPourModifier(gardee));
        QCOMPARE(m_wizard, wizard);
        QCOMPARE(m_composition->getCheminDocumentPrincipal(), editee.lettre);
        QCOMPARE(m_destinataire->getNomDestinataire(), QStringLiteral("Mme Éloïse Martin"));
        // The move wrote the preparations into the new folder: the next
        // login would read them back.
        QVERIFY(QFile::remove(nouveau + QStringLiteral("/preparations.dat")));
    }

    // A mended fault: moving the save folder read a preparation made from
    // files back from the preparations file, as a copy of its documents: its
    // wizard then opened with the document and the attachments greyed. It
    // stays the preparation it was, editable as before the move.
    void deplacementSauvegardeGardeLesPreparationsDepuisFichiers()
    {
        Session* session = Trel::getSession();
        ModelListeOperation* preparations = session->getPreparations();
        const Preparation p = preparer(Enveloppe::LETTRE, 0x2 | 0x20 | 0x8000, true, QDateTime(), Enveloppe::SIMPLE,
                                       QStringLiteral("depuis-fichiers.pdf"));
        const QPointer<Operation> operation(p.operation);

        const QString nouveau = dossier().fichier(QStringLiteral("sauvegarde-depuis-fichiers"));
        deplacerSauvegarde(nouveau);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();

        QCOMPARE(preparations->rowCount(), 1);
        QVERIFY(!operation.isNull());
        QCOMPARE(preparations->getOperation(0), operation.data());
        QVERIFY(ouvrirPourModifier(operation));
        QVERIFY(m_composition->isModifiable());
        const Ui::WizardComposerPageCompositionClass page = m_composition->getUi();
        QVERIFY(page.widgetSelecteurPiecesJointes->isEnabled());
        QVERIFY(page.widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ->isEnabled());
        QCOMPARE(m_composition->getCheminDocumentPrincipal(), p.lettre);
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
        // The next login reads it back from the new folder.
        QVERIFY(QFile::remove(nouveau + QStringLiteral("/preparations.dat")));
    }

    void apercuApresModification_data()
    {
        QTest::addColumn<bool>("depuisFichiers");
        QTest::newRow("remplacee") << true;
        QTest::newRow("mise a jour sur place") << false;
    }

    // A mended fault: after an edit, the envelope beside the list still
    // showed the former recipient. It shows the one just saved.
    void apercuApresModification()
    {
        QFETCH(bool, depuisFichiers);
        const Preparation p = preparer(Enveloppe::LETTRE, 0x2 | 0x20 | 0x8000, depuisFichiers);
        tab()->getUi().tableViewEnvoi->selectionModel()->select(
            Trel::getSession()->getPreparations()->index(0, 1),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY2(destinataireAffiche().contains(QStringLiteral("Paris"), Qt::CaseInsensitive),
                 qPrintable(destinataireAffiche()));

        QVERIFY(ouvrirPourModifier(p.operation));
        m_destinataire->getUi().widgetInfosContainer->getUi().lineEditCommune->setText(QStringLiteral("Lyon"));
        m_wizard->restart();
        bouton(QWizard::NextButton)->click();
        QCOMPARE(m_wizard->currentId(), 1);
        bouton(QWizard::FinishButton)->click();
        QCOMPARE(m_wizard->getOperation()->getEnveloppe()->getDestinataireOriginal()->getCommune(),
                 QStringLiteral("Lyon"));
        QVERIFY2(destinataireAffiche().contains(QStringLiteral("Lyon"), Qt::CaseInsensitive),
                 qPrintable(destinataireAffiche()));
        QVERIFY(!destinataireAffiche().contains(QStringLiteral("Paris"), Qt::CaseInsensitive));
    }

    // --- Mass sending ------------------------------------------------------------

    void lotValide()
    {
        ouvrir();
        importer(listeEntreprises(QStringLiteral("valide.csv")));
        QCOMPARE(m_destinataire->getDestinataires().size(), 3);
        RepondeurModal repondeur;
        // The application-modal monitor that the batch is handed to asks nothing.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        accepter(fichierTest(QStringLiteral("lettre.pdf")));
        // No operator here: the start fails, its error is shown and the
        // batch stays saved as not started.
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QCOMPARE(Trel::getSession()->getPreparations()->rowCount(), 0);
        // The batch holds the recipients now; the page let them go.
        QCOMPARE(m_destinataire->getDestinataires().size(), 0);
        Batch relu(Trel::getSession());
        relu.charger();
        QCOMPARE(relu.getNombreDestinataires(), 3);
        QCOMPARE(relu.getEtat(), int(Batch::PAS_COMMENCE));
        QCOMPARE(relu.getEnveloppe()->getDocument()->getCourrier()->getNom(), QStringLiteral("lettre.pdf"));
    }

    void lotPrecedent_data()
    {
        QTest::addColumn<int>("etat");
        QTest::addColumn<QByteArray>("fin");
        QTest::addColumn<bool>("question");
        QTest::addColumn<bool>("oui");
        const QByteArray nonVues = QByteArray::fromHex("00000001 00000000 00");
        QTest::newRow("suspendu, Non") << int(Batch::SUSPENDU) << QByteArray() << true << false;
        QTest::newRow("suspendu, Oui") << int(Batch::SUSPENDU) << QByteArray() << true << true;
        QTest::newRow("reussi, issues non vues, Non") << int(Batch::REUSSI) << nonVues << true << false;
        QTest::newRow("erreur, issues non vues, Oui") << int(Batch::ERREUR) << nonVues << true << true;
        QTest::newRow("reussi, issues de la version precedente, Non")
            << int(Batch::REUSSI) << QByteArray::fromHex("00000001 00000000") << true << false;
        QTest::newRow("reussi, issues vues") << int(Batch::REUSSI) << QByteArray::fromHex("00000001 00000000 01") << false
                                             << true;
        QTest::newRow("reussi") << int(Batch::REUSSI) << QByteArray() << false << true;
    }

    // An unfinished mass sending: No keeps it and the list stays the page's
    // (a mended fault: the batch loaded for the question was not freed). A
    // finished one whose letters of unknown outcome the user has not been
    // shown is not replaced without the question either, which shows them (a
    // mended fault: it was replaced without a word, and those letters with
    // it).
    void lotPrecedent()
    {
        QFETCH(int, etat);
        QFETCH(QByteArray, fin);
        QFETCH(bool, question);
        QFETCH(bool, oui);
        Session* session = Trel::getSession();
        {
            Batch ancien(session);
            auto* liste = new QList<Destinataire*>{new Destinataire(PreparationTest::eloise())};
            ancien.init(session, Enveloppe::SIMPLE, Enveloppe::LETTRE, liste, fichierTest(QStringLiteral("ancien.pdf")),
                        {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
        }
        {
            QFile lot(cheminLot());
            QVERIFY(lot.open(QIODevice::ReadWrite));
            QVERIFY(lot.seek(4));
            QDataStream flux(&lot);
            flux << qint32(etat);
        }
        QVERIFY(FichierLotTest::ajouterAvantIdentite(cheminLot(), fin));
        ouvrir();
        importer(listeEntreprises(QStringLiteral("valide.csv")));
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        if (question)
            appuyerStandard(repondeur, oui ? QMessageBox::Yes : QMessageBox::No);
        accepter(fichierTest(QStringLiteral("lettre.pdf")));
        // Yes: then the failed start's error (no operator here).
        QCOMPARE(repondeur.boites().size(), (question ? 1 : 0) + (oui ? 1 : 0));
        if (question) {
            QCOMPARE(repondeur.boites().at(0).icone, QMessageBox::Warning);
            QCOMPARE(repondeur.boites().at(0).texte,
                     QStringLiteral("Un envoi précédent multi destinataires n'est pas terminé. \nSi vous continuez, il "
                                    "sera perdu. \nVoulez vous continuer ?"));
            // The letters of unknown outcome not shown yet, by number.
            const QString informatif = repondeur.boites().at(0).texteInformatif;
            QCOMPARE(informatif.contains(QStringLiteral("Numéro 1\n")), etat != int(Batch::SUSPENDU));
        }
        QCOMPARE(m_destinataire->getDestinataires().size(), oui ? 0 : 3);
        QCOMPARE(etatLotEnregistre(), oui ? int(Batch::PAS_COMMENCE) : etat);
    }

    // The second recipient lacks its postal code (line 3 of the file): the
    // box names the line, the wizard goes back to the recipients and the
    // import runs again; the list stays the page's and no batch is made.
    void lotListeInvalide()
    {
        ouvrir();
        importer(listeEntreprises(QStringLiteral("invalide.csv"), true));
        m_destinataire->setNiveauService(Enveloppe::RECOMMANDE_AR);
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Ok"));
        repondreImport(repondeur, QString(), QMessageBox::Yes);
        accepter(fichierTest(QStringLiteral("lettre.pdf")));
        QVERIFY(repondeur.boites().size() >= 2);
        const RepondeurModal::Boite avertissement = repondeur.boites().at(0);
        QCOMPARE(avertissement.icone, QMessageBox::Warning);
        QCOMPARE(avertissement.boutons, QStringList{QStringLiteral("Ok")});
        QCOMPARE(avertissement.texte,
                 QStringLiteral("Erreur dans le format du fichier .csv\nVotre destinataire n'est pas valide aux lignes "
                                "suivantes :\n\n3\n\nLes champs obligatoires sont :\ncivilité, nom ou entreprise, "
                                "adresse, code postal, commune, email et téléphone principal\n\nLes téléphones sont "
                                "sur 10 chiffres\nLes emails sont au format user@example.com\nLe code postal est sur "
                                "5 chiffres"));
        QCOMPARE(repondeur.boites().at(1).classe, QStringLiteral("DialogImport"));
        QCOMPARE(m_wizard->currentId(), 0);
        QVERIFY(m_wizard->windowState() & Qt::WindowMaximized);
        m_wizard->hide();
        QCOMPARE(m_destinataire->getDestinataires().size(), 3);
        QVERIFY(!QFile::exists(cheminLot()));
    }

    // The batch cannot be made (the letter vanished): the error reaches the
    // caller and the recipients stay the page's.
    void lotEchecCreation()
    {
        ouvrir();
        importer(listeEntreprises(QStringLiteral("valide.csv")));
        const QString lettre = fichierTest(QStringLiteral("lettre.pdf"));
        m_composition->setDocumentPrincipal(lettre);
        QFile::remove(lettre);
        const std::unique_ptr<ExceptionsQuorvane> erreur =
            capturerException([&] { Trel::instance()->creerEnvoiMultiDestinataires(m_wizard); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), int(CodeErreur::FICHIER_ABSENT));
        QCOMPARE(m_destinataire->getDestinataires().size(), 3);
        QVERIFY(!QFile::exists(cheminLot()));
    }
};

int testerWizardComposer(int argc, char** argv)
{
    TestWizardComposer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WizardComposer.moc"
