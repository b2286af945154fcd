// The reader of the locations list of a 209 reply (Session::lireLocalisations).
#include "exchange/Session.h"

#include <QDataStream>
#include <QTest>

class TestSessionLocalisations : public QObject
{
    Q_OBJECT

    static QList<QStringList> lire(const QByteArray& charge, QDataStream::Status* statut = nullptr)
    {
        QDataStream flux(charge);
        flux.setVersion(12);
        const QList<QStringList> localisations = Session::lireLocalisations(flux);
        if (statut)
            *statut = flux.status();
        return localisations;
    }

private Q_SLOTS:
    void lecture_data()
    {
        QTest::addColumn<QByteArray>("charge");
        QTest::addColumn<QList<QStringList>>("attendu");

        // count 1, then a list of four texts: number, server, level, path.
        const QByteArray unPli = QByteArray::fromHex(
            "00000001"
            "00000004"
            "000000040034"
            "0032"
            "0000001c003100320037002e0030002e0030002e0031003a0034003400330031"
            "00000004003300300000000e0072006500630075002f00340032");
        QTest::newRow("un pli") << unPli
                                << QList<QStringList>{{"42", "127.0.0.1:4431", "30", "recu/42"}};
        QTest::newRow("aucun pli") << QByteArray::fromHex("00000000") << QList<QStringList>{};
        QTest::newRow("vide") << QByteArray() << QList<QStringList>{};
        // Cut short, the list is dropped whole, as Qt's own reader does.
        QTest::newRow("liste coupee") << QByteArray::fromHex("00000002") + unPli.mid(4) << QList<QStringList>{};
        QTest::newRow("texte coupe") << unPli.left(unPli.size() - 3) << QList<QStringList>{};
        // Mended fault: Qt's reader reserved room for the announced count first,
        // so five bytes of a corrupt reply asked for gigabytes.
        QTest::newRow("nombre demesure") << QByteArray::fromHex("3000003000") << QList<QStringList>{};
        QTest::newRow("nombre interieur demesure")
            << QByteArray::fromHex("00000001" "ffffff00" "00000000") << QList<QStringList>{};
    }

    void lecture()
    {
        QFETCH(QByteArray, charge);
        QFETCH(QList<QStringList>, attendu);
        QCOMPARE(lire(charge), attendu);
    }

    // What the operator writes with Qt's own writer reads back whole.
    void allerRetour()
    {
        const QList<QStringList> localisations{{"123456", "127.0.0.1:4431", "30", "recu/123456"},
                                               {"123457", "[::1]:4431", "10", "recu/123457"},
                                               {}};
        QByteArray charge;
        {
            QDataStream flux(&charge, QIODevice::WriteOnly);
            flux.setVersion(12);
            flux << localisations;
        }
        QDataStream::Status statut = QDataStream::ReadCorruptData;
        QCOMPARE(lire(charge, &statut), localisations);
        QCOMPARE(statut, QDataStream::Ok);
    }
};

QTEST_GUILESS_MAIN(TestSessionLocalisations)
#include "tst_SessionLocalisations.moc"
