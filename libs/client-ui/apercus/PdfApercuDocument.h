#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace Poppler
{
class Document;
}

// One PDF loaded for the document preview: its page count and a page drawn at
// 200 dots per inch. Built from a file or from bytes (copied and kept by the
// loader); a PDF that cannot be opened throws a new ExceptionsQuorvane 301
// (FICHIER_OUVRIR) from the constructor, with the lines: the source (the path,
// or "donnees en memoire"), "PdfApercuDocument", "m_document == NULL". So does
// a PDF that needs a password to open ("document protege par un mot de passe").
class PdfApercuDocument
{
public:
    static constexpr double RESOLUTION_DPI = 200.0;

    explicit PdfApercuDocument(const QByteArray& donnees);
    explicit PdfApercuDocument(const QString& chemin);
    ~PdfApercuDocument();

    PdfApercuDocument(const PdfApercuDocument&) = delete;
    PdfApercuDocument& operator=(const PdfApercuDocument&) = delete;

    int getNbPages() const;
    // The whole page, upright; an empty image for a page out of range or one
    // that the PDF library cannot give.
    QImage getImagePage(int page) const;

private:
    void verifierDocument(const QString& source);

    std::unique_ptr<Poppler::Document> m_document;
};
