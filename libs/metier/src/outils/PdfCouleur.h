#pragma once

// RGB colour of the PDF writer, each component from 0 to 1.
struct PdfCouleur
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
