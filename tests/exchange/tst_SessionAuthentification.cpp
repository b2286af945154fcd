// Server discovery and authentication of the session against the operator test
// server on loopback (real TLS, real frames).
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "EnvironnementTls.h"
#include "JournalOperateur.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "RoleAuthentification.h"
#include "RoleFrontal.h"
#include "ServeurOperateurTest.h"

#include "exchange/Interruption.h"
#include "exchange/Session.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QBuffer>
#include <QTest>

#include <openssl/pkcs7.h>

#include <functional>
#include <memory>
#include <thread>

namespace
{
// Returns the code carried by a caught exception, or 0 when the call threw nothing, so comparing
// against 0 checks that the call succeeded.
int code(const std::unique_ptr<ExceptionsQuorvane>& e)
{
    return e ? e->getCode() : 0;
}

// Returns the caught exception's parameters, or an empty list when nothing was thrown; the pointer
// from getParametres() is dereferenced, so a caught exception must always carry one.
QStringList parametres(const std::unique_ptr<ExceptionsQuorvane>& e)
{
    return e ? *e->getParametres() : QStringList();
}

// Login shared by every test; connecterLocalement hands it to the session.
const QString LOGIN = QStringLiteral("abonne@exemple.fr");

// Builds a "host:port" entry whose port the test server reports as closed, so any connection to it
// is refused; passing different loopback hosts keeps the entries distinct in the front-end list.
QString adresseFermee(const char* hote)
{
    return QLatin1String(hote) + QLatin1Char(':') + QString::number(ServeurOperateurTest::portFerme());
}
} // namespace

class TestSessionAuthentification : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Prepared once in initTestCase and kept for the whole run; each test's server takes its TLS
    // configuration from it.
    EnvironnementTls m_tls;
    // A fresh server is built and started in init for every test and destroyed in cleanup, after
    // the session.
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    // Kept after init has registered it with the server, so a test can add accounts to the running
    // server (verifierDroits does).
    std::shared_ptr<RoleAuthentification> m_authentification;
    // Recreated in init after the server has started and its address has been written, so each
    // test starts from a new session.
    std::unique_ptr<Session> m_session;

    // Writes the front-end list into the temporary data folder; the session takes its front-ends
    // from there.
    void ecrireFrontaux(const QStringList& adresses) { JournalOperateur::declarerFrontaux(*m_dossier, adresses); }

    // A subscriber logged in locally, the test server as its only front-end,
    // with the password's digest as the login dialog gives it.
    void connecterLocalement(const QString& login, const QByteArray& empreinte = MotDePasseTest::SECRET)
    {
        m_session->setAbonne(true);
        m_session->setUtilisateur(login, empreinte.constData(), false);
    }

    // init() draws a new order each time: draw until the wanted one comes.
    bool imposerOrdre(const QStringList& ordre)
    {
        // Redraws at most 1000 times and stops as soon as the session's order matches; the result
        // is checked again below because the loop can also end on the limit.
        for (int i = 0; i < 1000 && m_session->getServeursFrontaux() != ordre; ++i)
            m_session->init();
        return m_session->getServeursFrontaux() == ordre;
    }

    // The types the server logged, one list per connection in the order the
    // connections came, once it has logged as many frames as expected: the
    // connections of one request follow each other, but the server logs each
    // on its own thread.
    QList<QList<qint32>> conversations(int nombre)
    {
        // Waits up to 10 seconds for the expected number of frames; the wait's result is ignored,
        // so a short log yields fewer or shorter lists and the comparison that follows fails.
        m_serveur->attendreJournal(nombre, 10000);
        // Keyed by connection number: values() comes back in ascending key order, which puts the
        // connections back in the order they came even though their frames were logged from
        // separate threads.
        QMap<int, QList<qint32>> parConnexion;
        for (const TrameJournalisee& t : m_serveur->journal())
            parConnexion[t.connexion] << t.type;
        return parConnexion.values();
    }

    // The first frame of a type, once it has come.
    TrameJournalisee trame(qint32 type)
    {
        // At most 100 rounds, each waiting up to 100 ms for one more frame to be logged, so
        // roughly 10 seconds in all before giving up.
        for (int i = 0; i < 100; ++i) {
            for (const TrameJournalisee& t : m_serveur->journal())
                if (t.type == type)
                    return t;
            m_serveur->attendreJournal(int(m_serveur->journal().size()) + 1, 100);
        }
        // A default frame when the type never came; its fields and payload then fail the caller's
        // comparisons.
        return TrameJournalisee();
    }

    // Signs the one-byte text "0" with the test user's certificate and key; the caller owns the
    // returned PKCS7 and frees it with PKCS7_free.
    PKCS7* signerZero()
    {
        QBuffer donnees;
        donnees.setData("0");
        X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
        EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
        PKCS7* signature = OpenSSLFactory::signer(&donnees, certificat, cle);
        // Certificate and key are released as soon as the signature is built; only the signature
        // leaves this method.
        X509_free(certificat);
        EVP_PKEY_free(cle);
        return signature;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        // A TLS preparation failure stops the whole test case and shows the error text.
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        EnvironnementTls::reglerDelaisSession(10);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        // The server presents a valid certificate, answers discovery through its front-end role
        // and knows one account, subscriber 4711, through its authentication role.
        m_serveur = std::make_unique<ServeurOperateurTest>(
            m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide));
        m_serveur->ajouterRole(std::make_shared<RoleFrontal>());
        m_authentification = std::make_shared<RoleAuthentification>();
        m_authentification->ajouterCompte(RoleAuthentification::compteExemple(4711));
        m_serveur->ajouterRole(m_authentification);
        // The server must be listening before its address is written on the next line and before
        // the session exists.
        QVERIFY2(m_serveur->demarrer(), qPrintable(m_serveur->erreur()));
        ecrireFrontaux({m_serveur->adresse()});
        m_session = std::make_unique<Session>();
    }

    void cleanup()
    {
        // The session goes first so its connections close while the server is still there to see
        // them end.
        m_session.reset();
        m_serveur.reset();
    }

    void frontalRefuseMisEnReserve()
    {
        // a and c point at the closed port, only b reaches the server, so a refused front-end and
        // a live one both come up in one discovery.
        const QString a = adresseFermee("127.0.0.1");
        const QString b = m_serveur->adresse();
        const QString c = adresseFermee("127.0.0.2");
        ecrireFrontaux({a, b, c});
        connecterLocalement(LOGIN);
        // Without forcing the order, init's random draw could put b first and the refusal would
        // never be exercised.
        QVERIFY(imposerOrdre({a, b, c}));

        // The refused front-end goes to the back: from {a, b, c} the list becomes {b, c, a}, and
        // the discovery returns the live server's address.
        QCOMPARE(m_session->demanderAdresseIPServeur(100), m_serveur->adresse());
        QCOMPARE(m_session->getServeursFrontaux(), (QStringList{b, c, a}));
        QVERIFY(m_dossier->lireTraces().contains(
            "Impossible de se connecter au frontal '" + a.toUtf8() + "', mise en reserve du serveur"));
        // Only one conversation is logged because the refused connection never reaches the server;
        // it holds the two frames of one exchange.
        QCOMPARE(conversations(2), (QList<QList<qint32>>{{109, 110}}));

        // The next discovery starts with the one that answered.
        m_serveur->viderJournal();
        // Two accepted connections in all, one per discovery, shows that the second discovery went
        // straight to b without trying c or a.
        m_session->demanderAdresseIPServeur(101);
        QCOMPARE(m_session->getServeursFrontaux(), (QStringList{b, c, a}));
        QCOMPARE(m_serveur->connexionsAcceptees(), 2);
    }

    void tousRefuses()
    {
        // Every front-end is refused, so discovery has nowhere to go.
        const QStringList frontaux{adresseFermee("127.0.0.1"), adresseFermee("127.0.0.2"), adresseFermee("127.0.0.3")};
        ecrireFrontaux(frontaux);
        connecterLocalement(LOGIN);
        // Taken before the call so the check below shows that a total failure leaves the order
        // unchanged.
        const QStringList avant = m_session->getServeursFrontaux();

        // All refusals end in code 400 with the two user-facing message lines as parameters.
        const auto e = capturerException([this] { m_session->demanderAdresseIPServeur(100); });
        QCOMPARE(code(e), 400);
        QCOMPARE(parametres(e), (QStringList{QStringLiteral("Aucun serveur frontal disponible"),
                                            QStringLiteral("Merci de relancer le client ultérieurement")}));
        QCOMPARE(m_session->getServeursFrontaux(), avant);
    }

    // Mended fault: a discovery cut by a stop the user asked for was traced as
    // an outage, set every front-end aside and ended in 400. The stop is traced
    // as such, the front-ends keep their order, the stop's own error comes back.
    void arretSansMiseEnReserve()
    {
        const QString a = m_serveur->adresse();
        const QString b = adresseFermee("127.0.0.2");
        ecrireFrontaux({a, b});
        connecterLocalement(LOGIN);
        const QStringList avant = m_session->getServeursFrontaux();
        // The interruption is raised before the call, so the first connection attempt is stopped
        // before it can be accepted.
        const auto interruption = std::make_shared<Interruption>();
        interruption->interrompre();
        // Size of the traces before the call, so only lines written by this discovery are searched
        // below.
        const qsizetype tracesAvant = m_dossier->lireTraces().size();

        std::unique_ptr<ExceptionsQuorvane> e;
        {
            // The scope makes the interruption apply only inside these braces; outside them the
            // session is not interrupted.
            const Interruption::Portee portee(interruption);
            e = capturerException([this] { m_session->demanderAdresseIPServeur(101); });
        }
        const QByteArray traces = m_dossier->lireTraces().mid(tracesAvant);
        // A stop the user asked for comes back as its own error (-97, "connexion interrompue")
        // rather than the 400 of an outage.
        QCOMPARE(code(e), -97);
        QCOMPARE(parametres(e).value(1), QStringLiteral("connexion interrompue"));
        QCOMPARE(m_session->getServeursFrontaux(), avant);
        QVERIFY(!traces.contains("mise en reserve du serveur"));
        QVERIFY(traces.contains("Session::demanderAdresseIPServeur - connexion au frontal '" + avant.first().toUtf8()
                                + "' interrompue a la demande de l'utilisateur"));
        // Zero accepted connections confirms the stop came before any front-end was reached.
        QCOMPARE(m_serveur->connexionsAcceptees(), 0);
    }

    void typeSansCle()
    {
        connecterLocalement(LOGIN);
        // Exchange type 110 has no configured key: the request fails with 10200 before any
        // connection, the type itself as the second parameter.
        const auto e = capturerException([this] { m_session->demanderAdresseIPServeur(110); });
        QCOMPARE(code(e), 10200);
        QCOMPARE(parametres(e), (QStringList{QStringLiteral("Session::demanderAdresseIPServeur- Type echange inconnu = "),
                                            QStringLiteral("110")}));
    }

    void loginLuDansLeCompte()
    {
        // Every value checked below comes from the server's sample account for subscriber 4711 as
        // the authentication role sends it back.
        connecterLocalement(LOGIN);
        m_session->demanderAuthentification();

        QCOMPARE(m_session->getCreditsDisponibles(), 100);
        QCOMPARE(m_session->getProfil()->getIdAbonne(), 4711);
        QCOMPARE(m_session->getProfil()->getNom(), QStringLiteral("Dupont"));
        QCOMPARE(m_session->getStatutCompte(), 40);
        QCOMPARE(m_session->getTypeCompte(), 1);
        QCOMPARE(m_session->getEmetteurCertificat(), QStringLiteral("CN=Autorite de test Quorvane"));
        QCOMPARE(m_session->getNumeroSerieCertificat(), QStringLiteral("0A1B2C"));
        QCOMPARE(m_session->getProfilCertificat()->getNom(), QStringLiteral("DUPONT"));
        // Two connections: discovery first, then the login exchange (frame type 100).
        QCOMPARE(conversations(4), (QList<QList<qint32>>{{109, 110}, {100, 110}}));
        // The credentials as they went: login, NUL-terminated password, version.
        const TrameJournalisee login = trame(100);
        QCOMPARE(login.champs, (QStringList{LOGIN, QStringLiteral("mot de passe: 128 octets"), QStringLiteral("2.4.5.36")}));
        // The raw payload must hold the password bytes followed by their NUL, preceded by the
        // four-byte length field given here.
        QVERIFY(login.charge.contains(QByteArray("\x00\x00\x00\x81", 4) + MotDePasseTest::SECRET + '\0'));
    }

    void loginRefuse()
    {
        // A digest of a different password, so the server refuses the login.
        connecterLocalement(LOGIN, MotDePasseTest::empreinte(QStringLiteral("faux")));
        const auto e = capturerException([this] { m_session->demanderAuthentification(); });
        QCOMPARE(code(e), 405);
        QCOMPARE(parametres(e), (QStringList{QStringLiteral("Session::demanderAuthentification"),
                                            QStringLiteral("Version 2.4.5.36"), QStringLiteral("Login ") + LOGIN}));
        // A refused login leaves the account fields at the values of a new session: -1 credits, -1
        // subscriber, status 0, no serial number.
        QCOMPARE(m_session->getCreditsDisponibles(), -1);
        QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
        QCOMPARE(m_session->getStatutCompte(), 0);
        QCOMPARE(m_session->getNumeroSerieCertificat(), QString());
    }

    void loginSansCharge()
    {
        connecterLocalement(LOGIN);
        // The server answers the login with a 201 frame that carries no payload at all.
        m_serveur->programmerReponse(100, ReponseProgrammee::envoyer(TrameOperateur(201)));
        const auto e = capturerException([this] { m_session->demanderAuthentification(); });
        // An empty reply fails with 10201 and no parameters, and leaves the account unset.
        QCOMPARE(code(e), 10201);
        QCOMPARE(parametres(e), QStringList());
        QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
    }

    // The reply is read whole before the account changes: a damaged one leaves
    // the session as it was (a deliberate strengthening of the reader).
    void loginReponseTronquee()
    {
        connecterLocalement(LOGIN);
        const QByteArray complete = RoleAuthentification::reponseLogin(RoleAuthentification::compteExemple(4711));
        // Only the first 40 bytes of a complete login reply are sent, cutting it off inside the
        // account's profile.
        m_serveur->programmerReponse(100, ReponseProgrammee::envoyer(TrameOperateur(201, complete.left(40))));
        const auto e = capturerException([this] { m_session->demanderAuthentification(); });
        // Cut inside the account's profile: the profile's own reader reports
        // the stream error (202) before the login reply's reader would (101).
        QCOMPARE(code(e), 202);
        QCOMPARE(m_session->getCreditsDisponibles(), -1);
        QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
    }

    void invite()
    {
        // init loads the front-end list; the subscriber flag is then set on purpose, to check that
        // guest authentication clears it.
        m_session->init();
        m_session->setAbonne(true);
        m_session->demanderAuthentificationInvite();
        QVERIFY(!m_session->estAbonne());
        // Guest authentication runs its own exchange (type 114) after discovery.
        QCOMPARE(conversations(4), (QList<QList<qint32>>{{109, 110}, {114, 110}}));
    }

    void inviteRefuse()
    {
        m_session->init();
        // The server answers the guest request with a 202 frame carrying error 404, which the
        // session raises as the exception's code.
        m_serveur->programmerReponse(114, ReponseProgrammee::envoyer(TrameOperateur(
                                              202, RoleAuthentification::chargeErreur(404))));
        const auto e = capturerException([this] { m_session->demanderAuthentificationInvite(); });
        QCOMPARE(code(e), 404);
        QCOMPARE(parametres(e), (QStringList{QStringLiteral("Session::demanderAuthentificationInvite"),
                                            QStringLiteral("Version 2.4.5.36")}));
    }

    void codeUniqueAbonne()
    {
        connecterLocalement(LOGIN);
        // The second argument 0 asks for a subscriber code; the session then logs in first to get
        // the account data, as the trace below shows.
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        QCOMPARE(m_session->getJeton(), QStringLiteral("jeton-1"));
        QVERIFY(m_session->getDateAuthentification().isValid());
        QVERIFY(m_session->estSessionValide());
        // The account data were missing: the login went first.
        QCOMPARE(conversations(8), (QList<QList<qint32>>{{109, 110}, {100, 110}, {109, 110}, {119, 110}}));
    }

    void codeUniqueInvite()
    {
        m_session->init();
        m_session->setAbonne(false);
        // For a guest the non-zero second argument is sent, and it appears as the first field of
        // the type 120 request ahead of the code.
        m_session->demanderAuthentificationOTP(QStringLiteral("654321"), 123456);
        QCOMPARE(m_session->getJeton(), QStringLiteral("jeton-1"));
        const TrameJournalisee demande = trame(120);
        QCOMPARE(demande.champs, (QStringList{QStringLiteral("123456"), QStringLiteral("654321")}));
        // No login reply read: a guest token alone is no valid session.
        QVERIFY(!m_session->estSessionValide());
    }

    void codeUniqueFauxEfface()
    {
        connecterLocalement(LOGIN);
        // A first, accepted code yields a token; the wrong code that follows must clear it.
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        const auto e = capturerException([this] { m_session->demanderAuthentificationOTP(QStringLiteral("999999"), 0); });
        // A rejected code gives 410 with one parameter, and the token from the earlier success is
        // gone afterwards.
        QCOMPARE(code(e), 410);
        QCOMPARE(parametres(e),
                 QStringList{QStringLiteral("Session::envoyerDemandeAuthentification - le serveur renvoie une erreur")});
        QCOMPARE(m_session->getJeton(), QString());
    }

    void certificat()
    {
        connecterLocalement(LOGIN);
        PKCS7* signature = signerZero();
        QVERIFY(signature);
        m_session->demanderAuthentificationCertificat(signature, 0);
        // Freed right after the call; the test then checks only the token and what the server
        // logged.
        PKCS7_free(signature);
        QCOMPARE(m_session->getJeton(), QStringLiteral("jeton-1"));
        const TrameJournalisee demande = trame(117);
        // The certificate request carries the subscriber number from the login and a signature the
        // server could read.
        QCOMPARE(demande.champs, (QStringList{QStringLiteral("4711"), QStringLiteral("pkcs7 lisible")}));
    }

    void codeVocal()
    {
        connecterLocalement(LOGIN);
        m_session->demanderAuthentification();
        // The login's last frame may still be on its way: let it in first.
        QVERIFY(m_serveur->attendreJournal(4, 10000));
        // The log is emptied so the conversations checked below are those of the voice code
        // request alone.
        m_serveur->viderJournal();
        m_session->demanderOTPVocal();
        QCOMPARE(conversations(4), (QList<QList<qint32>>{{109, 110}, {121, 110}}));
        QCOMPARE(trame(121).charge, QByteArray::fromHex("00001267"));
    }

    void verifierDroits_data()
    {
        // Rows: status 40 with type 1 passes; status 40 with type 10 gives 10405; status 30 gives
        // 10404 whatever the type.
        QTest::addColumn<int>("statut");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("attendu");
        QTest::newRow("actif, abonne") << 40 << 1 << 0;
        QTest::newRow("actif, compte inscrit") << 40 << 10 << 10405;
        QTest::newRow("inactif") << 30 << 1 << 10404;
        QTest::newRow("inactif, compte inscrit") << 30 << 10 << 10404;
    }

    void verifierDroits()
    {
        QFETCH(int, statut);
        QFETCH(int, type);
        QFETCH(int, attendu);
        RoleAuthentification::Compte compte = RoleAuthentification::compteExemple(4711);
        compte.statut = statut;
        compte.type = type;
        // The altered account is registered with the running server before the session logs in.
        m_authentification->ajouterCompte(compte);
        connecterLocalement(LOGIN);
        // verifierDroits logs in on its own when the account data are missing, so the rights come
        // from the account just registered.
        QCOMPARE(code(capturerException([this] { m_session->verifierDroits(); })), attendu);
    }

    // Several threads needing the account data at once log in once, and the
    // shared state they write stays whole.
    void loginSerialise()
    {
        connecterLocalement(LOGIN);
        std::vector<std::thread> fils;
        // Atomic because all four threads may increment it at once.
        std::atomic<int> erreurs{0};
        // Four threads ask for the rights at the same time; each needs the account data, so each
        // could trigger a login.
        for (int i = 0; i < 4; ++i)
            fils.emplace_back([this, &erreurs] {
                if (code(capturerException([this] { m_session->verifierDroits(); })) != 0)
                    ++erreurs;
            });
        for (std::thread& fil : fils)
            fil.join();
        QCOMPARE(erreurs.load(), 0);
        // Exactly one login frame (type 100) reached the server, so the four threads shared one
        // login.
        QCOMPARE(m_serveur->typesRecus().count(100), 1);
        QCOMPARE(m_session->getProfil()->getIdAbonne(), 4711);
    }

    void validite_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("valide");
        // The two rows sit one minute on either side of thirty minutes.
        QTest::newRow("29 minutes") << 29 << true;
        QTest::newRow("31 minutes") << 31 << false;
    }

    void validite()
    {
        QFETCH(int, minutes);
        QFETCH(bool, valide);
        connecterLocalement(LOGIN);
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        // Moves the authentication time back by the given minutes (60 seconds each) so validity is
        // judged against an older login.
        m_session->setDateAuthentification(QDateTime::currentDateTime().addSecs(-60 * minutes));
        QCOMPARE(m_session->estSessionValide(), valide);
    }

    void effacerAuthentification()
    {
        connecterLocalement(LOGIN);
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        // Clearing must drop the token and the validity and write its own trace line.
        m_session->effacerAuthentification();
        QCOMPARE(m_session->getJeton(), QString());
        QVERIFY(!m_session->estSessionValide());
        QVERIFY(m_dossier->lireTraces().contains("effacement des infos d'authentification"));
    }
};

QTEST_GUILESS_MAIN(TestSessionAuthentification)
#include "tst_SessionAuthentification.moc"
