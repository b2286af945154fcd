// The rules every item stream shares: stream version, read check with its
// device dump, out-of-memory report of the writers.
#include "DossierDonneesTest.h"

#include "model/FluxQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

class TestFluxQuorvane : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // Whatever version the stream had, here Qt_6_4, fixerVersion sets Qt_4_6, and VERSION must
    // equal 12, the literal the other tests pass to setVersion.
    void fixerVersionDonneQt46()
    {
        QByteArray octets;
        QDataStream flux(&octets, QIODevice::WriteOnly);
        flux.setVersion(QDataStream::Qt_6_4);
        FluxQuorvane::fixerVersion(flux);
        QCOMPARE(flux.version(), int(QDataStream::Qt_4_6));
        QCOMPARE(FluxQuorvane::VERSION, 12);
    }

    void lectureReussieNeLancePas()
    {
        // Four bytes hold one big-endian qint32, 0x2a = 42; the read leaves the status Ok, so
        // verifierLecture must return without throwing.
        QByteArray octets = QByteArray::fromHex("0000002a");
        QDataStream flux(octets);
        qint32 valeur = 0;
        flux >> valeur;
        FluxQuorvane::verifierLecture(flux, QStringLiteral("titre "));
        QCOMPARE(valeur, 42);
    }

    void lectureEchoueeDonneLeDevice()
    {
        QBuffer buffer;
        // Five bytes: three ASCII letters and the two UTF-8 bytes of é; reading a qint64 needs
        // eight, so the stream status fails.
        buffer.setData(QByteArray("abc\xc3\xa9"));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QDataStream flux(&buffer);
        qint64 valeur = 0;
        flux >> valeur;

        // The exception arrives as a raw pointer; the unique_ptr frees it even when a check below
        // fails.
        std::unique_ptr<ExceptionsQuorvane> erreur;
        try {
            FluxQuorvane::verifierLecture(flux, QStringLiteral("Erreur de lecture : X "));
        } catch (ExceptionsQuorvane* e) {
            erreur.reset(e);
        }
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 202);
        // The parameters are the caller's title, a device line with the counts 5 / 5 for this
        // five-byte buffer, then the device's content as text.
        const QStringList attendu = {QStringLiteral("Erreur de lecture : X "), QStringLiteral("device: 5 / 5\n"),
                                     QStringLiteral("abcé")};
        QCOMPARE(*erreur->getParametres(), attendu);
        // A failed read check closes the device.
        QVERIFY(!buffer.isOpen());
        // Readers keep the whole dump in the trace.
        QVERIFY(m_dossier->lireTraces().contains("device: 5 / 5\n\tabc\xc3\xa9"));
    }

    void lectureEchoueeAvecUnAutreCode()
    {
        QByteArray octets;
        // An empty array makes the qint32 read fail; the third argument picks the code, CRITIQUE
        // giving 101 instead of 202.
        QDataStream flux(octets);
        qint32 valeur = 0;
        flux >> valeur;
        std::unique_ptr<ExceptionsQuorvane> erreur;
        try {
            FluxQuorvane::verifierLecture(flux, QStringLiteral("t"), CodeErreur::CRITIQUE);
        } catch (ExceptionsQuorvane* e) {
            erreur.reset(e);
        }
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 101);
    }

    // Deliberate deviation: a writer's report never carries the destination's
    // content (it may be a payload holding a password digest or a token).
    void manqueMemoireSansContenu()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        // Seventeen bytes are written to the buffer before the stream is attached, so the device
        // line below reads 17 / 17.
        buffer.write("empreinte-secrete");
        QDataStream flux(&buffer);

        std::unique_ptr<ExceptionsQuorvane> erreur;
        try {
            // ecrire runs the callback; a std::bad_alloc thrown from it comes out as an
            // ExceptionsQuorvane with code 200.
            FluxQuorvane::ecrire(flux, QStringLiteral("Erreur d'ecriture : X"), [] { throw std::bad_alloc(); });
        } catch (ExceptionsQuorvane* e) {
            erreur.reset(e);
        }
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 200);
        // Unlike a read error, only the title and device line are listed, with no third entry
        // holding the content.
        const QStringList attendu = {QStringLiteral("Erreur d'ecriture : X"), QStringLiteral("device: 17 / 17\n")};
        QCOMPARE(*erreur->getParametres(), attendu);
        QVERIFY(!buffer.isOpen());
        // Reporting the error leaves the written bytes as they were.
        QCOMPARE(buffer.data(), QByteArray("empreinte-secrete"));
        QVERIFY(m_dossier->lireTraces().contains("device: 17 / 17"));
        QVERIFY(!m_dossier->lireTraces().contains("empreinte-secrete"));
    }

    // An ExceptionsQuorvane thrown by the callback passes through ecrire as the very same pointer
    // with its own code, 302 for FICHIER_LIRE.
    void autresExceptionsTraversentLEcrivain()
    {
        QByteArray octets;
        QDataStream flux(&octets, QIODevice::WriteOnly);
        auto* lancee = new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE);
        std::unique_ptr<ExceptionsQuorvane> recue;
        try {
            FluxQuorvane::ecrire(flux, QStringLiteral("t"), [lancee] { throw lancee; });
        } catch (ExceptionsQuorvane* e) {
            recue.reset(e);
        }
        QCOMPARE(recue.get(), lancee);
        QCOMPARE(recue->getCode(), 302);
    }

    void listeTextes_data()
    {
        // Each row gives the bytes, the list expected afterwards and whether the stream status
        // stays Ok.
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QStringList>("liste");
        QTest::addColumn<bool>("ok");
        QTest::newRow("vide") << QByteArray::fromHex("00000000") << QStringList() << true;
        // Count 2, one two-byte text "a", then the 0xffffffff length Qt writes for a null QString,
        // read back as QString().
        QTest::newRow("deux") << QByteArray::fromHex("00000002 00000002 0061 ffffffff") << QStringList{"a", QString()}
                              << true;
        // The count promises two texts but the bytes end after one; the list comes back empty, not
        // holding the one text read.
        QTest::newRow("coupee") << QByteArray::fromHex("00000002 00000002 0061") << QStringList() << false;
        // Deliberate hardening: a corrupt count ends as a read error without
        // reserving room for two billion texts.
        QTest::newRow("compte corrompu") << QByteArray::fromHex("7fffffff 00000002 0061") << QStringList()
                                         << false;
    }

    void listeTextes()
    {
        QFETCH(QByteArray, octets);
        QFETCH(QStringList, liste);
        QFETCH(bool, ok);
        QDataStream flux(octets);
        FluxQuorvane::fixerVersion(flux);
        // The list starts non-empty, so each row also shows lireListeTextes replaces the caller's
        // list, and empties it on failure.
        QStringList lue{QStringLiteral("ancienne")};
        FluxQuorvane::lireListeTextes(flux, lue);
        QCOMPARE(lue, liste);
        QCOMPARE(flux.status() == QDataStream::Ok, ok);
    }

    // Round trip against Qt's own QStringList writer: a null and an empty string keep their
    // difference, and reading stops exactly at the end of the list.
    void listeTextesCommeQt()
    {
        const QStringList liste = {QStringLiteral("un"), QString(), QString(""), QStringLiteral("é")};
        QByteArray octets;
        {
            QDataStream flux(&octets, QIODevice::WriteOnly);
            FluxQuorvane::fixerVersion(flux);
            flux << liste;
        }
        QDataStream flux(octets);
        FluxQuorvane::fixerVersion(flux);
        QStringList lue;
        FluxQuorvane::lireListeTextes(flux, lue);
        QCOMPARE(lue, liste);
        QVERIFY(lue.at(1).isNull());
        QVERIFY(!lue.at(2).isNull());
        QVERIFY(flux.atEnd());
    }
};

QTEST_GUILESS_MAIN(TestFluxQuorvane)
#include "tst_FluxQuorvane.moc"
