#include "DossierDonneesTest.h"
#include "PreparationTest.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

class tst_ModelListeOperation : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<Profil> m_expediteur;

    Enveloppe* enveloppe(int niveau, int nature, const QByteArray& contenu = "lettre", const QString& nom = "Dupont",
                         int niveauRetour = 10)
    {
        return PreparationTest::enveloppe(*m_dossier, m_expediteur.get(), niveau, nature,
                                          PreparationTest::destinataire(nom), contenu, niveauRetour);
    }

    Operation* operation(Enveloppe* e, bool partagee = false)
    {
        auto* op = new Operation(nullptr);
        op->setEnveloppe(e, true);
        op->setPartagee(partagee);
        return op;
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_expediteur = std::make_unique<Profil>();
        m_expediteur->setEntreprise("ACME");
        m_expediteur->setFonction("Courrier");
    }
    void cleanup()
    {
        m_expediteur.reset();
        m_dossier.reset();
    }

    void colonnes_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<int>("nature");
        QTest::addColumn<int>("niveauRetour");
        QTest::addColumn<int>("colonne");
        QTest::addColumn<QVariant>("attendu");

        QTest::newRow("date avant depot") << 20 << 0 << 10 << 0 << QVariant(QString());
        QTest::newRow("destinataire") << 20 << 0 << 10 << 1 << QVariant(QStringLiteral("Jean Dupont"));
        QTest::newRow("simple") << 10 << 0 << 10 << 2 << QVariant(QStringLiteral("Simple"));
        QTest::newRow("confirme") << 35 << 0 << 10 << 2 << QVariant(QStringLiteral("Confirmé"));
        QTest::newRow("non defini") << -1 << 0 << 10 << 2 << QVariant(QStringLiteral("Non défini"));
        QTest::newRow("lettre T aller") << 20 << 10 << 40 << 2
                                        << QVariant(QStringLiteral("Prioritaire + retour recommandé AR"));
        QTest::newRow("lettre T retour") << 30 << 11 << 10 << 2 << QVariant(QStringLiteral("Retour recommandé"));
        QTest::newRow("expediteur sans nom") << 20 << 0 << 10 << 4 << QVariant(QStringLiteral("ACME Courrier"));
        QTest::newRow("titre") << 20 << 0 << 10 << 5 << QVariant(QStringLiteral("Titre Dupont"));
        QTest::newRow("progression") << 20 << 0 << 10 << 6 << QVariant(-100.0);
    }

    void colonnes()
    {
        QFETCH(int, niveau);
        QFETCH(int, nature);
        QFETCH(int, niveauRetour);
        QFETCH(int, colonne);
        QFETCH(QVariant, attendu);

        ModelListeOperation modele;
        modele.ajouterOperation(operation(enveloppe(niveau, nature, "lettre", "Dupont", niveauRetour)));
        QCOMPARE(modele.data(modele.index(0, colonne)), attendu);
    }

    void courrierEtEntetes()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Enveloppe* e = enveloppe(20, 0);
        modele.ajouterOperation(operation(e));
        QCOMPARE(modele.data(modele.index(0, 3)).toString(), e->getDocument()->getCourrier()->getNom());
        QCOMPARE(modele.columnCount(), 7);
        const QStringList entetes{"Date", "Destinataire", "Service", "Courrier", "Expéditeur", "Titre", "Progression"};
        for (int c = 0; c < 7; ++c)
            QCOMPARE(modele.headerData(c, Qt::Horizontal).toString(), entetes.at(c));
        QCOMPARE(modele.headerData(7, Qt::Horizontal), QVariant());
        QCOMPARE(modele.headerData(0, Qt::Vertical), QVariant());
        QCOMPARE(modele.headerData(0, Qt::Horizontal, Qt::EditRole), QVariant());
    }

    void destinataireIncomplet()
    {
        ModelListeOperation modele;
        Enveloppe* e = enveloppe(30, 0);
        e->getDestinataireEnrichi()->setAdresseL1(QString());
        e->getDestinataireEnrichi()->setCommune(QString());
        modele.ajouterOperation(operation(e));
        QCOMPARE(modele.data(modele.index(0, 1)).toString(), QStringLiteral("   X   "));
    }

    void sansEnveloppe()
    {
        ModelListeOperation modele;
        modele.ajouterOperation(new Operation(nullptr));
        QCOMPARE(QVariantList({modele.data(modele.index(0, 0)), modele.data(modele.index(0, 1)),
                               modele.data(modele.index(0, 6))}),
                 QVariantList({QString(), QStringLiteral("   X   "), -100.0}));
    }

    void refusReussi()
    {
        ModelListeOperation modele;
        Operation* op = operation(enveloppe(40, 0));
        modele.ajouterOperation(op);
        op->setEtat(Operation::REUSSI);
        QCOMPARE(modele.data(modele.index(0, 6)), QVariant(-98.0));
    }

    void lignes()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto absente = std::make_unique<Operation>(nullptr);
        QCOMPARE(modele.indexOf(absente.get()), 0);
        QCOMPARE(modele.indexOf(nullptr), -1);
        Operation* a = operation(enveloppe(20, 0, "a"));
        Operation* b = operation(enveloppe(20, 0, "b"));
        modele.ajouterOperation(a);
        modele.ajouterOperation(b);
        QCOMPARE(modele.indexOf(b), 1);
        QCOMPARE(modele.indexOf(absente.get()), 2);
        QCOMPARE(modele.getOperation(-1), nullptr);
        QCOMPARE(modele.getOperation(2), nullptr);

        std::unique_ptr<Operation> remplacee(a);
        Operation* c = operation(enveloppe(20, 0, "c"));
        modele.remplacerOperation(c, 0);
        modele.remplacerOperation(absente.get(), 5);
        QCOMPARE(modele.getOperation(0), c);

        b->setEtat(Operation::ECHEC);
        std::unique_ptr<Operation> enEchec(b);
        modele.supprimerOperationsEnEchec();
        QCOMPARE(modele.rowCount(), 1);
        modele.rafraichir();
        modele.vider();
        QCOMPARE(modele.rowCount(), 0);
    }

    void compteurs()
    {
        ModelListeOperation modele;
        Operation* aEnvoyer = operation(enveloppe(20, 0, "1"));
        Operation* envoyee = operation(enveloppe(20, 0, "2"));
        Operation* enCours = operation(enveloppe(20, 0, "3"));
        Operation* aSigner = operation(enveloppe(40, 0, "4"));
        for (Operation* op : {aEnvoyer, envoyee, enCours, aSigner})
            modele.ajouterOperation(op);
        envoyee->setEtat(Operation::REUSSI);
        enCours->setEtat(Operation::EN_COURS);
        aSigner->getEnveloppe()->ajouterEtat(60, true);
        aSigner->setEtat(Operation::REUSSI);
        QCOMPARE(modele.getNbNonEnvoyees(), 1);
        QCOMPARE(modele.getNbRecues(), 1);
    }

    // A (not shared), B (shared, identical to A) and C (not shared, identical
    // to A): the shared copy is the one kept.
    void supprimerDoublons()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Operation* a = operation(enveloppe(20, 0, "meme"));
        Operation* b = operation(enveloppe(20, 0, "meme"), true);
        Operation* c = operation(enveloppe(20, 0, "meme"));
        Operation* d = operation(enveloppe(20, 0, "autre"));
        for (Operation* op : {a, b, c, d})
            modele.ajouterOperation(op);
        modele.supprimerDoublons();
        QCOMPARE(modele.rowCount(), 2);
        QCOMPARE(modele.getOperation(0), b);
        QCOMPARE(modele.getOperation(1), d);
    }

    void couleurDeFond()
    {
        ModelListeOperation modele;
        modele.ajouterOperation(new Operation(nullptr));
        modele.ajouterOperation(operation(enveloppe(20, 0)));
        QCOMPARE(modele.data(modele.index(1, 0), Qt::BackgroundRole), QVariant());
        modele.setFonctionCouleurFond([](const QModelIndex& index, const ModelListeOperation*) {
            return QVariant(index.column());
        });
        QCOMPARE(modele.data(modele.index(1, 3), Qt::BackgroundRole), QVariant(3));
        QCOMPARE(modele.data(modele.index(0, 3), Qt::BackgroundRole), QVariant());
    }

    // Deliberate: rows added and progress reported from another thread reach
    // the model on its own thread.
    void ajoutDepuisUnAutreFil()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<QThread*> fils;
        connect(&modele, &QAbstractItemModel::rowsInserted, this, [&fils]() { fils << QThread::currentThread(); },
                Qt::DirectConnection);
        connect(&modele, &QAbstractItemModel::dataChanged, this, [&fils]() { fils << QThread::currentThread(); },
                Qt::DirectConnection);
        std::unique_ptr<QThread> travailleur(QThread::create([&modele]() {
            for (int i = 0; i < 10; ++i) {
                modele.ajouterOperation(new Operation(nullptr));
                modele.progressionModifiee();
            }
        }));
        travailleur->start();
        QVERIFY(travailleur->wait(10000));
        QTRY_COMPARE(modele.rowCount(), 10);
        QTRY_VERIFY(fils.size() >= 20);
        QCOMPARE(fils, QList<QThread*>(fils.size(), QThread::currentThread()));
    }
};

QTEST_GUILESS_MAIN(tst_ModelListeOperation)
#include "tst_ModelListeOperation.moc"
