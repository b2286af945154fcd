/*
 * Exercises Notification's stream form, copy, payload buffer and text dump through the FluxTest
 * helpers. Each test gets a fresh DossierDonneesTest from init(), and cleanup() drops it.
 * IMAGE_REMPLIE is read into a Notification and its getters are checked; writing it back must then
 * give the same bytes. image() builds smaller records with chosen header values for the name and
 * field-order tests. A failed read must raise code 202 with the read parameters and leave the
 * device closed.
 */
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/Notification.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace {

// Expected start date of IMAGE_REMPLIE. It has no time spec, so it is local time, while DERNIERE
// is UTC; this lets imageRemplie check that each date keeps its own spec through the read.
const QDateTime DEBUT(QDate(2024, 3, 5), QTime(14, 7, 9));
const QDateTime DERNIERE(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC);

// indice 2, type EMAIL, source EMETTEUR, etat REUSSIE, debut local, fin null,
// message "M", cible "a@b.fr", idEnvoi "X1", derniere notification UTC,
// comments ["c1", "c2"], 5 sendings.
const QByteArray IMAGE_REMPLIE = QByteArray::fromHex(
    "00000002 00000001"
    "00000001 00000003" // source before etat
    "00258ad7 030796c8 ff"
    "00000000 ffffffff ff"
    "00000002 004d"
    "0000000c 0061 0040 0062 002e 0066 0072"
    "00000004 0058 0031"
    "00258ad8 01b77400 02"
    "00000002 00000004 0063 0031 00000004 0063 0032"
    "00000000 00000005");

// A record with the given header values and empty texts, written field by
// field in the record's order.
QByteArray image(qint32 type, qint32 source, qint32 etat, const QStringList& commentaires = {})
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    // The version is fixed at 12 so the QDateTime and QStringList bytes follow one layout whatever
    // Qt's default is.
    flux.setVersion(12);
    // Fields in record order: indice 0, the three header values, start and end dates, message,
    // target, the idEnvoi "na" that a new Notification also carries, last-notification date,
    // comments, and a zero sendings count.
    flux << qint32(0) << type << source << etat << QDateTime() << QDateTime() << QString() << QString()
         << QStringLiteral("na") << QDateTime() << commentaires << qint64(0);
    return octets;
}

// Returns the first line of texte that begins with etiquette, or a null QString when none does, so
// a missing label fails the comparison instead of matching another line. For example, "type:"
// picks "type:\tEMAIL" and not the later "source:" line.
QString ligne(const QString& texte, const QString& etiquette)
{
    for (const QString& l : texte.split(QLatin1Char('\n')))
        if (l.startsWith(etiquette))
            return l;
    return QString();
}

} // namespace

using FluxTest::ecrire;
using FluxTest::lire;
using FluxTest::lireEnErreur;
using FluxTest::parametresLecture;

class TestNotification : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // Each test gets its own data folder; cleanup() destroys it before the next init() builds
    // another.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void imageNeuve()
    {
        const QByteArray attendu = QByteArray::fromHex(
            "00000000 00000000 00000000 00000000"
            "00000000 ffffffff ff 00000000 ffffffff ff"
            "ffffffff ffffffff"
            "00000004 006e 0061"
            "00000000 ffffffff ff"
            "00000000"
            "00000000 00000000");
        // A default Notification must write exactly this image; its idEnvoi defaults to "na",
        // which toStringNeuve also checks in text form.
        Notification n;
        QCOMPARE(ecrire(n).toHex(' '), attendu.toHex(' '));
    }

    void imageRemplie()
    {
        Notification n;
        lire(IMAGE_REMPLIE, n);
        QCOMPARE(n.getIndice(), 2);
        QCOMPARE(n.getType(), int(Notification::EMAIL));
        QCOMPARE(n.getSource(), int(Notification::EMETTEUR));
        QCOMPARE(n.getEtat(), int(Notification::REUSSIE));
        QCOMPARE(n.getDateDebut(), DEBUT);
        QVERIFY(n.getDateFin().isNull());
        QCOMPARE(n.getMessage(), QStringLiteral("M"));
        QCOMPARE(n.getCible(), QStringLiteral("a@b.fr"));
        QCOMPARE(n.getIdEnvoi(), QStringLiteral("X1"));
        QCOMPARE(n.getDateDerniereNotification(), DERNIERE);
        QCOMPARE(n.getCommentaires(), (QStringList{"c1", "c2"}));
        QCOMPARE(n.getNbEnvois(), qint64(5));
        // Writing back what was read must reproduce the input bytes, so the reader and writer
        // agree on field order and on each date's spec.
        QCOMPARE(ecrire(n).toHex(' '), IMAGE_REMPLIE.toHex(' '));
    }

    void copier()
    {
        Notification source;
        lire(IMAGE_REMPLIE, source);
        Notification copie;
        // copier() must carry over every field that reaches the stream, including both dates with
        // their specs and the comment list.
        copie.copier(source);
        QCOMPARE(ecrire(copie), IMAGE_REMPLIE);
    }

    void toBuffer()
    {
        Notification neuve;
        // toBuffer() hands back a new QBuffer that the caller holds, here in a unique_ptr, and
        // that must not be left open.
        std::unique_ptr<QBuffer> vide(neuve.toBuffer());
        QVERIFY(!vide->isOpen());
        QCOMPARE(vide->data().toHex(' '), QByteArray::fromHex("ffffffff ffffffff").toHex(' '));

        Notification n;
        lire(IMAGE_REMPLIE, n);
        // For a filled Notification the payload is the message followed by the target, the same
        // bytes they occupy inside IMAGE_REMPLIE.
        std::unique_ptr<QBuffer> plein(n.toBuffer());
        QCOMPARE(plein->data().toHex(' '),
                 QByteArray::fromHex("00000002 004d 0000000c 0061 0040 0062 002e 0066 0072").toHex(' '));
    }

    void toStringRemplie()
    {
        Notification n;
        lire(IMAGE_REMPLIE, n);
        // Fixes the label order and formats: dates as yyyy-MM-dd hh:mm:ss, a null end date as an
        // empty value, type, source and etat by name, and comments joined by "\n" after the last
        // label.
        QCOMPARE(n.toString(), QStringLiteral("indice:\t2\n"
                                              "etat:\tREUSSIE\n"
                                              "date de debut:\t2024-03-05 14:07:09\n"
                                              "date derniere notification:\t2024-03-06 08:00:00\n"
                                              "date de fin:\t\n"
                                              "message:\tM\n"
                                              "cible:\ta@b.fr\n"
                                              "type:\tEMAIL\n"
                                              "source:\tEMETTEUR\n"
                                              "id envoi:\tX1\n"
                                              "nb envois:\t5\n"
                                              "commentaires:\tc1\nc2\n"));
    }

    void toStringNeuve()
    {
        Notification n;
        // In a new Notification idEnvoi prints as "na", and an empty comment list leaves the last
        // line with only its label.
        QVERIFY(n.toString().contains(QStringLiteral("\nid envoi:\tna\n")));
        QVERIFY(n.toString().endsWith(QStringLiteral("\ncommentaires:\t\n")));
    }

    void noms_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QString>("etiquette");
        QTest::addColumn<QString>("attendue");
        // Each row reads an image() with one header value chosen and checks only that label's
        // line. Out-of-range values print as "<name> inconnu( n )": type 5 gives "type inconnu( 5
        // )" and etat -1 gives "etat inconnu( -1 )".
        QTest::newRow("type vocal") << image(0, 0, 0) << "type:" << "type:\tMESSAGE_VOCAL";
        QTest::newRow("type papier") << image(4, 0, 0) << "type:" << "type:\tPAPIER";
        QTest::newRow("type inconnu") << image(5, 0, 0) << "type:" << "type:\ttype inconnu( 5 )";
        QTest::newRow("source karv") << image(0, 0, 0) << "source:" << "source:\tKARV";
        QTest::newRow("source support") << image(0, 3, 0) << "source:" << "source:\tSUPPORT";
        QTest::newRow("source inconnue") << image(0, 7, 0) << "source:" << "source:\tsource inconnue( 7 )";
        QTest::newRow("etat non exploitable") << image(0, 0, 0) << "etat:" << "etat:\tNON_EXPLOITABLE";
        QTest::newRow("etat liste noire") << image(0, 0, 9) << "etat:" << "etat:\tLISTE_NOIRE";
        QTest::newRow("etat inconnu") << image(0, 0, -1) << "etat:" << "etat:\tetat inconnu( -1 )";
    }

    void noms()
    {
        QFETCH(QByteArray, octets);
        QFETCH(QString, etiquette);
        QFETCH(QString, attendue);
        Notification n;
        lire(octets, n);
        QCOMPARE(ligne(n.toString(), etiquette), attendue);
    }

    void sourceAvantEtat()
    {
        Notification n;
        // In the record, source comes before etat, so image(0, 1, 3) must read back as source 1
        // and etat 3.
        lire(image(0, 1, 3), n);
        QCOMPARE(n.getSource(), 1);
        QCOMPARE(n.getEtat(), 3);
        // Bytes 8 to 15 follow the 4-byte indice and the 4-byte type, so on writing they must hold
        // source 1 and then etat 3.
        QCOMPARE(ecrire(n).mid(8, 8).toHex(' '), QByteArray::fromHex("00000001 00000003").toHex(' '));
    }

    void fluxTronque_data()
    {
        QTest::addColumn<QByteArray>("octets");
        // IMAGE_REMPLIE ends with the 8-byte qint64 sendings count. Dropping 12 bytes also cuts 4
        // bytes from the second comment's text, while dropping 8 loses only the count.
        QTest::newRow("dans les commentaires") << IMAGE_REMPLIE.left(IMAGE_REMPLIE.size() - 12);
        QTest::newRow("sans nbEnvois") << IMAGE_REMPLIE.left(IMAGE_REMPLIE.size() - 8);
        // Deliberate hardening: a corrupt comment count is a read error, not
        // an attempt to reserve two billion texts.
        QByteArray corrompu = IMAGE_REMPLIE;
        // The comment-list count sits 28 bytes from the end. That is 8 bytes for the sendings
        // count plus 8 for each of the two comments (a 4-byte length and two UTF-16 characters),
        // which leaves the 4 bytes of the count itself.
        corrompu.replace(IMAGE_REMPLIE.size() - 28, 4, QByteArray::fromHex("7fffffff"));
        QTest::newRow("compte de commentaires corrompu") << corrompu;
    }

    void fluxTronque()
    {
        QFETCH(QByteArray, octets);
        QBuffer buffer;
        Notification n;
        // Wherever the read stops, it must fail with code 202 and the parameters parametresLecture
        // builds for this message and input, and the buffer must be closed afterwards.
        const auto erreur = lireEnErreur(buffer, octets, n);
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 202);
        QCOMPARE(*erreur->getParametres(),
                 parametresLecture(QStringLiteral("Erreur de désérialisation : Notification operator >> "), octets));
        QVERIFY(!buffer.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestNotification)
#include "tst_Notification.moc"
