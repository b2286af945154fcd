// The operator test server itself, driven by the real client connection:
// scripted replies, the front-end role, fault switches, client certificates,
// ends of connections, and the standalone program.

#include "ChargeTest.h"
#include "EnvironnementTls.h"
#include "RoleFrontal.h"
#include "ServeurOperateurTest.h"

#include "exchange/ConnexionClient.h"
#include "exchange/Echange.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <mutex>

namespace {

const QString CLE_DEPOTS = QStringLiteral("Serveurs_Depots/Adresse_IP/");

// Discovery as a client does it: 109 with the key, one reply, then 110.
struct Decouverte
{
    // The reply's type. adresse is filled only on SC_IP_SERVEUR, and codeReponse only on other
    // replies that carry a payload.
    int type = 0;
    QString adresse;
    int codeErreur = 0;
    qint32 codeReponse = 0;  // the first qint32 of a refusal's payload
};

// The server records the client's disconnection as a second frame, 110, which roleFrontal checks.
Decouverte decouvrir(const QString& adresseServeur, const QString& cle)
{
    Decouverte resultat;
    // A project exception from connecting, exchanging or disconnecting ends the exchange. Only its
    // code is kept, and the result is returned with whatever was filled in before.
    try {
        ConnexionClient connexion;
        connexion.connecter(adresseServeur, true);
        Echange requete(CS_IP_SERVEUR, ChargeTest::chaine(cle));
        connexion.envoyer(&requete);
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        resultat.type = reponse->getType();
        // A reply without a payload leaves both the address and the code empty.
        if (reponse->getDonnees() && resultat.type == SC_IP_SERVEUR) {
            resultat.adresse = ChargeTest::lireChaine(reponse.get());
        } else if (reponse->getDonnees()) {
            QDataStream flux(reponse->getDonnees()->data());
            flux >> resultat.codeReponse;
        }
        connexion.deconnecter();
    } catch (ExceptionsQuorvane* e) {
        resultat.codeErreur = e->getCode();
        delete e;
    }
    return resultat;
}

}  // namespace

class TstServeurOperateurTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void roleFrontal();
    void reponseProgrammeePrioritaire();
    void serviceRetireOuDeplace();
    void cleInconnue();
    void panneGlobale();
    void sansGestionnaireRienEnvoye();
    void certificatClientExige();
    void journalNonConserve();
    void finsDeConnexion();
    void arretAvecConnexionOuverte();
    void demarrageImpossible();
    void programmeAutonome();

private:
    // Prepared once for all tests. Each test gets a new server and a new front-end role.
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    std::shared_ptr<RoleFrontal> m_frontal;
};

void TstServeurOperateurTest::initTestCase()
{
    QString erreur;
    QVERIFY2(m_tls.preparer(&erreur), qPrintable(erreur));
}

void TstServeurOperateurTest::cleanupTestCase()
{
    m_tls.liberer();
}

void TstServeurOperateurTest::init()
{
    m_frontal = std::make_shared<RoleFrontal>();
    // demarrerServeur returns null when the server cannot start, which QVERIFY then reports.
    m_serveur = m_tls.demarrerServeur(EnvironnementTls::CertificatServeur::Valide, m_frontal);
    QVERIFY(m_serveur);
}

void TstServeurOperateurTest::cleanup()
{
    // Resetting stops the server before the next test starts another one.
    m_serveur.reset();
}

void TstServeurOperateurTest::roleFrontal()
{
    const Decouverte decouverte = decouvrir(m_serveur->adresse(), CLE_DEPOTS);
    QCOMPARE(decouverte.codeErreur, 0);
    QCOMPARE(decouverte.type, 205);
    QCOMPARE(decouverte.adresse, m_serveur->adresse());
    // The log is written on the server side after the client has returned, so the test waits up to
    // 10 s for both frames.
    QVERIFY(m_serveur->attendreJournal(2, 10000));
    QCOMPARE(m_serveur->journal().constFirst().champs, QStringList{CLE_DEPOTS});
    QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{109, 110}));
}

void TstServeurOperateurTest::reponseProgrammeePrioritaire()
{
    // The scripted reply goes into a queue for CS_IP_SERVEUR. The next request of that type takes
    // it ahead of the role's own answer.
    m_serveur->programmerReponse(CS_IP_SERVEUR,
                                 ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR, RoleFrontal::chaine(
                                                                                              "hote.programme:7000"))));
    QCOMPARE(m_serveur->reponsesEnAttente(CS_IP_SERVEUR), 1);
    QCOMPARE(decouvrir(m_serveur->adresse(), CLE_DEPOTS).adresse, QStringLiteral("hote.programme:7000"));
    QCOMPARE(m_serveur->reponsesEnAttente(CS_IP_SERVEUR), 0);
    // Used once; the role answers again afterwards.
    QCOMPARE(decouvrir(m_serveur->adresse(), CLE_DEPOTS).adresse, m_serveur->adresse());
}

void TstServeurOperateurTest::serviceRetireOuDeplace()
{
    const QString inscriptions = QStringLiteral("Serveurs_Inscriptions/Adresse_IP/");
    m_frontal->retirerService(CLE_DEPOTS);
    m_frontal->definirAdresse(inscriptions, QStringLiteral("inscriptions.local:4433"));
    const Decouverte retire = decouvrir(m_serveur->adresse(), CLE_DEPOTS);
    // A removed service is refused with 206 and payload code 400, while the other key keeps the
    // address set for it.
    QCOMPARE(QList<qint32>({retire.type, retire.codeReponse}), QList<qint32>({206, 400}));
    QVERIFY(retire.adresse.isEmpty());
    QCOMPARE(decouvrir(m_serveur->adresse(), inscriptions).adresse, QStringLiteral("inscriptions.local:4433"));
}

// Mended fault: a key the directory does not know used to get the server's
// own address; it is refused with the front-end protocol's error code.
void TstServeurOperateurTest::cleInconnue()
{
    const Decouverte inconnue = decouvrir(m_serveur->adresse(), QStringLiteral("Serveurs_Inconnus/Adresse_IP/"));
    // An unknown key gets 10200, not the 400 a removed service gets.
    QCOMPARE(QList<qint32>({inconnue.type, inconnue.codeReponse}), QList<qint32>({206, 10200}));
    QVERIFY(inconnue.adresse.isEmpty());
    // A key a test points somewhere is known from then on.
    m_frontal->definirAdresse(QStringLiteral("Serveurs_Inconnus/Adresse_IP/"), QStringLiteral("ailleurs.local:4433"));
    QCOMPARE(decouvrir(m_serveur->adresse(), QStringLiteral("Serveurs_Inconnus/Adresse_IP/")).adresse,
             QStringLiteral("ailleurs.local:4433"));
}

void TstServeurOperateurTest::panneGlobale()
{
    m_serveur->setPanneReponses(PanneOperateur::HashFaux);
    // With the HashFaux fault, the client's own check throws, so only the error code 402 reaches
    // the result.
    QCOMPARE(decouvrir(m_serveur->adresse(), CLE_DEPOTS).codeErreur, 402);
    m_serveur->setPanneReponses(PanneOperateur::Aucune);
    QCOMPARE(decouvrir(m_serveur->adresse(), CLE_DEPOTS).type, 205);
}

void TstServeurOperateurTest::sansGestionnaireRienEnvoye()
{
    // 107 has no role and no script: the server reads on and answers the next request.
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    // 107 gets no reply, so the first reply read is the 205 for the next request.
    Echange accuse(CS_ENVELOPPE_OK, nullptr);
    connexion.envoyer(&accuse);
    Echange requete(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
    connexion.envoyer(&requete);
    std::unique_ptr<Echange> reponse(connexion.recevoir());
    QCOMPARE(reponse->getType(), 205);
    connexion.deconnecter();
    // Three frames: 107, 109 and the 110 that comes with the disconnection.
    QVERIFY(m_serveur->attendreJournal(3, 10000));
    QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{107, 109, 110}));
}

void TstServeurOperateurTest::certificatClientExige()
{
    ConfigurationServeurTest configuration = m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide);
    // A separate server that requires a client certificate signed by one of the test authorities.
    configuration.autoritesClients = m_tls.autoritesClients();
    configuration.exigerCertificatClient = true;
    ServeurOperateurTest serveur(configuration);
    serveur.ajouterRole(std::make_shared<RoleFrontal>());
    QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));

    QCOMPARE(decouvrir(serveur.adresse(), CLE_DEPOTS).type, 205);
    QVERIFY(serveur.attendreJournal(1, 10000));
    // The log records the subject of the client certificate the client presented.
    QVERIFY2(serveur.journal().constFirst().certificatClient.contains(QLatin1String("CN=")),
             qPrintable(serveur.journal().constFirst().certificatClient));
}

void TstServeurOperateurTest::journalNonConserve()
{
    ConfigurationServeurTest configuration = m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide);
    // With the log turned off, frames still reach the observer but the server's journal stays
    // empty.
    configuration.conserverJournal = false;
    ServeurOperateurTest serveur(configuration);
    serveur.ajouterRole(std::make_shared<RoleFrontal>());
    std::mutex mutex;
    QList<TrameJournalisee> vues;
    // Guarded by the same mutex the test takes before reading vues, since the observer is called
    // from the server while the test waits.
    serveur.setObservateur([&](const TrameJournalisee& trame) {
        std::lock_guard verrou(mutex);
        vues << trame;
    });
    QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));

    QCOMPARE(decouvrir(serveur.adresse(), CLE_DEPOTS).type, 205);
    // Waiting for the connection to end makes sure the 110 frame has been observed as well.
    QTRY_COMPARE(serveur.connexionsTerminees(), 1);
    std::lock_guard verrou(mutex);
    QCOMPARE(vues.size(), 2);
    QCOMPARE(vues.at(0).rang, 1);
    QCOMPARE(vues.at(1).rang, 2);
    QCOMPARE(vues.at(0).champs, QStringList{CLE_DEPOTS});
    // The payload is in the frame once; the raw bytes stop at the digest.
    QCOMPARE(vues.at(0).octetsBruts.size(), 72);
    QCOMPARE(vues.at(0).octetsBruts.mid(8), TrameOperateur::hacher(vues.at(0).charge));
    QVERIFY(serveur.journal().isEmpty());
}

void TstServeurOperateurTest::finsDeConnexion()
{
    {
        // Dropped without 110 and without a TLS close alert.
        Connexion_base canal;
        canal.connecter(m_serveur->adresse(), true);
        QTRY_COMPARE(m_serveur->poigneesDeMainReussies(), 1);
        canal.deconnecter();
    }
    QTRY_COMPARE(m_serveur->connexionsTerminees(), 1);
    // A connection that carried no frame leaves nothing in the log.
    QVERIFY(m_serveur->journal().isEmpty());

    // The server still serves afterwards.
    QCOMPARE(decouvrir(m_serveur->adresse(), CLE_DEPOTS).type, 205);
    QTRY_COMPARE(m_serveur->connexionsTerminees(), 2);
}

void TstServeurOperateurTest::arretAvecConnexionOuverte()
{
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    QTRY_COMPARE(m_serveur->poigneesDeMainReussies(), 1);
    QElapsedTimer chrono;
    chrono.start();
    // Stopping with a client still connected must return within 5 s and still count that
    // connection as ended.
    m_serveur->arreter();
    QVERIFY(chrono.elapsed() < 5000);
    QVERIFY(!m_serveur->estDemarre());
    QCOMPARE(m_serveur->connexionsTerminees(), 1);
}

void TstServeurOperateurTest::demarrageImpossible()
{
    ConfigurationServeurTest configuration = m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide);
    // A key file that does not exist: the start error must name it.
    configuration.cle = m_tls.dossier().fichier(QStringLiteral("absente.key"));
    ServeurOperateurTest serveur(configuration);
    QVERIFY(!serveur.demarrer());
    QVERIFY(serveur.erreur().contains(QLatin1String("absente.key")));

    ServeurOperateurTest occupe(m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide));
    // The port already used by m_serveur cannot be bound a second time.
    QVERIFY(!occupe.demarrer(m_serveur->port()));
    QVERIFY(!occupe.erreur().isEmpty());
}

void TstServeurOperateurTest::programmeAutonome()
{
    const ConfigurationServeurTest configuration =
        m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide);
    QProcess programme;
    // The standalone program is found in the build directory given by QUORVANE_BUILD_DIR. Port 0
    // lets the system choose the port.
    programme.setProgram(QString::fromLocal8Bit(qgetenv("QUORVANE_BUILD_DIR")) + "/bin/operateur-test-serveur");
    programme.setArguments({QStringLiteral("--certificat"), configuration.certificat, QStringLiteral("--cle"),
                            configuration.cle, QStringLiteral("--port"), QStringLiteral("0")});
    programme.start();
    QVERIFY(programme.waitForStarted());
    QTRY_VERIFY(programme.canReadLine());
    const QString ligne = QString::fromLocal8Bit(programme.readLine()).trimmed();
    const QRegularExpressionMatch ecoute =
        QRegularExpression(QStringLiteral("a l'ecoute sur (127\\.0\\.0\\.1:\\d+)$")).match(ligne);
    QVERIFY2(ecoute.hasMatch(), qPrintable(ligne));

    const Decouverte decouverte = decouvrir(ecoute.captured(1), CLE_DEPOTS);
    QCOMPARE(decouverte.type, 205);
    QCOMPARE(decouverte.adresse, ecoute.captured(1));
    QTRY_VERIFY(programme.canReadLine());
    // The program prints one line per frame received, with its number and name.
    QVERIFY(programme.readLine().contains("type 109 CS_IP_SERVEUR"));

    // Stopping the program must still give a normal exit with code 0.
    programme.terminate();
    QVERIFY(programme.waitForFinished(10000));
    QCOMPARE(programme.exitStatus(), QProcess::NormalExit);
    QCOMPARE(programme.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstServeurOperateurTest)
#include "tst_ServeurOperateurTest.moc"
