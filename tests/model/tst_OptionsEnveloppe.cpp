/*
 * Checks OptionsEnveloppe's static bit predicates and the text that optionsToString() produces.
 * tests() maps each predicate's name to its function pointer so that testsDeBits can pick one per
 * data row. dump() builds the expected text on its own, from a fixed list of labels, bits and
 * trailing-space flags. The rows cover zero, bits with no label, a bit that has a predicate but no
 * line, and -1 with every bit set.
 */
#include "model/OptionsEnveloppe.h"

#include <QTest>

namespace {

using Test = bool (*)(int);

const QMap<QString, Test>& tests()
{
    // Built once on first use. A name missing from the table gives a null pointer from value(),
    // which testsDeBits rejects with QVERIFY.
    static const QMap<QString, Test> table = {
        {"isDepassement", &OptionsEnveloppe::isDepassement},
        {"isAccepteRecommande", &OptionsEnveloppe::isAccepteRecommande},
        {"isPapierSiNonReleve", &OptionsEnveloppe::isPapierSiNonReleve},
        {"isPapierForce", &OptionsEnveloppe::isPapierForce},
        {"isPapierInhibe", &OptionsEnveloppe::isPapierInhibe},
        {"isForcerQualifiee", &OptionsEnveloppe::isForcerQualifiee},
        {"isLettreT", &OptionsEnveloppe::isLettreT},
        {"isIdentificationForte", &OptionsEnveloppe::isIdentificationForte},
        {"isInscriptionAutorisee", &OptionsEnveloppe::isInscriptionAutorisee},
    };
    return table;
}

QString dump(const QList<int>& uns)
{
    // Expected optionsToString() text for the bits in uns: one "LABEL : 0|1" line per entry in
    // this fixed order, a trailing space on lines marked blanc, and an empty line at the end.
    struct Ligne {
        const char* libelle;
        int bit;
        bool blanc;
    };
    // The order is not numeric: 0x4000 comes before 0x1000, and 0x8000 comes last. Bits 0x2000 and
    // 0x80000 have no entry, so they never show.
    const Ligne lignes[] = {
        {"DEPASSEMENT", 0x1, false},
        {"ACCEPTE_RECOMMANDE", 0x2, false},
        {"PAPIER_AUTORISE", 0x4, false},
        {"PAPIER_SI_NON_RELEVE", 0x8, false},
        {"PAPIER_FORCE", 0x10, false},
        {"PAPIER_INHIBE", 0x20, false},
        {"PAPIER_SI_SANS_NOTIF", 0x40, false},
        {"PAPIER_FORCE_DOUBLE_FENETRE", 0x80, true},
        {"PAPIER_ADRESSE_EXPEDITEUR", 0x100, true},
        {"PAPIER_PND", 0x200, true},
        {"PAPIER_FOURNISSEUR_ESKER", 0x400, true},
        {"PAPIER_FOURNISSEUR_SUPPORT_QUORVANE", 0x800, true},
        {"PAPIER_FOURNISSEUR_ZEDA", 0x4000, true},
        {"MOTEUR_INTERDIT", 0x1000, true},
        {"LETTRE_T", 0x10000, false},
        {"IDENTIFICATION_SUBSTANTIELLE", 0x20000, false},
        {"IDENTIFICATION_FORTE", 0x40000, false},
        {"FORCER_QUALIFIEE", 0x8000, false},
    };
    QString texte;
    for (const Ligne& l : lignes)
        texte += QString::fromLatin1(l.libelle) + " : " + (uns.contains(l.bit) ? "1" : "0") + (l.blanc ? " \n" : "\n");
    return texte + "\n";
}

} // namespace

class TestOptionsEnveloppe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testsDeBits_data()
    {
        QTest::addColumn<QString>("test");
        QTest::addColumn<int>("bit");
        QTest::newRow("depassement") << "isDepassement" << 0x1;
        QTest::newRow("accepte recommande") << "isAccepteRecommande" << 0x2;
        QTest::newRow("papier si non releve") << "isPapierSiNonReleve" << 0x8;
        QTest::newRow("papier force") << "isPapierForce" << 0x10;
        QTest::newRow("papier inhibe") << "isPapierInhibe" << 0x20;
        QTest::newRow("forcer qualifiee") << "isForcerQualifiee" << 0x8000;
        QTest::newRow("lettre T") << "isLettreT" << 0x10000;
        QTest::newRow("identification forte") << "isIdentificationForte" << 0x40000;
        QTest::newRow("inscription autorisee") << "isInscriptionAutorisee" << 0x80000;
    }

    // Each test reads its own bit and nothing else.
    void testsDeBits()
    {
        QFETCH(QString, test);
        QFETCH(int, bit);
        const Test fonction = tests().value(test);
        QVERIFY(fonction);
        // Four probes: the bit alone, every other bit set (~bit), zero, and the bit plus 0x2000.
        // They must give true, false, false, true.
        QList<bool> resultats = {fonction(bit), fonction(~bit), fonction(0), fonction(bit | 0x2000)};
        QCOMPARE(resultats, (QList<bool>{true, false, false, true}));
    }

    void optionsToString_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("aucune") << 0 << dump({});
        QTest::newRow("qualifiee en dernier") << 0x8000 << dump({0x8000});
        // 0x80000 has a predicate (isInscriptionAutorisee) but no line, so the text reads the same
        // as for zero.
        QTest::newRow("inscription jamais montree") << 0x80000 << dump({});
        QTest::newRow("bits sans nom") << (0x2000 | 0x100000 | 0x40000000) << dump({});
        QTest::newRow("plusieurs") << (0x1 | 0x10 | 0x4000 | 0x1000 | 0x10000) << dump({0x1, 0x10, 0x4000, 0x1000, 0x10000});
        // -1 sets every bit, so all 18 labelled lines show 1.
        QTest::newRow("tout") << -1 << dump({0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800,
                                               0x1000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000});
    }

    void optionsToString()
    {
        QFETCH(int, options);
        QFETCH(QString, attendu);
        QCOMPARE(OptionsEnveloppe::optionsToString(options), attendu);
    }

    void formeDuTexteVide()
    {
        const QString texte = OptionsEnveloppe::optionsToString(0);
        const QStringList lignes = texte.split(QLatin1Char('\n'));
        // 18 labelled lines, the empty line, and what follows the last "\n".
        QCOMPARE(lignes.size(), 20);
        QCOMPARE(lignes.at(0), QStringLiteral("DEPASSEMENT : 0"));
        QCOMPARE(lignes.at(7), QStringLiteral("PAPIER_FORCE_DOUBLE_FENETRE : 0 "));
        QCOMPARE(lignes.at(16), QStringLiteral("IDENTIFICATION_FORTE : 0"));
        QCOMPARE(lignes.at(17), QStringLiteral("FORCER_QUALIFIEE : 0"));
        // Seven of the 18 lines, those marked blanc in dump(), carry a space before their newline.
        QCOMPARE(texte.count(QStringLiteral(" \n")), 7);
        QVERIFY(texte.endsWith(QStringLiteral("0\n\n")));
    }
};

QTEST_GUILESS_MAIN(TestOptionsEnveloppe)
#include "tst_OptionsEnveloppe.moc"
