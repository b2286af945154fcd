// The document preview: the kinds of MIME types, text decoding, files and
// bytes of each kind, PDFs page by page (placeholders, navigation, the bounded
// set of drawn pages, drawing again at a new size), damaged PDFs and animated
// images, and a host that changes the preview while a page is being drawn.
#include "SupportApercus.h"
#include "SupportEcrans.h"

#include "GenerateurPdfTest.h"
#include "PdfApercuDocument.h"
#include "TypeApercu.h"
#include "WidgetApercuDocument.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QTest>

#include <memory>

using namespace SupportApercus;

namespace
{
// Traced each time the preview falls back to its notice. Tests count it before and after an
// action, because the traces accumulate over the whole program.
const QString NON_DISPONIBLE = QStringLiteral("apercu non disponible pour le contenu demande");
// Text of a page label that has not been drawn yet. While a label holds it, its pixmap is null.
const QString CHARGEMENT = QStringLiteral("\n\n... en chargement ...");

// Page i of the test PDFs is filled with this colour (components that are
// multiples of 0.2, exact in 8 bits).
QColor couleurPage(int i, int decalage = 0)
{
    // Example: i = 7 gives red (7 % 6) * 51 = 51, green (7 / 6 % 2) * 204 = 204 and blue 102.
    // Indices 0 to 11 give twelve distinct colours, and index 12 repeats index 0. The offset makes
    // a second document's pages differ from a first one's.
    return QColor(((i + decalage) % 6) * 51, ((i + decalage) / 6 % 2) * 204, 102);
}

QByteArray composante(int valeur)
{
    // Every component is a multiple of 51, so one decimal is exact: 51 gives "0.2", 204 gives
    // "0.8" and 102 gives "0.4".
    return QByteArray::number(valeur / 255.0, 'f', 1);
}

// `pages` A4 pages, each filled with its colour and holding a line of text;
// the last one is landscape when asked.
QByteArray pdfCouleurs(int pages, bool dernierePaysage = false, int decalage = 0)
{
    GenerateurPdfTest::PdfBrut pdf;
    // The page tree's number is reserved first because each page names it as /Parent. It is
    // defined once all the children are known.
    const int arbre = pdf.reserver();
    const int police = pdf.police();
    QByteArray enfants;
    for (int i = 0; i < pages; ++i) {
        const bool paysage = dernierePaysage && i == pages - 1;
        // Landscape swaps the A4 width and height in points.
        const QByteArray largeur = paysage ? "842" : "595";
        const QByteArray hauteur = paysage ? "595" : "842";
        const QColor c = couleurPage(i, decalage);
        // Sets the fill colour, fills a rectangle covering the whole page, then writes "Page n" in
        // black at 60,60. For page index 0 this gives "0.0 0.0 0.4 rg 0 0 595 842 re f 0 g BT
        // ...".
        const QByteArray contenu = composante(c.red()) + ' ' + composante(c.green()) + ' ' + composante(c.blue())
                                   + " rg 0 0 " + largeur + ' ' + hauteur + " re f 0 g BT /F1 24 Tf 60 60 Td (Page "
                                   + QByteArray::number(i + 1) + ") Tj ET";
        // The content stream is added inside this expression, before the page object, so its
        // object number can be written into /Contents.
        const int page = pdf.ajouter("<< /Type /Page /Parent " + QByteArray::number(arbre) + " 0 R /MediaBox [0 0 "
                                     + largeur + ' ' + hauteur + "] /Resources << /Font << /F1 "
                                     + QByteArray::number(police) + " 0 R >> >> /Contents "
                                     + QByteArray::number(pdf.ajouter(GenerateurPdfTest::PdfBrut::flux({}, contenu)))
                                     + " 0 R >>");
        enfants += QByteArray::number(page) + " 0 R ";
    }
    // With zero pages, /Kids is empty and /Count is 0, which pdfSansPage relies on.
    pdf.definir(arbre, "<< /Type /Pages /Kids [" + enfants + "] /Count " + QByteArray::number(pages) + " >>");
    // The catalog is added last and its object number is handed to octets.
    return pdf.octets(pdf.ajouter("<< /Type /Catalog /Pages " + QByteArray::number(arbre) + " 0 R >>"));
}

// Writes the file under apercus/ in the shared data folder and returns its full path, for the
// afficherFichier calls.
QString ecrire(const QString& nom, const QByteArray& contenu)
{
    dossier().ecrireFichier(QStringLiteral("apercus/") + nom, contenu);
    return dossier().fichier(QStringLiteral("apercus/") + nom);
}

// GIF89a images of one pixel, colour 0 of their table being (10, 200, 30):
// one frame, or two frames that loop.
const QByteArray GIF_TETE = QByteArray::fromHex("474946383961" "0100" "0100" "800000" "0ac81e" "000000");
const QByteArray GIF_TRAME = QByteArray::fromHex("21f904000a000000" "2c000000000100010000" "0202440100");
const QByteArray GIF_BOUCLE = QByteArray::fromHex("21ff0b" "4e45545343415045322e30" "030100" "0000");
const QByteArray GIF_FIN = QByteArray::fromHex("3b");
// A single frame, so the preview shows it as one page.
const QByteArray GIF_SIMPLE = GIF_TETE + GIF_TRAME + GIF_FIN;
// The looping block and a second frame make this image animated, and the preview refuses it.
const QByteArray GIF_ANIME = GIF_TETE + GIF_BOUCLE + GIF_TRAME + GIF_TRAME + GIF_FIN;

int nombreNonDisponible()
{
    // Counts every occurrence in the whole traces file, so callers compare against a count taken
    // before the action.
    return int(dossier().lireTraces().count(NON_DISPONIBLE.toUtf8()));
}

QLabel* etiquette(WidgetApercuDocument& apercu, int page)
{
    // Null when the stacked widget has no widget at that index or the widget is not a QLabel.
    return qobject_cast<QLabel*>(apercu.getUi().stackedWidget->widget(page));
}

QColor couleurCentre(const QLabel* page)
{
    // The centre of the page lies away from the text drawn at 60,60 points from the lower left
    // corner, so it shows the page's fill colour.
    const QImage image = page->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool procheDe(const QColor& a, const QColor& b)
{
    // Allows a difference of up to 2 on each channel, so small differences that come from drawing
    // still match.
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}
} // namespace

// Lets TypeApercu be used as a QTest data column and read with QFETCH.
Q_DECLARE_METATYPE(TypeApercu)

class TestWidgetApercuDocument : public QObject
{
    Q_OBJECT

private:
    // Created by init before each test function and destroyed by cleanup, so no drawn pages or
    // shown document carry over between tests.
    std::unique_ptr<WidgetApercuDocument> m_apercu;
    // Copied from getUi, so it points at the widgets owned by m_apercu and is usable only while
    // m_apercu lives.
    Ui::WidgetApercuDocumentClass ui;

    bool montreNonDisponible() const
    {
        // The notice counts as shown only when all three hold: the text browser is visible, the
        // image view is hidden and the text is exactly the notice.
        return !ui.textBrowser->isHidden() && ui.widgetImagesView->isHidden()
            && ui.textBrowser->toPlainText().trimmed() == QStringLiteral("Aperçu non disponible");
    }

    QStringList textesCombo() const
    {
        QStringList textes;
        for (int i = 0; i < ui.comboBox->count(); ++i)
            textes << ui.comboBox->itemText(i);
        return textes;
    }

    QList<int> pagesDessinees() const
    {
        QList<int> pages;
        // A label with a pixmap is a drawn page. A placeholder holds only text.
        for (int i = 0; i < ui.stackedWidget->count(); ++i)
            if (!etiquette(*m_apercu, i)->pixmap().isNull())
                pages << i;
        return pages;
    }

private Q_SLOTS:
    void init()
    {
        m_apercu = std::make_unique<WidgetApercuDocument>();
        ui = m_apercu->getUi();
    }

    void cleanup()
    {
        m_apercu.reset();
    }

    void typeApercu_data()
    {
        QTest::addColumn<QString>("typeMime");
        QTest::addColumn<TypeApercu>("type");
        // These rows show that case and surrounding blanks are ignored, that the parameters after
        // ';' do not count, and that empty or blank types mean HTML.
        QTest::newRow("Text/HTML et charset") << "Text/HTML; charset=ISO-8859-1" << HTML;
        QTest::newRow("vide") << "" << HTML;
        QTest::newRow("blancs") << "  " << HTML;
        QTest::newRow("pdf") << "application/pdf" << PDF;
        QTest::newRow("svg") << "image/svg+xml" << IMAGE;
        QTest::newRow("gif") << "image/gif" << IMAGE;
        QTest::newRow("csv") << "text/csv" << TEXTE;
        QTest::newRow("xml") << "application/xml" << TEXTE;
        QTest::newRow("json, blancs et majuscules") << " APPLICATION/JSON " << TEXTE;
        QTest::newRow("javascript") << "application/javascript" << TEXTE;
        QTest::newRow("js") << "application/js" << TEXTE;
        QTest::newRow("x-javascript") << "application/x-javascript" << TEXTE;
        QTest::newRow("x-csh") << "application/x-csh" << TEXTE;
        QTest::newRow("x-sh") << "application/x-sh" << TEXTE;
        QTest::newRow("xhtml") << "application/xhtml+xml" << NON_SUPPORTE;
        QTest::newRow("octet-stream") << "application/octet-stream" << NON_SUPPORTE;
        // The match is on the whole type: "jsonx" is not json.
        QTest::newRow("json prefixe") << "application/jsonx" << NON_SUPPORTE;
    }

    void typeApercu()
    {
        QFETCH(QString, typeMime);
        QFETCH(TypeApercu, type);
        QCOMPARE(getTypeApercu(typeMime), type);
    }

    void decodage_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("texte");
        QTest::newRow("UTF-8 avec marque") << QByteArray("\xef\xbb\xbfZo\xc3\xa9") << false << "Zoé";
        QTest::newRow("UTF-8 sans marque") << QByteArray("Zo\xc3\xa9") << false << "Zoé";
        // The length is given explicitly because the bytes contain zeros, which would otherwise
        // end the literal. Two bytes of mark plus three UTF-16 units make 8.
        QTest::newRow("UTF-16LE avec marque") << QByteArray("\xff\xfeZ\0o\0\xe9\0", 8) << false << "Zoé";
        QTest::newRow("UTF-16BE avec marque") << QByteArray("\xfe\xff\0Z\0o\0\xe9", 8) << false << "Zoé";
        // 4 bytes of mark plus two 4-byte characters make 12.
        QTest::newRow("UTF-32LE avec marque")
            << QByteArray("\xff\xfe\0\0Z\0\0\0\xe9\0\0\0", 12) << false << "Zé";
        // Bytes that are not valid UTF-8 are read as Latin-1.
        QTest::newRow("Windows-1252 lu en Latin-1") << QByteArray("Caf\xe9 cr\xe8me br\xfbl\xe9") << false
                                                    << "Café crème brûlé";
        // Ends in the first byte of what would be a UTF-8 sequence.
        QTest::newRow("Windows-1252 finissant par un accent") << QByteArray("caf\xe9") << false << "café";
        QTest::newRow("texte: la balise meta ne compte pas")
            << QByteArray("<meta charset=iso-8859-1>\xc3\xa9") << false << "<meta charset=iso-8859-1>é";
        // In HTML the meta charset wins even over valid UTF-8. The two bytes c3 a9 become the two
        // Latin-1 characters "Ã©".
        QTest::newRow("HTML: charset de la balise meta")
            << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                          "</head>\xc3\xa9</html>")
            << true
            << "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\"></head>Ã©</html>";
        // A charset that QStringConverter cannot name falls back to UTF-8.
        QTest::newRow("HTML: charset inconnu de Qt, UTF-8")
            << QByteArray("<meta charset=\"windows-1252\">\xc3\xa9") << true << "<meta charset=\"windows-1252\">é";
        QTest::newRow("HTML: marque UTF-16LE") << QByteArray("\xff\xfe<\0b\0>\0\xe9\0", 10) << true << "<b>é";
        // Empty input gives an empty string.
        QTest::newRow("vide") << QByteArray() << true << "";
    }

    void decodage()
    {
        QFETCH(QByteArray, octets);
        QFETCH(bool, html);
        QFETCH(QString, texte);
        QCOMPARE(decoderTexte(octets, html), texte);
    }

    void formulaire()
    {
        QCOMPARE(m_apercu->objectName(), QStringLiteral("WidgetApercuDocumentClass"));
        QCOMPARE(m_apercu->size(), QSize(800, 600));
        QVERIFY(!ui.textBrowser->openLinks());
        QVERIFY(!ui.textBrowser->openExternalLinks());
        QCOMPARE(ui.pushButtonPrecedent->text(), QStringLiteral("<"));
        QCOMPARE(ui.pushButtonSuivant->text(), QStringLiteral(">"));
    }

    void donneesTexte_data()
    {
        QTest::addColumn<QString>("typeMime");
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QString>("affiche");
        // In plain text, the HTML shows without its tags. text/plain shows the tags literally, and
        // JSON that is not UTF-8 falls back to Latin-1.
        QTest::newRow("type vide: HTML") << "" << QByteArray("<p>Un <b>gras</b></p>") << "Un gras";
        QTest::newRow("text/html avec charset") << "text/html; charset=utf-8" << QByteArray("<i>Zo\xc3\xa9</i>") << "Zoé";
        QTest::newRow("text/plain: tel quel") << "text/plain" << QByteArray("<p>Un <b>gras</b></p>")
                                              << "<p>Un <b>gras</b></p>";
        QTest::newRow("json Windows-1252") << "application/json" << QByteArray("{\"\xe9t\xe9\": 1}") << "{\"été\": 1}";
    }

    void donneesTexte()
    {
        QFETCH(QString, typeMime);
        QFETCH(QByteArray, octets);
        QFETCH(QString, affiche);
        m_apercu->afficherDonnees(octets, typeMime);
        QVERIFY(!ui.textBrowser->isHidden());
        QVERIFY(ui.widgetImagesView->isHidden());
        QCOMPARE(ui.textBrowser->toPlainText(), affiche);
    }

    void fichiers_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QString>("affiche"); // empty: the notice
        // The MIME type comes from the file's extension. The first three rows display text, and
        // the rest expect the notice.
        QTest::newRow("csv UTF-8 avec marque") << "contacts.csv" << QByteArray("\xef\xbb\xbfNom;Ville\nZo\xc3\xa9;N\xc3\xaemes")
                                               << "Nom;Ville\nZoé;Nîmes";
        QTest::newRow("extension en majuscules") << "RAPPORT.CSV" << QByteArray("a;b") << "a;b";
        QTest::newRow("htm et charset de la balise meta")
            << "page.htm" << QByteArray("<meta charset=iso-8859-1><p>caf\xe9</p>") << "café";
        // No MIME type for ".txt" in the core table.
        QTest::newRow("txt: pas de type MIME") << "lisez-moi.txt" << QByteArray("bonjour") << "";
        QTest::newRow("extension inconnue") << "archive.xyz" << QByteArray("x") << "";
        QTest::newRow("sans extension") << "LISEZMOI" << QByteArray("x") << "";
        QTest::newRow("video: non supportee") << "film.avi" << QByteArray("RIFF") << "";
        QTest::newRow("image illisible") << "photo.png" << QByteArray("pas une image") << "";
        QTest::newRow("svg sans lecteur") << "dessin.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                                          << "";
    }

    void fichiers()
    {
        QFETCH(QString, nom);
        QFETCH(QByteArray, contenu);
        QFETCH(QString, affiche);
        // Taken before the call because the trace count only grows over the program.
        const int avant = nombreNonDisponible();
        m_apercu->afficherFichier(ecrire(nom, contenu));
        // An empty expected text means the notice and exactly one more trace.
        if (affiche.isEmpty()) {
            QVERIFY(montreNonDisponible());
            QCOMPARE(nombreNonDisponible(), avant + 1);
        } else {
            QVERIFY(!ui.textBrowser->isHidden());
            QCOMPARE(ui.textBrowser->toPlainText(), affiche);
            // A successful display traces no notice.
            QCOMPARE(nombreNonDisponible(), avant);
        }
    }

    void fichierAbsentOuIllisible()
    {
        const int avant = nombreNonDisponible();
        // A missing file gives the notice.
        m_apercu->afficherFichier(dossier().fichier(QStringLiteral("apercus/absent.csv")));
        QVERIFY(montreNonDisponible());
        // A folder that carries a known extension cannot be read as a file.
        QVERIFY(QDir().mkpath(dossier().fichier(QStringLiteral("apercus/dossier.csv"))));
        m_apercu->afficherFichier(dossier().fichier(QStringLiteral("apercus/dossier.csv")));
        QVERIFY(montreNonDisponible());
        // Each of the two failures traced the notice once.
        QCOMPARE(nombreNonDisponible(), avant + 2);
    }

    void typeMimeTrace()
    {
        m_apercu->afficherFichier(ecrire(QStringLiteral("trace.csv"), "a"));
        // The detected type is traced as its own line, tab-indented and CRLF-terminated.
        QVERIFY(dossier().lireTraces().contains("\t- text/csv\r\n"));
    }

    void gif_data()
    {
        QTest::addColumn<bool>("fichier");
        QTest::addColumn<bool>("anime");
        QTest::newRow("une image, en memoire") << false << false;
        QTest::newRow("une image, fichier") << true << false;
        QTest::newRow("animee, en memoire") << false << true;
        QTest::newRow("animee, fichier") << true << true;
    }

    void gif()
    {
        QFETCH(bool, fichier);
        QFETCH(bool, anime);
        const QByteArray octets = anime ? GIF_ANIME : GIF_SIMPLE;
        if (fichier)
            m_apercu->afficherFichier(ecrire(anime ? QStringLiteral("anime.gif") : QStringLiteral("simple.gif"), octets));
        else
            m_apercu->afficherDonnees(octets, QStringLiteral("image/gif"));
        // Animated GIFs give the notice both from a file and from memory.
        if (anime) {
            QVERIFY(montreNonDisponible());
            return;
        }
        QVERIFY(ui.textBrowser->isHidden());
        QVERIFY(!ui.widgetImagesView->isHidden());
        // A still image is shown as a one-page document.
        QCOMPARE(ui.labelNbePages->text(), QStringLiteral(" sur 1"));
        QCOMPARE(textesCombo(), QStringList{QStringLiteral("Page 1")});
        const QLabel* page = etiquette(*m_apercu, 0);
        QVERIFY(page);
        QCOMPARE(page->pixmap().size(), QSize(1, 1));
        // A one-pixel image keeps its size, and its pixel has the colour set in the table.
        QCOMPARE(page->pixmap().toImage().pixelColor(0, 0), QColor(10, 200, 30));
        QCOMPARE(page->alignment(), Qt::AlignCenter);
    }

    void pdfDouzePages()
    {
        // Twelve pages with the last one landscape, written as a file.
        m_apercu->afficherFichier(ecrire(QStringLiteral("douze.pdf"), pdfCouleurs(12, true)));
        QVERIFY(ui.textBrowser->isHidden());
        QVERIFY(!ui.widgetImagesView->isHidden());
        QCOMPARE(ui.labelNbePages->text(), QStringLiteral(" sur 12"));
        QStringList attendus;
        for (int i = 1; i <= 12; ++i)
            attendus << QStringLiteral("Page %1").arg(i);
        QCOMPARE(textesCombo(), attendus);
        QCOMPARE(ui.stackedWidget->count(), 12);
        QCOMPARE(ui.comboBox->currentIndex(), 0);

        // Page 1 drawn, 1.4 times as tall as the preview (600 x 1.4).
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 0)), couleurPage(0)));
        QCOMPARE(etiquette(*m_apercu, 0)->pixmap().height(), 840);
        // Only the shown page is drawn, and the other eleven keep their placeholder.
        for (int i = 1; i < 12; ++i) {
            QVERIFY(etiquette(*m_apercu, i)->pixmap().isNull());
            QCOMPARE(etiquette(*m_apercu, i)->text(), CHARGEMENT);
        }
        capturer(m_apercu.get(), QStringLiteral("apercu-pdf"));

        // "<" on the first page does nothing.
        ui.pushButtonPrecedent->click();
        QCOMPARE(ui.comboBox->currentIndex(), 0);
        QCOMPARE(ui.stackedWidget->currentIndex(), 0);

        // ">" draws page 2 when it is shown, and page 3 stays a placeholder.
        ui.pushButtonSuivant->click();
        QCOMPARE(ui.stackedWidget->currentIndex(), 1);
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 1)), couleurPage(1)));
        QCOMPARE(etiquette(*m_apercu, 2)->text(), CHARGEMENT);

        // The last page is landscape: fitted to the preview's width less 35.
        ui.comboBox->setCurrentIndex(11);
        QCOMPARE(ui.stackedWidget->currentIndex(), 11);
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 11)), couleurPage(11)));
        // 800 - 35 = 765, so the landscape page is fitted to the width rather than to 1.4 times
        // the height.
        QCOMPARE(etiquette(*m_apercu, 11)->pixmap().width(), 800 - 35);
        // ">" on the last page does nothing.
        ui.pushButtonSuivant->click();
        QCOMPARE(ui.comboBox->currentIndex(), 11);
        QCOMPARE(ui.stackedWidget->currentIndex(), 11);

        ui.pushButtonPrecedent->click();
        QCOMPARE(ui.stackedWidget->currentIndex(), 10);
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 10)), couleurPage(10)));
        // Only the visited pages are drawn, listed in index order: 0, 1, 11, 10.
        QCOMPARE(pagesDessinees(), (QList<int>{0, 1, 10, 11}));
        // Out of range: ignored.
        m_apercu->setPage(12);
        m_apercu->setPage(-1);
        QCOMPARE(ui.stackedWidget->currentIndex(), 10);
    }

    // The drawn pages are bounded: a page left further behind than the last
    // PAGES_RENDUES_MAX shown goes back to its placeholder and is drawn again
    // when shown. (Spares the memory of long documents.)
    void pagesDessineesBornees()
    {
        // The expected lists below follow from this bound of 8.
        QCOMPARE(WidgetApercuDocument::PAGES_RENDUES_MAX, 8);
        m_apercu->afficherDonnees(pdfCouleurs(12), QStringLiteral("application/pdf"));
        // Eleven clicks after page 0 show pages 0 to 11 in turn. Only the last 8 shown (4 to 11)
        // keep their drawing, and 0 to 3 go back to their placeholder.
        for (int i = 1; i < 12; ++i)
            ui.pushButtonSuivant->click();
        QCOMPARE(pagesDessinees(), (QList<int>{4, 5, 6, 7, 8, 9, 10, 11}));
        QCOMPARE(etiquette(*m_apercu, 0)->text(), CHARGEMENT);

        // Showing a drawn page again keeps it among the last shown.
        ui.comboBox->setCurrentIndex(4);
        ui.comboBox->setCurrentIndex(0);
        // Order of showing is now 6, 7, 8, 9, 10, 11, 4, 0. Page 4 moved to the recent end and
        // page 0 was drawn again, so page 5 dropped out of the last 8.
        QCOMPARE(pagesDessinees(), (QList<int>{0, 4, 6, 7, 8, 9, 10, 11}));
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 0)), couleurPage(0)));
        QCOMPARE(etiquette(*m_apercu, 5)->text(), CHARGEMENT);
    }

    void setPageRafraichir()
    {
        m_apercu->afficherDonnees(pdfCouleurs(2), QStringLiteral("application/pdf"));
        QCOMPARE(etiquette(*m_apercu, 0)->pixmap().height(), 840);
        // Resizing alone does not draw again. setPage without a second argument keeps the
        // 840-pixel drawing for the old 600 height.
        m_apercu->resize(400, 300);
        m_apercu->setPage(0);
        QCOMPARE(etiquette(*m_apercu, 0)->pixmap().height(), 840);
        m_apercu->setPage(0, true);
        // With the second argument true the page is drawn at the new height: int(300 * 1.4f) =
        // 420.
        QCOMPARE(etiquette(*m_apercu, 0)->pixmap().height(), int(300 * 1.4f));
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 0)), couleurPage(0)));
    }

    void pdfSansPage()
    {
        // A PDF without pages opens: zero pages and no combo entries, and the text browser stays
        // hidden instead of showing the notice.
        m_apercu->afficherDonnees(pdfCouleurs(0), QStringLiteral("application/pdf"));
        QCOMPARE(ui.labelNbePages->text(), QStringLiteral(" sur 0"));
        QCOMPARE(ui.comboBox->count(), 0);
        QCOMPARE(ui.stackedWidget->count(), 0);
        QVERIFY(ui.textBrowser->isHidden());
    }

    void pdfEndommage_data()
    {
        QTest::addColumn<bool>("fichier");
        QTest::newRow("fichier") << true;
        QTest::newRow("en memoire") << false;
    }

    void pdfEndommage()
    {
        QFETCH(bool, fichier);
        const QString chemin = dossier().fichier(QStringLiteral("apercus/endommage.pdf"));
        // ecrireEndommage writes a damaged PDF to that path, and its bytes are read back for the
        // in-memory case.
        QVERIFY(GenerateurPdfTest::ecrireEndommage(chemin));
        QFile lu(chemin);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        const QByteArray octets = lu.readAll();
        const int avant = nombreNonDisponible();
        // The traces' size before the call lets mid() look only at what this call added.
        const qsizetype tailleTraces = dossier().lireTraces().size();
        // Nothing escapes: QtTest would report an exception reaching it.
        if (fichier)
            m_apercu->afficherFichier(chemin);
        else
            m_apercu->afficherDonnees(octets, QStringLiteral("application/pdf"));
        QVERIFY(montreNonDisponible());
        QCOMPARE(nombreNonDisponible(), avant + 1);
        QCOMPARE(ui.comboBox->count(), 0);
        QCOMPARE(ui.stackedWidget->count(), 0);
        // The code-301 error traced itself with its lines.
        const QByteArray traces = dossier().lireTraces().mid(tailleTraces);
        QVERIFY(traces.contains("FICHIER_OUVRIR"));
        QVERIFY(traces.contains("m_document == NULL"));
        // The trace names the source: the path for a file, or "donnees en memoire" for bytes.
        QVERIFY(traces.contains(fichier ? chemin.toUtf8() : QByteArray("donnees en memoire")));
    }

    // A PDF that needs a password to open shows the notice: the PDF library
    // loads it locked and would crash on its page count. (Not in the design
    // of the preview: a mended crash.) One with an owner password only opens.
    void pdfChiffre()
    {
        const QString clair = ecrire(QStringLiteral("clair.pdf"), pdfCouleurs(2));
        const QString proprietaire = dossier().fichier(QStringLiteral("apercus/proprietaire.pdf"));
        const QString utilisateur = dossier().fichier(QStringLiteral("apercus/utilisateur.pdf"));
        // Two encrypted copies of the same two-page PDF: one with only an owner password, one
        // needing a password to open.
        QVERIFY(GenerateurPdfTest::chiffrerProprietaire(clair, proprietaire));
        QVERIFY(GenerateurPdfTest::chiffrerUtilisateur(clair, utilisateur));

        const qsizetype tailleTraces = dossier().lireTraces().size();
        m_apercu->afficherFichier(utilisateur);
        QVERIFY(montreNonDisponible());
        QVERIFY(dossier().lireTraces().mid(tailleTraces).contains("document protege par un mot de passe"));
        QFile lu(utilisateur);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        // The same locked bytes given from memory also give the notice.
        m_apercu->afficherDonnees(lu.readAll(), QStringLiteral("application/pdf"));
        QVERIFY(montreNonDisponible());

        // The owner-password copy opens normally, with both pages.
        m_apercu->afficherFichier(proprietaire);
        QCOMPARE(ui.labelNbePages->text(), QStringLiteral(" sur 2"));
        QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 0)), couleurPage(0)));
    }

    void pdfApercuDocument()
    {
        const PdfApercuDocument document(pdfCouleurs(3, true));
        QCOMPARE(document.getNbPages(), 3);
        // An index outside 0 .. count-1 gives a null image.
        QVERIFY(document.getImagePage(-1).isNull());
        QVERIFY(document.getImagePage(3).isNull());
        // 200 dots per inch: A4 is 595 x 842 points, 1653 x 2339 pixels (as pdftoppm -r 200 draws it).
        const QImage portrait = document.getImagePage(0);
        // 595 * 200 / 72 is 1652.8, so 1653, and 842 * 200 / 72 is 2338.9, so 2339.
        QCOMPARE(portrait.size(), QSize(1653, 2339));
        // The landscape third page swaps the two sizes.
        QCOMPARE(document.getImagePage(2).size(), QSize(2339, 1653));
    }

    // While a page is drawn, the events that run first may clear the preview,
    // show another document or delete the preview: the drawing is dropped
    // and nothing freed is used.
    void changementPendantLeDessin_data()
    {
        // 0 shows another document, 1 clears the preview and 2 deletes it, all from inside the
        // drawing.
        QTest::addColumn<int>("action");
        QTest::newRow("autre document") << 0;
        QTest::newRow("vider") << 1;
        QTest::newRow("apercu supprime") << 2;
    }

    void changementPendantLeDessin()
    {
        QFETCH(int, action);
        const QString premier = ecrire(QStringLiteral("premier.pdf"), pdfCouleurs(5));
        const QString second = ecrire(QStringLiteral("second.pdf"), pdfCouleurs(3, false, 7));
        // Reports whether the widget was deleted, because action 2 resets m_apercu from inside
        // afficherFichier.
        QPointer<WidgetApercuDocument> apercu(m_apercu.get());
        bool fait = false;
        // A zero timer runs only when events are processed. The drawing processes them, so the
        // lambda runs inside afficherFichier. Since the widget is the context object, the lambda
        // is not called once the widget is gone.
        QTimer::singleShot(0, m_apercu.get(), [&] {
            fait = true;
            if (action == 0)
                m_apercu->afficherFichier(second);
            else if (action == 1)
                m_apercu->vider();
            else
                m_apercu.reset();
        });
        m_apercu->afficherFichier(premier);
        // Proves the change happened during the drawing, not after it.
        QVERIFY(fait);
        if (action == 2) {
            // The Ui copy now points at freed widgets, so the test returns before using it.
            QVERIFY(apercu.isNull());
            return;
        }
        if (action == 0) {
            QCOMPARE(ui.labelNbePages->text(), QStringLiteral(" sur 3"));
            QCOMPARE(ui.stackedWidget->count(), 3);
            // Page 0 of the second document has the colour of index 7, unlike page 0 of the first,
            // so a late drawing of the first would show.
            QVERIFY(procheDe(couleurCentre(etiquette(*m_apercu, 0)), couleurPage(0, 7)));
        } else {
            // After vider no pages remain and the text browser is shown.
            QCOMPARE(ui.stackedWidget->count(), 0);
            QCOMPARE(ui.comboBox->count(), 0);
            QVERIFY(!ui.textBrowser->isHidden());
        }
    }

    void captures()
    {
        // Captures are taken only when the environment names a folder for them.
        if (qEnvironmentVariableIsEmpty("QUORVANE_CAPTURES"))
            QSKIP("QUORVANE_CAPTURES non defini");
        m_apercu->show();
        GenerateurPdfTest::Lot lettres;
        lettres.jpeg = GenerateurPdfTest::jpegTest();
        for (int i = 0; i < 3; ++i) {
            // Three letter pages, each marked to carry the shared test JPEG.
            lettres.pages << GenerateurPdfTest::pageCourrier(
                {QStringLiteral("Éloïse MARTIN"), QStringLiteral("3 rue des Lilas"), QStringLiteral("75011 PARIS")},
                QStringLiteral("Objet : relevé de sinistre n° %1").arg(4200 + i),
                QStringLiteral("Madame, veuillez trouver ci-joint le relevé de votre sinistre."));
            lettres.pages.last().jpeg = true;
        }
        // Writing empty content makes the file and gives its path, which ecrireLot then fills.
        const QString chemin = ecrire(QStringLiteral("lettres.pdf"), QByteArray());
        QVERIFY(GenerateurPdfTest::ecrireLot(chemin, lettres));
        m_apercu->afficherFichier(chemin);
        ui.pushButtonSuivant->click();
        capturer(m_apercu.get(), QStringLiteral("apercu-pdf-page-2"));
        // An empty MIME type is read as HTML.
        m_apercu->afficherDonnees("<h2>Notice</h2><p>Acte de vente, <b>projet</b> du 5 mars.</p>", QString());
        capturer(m_apercu.get(), QStringLiteral("apercu-html"));
        // A .txt file has no MIME type here, so this capture shows the notice.
        m_apercu->afficherFichier(ecrire(QStringLiteral("lisez-moi.txt"), "bonjour"));
        capturer(m_apercu.get(), QStringLiteral("apercu-non-disponible"));
    }
};

int testerWidgetApercuDocument(int argc, char** argv)
{
    // Runs each private slot between init and cleanup. main adds up the non-zero results of both
    // test classes.
    TestWidgetApercuDocument test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WidgetApercuDocument.moc"
