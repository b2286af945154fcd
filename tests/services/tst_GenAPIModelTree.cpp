// The folder tree model of the notarial chooser, checked by Qt's model tester
// through every change, against the loopback test service.
#include "CaptureException.h"
#include "FixtureGenAPI.h"

#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_ModelTree.h"
#include "services/GenAPI_SousDossier.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace
{
// The folder listing route, used both to set failures and to count page requests.
const QString PAGES = QStringLiteral("/actes/api/v1/sousdossiers/");
// Exact text of the extra last row that offers the next page of folders.
const QString SUIVANTS = QStringLiteral(" --- Charger les 50 dossiers suivants ---");
} // namespace

// Every test starts with the first page of 50 folders loaded into a new model.
// QAbstractItemModelTester watches that model and reports any broken model rule as a QtTest
// failure after each change.
class TestGenAPIModelTree : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureGenAPI> m_f;
    std::unique_ptr<GenAPI> m_liste;
    std::unique_ptr<GenAPI_ModelTree> m_modele;
    std::unique_ptr<QAbstractItemModelTester> m_testeur;

    // Only top-level rows are scanned. getSousDossier is null on the next-page row, so it is
    // checked before getId. An invalid index is returned when the id is not shown.
    QModelIndex ligneDuDossier(const QString& id) const
    {
        for (int i = 0; i < m_modele->rowCount(); ++i) {
            const QModelIndex index = m_modele->index(i, 0);
            if (m_modele->getSousDossier(index) && m_modele->getSousDossier(index)->getId() == id)
                return index;
        }
        return QModelIndex();
    }

    // The last top-level row, which is the next-page row while more pages remain.
    QModelIndex derniere() const { return m_modele->index(m_modele->rowCount() - 1, 0); }

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<FixtureGenAPI>();
        QVERIFY(m_f->estValide());
        m_liste = std::make_unique<GenAPI>();
        m_modele = std::make_unique<GenAPI_ModelTree>();
        // The tester is attached before any row is added, so it also checks the first insertion.
        m_testeur = std::make_unique<QAbstractItemModelTester>(m_modele.get(),
                                                               QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_liste->chargerSousDossiers();
        m_modele->ajouterSousDossiers(m_liste.get(), 0);
    }

    void cleanup()
    {
        // The model points into the folders: it goes first.
        m_testeur.reset();
        m_modele.reset();
        m_liste.reset();
        // The fixture goes last, after the list and model that were filled through its service.
        m_f.reset();
    }

    // 50 folders plus the next-page row make 51 rows. That row has one child, so a view draws an
    // expander on it. Each expansion fetches a page: 100 + 1 = 101 rows, then the last 20 folders
    // make 120 rows with no next-page row.
    void pagesSuivantes()
    {
        QCOMPARE(m_modele->rowCount(), 51);
        QCOMPARE(m_modele->data(derniere()).toString(), SUIVANTS);
        QVERIFY(m_modele->estLigneSuivants(derniere()));
        QCOMPARE(m_modele->rowCount(derniere()), 1);

        QVERIFY(m_modele->developper(derniere()));
        QCOMPARE(m_modele->rowCount(), 101);
        QCOMPARE(m_modele->data(derniere()).toString(), SUIVANTS);

        QVERIFY(m_modele->developper(derniere()));
        QCOMPARE(m_modele->rowCount(), 120);
        QVERIFY(!m_modele->estLigneSuivants(derniere()));
        QCOMPARE(m_modele->data(derniere()).toString(), QStringLiteral("Dossier 120"));

        // Every folder once, in the service's order.
        QStringList ids;
        for (int i = 0; i < m_modele->rowCount(); ++i)
            ids << m_modele->getSousDossier(m_modele->index(i, 0))->getId();
        QCOMPARE(ids.size(), 120);
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 120);
        QCOMPARE(ids.at(50), QStringLiteral("SD051"));
        // One page request from init() and one for each of the two expansions.
        QCOMPARE(m_f->requetes(PAGES), 3);
    }

    // An unloaded folder shows a single empty child so it can be expanded. developper() fetches
    // its documents and returns true. A second call returns false and sends no request, because
    // the documents are already there.
    void dossierChargeUneFois()
    {
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD004"));
        QVERIFY(dossier.isValid());
        QCOMPARE(m_modele->rowCount(dossier), 1);
        QCOMPARE(m_modele->data(m_modele->index(0, 0, dossier)).toString(), QString());

        QVERIFY(m_modele->developper(dossier));
        QCOMPARE(m_modele->rowCount(dossier), 3);
        for (int i = 0; i < 3; ++i) {
            const QModelIndex document = m_modele->index(i, 0, dossier);
            QVERIFY(m_modele->data(document).toString().endsWith(QLatin1String(".pdf")));
            QCOMPARE(m_modele->getDocument(document), m_modele->getSousDossier(dossier)->getDocuments().at(i));
            QCOMPARE(m_modele->parent(document), dossier);
            QCOMPARE(m_modele->rowCount(document), 0);
        }
        // Collapsed and expanded again: no new request.
        QCOMPARE(m_modele->developper(dossier), false);
        QCOMPARE(m_modele->rowCount(dossier), 3);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/")), 1);
    }

    // Before loading, the placeholder makes the folder report children. After an empty load it has
    // none, and a further expansion does nothing.
    void dossierSansDocument()
    {
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD011"));
        QVERIFY(m_modele->hasChildren(dossier));
        QVERIFY(m_modele->developper(dossier));
        QCOMPARE(m_modele->rowCount(dossier), 0);
        QVERIFY(!m_modele->hasChildren(dossier));
        QCOMPARE(m_modele->developper(dossier), false);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD011/documents/")), 1);
    }

    // Mended: a folder whose documents could not be had keeps its expander and
    // loads on a later expansion.
    void dossierEnEchec()
    {
        // A 500 on the documents route makes developper() return false without raising, and the
        // placeholder stays.
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/"), RouteGenAPI::PAGE_500);
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD004"));
        QCOMPARE(m_modele->developper(dossier), false);
        QCOMPARE(m_modele->rowCount(dossier), 1);
        QVERIFY(m_modele->hasChildren(dossier));
        m_f->route().retirerPannes();
        QVERIFY(m_modele->developper(dossier));
        QCOMPARE(m_modele->rowCount(dossier), 3);
    }

    // Unequal lists raise error 101 out of developper(), and the folder keeps its single
    // placeholder row.
    void dossierListesInegales()
    {
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/"), RouteGenAPI::LISTES_INEGALES);
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD004"));
        const auto erreur = capturerException([&] { m_modele->developper(dossier); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 101);
        QCOMPARE(m_modele->rowCount(dossier), 1);
    }

    // Mended: a failed page is reported and its row stays for another try.
    void pageSuivanteEnEchec()
    {
        // Here the page failure raises error 1200 out of developper(), and the row count stays at
        // 51.
        m_f->route().definirPanne(PAGES, RouteGenAPI::JSON_404);
        const auto erreur = capturerException([&] { m_modele->developper(derniere()); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 1200);
        QCOMPARE(m_modele->rowCount(), 51);
        QVERIFY(m_modele->estLigneSuivants(derniere()));
        m_f->route().retirerPannes();
        QVERIFY(m_modele->developper(derniere()));
        QCOMPARE(m_modele->rowCount(), 101);
    }

    // The second expansion brings in the last page. It must arrive as one insertion whose first
    // and last rows are 100 and 119: the 20 remaining folders.
    void derniereDeVingt()
    {
        QVERIFY(m_modele->developper(derniere()));
        QSignalSpy insertions(m_modele.get(), &QAbstractItemModel::rowsInserted);
        QVERIFY(m_modele->developper(derniere()));
        QCOMPARE(insertions.size(), 1);
        QCOMPARE(insertions.first().at(1).toInt(), 100);
        QCOMPARE(insertions.first().at(2).toInt(), 119);
    }

    // The progress callback tries to expand a folder and the next-page row while a page is
    // loading. Both calls return false, no document request is sent, and only the init page and
    // this one are fetched.
    void expansionIgnoreePendantUnChargement()
    {
        JournalProgression progression;
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD004"));
        QList<bool> pendant;
        progression.pendantValeur = [&]() {
            if (pendant.isEmpty()) {
                pendant << m_modele->developper(dossier) << m_modele->developper(derniere());
            }
        };
        QVERIFY(m_modele->developper(derniere()));
        QCOMPARE(pendant, (QList<bool>{false, false}));
        QCOMPARE(m_modele->rowCount(), 101);
        QCOMPARE(m_modele->rowCount(dossier), 1);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/")), 0);
        QCOMPARE(m_f->requetes(PAGES), 2);
    }

    // The horizontal header gives the same text for any section number, and nothing for the
    // vertical header or for other roles. Every row is selectable and enabled only, the root has
    // no flags, data cannot be set, and out-of-range indexes are invalid.
    void enteteEtDrapeaux()
    {
        QCOMPARE(m_modele->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Dossiers iNot Actes"));
        QCOMPARE(m_modele->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Dossiers iNot Actes"));
        QCOMPARE(m_modele->headerData(0, Qt::Vertical), QVariant());
        QCOMPARE(m_modele->headerData(0, Qt::Horizontal, Qt::ToolTipRole), QVariant());
        QCOMPARE(m_modele->columnCount(), 1);
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD004"));
        QVERIFY(m_modele->developper(dossier));
        for (const QModelIndex& index : {dossier, m_modele->index(0, 0, dossier), derniere()})
            QCOMPARE(m_modele->flags(index), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(m_modele->flags(QModelIndex()), Qt::NoItemFlags);
        QVERIFY(!m_modele->setData(dossier, QStringLiteral("autre")));
        QCOMPARE(m_modele->data(dossier, Qt::ToolTipRole), QVariant());
        QCOMPARE(m_modele->index(0, 1), QModelIndex());
        QCOMPARE(m_modele->index(200, 0), QModelIndex());
    }

    // getDocument answers only on document rows and getSousDossier only on folder rows; the
    // next-page row gives neither, and the root cannot be expanded.
    void quiEstQui()
    {
        const QModelIndex dossier = ligneDuDossier(QStringLiteral("SD004"));
        QVERIFY(m_modele->developper(dossier));
        const QModelIndex document = m_modele->index(1, 0, dossier);
        QCOMPARE(m_modele->getDocument(document)->getIntitule(), QStringLiteral("Projetacte.pdf"));
        QCOMPARE(m_modele->getSousDossier(document), nullptr);
        QCOMPARE(m_modele->getDocument(dossier), nullptr);
        QCOMPARE(m_modele->getDocument(derniere()), nullptr);
        QCOMPARE(m_modele->getSousDossier(derniere()), nullptr);
        QVERIFY(!m_modele->estLigneSuivants(dossier));
        QVERIFY(!m_modele->estLigneSuivants(QModelIndex()));
        QCOMPARE(m_modele->developper(QModelIndex()), false);
    }

    // Clearing announces the whole top level in a single removal, and clearing an empty tree emits
    // no signal.
    void vider()
    {
        QSignalSpy suppressions(m_modele.get(), &QAbstractItemModel::rowsAboutToBeRemoved);
        m_modele->vider();
        QCOMPARE(m_modele->rowCount(), 0);
        QCOMPARE(suppressions.size(), 1);
        // An empty tree announces nothing.
        m_modele->vider();
        QCOMPARE(suppressions.size(), 1);
        QCOMPARE(m_modele->rowCount(), 0);

        // The chooser's new search: the list emptied, the tree filled again.
        m_liste->viderSousDossiers();
        m_liste->rechercher(QStringLiteral("Hélène Dupré"));
        // The search finds three folders and completes the list, so no next-page row follows them.
        m_modele->ajouterSousDossiers(m_liste.get(), 0);
        QCOMPARE(m_modele->rowCount(), 3);
        QVERIFY(!m_modele->estLigneSuivants(derniere()));
    }
};

// Runs every slot of this class with the given arguments and returns QTest::qExec's result, which
// is non-zero when a test fails.
int testerGenAPIModelTree(int argc, char* argv[])
{
    TestGenAPIModelTree test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GenAPIModelTree.moc"
