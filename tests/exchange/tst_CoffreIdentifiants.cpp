// The remembered password goes to the desktop's credential store (a real
// Secret Service: the "trousseau" test fixture starts a private one), never to
// a settings file. Keeping it in clear in the settings is a deliberate deviation
// that these tests guard against.
#include "CoffreTest.h"
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"
#include "RechercheOctets.h"

#include "exchange/CoffreIdentifiants.h"

#include <QTest>

#include <memory>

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
