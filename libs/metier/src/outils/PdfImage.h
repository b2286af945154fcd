#pragma once

#include <hpdf.h>

// A JPEG image loaded into a PdfDocument; the image belongs to the document.
class PdfImage
{
public:
    PdfImage(HPDF_Doc document = nullptr, HPDF_Image image = nullptr);
    virtual ~PdfImage();

    float getLargeur() const;
    float getHauteur() const;

    HPDF_Image getHandle() const { return m_image; }

private:
    HPDF_Doc m_document;
    HPDF_Image m_image;
};
