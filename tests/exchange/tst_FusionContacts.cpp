// The contacts store cut into its records, using the records a session read
// there to find their ends without reading them; and the other program's
// corrections told apart from its deletions and additions.
#include "DossierDonneesTest.h"

#include "exchange/FusionContacts.h"
#include "model/Profil.h"

#include <QDataStream>
#include <QTest>

#include <memory>
#include <optional>

namespace
{
// One contact's record: the stream of one Profil, written alone.
QByteArray fiche(const QString& nom, const QString& email, const QString& prenom = QStringLiteral("Jeanne"))
{
    // Only the name, first name and email are set, and the rest of the Profil keeps its defaults,
    // so records differ only where a test changes these.
    Profil profil;
    profil.setNom(nom);
    profil.setPrenom(prenom);
    profil.setEmail(email);
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << profil;
    return octets;
}

// Joins records back to back with nothing between them, so the reader must find where each one
// ends.
QByteArray bout(const QList<QByteArray>& fiches)
{
    QByteArray octets;
    for (const QByteArray& f : fiches)
        octets += f;
    return octets;
}
using Paires = QList<QPair<qsizetype, qsizetype>>;
} // namespace

// Checks FusionContacts::decouper, which splits the store's bytes into a given number of records,
// and apparier, which pairs removed records with added ones that correct them.
class TestFusionContacts : public QObject
{
    Q_OBJECT

    // The settings the profile's limits are read from.
    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // One folder serves the whole case: it is made once before the first test and removed after
    // the last.
    void initTestCase() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanupTestCase() { m_dossier.reset(); }

    // Each row gives the records as stored, the bytes appended after them, the records a session
    // read before, and whether the store should split. With none known, or with stored records
    // corrected, duplicated or sharing a known one's leading bytes, the split must still come out
    // record for record.
    void decouper_data()
    {
        QTest::addColumn<QList<QByteArray>>("fiches");
        QTest::addColumn<QByteArray>("suite");
        QTest::addColumn<QList<QByteArray>>("connues");
        QTest::addColumn<bool>("lisible");
        const QByteArray arnaud = fiche(QStringLiteral("Arnaud"), QStringLiteral("a@exemple.fr"));
        const QByteArray bernard = fiche(QStringLiteral("Bernard"), QStringLiteral("b@exemple.fr"));
        const QByteArray bernard2 = fiche(QStringLiteral("Bernard"), QStringLiteral("b@nouveau.fr"));
        const QByteArray colin = fiche(QStringLiteral("Colin"), QStringLiteral("c@exemple.fr"));
        const QByteArray dubois = fiche(QStringLiteral("Dubois"), QStringLiteral("d@exemple.fr"));
        // A record whose bytes begin as Bernard's and go on: another contact.
        const QByteArray bernardPlus = fiche(QStringLiteral("Bernard"), QStringLiteral("b@exemple.fr"),
                                             QStringLiteral("Jeanne-Marie"));
        const QList<QByteArray> tous{arnaud, bernard, colin};
        QTest::newRow("rien de connu") << tous << QByteArray() << QList<QByteArray>() << true;
        QTest::newRow("tout connu") << tous << QByteArray() << tous << true;
        QTest::newRow("une corrigee") << QList<QByteArray>{arnaud, bernard2, colin} << QByteArray() << tous << true;
        QTest::newRow("une retiree, une ajoutee")
            << QList<QByteArray>{arnaud, colin, dubois} << QByteArray() << tous << true;
        QTest::newRow("deux fois la meme") << QList<QByteArray>{bernard, bernard, colin} << QByteArray() << tous << true;
        QTest::newRow("debut commun") << QList<QByteArray>{bernardPlus, colin} << QByteArray() << tous << true;
        // The whole store, but decouper chops its last three bytes, so the final record is cut
        // short.
        QTest::newRow("coupee") << tous << QByteArray() << tous << false;
        // Two stray bytes follow the last record: the count is reached with bytes left over, so
        // the store is unreadable.
        QTest::newRow("octets apres") << tous << QByteArray("\x01\x02", 2) << tous << false;
    }
    void decouper()
    {
        QFETCH(QList<QByteArray>, fiches);
        QFETCH(QByteArray, suite);
        QFETCH(QList<QByteArray>, connues);
        QFETCH(bool, lisible);
        QByteArray octets = bout(fiches) + suite;
        if (QByteArray(QTest::currentDataTag()) == "coupee")
            octets.chop(3);
        const std::optional<QList<QByteArray>> lues =
            FusionContacts::decouper(octets, qint32(fiches.size()), connues);
        // An unreadable store gives no value at all, not a partial list.
        QCOMPARE(lues.has_value(), lisible);
        if (lisible)
            QCOMPARE(*lues, fiches);
    }

    // Pairs are (index in retirees, index in ajoutees). Names that differ only in case and a
    // trailing space still pair, even with another email. A different first name or name prevents
    // pairing, and each added record pairs at most once.
    void apparier_data()
    {
        QTest::addColumn<QList<QByteArray>>("retirees");
        QTest::addColumn<QList<QByteArray>>("ajoutees");
        QTest::addColumn<Paires>("paires");
        const QByteArray bernard = fiche(QStringLiteral("Bernard"), QStringLiteral("b@exemple.fr"));
        const QByteArray bernard2 = fiche(QStringLiteral("BERNARD "), QStringLiteral("b@nouveau.fr"));
        const QByteArray colin = fiche(QStringLiteral("Colin"), QStringLiteral("c@exemple.fr"));
        const QByteArray etienne = fiche(QStringLiteral("Etienne"), QStringLiteral("e@exemple.fr"));
        const QByteArray autreJeanne = fiche(QStringLiteral("Bernard"), QStringLiteral("b@exemple.fr"), QStringLiteral("Paul"));
        QTest::newRow("corrigee, nom en autre casse") << QList<QByteArray>{colin, bernard}
                                                      << QList<QByteArray>{etienne, bernard2} << Paires{{1, 1}};
        QTest::newRow("retiree et ajoutee d'autres noms")
            << QList<QByteArray>{colin} << QList<QByteArray>{etienne} << Paires();
        QTest::newRow("prenom different") << QList<QByteArray>{bernard} << QList<QByteArray>{autreJeanne} << Paires();
        // The first of two equal removed records takes the single added one; the second stays
        // unpaired.
        QTest::newRow("deux retirees, une ajoutee")
            << QList<QByteArray>{bernard, bernard} << QList<QByteArray>{bernard2} << Paires{{0, 0}};
        // Bytes that are no Profil give an empty result, not a failure.
        QTest::newRow("illisible") << QList<QByteArray>{QByteArray("xx")} << QList<QByteArray>{QByteArray("xx")}
                                   << Paires();
    }
    void apparier()
    {
        QFETCH(QList<QByteArray>, retirees);
        QFETCH(QList<QByteArray>, ajoutees);
        QFETCH(Paires, paires);
        QCOMPARE(FusionContacts::apparier(retirees, ajoutees), paires);
    }
};

QTEST_GUILESS_MAIN(TestFusionContacts)
#include "tst_FusionContacts.moc"
