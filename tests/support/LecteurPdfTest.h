#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

namespace Poppler
{
class Document;
}

// Reads a written PDF back for the tests: its pages, the words on a page with
// their boxes, words grouped into lines, and a rendering of a page.
// Boxes are in PDF points with the origin at the page's top-left corner.
class LecteurPdfTest
{
public:
    struct Mot
    {
        QString texte;
        QRectF boite;
    };

    explicit LecteurPdfTest(const QString& chemin);
    ~LecteurPdfTest();

    bool estValide() const;
    int nombrePages() const;
    QSizeF taillePage(int page = 0) const;

    // Words in reading order as the PDF reader finds them.
    QList<Mot> mots(int page = 0) const;
    // Words sharing a baseline (box bottoms within half a point), lines from top
    // to bottom, words from left to right.
    QList<QList<Mot>> lignes(int page = 0) const;
    // Each line's words joined by a blank.
    QStringList textesLignes(int page = 0) const;
    // The page drawn at `dpi`, white where nothing is drawn.
    QImage rendu(int page = 0, double dpi = 72.0) const;

private:
    std::unique_ptr<Poppler::Document> m_document;
};
