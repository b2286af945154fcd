#pragma once

#include "outils/PdfCouleur.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PdfPage;

// A text laid out on one PDF page: cut into paragraphs at line feeds, each
// wrapped into lines that fit the block's width in the current font, printed
// left, right, centred or justified, optionally limited to a number of lines
// with the last one cut and ended by "...".
//
// Measuring depends on the page's state while the block is filled, so a block
// is filled and printed on the same page.
class PdfBlocTexte
{
public:
    // A piece of text printed in one font, size and colour.
    struct Mot
    {
        QString police;
        float taille = 0.0f;
        float largeur = 0.0f;
        QByteArray texte; // ISO8859-15
        PdfCouleur couleur;
    };

    struct Ligne
    {
        bool fermee = false;     // ended by the wrapping or by its paragraph's end: may be justified
        float interligne = 0.0f; // distance from this line's baseline to the next one's
        QList<Mot> mots;
    };

    PdfBlocTexte(const QString& policeDefaut, float taille, float largeur, const QString& policeMots,
                 PdfPage* page);
    virtual ~PdfBlocTexte();

    void ajouterTexte(const QString& texte);

    // Prints with the first baseline at (x, y); returns the baseline below the last
    // printed line. A maximum of lignesMax <= 0 or not below the line count prints all.
    float imprimer(float x, float y, int alignement, int lignesMax = 0);

    const QList<Ligne>& getLignes() const { return m_lignes; }

    Ligne construireLigne(const Ligne& ligne, float largeur);
    static QString toString(const Ligne& ligne);

private:
    void ajouterParagraphe(const QString& paragraphe);
    void ajouterMot(Mot mot);
    void supprimerEspacesFinaux();
    void nouvelleLigne();
    float mesurer(const QString& police, float taille, const QByteArray& octets);

    float m_largeurBloc;
    float m_largeurRestante;
    QString m_policeMots;
    PdfPage* m_page;
    QString m_policeDefaut;
    float m_taille;
    PdfCouleur m_couleur;
    QList<Ligne> m_lignes;
};
