// The file and folder selectors: what they say of a path, where their dialogs
// start, a choice made in the dialog and a cancel.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "SelecteurFichier.h"
#include "SelecteurRepertoire.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>

#include <memory>

using namespace SupportComposition;

namespace
{
// Notes where the dialog opened, its title and filters, then cancels it.
void noterEtAnnuler(RepondeurModal& repondeur, QString* dossier, QStringList* filtres = nullptr)
{
    // The lambda copies the two pointers, not the strings they point to. Each test therefore
    // declares those strings as locals before it clicks, so they still exist when the dialog opens
    // and the handler writes into them.
    repondeur.agir([=](QWidget* fenetre) {
        // A window that is not a QFileDialog fails the test at the QVERIFY below. That QVERIFY
        // returns from the lambda only, so the dialog is never rejected.
        auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
        QVERIFY(dialogue);
        *dossier = dialogue->directory().absolutePath();
        // The filters are read only when a list is passed. departFichier and departRepertoire pass
        // none.
        if (filtres)
            *filtres = dialogue->nameFilters();
        // The dialog closes as a cancel. The tests then check that the selector kept its former
        // path and emitted no validerSelection.
        dialogue->reject();
    });
}
} // namespace

// Every test slot gets a fresh temporary root in the data folder's home. Paths built with chemin
// are therefore new for each test and vanish in cleanup.
class TestSelecteurs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_racine;
    // The folder a dialog must open in when neither the chosen file nor the set folder gives one
    // that exists. It is read once per test in init.
    QString m_documents;

    // This is usable only between init and cleanup, while m_racine holds a folder.
    QString chemin(const QString& relatif) const { return m_racine->filePath(relatif); }

private Q_SLOTS:
    void init()
    {
        // QTemporaryDir replaces XXXXXX with random characters, so no two tests share a root.
        m_racine = std::make_unique<QTemporaryDir>(dossier().home() + QStringLiteral("/selecteurs-XXXXXX"));
        QVERIFY(m_racine->isValid());
        m_documents = dossierDocuments();
    }

    // Deleting the QTemporaryDir removes its folder and everything the test wrote under it.
    void cleanup() { m_racine.reset(); }

    void formulaires()
    {
        SelecteurFichier fichier;
        SelecteurRepertoire repertoire;
        // Both elements are cast so the braced list has the single type QWidget*.
        for (QWidget* w : {static_cast<QWidget*>(&fichier), static_cast<QWidget*>(&repertoire)}) {
            // Both selectors share the same form, even the same window title. Only their object
            // names differ, as checked below.
            QCOMPARE(w->windowTitle(), QStringLiteral("SelecteurFichier"));
            auto* ligne = w->findChild<QLineEdit*>(QStringLiteral("lineEditFichier"));
            auto* bouton = w->findChild<QPushButton*>(QStringLiteral("pushButtonParcourir"));
            // The line edit only displays the path. It cannot be typed into.
            QVERIFY(ligne && !ligne->isEnabled());
            QCOMPARE(bouton->text(), QStringLiteral("&Parcourir ..."));
            // The ampersand in the button text is what makes Alt+P its shortcut.
            QCOMPARE(bouton->shortcut(), QKeySequence(QStringLiteral("Alt+P")));
        }
        QCOMPARE(fichier.objectName(), QStringLiteral("SelecteurFichierClass"));
        QCOMPARE(repertoire.objectName(), QStringLiteral("SelecteurRepertoireClass"));
    }

    void accesseurs_data()
    {
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<QString>("affiche");
        QTest::addColumn<QString>("repertoire");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("suffixe");
        // A drive-letter path: the folder is "C:/a/b", without the file name or a trailing slash.
        QTest::newRow("lecteur") << "C:/a/b/lettre.pdf" << "lettre.pdf" << "C:/a/b" << "lettre" << "pdf";
        // Only the last dot separates the suffix. "rapport.final.pdf" gives the name
        // "rapport.final" and the suffix "pdf".
        QTest::newRow("deux points") << "/srv/rapport.final.pdf" << "rapport.final.pdf" << "/srv" << "rapport.final"
                                     << "pdf";
        // With no dot, the suffix is empty and the name is the whole file name.
        QTest::newRow("sans suffixe") << "/srv/LISEZMOI" << "LISEZMOI" << "/srv" << "LISEZMOI" << "";
        // A relative path is kept as given, and its folder is "courriers".
        QTest::newRow("relatif") << "courriers/lettre.odt" << "lettre.odt" << "courriers" << "lettre" << "odt";
    }

    void accesseurs()
    {
        QFETCH(QString, chemin);
        QFETCH(QString, affiche);
        QFETCH(QString, repertoire);
        QFETCH(QString, nom);
        QFETCH(QString, suffixe);
        SelecteurFichier selecteur;
        // The spy starts before setChemin, so a path set in code is shown to emit nothing.
        QSignalSpy choix(&selecteur, &SelecteurFichier::validerSelection);
        selecteur.setChemin(chemin);
        // The line edit shows the file name only, not its folder.
        QCOMPARE(selecteur.getUi().lineEditFichier->text(), affiche);
        QCOMPARE(selecteur.getChemin(), chemin);
        QCOMPARE(selecteur.getRepertoire(), repertoire);
        QCOMPARE(selecteur.getNomSansExtension(), nom);
        QCOMPARE(selecteur.getSuffixe(), suffixe);
        // Absent file.
        QCOMPARE(selecteur.getTaille(), 0);
        QVERIFY(!selecteur.getDateModification().isValid());
        QCOMPARE(choix.count(), 0);
    }

    // Size and time read from the disk when asked, gone with the file.
    void fichierSurDisque()
    {
        // Five bytes, so getTaille must give 5.
        const QString lettre = ecrireFichier(chemin(QStringLiteral("lettre.pdf")), "12345");
        const QDateTime date(QDate(2023, 6, 14), QTime(9, 30, 0));
        {
            // The file is opened in its own block so that it is closed again before the selector
            // reads its time.
            QFile f(lettre);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(date, QFileDevice::FileModificationTime));
        }
        SelecteurFichier selecteur;
        selecteur.setChemin(lettre);
        QCOMPARE(selecteur.getTaille(), 5);
        QCOMPARE(selecteur.getDateModification(), date);
        // Rewritten with seven bytes, the size becomes 7. Size is therefore read from the disk at
        // each call and not kept from setChemin.
        ecrireFichier(lettre, "1234567");
        QCOMPARE(selecteur.getTaille(), 7);
        QVERIFY(QFile::remove(lettre));
        // Once the file is removed, the size drops to 0 and the date becomes invalid, yet the name
        // stays displayed.
        QCOMPARE(selecteur.getTaille(), 0);
        QVERIFY(!selecteur.getDateModification().isValid());
        QCOMPARE(selecteur.getUi().lineEditFichier->text(), QStringLiteral("lettre.pdf"));
        // ecrireFichier returns the path, so the file exists again. vider must still give a size
        // of 0 because it clears the path.
        selecteur.setChemin(ecrireFichier(lettre, "12345"));
        selecteur.vider();
        QCOMPARE(selecteur.getTaille(), 0);
        QCOMPARE(selecteur.getChemin(), QString());
        QCOMPARE(selecteur.getUi().lineEditFichier->text(), QString());
    }

    void departFichier_data()
    {
        QTest::addColumn<QString>("fichier");    // relative to the root, "" none
        QTest::addColumn<QString>("depart");     // setRepertoire, relative, "" none
        QTest::addColumn<bool>("departExiste");
        QTest::addColumn<QString>("attendu");    // relative, "documents": the Documents folder
        // No file and no folder: the dialog opens in Documents.
        QTest::newRow("rien") << "" << "" << false << "documents";
        // A folder that was set but does not exist on disk also falls back to Documents.
        QTest::newRow("depart disparu") << "" << "disparu" << false << "documents";
        QTest::newRow("depart existant") << "" << "depart" << true << "depart";
        // The folder of an existing file wins over an existing set folder.
        QTest::newRow("fichier l'emporte") << "lettres/lettre.pdf" << "depart" << true << "lettres";
        // The file's folder does not exist, so the set folder is used.
        QTest::newRow("dossier du fichier disparu") << "disparu/lettre.pdf" << "depart" << true << "depart";
    }

    void departFichier()
    {
        QFETCH(QString, fichier);
        QFETCH(QString, depart);
        QFETCH(bool, departExiste);
        QFETCH(QString, attendu);
        // Only rows under "lettres/" write their file. "disparu/lettre.pdf" stays absent along
        // with its folder.
        if (fichier.startsWith(QLatin1String("lettres/")))
            ecrireFichier(chemin(fichier));
        if (departExiste)
            QDir().mkpath(chemin(depart));
        SelecteurFichier selecteur;
        if (!fichier.isEmpty())
            selecteur.setChemin(chemin(fichier));
        if (!depart.isEmpty())
            selecteur.setRepertoire(chemin(depart));
        // The spy starts after the setup, so it counts only what the dialog causes.
        QSignalSpy choix(&selecteur, &SelecteurFichier::validerSelection);
        RepondeurModal repondeur;
        QString ouvert;
        // The handler is queued before the click. The modal dialog that the click opens is
        // answered by it.
        noterEtAnnuler(repondeur, &ouvert);
        QTest::mouseClick(selecteur.getUi().pushButtonParcourir, Qt::LeftButton);
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Sélection du fichier"));
        // The "documents" marker maps to m_documents. Every other value is relative to the root.
        QCOMPARE(ouvert, attendu == QLatin1String("documents") ? m_documents : chemin(attendu));
        // Cancelled: the choice stays, nothing is emitted.
        QCOMPARE(selecteur.getChemin(), fichier.isEmpty() ? QString() : chemin(fichier));
        QCOMPARE(choix.count(), 0);
    }

    // The start folder worked out for a cancelled dialog is kept for the next.
    void annulerGardeLeDepart()
    {
        const QString lettre = ecrireFichier(chemin(QStringLiteral("lettres/lettre.pdf")));
        QDir().mkpath(chemin(QStringLiteral("autre")));
        SelecteurFichier selecteur;
        selecteur.setChemin(lettre);
        // Both an existing file and an existing other folder are set. The file's folder "lettres"
        // wins.
        selecteur.setRepertoire(chemin(QStringLiteral("autre")));
        RepondeurModal repondeur;
        QString premier, second;
        noterEtAnnuler(repondeur, &premier);
        noterEtAnnuler(repondeur, &second);
        selecteur.getUi().pushButtonParcourir->click();
        // vider clears the path before the second click. That dialog still opens in "lettres", so
        // the folder used by the first dialog is kept rather than worked out again from "autre".
        selecteur.vider();
        selecteur.getUi().pushButtonParcourir->click();
        // Both strings are compared only after the two clicks, since the handlers fill them in.
        QCOMPARE(premier, chemin(QStringLiteral("lettres")));
        QCOMPARE(second, chemin(QStringLiteral("lettres")));
    }

    // One choice answered through the test responder, after a cancelled
    // dialog that shows the filter.
    void choisirFichier()
    {
        const QString lettre = ecrireFichier(chemin(QStringLiteral("courriers/rapport.final.pdf")));
        SelecteurFichier selecteur;
        selecteur.setFiltre(QStringLiteral("*.pdf"));
        QSignalSpy choix(&selecteur, &SelecteurFichier::validerSelection);
        RepondeurModal repondeur;
        QString ouvert;
        QStringList filtres;
        // Three answers are queued in order: a cancel noting the filters, a choice of lettre, and
        // a cancel noting the folder. Each click uses up the next one, and there are three boxes
        // in all.
        noterEtAnnuler(repondeur, &ouvert, &filtres);
        repondeur.repondreFichier(lettre);
        QString ensuite;
        noterEtAnnuler(repondeur, &ensuite);
        selecteur.getUi().pushButtonParcourir->click();
        // The pattern given to setFiltre becomes the dialog's only name filter.
        QCOMPARE(filtres, QStringList{QStringLiteral("*.pdf")});
        // The first click was the cancel, so nothing has been emitted yet.
        QCOMPARE(choix.count(), 0);
        selecteur.getUi().pushButtonParcourir->click();
        // The second click is answered with the file, giving one emission and the new path.
        QCOMPARE(choix.count(), 1);
        QCOMPARE(selecteur.getChemin(), lettre);
        QCOMPARE(selecteur.getUi().lineEditFichier->text(), QStringLiteral("rapport.final.pdf"));
        QCOMPARE(selecteur.getNomSansExtension(), QStringLiteral("rapport.final"));
        QCOMPARE(selecteur.getTaille(), 7);
        // The next dialog starts in the chosen file's folder.
        selecteur.vider();
        selecteur.getUi().pushButtonParcourir->click();
        // Even with the path cleared, the third dialog opens in the chosen file's folder,
        // "courriers".
        QCOMPARE(ensuite, chemin(QStringLiteral("courriers")));
        QCOMPARE(repondeur.boites().size(), 3);
    }

    void repertoireAffiche()
    {
        SelecteurRepertoire selecteur;
        QSignalSpy choix(&selecteur, &SelecteurRepertoire::validerSelection);
        // Unlike the file selector, the folder selector displays the whole path. The path does not
        // have to exist.
        selecteur.setChemin(QStringLiteral("D:/sorties"));
        QCOMPARE(selecteur.getChemin(), QStringLiteral("D:/sorties"));
        QCOMPARE(selecteur.getUi().lineEditFichier->text(), QStringLiteral("D:/sorties"));
        QCOMPARE(choix.count(), 0);
    }

    void departRepertoire_data()
    {
        QTest::addColumn<QString>("dossierFixe"); // relative, "" none
        QTest::addColumn<QString>("attendu");     // relative, "documents"
        QTest::newRow("rien") << "" << "documents";
        QTest::newRow("dossier existant") << "sorties/mars" << "sorties/mars";
        // Neither the folder nor its parent exists, so the dialog falls back to Documents.
        QTest::newRow("parent disparu") << "disparu/mars" << "documents";
    }

    void departRepertoire()
    {
        QFETCH(QString, dossierFixe);
        QFETCH(QString, attendu);
        // Only the "sorties" row creates its folder.
        if (dossierFixe.startsWith(QLatin1String("sorties")))
            QDir().mkpath(chemin(dossierFixe));
        SelecteurRepertoire selecteur;
        if (!dossierFixe.isEmpty())
            selecteur.setChemin(chemin(dossierFixe));
        QSignalSpy choix(&selecteur, &SelecteurRepertoire::validerSelection);
        RepondeurModal repondeur;
        QString ouvert;
        noterEtAnnuler(repondeur, &ouvert);
        selecteur.getUi().pushButtonParcourir->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Sélection du répertoire"));
        QCOMPARE(ouvert, attendu == QLatin1String("documents") ? m_documents : chemin(attendu));
        // The dialog was cancelled, so the path is whatever was set before it, or empty.
        QCOMPARE(selecteur.getChemin(), dossierFixe.isEmpty() ? QString() : chemin(dossierFixe));
        QCOMPARE(choix.count(), 0);
    }

    void choisirRepertoire()
    {
        const QString sorties = chemin(QStringLiteral("sorties"));
        QDir().mkpath(sorties);
        SelecteurRepertoire selecteur;
        // A former path, so that the choice can be seen replacing it.
        selecteur.setChemin(QStringLiteral("D:/avant"));
        QSignalSpy choix(&selecteur, &SelecteurRepertoire::validerSelection);
        RepondeurModal repondeur;
        // The lambda captures by reference. sorties is a local that lives through the click that
        // runs this handler.
        repondeur.agir([&](QWidget* fenetre) {
            auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
            QVERIFY(dialogue);
            // The folder dialog picks directories and lists only directories.
            QCOMPARE(dialogue->fileMode(), QFileDialog::Directory);
            QVERIFY(dialogue->testOption(QFileDialog::ShowDirsOnly));
            // As a user types the folder in the name field.
            dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(sorties);
            // With a direct connection, accept runs at once, inside this handler, before the click
            // returns.
            QMetaObject::invokeMethod(dialogue, "accept", Qt::DirectConnection);
        });
        selecteur.getUi().pushButtonParcourir->click();
        // One emission, and the path is the typed folder, displayed whole.
        QCOMPARE(choix.count(), 1);
        QCOMPARE(selecteur.getChemin(), sorties);
        QCOMPARE(selecteur.getUi().lineEditFichier->text(), sorties);
    }
};

// main calls this in turn with the other test classes and adds up the results.
int testerSelecteurs(int argc, char** argv)
{
    TestSelecteurs test;
    // qExec returns the number of failed test functions, 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Selecteurs.moc"
