#include "PdfApercuDocument.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <poppler-qt6.h>

namespace
{
void preparer(Poppler::Document* document)
{
    if (document == nullptr)
        return;
    // Smoothed edges, as any PDF reader draws them: the page is then scaled
    // down to the view, where unsmoothed glyphs would show as broken strokes.
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
}
} // namespace

PdfApercuDocument::PdfApercuDocument(const QByteArray& donnees)
    : m_document(Poppler::Document::loadFromData(donnees))
{
    verifierDocument(QStringLiteral("donnees en memoire"));
    preparer(m_document.get());
}

PdfApercuDocument::PdfApercuDocument(const QString& chemin)
    : m_document(Poppler::Document::load(chemin))
{
    verifierDocument(chemin);
    preparer(m_document.get());
}

PdfApercuDocument::~PdfApercuDocument() = default;

void PdfApercuDocument::verifierDocument(const QString& source)
{
    if (!m_document)
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{source, QStringLiteral("PdfApercuDocument"),
                                                 QStringLiteral("m_document == NULL")});
    // A PDF that needs a password to open is loaded locked, and the library
    // then crashes on its page count: it cannot be shown, like a damaged one.
    if (m_document->isLocked()) {
        m_document.reset();
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{source, QStringLiteral("PdfApercuDocument"),
                                                 QStringLiteral("document protege par un mot de passe")});
    }
}

int PdfApercuDocument::getNbPages() const
{
    return m_document ? m_document->numPages() : 0;
}

QImage PdfApercuDocument::getImagePage(int page) const
{
    if (!m_document || page < 0 || page >= m_document->numPages())
        return QImage();
    const std::unique_ptr<Poppler::Page> pagePdf = m_document->page(page);
    if (!pagePdf)
        return QImage();
    return pagePdf->renderToImage(RESOLUTION_DPI, RESOLUTION_DPI);
}
