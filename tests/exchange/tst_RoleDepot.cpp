// The deposit role of the operator test server, with the post office behind
// it: numbers, refusals, prepaid returns and the letter as it is delivered.
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "DossierDonneesTest.h"
#include "MotDePasseTest.h"
#include "RoleAuthentification.h"
#include "RoleDepot.h"
#include "RoleReleveBureau.h"

#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace
{
// Payloads are written through the same helper the operator server's code uses, so both sides
// share one layout.
QByteArray flux(const std::function<void(QDataStream&)>& ecrivain)
{
    return ChargeOperateur::ecrire(ecrivain);
}

// On a 203 reply, the payload starts with the deposit number as a qint64.
qint64 numeroLu(const QByteArray& charge)
{
    return ChargeOperateur::premier<qint64>(charge);
}

// Every letter built here has the same recipient name and the same content bytes. Only the sender,
// service level, nature and recipient address vary, and the address decides which box receives the
// letter.
std::unique_ptr<Enveloppe> lettre(Profil* expediteur, int niveau, int nature, const QString& courriel)
{
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    destinataire.setPrenom(QStringLiteral("Éloïse"));
    destinataire.setEmail(courriel);
    // depotsParVersion recomputes versions from this same literal, so changing it here means
    // changing it there as well.
    const Fichier courrier(QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 lettre de test"));
    return std::make_unique<Enveloppe>(niveau, nature, expediteur, destinataire, courrier, QList<Fichier*>(),
                                       MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), 10);
}

// Lists the state types in the order the envelope holds them.
QList<int> etats(const Enveloppe& enveloppe)
{
    QList<int> types;
    for (const Etat* etat : *enveloppe.getEtats())
        types << etat->getType();
    return types;
}
// On a refusal, the payload starts with the code as a qint32.
qint32 codeLu(const QByteArray& charge)
{
    return ChargeOperateur::premier<qint32>(charge);
}
} // namespace

class TestRoleDepot : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Shared because the pickup and deposit roles hold it too. The 7000 is the first number handed
    // out, as plusieursDepots shows.
    std::shared_ptr<BureauPosteTest> m_bureau;
    std::shared_ptr<RoleReleveBureau> m_releve;
    std::shared_ptr<RoleAuthentification> m_authentification;
    std::unique_ptr<RoleDepot> m_depot;
    // The name set in init is checked on the letter as the recipient receives it.
    Profil m_expediteur;

    // The payload is the envelope, the login and the password as a const char*. The token is
    // appended only from service level 30 up. For example, a level 10 payload carries no token
    // field, while a level 35 payload always carries the one given, even an invented one.
    QByteArray depot(const Enveloppe& enveloppe, const QString& login, const char* motDePasse, const QString& jeton)
    {
        return flux([&](QDataStream& f) {
            f << enveloppe << login << motDePasse;
            if (enveloppe.getNiveauService() >= 30)
                f << jeton;
        });
    }

    QString nouveauJeton()
    {
        // Account 4711 with code 123456 is the request that tst_RoleAuthentification expects to be
        // accepted with 217.
        const QByteArray otp = flux([](QDataStream& f) { f << qint32(4711) << QStringLiteral("123456"); });
        // value() throws std::bad_optional_access if the reply has no payload, which ends the
        // test.
        QDataStream f(m_authentification->traiter(TrameOperateur(119, otp), ContexteConnexion()).trame.charge.value());
        QString jeton;
        f >> jeton;
        return jeton;
    }

    // The letter a pickup of `numero` receives, read back.
    std::unique_ptr<Enveloppe> relever(qint64 numero, qint32 type = 101)
    {
        // Asks for the letter with state 60 and text "t". The default type 101 is the plain
        // pickup.
        const QByteArray demande = flux([&](QDataStream& f) { f << numero << qint32(60) << QStringLiteral("t"); });
        const ReponseProgrammee reponse = m_releve->traiter(TrameOperateur(type, demande), ContexteConnexion());
        auto recue = std::make_unique<Enveloppe>();
        // A reply without a payload is read as an empty array instead of throwing.
        QByteArray octets = reponse.trame.charge.value_or(QByteArray());
        QBuffer tampon(&octets);
        tampon.open(QIODevice::ReadOnly);
        QDataStream f(&tampon);
        f >> *recue;
        recue->chargerEnMemoire();
        return recue;
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_bureau = std::make_shared<BureauPosteTest>(7000);
        m_releve = std::make_shared<RoleReleveBureau>(m_bureau);
        m_authentification = std::make_shared<RoleAuthentification>();
        m_authentification->ajouterCompte(RoleAuthentification::compteExemple(4711));
        // Links the pickup and authentication roles to the post office before any box or deposit
        // exists.
        m_bureau->relier(m_releve, m_authentification);
        m_bureau->ouvrirBoite(
            {QStringLiteral("abonne@exemple.fr"), MotDePasseTest::SECRET, 4711, QStringLiteral("abonne@exemple.fr"), false});
        m_bureau->ouvrirBoite({QStringLiteral("eloise"), MotDePasseTest::empreinte(QStringLiteral("x")), 4712,
                               QStringLiteral("eloise@exemple.fr"), false});
        // Created last, once the post office is fully set up.
        m_depot = std::make_unique<RoleDepot>(m_bureau);
        m_expediteur.setNom(QStringLiteral("Dupont"));
    }
    void cleanup()
    {
        // Released before the post office it was given.
        m_depot.reset();
        m_bureau.reset();
        m_releve.reset();
        m_dossier.reset();
    }

    void reponses_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("motDePasse");
        QTest::addColumn<bool>("jetonValide");
        QTest::addColumn<int>("typeReponse");
        // A qint64 column, so that it can hold both the 64-bit number and a 32-bit code widened to
        // 64 bits.
        QTest::addColumn<qint64>("valeur");  // the number, or the refusal code

        const QByteArray secret = MotDePasseTest::SECRET;
        // 7000 is the first number, since each test starts with a fresh post office.
        QTest::newRow("simple") << 10 << "abonne@exemple.fr" << secret << false << 203 << qint64(7000);
        QTest::newRow("recommande avec jeton") << 40 << "abonne@exemple.fr" << secret << true << 203 << qint64(7000);
        // Level 35 carries a token field, and an invented token is refused with 204/410.
        QTest::newRow("recommande sans jeton valide") << 35 << "abonne@exemple.fr" << secret << false << 204
                                                      << qint64(410);
        QTest::newRow("mot de passe faux") << 10 << "abonne@exemple.fr" << MotDePasseTest::empreinte("faux") << false
                                           << 204 << qint64(405);
        // The password sent in clear is refused with the same 405 as a wrong digest.
        QTest::newRow("mot de passe en clair") << 10 << "abonne@exemple.fr" << QByteArray("secret") << false << 204
                                               << qint64(405);
    }
    void reponses()
    {
        QFETCH(int, niveau);
        QFETCH(QString, login);
        QFETCH(QByteArray, motDePasse);
        QFETCH(bool, jetonValide);
        QFETCH(int, typeReponse);
        QFETCH(qint64, valeur);

        // A token is always passed, but for levels below 30 depot leaves it out of the payload.
        const QString jeton = jetonValide ? nouveauJeton() : QStringLiteral("jeton-invente");
        const auto enveloppe = lettre(&m_expediteur, niveau, 0, QStringLiteral("eloise@exemple.fr"));
        const ReponseProgrammee reponse =
            m_depot->traiter(TrameOperateur(105, depot(*enveloppe, login, motDePasse.constData(), jeton)), ContexteConnexion());
        const QByteArray charge = reponse.trame.charge.value_or(QByteArray());
        // The reply type decides how the payload is read: a qint64 number on 203, otherwise a
        // qint32 code.
        const qint64 lu = reponse.trame.type == 203 ? numeroLu(charge) : qint64(codeLu(charge));
        QCOMPARE(QList<qint64>({reponse.trame.type, lu}), QList<qint64>({typeReponse, valeur}));
    }

    // Three deposits in a row get three numbers; each lands in its box.
    void plusieursDepots()
    {
        QList<qint64> numeros;
        // Each deposit builds a new letter, so the three are separate objects with the same
        // content.
        for (int i = 0; i < 3; ++i) {
            const auto enveloppe = lettre(&m_expediteur, 10, 0, QStringLiteral("eloise@exemple.fr"));
            numeros << numeroLu(m_depot->traiter(TrameOperateur(105, depot(*enveloppe, "abonne@exemple.fr", MotDePasseTest::SECRET.constData(), {})),
                                                 ContexteConnexion()).trame.charge.value());
        }
        QCOMPARE(numeros, QList<qint64>({7000, 7001, 7002}));
        // All three letters go to the box named eloise.
        QCOMPARE(m_bureau->localisations(QStringLiteral("eloise"), QStringLiteral("h:1")).size(), 3);
    }

    // The operator counts each version of the user's letter: the same
    // letter deposited twice is one version twice, whatever else its
    // envelopes carry (here its service level); a corrected recipient or
    // another document is another version.
    void depotsParVersion()
    {
        // The replies are not read; only what the post office counts is checked.
        const auto deposer = [this](const Enveloppe& enveloppe) {
            m_depot->traiter(TrameOperateur(105, depot(enveloppe, "abonne@exemple.fr", MotDePasseTest::SECRET.constData(), {})),
                             ContexteConnexion());
        };
        const auto premiere = lettre(&m_expediteur, 10, 0, QStringLiteral("eloise@exemple.fr"));
        deposer(*premiere);
        // Same content and recipient at level 20: the same version as the first letter, which
        // brings its count to 2.
        deposer(*lettre(&m_expediteur, 20, 0, QStringLiteral("eloise@exemple.fr")));
        const auto corrigee = lettre(&m_expediteur, 10, 0, QStringLiteral("eloise@exemple.fr"));
        // getDestinataireOriginal gives a pointer into the envelope, so this changes the recipient
        // of the letter that is deposited next.
        corrigee->getDestinataireOriginal()->setPrenom(QStringLiteral("Hortense"));
        deposer(*corrigee);
        // The version is computed only from the content bytes and the original recipient. The
        // service level is not an input, which is why levels 10 and 20 share one version.
        const QByteArray version = RoleDepot::versionLettre("%PDF-1.4 lettre de test", *premiere->getDestinataireOriginal());
        const QByteArray versionCorrigee =
            RoleDepot::versionLettre("%PDF-1.4 lettre de test", *corrigee->getDestinataireOriginal());
        QCOMPARE(m_bureau->depotsParVersion(), (QHash<QByteArray, int>{{version, 2}, {versionCorrigee, 1}}));
        // Other content with the same recipient gives another version.
        QVERIFY(RoleDepot::versionLettre("%PDF-1.4 autre lettre", *premiere->getDestinataireOriginal()) != version);
    }

    // The recipient receives the letter with its number, its content and its
    // states: waiting, to sign, then picked up after the acknowledgement.
    void lettreDistribuee()
    {
        // Level 40 needs a valid token from the authentication role, or the deposit is refused as
        // in reponses.
        const QString jeton = nouveauJeton();
        const auto enveloppe = lettre(&m_expediteur, 40, 0, QStringLiteral("eloise@exemple.fr"));
        m_depot->traiter(TrameOperateur(105, depot(*enveloppe, "abonne@exemple.fr", MotDePasseTest::SECRET.constData(), jeton)), ContexteConnexion());

        const auto recue = relever(7000);
        // Type 107 with no payload follows the pickup. Its reply is ignored, and the checks below
        // show the letter still in state 60.
        m_releve->traiter(TrameOperateur(107), ContexteConnexion());
        QCOMPARE(recue->getNumero(), 7000);
        QCOMPARE(recue->getExpediteur()->getNom(), QStringLiteral("Dupont"));
        QCOMPARE(etats(*recue), QList<int>({10, 70, 60}));
        QCOMPARE(recue->getEtatCourant()->getType(), 60);
        QCOMPARE(m_bureau->lettre(7000)->etat, 60);

        // The acknowledgement: number, state 60, text, then a 3-byte length followed by the raw
        // bytes, then the token the deposit used.
        const QByteArray accuse = flux([&](QDataStream& f) {
            f << qint64(7000) << qint32(60) << QStringLiteral("t") << qint32(3);
            f.writeRawData("PEM", 3);
            f << jeton;
        });
        // The reply carries the envelope as it stands after the acknowledgement, with state 80
        // appended after 10, 70 and 60.
        const ReponseProgrammee apres = m_releve->traiter(TrameOperateur(106, accuse), ContexteConnexion());
        QByteArray octets = apres.trame.charge.value();
        QBuffer tampon(&octets);
        tampon.open(QIODevice::ReadOnly);
        QDataStream f(&tampon);
        Enveloppe signee;
        f >> signee;
        QCOMPARE(etats(signee), QList<int>({10, 70, 60, 80}));
        QCOMPARE(m_bureau->lettre(7000)->etat, 80);
    }

    void retourPrepaye_data()
    {
        QTest::addColumn<qint64>("idReleveT");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("typeReponse");

        // 7000 is the number the outbound deposit just received, so it is known. 42 was never
        // handed out.
        QTest::newRow("lettre connue") << qint64(7000) << "VALIDE-1" << 203;
        QTest::newRow("lettre inconnue") << qint64(42) << "VALIDE-1" << 204;
        QTest::newRow("sans code") << qint64(7000) << "" << 204;
    }
    void retourPrepaye()
    {
        QFETCH(qint64, idReleveT);
        QFETCH(QString, code);
        QFETCH(int, typeReponse);

        // The outbound letter with nature 10. The return letter, with nature 11, is addressed to
        // the sender's own address.
        const auto aller = lettre(&m_expediteur, 10, 10, QStringLiteral("eloise@exemple.fr"));
        m_depot->traiter(TrameOperateur(105, depot(*aller, "abonne@exemple.fr", MotDePasseTest::SECRET.constData(), {})), ContexteConnexion());
        const auto retour = lettre(&m_expediteur, 10, 11, QStringLiteral("abonne@exemple.fr"));
        // The type 115 payload is the return envelope, the number of the outbound letter and the
        // code.
        const QByteArray charge = flux([&](QDataStream& f) { f << *retour << idReleveT << code; });
        QCOMPARE(m_depot->traiter(TrameOperateur(115, charge), ContexteConnexion()).trame.type, typeReponse);
    }

    void decodage()
    {
        const auto enveloppe = lettre(&m_expediteur, 10, 0, QStringLiteral("eloise@exemple.fr"));
        const QStringList champs = m_depot->decoder(105, depot(*enveloppe, "abonne@exemple.fr", MotDePasseTest::SECRET.constData(), {}));
        // Fields 0 to 2 are the level, the nature and the recipient address. Field 3 is left out
        // of the comparison.
        QCOMPARE(champs.mid(0, 3), QStringList({"niveau 10", "nature 0", "eloise@exemple.fr"}));
        QCOMPARE(champs.mid(4), QStringList({"abonne@exemple.fr", "mot de passe: 128 octets"}));
        bool leve = false;
        try {
            // A payload cut to 40 bytes must make the decoder throw. Either the project's
            // exception pointer, which is deleted here, or any std::exception counts.
            m_depot->decoder(105, depot(*enveloppe, "a", "b", {}).left(40));
        } catch (ExceptionsQuorvane* e) {
            delete e;
            leve = true;
        } catch (const std::exception&) {
            leve = true;
        }
        QVERIFY(leve);
    }
};

QTEST_GUILESS_MAIN(TestRoleDepot)
#include "tst_RoleDepot.moc"
