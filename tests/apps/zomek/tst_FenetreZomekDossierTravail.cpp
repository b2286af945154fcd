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
    const DossierTravail::Emplacements emplacements = DossierTravail::preparer(QString());
    QCOMPARE(emplacements.racine, defaut);
    QCOMPARE(emplacements.courriers, defaut + QStringLiteral("/courriers"));
    QCOMPARE(emplacements.images, defaut + QStringLiteral("/images"));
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
    const QString dossier = DossierTravail::preparer(QString()).racine;
    QVERIFY(dossier != defaut);
    QCOMPARE(droitsDossier(dossier), 0700);
    QVERIFY(QDir(cible).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QFile::remove(defaut);
    QDir(dossier).removeRecursively();
}

// The folder a setting names: the sub-folders the program makes are its
// own and emptied of their files, and taken again by the next session.
void TestFenetreZomek::dossierTravailRegle()
{
    const QString regle = dossierTest(QStringLiteral("regle"));
    const DossierTravail::Emplacements emplacements = DossierTravail::preparer(regle);
    QCOMPARE(emplacements.racine, regle);
    QCOMPARE(emplacements.courriers, regle + QStringLiteral("/courriers"));
    QCOMPARE(emplacements.images, regle + QStringLiteral("/images"));
    for (const QString& nom : {QStringLiteral("/courriers"), QStringLiteral("/images")}) {
        QVERIFY(DossierTravail::estAuProgramme(regle + nom));
        QCOMPARE(droitsDossier(regle + nom), 0700);
    }
    F::ecrire(regle + QStringLiteral("/images/image_1.dump"), "i");
    QVERIFY(QDir().mkpath(regle + QStringLiteral("/images/sous")));
    DossierTravail::vider(regle + QStringLiteral("/images"));
    QVERIFY(!QFileInfo::exists(regle + QStringLiteral("/images/image_1.dump")));
    QVERIFY(QFileInfo(regle + QStringLiteral("/images/sous")).isDir());
    QVERIFY(DossierTravail::estAuProgramme(regle + QStringLiteral("/images")));
    const DossierTravail::Emplacements ensuite = DossierTravail::preparer(regle);
    QCOMPARE(ensuite.courriers, emplacements.courriers);
    QCOMPARE(ensuite.images, emplacements.images);
}

// A "courriers" or "images" of the user's in the folder the setting names
// (empty when the program starts, a link there to a folder, even one the
// program marked, or a file): never taken for the program's. The program
// uses a folder of its own beside it, the next free numbered name, says so
// in the trace, writes there and cleans there; the user's place, and what a
// link names, stay byte for byte as they were (a mended fault: the letters
// went into the user's folder, through the link, and were never removed).
void TestFenetreZomek::dossierTravailRegleDejaLa_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("forme");
    for (const QString& nom : {QStringLiteral("courriers"), QStringLiteral("images")}) {
        for (const QString& forme : {QStringLiteral("dossier vide"), QStringLiteral("lien vers un dossier vide"),
                                     QStringLiteral("lien vers un dossier marque"), QStringLiteral("fichier")})
            QTest::newRow(qPrintable(nom + u' ' + forme)) << nom << forme;
    }
}

void TestFenetreZomek::dossierTravailRegleDejaLa()
{
    QFETCH(QString, nom);
    QFETCH(QString, forme);
    const QString regle = dossierTest(QStringLiteral("regle-deja-la"));
    const QString place = regle + QLatin1Char('/') + nom;
    const QString autre = nom == QStringLiteral("courriers") ? QStringLiteral("images") : QStringLiteral("courriers");
    const QString cible = dossierTest(QStringLiteral("ailleurs-") + nom);
    if (forme == QStringLiteral("dossier vide")) {
        QVERIFY(QDir().mkpath(place));
    } else if (forme == QStringLiteral("fichier")) {
        F::ecrire(place, "un fichier de l'utilisateur");
    } else {
        if (forme.endsWith(QStringLiteral("marque")))
            F::ecrire(cible + QLatin1Char('/') + DossierTravail::MARQUE, "marque");
        QVERIFY(QFile::link(cible, place));
    }
    // A numbered name already taken by the user is passed over too.
    F::ecrire(regle + QStringLiteral("/0") + nom, "pris");
    const QStringList avant = photographierDossier(regle);
    const QStringList cibleAvant = photographierDossier(cible);
    nouvellesTraces(*m_dossier);

    const DossierTravail::Emplacements emplacements = DossierTravail::preparer(regle);
    const QString propre = regle + QStringLiteral("/1") + nom;
    QCOMPARE(nom == QStringLiteral("courriers") ? emplacements.courriers : emplacements.images, propre);
    QCOMPARE(nom == QStringLiteral("courriers") ? emplacements.images : emplacements.courriers,
             regle + QLatin1Char('/') + autre);
    QVERIFY(DossierTravail::estAuProgramme(propre));
    QCOMPARE(droitsDossier(propre), 0700);
    QVERIFY(!DossierTravail::estAuProgramme(place));
    QVERIFY(nouvellesTraces(*m_dossier).contains(QStringLiteral("dossier non créé par le programme, non utilisé : ")
                                                 + place + QStringLiteral(" ; dossier du programme : ") + propre));

    // The session's letters or images, and its clean-up.
    F::ecrire(propre + QStringLiteral("/lettre-0001.pdf"), "%PDF lettre");
    DossierTravail::vider(place);
    DossierTravail::vider(propre);
    QCOMPARE(QDir(propre).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{DossierTravail::MARQUE});
    // What the program made: its numbered folder and the other sub-folder.
    QStringList apres = photographierDossier(regle);
    apres.removeIf([&](const QString& ligne) {
        return ligne.startsWith(QStringLiteral("1") + nom) || ligne.startsWith(autre + QStringLiteral(" :"))
            || ligne.startsWith(autre + QLatin1Char('/'));
    });
    QCOMPARE(apres, avant);
    QCOMPARE(photographierDossier(cible), cibleAvant);

    // The next session takes its own folder again.
    const DossierTravail::Emplacements ensuite = DossierTravail::preparer(regle);
    QCOMPARE(nom == QStringLiteral("courriers") ? ensuite.courriers : ensuite.images, propre);
}
