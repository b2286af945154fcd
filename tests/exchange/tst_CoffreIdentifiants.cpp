// The remembered password goes to the desktop's credential store (a real
// Secret Service: the "trousseau" test fixture starts a private one), never to
// a settings file. Keeping it in clear in the settings is a deliberate deviation
// that these tests guard against.
#include "CoffreTest.h"
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"
#include "RechercheOctets.h"

#include "exchange/CoffreIdentifiants.h"

#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>

namespace
{
// The wait of these tests, and how long the late store holds each call: well
// past the wait, so the request is given up before its answer comes.
constexpr int DELAI_COURT_MS = 200;
constexpr int RETENUE_MS = 1000;

// The late store (tools/coffre-lent) on the tests' private session bus, under
// a name of its own: the real store of that bus stays in place for the others.
class CoffreLent
{
public:
    CoffreLent()
        : m_nom(QStringLiteral("org.quorvane.CoffreLent.p%1").arg(QCoreApplication::applicationPid()))
    {
        m_processus.start(QStringLiteral(QUORVANE_COFFRE_LENT), {m_nom, QString::number(RETENUE_MS)});
        while (m_processus.waitForReadyRead(10000)) {
            m_sortie += m_processus.readAllStandardOutput();
            if (m_sortie.contains("pret\n"))
                return;
        }
    }
    ~CoffreLent()
    {
        // Its standard input closing ends it.
        m_processus.closeWriteChannel();
        if (!m_processus.waitForFinished(10000))
            m_processus.kill();
        m_processus.waitForFinished();
    }

    bool estPret() const { return m_sortie.contains("pret\n"); }
    QString nom() const { return m_nom; }
    QByteArray erreurs() { return m_processus.readAllStandardError(); }

private:
    QString m_nom;
    QProcess m_processus;
    QByteArray m_sortie;
};
} // namespace

class TestCoffreIdentifiants : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Every file under the temporary home and data folder that holds `octets`.
    QStringList fichiersContenant(const QByteArray& octets) const
    {
        return RechercheOctets::fichiersContenant({m_dossier->home(), m_dossier->chemin()}, octets);
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void allerRetour()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QUORVANE_EXIGER_COFFRE();
        const QString login = QStringLiteral("coffre.aller.retour@exemple.fr");
        QCOMPARE(CoffreIdentifiants::enregistrer(login, "s3cret-a"), CoffreIdentifiants::Reussi);
        QByteArray lu;
        QCOMPARE(CoffreIdentifiants::lire(login, lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("s3cret-a"));

        QCOMPARE(CoffreIdentifiants::enregistrer(login, "s3cret-b"), CoffreIdentifiants::Reussi);
        QCOMPARE(CoffreIdentifiants::lire(login, lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("s3cret-b"));
        QCOMPARE(fichiersContenant("s3cret-b"), QStringList());

        QCOMPARE(CoffreIdentifiants::effacer(login), CoffreIdentifiants::Reussi);
        QCOMPARE(CoffreIdentifiants::lire(login, lu), CoffreIdentifiants::Absent);
        QVERIFY(lu.isEmpty());
    }

    void loginsSepares()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QUORVANE_EXIGER_COFFRE();
        QCOMPARE(CoffreIdentifiants::enregistrer(QStringLiteral("un@exemple.fr"), "premier"),
                 CoffreIdentifiants::Reussi);
        QCOMPARE(CoffreIdentifiants::enregistrer(QStringLiteral("deux@exemple.fr"), "second"),
                 CoffreIdentifiants::Reussi);
        QByteArray lu;
        QCOMPARE(CoffreIdentifiants::lire(QStringLiteral("un@exemple.fr"), lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("premier"));
        QCOMPARE(CoffreIdentifiants::lire(QStringLiteral("trois@exemple.fr"), lu), CoffreIdentifiants::Absent);
        CoffreIdentifiants::effacer(QStringLiteral("un@exemple.fr"));
        CoffreIdentifiants::effacer(QStringLiteral("deux@exemple.fr"));
    }

    // The store answers after the wait gave up (its own prompt left open,
    // then cancelled): the given-up request lives on until that late answer,
    // which changes nothing. The next request, which the library queues behind
    // it, gets its own answer. A given-up request used to be destroyed while
    // the store still held it, and its late answer crashed the program.
    void reponseTardive_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("enregistrer") << QStringLiteral("enregistrer");
        QTest::newRow("lire") << QStringLiteral("lire");
        QTest::newRow("effacer") << QStringLiteral("effacer");
    }

    void reponseTardive()
    {
        QFETCH(QString, operation);
        const QString login = QStringLiteral("coffre.lent@exemple.fr");
        if (ProcessusEnfant::estEnfant()) {
            QString erreur;
            QByteArray lu;
            CoffreIdentifiants::setDelaiMs(DELAI_COURT_MS);
            CoffreIdentifiants::Resultat premier = CoffreIdentifiants::Reussi;
            if (operation == QStringLiteral("enregistrer"))
                premier = CoffreIdentifiants::enregistrer(login, "tardif", &erreur);
            else if (operation == QStringLiteral("lire"))
                premier = CoffreIdentifiants::lire(login, lu, &erreur);
            else
                premier = CoffreIdentifiants::effacer(login, &erreur);
            std::printf("premier=%d (%s)\n", int(premier), qPrintable(erreur));
            std::fflush(stdout);
            // Long enough for the first late answer and then its own.
            CoffreIdentifiants::setDelaiMs(CoffreIdentifiants::DELAI_MS);
            const CoffreIdentifiants::Resultat second = CoffreIdentifiants::lire(login, lu, &erreur);
            std::printf("second=%d (%s)\n", int(second), qPrintable(erreur));
            return;
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("aucun bus de session prive (scripts/trousseau-test.sh)");
        CoffreLent coffre;
        if (!coffre.estPret())
            QSKIP(qPrintable(QStringLiteral("coffre lent non demarre: ") + QString::fromLocal8Bit(coffre.erreurs())));
        // libsecret talks to the Secret Service under this name instead of the usual one.
        qputenv("SECRET_SERVICE_BUS_NAME", coffre.nom().toUtf8());
        // Freed memory is filled (by the allocator, or by the sanitizer's), so
        // that a late answer reaching a deleted request crashes every time;
        // the sanitizer then reports where.
        qputenv("MALLOC_PERTURB_", "190");
        const ResultatEnfant r =
            ProcessusEnfant::lancer(QStringLiteral("reponseTardive:") + QLatin1String(QTest::currentDataTag()), 30000,
                                    QStringLiteral("detect_leaks=0:max_free_fill_size=65536:free_fill_byte=190"));
        qunsetenv("MALLOC_PERTURB_");
        qunsetenv("SECRET_SERVICE_BUS_NAME");
        const bool normale = r.termine && r.statut == QProcess::NormalExit && r.code == 0;
        if (!normale)
            std::fprintf(stderr, "enfant: termine=%d statut=%d code=%d\n%s\n%s\n", int(r.termine), int(r.statut), r.code,
                         r.sortie.constData(), r.erreurs.constData());
        QVERIFY(normale);
        QVERIFY2(r.sortie.contains("premier=2 (le coffre de mots de passe ne repond pas)\n"), r.sortie.constData());
        // The store numbers the calls it held: the first went to the given-up
        // request, the second comes after its answer.
        QVERIFY2(r.sortie.contains("second=2 (") && r.sortie.contains("demande 2 refusee"), r.sortie.constData());
    }

    // Without a reachable store nothing is kept anywhere, in clear or not. The
    // child has a data folder of its own: it checks its files itself.
    void coffreInjoignable()
    {
        if (ProcessusEnfant::estEnfant()) {
            const CoffreIdentifiants::Resultat r
                = CoffreIdentifiants::enregistrer(QStringLiteral("sans.coffre@exemple.fr"), "jamais-en-clair");
            QByteArray lu;
            const CoffreIdentifiants::Resultat l = CoffreIdentifiants::lire(QStringLiteral("sans.coffre@exemple.fr"), lu);
            printf("enregistrer=%d lire=%d fichiers=%d\n", int(r), int(l),
                   int(fichiersContenant("jamais-en-clair").size()));
            return;
        }
        const QByteArray avant = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dossier->chemin().toUtf8() + "/aucun-bus");
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("coffreInjoignable"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", avant);
        QVERIFY(r.termine);
        QVERIFY2(r.sortie.contains("enregistrer=2 lire=2 fichiers=0"), r.sortie.constData());
    }
};

QTEST_GUILESS_MAIN(TestCoffreIdentifiants)
#include "tst_CoffreIdentifiants.moc"
