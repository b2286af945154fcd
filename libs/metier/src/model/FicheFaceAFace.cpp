/*
 * Fills a one-page PDF form. A background image is drawn scaled onto an A4 portrait page, then the
 * profile's identity fields, a tick per proof code and the caller's free texts are printed at
 * fixed pixel positions of that image. creer checks the codes, picks a file name not yet taken in
 * the folder and sets m_echelle from the page and image sizes. Only then does it print, since
 * point converts every position through that scale. imprimerChamp fits a value on at most two
 * lines; imprimerLigne prints one line at a point.
 */
#include "model/FicheFaceAFace.h"

#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/PdfBlocTexte.h"
#include "outils/PdfDocument.h"
#include "outils/PdfImage.h"
#include "outils/PdfPage.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace
{
const QString POLICE = QStringLiteral("Helvetica");
const float TAILLE_POLICE = 10.0f;
const QString FORMAT_DATE = QStringLiteral("dd/MM/yyyy");

// Pixel positions on the background (origin top-left) of what the form prints.
const QList<QPoint> POSITIONS{
    {395, 385},   {905, 400},   {581, 560},   {434, 753},   {434, 811},   {434, 869},   {434, 927},
    {434, 985},   {434, 1043},  {1048, 753},  {1048, 811},  {1048, 869},  {1048, 927},  {1182, 985},
    {273, 1159},  {273, 1207},  {273, 1255},  {953, 1159},  {-1, -1},     {953, 1207},  {953, 1257},
    {273, 1397},  {273, 1445},  {273, 1493},  {273, 1541},  {953, 1397},  {953, 1445},  {953, 1543},
    {953, 1493},  {899, 1684},  {1094, 1254}, {530, 1682},  {1331, 1682}, {420, 1785},  {281, 1959},
    {1055, 1937},
};

// Positions of the table.
enum : int {
    TRANSMISSION = 0,
    VERIFICATEUR = 1,
    TITRE = 2,
    CIVILITE = 3,
    NOM = 4,
    PRENOM = 5,
    ADRESSE_L1 = 6,
    ADRESSE_L2 = 7,
    CP = 8,
    COMMUNE = 9,
    ENTREPRISE = 10,
    FONCTION = 11,
    EMAIL = 12,
    TEL_PRINCIPAL = 13,
    // Code 1 lands at entry 14 and code 16 at entry 29, just before AUTRE_JUSTIFICATIF.
    AVANT_JUSTIFICATIFS = 13, // proof k is ticked at 13 + k
    AUTRE_JUSTIFICATIF = 30,
    DATE_VALIDITE = 31,
    NATIONALITE = 32,
    DATE_FICHE = 33,
    TEXTE_LIBRE = 34,
    TEXTE_LIBRE_VERIFICATEUR = 35,
};

const int JUSTIFICATIF_MIN = 1;
const int JUSTIFICATIF_MAX = 16;
} // namespace

// m_tailleFond is the background's pixel size, which point uses to flip y. m_decalageSecondeLigne
// is the drop between a field's two lines.
FicheFaceAFace::FicheFaceAFace()
    : m_positions(POSITIONS)
    , m_image(QStringLiteral("face_a_face.jpg"))
    , m_tailleFond(1654, 2339)
    , m_decalageSecondeLigne(10)
{
}

FicheFaceAFace::~FicheFaceAFace() = default;

QPointF FicheFaceAFace::point(int position) const
{
    const QPoint p = m_positions.at(position);
    // Pixel y runs down from the top while page y runs up from the bottom, hence height minus y;
    // both axes then scale by m_echelle. For example, with a scale of 0.5, entry {395, 385} lands
    // at (197.5, 977).
    return QPointF(p.x() * m_echelle, (m_tailleFond.height() - p.y()) * m_echelle);
}

QString FicheFaceAFace::creer(const QDir& dossier, const Profil& profil, const QList<int>& justificatifs,
                              const QString& verificateur, const QString& texteLibre, const QString& titre,
                              const QString& autreJustificatif, const QString& nationalite,
                              const QDate& dateValidite, const QString& transmission,
                              const QString& texteLibreVerificateur, const QDate& dateFiche)
{
    // The position table has no place for other codes: reading past it would crash.
    for (const int code : justificatifs) {
        // The check runs before any file is looked up or any PDF is built, so a bad code leaves
        // nothing behind.
        if (code < JUSTIFICATIF_MIN || code > JUSTIFICATIF_MAX) {
            throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_INCORRECT,
                                         QStringList{QStringLiteral("FicheFaceAFace::creer"),
                                                     QStringLiteral("Code de justificatif hors de 1 a 16 : ")
                                                         + QString::number(code)});
        }
    }

    // A profile without a surname is named by its company.
    const QString personne = profil.getNom().isEmpty()
                                 ? profil.getEntreprise()
                                 : profil.getPrenom() + QLatin1Char(' ') + profil.getNom();
    const QString nom = cleComparaison(personne) + QStringLiteral(".pdf");
    QString chemin = dossier.path() + QLatin1Char('/') + nom;
    // The first free name wins: "nom.pdf", then "(2)nom.pdf", "(3)nom.pdf" and so on.
    for (int compteur = 2; QFile::exists(chemin); ++compteur)
        chemin = dossier.path() + QStringLiteral("/(") + QString::number(compteur) + QLatin1Char(')') + nom;

    PdfDocument document;
    // Calls liberer on every way out of creer, exceptions included. Because it is declared before
    // page, it runs after the page has been destroyed.
    struct Liberation
    {
        PdfDocument& document;
        ~Liberation() { document.liberer(); }
    } liberation{document};

    const std::unique_ptr<PdfPage> page(document.ajouterPage());
    page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);

    const PdfImage fond = document.chargerImage(QStringLiteral("rsc/") + m_image);
    const float largeurPage = page->getLargeur();
    const float hauteurPage = page->getHauteur();
    // Taking the smaller ratio keeps the whole image on the page without distortion.
    m_echelle = std::min(largeurPage / fond.getLargeur(), hauteurPage / fond.getHauteur());
    page->dessinerImageAlignee(fond, 0, largeurPage, hauteurPage, PdfPage::CENTRE, static_cast<float>(m_echelle));

    imprimerChamp(page.get(), Profil::civiliteToString(profil.getCivilite()), CIVILITE);
    imprimerChamp(page.get(), profil.getNom(), NOM);
    imprimerChamp(page.get(), profil.getPrenom(), PRENOM);
    imprimerChamp(page.get(), profil.getAdresseL1(), ADRESSE_L1);
    imprimerChamp(page.get(), profil.getAdresseL2(), ADRESSE_L2);
    imprimerChamp(page.get(), profil.getCp(), CP);
    imprimerChamp(page.get(), profil.getCommune(), COMMUNE);
    imprimerChamp(page.get(), profil.getEntreprise(), ENTREPRISE);
    imprimerChamp(page.get(), profil.getFonction(), FONCTION);
    imprimerChamp(page.get(), profil.getEmail(), EMAIL);
    imprimerChamp(page.get(), profil.getTelPrincipal(), TEL_PRINCIPAL);

    // Each code ticks its box with an "x"; a repeated code prints the same tick again.
    for (const int code : justificatifs) {
        const QPointF p = point(AVANT_JUSTIFICATIFS + code);
        imprimerLigne(page.get(), QStringLiteral("x"), static_cast<float>(p.x()), static_cast<float>(p.y()));
    }

    imprimerChamp(page.get(), autreJustificatif, AUTRE_JUSTIFICATIF);
    imprimerChamp(page.get(), nationalite, NATIONALITE);
    if (dateValidite.isValid())
        imprimerChamp(page.get(), dateValidite.toString(FORMAT_DATE), DATE_VALIDITE);
    imprimerChamp(page.get(), transmission, TRANSMISSION);
    imprimerChamp(page.get(), verificateur, VERIFICATEUR);
    // dateFiche is not checked: an invalid date gives an empty string, which imprimerChamp skips.
    imprimerChamp(page.get(), dateFiche.toString(FORMAT_DATE), DATE_FICHE);
    imprimerChamp(page.get(), texteLibre, TEXTE_LIBRE);
    imprimerChamp(page.get(), texteLibreVerificateur, TEXTE_LIBRE_VERIFICATEUR);

    const QPointF p = point(TITRE);
    // The title is printed as one line, raised by one unit, without the fields' cutting and
    // wrapping.
    imprimerLigne(page.get(), titre, static_cast<float>(p.x()), static_cast<float>(p.y() + 1.0));

    document.enregistrer(chemin);
    return chemin;
}

void FicheFaceAFace::imprimerLigne(PdfPage* page, const QString& texte, float x, float y)
{
    PdfBlocTexte bloc(POLICE, TAILLE_POLICE, page->getLargeur(), POLICE, page);
    bloc.ajouterTexte(texte);
    bloc.imprimer(x, y, PdfPage::GAUCHE);
}

void FicheFaceAFace::imprimerChamp(PdfPage* page, const QString& texte, int position)
{
    // Only the first two lines of a multi-line value are kept.
    QString premiere = texte;
    QString seconde;
    if (texte.contains(QLatin1Char('\n'))) {
        const QStringList lignes = texte.split(QLatin1Char('\n'));
        premiere = lignes.at(0);
        seconde = lignes.at(1);
    }
    // Over 50 characters, the line becomes 48 characters plus "...", 51 in all.
    if (premiere.size() > 50)
        premiere = premiere.left(48) + QStringLiteral("...");
    // A first line over 25 characters is rewrapped at spaces, and any second line from the text is
    // replaced. For example, "12 rue des Grands Moulins du Port" (33) gives "12 rue des Grands "
    // and "Moulins du Port ", since "Moulins" would bring the line to 25. A single word over 25
    // stays whole on the first line.
    if (premiere.size() > 25) {
        const QStringList mots = premiere.split(QLatin1Char(' '));
        premiere = mots.first() + QLatin1Char(' ');
        qsizetype i = 1;
        for (; i < mots.size() && mots.at(i).size() + premiere.size() < 25; ++i)
            premiere += mots.at(i) + QLatin1Char(' ');
        seconde.clear();
        for (; i < mots.size(); ++i)
            seconde += mots.at(i) + QLatin1Char(' ');
    }

    // Empty parts are not printed. The second line sits m_decalageSecondeLigne below the first,
    // and that drop is not scaled.
    const QPointF p = point(position);
    if (!premiere.isEmpty())
        imprimerLigne(page, premiere, static_cast<float>(p.x()), static_cast<float>(p.y()));
    if (!seconde.isEmpty())
        imprimerLigne(page, seconde, static_cast<float>(p.x()), static_cast<float>(p.y() - m_decalageSecondeLigne));
}
