#pragma once

#include "outils/PdfCouleur.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <hpdf.h>

class PdfImage;

// One page of a PdfDocument. The page itself belongs to the document; this
// object, created by PdfDocument::ajouterPage, belongs to its caller.
// Coordinates are PDF points, origin at the lower-left corner, y upwards.
class PdfPage
{
public:
    enum Alignement { GAUCHE = 0, DROITE = 1, CENTRE = 2, JUSTIFIE = 3 };

    // Library page sizes and orientations used by the system.
    static constexpr int FORMAT_A4 = 3;
    static constexpr int PORTRAIT = 0;

    PdfPage(HPDF_Doc document, HPDF_Page page);

    void setTaille(int format, int orientation);
    float getLargeur();
    float getHauteur();

    void sauverEtat();
    void restaurerEtat();

    void dessinerImage(const PdfImage& image, float x, float y, float facteur);
    void dessinerImageAlignee(const PdfImage& image, float gauche, float droite, float haut, int alignement,
                              float facteur);

    void setPolice(const QString& nom, float taille);
    float largeurTexte(const QByteArray& octets);
    unsigned mesurerTexte(const QByteArray& octets, float largeur, bool coupureMots, float& largeurReelle);

    void debuterTexte();
    void terminerTexte();
    void deplacerTexte(float x, float y);
    void ligneSuivante();
    void ecrireTexte(const QByteArray& octets, float x, float y);
    QPointF getPositionTexte();

    void setInterligne(float valeur);
    float getInterligne();
    void setEspaceMots(float valeur);
    float getEspaceMots();
    void setCouleurRemplissage(const PdfCouleur& couleur);
    PdfCouleur getCouleurRemplissage();

private:
    // Each library call is followed by the check of the error it may have recorded.
    void verifier();
    float lire(HPDF_REAL (*lecture)(HPDF_Page));
    void executer(HPDF_STATUS (*operation)(HPDF_Page));
    void fixer(HPDF_STATUS (*ecriture)(HPDF_Page, HPDF_REAL), float valeur);

    HPDF_Doc m_document;
    HPDF_Page m_page;
};
