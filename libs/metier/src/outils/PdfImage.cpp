/*
 * Reads a loaded image's size from the library, calling PdfDocument::verifier after each read so
 * that a recorded library error throws before the value is used.
 */
#include "outils/PdfImage.h"

#include "outils/PdfDocument.h"

PdfImage::PdfImage(HPDF_Doc document, HPDF_Image image)
    : m_document(document)
    , m_image(image)
{
}

PdfImage::~PdfImage() = default;

float PdfImage::getLargeur() const
{
    const float largeur = static_cast<float>(HPDF_Image_GetWidth(m_image));
    PdfDocument::verifier(m_document);
    return largeur;
}

float PdfImage::getHauteur() const
{
    const float hauteur = static_cast<float>(HPDF_Image_GetHeight(m_image));
    PdfDocument::verifier(m_document);
    return hauteur;
}
