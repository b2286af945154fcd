#pragma once

#include <GlobalParams.h>
#include <OutputDev.h>

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class GooString;
class ModelProgressionTotale;
class PDFDoc;
class QDataStream;
class QFile;
class Stream;

namespace Poppler
{
class Document;
}

// A reference to Poppler's global parameters. Poppler builds them when the
// first reference is taken and frees them with the last one, which costs about
// a millisecond each time: a run over many files holds one for its length.
class ParametresPoppler
{
public:
    ParametresPoppler();

private:
    GlobalParamsIniter m_reference;
};

// The mail merge's view of one PDF file: cuts a batch into one PDF per letter
// (on a phrase or on a reference image that marks the first or the last page
// of each letter), reads the text of a page zone, and extracts the images
// drawn on the pages as ".dump" files.
//
// Two documents are open on the same file: Poppler's Qt frontend for page
// text and size (pages from 0), Poppler's core for rendering into this device
// and copying pages (pages from 1). Rendered into this device, a page draws
// nothing: only the image streams are looked at.
//
// A letter PDF holds the source's objects under their source numbers, then a
// catalog, a page tree and one page object per page, numbered after them.
class PDFFichier : public OutputDev
{
public:
    // Throws 300 for a missing file, 301 when either document cannot be opened
    // or the file needs a password.
    explicit PDFFichier(const QString& nomFichier);
    ~PDFFichier() override;

    PDFFichier(const PDFFichier&) = delete;
    PDFFichier& operator=(const PDFFichier&) = delete;

    // The core document on the encoded file name, without passwords; its
    // validity is left to the caller. Throws 300 when the file is missing;
    // null when it is no regular file (opening one never waits).
    static std::unique_ptr<PDFDoc> charger(const QString& nomFichier);

    // The "*.pdf" of a folder (any case) that are regular files, links to
    // them included, sorted by name (any case): a FIFO or a device of that
    // name would hold whoever reads it.
    static QFileInfoList listerPdf(const QString& dossier);

    // Text of a rectangle of the page (points from the page's top-left corner;
    // a null rectangle gives the whole page), blanks simplified, "’" as "'",
    // and held to what the 8-bit code page can write. "" for a page index out
    // of range.
    QString texteDansRectangle(int page, const QRect& rectangle) const;
    // Text of the page's address zone: the right two thirds of the page's
    // width, a quarter of its height, starting a sixteenth of the height down.
    QString textePage(int page) const;

    // Splits on the pages whose text holds the phrase (any case, blanks
    // simplified) and writes each letter into dossierSortie; returns the
    // written paths in letter order ("" for a letter that could not be
    // written). premierePage: the marker is on each letter's first page,
    // otherwise on its last. progression may be null.
    QStringList decouperSurPhrase(const QString& dossierSortie, const QString& phrase, bool premierePage,
                                  ModelProgressionTotale* progression);
    // The same on the pages that draw the reference image of the ".dump" file
    // cheminImage; without a reference (empty path, no file, or an image of 0
    // bytes), on every page that draws any image. Throws 202 for an unreadable
    // reference.
    QStringList decouperSurImage(const QString& dossierSortie, const QString& cheminImage, bool premierePage,
                                 ModelProgressionTotale* progression);
    // Splits every "*.pdf" of the folder (any case, sorted by name, any case),
    // on the phrase when surPhrase is true, else on the image, as a single file
    // would be. A file that cannot be opened or split is skipped.
    static QStringList decouperRepertoire(const QString& dossier, const QString& dossierSortie,
                                          const QString& cheminImage, const QString& phrase, bool surPhrase,
                                          bool premierePage, ModelProgressionTotale* progression);

    // Writes the pages (indexes from 0, in list order) as a new PDF in the
    // folder, under the source's file name or the first free "<base>_<n>.pdf";
    // returns its absolute path, or "" when nothing was written.
    QString ecrirePages(const QList<int>& pages, const QString& dossier);

    // Writes every image drawn on the pages (masks included) into the folder
    // as "image_<n>.dump", n continuing after the files already there.
    void extraireImages(const QString& dossier);

    // Output device.
    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    bool useTilingPatternFill() override { return true; }
    bool interpretType3Chars() override { return false; }
    // Images inside tiling pattern cells are never looked at.
    bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int, int,
                           double, double) override
    {
        return true;
    }
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                       bool interpolate, bool inlineImg) override;
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors, bool inlineImg) override;
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                         GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                         int maskHeight, bool maskInvert, bool maskInterpolate) override;
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                             int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override;

private:
    // The image hook. tailleInline: for an image inside the page's content
    // (no length of its own), the byte count of its data, else -1.
    void enregistrerImage(Stream* flux, qint64 tailleInline = -1);
    void lireReference(const QString& cheminImage);
    void rendrePage(int numero);
    QStringList ecrireCourriers(const QList<QList<int>>& courriers, const QString& dossierSortie,
                                ModelProgressionTotale* progression);
    // Creates the letter's file exclusively under the first free name.
    FILE* creerFichierCourrier(const QString& dossier, QString& chemin);

    // Poppler's global parameters must outlive both documents: this reference
    // is declared first, so it is released last.
    ParametresPoppler m_parametresGlobaux;
    std::unique_ptr<GooString> m_imageReference;
    bool m_imageTrouvee = false;
    std::unique_ptr<QString> m_dossierExtraction;
    // What the Qt frontend reads: opened here, so that it never waits.
    std::unique_ptr<QFile> m_fichierPoppler;
    std::unique_ptr<Poppler::Document> m_pdfPoppler;
    std::unique_ptr<PDFDoc> m_pdf;
    QString m_nomFichier;
    // The fields and widgets of the form below its root fields, to the field
    // whose /Kids list them: read once per batch, when a letter first needs it.
    std::unique_ptr<QHash<quint64, quint64>> m_parentsFormulaire;
    // Where the search for a free name resumes: the letters of one split share
    // one base name, and starting each search from 0 would make the split
    // quadratic in its letter count.
    QString m_dossierSuffixe;
    int m_prochainSuffixe = -1;
    int m_prochaineImage = 1;
};

// The ".dump" form of a byte string: a big-endian 32-bit byte count, then the
// bytes. Reading a truncated or unreadable form throws 202; running out of
// memory while writing throws 200.
QDataStream& operator<<(QDataStream& flux, const GooString& octets);
QDataStream& operator>>(QDataStream& flux, GooString& octets);
