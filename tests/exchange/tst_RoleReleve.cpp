/*
 * Drives the pickup role on its own, without a server: each test deposits letters under numbers,
 * sends request frames built by demande, and checks the action, reply type and payload that come
 * back. A letter is given either as fixed bytes or as a function that makes them, and can have a
 * second form for after the acknowledgement. Refusals are remembered per number. decoder turns a
 * request back into text fields and throws on one too short to read.
 */
#include "RoleReleve.h"

#include <QDataStream>
#include <QTest>

namespace {

// The text is followed by an optional PKCS7 part: its length as a qint32, its raw bytes without
// the stream's own length prefix, then the token. The default pem is a null array, so the part is
// left out. A non-null empty pem would still write a zero length.
QByteArray demande(qint64 numero, qint32 etat, const QString& texte, const QByteArray& pem = {},
                   const QString& jeton = {})
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux << numero << etat << texte;
    if (!pem.isNull()) {
        flux << qint32(pem.size());
        flux.writeRawData(pem.constData(), int(pem.size()));
        flux << jeton;
    }
    return charge;
}

// A payload holding a single qint32, as the refusal replies carry.
QByteArray code(qint32 valeur)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux << valeur;
    return charge;
}

} // namespace

class tst_RoleReleve : public QObject
{
    Q_OBJECT

private slots:
    void reponses_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("charge");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("typeReponse");
        QTest::addColumn<QByteArray>("chargeReponse");

        const int envoyer = int(ReponseProgrammee::Action::Envoyer);
        // An acknowledgement for letter 42, which reponses deposits before each row.
        const QByteArray ar = demande(42, 60, "t", "-----BEGIN PKCS7-----", "jeton");
        QTest::newRow("releve") << 101 << demande(42, 60, "t") << envoyer << 200 << QByteArray("enveloppe-60");
        // Number 7 is never deposited, so it gets 204 with 10204.
        QTest::newRow("releve inconnue") << 101 << demande(7, 60, "t") << envoyer << 204 << code(10204);
        QTest::newRow("accuse signe") << 106 << ar << envoyer << 200 << QByteArray("enveloppe-80");
        QTest::newRow("accuse inconnu") << 106 << demande(7, 60, "t", "x", "j") << envoyer << 204 << code(10204);
        // A refusal of a known letter is answered 213 with no payload.
        QTest::newRow("refus") << 113 << demande(42, 60, "t") << envoyer << 213 << QByteArray();
        QTest::newRow("refus inconnu") << 113 << demande(7, 60, "t") << envoyer << 214 << code(10204);
        // Rows 107 and 108 have a null payload, so reponses builds their frame without one.
        QTest::newRow("bien recu") << 107 << QByteArray() << int(ReponseProgrammee::Action::Rien) << 0 << QByteArray();
        QTest::newRow("erreur client") << 108 << QByteArray() << int(ReponseProgrammee::Action::Rien) << 0
                                       << QByteArray();
    }

    void reponses()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, charge);
        QFETCH(int, action);
        QFETCH(int, typeReponse);
        QFETCH(QByteArray, chargeReponse);

        RoleReleve role;
        // Each row starts with 42 deposited, along with the form it takes after the
        // acknowledgement.
        role.deposer(42, "enveloppe-60");
        role.definirApresAccuse(42, "enveloppe-80");
        // A null array means no payload at all, which is not the same as an empty one.
        const TrameOperateur requete = charge.isNull() ? TrameOperateur(type) : TrameOperateur(type, charge);
        const ReponseProgrammee reponse = role.traiter(requete, ContexteConnexion());
        QCOMPARE(QVariantList({int(reponse.action), reponse.trame.type, reponse.trame.charge.value_or(QByteArray())}),
                 QVariantList({action, typeReponse, chargeReponse}));
    }

    void refusGarde()
    {
        RoleReleve role;
        role.deposer(42, "e");
        role.traiter(TrameOperateur(113, demande(42, 60, "t")), ContexteConnexion());
        QVERIFY(role.estRefusee(42));
        // The refusal is recorded only for the number that was refused.
        QVERIFY(!role.estRefusee(43));
    }

    // A letter's bytes are made when it is handed out, each time, and not
    // for a letter nobody asks for.
    void enveloppeFaiteALaRemise()
    {
        RoleReleve role;
        int faites = 0;
        role.deposer(42, [&faites] {
            ++faites;
            return QByteArray("enveloppe-") + QByteArray::number(faites);
        });
        role.deposer(43, [&faites] {
            ++faites;
            return QByteArray("jamais");
        });
        // Depositing does not call the maker.
        QCOMPARE(faites, 0);
        const ReponseProgrammee premiere = role.traiter(TrameOperateur(101, demande(42, 70, "t")), ContexteConnexion());
        const ReponseProgrammee seconde = role.traiter(TrameOperateur(101, demande(42, 70, "t")), ContexteConnexion());
        QCOMPARE(premiere.trame.charge.value_or(QByteArray()), QByteArray("enveloppe-1"));
        QCOMPARE(seconde.trame.charge.value_or(QByteArray()), QByteArray("enveloppe-2"));
        // Two pickups of 42 call the maker twice, and 43 is never picked up, so the count is 2 and
        // not 3.
        QCOMPARE(faites, 2);
    }

    void decodage()
    {
        RoleReleve role;
        // The PKCS7 part is shown as its size, 4 bytes for "PEM!".
        QCOMPARE(role.decoder(106, demande(42, 60, "opaque", "PEM!", "jeton")),
                 QStringList({"42", "60", "opaque", "PKCS7 4 octets", "jeton"}));
        // A null text decodes as an empty field.
        QCOMPARE(role.decoder(101, demande(-1, 80, QString())), QStringList({"-1", "80", ""}));
    }

    void demandeIllisible()
    {
        RoleReleve role;
        // One byte cannot hold the qint64 number, so decoding throws.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, role.decoder(101, QByteArray("\x01", 1)));
    }
};

QTEST_GUILESS_MAIN(tst_RoleReleve)
#include "tst_RoleReleve.moc"
