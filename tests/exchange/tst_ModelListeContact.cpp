/*
 * Checks the contact list model: each row holds a Destinataire pointer, twenty-one columns are
 * read and written through data, setData and headerData, and a search column is fed by
 * texteRecherche. The tests tell two kinds of removal apart. supprimerContact and vider take
 * contacts out and leave them to the caller. detruireContact, detruireContacts and
 * remplacerContacts delete what they take out, and ContactCompte counts those deletions.
 * QAbstractItemModelTester watches the row signals in most tests, and a QSortFilterProxyModel
 * shows whether removals, resets and refreshes reach views. Rows appended from another thread are
 * inserted on the model's thread.
 */
#include "DossierDonneesTest.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Returns a heap contact; once added, the model holds it, otherwise the caller deletes it, as
// texteRecherche does with a unique_ptr.
Destinataire* contact(const QString& nom, const QString& commune = QString())
{
    auto* d = new Destinataire;
    d->setNom(nom);
    d->setCommune(commune);
    return d;
}

// Counts its own destructions: shows which contacts the model freed.
class ContactCompte : public Destinataire
{
public:
    // The counter is only pointed to, so it must outlive the contact; the tests declare it before
    // the model, whose destruction at the end of scope deletes the remaining contacts.
    explicit ContactCompte(int* detruits) : m_detruits(detruits) {}
    ~ContactCompte() override { ++*m_detruits; }

private:
    int* m_detruits;
};

// The address book's search box: escaped words joined by ".*", case-insensitive.
QRegularExpression filtreSaisie(const QString& saisie)
{
    // Each word is escaped, so "(a" matches literally, and the words are joined by ".*", so they
    // must appear in this order: "Lyon Dupont" becomes Lyon.*Dupont.
    QStringList mots = saisie.split(u' ', Qt::SkipEmptyParts);
    for (QString& mot : mots)
        mot = QRegularExpression::escape(mot);
    return QRegularExpression(mots.join(QStringLiteral(".*")), QRegularExpression::CaseInsensitiveOption);
}

} // namespace

class tst_ModelListeContact : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;

private slots:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void lignesEtContacts()
    {
        ModelListeContact modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // ajouterContact appends and returns the new row's index in column 0.
        const QModelIndex premier = modele.ajouterContact(contact("A"));
        QCOMPARE(premier, modele.index(0, 0));
        modele.ajouterContact(contact("B"));
        Destinataire* dernier = contact("C");
        QCOMPARE(modele.ajouterContact(dernier).row(), 2);

        // Rows outside 0..rowCount-1 give nullptr rather than failing.
        QCOMPARE(modele.getContact(3), nullptr);
        QCOMPARE(modele.getContact(-1), nullptr);
        QCOMPARE(modele.getContact(2), dernier);
        QCOMPARE(modele.columnCount(), 21);

        QSignalSpy retraits(&modele, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changements(&modele, &QAbstractItemModel::dataChanged);
        // Row 3 does not exist with three rows, so nothing is removed and no signal is sent.
        modele.supprimerContact(3);
        QCOMPARE(retraits.count() + changements.count(), 0);

        // Taken out, not deleted: the caller keeps it.
        std::unique_ptr<Destinataire> retire(modele.getContact(0));
        modele.supprimerContact(0);
        QCOMPARE(modele.rowCount(), 2);
        QCOMPARE(retire->getNom(), QStringLiteral("A"));

        std::unique_ptr<Destinataire> b(modele.getContact(0)), c(modele.getContact(1));
        modele.vider();
        QCOMPARE(modele.rowCount(), 0);
        // One removal before plus two from vider; the two contacts it took out are still alive,
        // held by b and c.
        QCOMPARE(retraits.count(), 3);
        QCOMPARE(c->getNom(), QStringLiteral("C"));
    }

    // The address book's delete and delete all free what they take out (the
    // plain removals leave that to their caller); delete all is one reset.
    void detruireLibereLesContacts()
    {
        int detruits = 0;
        ModelListeContact modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < 4; ++i)
            modele.ajouterContact(new ContactCompte(&detruits));

        // Row 4 is past the last of four rows: nothing is deleted.
        modele.detruireContact(4);
        QCOMPARE(detruits, 0);
        QSignalSpy retraits(&modele, &QAbstractItemModel::rowsRemoved);
        modele.detruireContact(1);
        QCOMPARE(detruits, 1);
        QCOMPARE(retraits.count(), 1);
        QCOMPARE(modele.rowCount(), 3);

        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&modele);
        QSignalSpy remisesAZero(&proxy, &QAbstractItemModel::modelReset);
        QSignalSpy retraitsProxy(&proxy, &QAbstractItemModel::rowsRemoved);
        // The proxy sees one modelReset and no rowsRemoved, so all rows go at once; the second
        // call, on an empty model, deletes nothing.
        modele.detruireContacts();
        QCOMPARE(detruits, 4);
        QCOMPARE(modele.rowCount(), 0);
        QCOMPARE(proxy.rowCount(), 0);
        QCOMPARE(remisesAZero.count(), 1);
        QCOMPARE(retraitsProxy.count(), 0);
        modele.detruireContacts();
        QCOMPARE(detruits, 4);
    }

    void valeurs_data()
    {
        QTest::addColumn<int>("colonne");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("attendu");

        QTest::newRow("civilite affichee") << 0 << int(Qt::DisplayRole) << QVariant(QStringLiteral("Mme"));
        // The display role gives the civility as text, the edit role as its Profil value.
        QTest::newRow("civilite editee") << 0 << int(Qt::EditRole) << QVariant(2);
        QTest::newRow("nom") << 1 << int(Qt::DisplayRole) << QVariant(QStringLiteral("Dupont"));
        QTest::newRow("code postal") << 9 << int(Qt::DisplayRole) << QVariant(QStringLiteral("69001"));
        QTest::newRow("commune") << 10 << int(Qt::EditRole) << QVariant(QStringLiteral("Lyon"));
        // Given as "02-03-1970", the birth date is read as day-month-year and shown in
        // Qt::TextDate form: 2 March 1970.
        QTest::newRow("date de naissance") << 16 << int(Qt::DisplayRole)
                                           << QVariant(QDateTime(QDate(1970, 3, 2), QTime(0, 0)).toString(Qt::TextDate));
        QTest::newRow("categorie") << 18 << int(Qt::DisplayRole) << QVariant(2);
        QTest::newRow("forcer papier") << 19 << int(Qt::DisplayRole) << QVariant(true);
        QTest::newRow("recommandes acceptes") << 20 << int(Qt::DisplayRole) << QVariant(false);
        QTest::newRow("autre role") << 1 << int(Qt::ToolTipRole) << QVariant();
        // Column 21 is past the last column and gives an empty QVariant.
        QTest::newRow("colonne 21") << 21 << int(Qt::DisplayRole) << QVariant();
    }

    void valeurs()
    {
        QFETCH(int, colonne);
        QFETCH(int, role);
        QFETCH(QVariant, attendu);

        // index() refuses column 21 since it is past columnCount, so createIndex is exposed to
        // reach data with that column.
        struct Modele : ModelListeContact
        {
            QModelIndex cellule(int r, int c) const { return createIndex(r, c); }
        } modele;
        Destinataire* d = contact("Dupont", "Lyon");
        d->setCivilite(Profil::MADAME);
        d->setCp("69001");
        d->setType(Profil::PARTICULIER);
        d->setDateNaissance("02-03-1970");
        d->setPapierForce(true);
        d->setAccepteRecommande(false);
        modele.ajouterContact(d);
        QCOMPARE(modele.data(modele.cellule(0, colonne), role), attendu);
    }

    void ecriture_data()
    {
        QTest::addColumn<int>("colonne");
        QTest::addColumn<QVariant>("valeur");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("accepte");
        QTest::addColumn<QVariant>("lu");

        QTest::newRow("categorie entier 2") << 18 << QVariant(2) << int(Qt::EditRole) << true << QVariant(2);
        QTest::newRow("categorie entier 1") << 18 << QVariant(1) << int(Qt::EditRole) << true << QVariant(1);
        // The category reads back as 2 only when the integer 2 is written; 3 and the text "2" both
        // give 1.
        QTest::newRow("categorie entier 3") << 18 << QVariant(3) << int(Qt::EditRole) << true << QVariant(1);
        QTest::newRow("categorie texte 2") << 18 << QVariant(QStringLiteral("2")) << int(Qt::EditRole) << true
                                           << QVariant(1);
        QTest::newRow("civilite texte") << 0 << QVariant(QStringLiteral("3")) << int(Qt::EditRole) << true
                                        << QVariant(3);
        // Text that is not a number is accepted but stored as 0.
        QTest::newRow("civilite illisible") << 0 << QVariant(QStringLiteral("Mme")) << int(Qt::EditRole) << true
                                            << QVariant(0);
        QTest::newRow("nom") << 1 << QVariant(QStringLiteral("Martin")) << int(Qt::EditRole) << true
                             << QVariant(QStringLiteral("Martin"));
        // Only the edit role writes: the display role is refused and the name stays Dupont.
        QTest::newRow("nom hors edition") << 1 << QVariant(QStringLiteral("Martin")) << int(Qt::DisplayRole) << false
                                          << QVariant(QStringLiteral("Dupont"));
        QTest::newRow("forcer papier") << 19 << QVariant(true) << int(Qt::EditRole) << true << QVariant(true);
    }

    void ecriture()
    {
        QFETCH(int, colonne);
        QFETCH(QVariant, valeur);
        QFETCH(int, role);
        QFETCH(bool, accepte);
        QFETCH(QVariant, lu);

        ModelListeContact modele;
        Destinataire* d = contact("Dupont", "Lyon");
        d->setType(Profil::PARTICULIER);
        d->setCivilite(Profil::MADAME);
        modele.ajouterContact(d);
        const bool resultat = modele.setData(modele.index(0, colonne), valeur, role);
        // Both results in one list, so a failing row shows the return value and the stored value
        // together.
        QCOMPARE(QVariantList({resultat, modele.data(modele.index(0, colonne), Qt::EditRole)}),
                 QVariantList({accepte, lu}));
    }

    // Writing the search column is accepted and reported by one dataChanged, but the search text
    // is rebuilt from the contact's fields and stays the same.
    void colonneRechercheNonEcrite()
    {
        ModelListeContact modele;
        modele.ajouterContact(contact("Dupont", "Lyon"));
        QSignalSpy changements(&modele, &QAbstractItemModel::dataChanged);
        const QString avant = ModelListeContact::texteRecherche(*modele.getContact(0));
        QVERIFY(modele.setData(modele.index(0, 17), QStringLiteral("autre"), Qt::EditRole));
        QCOMPARE(ModelListeContact::texteRecherche(*modele.getContact(0)), avant);
        QCOMPARE(changements.count(), 1);
    }

    void texteRecherche()
    {
        std::unique_ptr<Destinataire> d(contact("Dupont", "Lyon"));
        // The expected text is eleven identical copies joined by single spaces, each Dupont, eight
        // spaces, Lyon and six spaces.
        const QString s = QStringLiteral("Dupont") + QString(8, u' ') + QStringLiteral("Lyon") + QString(6, u' ');
        QStringList copies;
        for (int i = 0; i < 11; ++i)
            copies << s;
        QCOMPARE(ModelListeContact::texteRecherche(*d), copies.join(u' '));
    }

    void filtreRecherche_data()
    {
        QTest::addColumn<QString>("saisie");
        QTest::addColumn<QStringList>("trouves");

        // Lyon.*Dupont matches because the first copy's Lyon comes before the second copy's
        // Dupont; Durand's text has no Dupont.
        QTest::newRow("ville puis nom") << "Lyon Dupont" << QStringList{"Dupont"};
        QTest::newRow("casse ignoree") << "lyon" << QStringList{"Dupont", "Durand"};
        // Escaped, "(a" looks for those two characters, which no contact has.
        QTest::newRow("caracteres speciaux") << "(a" << QStringList{};
        QTest::newRow("aucun") << "Paris" << QStringList{};
    }

    void filtreRecherche()
    {
        QFETCH(QString, saisie);
        QFETCH(QStringList, trouves);

        ModelListeContact modele;
        modele.ajouterContact(contact("Dupont", "Lyon"));
        modele.ajouterContact(contact("Durand", "Lyon"));
        modele.ajouterContact(contact("Martin", "Nantes"));
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&modele);
        proxy.setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
        proxy.setFilterRegularExpression(filtreSaisie(saisie));
        QStringList noms;
        for (int r = 0; r < proxy.rowCount(); ++r)
            noms << proxy.data(proxy.index(r, 1)).toString();
        QCOMPARE(noms, trouves);
    }

    void entetes_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("attendu");

        QTest::newRow("0") << 0 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant(QStringLiteral("Civilité"));
        QTest::newRow("7") << 7 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                           << QVariant(QStringLiteral("Complement d'adresse"));
        QTest::newRow("13") << 13 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                            << QVariant(QStringLiteral("Tél. principal"));
        QTest::newRow("20") << 20 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                            << QVariant(QStringLiteral("Recommandés Acceptés"));
        // Past the last section, in vertical orientation or for another role, the header is empty.
        QTest::newRow("21") << 21 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("verticale") << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("autre role") << 0 << int(Qt::Horizontal) << int(Qt::EditRole) << QVariant();
    }

    void entetes()
    {
        QFETCH(int, section);
        QFETCH(int, orientation);
        QFETCH(int, role);
        QFETCH(QVariant, attendu);
        ModelListeContact modele;
        QCOMPARE(modele.headerData(section, Qt::Orientation(orientation), role), attendu);
    }

    void drapeaux()
    {
        ModelListeContact modele;
        modele.ajouterContact(contact("A"));
        // Column 17 is editable.
        QVERIFY(modele.flags(modele.index(0, 17)).testFlag(Qt::ItemIsEditable));
        // Deliberate: the root has no flags (Qt's model contract), not "enabled".
        QCOMPARE(modele.flags(QModelIndex()), Qt::NoItemFlags);
    }

    // Rows appended with the signals blocked (contact-file import) reach a
    // proxy through rafraichir.
    void rafraichirApresImport()
    {
        ModelListeContact modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&modele);
        modele.ajouterContact(contact("A"));
        QCOMPARE(proxy.rowCount(), 1);
        // With signals blocked, the proxy hears nothing of rows B and C and still shows one row
        // until rafraichir.
        modele.blockSignals(true);
        modele.ajouterContact(contact("B"));
        modele.ajouterContact(contact("C"));
        modele.blockSignals(false);
        modele.rafraichir();
        QCOMPARE(proxy.rowCount(), 3);
        QCOMPARE(proxy.data(proxy.index(2, 1)).toString(), QStringLiteral("C"));
    }

    // Deliberate: a row added from another thread is inserted on the model's
    // thread, never on the caller's.
    void ajoutDepuisUnAutreFil()
    {
        ModelListeContact modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<QThread*> fils;
        // DirectConnection runs the lambda in the thread that emits rowsInserted, which is what is
        // recorded.
        connect(&modele, &QAbstractItemModel::rowsInserted, this, [&fils]() { fils << QThread::currentThread(); },
                Qt::DirectConnection);
        std::unique_ptr<QThread> travailleur(QThread::create([&modele]() {
            for (int i = 0; i < 20; ++i)
                QCOMPARE(modele.ajouterContact(contact(QString::number(i))), QModelIndex());
        }));
        travailleur->start();
        QVERIFY(travailleur->wait(10000));
        // QTRY_COMPARE spins the event loop, which delivers the queued insertions.
        QTRY_COMPARE(modele.rowCount(), 20);
        QCOMPARE(fils, QList<QThread*>(20, QThread::currentThread()));
        // Queued insertions keep their order: row 19 holds the contact named 19.
        QCOMPARE(modele.getContact(19)->getNom(), QStringLiteral("19"));
    }

    // Another program's changes made on the book (ChangementsCarnet): the
    // contacts named are deleted, each once, those no longer listed left;
    // neighbouring rows go as one removal, past a few dozen runs one reset
    // (a proxy walks its whole mapping at each removal).
    void detruireDesContacts_data()
    {
        QTest::addColumn<int>("nombre");
        QTest::addColumn<QList<int>>("lignes");
        QTest::addColumn<int>("retraits");
        QTest::addColumn<int>("remises");
        QTest::newRow("une ligne") << 10 << QList<int>{4} << 1 << 0;
        // Rows 2 and 3 are neighbours and go as one removal; row 7 is a second one.
        QTest::newRow("deux voisines et une seule") << 10 << QList<int>{2, 3, 7} << 2 << 0;
        QList<int> uneSurDeux;
        for (int i = 0; i < 100; i += 2)
            uneSurDeux << i;
        // Every other row of 100 makes fifty separate runs, enough for one reset and no removals.
        QTest::newRow("cinquante plages") << 100 << uneSurDeux << 0 << 1;
        QTest::newRow("aucune") << 5 << QList<int>() << 0 << 0;
    }
    void detruireDesContacts()
    {
        QFETCH(int, nombre);
        QFETCH(QList<int>, lignes);
        QFETCH(int, retraits);
        QFETCH(int, remises);
        int detruits = 0;
        ModelListeContact modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<Destinataire*> tous;
        for (int i = 0; i < nombre; ++i) {
            auto* c = new ContactCompte(&detruits);
            c->setNom(QString::number(i));
            tous << c;
        }
        modele.ajouterContacts(tous);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&modele);
        // Sorting gives the proxy a mapping, which the removals or the reset must keep consistent
        // with the model.
        proxy.sort(0);
        QList<Destinataire*> retires;
        QStringList restants;
        for (int i = 0; i < nombre; ++i) {
            if (lignes.contains(i))
                retires << tous.at(i);
            else
                restants << QString::number(i);
        }
        // One named twice, one not listed: each listed one freed once, the
        // other left alone.
        Destinataire horsListe;
        if (!retires.isEmpty())
            retires << retires.first() << &horsListe;
        QSignalSpy retraitsVus(&modele, &QAbstractItemModel::rowsRemoved);
        QSignalSpy remisesVues(&modele, &QAbstractItemModel::modelReset);
        modele.detruireContacts(retires);
        QCOMPARE(detruits, int(lignes.size()));
        QCOMPARE(retraitsVus.count(), retraits);
        QCOMPARE(remisesVues.count(), remises);
        QStringList lus;
        for (int i = 0; i < modele.rowCount(); ++i)
            lus << modele.getContact(i)->getNom();
        QCOMPARE(lus, restants);
        QCOMPARE(proxy.rowCount(), int(restants.size()));
    }

    // A contact rewritten in place: its row and object stay, the views are
    // told that row changed, the contents paired with it freed.
    void remplacerDesContacts()
    {
        ModelListeContact modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        modele.ajouterContacts({contact(QStringLiteral("Arnaud")), contact(QStringLiteral("Bernard"), QStringLiteral("Lyon")),
                                contact(QStringLiteral("Colin"))});
        Destinataire* bernard = modele.getContact(1);
        int detruits = 0;
        auto* nouveau = new ContactCompte(&detruits);
        nouveau->setNom(QStringLiteral("Bernard"));
        nouveau->setCommune(QStringLiteral("Grenoble"));
        auto* orphelin = new ContactCompte(&detruits);
        Destinataire absent;
        QSignalSpy changements(&modele, &QAbstractItemModel::dataChanged);
        QSignalSpy retraits(&modele, &QAbstractItemModel::rowsRemoved);
        // Each pair is an old contact and its new contents: Bernard keeps its object and row and
        // takes Grenoble, and the new object is deleted; a pair whose old contact is not in the
        // model adds nothing, but its new object is still deleted, hence 2.
        modele.remplacerContacts({{bernard, nouveau}, {&absent, orphelin}});
        QCOMPARE(detruits, 2);
        QCOMPARE(modele.rowCount(), 3);
        QCOMPARE(modele.getContact(1), bernard);
        QCOMPARE(bernard->getCommune(), QStringLiteral("Grenoble"));
        QCOMPARE(retraits.count(), 0);
        QCOMPARE(changements.count(), 1);
        QCOMPARE(changements.first().at(0).toModelIndex(), modele.index(1, 0));
        // One dataChanged covers the whole changed row, from column 0 to NB_COLONNES - 1.
        QCOMPARE(changements.first().at(1).toModelIndex(), modele.index(1, ModelListeContact::NB_COLONNES - 1));
    }
};

QTEST_GUILESS_MAIN(tst_ModelListeContact)
#include "tst_ModelListeContact.moc"
