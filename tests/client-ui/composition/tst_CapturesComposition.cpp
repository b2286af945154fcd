// Pictures of the compose widgets for a person to look at, written when
// QUORVANE_CAPTURES names a folder:
//   QUORVANE_CAPTURES=/tmp/captures QT_QPA_PLATFORM=offscreen build/bin/tst_WidgetsComposition
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "DialogOptionsPapier.h"
#include "ModeEnvoiPapier.h"
#include "ModuleMetaDonnees.h"
#include "OptionsLettreT.h"
#include "OptionsNiveauDeService.h"
#include "PanelDestinataire.h"
#include "PanelSelecteurPiecesJointes.h"
#include "SelecteurFichier.h"
#include "SelecteurRepertoire.h"
#include "Trel.h"
#include "WizardComposer.h"
#include "PageComposition.h"
#include "PageDestinataire.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeFichier.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTableView>
#include <QTranslator>
#include <QVBoxLayout>
#include <QTest>

#include <tuple>

using namespace SupportComposition;

// Each slot puts one widget in a chosen state, shows it and passes it to capturer. The class is
// run by testerCapturesComposition through QTest::qExec.
class TestCapturesComposition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips every slot of the class, so without the variable no widget
        // is built.
        if (qEnvironmentVariableIsEmpty("QUORVANE_CAPTURES"))
            QSKIP("QUORVANE_CAPTURES non defini");
    }

    void panelDestinataire()
    {
        PanelDestinataire panel;
        // Emptied first so only the values set below appear.
        panel.vider();
        const Ui::PanelDestinataireClass ui = panel.getUi();
        // click() emits the button's clicked and toggled signals, as a user's press would, rather
        // than only setting the state.
        ui.radioButtonPro->click();
        // The asterisk labels are shown directly rather than through the panel's own state.
        ui.labelEtoileEmail->show();
        ui.labelEtoileTelPrincipal->show();
        ui.comboBoxCiviliteDestinataire->setCurrentIndex(2);
        ui.lineEditNom->setText(QStringLiteral("Martin"));
        ui.lineEditPrenom->setText(QStringLiteral("Éloïse"));
        ui.lineEditEntreprise->setText(QStringLiteral("Lilas & Cie"));
        ui.lineEditAdresseL1->setText(QStringLiteral("3 rue des Lilas"));
        ui.lineEditCodePostal->setText(QStringLiteral("75011"));
        ui.lineEditCommune->setText(QStringLiteral("Paris"));
        ui.lineEditEMail->setText(QStringLiteral("eloise@exemple"));
        ui.lineEditTelPrincipal->setText(QStringLiteral("01 23 45 67 89"));
        ui.lineEditFax->setText(QStringLiteral("12345"));
        panel.show();
        capturer(&panel, QStringLiteral("panel-destinataire"));
        // A second picture of the same data after the secondary fields are hidden.
        panel.masquerChampsSecondaires();
        capturer(&panel, QStringLiteral("panel-destinataire-invite"));
    }

    void options()
    {
        QWidget page;
        auto* colonne = new QVBoxLayout(&page);
        auto* fichier = new SelecteurFichier(&page);
        fichier->setChemin(QStringLiteral("/home/eloise/Documents/mise en demeure.pdf"));
        auto* repertoire = new SelecteurRepertoire(&page);
        repertoire->setChemin(QStringLiteral("/home/eloise/Courriers/sorties"));
        auto* niveau = new OptionsNiveauDeService(&page);
        niveau->setNiveauService(40);
        auto* papier = new ModeEnvoiPapier(&page);
        papier->setModeEnvoiPapier(8, 7);
        // The subscriber is logged in with the right given before OptionsLettreT is built, so the
        // widget is created under that session.
        connecterAbonne(true);
        auto* lettreT = new OptionsLettreT(&page);
        lettreT->initialiser(QDate(2025, 3, 1));
        lettreT->setLettreT(true);
        // The display is refreshed only after the values are set.
        lettreT->majAffichage();
        // The widgets are stacked in this order. As children of page, they are deleted with it at
        // the end of the slot.
        for (QWidget* w : std::initializer_list<QWidget*>{fichier, repertoire, niveau, papier, lettreT})
            colonne->addWidget(w);
        // A fixed size keeps the picture's dimensions the same from run to run.
        page.resize(480, 330);
        page.show();
        capturer(&page, QStringLiteral("selecteurs-et-options"));
    }

    void dialogOptionsPapier()
    {
        DialogOptionsPapier dialogue;
        dialogue.getUi().widgetOptionsPapier->setOptions(1, 0, 3);
        dialogue.show();
        capturer(&dialogue, QStringLiteral("options-impression"));
    }

    void metaDonneesEtPiecesJointes()
    {
        ModuleMetaDonnees meta;
        meta.setTitre(QStringLiteral("Mise en demeure"));
        meta.getUi().lineEditAuteur->setText(QStringLiteral("Éloïse Martin"));
        meta.getUi().plainTextEditDescription->setPlainText(QStringLiteral("Relance du loyer de mars."));
        meta.setDate(QDateTime(QDate(2025, 3, 1), QTime(10, 30)));
        meta.show();
        capturer(&meta, QStringLiteral("metadonnees"));

        // The temporary folder lives under the test data home and is removed when racine leaves
        // scope, after the picture is taken.
        QTemporaryDir racine(dossier().home() + QStringLiteral("/captures-XXXXXX"));
        PanelSelecteurPiecesJointes pj;
        pj.initialiser();
        // The three files differ in name and size: one with a space (2048 bytes), one with
        // markup-like text (the default 7-byte content), and one with no extension (empty).
        pj.getModele()->ajouterFichiers({ecrireFichier(racine.filePath(QStringLiteral("annexe 1.pdf")), QByteArray(2048, 'x')),
                                         ecrireFichier(racine.filePath(QStringLiteral("<b>facture.pdf"))),
                                         ecrireFichier(racine.filePath(QStringLiteral("LISEZMOI")), QByteArray())});
        pj.show();
        capturer(&pj, QStringLiteral("pieces-jointes"));
    }

    // The compose wizard's two pages, opened maximised on a 1366 x 768 and an
    // 800 x 600 screen, registered with acknowledgement chosen (its tallest
    // recipient page); the README shows the first page's two pictures.
    void wizardComposer()
    {
        connecterAbonne(true);
        // Batch mode and strong identification are turned on for this account, on top of the right
        // given by connecterAbonne.
        for (const QString& cle : {ClesConfiguration::COMPTE_MODE_BATCH, ClesConfiguration::COMPTE_IDENTIFICATION_FORTE})
            ConfigurationQuorvane::setParametre(cle, QStringLiteral("true"), CONFIGURATION_ABONNE);
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        // Three private contacts sharing a street and postal code are added to the session's
        // contact list, so the recipient table has rows to select.
        for (const auto& [prenom, nom, commune] : {std::tuple{"Éloïse", "Martin", "Paris"},
                                                   std::tuple{"Jean", "Dupont", "Lyon"},
                                                   std::tuple{"Ana", "Şahin", "Grenoble"}}) {
            auto* contact = new Destinataire();
            contact->setType(Profil::PARTICULIER);
            contact->setPrenom(QString::fromUtf8(prenom));
            contact->setNom(QString::fromUtf8(nom));
            contact->setAdresseL1(QStringLiteral("3 rue des Lilas"));
            contact->setCp(QStringLiteral("75011"));
            contact->setCommune(QString::fromUtf8(commune));
            carnet->ajouterContact(contact);
        }
        QTemporaryDir racine(dossier().home() + QStringLiteral("/captures-XXXXXX"));
        // Qt's buttons in French, as the programs load them.
        QTranslator traducteur;
        // If the French catalogue is not found, load returns false, nothing is installed, and the
        // buttons keep their default texts.
        if (traducteur.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&traducteur);
        WizardComposer wizard;
        wizard.initialiser();
        wizard.setWindowModality(Qt::NonModal);
        // The Ui struct holds widget pointers, so this copy still acts on the live page.
        const Ui::WizardComposerPageDestinataireClass ui = wizard.getPageDestinataire()->getUi();
        wizard.getPageDestinataire()->setNiveauService(40);
        ui.radioButtonQualifie->setChecked(true);
        // Selects the second contact row.
        ui.tableViewContacts->selectRow(1);
        wizard.showMaximized();
        // restart brings the wizard back to its first page on each pass, so both sizes start from
        // the recipient page.
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT}) {
            wizard.restart();
            ControleEcran::verifier(&wizard, ecran);
            capturer(&wizard, QStringLiteral("wizard-composer-") + ControleEcran::nom(ecran));
            // On the composition page, the main document is set and on_editionDocPrincipal is
            // called, so the page reacts as it does to an edit before the attachment is added.
            wizard.next();
            wizard.getPageComposition()->setDocumentPrincipal(
                ecrireFichier(racine.filePath(QStringLiteral("Relance loyer mars.pdf")), QByteArray(3000, 'x')));
            wizard.getPageComposition()->on_editionDocPrincipal();
            wizard.getPageComposition()->getUi().widgetSelecteurPiecesJointes->getModele()->ajouterFichiers(
                {ecrireFichier(racine.filePath(QStringLiteral("quittance.pdf")), QByteArray(2048, 'x'))});
            ControleEcran::verifier(&wizard, ecran);
            capturer(&wizard, QStringLiteral("wizard-composer-composition-") + ControleEcran::nom(ecran));
        }
        // The translator is removed before it goes out of scope, so later code runs with the
        // default texts.
        wizard.hide();
        QCoreApplication::removeTranslator(&traducteur);
    }
};

// Entry point called by the shared test program. It returns QTest's result, which is 0 when every
// slot passes or is skipped.
int testerCapturesComposition(int argc, char** argv)
{
    TestCapturesComposition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CapturesComposition.moc"
