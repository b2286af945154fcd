// Smoke test of the core tools together: the fixture, the trace, the store
// and a coded exception reading its message from the installed messages file.
#include "DossierDonneesTest.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QTest>

#include <memory>

class TestFondation : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // Each test gets a new DossierDonneesTest, and cleanup destroys it, so every test runs in a
    // data folder of its own and nothing written by one test is seen by another.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void ensemble()
    {
        QVERIFY(m_dossier->estValide());
        // The fixture is expected to have made its folder the current directory, since the other
        // tools resolve their files against it.
        QCOMPARE(QDir::currentPath(), m_dossier->chemin());
        QVERIFY(Trace::estActive());

        // The subscriber is set before the subscriber-scoped parameter is written, and the store's
        // subscriber path must lie under the fixture's home, so no real user settings are touched.
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean.dupont@exemple.fr"));
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_NOM_COMPLET, QStringLiteral("Jean Dupont"),
                                            CONFIGURATION_ABONNE);
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE),
                 QStringLiteral("Jean Dupont"));
        QVERIFY(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE).startsWith(m_dossier->home()));

        // With FICHIER_ABSENT, the exception's single parameter is put into the message text read
        // from the installed messages file.
        std::unique_ptr<ExceptionsQuorvane> e(new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT,
                                                                      QStringList{QStringLiteral("/x/y.dat")}));
        QCOMPARE(e->getMessageTexte(), QStringLiteral("Le fichier suivant est introuvable : /x/y.dat"));
        // Building the exception must also write its marker line to the trace that the fixture
        // reads back.
        QVERIFY(m_dossier->lireTraces().contains(" > ExceptionsQuorvane 300 <"));
    }
};

QTEST_GUILESS_MAIN(TestFondation)
#include "tst_Fondation.moc"
