#include "DossierDonneesTest.h"

#include "outils/OutilsXml.h"

#include <QFile>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return QByteArray();
    return fichier.readAll();
}

// The nodes a caller would journal: <reponse code="N">texte</reponse>.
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
    void enregistrerDocumentXmlDossierAbsent();
    void journalEteint();
    void journalCreepuisAjoute();
    void journalExistant_data();
    void journalExistant();
    void journalEntreFils();
};

void tst_OutilsXml::initTestCase()
{
    // The system's state: nothing switches the journal on.
    QCOMPARE(estJournalXmlActif(), false);
}

void tst_OutilsXml::init()
{
    m_dossier = std::make_unique<DossierDonneesTest>();
    QVERIFY(m_dossier->estValide());
}

void tst_OutilsXml::cleanup()
{
    setJournalXmlActif(false);
    m_dossier.reset();
}

void tst_OutilsXml::creerElementTexte_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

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
    QVERIFY(element.parentNode().isNull());
    QCOMPARE(element.childNodes().count(), texte.isEmpty() ? 0 : 1);
    QString serialise;
    QTextStream flux(&serialise);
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
    QTest::newRow("mal forme") << true << QByteArray("<maj><fichier></maj>") << "";
    QTest::newRow("fichier vide") << true << QByteArray() << "";
    QTest::newRow("fichier absent") << false << QByteArray() << "";
}

void tst_OutilsXml::chargerDocumentXml()
{
    QFETCH(bool, existe);
    QFETCH(QByteArray, contenu);
    QFETCH(QString, racine);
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
    if (!source.isEmpty())
        QVERIFY(document.setContent(source));
    ::ajouterDeclarationXml(document);
    ::ajouterDeclarationXml(document);
    QCOMPARE(document.toString(4), attendu);
}

void tst_OutilsXml::enregistrerDocumentXml()
{
    QDomDocument document;
    ::ajouterDeclarationXml(document);
    QDomElement racine = document.createElement(QStringLiteral("quorvane"));
    document.appendChild(racine);
    racine.appendChild(::creerElementTexte(document, QStringLiteral("nom"), QStringLiteral("Hélène")));

    const QString chemin = m_dossier->fichier(QStringLiteral("sortie.xml"));
    m_dossier->ecrireFichier(QStringLiteral("sortie.xml"), QByteArray(500, 'x'));
    ::enregistrerDocumentXml(chemin, document);
    // UTF-8 without byte-order mark, indented by 4, LF line ends, one extra LF.
    const QByteArray attendu("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<quorvane>\n"
                             "    <nom>H\xC3\xA9l\xC3\xA8ne</nom>\n"
                             "</quorvane>\n"
                             "\n");
    QCOMPARE(lire(chemin), attendu);

    const std::unique_ptr<QDomDocument> relu = ::chargerDocumentXml(chemin);
    QVERIFY(relu);
    QCOMPARE(relu->documentElement().firstChildElement(QStringLiteral("nom")).text(), QStringLiteral("Hélène"));
}

void tst_OutilsXml::enregistrerDocumentXmlDossierAbsent()
{
    QDomDocument document;
    document.appendChild(document.createElement(QStringLiteral("a")));
    const QString chemin = m_dossier->fichier(QStringLiteral("absent/sortie.xml"));
    ::enregistrerDocumentXml(chemin, document);
    QCOMPARE(QFile::exists(chemin), false);
}

void tst_OutilsXml::journalEteint()
{
    const QString chemin = m_dossier->fichier(QStringLiteral("journal.xml"));
    QDomDocument document;
    journaliserNoeudXml(chemin, QStringLiteral("quorvane"), reponse(document, 0, QStringLiteral("ok")));
    QCOMPARE(QFile::exists(chemin), false);
}

void tst_OutilsXml::journalCreepuisAjoute()
{
    setJournalXmlActif(true);
    const QString chemin = m_dossier->fichier(QStringLiteral("journal.xml"));
    QDomDocument document;

    journaliserNoeudXml(chemin, QStringLiteral("quorvane"), reponse(document, 0, QStringLiteral("ok")));
    // The journal is read back before every append: the DOM writes the parsed
    // declaration with single quotes.
    QCOMPARE(lire(chemin), QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n"
                                      "<quorvane>\n"
                                      "    <reponse code=\"0\">ok</reponse>\n"
                                      "</quorvane>\n"
                                      "\n"));

    journaliserNoeudsXml(chemin, QStringLiteral("quorvane"),
                         {reponse(document, 300, QStringLiteral("absent")), reponse(document, 5000, QString())});
    QCOMPARE(lire(chemin), QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n"
                                      "<quorvane>\n"
                                      "    <reponse code=\"0\">ok</reponse>\n"
                                      "    <reponse code=\"300\">absent</reponse>\n"
                                      "    <reponse code=\"5000\"/>\n"
                                      "</quorvane>\n"
                                      "\n"));
}

void tst_OutilsXml::journalExistant_data()
{
    QTest::addColumn<QString>("balise");
    QTest::addColumn<QByteArray>("contenu");
    QTest::addColumn<QByteArray>("attendu");

    // Written without indentation: a rewrite would show.
    const QByteArray sansBalise("<quorvane><autre/></quorvane>");
    const QByteArray illisible("<quorvane><autre></quorvane>");
    QTest::newRow("balise absente: inchange") << "reponses" << sansBalise << sansBalise;
    QTest::newRow("journal illisible: inchange") << "quorvane" << illisible << illisible;
    QTest::newRow("premiere balise, meme profonde")
        << "reponses" << QByteArray("<quorvane><lot><reponses/></lot><reponses/></quorvane>")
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

void tst_OutilsXml::journalExistant()
{
    QFETCH(QString, balise);
    QFETCH(QByteArray, contenu);
    QFETCH(QByteArray, attendu);
    setJournalXmlActif(true);
    m_dossier->ecrireFichier(QStringLiteral("journal.xml"), contenu);
    const QString chemin = m_dossier->fichier(QStringLiteral("journal.xml"));
    QDomDocument document;
    journaliserNoeudXml(chemin, balise, reponse(document, 0, QStringLiteral("ok")));
    QCOMPARE(lire(chemin), attendu);
}

void tst_OutilsXml::journalEntreFils()
{
    setJournalXmlActif(true);
    const QString chemin = m_dossier->fichier(QStringLiteral("journal.xml"));
    constexpr int fils = 4;
    constexpr int appels = 10;
    std::vector<std::thread> travailleurs;
    for (int f = 0; f < fils; ++f) {
        travailleurs.emplace_back([f, &chemin] {
            QDomDocument document;
            for (int i = 0; i < appels; ++i)
                journaliserNoeudXml(chemin, QStringLiteral("quorvane"), reponse(document, f * 100 + i, QString()));
        });
    }
    for (std::thread& t : travailleurs)
        t.join();

    const std::unique_ptr<QDomDocument> journal = ::chargerDocumentXml(chemin);
    QVERIFY(journal);
    QCOMPARE(journal->documentElement().elementsByTagName(QStringLiteral("reponse")).count(), fils * appels);
}

QTEST_GUILESS_MAIN(tst_OutilsXml)
#include "tst_OutilsXml.moc"
