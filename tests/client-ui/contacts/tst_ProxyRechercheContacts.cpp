// The address book's search proxy against the address book's own definition:
// a plain sort and filter proxy running the expression (words escaped and
// joined with ".*", case ignored) on the search column. Whatever the proxy does
// to be fast, it must accept exactly those rows, in the same order: accents,
// "ß", the final sigma, "." and "(", line breaks inside a field, 1, 11 and 12
// words; and it must stay exact while searches extend, shorten or jump and
// while contacts change between keystrokes.
#include "SupportContacts.h"

#include "IndexRechercheContacts.h"
#include "ProxyRechercheContacts.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"

#include <QAbstractItemModelTester>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

#include <functional>
#include <memory>

namespace
{
// Fifteen words, one per searched field, for the number of copies.
const QStringList QUINZE = {QStringLiteral("w01"), QStringLiteral("w02"), QStringLiteral("w03"), QStringLiteral("w04"),
                            QStringLiteral("w05"), QStringLiteral("w06"), QStringLiteral("w07"), QStringLiteral("w08"),
                            QStringLiteral("w09"), QStringLiteral("w10"), QStringLiteral("w11"), QStringLiteral("w12"),
                            QStringLiteral("w13"), QStringLiteral("w14"), QStringLiteral("w15")};

Destinataire* contact(const QString& nom, const std::function<void(Destinataire&)>& reste = {})
{
    auto* c = new Destinataire;
    c->setNom(nom);
    if (reste)
        reste(*c);
    return c;
}

void remplir(ModelListeContact& modele)
{
    modele.ajouterContact(contact(QStringLiteral("Dupont"), [](Destinataire& c) { c.setCommune(QStringLiteral("Lyon")); }));
    modele.ajouterContact(contact(QStringLiteral("Durand"), [](Destinataire& c) {
        c.setCommune(QStringLiteral("Lyon"));
        c.setPrenom(QStringLiteral("Éloïse"));
    }));
    modele.ajouterContact(contact(QStringLiteral("Straße"), [](Destinataire& c) { c.setCommune(QStringLiteral("Köln")); }));
    modele.ajouterContact(contact(QStringLiteral("Strasse")));
    modele.ajouterContact(contact(QStringLiteral("ΟΔΥΣΣΕΥΣ")));
    modele.ajouterContact(contact(QStringLiteral("Οδυσσεύς")));
    modele.ajouterContact(contact(QStringLiteral("Société"), [](Destinataire& c) { c.setEntreprise(QStringLiteral("S.A. (Dupont)")); }));
    modele.ajouterContact(contact(QStringLiteral("Point"), [](Destinataire& c) { c.setEmail(QStringLiteral("a.b@c.fr")); }));
    modele.ajouterContact(contact(QStringLiteral("Ligne"), [](Destinataire& c) { c.setAdresseL1(QStringLiteral("rue\nbis")); }));
    modele.ajouterContact(contact(QUINZE.at(0), [](Destinataire& c) {
        c.setPrenom(QUINZE.at(1));
        c.setEntreprise(QUINZE.at(2));
        c.setFonction(QUINZE.at(3));
        c.setAdresseL1(QUINZE.at(4));
        c.setAdresseL2(QUINZE.at(5));
        c.setAdresseComplementAdresse(QUINZE.at(6));
        c.setAdresseComplementNom(QUINZE.at(7));
        c.setCommune(QUINZE.at(8));
        c.setCp(QUINZE.at(9));
        c.setPays(QUINZE.at(10));
        c.setEmail(QUINZE.at(11));
        c.setTelPrincipal(QUINZE.at(12));
        c.setTelSecondaire(QUINZE.at(13));
        c.setFax(QUINZE.at(14));
    }));
    modele.ajouterContact(contact(QStringLiteral("ÉLOÏSE"), [](Destinataire& c) { c.setPrenom(QStringLiteral("Zoé")); }));
    modele.ajouterContact(contact(QStringLiteral("Regex"), [](Destinataire& c) { c.setFonction(QStringLiteral("a+b [x] \\d")); }));
}

QString mots(qsizetype nombre, bool inverses)
{
    QStringList liste = QUINZE.mid(0, nombre);
    if (inverses)
        std::reverse(liste.begin(), liste.end());
    return liste.join(u' ');
}

// The names of the rows a proxy shows, in its order.
QStringList noms(const QSortFilterProxyModel& proxy)
{
    QStringList resultat;
    for (int ligne = 0; ligne < proxy.rowCount(); ++ligne)
        resultat << proxy.data(proxy.index(ligne, 1)).toString();
    return resultat;
}

// The first names of the rows a proxy shows, in its order (rows of equal
// first names may come in any order: the base class's own order among them
// depends on how it got there).
QStringList prenoms(const QSortFilterProxyModel& proxy)
{
    QStringList resultat;
    for (int ligne = 0; ligne < proxy.rowCount(); ++ligne)
        resultat << proxy.data(proxy.index(ligne, 2)).toString();
    return resultat;
}

// The address book's definition, run by Qt's own proxy.
void configurer(QSortFilterProxyModel& proxy, ModelListeContact& modele)
{
    proxy.setSourceModel(&modele);
    proxy.setDynamicSortFilter(true);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
    proxy.sort(1, Qt::AscendingOrder);
}
} // namespace

class TestProxyRechercheContacts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelListeContact> m_modele;
    std::unique_ptr<ProxyRechercheContacts> m_proxy;
    std::unique_ptr<QSortFilterProxyModel> m_reference;
    std::unique_ptr<QAbstractItemModelTester> m_testeur;

    void rechercher(const QString& texte)
    {
        m_proxy->setRecherche(texte);
        m_reference->setFilterRegularExpression(ProxyRechercheContacts::expressionRecherche(texte));
    }

private Q_SLOTS:
    void init()
    {
        m_modele = std::make_unique<ModelListeContact>();
        remplir(*m_modele);
        m_proxy = std::make_unique<ProxyRechercheContacts>();
        configurer(*m_proxy, *m_modele);
        m_reference = std::make_unique<QSortFilterProxyModel>();
        configurer(*m_reference, *m_modele);
        m_testeur = std::make_unique<QAbstractItemModelTester>(m_proxy.get(),
                                                               QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        m_testeur.reset();
        m_proxy.reset();
        m_reference.reset();
        m_modele.reset();
    }

    void expression_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QString>("motif");
        QTest::newRow("deux mots") << QStringLiteral("dupont lyon") << QStringLiteral("dupont.*lyon");
        QTest::newRow("point et parenthèse") << QStringLiteral("s.a. (d") << QStringLiteral("s\\.a\\..*\\(d");
        QTest::newRow("blancs gardés") << QStringLiteral(" a  b") << QStringLiteral(".*a.*.*b");
        QTest::newRow("vide") << QString() << QString();
    }

    void expression()
    {
        QFETCH(QString, texte);
        QFETCH(QString, motif);
        const QRegularExpression expression = ProxyRechercheContacts::expressionRecherche(texte);
        QCOMPARE(expression.pattern(), motif);
        QVERIFY(expression.patternOptions() & QRegularExpression::CaseInsensitiveOption);
    }

    // The rows each search shows, from the address book's rule, and the same
    // rows in the same order as the expression run by Qt's own proxy.
    void lignesAcceptees_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QStringList>("attendus");
        const QStringList tous = {QStringLiteral("Dupont"), QStringLiteral("Durand"), QStringLiteral("ÉLOÏSE"),
                                  QStringLiteral("Ligne"), QStringLiteral("Point"), QStringLiteral("Regex"),
                                  QStringLiteral("Société"), QStringLiteral("Strasse"), QStringLiteral("Straße"),
                                  QStringLiteral("w01"), QStringLiteral("ΟΔΥΣΣΕΥΣ"), QStringLiteral("Οδυσσεύς")};
        QTest::newRow("vide") << QString() << tous;
        QTest::newRow("blancs seuls") << QStringLiteral("  ") << tous;
        QTest::newRow("un mot, casse ignorée") << QStringLiteral("DUPONT") << QStringList{QStringLiteral("Dupont"), QStringLiteral("Société")};
        QTest::newRow("deux mots") << QStringLiteral("dupont lyon") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("deux mots, ville d'abord") << QStringLiteral("lyon dupont") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("blanc double") << QStringLiteral("lyon  dupont") << QStringList{QStringLiteral("Dupont")};
        QTest::newRow("accents comptent") << QStringLiteral("eloise") << QStringList();
        QTest::newRow("accents, casse ignorée") << QStringLiteral("éloïse") << QStringList{QStringLiteral("Durand"), QStringLiteral("ÉLOÏSE")};
        QTest::newRow("eszett") << QStringLiteral("ß") << QStringList{QStringLiteral("Straße")};
        QTest::newRow("eszett capitale") << QString(QChar(0x1E9E)) << QStringList{QStringLiteral("Straße")};
        QTest::newRow("ss n'est pas ß") << QStringLiteral("SS") << QStringList{QStringLiteral("Strasse")};
        QTest::newRow("sigma") << QStringLiteral("σ") << QStringList{QStringLiteral("ΟΔΥΣΣΕΥΣ"), QStringLiteral("Οδυσσεύς")};
        QTest::newRow("sigma final") << QStringLiteral("ς") << QStringList{QStringLiteral("ΟΔΥΣΣΕΥΣ"), QStringLiteral("Οδυσσεύς")};
        QTest::newRow("sigma final, accent") << QStringLiteral("εύς") << QStringList{QStringLiteral("Οδυσσεύς")};
        QTest::newRow("sigma, sans accent") << QStringLiteral("ευσ") << QStringList{QStringLiteral("ΟΔΥΣΣΕΥΣ")};
        QTest::newRow("point littéral") << QStringLiteral(".") << QStringList{QStringLiteral("Point"), QStringLiteral("Société")};
        QTest::newRow("point seul, pas n'importe quoi") << QStringLiteral("a.b") << QStringList{QStringLiteral("Point")};
        QTest::newRow("parenthèse") << QStringLiteral("(") << QStringList{QStringLiteral("Société")};
        QTest::newRow("parenthèse et mot") << QStringLiteral("s.a. (dupont)") << QStringList{QStringLiteral("Société")};
        QTest::newRow("autres signes") << QStringLiteral("a+b [x] \\d") << QStringList{QStringLiteral("Regex")};
        QTest::newRow("saut de ligne entre deux mots") << QStringLiteral("rue bis") << QStringList();
        QTest::newRow("mot après un saut de ligne") << QStringLiteral("bis") << QStringList{QStringLiteral("Ligne")};
        QTest::newRow("1 mot") << mots(1, false) << QStringList{QStringLiteral("w01")};
        QTest::newRow("15 mots dans l'ordre") << mots(15, false) << QStringList{QStringLiteral("w01")};
        QTest::newRow("11 mots à rebours") << mots(11, true) << QStringList{QStringLiteral("w01")};
        QTest::newRow("12 mots à rebours") << mots(12, true) << QStringList();
        QTest::newRow("12 fois le même mot") << QStringList(12, QStringLiteral("w05")).join(u' ') << QStringList();
        QTest::newRow("11 fois le même mot") << QStringList(11, QStringLiteral("w05")).join(u' ') << QStringList{QStringLiteral("w01")};
    }

    void lignesAcceptees()
    {
        QFETCH(QString, texte);
        QFETCH(QStringList, attendus);
        rechercher(texte);
        QStringList obtenus = noms(*m_proxy);
        obtenus.sort();
        attendus.sort();
        QCOMPARE(obtenus, attendus);
        QCOMPARE(noms(*m_proxy), noms(*m_reference));
        QCOMPARE(m_proxy->filterRegularExpression(), m_reference->filterRegularExpression());
    }

    // Typed, erased, replaced, with contacts changed, added and removed in
    // between: after every step the same rows in the same order.
    void suiteDeRecherches()
    {
        const auto verifier = [&](const QString& etape) {
            if (noms(*m_proxy) != noms(*m_reference)) {
                qWarning() << etape << noms(*m_proxy) << noms(*m_reference);
                return false;
            }
            return true;
        };
        const QString saisie = QStringLiteral("dupont lyon");
        for (qsizetype i = 1; i <= saisie.size(); ++i) {
            rechercher(saisie.left(i));
            QVERIFY(verifier(saisie.left(i)));
        }
        // A contact of Lyon renamed between two keystrokes.
        m_modele->setData(m_modele->index(1, 1), QStringLiteral("Dupont-Durand"), Qt::EditRole);
        QVERIFY(verifier(QStringLiteral("renommé")));
        for (qsizetype i = saisie.size() - 1; i >= 0; --i) {
            rechercher(saisie.left(i));
            QVERIFY(verifier(saisie.left(i)));
        }
        for (const QString& texte : {QStringLiteral("lyon"), QStringLiteral("dupont"), QStringLiteral("s"), QStringLiteral("w0"),
                                     QStringLiteral("w01 w02"), QStringLiteral("w02 w01"), QStringLiteral("ly")}) {
            rechercher(texte);
            QVERIFY(verifier(texte));
        }
        // Rows come and go while a search stands, then the search goes on.
        m_modele->ajouterContact(contact(QStringLiteral("Lyonnais")));
        m_modele->detruireContact(0);
        QVERIFY(verifier(QStringLiteral("ajout et retrait")));
        for (const QString& texte : {QStringLiteral("lyo"), QStringLiteral("lyon"), QString(), QStringLiteral("l")}) {
            rechercher(texte);
            QVERIFY(verifier(texte));
        }
    }

    // An import appends its contacts unannounced, then resets the model
    // once: the searches after it (texts made at the reset, answers of
    // searches met before forgotten) still show the same rows in the same order.
    void importPuisRecherches()
    {
        m_testeur.reset();
        rechercher(QStringLiteral("ly"));
        QCOMPARE(noms(*m_proxy), noms(*m_reference));
        {
            const QSignalBlocker blocage(m_modele.get());
            for (int i = 0; i < 500; ++i)
                m_modele->ajouterContact(contact(QStringLiteral("Import%1").arg(i), [&](Destinataire& c) {
                    c.setCommune(i % 2 ? QStringLiteral("Lyon") : QStringLiteral("Lille"));
                }));
        }
        m_modele->rafraichir();
        for (const QString& texte : {QStringLiteral("ly"), QStringLiteral("l"), QStringLiteral("ly"), QStringLiteral("lyo"),
                                     QStringLiteral("import1 ly"), QStringLiteral("ly"), QString()}) {
            rechercher(texte);
            QCOMPARE(noms(*m_proxy), noms(*m_reference));
        }
    }

    // The order of a login: the book is loaded before the proxy meets it and
    // the proxy is set up after (its filter another one meanwhile). The
    // first search already starts from the answers of the empty one: the
    // rows it hides leave in one rebuild, not range by range through a new
    // filtering of every row. Then searches, with a foreign filter set and
    // taken back in between: the same rows in the same order as the address
    // book's definition.
    void livreChargeAvantLeProxy()
    {
        m_testeur.reset();
        auto modele = std::make_unique<ModelListeContact>();
        remplir(*modele);
        for (int i = 0; i < 300; ++i)
            modele->ajouterContact(contact(QStringLiteral("Charge%1").arg(i), [&](Destinataire& c) {
                c.setCommune(i % 2 ? QStringLiteral("Lyon") : QStringLiteral("Lille"));
            }));
        ProxyRechercheContacts proxy;
        configurer(proxy, *modele);
        QSortFilterProxyModel reference;
        configurer(reference, *modele);
        const auto chercher = [&](const QString& texte) {
            proxy.setRecherche(texte);
            reference.setFilterRegularExpression(ProxyRechercheContacts::expressionRecherche(texte));
            return noms(proxy) == noms(reference);
        };
        {
            // Sorted by name, the Lyon rows lie between the Lille ones.
            const QSignalSpy retraits(&proxy, &QAbstractItemModel::rowsRemoved);
            const QSignalSpy agencements(&proxy, &QAbstractItemModel::layoutChanged);
            QVERIFY(chercher(QStringLiteral("lille")));
            QCOMPARE(noms(proxy).size(), 150);
            QCOMPARE(retraits.count(), 0);
            QCOMPARE(agencements.count(), 1);
        }
        for (const QString& texte : {QStringLiteral("d"), QStringLiteral("du"), QStringLiteral("dupont l"),
                                     QStringLiteral("du"), QStringLiteral("charge1 ly"), QString()})
            QVERIFY2(chercher(texte), qPrintable(texte));
        // Another filter decides the rows meanwhile; its answers are not the
        // search's.
        proxy.setFilterKeyColumn(1);
        reference.setFilterKeyColumn(1);
        QCOMPARE(noms(proxy), noms(reference));
        proxy.setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
        reference.setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
        for (const QString& texte : {QStringLiteral("ly"), QStringLiteral("lyo"), QStringLiteral("l"), QStringLiteral("charge2")})
            QVERIFY2(chercher(texte), qPrintable(texte));
        proxy.setFilterFixedString(QStringLiteral("Charge1"));
        reference.setFilterFixedString(QStringLiteral("Charge1"));
        QCOMPARE(noms(proxy), noms(reference));
        for (const QString& texte : {QStringLiteral("charge1"), QStringLiteral("charge"), QStringLiteral("lille")})
            QVERIFY2(chercher(texte), qPrintable(texte));
    }

    // The proxy moved onto another book of as many contacts (the compose
    // wizard's recipient page going from the address book to an imported
    // list): the search is the new book's, never the texts of the old one.
    void autreLivreDeMemeTaille()
    {
        m_testeur.reset();
        rechercher(QStringLiteral("dupont"));
        QCOMPARE(noms(*m_proxy), noms(*m_reference));
        ModelListeContact autre;
        for (int i = 0; i < m_modele->rowCount(); ++i)
            autre.ajouterContact(contact(QStringLiteral("Autre%1").arg(i), [](Destinataire& c) {
                c.setCommune(QStringLiteral("Nantes"));
            }));
        configurer(*m_proxy, autre);
        configurer(*m_reference, autre);
        for (const QString& texte : {QStringLiteral("dupont"), QStringLiteral("autre1"), QStringLiteral("nantes"),
                                     QStringLiteral("lyon"), QString()}) {
            rechercher(texte);
            QCOMPARE(noms(*m_proxy), noms(*m_reference));
        }
        rechercher(QStringLiteral("nantes"));
        QCOMPARE(m_proxy->rowCount(), autre.rowCount());
        m_proxy->setSourceModel(nullptr);
        m_reference->setSourceModel(nullptr);
    }

    // Two screens over one book (the address book and a compose wizard),
    // each with its own search and sort: the book's searched texts and sort
    // ranks are made once, when the first meets the book, and the second
    // makes none. Whatever changes the book then (a contact added, removed,
    // edited, the book emptied and loaded again, an import appended
    // unannounced), each shows after every step exactly what a plain proxy
    // running the address book's definition shows.
    void livrePartage_data()
    {
        QTest::addColumn<QString>("changement");
        for (const char* changement : {"ajout", "retrait", "modification", "vidé puis rechargé", "import", "aucun"})
            QTest::newRow(changement) << QString::fromUtf8(changement);
    }

    void livrePartage()
    {
        QFETCH(QString, changement);
        m_testeur.reset();
        for (int i = 0; i < 400; ++i)
            m_modele->ajouterContact(contact(QStringLiteral("Carnet%1").arg(i % 37), [&](Destinataire& c) {
                c.setCommune(i % 3 ? QStringLiteral("Lyon") : QStringLiteral("Lille"));
                c.setPrenom(i % 2 ? QStringLiteral("Zoé") : QStringLiteral("zoe"));
            }));
        // m_proxy met the book first, then a search and a sort made its ranks.
        rechercher(QStringLiteral("ly"));
        QCOMPARE(noms(*m_proxy), noms(*m_reference));
        const IndexRechercheContacts* index = IndexRechercheContacts::de(m_modele.get());
        QVERIFY(index);
        const qsizetype ecrits = index->textesEcrits();

        ProxyRechercheContacts second;
        configurer(second, *m_modele);
        QSortFilterProxyModel referenceSeconde;
        configurer(referenceSeconde, *m_modele);
        QCOMPARE(IndexRechercheContacts::de(m_modele.get()), index);
        const auto chercher = [&](const QString& premier, const QString& deuxieme) {
            rechercher(premier);
            second.setRecherche(deuxieme);
            referenceSeconde.setFilterRegularExpression(ProxyRechercheContacts::expressionRecherche(deuxieme));
        };
        // Sorted by first name, rows of equal first names may come in any
        // order: the rows shown, and the order of the first names.
        const auto triees = [](QStringList liste) {
            liste.sort();
            return liste;
        };
        const auto memes = [&]() {
            return noms(*m_proxy) == noms(*m_reference) && triees(noms(second)) == triees(noms(referenceSeconde))
                   && prenoms(second) == prenoms(referenceSeconde);
        };
        chercher(QStringLiteral("lyon"), QStringLiteral("lille"));
        QVERIFY(memes());
        // The second screen found the texts and the ranks made.
        QCOMPARE(index->textesEcrits(), ecrits);

        second.sort(2, Qt::DescendingOrder);
        referenceSeconde.sort(2, Qt::DescendingOrder);
        QVERIFY(memes());
        if (changement == QLatin1String("ajout")) {
            m_modele->ajouterContact(contact(QStringLiteral("Aaron"), [](Destinataire& c) { c.setCommune(QStringLiteral("Lille")); }));
            m_modele->ajouterContact(contact(QStringLiteral("Lyonnet")));
        } else if (changement == QLatin1String("retrait")) {
            m_modele->detruireContact(0);
            m_modele->detruireContact(m_modele->rowCount() - 1);
        } else if (changement == QLatin1String("modification")) {
            // A Lyon contact moved to Lille, and a name that changes its place.
            m_modele->setData(m_modele->index(13, 10), QStringLiteral("Lille"), Qt::EditRole);
            m_modele->setData(m_modele->index(14, 1), QStringLiteral("Aaron"), Qt::EditRole);
            m_modele->setData(m_modele->index(15, 2), QStringLiteral("Anne"), Qt::EditRole);
        } else if (changement == QLatin1String("vidé puis rechargé")) {
            m_modele->detruireContacts();
            QVERIFY(memes());
            for (int i = 0; i < 50; ++i)
                m_modele->ajouterContact(contact(QStringLiteral("Recharge%1").arg(i), [&](Destinataire& c) {
                    c.setCommune(i % 2 ? QStringLiteral("Lyon") : QStringLiteral("Lille"));
                }));
        } else if (changement == QLatin1String("import")) {
            {
                const QSignalBlocker blocage(m_modele.get());
                for (int i = 0; i < 100; ++i)
                    m_modele->ajouterContact(contact(QStringLiteral("Import%1").arg(i), [&](Destinataire& c) {
                        c.setCommune(i % 2 ? QStringLiteral("Lyon") : QStringLiteral("Lille"));
                    }));
            }
            m_modele->rafraichir();
        }
        QVERIFY(memes());
        for (const auto& [premier, deuxieme] : std::initializer_list<std::pair<QString, QString>>{
                 {QStringLiteral("lyon"), QStringLiteral("lil")},
                 {QStringLiteral("ly"), QStringLiteral("lille")},
                 {QStringLiteral("a"), QStringLiteral("aa")},
                 {QStringLiteral("recharge1 ly"), QStringLiteral("import")},
                 {QString(), QStringLiteral("zoé")},
                 {QStringLiteral("lyon"), QString()}}) {
            chercher(premier, deuxieme);
            QVERIFY2(memes(), qPrintable(premier + QLatin1Char('/') + deuxieme));
        }
        // The first screen sorted again as the second, on ranks made by it.
        m_proxy->sort(2, Qt::DescendingOrder);
        m_reference->sort(2, Qt::DescendingOrder);
        QCOMPARE(prenoms(*m_proxy), prenoms(*m_reference));
        QCOMPARE(triees(noms(*m_proxy)), triees(noms(*m_reference)));
    }

    // Many rows at once (a rebuild rather than row by row) and a large
    // book: still the same rows, the same order.
    void grandCarnet()
    {
        // The tester walks the whole model at every change: too slow here.
        m_testeur.reset();
        const QStringList villes = {QStringLiteral("Lyon"), QStringLiteral("Paris"), QStringLiteral("Nîmes")};
        for (int i = 0; i < 3000; ++i) {
            m_modele->ajouterContact(contact(QStringLiteral("Nom%1").arg(i % 97), [&](Destinataire& c) {
                c.setCommune(villes.at(i % villes.size()));
                c.setPrenom(i % 2 ? QStringLiteral("Zoé") : QStringLiteral("zoe"));
            }));
        }
        for (const QString& texte : {QStringLiteral("n"), QStringLiteral("nom1"), QStringLiteral("nom1 l"), QStringLiteral("nom1"),
                                     QStringLiteral("n"), QString(), QStringLiteral("zoé"), QStringLiteral("ZOE"), QStringLiteral("nîmes nom2")}) {
            rechercher(texte);
            QCOMPARE(noms(*m_proxy), noms(*m_reference));
        }
        // Sorted the other way and on another column.
        m_proxy->sort(10, Qt::DescendingOrder);
        m_reference->sort(10, Qt::DescendingOrder);
        QCOMPARE(noms(*m_proxy), noms(*m_reference));
        // The ranks made ignoring case must not serve once case counts
        // ("Zoé" and "zoe" then part), nor the other way round.
        m_proxy->sort(2, Qt::AscendingOrder);
        m_reference->sort(2, Qt::AscendingOrder);
        QCOMPARE(prenoms(*m_proxy), prenoms(*m_reference));
        for (const Qt::CaseSensitivity casse : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            m_proxy->setSortCaseSensitivity(casse);
            m_reference->setSortCaseSensitivity(casse);
            QCOMPARE(prenoms(*m_proxy), prenoms(*m_reference));
            rechercher(QStringLiteral("nom2"));
            QCOMPARE(prenoms(*m_proxy), prenoms(*m_reference));
            rechercher(QString());
            QCOMPARE(prenoms(*m_proxy), prenoms(*m_reference));
        }
    }
};

int testerProxyRechercheContacts(int argc, char** argv)
{
    TestProxyRechercheContacts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ProxyRechercheContacts.moc"
