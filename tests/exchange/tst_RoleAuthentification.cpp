// The authentication role of the operator test server, request by request.
#include "DossierDonneesTest.h"
#include "MotDePasseTest.h"
#include "RoleAuthentification.h"

#include "model/Profil.h"

#include <QTest>

#include <memory>

namespace
{
// Lets the caller write fields into a stream and returns the bytes written.
QByteArray charge(const std::function<void(QDataStream&)>& ecrire)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    // Pinning the stream version keeps the layout of the test payloads the same whatever Qt
    // version the test is built with.
    flux.setVersion(12);
    ecrire(flux);
    return octets;
}

// The password field is a NUL-terminated byte string.
QByteArray identifiants(const QString& login, const QByteArray& motDePasse)
{
    // constData() selects the const char* overload, which writes a length followed by the bytes.
    // The third field is the string that journalSansMotDePasse sees decoded back as the last
    // field.
    return charge([&](QDataStream& f) { f << login << motDePasse.constData() << QStringLiteral("2.4.5.36"); });
}

// Reads the first big-endian qint32 of a payload. A payload shorter than four bytes leaves the
// value at 0.
qint32 premierEntier(const QByteArray& octets)
{
    QDataStream flux(octets);
    qint32 code = 0;
    flux >> code;
    return code;
}
} // namespace

// Each test function gets a fresh data folder and a role holding only the sample account 4711.
class TestRoleAuthentification : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Rebuilt in init, so tokens and counters never carry over from one test function to the next.
    std::unique_ptr<RoleAuthentification> m_role;

    // The connection context is always default-constructed. A payload passed here is always
    // present, even when it is empty.
    ReponseProgrammee traiter(qint32 type, const std::optional<QByteArray>& donnees)
    {
        TrameOperateur trame(type);
        trame.charge = donnees;
        return m_role->traiter(trame, ContexteConnexion());
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_role = std::make_unique<RoleAuthentification>();
        // 4711 is the account that the type 119 and 121 payloads name. The "compte inconnu" row
        // uses 1 to miss it.
        m_role->ajouterCompte(RoleAuthentification::compteExemple(4711));
    }
    void cleanup()
    {
        // Released in the reverse of init's order.
        m_role.reset();
        m_dossier.reset();
    }

    void reponses_data()
    {
        QTest::addColumn<qint32>("type");
        QTest::addColumn<QByteArray>("donnees");
        // The action is kept as an int so that reponses can compare it in one list with the
        // reply's numbers.
        QTest::addColumn<int>("action");
        QTest::addColumn<qint32>("typeReponse");
        QTest::addColumn<qint32>("codeErreur");  // first qint32 of an error reply, 0 otherwise

        const int envoyer = int(ReponseProgrammee::Action::Envoyer);
        const int rien = int(ReponseProgrammee::Action::Rien);
        // The digest stored in the sample account, as empreinteDesComptes checks.
        const QByteArray secret = MotDePasseTest::SECRET;
        QTest::newRow("login accepte") << 100 << identifiants("abonne@exemple.fr", secret) << envoyer << 201 << 0;
        QTest::newRow("mot de passe faux")
            << 100 << identifiants("abonne@exemple.fr", MotDePasseTest::empreinte("faux")) << envoyer << 202 << 405;
        // Mended fault: the sandbox compared the password in clear, which no
        // client sends; it now keeps the digest and refuses the clear text.
        QTest::newRow("mot de passe en clair") << 100 << identifiants("abonne@exemple.fr", "secret") << envoyer << 202
                                               << 405;
        // The comparison is case-sensitive: the right digest in upper-case hexadecimal gets the
        // same 202/405 as a wrong password.
        QTest::newRow("empreinte en majuscules")
            << 100 << identifiants("abonne@exemple.fr", secret.toUpper()) << envoyer << 202 << 405;
        // An unknown login gets the same 202/405 as a wrong password, so the reply does not say
        // which of the two failed.
        QTest::newRow("login inconnu") << 100 << identifiants("inconnu@exemple.fr", secret) << envoyer << 202 << 405;
        QTest::newRow("invite") << 114 << charge([](QDataStream& f) { f << QStringLiteral("2.4.5.36"); }) << envoyer
                                << 201 << 0;
        // The code column is 0 here because reponses never reads a code from a 217 reply.
        QTest::newRow("code abonne") << 119 << charge([](QDataStream& f) { f << qint32(4711) << QStringLiteral("123456"); })
                                     << envoyer << 217 << 0;
        QTest::newRow("code abonne faux")
            << 119 << charge([](QDataStream& f) { f << qint32(4711) << QStringLiteral("000000"); }) << envoyer << 218
            << 410;
        // An unknown account gets the same 218/410 as a wrong code.
        QTest::newRow("compte inconnu")
            << 119 << charge([](QDataStream& f) { f << qint32(1) << QStringLiteral("123456"); }) << envoyer << 218 << 410;
        QTest::newRow("code invite")
            << 120 << charge([](QDataStream& f) { f << QStringLiteral("123456") << QStringLiteral("654321"); })
            << envoyer << 217 << 0;
        // A length of 3 written as a qint32, followed by three single bytes. The expected outcome
        // is the 218/410 refusal.
        QTest::newRow("certificat illisible")
            << 117 << charge([](QDataStream& f) { f << qint32(4711) << qint32(3) << qint8(1) << qint8(2) << qint8(3); })
            << envoyer << 218 << 410;
        // With action Rien, reponses puts 0 in place of the reply type, so the type and code
        // columns are both 0.
        QTest::newRow("code vocal abonne") << 121 << charge([](QDataStream& f) { f << qint32(4711); }) << rien << 0 << 0;
        QTest::newRow("code vocal invite") << 122 << charge([](QDataStream& f) { f << QStringLiteral("123456"); })
                                           << rien << 0 << 0;
    }

    void reponses()
    {
        QFETCH(qint32, type);
        QFETCH(QByteArray, donnees);
        QFETCH(int, action);
        QFETCH(qint32, typeReponse);
        QFETCH(qint32, codeErreur);
        const ReponseProgrammee r = traiter(type, donnees);
        // The code is read only from replies whose type is 202 or above, other than 217, and that
        // have a payload. For example, 201 and 217 give 0, while 202 and 218 give the payload's
        // first qint32.
        const qint32 code = typeReponse >= 202 && typeReponse != 217 && r.trame.charge
                                ? premierEntier(*r.trame.charge)
                                : 0;
        // Comparing the three values as one list shows all of them when any one differs.
        QCOMPARE(QList<qint32>({int(r.action), r.action == ReponseProgrammee::Action::Envoyer ? r.trame.type : 0, code}),
                 QList<qint32>({action, typeReponse, codeErreur}));
    }

    void loginReponseEtInviteSansCharge()
    {
        const ReponseProgrammee login = traiter(100, identifiants("abonne@exemple.fr", MotDePasseTest::SECRET));
        // An absent payload compares as an empty array, which fails unless the expected reply is
        // also empty.
        QCOMPARE(login.trame.charge.value_or(QByteArray()),
                 RoleAuthentification::reponseLogin(RoleAuthentification::compteExemple(4711)));
        // The guest login reply has no payload at all: the optional is empty, not an empty array.
        QVERIFY(!traiter(114, charge([](QDataStream& f) { f << QStringLiteral("2.4.5.36"); })).trame.charge);
    }

    // The accounts keep the digest the login dialog sends: that of the
    // password simplified, in lower-case hexadecimal (outside value: sha512sum).
    void empreinteDesComptes()
    {
        QCOMPARE(RoleAuthentification::compteExemple(4711).empreinteMotDePasse, MotDePasseTest::SECRET);
        // The surrounding spaces are dropped before hashing, so "  secret " gives the same digest
        // as "secret".
        QCOMPARE(RoleAuthentification::empreinteMotDePasse(QStringLiteral("  secret ")), MotDePasseTest::SECRET);
        QCOMPARE(MotDePasseTest::empreinte(QStringLiteral("secret")), MotDePasseTest::SECRET);
    }

    void jetonsDistinctsEtReconnus()
    {
        const QByteArray demande = charge([](QDataStream& f) { f << qint32(4711) << QStringLiteral("123456"); });
        // The replies are not used; only the tokens issued by the two identical requests matter.
        traiter(119, demande);
        traiter(119, demande);
        // Identical requests still get distinct tokens, numbered in the order they were issued.
        QCOMPARE(m_role->jetons(), (QStringList{QStringLiteral("jeton-1"), QStringLiteral("jeton-2")}));
        QVERIFY(m_role->estJetonValide(QStringLiteral("jeton-2")));
        QVERIFY(!m_role->estJetonValide(QString()));
    }

    void journalSansMotDePasse()
    {
        // The decoder shows the password only as its length. The 128 counts the hexadecimal
        // characters of a SHA-512 digest (512 bits / 4), without the terminating NUL that the
        // stream also writes.
        const QStringList champs = m_role->decoder(100, identifiants("abonne@exemple.fr", MotDePasseTest::SECRET));
        QCOMPARE(champs, (QStringList{QStringLiteral("abonne@exemple.fr"), QStringLiteral("mot de passe: 128 octets"),
                                      QStringLiteral("2.4.5.36")}));
    }
};

QTEST_GUILESS_MAIN(TestRoleAuthentification)
#include "tst_RoleAuthentification.moc"
