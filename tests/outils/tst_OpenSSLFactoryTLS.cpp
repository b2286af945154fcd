// The TLS start-up (stores, context, server authorities) against a real OpenSSL
// server on the loopback, and the enciphered TLS client identity.
#include "CaptureException.h"
#include "DossierPkiTest.h"
#include "PkiTest.h"
#include "ServeurTLSTest.h"
#include "SystemeNiveauSecurite1.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactoryTLSClient.h"
#include "outils/OpenSSLFactory_base.h"

#include <QTest>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace
{
struct Connexion
{
    bool reussie = false;
    QString version;
    QString chiffrement;
    long verification = -1;
};

// One client connection from `contexte` to 127.0.0.1:port, reading the server's "OK".
Connexion connecter(SSL_CTX* contexte, quint16 port)
{
    Connexion resultat;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port);
    // A ten-second receive timeout bounds both SSL_connect and SSL_read on this socket, so a
    // server that never answers makes the row fail instead of hanging the whole run.
    timeval delai{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
    // When nothing listens on the port, the defaults are returned unchanged, which the failure
    // rows read as a refused connection.
    if (::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
        ::close(s);
        return resultat;
    }
    SSL* ssl = SSL_new(contexte);
    SSL_set_fd(ssl, s);
    char reponse[2] = {};
    // Success needs both a completed handshake and exactly two bytes from the server; after a
    // refused handshake every field keeps its default, which is what the failure rows compare
    // with.
    if (SSL_connect(ssl) == 1 && SSL_read(ssl, reponse, 2) == 2) {
        resultat.reussie = QByteArray(reponse, 2) == "OK";
        // Version, cipher and verify result are only recorded for a completed exchange, so success
        // rows compare them and failure rows never look at them.
        resultat.version = QString::fromLatin1(SSL_get_version(ssl));
        resultat.chiffrement = QString::fromLatin1(SSL_get_cipher_name(ssl));
        // The chain verification of the server certificate against the context's store; success
        // rows expect X509_V_OK, which the default of -1 never matches.
        resultat.verification = SSL_get_verify_result(ssl);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(s);
    // Empties the thread's OpenSSL error queue, so errors left by a refused handshake do not
    // surface in the next OpenSSL call of this test or of the code under test.
    ERR_clear_error();
    return resultat;
}

QByteArray cleAleatoire()
{
    // Sized on the identity key length and freshly random for each test, so no test relies on a
    // fixed key.
    QByteArray cle(OpenSSLFactoryTLSClient::TAILLE_CLE, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(cle.data()), int(cle.size()));
    return cle;
}

int nombreDeCertificats(X509_STORE* store)
{
    // Counts every object held by the store, not only certificates, so the expected figures assume
    // the store holds certificates alone.
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
}
} // namespace

// Lets a whole server configuration travel as one QTest data column in poigneeDeMains_data.
Q_DECLARE_METATYPE(ServeurTLSTest::Configuration)

class TestOpenSSLFactoryTLS : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierPkiTest> m_dossier;

    // Starts the factory with the clear test identity and an empty password; any exception fails
    // the calling test, its parameters joined with '|' as the message.
    void demarrer()
    {
        const QByteArray identite = PkiTest::lire("client/identite.pem");
        auto e = capturerException([&] { OpenSSLFactory::init(identite.constData(), ""); });
        QVERIFY2(!e, e ? qPrintable(e->getParametres()->join('|')) : "");
    }

private Q_SLOTS:
    // Each test gets a fresh installation folder, so authorities removed or replaced by one test
    // never reach the next; cleanup drops it again.
    void init()
    {
        m_dossier = std::make_unique<DossierPkiTest>();
        QVERIFY(m_dossier->estInstalle());
    }
    void cleanup() { m_dossier.reset(); }

    void reglagesDuContexte()
    {
        demarrer();
        SSL_CTX* contexte = OpenSSLFactory::getSSLContexte();
        const uint64_t options = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TICKET;
        // Compares the four flags' combined value with a fixed number, so different flag values in
        // the OpenSSL headers show up here before the mask test below relies on them.
        QCOMPARE(options, uint64_t(0x16004000));
        // The mask only checks that these four options are set; the context may carry others too.
        QCOMPARE(SSL_CTX_get_options(contexte) & options, options);
        QCOMPARE(SSL_CTX_get_verify_mode(contexte), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT);
        QVERIFY(SSL_CTX_get_mode(contexte) & SSL_MODE_AUTO_RETRY);
        QStringList suites12;
        STACK_OF(SSL_CIPHER)* suites = SSL_CTX_get_ciphers(contexte);
        for (int i = 0; i < sk_SSL_CIPHER_num(suites); ++i) {
            const SSL_CIPHER* suite = sk_SSL_CIPHER_value(suites, i);
            // TLS 1.3 suites are skipped because OpenSSL keeps them in a separate list; what
            // remains must be exactly the single TLS 1.2 suite.
            if (qstrcmp(SSL_CIPHER_get_version(suite), "TLSv1.3") != 0)
                suites12.append(QString::fromLatin1(SSL_CIPHER_get_name(suite)));
        }
        QCOMPARE(suites12, QStringList{"ECDHE-RSA-AES256-GCM-SHA384"});
        // Deliberate: pinned, whatever the platform's default (1 in this program).
        QCOMPARE(niveauSecuriteParDefaut(), 1);
        // The context itself runs one level above that default.
        QCOMPARE(SSL_CTX_get_security_level(contexte), 2);
        // The six authorities of the installation are all trusted.
        QCOMPARE(nombreDeCertificats(OpenSSLFactory_base::getStoreSSL()), 6);
    }

    // Each row gives one server configuration; version and cipher are only compared when the row
    // expects success, so failure rows leave them empty.
    void poigneeDeMains_data()
    {
        QTest::addColumn<ServeurTLSTest::Configuration>("serveur");
        QTest::addColumn<bool>("reussie");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("chiffrement");

        ServeurTLSTest::Configuration tls12;
        tls12.versionMin = tls12.versionMax = TLS1_2_VERSION;
        tls12.chiffrements = "ECDHE-RSA-AES256-GCM-SHA384";
        QTest::newRow("TLS 1.2 ECDHE-RSA-AES256-GCM-SHA384") << tls12 << true << "TLSv1.2"
                                                             << "ECDHE-RSA-AES256-GCM-SHA384";
        // Same version as the first row, but the server offers only a suite the client context
        // does not list, so no suite is shared and the handshake must fail.
        ServeurTLSTest::Configuration autreSuite = tls12;
        autreSuite.chiffrements = "ECDHE-RSA-AES128-GCM-SHA256";
        QTest::newRow("TLS 1.2 autre suite") << autreSuite << false << "" << "";
        ServeurTLSTest::Configuration tls13;
        tls13.versionMin = tls13.versionMax = TLS1_3_VERSION;
        // No suite list is set for this server; the client is expected to agree on
        // TLS_AES_256_GCM_SHA384.
        QTest::newRow("TLS 1.3") << tls13 << true << "TLSv1.3" << "TLS_AES_256_GCM_SHA384";
        ServeurTLSTest::Configuration tls11;
        tls11.versionMin = tls11.versionMax = TLS1_1_VERSION;
        // The server drops to security level 0 and lists weak suites so that it can speak 1.1 at
        // all; leServeurTLS11EstJoignable proves that it does.
        tls11.niveauSecurite = 0;
        tls11.chiffrements = "DEFAULT:@SECLEVEL=0";
        QTest::newRow("TLS 1.1 refuse") << tls11 << false << "" << "";
        // Copies the level-0 settings of the TLS 1.1 row and changes only the version.
        ServeurTLSTest::Configuration tls10 = tls11;
        tls10.versionMin = tls10.versionMax = TLS1_VERSION;
        QTest::newRow("TLS 1.0 refuse") << tls10 << false << "" << "";
        // Below security level 2, which the program sets itself: this program's
        // platform default (1) would accept it.
        ServeurTLSTest::Configuration faible;
        faible.certificat = QStringLiteral("serveur/faible-chaine.pem");
        faible.cle = QStringLiteral("serveur/faible.key");
        QTest::newRow("serveur RSA-1024 refuse") << faible << false << "" << "";
    }
    // Both ends must agree with the row: what the client saw and what the server recorded of the
    // same handshake.
    void poigneeDeMains()
    {
        QFETCH(ServeurTLSTest::Configuration, serveur);
        QFETCH(bool, reussie);
        QFETCH(QString, version);
        QFETCH(QString, chiffrement);
        demarrer();
        ServeurTLSTest pair(serveur);
        QVERIFY(pair.estPret());
        const Connexion connexion = connecter(OpenSSLFactory::getSSLContexte(), pair.port());
        const ServeurTLSTest::Resultat cote = pair.resultat();
        QCOMPARE(connexion.reussie, reussie);
        QCOMPARE(cote.poigneeReussie, reussie);
        if (reussie) {
            QCOMPARE(connexion.version, version);
            QCOMPARE(connexion.chiffrement, chiffrement);
            QCOMPARE(connexion.verification, long(X509_V_OK));
            // The server received the test identity's certificate, which shows the context
            // presents the client certificate given to init.
            QCOMPARE(cote.sujetClient, QStringLiteral("/C=FR/O=Quorvane/CN=Client Quorvane Test"));
        }
    }

    // The refused old versions are refused by our context, not by a server that
    // could not speak them: an unrestricted client gets through.
    void leServeurTLS11EstJoignable()
    {
        ServeurTLSTest::Configuration tls11;
        tls11.versionMin = tls11.versionMax = TLS1_1_VERSION;
        tls11.niveauSecurite = 0;
        tls11.chiffrements = "DEFAULT:@SECLEVEL=0";
        // No client certificate is asked for, since the bare context below carries none.
        tls11.exigerCertificatClient = false;
        ServeurTLSTest pair(tls11);
        // A bare context at level 0, minimum version 1.1 and weak suites: everything the factory's
        // context forbids, so a handshake here shows the server side works.
        SSL_CTX* libre = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_security_level(libre, 0);
        SSL_CTX_set_min_proto_version(libre, TLS1_1_VERSION);
        SSL_CTX_set_cipher_list(libre, "DEFAULT:@SECLEVEL=0");
        const Connexion connexion = connecter(libre, pair.port());
        // Freed right after the exchange; connecter has already freed its SSL object, which kept
        // its own reference to the context.
        SSL_CTX_free(libre);
        pair.resultat();
        // Only the version is compared: reaching TLS 1.1 at all is what the test needs.
        QCOMPARE(connexion.version, QStringLiteral("TLSv1.1"));
    }

    // Removing the root and intermediate server authorities of the installation leaves the default
    // test server's chain without a trusted anchor, so the client must refuse it.
    void serveurSansAutoriteDuFabricant()
    {
        QFile::remove(m_dossier->fichier("certs/serveur/Quorvane_AC_Racine_2021_2040.pem"));
        QFile::remove(m_dossier->fichier("certs/serveur/Quorvane_AC_1_Service_Postal_2021_2040.pem"));
        demarrer();
        ServeurTLSTest pair;
        const Connexion connexion = connecter(OpenSSLFactory::getSSLContexte(), pair.port());
        pair.resultat();
        QVERIFY(!connexion.reussie);
    }

    // init rejects an expired client identity before building any store, so asking for the
    // authorities store afterwards must throw too.
    void certificatClientExpireAvantToutStore()
    {
        const QByteArray expiree = PkiTest::lire("client/identite-expiree.pem");
        auto e = capturerException([&] { OpenSSLFactory::init(expiree.constData(), ""); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::SERVICE_VERSION));
        // The parameters are the throwing method, the reason and a human-readable detail, in that
        // order.
        QCOMPARE(*e->getParametres(), QStringList({"OpenSSLFactory::init", "Date courante > Date expiration du certificat",
                                                   QStringLiteral("Date expirée - Hors validité du certificat Utilisateur")}));
        // Without a store, getStoreAutorites throws a CRITIQUE error named after the base class
        // method rather than giving a store.
        auto sansStore = capturerException([] { OpenSSLFactory::getStoreAutorites(); });
        QVERIFY(sansStore);
        QCOMPARE(sansStore->getCode(), int(CodeErreur::CRITIQUE));
        QCOMPARE(sansStore->getParametres()->value(0), QStringLiteral("OpenSSLFactory_base::getStoreAutorites"));
    }

    // One authority file is removed and another replaced by an expired certificate: both are
    // traced and skipped, while init itself still succeeds.
    void autoriteAbsenteEtAutoriteExpiree()
    {
        QFile::remove(m_dossier->fichier("certs/serveur/Thawte_RSA_CA_2018_2027.pem"));
        const QString remplacee = m_dossier->fichier("certs/serveur/DigiCert_Global_Root_G2_2038.pem");
        QFile::remove(remplacee);
        QVERIFY(QFile::copy(PkiTest::chemin("ac/expiree.crt"), remplacee));
        demarrer();
        const QByteArray traces = m_dossier->lireTraces();
        // A removed authority is traced as an empty certificate.
        QVERIFY(traces.contains("OpenSSLFactory::ajouterAutoriteSSL ; certificat vide"));
        const int expiree = traces.indexOf("OpenSSLFactory::ajouterAutoriteSSL ; Date courante > Date expiration du certificat");
        QVERIFY(expiree >= 0);
        // The expired authority's subject must follow its expiry line in the traces, with the CRLF
        // line end the trace file uses.
        QVERIFY(traces.indexOf("- Autorite Test Expiree\r\n", expiree) > expiree);
        // Six authorities minus the two skipped leaves 4 in the store.
        QCOMPARE(nombreDeCertificats(OpenSSLFactory_base::getStoreSSL()), 4);
        // The servers of the maker's authorities are still reached.
        ServeurTLSTest pair;
        QVERIFY(connecter(OpenSSLFactory::getSSLContexte(), pair.port()).reussie);
        pair.resultat();
    }

    void dossierCourantParDefaut()
    {
        // '.' resolves against the current directory, which the fixture has set to the
        // installation folder, so the same six authorities load as with the default folder.
        OpenSSLFactory::setRepertoireCertificats(QStringLiteral("."));
        QCOMPARE(QDir::currentPath(), m_dossier->chemin());
        demarrer();
        QCOMPARE(nombreDeCertificats(OpenSSLFactory_base::getStoreSSL()), 6);
        // The authorities folder of "." verifies a user's certificate.
        X509* certificat = PkiTest::lireCertificat("utilisateurs/clair.crt");
        X509_STORE_CTX* verification = X509_STORE_CTX_new();
        // No untrusted chain is given: the user certificate must chain straight to the authorities
        // loaded from '.'; X509_verify_cert returns 1 on success.
        X509_STORE_CTX_init(verification, OpenSSLFactory::getStoreAutorites(), certificat, nullptr);
        QCOMPARE(X509_verify_cert(verification), 1);
        X509_STORE_CTX_free(verification);
        X509_free(certificat);
    }

    // Two inits in a row must still leave a context that completes a handshake with the default
    // server.
    void secondeInitialisation()
    {
        demarrer();
        demarrer();
        ServeurTLSTest pair;
        QVERIFY(connecter(OpenSSLFactory::getSSLContexte(), pair.port()).reussie);
        pair.resultat();
    }

    void demarrageAvecLIdentiteChiffree()
    {
        QByteArray certificatEtCle;
        QByteArray motDePasse;
        // Deciphers the stored identity; both outputs end with one NUL byte, so constData() can be
        // handed to init as C strings.
        OpenSSLFactoryTLSClient::getPaireCles(certificatEtCle, motDePasse);
        QCOMPARE(certificatEtCle, PkiTest::lire("client/identite.pem") + QByteArray(1, '\0'));
        // The password is that terminator alone, matching the empty password demarrer passes.
        QCOMPARE(motDePasse, QByteArray(1, '\0'));
        OpenSSLFactory::init(certificatEtCle.constData(), motDePasse.constData());
        // Both buffers are wiped right after init; the comparison below shows effacerMemoire
        // reached every byte, terminator included.
        effacerMemoire(certificatEtCle.data(), std::size_t(certificatEtCle.size()));
        effacerMemoire(motDePasse.data(), std::size_t(motDePasse.size()));
        QCOMPARE(certificatEtCle, QByteArray(certificatEtCle.size(), '\0'));
        ServeurTLSTest pair;
        QVERIFY(connecter(OpenSSLFactory::getSSLContexte(), pair.port()).reussie);
        // The handshake still presents the identity after the wipe, so init kept what it needed
        // before returning.
        QCOMPARE(pair.resultat().sujetClient, QStringLiteral("/C=FR/O=Quorvane/CN=Client Quorvane Test"));
    }

    void identiteAlteree_data()
    {
        // position is the byte flipped in the enciphered material, laid out as nonce, then tag,
        // then ciphertext; -1 flips none.
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("autresDonneesAssociees");
        QTest::newRow("nonce") << 0 << false;
        // Three bytes into the tag, just past the nonce.
        QTest::newRow("etiquette") << OpenSSLFactoryTLSClient::TAILLE_NONCE + 3 << false;
        QTest::newRow("texte chiffre") << OpenSSLFactoryTLSClient::TAILLE_NONCE + OpenSSLFactoryTLSClient::TAILLE_ETIQUETTE + 100
                                       << false;
        // No byte is flipped: the material is enciphered with associated data differing from the
        // default, which is what decryption checks against.
        QTest::newRow("donnees associees") << -1 << true;
    }
    // Every alteration must make dechiffrer throw CLIENT_CORROMPU with the GCM failure message and
    // leave no deciphered bytes behind.
    void identiteAlteree()
    {
        QFETCH(int, position);
        QFETCH(bool, autresDonneesAssociees);
        const QByteArray cle = cleAleatoire();
        const QByteArray clair = PkiTest::lire("client/identite.pem");
        QByteArray donneesAssociees = OpenSSLFactoryTLSClient::DONNEES_ASSOCIEES;
        // Flips the lowest bit of byte 5, which needs the associated data to be at least six bytes
        // long.
        if (autresDonneesAssociees)
            donneesAssociees[5] = char(donneesAssociees[5] ^ 1);
        QByteArray materiel = OpenSSLFactoryTLSClient::chiffrer(clair, cle, donneesAssociees);
        if (position >= 0)
            materiel[position] = char(materiel[position] ^ 0x01);
        // Starts non-empty so the test shows that a failed decryption clears the output rather
        // than leaving it as it was.
        QByteArray sortie("ancien contenu");
        auto e = capturerException([&] { OpenSSLFactoryTLSClient::dechiffrer(materiel, cle, sortie); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CLIENT_CORROMPU));
        QCOMPARE(e->getParametres()->mid(0, 2),
                 QStringList({"OpenSSLFactoryTLSClient", "AES-256-GCM decrypt failed (tag check / params)"}));
        QVERIFY(sortie.isEmpty());
    }

    void identiteIntacte()
    {
        const QByteArray cle = cleAleatoire();
        const QByteArray clair = PkiTest::lire("client/identite.pem");
        const QByteArray materiel = OpenSSLFactoryTLSClient::chiffrer(clair, cle);
        // GCM output is as long as its input, so the material is always the clear text plus a
        // fixed 28 bytes.
        QCOMPARE(materiel.size(), clair.size() + 28);
        QByteArray sortie;
        OpenSSLFactoryTLSClient::dechiffrer(materiel, cle, sortie);
        QCOMPARE(sortie, clair);
    }

    // The identity is installation material: without its input key, no start-up.
    void identiteSansCle()
    {
        // Deleting the system configuration entry holding the identity key must stop start-up with
        // CLIENT_CORROMPU and no identity output.
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::SECURITE_CLE_IDENTITE_CLIENT, CONFIGURATION_SYSTEME);
        QByteArray certificatEtCle;
        QByteArray motDePasse;
        auto e = capturerException([&] { OpenSSLFactoryTLSClient::getPaireCles(certificatEtCle, motDePasse); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CLIENT_CORROMPU));
        QVERIFY(certificatEtCle.isEmpty());
    }

    void effacement()
    {
        char tampon[] = "secret";
        // sizeof counts the terminating NUL, so seven bytes are wiped and all seven compared.
        effacerMemoire(tampon, sizeof tampon);
        QCOMPARE(QByteArray(tampon, sizeof tampon), QByteArray(sizeof tampon, '\0'));
    }
};

// Runs the tests without a GUI application; the moc include follows because the Q_OBJECT class is
// declared in this file.
QTEST_GUILESS_MAIN(TestOpenSSLFactoryTLS)
#include "tst_OpenSSLFactoryTLS.moc"
