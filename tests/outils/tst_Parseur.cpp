/*
 * Checks Parseur::atoi. The accepted rows expect the int read from decimal text with an optional
 * sign, surrounding blanks and leading zeros, up to the int limits. The refused rows expect an
 * ExceptionsQuorvane thrown by pointer, with code 806 and its parameters.
 */
#include "DossierDonneesTest.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/Parseur.h"

#include <QTest>

#include <memory>

class tst_Parseur : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void atoi_data();
    void atoi();
    void atoiRefuse_data();
    void atoiRefuse();
};

void tst_Parseur::atoi_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<int>("attendu");

    QTest::newRow("positif") << "42" << 42;
    QTest::newRow("moins sept") << "-7" << -7;
    QTest::newRow("signe plus") << "+5" << 5;
    QTest::newRow("blancs autour") << " \t12\n" << 12;
    QTest::newRow("zeros en tete") << "007" << 7;
    QTest::newRow("maximum") << "2147483647" << 2147483647;
    // The literal is written as long long and then cast, since 2147483648 is out of int range
    // before the minus sign applies.
    QTest::newRow("minimum") << "-2147483648" << int(-2147483648LL);
}

void tst_Parseur::atoi()
{
    QFETCH(QString, texte);
    QFETCH(int, attendu);
    QCOMPARE(Parseur::atoi(texte), attendu);
}

void tst_Parseur::atoiRefuse_data()
{
    QTest::addColumn<QString>("texte");

    QTest::newRow("vide") << "";
    QTest::newRow("blancs seuls") << "  ";
    QTest::newRow("lettres") << "abc";
    QTest::newRow("chiffres puis lettres") << "12a";
    QTest::newRow("blanc au milieu") << "1 2";
    QTest::newRow("hexadecimal") << "0x10";
    QTest::newRow("decimal") << "1.5";
    // One past either int limit is refused instead of wrapping.
    QTest::newRow("2147483648") << "2147483648";
    QTest::newRow("-2147483649") << "-2147483649";
}

void tst_Parseur::atoiRefuse()
{
    QFETCH(QString, texte);
    std::unique_ptr<ExceptionsQuorvane> erreur;
    // The exception comes as a pointer; the unique_ptr takes ownership, so it is deleted after the
    // checks.
    try {
        Parseur::atoi(texte);
    } catch (ExceptionsQuorvane* e) {
        erreur.reset(e);
    }
    QVERIFY(erreur);
    QCOMPARE(erreur->getCode(), 806);
    // The parameters name the function, give the message and repeat the raw input text.
    QCOMPARE(*erreur->getParametres(),
             (QStringList{"Parseur::atoi", "Erreur de conversion d'une chaine en entier", texte}));
}

QTEST_GUILESS_MAIN(tst_Parseur)
#include "tst_Parseur.moc"
