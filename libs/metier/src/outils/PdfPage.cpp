/*
 * Wraps one library page in a thin layer. Each call is followed by verifier, which throws when the
 * document's error callback has recorded a failure. lire, executer and fixer apply that pattern to
 * getters, to operations without arguments and to setters. Text output must run between
 * debuterTexte and terminerTexte, and each sauverEtat needs a matching restaurerEtat.
 */
#include "outils/PdfPage.h"

#include "outils/PdfDocument.h"
#include "outils/PdfImage.h"

PdfPage::PdfPage(HPDF_Doc document, HPDF_Page page)
    : m_document(document)
    , m_page(page)
{
}

void PdfPage::verifier()
{
    PdfDocument::verifier(m_document);
}

float PdfPage::lire(HPDF_REAL (*lecture)(HPDF_Page))
{
    const float valeur = lecture(m_page);
    verifier();
    return valeur;
}

void PdfPage::executer(HPDF_STATUS (*operation)(HPDF_Page))
{
    operation(m_page);
    verifier();
}

void PdfPage::fixer(HPDF_STATUS (*ecriture)(HPDF_Page, HPDF_REAL), float valeur)
{
    ecriture(m_page, valeur);
    verifier();
}

void PdfPage::setTaille(int format, int orientation)
{
    HPDF_Page_SetSize(m_page, static_cast<HPDF_PageSizes>(format), static_cast<HPDF_PageDirection>(orientation));
    verifier();
}

float PdfPage::getLargeur()
{
    return lire(HPDF_Page_GetWidth);
}

float PdfPage::getHauteur()
{
    return lire(HPDF_Page_GetHeight);
}

void PdfPage::sauverEtat()
{
    executer(HPDF_Page_GSave);
}

void PdfPage::restaurerEtat()
{
    executer(HPDF_Page_GRestore);
}

void PdfPage::dessinerImage(const PdfImage& image, float x, float y, float facteur)
{
    const float largeur = image.getLargeur();
    const float hauteur = image.getHauteur();
    sauverEtat();
    // Scales user space by facteur, so the image is drawn at its own size times facteur. The
    // position is divided back so the image lands at (x, y): with facteur 0.5 and x 100, it is
    // drawn at 200 in scaled space, which is 100 on the page.
    HPDF_Page_Concat(m_page, facteur, 0, 0, facteur, 0, 0);
    verifier();
    HPDF_Page_DrawImage(m_page, image.getHandle(), x / facteur, y / facteur, largeur, hauteur);
    verifier();
    restaurerEtat();
}

void PdfPage::dessinerImageAlignee(const PdfImage& image, float gauche, float droite, float haut, int alignement,
                                   float facteur)
{
    const float largeur = image.getLargeur() * facteur;
    // haut is the image's top edge, so y is its bottom edge once scaled.
    const float y = haut - image.getHauteur() * facteur;
    float x;
    switch (alignement) {
    case GAUCHE:
    // JUSTIFIE places the image like GAUCHE, and an unknown alignment draws nothing. When centred
    // between 0 and 200, an image 100 wide gets x 50.
    case JUSTIFIE: x = gauche; break;
    case DROITE: x = droite - largeur; break;
    case CENTRE: x = gauche + (droite - gauche - largeur) * 0.5f; break;
    default: return;
    }
    dessinerImage(image, x, y, facteur);
}

void PdfPage::setPolice(const QString& nom, float taille)
{
    // The ISO8859-15 encoding matches the bytes that PdfDocument::encoder produces for the text
    // written here.
    HPDF_Font police = HPDF_GetFont(m_document, nom.toLocal8Bit().constData(), "ISO8859-15");
    verifier();
    HPDF_Page_SetFontAndSize(m_page, police, taille);
    verifier();
}

float PdfPage::largeurTexte(const QByteArray& octets)
{
    const float largeur = HPDF_Page_TextWidth(m_page, octets.constData());
    verifier();
    return largeur;
}

unsigned PdfPage::mesurerTexte(const QByteArray& octets, float largeur, bool coupureMots, float& largeurReelle)
{
    HPDF_REAL reelle = 0;
    // Returns how many bytes fit in the width; with coupureMots the cut falls only at a word
    // break, and reelle receives the width of those bytes.
    const unsigned nombre =
        HPDF_Page_MeasureText(m_page, octets.constData(), largeur, coupureMots ? HPDF_TRUE : HPDF_FALSE, &reelle);
    verifier();
    largeurReelle = reelle;
    return nombre;
}

void PdfPage::debuterTexte()
{
    executer(HPDF_Page_BeginText);
}

void PdfPage::terminerTexte()
{
    executer(HPDF_Page_EndText);
}

void PdfPage::deplacerTexte(float x, float y)
{
    HPDF_Page_MoveTextPos(m_page, x, y);
    verifier();
}

void PdfPage::ligneSuivante()
{
    executer(HPDF_Page_MoveToNextLine);
}

void PdfPage::ecrireTexte(const QByteArray& octets, float x, float y)
{
    HPDF_Page_TextOut(m_page, x, y, octets.constData());
    verifier();
}

QPointF PdfPage::getPositionTexte()
{
    const HPDF_Point position = HPDF_Page_GetCurrentTextPos(m_page);
    verifier();
    return QPointF(position.x, position.y);
}

void PdfPage::setInterligne(float valeur)
{
    fixer(HPDF_Page_SetTextLeading, valeur);
}

float PdfPage::getInterligne()
{
    return lire(HPDF_Page_GetTextLeading);
}

void PdfPage::setEspaceMots(float valeur)
{
    fixer(HPDF_Page_SetWordSpace, valeur);
}

float PdfPage::getEspaceMots()
{
    return lire(HPDF_Page_GetWordSpace);
}

void PdfPage::setCouleurRemplissage(const PdfCouleur& couleur)
{
    HPDF_Page_SetRGBFill(m_page, couleur.r, couleur.g, couleur.b);
    verifier();
}

PdfCouleur PdfPage::getCouleurRemplissage()
{
    const HPDF_RGBColor couleur = HPDF_Page_GetRGBFill(m_page);
    verifier();
    return PdfCouleur{couleur.r, couleur.g, couleur.b};
}
