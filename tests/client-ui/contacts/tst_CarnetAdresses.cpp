// The address book: its form and columns, the search (words in any order,
// signs taken literally, case ignored), the selection and the save buttons,
// an incomplete card, duplicate, delete and delete all (the contacts freed,
// delete all as one reset and refused by default), the import/export choice
// and the export (every contact, whatever the search; cancel; empty book; a
// write that fails).
#include "SupportContacts.h"
#include "SupportEcrans.h"

#include "LectureMagasinsTest.h"
#include "LimiteTailleFichiers.h"
#include "ProcessusEnfant.h"

#include "DialogCarnetAdresses.h"
#include "DialogChoixImportExport.h"
#include "ProxyRechercheContacts.h"
#include "Trel.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QToolTip>
#include <QTest>

#include <memory>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
// Defined for AddressSanitizer builds, detected through the GCC macro or Clang's __has_feature; it
// enables the leak-checker header and the body of aucuneFuiteApresSuppressions.
#define QUORVANE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_LSAN 1
#endif
#endif
#ifdef QUORVANE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

using namespace SupportContacts;

namespace
{
// Number of ContactCompte objects destroyed. init sets it to zero after the book is built, so each
// test counts only the frees that happen during its own steps.
int g_detruits = 0;

// Counts its own destructions: shows that the address book freed it.
class ContactCompte : public Destinataire
{
public:
    // The only added behaviour: each destruction is counted, so a test can tell whether the model
    // deleted the contacts it removed.
    ~ContactCompte() override { ++g_detruits; }
};

// A non-empty entreprise makes the contact professional, an empty one private. The tests count on
// the model deleting the object once it has been added with ajouterContact.
Destinataire* contact(const QString& nom, const QString& commune, const QString& entreprise = QString())
{
    auto* c = new ContactCompte;
    c->setNom(nom);
    c->setCommune(commune);
    c->setEntreprise(entreprise);
    c->setType(entreprise.isEmpty() ? Profil::PARTICULIER : Profil::PROFESSIONNEL);
    return c;
}

// Three contacts, shown sorted by name: Bernard, Dupont, Martin.
void remplir()
{
    // Model rows 0, 1 and 2 are Martin, Dupont and Bernard in insertion order, while the sorted
    // table shows Bernard, Dupont, Martin. Table row 2 is therefore model row 0, and the tests
    // below rely on this mapping.
    contacts()->ajouterContact(contact(QStringLiteral("Martin"), QStringLiteral("Paris")));
    contacts()->ajouterContact(contact(QStringLiteral("Dupont"), QStringLiteral("Lyon"), QStringLiteral("S.A. (Dupont)")));
    contacts()->ajouterContact(contact(QStringLiteral("Bernard"), QStringLiteral("Lyon")));
}
} // namespace

// Each private slot except init and cleanup is a test. init builds a fresh subscriber session, the
// modal responder, the three contacts and the dialog, and cleanup destroys them. In a child
// process every slot returns at once except aucuneFuiteApresSuppressions, so the child runs only
// that test's body.
class TestCarnetAdresses : public QObject
{
    Q_OBJECT

    std::unique_ptr<RepondeurModal> m_repondeur;
    // Destroyed in cleanup before m_repondeur, so the responder is still present while the dialog
    // is torn down.
    std::unique_ptr<DialogCarnetAdresses> m_carnet;
    // Assigned from getUi after initialiser. Its widget pointers belong to m_carnet and are valid
    // only until cleanup.
    Ui::DialogCarnetAdressesClass ui;
    // The widgets of the contact detail panel, taken from ui.widgetDetailsContact.
    Ui::PanelDestinataireClass formulaire;

    // Reads column 1 (the name) through the table's own model, the search proxy. The result is the
    // names in the order shown, after filtering and sorting, not the source model's order.
    QStringList visibles() const
    {
        QStringList noms;
        const QAbstractItemModel* proxy = ui.tableViewContacts->model();
        for (int ligne = 0; ligne < proxy->rowCount(); ++ligne)
            noms << proxy->data(proxy->index(ligne, 1)).toString();
        return noms;
    }

    // Empty unless exactly one row is selected; zero or several selected rows both give an empty
    // string.
    QString selectionne() const
    {
        const QModelIndexList lignes = ui.tableViewContacts->selectionModel()->selectedRows(1);
        return lignes.size() == 1 ? lignes.first().data().toString() : QString();
    }

    // ligne is a row of the table as shown, not a model row. ClearAndSelect with Rows replaces any
    // selection by that whole row and also moves the current index.
    void selectionner(int ligne)
    {
        ui.tableViewContacts->selectionModel()->setCurrentIndex(
            ui.tableViewContacts->model()->index(ligne, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Clears the field, then types the text one character at a time, so the filter is applied
    // after each key as it is during real typing; an empty texte only clears.
    void rechercher(const QString& texte)
    {
        ui.lineEditRecherche->clear();
        QTest::keyClicks(ui.lineEditRecherche, texte);
    }

private Q_SLOTS:
    // The child process skips setup because the leak test builds its own objects. The responder
    // exists before the dialog so that boxes the dialog opens get an answer, and progress dialogs
    // are left alone. The counter is reset last, so nothing freed during setup is counted.
    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecterAbonne();
        m_repondeur = std::make_unique<RepondeurModal>();
        m_repondeur->ignorer(QStringLiteral("DialogProgression"));
        remplir();
        m_carnet = std::make_unique<DialogCarnetAdresses>();
        m_carnet->initialiser();
        ui = m_carnet->getUi();
        formulaire = ui.widgetDetailsContact->getUi();
        g_detruits = 0;
    }

    // The dialog goes first, while the responder that answers its boxes still exists.
    void cleanup()
    {
        m_carnet.reset();
        m_repondeur.reset();
    }

    void formulaireEtColonnes()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QCOMPARE(m_carnet->objectName(), QStringLiteral("DialogCarnetAdressesClass"));
        QCOMPARE(m_carnet->windowTitle(), QStringLiteral("Carnet d'adresses"));
        QCOMPARE(m_carnet->windowModality(), Qt::ApplicationModal);
        QCOMPARE(m_carnet->size(), QSize(770, 510));
        QCOMPARE(ui.pushButtonToutSupprimer->text(), QStringLiteral("Tout\nsupprimer"));
        QCOMPARE(ui.pushButtonImportExport->shortcut(), QKeySequence(QStringLiteral("Alt+I")));
        QCOMPARE(ui.pushButtonFermer->text(), QStringLiteral("&Fermer"));
        QCOMPARE(ui.tableViewContacts->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(ui.tableViewContacts->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(ui.tableViewContacts->gridStyle(), Qt::DashLine);
        QVERIFY(ui.tableViewContacts->isSortingEnabled());
        QVERIFY(ui.tableViewContacts->verticalHeader()->isHidden());
        QList<int> cachees;
        // Every visible column must be at least 100 pixels wide; the hidden ones are collected and
        // must be exactly 11 and 16 to 20.
        for (int colonne = 0; colonne < ModelListeContact::NB_COLONNES; ++colonne) {
            if (ui.tableViewContacts->isColumnHidden(colonne))
                cachees << colonne;
            else
                QVERIFY(ui.tableViewContacts->columnWidth(colonne) >= 100);
        }
        QCOMPARE(cachees, (QList<int>{11, 16, 17, 18, 19, 20}));
        // Sorted on the name; the first row selected and shown.
        QCOMPARE(visibles(), (QStringList{QStringLiteral("Bernard"), QStringLiteral("Dupont"), QStringLiteral("Martin")}));
        // At opening, the first row shown is selected and its contact fills the form.
        QCOMPARE(selectionne(), QStringLiteral("Bernard"));
        QCOMPARE(formulaire.lineEditNom->text(), QStringLiteral("Bernard"));
        QVERIFY(formulaire.radioButtonParticulier->isChecked());
        // Shown only for the capture, then hidden again.
        m_carnet->show();
        capturer(m_carnet.get(), QStringLiteral("DialogCarnetAdresses"));
        m_carnet->hide();
    }

    // The address book on a 1366 x 768 and an 800 x 600 screen, a private
    // and a professional contact: it fits, every control within reach (it
    // scrolls at 800 x 600, not at 1366 x 768), no text cut: "Professionne"
    // and "Tout supprimer" were cut by fixed minimum widths.
    void tailleEcran_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<bool>("professionnel");
        // Four rows: each screen size, once with a private contact and once with a professional
        // one. verifier's third argument is true only for the large screen.
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            for (bool professionnel : {false, true})
                QTest::addRow("%s, %s", qPrintable(ControleEcran::nom(ecran)),
                              professionnel ? "professionnel" : "particulier")
                    << ecran << professionnel;
    }

    void tailleEcran()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QSize, ecran);
        QFETCH(bool, professionnel);
        // click, rather than setChecked, so the change goes through the same signals as a user's
        // click before the layout is measured.
        if (professionnel)
            formulaire.radioButtonPro->click();
        const QStringList problemes = ControleEcran::verifier(m_carnet.get(), ecran, ecran == ControleEcran::GRAND);
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
        QCOMPARE(ControleEcran::textesCoupes(m_carnet.get()), QStringList());
        // Hidden so the next data row starts from a closed dialog.
        m_carnet->hide();
    }

    // The first opening of a session, at the layout's size, frame and
    // all on the screen (it opened narrower than its content the first time).
    void premiereOuverture_data()
    {
        QTest::addColumn<QSize>("ecran");
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            QTest::newRow(qPrintable(ControleEcran::nom(ecran))) << ecran;
    }

    void premiereOuverture()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QSize, ecran);
        // Shown without exec: it stays open while it is measured.
        m_repondeur->ignorer(QStringLiteral("DialogCarnetAdresses"));
        const QStringList problemes = ControleEcran::premiereOuverture(m_carnet.get(), ecran);
        // The capture is taken at the large size only.
        if (ecran == ControleEcran::GRAND)
            capturer(m_carnet.get(), QStringLiteral("premiere-ouverture-carnet-adresses-trel-1366x768"));
        // Hidden before the check, because a failing QVERIFY2 returns at once and would leave the
        // dialog open.
        m_carnet->hide();
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
    }

    // Example: "lyon dupont" and "dupont lyon" match the same contact. A dot is literal, so "s."
    // matches only "S.A. (Dupont)" and "ma.tin" matches nothing, where a regular-expression dot
    // would match "Martin". "(d" is not a group, and empty text shows all three contacts.
    void recherche_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QStringList>("attendus");
        QTest::newRow("ville puis nom") << QStringLiteral("lyon dupont") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("nom puis ville") << QStringLiteral("dupont lyon") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("casse") << QStringLiteral("LYON") << QStringList{QStringLiteral("Bernard"), QStringLiteral("Dupont")};
        QTest::newRow("point") << QStringLiteral("s.a") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("point seul") << QStringLiteral("s.") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("point n'importe quoi") << QStringLiteral("ma.tin") << QStringList();
        QTest::newRow("parenthèse") << QStringLiteral("(d") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("vide") << QString() << QStringList{QStringLiteral("Bernard"), QStringLiteral("Dupont"), QStringLiteral("Martin")};
    }

    void recherche()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, texte);
        QFETCH(QStringList, attendus);
        rechercher(texte);
        QCOMPARE(visibles(), attendus);
        // The proxy's pattern must equal the one expressionRecherche builds from the same text, so
        // the filter shown is exactly that function's output.
        QCOMPARE(m_carnet->getProxy()->filterRegularExpression().pattern(),
                 ProxyRechercheContacts::expressionRecherche(texte).pattern());
    }

    // A search that hides the selected contact clears the selection and
    // disables "Enregistrer modifications"; one that keeps it shows it still.
    void selectionEtRecherche()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Table row 1 is Dupont.
        selectionner(1);
        QCOMPARE(selectionne(), QStringLiteral("Dupont"));
        // "lyon" shows Bernard and Dupont, so the selection stays; "paris" then shows Martin only,
        // which hides Dupont.
        rechercher(QStringLiteral("lyon"));
        QCOMPARE(selectionne(), QStringLiteral("Dupont"));
        QVERIFY(ui.pushButtonEnregistrerModifs->isEnabled());
        rechercher(QStringLiteral("paris"));
        QCOMPARE(selectionne(), QString());
        QVERIFY(!ui.pushButtonEnregistrerModifs->isEnabled());
        rechercher(QString());
        // Clearing the search shows all three rows again.
        QCOMPARE(visibles().size(), 3);
    }

    // An incomplete card is saved, with its warning only.
    void ficheIncomplete()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Ajouter leaves no row selected and an empty form.
        ui.pushButtonAjouter->click();
        QCOMPARE(selectionne(), QString());
        QCOMPARE(formulaire.lineEditNom->text(), QString());
        QTest::keyClicks(formulaire.lineEditNom, QStringLiteral("Zola"));
        // Checked before saving, so that the forced-paper flag can be verified on the new card.
        ui.checkBoxForcerPapier->setChecked(true);
        ui.pushButtonEnregistrerNouveau->click();
        // The new contact is appended at model row 3, yet it is the one selected in the table.
        QCOMPARE(contacts()->rowCount(), 4);
        QCOMPARE(contacts()->getContact(3)->getNom(), QStringLiteral("Zola"));
        QVERIFY(contacts()->getContact(3)->isPapierForce());
        QCOMPARE(selectionne(), QStringLiteral("Zola"));
        // Exactly one box: the incomplete-card warning, with no other question or message.
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Enregistrement du contact"));
        QVERIFY(m_repondeur->boites().first().texte.contains(QStringLiteral("Fiche « contact » incorrecte ou incomplète")));

        // Complete: saved without a word.
        ui.pushButtonAjouter->click();
        QTest::keyClicks(formulaire.lineEditNom, QStringLiteral("Hugo"));
        QTest::keyClicks(formulaire.lineEditAdresseL1, QStringLiteral("1 place des Vosges"));
        QTest::keyClicks(formulaire.lineEditCodePostal, QStringLiteral("75004"));
        QTest::keyClicks(formulaire.lineEditCommune, QStringLiteral("Paris"));
        ui.pushButtonEnregistrerNouveau->click();
        QCOMPARE(contacts()->rowCount(), 5);
        // Still one box: saving the complete card added no message.
        QCOMPARE(m_repondeur->boites().size(), 1);
    }

    void enregistrerModifications()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Table row 2 is Martin, which is model row 0.
        selectionner(2);
        formulaire.lineEditCommune->setText(QStringLiteral("Marseille"));
        formulaire.radioButtonPro->setChecked(true);
        // With the professional button checked, the recommended-contact checkbox is disabled.
        QVERIFY(!ui.checkBoxAccordContactRecommande->isEnabled());
        ui.pushButtonEnregistrerModifs->click();
        const Destinataire* martin = contacts()->getContact(0);
        QCOMPARE(martin->getCommune(), QStringLiteral("Marseille"));
        // After the professional choice is saved, the stored type reads 1.
        QCOMPARE(martin->getType(), 1);
        QCOMPARE(selectionne(), QStringLiteral("Martin"));

        // Without a selected row nothing changes.
        ui.pushButtonAjouter->click();
        formulaire.lineEditCommune->setText(QStringLiteral("Nice"));
        ui.pushButtonEnregistrerModifs->click();
        QCOMPARE(martin->getCommune(), QStringLiteral("Marseille"));
        QVERIFY(QToolTip::text().contains(QStringLiteral("Enregistrer nouveau")));
    }

    // A mended fault (the one of the compose wizard's recipient page): with
    // a search typed, the changes that took the contact out of the search
    // lost every field after them. Every field is saved.
    void enregistrerModificationsPendantUneRecherche()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Only Dupont matches, and it becomes table row 0.
        rechercher(QStringLiteral("dupont"));
        QCOMPARE(visibles(), QStringList{QStringLiteral("Dupont")});
        selectionner(0);
        // After this rename, Dupont no longer matches "dupont", so the fields set after this point
        // are the ones at stake.
        formulaire.lineEditNom->setText(QStringLiteral("Durand"));
        formulaire.lineEditPrenom->setText(QStringLiteral("Paul"));
        formulaire.lineEditEntreprise->setText(QStringLiteral("Acme"));
        formulaire.lineEditCodePostal->setText(QStringLiteral("06000"));
        formulaire.lineEditCommune->setText(QStringLiteral("Nice"));
        formulaire.lineEditEMail->setText(QStringLiteral("paul.durand@exemple.fr"));
        ui.pushButtonEnregistrerModifs->click();
        // Model row 1 is still the edited contact: saving does not change the model's order.
        const Destinataire* modifie = contacts()->getContact(1);
        QCOMPARE((QStringList{modifie->getNom(), modifie->getPrenom(), modifie->getEntreprise(), modifie->getCp(),
                              modifie->getCommune(), modifie->getEmail()}),
                 (QStringList{QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("Acme"),
                              QStringLiteral("06000"), QStringLiteral("Nice"), QStringLiteral("paul.durand@exemple.fr")}));
        // Martin, at model row 0, is left untouched.
        QCOMPARE(contacts()->getContact(0)->getNom(), QStringLiteral("Martin"));
    }

    void dupliquer()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Duplicating Dupont appends a copy at model row 3.
        selectionner(1);
        ui.pushButtonDupliquer->click();
        QCOMPARE(contacts()->rowCount(), 4);
        QCOMPARE(contacts()->getContact(3)->getEntreprise(), QStringLiteral("S.A. (Dupont)"));
        // A distinct object, not a second pointer to the same contact, so the model can free each
        // one on its own.
        QVERIFY(contacts()->getContact(3) != contacts()->getContact(1));
    }

    // Deleting table row 0 selects the new row 0; the contact is freed.
    void supprimerLigneZero()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Table row 0 is Bernard.
        selectionner(0);
        ui.pushButtonSupprimer->click();
        QCOMPARE(m_repondeur->boites().first().texte, QStringLiteral("Êtes-vous sûr de vouloir supprimer ce contact ?"));
        QCOMPARE(m_repondeur->boites().first().texteInformatif,
                 QStringLiteral("Toutes les informations relatives à ce contact seront perdues."));
        // Escape says No.
        QCOMPARE(contacts()->rowCount(), 3);
        // Second attempt, with Yes queued as the answer to the question.
        m_repondeur->appuyer(QStringLiteral("Yes"));
        ui.pushButtonSupprimer->click();
        // Bernard is gone, the new first row (Dupont) is selected, and exactly one contact was
        // destroyed.
        QCOMPARE(visibles(), (QStringList{QStringLiteral("Dupont"), QStringLiteral("Martin")}));
        QCOMPARE(selectionne(), QStringLiteral("Dupont"));
        QCOMPARE(g_detruits, 1);
    }

    // Delete all: No is the default (Enter refuses); deliberate change: Yes frees every
    // contact in one reset of the model.
    void toutSupprimer()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QString parDefaut;
        // Records the default button's text with the mnemonic '&' removed, then presses Return,
        // which triggers that default button.
        m_repondeur->agir([&](QWidget* fenetre) {
            auto* boite = qobject_cast<QMessageBox*>(fenetre);
            QVERIFY(boite);
            parDefaut = boite->defaultButton()->text().remove(u'&');
            QTest::keyClick(boite, Qt::Key_Return);
        });
        ui.pushButtonToutSupprimer->click();
        QCOMPARE(parDefaut, QStringLiteral("No"));
        QCOMPARE(contacts()->rowCount(), 3);

        // The spies are created after the refused attempt, so they record only the accepted delete
        // all.
        QSignalSpy remises(contacts(), &QAbstractItemModel::modelReset);
        QSignalSpy retraits(contacts(), &QAbstractItemModel::rowsRemoved);
        m_repondeur->appuyer(QStringLiteral("Yes"));
        ui.pushButtonToutSupprimer->click();
        QCOMPARE(contacts()->rowCount(), 0);
        QCOMPARE(g_detruits, 3);
        // One model reset and no rowsRemoved signal: the three contacts leave in a single reset,
        // not row by row.
        QCOMPARE(remises.count(), 1);
        QCOMPARE(retraits.count(), 0);
        QCOMPARE(visibles(), QStringList());
        QVERIFY(!ui.pushButtonEnregistrerModifs->isEnabled());
    }

    // Each expected list is the model order written to the store. Example: "modification" renames
    // table row 2, which is model row 0, so Martin becomes Martineau; "suppression" deletes table
    // row 0, which is Bernard.
    void enregistreChaqueAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("enregistres");
        QTest::newRow("nouveau") << QStringLiteral("nouveau") << QStringList{"Martin", "Dupont", "Bernard", "Zola"};
        QTest::newRow("modification") << QStringLiteral("modification")
                                      << QStringList{"Martineau", "Dupont", "Bernard"};
        QTest::newRow("duplication") << QStringLiteral("duplication")
                                     << QStringList{"Martin", "Dupont", "Bernard", "Dupont"};
        QTest::newRow("suppression") << QStringLiteral("suppression") << QStringList{"Martin", "Dupont"};
        QTest::newRow("tout supprimer") << QStringLiteral("tout supprimer") << QStringList();
    }

    // Each change of the book is in "contacts.dat" once the save behind its
    // button's work ends, before any quit: a kill loses none (mended: the
    // book was written at the quit only).
    void enregistreChaqueAction()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, action);
        QFETCH(QStringList, enregistres);
        const QString magasin = dossierSauvegarde() + QStringLiteral("/contacts.dat");
        // Before any action the store file must not exist, because connecterAbonne removed it.
        QCOMPARE(nomsContacts(magasin), QStringList{QStringLiteral("absent")});
        if (action == QStringLiteral("nouveau")) {
            ui.pushButtonAjouter->click();
            QTest::keyClicks(formulaire.lineEditNom, QStringLiteral("Zola"));
            ui.pushButtonEnregistrerNouveau->click();
        } else if (action == QStringLiteral("modification")) {
            selectionner(2);
            formulaire.lineEditNom->setText(QStringLiteral("Martineau"));
            ui.pushButtonEnregistrerModifs->click();
        } else if (action == QStringLiteral("duplication")) {
            selectionner(1);
            ui.pushButtonDupliquer->click();
        } else {
            selectionner(0);
            m_repondeur->appuyer(QStringLiteral("Yes"));
            (action == QStringLiteral("suppression") ? ui.pushButtonSupprimer : ui.pushButtonToutSupprimer)->click();
        }
        // Polls until the file holds the expected names, then until the session reports no save in
        // progress, so the next test cannot start during a write.
        QTRY_COMPARE_WITH_TIMEOUT(nomsContacts(magasin), enregistres, ATTENTE_ENREGISTREMENT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!Trel::getSession()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    }

    // While the question is open the book changes: the delete takes the
    // contact asked about wherever the sorted table moved it, or nothing
    // (with the reason) when it is gone; delete all leaves a book that
    // changed whole (mended: the table row of the moment was deleted, and
    // delete all took contacts added after the question).
    void supprimerPendantQuestion_data()
    {
        // restants holds the remaining names sorted; messages counts the "Aucun contact n'a été
        // supprimé." warnings. Adding Aaron moves Dupont from table row 1 to row 2, yet Dupont is
        // still the one deleted, with no warning. Removing Dupont during the question deletes
        // nothing, with one warning, and delete all after an addition deletes nothing, with one
        // warning.
        QTest::addColumn<bool>("tous");
        QTest::addColumn<QString>("changement");
        QTest::addColumn<QStringList>("restants");
        QTest::addColumn<int>("messages");
        QTest::newRow("un, contact ajoute avant")
            << false << QStringLiteral("ajout") << QStringList{"Aaron", "Bernard", "Martin"} << 0;
        QTest::newRow("un, contact choisi retire")
            << false << QStringLiteral("retrait") << QStringList{"Bernard", "Martin"} << 1;
        QTest::newRow("tous, contact ajoute") << true << QStringLiteral("ajout")
                                              << QStringList{"Aaron", "Bernard", "Dupont", "Martin"} << 1;
    }

    void supprimerPendantQuestion()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(bool, tous);
        QFETCH(QString, changement);
        QFETCH(QStringList, restants);
        QFETCH(int, messages);
        selectionner(1);
        QCOMPARE(selectionne(), QStringLiteral("Dupont"));
        // The action runs while the question is open: it changes the book first, then answers Yes.
        m_repondeur->agir([&](QWidget* question) {
            if (changement == QStringLiteral("ajout")) {
                contacts()->ajouterContact(contact(QStringLiteral("Aaron"), QStringLiteral("Nantes")));
            } else {
                for (int i = 0; i < contacts()->rowCount(); ++i)
                    if (contacts()->getContact(i)->getNom() == QStringLiteral("Dupont"))
                        contacts()->detruireContact(i);
            }
            RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
        });
        (tous ? ui.pushButtonToutSupprimer : ui.pushButtonSupprimer)->click();
        QStringList noms;
        for (int i = 0; i < contacts()->rowCount(); ++i)
            noms << contacts()->getContact(i)->getNom();
        // Sorted because only the set of remaining names is compared, not the model's order.
        noms.sort();
        QCOMPARE(noms, restants);
        int avertissements = 0;
        // Counts every box whose text carries the "nothing deleted" warning.
        for (const RepondeurModal::Boite& boite : m_repondeur->boites())
            avertissements += boite.texte.contains(QStringLiteral("Aucun contact n'a été supprimé.")) ? 1 : 0;
        QCOMPARE(avertissements, messages);
    }

    // Under the leak checker, nothing is left behind by delete and delete
    // all (a child process with leak detection on, the rest of the process
    // ignored).
    void aucuneFuiteApresSuppressions()
    {
#ifndef QUORVANE_LSAN
        // Skipped without an address-sanitizer build, where the __lsan functions are absent.
        QSKIP("needs a build with the address sanitizer");
#else
        // The parent relaunches the test alone in a child process with leak detection on and the
        // check at exit off, allowing 120000 ms. It passes only if the child finished with code 0,
        // and on failure shows the last 3000 bytes of the child's output.
        if (!ProcessusEnfant::estEnfant()) {
            const ResultatEnfant r = ProcessusEnfant::lancer(
                QStringLiteral("aucuneFuiteApresSuppressions"), 120000,
                QStringLiteral("detect_leaks=1:leak_check_at_exit=0:handle_segv=0:handle_abort=0"));
            QVERIFY2(r.termine && r.code == 0, r.sortie.right(3000).constData());
            return;
        }
        // In the child init returned early, so the session, the responder and the dialog are built
        // here.
        connecterAbonne();
        RepondeurModal repondeur;
        DialogCarnetAdresses carnet;
        carnet.initialiser();
        // Leak tracking starts here, so allocations made while setting up the session and the
        // dialog are not reported.
        __lsan_enable();
        // Fifty blank contacts plus the three named ones; initialiser runs again so that the table
        // shows all fifty-three.
        for (int i = 0; i < 50; ++i)
            contacts()->ajouterContact(new Destinataire);
        remplir();
        carnet.initialiser();
        const Ui::DialogCarnetAdressesClass f = carnet.getUi();
        f.tableViewContacts->selectionModel()->setCurrentIndex(
            f.tableViewContacts->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        repondeur.appuyer(QStringLiteral("Yes"));
        f.pushButtonSupprimer->click();
        repondeur.appuyer(QStringLiteral("Yes"));
        f.pushButtonToutSupprimer->click();
        QCOMPARE(contacts()->rowCount(), 0);
        // Tracking stops before the check, so the check covers only the delete and delete-all
        // steps. A nonzero result means leaks were found.
        __lsan_disable();
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
    }

    void choixImportExport()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // The standalone dialog returns -1 with nothing checked, then 1, 2 and 0 for dynamic
        // import, export and import, and each button sets its own description.
        DialogChoixImportExport choix;
        const Ui::DialogChoixImportExportClass c = choix.getUi();
        QCOMPARE(choix.objectName(), QStringLiteral("DialogChoixImportExportClass"));
        QCOMPARE(choix.windowTitle(), QStringLiteral("Importer / Exporter Contacts"));
        QCOMPARE(choix.size(), QSize(399, 303));
        QCOMPARE(choix.getChoix(), -1);
        QCOMPARE(c.labelDescription->text(), QString());
        c.radioButtonImporterDynamique->setChecked(true);
        QCOMPARE(choix.getChoix(), 1);
        QVERIFY(c.labelDescription->text().startsWith(QStringLiteral("A chaque lancement de Trel")));
        c.radioButtonExporter->setChecked(true);
        QCOMPARE(choix.getChoix(), 2);
        QCOMPARE(c.labelDescription->text(),
                 QStringLiteral("Exporter les contacts vers un fichier pour les utiliser dans d'autres programmes.\nLe type "
                                "de fichier est un .csv\n\n"));
        c.radioButtonImporter->setChecked(true);
        QCOMPARE(choix.getChoix(), 0);
        QVERIFY(c.labelDescription->text().startsWith(QStringLiteral("Importer des contacts provenant")));
        capturer(&choix, QStringLiteral("DialogChoixImportExport"));

        // OK with no choice checked: nothing follows.
        m_repondeur->appuyer(QStringLiteral("OK"));
        ui.pushButtonImportExport->click();
        QVERIFY(m_repondeur->attendre(1));
        QTest::qWait(50);
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().classe, QStringLiteral("DialogChoixImportExport"));
    }

    // The whole book, in the model's order, whatever the search shows.
    void exporter()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // The search leaves only Martin visible, yet all three contacts must be exported.
        rechercher(QStringLiteral("martin"));
        QCOMPARE(visibles().size(), 1);
        // The Documents folder is created so that the file dialog's default path exists.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        const QString cible = dossierTest(QStringLiteral("export")) + QStringLiteral("/sortie.csv");
        // Two queued actions. The first answers the choice dialog with Export. The second checks
        // the file dialog's default file, then selects the target, also setting the name field
        // when that widget exists, and accepts the dialog directly.
        m_repondeur->agir([](QWidget* fenetre) {
            auto* choix = qobject_cast<DialogChoixImportExport*>(fenetre);
            QVERIFY(choix);
            choix->getUi().radioButtonExporter->setChecked(true);
            choix->accept();
        });
        QString titre;
        m_repondeur->agir([&](QWidget* fenetre) {
            titre = fenetre->windowTitle();
            auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
            QVERIFY(dialogue);
            QCOMPARE(dialogue->selectedFiles().value(0), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                                             + QStringLiteral("/contactsQuorvane.csv"));
            dialogue->selectFile(cible);
            if (auto* nom = dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nom->setText(cible);
            QMetaObject::invokeMethod(dialogue, "accept", Qt::DirectConnection);
        });
        ui.pushButtonImportExport->click();
        // Three windows in order: the choice dialog, the file dialog, and the success box at index
        // 2.
        QVERIFY(m_repondeur->attendre(3));
        QCOMPARE(titre, QStringLiteral("Sélection du fichier à exporter"));
        QCOMPARE(m_repondeur->boites().at(2).titre, QStringLiteral("export réussi"));
        QCOMPARE(m_repondeur->boites().at(2).texte, QStringLiteral("3 contacts exportés vers le fichier ") + cible);

        // Expected content: the column headers joined by ';', then each contact's toStringList in
        // model order, with any field containing ';' wrapped in double quotes, and a newline after
        // every line including the last.
        QStringList attendu{Profil::getEntetesColonnes().join(u';')};
        for (int i = 0; i < contacts()->rowCount(); ++i) {
            QStringList champs = contacts()->getContact(i)->toStringList();
            for (QString& champ : champs) {
                if (champ.contains(u';'))
                    champ = u'"' + champ + u'"';
            }
            attendu << champs.join(u';');
        }
        QCOMPARE(QString::fromUtf8(lireFichier(cible)), attendu.join(u'\n') + u'\n');
        QVERIFY(lireFichier(cible).contains("Martin"));
        QVERIFY(lireFichier(cible).contains("Bernard"));
    }

    void exportAnnule()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // An empty file name cancels the export. The file dialog is then the only window, and the
        // Documents folder holds the same files as before.
        const QString dossierDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(dossierDocuments);
        const QStringList avant = QDir(dossierDocuments).entryList(QDir::Files);
        m_repondeur->repondreFichier(QString());
        m_carnet->exporter();
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(QDir(dossierDocuments).entryList(QDir::Files), avant);
    }

    void exportEchoue_data()
    {
        // Two ways to make the writes fail: the /dev/full device, or a regular file under a
        // file-size limit.
        QTest::addColumn<bool>("peripherique");
        QTest::newRow("/dev/full") << true;
        QTest::newRow("disque plein en cours d'ecriture") << false;
    }

    // A mended fault: the export said it succeeded when every write failed.
    // A failed write is an error box naming the file; no partial file is
    // left, and an earlier file of that name stays as it was.
    void exportEchoue()
    {
        QFETCH(bool, peripherique);
        if (ProcessusEnfant::estEnfant())
            return;
        if (peripherique && !QFileInfo(QStringLiteral("/dev/full")).exists())
            QSKIP("pas de /dev/full ici");
        const QString dossier = dossierTest(QStringLiteral("export-plein"));
        const QString cible = peripherique ? QStringLiteral("/dev/full") : dossier + QStringLiteral("/contacts.csv");
        const QByteArray ancien("export precedent\n");
        // In the regular-file case, an earlier export is written first so that the test can check
        // it survives.
        if (!peripherique) {
            QFile fichier(cible);
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            QCOMPARE(fichier.write(ancien), ancien.size());
        }
        const qsizetype avant = m_repondeur->boites().size();
        m_repondeur->repondreFichier(cible);
        // The file dialog asks whether to replace the existing file.
        m_repondeur->agir([](QWidget* fenetre) {
            auto* boite = qobject_cast<QMessageBox*>(fenetre);
            QVERIFY(boite && boite->button(QMessageBox::Yes));
            boite->button(QMessageBox::Yes)->click();
        });
        {
            // Far below the header's size: the first write already fails.
            std::optional<LimiteTailleFichiers> disquePlein;
            // The limit is set up only for the regular file, and its lifetime ends right after
            // exporter, so reading the file back later is not limited.
            if (!peripherique) {
                disquePlein.emplace(rlim_t(16));
                QVERIFY(disquePlein->estActive());
            }
            m_carnet->exporter();
        }

        // Only the boxes opened by this export are considered, from index avant on.
        const QList<RepondeurModal::Boite> boites = m_repondeur->boites().mid(avant);
        QStringList titres;
        for (const RepondeurModal::Boite& boite : boites)
            titres << boite.titre;
        QVERIFY2(!titres.contains(QStringLiteral("export réussi")), qPrintable(titres.join(u'|')));
        QVERIFY(!boites.isEmpty());
        // The last box must be a critical error that names the target and has details.
        const RepondeurModal::Boite erreur = boites.last();
        QCOMPARE(erreur.icone, QMessageBox::Critical);
        QCOMPARE(erreur.titre, QStringLiteral("Exporter des contacts"));
        QVERIFY2(erreur.texte.contains(cible), qPrintable(erreur.texte));
        QVERIFY(!erreur.details.isEmpty());
        if (peripherique) {
            // /dev/full must still not be a regular file.
            QVERIFY(!QFileInfo(cible).isFile());
        } else {
            // The old content is intact, and no other file, hidden or not, was left beside it.
            QCOMPARE(lireFichier(cible), ancien);
            QCOMPARE(QDir(dossier).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("contacts.csv")});
        }
    }

    void exportCarnetVide()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // With an empty book, the export shows only an information box and never asks for a file.
        contacts()->detruireContacts();
        m_carnet->exporter();
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Exporter des contacts"));
        QCOMPARE(m_repondeur->boites().first().texte,
                 QStringLiteral("<b>Vous n'avez aucun contact à exporter depuis votre carnet d'adresse.</b>"));
        QCOMPARE(m_repondeur->boites().first().icone, QMessageBox::Information);
    }
};

// Entry point declared in SupportContacts.h; it runs this class with the program's arguments
// through QTest::qExec and returns its failure count.
int testerCarnetAdresses(int argc, char** argv)
{
    TestCarnetAdresses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CarnetAdresses.moc"
