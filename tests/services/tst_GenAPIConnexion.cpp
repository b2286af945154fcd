// The notarial service's connection: environment settings, tenant folder,
// token request and renewal against the loopback test service, the API
// headers, and the JSON key paths.
#include "CaptureException.h"
#include "FixtureGenAPI.h"

#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_SousDossier.h"
#include "services/OutilsJson.h"

#include <QDir>
#include <QTest>

#include <memory>

// Each test function gets its own FixtureGenAPI, so settings changed by a test or simulated
// failures never carry over to the next one.
class TestGenAPIConnexion : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureGenAPI> m_f;

    // Scans backwards and returns the last entry whose path matches exactly, as a pointer into the
    // caller's list, or nullptr.
    const EntreeJournalWeb* dernierePour(const QList<EntreeJournalWeb>& journal, const QString& chemin)
    {
        for (qsizetype i = journal.size() - 1; i >= 0; --i) {
            if (journal.at(i).chemin == chemin)
                return &journal.at(i);
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<FixtureGenAPI>();
        // An invalid fixture fails the test here, before any call reaches GenAPI.
        QVERIFY(m_f->estValide());
    }

    void cleanup() { m_f.reset(); }

    void environnementPreprod()
    {
        // The other environment names another server: only PREPROD's may be asked.
        m_f->parametre(QStringLiteral("GenAPI/PROD/Url_Token"), QStringLiteral("https://localhost:1/Authorization/OAuth/Token"));
        m_f->parametre(QStringLiteral("GenAPI/PROD/Url_Api"), QStringLiteral("https://localhost:1/actes/"));
        m_f->parametre(QStringLiteral("GenAPI/PROD/Identifiants_Client"), QStringLiteral("autre"));
        // Resets, then re-initialises, so that the PROD values just written are read.
        GenAPI::reinitialiserConnexion();
        GenAPI::initialiser();

        QCOMPARE(GenAPI::getUrlApi(), m_f->urlApi());
        QVERIFY(GenAPI::getUrlApi().endsWith(QLatin1String("/actes/")));
        QCOMPARE(GenAPI::getTenantId(), FixtureGenAPI::TENANT);
        QVERIFY(GenAPI::demanderToken());
        QVERIFY(GenAPI::estConnecte());
        // Exactly one token request reached the test server, proving PREPROD's URL was used.
        QCOMPARE(m_f->requetes(QStringLiteral("/Authorization/OAuth/Token")), 1);
    }

    void requeteTokenExacte()
    {
        QVERIFY(GenAPI::demanderToken());
        const QList<EntreeJournalWeb> journal = m_f->serveur().journal();
        // The token request is the only request this test makes.
        QCOMPARE(journal.size(), 1);
        const EntreeJournalWeb& entree = journal.first();
        QCOMPARE(entree.methode, QByteArray("POST"));
        QCOMPARE(entree.chemin, QStringLiteral("/Authorization/OAuth/Token"));
        QCOMPARE(entree.requete, QByteArray());
        QCOMPARE(entree.statut, 200);
        // The server compared the credential, the tenant and the body byte for byte.
        QCOMPARE(entree.note, QStringLiteral("identifiants: oui, tenant: oui, corps: oui"));
        // Fixed lines first, then the map's entries in ascending order of name.
        QStringList noms;
        for (const QByteArray& nom : entree.nomsEntetes)
            noms << QString::fromLatin1(nom);
        // Checks the header order: accept, then Content-Type, then Authorization, then tenantId.
        const qsizetype accept = noms.indexOf(QStringLiteral("accept"));
        const qsizetype type = noms.indexOf(QStringLiteral("Content-Type"));
        const qsizetype autorisation = noms.indexOf(QStringLiteral("Authorization"));
        const qsizetype tenant = noms.indexOf(QStringLiteral("tenantId"));
        QVERIFY2(accept >= 0 && accept < type && type < autorisation && autorisation < tenant, qPrintable(noms.join(u',')));
        const QDateTime expiration = GenAPI::getExpirationToken();
        // The expiry is about an hour ahead: after now + 3500 s and no later than now + 3600 s.
        QVERIFY(expiration > QDateTime::currentDateTime().addSecs(3500));
        QVERIFY(expiration <= QDateTime::currentDateTime().addSecs(3600));
        QVERIFY(m_f->dossier().lireTraces().contains("token trouvé, validité: "));
    }

    // Config picks an environment by its exact name; "prod" in another case, no Config, or any one
    // of the three keys missing leaves GenAPI unconfigured.
    void configuration_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("cleRetiree");
        QTest::addColumn<bool>("configure");
        QTest::newRow("PREPROD") << QStringLiteral("PREPROD") << QString() << true;
        QTest::newRow("PROD") << QStringLiteral("PROD") << QString() << true;
        QTest::newRow("casse differente") << QStringLiteral("prod") << QString() << false;
        QTest::newRow("absente") << QString() << QString() << false;
        QTest::newRow("url du token manquante") << QStringLiteral("PREPROD") << QStringLiteral("Url_Token") << false;
        QTest::newRow("url de l'API manquante") << QStringLiteral("PREPROD") << QStringLiteral("Url_Api") << false;
        QTest::newRow("identifiants manquants") << QStringLiteral("PREPROD") << QStringLiteral("Identifiants_Client") << false;
    }

    void configuration()
    {
        QFETCH(QString, config);
        QFETCH(QString, cleRetiree);
        QFETCH(bool, configure);
        // PROD gets working values too, so the "PROD" row can succeed.
        m_f->parametre(QStringLiteral("GenAPI/PROD/Url_Token"), m_f->urlToken());
        m_f->parametre(QStringLiteral("GenAPI/PROD/Url_Api"), m_f->urlApi());
        m_f->parametre(QStringLiteral("GenAPI/PROD/Identifiants_Client"), QString::fromLatin1(FixtureGenAPI::IDENTIFIANTS));
        m_f->parametre(QStringLiteral("GenAPI/Config"), config);
        if (!cleRetiree.isEmpty())
            m_f->parametre(QStringLiteral("GenAPI/PREPROD/") + cleRetiree, QString());
        GenAPI::reinitialiserConnexion();
        GenAPI::initialiser();

        QCOMPARE(!GenAPI::getUrlApi().isEmpty(), configure);
        // No tenant is looked for without a configuration.
        QCOMPARE(GenAPI::getTenantId(), configure ? FixtureGenAPI::TENANT : QString());
        QCOMPARE(GenAPI::demanderToken(), configure);
        QCOMPARE(m_f->requetes(QStringLiteral("/Authorization/OAuth/Token")), configure ? 1 : 0);
    }

    // The tenant is a subfolder whose name reads as a 32-bit integer. Among several, the first in
    // name order wins, so "0100" comes before "0200"; "-7" is accepted, while "99999999999" and
    // ".42" give no tenant.
    void tenant_data()
    {
        QTest::addColumn<QStringList>("dossiers");
        QTest::addColumn<QString>("tenant");
        QTest::newRow("abc puis 00123") << QStringList{QStringLiteral("abc"), QStringLiteral("00123")} << QStringLiteral("00123");
        QTest::newRow("au-dela de 32 bits seul") << QStringList{QStringLiteral("99999999999")} << QString();
        QTest::newRow("00123 parmi abc et 99999999999")
            << QStringList{QStringLiteral("abc"), QStringLiteral("99999999999"), QStringLiteral("00123")}
            << QStringLiteral("00123");
        QTest::newRow("ordre des noms") << QStringList{QStringLiteral("0200"), QStringLiteral("0100")} << QStringLiteral("0100");
        QTest::newRow("signe") << QStringList{QStringLiteral("x1"), QStringLiteral("-7")} << QStringLiteral("-7");
        QTest::newRow("cache") << QStringList{QStringLiteral(".42")} << QString();
        QTest::newRow("aucun sous-dossier") << QStringList() << QString();
    }

    void tenant()
    {
        QFETCH(QStringList, dossiers);
        QFETCH(QString, tenant);
        // Starts from only the row's folders.
        QVERIFY(QDir(FixtureGenAPI::dossierTenants()).removeRecursively());
        QVERIFY(QDir().mkpath(FixtureGenAPI::dossierTenants()));
        for (const QString& nom : dossiers)
            QVERIFY(QDir().mkpath(FixtureGenAPI::dossierTenants() + QLatin1Char('/') + nom));
        // Keeps only the lines initialiser adds.
        const QByteArray tracesAvant = m_f->dossier().lireTraces();
        GenAPI::reinitialiserConnexion();
        GenAPI::initialiser();
        QCOMPARE(GenAPI::getTenantId(), tenant);

        // Other names are skipped without a word.
        const QByteArray traces = m_f->dossier().lireTraces().mid(tracesAvant.size());
        QCOMPARE(traces.contains("Parseur::atoi"), false);
        // A tenant found is traced as "tenantId <id>", and nothing of that kind is traced when
        // none is found.
        QCOMPARE(traces.contains("tenantId " + tenant.toUtf8()), !tenant.isEmpty());
    }

    void sansDossierAuthentification()
    {
        QVERIFY(QDir(FixtureGenAPI::dossierTenants()).removeRecursively());
        GenAPI::reinitialiserConnexion();
        GenAPI::initialiser();
        QCOMPARE(GenAPI::getTenantId(), QString());
        // A missing folder gives no tenant, yet the URL is still configured.
        QVERIFY(!GenAPI::getUrlApi().isEmpty());
    }

    void renouvellement3600()
    {
        // Renewed only when less than 600 s remain: not within this test.
        QVERIFY(GenAPI::demanderToken());
        const QString premier = GenAPI::getToken();
        GenAPI::getToken();
        QCOMPARE(GenAPI::getToken(), premier);
        // Three getToken calls made only the one token request.
        QCOMPARE(m_f->requetes(RouteGenAPI::CHEMIN_TOKEN), 1);
    }

    void renouvellement600()
    {
        // 600 s left is not yet too little; a moment later every call renews.
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::EXPIRATION_600);
        QVERIFY(GenAPI::demanderToken());
        const QString premier = GenAPI::getToken();
        QTRY_VERIFY(GenAPI::getToken() != premier);
        const int requetes = m_f->requetes(RouteGenAPI::CHEMIN_TOKEN);
        // Later calls keep renewing: the token request count must go up again.
        QTRY_VERIFY(!GenAPI::getToken().isEmpty() && m_f->requetes(RouteGenAPI::CHEMIN_TOKEN) > requetes);
        QVERIFY(GenAPI::estConnecte());
    }

    void tokenVide()
    {
        // An empty token in the answer counts as a failed request.
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::JETON_VIDE);
        QCOMPARE(GenAPI::demanderToken(), false);
        QCOMPARE(GenAPI::estConnecte(), false);
        QCOMPARE(GenAPI::getToken(), QString());
    }

    // Mended: the status is checked, and an answer refused by the service gives no token.
    void tokenRefuse_data()
    {
        // A wrong credential gets 401; the other two rows force a 404 with JSON and a 500 with
        // HTML.
        QTest::addColumn<QByteArray>("identifiants");
        QTest::addColumn<int>("panne");
        QTest::addColumn<int>("statut");
        QTest::newRow("identifiants refuses") << QByteArray("bWF1dmFpczpjbGllbnQ=") << int(RouteGenAPI::AUCUNE) << 401;
        QTest::newRow("404 JSON") << FixtureGenAPI::IDENTIFIANTS << int(RouteGenAPI::JSON_404) << 404;
        QTest::newRow("500 HTML") << FixtureGenAPI::IDENTIFIANTS << int(RouteGenAPI::PAGE_500) << 500;
    }

    void tokenRefuse()
    {
        QFETCH(QByteArray, identifiants);
        QFETCH(int, panne);
        QFETCH(int, statut);
        // A good token comes first, so the failure below must also drop the existing connection.
        QVERIFY(GenAPI::demanderToken());
        m_f->parametre(QStringLiteral("GenAPI/PREPROD/Identifiants_Client"), QString::fromLatin1(identifiants));
        // Re-reads the credential written just above.
        GenAPI::initialiser();
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::Panne(panne));
        QCOMPARE(GenAPI::demanderToken(), false);
        QCOMPARE(GenAPI::estConnecte(), false);
        QCOMPARE(m_f->serveur().journal().last().statut, statut);
        // The trace records the refused status code.
        QVERIFY(m_f->dossier().lireTraces().contains("statut HTTP " + QByteArray::number(statut)));
    }

    void tokenConnexionCoupee()
    {
        // A cut connection makes demanderToken throw an exception with code 1200;
        // capturerException returns it, or null if nothing was thrown.
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::CONNEXION_COUPEE);
        const auto erreur = capturerException([] { GenAPI::demanderToken(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 1200);
        // getToken never throws: no token.
        QCOMPARE(GenAPI::getToken(), QString());
        QCOMPARE(GenAPI::estConnecte(), false);
    }

    // Mended: a token is only kept with its expiry.
    void expirationNonEntiere()
    {
        QVERIFY(GenAPI::demanderToken());
        // A non-integer expiry throws code 806 and also clears the token obtained just before.
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::EXPIRATION_ABC);
        const auto erreur = capturerException([] { GenAPI::demanderToken(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 806);
        QCOMPARE(GenAPI::estConnecte(), false);
        QCOMPARE(GenAPI::getExpirationToken(), QDateTime());
        QCOMPARE(GenAPI::getToken(), QString());
    }

    void entetesApi()
    {
        // Loading a folder's documents sends one API request; the server's note reports whether it
        // found the token and tenant headers.
        GenAPI_SousDossier dossier(QStringLiteral("SD004"), QStringLiteral("Dossier 004"), QString());
        QVERIFY(dossier.charger());
        const EntreeJournalWeb* entree = dernierePour(m_f->serveur().journal(), QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/"));
        QVERIFY(entree);
        QCOMPARE(entree->note, QStringLiteral("token: oui, tenant: oui"));
        // Authorization must come before tenantId.
        QVERIFY(entree->nomsEntetes.indexOf("Authorization") < entree->nomsEntetes.indexOf("tenantId"));
    }

    // Mended: nothing leaves with "Bearer " alone.
    void sansTokenRienNestEnvoye()
    {
        // Every token request now fails with 500.
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::PAGE_500);
        // Passed on where the errors are passed on: 403.
        GenAPI liste;
        auto erreur = capturerException([&] { liste.chargerSousDossiers(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 403);
        GenAPI_Document document(QStringLiteral("SD004-D1"), QStringLiteral("Acte"));
        erreur = capturerException([&] { document.getContenu(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 403);
        // Elsewhere a failed request: no documents.
        GenAPI_SousDossier dossier(QStringLiteral("SD004"), QStringLiteral("Dossier 004"), QString());
        QCOMPARE(dossier.charger(), false);
        // No request reached the API prefix at all.
        QCOMPARE(m_f->requetesApi(), 0);
    }

    void tokenExpireAuServeur()
    {
        QVERIFY(GenAPI::demanderToken());
        // Tokens are invalidated on the server while the client still holds one, so the next API
        // call gets 401 and charger returns false.
        m_f->route().expirerTokens();
        GenAPI_SousDossier dossier(QStringLiteral("SD004"), QStringLiteral("Dossier 004"), QString());
        QCOMPARE(dossier.charger(), false);
        QCOMPARE(m_f->serveur().journal().last().statut, 401);
    }

    // Mended: the credential and the tokens never reach the trace, the errors or the server's log.
    void secretsJamaisDivulgues()
    {
        QStringList lignesErreurs;
        // Collects the parameter lines of each thrown exception; a null result adds nothing.
        const auto garder = [&](std::unique_ptr<ExceptionsQuorvane> e) {
            if (e)
                lignesErreurs << *e->getParametres();
        };
        QVERIFY(GenAPI::demanderToken());
        GenAPI liste;
        // A successful load, then two failing loads and two failing token requests, each
        // exercising a different error path.
        liste.chargerSousDossiers();
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::PAGE_500);
        garder(capturerException([&] { liste.chargerSousDossiers(); }));
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::CONNEXION_COUPEE);
        garder(capturerException([&] { liste.chargerSousDossiers(); }));
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::CONNEXION_COUPEE);
        garder(capturerException([] { GenAPI::demanderToken(); }));
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::EXPIRATION_ABC);
        garder(capturerException([] { GenAPI::demanderToken(); }));
        // The four failures together must give at least eight parameter lines, so there is text to
        // search.
        QVERIFY(lignesErreurs.size() >= 8);

        QStringList secrets = m_f->route().tokensEmis();
        // At least two issued tokens are searched for, plus the credential itself.
        QVERIFY(secrets.size() >= 2);
        secrets << QString::fromLatin1(FixtureGenAPI::IDENTIFIANTS);
        const QString traces = QString::fromUtf8(m_f->dossier().lireTraces());
        QString journal;
        for (const EntreeJournalWeb& entree : m_f->serveur().journal())
            journal += entree.chemin + QString::fromLatin1(entree.requete) + entree.note;
        for (const QString& secret : std::as_const(secrets)) {
            QVERIFY(!traces.contains(secret));
            QVERIFY(!lignesErreurs.join(u'\n').contains(secret));
            QVERIFY(!journal.contains(secret));
        }
    }

    // A key path separates levels with '_'. Arrays are walked and each element contributes its
    // value, and valeurJson returns the first of these or empty text.
    void cheminsJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("cheminCle");
        QTest::addColumn<QStringList>("valeurs");
        QTest::addColumn<QString>("valeur");
        const QString items = QStringLiteral(R"({"items":[{"id":"A"},{"id":"B"}]})");
        QTest::newRow("items_id") << items << QStringLiteral("items_id") << QStringList{QStringLiteral("A"), QStringLiteral("B")}
                                  << QStringLiteral("A");
        QTest::newRow("tableau de nombres") << QStringLiteral(R"({"a":{"b":[1,2]}})") << QStringLiteral("a_b")
                                            << QStringList{QStringLiteral("1"), QStringLiteral("2")} << QStringLiteral("1");
        QTest::newRow("pas du JSON") << QStringLiteral("<html>Erreur</html>") << QStringLiteral("items_id") << QStringList()
                                     << QString();
        // The path splits at '_', so "access_token" reaches access.token = "y" and never the
        // top-level key "access_token".
        QTest::newRow("access_token par chemin de cles")
            << QStringLiteral(R"({"access_token":"x","access":{"token":"y"}})") << QStringLiteral("access_token")
            << QStringList{QStringLiteral("y")} << QStringLiteral("y");
        QTest::newRow("objets imbriques dans un tableau")
            << QStringLiteral(R"({"items":[{"adresse":{"voie":"X"}},{"adresse":{"voie":"Y"}}]})")
            << QStringLiteral("items_adresse_voie") << QStringList{QStringLiteral("X"), QStringLiteral("Y")} << QStringLiteral("X");
        // Numbers and booleans come back as text: 50 as "50", 1.5 as "1.5", true as "true".
        QTest::newRow("nombres et booleens")
            << QStringLiteral(R"({"items":[{"n":50},{"n":1.5},{"n":true},{"n":false}]})") << QStringLiteral("items_n")
            << QStringList{QStringLiteral("50"), QStringLiteral("1.5"), QStringLiteral("true"), QStringLiteral("false")}
            << QStringLiteral("50");
        // A JSON null is empty text.
        QTest::newRow("null") << QStringLiteral(R"({"items":[{"t":null},{"t":"B"}]})") << QStringLiteral("items_t")
                              << QStringList{QString(), QStringLiteral("B")} << QString();
        QTest::newRow("null dans un tableau") << QStringLiteral(R"({"t":[null,"B",{}]})") << QStringLiteral("t")
                                              << QStringList{QString(), QStringLiteral("B"), QString()} << QString();
        QTest::newRow("cle absente") << items << QStringLiteral("items_nom") << QStringList() << QString();
        // An object where a scalar is expected, or a scalar where the path goes deeper, gives
        // nothing.
        QTest::newRow("objet au lieu d'un scalaire") << QStringLiteral(R"({"a":{"b":1}})") << QStringLiteral("a")
                                                     << QStringList() << QString();
        QTest::newRow("scalaire sur le chemin") << QStringLiteral(R"({"a":"texte"})") << QStringLiteral("a_b")
                                                << QStringList() << QString();
        // A top-level array is walked, nested arrays too; the bare number 3 has no "id" and adds
        // nothing.
        QTest::newRow("document tableau") << QStringLiteral(R"([{"id":"A"},[{"id":"B"}],3])") << QStringLiteral("id")
                                          << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringLiteral("A");
        // "_x" starts with an empty key name, which matches the "" key.
        QTest::newRow("partie vide") << QStringLiteral(R"({"":{"x":"V"}})") << QStringLiteral("_x")
                                     << QStringList{QStringLiteral("V")} << QStringLiteral("V");
    }

    void cheminsJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, cheminCle);
        QFETCH(QStringList, valeurs);
        QFETCH(QString, valeur);
        QCOMPARE(valeursJson(json, cheminCle), valeurs);
        QCOMPARE(valeurJson(json, cheminCle), valeur);
    }

    // valeurJsonChemin takes the parent keys as a list and the last key whole, so an underscore
    // inside a key name is kept; valeurJson would split "access_token".
    void cheminExplicite()
    {
        const QString reponse = QStringLiteral(R"({"access_token":"abc","expires_in":3600})");
        QCOMPARE(valeurJsonChemin(reponse, QStringList(), QStringLiteral("access_token")), QStringLiteral("abc"));
        QCOMPARE(valeurJsonChemin(reponse, QStringList(), QStringLiteral("expires_in")), QStringLiteral("3600"));
        QCOMPARE(valeurJson(reponse, QStringLiteral("access_token")), QString());
    }
};

// Returns qExec's result; main in tst_GenAPI.cpp adds these up over the four test classes.
int testerGenAPIConnexion(int argc, char* argv[])
{
    TestGenAPIConnexion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GenAPIConnexion.moc"
