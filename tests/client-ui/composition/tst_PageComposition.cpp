// The composition page of the compose wizard: the size limit, the clash of
// the main document with an attachment, missing and empty files, a page
// whose documents cannot change, the main document chosen in the dialog
// (size, metadata date and title, folder), the print summary and the
// paper-print conditions.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "DialogOptionsPapier.h"
#include "ModuleMetaDonnees.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "PanelDestinataire.h"
#include "PanelSelecteurPiecesJointes.h"
#include "SelecteurFichier.h"
#include "WizardComposer.h"

#include "exchange/ModelListeFichier.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QSignalSpy>

#include <memory>

using namespace SupportComposition;

namespace
{
// Total size allowed for the main document plus its attachments when the account setting is
// absent, zero or not a number. The limiteTaille rows check exactly this value.
constexpr qint64 LIMITE_PAR_DEFAUT = 251658240; // 240 MiB

// Every file these tests write lives under the "composition/" subfolder of the shared test folder,
// so init can wipe them all in one call. An empty name gives that subfolder itself.
QString dossierTest(const QString& nom)
{
    return dossier().fichier(QStringLiteral("composition/") + nom);
}
} // namespace

// Each test slot gets a freshly initialised wizard from init. m_page and ui point into that
// wizard, so they must not be used after cleanup has destroyed it.
class TestPageComposition : public QObject
{
    Q_OBJECT

    std::unique_ptr<WizardComposer> m_wizard;
    // Owned by m_wizard, not by the test. It is cleared in cleanup so that it cannot outlive the
    // wizard it points into.
    PageComposition* m_page = nullptr;
    // A copy of the page's Ui struct. Its members are the pointers to the page's live widgets, so
    // clicking or reading through it acts on the page itself.
    Ui::WizardComposerPageCompositionClass ui;

    // The attachment list model behind the selector panel. Adding files straight to it fills the
    // page's attachments without going through a file dialog.
    ModelListeFichier* piecesJointes() const { return ui.widgetSelecteurPiecesJointes->getModele(); }

private Q_SLOTS:
    void init()
    {
        connecterAbonne(false);
        // Removes the files a previous test left behind, before the wizard is built. The
        // existence, emptiness and size checks then start from an empty folder.
        QDir(dossierTest(QString())).removeRecursively();
        m_wizard = std::make_unique<WizardComposer>();
        // The page and its Ui struct are fetched only after initialiser has run on the new wizard.
        m_wizard->initialiser();
        m_page = m_wizard->getPageComposition();
        ui = m_page->getUi();
    }

    void cleanup()
    {
        // Destroying the wizard destroys the page with it. The raw pointer is cleared so it cannot
        // dangle into the next test.
        m_wizard.reset();
        m_page = nullptr;
    }

    void formulaire()
    {
        QCOMPARE(m_page->objectName(), QStringLiteral("WizardComposerPageCompositionClass"));
        QCOMPARE(m_page->windowTitle(), QStringLiteral("WizardComposerPageComposition"));
        QCOMPARE(m_page->subTitle(), QStringLiteral("Étape 2 sur 2 : Composer le courrier"));
        QCOMPARE(ui.labelTaille->text(), QStringLiteral("Taille : -"));
        QCOMPARE(ui.pushButtonOptionsImpression->text(), QStringLiteral("Modifier les options d'impression…"));
        QCOMPARE(ui.labelConditionsPapier->text(),
                 QStringLiteral("<br/>Dans le cas de l'impression papier&nbsp;:<ul  style=\"margin-top:0;\"><li>&nbsp;"
                                "Les marges du document ne doivent pas être inférieures à 4 mm</li><li>&nbsp;Chaque "
                                "document ne doit pas dépasser 10 Mo</li><li>&nbsp;La mise en page doit être au "
                                "format A4</li><li>&nbsp;Les extensions supportées sont : DOC, DOCX, XLS, XLSX, PDF, "
                                "TIFF, JPEG</li><li>&nbsp;Les documents seront imprimés dans l'ordre d'apparition "
                                "d'insertion dans la liste des pièces jointes</li></ul>"));
        // A fresh page is complete with no main document chosen. The Next button's enabled state
        // therefore does not enforce a main document; validatePage does, as documentAbsent and
        // nonModifiable show.
        QVERIFY(m_page->isModifiable());
        QVERIFY(m_page->isComplete());
        // The chosen name reads as normal text in the line that takes no typing.
        const QLineEdit* ligne = ui.widgetSelectionFichier->getUi().lineEditFichier;
        QVERIFY(!ligne->isEnabled());
        QCOMPARE(ligne->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::black));
        QCOMPARE(ligne->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    }

    void limiteTaille_data()
    {
        QTest::addColumn<QString>("reglage");
        QTest::addColumn<qint64>("principal");
        QTest::addColumn<qint64>("pieceJointe");
        QTest::addColumn<bool>("accepte");
        // Three settings the page must treat as no configured limit: absent (a null QString, which
        // the test turns into a deletion of the key), "0", and text that is not a number. Each
        // falls back to LIMITE_PAR_DEFAUT.
        for (const QString& reglage : {QString(), QStringLiteral("0"), QStringLiteral("abc")}) {
            // Row names need a C string. The null setting has no text of its own, so it is named
            // "absent".
            const QByteArray nom = reglage.isNull() ? QByteArray("absent") : reglage.toUtf8();
            // LIMITE_PAR_DEFAUT - 100 plus 100 equals the limit exactly and passes. Plus 101 is
            // one byte over and is refused. So the limit is inclusive and applies to the sum of
            // the main document and the attachment.
            QTest::addRow("%s, 240 Mio juste", nom.constData()) << reglage << LIMITE_PAR_DEFAUT - 100 << qint64(100)
                                                                << true;
            QTest::addRow("%s, un octet de trop", nom.constData())
                << reglage << LIMITE_PAR_DEFAUT - 100 << qint64(101) << false;
        }
        // With the setting at "1000": 600 + 400 = 1000 is accepted, while 600 + 401 = 1001 is
        // refused with the size box.
        QTest::newRow("1000, 600 + 400") << QStringLiteral("1000") << qint64(600) << qint64(400) << true;
        QTest::newRow("1000, 600 + 401") << QStringLiteral("1000") << qint64(600) << qint64(401) << false;
    }

    void limiteTaille()
    {
        QFETCH(QString, reglage);
        QFETCH(qint64, principal);
        QFETCH(qint64, pieceJointe);
        QFETCH(bool, accepte);
        // The absent row deletes the key instead of writing a value. Every other row writes its
        // text as the subscriber setting.
        if (reglage.isNull())
            ConfigurationQuorvane::deleteParametre(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS,
                                                   CONFIGURATION_ABONNE);
        else
            ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS, reglage,
                                                CONFIGURATION_ABONNE);
        // The row's two sizes go to two separate files. Only their sum is compared with the limit,
        // as the 600 + 400 rows show.
        m_page->setDocumentPrincipal(ecrireFichierTaille(dossierTest(QStringLiteral("lettre.pdf")), principal));
        piecesJointes()->ajouterFichiers({ecrireFichierTaille(dossierTest(QStringLiteral("annexe.pdf")), pieceJointe)});

        // Records the message boxes raised while it exists, so validatePage does not block the
        // test and the box count, title and text can be checked afterwards.
        RepondeurModal repondeur;
        QCOMPARE(m_page->validatePage(), accepte);
        QCOMPARE(repondeur.boites().size(), accepte ? 0 : 1);
        if (!accepte) {
            QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Problème de taille"));
            QCOMPARE(repondeur.boites().at(0).texte,
                     QStringLiteral("La taille de vos fichiers est trop importante.<br>Veuillez la diminuer."));
        }
        // The key is removed again after the checks, so a 1000-byte limit cannot leak into the
        // following tests.
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS,
                                               CONFIGURATION_ABONNE);
    }

    void conflitChemins_data()
    {
        QTest::addColumn<bool>("memeFichier");
        // Only the very same path counts as a clash. The same file name in another folder passes,
        // as the second row expects.
        QTest::newRow("meme fichier") << true;
        QTest::newRow("meme nom, autre dossier") << false;
    }

    // The main document also among the attachments: the warning names it
    // by its full path and the main document is emptied (the size stays).
    void conflitChemins()
    {
        QFETCH(bool, memeFichier);
        // The 2048 bytes give the size label a non-empty text. That text must survive the clash
        // unchanged.
        const QString lettre = ecrireFichier(dossierTest(QStringLiteral("a/lettre.pdf")), QByteArray(2048, 'x'));
        const QString homonyme = ecrireFichier(dossierTest(QStringLiteral("b/lettre.pdf")));
        // The attachment is listed before the main document is set, so the clash is found by
        // validatePage, not when the file is chosen.
        piecesJointes()->ajouterFichiers({memeFichier ? lettre : homonyme});
        m_page->setDocumentPrincipal(lettre);
        // Running the edit handler fills the size label. Its text is saved here so the end of the
        // test can prove that validatePage leaves it alone.
        m_page->on_editionDocPrincipal();
        const QString taille = ui.labelTaille->text();
        QVERIFY(!taille.isEmpty());

        RepondeurModal repondeur;
        // The page refuses only in the same-file row. The other row passes with no box at all.
        QCOMPARE(m_page->validatePage(), !memeFichier);
        QCOMPARE(repondeur.boites().size(), memeFichier ? 1 : 0);
        if (memeFichier) {
            QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Quorvane"));
            QCOMPARE(repondeur.boites().at(0).icone, QMessageBox::Warning);
            QCOMPARE(repondeur.boites().at(0).texte,
                     QStringLiteral("<p>Le document  principal doit avoir un nom différent des pièces jointes.</p>"
                                    "<p>Fichiers non ajoutés: <ul><li>%1</li></ul></p>")
                         .arg(lettre));
            // The clash clears both the stored path and the line edit that shows its name.
            QCOMPARE(m_page->getCheminDocumentPrincipal(), QString());
            QCOMPARE(ui.widgetSelectionFichier->getUi().lineEditFichier->text(), QString());
        } else {
            QCOMPARE(m_page->getCheminDocumentPrincipal(), lettre);
        }
        QCOMPARE(ui.labelTaille->text(), taille);
    }

    void piecesJointesAbsentes()
    {
        m_page->setDocumentPrincipal(ecrireFichier(dossierTest(QStringLiteral("lettre.pdf"))));
        const QString premiere = ecrireFichier(dossierTest(QStringLiteral("premiere.pdf")));
        const QString presente = ecrireFichier(dossierTest(QStringLiteral("presente.pdf")));
        const QString seconde = ecrireFichier(dossierTest(QStringLiteral("seconde.pdf")));
        // presente is listed first, so premiere is the first missing file in list order.
        piecesJointes()->ajouterFichiers({presente, premiere, seconde});
        QFile::remove(premiere);
        QFile::remove(seconde);

        RepondeurModal repondeur;
        QVERIFY(!m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Erreur"));
        QCOMPARE(repondeur.boites().at(0).icone, QMessageBox::Critical);
        // Only premiere is named. The check stops at the first missing attachment, so seconde
        // never appears and a single box is raised.
        QCOMPARE(repondeur.boites().at(0).texte,
                 QStringLiteral("La pièce jointe ") + premiere
                     + QStringLiteral(" n'existe pas.\n\nPour continuer, veuillez la supprimer de la liste des pièces "
                                      "jointes."));
        // The missing entries stay in the list, in their original order. The user has to remove
        // them.
        QCOMPARE(m_page->getPiecesJointes(), (QStringList{presente, premiere, seconde}));
    }

    void documentAbsent()
    {
        const QString lettre = ecrireFichier(dossierTest(QStringLiteral("lettre.pdf")));
        m_page->setDocumentPrincipal(lettre);
        // Deleted after being set, so the page holds the path of a file that is gone when Next is
        // pressed.
        QFile::remove(lettre);
        RepondeurModal repondeur;
        QVERIFY(!m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).texte,
                 QStringLiteral("Le fichier défini comme document principal n'existe pas."));
    }

    void fichierVide_data()
    {
        QTest::addColumn<bool>("principalVide");
        QTest::addColumn<QString>("texte");
        // The main-document text has no placeholder. In the attachment row, %1 is filled with the
        // attachment's path by the test.
        QTest::newRow("document principal") << true
                                            << QStringLiteral("Le fichier défini comme document principal est vide.");
        QTest::newRow("piece jointe") << false << QStringLiteral(
            "La pièce jointe %1 est vide.\n\nPour continuer, veuillez la supprimer de la liste des pièces jointes.");
    }

    // A mended fault: an empty file passed these checks, and the letter then
    // failed to build after the wizard had closed, losing the composition.
    // It is refused here, and the page keeps what the user chose.
    void fichierVide()
    {
        QFETCH(bool, principalVide);
        QFETCH(QString, texte);
        // In each row exactly one of the two files is empty and the other has content, so the
        // single box can only be about the empty one.
        const QString lettre = ecrireFichier(dossierTest(QStringLiteral("lettre.pdf")),
                                             principalVide ? QByteArray() : QByteArray("%PDF"));
        const QString annexe = ecrireFichier(dossierTest(QStringLiteral("annexe.pdf")),
                                             principalVide ? QByteArray("annexe") : QByteArray());
        m_page->setDocumentPrincipal(lettre);
        piecesJointes()->ajouterFichiers({annexe});
        RepondeurModal repondeur;
        QVERIFY(!m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Erreur"));
        // QString::arg is applied only in the attachment row, where the text carries the %1
        // placeholder.
        QCOMPARE(repondeur.boites().at(0).texte, principalVide ? texte : texte.arg(annexe));
        QCOMPARE(m_page->getCheminDocumentPrincipal(), lettre);
        QCOMPARE(m_page->getPiecesJointes(), QStringList{annexe});
    }

    // Documents that cannot change: only a main document is asked for.
    void nonModifiable()
    {
        m_page->setModifiable(false);
        QVERIFY(!ui.widgetSelecteurPiecesJointes->isEnabled());
        QVERIFY(!ui.widgetSelectionFichier->getUi().pushButtonParcourir->isEnabled());
        RepondeurModal repondeur;
        // With no main document, Next is refused even on a page whose documents cannot change.
        QVERIFY(!m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().at(0).titre, QStringLiteral("Erreur"));
        QCOMPARE(repondeur.boites().at(0).texte, QStringLiteral("Vous devez choisir le document principal."));

        // Neither path exists on disk. With modifiable off, validatePage still passes and raises
        // no new box, so the count stays at one.
        m_page->setDocumentPrincipal(dossierTest(QStringLiteral("disparue.pdf")));
        piecesJointes()->ajouterFichiers({dossierTest(QStringLiteral("absente.pdf"))});
        QVERIFY(m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 1);

        // Back to modifiable, the same missing files now fail validation and add a second box.
        m_page->setModifiable(true);
        QVERIFY(ui.widgetSelecteurPiecesJointes->isEnabled());
        QVERIFY(!m_page->validatePage());
        QCOMPARE(repondeur.boites().size(), 2);
    }

    void choixDocumentPrincipal_data()
    {
        QTest::addColumn<int>("taille");
        QTest::addColumn<QString>("titreSaisi");
        QTest::addColumn<QString>("texteTaille");
        QTest::addColumn<QString>("titre");
        // 2048 bytes are shown as "2,00 Ko": 2048 / 1024 with two decimals and a comma. An empty
        // title becomes the file name without its last extension, so rapport.final.pdf gives
        // rapport.final.
        QTest::newRow("2048 octets, titre vide") << 2048 << QString() << QStringLiteral("Taille: 2,00 Ko")
                                                 << QStringLiteral("rapport.final");
        // An empty file leaves the size label with no text. A title the user already typed is kept
        // rather than replaced by the file name.
        QTest::newRow("vide, titre saisi") << 0 << QStringLiteral("Mon titre") << QString()
                                           << QStringLiteral("Mon titre");
    }

    // Through the file dialog: the size, the metadata date (the file's
    // modification time) and title, and the folder reported.
    void choixDocumentPrincipal()
    {
        QFETCH(int, taille);
        QFETCH(QString, titreSaisi);
        QFETCH(QString, texteTaille);
        QFETCH(QString, titre);
        const QString chemin =
            ecrireFichier(dossierTest(QStringLiteral("choix/rapport.final.pdf")), QByteArray(taille, 'x'));
        // A fixed modification time, so the metadata date can be compared exactly.
        const QDateTime modification(QDate(2024, 3, 5), QTime(10, 20));
        {
            // The QFile is closed at the end of this block, before the dialog picks the file.
            QFile fichier(chemin);
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            QVERIFY(fichier.setFileTime(modification, QFileDevice::FileModificationTime));
        }
        ModuleMetaDonnees* meta = m_page->getModuleMetaDonnees();
        meta->setTitre(titreSaisi);
        // Spies on the signal that reports the folder of the chosen main document.
        QSignalSpy dossierCourrier(m_page, &PageComposition::pathCourrierModifie);

        RepondeurModal repondeur;
        // The next file dialog is answered with this path.
        repondeur.repondreFichier(chemin);
        ui.widgetSelectionFichier->getUi().pushButtonParcourir->click();
        // QTRY_COMPARE keeps processing events until the dialog's answer has been applied to the
        // page.
        QTRY_COMPARE(m_page->getCheminDocumentPrincipal(), chemin);
        QCOMPARE(ui.labelTaille->text(), texteTaille);
        QCOMPARE(meta->getTitre(), titre);
        QCOMPARE(meta->getUi().dateTimeEdit->dateTime(), modification);
        QCOMPARE(dossierCourrier.size(), 1);
        // Compared as QDir objects, so differences in how the folder string is written do not make
        // the check fail.
        QCOMPARE(QDir(dossierCourrier.at(0).at(0).toString()), QFileInfo(chemin).dir());
        // An attachment of the same name is refused by the panel from now on.
        QCOMPARE(ui.widgetSelectionFichier->getUi().lineEditFichier->text(), QStringLiteral("rapport.final.pdf"));
    }

    // Attachments added from a folder move the next main-document dialog there.
    void dossierPiecesJointes()
    {
        QSignalSpy dossierPJ(m_page, &PageComposition::pathPieceJointeModifie);
        const QString annexe = ecrireFichier(dossierTest(QStringLiteral("annexes/annexe.pdf")));
        RepondeurModal repondeur;
        // The add-attachment dialog is answered with annexe.
        repondeur.repondreFichier(annexe);
        QString dossierDialogue;
        // This action records the starting folder of the dialog it receives and cancels it. "?"
        // marks a window that was not a file dialog.
        repondeur.agir([&dossierDialogue](QWidget* fenetre) {
            auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
            dossierDialogue = dialogue ? dialogue->directory().absolutePath() : QStringLiteral("?");
            if (dialogue)
                dialogue->reject();
        });
        ui.widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ->click();
        // Waits for the attachment-folder signal that adding the file raises.
        QTRY_COMPARE(dossierPJ.size(), 1);
        QCOMPARE(m_page->getPiecesJointes(), QStringList{annexe});
        ui.widgetSelectionFichier->getUi().pushButtonParcourir->click();
        QTRY_VERIFY(!dossierDialogue.isEmpty());
        // The main-document dialog opens in the folder of the attachment just added.
        QCOMPARE(dossierDialogue, QFileInfo(annexe).absolutePath());
        // The cancelled dialog leaves no main document set.
        QCOMPARE(m_page->getCheminDocumentPrincipal(), QString());
    }

    void resumeImpression_data()
    {
        QTest::addColumn<int>("duplex");
        QTest::addColumn<int>("couleur");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("texte");
        // The opening of the HTML list that every expected summary shares.
        const QString debut = QStringLiteral("<ul style=\"margin: 0 0 0 0.5em; -qt-list-indent: 0;\"><li>&nbsp;");
        // Values 0, 0, 0 give "Noir & blanc" and "Recto". The list is followed by an empty
        // paragraph instead of an envelope item.
        QTest::newRow("recto noir, non force") << 0 << 0 << 0
                                               << debut + QStringLiteral("Noir & blanc</li><li>&nbsp;Recto</li></ul><p></p>");
        // Values 1, 1, 3 give "Couleur", "Recto Verso" and a third item, "Grande enveloppe", with
        // no trailing paragraph.
        QTest::newRow("recto verso couleur, grande enveloppe")
            << 1 << 1 << 3
            << debut + QStringLiteral("Couleur</li><li>&nbsp;Recto Verso</li><li>&nbsp;Grande enveloppe</li></ul>");
        // A small envelope of an edited letter reads like "not forced".
        QTest::newRow("petite enveloppe") << 0 << 1 << 2
                                          << debut + QStringLiteral("Couleur</li><li>&nbsp;Recto</li></ul><p></p>");
    }

    void resumeImpression()
    {
        QFETCH(int, duplex);
        QFETCH(int, couleur);
        QFETCH(int, format);
        QFETCH(QString, texte);
        // The envelope only carries the three values into the options dialog.
        Enveloppe enveloppe(nullptr);
        enveloppe.getInfosCourrierHybride()->copier(InfosCourrierHybride(duplex, couleur, format));
        // setOptions loads the dialog. afficherOptionsPapier then builds the summary label from
        // what the dialog holds.
        m_page->getDialogOptionsPapier()->setOptions(&enveloppe);
        m_page->afficherOptionsPapier();
        QCOMPARE(ui.labelOptionsPapier->text(), texte);
        // The returned object is owned and freed by the test. Its three values must match the row.
        const std::unique_ptr<InfosCourrierHybride> infos(m_page->getInfosCourrierHybride());
        QCOMPARE(infos->getModeDuplex(), duplex);
        QCOMPARE(infos->getImpressionCouleur(), couleur);
        QCOMPARE(infos->getTailleEnveloppe(), format);
        // The dialog cancelled: the summary stays.
        RepondeurModal repondeur;
        ui.pushButtonOptionsImpression->click();
        // The options dialog itself is recorded, even though it is not a message box.
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(ui.labelOptionsPapier->text(), texte);
    }

    void texteEtape_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QString>("texte");
        const QString debut = QStringLiteral("1. Veuillez sélectionner le document principal qui constituera le courrier");
        // Civility index 2 with the first and last name produces "Mme Éloïse Martin", the same
        // form that getNomDestinataire gives.
        QTest::newRow("un destinataire") << false << debut + QStringLiteral(" destiné à : Mme Éloïse Martin");
        QTest::newRow("multi destinataires") << true << debut + QStringLiteral(" destiné à vos destinataires");
    }

    void texteEtape()
    {
        QFETCH(bool, multi);
        QFETCH(QString, texte);
        // The step text is built from the recipient page's form, so the name has to be typed there
        // before initializePage runs.
        const Ui::PanelDestinataireClass formulaire =
            m_wizard->getPageDestinataire()->getUi().widgetInfosContainer->getUi();
        formulaire.comboBoxCiviliteDestinataire->setCurrentIndex(2);
        formulaire.lineEditPrenom->setText(QStringLiteral("Éloïse"));
        formulaire.lineEditNom->setText(QStringLiteral("Martin"));
        // In multi-recipient mode the name is replaced by a phrase about all recipients.
        m_wizard->setMultiDestinataires(multi);
        m_page->initializePage();
        QCOMPARE(ui.labelSelectionDocumentPrincipal->text(), texte);

        // Without a compose wizard the text stays bare.
        PageComposition seule;
        seule.initializePage();
        QCOMPARE(seule.getUi().labelSelectionDocumentPrincipal->text(),
                 QStringLiteral("1. Veuillez sélectionner le document principal qui constituera le courrier"));
    }

    // setPiecesJointes appends: a name already listed is refused.
    void piecesJointesAjoutees()
    {
        const QString lettre = ecrireFichier(dossierTest(QStringLiteral("lettre.pdf")));
        const QString b = ecrireFichier(dossierTest(QStringLiteral("b.pdf")));
        const QString autreA = ecrireFichier(dossierTest(QStringLiteral("autre/a.pdf")));
        // b is already in the list before the envelope is applied.
        piecesJointes()->ajouterFichiers({b});
        // The envelope lists autreA, then b. Its main document, lettre, is not among the
        // attachments.
        Enveloppe enveloppe(Enveloppe::SIMPLE, Enveloppe::LETTRE, nullptr, Destinataire(), lettre, {autreA, b},
                            MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
        m_page->setPiecesJointes(&enveloppe);
        // The existing b stays first and autreA is appended after it. The envelope's copy of b is
        // dropped as a duplicate name.
        QCOMPARE(m_page->getPiecesJointes(), (QStringList{b, autreA}));
    }
};

// Runs every slot of the class through QTest, passing the command line on. The result is QTest's
// count of failed tests, so zero means success.
int testerPageComposition(int argc, char** argv)
{
    TestPageComposition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PageComposition.moc"
