// Received envelopes are outside input: every item reader, given a cut or
// damaged record, either reads it or throws its coded error; it never crashes
// and never throws anything else.
#include "DossierDonneesTest.h"

#include "model/Destinataire.h"
#include "model/Etat.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Notification.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Lecteur = std::function<void(QDataStream&)>;

// Builds a reader that default-constructs a T and runs its operator>> on the stream; the object is
// then dropped, because lire only looks at whether the read returns or throws.
template <typename T>
Lecteur lecteur()
{
    return [](QDataStream& flux) {
        T objet;
        flux >> objet;
    };
}

// Writes whatever the callback streams into a fresh byte array at stream version 12, the same
// version lire reads with, so the bytes match what the readers expect.
QByteArray enregistrement(const std::function<void(QDataStream&)>& ecrire)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux.setVersion(12);
    ecrire(flux);
    return octets;
}

// Writes a Notification record by hand, one value per field; since enregistrements first requires
// this image to read whole, the order and types here have to follow the Notification reader.
QByteArray notification()
{
    return enregistrement([](QDataStream& f) {
        f << qint32(1) << qint32(1) << qint32(2) << qint32(3) << QDateTime(QDate(2024, 3, 5), QTime(14, 7))
          << QDateTime() << QStringLiteral("message") << QStringLiteral("a@b.fr") << QStringLiteral("id")
          << QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC) << QStringList{"c1", "c2"} << qint64(3);
    });
}

// Fills a Profil through setValeurs and streams it with its own operator<<, so this image follows
// whatever the Profil writer emits.
QByteArray profil()
{
    Profil p;
    p.setValeurs(42, 2, "Durand", "Léa", "Lyon", "69001", "1 rue A", "Bât B", "DG", "ACME", "lea@x.fr",
                 "0102030405", "0600000000", "0499999999", 2, QDateTime(QDate(1990, 5, 17), QTime(0, 0)), "France",
                 0x12, true, "Pour X", "Esc 2", "lea");
    return enregistrement([&p](QDataStream& f) { f << p; });
}

// Result of one read: 0 read whole, 202 or 101 coded error, -1 anything else.
int lire(const Lecteur& lire, const QByteArray& octets)
{
    QBuffer buffer;
    buffer.setData(octets);
    // The stream needs a device it can reach the end of; opening read-only makes a cut image end
    // exactly where the bytes stop.
    buffer.open(QIODevice::ReadOnly);
    QDataStream flux(&buffer);
    flux.setVersion(12);
    try {
        lire(flux);
        return 0;
    } catch (ExceptionsQuorvane* e) {
        const int code = e->getCode();
        delete e;
        return code;
    } catch (...) {
        return -1;
    }
}

} // namespace

// QTest::addColumn<Lecteur> and QFETCH need Lecteur registered as a metatype.
Q_DECLARE_METATYPE(Lecteur)

class TestFluxItemsCorrompus : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // Thousands of expected errors: their dumps would only fill the log.
        Trace::setActive(false);
    }
    void cleanup() { m_dossier.reset(); }

    // Each row gives an image that must read whole, the reader for it, and whether every strict
    // prefix of the image must fail with code 202.
    void enregistrements_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<Lecteur>("lecteur");
        QTest::addColumn<bool>("prefixesToujoursRefuses");

        const MetaDonnees meta("Al", "1.0", QDateTime(QDate(2024, 3, 5), QTime(14, 7)), QDateTime(), "Titre", "Sujet",
                               "fr", "Description");
        QTest::newRow("MetaDonnees") << enregistrement([&meta](QDataStream& f) { f << meta; })
                                     << lecteur<MetaDonnees>() << true;
        QTest::newRow("Notification") << notification() << lecteur<Notification>() << true;
        Etat etat(Etat::RELEVEE);
        etat.terminer(true);
        etat.setCommentaire("commentaire");
        QTest::newRow("Etat") << enregistrement([&etat](QDataStream& f) { f << etat; }) << lecteur<Etat>() << true;
        const InfosCourrierHybride infos(1, 1, 3);
        QTest::newRow("InfosCourrierHybride") << enregistrement([&infos](QDataStream& f) { f << infos; })
                                              << lecteur<InfosCourrierHybride>() << true;
        QTest::newRow("Profil") << profil() << lecteur<Profil>() << true;
        // A recipient whose count promises more than the stream holds is read
        // without error when it ends on a record boundary.
        QTest::newRow("Destinataire")
            << profil() + enregistrement([](QDataStream& f) { f << qint32(2); }) + notification() + notification()
            << lecteur<Destinataire>() << false;
    }

    void enregistrements()
    {
        QFETCH(QByteArray, image);
        QFETCH(Lecteur, lecteur);
        QFETCH(bool, prefixesToujoursRefuses);

        QCOMPARE(lire(lecteur, image), 0);

        // Every strict prefix from 0 to size-1 bytes is tried; for a 5-byte image that is cuts of
        // 0, 1, 2, 3 and 4 bytes, the full length having been checked just above.
        for (int taille = 0; taille < image.size(); ++taille) {
            const int resultat = lire(lecteur, image.left(taille));
            // In strict rows every cut must give 202; the Destinataire row may also read whole (0)
            // when the cut falls on a record boundary.
            if (prefixesToujoursRefuses)
                QCOMPARE(resultat, 202);
            else
                QVERIFY2(resultat == 0 || resultat == 202, qPrintable(QString::number(taille)));
        }

        // A fixed seed damages the same bytes on every run, so a failure can be replayed.
        QRandomGenerator hasard(20240305);
        for (int essai = 0; essai < 400; ++essai) {
            QByteArray abimee = image;
            // bounded(4) gives 0 to 3, so each trial overwrites 1 to 4 bytes; positions may repeat
            // and a byte may get its old value back.
            const int changements = 1 + hasard.bounded(4);
            for (int i = 0; i < changements; ++i)
                abimee[hasard.bounded(int(abimee.size()))] = char(hasard.bounded(256));
            const int resultat = lire(lecteur, abimee);
            // Damaged bytes may still parse (0), but any error must be 202; the hex dump of the
            // damaged image is the failure message.
            QVERIFY2(resultat == 0 || resultat == 202, qPrintable(abimee.toHex()));
        }
    }
};

QTEST_GUILESS_MAIN(TestFluxItemsCorrompus)
#include "tst_FluxItemsCorrompus.moc"
