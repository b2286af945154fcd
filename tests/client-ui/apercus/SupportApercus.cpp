#include "SupportApercus.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace SupportApercus
{
void capturer(QWidget* widget, const QString& nom)
{
    const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
    if (dossier.isEmpty())
        return;
    QDir().mkpath(dossier);
    // The layout changes that the widget posted (a fitted height) come first.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!widget->grab().save(dossier + QLatin1Char('/') + nom + QStringLiteral(".png")))
        qWarning("capturer: %s", qPrintable(nom));
}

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
