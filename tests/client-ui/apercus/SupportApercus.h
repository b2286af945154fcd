#pragma once

#include "ControleEcran.h"

#include <QColor>
#include <QImage>
#include <QString>

class DossierEcrans;
class QWidget;

// What the two test classes of tst_Apercus share: the data folder set up once
// for the program, pictures for a person to look at, and pixel counts.
namespace SupportApercus
{
DossierEcrans& dossier();

// Saves a picture of the widget when QUORVANE_CAPTURES names a folder.
using ControleEcran::capturer;

// How many pixels of the image have exactly that colour.
int compterPixels(const QImage& image, const QColor& couleur);
} // namespace SupportApercus

int testerPanelEnveloppe(int argc, char** argv);
int testerWidgetApercuDocument(int argc, char** argv);
