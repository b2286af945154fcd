/*
 * Tests InfosCourrierHybride's stream image, its text conversions and its failure on a cut stream.
 * Hand-written byte images are compared with what FluxTest::ecrire produces, then read back at
 * stream version 12 and written again, so reading and writing must keep every field, including
 * those with no getter here. imageServeur supplies a record with all fields filled; it drives the
 * round-trip, copy, copier and toString checks. The conversion tables pin each accepted key, its
 * case rule and the "-" given for unknown values. init and cleanup give each test function a fresh
 * DossierDonneesTest.
 */
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/InfosCourrierHybride.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace {

// Pieces repeated in the expected images; TEXTE_NUL is the four-byte length Qt writes for a null
// QString.
const QByteArray DATE_NULLE = QByteArray::fromHex("00000000 ffffffff ff");
const QByteArray TEXTE_NUL = QByteArray::fromHex("ffffffff");

// Every carried field filled, as a server's envelope may hold them.
QByteArray imageServeur()
{
    // Read at version 12, this image must be consumed to the last byte and written back unchanged.
    return QByteArray::fromHex("00000007 00000008 00000001 00000000 00000002 01"
                               "00000002 0061"          // texteReserve1 "a"
                               "00000006 004d 0053 004e" // numeroMSN "MSN"
                               "00000000"               // texteReserve2 ""
                               "00000009 00000011 fffffffe 7fffffff"
                               "00000002 0062" // texteReserve3 "b"
                               "0000000a"
                               "00258ad7 030796c8 ff"
                               "00258ad8 01b77400 02"
                               "00000002 0063 00000002 0064 00000002 0065 00000002 0066 ffffffff"
                               "00000002 007a"); // texteReserve9 "z"
}

} // namespace

using FluxTest::ecrire;
using FluxTest::lire;
using FluxTest::lireEnErreur;
using FluxTest::parametresLecture;

class TestInfosCourrierHybride : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void imageDesTroisOptions()
    {
        // The constructor's three values appear among the leading integers; every other text stays
        // null and is written as TEXTE_NUL.
        const QByteArray attendu = QByteArray::fromHex("00000000 00000000 00000001 00000001 00000003 00")
                                   + TEXTE_NUL + TEXTE_NUL + TEXTE_NUL
                                   + QByteArray::fromHex("00000000 ffffffff ffffffff ffffffff") + TEXTE_NUL
                                   + QByteArray::fromHex("00000000") + DATE_NULLE + DATE_NULLE
                                   + TEXTE_NUL.repeated(6);
        const InfosCourrierHybride infos(1, 1, 3);
        // Comparing spaced hex makes a failure show which byte differs.
        QCOMPARE(ecrire(infos).toHex(' '), attendu.toHex(' '));

        InfosCourrierHybride lue;
        QDataStream flux(attendu);
        flux.setVersion(12);
        flux >> lue;
        QCOMPARE(lue.getModeDuplex(), 1);
        QCOMPARE(lue.getImpressionCouleur(), 1);
        QCOMPARE(lue.getTailleEnveloppe(), 3);
        // A null text stays null through reading, not empty.
        QVERIFY(lue.getNumeroMSN().isNull());
        // Writing the object just read must give back the same bytes.
        QCOMPARE(ecrire(lue), attendu);
    }

    void imageParDefaut()
    {
        // The default constructor must write the same image as (0, 0, 0).
        QCOMPARE(ecrire(InfosCourrierHybride()), ecrire(InfosCourrierHybride(0, 0, 0)));
    }

    void champsTransportesIntacts()
    {
        const QByteArray image = imageServeur();
        InfosCourrierHybride lue;
        QDataStream flux(image);
        flux.setVersion(12);
        flux >> lue;
        // Status Ok and atEnd together show the reader takes exactly this record, no byte short or
        // left over.
        QCOMPARE(flux.status(), QDataStream::Ok);
        QVERIFY(flux.atEnd());
        QCOMPARE(lue.getNumeroMSN(), QStringLiteral("MSN"));
        QCOMPARE(ecrire(lue).toHex(' '), image.toHex(' '));

        // The copy constructor, and copier over an object holding other values, must both carry
        // every field, since writing them gives the server image byte for byte.
        const InfosCourrierHybride copie(lue);
        QCOMPARE(ecrire(copie), image);
        InfosCourrierHybride copiee(1, 0, 2);
        copiee.copier(lue);
        QCOMPARE(ecrire(copiee), image);
    }

    void couleurFromValeur_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("valeur");
        // Only "Couleur" in any case gives 1; everything else, the empty string included, gives 0.
        QTest::newRow("Couleur") << "Couleur" << 1;
        QTest::newRow("cOULEUR") << "cOULEUR" << 1;
        QTest::newRow("vide") << "" << 0;
        QTest::newRow("NoirEtBlanc") << "NoirEtBlanc" << 0;
        QTest::newRow("autre") << "Rouge" << 0;
    }

    void couleurFromValeur()
    {
        QFETCH(QString, texte);
        QFETCH(int, valeur);
        QCOMPARE(InfosCourrierHybride::couleurFromValeur(texte), valeur);
    }

    void duplexFromValeur_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("valeur");
        QTest::newRow("RectoVerso") << "RectoVerso" << 1;
        QTest::newRow("rectoverso") << "rectoverso" << 1;
        // The display text with a space is refused: only the key "RectoVerso", in any case, gives
        // 1.
        QTest::newRow("texte affiche") << "Recto Verso" << 0;
        QTest::newRow("Recto") << "Recto" << 0;
    }

    void duplexFromValeur()
    {
        QFETCH(QString, texte);
        QFETCH(int, valeur);
        QCOMPARE(InfosCourrierHybride::duplexFromValeur(texte), valeur);
    }

    void tailleEnveloppeFromValeur_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("valeur");
        // Keys C4 → 3, C6 → 1, C6DW → 2 in any case; C5, empty and display texts give 0.
        QTest::newRow("C4") << "C4" << 3;
        QTest::newRow("c6") << "c6" << 1;
        QTest::newRow("c6dw") << "c6dw" << 2;
        QTest::newRow("C6DW") << "C6DW" << 2;
        QTest::newRow("C5") << "C5" << 0;
        QTest::newRow("vide") << "" << 0;
        QTest::newRow("texte affiche") << "Grande enveloppe" << 0;
    }

    void tailleEnveloppeFromValeur()
    {
        QFETCH(QString, texte);
        QFETCH(int, valeur);
        QCOMPARE(InfosCourrierHybride::tailleEnveloppeFromValeur(texte), valeur);
    }

    void textes_data()
    {
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<int>("valeur");
        QTest::addColumn<QString>("texte");
        // ToValeur gives the keys and ToString the display texts, so colour 0 is "NoirEtBlanc" as
        // a key but "Noir & blanc" for display; each conversion gives "-" outside its known
        // values.
        QTest::newRow("couleurToValeur 0") << "couleurToValeur" << 0 << "NoirEtBlanc";
        QTest::newRow("couleurToValeur 1") << "couleurToValeur" << 1 << "Couleur";
        QTest::newRow("couleurToValeur 2") << "couleurToValeur" << 2 << "-";
        QTest::newRow("couleurToString 0") << "couleurToString" << 0 << "Noir & blanc";
        QTest::newRow("couleurToString 1") << "couleurToString" << 1 << "Couleur";
        QTest::newRow("couleurToString 9") << "couleurToString" << 9 << "-";
        QTest::newRow("duplexToValeur 0") << "duplexToValeur" << 0 << "Recto";
        QTest::newRow("duplexToValeur 1") << "duplexToValeur" << 1 << "RectoVerso";
        QTest::newRow("duplexToValeur -1") << "duplexToValeur" << -1 << "-";
        QTest::newRow("duplexToString 0") << "duplexToString" << 0 << "Recto";
        QTest::newRow("duplexToString 1") << "duplexToString" << 1 << "Recto Verso";
        QTest::newRow("duplexToString 2") << "duplexToString" << 2 << "-";
        QTest::newRow("taille 0") << "tailleEnveloppeToString" << 0
                                  << "Ne pas forcer l'envoi dans une grande enveloppe";
        QTest::newRow("taille 1") << "tailleEnveloppeToString" << 1 << "Petite enveloppe, une fenêtre";
        QTest::newRow("taille 2") << "tailleEnveloppeToString" << 2 << "Petite enveloppe, deux fenêtres";
        QTest::newRow("taille 3") << "tailleEnveloppeToString" << 3 << "Grande enveloppe";
        QTest::newRow("taille 4") << "tailleEnveloppeToString" << 4 << "-";
    }

    void textes()
    {
        QFETCH(QString, conversion);
        QFETCH(int, valeur);
        QFETCH(QString, texte);
        // A name-to-function map lets one data-driven test check all five conversions with the
        // same three columns.
        const QMap<QString, QString (*)(int)> conversions = {
            {"couleurToValeur", &InfosCourrierHybride::couleurToValeur},
            {"couleurToString", &InfosCourrierHybride::couleurToString},
            {"duplexToValeur", &InfosCourrierHybride::duplexToValeur},
            {"duplexToString", &InfosCourrierHybride::duplexToString},
            {"tailleEnveloppeToString", &InfosCourrierHybride::tailleEnveloppeToString}};
        QCOMPARE(conversions.value(conversion)(valeur), texte);
    }

    void toString()
    {
        InfosCourrierHybride lue;
        QDataStream flux(imageServeur());
        flux.setVersion(12);
        flux >> lue;
        // toString joins the duplex, colour and envelope display texts and the MSN number with
        // newlines, with no newline after the last line.
        QCOMPARE(lue.toString(), QStringLiteral("Mode Duplex: Recto Verso\nImpression Couleur: Noir & blanc\n"
                                                "Taille Enveloppe: Petite enveloppe, deux fenêtres\n"
                                                "Numéro MSN : MSN"));
    }

    void fluxTronque()
    {
        // Only the first 40 bytes are kept, so the reader must stop with code 202.
        const QByteArray octets = imageServeur().left(40);
        QBuffer buffer;
        InfosCourrierHybride lue;
        const auto erreur = lireEnErreur(buffer, octets, lue);
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 202);
        // The parameters must equal what parametresLecture builds from this reader's title and the
        // 40 bytes given.
        QCOMPARE(*erreur->getParametres(), parametresLecture(QStringLiteral("Erreur de désérialisation : InfosCourrierHybride operator >> "), octets));
        // After the failed read the buffer must be closed.
        QVERIFY(!buffer.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestInfosCourrierHybride)
#include "tst_InfosCourrierHybride.moc"
