// Preuve: kinds, imprints, dump and stream form, on signatures and time-stamp
// tokens of the test PKI.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FluxTest.h"
#include "PreuvesTest.h"

#include "model/Preuve.h"
#include "outils/OpenSSLFactory.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QTest>

#include <memory>

namespace
{
using FluxTest::ecrire;
using FluxTest::lireEnErreur;

// The proof written into a stream that was at another version before.
QByteArray ecrireDepuisVersion(const Preuve& preuve, int versionAvant, int* versionApres)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    // The stream starts at another version so versionDuFlux can check that operator<< sets its own
    // version before writing.
    flux.setVersion(versionAvant);
    // operator<< leaves the stream at the version it switched to, and that version is reported
    // back through versionApres.
    flux << preuve;
    *versionApres = flux.version();
    return octets;
}

QString hexMajuscules(const QByteArray& octets)
{
    // Upper-case hex, the form getEmpreinte() returns for SHA-512 digests.
    return QString::fromLatin1(octets.toHex().toUpper());
}
} // namespace

class TestPreuve : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void types_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("cle");
        QTest::addColumn<QString>("texte");
        // Kinds 0 to 11 each have a key and a text. Values 12 and -1 fall outside: their key is
        // "INCONNU" and their empty text marks rows where typeToString must throw.
        QTest::newRow("0") << 0 << "ORIGINE"
                           << "Preuve d'origine";
        QTest::newRow("1") << 1 << "DEPOT"
                           << "Preuve de depot";
        QTest::newRow("2") << 2 << "NOTIFICATION"
                           << "Preuve de notification";
        QTest::newRow("3") << 3 << "RECEPTION_DESTINATAIRE"
                           << "Preuve de signature de l'AR par le destinataire";
        QTest::newRow("4") << 4 << "RECEPTION_SERVEUR"
                           << "Preuve de reception côté serveur";
        QTest::newRow("5") << 5 << "SOUMISSION"
                           << "Preuve de soumission";
        QTest::newRow("6") << 6 << "FICHIER"
                           << "Preuve de fichier";
        QTest::newRow("7") << 7 << "REFUS_AR"
                           << "Preuve de refus";
        QTest::newRow("8") << 8 << "CACHET_DEPOT"
                           << "Preuve de scellement du depot";
        QTest::newRow("9") << 9 << "CACHET_RECEPTION_SERVEUR"
                           << "Preuve de scellement de reception";
        QTest::newRow("10") << 10 << "CACHET_REFUS_AR"
                            << "Preuve de scellement de refus";
        QTest::newRow("11") << 11 << "CACHET_NON_RELEVE"
                            << "Preuve de scellement de non releve";
        QTest::newRow("12") << 12 << "INCONNU"
                            << "";
        QTest::newRow("-1") << -1 << "INCONNU"
                            << "";
    }

    void types()
    {
        QFETCH(int, type);
        QFETCH(QString, cle);
        QFETCH(QString, texte);
        QCOMPARE(Preuve::typeToCle(type), cle);
        QString obtenu;
        // capturerException runs the call and returns the exception it raised, if any, so one row
        // can check either the text or the error.
        auto e = capturerException([&] { obtenu = Preuve::typeToString(type); });
        if (!texte.isEmpty()) {
            QVERIFY(!e);
            QCOMPARE(obtenu, texte);
            return;
        }
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        // The error carries code 101 and two parameters: the message and the type in decimal, for
        // example "-1".
        QCOMPARE(*e->getParametres(), (QStringList{QStringLiteral("Preuve::typeToString - type de preuve inconnu "),
                                                   QString::number(type)}));
    }

    void imageDoree()
    {
        const Preuve source(Preuve::DEPOT, PreuvesTest::jeton());
        const QByteArray pem = OpenSSLFactory::PKCS7ToByteArray(source.getPkcs7());
        QVERIFY(pem.startsWith("-----BEGIN PKCS7-----\n"));
        // The record is built by hand: a 4-byte type, the date, the PEM's byte count as a qint32,
        // and then the PEM text. Its type is 8 even though the token came from a DEPOT proof, so
        // the type that is read comes from the bytes alone.
        QByteArray octets = QByteArray::fromHex("00000008"             // type CACHET_DEPOT
                                                "00258ad7030796c8ff"); // date 2024-03-05 14:07:09 local
        QDataStream(&octets, QIODevice::Append) << qint32(pem.size()); // then the PEM's byte count
        octets += pem;                                                  // and the PEM text
        QBuffer entree;
        Preuve lue;
        QVERIFY(!lireEnErreur(entree, octets, lue));
        QCOMPARE(lue.getType(), 8);
        QCOMPARE(lue.getDate(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(lue.getPkcs7()), pem);
        // Writing the proof that was read must give back the hand-built bytes exactly.
        QCOMPARE(ecrire(lue).toHex(), octets.toHex());
    }

    void allerRetour()
    {
        Preuve preuve(Preuve::ORIGINE, PreuvesTest::signer("lettre.pdf\r\nannexe.txt"));
        // A proof built from a signature is dated at construction, in local time.
        QCOMPARE(preuve.getDate().timeSpec(), Qt::LocalTime);
        const QByteArray octets = ecrire(preuve);
        QBuffer entree;
        Preuve lue;
        QVERIFY(!lireEnErreur(entree, octets, lue));
        QCOMPARE(lue.getType(), int(Preuve::ORIGINE));
        QCOMPARE(lue.getDate(), preuve.getDate());
        QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(lue.getPkcs7()), OpenSSLFactory::PKCS7ToByteArray(preuve.getPkcs7()));
        // The round trip keeps type, date and PKCS7 (compared as PEM), and writing the proof that
        // was read gives the same bytes again.
        QCOMPARE(ecrire(lue), octets);
    }

    void versionDuFlux()
    {
        Preuve preuve(Preuve::DEPOT, PreuvesTest::jeton());
        int version = 0;
        // The same bytes whatever the stream's version was before, and the
        // stream left at version 12.
        QCOMPARE(ecrireDepuisVersion(preuve, QDataStream::Qt_6_4, &version), ecrire(preuve));
        // Starting from Qt_6_4 or from Qt_5_15, the output is identical and the stream ends at
        // version 12.
        QCOMPARE(version, 12);
        QCOMPARE(ecrireDepuisVersion(preuve, QDataStream::Qt_5_15, &version), ecrire(preuve));
        QCOMPARE(version, 12);
    }

    void dateDuJeton()
    {
        PKCS7* jeton = PreuvesTest::jeton();
        // The expected date is the token's own time, read with extraireTempsLocal.
        const QDateTime attendue = OpenSSLFactory::extraireTempsLocal(jeton);
        Preuve preuve(Preuve::DEPOT, jeton);
        QCOMPARE(preuve.getDate(), attendue);
        // getPkcs7() hands back the very pointer given to the constructor, not a duplicate.
        QCOMPARE(preuve.getPkcs7(), jeton);
    }

    void empreintes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("objet"); // 0 signature, 1 time-stamp token, 2 sealed text
        // The imprint depends on the type: 0 and 3 take a signature, 1, 2 and 4 to 7 a time-stamp
        // token, and 8 to 11 a sealed text. objet picks which PKCS7 to build.
        QTest::newRow("0 signature") << 0 << 0;
        QTest::newRow("3 signature") << 3 << 0;
        for (int type : {1, 2, 4, 5, 6, 7})
            QTest::addRow("%d jeton", type) << type << 1;
        for (int type : {8, 9, 10, 11})
            QTest::addRow("%d scellement", type) << type << 2;
    }

    void empreintes()
    {
        QFETCH(int, type);
        QFETCH(int, objet);
        const QByteArray signe("Lettre signee.");
        const QByteArray scelle("Type: CACHET_DEPOT\r\nIdEnveloppe: 42\r\n");
        PKCS7* pkcs7 = objet == 0   ? PreuvesTest::signer(signe)
                       : objet == 1 ? PreuvesTest::jeton()
                                    : PreuvesTest::sceller(scelle);
        Preuve preuve(type, pkcs7);
        QString attendue;
        // For a signature the imprint is the SHA-512 of the signed bytes in upper-case hex; for a
        // token it is the SHA-512 of the time-stamped data; for a seal it is the sealed text
        // itself.
        if (objet == 0)
            attendue = hexMajuscules(QCryptographicHash::hash(signe, QCryptographicHash::Sha512));
        else if (objet == 1)
            attendue =
                hexMajuscules(QCryptographicHash::hash(PreuvesTest::donneesHorodatees(), QCryptographicHash::Sha512));
        else
            attendue = QString::fromUtf8(scelle);
        QCOMPARE(preuve.getEmpreinte(), attendue);
        // toString() gives three tab-separated lines: the type's text, the date in Qt::TextDate
        // form, and the imprint, each ending with "\n".
        QCOMPARE(preuve.toString(), QStringLiteral("Type de preuve:\t") + Preuve::typeToString(type) +
                                        QStringLiteral("\nDate de signature :\t") +
                                        preuve.getDate().toString(Qt::TextDate) + QStringLiteral("\nEmpreinte:\t") +
                                        attendue + QStringLiteral("\n"));
    }

    void typeInconnu()
    {
        QByteArray octets;
        {
            // The proof lives only long enough to be written; the test works on its bytes alone.
            Preuve preuve(Preuve::DEPOT, PreuvesTest::jeton());
            octets = ecrire(preuve);
        }
        // Patching the first 4 bytes to type 12 still reads: the type is kept as given and the
        // imprint is empty. Only toString() fails, with code 101 and "12" as the second parameter.
        octets.replace(0, 4, QByteArray::fromHex("0000000c"));
        QBuffer entree;
        Preuve lue;
        QVERIFY(!lireEnErreur(entree, octets, lue));
        QCOMPARE(lue.getType(), 12);
        QCOMPARE(lue.getEmpreinte(), QString());
        auto e = capturerException([&] { lue.toString(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(e->getParametres()->at(1), QStringLiteral("12"));
    }

    void lectureCoupee()
    {
        QByteArray octets;
        {
            Preuve preuve(Preuve::DEPOT, PreuvesTest::jeton());
            octets = ecrire(preuve);
        }
        QBuffer entree;
        Preuve lue;
        // Ten bytes stop before the record is complete, so the read fails with code 202 and the
        // device is closed afterwards.
        auto e = lireEnErreur(entree, octets.left(10), lue);
        QVERIFY(e);
        QCOMPARE(e->getCode(), 202);
        QVERIFY(!entree.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestPreuve)
#include "tst_Preuve.moc"
