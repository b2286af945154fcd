// A deposit recorded before it leaves, against the sandbox operator on
// loopback (real TLS, real frames): a sending killed at any moment, and every
// route that reads, rebuilds, copies or sends a letter again, never deposit a
// letter the operator may hold without the user's confirmed choice, and a
// letter surely deposited is no letter to send.
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "JournalOperateur.h"
#include "OperateurConnecte.h"
#include "ProcessusEnfant.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>

#include <sys/resource.h>

namespace
{
constexpr int SANS_SIGNATURE = -1;

Destinataire destinataire()
{
    Destinataire d;
    d.setCivilite(2);
    d.setNom(QStringLiteral("Martin"));
    d.setPrenom(QStringLiteral("Éloïse"));
    d.setCp(QStringLiteral("75011"));
    d.setCommune(QStringLiteral("Paris"));
    d.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    d.setEmail(QStringLiteral("destinataire@exemple.fr"));
    return d;
}

// Letter n of a test: the same bytes in every process that makes it.
Operation* preparer(Session& session, int n, int nature = Enveloppe::LETTRE)
{
    const Fichier courrier(QStringLiteral("lettre-%1.pdf").arg(n), QByteArray("%PDF-1.4 lettre ") + QByteArray::number(n));
    QDateTime limite;
    if (nature == Enveloppe::LETTRE_T_RETOUR)
        limite = QDateTime(QDate(2030, 1, 1), QTime(12, 0));
    return session.ajouterPreparationDocument(Enveloppe::SIMPLE, nature, destinataire(), courrier, {}, MetaDonnees(), 0,
                                              InfosCourrierHybride(), -1, limite, Enveloppe::SIMPLE);
}

QList<int> etats(Session& session)
{
    QList<int> liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << int(session.getPreparations()->getOperation(i)->getProgression());
    return liste;
}

QList<bool> incertaines(Session& session)
{
    QList<bool> liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << session.getPreparations()->getOperation(i)->estIssueInconnue();
    return liste;
}

// "Signer et envoyer" with nothing selected, as the button does.
void envoyer(Session& session)
{
    session.setSelection(nullptr);
    session.setMethodeSignature(SANS_SIGNATURE);
    session.lancerSignatureEtEnvoi(QString(), nullptr);
    QVERIFY(session.wait(60000));
}

int framesDeType(const QList<TrameJournalisee>& journal, qint32 type)
{
    return int(std::count_if(journal.cbegin(), journal.cend(), [type](const TrameJournalisee& t) { return t.type == type; }));
}
} // namespace

using Route = std::function<void(class TestSessionRegistre&)>;
Q_DECLARE_METATYPE(Route)

class TestSessionRegistre : public QObject, public OperateurConnecte
{
    Q_OBJECT

public:
    std::unique_ptr<Session> m_session;
    QString m_sauvegarde;
    int m_numero = 0;

    std::unique_ptr<Session> ouvrirSession(const QString& sauvegarde, bool isolee = false)
    {
        auto session = sessionAbonne(EXPEDITEUR, isolee);
        session->setSauverPreparations(true);
        // The login read the stores of the folder the settings name; a
        // folder of the test's own is read here.
        if (QFileInfo(session->getEmplacementSauvegarde()).absoluteFilePath() != QFileInfo(sauvegarde).absoluteFilePath()) {
            session->setEmplacementSauvegarde(sauvegarde);
            session->getPreparations()->vider();
            if (!isolee)
                session->chargerFichiers();
        }
        return session;
    }

    // The deposit frames the operator received whole.
    int depots() const { return framesDeType(m_serveur->journal(), 105); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                            CONFIGURATION_SYSTEME);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QVERIFY(demarrerOperateur(expediteurEtDestinataire(1000)));
        m_sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(++m_numero));
        m_session = ouvrirSession(m_sauvegarde);
    }

    void cleanup()
    {
        m_session.reset();
        arreterOperateur();
    }

    // Five letters saved, then sent by a program of its own (the child) that
    // is killed (SIGKILL) after the sending, after a sending whose second
    // reply was lost, or while the operator holds its reply to the third
    // letter. The next login lists as sent those the operator took, as of
    // unknown outcome the one it may hold, and "Signer et envoyer" with
    // nothing selected then deposits only the letters never deposited.
    void sessionTuee_data()
    {
        QTest::addColumn<int>("cas");
        QTest::addColumn<int>("deposeesAuKill");
        QTest::addColumn<QList<int>>("etatsRelus");
        QTest::addColumn<QList<bool>>("incertainesRelues");
        QTest::newRow("apres l'envoi") << 0 << 5 << QList<int>{-98, -98, -98, -98, -98}
                                       << QList<bool>{false, false, false, false, false};
        QTest::newRow("apres une reponse perdue") << 1 << 5 << QList<int>{-98, -99, -98, -98, -98}
                                                  << QList<bool>{false, true, false, false, false};
        QTest::newRow("pendant l'envoi, reponse retenue") << 2 << 3 << QList<int>{-98, -98, -99, -100, -100}
                                                          << QList<bool>{false, false, true, false, false};
        // Each row ends with every letter deposited once: the one of unknown
        // outcome too, the operator took it before its reply was lost.
    }

    void sessionTuee()
    {
        if (ProcessusEnfant::estEnfant()) {
            // The child: its own data folder, the parent's operator, user
            // (whose settings folder holds the record of the deposits) and
            // save folder: another program of the same user.
            m_dossier->partagerUtilisateur(qEnvironmentVariable("QV_HOME"));
            JournalOperateur::declarerFrontaux(*m_dossier, {qEnvironmentVariable("QV_OPERATEUR")});
            std::unique_ptr<Session> session = ouvrirSession(qEnvironmentVariable("QV_SAUVEGARDE"));
            for (int i = 0; i < 5; ++i)
                preparer(*session, i);
            session->sauverPreparations();
            session->setMethodeSignature(SANS_SIGNATURE);
            session->lancerSignatureEtEnvoi(QString(), nullptr);
            session->wait();
            std::printf("\nENVOI-TERMINE\n");
            std::fflush(stdout);
            ProcessusEnfant::attendreSaFin();
        }
        QFETCH(int, cas);
        QFETCH(int, deposeesAuKill);
        QFETCH(QList<int>, etatsRelus);
        QFETCH(QList<bool>, incertainesRelues);

        std::promise<void> liberation;
        const std::shared_future<void> libere = liberation.get_future().share();
        const auto liberer = qScopeGuard([&liberation]() { liberation.set_value(); });
        if (cas == 1) {
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
        } else if (cas == 2) {
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(3)));
            retenue.avantEnvoi = [libere]() { libere.wait(); };
            m_serveur->programmerReponse(105, retenue);
        }

        QProcess enfant;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_ENFANT"), QStringLiteral("1"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QV_OPERATEUR"), m_serveur->adresse());
        env.insert(QStringLiteral("QV_SAUVEGARDE"), m_sauvegarde);
        env.insert(QStringLiteral("QV_HOME"), m_dossier->home());
        enfant.setProcessEnvironment(env);
        enfant.setChildProcessModifier([] {
            struct rlimit sansCore = {0, 0};
            setrlimit(RLIMIT_CORE, &sansCore);
        });
        enfant.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("sessionTuee:") + QString::fromLatin1(QTest::currentDataTag()),
                      QStringLiteral("-nocrashhandler")});
        QVERIFY(enfant.waitForStarted());
        const auto tuer = qScopeGuard([&enfant]() {
            if (enfant.state() != QProcess::NotRunning) {
                ::kill(pid_t(enfant.processId()), SIGKILL);
                enfant.waitForFinished();
            }
        });
        QByteArray sortie;
        if (cas == 2)
            QTRY_COMPARE_WITH_TIMEOUT(depots(), 3, 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT((sortie += enfant.readAllStandardOutput()).contains("\nENVOI-TERMINE\n")
                                         || enfant.state() != QProcess::Running,
                                     60000);
        QCOMPARE(::kill(pid_t(enfant.processId()), SIGKILL), 0);
        QVERIFY(enfant.waitForFinished());
        QCOMPARE(enfant.exitStatus(), QProcess::CrashExit);
        QCOMPARE(depots(), deposeesAuKill);

        // The next login, on the same save folder.
        m_session.reset();
        m_session = ouvrirSession(m_sauvegarde);
        QCOMPARE(etats(*m_session), etatsRelus);
        QCOMPARE(incertaines(*m_session), incertainesRelues);
        envoyer(*m_session);
        QCOMPARE(depots(), 5);
    }

    // Every route that reads, rebuilds or copies a letter of unknown outcome
    // keeps it so: "Signer et envoyer" with nothing selected after it
    // deposits nothing more. (The automation's, which knows its letter by its
    // input: tst_ATrelOperateur.)
    void routes_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("nature");
        // A shared folder's file read by another program, with a save folder
        // (and journal) of its own: the file itself says so.
        QTest::newRow("Synchroniser les preparations") << Route([](TestSessionRegistre& t) {
            const QString partage = t.m_dossier->fichier(QStringLiteral("partage-%1").arg(t.m_numero));
            t.m_session->setEmplacementPartage(partage);
            t.m_session->synchroniserPreparationsPartagees();
            QCOMPARE(incertaines(*t.m_session), QList<bool>{true});
            t.m_session.reset();
            t.m_session = t.ouvrirSession(t.m_dossier->fichier(QStringLiteral("autre-%1").arg(t.m_numero)));
            t.m_session->setEmplacementPartage(partage);
            t.m_session->synchroniserPreparationsPartagees();
        }) << int(Enveloppe::LETTRE);
        QTest::newRow("Modifier puis Terminer") << Route([](TestSessionRegistre& t) {
            Operation* ancienne = t.m_session->getPreparations()->getOperation(0);
            const QString chemin = t.m_dossier->fichier(QStringLiteral("lettre-0.pdf"));
            t.m_session->remplacerPreparation(ancienne, Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(), chemin,
                                              {}, MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                              Enveloppe::SIMPLE);
        }) << int(Enveloppe::LETTRE);
        QTest::newRow("marque endommagee") << Route([](TestSessionRegistre& t) {
            t.m_session->sauvegarder();
            t.m_session.reset();
            QFile fichier(t.m_sauvegarde + QStringLiteral("/preparations.dat"));
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            // The mark's last row, 0, made 7: past the file's one envelope.
            QVERIFY(fichier.seek(fichier.size() - 1));
            fichier.write("\x07");
            fichier.close();
            t.m_session = t.ouvrirSession(t.m_sauvegarde);
        }) << int(Enveloppe::LETTRE);
        QTest::newRow("retour prepaye") << Route([](TestSessionRegistre& t) {
            t.m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        }) << int(Enveloppe::LETTRE_T_RETOUR);
    }

    void routes()
    {
        QFETCH(Route, route);
        QFETCH(int, nature);
        const bool prepaye = nature == Enveloppe::LETTRE_T_RETOUR;
        const qint32 type = prepaye ? 115 : 105;
        m_dossier->ecrireFichier(QStringLiteral("lettre-0.pdf"), QByteArray("%PDF-1.4 lettre 0"));
        // A letter made from files (as a composition window makes it), whose
        // reply is lost.
        m_serveur->programmerReponse(type, ReponseProgrammee::perdueApresTraitement());
        if (prepaye) {
            preparer(*m_session, 0, nature);
            m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        } else {
            m_session->ajouterPreparationFichiers(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(),
                                                  m_dossier->fichier(QStringLiteral("lettre-0.pdf")), {},
                                                  MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                                  Enveloppe::SIMPLE);
            envoyer(*m_session);
        }
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        QTRY_COMPARE(framesDeType(m_serveur->journal(), type), 1);

        route(*this);
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        if (prepaye)
            m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        else
            envoyer(*m_session);
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        QCOMPARE(framesDeType(m_serveur->journal(), type), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionRegistre)
#include "tst_SessionRegistre.moc"
