/*
 * Checks three pieces of the sending list: TabQuorvane::couleurLigne as a background-colour
 * function of a ModelListeOperation, and CibleOperations reading whole selected rows from a
 * QItemSelectionModel and finding chosen operations again after the list has changed. Every case
 * builds a fresh ModelListeOperation of Operation objects created with a null parent and handed to
 * the model. The data folder and the sender profile are made anew in init for each test function,
 * because the envelopes built by PreparationTest rest on them. cleanup drops them in the reverse
 * order.
 */
#include "DossierDonneesTest.h"
#include "PreparationTest.h"

#include "CibleOperations.h"
#include "TabQuorvane.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"

#include <QBrush>
#include <QItemSelectionModel>
#include <QTest>

#include <memory>

class tst_TabQuorvane : public QObject
{
    Q_OBJECT

private:
    // Test data folder behind the envelopes; made in init and reset in cleanup, after the profile.
    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Sender profile, handed by raw pointer to every envelope built here; cleanup resets it before
    // the folder it was made after.
    std::unique_ptr<Profil> m_expediteur;

    // Builds an envelope at the given level through PreparationTest, addressed to a recipient
    // whose details are complete or not; the caller hands it to an Operation.
    Enveloppe* enveloppe(int niveau, bool complet)
    {
        return PreparationTest::enveloppe(*m_dossier, m_expediteur.get(), niveau, 0,
                                          PreparationTest::destinataire("Dupont", complet));
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_expediteur = std::make_unique<Profil>();
    }
    void cleanup()
    {
        m_expediteur.reset();
        m_dossier.reset();
    }

    void couleur_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<bool>("complet");
        QTest::addColumn<int>("etatAjoute");
        QTest::addColumn<int>("colonne");
        QTest::addColumn<QVariant>("attendu");

        // Compared through QVariant equality, so both colour and solid pattern must match what
        // couleurLigne returns.
        const QVariant rouge = QBrush(Qt::red, Qt::SolidPattern);
        const QVariant or_ = QBrush(QColor(255, 215, 0), Qt::SolidPattern);
        // An incomplete recipient turns only column 1 red; the next row shows the same letter with
        // gold in column 2.
        QTest::newRow("destinataire incomplet") << 30 << false << 0 << 1 << rouge;
        QTest::newRow("incomplet autre colonne") << 30 << false << 0 << 2 << or_;
        QTest::newRow("recommande a envoyer") << 30 << true << 0 << 1 << or_;
        // A non-zero etatAjoute is added to the envelope before it reaches the operation; an
        // invalid QVariant means the model gives no background at all.
        QTest::newRow("confirme a signer") << 35 << true << 60 << 3 << or_;
        QTest::newRow("recommande AR releve") << 40 << true << 80 << 3 << QVariant();
        QTest::newRow("prioritaire a envoyer") << 20 << true << 0 << 1 << QVariant();
    }

    void couleur()
    {
        QFETCH(int, niveau);
        QFETCH(bool, complet);
        QFETCH(int, etatAjoute);
        QFETCH(int, colonne);
        QFETCH(QVariant, attendu);

        ModelListeOperation modele;
        auto* operation = new Operation(nullptr);
        Enveloppe* e = enveloppe(niveau, complet);
        // Zero stands for no state added, so the envelope keeps only what PreparationTest gave it.
        if (etatAjoute != 0)
            e->ajouterEtat(etatAjoute, true);
        operation->setEnveloppe(e, true);
        modele.ajouterOperation(operation);
        // couleurLigne is installed as the model's function and read back through data() with
        // BackgroundRole, as a view would ask for it.
        modele.setFonctionCouleurFond(&TabQuorvane::couleurLigne);
        QCOMPARE(modele.data(modele.index(0, colonne), Qt::BackgroundRole), attendu);
    }

    // An operation with no envelope set at all: couleurLigne, called directly with the model,
    // gives an invalid QVariant.
    void sansOperation()
    {
        ModelListeOperation modele;
        modele.ajouterOperation(new Operation(nullptr));
        QCOMPARE(TabQuorvane::couleurLigne(modele.index(0, 1), &modele), QVariant());
    }

    // The rows selected whole, from ranges that overlap, repeat or cover
    // some columns only; the one row, or -1 for none or several.
    void lignesSelectionnees_data()
    {
        // Each range is four ints, read as index(top, left) to index(bottom, right) when selected.
        QTest::addColumn<QList<QList<int>>>("plages"); // top, bottom, left, right
        QTest::addColumn<QList<int>>("lignes");
        QTest::addColumn<int>("unique");
        QTest::newRow("aucune") << QList<QList<int>>{} << QList<int>{} << -1;
        // Columns 0 to 6 make a whole row here; a range over column 1 alone gives no row.
        QTest::newRow("une ligne") << QList<QList<int>>{{3, 3, 0, 6}} << QList<int>{3} << 3;
        QTest::newRow("la meme deux fois") << QList<QList<int>>{{3, 3, 0, 6}, {3, 3, 0, 6}} << QList<int>{3} << 3;
        // Rows 5 to 7 and 6 to 8 merge into 5 to 8 with no repeat, and 1 to 2 sorts first, giving
        // {1, 2, 5, 6, 7, 8}; several rows make ligneUnique -1.
        QTest::newRow("plages qui se chevauchent")
            << QList<QList<int>>{{5, 7, 0, 6}, {1, 2, 0, 6}, {6, 8, 0, 6}} << QList<int>{1, 2, 5, 6, 7, 8} << -1;
        QTest::newRow("une colonne seule") << QList<QList<int>>{{4, 4, 1, 1}} << QList<int>{} << -1;
        // Columns 0 to 2 and 3 to 6 of row 4 together cover the row, so it counts once and is the
        // unique one.
        QTest::newRow("ligne en deux moities") << QList<QList<int>>{{4, 4, 0, 2}, {4, 4, 3, 6}} << QList<int>{4} << 4;
    }

    void lignesSelectionnees()
    {
        QFETCH(QList<QList<int>>, plages);
        QFETCH(QList<int>, lignes);
        QFETCH(int, unique);
        ModelListeOperation modele;
        // Ten rows, so every row the ranges name, up to 8, exists.
        for (int i = 0; i < 10; ++i)
            modele.ajouterOperation(new Operation(nullptr));
        QItemSelectionModel selection(&modele);
        for (const QList<int>& p : plages)
            selection.select(QItemSelection(modele.index(p[0], p[2]), modele.index(p[1], p[3])),
                             QItemSelectionModel::Select);
        QCOMPARE(CibleOperations::lignesSelectionnees(selection), lignes);
        QCOMPARE(CibleOperations::ligneUnique(selection), unique);
        // Emptied before the model goes out of scope.
        modele.vider();
    }

    // Operations chosen at rows 1 and 3 of five, then the list changes: found
    // again at their rows of now, or nothing when one left the list or was
    // freed.
    void retrouver_data()
    {
        QTest::addColumn<QString>("changement");
        // The change is named by a word; the row it touches is the last character, read by
        // right(1).toInt(), so only one-digit rows.
        QTest::addColumn<QList<int>>("lignes"); // empty: nothing found
        QTest::newRow("aucun") << QString() << QList<int>{1, 3};
        // All rows removed and added back in reverse: the operation chosen at row 1 is now at 3
        // and the one at 3 is at 1, listed in the chosen order, so {3, 1}.
        QTest::newRow("ordre inverse") << QStringLiteral("inverser") << QList<int>{3, 1};
        // Removing row 0, above both, shifts them up by one: 1 and 3 become 0 and 2.
        QTest::newRow("ligne retiree au-dessus") << QStringLiteral("retirer 0") << QList<int>{0, 2};
        QTest::newRow("ligne ajoutee") << QStringLiteral("ajouter") << QList<int>{1, 3};
        // A chosen operation gone from the list makes retrouver give an empty optional rather than
        // a partial list.
        QTest::newRow("choisie retiree") << QStringLiteral("retirer 3") << QList<int>{};
        QTest::newRow("choisie liberee") << QStringLiteral("liberer 1") << QList<int>{};
    }

    void retrouver()
    {
        QFETCH(QString, changement);
        QFETCH(QList<int>, lignes);
        ModelListeOperation modele;
        QList<Operation*> operations;
        for (int i = 0; i < 5; ++i) {
            operations << new Operation(nullptr);
            modele.ajouterOperation(operations.last());
        }
        // Row 9 lies beyond the five rows and is not kept, so only two operations are held.
        const CibleOperations cible(modele, {1, 3, 9});
        QCOMPARE(cible.taille(), 2);
        if (changement == QStringLiteral("inverser")) {
            for (Operation* o : operations)
                modele.supprimerOperation(o);
            for (auto it = operations.crbegin(); it != operations.crend(); ++it)
                modele.ajouterOperation(*it);
        } else if (changement == QStringLiteral("ajouter")) {
            modele.ajouterOperation(new Operation(nullptr));
        } else if (changement.startsWith(QStringLiteral("retirer"))) {
            // takeAt also drops it from the local list, and it is deleted only after the model no
            // longer holds it.
            Operation* retiree = operations.takeAt(changement.right(1).toInt());
            modele.supprimerOperation(retiree);
            delete retiree;
        } else if (changement.startsWith(QStringLiteral("liberer"))) {
            // Freed while still listed, as a pass could never do: the held
            // identity notices it all the same.
            Operation* liberee = operations.takeAt(changement.right(1).toInt());
            // The row is read before the delete; a fresh Operation then takes that row, so the
            // list keeps its length while the chosen one is gone.
            const int ligne = modele.indexOf(liberee);
            delete liberee;
            modele.remplacerOperation(new Operation(nullptr), ligne);
        }
        const std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouver(modele);
        QList<int> obtenues;
        if (trouvees)
            for (const CibleOperations::Trouvee& t : *trouvees) {
                // Every entry found must point to the operation now at the row it reports.
                QCOMPARE(modele.getOperation(t.ligne), t.operation);
                obtenues << t.ligne;
            }
        QCOMPARE(obtenues, lignes);
        // No case expects a present but empty list: an empty expectation means the optional itself
        // is empty.
        QCOMPARE(bool(trouvees), !lignes.isEmpty());
        modele.vider();
    }
};

QTEST_MAIN(tst_TabQuorvane)
#include "tst_TabQuorvane.moc"
