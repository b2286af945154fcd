#include "outils/PdfDocument.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/PdfPage.h"

#include <QTextCodec>

namespace
{
struct ErreurPdf
{
    bool survenue = false;
    HPDF_STATUS numero = 0;
    HPDF_STATUS detail = 0;
};

// Documents are used by one thread at a time, so the error waiting to be thrown
// is kept per thread. Only the first error counts: the library raises follow-up
// errors (such as "invalid document") once one has occurred.
thread_local ErreurPdf erreurEnAttente;

// Created before main runs, so that no thread ever races to create it.
[[maybe_unused]] QTextCodec* const codecAuDemarrage = codecLatin9();
} // namespace

void HPDF_STDCALL PdfDocument::error_handler(HPDF_STATUS numero, HPDF_STATUS detail, void*)
{
    if (erreurEnAttente.survenue)
        return;
    erreurEnAttente.survenue = true;
    erreurEnAttente.numero = numero;
    erreurEnAttente.detail = detail;
}

void PdfDocument::verifier(HPDF_Doc document)
{
    if (!erreurEnAttente.survenue)
        return;
    const ErreurPdf erreur = erreurEnAttente;
    erreurEnAttente = ErreurPdf();
    if (document)
        HPDF_ResetError(document);
    const QStringList parametres{QStringLiteral("PdfDocument::error_handler"),
                                 QStringLiteral("error_no=") + QString::number(erreur.numero, 16),
                                 QStringLiteral("detail_no=") + QString::number(erreur.detail)};
    throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, &parametres);
}

PdfDocument::PdfDocument()
    : m_document(nullptr)
{
    erreurEnAttente = ErreurPdf();
    m_document = HPDF_New(&PdfDocument::error_handler, nullptr);
    if (!m_document) {
        erreurEnAttente = ErreurPdf();
        const QStringList parametres{QStringLiteral("PdfDocument::PdfDocument()"),
                                     QStringLiteral("Impossible de créer un PdfDocument")};
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, &parametres);
    }
    HPDF_SetCompressionMode(m_document, HPDF_COMP_ALL);
    try {
        verifier(m_document);
    } catch (...) {
        liberer();
        throw;
    }
}

void PdfDocument::liberer()
{
    if (m_document) {
        HPDF_Free(m_document);
        m_document = nullptr;
    }
    erreurEnAttente = ErreurPdf();
}

PdfPage* PdfDocument::ajouterPage()
{
    HPDF_Page page = HPDF_AddPage(m_document);
    verifier(m_document);
    return new PdfPage(m_document, page);
}

PdfImage PdfDocument::chargerImage(const QString& chemin)
{
    HPDF_Image image = HPDF_LoadJpegImageFromFile(m_document, chemin.toLocal8Bit().constData());
    // The library returns no image, without calling the error callback, for a
    // file that is not a JPEG: report it like the library's own errors.
    if (!image)
        error_handler(HPDF_INVALID_JPEG_DATA, 0, nullptr);
    verifier(m_document);
    return PdfImage(m_document, image);
}

void PdfDocument::enregistrer(const QString& chemin)
{
    HPDF_SaveToFile(m_document, chemin.toLocal8Bit().constData());
    verifier(m_document);
}

QByteArray PdfDocument::encoder(const QString& texte)
{
    return codecLatin9()->fromUnicode(texte);
}

QString PdfDocument::decoder(const QByteArray& octets)
{
    return codecLatin9()->toUnicode(octets);
}
