// The attachments panel: files added through its dialog (refusals of the
// main document's name and of names already listed, told in one box), the
// folder it reports and remembers, removals and moves with the selection that
// follows, and the buttons' states.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "PanelSelecteurPiecesJointes.h"

#include "exchange/ModelListeFichier.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>

#include <memory>

using namespace SupportComposition;

namespace
{
// Chooses the files in the multi-file dialog as a user types them.
void choisir(RepondeurModal& repondeur, const QStringList& chemins, QString* depart = nullptr,
             QStringList* filtres = nullptr)
{
    // Registers an action run on the next modal window. It checks the window is a multi-file
    // dialog, records its start folder and name filters when asked, then cancels on an empty list
    // or types every path quoted and space-joined into the name field, the form the field takes
    // for several files.
    repondeur.agir([=](QWidget* fenetre) {
        auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
        // A failure here returns from the lambda only; the file dialog is then left open.
        QVERIFY(dialogue);
        QCOMPARE(dialogue->fileMode(), QFileDialog::ExistingFiles);
        if (depart)
            *depart = dialogue->directory().absolutePath();
        if (filtres)
            *filtres = dialogue->nameFilters();
        // An empty list stands for a cancelled dialog, so the add runs with no files.
        if (chemins.isEmpty()) {
            dialogue->reject();
            return;
        }
        QStringList entre;
        for (const QString& c : chemins)
            entre << QLatin1Char('"') + c + QLatin1Char('"');
        dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(entre.join(QLatin1Char(' ')));
        // Calls accept at once, so the dialog takes the typed names as if Open had been pressed.
        QMetaObject::invokeMethod(dialogue, "accept", Qt::DirectConnection);
    });
}

// Keeps only file names: test files sit in per-test subfolders of a random root, so comparing
// names does not depend on that root.
QStringList noms(const ModelListeFichier* modele)
{
    QStringList liste;
    for (const QString& c : modele->getChemins())
        liste << QFileInfo(c).fileName();
    return liste;
}
} // namespace

// Each test gets a fresh temporary folder and a fresh panel; the temporary folder holds every file
// the dialog is asked to add.
class TestPanelSelecteurPiecesJointes : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_racine;
    std::unique_ptr<PanelSelecteurPiecesJointes> m_panel;
    Ui::PanelSelecteurPiecesJointesClass ui;

    // Creates the file under the temporary root through ecrireFichier and returns the path it
    // gives back.
    QString fichier(const QString& relatif) { return ecrireFichier(m_racine->filePath(relatif)); }
    // Absolute folder of a file under the root, compared with the folder the panel reports.
    QString dossierDe(const QString& relatif) const { return QFileInfo(m_racine->filePath(relatif)).absolutePath(); }

    // Runs one add, the dialog answered with `chemins` (empty: cancelled).
    QList<RepondeurModal::Boite> ajouter(const QStringList& chemins, QString* depart = nullptr,
                                         QStringList* filtres = nullptr)
    {
        // The responder is armed before the click, since the click opens the modal dialog and only
        // returns once it is closed.
        RepondeurModal repondeur;
        choisir(repondeur, chemins, depart, filtres);
        QTest::mouseClick(ui.pushButtonAjouterPJ, Qt::LeftButton);
        // Every box seen during the add, in order: first the file dialog, then a warning box if
        // files were refused; a size of 1 means nothing was refused.
        return repondeur.boites();
    }

    void selectionner(const QList<int>& lignes)
    {
        // Selection is cleared first, then each listed row is selected whole from its first cell;
        // an empty list leaves nothing selected.
        QItemSelectionModel* selection = ui.tableViewPiecesJointes->selectionModel();
        selection->clearSelection();
        for (int l : lignes)
            selection->select(m_panel->getModele()->index(l, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private Q_SLOTS:
    void init()
    {
        // QTemporaryDir replaces the XXXXXX with random characters, giving each test its own
        // folder.
        m_racine = std::make_unique<QTemporaryDir>(dossier().home() + QStringLiteral("/pj-XXXXXX"));
        QVERIFY(m_racine->isValid());
        m_panel = std::make_unique<PanelSelecteurPiecesJointes>();
        ui = m_panel->getUi();
        m_panel->initialiser();
        m_panel->show();
    }

    void cleanup()
    {
        m_panel.reset();
        // The panel is destroyed before the temporary folder, so its files are removed only once
        // the panel is gone.
        m_racine.reset();
    }

    void initialiser()
    {
        QCOMPARE(m_panel->objectName(), QStringLiteral("PanelSelecteurPiecesJointesClass"));
        QCOMPARE(m_panel->windowTitle(), QStringLiteral("PanelSelecteurPiecesJointes"));
        QCOMPARE(ui.tableViewPiecesJointes->model(), m_panel->getModele());
        // First column 145 wide, headers Nom and Taille, no vertical header and alternating rows.
        QCOMPARE(ui.tableViewPiecesJointes->columnWidth(0), 145);
        QCOMPARE(ui.tableViewPiecesJointes->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));
        QCOMPARE(ui.tableViewPiecesJointes->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Taille"));
        QVERIFY(ui.tableViewPiecesJointes->verticalHeader()->isHidden());
        QVERIFY(ui.tableViewPiecesJointes->alternatingRowColors());
        // At the start only the add button is enabled; removing and moving need a selection.
        QVERIFY(ui.pushButtonAjouterPJ->isEnabled());
        for (QPushButton* b : {ui.pushButtonSupprimerPJ, ui.pushButtonMonterPJ, ui.pushButtonDescendrePJ})
            QVERIFY(!b->isEnabled());
        // The arrows are the style's; the buttons have no text.
        QCOMPARE(ui.pushButtonMonterPJ->text(), QString());
        // The icon differs from a default QIcon, so the style's arrow has been set.
        QCOMPARE(ui.pushButtonMonterPJ->icon().cacheKey() == QIcon().cacheKey(), false);
        QVERIFY(!ui.pushButtonDescendrePJ->icon().isNull());
    }

    // The second of three files has a listed file's name: the first and the
    // third are appended and selected, the box names the second, and the
    // folder of the third is reported and remembered.
    void troisFichiersDontUnDoublon()
    {
        QSignalSpy dossierSignale(m_panel.get(), &PanelSelecteurPiecesJointes::pathPieceJointeModifie);
        // One file is listed first so a later file can clash with its name; one box means only the
        // dialog appeared.
        QVERIFY(ajouter({fichier(QStringLiteral("avant/annexe.pdf"))}).size() == 1);
        const QString a = fichier(QStringLiteral("un/a.pdf"));
        const QString doublon = fichier(QStringLiteral("deux/annexe.pdf"));
        const QString c = fichier(QStringLiteral("trois/c.pdf"));
        const QList<RepondeurModal::Boite> boites = ajouter({a, doublon, c});
        QCOMPARE(noms(m_panel->getModele()), (QStringList{"annexe.pdf", "a.pdf", "c.pdf"}));
        // After an add, the selection is the newly appended rows.
        QCOMPARE(m_panel->getLignesSelectionnees(), (QList<int>{1, 2}));
        QCOMPARE(boites.size(), 2);
        QCOMPARE(boites[1].classe, QStringLiteral("QMessageBox"));
        QCOMPARE(boites[1].titre, QStringLiteral("Quorvane"));
        QCOMPARE(boites[1].icone, QMessageBox::Warning);
        // The box lists the full path of each refused file, not only its name.
        QCOMPARE(boites[1].texte,
                 QStringLiteral("<p>Les pièces jointes doivent avoir des noms différents et être différentes du "
                                "document principal.</p><p>Fichiers non ajoutés: <ul><li>%1</li></ul></p>")
                     .arg(doublon));
        QCOMPARE(boites[1].boutons, QStringList{QStringLiteral("OK")});
        // One folder signal per add: the first from the earlier add, the last carrying the third
        // file's folder.
        QCOMPARE(dossierSignale.count(), 2);
        QCOMPARE(dossierSignale.last().first().toString(), dossierDe(QStringLiteral("trois/c.pdf")));
        // After the add the focus is on the list.
        QCOMPARE(m_panel->focusWidget(), ui.tableViewPiecesJointes);
        // The next dialog starts in that folder.
        QString depart;
        ajouter({}, &depart);
        QCOMPARE(depart, dossierDe(QStringLiteral("trois/c.pdf")));
    }

    void documentPrincipal_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<bool>("accepte");
        // The main document's name is compared whatever the folder, but with case: the same name
        // elsewhere is refused, a differently cased one accepted.
        QTest::newRow("meme nom, autre dossier") << "lettre.pdf" << false;
        QTest::newRow("casse differente") << "Lettre.pdf" << true;
        QTest::newRow("autre nom") << "annexe.pdf" << true;
    }

    void documentPrincipal()
    {
        QFETCH(QString, nom);
        QFETCH(bool, accepte);
        m_panel->setNomFichierCourrier(fichier(QStringLiteral("courrier/lettre.pdf")));
        const QList<RepondeurModal::Boite> boites = ajouter({fichier(QStringLiteral("pieces/") + nom)});
        QCOMPARE(m_panel->getModele()->rowCount(), accepte ? 1 : 0);
        // Two boxes means the warning box followed the dialog.
        QCOMPARE(boites.size(), accepte ? 1 : 2);
    }

    // Adding the very same path again is refused and the box names its full path.
    void memeFichierDeuxFois()
    {
        const QString annexe = fichier(QStringLiteral("annexe"));
        QCOMPARE(ajouter({annexe}).size(), 1);
        const QList<RepondeurModal::Boite> boites = ajouter({annexe});
        QCOMPARE(m_panel->getModele()->rowCount(), 1);
        QCOMPARE(boites.size(), 2);
        QVERIFY(boites[1].texte.contains(QStringLiteral("<li>") + annexe + QStringLiteral("</li>")));
    }

    // Everything refused: all named, the selection as it was, the folder
    // kept and reported unchanged.
    void toutRefuse()
    {
        const QString x = fichier(QStringLiteral("liste/x.pdf"));
        const QString y = fichier(QStringLiteral("liste/y.pdf"));
        ajouter({x, y});
        selectionner({0});
        // The main document is set after x and y are listed, so only the new files are compared
        // with it.
        m_panel->setNomFichierCourrier(fichier(QStringLiteral("courrier/lettre.pdf")));
        QSignalSpy dossierSignale(m_panel.get(), &PanelSelecteurPiecesJointes::pathPieceJointeModifie);
        const QString autreY = fichier(QStringLiteral("ailleurs/y.pdf"));
        const QString lettre = fichier(QStringLiteral("ailleurs/lettre.pdf"));
        // One file shares a listed name from another folder, the other the main document's name,
        // so both are refused.
        const QList<RepondeurModal::Boite> boites = ajouter({autreY, lettre});
        QCOMPARE(boites.size(), 2);
        // Refused paths are listed in the order they were chosen.
        QVERIFY(boites[1].texte.contains(QStringLiteral("<ul><li>%1</li><li>%2</li></ul>").arg(autreY, lettre)));
        QCOMPARE(m_panel->getLignesSelectionnees(), QList<int>{0});
        QCOMPARE(m_panel->getModele()->rowCount(), 2);
        // A single emission, carrying the main document's folder, not the folder of the refused
        // files.
        QCOMPARE(dossierSignale.count(), 1);
        QCOMPARE(dossierSignale.first().first().toString(), dossierDe(QStringLiteral("courrier/lettre.pdf")));
    }

    // A file name is the user's text: the box shows it, never as markup.
    void nomEnTexteBrut()
    {
        // The file name contains markup characters and an entity, as a user could type.
        const QString balise = fichier(QStringLiteral("<b>gras &amp; co.pdf"));
        ajouter({balise});
        const QList<RepondeurModal::Boite> boites = ajouter({balise});
        QCOMPARE(boites.size(), 2);
        QVERIFY2(boites[1].texte.contains(balise.toHtmlEscaped()), qPrintable(boites[1].texte));
        // The ampersand of the name is escaped again, so the entity text shows as typed.
        QVERIFY(boites[1].texte.contains(QStringLiteral("&lt;b&gt;gras &amp;amp; co.pdf")));
        QVERIFY(!boites[1].texte.contains(QStringLiteral("<b>gras")));
    }

    // "*" lists every file: one without a dot is offered and added.
    void filtreSansPoint()
    {
        QStringList filtres;
        ajouter({fichier(QStringLiteral("LISEZMOI"))}, nullptr, &filtres);
        // The only filter is "*", so files without an extension are offered.
        QCOMPARE(filtres, QStringList{QStringLiteral("*")});
        QCOMPARE(noms(m_panel->getModele()), QStringList{QStringLiteral("LISEZMOI")});
    }

    void departDialogue_data()
    {
        QTest::addColumn<QString>("repertoire"); // "" none, "disparu", else relative
        QTest::addColumn<QString>("attendu");    // "documents" or relative
        QTest::newRow("aucun") << "" << "documents";
        QTest::newRow("disparu") << "disparu" << "documents";
        QTest::newRow("existant") << "depart" << "depart";
    }

    void departDialogue()
    {
        QFETCH(QString, repertoire);
        QFETCH(QString, attendu);
        // Only the existing case creates its folder; the vanished one is set but never exists, so
        // the dialog falls back to the documents folder.
        if (repertoire == QLatin1String("depart"))
            QDir().mkpath(m_racine->filePath(repertoire));
        if (!repertoire.isEmpty())
            m_panel->setRepertoire(m_racine->filePath(repertoire));
        QSignalSpy dossierSignale(m_panel.get(), &PanelSelecteurPiecesJointes::pathPieceJointeModifie);
        QString depart;
        const QList<RepondeurModal::Boite> boites = ajouter({}, &depart);
        // The first box is the file dialog, recognised by its title.
        QCOMPARE(boites.first().titre, QStringLiteral("Sélection de pièces-jointes"));
        QCOMPARE(depart, attendu == QLatin1String("documents") ? dossierDocuments() : m_racine->filePath(attendu));
        // A cancelled add reports no folder.
        QCOMPARE(dossierSignale.count(), 0);
    }

    void documentPrincipalDonneLeDepart()
    {
        // With no folder remembered, the dialog starts in the main document's folder.
        m_panel->setNomFichierCourrier(fichier(QStringLiteral("courrier/lettre.pdf")));
        QString depart;
        ajouter({}, &depart);
        QCOMPARE(depart, dossierDe(QStringLiteral("courrier/lettre.pdf")));
    }

    // --- Removal ---------------------------------------------------------------------

    void supprimer_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QStringList>("restants");
        QTest::addColumn<QList<int>>("selectionApres");
        // After removal one row is selected: the row just above the first removed one, or row 0 at
        // the top or with nothing selected; an emptied list selects nothing. Removing rows 2 and 4
        // of five leaves f0, f1, f3 with row 1 selected.
        QTest::newRow("2 et 4 de cinq") << 5 << QList<int>{2, 4} << QStringList{"f0", "f1", "f3"} << QList<int>{1};
        QTest::newRow("la seule") << 1 << QList<int>{0} << QStringList{} << QList<int>{};
        QTest::newRow("la premiere de trois") << 3 << QList<int>{0} << QStringList{"f1", "f2"} << QList<int>{0};
        QTest::newRow("la derniere") << 3 << QList<int>{2} << QStringList{"f0", "f1"} << QList<int>{1};
        QTest::newRow("aucune selection") << 2 << QList<int>{} << QStringList{"f0", "f1"} << QList<int>{0};
    }

    void supprimer()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, selection);
        QFETCH(QStringList, restants);
        QFETCH(QList<int>, selectionApres);
        QStringList chemins;
        for (int i = 0; i < total; ++i)
            chemins << fichier(QStringLiteral("f%1").arg(i));
        ajouter(chemins);
        selectionner(selection);
        // The focus is moved away first, so the check below shows the removal itself gives it back
        // to the list.
        ui.pushButtonAjouterPJ->setFocus();
        // Called directly, so it also runs with nothing selected, when the button is disabled.
        m_panel->on_supprimerPJ();
        QCOMPARE(noms(m_panel->getModele()), restants);
        QCOMPARE(m_panel->getLignesSelectionnees(), selectionApres);
        if (!selectionApres.isEmpty())
            QCOMPARE(ui.tableViewPiecesJointes->selectionModel()->currentIndex().row(), selectionApres.first());
        QCOMPARE(ui.pushButtonSupprimerPJ->isEnabled(), !selectionApres.isEmpty());
        QCOMPARE(m_panel->focusWidget(), ui.tableViewPiecesJointes);
    }

    void supprimerParLeBouton()
    {
        ajouter({fichier(QStringLiteral("f0")), fichier(QStringLiteral("f1"))});
        selectionner({1});
        // The button runs the same removal as the direct call.
        QTest::mouseClick(ui.pushButtonSupprimerPJ, Qt::LeftButton);
        QCOMPARE(noms(m_panel->getModele()), QStringList{QStringLiteral("f0")});
        QCOMPARE(m_panel->getLignesSelectionnees(), QList<int>{0});
    }

    // --- Moves and buttons --------------------------------------------------------------

    void deplacer_data()
    {
        QTest::addColumn<bool>("monter");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QStringList>("ordre");
        QTest::addColumn<QList<int>>("selectionApres");
        const QStringList cinq{"f0", "f1", "f2", "f3", "f4"};
        // Selected rows move as one block: up places it one row above the first selected row, down
        // so it ends one row below the last. Up from rows 2 and 4 gives f0, f2, f4, f1, f3 with
        // rows 1 and 2 selected; a block already at an end stays.
        QTest::newRow("monter 2 et 4") << true << QList<int>{2, 4} << QStringList{"f0", "f2", "f4", "f1", "f3"}
                                       << QList<int>{1, 2};
        QTest::newRow("descendre 0 et 2") << false << QList<int>{0, 2} << QStringList{"f1", "f3", "f0", "f2", "f4"}
                                          << QList<int>{2, 3};
        QTest::newRow("monter la premiere") << true << QList<int>{0} << cinq << QList<int>{0};
        QTest::newRow("descendre la derniere") << false << QList<int>{4} << cinq << QList<int>{4};
    }

    void deplacer()
    {
        QFETCH(bool, monter);
        QFETCH(QList<int>, selection);
        QFETCH(QStringList, ordre);
        QFETCH(QList<int>, selectionApres);
        QStringList chemins;
        for (int i = 0; i < 5; ++i)
            chemins << fichier(QStringLiteral("f%1").arg(i));
        ajouter(chemins);
        selectionner(selection);
        // Moves are driven through the buttons, which the selection has enabled.
        QTest::mouseClick(monter ? ui.pushButtonMonterPJ : ui.pushButtonDescendrePJ, Qt::LeftButton);
        QCOMPARE(noms(m_panel->getModele()), ordre);
        QCOMPARE(m_panel->getLignesSelectionnees(), selectionApres);
    }

    void boutons_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<bool>("supprimer");
        QTest::addColumn<bool>("deplacer");
        // Remove needs any selection; the arrows need a selection in a list of at least two rows,
        // and both are enabled even when the selected row is first or last.
        QTest::newRow("une ligne choisie") << 1 << QList<int>{0} << true << false;
        QTest::newRow("deux lignes, la premiere") << 2 << QList<int>{0} << true << true;
        QTest::newRow("deux lignes, la derniere") << 2 << QList<int>{1} << true << true;
        QTest::newRow("rien de choisi") << 3 << QList<int>{} << false << false;
    }

    void boutons()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, selection);
        QFETCH(bool, supprimer);
        QFETCH(bool, deplacer);
        QStringList chemins;
        for (int i = 0; i < total; ++i)
            chemins << fichier(QStringLiteral("f%1").arg(i));
        ajouter(chemins);
        selectionner(selection);
        QCOMPARE(ui.pushButtonSupprimerPJ->isEnabled(), supprimer);
        QCOMPARE(ui.pushButtonMonterPJ->isEnabled(), deplacer);
        QCOMPARE(ui.pushButtonDescendrePJ->isEnabled(), deplacer);
    }

    void getLignesSelectionnees()
    {
        ajouter({fichier(QStringLiteral("f0")), fichier(QStringLiteral("f1")), fichier(QStringLiteral("f2"))});
        QItemSelectionModel* selection = ui.tableViewPiecesJointes->selectionModel();
        selection->clearSelection();
        // A single cell of row 2, column 1, counts as its row, and rows come back in ascending
        // order although row 2 was selected first.
        selection->select(m_panel->getModele()->index(2, 1), QItemSelectionModel::Select);
        selection->select(m_panel->getModele()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(m_panel->getLignesSelectionnees(), (QList<int>{0, 2}));
    }
};

int testerPanelSelecteurPiecesJointes(int argc, char** argv)
{
    // Test entry point; it returns QTest::qExec's result, zero when every test passed.
    TestPanelSelecteurPiecesJointes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PanelSelecteurPiecesJointes.moc"
