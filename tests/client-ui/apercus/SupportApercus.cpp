/*
 * Counts exact colour matches by converting the image to 32-bit RGB, reading each scan line as
 * QRgb values and comparing them with the colour's opaque rgb().
 */
#include "SupportApercus.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace SupportApercus
{
int compterPixels(const QImage& image, const QColor& couleur)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb cherche = couleur.rgb();
    int nombre = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* ligne = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            nombre += ligne[x] == cherche ? 1 : 0;
    }
    return nombre;
}
} // namespace SupportApercus
