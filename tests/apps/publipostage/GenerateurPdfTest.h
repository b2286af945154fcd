#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

// Writes the PDF files that the mail-merge tests and benchmarks read, at run
// time: batches through libharu, and through a small raw writer the shapes
// that libharu cannot make (resources, media box and rotation given by the
// page tree, crop boxes, inline images, masks, images inside patterns and
// Type 3 glyphs, damaged files).
//
// Coordinates are PDF points from the page's top-left corner, as the text
// zones of the mail merge are given. Pages are A4 (595 x 842) unless said.
namespace GenerateurPdfTest
{
// One RGB image of 8 bits per component: its decoded stream content is
// exactly `pixels` (width x height x 3 bytes).
struct ImageRgb
{
    int largeur = 0;
    int hauteur = 0;
    QByteArray pixels;
};

// A small image whose bytes depend on `graine` (two seeds give two images).
ImageRgb image(int graine, int largeur = 4, int hauteur = 3);

struct Texte
{
    QPoint position; // the baseline's start
    QString texte;   // Windows-1252 characters
    double taille = 11;
};

struct PageLot
{
    QList<Texte> textes;
    // Images drawn on the page, as indexes into the batch's images; each image
    // is one object of the file, shared by every page that draws it.
    QList<int> images;
    // A JPEG drawn on the page (the batch's JPEG), when true.
    bool jpeg = false;
    int rotation = 0;
    // Link annotations: to another page of the batch (index), and to a web address.
    int lienVersPage = -1;
    QString lienWeb;
};

struct Lot
{
    QList<ImageRgb> images;
    // JFIF bytes of the batch's JPEG, when a page draws it.
    QByteArray jpeg;
    QList<PageLot> pages;
};

// Writes the batch with libharu (Helvetica in WinAnsiEncoding, compressed
// content). False when libharu reported an error.
bool ecrireLot(const QString& chemin, const Lot& lot);

// A letter page: the sender at the top left, an address block in the address
// zone, optionally the marker phrase further down, body text and images.
PageLot pageCourrier(const QStringList& adresse, const QString& phrase, const QString& corps,
                     const QList<int>& images = {});

// A JPEG of a few pixels, as QImage writes it.
QByteArray jpegTest();

// The raw writer: numbered objects, written in order with a cross-reference
// table and a trailer.
class PdfBrut
{
public:
    // Reserves a number for an object written later.
    int reserver();
    // Sets the body of a reserved object ("<< ... >>", "[ ... ]", or a stream
    // made with flux()).
    void definir(int numero, const QByteArray& corps);
    int ajouter(const QByteArray& corps);
    // A stream object's body; "/Length" is added to the dictionary's entries.
    static QByteArray flux(const QByteArray& entrees, const QByteArray& donnees);
    // The Helvetica font object (WinAnsiEncoding), added on first use.
    int police();
    // The whole file, with `racine` as the catalog.
    QByteArray octets(int racine) const;
    bool ecrire(const QString& chemin, int racine) const;

private:
    QMap<int, QByteArray> m_objets;
    int m_dernier = 0;
    int m_police = 0;
};

// Content-stream text at a top-left position on a page of height `hauteur`.
QByteArray texteContenu(const QString& texte, QPoint position, double taille = 11, int hauteur = 842);

// Three pages under one page tree that gives their resources (font and an
// image), media box (A4) and rotation (90), with no such entries of their
// own; the third page has its own crop box. Each page draws the image and the
// text "Page heritee N" (N from 1).
bool ecrireRessourcesHeritees(const QString& chemin, const ImageRgb& image);

// One page: an inline image `enLigne`, then the image XObject `objet`, then the
// text "apres les images".
bool ecrireImageEnLigne(const QString& chemin, const ImageRgb& enLigne, const ImageRgb& objet);

// One page drawing `image` with an explicit stencil mask of `masque` bits
// (1 bit per pixel, rows of whole bytes), then a second page of text only.
bool ecrireImageMasquee(const QString& chemin, const ImageRgb& image, const QByteArray& masque);

// One page filled with a tiling pattern whose cell draws `dansMotif`, showing
// a Type 3 glyph whose procedure draws `dansGlyphe`; no other image.
bool ecrireImagesCachees(const QString& chemin, const ImageRgb& dansMotif, const ImageRgb& dansGlyphe);

// A batch of `nombrePages` letters of one page, each carrying a filled form of
// its own (NeedAppearances set, as form fillers leave it) and a Screen
// annotation; on page i:
// - the text field "client.nom_i" (a field of the root "client", its widget a
//   kid of its own) holding "Valeur i", without an appearance stream;
// - the check box "accord_i" (field and widget in one), checked ("/Oui");
// - the radio buttons "choix_i", two widgets, the second chosen ("/B");
// - the list "liste_i" of "Rouge" and "Vert", "Vert" chosen;
// - a Screen annotation whose appearance stream shows "Ecran i", its
//   rendition action pointing back to the annotation itself.
// The form's calculation order names the three text fields. sansParent: the
// widgets and fields are reached from the form's fields and their kids only,
// with no /Parent back.
bool ecrireFormulaire(const QString& chemin, int nombrePages, bool sansParent = false);

// One page showing "Police regeneree" in a font that an incremental update
// wrote again under generation 1 of its number; the page's font resources
// still name the stale generation 0 beside it (as an unused font), after the
// new one or before it.
bool ecrirePoliceRegeneree(const QString& chemin, bool ancienneEnDernier);

// Pages showing "Page N", "Calque cache N" in an optional-content group that
// the document hides, and "Calque montre N" in one that it shows.
bool ecrireCalques(const QString& chemin, int nombrePages);

// A file whose content cannot be a PDF.
bool ecrireEndommage(const QString& chemin);

// Encrypts `source` with an owner password and an empty user password
// (qpdf --encrypt); false when qpdf fails.
bool chiffrerProprietaire(const QString& source, const QString& cible);
// The same with a user password too: the file opens only with a password.
bool chiffrerUtilisateur(const QString& source, const QString& cible);

// Runs qpdf --check: its exit code (0: no error nor warning) and its output.
int verifierQpdf(const QString& chemin, QString* sortie = nullptr);
} // namespace GenerateurPdfTest
