/*
 * Lays text out into lines that fit a fixed width and prints them on one PdfPage. ajouterTexte
 * cuts the text at line feeds, and ajouterParagraphe encodes each paragraph and repeatedly asks
 * the page how many bytes fit in m_largeurRestante, turning each fitting piece into a Mot on the
 * last Ligne; nouvelleLigne starts a line and resets that remaining width. imprimer then writes
 * the lines, each in its own text object, places them by alignment, spreads extra word spacing
 * over justified lines, and cuts the list to lignesMax, with construireLigne ending the last kept
 * line with dots. Each measurement and each print is wrapped in sauverEtat and restaurerEtat, so
 * the fonts and spacings they set do not stay on the page.
 */
#include "outils/PdfBlocTexte.h"

#include "outils/PdfDocument.h"
#include "outils/PdfPage.h"
#include "outils/Trace.h"

namespace
{
const QByteArray POINTS_SUSPENSION = QByteArrayLiteral("...");

// An empty array also counts as blanks, so empty-text gaps are treated as blank words.
bool queDesBlancs(const QByteArray& octets)
{
    for (const char c : octets) {
        if (c != ' ')
            return false;
    }
    return true;
}

// Justification spreads the free width over these space bytes, which are the ones the page's word
// spacing applies to.
int nombreBlancs(const QByteArray& octets)
{
    return static_cast<int>(octets.count(' '));
}
} // namespace

PdfBlocTexte::PdfBlocTexte(const QString& policeDefaut, float taille, float largeur, const QString& policeMots,
                           PdfPage* page)
    : m_largeurBloc(largeur)
    , m_largeurRestante(largeur)
    , m_policeMots(policeMots)
    , m_page(page)
    , m_policeDefaut(policeDefaut)
    , m_taille(taille)
    , m_couleur(page->getCouleurRemplissage())
{
    // The first line exists from the start, so every other method may use m_lignes.last().
    nouvelleLigne();
}

PdfBlocTexte::~PdfBlocTexte() = default;

void PdfBlocTexte::ajouterTexte(const QString& texte)
{
    const QStringList paragraphes = texte.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < paragraphes.size(); ++i) {
        ajouterParagraphe(paragraphes.at(i));
        // Every paragraph but the last ends a closed line, while the last paragraph's final line
        // stays open. Text "a\n" gives paragraphs "a" and "", so it ends on an empty open line.
        if (i + 1 < paragraphes.size()) {
            m_lignes.last().fermee = true;
            nouvelleLigne();
        }
    }
}

void PdfBlocTexte::ajouterParagraphe(const QString& paragraphe)
{
    QByteArray octets = PdfDocument::encoder(paragraphe);
    while (!octets.isEmpty()) {
        m_page->sauverEtat();
        m_page->setPolice(m_policeMots, m_taille);

        float largeurReelle = 0.0f;
        // Word-breaking measurement comes first; when not even one word fits, the bytes that fit
        // are taken regardless of word breaks.
        qsizetype nombre = m_page->mesurerTexte(octets, m_largeurRestante, true, largeurReelle);
        if (nombre == 0)
            nombre = m_page->mesurerTexte(octets, m_largeurRestante, false, largeurReelle);
        // A character wider than a whole empty line would never fit: it gets a line
        // of its own instead of wrapping for ever.
        if (nombre == 0 && m_lignes.last().mots.isEmpty())
            nombre = 1;

        QByteArray morceau = octets.left(nombre);
        // A trailing space is left in octets rather than kept on the line. If the page reports 6
        // bytes for "hello world", the piece is "hello" and " world" is measured next. A piece of
        // a single space keeps its space.
        if (morceau.size() >= 2 && morceau.endsWith(' '))
            morceau.chop(1);

        // A piece of blanks only, with more text after it, means nothing more fits: the line is
        // closed, its trailing spaces are dropped, and the blanks are consumed without being
        // added.
        if (queDesBlancs(morceau) && octets.size() > morceau.size()) {
            m_lignes.last().fermee = true;
            supprimerEspacesFinaux();
            nouvelleLigne();
        } else {
            ajouterMot(Mot{m_policeMots, m_taille, largeurReelle, morceau, m_couleur});
        }
        // Removes the piece's length after any chop, so a chopped space starts the next pass.
        octets.remove(0, morceau.size());
        m_page->restaurerEtat();
    }
}

// Empty text marks a gap of the given width, dropped when that width is zero. Real text loses its
// leading spaces at the start of a line and is measured again in the page's current font,
// replacing the width passed in.
void PdfBlocTexte::ajouterMot(Mot mot)
{
    Ligne& ligne = m_lignes.last();
    if (mot.texte.isEmpty()) {
        if (mot.largeur == 0.0f)
            return;
        ligne.mots.append(mot);
        m_largeurRestante -= mot.largeur;
        return;
    }
    if (ligne.mots.isEmpty()) {
        qsizetype debut = 0;
        while (debut < mot.texte.size() && mot.texte.at(debut) == ' ')
            ++debut;
        mot.texte.remove(0, debut);
        if (mot.texte.isEmpty())
            return;
    }
    mot.largeur = m_page->largeurTexte(mot.texte);
    ligne.mots.append(mot);
    m_largeurRestante -= mot.largeur;
}

// Only closed lines are trimmed. Trailing blank words, empty-text gaps included, are dropped, then
// the last word loses its trailing spaces and is added again through ajouterMot so its width is
// measured again.
void PdfBlocTexte::supprimerEspacesFinaux()
{
    Ligne& ligne = m_lignes.last();
    if (!ligne.fermee)
        return;
    while (!ligne.mots.isEmpty() && queDesBlancs(ligne.mots.last().texte))
        ligne.mots.removeLast();
    if (ligne.mots.isEmpty())
        return;
    Mot dernier = ligne.mots.takeLast();
    while (dernier.texte.endsWith(' '))
        dernier.texte.chop(1);
    ajouterMot(dernier);
}

void PdfBlocTexte::nouvelleLigne()
{
    // Each line keeps the page's line spacing from the moment it is started.
    m_lignes.append(Ligne{false, m_page->getInterligne(), {}});
    m_largeurRestante = m_largeurBloc;
}

// Measures in a given font without leaving that font set on the page.
float PdfBlocTexte::mesurer(const QString& police, float taille, const QByteArray& octets)
{
    m_page->sauverEtat();
    m_page->setPolice(police, taille);
    const float largeur = m_page->largeurTexte(octets);
    m_page->restaurerEtat();
    return largeur;
}

float PdfBlocTexte::imprimer(float x, float y, int alignement, int lignesMax)
{
    m_page->sauverEtat();
    const float espaceBase = m_page->getEspaceMots();

    // A copy is cut, so m_lignes is unchanged and the block can be printed again with another
    // limit.
    QList<Ligne> lignes = m_lignes;
    if (lignesMax > 0 && lignesMax < lignes.size()) {
        lignes.resize(lignesMax);
        lignes.last() = construireLigne(lignes.last(), m_largeurBloc);
        Trace::tracer(QStringLiteral("PdfBlocTexte::imprimer, ligné élidée : %1").arg(toString(lignes.last())));
    }

    float ligneBase = y;
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        const Ligne& ligne = lignes.at(i);
        // Each line is a fresh text object started at (x, ligneBase); after the first line,
        // ligneSuivante moves down by the leading left by the previous line. With y 700 and a
        // 12-point leading, the second baseline is 688.
        m_page->debuterTexte();
        m_page->deplacerTexte(x, ligneBase);
        if (i > 0)
            m_page->ligneSuivante();

        int blancs = 0;
        float largeurLigne = 0.0f;
        for (const Mot& mot : ligne.mots) {
            blancs += nombreBlancs(mot.texte);
            largeurLigne += mot.largeur;
        }

        float espace = espaceBase;
        // Example: in a block 200 wide, a line whose words are 180 wide with 4 spaces gives each
        // space 5 more points.
        if (alignement == PdfPage::JUSTIFIE && ligne.fermee && blancs > 0)
            espace += (m_largeurBloc - largeurLigne) / blancs;
        m_page->setEspaceMots(espace);
        ligneBase = static_cast<float>(m_page->getPositionTexte().y());

        float curseur = x;
        if (alignement == PdfPage::DROITE)
            curseur = x + m_largeurBloc - largeurLigne;
        else if (alignement == PdfPage::CENTRE)
            curseur = x + (m_largeurBloc - largeurLigne) * 0.5f;
        for (const Mot& mot : ligne.mots) {
            m_page->setPolice(mot.police, mot.taille);
            m_page->setCouleurRemplissage(mot.couleur);
            if (mot.texte.isEmpty()) {
                // Empty-text words are gaps: the cursor moves without writing anything.
                curseur += mot.largeur;
            } else {
                m_page->ecrireTexte(mot.texte, curseur, ligneBase);
                // The next word starts where the page left this one, word spacing included.
                curseur = static_cast<float>(m_page->getPositionTexte().x());
            }
        }

        // Set last, so that the next line's ligneSuivante, and the final position below, step down
        // by this line's spacing.
        m_page->setInterligne(ligne.interligne);
        m_page->terminerTexte();
    }

    // One more, empty, text object finds the baseline below the last line, which is returned for
    // the caller's next output.
    m_page->debuterTexte();
    m_page->deplacerTexte(x, ligneBase);
    m_page->ligneSuivante();
    const float resultat = static_cast<float>(m_page->getPositionTexte().y());
    m_page->terminerTexte();

    m_page->restaurerEtat();
    return resultat;
}

// Keeps each word that, added to the width already kept, still leaves room for "..." measured in
// that word's font. Example: with width 100, 80 already kept and dots 10 wide, the next word must
// be at most 10 wide.
PdfBlocTexte::Ligne PdfBlocTexte::construireLigne(const Ligne& ligne, float largeur)
{
    Ligne resultat{ligne.fermee, ligne.interligne, {}};
    Mot points{m_policeDefaut, m_taille, 0.0f, POINTS_SUSPENSION, m_couleur};
    points.largeur = mesurer(points.police, points.taille, points.texte);

    float somme = 0.0f;
    qsizetype gardes = 0;
    for (const Mot& mot : ligne.mots) {
        points.police = mot.police;
        points.taille = mot.taille;
        points.couleur = mot.couleur;
        points.largeur = mesurer(points.police, points.taille, points.texte);
        if (largeur >= somme + mot.largeur + points.largeur) {
            resultat.mots.append(mot);
            somme += mot.largeur;
            ++gardes;
        }
    }

    // When all words are kept the dots follow, in the font of the line's last word, or in the
    // default font for an empty line.
    if (gardes == ligne.mots.size()) {
        resultat.mots.append(points);
        return resultat;
    }

    Mot coupe = ligne.mots.at(gardes);
    // A gap is shrunk by the width of the dots to make room for them.
    if (coupe.texte.isEmpty()) {
        coupe.largeur -= points.largeur;
        resultat.mots.append(coupe);
        resultat.mots.append(points);
        return resultat;
    }
    // Otherwise the word at index gardes loses one byte at a time until it and the dots fit; if
    // none of its prefixes fit, the result ends without dots.
    while (!coupe.texte.isEmpty()) {
        coupe.texte.chop(1);
        coupe.largeur = mesurer(coupe.police, coupe.taille, coupe.texte);
        if (largeur >= coupe.largeur + somme + points.largeur) {
            resultat.mots.append(coupe);
            resultat.mots.append(points);
            break;
        }
    }
    return resultat;
}

// Builds debug text for a line: one tuple per word with font, size, width, decoded text, colour
// and two fixed fields.
QString PdfBlocTexte::toString(const Ligne& ligne)
{
    QStringList mots;
    for (const Mot& mot : ligne.mots) {
        const QString couleur = QStringLiteral("{%1, %2, %3}")
                                    .arg(QString::number(mot.couleur.r, 'g', 6), QString::number(mot.couleur.g, 'g', 6),
                                         QString::number(mot.couleur.b, 'g', 6));
        mots << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7)")
                    .arg(mot.police, QString::number(mot.taille, 'g', 6), QString::number(mot.largeur, 'g', 6),
                         QLatin1Char('"') + PdfDocument::decoder(mot.texte) + QLatin1Char('"'),
                         QStringLiteral("non"), couleur, QStringLiteral("\"\""));
    }
    return mots.join(QStringLiteral(", "));
}
