// The working folder: the one the setting names or the user's own, its
// clean-ups, and the folders of the user's that the program never takes over.
#include "tst_FenetreZomek.h"

#include "LimiteTailleFichiers.h"

#include <tuple>

#include <unistd.h>

namespace
{
// QDir::tempPath() of the test's own for as long as it lives: the real one
// is shared with every other program of the machine.
class TemporairePropre
{
public:
    explicit TemporairePropre(const QString& chemin) : m_avant(qgetenv("TMPDIR")), m_defini(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(chemin));
    }
    ~TemporairePropre()
    {
        if (m_defini)
            qputenv("TMPDIR", m_avant);
        else
            qunsetenv("TMPDIR");
    }
    TemporairePropre(const TemporairePropre&) = delete;
    TemporairePropre& operator=(const TemporairePropre&) = delete;

private:
    QByteArray m_avant;
    bool m_defini;
};

// Every entry under a folder, its own files' contents included.
QStringList contenu(const QString& dossier)
{
    return QDir(dossier).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool changerProprietaire(const QString& chemin, uid_t uid)
{
    return ::lchown(QFile::encodeName(chemin).constData(), uid, gid_t(-1)) == 0;
}
} // namespace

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
    // The stand-in's clean-up of earlier sessions keeps to the test's own.
    const TemporairePropre propre(dossierTest(QStringLiteral("tmp-lien")));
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
    DossierTravail::terminerSession();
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
    // A folder inside is not the program's: it stays, once the clean-up that
    // runs on its own thread is over.
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
    QVERIFY(QFileInfo(regle + QStringLiteral("/images/sous")).isDir());
    QCOMPARE(contenu(regle), QStringList({QStringLiteral("courriers"), QStringLiteral("images")}));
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
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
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

// The default folder as a link: the stand-in is used.
static QString lierDefaut(const QString& cible)
{
    const QString defaut = DossierTravail::emplacementParDefaut();
    QDir(defaut).removeRecursively();
    QFile::remove(defaut);
    QDir().mkpath(QFileInfo(defaut).absolutePath());
    return QFile::link(cible, defaut) ? defaut : QString();
}

void TestFenetreZomek::dossierTravailRemplacantSupprime()
{
    const QString temporaire = dossierTest(QStringLiteral("tmp-session"));
    const TemporairePropre propre(temporaire);
    const QString defaut = lierDefaut(dossierTest(QStringLiteral("cible-session")));
    QVERIFY(!defaut.isEmpty());
    const DossierTravail::Emplacements emplacements = DossierTravail::preparer(QString());
    QCOMPARE(QFileInfo(emplacements.racine).absolutePath(), temporaire);
    QVERIFY(DossierTravail::estAuProgramme(emplacements.racine));
    QVERIFY(DossierTravail::estAuProgramme(emplacements.courriers));
    F::ecrire(emplacements.courriers + QStringLiteral("/Martin-0001.pdf"), "%PDF Martin, 1 rue Haute");
    F::ecrire(emplacements.images + QStringLiteral("/image_1.dump"), "image");
    // The same session asks again: the same folder.
    QCOMPARE(DossierTravail::preparer(QString()).racine, emplacements.racine);
    DossierTravail::terminerSession();
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
    QCOMPARE(contenu(temporaire), QStringList());
    QFile::remove(defaut);
}

void TestFenetreZomek::dossierTravailRemplacantsPrecedents_data()
{
    QTest::addColumn<QString>("forme");
    // Whether this session needs a stand-in of its own (the default folder a
    // link) or works in the user's own folder.
    QTest::addColumn<bool>("remplacantUtile");
    // What is left of the earlier stand-in, and whether all of it is left
    // byte for byte.
    QTest::addColumn<QStringList>("restes");
    QTest::addColumn<bool>("intact");
    const QStringList tout{DossierTravail::MARQUE, QStringLiteral("courriers"), QStringLiteral("images")};
    QTest::newRow("marque, session finie") << QStringLiteral("marque") << true << QStringList() << false;
    QTest::newRow("version precedente, non marque") << QStringLiteral("non marque") << true << QStringList() << false;
    QTest::newRow("session encore en cours") << QStringLiteral("en cours") << true << tout << true;
    QTest::newRow("autre compte") << QStringLiteral("autre compte") << true << tout << true;
    QTest::newRow("lien") << QStringLiteral("lien") << true << tout << true;
    // The program's own parts go; the user's folder, and so the stand-in, stay.
    QTest::newRow("dossier de l'utilisateur dedans") << QStringLiteral("autre dossier") << true
                                                     << QStringList{DossierTravail::MARQUE, QStringLiteral("mes-documents")}
                                                     << false;
    // A session killed (kill -9) left its stand-in, letters and all; the next
    // one works in the user's own folder and removes it all the same (a
    // mended fault: only a session that needed a stand-in cleaned).
    QTest::newRow("marque, session finie, dossier de l'utilisateur utilisable")
        << QStringLiteral("marque") << false << QStringList() << false;
    QTest::newRow("session encore en cours, dossier de l'utilisateur utilisable")
        << QStringLiteral("en cours") << false << tout << true;
}

void TestFenetreZomek::dossierTravailRemplacantsPrecedents()
{
    QFETCH(QString, forme);
    QFETCH(bool, remplacantUtile);
    QFETCH(QStringList, restes);
    QFETCH(bool, intact);
    const QString temporaire = dossierTest(QStringLiteral("tmp-precedents"));
    const QString ailleurs = dossierTest(QStringLiteral("ailleurs-precedents"));
    const TemporairePropre propre(temporaire);
    const QString nom = QStringLiteral("quorvane-publipostage-Ab12Cd");
    const QString reste = temporaire + QLatin1Char('/') + nom;
    const QString racine = forme == QStringLiteral("lien") ? ailleurs : reste;
    QVERIFY(QDir().mkpath(racine + QStringLiteral("/courriers")));
    QVERIFY(QDir().mkpath(racine + QStringLiteral("/images")));
    for (const QString& partie : {QStringLiteral("/courriers/"), QStringLiteral("/images/")})
        F::ecrire(racine + partie + DossierTravail::MARQUE, "marque");
    F::ecrire(racine + QStringLiteral("/courriers/Martin-0001.pdf"), "%PDF Martin, 1 rue Haute");
    F::ecrire(racine + QStringLiteral("/images/image_1.dump"), "image");
    // A process that no longer runs, or this test's parent, which does.
    const qint64 processus = forme == QStringLiteral("en cours") ? qint64(::getppid()) : qint64(2147483647);
    if (forme != QStringLiteral("non marque"))
        F::ecrire(racine + QLatin1Char('/') + DossierTravail::MARQUE,
                  "Dossier de travail du publipostage Quorvane\nprocessus " + QByteArray::number(processus) + "\n");
    if (forme == QStringLiteral("lien"))
        QVERIFY(QFile::link(ailleurs, reste));
    if (forme == QStringLiteral("autre dossier"))
        F::ecrire(racine + QStringLiteral("/mes-documents/note.txt"), "de l'utilisateur");
    if (forme == QStringLiteral("autre compte")) {
        QVERIFY2(::geteuid() == 0, "changer de propriétaire demande root");
        const QStringList entrees{QString(), QStringLiteral("/courriers"), QStringLiteral("/images"),
                                  QStringLiteral("/courriers/Martin-0001.pdf"), QStringLiteral("/images/image_1.dump"),
                                  QStringLiteral("/courriers/") + DossierTravail::MARQUE,
                                  QStringLiteral("/images/") + DossierTravail::MARQUE,
                                  QLatin1Char('/') + DossierTravail::MARQUE};
        for (const QString& entree : entrees)
            QVERIFY(changerProprietaire(racine + entree, 65534));
    }
    const QStringList avant = photographierDossier(ailleurs) + photographierDossier(temporaire);

    QString defaut = DossierTravail::emplacementParDefaut();
    if (remplacantUtile) {
        defaut = lierDefaut(dossierTest(QStringLiteral("cible-precedents")));
        QVERIFY(!defaut.isEmpty());
    } else {
        QFile::remove(defaut);
        QDir(defaut).removeRecursively();
    }
    const DossierTravail::Emplacements emplacements = DossierTravail::preparer(QString());
    QCOMPARE(emplacements.racine == defaut, !remplacantUtile);
    QVERIFY(emplacements.racine != reste);
    QVERIFY(remplacantUtile ? DossierTravail::estAuProgramme(emplacements.racine) : droitsDossier(defaut) == 0700);
    DossierTravail::terminerSession();
    // The clean-ups run on a thread of their own.
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
    if (remplacantUtile)
        QFile::remove(defaut);
    else
        QDir(defaut).removeRecursively();
    QCOMPARE(contenu(temporaire), restes.isEmpty() ? QStringList() : QStringList{nom});
    QCOMPARE(contenu(reste), restes);
    if (intact)
        QCOMPARE(photographierDossier(ailleurs) + photographierDossier(temporaire), avant);
    else if (!restes.isEmpty())
        QCOMPARE(contenu(reste + QStringLiteral("/mes-documents")), QStringList{QStringLiteral("note.txt")});
}

void TestFenetreZomek::dossierTravailAutreProprietaire_data()
{
    QTest::addColumn<QString>("nom");
    QTest::newRow("courriers") << QStringLiteral("courriers");
    QTest::newRow("images") << QStringLiteral("images");
}

void TestFenetreZomek::dossierTravailAutreProprietaire()
{
    QFETCH(QString, nom);
    QVERIFY2(::geteuid() == 0, "changer de propriétaire demande root");
    const QString regle = dossierTest(QStringLiteral("regle-autre-compte"));
    const QString place = regle + QLatin1Char('/') + nom;
    QVERIFY(QDir().mkpath(place));
    F::ecrire(place + QLatin1Char('/') + DossierTravail::MARQUE, "marque");
    F::ecrire(place + QStringLiteral("/document.pdf"), "de l'autre compte");
    for (const QString& entree : {QString(), QLatin1Char('/') + DossierTravail::MARQUE, QStringLiteral("/document.pdf")})
        QVERIFY(changerProprietaire(place + entree, 65534));
    const QStringList avant = photographierDossier(place);

    const DossierTravail::Emplacements emplacements = DossierTravail::preparer(regle);
    const QString choisi = nom == QStringLiteral("courriers") ? emplacements.courriers : emplacements.images;
    DossierTravail::vider(place);
    QCOMPARE(QVariantList({choisi, DossierTravail::estAuProgramme(place), DossierTravail::estAuProgramme(choisi)}),
             QVariantList({regle + QStringLiteral("/0") + nom, false, true}));
    QCOMPARE(photographierDossier(place), avant);
}

void TestFenetreZomek::dossierTravailImpossible_data()
{
    QTest::addColumn<QString>("cas");
    QTest::addColumn<QString>("raison");
    QTest::newRow("marque impossible") << QStringLiteral("disque plein") << QStringLiteral(" n'a pas pu être marqué comme dossier du programme");
    QTest::newRow("dossier impossible") << QStringLiteral("fichier") << QStringLiteral(" n'a pas pu être créé");
}

void TestFenetreZomek::dossierTravailImpossible()
{
    QFETCH(QString, cas);
    QFETCH(QString, raison);
    const QString base = dossierTest(QStringLiteral("regle-impossible"));
    QString regle = base + QStringLiteral("/travail");
    DossierTravail::Emplacements emplacements;
    if (cas == QStringLiteral("fichier")) {
        // The setting names a folder inside a file: nothing can be made there.
        F::ecrire(base + QStringLiteral("/un-fichier"), "fichier");
        regle = base + QStringLiteral("/un-fichier/travail");
        emplacements = DossierTravail::preparer(regle);
    } else {
        QVERIFY(QDir().mkpath(regle));
        // The folders are made, no file can be written: the marks fail.
        const LimiteTailleFichiers disquePlein(8);
        QVERIFY(disquePlein.estActive());
        emplacements = DossierTravail::preparer(regle);
    }
    for (const auto& [dossier, motif, nom] :
         {std::tuple{emplacements.courriers, emplacements.raisonCourriers, QStringLiteral("courriers")},
          std::tuple{emplacements.images, emplacements.raisonImages, QStringLiteral("images")}}) {
        QCOMPARE(dossier, QString());
        QVERIFY2(motif.startsWith(QStringLiteral("Le dossier de travail ") + regle + QLatin1Char('/') + nom + raison),
                 qPrintable(motif));
        QVERIFY(!QFileInfo::exists(regle + QLatin1Char('/') + nom));
    }
}

// Neither the user's own folder (a link here, to a folder of the user's
// holding a "courriers" of its own) nor a stand-in (no file can be written,
// so none can be marked) can be had: no folder at all is given, with the
// reason the generation shows when it stops, and nothing is written through
// the link (a mended fault: the letters went into the linked folder, and the
// user was told nothing). The generation's refusal itself:
// tst_GenerationZomek::dossiersImpossibles.
void TestFenetreZomek::dossierTravailSansDossierPrive()
{
    const TemporairePropre propre(dossierTest(QStringLiteral("tmp-sans-dossier-prive")));
    const QString cible = dossierTest(QStringLiteral("cible-sans-dossier-prive"));
    F::ecrire(cible + QStringLiteral("/courriers/note.txt"), "de l'utilisateur");
    F::ecrire(cible + QStringLiteral("/courriers/") + DossierTravail::MARQUE, "marque");
    const QString defaut = lierDefaut(cible);
    QVERIFY(!defaut.isEmpty());
    const QStringList avant = photographierDossier(cible);

    DossierTravail::Emplacements emplacements;
    {
        const LimiteTailleFichiers disquePlein(8);
        QVERIFY(disquePlein.estActive());
        emplacements = DossierTravail::preparer(QString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
    QCOMPARE(QStringList({emplacements.racine, emplacements.courriers, emplacements.images}),
             QStringList({QString(), QString(), QString()}));
    const QString raison = QStringLiteral("Aucun dossier de travail privé n'a pu être créé : ");
    QVERIFY2(emplacements.raisonCourriers.startsWith(raison), qPrintable(emplacements.raisonCourriers));
    QCOMPARE(emplacements.raisonImages, emplacements.raisonCourriers);
    QCOMPARE(photographierDossier(cible), avant);
    QFile::remove(defaut);
}
