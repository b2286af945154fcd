// The test operator's own frame codec: it is the reference the client's bytes
// are checked against, so its layout is pinned here independently.

#include "TrameOperateur.h"

#include <QTest>

namespace {

// Turns a hex literal into raw bytes so each expected frame can be written byte by byte in the
// test rows.
QByteArray hex(const char* texte)
{
    return QByteArray::fromHex(texte);
}

// A reader over a byte array, as a channel that ends where the bytes end.
std::function<bool(char*, int)> lecteur(const QByteArray& octets, int& position)
{
    // The lambda holds `octets` and `position` by reference, so both must outlive the returned
    // reader. A request for more bytes than remain returns false and leaves `position` unchanged,
    // as a channel closed mid-frame would.
    return [&octets, &position](char* tampon, int n) {
        if (position + n > octets.size())
            return false;
        memcpy(tampon, octets.constData() + position, size_t(n));
        position += n;
        return true;
    };
}

}  // namespace

// Pins the test operator's frame layout byte by byte and checks that `lire` accepts what `octets`
// writes and rejects each fault it can inject.
class TstTrameOperateur : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void octets_data();
    void octets();
    void allerRetour_data();
    void allerRetour();
    void lectureRefusee_data();
    void lectureRefusee();
};

// Each expected image is laid out as a 4-byte little-endian type, a 4-byte little-endian size
// (ffffffff when there is no payload), the hash of the payload, then the payload. For example,
// type 205 gives cd000000 and a 3-byte payload gives size 03000000.
void TstTrameOperateur::octets_data()
{
    QTest::addColumn<TrameOperateur>("trame");
    QTest::addColumn<PanneOperateur>("panne");
    QTest::addColumn<QByteArray>("attendu");

    const QByteArray abc("abc");
    const QByteArray hashAbc = TrameOperateur::hacher(abc);
    QByteArray hashFaux = hashAbc;
    // Flipping only the lowest bit of the first byte keeps the length and the rest of the hash, so
    // only the hash comparison can tell this frame apart.
    hashFaux[0] = char(hashFaux.at(0) ^ 0x01);

    QTest::newRow("sans charge") << TrameOperateur(110) << PanneOperateur::Aucune << hex("6e000000ffffffff");
    // An empty payload gives the same eight bytes as no payload at all: size ffffffff with no
    // hash.
    QTest::newRow("charge vide envoyee comme absente")
        << TrameOperateur(205, QByteArray()) << PanneOperateur::Aucune << hex("cd000000ffffffff");
    QTest::newRow("avec charge") << TrameOperateur(205, abc) << PanneOperateur::Aucune
                                 << hex("cd00000003000000") + hashAbc + abc;
    QTest::newRow("hash faux") << TrameOperateur(205, abc) << PanneOperateur::HashFaux
                               << hex("cd00000003000000") + hashFaux + abc;
    // This fault writes just a 4-byte type that is not the frame's own, with no size, hash or
    // payload after it.
    QTest::newRow("type inconnu") << TrameOperateur(205, abc) << PanneOperateur::TypeInconnu << hex("e7030000");
    QTest::newRow("taille -2") << TrameOperateur(205, abc) << PanneOperateur::TailleInvalide
                               << hex("cd000000feffffff");
    // A zero size is still followed by a hash, the hash of empty data, but no payload.
    QTest::newRow("taille 0") << TrameOperateur(205, abc) << PanneOperateur::TailleZero
                              << hex("cd00000000000000") + TrameOperateur::hacher(QByteArray());
    // The header and hash describe all six bytes, but only the first three payload bytes are sent.
    QTest::newRow("coupure dans la charge") << TrameOperateur(205, QByteArray("abcdef"))
                                            << PanneOperateur::CoupureDansCharge
                                            << hex("cd00000006000000") + TrameOperateur::hacher("abcdef") + "abc";
    QTest::newRow("silence") << TrameOperateur(205, abc) << PanneOperateur::Silence << QByteArray();
}

void TstTrameOperateur::octets()
{
    QFETCH(TrameOperateur, trame);
    QFETCH(PanneOperateur, panne);
    QFETCH(QByteArray, attendu);
    // Comparing the hex forms makes a failure print both frames in readable form.
    QCOMPARE(trame.octets(panne).toHex(), attendu.toHex());
}

void TstTrameOperateur::allerRetour_data()
{
    QTest::addColumn<TrameOperateur>("trame");
    QTest::newRow("sans charge") << TrameOperateur(110);
    QTest::newRow("un octet") << TrameOperateur(109, QByteArray(1, 'x'));
    QTest::newRow("2500 octets") << TrameOperateur(105, QByteArray(2500, '\x5a'));
}

// The limit of 1 << 20 is far above the 2500-byte row, so only the codec is being tested. Checking
// `position` against the image size proves the reader took every byte and nothing more.
void TstTrameOperateur::allerRetour()
{
    QFETCH(TrameOperateur, trame);
    const QByteArray octets = trame.octets();
    int position = 0;
    TrameOperateur relue;
    const TrameOperateur::Lecture lecture = TrameOperateur::lire(lecteur(octets, position), relue, 1 << 20);
    QVERIFY2(lecture.ok, qPrintable(lecture.erreur));
    QVERIFY(lecture.hashValide);
    QCOMPARE(relue.type, trame.type);
    QCOMPARE(relue.charge, trame.charge);
    QCOMPARE(lecture.octetsBruts, octets);
    QCOMPARE(position, octets.size());

    // Without the payload in the raw bytes: the same frame, its header alone.
    position = 0;
    TrameOperateur sansCopie;
    // With the fourth argument false, the payload is still read into the frame but left out of
    // `octetsBruts`, which then ends after the hash.
    const TrameOperateur::Lecture entete = TrameOperateur::lire(lecteur(octets, position), sansCopie, 1 << 20, false);
    QVERIFY(entete.ok && entete.hashValide);
    QCOMPARE(sansCopie.charge, trame.charge);
    // `value_or` gives an empty payload for the frame with none, so its expected raw bytes are the
    // whole image.
    QCOMPARE(entete.octetsBruts, octets.left(octets.size() - trame.charge.value_or(QByteArray()).size()));
}

// A wrong hash still counts as a complete read (ok true) with `hashValide` false. Every other row
// fails the read outright.
void TstTrameOperateur::lectureRefusee_data()
{
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("hashValide");

    const TrameOperateur trame(105, QByteArray("abcdef"));
    QTest::newRow("hash faux") << trame.octets(PanneOperateur::HashFaux) << true << false;
    QTest::newRow("taille -2") << trame.octets(PanneOperateur::TailleInvalide) << false << false;
    QTest::newRow("coupee") << trame.octets(PanneOperateur::CoupureDansCharge) << false << false;
    // Type 105 with size 00100001 read little-endian, which is 1048577, one byte over the 1 << 20
    // = 1048576 limit passed to `lire`, so the read is refused before any payload is asked for.
    QTest::newRow("trop grande") << hex("6900000001001000") << false << false;
}

void TstTrameOperateur::lectureRefusee()
{
    QFETCH(QByteArray, octets);
    QFETCH(bool, ok);
    QFETCH(bool, hashValide);
    int position = 0;
    TrameOperateur relue;
    const TrameOperateur::Lecture lecture = TrameOperateur::lire(lecteur(octets, position), relue, 1 << 20);
    QCOMPARE(lecture.ok, ok);
    QCOMPARE(lecture.hashValide, hashValide);
}

QTEST_GUILESS_MAIN(TstTrameOperateur)
#include "tst_TrameOperateur.moc"
