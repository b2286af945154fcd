/*
 * Qt Test suite for ModelListeOperation, a seven-column list of Operation objects showing date,
 * recipient, service, letter, sender, title and progress. init sets up a data folder and a sender
 * profile for each test. The envelope helper builds envelopes through PreparationTest with that
 * sender, and the operation helper wraps them in parentless Operations. The tests check cell
 * values and their variant types, headers, lookups, counters, duplicate removal, bulk removal,
 * reordering and the background-colour callback. The last tests run a second QThread that adds
 * rows, rewrites the session profile, or appends states and proofs while the main thread keeps
 * calling data(); they require signals on the model's own thread and whole values on every read.
 * Deposit proofs are PKCS7 signatures made by OpenSSLFactory::signer from a test certificate and
 * key.
 */
#include "DossierDonneesTest.h"
#include "PkiTest.h"
#include "PreparationTest.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/OpenSSLFactory.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDataStream>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

class tst_ModelListeOperation : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    // The sender passed to every envelope built by enveloppe(); only its company and function are
    // set, so the sender column falls back to "ACME Courrier".
    std::unique_ptr<Profil> m_expediteur;

    // Forwards to PreparationTest::enveloppe with the shared folder and sender; by default the
    // content is "lettre", the recipient is named Dupont and the return level is 10.
    Enveloppe* enveloppe(int niveau, int nature, const QByteArray& contenu = "lettre", const QString& nom = "Dupont",
                         int niveauRetour = 10)
    {
        return PreparationTest::enveloppe(*m_dossier, m_expediteur.get(), niveau, nature,
                                          PreparationTest::destinataire(nom), contenu, niveauRetour);
    }

    // The Operation has no parent, so nothing frees it automatically; tests that need it freed
    // wrap it in a unique_ptr. The partagee flag decides which copy supprimerDoublons keeps.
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

        // At level 20 the letter has no deposit proof yet, so the Date column is an empty string.
        QTest::newRow("date avant depot") << 20 << 0 << 10 << 0 << QVariant(QString());
        QTest::newRow("destinataire") << 20 << 0 << 10 << 1 << QVariant(QStringLiteral("Jean Dupont"));
        QTest::newRow("simple") << 10 << 0 << 10 << 2 << QVariant(QStringLiteral("Simple"));
        QTest::newRow("confirme") << 35 << 0 << 10 << 2 << QVariant(QStringLiteral("Confirmé"));
        // A level of -1 gives "Non défini" in the Service column.
        QTest::newRow("non defini") << -1 << 0 << 10 << 2 << QVariant(QStringLiteral("Non défini"));
        // Nature 10 with return level 40 gives a combined outbound text; nature 11 at level 30
        // gives the return-only text.
        QTest::newRow("lettre T aller") << 20 << 10 << 40 << 2
                                        << QVariant(QStringLiteral("Prioritaire + retour recommandé AR"));
        QTest::newRow("lettre T retour") << 30 << 11 << 10 << 2 << QVariant(QStringLiteral("Retour recommandé"));
        QTest::newRow("expediteur sans nom") << 20 << 0 << 10 << 4 << QVariant(QStringLiteral("ACME Courrier"));
        QTest::newRow("titre") << 20 << 0 << 10 << 5 << QVariant(QStringLiteral("Titre Dupont"));
        // A fresh operation reports its progress as the double -100.0.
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
        const QVariant valeur = modele.data(modele.index(0, colonne));
        QCOMPARE(valeur, attendu);
        // QVariant compares an int and a double as equal: the type is checked too.
        QCOMPARE(valeur.typeId(), attendu.typeId());
    }

    void courrierEtEntetes()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Column 3 must show the name of the envelope document's letter.
        Enveloppe* e = enveloppe(20, 0);
        modele.ajouterOperation(operation(e));
        QCOMPARE(modele.data(modele.index(0, 3)).toString(), e->getDocument()->getCourrier()->getNom());
        QCOMPARE(modele.columnCount(), 7);
        const QStringList entetes{"Date", "Destinataire", "Service", "Courrier", "Expéditeur", "Titre", "Progression"};
        for (int c = 0; c < 7; ++c)
            QCOMPARE(modele.headerData(c, Qt::Horizontal).toString(), entetes.at(c));
        QCOMPARE(modele.headerData(7, Qt::Horizontal), QVariant());
        QCOMPARE(modele.headerData(0, Qt::Vertical), QVariant());
        // Only horizontal DisplayRole headers have text; a section past 6, a vertical header or
        // EditRole gives an invalid QVariant.
        QCOMPARE(modele.headerData(0, Qt::Horizontal, Qt::EditRole), QVariant());
    }

    void destinataireIncomplet()
    {
        ModelListeOperation modele;
        Enveloppe* e = enveloppe(30, 0);
        // Without a first address line and without a commune, the recipient column shows the "   X
        // " placeholder.
        e->getDestinataireEnrichi()->setAdresseL1(QString());
        e->getDestinataireEnrichi()->setCommune(QString());
        modele.ajouterOperation(operation(e));
        QCOMPARE(modele.data(modele.index(0, 1)).toString(), QStringLiteral("   X   "));
    }

    void sansEnveloppe()
    {
        ModelListeOperation modele;
        // An operation with no envelope gives an empty date, the same recipient placeholder, and
        // progress -100.0 as a double.
        modele.ajouterOperation(new Operation(nullptr));
        QCOMPARE(QVariantList({modele.data(modele.index(0, 0)), modele.data(modele.index(0, 1)),
                               modele.data(modele.index(0, 6))}),
                 QVariantList({QString(), QStringLiteral("   X   "), -100.0}));
        QCOMPARE(modele.data(modele.index(0, 6)).typeId(), QMetaType::Double);
    }

    void refusReussi()
    {
        ModelListeOperation modele;
        Operation* op = operation(enveloppe(40, 0));
        modele.ajouterOperation(op);
        // At level 40, a REUSSI state reports progress -98.0 as a double.
        op->setEtat(Operation::REUSSI);
        QCOMPARE(modele.data(modele.index(0, 6)), QVariant(-98.0));
        QCOMPARE(modele.data(modele.index(0, 6)).typeId(), QMetaType::Double);
    }

    // A picked-up letter (state 80) without its deposit proof: the Date
    // column is empty and nothing is traced, however often the view asks
    // (mended fault: each repaint traced an internal error 101). With the
    // proof, the column shows its date.
    void dateSansPreuveDeDepot()
    {
        ModelListeOperation modele;
        Operation* sansPreuve = operation(enveloppe(10, 0, "sans"));
        Operation* avecPreuve = operation(enveloppe(10, 0, "avec"));
        for (Operation* op : {sansPreuve, avecPreuve}) {
            op->getEnveloppe()->ajouterEtat(80, true);
            op->setEtat(Operation::REUSSI);
            modele.ajouterOperation(op);
        }
        // Signs "depot" with the test key; only avecPreuve gets this deposit proof.
        QBuffer donnees;
        donnees.setData("depot");
        X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
        EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
        avecPreuve->getEnveloppe()->ajouterPreuve(Preuve::DEPOT, OpenSSLFactory::signer(&donnees, certificat, cle));
        // Certificate and key are freed right after signing; from here on the test uses only the
        // PKCS7.
        X509_free(certificat);
        EVP_PKEY_free(cle);

        // Snapshot of the trace file: three reads of row 0 must leave it byte for byte the same.
        const QByteArray avant = m_dossier->lireTraces();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(modele.data(modele.index(0, 0)), QVariant(QString()));
        QCOMPARE(m_dossier->lireTraces(), avant);
        const QDateTime date = avecPreuve->getEnveloppe()->getPreuve(Preuve::DEPOT)->getDate();
        QVERIFY(date.isValid());
        // A date is shown in the current locale in the "ddd dd MMM yyyy hh:mm:ss" form.
        QCOMPARE(modele.data(modele.index(1, 0)).toString(),
                 QLocale().toString(date, QStringLiteral("ddd dd MMM yyyy hh:mm:ss")));
    }

    void lignes()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto absente = std::make_unique<Operation>(nullptr);
        // An operation that is not listed gives the row count (0 here, 2 once a and b are in),
        // while a null pointer gives -1.
        QCOMPARE(modele.indexOf(absente.get()), 0);
        QCOMPARE(modele.indexOf(nullptr), -1);
        Operation* a = operation(enveloppe(20, 0, "a"));
        Operation* b = operation(enveloppe(20, 0, "b"));
        modele.ajouterOperation(a);
        modele.ajouterOperation(b);
        QCOMPARE(modele.indexOf(b), 1);
        QCOMPARE(modele.indexOf(absente.get()), 2);
        // Rows outside 0..rowCount()-1 give nullptr.
        QCOMPARE(modele.getOperation(-1), nullptr);
        QCOMPARE(modele.getOperation(2), nullptr);

        // The test takes a over, so the replacement at row 0 must only drop a from the list, not
        // delete it.
        std::unique_ptr<Operation> remplacee(a);
        Operation* c = operation(enveloppe(20, 0, "c"));
        modele.remplacerOperation(c, 0);
        // Row 5 does not exist, so this replacement changes nothing and row 0 still holds c.
        modele.remplacerOperation(absente.get(), 5);
        QCOMPARE(modele.getOperation(0), c);

        b->setEtat(Operation::ECHEC);
        // b is owned here as well, so supprimerOperationsEnEchec may only take the failed row out,
        // leaving c alone.
        std::unique_ptr<Operation> enEchec(b);
        modele.supprimerOperationsEnEchec();
        QCOMPARE(modele.rowCount(), 1);
        // rafraichir and vider also run under the tester's checks.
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
        // Two operations are REUSSI and two are not, yet each counter is 1, so neither simply
        // counts rows by that state.
        QCOMPARE(modele.getNbNonEnvoyees(), 1);
        QCOMPARE(modele.getNbRecues(), 1);
    }

    // A (not shared), B (shared, the same letter as A) and C (not shared,
    // the same letter): the shared copy is the one kept. D has A's content
    // but is a letter of its own (a second copy on purpose): it stays, where
    // a comparison of contents would have dropped it.
    void supprimerDoublons()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Operation* a = operation(enveloppe(20, 0, "meme"));
        Operation* b = operation(enveloppe(20, 0, "meme"), true);
        Operation* c = operation(enveloppe(20, 0, "meme"));
        Operation* d = operation(enveloppe(20, 0, "meme"));
        Operation* e = operation(enveloppe(20, 0, "autre"));
        // b and c take a's identity and so count as the same letter; d keeps an identity of its
        // own despite equal content.
        b->getEnveloppe()->setIdentite(a->getEnveloppe()->getIdentite());
        c->getEnveloppe()->setIdentite(a->getEnveloppe()->getIdentite());
        for (Operation* op : {a, b, c, d, e})
            modele.ajouterOperation(op);
        // QPointer becomes null once the Operation is deleted, which shows whether the discarded
        // copies were freed.
        const QPointer<Operation> doublonA(a);
        const QPointer<Operation> doublonC(c);
        modele.supprimerDoublons();
        QCOMPARE(modele.rowCount(), 3);
        // The shared copy b takes the first row, ahead of d and e in their old order.
        QCOMPARE(modele.getOperation(0), b);
        QCOMPARE(modele.getOperation(1), d);
        QCOMPARE(modele.getOperation(2), e);
        // The duplicates are freed from the event loop, not within the call.
        QCOMPARE(doublonA.isNull() || doublonC.isNull(), false);
        // QTRY_COMPARE runs the event loop until both pointers are null or its default timeout
        // runs out.
        QTRY_COMPARE(doublonA.isNull() && doublonC.isNull(), true);
    }

    void supprimerOperations_data()
    {
        QTest::addColumn<int>("lignes");
        QTest::addColumn<QList<int>>("retirees");
        QTest::addColumn<int>("avisRetrait"); // rowsRemoved notices
        QTest::addColumn<int>("reinitialisations");
        // The unsorted {5, 2, 3, 4} is the single run 2..5, so one notice is expected.
        QTest::newRow("une plage") << 10 << QList<int>{5, 2, 3, 4} << 1 << 0;
        // {0, 4, 5, 9} forms the runs 0, 4..5 and 9, so three notices are expected.
        QTest::newRow("trois plages") << 10 << QList<int>{0, 4, 5, 9} << 3 << 0;
        QTest::newRow("tout") << 10 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 1 << 0;
        QList<int> uneSurDeux;
        for (int i = 0; i < 80; i += 2)
            uneSurDeux << i;
        // 40 runs of rows: the views are told once, by a reset.
        QTest::newRow("une sur deux de 80") << 80 << uneSurDeux << 0 << 1;
        QTest::newRow("aucune") << 10 << QList<int>{} << 0 << 0;
    }

    // Many operations taken out in one call: exactly those, in one notice
    // per run of consecutive rows (or one reset beyond many runs), a row
    // kept followed by its persistent index; an operation not listed is
    // ignored, and the callers keep every operation.
    void supprimerOperations()
    {
        QFETCH(int, lignes);
        QFETCH(QList<int>, retirees);
        QFETCH(int, avisRetrait);
        QFETCH(int, reinitialisations);
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The vector owns every operation, so removal must not delete them, or they would be freed
        // twice.
        std::vector<std::unique_ptr<Operation>> operations;
        for (int i = 0; i < lignes; ++i) {
            operations.push_back(std::make_unique<Operation>(nullptr));
            modele.ajouterOperation(operations.back().get());
        }
        QList<Operation*> aRetirer;
        for (int ligne : retirees)
            aRetirer << operations.at(size_t(ligne)).get();
        auto absente = std::make_unique<Operation>(nullptr);
        // An operation that is not in the model is added to the list and must be ignored.
        aRetirer << absente.get();
        // gardee is the first row not removed; {0, 4, 5, 9} gives 1, which must end up at row 0.
        // When every row goes, gardee equals lignes and the persistent check is skipped.
        int gardee = 0;
        while (retirees.contains(gardee))
            ++gardee;
        const QPersistentModelIndex suivie(modele.index(gardee, 1));
        QSignalSpy retraits(&modele, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reinit(&modele, &QAbstractItemModel::modelReset);
        modele.supprimerOperations(aRetirer);
        QList<Operation*> attendues;
        for (int i = 0; i < lignes; ++i)
            if (!retirees.contains(i))
                attendues << operations.at(size_t(i)).get();
        QList<Operation*> restes;
        for (int i = 0; i < modele.rowCount(); ++i)
            restes << modele.getOperation(i);
        QCOMPARE(restes, attendues);
        QCOMPARE(retraits.count(), avisRetrait);
        QCOMPARE(reinit.count(), reinitialisations);
        // A reset invalidates persistent indexes, so the row is checked only when no reset took
        // place.
        if (reinitialisations == 0 && gardee < lignes)
            QCOMPARE(suivie.row(), int(attendues.indexOf(operations.at(size_t(gardee)).get())));
        // Taken out, not deleted: the list is emptied without freeing them.
        QList<Operation*> toutes;
        for (int i = 0; i < modele.rowCount(); ++i)
            toutes << modele.getOperation(i);
        // Empties the model; the vector still frees the operations at the end of the test.
        modele.supprimerOperations(toutes);
        QCOMPARE(modele.rowCount(), 0);
    }

    // A new order of the same operations is one layout change, persistent
    // indexes following their rows; an order that is not a permutation of
    // the list changes nothing.
    void reordonner()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<std::unique_ptr<Operation>> operations;
        QList<Operation*> ordre;
        for (int i = 0; i < 4; ++i) {
            operations.push_back(std::make_unique<Operation>(nullptr));
            modele.ajouterOperation(operations.back().get());
            // prepend builds the reverse of the model's order, so the first operation must move
            // from row 0 to row 3.
            ordre.prepend(operations.back().get());
        }
        const QPersistentModelIndex premiere(modele.index(0, 2));
        QSignalSpy deplacements(&modele, &QAbstractItemModel::layoutChanged);
        auto absente = std::make_unique<Operation>(nullptr);
        // Each of these is invalid: three of four operations, four with one repeated, or four that
        // include an operation not in the model.
        const QList<Operation*> invalides[] = {ordre.mid(0, 3), ordre.mid(0, 3) << ordre.at(0),
                                               ordre.mid(0, 3) << absente.get()};
        for (const QList<Operation*>& invalide : invalides)
            modele.reordonner(invalide);
        QCOMPARE(deplacements.count(), 0);
        QCOMPARE(modele.getOperation(0), operations.at(0).get());
        modele.reordonner(ordre);
        QCOMPARE(deplacements.count(), 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(modele.getOperation(i), ordre.at(i));
        QCOMPARE(premiere.row(), 3);
        QCOMPARE(premiere.column(), 2);
        // The same order again is no change, so no second layoutChanged is sent.
        modele.reordonner(ordre);
        QCOMPARE(deplacements.count(), 1);
        // Empties the model before the vector frees the operations.
        modele.supprimerOperations(ordre);
    }

    void couleurDeFond()
    {
        ModelListeOperation modele;
        modele.ajouterOperation(new Operation(nullptr));
        modele.ajouterOperation(operation(enveloppe(20, 0)));
        // Without a callback, BackgroundRole is an invalid QVariant.
        QCOMPARE(modele.data(modele.index(1, 0), Qt::BackgroundRole), QVariant());
        modele.setFonctionCouleurFond([](const QModelIndex& index, const ModelListeOperation*) {
            return QVariant(index.column());
        });
        QCOMPARE(modele.data(modele.index(1, 3), Qt::BackgroundRole), QVariant(3));
        // Row 0's operation has no envelope, and it still gets no background after the callback is
        // set.
        QCOMPARE(modele.data(modele.index(0, 3), Qt::BackgroundRole), QVariant());
    }

    // Deliberate: rows added and progress reported from another thread reach
    // the model on its own thread.
    void ajoutDepuisUnAutreFil()
    {
        ModelListeOperation modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<QThread*> fils;
        // DirectConnection runs the lambda in the emitting thread, so it records which thread sent
        // each notice.
        connect(&modele, &QAbstractItemModel::rowsInserted, this, [&fils]() { fils << QThread::currentThread(); },
                Qt::DirectConnection);
        connect(&modele, &QAbstractItemModel::dataChanged, this, [&fils]() { fils << QThread::currentThread(); },
                Qt::DirectConnection);
        // The worker adds ten operations and reports progress after each, all from its own thread.
        std::unique_ptr<QThread> travailleur(QThread::create([&modele]() {
            for (int i = 0; i < 10; ++i) {
                modele.ajouterOperation(new Operation(nullptr));
                modele.progressionModifiee();
            }
        }));
        travailleur->start();
        QVERIFY(travailleur->wait(10000));
        // The rows reach the model through its event loop, so QTRY waits for them.
        QTRY_COMPARE(modele.rowCount(), 10);
        // Ten insertions and ten progress reports give at least 20 notices.
        QTRY_VERIFY(fils.size() >= 20);
        // Every recorded thread must be the test's own thread, which owns the model.
        QCOMPARE(fils, QList<QThread*>(fils.size(), QThread::currentThread()));
    }

    // Mended fault: every preparation's sender is the session's profile, which
    // a login reply rewrites from a pickup thread while the views read it; the
    // views read half of one sender and half of the other. The column shows a
    // whole sender, one or the other.
    void expediteurEntierPendantUnLogin()
    {
        Session session;
        // Builds a serialized login reply in the layout that Session's operator>> reads; the two
        // replies differ only in first and last name.
        const auto reponse = [](const QString& prenom, const QString& nom) {
            Profil profil;
            profil.setIdAbonne(4711);
            profil.setPrenom(prenom);
            profil.setNom(nom);
            Profil vide;
            QByteArray octets;
            QDataStream flux(&octets, QIODevice::WriteOnly);
            flux.setVersion(12);
            flux << qint32(100) << profil << qint32(40) << qint32(1) << qint32(0) << QString() << QString() << QString()
                 << vide;
            return octets;
        };
        const QList<QByteArray> reponses{reponse(QStringLiteral("Jean"), QStringLiteral("Dupont")),
                                         reponse(QStringLiteral("Marie-Hélène"), QStringLiteral("Curie de Vallon"))};
        // The preparation's sender is session.getProfil(), which every login reply rewrites.
        Operation* preparation = new Operation(&session);
        preparation->setEnveloppe(PreparationTest::enveloppe(*m_dossier, session.getProfil(), 20, 0,
                                                             PreparationTest::destinataire("Martin")),
                                  true);
        ModelListeOperation* modele = session.getPreparations();
        modele->ajouterOperation(preparation);
        {
            // One reply is read before the thread starts, so the sender column shows a whole name
            // from the first read.
            QDataStream premier(reponses.at(1));
            premier >> session;
        }

        std::atomic<bool> fini{false};
        std::unique_ptr<QThread> login(QThread::create([&]() {
            // 20000 logins alternate between the two replies while the main thread reads.
            for (int i = 0; i < 20000; ++i) {
                QDataStream flux(reponses.at(i % 2));
                flux >> session;
            }
            fini = true;
        }));
        login->start();
        QSet<QString> lus;
        // The main thread keeps reading column 4 and collects each distinct string it sees.
        while (!fini)
            lus << modele->data(modele->index(0, 4)).toString();
        QVERIFY(login->wait(60000));
        const QSet<QString> entiers{QStringLiteral("Jean Dupont"), QStringLiteral("Marie-Hélène Curie de Vallon")};
        // Every string read must be one of the two full names; on failure the message lists
        // everything that was read.
        QVERIFY2(entiers.contains(lus), qPrintable(QStringList(lus.values()).join(QStringLiteral(" | "))));
    }

    // Mended fault: a transfer thread adds states and proofs to an envelope
    // that the view's data() reads meanwhile (an acknowledgement, a sending's
    // proof of origin); the lists changed under the reader.
    void historiquePendantUnTransfert()
    {
        X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
        EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
        QBuffer donnees;
        donnees.setData("depot");
        // Signed once; each add below gets its own PKCS7_dup copy, and this original is freed
        // after the thread ends.
        PKCS7* preuve = OpenSSLFactory::signer(&donnees, certificat, cle);
        X509_free(certificat);
        EVP_PKEY_free(cle);
        QVERIFY(preuve);

        Enveloppe* e = enveloppe(40, 0);
        e->ajouterEtat(80, true);
        e->ajouterPreuve(Preuve::DEPOT, PKCS7_dup(preuve));
        // The date that the Date column must show on every read while the thread runs.
        const QString date = QLocale().toString(e->getPreuve(Preuve::DEPOT)->getDate(),
                                                QStringLiteral("ddd dd MMM yyyy hh:mm:ss"));
        Operation* op = operation(e);
        op->setEtat(Operation::REUSSI);
        ModelListeOperation modele;
        modele.ajouterOperation(op);

        std::atomic<bool> fini{false};
        std::unique_ptr<QThread> transfert(QThread::create([&]() {
            // Each pass adds state 80 and an origin proof, and odd passes take the proof out
            // again, so the lists keep changing under the reader.
            for (int i = 0; i < 4000; ++i) {
                e->ajouterEtat(80, true);
                e->ajouterPreuve(Preuve::ORIGINE, PKCS7_dup(preuve));
                if (i % 2)
                    e->supprimerPreuve(Preuve::ORIGINE);
            }
            fini = true;
        }));
        transfert->start();
        int lectures = 0;
        int fausses = 0;
        while (!fini) {
            ++lectures;
            // Any read that differs from the deposit date is counted as wrong.
            if (modele.data(modele.index(0, 0)).toString() != date)
                ++fausses;
        }
        QVERIFY(transfert->wait(60000));
        PKCS7_free(preuve);
        QVERIFY(lectures > 0);
        QCOMPARE(fausses, 0);
        // The count must grow by one for each of the 4000 loop calls, repeated state included,
        // over the two entries present before the thread started.
        QCOMPARE(e->getEtats()->size(), 4000 + 2);
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_ModelListeOperation)
#include "tst_ModelListeOperation.moc"
