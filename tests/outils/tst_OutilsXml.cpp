/*
 * Exercises the XML helpers: building a text element, loading a file into a document, setting the
 * UTF-8 declaration, saving to disk, and appending answer elements to an answer file. Every test
 * runs in a fresh temporary data folder that init creates and cleanup destroys. cleanup also
 * switches the process-wide answer flag back off, so a test that turns answers on cannot carry
 * that state into the next one, and initTestCase checks that the flag starts off. Saving is
 * checked for its exact bytes and for leaving the target and its folder as they were when it
 * fails. Appends to the answer file are checked from several threads at once.
 */
#include "DossierDonneesTest.h"
#include "LimiteTailleFichiers.h"

#include "outils/OutilsXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty array, so a missing file and an empty one compare
// alike in the checks below.
QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return QByteArray();
    return fichier.readAll();
}

// The nodes a caller would answer: <reponse code="N">texte</reponse>.
QDomElement reponse(QDomDocument& document, int code, const QString& texte)
{
    QDomElement element = creerElementTexte(document, QStringLiteral("reponse"), texte);
    element.setAttribute(QStringLiteral("code"), code);
    return element;
}

} // namespace

class tst_OutilsXml : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void creerElementTexte_data();
    void creerElementTexte();
    void chargerDocumentXml_data();
    void chargerDocumentXml();
    void ajouterDeclarationXml_data();
    void ajouterDeclarationXml();
    void enregistrerDocumentXml();
    void enregistrementEnEchec_data();
    void enregistrementEnEchec();
    void reponsesEteintes();
    void reponseCreeePuisAjoutee();
    void reponseExistante_data();
    void reponseExistante();
    void reponseEntreFils();
};

void tst_OutilsXml::initTestCase()
{
    // The system's state: nothing switches the answers on.
    QCOMPARE(reponsesXmlActives(), false);
}

void tst_OutilsXml::init()
{
    // A new folder per row keeps the files written by one row out of the next.
    m_dossier = std::make_unique<DossierDonneesTest>();
    QVERIFY(m_dossier->estValide());
}

void tst_OutilsXml::cleanup()
{
    // The flag is process-wide, so it is reset before the folder goes away.
    setReponsesXmlActives(false);
    m_dossier.reset();
}

void tst_OutilsXml::creerElementTexte_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // Empty text adds no text node at all, so the element is written self-closing.
    QTest::newRow("texte vide: aucun enfant") << "" << "<code/>";
    QTest::newRow("texte") << "42" << "<code>42</code>";
    QTest::newRow("blanc garde") << " " << "<code> </code>";
    QTest::newRow("caracteres echappes") << "a<b&c" << "<code>a&lt;b&amp;c</code>";
}

void tst_OutilsXml::creerElementTexte()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QDomDocument document;
    const QDomElement element = ::creerElementTexte(document, QStringLiteral("code"), texte);
    // The element is created by the document but not attached to it; the caller places it.
    QVERIFY(element.parentNode().isNull());
    QCOMPARE(element.childNodes().count(), texte.isEmpty() ? 0 : 1);
    QString serialise;
    QTextStream flux(&serialise);
    // An indent of -1 makes QDomNode::save add no whitespace, so the string holds exactly the
    // element.
    element.save(flux, -1);
    QCOMPARE(serialise, attendu);
}

void tst_OutilsXml::chargerDocumentXml_data()
{
    QTest::addColumn<bool>("existe");
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QString>("racine");

    QTest::newRow("bien forme") << true << QByteArray("<maj><fichier/></maj>") << "maj";
    QTest::newRow("avec declaration") << true << QByteArray("<?xml version=\"1.0\"?>\n<quorvane/>\n") << "quorvane";
    // Malformed, empty and missing files all give a null document. The comparison below turns a
    // null result into an empty root name.
    QTest::newRow("mal forme") << true << QByteArray("<maj><fichier></maj>") << "";
    QTest::newRow("fichier vide") << true << QByteArray() << "";
    QTest::newRow("fichier absent") << false << QByteArray() << "";
}

void tst_OutilsXml::chargerDocumentXml()
{
    QFETCH(bool, existe);
    QFETCH(QByteArray, contenu);
    QFETCH(QString, racine);
    // The path is taken before any file is written, so the absent row points at a name that never
    // exists.
    const QString chemin = m_dossier->fichier(QStringLiteral("document.xml"));
    if (existe)
        m_dossier->ecrireFichier(QStringLiteral("document.xml"), contenu);
    const std::unique_ptr<QDomDocument> document = ::chargerDocumentXml(chemin);
    QCOMPARE(document ? document->documentElement().tagName() : QString(), racine);
}

void tst_OutilsXml::ajouterDeclarationXml_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("document vide") << QByteArray() << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QTest::newRow("sans declaration") << QByteArray("<a/>")
                                      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n";
    QTest::newRow("declaration remplacee")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a/>")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n";
    QTest::newRow("autre instruction gardee")
        << QByteArray("<?xml-stylesheet href=\"s.xsl\"?><a/>")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet href=\"s.xsl\"?>\n<a/>\n";
}

void tst_OutilsXml::ajouterDeclarationXml()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, attendu);
    QDomDocument document;
    // setContent fails on empty input, so the empty row starts from a blank document.
    if (!source.isEmpty())
        QVERIFY(document.setContent(source));
    ::ajouterDeclarationXml(document);
    ::ajouterDeclarationXml(document);
    // The helper is called twice, yet only one declaration is expected, so a second call replaces
    // the declaration instead of adding another. The rows show a declaration with another encoding
    // replaced and other processing instructions kept after it.
    QCOMPARE(document.toString(4), attendu);
}

void tst_OutilsXml::enregistrerDocumentXml()
{
    QDomDocument document;
    ::ajouterDeclarationXml(document);
    QDomElement racine = document.createElement(QStringLiteral("quorvane"));
    document.appendChild(racine);
    // Accented text in the element checks the encoding of the bytes written.
    racine.appendChild(::creerElementTexte(document, QStringLiteral("nom"), QStringLiteral("Hélène")));

    const QString chemin = m_dossier->fichier(QStringLiteral("sortie.xml"));
    // The old file is larger than the new output, so the exact comparison below also shows that no
    // old bytes are left at its end.
    m_dossier->ecrireFichier(QStringLiteral("sortie.xml"), QByteArray(500, 'x'));
    QVERIFY(::enregistrerDocumentXml(chemin, document));
    // UTF-8 without byte-order mark, indented by 4, LF line ends, one extra LF.
    const QByteArray attendu("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<quorvane>\n"
                             "    <nom>H\xC3\xA9l\xC3\xA8ne</nom>\n"
                             "</quorvane>\n"
                             "\n");
    QCOMPARE(lire(chemin), attendu);

    // Reading the saved file back has to give the accented text again, so the bytes are read as
    // UTF-8.
    const std::unique_ptr<QDomDocument> relu = ::chargerDocumentXml(chemin);
    QVERIFY(relu);
    QCOMPARE(relu->documentElement().firstChildElement(QStringLiteral("nom")).text(), QStringLiteral("Hélène"));
}

void tst_OutilsXml::enregistrementEnEchec_data()
{
    QTest::addColumn<QString>("relatif");
    QTest::addColumn<int>("limite");
    QTest::addColumn<int>("erreurSysteme");
    // A limit of -1 sets no size limit, so here the failure comes from the missing folder.
    QTest::newRow("dossier absent") << "absent/sortie.xml" << -1 << ENOENT;
    // The process may not write a file past 64 bytes: a full disk met
    // midway, after the open succeeded.
    QTest::newRow("disque plein en cours d'ecriture") << "sortie.xml" << 64 << EFBIG;
}

// Mended: a write that failed was silent. It now says so, and the file at
// that name is as it was, with nothing of the attempt beside it.
void tst_OutilsXml::enregistrementEnEchec()
{
    QFETCH(QString, relatif);
    QFETCH(int, limite);
    QFETCH(int, erreurSysteme);
    QDomDocument document;
    QDomElement racine = document.createElement(QStringLiteral("quorvane"));
    document.appendChild(racine);
    // 200 characters of text push the output well past the 64-byte limit of the second row.
    racine.appendChild(::creerElementTexte(document, QStringLiteral("texte"), QString(200, QLatin1Char('a'))));
    const QString chemin = m_dossier->fichier(relatif);
    // A previous file can only be written where its folder exists. The checks at the end expect
    // the file back exactly when it was there before.
    const bool existait = QFileInfo::exists(QFileInfo(chemin).absolutePath());
    if (existait)
        m_dossier->ecrireFichier(relatif, "<avant/>\n");
    // The folder listing taken now is compared at the end, so a temporary or partial file left
    // beside the target fails the test.
    const QStringList avant = QDir(m_dossier->chemin()).entryList(QDir::Files);

    QString erreur;
    bool ecrit = true;
    {
        // The limit object lives only inside this block and is destroyed before any check reads
        // the folder.
        std::unique_ptr<LimiteTailleFichiers> plein;
        if (limite > 0) {
            plein = std::make_unique<LimiteTailleFichiers>(rlim_t(limite));
            QVERIFY(plein->estActive());
        }
        ecrit = ::enregistrerDocumentXml(chemin, document, &erreur);
    }
    // The call has to report failure and put into the error the system's message for the expected
    // errno.
    QCOMPARE(ecrit, false);
    // The system's own reason, as it words it.
    QVERIFY2(erreur.contains(QString::fromLocal8Bit(std::strerror(erreurSysteme))), qPrintable(erreur));
    // Whether or not a file existed, its content and its presence have to be exactly as before the
    // attempt.
    QCOMPARE(lire(chemin), existait ? QByteArray("<avant/>\n") : QByteArray());
    QCOMPARE(QFileInfo::exists(chemin), existait);
    QCOMPARE(QDir(m_dossier->chemin()).entryList(QDir::Files), avant);
}

void tst_OutilsXml::reponsesEteintes()
{
    const QString chemin = m_dossier->fichier(QStringLiteral("reponse.xml"));
    QDomDocument document;
    // With answers switched off, the call still returns true but writes nothing.
    QVERIFY(ecrireDansReponseXml(chemin, QStringLiteral("quorvane"), reponse(document, 0, QStringLiteral("ok"))));
    QCOMPARE(QFile::exists(chemin), false);
}

void tst_OutilsXml::reponseCreeePuisAjoutee()
{
    setReponsesXmlActives(true);
    const QString chemin = m_dossier->fichier(QStringLiteral("reponse.xml"));
    QDomDocument document;

    // The first call creates the file with the declaration, the given root tag and the answer
    // inside it.
    QVERIFY(ecrireDansReponseXml(chemin, QStringLiteral("quorvane"), reponse(document, 0, QStringLiteral("ok"))));
    QCOMPARE(lire(chemin), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<quorvane>\n"
                                      "    <reponse code=\"0\">ok</reponse>\n"
                                      "</quorvane>\n"
                                      "\n"));

    // The answer is read back before every append; its declaration keeps
    // its form.
    QVERIFY(ecrireDansReponseXml(chemin, QStringLiteral("quorvane"),
                                 {reponse(document, 300, QStringLiteral("absent")), reponse(document, 5000, QString())}));
    // Both elements of the list are appended after the existing answer, in the order given. An
    // answer with empty text is written self-closing.
    QCOMPARE(lire(chemin), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<quorvane>\n"
                                      "    <reponse code=\"0\">ok</reponse>\n"
                                      "    <reponse code=\"300\">absent</reponse>\n"
                                      "    <reponse code=\"5000\"/>\n"
                                      "</quorvane>\n"
                                      "\n"));
}

void tst_OutilsXml::reponseExistante_data()
{
    QTest::addColumn<QString>("balise");
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<bool>("ecrite");
    QTest::addColumn<QByteArray>("attendu");

    // Written without indentation: a rewrite would show.
    const QByteArray sansBalise("<quorvane><autre/></quorvane>");
    const QByteArray illisible("<quorvane><autre></quorvane>");
    // When the named tag is missing, or the existing file cannot be parsed, the call returns false
    // with an error and leaves the file byte for byte as it was.
    QTest::newRow("balise absente: inchangee, non ecrite") << "reponses" << sansBalise << false << sansBalise;
    QTest::newRow("reponse illisible: inchangee, non ecrite") << "quorvane" << illisible << false << illisible;
    // The answer goes into the first element with that tag in document order, even a nested one.
    // The whole file is then rewritten indented, while the later element of the same name stays
    // empty.
    QTest::newRow("premiere balise, meme profonde")
        << "reponses" << QByteArray("<quorvane><lot><reponses/></lot><reponses/></quorvane>") << true
        << QByteArray("<quorvane>\n"
                      "    <lot>\n"
                      "        <reponses>\n"
                      "            <reponse code=\"0\">ok</reponse>\n"
                      "        </reponses>\n"
                      "    </lot>\n"
                      "    <reponses/>\n"
                      "</quorvane>\n"
                      "\n");
}

void tst_OutilsXml::reponseExistante()
{
    QFETCH(QString, balise);
    QFETCH(QByteArray, contenu);
    QFETCH(bool, ecrite);
    QFETCH(QByteArray, attendu);
    setReponsesXmlActives(true);
    m_dossier->ecrireFichier(QStringLiteral("reponse.xml"), contenu);
    const QString chemin = m_dossier->fichier(QStringLiteral("reponse.xml"));
    QDomDocument document;
    QString erreur;
    // ecrite drives both checks: the error is empty exactly when the answer was written.
    QCOMPARE(ecrireDansReponseXml(chemin, balise, reponse(document, 0, QStringLiteral("ok")), &erreur), ecrite);
    QCOMPARE(erreur.isEmpty(), ecrite);
    QCOMPARE(lire(chemin), attendu);
}

void tst_OutilsXml::reponseEntreFils()
{
    setReponsesXmlActives(true);
    const QString chemin = m_dossier->fichier(QStringLiteral("reponse.xml"));
    // Four threads each append ten answers to the same file, each with its own code f*100+i.
    constexpr int fils = 4;
    constexpr int appels = 10;
    std::atomic<int> ecrites{0};
    std::vector<std::thread> travailleurs;
    for (int f = 0; f < fils; ++f) {
        travailleurs.emplace_back([f, &chemin, &ecrites] {
            // Each thread builds its elements in its own document, so no QDomDocument is shared
            // between threads.
            QDomDocument document;
            for (int i = 0; i < appels; ++i)
                if (ecrireDansReponseXml(chemin, QStringLiteral("quorvane"), reponse(document, f * 100 + i, QString())))
                    ++ecrites;
        });
    }
    for (std::thread& t : travailleurs)
        t.join();

    // All 4 × 10 = 40 calls have to report success.
    QCOMPARE(ecrites.load(), fils * appels);
    const std::unique_ptr<QDomDocument> ecrite = ::chargerDocumentXml(chemin);
    QVERIFY(ecrite);
    // Forty answer elements in the final file show that every append survived the other threads'
    // reads and rewrites.
    QCOMPARE(ecrite->documentElement().elementsByTagName(QStringLiteral("reponse")).count(), fils * appels);
}

// Generates a main that runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_OutilsXml)
#include "tst_OutilsXml.moc"
