/*
 * Tests MetaDonnees: its byte image at stream version 12 for a default object and for remplie(),
 * the length caps applied by the constructor, copies, setters and the reader, the error on a cut
 * stream, and its text and XML renderings. remplie() gives a fixed object whose image is
 * IMAGE_REMPLIE; reading that image must yield the same values and write the same bytes again. The
 * constructor takes titre and sujet before langue and description, while the stream holds langue,
 * description, sujet, titre after the two dates, so hand-built streams follow the stream order.
 * init and cleanup give each test function a fresh DossierDonneesTest, whose traces some tests
 * read.
 */
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/MetaDonnees.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace {

// One character over the 60-character cap on the title.
const QString SOIXANTE_ET_UN = QString(61, QLatin1Char('t'));

// auteur "Al", version "1.0", creation 2024-03-05 14:07:09 local time,
// modification 2024-03-06 08:00:00 UTC, langue "fr", description "",
// sujet "é", titre "T".
const QByteArray IMAGE_REMPLIE = QByteArray::fromHex(
    "00000004 0041 006c"
    "00000006 0031 002e 0030"
    "00258ad7 030796c8 ff"
    "00258ad8 01b77400 02"
    "00000004 0066 0072"
    "00000000"
    "00000002 00e9"
    "00000002 0054");

} // namespace

using FluxTest::ecrire;
using FluxTest::lire;
using FluxTest::lireEnErreur;
using FluxTest::parametresLecture;

class TestMetaDonnees : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Titre "T" and sujet "é" are the fifth and sixth arguments but are written last in the image.
    static MetaDonnees remplie()
    {
        return MetaDonnees(QStringLiteral("Al"), QStringLiteral("1.0"),
                           QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)),
                           QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC), QStringLiteral("T"),
                           QStringLiteral("é"), QStringLiteral("fr"), QStringLiteral(""));
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void imageParDefaut()
    {
        const QByteArray attendu = QByteArray::fromHex(
            "ffffffff ffffffff"
            "00000000 ffffffff ff"
            "00000000 ffffffff ff"
            "ffffffff ffffffff ffffffff ffffffff");
        MetaDonnees meta;
        QCOMPARE(ecrire(meta).toHex(' '), attendu.toHex(' '));

        // lue starts from remplie(), so the null fields after reading show that the reader
        // overwrites every field, not just those present.
        MetaDonnees lue(remplie());
        QDataStream flux(attendu);
        flux.setVersion(12);
        flux >> lue;
        QVERIFY(lue.getAuteur().isNull());
        QVERIFY(lue.getTitre().isNull());
        QVERIFY(lue.getDescription().isNull());
        QVERIFY(lue.getDateCreation().isNull());
        QVERIFY(lue.getDateModification().isNull());
    }

    void imageRemplie()
    {
        QCOMPARE(ecrire(remplie()).toHex(' '), IMAGE_REMPLIE.toHex(' '));

        MetaDonnees lue;
        QDataStream flux(IMAGE_REMPLIE);
        flux.setVersion(12);
        flux >> lue;
        QCOMPARE(lue.getAuteur(), QStringLiteral("Al"));
        QCOMPARE(lue.getVersion(), QStringLiteral("1.0"));
        QCOMPARE(lue.getDateCreation(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        QCOMPARE(lue.getDateModification(), QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC));
        // The time spec is kept: the creation date stays local time and the modification date
        // stays UTC.
        QCOMPARE(lue.getDateModification().timeSpec(), Qt::UTC);
        QCOMPARE(lue.getLangue(), QStringLiteral("fr"));
        // An empty description reads back as empty, not null.
        QVERIFY(!lue.getDescription().isNull());
        QCOMPARE(lue.getSujet(), QStringLiteral("é"));
        QCOMPARE(lue.getTitre(), QStringLiteral("T"));
        QVERIFY(flux.atEnd());
        QCOMPARE(ecrire(lue), IMAGE_REMPLIE);
    }

    void versionDuFluxInchangee()
    {
        QByteArray octets;
        QDataStream flux(&octets, QIODevice::WriteOnly);
        // Writing must leave the caller's stream at Qt_5_15.
        flux.setVersion(QDataStream::Qt_5_15);
        flux << remplie();
        QCOMPARE(flux.version(), int(QDataStream::Qt_5_15));
    }

    void limites_data()
    {
        QTest::addColumn<QString>("champ");
        QTest::addColumn<int>("longueur");
        QTest::addColumn<int>("attendue");
        // The cap is 60 characters for titre, auteur, version, sujet and langue and 240 for
        // description; a text exactly at the cap is kept whole, for example 61 → 60 but 60 → 60.
        QTest::newRow("titre 61") << "titre" << 61 << 60;
        QTest::newRow("titre 60") << "titre" << 60 << 60;
        QTest::newRow("auteur 61") << "auteur" << 61 << 60;
        QTest::newRow("version 70") << "version" << 70 << 60;
        QTest::newRow("sujet 100") << "sujet" << 100 << 60;
        QTest::newRow("langue 61") << "langue" << 61 << 60;
        QTest::newRow("description 241") << "description" << 241 << 240;
        QTest::newRow("description 240") << "description" << 240 << 240;
    }

    void limites()
    {
        QFETCH(QString, champ);
        QFETCH(int, longueur);
        QFETCH(int, attendue);
        const QString texte(longueur, QLatin1Char('x'));
        // Only the field under test gets the long text; all others stay null.
        auto valeur = [&](const QString& nom) { return nom == champ ? texte : QString(); };
        const MetaDonnees meta(valeur("auteur"), valeur("version"), QDateTime(), QDateTime(), valeur("titre"),
                               valeur("sujet"), valeur("langue"), valeur("description"));
        // Picks the field under test back out of an object by its name.
        auto lire = [&](const MetaDonnees& m) {
            return QMap<QString, QString>{{"auteur", m.getAuteur()}, {"version", m.getVersion()},
                                          {"titre", m.getTitre()},   {"sujet", m.getSujet()},
                                          {"langue", m.getLangue()}, {"description", m.getDescription()}}
                .value(champ);
        };
        QCOMPARE(lire(meta).length(), attendue);

        // Both the copy constructor and copier keep the capped length.
        const MetaDonnees copie(meta);
        QCOMPARE(lire(copie).length(), attendue);

        MetaDonnees copiee;
        copiee.copier(meta);
        QCOMPARE(lire(copiee).length(), attendue);

        // A stream holding the long text yields the cut one, without error.
        QByteArray octets;
        {
            QDataStream flux(&octets, QIODevice::WriteOnly);
            flux.setVersion(12);
            // Fields are written raw in stream order, without going through MetaDonnees, so the
            // cap on reading is tested on its own.
            flux << valeur("auteur") << valeur("version") << QDateTime() << QDateTime() << valeur("langue")
                 << valeur("description") << valeur("sujet") << valeur("titre");
        }
        MetaDonnees lue;
        QDataStream flux(octets);
        flux.setVersion(12);
        flux >> lue;
        QCOMPARE(flux.status(), QDataStream::Ok);
        QCOMPARE(lire(lue).length(), attendue);
    }

    void setTitreCoupe()
    {
        MetaDonnees meta;
        meta.setTitre(SOIXANTE_ET_UN);
        QCOMPARE(meta.getTitre(), SOIXANTE_ET_UN.left(60));
        // Cutting the title in setTitre writes no trace that mentions MetaDonnees.
        QCOMPARE(m_dossier->lireTraces().contains("MetaDonnees"), false);
    }

    void fluxTronque()
    {
        // Ends inside dateModification.
        const QByteArray octets = IMAGE_REMPLIE.left(4 + 4 + 6 + 9 + 6);
        QBuffer buffer;
        MetaDonnees lue;
        // The cut falls before the record ends, so the reader must fail with 202 and close the
        // buffer.
        const auto erreur = lireEnErreur(buffer, octets, lue);
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 202);
        // Each reader has its own title, compared character for character.
        QCOMPARE(*erreur->getParametres(), parametresLecture(QStringLiteral("Erreur de deserialisation : MetaDonnees operator >> "), octets));
        QVERIFY(!buffer.isOpen());
        // What was read before the failure stays.
        QCOMPARE(lue.getAuteur(), QStringLiteral("Al"));
    }

    void toString()
    {
        // toString uses \r\n line ends, prints dates in a fixed English form with GMT after the
        // UTC one, and still prints the empty description.
        const QString attendu = QStringLiteral(
            "\r\n_________ T (fr) _________\r\n"
            "Crée le Tue Mar 5 14:07:09 2024\r\n"
            "Dernière modification le Wed Mar 6 08:00:00 2024 GMT\r\n\r\n"
            "- Auteur : Al\r\n"
            "- Sujet : é\r\n"
            "- Version : 1.0\r\n"
            "- Description : \r\n"
            "\r\n___________________________\r\n");
        QCOMPARE(remplie().toString(), attendu);
    }

    void toXml()
    {
        QDomDocument document;
        // toXml only builds the element; the document keeps no root until appendChild.
        const QDomElement element = remplie().toXml(&document, QStringLiteral("metadonnees"));
        QVERIFY(document.documentElement().isNull());
        document.appendChild(element);
        // toString(-1) gives one unindented line; the UTC date ends in Z, the local one has no
        // suffix, and the elements come as titre, langue, the two dates, auteur, sujet, version,
        // description.
        QCOMPARE(document.toString(-1),
                 QStringLiteral("<metadonnees><titre>T</titre><langue>fr</langue>"
                                "<datecreation>2024-03-05T14:07:09</datecreation>"
                                "<datemodification>2024-03-06T08:00:00Z</datemodification>"
                                "<auteur>Al</auteur><sujet>é</sujet><version>1.0</version>"
                                "<description></description></metadonnees>"));
    }

    void toXmlSansDocument()
    {
        // Without a document toXml returns a null element.
        QVERIFY(remplie().toXml(nullptr, QStringLiteral("metadonnees")).isNull());
    }
};

QTEST_GUILESS_MAIN(TestMetaDonnees)
#include "tst_MetaDonnees.moc"
