/*
 * Checks Echange, a message made of an integer type and an optional payload buffer, and
 * RefusDepot, which reads a reply to decide whether it refuses a deposit. Each test builds an
 * Echange from a type code and a payload buffer, either made by ChargeTest::octets or written
 * through a TamponCondense. It then checks the type's name, the SHA-512 digest taken at
 * construction, the payload bytes, whether the buffer was left closed, or how a received digest
 * compares. A fresh DossierDonneesTest is made before every test function and row and dropped
 * after it.
 */
#include "ChargeTest.h"
#include "DossierDonneesTest.h"
#include "exchange/Echange.h"
#include "exchange/RefusDepot.h"
#include "exchange/TamponCondense.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QTest>

#include <memory>

// Each _data slot fills the table that the slot of the same name then runs once per row.
class TstEchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void typeToString_data();
    void typeToString();
    void sansCharge();
    void hashCode_data();
    void hashCode();
    void comparerHashCodes_data();
    void comparerHashCodes();
    void toString();
    void chargeFermeeApresConstruction();
    void chargeIllisible();
    void chargeCondenseeEnEcrivant_data();
    void chargeCondenseeEnEcrivant();
    void refusDeDepot_data();
    void refusDeDepot();

private:
    // A data folder for each test: init and cleanup make and drop it around every test function
    // and every data row.
    std::unique_ptr<DossierDonneesTest> m_dossier;
};

void TstEchange::init()
{
    m_dossier = std::make_unique<DossierDonneesTest>();
}

void TstEchange::cleanup()
{
    m_dossier.reset();
}

// Every named code in the three ranges 100–125, 200–226 and 300–314 is listed with its name, so a
// renumbered or missing entry fails its own row.
void TstEchange::typeToString_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("nom");

    QTest::newRow("100") << 100 << QStringLiteral("CS_LOGIN_ABONNE");
    QTest::newRow("101") << 101 << QStringLiteral("CS_RELEVE");
    QTest::newRow("102") << 102 << QStringLiteral("CS_RELEVE_INVITE");
    QTest::newRow("103") << 103 << QStringLiteral("CS_DEMANDE_RELEVE_ABONNE");
    QTest::newRow("104") << 104 << QStringLiteral("CS_DEMANDE_RELEVE_INVITE");
    QTest::newRow("105") << 105 << QStringLiteral("CS_ENVELOPPE");
    QTest::newRow("106") << 106 << QStringLiteral("CS_AR_SIGNE");
    QTest::newRow("107") << 107 << QStringLiteral("CS_ENVELOPPE_OK");
    QTest::newRow("108") << 108 << QStringLiteral("CS_ENVELOPPE_ERREUR");
    QTest::newRow("109") << 109 << QStringLiteral("CS_IP_SERVEUR");
    QTest::newRow("110") << 110 << QStringLiteral("CS_DECONNECTER");
    QTest::newRow("111") << 111 << QStringLiteral("CS_LOCALISATIONS_ABONNE");
    QTest::newRow("112") << 112 << QStringLiteral("CS_LOCALISATIONS_INVITE");
    QTest::newRow("113") << 113 << QStringLiteral("CS_AR_REFUSE");
    QTest::newRow("114") << 114 << QStringLiteral("CS_LOGIN_INVITE");
    QTest::newRow("115") << 115 << QStringLiteral("CS_ENVELOPPE_T_RETOUR");
    QTest::newRow("116") << 116 << QStringLiteral("CS_MAJ_CORRESPONDANCE");
    QTest::newRow("117") << 117 << QStringLiteral("CS_AUTHENTIFICATION_CERTIFICAT_ABONNE");
    QTest::newRow("118") << 118 << QStringLiteral("CS_AUTHENTIFICATION_CERTIFICAT_INVITE");
    QTest::newRow("119") << 119 << QStringLiteral("CS_AUTHENTIFICATION_OTP_ABONNE");
    QTest::newRow("120") << 120 << QStringLiteral("CS_AUTHENTIFICATION_OTP_INVITE");
    QTest::newRow("121") << 121 << QStringLiteral("CS_OTP_VOCAL_ABONNE");
    QTest::newRow("122") << 122 << QStringLiteral("CS_OTP_VOCAL_INVITE");
    QTest::newRow("123") << 123 << QStringLiteral("CS_INSCRIPTION");
    QTest::newRow("124") << 124 << QStringLiteral("CS_GENERER_RECUS_AR_PAPIER");
    QTest::newRow("125") << 125 << QStringLiteral("CS_REFERENTIEL");
    QTest::newRow("200") << 200 << QStringLiteral("SC_ENVELOPPE");
    QTest::newRow("201") << 201 << QStringLiteral("SC_LOGIN");
    QTest::newRow("202") << 202 << QStringLiteral("SC_LOGIN_ERREUR");
    QTest::newRow("203") << 203 << QStringLiteral("SC_ENVELOPPE_OK");
    QTest::newRow("204") << 204 << QStringLiteral("SC_ENVELOPPE_ERREUR");
    QTest::newRow("205") << 205 << QStringLiteral("SC_IP_SERVEUR");
    QTest::newRow("206") << 206 << QStringLiteral("SC_IP_SERVEUR_ERREUR");
    QTest::newRow("207") << 207 << QStringLiteral("SC_OCCUPE");
    QTest::newRow("208") << 208 << QStringLiteral("SC_FRONTAUX");
    QTest::newRow("209") << 209 << QStringLiteral("SC_LOCALISATIONS");
    QTest::newRow("210") << 210 << QStringLiteral("SC_LOCALISATIONS_AUTHENTIFICATION_ERREUR");
    QTest::newRow("211") << 211 << QStringLiteral("SC_LOCALISATIONS_IDENTIFICATION_ERREUR");
    QTest::newRow("212") << 212 << QStringLiteral("SC_LOCALISATIONS_ID_ERREUR");
    QTest::newRow("213") << 213 << QStringLiteral("SC_AR_REFUSE_OK");
    QTest::newRow("214") << 214 << QStringLiteral("SC_AR_REFUSE_ERREUR");
    QTest::newRow("215") << 215 << QStringLiteral("SC_MAJ_CORRESPONDANCE_OK");
    QTest::newRow("216") << 216 << QStringLiteral("SC_MAJ_CORRESPONDANCE_ERREUR");
    QTest::newRow("217") << 217 << QStringLiteral("SC_AUTHENTIFICATION_OK");
    QTest::newRow("218") << 218 << QStringLiteral("SC_AUTHENTIFICATION_ERREUR");
    QTest::newRow("219") << 219 << QStringLiteral("SC_OTP_VOCAL_OK");
    QTest::newRow("220") << 220 << QStringLiteral("SC_OTP_VOCAL_ERREUR");
    QTest::newRow("221") << 221 << QStringLiteral("SC_INSCRIPTION_OK");
    QTest::newRow("222") << 222 << QStringLiteral("SC_INSCRIPTION_ERREUR");
    QTest::newRow("223") << 223 << QStringLiteral("SC_GENERER_RECUS_AR_PAPIER_OK");
    QTest::newRow("224") << 224 << QStringLiteral("SC_GENERER_RECUS_AR_PAPIER_ERREUR");
    QTest::newRow("225") << 225 << QStringLiteral("SC_REFERENTIEL_OK");
    QTest::newRow("226") << 226 << QStringLiteral("SC_REFERENTIEL_ERREUR");
    QTest::newRow("300") << 300 << QStringLiteral("SS_PING");
    QTest::newRow("301") << 301 << QStringLiteral("SS_PONG");
    QTest::newRow("302") << 302 << QStringLiteral("SS_VERIFICATION_PKCS7");
    QTest::newRow("303") << 303 << QStringLiteral("SS_VERIFICATION_CERTIFICAT");
    QTest::newRow("304") << 304 << QStringLiteral("SS_VERIFICATION_OK");
    QTest::newRow("305") << 305 << QStringLiteral("SS_VERIFICATION_ERREUR");
    QTest::newRow("306") << 306 << QStringLiteral("SS_VERIFICATION_EN_ATTENTE");
    QTest::newRow("307") << 307 << QStringLiteral("SS_DESTINATAIRE");
    QTest::newRow("308") << 308 << QStringLiteral("SS_DESTINATAIRE_OK");
    QTest::newRow("309") << 309 << QStringLiteral("SS_DESTINATAIRE_ERREUR");
    QTest::newRow("310") << 310 << QStringLiteral("SS_NOTIFICATION");
    QTest::newRow("311") << 311 << QStringLiteral("SS_NOTIFICATION_OK");
    QTest::newRow("312") << 312 << QStringLiteral("SS_NOTIFICATION_ERREUR");
    QTest::newRow("313") << 313 << QStringLiteral("SS_DESTINATAIRE_EN_ATTENTE");
    QTest::newRow("314") << 314 << QStringLiteral("SS_STOP");

    // Codes just outside each range (99/126, 199/227, 299/315) and far from all of them (-1, 0,
    // 999) must all fall back to this one text, never to a neighbour's name.
    const QString inconnu = QStringLiteral("!!! type d'echange inconnu !!!");
    for (int type : {-1, 0, 99, 126, 199, 227, 299, 315, 999})
        QTest::newRow(qPrintable(QStringLiteral("inconnu %1").arg(type))) << type << inconnu;
}

void TstEchange::typeToString()
{
    QFETCH(int, type);
    QFETCH(QString, nom);
    QCOMPARE(Echange::typeToString(type), nom);
}

// With no payload the digest object still exists and is only empty, so callers may dereference
// getHashCode() without a null check; the data pointer alone is null.
void TstEchange::sansCharge()
{
    Echange echange(CS_DECONNECTER, nullptr);
    QCOMPARE(echange.getType(), 110);
    QVERIFY(echange.getDonnees() == nullptr);
    QVERIFY(echange.getHashCode() != nullptr);
    QVERIFY(echange.getHashCode()->isEmpty());
}

void TstEchange::hashCode_data()
{
    QTest::addColumn<QByteArray>("contenu");
    // An empty payload has the digest of nothing, unlike no payload at all.
    QTest::newRow("vide") << QByteArray();
    QTest::newRow("abc") << QByteArray("abc");
    // 3000 copies of 0x7f check a payload far longer than the three-byte row.
    QTest::newRow("3000 octets") << QByteArray(3000, '\x7f');
}

void TstEchange::hashCode()
{
    QFETCH(QByteArray, contenu);
    Echange echange(CS_IP_SERVEUR, ChargeTest::octets(contenu));
    // Hex strings are compared so that a mismatch prints readable digests; the expected one is
    // SHA-512 over the raw bytes.
    QCOMPARE(echange.getHashCode()->toHex(),
             QCryptographicHash::hash(contenu, QCryptographicHash::Sha512).toHex());
    QCOMPARE(echange.getDonnees()->data(), contenu);
}

// With no payload, only an empty received digest matches. With the payload "abc", only its full
// 64-byte SHA-512 matches, so a flipped bit, a missing byte or an empty value all fail.
void TstEchange::comparerHashCodes_data()
{
    QTest::addColumn<bool>("avecCharge");
    QTest::addColumn<QByteArray>("recu");
    QTest::addColumn<bool>("egal");

    const QByteArray hashAbc = QCryptographicHash::hash("abc", QCryptographicHash::Sha512);
    QByteArray autre = hashAbc;
    // XOR with 0x80 flips the top bit of byte 63, the last of the 64, so the comparison must reach
    // the very end.
    autre[63] = char(autre.at(63) ^ 0x80);
    QTest::newRow("sans charge, vide") << false << QByteArray() << true;
    QTest::newRow("sans charge, 64 octets") << false << hashAbc << false;
    QTest::newRow("meme hash") << true << hashAbc << true;
    QTest::newRow("dernier octet different") << true << autre << false;
    // 63 matching bytes: the comparison must check the length, not only a common prefix.
    QTest::newRow("prefixe") << true << hashAbc.left(63) << false;
    QTest::newRow("avec charge, vide") << true << QByteArray() << false;
}

void TstEchange::comparerHashCodes()
{
    QFETCH(bool, avecCharge);
    QFETCH(QByteArray, recu);
    QFETCH(bool, egal);
    Echange echange(SC_IP_SERVEUR, avecCharge ? ChargeTest::octets("abc") : nullptr);
    QCOMPARE(echange.comparerHashCodes(recu), egal);
}

void TstEchange::toString()
{
    // The text is the prefix, then the name typeToString gives, then a newline; an unknown code
    // gets the same fallback name as in the table.
    QCOMPARE(Echange(CS_DECONNECTER, nullptr).toString(), QStringLiteral("type d'echange: CS_DECONNECTER\n"));
    QCOMPARE(Echange(999, nullptr).toString(), QStringLiteral("type d'echange: !!! type d'echange inconnu !!!\n"));
}

// The buffer arrives already open. After construction it must be closed, and a full 64-byte digest
// must still have been taken, whatever state the caller left it in.
void TstEchange::chargeFermeeApresConstruction()
{
    auto* tampon = ChargeTest::octets("abc");
    tampon->open(QIODevice::ReadOnly);  // left open by its builder
    Echange echange(CS_IP_SERVEUR, tampon);
    QVERIFY(!echange.getDonnees()->isOpen());
    QCOMPARE(echange.getHashCode()->size(), 64);
}

// A payload whose digest cannot be taken stays the caller's: nothing is built.
void TstEchange::chargeIllisible()
{
    // A buffer whose open() always fails, so Echange cannot read the payload to digest it.
    class TamponIllisible : public QBuffer
    {
    public:
        bool open(OpenMode) override { return false; }
    };
    // Held by a unique_ptr and never released: when construction throws, the test still owns and
    // frees the buffer.
    auto tampon = std::make_unique<TamponIllisible>();
    int code = 0;
    try {
        Echange echange(CS_IP_SERVEUR, tampon.get());
        QFAIL("Echange construit sans hash");
    } catch (ExceptionsQuorvane* e) {
        // Errors arrive as heap-allocated ExceptionsQuorvane pointers; the catcher reads the code,
        // which must be 301, and must delete the object.
        code = e->getCode();
        delete e;
    }
    QCOMPARE(code, 301);
}

// A payload digested while it is written has the digest of its bytes as they
// stand once written, however they were written: through the stream, put
// straight into the buffer then passed over, or written again below what
// had been digested (the digest is then taken over the whole).
void TstEchange::chargeCondenseeEnEcrivant_data()
{
    QTest::addColumn<QString>("maniere");
    QTest::newRow("flux") << "flux";
    QTest::newRow("directement puis depasse") << "direct";
    QTest::newRow("reecrit en arriere") << "reecrit";
    QTest::newRow("deplace au-dela de la fin") << "au-dela";
    QTest::newRow("vide puis rouvert") << "rouvert";
    // Opened and closed with nothing written: the digest must be that of zero bytes.
    QTest::newRow("rien ecrit") << "rien";
}

void TstEchange::chargeCondenseeEnEcrivant()
{
    QFETCH(QString, maniere);
    // The buffer is opened WriteOnly like a fresh payload, so each case below writes into it the
    // way a builder would.
    auto tampon = std::make_unique<TamponCondense>();
    QVERIFY(tampon->open(QIODevice::WriteOnly));
    if (maniere == QLatin1String("flux") || maniere == QLatin1String("reecrit")) {
        // A string, a 64-bit integer and 5000 bytes go through the stream, so the content comes
        // from several writes of different sizes.
        QDataStream flux(tampon.get());
        flux << QStringLiteral("Éloïse Martin") << qint64(123456789) << QByteArray(5000, 'x');
        if (maniere == QLatin1String("reecrit")) {
            // Back to byte 10, inside what had already been digested: the four bytes of -1
            // overwrite old ones. The stream then returns to the end to append "fin".
            QVERIFY(tampon->seek(10));
            flux << qint32(-1);
            QVERIFY(tampon->seek(tampon->size()));
            flux << QByteArray("fin");
        }
    } else if (maniere == QLatin1String("direct")) {
        tampon->write("tete");
        // The underlying QByteArray is grown and filled directly, bypassing write(). With debut 4
        // after "tete", it reaches 3004 bytes and the seeks go to 1004, then 3004, so these bytes
        // must still enter the digest.
        QByteArray& octets = tampon->buffer();
        const qint64 debut = tampon->pos();
        octets.resize(debut + 3000);
        for (int i = 0; i < 3000; ++i)
            octets[debut + i] = char(i % 251);
        QVERIFY(tampon->seek(debut + 1000));
        QVERIFY(tampon->seek(debut + 3000));
        tampon->write("queue");
    } else if (maniere == QLatin1String("au-dela")) {
        tampon->write("abc");
        // Seeking to 20 after three bytes leaves a gap before "def", which Qt's QBuffer fills with
        // zero bytes; the digest must cover them too.
        QVERIFY(tampon->seek(20));
        tampon->write("def");
    } else if (maniere == QLatin1String("rouvert")) {
        tampon->write("premier contenu");
        tampon->close();
        // Reopened for writing after close: the expected digest follows whatever the reopened
        // buffer keeps of the first content together with "second".
        QVERIFY(tampon->open(QIODevice::WriteOnly));
        tampon->write("second");
    }
    tampon->close();
    // The expected bytes are read from data() after close, so every case checks the buffer's final
    // content, not the sequence of writes.
    const QByteArray contenu = tampon->data();
    Echange echange(CS_ENVELOPPE, tampon.release());
    QCOMPARE(echange.getHashCode()->toHex(), QCryptographicHash::hash(contenu, QCryptographicHash::Sha512).toHex());
    QCOMPARE(echange.getDonnees()->data(), contenu);
    // Echange leaves the payload closed, whatever the writing left.
    QVERIFY(!echange.getDonnees()->isOpen());
}

namespace
{
// Encodes a qint32 as QDataStream writes it, four bytes big-endian by default; for example,
// code(1) gives 00 00 00 01, the form of the reply payloads in the table.
QByteArray code(qint32 valeur)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << valeur;
    return octets;
}
} // namespace

// Which replies refuse the deposit they answer: a 204 with no code, or with a
// cause a deposit is refused for. The causes of another act (the pickup's
// protocol, a letter not picked up or not signed, a registration, a voice
// code, the front-end), the client's own codes and codes this release does
// not know refuse no deposit: the letter may be held by the operator.
void TstEchange::refusDeDepot_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("charge");
    QTest::addColumn<bool>("refus");
    QTest::newRow("204 sans charge") << 204 << QByteArray() << true;
    QTest::newRow("204 protocole de depot") << 204 << code(10202) << true;
    QTest::newRow("204 identifiants") << 204 << code(405) << true;
    QTest::newRow("204 code faux") << 204 << code(410) << true;
    QTest::newRow("204 session expiree") << 204 << code(412) << true;
    QTest::newRow("204 compte bloque") << 204 << code(10401) << true;
    QTest::newRow("204 credit insuffisant") << 204 << code(10406) << true;
    QTest::newRow("204 certificat revoque") << 204 << code(603) << true;
    QTest::newRow("204 preuve d'origine") << 204 << code(701) << true;
    QTest::newRow("204 lettre T deja utilisee") << 204 << code(1004) << true;
    QTest::newRow("204 verification") << 204 << code(10203) << true;
    QTest::newRow("204 horodatage") << 204 << code(10507) << true;
    QTest::newRow("204 base de l'operateur") << 204 << code(10606) << true;
    // Bytes after the four-byte code do not change the verdict.
    QTest::newRow("204 code suivi d'un texte") << 204 << code(10202) + QByteArray("\0\0\0\2\0a", 6) << true;
    QTest::newRow("204 protocole de releve") << 204 << code(10204) << false;
    QTest::newRow("204 non relevee") << 204 << code(10300) << false;
    QTest::newRow("204 non signee") << 204 << code(10301) << false;
    QTest::newRow("204 rien a relever") << 204 << code(5000) << false;
    QTest::newRow("204 pli deja releve") << 204 << code(5004) << false;
    QTest::newRow("204 protocole d'authentification") << 204 << code(10201) << false;
    QTest::newRow("204 protocole d'inscription") << 204 << code(10206) << false;
    QTest::newRow("204 destinataire existant") << 204 << code(1008) << false;
    QTest::newRow("204 identite pour signer un accuse") << 204 << code(605) << false;
    QTest::newRow("204 code vocal sans telephone") << 204 << code(411) << false;
    QTest::newRow("204 frontal") << 204 << code(10200) << false;
    QTest::newRow("204 issue inconnue") << 204 << code(5007) << false;
    QTest::newRow("204 zero") << 204 << code(0) << false;
    QTest::newRow("204 negatif") << 204 << code(-1) << false;
    QTest::newRow("204 inconnu") << 204 << code(77777) << false;
    // Two bytes are too few for a qint32, so no code can be read and the reply is not taken as a
    // refusal.
    QTest::newRow("204 code coupe") << 204 << QByteArray("\0\0", 2) << false;
    // Only type 204 can refuse: the same deposit-protocol code under 214 never does, nor do
    // replies of type 202 or 203.
    QTest::newRow("214 protocole de depot") << 214 << code(10202) << false;
    QTest::newRow("202 sans charge") << 202 << QByteArray() << false;
    QTest::newRow("203 numero") << 203 << QByteArray(8, '\1') << false;
}

void TstEchange::refusDeDepot()
{
    QFETCH(int, type);
    QFETCH(QByteArray, charge);
    QFETCH(bool, refus);
    // A null QByteArray stands for no payload at all. code() never returns one, so only the sans
    // charge rows pass nullptr.
    const Echange reponse(type, charge.isNull() ? nullptr : ChargeTest::octets(charge));
    QCOMPARE(RefusDepot::estRefus(reponse), refus);
}

QTEST_GUILESS_MAIN(TstEchange)
#include "tst_Echange.moc"
