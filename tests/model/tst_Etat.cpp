/*
 * Exercises Etat, a state with a type code, a success flag, start and end dates and a commentary,
 * through its constructor, terminer, its stream operators and its text forms. Each slot gets a
 * fresh DossierDonneesTest from init, and cleanup releases it. FluxTest helpers write and read the
 * streams, and lireEnErreur catches a failed read. The written bytes are compared with fixed hex
 * images, and IMAGE_REMPLIE must come back unchanged after being read and written again.
 */
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/Etat.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace {

// type 80 (RELEVEE), reussi, debut 2024-03-05 14:07:09 local,
// fin 2024-03-06 08:00:00 UTC, commentaire "ok".
const QByteArray IMAGE_REMPLIE = QByteArray::fromHex(
    "00000050 01"
    "00258ad7 030796c8 ff"
    "00258ad8 01b77400 02"
    "00000004 006f 006b");

} // namespace

using FluxTest::ecrire;
using FluxTest::lire;
using FluxTest::lireEnErreur;
using FluxTest::parametresLecture;

class TestEtat : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void nouvelEtatOuvert()
    {
        // A state built with a type starts open, with a valid start date, no success and a null
        // commentary. terminer then closes it with the given result and an end date no earlier
        // than the start.
        Etat etat(Etat::A_SIGNER);
        QCOMPARE(etat.getType(), 60);
        QVERIFY(etat.estEnCours());
        QVERIFY(!etat.getReussi());
        QVERIFY(etat.getDebut().isValid());
        QVERIFY(etat.getCommentaire().isNull());

        etat.terminer(true);
        QVERIFY(!etat.estEnCours());
        QVERIFY(etat.getReussi());
        QVERIFY(etat.getFin().isValid());
        QVERIFY(etat.getFin() >= etat.getDebut());
    }

    void imageParDefaut()
    {
        Etat etat;
        // A default Etat writes type 0, false, two invalid dates and a null commentary. The null
        // string is written as the all-ones length QDataStream gives it.
        QCOMPARE(ecrire(etat).toHex(' '),
                 QByteArray::fromHex("00000000 00 00000000 ffffffff ff 00000000 ffffffff ff ffffffff").toHex(' '));
    }

    void imageRemplie()
    {
        Etat etat;
        lire(IMAGE_REMPLIE, etat);
        QCOMPARE(etat.getType(), int(Etat::RELEVEE));
        QVERIFY(etat.getReussi());
        // The start date is compared as local time and the end date as UTC, so reading must keep
        // each one's time spec.
        QCOMPARE(etat.getDebut(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        QCOMPARE(etat.getFin(), QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC));
        QCOMPARE(etat.getCommentaire(), QStringLiteral("ok"));
        QVERIFY(!etat.estEnCours());
        QCOMPARE(ecrire(etat).toHex(' '), IMAGE_REMPLIE.toHex(' '));
    }

    void commentaireCoupeALEcriture()
    {
        Etat etat(Etat::A_ENVOYER);
        etat.setCommentaire(QString(1500, QLatin1Char('c')));
        const QByteArray octets = ecrire(etat);
        // Writing shortens the commentary held by the object itself from 1500 characters to 1000,
        // not only the bytes written.
        QCOMPARE(etat.getCommentaire().length(), 1000);

        Etat lu;
        lire(octets, lu);
        QCOMPARE(lu.getCommentaire(), QString(1000, QLatin1Char('c')));
    }

    void commentaireCoupeALaLecture()
    {
        QByteArray octets;
        {
            QDataStream flux(&octets, QIODevice::WriteOnly);
            // Version 12 is set by hand and the fields are written in Etat's order. The
            // 1200-character commentary therefore reaches the reader whole, and only reading can
            // cut it to 1000.
            flux.setVersion(12);
            flux << qint32(10) << false << QDateTime() << QDateTime() << QString(1200, QLatin1Char('d'));
        }
        Etat etat;
        lire(octets, etat);
        QCOMPARE(etat.getCommentaire(), QString(1000, QLatin1Char('d')));
    }

    void typeToString_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nom");
        const QList<QPair<int, QString>> noms = {
            {10, "A_ENVOYER"},   {20, "A_VERIFIER"},     {30, "A_DECOMPTER"},     {40, "A_ROUTER"},
            {45, "FORMATE"},     {47, "PAPIER_A_DECIDER"}, {50, "A_NOTIFIER"},    {60, "A_SIGNER"},
            {70, "A_RELEVER"},   {80, "RELEVEE"},        {200, "PAPIER"},         {205, "PAPIER_AR_RECU"},
            {210, "NOTIFIEE"},   {520, "NON_VERIFIEE"},  {530, "NON_DECOMPTEE"},  {540, "NON_ROUTEE"},
            {550, "NON_NOTIFIEE"}, {560, "NON_SIGNEE"},  {570, "NON_RELEVEE"}};
        for (const auto& [type, nom] : noms)
            QTest::addRow("%d", type) << type << nom;
        // Unknown codes, including 11, which sits between two known ones, give a marked text with
        // the number rather than an empty string.
        QTest::newRow("inconnu 0") << 0 << "!!! type d'etat inconnu !!! (0)";
        QTest::newRow("inconnu -5") << -5 << "!!! type d'etat inconnu !!! (-5)";
        QTest::newRow("inconnu 11") << 11 << "!!! type d'etat inconnu !!! (11)";
    }

    void typeToString()
    {
        QFETCH(int, type);
        QFETCH(QString, nom);
        QCOMPARE(Etat::typeToString(type), nom);
    }

    void toStringRempli()
    {
        Etat etat;
        lire(IMAGE_REMPLIE, etat);
        // Only the UTC end date carries the GMT mark, and the local start date is written without
        // a zone.
        QCOMPARE(etat.toString(), QStringLiteral("type d'etat: RELEVEE\nreussi:\toui\n"
                                                 "date de debut:\tTue Mar 5 14:07:09 2024\n"
                                                 "date de fin:\tWed Mar 6 08:00:00 2024 GMT\n"
                                                 "commentaire:\tok\n"));
    }

    void toStringOuvert()
    {
        Etat etat(Etat::A_SIGNER);
        const QString texte = etat.toString();
        QVERIFY(texte.startsWith(QStringLiteral("type d'etat: A_SIGNER\nreussi:\tnon\n")));
        QVERIFY(texte.contains(QStringLiteral("\ndate de fin:\t\n")));
        QVERIFY(texte.endsWith(QStringLiteral("\ncommentaire:\t\n")));
    }

    void fluxTronqueApresDebut()
    {
        // Keeps the type and the flag (4 + 1 bytes) and the start date (9 bytes), so the stream
        // ends just before the end date.
        const QByteArray octets = IMAGE_REMPLIE.left(5 + 9);
        QBuffer buffer;
        Etat etat;
        const auto erreur = lireEnErreur(buffer, octets, etat);
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 202);
        QCOMPARE(*erreur->getParametres(), parametresLecture(QStringLiteral("Erreur de désérialisation : Etat operator >> "), octets));
        // After the failed read the buffer is closed.
        QVERIFY(!buffer.isOpen());
        // The type read before the failure stays in the object, so a failed read leaves the fields
        // it already set.
        QCOMPARE(etat.getType(), 80);
    }
};

// QTEST_GUILESS_MAIN builds a main without a GUI application. The moc include is needed because
// TestEtat declares Q_OBJECT in this .cpp file.
QTEST_GUILESS_MAIN(TestEtat)
#include "tst_Etat.moc"
