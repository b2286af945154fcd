// The working folder: the one the setting names or the user's own, its
// clean-ups, and the folders of the user's that the program never takes over.
#include "tst_FenetreZomek.h"

// The temporary folder's clean-up never empties the root, home or an
// ancestor of home, whatever the setting names.
void TestFenetreZomek::dossierNettoyable_data()
{
    QTest::addColumn<QString>("dossier");
    QTest::addColumn<bool>("nettoyable");
    QTest::newRow("racine") << QStringLiteral("/") << false;
    QTest::newRow("home") << QDir::homePath() << false;
    QTest::newRow("home avec ..") << QDir::homePath() + QStringLiteral("/temporaire/..") << false;
    QTest::newRow("parent de home") << QFileInfo(QDir::homePath()).absolutePath() << false;
    QTest::newRow("sous-dossier") << QDir::homePath() + QStringLiteral("/temporaire") << true;
    QTest::newRow("absent") << QStringLiteral("/nulle/part") << false;
}

void TestFenetreZomek::dossierNettoyable()
{
    QFETCH(QString, dossier);
    QFETCH(bool, nettoyable);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/temporaire"));
    QCOMPARE(Fenetre::estDossierNettoyable(dossier), nettoyable);
}

// --- The working folder -------------------------------------------------------

// Without a setting, the user's own folder, private with its sub-folders,
// which are marked as the program's; one found open to others is closed.
void TestFenetreZomek::dossierTravailParDefaut_data()
{
    QTest::addColumn<bool>("existantOuvert");
    QTest::newRow("absent") << false;
    QTest::newRow("existant, ouvert à tous") << true;
}

void TestFenetreZomek::dossierTravailParDefaut()
{
    QFETCH(bool, existantOuvert);
    const QString defaut = DossierTravail::emplacementParDefaut();
    QDir(defaut).removeRecursively();
    if (existantOuvert) {
        QVERIFY(QDir().mkpath(defaut));
        QVERIFY(QFile::setPermissions(defaut, QFile::permissions(defaut) | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther | QFileDevice::WriteOther));
    }
    QCOMPARE(DossierTravail::preparer(QString()), defaut);
    QVERIFY(defaut.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    for (const QString& chemin : {defaut, defaut + QStringLiteral("/courriers"), defaut + QStringLiteral("/images")})
        QCOMPARE(droitsDossier(chemin), 0700);
    QVERIFY(DossierTravail::estAuProgramme(defaut + QStringLiteral("/courriers")));
    QVERIFY(DossierTravail::estAuProgramme(defaut + QStringLiteral("/images")));
    QDir(defaut).removeRecursively();
}

// A link in the user's own folder's place is never followed: a private
// folder of a random name stands in, and the link's target stays empty.
void TestFenetreZomek::dossierTravailParDefautLien()
{
    const QString defaut = DossierTravail::emplacementParDefaut();
    QDir(defaut).removeRecursively();
    const QString cible = dossierTest(QStringLiteral("cible-lien"));
    QVERIFY(QDir().mkpath(QFileInfo(defaut).absolutePath()));
    QVERIFY(QFile::link(cible, defaut));
    const QString dossier = DossierTravail::preparer(QString());
    QVERIFY(dossier != defaut);
    QCOMPARE(droitsDossier(dossier), 0700);
    QVERIFY(QDir(cible).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QFile::remove(defaut);
    QDir(dossier).removeRecursively();
}

// The folder a setting names: the sub-folders the program makes are its
// own and emptied of their files; a "courriers" of the user's, with its
// files, is used but never emptied.
void TestFenetreZomek::dossierTravailRegle()
{
    const QString regle = dossierTest(QStringLiteral("regle"));
    F::ecrire(regle + QStringLiteral("/courriers/a-moi.pdf"), "a moi");
    QCOMPARE(DossierTravail::preparer(regle), regle);
    QVERIFY(!DossierTravail::estAuProgramme(regle + QStringLiteral("/courriers")));
    QVERIFY(DossierTravail::estAuProgramme(regle + QStringLiteral("/images")));
    QCOMPARE(droitsDossier(regle + QStringLiteral("/images")), 0700);
    F::ecrire(regle + QStringLiteral("/images/image_1.dump"), "i");
    QVERIFY(QDir().mkpath(regle + QStringLiteral("/images/sous")));
    DossierTravail::vider(regle + QStringLiteral("/courriers"));
    DossierTravail::vider(regle + QStringLiteral("/images"));
    QVERIFY(QFileInfo::exists(regle + QStringLiteral("/courriers/a-moi.pdf")));
    QVERIFY(!QFileInfo::exists(regle + QStringLiteral("/images/image_1.dump")));
    QVERIFY(QFileInfo(regle + QStringLiteral("/images/sous")).isDir());
    QVERIFY(DossierTravail::estAuProgramme(regle + QStringLiteral("/images")));
}

// A "courriers" or "images" of the user's in the folder the setting names,
// empty when the program starts, or a link there to a folder (even one the
// program marked): never taken for the program's, so the files the user
// puts there later survive every clean-up (a mended fault: an empty one
// was marked and later emptied).
void TestFenetreZomek::dossierTravailRegleDejaLa_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("forme");
    for (const QString& nom : {QStringLiteral("courriers"), QStringLiteral("images")}) {
        QTest::newRow(qPrintable(nom + QStringLiteral(" vide"))) << nom << QStringLiteral("vide");
        QTest::newRow(qPrintable(nom + QStringLiteral(" lien vers un dossier vide"))) << nom << QStringLiteral("lien");
        QTest::newRow(qPrintable(nom + QStringLiteral(" lien vers un dossier marque"))) << nom
                                                                                         << QStringLiteral("lien marque");
    }
}

void TestFenetreZomek::dossierTravailRegleDejaLa()
{
    QFETCH(QString, nom);
    QFETCH(QString, forme);
    const QString regle = dossierTest(QStringLiteral("regle-deja-la"));
    const QString sousDossier = regle + QLatin1Char('/') + nom;
    QString contenu = sousDossier;
    if (forme == QStringLiteral("vide")) {
        QVERIFY(QDir().mkpath(sousDossier));
    } else {
        contenu = dossierTest(QStringLiteral("ailleurs-") + nom);
        QVERIFY(QDir().mkpath(contenu));
        if (forme == QStringLiteral("lien marque"))
            F::ecrire(contenu + QLatin1Char('/') + DossierTravail::MARQUE, "marque");
        QVERIFY(QDir().mkpath(regle));
        QVERIFY(QFile::link(contenu, sousDossier));
    }
    QCOMPARE(DossierTravail::preparer(regle), regle);
    QVERIFY(!DossierTravail::estAuProgramme(sousDossier));
    if (forme != QStringLiteral("lien marque"))
        QVERIFY(!QFileInfo::exists(contenu + QLatin1Char('/') + DossierTravail::MARQUE));
    F::ecrire(contenu + QStringLiteral("/a-moi.pdf"), "a moi");
    DossierTravail::vider(sousDossier);
    QCOMPARE(F::lire(contenu + QStringLiteral("/a-moi.pdf")), QByteArray("a moi"));
}
