// The contact import dialog: its form, the automatic and manual links of the
// columns (the similarity examples, a header that suits two fields,
// duplicate headers, the last header linked, the captions), the reader chosen
// by the suffix, the separators, then the import run: blank rows, categories,
// civilities, the saved mapping of a sub-group and its separators, the box
// shown only when the dialog is, and a coded error inside a slot.
#include "SupportContacts.h"
#include "SupportEcrans.h"

#include "RouteContactsWeb.h"

#include "DialogImport.h"
#include "Trel.h"

#include "contacts/FichierContactCSV.h"
#include "contacts/FichierContactXLS.h"
#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QFileDialog>
#include <QListWidget>
#include <QTest>

#include <memory>

using namespace SupportContacts;

namespace
{
// Gathers the text of every item in list order, hidden items included. Tests can then check that
// duplicate headers stay separate entries and that linked headers are still present.
QStringList textesListe(const QListWidget* liste)
{
    QStringList textes;
    for (int i = 0; i < liste->count(); ++i)
        textes << liste->item(i)->text();
    return textes;
}

// Keeps only the items that are not hidden. A linked header is hidden rather than removed (see
// entetesEnDouble), so this gives the headers still free to link.
QStringList lignesVisibles(const QListWidget* liste)
{
    QStringList textes;
    for (int i = 0; i < liste->count(); ++i) {
        if (!liste->item(i)->isHidden())
            textes << liste->item(i)->text();
    }
    return textes;
}

// The style sheet a field carries once it is linked automatically. An unlinked field or a freed
// field has an empty style sheet, as similarite and dernierEnteteLie compare.
const QString SURLIGNAGE = QStringLiteral("background-color: #ffff99");
} // namespace

// Each private slot is a Qt test, and each _data slot feeds it rows. init runs before every test
// and cleanup after it, so each test starts with a new dialog, a new responder and its own folder.
class TestDialogImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<RepondeurModal> m_repondeur;
    // Reset in cleanup before the responder, so the dialog is gone before the object that answers
    // its modal windows.
    std::unique_ptr<DialogImport> m_dialogue;
    // The folder given by dossierTest for "import"; fichier writes every test file under it.
    QString m_dossier;
    // A copy of the dialog's form taken in init. Its widget pointers belong to m_dialogue only, so
    // tests that build a second dialog read that dialog's getUi instead.
    Ui::DialogImportClass ui;

    // Once the dialog is shown: the file detected with "|" as separator,
    // every field linked automatically, then OK; Cancel when the dialog is
    // still open after it (the user gives up).
    void detecterLierEtValider(DialogImport& dialogue, const QString& chemin)
    {
        // The lambda runs later, once the modal dialog appears. It holds the dialog by reference,
        // so the dialog must outlive its exec call, and it copies the path.
        m_repondeur->agir([&dialogue, chemin](QWidget*) {
            const Ui::DialogImportClass f = dialogue.getUi();
            // The file is set before the refresh because detection reads the chosen file. Without
            // one the header list stays empty (detecterSansFichier).
            dialogue.setFichier(chemin);
            // Typing in this field checks the "Autre" radio button, as autreSeparateurVide shows.
            // The file is therefore split on "|".
            f.lineEditSeparateur->setText(QStringLiteral("|"));
            f.pushButtonRafraichirEntetes->click();
            // "Tout associer" needs detected headers. Clicked on an empty list it only raises a
            // warning box (toutAssocierSansEntetes).
            f.pushButtonMatchTransfert->click();
            // OK closes the dialog when the import brings contacts. When it brings none the dialog
            // stays open (importSansContact), and the Cancel below ends exec with Rejected.
            f.buttonBox->button(QDialogButtonBox::Ok)->click();
            if (dialogue.isVisible())
                f.buttonBox->button(QDialogButtonBox::Cancel)->click();
        });
    }

    // Writes the bytes to a file of that name in the test folder and returns what ecrireFichier
    // returns, which the tests use as the path.
    QString fichier(const QString& nom, const QByteArray& contenu) { return ecrireFichier(m_dossier + u'/' + nom, contenu); }

    // The file selected and its header detected with the saved names.
    void detecter(const QString& chemin)
    {
        m_dialogue->setFichier(chemin);
        // Detection uses the names saved in the settings, the ones initialiser loaded.
        ui.pushButtonRafraichirEntetes->click();
    }

    // The header row linked to the field, or -1 when none is. getLiens is indexed by the field's
    // integer value, one entry per field (16 in dernierEnteteLie).
    int lien(ChampImport champ) const { return m_dialogue->getLiens().at(int(champ)); }

private Q_SLOTS:
    void init()
    {
        // The subscriber is connected before the dialog reads its settings. erreurCodeeDansUnSlot
        // reconnects in the same way after breaking it.
        connecterAbonne();
        m_repondeur = std::make_unique<RepondeurModal>();
        // The progress window is ignored, so boites() records only the message boxes.
        // importSansAffichage expects that list to stay empty.
        m_repondeur->ignorer(QStringLiteral("DialogProgression"));
        m_dossier = dossierTest(QStringLiteral("import"));
        // An empty sub-group is the address book's own import, whose keys are saved without a
        // prefix (clesSansSousGroupe).
        m_dialogue = std::make_unique<DialogImport>(nullptr, contacts(), QString());
        // initialiser loads the saved names and separator into the form, as retourRemetLaLegende
        // and separateurSauve check.
        m_dialogue->initialiser();
        ui = m_dialogue->getUi();
    }

    void cleanup()
    {
        m_dialogue.reset();
        m_repondeur.reset();
    }

    // The first opening, at the layout's size, frame and all on the screen
    // (it opened with its texts cut and scroll bars the first time).
    void premiereOuverture_data()
    {
        QTest::addColumn<QSize>("ecran");
        // Two rows, one per screen size, each named after that size.
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            QTest::newRow(qPrintable(ControleEcran::nom(ecran))) << ecran;
    }

    void premiereOuverture()
    {
        // The grand flag is passed as the expectation that no scrolling is needed; the small
        // screen is allowed to scroll.
        QFETCH(QSize, ecran);
        // The whole mapping area without scrolling where the screen has room
        // for it; only a small screen scrolls.
        const bool grand = ecran == ControleEcran::GRAND;
        // Shown without exec: it stays open while it is measured.
        m_repondeur->ignorer(QStringLiteral("DialogImport"));
        // The problems from the first opening are collected first. The cut texts and the
        // screenshot are checked only on the large screen.
        QStringList problemes = ControleEcran::premiereOuverture(m_dialogue.get(), ecran, grand);
        if (grand) {
            problemes << ControleEcran::textesCoupes(m_dialogue.get());
            capturer(m_dialogue.get(), QStringLiteral("premiere-ouverture-import-1366x768"));
        }
        // The dialog was shown without exec, so it is hidden here before the verdict, in case the
        // check stops the test.
        m_dialogue->hide();
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
    }

    void formulaire()
    {
        QCOMPARE(m_dialogue->objectName(), QStringLiteral("DialogImportClass"));
        QCOMPARE(m_dialogue->windowTitle(), QStringLiteral("Importer un carnet d'adresses"));
        QCOMPARE(m_dialogue->windowModality(), Qt::ApplicationModal);
        // The expected size is the layout's fixed size, in pixels.
        QCOMPARE(m_dialogue->size(), QSize(741, 642));
        QVERIFY(ui.radioButtonSeparateurPointVirgule->isChecked());
        QCOMPARE(ui.lineEditSeparateur->maxLength(), 1);
        QCOMPARE(ui.listWidgetHeaders->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(ui.lineEditCodePostal->text(), QStringLiteral("cp"));
        QCOMPARE(ui.lineEditCategorie->text(), QStringLiteral("particulier / professionnel"));
        QCOMPARE(ui.pushButtonTransfertCP->text(), QStringLiteral("<--"));
        QCOMPARE(ui.pushButtonRetourEMail->text(), QStringLiteral("-->"));
        QVERIFY(ui.pushButtonAideSeparateur->toolTip().contains(QStringLiteral("Séparateur de colonnes")));
        QVERIFY(ui.pushButtonAideCorrespondance->toolTip().contains(QStringLiteral("Tout associer")));
        QVERIFY(ui.labelFixeSelection->text().contains(QStringLiteral("Sélectionner le fichier à importer")));

        // The file dialog offers CSV, then Excel, then any file.
        QStringList filtres;
        // This answers the file dialog opened by "Parcourir". It records the filters and rejects
        // the dialog, so no file is chosen.
        m_repondeur->agir([&](QWidget* fenetre) {
            auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
            QVERIFY(dialogue);
            filtres = dialogue->nameFilters();
            dialogue->reject();
        });
        ui.widgetSelecteur->getUi().pushButtonParcourir->click();
        QCOMPARE(filtres, (QStringList{QStringLiteral("Fichier CSV (*.csv)"), QStringLiteral("Fichier Excel (*.xls)"),
                                       QStringLiteral("Autres CSV (*.*)")}));

        // Another model than the address book's: a recipient list.
        ModelListeContact autre;
        // The title and the selection label depend on the model. Any model other than the address
        // book gets the recipient texts.
        DialogImport destinataires(nullptr, &autre, QString());
        QCOMPARE(destinataires.windowTitle(), QStringLiteral("Importer un fichier de destinataires"));
        QCOMPARE(destinataires.getUi().labelFixeSelection->text(),
                 QStringLiteral("Sélection du fichier de destinataires à importer (format CSV)"));
        // The screenshot is taken of the default dialog, not of the recipient one.
        capturer(m_dialogue.get(), QStringLiteral("DialogImport"));
    }

    // The mapping on a 1366 x 768 and an 800 x 600 screen, with its own
    // captions and with a file's long column names: it fits, every control
    // within reach (the mapping scrolls at 800 x 600), each field shows its
    // whole text ("particulier / professionnel" showed "particul").
    void tailleEcran_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<bool>("fichier");
        // Four rows: each screen size, once with the field captions and once with a file's long
        // column names.
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            for (bool fichier : {false, true})
                QTest::addRow("%s, %s", qPrintable(ControleEcran::nom(ecran)), fichier ? "en-tetes du fichier" : "legendes")
                    << ecran << fichier;
    }

    void tailleEcran()
    {
        QFETCH(QSize, ecran);
        QFETCH(bool, fichier);
        if (fichier) {
            // Long header names are pushed into the fields, with the category first, which is why
            // lineEditCategorie then shows "Categorie du destinataire".
            m_dialogue->on_updateItems(QString(), QStringLiteral("Categorie du destinataire"),
                                       QStringLiteral("Civilite"), QStringLiteral("Nom de famille"),
                                       QStringLiteral("Prenom usuel"), QStringLiteral("Raison sociale de l'entreprise"),
                                       QStringLiteral("Fonction"), QStringLiteral("Adresse ligne 1"),
                                       QStringLiteral("Adresse ligne 2"), QStringLiteral("Complement du nom"),
                                       QStringLiteral("Complement d'adresse (batiment)"), QStringLiteral("Code postal"),
                                       QStringLiteral("Commune"), QStringLiteral("Adresse electronique"),
                                       QStringLiteral("Telephone principal"), QStringLiteral("Telephone secondaire"),
                                       QStringLiteral("Telecopie"));
        }
        QCOMPARE(ui.lineEditCategorie->text(),
                 fichier ? QStringLiteral("Categorie du destinataire") : QStringLiteral("particulier / professionnel"));
        // Scrolling is refused only on the large screen, as in premiereOuverture.
        const QStringList problemes = ControleEcran::verifier(m_dialogue.get(), ecran, ecran == ControleEcran::GRAND);
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
        // No text may be cut in any row, whatever the screen size.
        QCOMPARE(ControleEcran::textesCoupes(m_dialogue.get()), QStringList());
        m_dialogue->hide();
    }

    // --- Links -----------------------------------------------------------------

    void similarite_data()
    {
        // Each row holds a header, the field it should suit, and its expected score rounded to two
        // decimals. Nom (100), Adresse 2 (90), E-mail (83.33) and Adresse 1 (77.78) reach 70.
        // Fonction (50) and Code postal (18.18) do not.
        QTest::addColumn<QString>("entete");
        QTest::addColumn<int>("champ");
        QTest::addColumn<double>("score");
        QTest::newRow("Nom") << QStringLiteral("Nom") << int(ChampImport::Nom) << 100.0;
        QTest::newRow("E-mail") << QStringLiteral("E-mail") << int(ChampImport::Email) << 83.33;
        QTest::newRow("Adresse 1") << QStringLiteral("Adresse 1") << int(ChampImport::AdresseL1) << 77.78;
        QTest::newRow("Adresse 2") << QStringLiteral("Adresse 2") << int(ChampImport::AdresseL2) << 90.0;
        QTest::newRow("Fonction") << QStringLiteral("Fonction") << int(ChampImport::Fonction) << 50.0;
        QTest::newRow("Code postal") << QStringLiteral("Code postal") << int(ChampImport::CodePostal) << 18.18;
    }

    // The examples: the score, and a link of that field from 70 on.
    void similarite()
    {
        QFETCH(QString, entete);
        QFETCH(int, champ);
        QFETCH(double, score);
        // The field's current caption is kept as legende. It is the text the field must still show
        // when no link is made.
        QLineEdit* ligne = m_dialogue->getChamp(ChampImport(champ));
        const QString legende = ligne->text();
        // The score is on a 0–100 scale and is rounded to two decimals: 83.333 × 100 = 8333.3,
        // qRound gives 8333, and /100 gives 83.33.
        QCOMPARE(qRound(::similarite(cleComparaison(entete), cleComparaison(legende), false) * 100) / 100.0, score);

        // Beside a column that suits no field, the example's header alone.
        detecter(fichier(QStringLiteral("un.csv"), (QStringLiteral("Zzz;") + entete + QStringLiteral("\n")).toUtf8()));
        m_dialogue->associerAutomatiquement(ligne, ChampImport(champ));
        QCOMPARE(lien(ChampImport(champ)), score >= 70 ? 1 : -1);
        QCOMPARE(ligne->styleSheet(), score >= 70 ? SURLIGNAGE : QString());
        // A link replaces the caption with the header's text and highlights the field; below 70
        // the field is left as it was.
        QCOMPARE(ligne->text(), score >= 70 ? entete : legende);
    }

    // "Adresse" suits the first address line (100) and the second (70): the
    // first field in the order of "Tout associer" takes it.
    void enteteDeDeuxChamps()
    {
        detecter(fichier(QStringLiteral("adresse.csv"), "Adresse;Ville\n"));
        // "Ville" stays visible afterwards: no field takes it. "Adresse" goes to AdresseL1 only,
        // because a header that is already linked is hidden.
        ui.pushButtonMatchTransfert->click();
        QCOMPARE(lien(ChampImport::AdresseL1), 0);
        QCOMPARE(lien(ChampImport::AdresseL2), -1);
        // The second address line keeps its caption because it received no header.
        QCOMPARE(ui.lineEditAdresseL2->text(), QStringLiteral("adresse L2"));
        QCOMPARE(lignesVisibles(ui.listWidgetHeaders), QStringList{QStringLiteral("Ville")});
    }

    void entetesEnDouble()
    {
        detecter(fichier(QStringLiteral("doublons.csv"), "Nom;Nom;Prénom\n"));
        // Duplicate headers stay separate entries in the list, in file order.
        QCOMPARE(textesListe(ui.listWidgetHeaders), (QStringList{QStringLiteral("Nom"), QStringLiteral("Nom"), QStringLiteral("Prénom")}));
        ui.listWidgetHeaders->setCurrentRow(1);
        ui.pushButtonTransfertNom->click();
        QCOMPARE(lien(ChampImport::Nom), 1);
        // Only the linked item is hidden; the other "Nom" stays free.
        QVERIFY(ui.listWidgetHeaders->item(1)->isHidden());
        QVERIFY(!ui.listWidgetHeaders->item(0)->isHidden());
        // Linking the field again frees its former header.
        ui.listWidgetHeaders->setCurrentRow(0);
        // Relinking the same field to row 0 moves its link there and shows row 1 again.
        ui.pushButtonTransfertNom->click();
        QCOMPARE(lien(ChampImport::Nom), 0);
        QVERIFY(!ui.listWidgetHeaders->item(1)->isHidden());
    }

    void lecteurParSuffixe_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<bool>("classeur");
        QTest::addColumn<bool>("texte");
        // The suffix check ignores case: ".XLS" gets the workbook reader. ".xlsx" does not, and a
        // name with no suffix gets the text reader.
        QTest::newRow("xls en capitales") << QStringLiteral("contacts.XLS") << true << false;
        QTest::newRow("xlsx") << QStringLiteral("contacts.xlsx") << false << false;
        QTest::newRow("sans suffixe") << QStringLiteral("contacts") << false << true;
    }

    void lecteurParSuffixe()
    {
        QFETCH(QString, nom);
        QFETCH(bool, classeur);
        QFETCH(bool, texte);
        // The xls and xlsx rows both use the workbook bytes. In the xlsx row the text reader gets
        // them, so its headers are not checked.
        const QByteArray octets = texte ? QByteArrayLiteral("Nom;Prénom\nMartin;Zoé\n") : RouteContactsWeb::contenu(QStringLiteral("contacts.xls"));
        QVERIFY(!octets.isEmpty());
        detecter(fichier(nom, octets));
        FichierContact* lecteur = m_dialogue->getFichierContact();
        QVERIFY(lecteur);
        QCOMPARE(dynamic_cast<FichierContactXLS*>(lecteur) != nullptr, classeur);
        QCOMPARE(dynamic_cast<FichierContactCSV*>(lecteur) != nullptr, !classeur);
        // In the sample workbook "Nom" is the fourth header (index 3).
        if (classeur)
            QCOMPARE(textesListe(ui.listWidgetHeaders).value(3), QStringLiteral("Nom"));
        else if (texte)
            QCOMPARE(textesListe(ui.listWidgetHeaders), (QStringList{QStringLiteral("Nom"), QStringLiteral("Prénom")}));
    }

    // "Autre" with nothing typed: no separator, which the reader takes as ";".
    void autreSeparateurVide()
    {
        // Typing checks "Autre"; clearing the text afterwards leaves that radio checked with no
        // character.
        ui.lineEditSeparateur->setText(QStringLiteral("x"));
        QVERIFY(ui.radioButtonSeparateurAutre->isChecked());
        ui.lineEditSeparateur->clear();
        detecter(fichier(QStringLiteral("pv.csv"), "Nom;Prénom;Ville\n"));
        QCOMPARE(m_dialogue->getSeparateur(), QString());
        // Three headers show that the reader fell back to ";".
        QCOMPARE(ui.listWidgetHeaders->count(), 3);
    }

    void separateurs_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QByteArray>("contenu");
        QTest::newRow("virgule") << QStringLiteral("radioButtonSeparateurVirgule") << QByteArray("Nom,Ville\n");
        QTest::newRow("tabulation") << QStringLiteral("radioButtonSeparateurTab") << QByteArray("Nom\tVille\n");
        QTest::newRow("espace") << QStringLiteral("radioButtonSeparateurEspace") << QByteArray("Nom Ville\n");
    }

    void separateurs()
    {
        QFETCH(QString, radio);
        QFETCH(QByteArray, contenu);
        // The radio button is found by its object name, the one given in the row.
        m_dialogue->findChild<QRadioButton*>(radio)->setChecked(true);
        detecter(fichier(QStringLiteral("sep.csv"), contenu));
        QCOMPARE(textesListe(ui.listWidgetHeaders), (QStringList{QStringLiteral("Nom"), QStringLiteral("Ville")}));
    }

    // After the last visible header is linked nothing is selected and "<--"
    // does nothing; "-->" frees a header, which becomes the current row, and
    // gives the field its caption back.
    void dernierEnteteLie()
    {
        // The two names suit no field, so only manual links are made.
        detecter(fichier(QStringLiteral("deux.csv"), "Zzz;Yyy\n"));
        ui.listWidgetHeaders->setCurrentRow(0);
        ui.pushButtonTransfertNom->click();
        // Linking row 0 hides it and moves the current row to the next visible header, row 1.
        QCOMPARE(ui.listWidgetHeaders->currentRow(), 1);
        // The Prénom button takes the current row, row 1, which was the last visible header.
        ui.pushButtonTransfertPrenom->click();
        QCOMPARE(lien(ChampImport::Prenom), 1);
        QCOMPARE(ui.lineEditPrenom->text(), QStringLiteral("Yyy"));
        QVERIFY(ui.listWidgetHeaders->selectedItems().isEmpty());
        // With nothing selected this click links nothing, and Commune keeps its caption.
        ui.pushButtonTransfertCommune->click();
        QCOMPARE(lien(ChampImport::Commune), -1);
        QCOMPARE(ui.lineEditCommune->text(), QStringLiteral("commune"));

        ui.pushButtonRetourNom->click();
        QCOMPARE(lien(ChampImport::Nom), -1);
        QCOMPARE(ui.lineEditNom->text(), QStringLiteral("nom"));
        QCOMPARE(ui.lineEditNom->styleSheet(), QString());
        // The freed header, row 0, becomes current and selected again.
        QCOMPARE(ui.listWidgetHeaders->currentRow(), 0);
        QCOMPARE(ui.listWidgetHeaders->selectedItems().size(), 1);
        // "-->" on a field that is not linked changes no link.
        ui.pushButtonRetourFax->click();
        // The only entry that is not -1 is Prenom's, at index 2, linked to row 1.
        QCOMPARE(m_dialogue->getLiens(), (QList<int>{-1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    }

    // A saved name stands in the field until "-->" gives the caption back.
    void retourRemetLaLegende()
    {
        // The name is saved before initialiser is called again, so the form reloads it from the
        // settings.
        ConfigurationQuorvane::setParametre(ClesConfiguration::CONTACTS_NOM, QStringLiteral("Nom de famille"), CONFIGURATION_ABONNE);
        m_dialogue->initialiser();
        QCOMPARE(ui.lineEditNom->text(), QStringLiteral("Nom de famille"));
        ui.pushButtonRetourNom->click();
        QCOMPARE(ui.lineEditNom->text(), QStringLiteral("nom"));
    }

    void toutAssocierSansEntetes()
    {
        ui.pushButtonMatchTransfert->click();
        // One warning box, with no details text.
        QCOMPARE(m_repondeur->boites().size(), 1);
        const RepondeurModal::Boite boite = m_repondeur->boites().first();
        QCOMPARE(boite.titre, QStringLiteral("Liste d'entêtes vide"));
        QCOMPARE(boite.texte, QStringLiteral("La liste d'entêtes est vide.\nVeuillez sélectionner un fichier puis détecter "
                                             "les en-têtes de colonnes."));
        QCOMPARE(boite.icone, QMessageBox::Warning);
        QCOMPARE(boite.details, QString());
    }

    void detecterSansFichier()
    {
        ui.pushButtonRafraichirEntetes->click();
        QCOMPARE(ui.listWidgetHeaders->count(), 0);
        // With no file, no reader is created and no box appears.
        QVERIFY(!m_dialogue->getFichierContact());
        QVERIFY(m_repondeur->boites().isEmpty());
    }

    void fichierIllisible()
    {
        const QString absent = m_dossier + QStringLiteral("/absent.csv");
        // The path points to a file that was never written, so opening it fails.
        detecter(absent);
        QVERIFY(!m_dialogue->getFichierContact());
        QCOMPARE(ui.listWidgetHeaders->count(), 0);
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Sélection d'un fichier"));
        // The box text includes the full path of the failing file.
        QCOMPARE(m_repondeur->boites().first().texte, QStringLiteral("L'ouverture du fichier %1 a échoué.").arg(absent));
    }

    // --- Import run --------------------------------------------------------------

    // Driven without being shown (as the files loaded at start are): the
    // progress only, no "import réussi" box; the blank row is left out.
    void importSansAffichage()
    {
        // This first call reads the traces already logged, so the later call returns only the
        // lines of this import.
        nouvellesTraces();
        // Four lines: the header, two contacts, the blank ";;" row, then a third contact. Two
        // contacts result, in file order, so Dupont is contact 1.
        const QString chemin = fichier(QStringLiteral("trois.csv"), "Nom;Prénom;Ville\nMartin;Zoé;Paris\n;;\nDupont;Noël;Lyon\n");
        // Each pair maps a field's key name to a header of the file.
        importerFichierDynamique(*m_dialogue, chemin, nomsMapping({{QStringLiteral("Nom"), QStringLiteral("Nom")},
                                                                   {QStringLiteral("Prenom"), QStringLiteral("Prénom")},
                                                                   {QStringLiteral("Commune"), QStringLiteral("Ville")}}));
        QCOMPARE(contacts()->rowCount(), 2);
        QCOMPARE(contacts()->getContact(1)->getCommune(), QStringLiteral("Lyon"));
        QCOMPARE(contacts()->getContact(0)->getPrenom(), QStringLiteral("Zoé"));
        QVERIFY(nouvellesTraces().contains(QStringLiteral("2 contacts chargés depuis le fichier ") + chemin));
        QVERIFY(m_repondeur->boites().isEmpty());
        // The reader is released once the import ends, and the dialog ends as accepted.
        QVERIFY(!m_dialogue->getFichierContact());
        QCOMPARE(m_dialogue->result(), int(QDialog::Accepted));
    }

    void categories_data()
    {
        QTest::addColumn<QString>("cellule");
        QTest::addColumn<int>("type");
        // "pro", "Prof." and "professionnel" in any case give type 1. Any other text, including an
        // empty cell, gives type 2, even though each row names the company "Acme".
        QTest::newRow("pro") << QStringLiteral("pro") << 1;
        QTest::newRow("Prof.") << QStringLiteral("Prof.") << 1;
        QTest::newRow("PROFESSIONNEL") << QStringLiteral("PROFESSIONNEL") << 1;
        QTest::newRow("professionnel") << QStringLiteral("professionnel") << 1;
        QTest::newRow("particulier") << QStringLiteral("particulier") << 2;
        QTest::newRow("autre texte") << QStringLiteral("entreprise") << 2;
        QTest::newRow("vide") << QString() << 2;
    }

    // With a category column, its cell decides, whatever the company.
    void categories()
    {
        QFETCH(QString, cellule);
        QFETCH(int, type);
        const QString chemin = fichier(QStringLiteral("categorie.csv"),
                                       (QStringLiteral("Catégorie;Nom;Entreprise\n") + cellule + QStringLiteral(";Martin;Acme\n")).toUtf8());
        importerFichierDynamique(*m_dialogue, chemin, nomsMapping({{QStringLiteral("Categorie"), QStringLiteral("Catégorie")},
                                                                   {QStringLiteral("Nom"), QStringLiteral("Nom")},
                                                                   {QStringLiteral("Entreprise"), QStringLiteral("Entreprise")}}));
        QCOMPARE(contacts()->rowCount(), 1);
        QCOMPARE(contacts()->getContact(0)->getType(), type);
    }

    // Without one, a company or a function makes a professional; the
    // civility is trimmed first; an over-long cell is cut by its field.
    void sansColonneCategorie()
    {
        // 120 characters, cut to the 100 the name field keeps.
        const QString longue = QString(120, u'x');
        // Rows: "  Mme  " with no company or function expects type 2 and civility 2. " m. " with
        // Acme expects type 1 and civility 1. Durand with a function expects type 1. The last row
        // carries the long name.
        const QString chemin = fichier(QStringLiteral("sans.csv"),
                                       (QStringLiteral("Civilité;Nom;Entreprise;Fonction\n  Mme  ;Martin;;\n m. ;Dupont;Acme;\n;Durand;;Achats\n;")
                                        + longue + QStringLiteral(";;\n")).toUtf8());
        importerFichierDynamique(*m_dialogue, chemin, nomsMapping({{QStringLiteral("Civilite"), QStringLiteral("Civilité")},
                                                                   {QStringLiteral("Nom"), QStringLiteral("Nom")},
                                                                   {QStringLiteral("Entreprise"), QStringLiteral("Entreprise")},
                                                                   {QStringLiteral("Fonction"), QStringLiteral("Fonction")}}));
        QCOMPARE(contacts()->rowCount(), 4);
        QCOMPARE(contacts()->getContact(0)->getType(), 2);
        QCOMPARE(contacts()->getContact(0)->getCivilite(), 2);
        QCOMPARE(contacts()->getContact(1)->getType(), 1);
        QCOMPARE(contacts()->getContact(1)->getCivilite(), 1);
        QCOMPARE(contacts()->getContact(2)->getType(), 1);
        QCOMPARE(contacts()->getContact(3)->getNom(), QString(100, u'x'));
    }

    // Shown and accepted: the box, and the mapping kept under the sub-group.
    void importAfficheEtClesDuSousGroupe()
    {
        // With sub-group "2", every key is saved under the prefix "2/".
        DialogImport dialogue(nullptr, contacts(), QStringLiteral("2"));
        dialogue.initialiser();
        const QString chemin = fichier(QStringLiteral("affiche.csv"), "Nom|Prénom|Ville\nMartin|Zoé|Paris\n");
        // The actions are queued before exec, and exec blocks until they close the dialog.
        detecterLierEtValider(dialogue, chemin);
        QCOMPARE(dialogue.exec(), int(QDialog::Accepted));
        // The success box is the second one recorded.
        QVERIFY(m_repondeur->attendre(2));
        const RepondeurModal::Boite boite = m_repondeur->boites().at(1);
        QCOMPARE(boite.titre, QStringLiteral("import réussi"));
        QCOMPARE(boite.texte, QStringLiteral("1 contacts importés depuis le fichier ") + chemin);
        QCOMPARE(contacts()->rowCount(), 1);

        // There are 18 keys: one per field (16), plus the file path and the separator, in sorted
        // order.
        const QStringList attendues = {
            QStringLiteral("2/AdresseL1"),  QStringLiteral("2/AdresseL2"),       QStringLiteral("2/Categorie"),
            QStringLiteral("2/Civilite"),   QStringLiteral("2/CodePostal"),      QStringLiteral("2/Commune"),
            QStringLiteral("2/ComplementAdresse"), QStringLiteral("2/ComplementNom"), QStringLiteral("2/Email"),
            QStringLiteral("2/Entreprise"), QStringLiteral("2/Fax"),             QStringLiteral("2/Fichier_contacts_dynamique"),
            QStringLiteral("2/Fonction"),   QStringLiteral("2/Nom"),             QStringLiteral("2/Prenom"),
            QStringLiteral("2/Separateur"), QStringLiteral("2/TelPrincipal"),    QStringLiteral("2/TelSecondaire")};
        QCOMPARE(clesContacts(), attendues);
        const auto lire = [](const QString& cle) {
            return ConfigurationQuorvane::getParametreSousGroupe(cle, QStringLiteral("2"), CONFIGURATION_ABONNE);
        };
        QCOMPARE(lire(ClesConfiguration::CONTACTS_FICHIER_CONTACTS_DYNAMIQUE), chemin);
        QCOMPARE(lire(ClesConfiguration::CONTACTS_PRENOM), QStringLiteral("Prénom"));
        QCOMPARE(lire(ClesConfiguration::CONTACTS_SEPARATEUR), QStringLiteral("|"));
        // Ville was linked to no field, so Commune saves its caption rather than a header.
        QCOMPARE(lire(ClesConfiguration::CONTACTS_COMMUNE), QStringLiteral("commune"));
    }

    // An import that brings no contact is told as the failure it is, never
    // as "import réussi" with 0 contacts (mended): no column of the file
    // linked to a field leaves the dialog open for the links, nothing
    // imported nor saved; columns linked but blank on every row say so, and
    // (mended: the dialog closed on them) leave it open the same way.
    void importSansContact_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("resultat");
        // A file whose headers suit no field gets no links from "Tout associer".
        QTest::newRow("aucune colonne liée")
            << QByteArray("Code|Montant\nA1|12\nB2|7\n")
            << QStringLiteral("Aucun contact n'a été importé : aucune colonne du fichier %1 ne correspond à un champ "
                              "de contact.\nFaites correspondre au moins une colonne à un champ, puis recommencez.")
            << int(QDialog::Rejected);
        // "Nom" and "Ville" can be linked, but every data row is empty.
        QTest::newRow("colonnes liées vides")
            << QByteArray("Nom|Ville\n|\n|\n")
            << QStringLiteral("Aucun contact n'a été importé : les colonnes choisies sont vides à chaque ligne du "
                              "fichier %1.")
            << int(QDialog::Rejected);
    }

    void importSansContact()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(QString, texte);
        QFETCH(int, resultat);
        // Sub-group "3" is used. clesContacts being empty afterwards shows that nothing was saved
        // under any group.
        DialogImport dialogue(nullptr, contacts(), QStringLiteral("3"));
        dialogue.initialiser();
        const QString chemin = fichier(QStringLiteral("sans-contact.csv"), contenu);
        detecterLierEtValider(dialogue, chemin);
        // exec returns Rejected because the Cancel click closed the dialog that the failed import
        // left open.
        QCOMPARE(dialogue.exec(), resultat);
        QVERIFY(m_repondeur->attendre(2));
        QCOMPARE(m_repondeur->boites().size(), 2);
        const RepondeurModal::Boite boite = m_repondeur->boites().at(1);
        QCOMPARE(boite.titre, QStringLiteral("Import des contacts"));
        QCOMPARE(boite.texte, texte.arg(chemin));
        QCOMPARE(boite.icone, QMessageBox::Warning);
        QCOMPARE(contacts()->rowCount(), 0);
        QVERIFY(clesContacts().isEmpty());
    }

    // The address book's own import keeps the same keys without sub-group.
    void clesSansSousGroupe()
    {
        const QString chemin = fichier(QStringLiteral("carnet.csv"), "Nom;Ville\nMartin;Paris\n");
        detecter(chemin);
        // Nothing is linked by hand: "Tout associer" makes every link before OK.
        ui.pushButtonMatchTransfert->click();
        ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        // The same 18 keys as with a sub-group, without a prefix.
        QCOMPARE(clesContacts().size(), 18);
        QVERIFY(clesContacts().contains(QStringLiteral("Fichier_contacts_dynamique")));
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::CONTACTS_NOM, CONFIGURATION_ABONNE), QStringLiteral("Nom"));
    }

    void okSansFichier()
    {
        // OK with no file: a box, a rejected result, and nothing saved.
        ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().texte,
                 QStringLiteral("Le fichier à importer est absent.\nVeuillez sélectionner un fichier puis détecter les en-têtes de colonnes."));
        QCOMPARE(m_dialogue->result(), int(QDialog::Rejected));
        QVERIFY(clesContacts().isEmpty());
    }

    // The separator and the names, saved as UTF-8, come back as they were.
    void separateurSauve_data()
    {
        QTest::addColumn<QString>("separateur");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("autre");
        // Each row gives the separator, the radio button expected after reloading, and the text
        // expected in the "Autre" field. That text is empty for the separators that have their own
        // button.
        QTest::newRow("barre") << QStringLiteral("|") << QStringLiteral("radioButtonSeparateurAutre") << QStringLiteral("|");
        QTest::newRow("paragraphe") << QStringLiteral("§") << QStringLiteral("radioButtonSeparateurAutre") << QStringLiteral("§");
        QTest::newRow("tabulation") << QStringLiteral("\t") << QStringLiteral("radioButtonSeparateurTab") << QString();
        QTest::newRow("virgule") << QStringLiteral(",") << QStringLiteral("radioButtonSeparateurVirgule") << QString();
        QTest::newRow("espace") << QStringLiteral(" ") << QStringLiteral("radioButtonSeparateurEspace") << QString();
        QTest::newRow("point-virgule") << QStringLiteral(";") << QStringLiteral("radioButtonSeparateurPointVirgule") << QString();
    }

    void separateurSauve()
    {
        QFETCH(QString, separateur);
        QFETCH(QString, radio);
        QFETCH(QString, autre);
        const QString chemin = fichier(QStringLiteral("sauve.csv"),
                                       (QStringLiteral("Prénom") + separateur + QStringLiteral("Allée_Noël\nZoé") + separateur + QStringLiteral("x\n")).toUtf8());
        m_dialogue->setFichier(chemin);
        // An empty mapping with the row's separator loads the two headers.
        chargerEntetes(*m_dialogue, nomsMapping({}), separateur);
        ui.listWidgetHeaders->setCurrentRow(1);
        // Row 1 is linked by hand first, so "Tout associer" is left to place "Prénom" only.
        ui.pushButtonTransfertAdresseL1->click();
        ui.pushButtonMatchTransfert->click();
        ui.buttonBox->button(QDialogButtonBox::Ok)->click();

        DialogImport suivant(nullptr, contacts(), QString());
        // The semicolon is checked before initialiser, so a different radio checked afterwards can
        // only come from the saved setting.
        suivant.getUi().radioButtonSeparateurPointVirgule->setChecked(true);
        suivant.initialiser();
        QVERIFY(suivant.findChild<QRadioButton*>(radio)->isChecked());
        QCOMPARE(suivant.getUi().lineEditSeparateur->text(), autre);
        QCOMPARE(suivant.getUi().lineEditAdresseL1->text(), QStringLiteral("Allée_Noël"));
        QCOMPARE(suivant.getUi().lineEditPrenom->text(), QStringLiteral("Prénom"));
    }

    // A slot that meets a coded error shows it and returns: here the
    // subscriber's settings are closed (405) while "Détecter" reads them.
    void erreurCodeeDansUnSlot()
    {
        // The first detection succeeds while the settings are still readable.
        detecter(fichier(QStringLiteral("erreur.csv"), "Nom\n"));
        dossier().rechargerConfiguration();
        // The second click reaches the error; it raises one box titled "Erreur", whose text is the
        // message for that code.
        ui.pushButtonRafraichirEntetes->click();
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Erreur"));
        QCOMPARE(m_repondeur->boites().first().texte, ExceptionsQuorvane(CodeErreur::SERVICE_LOGIN).getMessage());
        // The subscriber is reconnected, as in init, so the settings are readable again after this
        // test.
        connecterAbonne();
    }
};

// Entry point for this test class: qExec runs every test slot with the given arguments and returns
// non-zero when any of them fails.
int testerDialogImport(int argc, char** argv)
{
    TestDialogImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DialogImport.moc"
