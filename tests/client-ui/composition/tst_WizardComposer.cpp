// The compose wizard: its form, a stored preparation loaded into both pages,
// Cancel putting back the kept documents and consent, a shared preparation
// shown disabled, the prepaid-return letter, acceptance creating, replacing
// or updating a preparation through the main window (the row selected), a
// coded error in Next or Finish, and the mass sending: its questions, the
// invalid list and the recipients' one owner.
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
#include "Trel.h"
#include "WizardComposer.h"

#include "CaptureException.h"
#include "exchange/Batch.h"
#include "exchange/ModelListeFichier.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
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

Destinataire eloise()
{
    Destinataire d;
    d.setType(Profil::PARTICULIER);
    d.setCivilite(Profil::MADAME);
    d.setPrenom(QStringLiteral("Éloïse"));
    d.setNom(QStringLiteral("Martin"));
    d.setAdresseL1(QStringLiteral("3 rue des Lilas"));
    d.setCp(QStringLiteral("75011"));
    d.setCommune(QStringLiteral("Paris"));
    d.setEmail(QStringLiteral("destinataire@exemple.fr"));
    d.setTelPrincipal(QStringLiteral("0123456789"));
    return d;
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
                     const QDateTime& dateValidite = QDateTime(), int niveauRetour = Enveloppe::SIMPLE)
{
    Preparation p;
    p.lettre = fichierTest(QStringLiteral("stock/lettre.pdf"));
    p.piecesJointes = {fichierTest(QStringLiteral("stock/annexe1.pdf")), fichierTest(QStringLiteral("stock/annexe2.pdf"))};
    MetaDonnees meta;
    meta.setTitre(QStringLiteral("Relance du 5 mars"));
    Session* session = Trel::getSession();
    auto* enveloppe = new Enveloppe(Enveloppe::RECOMMANDE, nature, session->getProfil(), eloise(), p.lettre,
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

    std::unique_ptr<WizardComposer> m_wizard;
    PageDestinataire* m_destinataire = nullptr;
    PageComposition* m_composition = nullptr;

    void ouvrir()
    {
        m_wizard = std::make_unique<WizardComposer>(Trel::instance());
        m_wizard->initialiser();
        // Shown again by the mass sending's invalid list: not modal here, so
        // that the responder answers only the boxes above it.
        m_wizard->setWindowModality(Qt::NonModal);
        m_destinataire = m_wizard->getPageDestinataire();
        m_composition = m_wizard->getPageComposition();
    }

    // What the sending tab does before loading a preparation to edit.
    void ouvrirPourModifier(Operation* operation)
    {
        ouvrir();
        Enveloppe* enveloppe = operation->getEnveloppe();
        if (operation->getDepuisFichiers()) {
            m_composition->setDocumentPrincipal(enveloppe->getDocument()->getCourrier()->getChemin());
            m_composition->setPiecesJointes(enveloppe);
            m_composition->sauverDocuments();
            m_composition->setModifiable(true);
            m_composition->getUi().widgetSelectionFichier->getUi().pushButtonParcourir->setEnabled(false);
        } else {
            m_composition->setModifiable(false);
        }
        m_wizard->chargerOperation(operation);
    }

    void remplirDestinataire(int niveau)
    {
        const Ui::WizardComposerPageDestinataireClass ui = m_destinataire->getUi();
        ui.widgetInfosContainer->setDestinataire(eloise());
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
        m_wizard.reset();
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
        ouvrirPourModifier(p.operation);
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
        ouvrirPourModifier(p.operation);
        QCheckBox* accord = m_destinataire->getUi().checkBoxRecommandeParticulier;
        QVERIFY(!accord->isChecked());
        ModelListeFichier* modele = m_composition->getUi().widgetSelecteurPiecesJointes->getModele();
        modele->ajouterFichiers({fichierTest(QStringLiteral("ajout.pdf"))});
        modele->supprimerFichier(0);
        accord->click();
        QVERIFY(accord->isChecked());

        QSignalSpy annule(m_wizard.get(), &WizardComposer::wizardAnnuler);
        m_wizard->reject();
        QCOMPARE(annule.size(), 1);
        QCOMPARE(annule.at(0).at(0).value<WizardComposer*>(), m_wizard.get());
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
        m_wizard->chargerOperation(p.operation);
        QVERIFY(!accord->isChecked());
        QCOMPARE(m_composition->getPiecesJointes(), p.piecesJointes);
    }

    void preparationPartagee()
    {
        const Preparation p = preparer();
        p.operation->setPartagee(true);
        ouvrirPourModifier(p.operation);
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
        ouvrirPourModifier(p.operation);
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
        QTest::addColumn<bool>("oui");
        QTest::newRow("Non") << false;
        QTest::newRow("Oui") << true;
    }

    // An unfinished mass sending: No keeps it and the list stays the page's
    // (a mended fault: the batch loaded for the question was not freed).
    void lotPrecedent()
    {
        QFETCH(bool, oui);
        Session* session = Trel::getSession();
        {
            Batch ancien(session);
            auto* liste = new QList<Destinataire*>{new Destinataire(eloise())};
            ancien.init(session, Enveloppe::SIMPLE, Enveloppe::LETTRE, liste, fichierTest(QStringLiteral("ancien.pdf")),
                        {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
        }
        {
            QFile lot(cheminLot());
            QVERIFY(lot.open(QIODevice::ReadWrite));
            QVERIFY(lot.seek(4));
            QDataStream flux(&lot);
            flux << qint32(Batch::SUSPENDU);
        }
        ouvrir();
        importer(listeEntreprises(QStringLiteral("valide.csv")));
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        appuyerStandard(repondeur, oui ? QMessageBox::Yes : QMessageBox::No);
        accepter(fichierTest(QStringLiteral("lettre.pdf")));
        // Yes: then the failed start's error (no operator here).
        QCOMPARE(repondeur.boites().size(), oui ? 2 : 1);
        QCOMPARE(repondeur.boites().at(0).icone, QMessageBox::Warning);
        QCOMPARE(repondeur.boites().at(0).texte,
                 QStringLiteral("Un envoi précédent multi destinataires n'est pas terminé. \nSi vous continuez, il "
                                "sera perdu. \nVoulez vous continuer ?"));
        QCOMPARE(m_destinataire->getDestinataires().size(), oui ? 0 : 3);
        QCOMPARE(etatLotEnregistre(), oui ? int(Batch::PAS_COMMENCE) : int(Batch::SUSPENDU));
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
            capturerException([&] { Trel::instance()->creerEnvoiMultiDestinataires(m_wizard.get()); });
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
