/*
 * Wraps a Poppler document loaded once in the constructor; every query fetches its page anew and
 * gives an empty result (0, an empty size, list or image) when the file did not load or no page
 * comes back. lignes() builds on mots(), and textesLignes() on lignes().
 */
#include "LecteurPdfTest.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

LecteurPdfTest::LecteurPdfTest(const QString& chemin)
    : m_document(Poppler::Document::load(chemin))
{
}

LecteurPdfTest::~LecteurPdfTest() = default;

bool LecteurPdfTest::estValide() const
{
    // A document that loads but is locked by a password counts as not valid.
    return m_document && !m_document->isLocked();
}

int LecteurPdfTest::nombrePages() const
{
    return m_document ? m_document->numPages() : 0;
}

QSizeF LecteurPdfTest::taillePage(int page) const
{
    if (!m_document)
        return QSizeF();
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    return p ? p->pageSizeF() : QSizeF();
}

QList<LecteurPdfTest::Mot> LecteurPdfTest::mots(int page) const
{
    QList<Mot> resultat;
    if (!m_document)
        return resultat;
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    if (!p)
        return resultat;
    for (const std::unique_ptr<Poppler::TextBox>& boite : p->textList())
        resultat.append(Mot{boite->text(), boite->boundingBox()});
    return resultat;
}

QList<QList<LecteurPdfTest::Mot>> LecteurPdfTest::lignes(int page) const
{
    QList<Mot> tous = mots(page);
    // Bottoms within 0.5 pt count as level and are then ordered left to right; stable_sort keeps
    // the reader's order for equal keys.
    std::stable_sort(tous.begin(), tous.end(), [](const Mot& a, const Mot& b) {
        if (std::abs(a.boite.bottom() - b.boite.bottom()) > 0.5)
            return a.boite.bottom() < b.boite.bottom();
        return a.boite.left() < b.boite.left();
    });
    QList<QList<Mot>> resultat;
    for (const Mot& mot : std::as_const(tous)) {
        // The gap is measured from the line's first word, not its last: after a first bottom of
        // 100.0, a word at 100.4 joins that line and one at 100.8 opens another.
        if (resultat.isEmpty() || std::abs(resultat.last().first().boite.bottom() - mot.boite.bottom()) > 0.5)
            resultat.append(QList<Mot>());
        resultat.last().append(mot);
    }
    return resultat;
}

QStringList LecteurPdfTest::textesLignes(int page) const
{
    QStringList resultat;
    for (const QList<Mot>& ligne : lignes(page)) {
        QStringList textes;
        for (const Mot& mot : ligne)
            textes << mot.texte;
        resultat << textes.join(QLatin1Char(' '));
    }
    return resultat;
}

QImage LecteurPdfTest::rendu(int page, double dpi) const
{
    if (!m_document)
        return QImage();
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    return p ? p->renderToImage(dpi, dpi) : QImage();
}
