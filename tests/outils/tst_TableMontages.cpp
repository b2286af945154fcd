// The system's mount table read as the programs read it, through a table of
// the test's own (fstab's form, as /etc/fstab holds it) and the mounts the
// kernel lists for real: which mount point a folder lies beneath, and whether
// anything is mounted there now.
#include "DossierDonneesTest.h"

#include "outils/DossierEtabli.h"
#include "outils/TableMontages.h"

#include <QDir>
#include <QTest>

#include <memory>

class TestTableMontages : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void initTestCase() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { qunsetenv("QUORVANE_TABLE_MONTAGES"); }

    // Each row: the table's lines ("%T" the test's folder), the folder asked,
    // and the mount point found missing ("" for none).
    void pointNonMonte_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<QString>("attendu");
        const QString cle = QStringLiteral("UUID=1234-ABCD %T/cle vfat noauto,user 0 0\n");
        QTest::newRow("sous un point non monte") << cle << "%T/cle/Quorvane/reglages" << "%T/cle";
        QTest::newRow("le point lui-meme") << cle << "%T/cle" << "%T/cle";
        QTest::newRow("a cote du point") << cle << "%T/cle-bis/Quorvane" << "";
        QTest::newRow("au-dessus du point") << cle << "%T" << "";
        QTest::newRow("lignes de commentaire et d'echange ignorees")
            << QStringLiteral("# %T/cle\n/dev/sda2 none swap sw 0 0\n\n") << "%T/cle/x" << "";
        QTest::newRow("espace echappe") << QStringLiteral("LABEL=CLE %T/ma\\040cle ext4 defaults 0 2\n")
                                        << "%T/ma cle/Quorvane" << "%T/ma cle";
        QTest::newRow("la racine ne compte pas") << QStringLiteral("/dev/sda1 / ext4 defaults 0 1\n")
                                                 << "%T/x" << "";
        // Mounted for real on this system: nothing missing there.
        QTest::newRow("point monte") << QStringLiteral("proc /proc proc defaults 0 0\n") << "/proc/absent" << "";
        // The deepest point named decides.
        QTest::newRow("point monte sous un point non monte")
            << QStringLiteral("devtmpfs /dev devtmpfs defaults 0 0\n/dev/sdz1 /dev/absent-du-test ext4 noauto 0 2\n")
            << "/dev/absent-du-test/Quorvane" << "/dev/absent-du-test";
    }
    void pointNonMonte()
    {
        QFETCH(QString, table);
        QFETCH(QString, chemin);
        QFETCH(QString, attendu);
        const QString racine = QDir::cleanPath(m_dossier->chemin());
        m_dossier->ecrireFichier(QStringLiteral("fstab"), table.replace(QStringLiteral("%T"), racine).toUtf8());
        qputenv("QUORVANE_TABLE_MONTAGES", QFile::encodeName(m_dossier->fichier(QStringLiteral("fstab"))));
        QCOMPARE(TableMontages::pointNonMonte(chemin.replace(QStringLiteral("%T"), racine)),
                 attendu.replace(QStringLiteral("%T"), racine));
    }

    // A folder not there yet beneath a missing disk's mount point is not made
    // there: its disk is told gone (a mended fault: made beneath the mount
    // point, where it hid once the disk was back).
    void dossierSousUnDisqueManquant()
    {
        const QString point = m_dossier->fichier(QStringLiteral("cle-manquante"));
        QVERIFY(QDir().mkpath(point));
        m_dossier->ecrireFichier(QStringLiteral("fstab-cle"),
                                 QStringLiteral("UUID=1234-ABCD %1 vfat noauto,user 0 0\n").arg(point).toUtf8());
        const QString dossier = point + QStringLiteral("/Quorvane");
        DossierEtabli sansTable = DossierEtabli::relever(dossier);
        QVERIFY(!sansTable.estDisqueParti());
        QVERIFY(sansTable.regarder());
        qputenv("QUORVANE_TABLE_MONTAGES", QFile::encodeName(m_dossier->fichier(QStringLiteral("fstab-cle"))));
        DossierEtabli etabli = DossierEtabli::relever(dossier);
        QVERIFY(etabli.estDisqueParti());
        QVERIFY(!etabli.regarder());
        QVERIFY(!QFileInfo::exists(dossier));
    }
};

QTEST_GUILESS_MAIN(TestTableMontages)
#include "tst_TableMontages.moc"
