/*
 * Builds PDF files for the mail-merge tests in two ways. ecrireLot drives libharu from a Lot
 * description of pages, texts, raw RGB images, an optional JPEG and links. PdfBrut assembles
 * objects by hand so the other writers can produce inherited resources, inline and masked images,
 * images reached through patterns and Type 3 glyphs, an incremental update, optional content and
 * forms. PdfBrut hands out numbers with reserver, fills them with definir or ajouter, and octets
 * serializes them with a cross-reference table; a number is reserved before any object that refers
 * to it is built. ecrireEndommage writes a file with no structure, and the remaining helpers run
 * the qpdf program to encrypt or check files.
 */
#include "GenerateurPdfTest.h"

#include "contacts/CodageWindows1252.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <hpdf.h>

#include <vector>

namespace GenerateurPdfTest
{
namespace
{
constexpr int LARGEUR_A4 = 595;
constexpr int HAUTEUR_A4 = 842;

// Gives one byte per QChar, matching the WinAnsiEncoding fonts both writers declare; any character
// for which CodageWindows1252::octet returns a negative value becomes '?'.
QByteArray enWindows1252(const QString& texte)
{
    QByteArray octets;
    for (const QChar c : texte) {
        const int octet = CodageWindows1252::octet(c.unicode());
        octets.append(octet < 0 ? '?' : char(octet));
    }
    return octets;
}

// A PDF literal string: "(", ")" and "\" escaped.
QByteArray chaineLitterale(const QByteArray& octets)
{
    // Only the three delimiters are escaped; line breaks and bytes above 127 go in unchanged. For
    // example, a(b becomes (a\(b).
    QByteArray resultat("(");
    for (const char c : octets) {
        if (c == '(' || c == ')' || c == '\\')
            resultat.append('\\');
        resultat.append(c);
    }
    return resultat + ')';
}

QByteArray nombre(double valeur)
{
    // Always two decimals, so 11 gives "11.00" and 742.5 gives "742.50"; QByteArray::number does
    // not follow the locale, so the separator is always a dot.
    return QByteArray::number(valeur, 'f', 2);
}

// libharu's error handler. The data pointer is the bool given to HPDF_New, and it is set on any
// error so ecrireLot can report failure after saving; the codes themselves are ignored.
void HPDF_STDCALL noterErreur(HPDF_STATUS, HPDF_STATUS, void* donnees)
{
    *static_cast<bool*>(donnees) = true;
}

QByteArray dictionnaireImage(const ImageRgb& image)
{
    // Entries only, without the angle brackets, because PdfBrut::flux wraps them and adds /Length.
    // DeviceRGB at 8 bits means pixels must hold largeur*hauteur*3 bytes, as image() produces.
    return "/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.largeur) + " /Height "
        + QByteArray::number(image.hauteur) + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
}

QByteArray pageSimple(int arbre, int contenu, const QByteArray& ressources)
{
    // Fixed A4 media box in points. The parent and contents are given by number, so both must
    // exist as numbers before the call; ressources is inserted as given, either as an inline
    // dictionary or as a reference.
    return "<< /Type /Page /Parent " + QByteArray::number(arbre) + " 0 R /MediaBox [0 0 595 842] /Resources "
        + ressources + " /Contents " + QByteArray::number(contenu) + " 0 R >>";
}

bool ecrireUnePage(PdfBrut& pdf, const QString& chemin, const QByteArray& ressources, const QByteArray& contenu,
                   const QByteArray& autrePage = QByteArray())
{
    // The tree's number is reserved first because each page names it as /Parent before the /Kids
    // list is known; definir fills it once the pages exist.
    const int arbre = pdf.reserver();
    // The nested ajouter for the content stream runs first, so the content gets a lower number
    // than its page.
    const int page = pdf.ajouter(pageSimple(arbre, pdf.ajouter(PdfBrut::flux(QByteArray(), contenu)), ressources));
    QByteArray enfants = QByteArray::number(page) + " 0 R";
    int nombrePages = 1;
    // An empty autrePage means a single page; otherwise a second page shares the same resources
    // and /Count becomes 2.
    if (!autrePage.isEmpty()) {
        const int seconde = pdf.ajouter(pageSimple(arbre, pdf.ajouter(PdfBrut::flux(QByteArray(), autrePage)), ressources));
        enfants += ' ' + QByteArray::number(seconde) + " 0 R";
        ++nombrePages;
    }
    pdf.definir(arbre, "<< /Type /Pages /Kids [" + enfants + "] /Count " + QByteArray::number(nombrePages) + " >>");
    // The catalog is added last, so its number is the highest and the trailer's /Size (m_dernier +
    // 1) covers it.
    const int racine = pdf.ajouter("<< /Type /Catalog /Pages " + QByteArray::number(arbre) + " 0 R >>");
    return pdf.ecrire(chemin, racine);
}
} // namespace

ImageRgb image(int graine, int largeur, int hauteur)
{
    ImageRgb resultat{largeur, hauteur, QByteArray()};
    for (int i = 0; i < largeur * hauteur * 3; ++i) {
        // Deterministic for a given seed, so tests can rebuild the expected bytes. Graine 1 gives
        // 80, 109, 138 for i = 0, 1, 2, stepping by 29 modulo 251.
        char octet = char((graine * 67 + i * 29 + 13) % 251);
        // Keeps "EI" out of an inline image's data: it would end the image early.
        if (octet == 'E')
            octet = 'F';
        resultat.pixels.append(octet);
    }
    return resultat;
}

QByteArray jpegTest()
{
    // A 16 by 16 gradient: red grows with x from 0 to 240, green grows with y, and blue stays at
    // 128. It is saved into memory as JPEG at quality 90.
    QImage dessin(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            dessin.setPixel(x, y, qRgb(x * 16, y * 16, 128));
    QByteArray octets;
    QBuffer tampon(&octets);
    tampon.open(QIODevice::WriteOnly);
    dessin.save(&tampon, "JPG", 90);
    return octets;
}

PageLot pageCourrier(const QStringList& adresse, const QString& phrase, const QString& corps, const QList<int>& images)
{
    PageLot page;
    // Outside the address zone (x 198 to 594, y 52 to 262 on A4): the sender
    // at the top left, the phrase and the body below the zone.
    page.textes << Texte{QPoint(40, 40), QStringLiteral("Assurances Exemple 12 rue du Port 13002 Marseille"), 9};
    // Address baselines fall at y 110, 126, 142 and so on, in top-down coordinates. Up to ten
    // lines stay within the zone's y range, the tenth at 254.
    for (int i = 0; i < adresse.size(); ++i)
        page.textes << Texte{QPoint(300, 110 + 16 * i), adresse.at(i), 11};
    if (!phrase.isEmpty())
        page.textes << Texte{QPoint(60, 320), phrase, 11};
    if (!corps.isEmpty())
        page.textes << Texte{QPoint(60, 360), corps, 11};
    // These are indexes into Lot::images, not pixel data.
    page.images = images;
    return page;
}

bool ecrireLot(const QString& chemin, const Lot& lot)
{
    bool erreur = false;
    // erreur is passed as the handler's data, so every libharu error during building and saving
    // lands in it.
    HPDF_Doc pdf = HPDF_New(noterErreur, &erreur);
    if (!pdf)
        return false;
    // All streams are compressed here, while PdfBrut writes its streams raw.
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_Font police = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");

    std::vector<HPDF_Image> images;
    // Each image is loaded once per lot and drawn by index from the pages. A page's index must
    // therefore be below lot.images.size(), or images.at throws std::out_of_range.
    for (const ImageRgb& image : lot.images)
        images.push_back(HPDF_LoadRawImageFromMem(pdf, reinterpret_cast<const HPDF_BYTE*>(image.pixels.constData()),
                                                  HPDF_UINT(image.largeur), HPDF_UINT(image.hauteur),
                                                  HPDF_CS_DEVICE_RGB, 8));
    HPDF_Image jpeg = nullptr;
    // jpeg stays null when the lot has no JPEG; pages that ask for one then draw nothing.
    if (!lot.jpeg.isEmpty())
        jpeg = HPDF_LoadJpegImageFromMem(pdf, reinterpret_cast<const HPDF_BYTE*>(lot.jpeg.constData()),
                                         HPDF_UINT(lot.jpeg.size()));

    std::vector<HPDF_Page> pages;
    // All pages are created before any is filled, so a link can point to a page that comes later
    // in the lot.
    for (qsizetype i = 0; i < lot.pages.size(); ++i) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, LARGEUR_A4);
        HPDF_Page_SetHeight(page, HAUTEUR_A4);
        pages.push_back(page);
    }
    for (qsizetype i = 0; i < lot.pages.size(); ++i) {
        const PageLot& description = lot.pages.at(i);
        HPDF_Page page = pages[size_t(i)];
        for (const Texte& texte : description.textes) {
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, police, HPDF_REAL(texte.taille));
            // Texte positions count y from the top, while libharu counts from the bottom. An
            // address line at y 126 is therefore drawn at 842 - 126 = 716.
            HPDF_Page_TextOut(page, HPDF_REAL(texte.position.x()), HPDF_REAL(HAUTEUR_A4 - texte.position.y()),
                              enWindows1252(texte.texte).constData());
            HPDF_Page_EndText(page);
        }
        // Raw images go in a row at y 60, 40 by 30 points each, starting at x 60 and spaced 60
        // apart. The JPEG follows at the next x, for example 180 after two images, drawn 40 by 40.
        int x = 60;
        for (const int index : description.images) {
            HPDF_Page_DrawImage(page, images.at(size_t(index)), HPDF_REAL(x), 60, 40, 30);
            x += 60;
        }
        if (description.jpeg && jpeg)
            HPDF_Page_DrawImage(page, jpeg, HPDF_REAL(x), 60, 40, 40);
        if (description.rotation != 0)
            HPDF_Page_SetRotate(page, HPDF_UINT16(description.rotation));
        // A negative lienVersPage means no link, and an index past the last page is ignored too.
        // Both link zones are fixed rectangles in bottom-up coordinates.
        if (description.lienVersPage >= 0 && description.lienVersPage < lot.pages.size()) {
            HPDF_Destination destination = HPDF_Page_CreateDestination(pages[size_t(description.lienVersPage)]);
            const HPDF_Rect zone{60, 700, 260, 720};
            HPDF_Page_CreateLinkAnnot(page, zone, destination);
        }
        if (!description.lienWeb.isEmpty()) {
            const HPDF_Rect zone{60, 660, 260, 680};
            // The URI goes through Latin-1, so characters outside that set become '?'.
            HPDF_Page_CreateURILinkAnnot(page, zone, description.lienWeb.toLatin1().constData());
        }
    }
    HPDF_SaveToFile(pdf, QFile::encodeName(chemin).constData());
    HPDF_Free(pdf);
    // Success means no error reached the handler and the file exists on disk.
    return !erreur && QFile::exists(chemin);
}

int PdfBrut::reserver()
{
    // Pre-incrementing means numbers are handed out in sequence and never reused. The empty body
    // is a placeholder until definir fills it.
    m_objets.insert(++m_dernier, QByteArray());
    return m_dernier;
}

void PdfBrut::definir(int numero, const QByteArray& corps)
{
    // Overwrites whatever the number held; this is how a reserved number is filled once the
    // objects that refer to it have numbers.
    m_objets.insert(numero, corps);
}

int PdfBrut::ajouter(const QByteArray& corps)
{
    const int numero = reserver();
    definir(numero, corps);
    return numero;
}

QByteArray PdfBrut::flux(const QByteArray& entrees, const QByteArray& donnees)
{
    // /Length is the byte count of donnees, excluding the end-of-line before endstream, so 12
    // bytes of content give "/Length 12". entrees may be empty.
    return "<< " + entrees + " /Length " + QByteArray::number(donnees.size()) + " >>\nstream\n" + donnees
        + "\nendstream";
}

int PdfBrut::police()
{
    // One font object per PdfBrut, created on first use. A value of 0 means none yet, so repeated
    // calls return the same number.
    if (m_police == 0)
        m_police = ajouter("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return m_police;
}

QByteArray PdfBrut::octets(int racine) const
{
    // Each object is written as "N 0 obj ... endobj", and its byte offset is recorded just before
    // it is appended.
    QByteArray fichier("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // One slot per number from 0 to m_dernier; -1 marks a number with no object.
    QList<qsizetype> positions(m_dernier + 1, -1);
    for (auto it = m_objets.cbegin(); it != m_objets.cend(); ++it) {
        positions[it.key()] = fichier.size();
        fichier += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    // This offset of "xref" is written after startxref, so a reader can find the table from the
    // end of the file.
    const qsizetype table = fichier.size();
    // A single subsection starting at 0. Object 0 heads the free list with generation 65535, and
    // every entry is 20 bytes; an object at offset 15 gets "0000000015 00000 n ".
    fichier += "xref\n0 " + QByteArray::number(m_dernier + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= m_dernier; ++n) {
        // Numbers with no object are listed as free, so the table keeps exactly one entry per
        // number.
        if (positions.at(n) < 0)
            fichier += "0000000000 00000 f \n";
        else
            fichier += QByteArray::number(positions.at(n)).rightJustified(10, '0') + " 00000 n \n";
    }
    fichier += "trailer\n<< /Size " + QByteArray::number(m_dernier + 1) + " /Root " + QByteArray::number(racine)
        + " 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return fichier;
}

bool PdfBrut::ecrire(const QString& chemin, int racine) const
{
    QFile fichier(chemin);
    // Truncate ensures a longer earlier file leaves no trailing bytes.
    if (!fichier.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray contenu = octets(racine);
    // Returns true only if every byte was written; the file closes when QFile goes out of scope.
    return fichier.write(contenu) == contenu.size();
}

QByteArray texteContenu(const QString& texte, QPoint position, double taille, int hauteur)
{
    // /F1 must name pdf.police() in the page's resources, as every writer here arranges. With
    // taille 11, hauteur 842 and position (60, 100), this gives "BT /F1 11.00 Tf 60.00 742.00 Td
    // (...) Tj ET".
    return "BT /F1 " + nombre(taille) + " Tf " + nombre(position.x()) + ' ' + nombre(hauteur - position.y())
        + " Td " + chaineLitterale(enWindows1252(texte)) + " Tj ET\n";
}

bool ecrireRessourcesHeritees(const QString& chemin, const ImageRgb& image)
{
    PdfBrut pdf;
    // The font, the image stream and the shared resources dictionary are all numbered before the
    // tree that points to them.
    const int police = pdf.police();
    const int objetImage = pdf.ajouter(PdfBrut::flux(dictionnaireImage(image), image.pixels));
    const int ressources = pdf.ajouter("<< /Font << /F1 " + QByteArray::number(police) + " 0 R >> /XObject << /Im1 "
                                       + QByteArray::number(objetImage) + " 0 R >> >>");
    // Two levels of tree: the media box at the root, resources and rotation
    // one level down.
    const int racineArbre = pdf.reserver();
    const int arbre = pdf.reserver();
    QByteArray enfants;
    for (int i = 1; i <= 3; ++i) {
        // "40 0 0 30 60 60 cm" scales the unit image square to 40 by 30 points at (60, 60). q and
        // Q keep that matrix away from the text that follows.
        const QByteArray contenu = "q 40 0 0 30 60 60 cm /Im1 Do Q\n"
            + texteContenu(QStringLiteral("Page heritee ") + QString::number(i), QPoint(60, 120));
        const int objetContenu = pdf.ajouter(PdfBrut::flux(QByteArray(), contenu));
        // Only the third page has its own crop box, which lies inside the inherited media box.
        const QByteArray boite = i == 3 ? QByteArray(" /CropBox [20 30 500 800]") : QByteArray();
        // The pages carry no /MediaBox, /Resources or /Rotate, so a reader must take them from the
        // tree nodes above.
        const int page = pdf.ajouter("<< /Type /Page /Parent " + QByteArray::number(arbre) + " 0 R /Contents "
                                     + QByteArray::number(objetContenu) + " 0 R" + boite + " >>");
        enfants += QByteArray::number(page) + " 0 R ";
    }
    // Resources and /Rotate 90 sit on the inner node and /MediaBox on the root. Both nodes say
    // /Count 3 because each covers the same three pages.
    pdf.definir(arbre, "<< /Type /Pages /Parent " + QByteArray::number(racineArbre) + " 0 R /Kids [" + enfants
                           + "] /Count 3 /Resources " + QByteArray::number(ressources) + " 0 R /Rotate 90 >>");
    pdf.definir(racineArbre, "<< /Type /Pages /Kids [" + QByteArray::number(arbre)
                                 + " 0 R] /Count 3 /MediaBox [0 0 595 842] >>");
    const int racine = pdf.ajouter("<< /Type /Catalog /Pages " + QByteArray::number(racineArbre) + " 0 R >>");
    return pdf.ecrire(chemin, racine);
}

bool ecrireImageEnLigne(const QString& chemin, const ImageRgb& enLigne, const ImageRgb& objet)
{
    PdfBrut pdf;
    const int police = pdf.police();
    const int objetImage = pdf.ajouter(PdfBrut::flux(dictionnaireImage(objet), objet.pixels));
    // The inline image has no length, so a reader finds its end by scanning for EI after the data;
    // this is why image() never emits 'E'. The XObject image and the text that follow check that
    // parsing resumes correctly after it.
    const QByteArray contenu = "q 40 0 0 30 60 700 cm BI /W " + QByteArray::number(enLigne.largeur) + " /H "
        + QByteArray::number(enLigne.hauteur) + " /CS /RGB /BPC 8 ID " + enLigne.pixels + "\nEI Q\n"
        + "q 40 0 0 30 160 700 cm /Im1 Do Q\n" + texteContenu(QStringLiteral("apres les images"), QPoint(60, 400));
    return ecrireUnePage(pdf, chemin,
                         "<< /Font << /F1 " + QByteArray::number(police) + " 0 R >> /XObject << /Im1 "
                             + QByteArray::number(objetImage) + " 0 R >> >>",
                         contenu);
}

bool ecrireImageMasquee(const QString& chemin, const ImageRgb& image, const QByteArray& masque)
{
    PdfBrut pdf;
    const int police = pdf.police();
    // A stencil mask uses 1 bit per pixel, with each row padded to a whole byte. masque must hold
    // ((largeur + 7) / 8) * hauteur bytes, so width 10 and height 3 take 6 bytes.
    const int objetMasque = pdf.ajouter(PdfBrut::flux(
        "/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.largeur) + " /Height "
            + QByteArray::number(image.hauteur) + " /ImageMask true /BitsPerComponent 1",
        masque));
    const int objetImage = pdf.ajouter(
        PdfBrut::flux(dictionnaireImage(image) + " /Mask " + QByteArray::number(objetMasque) + " 0 R", image.pixels));
    // Both pages share the resources, but the second page draws only text, so it names the image
    // without using it.
    return ecrireUnePage(pdf, chemin,
                         "<< /Font << /F1 " + QByteArray::number(police) + " 0 R >> /XObject << /Im1 "
                             + QByteArray::number(objetImage) + " 0 R >> >>",
                         "q 40 0 0 30 60 700 cm /Im1 Do Q\n" + texteContenu(QStringLiteral("image masquee"), QPoint(60, 400)),
                         texteContenu(QStringLiteral("texte seul"), QPoint(60, 400)));
}

bool ecrireImagesCachees(const QString& chemin, const ImageRgb& dansMotif, const ImageRgb& dansGlyphe)
{
    PdfBrut pdf;
    // Neither image appears in the page's own XObject resources: one is reached only through the
    // pattern and the other only through the Type 3 font.
    const int imageMotif = pdf.ajouter(PdfBrut::flux(dictionnaireImage(dansMotif), dansMotif.pixels));
    const int imageGlyphe = pdf.ajouter(PdfBrut::flux(dictionnaireImage(dansGlyphe), dansGlyphe.pixels));
    // The tiling cell is 20 by 20 points, and each cell draws Im1 scaled to fill it.
    const int motif = pdf.ajouter(PdfBrut::flux(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
        "/Resources << /XObject << /Im1 "
            + QByteArray::number(imageMotif) + " 0 R >> >>",
        "q 20 0 0 20 0 0 cm /Im1 Do Q"));
    // d0 sets a width of 1000 glyph units, and the image fills a 1000-unit square. FontMatrix
    // 0.001 turns that into one text unit, so at 24 Tf the glyph covers 24 points.
    const int glyphe = pdf.ajouter(PdfBrut::flux(QByteArray(), "1000 0 d0 q 1000 0 0 1000 0 0 cm /Im2 Do Q"));
    // Code 97 maps to glyph a through /Differences, so "(a) Tj" in the content draws it.
    const int type3 = pdf.ajouter(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs "
        "<< /a "
        + QByteArray::number(glyphe)
        + " 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
          "/Resources << /XObject << /Im2 "
        + QByteArray::number(imageGlyphe) + " 0 R >> >> >>");
    // The content fills a 400 by 400 square with the pattern, then shows one glyph at (300, 500).
    return ecrireUnePage(pdf, chemin,
                         "<< /Pattern << /P1 " + QByteArray::number(motif) + " 0 R >> /Font << /T3 "
                             + QByteArray::number(type3) + " 0 R >> >>",
                         "/Pattern cs /P1 scn 0 0 400 400 re f\nBT /T3 24 Tf 300 500 Td (a) Tj ET\n");
}

bool ecrirePoliceRegeneree(const QString& chemin, bool ancienneEnDernier)
{
    PdfBrut pdf;
    const int police = pdf.police();
    const int ressources = pdf.ajouter("<< /Font << /F1 " + QByteArray::number(police) + " 0 R >> >>");
    const int arbre = pdf.reserver();
    const int page = pdf.ajouter("<< /Type /Page /Parent " + QByteArray::number(arbre)
                                 + " 0 R /MediaBox [0 0 595 842] /Resources " + QByteArray::number(ressources)
                                 + " 0 R /Contents "
                                 + QByteArray::number(pdf.ajouter(PdfBrut::flux(
                                     QByteArray(), texteContenu(QStringLiteral("Police regeneree"), QPoint(60, 100)))))
                                 + " 0 R >>");
    pdf.definir(arbre, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    const int racine = pdf.ajouter("<< /Type /Catalog /Pages " + QByteArray::number(arbre) + " 0 R >>");
    // The first revision is serialized complete. Its xref offset is read back from after
    // "startxref\n" (10 bytes) up to the line end, to become the update's /Prev.
    QByteArray fichier = pdf.octets(racine);
    const qsizetype debutTable = fichier.lastIndexOf("startxref\n") + 10;
    const QByteArray tablePrecedente = fichier.mid(debutTable, fichier.indexOf('\n', debutTable) - debutTable);

    // The update: the font under generation 1 of its number, the resources
    // naming it so, and the old reference left beside the new one.
    const QByteArray nouvelle = QByteArray::number(police) + " 1 R";
    const QByteArray ancienne = QByteArray::number(police) + " 0 R";
    // The update is appended to the first revision, so its offsets count from the start of the
    // whole file.
    const qsizetype positionPolice = fichier.size();
    fichier += QByteArray::number(police) + " 1 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
               "/Encoding /WinAnsiEncoding >>\nendobj\n";
    const qsizetype positionRessources = fichier.size();
    // The resources object keeps its number at generation 0 but now names the font twice: F1 by
    // generation 1 and F9 by generation 0, whose entry the new table replaces. ancienneEnDernier
    // only picks which of the two references comes last.
    fichier += QByteArray::number(ressources) + " 0 obj\n<< /Font << "
               + (ancienneEnDernier ? "/F1 " + nouvelle + " /F9 " + ancienne : "/F9 " + ancienne + " /F1 " + nouvelle)
               + " >> >>\nendobj\n";
    const qsizetype table = fichier.size();
    // Uses the same 20-byte entry layout as PdfBrut::octets, with the generation padded to 5
    // digits.
    const auto entree = [](qsizetype position, int generation) {
        return QByteArray::number(position).rightJustified(10, '0') + ' '
               + QByteArray::number(generation).rightJustified(5, '0') + " n \n";
    };
    // Two one-entry subsections, one for the font and one for the resources. The trailer repeats
    // /Size as racine + 1, since racine is the highest number, and /Prev chains back to the first
    // table.
    fichier += "xref\n" + QByteArray::number(police) + " 1\n" + entree(positionPolice, 1) + QByteArray::number(ressources)
               + " 1\n" + entree(positionRessources, 0) + "trailer\n<< /Size " + QByteArray::number(racine + 1)
               + " /Root " + QByteArray::number(racine) + " 0 R /Prev " + tablePrecedente + " >>\nstartxref\n"
               + QByteArray::number(table) + "\n%%EOF\n";
    QFile sortie(chemin);
    return sortie.open(QIODevice::WriteOnly | QIODevice::Truncate) && sortie.write(fichier) == fichier.size();
}

bool ecrireCalques(const QString& chemin, int nombrePages)
{
    PdfBrut pdf;
    const QByteArray police = QByteArray::number(pdf.police()) + " 0 R";
    // Two optional content groups; the catalog's default configuration turns Montre on and Cache
    // off.
    const QByteArray cache = QByteArray::number(pdf.ajouter("<< /Type /OCG /Name (Cache) >>")) + " 0 R";
    const QByteArray montre = QByteArray::number(pdf.ajouter("<< /Type /OCG /Name (Montre) >>")) + " 0 R";
    const int arbre = pdf.reserver();
    QByteArray pages;
    for (int i = 0; i < nombrePages; ++i) {
        const QString n = QString::number(i);
        // Each page has plain text plus two marked sections. Each section is tagged /OC with a
        // name that /Properties maps to its group.
        const QByteArray contenu = texteContenu(QStringLiteral("Page ") + n, QPoint(60, 100))
                                   + "/OC /Cache BDC\n" + texteContenu(QStringLiteral("Calque cache ") + n, QPoint(60, 200))
                                   + "EMC\n/OC /Montre BDC\n"
                                   + texteContenu(QStringLiteral("Calque montre ") + n, QPoint(60, 300)) + "EMC\n";
        pages += QByteArray::number(pdf.ajouter(
                     "<< /Type /Page /Parent " + QByteArray::number(arbre) + " 0 R /MediaBox [0 0 595 842] /Resources"
                     " << /Font << /F1 " + police + " >> /Properties << /Cache " + cache + " /Montre " + montre
                     + " >> >> /Contents " + QByteArray::number(pdf.ajouter(PdfBrut::flux(QByteArray(), contenu)))
                     + " 0 R >>"))
                 + " 0 R ";
    }
    // A nombrePages of 0 gives an empty /Kids and /Count 0.
    pdf.definir(arbre, "<< /Type /Pages /Kids [" + pages + "] /Count " + QByteArray::number(nombrePages) + " >>");
    const int racine = pdf.ajouter("<< /Type /Catalog /Pages " + QByteArray::number(arbre)
                                   + " 0 R /OCProperties << /OCGs [" + cache + ' ' + montre + "] /D << /Order [" + cache
                                   + ' ' + montre + "] /ON [" + montre + "] /OFF [" + cache + "] >> >> >>");
    return pdf.ecrire(chemin, racine);
}

bool ecrireEndommage(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray octets("%PDF-1.4\n");
    // These 2000 bytes follow a valid header, with no objects, table or trailer. Because 131 is
    // odd, every 256 consecutive values of i give each byte value exactly once.
    for (int i = 0; i < 2000; ++i)
        octets.append(char((i * 131 + 7) % 256));
    return fichier.write(octets) == octets.size();
}

namespace
{
bool chiffrer(const QString& source, const QString& cible, const QString& utilisateur)
{
    QProcess qpdf;
    // qpdf takes the user password, then the owner password, then the key length; "--" ends the
    // options before input and output. An empty user password gives a file that opens without a
    // password but is still encrypted.
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), utilisateur, QStringLiteral("proprietaire"),
                                        QStringLiteral("256"), QStringLiteral("--"), source, cible});
    // Fails if qpdf cannot start, runs past 60 seconds, crashes, exits non-zero or leaves no
    // output file.
    return qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0
        && QFile::exists(cible);
}
} // namespace

bool chiffrerProprietaire(const QString& source, const QString& cible)
{
    return chiffrer(source, cible, QString());
}

bool chiffrerUtilisateur(const QString& source, const QString& cible)
{
    return chiffrer(source, cible, QStringLiteral("utilisateur"));
}

bool ecrireFormulaire(const QString& chemin, int nombrePages, bool sansParent)
{
    PdfBrut pdf;
    const QByteArray police = QByteArray::number(pdf.police()) + " 0 R";
    const auto ref = [](int numero) { return QByteArray::number(numero) + " 0 R"; };
    // When sansParent is set, widgets and fields lose their /Parent links while the /Kids lists
    // stay, so the tree can only be walked downward.
    const auto parent = [&](int numero) { return sansParent ? QByteArray() : " /Parent " + ref(numero); };
    // An appearance stream of a widget or an annotation: text at its origin.
    const auto apparence = [&](const QByteArray& texte, int largeur, int hauteur) {
        // Each call adds a new stream object, so every widget state gets its own appearance.
        return pdf.ajouter(PdfBrut::flux("/Type /XObject /Subtype /Form /BBox [0 0 " + QByteArray::number(largeur) + ' '
                                             + QByteArray::number(hauteur) + "] /Resources << /Font << /F1 " + police
                                             + " >> >>",
                                         "BT /F1 10 Tf 2 4 Td " + chaineLitterale(texte) + " Tj ET"));
    };
    // The tree and the client field are reserved first, because pages and child fields refer to
    // them before they are defined.
    const int arbre = pdf.reserver();
    const int client = pdf.reserver();
    QByteArray pages;
    QByteArray champsRacines = ref(client);
    QByteArray noms;
    for (int i = 0; i < nombrePages; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The page number is reserved before its annotations because every widget names it with
        // /P.
        const int page = pdf.reserver();
        const int contenu = pdf.ajouter(PdfBrut::flux(QByteArray(), texteContenu(QStringLiteral("Formulaire ") + QString::number(i),
                                                                                 QPoint(60, 100))));
        const QByteArray commun = " /Type /Annot /Subtype /Widget /F 4 /P " + ref(page);

        // The text field nom_i is split in two: the field holds the name and value, and its one
        // widget kid holds the rectangle. The field hangs under the client field.
        const int nom = pdf.reserver();
        const int widgetNom = pdf.ajouter("<<" + commun + " /Rect [100 600 300 620]" + parent(nom) + " >>");
        pdf.definir(nom, "<< /FT /Tx /T (nom_" + n + ") /V (Valeur " + n + ") /DA (/Helv 12 Tf 0 g)"
                             + parent(client) + " /Kids [" + ref(widgetNom) + "] >>");
        noms += ref(nom) + ' ';

        // The checkbox is field and widget in a single dictionary, set on by /V and /AS /Oui, with
        // appearances for both /Oui and /Off.
        const int accord = pdf.ajouter("<<" + commun + " /FT /Btn /T (accord_" + n + ") /V /Oui /AS /Oui"
                                       " /Rect [100 550 115 565] /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g)"
                                       " /AP << /N << /Oui " + ref(apparence("Coche " + n, 15, 15)) + " /Off "
                                       + ref(apparence(QByteArray(), 15, 15)) + " >> >> >>");

        // The radio group choix_i has two widget kids with states A and B; /V /B matches the
        // second kid's /AS.
        const int choix = pdf.reserver();
        const int boutonA = pdf.ajouter("<<" + commun + parent(choix) + " /Rect [100 500 115 515] /AS /Off"
                                        " /MK << /CA (l) >> /AP << /N << /A " + ref(apparence("Choix A " + n, 15, 15))
                                        + " /Off " + ref(apparence(QByteArray(), 15, 15)) + " >> >> >>");
        const int boutonB = pdf.ajouter("<<" + commun + parent(choix) + " /Rect [130 500 145 515] /AS /B"
                                        " /MK << /CA (l) >> /AP << /N << /B " + ref(apparence("Choix B " + n, 15, 15))
                                        + " /Off " + ref(apparence(QByteArray(), 15, 15)) + " >> >> >>");
        pdf.definir(choix, "<< /FT /Btn /Ff 49152 /T (choix_" + n + ") /V /B /DA (/ZaDb 0 Tf 0 g) /Kids ["
                               + ref(boutonA) + ' ' + ref(boutonB) + "] >>");

        // /V and /I [1] both select Vert, the option at index 1.
        const int liste = pdf.ajouter("<<" + commun + " /FT /Ch /T (liste_" + n + ") /Opt [(Rouge) (Vert)] /V (Vert)"
                                      " /I [1] /Rect [100 400 300 440] /DA (/Helv 10 Tf 0 g) >>");

        const int ecran = pdf.reserver();
        // The rendition action names this same annotation through /AN, which is why its number is
        // reserved before it is defined.
        pdf.definir(ecran, "<< /Type /Annot /Subtype /Screen /Rect [100 300 300 350] /P " + ref(page) + " /AP << /N "
                               + ref(apparence("Ecran " + n, 200, 50)) + " >> /A << /S /Rendition /OP 0 /AN "
                               + ref(ecran) + " >> >>");

        pdf.definir(page, "<< /Type /Page /Parent " + ref(arbre) + " /MediaBox [0 0 595 842] /Contents " + ref(contenu)
                              + " /Resources << /Font << /F1 " + police + " >> >> /Annots [" + ref(widgetNom) + ' '
                              + ref(accord) + ' ' + ref(boutonA) + ' ' + ref(boutonB) + ' ' + ref(liste) + ' '
                              + ref(ecran) + "] >>");
        pages += ref(page) + ' ';
        // The top-level fields are the client field once, then accord, choix and liste for each
        // page; the nom fields are reached only through client.
        champsRacines += ' ' + ref(accord) + ' ' + ref(choix) + ' ' + ref(liste);
    }
    pdf.definir(client, "<< /T (client) /Kids [" + noms + "] >>");
    pdf.definir(arbre, "<< /Type /Pages /Kids [" + pages + "] /Count " + QByteArray::number(nombrePages) + " >>");
    // /CO lists the nom fields, and /DR supplies the Helv font that the /DA strings name.
    const int formulaire = pdf.ajouter("<< /Fields [" + champsRacines + "] /NeedAppearances true /CO [" + noms
                                       + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + police + " >> >> >>");
    const int racine = pdf.ajouter("<< /Type /Catalog /Pages " + ref(arbre) + " /AcroForm " + ref(formulaire) + " >>");
    return pdf.ecrire(chemin, racine);
}

int verifierQpdf(const QString& chemin, QString* sortie)
{
    QProcess qpdf;
    // Errors and messages share one channel, so sortie gets everything qpdf prints.
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), chemin});
    // -1 means there is no usable exit code: qpdf did not start, did not finish within 60 seconds,
    // or crashed. Otherwise its exit code is returned, and sortie, if given, receives the output.
    if (!qpdf.waitForFinished(60000) || qpdf.exitStatus() != QProcess::NormalExit)
        return -1;
    if (sortie)
        *sortie = QString::fromUtf8(qpdf.readAll());
    return qpdf.exitCode();
}
} // namespace GenerateurPdfTest
