/*
 * Tests the file utilities against real trees on disk: MIME types by extension, free PDF names,
 * recursive folder removal with its trace, readable sizes, regular-file-only opening and copying,
 * real subfolder creation, renaming without replacement and batched durable copies. Rows describe
 * trees in short text that creer builds and lister reads back, so a row compares the tree before
 * and after a call. init gives each test a fresh data folder with a zone subfolder made current,
 * so relative paths land there; cleanup gives write permission back before the folder is dropped,
 * as read-only entries would otherwise block its removal.
 */
#include "DossierDonneesTest.h"
#include "FifoSurveillee.h"

#include "outils/CopiesDurables.h"
#include "outils/OutilsFichier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>

namespace {

// Builds a tree from short descriptions, relative to base:
//   "a/b.txt" a file, "a/b/" a folder, "lien->cible" a symbolic link holding
//   the text cible; a ":ro" suffix takes the write permissions away (after
//   everything is created, so that read-only folders can be filled first).
void creer(const QString& base, const QStringList& description)
{
    QStringList lectureSeule;
    // entree is taken by copy so the ':ro' suffix can be chopped without touching the list.
    for (QString entree : description) {
        const bool ro = entree.endsWith(QLatin1String(":ro"));
        if (ro)
            entree.chop(3);
        // A '->' splits a link's name from its target; without one the whole entry is the name.
        const qsizetype fleche = entree.indexOf(QLatin1String("->"));
        const QString nom = fleche >= 0 ? entree.left(fleche) : entree;
        // cleanPath drops a trailing slash, so 'a/b/' gives base/a/b, while the folder case below
        // is still chosen on nom, which keeps it.
        const QString chemin = QDir::cleanPath(base + u'/' + nom);
        // Parent folders are made first, so a description need not list them.
        QDir().mkpath(QFileInfo(chemin).absolutePath());
        if (fleche >= 0) {
            // The target text is stored as given, resolved from the link's folder:
            // 'dossier/lien->../dehors' points at base/dehors.
            std::filesystem::create_symlink(entree.mid(fleche + 2).toStdString(), chemin.toStdString());
        } else if (nom.endsWith(u'/')) {
            QDir().mkpath(chemin);
        } else {
            QFile fichier(chemin);
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            fichier.write("contenu");
        }
        if (ro)
            lectureSeule << chemin;
    }
    for (const QString& chemin : lectureSeule) {
        // Clears all four write bits from the current permissions, the owner's included.
        QFile::setPermissions(chemin, QFile::permissions(chemin)
                                          & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser
                                              | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    }
}

// Everything under base, links not followed, sorted; ":ro" marks an entry
// (not a link) without the owner's write permission.
QStringList lister(const QString& base)
{
    QStringList entrees;
    // Hidden and system entries are included, so dot-folders such as .svn and broken links appear
    // in the list.
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relatif = QDir(base).relativeFilePath(info.filePath());
        // Links are never marked, since their permissions would be read through their target.
        if (!info.isSymLink() && !(info.permissions() & QFileDevice::WriteOwner))
            relatif += QLatin1String(":ro");
        entrees << relatif;
    }
    // Sorted so a row's expected list compares whatever order the iterator walks in.
    entrees.sort();
    return entrees;
}

// Gives back write permissions so that the fixture can remove its folder.
void rendreTout(const QString& base)
{
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // The base itself first, so that its own entries can be removed.
    QFile::setPermissions(base, QFile::permissions(base) | QFileDevice::WriteOwner);
    while (it.hasNext()) {
        it.next();
        // Links are skipped: setting permissions on one would change its target, which may lie
        // outside the zone.
        if (!it.fileInfo().isSymLink())
            QFile::setPermissions(it.filePath(), QFile::permissions(it.filePath()) | QFileDevice::WriteOwner);
    }
}

} // namespace

class tst_OutilsFichier : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Absolute path of the zone folder, the current directory during each test; every row builds
    // its tree there.
    QString m_zone;

private Q_SLOTS:
    void init();
    void cleanup();

    void versionProgramme();
    void typeMime_data();
    void typeMime();
    void nomFichierPdfLibre_data();
    void nomFichierPdfLibre();
    void supprimerRepertoire_data();
    void supprimerRepertoire();
    void tailleFichierLisible_data();
    void tailleFichierLisible();
    void fichierOrdinaire_data();
    void fichierOrdinaire();
    void sousDossierReel_data();
    void sousDossierReel();
    void renommerSansRemplacer();
    void copiesDurables_data();
    void copiesDurables();
};

void tst_OutilsFichier::init()
{
    m_dossier = std::make_unique<DossierDonneesTest>();
    QVERIFY(m_dossier->estValide());
    m_zone = m_dossier->fichier(QStringLiteral("zone"));
    QVERIFY(QDir().mkpath(m_zone));
    // Making the zone current lets rows pass relative paths, as the relative rows of
    // nomFichierPdfLibre do.
    QVERIFY(QDir::setCurrent(m_zone));
}

void tst_OutilsFichier::cleanup()
{
    // Must run before the reset, or read-only entries a row left behind would stop the data folder
    // being removed.
    rendreTout(m_zone);
    m_dossier.reset();
}

void tst_OutilsFichier::versionProgramme()
{
    // The :: prefix reaches the global names that these slots shadow, here and in the tests below.
    QCOMPARE(::versionProgramme, QStringLiteral("2.4.5.36"));
}

void tst_OutilsFichier::typeMime_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("aac") << "aac" << "audio/aac";
    QTest::newRow("abw") << "abw" << "application/x-abiword";
    QTest::newRow("arc") << "arc" << "application/octet-stream";
    QTest::newRow("avi") << "avi" << "video/x-msvideo";
    QTest::newRow("azw") << "azw" << "application/vnd.amazon.ebook";
    QTest::newRow("bin") << "bin" << "application/octet-stream";
    QTest::newRow("bz") << "bz" << "application/x-bzip";
    QTest::newRow("bz2") << "bz2" << "application/x-bzip2";
    QTest::newRow("csh") << "csh" << "application/x-csh";
    QTest::newRow("css") << "css" << "text/css";
    QTest::newRow("csv") << "csv" << "text/csv";
    QTest::newRow("doc") << "doc" << "application/msword";
    QTest::newRow("epub") << "epub" << "application/epub+zip";
    QTest::newRow("gif") << "gif" << "image/gif";
    QTest::newRow("htm") << "htm" << "text/html";
    QTest::newRow("html") << "html" << "text/html";
    QTest::newRow("ico") << "ico" << "image/x-icon";
    QTest::newRow("ics") << "ics" << "text/calendar";
    QTest::newRow("jar") << "jar" << "application/java-archive";
    QTest::newRow("jpeg") << "jpeg" << "image/jpeg";
    QTest::newRow("jpg") << "jpg" << "image/jpeg";
    QTest::newRow("js") << "js" << "application/js";
    QTest::newRow("json") << "json" << "application/json";
    QTest::newRow("mid") << "mid" << "audio/midi";
    QTest::newRow("midi") << "midi" << "audio/midi";
    QTest::newRow("mpeg") << "mpeg" << "video/mpeg";
    QTest::newRow("mp3") << "mp3" << "audio/mpeg3";
    QTest::newRow("mpkg") << "mpkg" << "application/vnd.apple.installer+xml";
    QTest::newRow("odp") << "odp" << "application/vnd.oasis.opendocument.presentation";
    QTest::newRow("ods") << "ods" << "application/vnd.oasis.opendocument.spreadsheet";
    QTest::newRow("odt") << "odt" << "application/vnd.oasis.opendocument.text";
    QTest::newRow("oga") << "oga" << "audio/ogg";
    QTest::newRow("ogv") << "ogv" << "video/ogg";
    QTest::newRow("ogx") << "ogx" << "application/ogg";
    QTest::newRow("pdf") << "pdf" << "application/pdf";
    QTest::newRow("png") << "png" << "image/png";
    QTest::newRow("ppt") << "ppt" << "application/vnd.ms-powerpoint";
    QTest::newRow("rar") << "rar" << "application/x-rar-compressed";
    QTest::newRow("rtf") << "rtf" << "application/rtf";
    QTest::newRow("sh") << "sh" << "application/x-sh";
    QTest::newRow("svg") << "svg" << "image/svg+xml";
    QTest::newRow("swf") << "swf" << "application/x-shockwave-flash";
    QTest::newRow("tar") << "tar" << "application/x-tar";
    QTest::newRow("tif") << "tif" << "image/tiff";
    QTest::newRow("tiff") << "tiff" << "image/tiff";
    QTest::newRow("ttf") << "ttf" << "application/x-font-ttf";
    QTest::newRow("vsd") << "vsd" << "application/vnd.visio";
    QTest::newRow("wav") << "wav" << "audio/x-wav";
    QTest::newRow("weba") << "weba" << "audio/webm";
    QTest::newRow("webm") << "webm" << "video/webm";
    QTest::newRow("webp") << "webp" << "image/webp";
    QTest::newRow("woff") << "woff" << "application/x-font-woff";
    QTest::newRow("xhtml") << "xhtml" << "application/xhtml+xml";
    QTest::newRow("xls") << "xls" << "application/vnd.ms-excel";
    QTest::newRow("xml") << "xml" << "application/xml";
    QTest::newRow("xul") << "xul" << "application/vnd.mozilla.xul+xml";
    QTest::newRow("zip") << "zip" << "application/zip";
    QTest::newRow("3gp") << "3gp" << "video/3gpp";
    QTest::newRow("3g2") << "3g2" << "video/3gpp2";
    QTest::newRow("7z") << "7z" << "application/x-7z-compressed";

    // Lookup is on the exact lowercase extension without its dot: uppercase, a leading dot and
    // unlisted extensions, the empty one included, all give an empty string.
    QTest::newRow("majuscules") << "JPG" << "";
    QTest::newRow("PDF") << "PDF" << "";
    QTest::newRow("avec le point") << ".pdf" << "";
    QTest::newRow("docx") << "docx" << "";
    QTest::newRow("xlsx") << "xlsx" << "";
    QTest::newRow("pptx") << "pptx" << "";
    QTest::newRow("txt") << "txt" << "";
    QTest::newRow("vide") << "" << "";
}

void tst_OutilsFichier::typeMime()
{
    QFETCH(QString, extension);
    QFETCH(QString, attendu);
    QCOMPARE(::typeMime(extension), attendu);
}

void tst_OutilsFichier::nomFichierPdfLibre_data()
{
    QTest::addColumn<QStringList>("existants");
    // chemin is made absolute under the zone only when absolu is set; attendu is always relative
    // to the zone.
    QTest::addColumn<QString>("chemin");
    QTest::addColumn<bool>("absolu");
    QTest::addColumn<QString>("attendu");

    // A free name is kept as it is, extension included, only made absolute.
    QTest::newRow("absent: rendu absolu, extension gardee") << QStringList{} << "lettre.txt" << false << "lettre.txt";
    QTest::newRow("absent, chemin absolu") << QStringList{} << "sous/lettre.doc" << true << "sous/lettre.doc";
    QTest::newRow("lettre.pdf existe") << QStringList{"lettre.pdf"} << "lettre.pdf" << false << "lettre_0.pdf";
    // Numbering takes the first free number from 0: with x.pdf and x_0.pdf taken, x_1.pdf.
    QTest::newRow("x.pdf et x_0.pdf existent") << QStringList{"x.pdf", "x_0.pdf"} << "x.pdf" << true << "x_1.pdf";
    // Once the name is taken the extension becomes .pdf, so the result is lettre_0.pdf even though
    // lettre.pdf itself is free.
    QTest::newRow("lettre.txt existe") << QStringList{"lettre.txt"} << "lettre.txt" << false << "lettre_0.pdf";
    // Only the last extension is replaced: a.b.txt becomes a.b_0.pdf.
    QTest::newRow("nom a deux points") << QStringList{"a.b.txt"} << "a.b.txt" << false << "a.b_0.pdf";
    QTest::newRow("sans extension") << QStringList{"lettre"} << "lettre" << false << "lettre_0.pdf";
    // A folder under the name counts as taken, just like a file.
    QTest::newRow("dossier du meme nom") << QStringList{"rapport.pdf/"} << "rapport.pdf" << false << "rapport_0.pdf";
    QTest::newRow("sous-dossier") << QStringList{"sous/x.pdf"} << "sous/x.pdf" << false << "sous/x_0.pdf";
}

void tst_OutilsFichier::nomFichierPdfLibre()
{
    QFETCH(QStringList, existants);
    QFETCH(QString, chemin);
    QFETCH(bool, absolu);
    QFETCH(QString, attendu);
    creer(m_zone, existants);
    // Relative rows resolve through the current directory set by init; either way the result is
    // absolute under the zone.
    QCOMPARE(::nomFichierPdfLibre(absolu ? m_zone + u'/' + chemin : chemin), QString(m_zone + u'/' + attendu));
}

void tst_OutilsFichier::supprimerRepertoire_data()
{
    // racine asks for the target folder itself to go too; attendu is the return value, restants
    // the tree left after the call, and trace whether the removal line was written.
    QTest::addColumn<QStringList>("arbre");
    QTest::addColumn<QString>("cible");
    QTest::addColumn<bool>("racine");
    QTest::addColumn<bool>("attendu");
    QTest::addColumn<QStringList>("restants");
    QTest::addColumn<bool>("trace");

    // An absent target counts as success and writes no trace.
    QTest::newRow("absent") << QStringList{} << "dossier" << true << true << QStringList{} << false;
    // A .svn folder given as the target is left whole, and the call still reports success.
    QTest::newRow(".svn donne directement")
        << QStringList{"dossier/.svn/entries"} << "dossier/.svn" << true << true
        << QStringList{"dossier", "dossier/.svn", "dossier/.svn/entries"} << false;
    // With racine false the folder is emptied but stays.
    QTest::newRow("vide, racine gardee") << QStringList{"dossier/"} << "dossier" << false << true
                                         << QStringList{"dossier"} << false;
    QTest::newRow("vide, racine supprimee") << QStringList{"dossier/"} << "dossier" << true << true
                                            << QStringList{} << true;
    // The read-only file goes all the same, the folder holding it being writable.
    QTest::newRow("fichier en lecture seule, racine gardee")
        << QStringList{"dossier/lettre.pdf:ro"} << "dossier" << false << true << QStringList{"dossier"} << false;
    // Hidden entries and a read-only file deep inside all go with the tree.
    QTest::newRow("arborescence avec entrees cachees")
        << QStringList{"dossier/a.txt", "dossier/.cache", "dossier/sous/b.txt", "dossier/sous/.plus/c.txt:ro"}
        << "dossier" << true << true << QStringList{} << true;
    // Write permission of a folder decides here whether its entries can go.
    QTest::newRow("dossier en lecture seule")
        << QStringList{"dossier/sous/b.txt:ro", "dossier/sous/:ro"} << "dossier" << true << true
        << QStringList{} << true;
    // A .svn inside stays with its contents, its siblings still go, the root stays with it and the
    // call reports failure.
    QTest::newRow("a cote d'un .svn")
        << QStringList{"dossier/.svn/entries", "dossier/a.txt", "dossier/sous/b.txt"} << "dossier" << true << false
        << QStringList{"dossier", "dossier/.svn", "dossier/.svn/entries"} << false;
    // Links are entries: never followed out of the tree (deliberate, safer form).
    QTest::newRow("lien vers un dossier exterieur")
        << QStringList{"dehors/garde.txt", "dossier/lien->../dehors"} << "dossier" << true << true
        << QStringList{"dehors", "dehors/garde.txt"} << true;
    // Only the link goes; the read-only file it points at keeps both its bytes and its mode.
    QTest::newRow("lien vers un fichier exterieur en lecture seule")
        << QStringList{"dehors.txt:ro", "dossier/lien->../dehors.txt"} << "dossier" << true << true
        << QStringList{"dehors.txt:ro"} << true;
    // A link to nothing is removed like any other entry.
    QTest::newRow("lien casse") << QStringList{"dossier/mort->../nulle-part"} << "dossier" << true << true
                                << QStringList{} << true;
    // A root that is a link is removed as a link, its target folder untouched, and this writes no
    // trace.
    QTest::newRow("racine qui est un lien, supprimee")
        << QStringList{"dehors/garde.txt", "dossier->dehors"} << "dossier" << true << true
        << QStringList{"dehors", "dehors/garde.txt"} << false;
    // With racine false a link root stays, and nothing is removed through it.
    QTest::newRow("racine qui est un lien, gardee")
        << QStringList{"dehors/garde.txt", "dossier->dehors"} << "dossier" << false << true
        << QStringList{"dehors", "dehors/garde.txt", "dossier"} << false;
    // A file given as the target is refused and kept.
    QTest::newRow("fichier au lieu d'un dossier") << QStringList{"a.txt"} << "a.txt" << true << false
                                                  << QStringList{"a.txt"} << false;
}

void tst_OutilsFichier::supprimerRepertoire()
{
    QFETCH(QStringList, arbre);
    QFETCH(QString, cible);
    QFETCH(bool, racine);
    QFETCH(bool, attendu);
    QFETCH(QStringList, restants);
    QFETCH(bool, trace);

    creer(m_zone, arbre);
    const QString chemin = m_zone + u'/' + cible;
    QCOMPARE(::supprimerRepertoire(chemin, racine), attendu);
    QCOMPARE(lister(m_zone), restants);
    // The expected line is tab-indented, CRLF-ended and holds the full path; it is built in the
    // local 8-bit encoding because the traces are compared as bytes, accented word included.
    const QByteArray ligne = QString(QStringLiteral("\t- suppression du répertoire ") + chemin + "\r\n").toLocal8Bit();
    QCOMPARE(m_dossier->lireTraces().contains(ligne), trace);
}

void tst_OutilsFichier::tailleFichierLisible_data()
{
    QTest::addColumn<int>("taille");
    QTest::addColumn<QString>("attendu");

    // Under 1024 the size is shown in octets.
    QTest::newRow("vide") << 0 << "0 octets";
    QTest::newRow("1023") << 1023 << "1023 octets";
    // 1500 / 1024 = 1.4648..., shown with two decimals and a comma: '1,46 Ko'.
    QTest::newRow("1500") << 1500 << "1,46 Ko";
    // -1 writes no file at all, so a missing file reads as '0 octets'.
    QTest::newRow("absent") << -1 << "0 octets";
}

void tst_OutilsFichier::tailleFichierLisible()
{
    QFETCH(int, taille);
    QFETCH(QString, attendu);
    const QString chemin = m_zone + QStringLiteral("/fichier.bin");
    if (taille >= 0) {
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write(QByteArray(taille, 'x'));
    }
    QCOMPARE(::tailleFichierLisible(QFileInfo(chemin)), attendu);
}

// Reading and copying a file never waits and takes regular files only (links
// to them included): a FIFO or a device named like a file would hold the
// reader for ever or never end.
void tst_OutilsFichier::fichierOrdinaire_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<bool>("ordinaire");

    // Names refer to the entries fichierOrdinaire builds in the zone; only /dev/zero is taken as
    // an absolute path.
    QTest::newRow("fichier") << QStringLiteral("lettre.pdf") << true;
    QTest::newRow("lien vers un fichier") << QStringLiteral("lien.pdf") << true;
    QTest::newRow("FIFO") << QStringLiteral("tube.pdf") << false;
    QTest::newRow("lien vers une FIFO") << QStringLiteral("lien-tube.pdf") << false;
    QTest::newRow("dossier") << QStringLiteral("dossier.pdf") << false;
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << false;
    QTest::newRow("absent") << QStringLiteral("absent.pdf") << false;
}

void tst_OutilsFichier::fichierOrdinaire()
{
    QFETCH(QString, nom);
    QFETCH(bool, ordinaire);
    const QByteArray contenu("%PDF-1.4 lettre\n");
    {
        QFile fichier(m_zone + QStringLiteral("/lettre.pdf"));
        QVERIFY(fichier.open(QIODevice::WriteOnly) && fichier.write(contenu) == contenu.size());
    }
    QVERIFY(QFile::link(m_zone + QStringLiteral("/lettre.pdf"), m_zone + QStringLiteral("/lien.pdf")));
    // The final check on aDuDebloquer must stay false, so neither call below may have had to be
    // released from this FIFO.
    const FifoSurveillee fifo(m_zone + QStringLiteral("/tube.pdf"));
    QVERIFY(fifo.estCreee());
    QVERIFY(QFile::link(m_zone + QStringLiteral("/tube.pdf"), m_zone + QStringLiteral("/lien-tube.pdf")));
    QVERIFY(QDir().mkpath(m_zone + QStringLiteral("/dossier.pdf")));
    // Absolute names (only /dev/zero) are used as they are; every other name goes under the zone.
    const QString chemin = nom.startsWith(u'/') ? nom : m_zone + u'/' + nom;

    QFile fichier;
    QString raison;
    QCOMPARE(::ouvrirFichierOrdinaire(fichier, chemin, &raison), ordinaire);
    QCOMPARE(fichier.isOpen(), ordinaire);
    // On success the file is open and the reason empty; on refusal the file stays closed and a
    // reason is given.
    QCOMPARE(raison.isEmpty(), ordinaire);
    if (ordinaire)
        QCOMPARE(fichier.readAll(), contenu);
    fichier.close();

    // One fixed copy path, so the no-replace check below reuses the copy just made.
    const QString copie = m_zone + QStringLiteral("/copie.pdf");
    QCOMPARE(::copierFichierOrdinaire(chemin, copie), ordinaire);
    QCOMPARE(QFileInfo::exists(copie), ordinaire);
    if (ordinaire) {
        QFile lue(copie);
        QVERIFY(lue.open(QIODevice::ReadOnly));
        QCOMPARE(lue.readAll(), contenu);
        // An existing file is never replaced.
        QVERIFY(!::copierFichierOrdinaire(m_zone + QStringLiteral("/lettre.pdf"), copie));
    }
    QVERIFY(!fifo.aDuDebloquer());
}

// A letter's folder is a real folder inside the one given: an entry in the
// way (a link to a folder elsewhere, dangling, a file) keeps its name and the
// folder takes the first free numbered name, as extracted files do; a real
// folder under the plain name is used as it is. Mended fault: a link was
// taken for the folder and the letter written outside.
void tst_OutilsFichier::sousDossierReel_data()
{
    QTest::addColumn<QStringList>("arbre");
    QTest::addColumn<QString>("parent");
    // The numbered names put the counter in front of the plain name: 0 gives 04242, then 14242.
    QTest::addColumn<QString>("attendu");  // relative to the zone; empty: none made
    QTest::addColumn<bool>("cree");
    QTest::addColumn<QStringList>("restants");

    // An absent subfolder is made under the plain name and reported as created.
    QTest::newRow("absent") << QStringList{"choisi/"} << "choisi" << "choisi/4242" << true
                            << QStringList{"choisi", "choisi/4242"};
    // A real folder already there is used as it is: nothing created and its contents kept.
    QTest::newRow("dossier reel deja la")
        << QStringList{"choisi/4242/ancienne.pdf"} << "choisi" << "choisi/4242" << false
        << QStringList{"choisi", "choisi/4242", "choisi/4242/ancienne.pdf"};
    // The link keeps its name, and the folder outside stays empty.
    QTest::newRow("lien vers un dossier exterieur")
        << QStringList{"dehors/", "choisi/4242->../dehors"} << "choisi" << "choisi/04242" << true
        << QStringList{"choisi", "choisi/04242", "choisi/4242", "dehors"};
    QTest::newRow("lien casse") << QStringList{"choisi/4242->../nulle-part"} << "choisi" << "choisi/04242" << true
                                << QStringList{"choisi", "choisi/04242", "choisi/4242"};
    QTest::newRow("fichier") << QStringList{"choisi/4242"} << "choisi" << "choisi/04242" << true
                             << QStringList{"choisi", "choisi/04242", "choisi/4242"};
    // A numbered name already there is never taken, as for files.
    QTest::newRow("copie numerotee deja prise")
        << QStringList{"dehors/", "choisi/4242->../dehors", "choisi/04242/"} << "choisi" << "choisi/14242" << true
        << QStringList{"choisi", "choisi/04242", "choisi/14242", "choisi/4242", "dehors"};
    // A missing parent gives an empty path and creates nothing, not even the parent.
    QTest::newRow("dossier parent absent") << QStringList{} << "absent" << "" << false << QStringList{};
}

void tst_OutilsFichier::sousDossierReel()
{
    QFETCH(QStringList, arbre);
    QFETCH(QString, parent);
    QFETCH(QString, attendu);
    QFETCH(bool, cree);
    QFETCH(QStringList, restants);

    creer(m_zone, arbre);
    // Starts at the opposite of the expected flag, so the comparison shows the function set it.
    bool fait = !cree;
    const QString chemin = ::creerSousDossierReel(m_zone + u'/' + parent, QStringLiteral("4242"), &fait);
    QCOMPARE(chemin, attendu.isEmpty() ? QString() : m_zone + u'/' + attendu);
    QCOMPARE(fait, cree);
    QCOMPARE(lister(m_zone), restants);
    if (!chemin.isEmpty()) {
        QVERIFY(QFileInfo(chemin).isDir());
        // The path returned is a real folder and never a link, whatever stood under the plain
        // name.
        QVERIFY(!QFileInfo(chemin).isSymLink());
    }
}

// The two slots defined below are member functions, so their place after main and the moc include
// has no effect.
QTEST_GUILESS_MAIN(tst_OutilsFichier)
#include "tst_OutilsFichier.moc"

// A name taken stays its file's: refused when taken before, and when two
// threads rename onto one free name at the same instant, one wins and the
// other's file stays where it was, the winner's bytes whole at the name.
void tst_OutilsFichier::renommerSansRemplacer()
{
    // 64 KiB of one repeated byte, so a torn or mixed file shows up in the comparisons.
    const auto ecrire = [](const QString& chemin, char octet) {
        QFile fichier(chemin);
        return fichier.open(QIODevice::WriteOnly) && fichier.write(QByteArray(64 * 1024, octet)) == 64 * 1024;
    };
    const auto lire = [](const QString& chemin) {
        QFile fichier(chemin);
        return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
    };
    const QString cible = m_zone + QStringLiteral("/cible");
    const QString a = m_zone + QStringLiteral("/a");
    const QString b = m_zone + QStringLiteral("/b");

    QVERIFY(ecrire(cible, 'c'));
    QVERIFY(ecrire(a, 'a'));
    QString erreur;
    // A taken name is refused with an error text, and both files keep their bytes.
    QVERIFY(!::renommerSansRemplacer(a, cible, &erreur));
    QVERIFY(!erreur.isEmpty());
    QCOMPARE(lire(cible), QByteArray(64 * 1024, 'c'));
    QCOMPARE(lire(a), QByteArray(64 * 1024, 'a'));

    // 400 rounds give the two threads many chances to overlap; each round starts with no target
    // and both sources rewritten.
    for (int tour = 0; tour < 400; ++tour) {
        // Either the removal works or there was nothing to remove.
        QVERIFY(QFile::remove(cible) || !QFileInfo::exists(cible));
        QVERIFY(ecrire(a, 'a'));
        QVERIFY(ecrire(b, 'b'));
        // partis counts started threads; each spins until both have started, so the two renames
        // begin as close together as possible.
        std::atomic<int> partis{0};
        bool renommeA = false;
        bool renommeB = false;
        const auto renommer = [&](const QString& source, bool& renomme) {
            ++partis;
            while (partis.load() < 2) {
            }
            renomme = ::renommerSansRemplacer(source, cible);
        };
        // std::ref lets each thread write its own flag, since std::thread copies its arguments and
        // the lambda takes a bool&.
        std::thread premier(renommer, a, std::ref(renommeA));
        std::thread second(renommer, b, std::ref(renommeB));
        premier.join();
        second.join();
        // Exactly one rename must win; the round number is reported on failure.
        QVERIFY2(renommeA != renommeB, qPrintable(QStringLiteral("tour %1").arg(tour)));
        QCOMPARE(lire(cible), QByteArray(64 * 1024, renommeA ? 'a' : 'b'));
        // The loser's source stays where it was, with its own bytes.
        QCOMPARE(lire(renommeA ? b : a), QByteArray(64 * 1024, renommeA ? 'b' : 'a'));
    }
}

// Copies synced together: more than may stay open at once (the oldest are
// synced on the way) hold their sources' bytes once synchroniser() says so;
// a name already taken is refused and left as it is, the copies before and
// after it made all the same.
void tst_OutilsFichier::copiesDurables_data()
{
    QTest::addColumn<int>("nombre");
    QTest::newRow("une") << 1;
    // 300 copies are more than may stay open at once, so the oldest must be synced along the way.
    QTest::newRow("plus qu'il n'en reste ouvertes") << 300;
}

void tst_OutilsFichier::copiesDurables()
{
    QFETCH(int, nombre);
    // Each source differs in both content and length: i*37 padding bytes, 37 for i = 1 and 11063
    // for i = 299.
    const auto contenu = [](int i) { return "%PDF-1.4 lettre " + QByteArray::number(i) + QByteArray(i * 37, 'x'); };
    const QString prise = m_zone + QStringLiteral("/copies/prise.pdf");
    m_dossier->ecrireFichier(QStringLiteral("zone/copies/prise.pdf"), "deja la");
    CopiesDurables copies;
    for (int i = 0; i < nombre; ++i) {
        m_dossier->ecrireFichier(QStringLiteral("zone/sources/%1.pdf").arg(i), contenu(i));
        QFile source;
        QVERIFY(::ouvrirFichierOrdinaire(source, m_zone + QStringLiteral("/sources/%1.pdf").arg(i)));
        // Only on the first source, the copy onto the taken name is tried first; seek(0) rewinds
        // the source in case that refused copy read from it, so the real copy gets every byte.
        if (i == 0) {
            QVERIFY(!copies.copier(source, prise));
            QVERIFY(source.seek(0));
        }
        QVERIFY(copies.copier(source, m_zone + QStringLiteral("/copies/%1.pdf").arg(i)));
    }
    // Read-back comes only after synchroniser succeeds, the point where every copy must hold its
    // source's bytes.
    QVERIFY(copies.synchroniser());
    for (int i = 0; i < nombre; ++i) {
        QFile copie(m_zone + QStringLiteral("/copies/%1.pdf").arg(i));
        QVERIFY(copie.open(QIODevice::ReadOnly));
        QCOMPARE(copie.readAll(), contenu(i));
    }
    QFile gardee(prise);
    QVERIFY(gardee.open(QIODevice::ReadOnly));
    // The taken name keeps its original bytes: the refused copy never touched it.
    QCOMPARE(gardee.readAll(), QByteArray("deja la"));
}
