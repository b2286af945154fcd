#include "contacts/FichierContactXLS.h"

#include "contacts/CodageWindows1252.h"
#include "contacts/XlsWorkbook.h"

#include <cstring>

FichierContactXLS::FichierContactXLS(const QString& chemin)
{
    m_nomFichier = chemin;
}

FichierContactXLS::~FichierContactXLS() = default;

namespace
{
constexpr int kBitsTextesDecodes = 12;
} // namespace

bool FichierContactXLS::ouvrir()
{
    // The places of the previous workbook's texts mean nothing any more.
    m_textesDecodes.assign(std::size_t(1) << kBitsTextesDecodes, TexteDecode());
    m_classeur.reset();
    m_feuille = nullptr;
    m_ligne = -1;
    m_classeur = std::make_unique<YExcel::XlsWorkbook>();
    if (!m_classeur->LoadFile(m_nomFichier.toLocal8Bit().constData()))
        return false;
    // Every other operation reads the first sheet: a workbook without one is
    // refused here rather than read as nothing.
    m_feuille = m_classeur->Sheet(0);
    if (!m_feuille)
        return false;
    m_ligne = 0;
    return true;
}

bool FichierContactXLS::estTermine()
{
    return !m_feuille || quint64(m_ligne) >= m_feuille->RowCount();
}

QStringList FichierContactXLS::lireEntete()
{
    m_entete.clear();
    if (!m_feuille)
        return m_entete;
    m_ligne = 0;
    if (!estTermine()) {
        m_entete = lireLigneFeuille(0);
        m_ligne = 1;
    }
    return m_entete;
}

QStringList FichierContactXLS::lireLigne()
{
    m_ligneCourante.clear();
    if (estTermine())
        return m_ligneCourante;
    QStringList ligne = lireLigneFeuille(quint64(m_ligne));
    ajusterLigne(ligne);
    m_ligneCourante = ligne;
    ++m_ligne;
    return m_ligneCourante;
}

// A cell's whole text when it has characters outside Windows-1252 (a Cyrillic
// or Vietnamese name); otherwise its 8-bit text, read as Windows-1252, the
// code page of the operator's subscribers, whatever this system's own 8-bit
// encoding is.
QString FichierContactXLS::texteCellule(const YExcel::XlsCell& cellule)
{
    const char16_t* entier = cellule.WideText();
    const char* texte = entier ? nullptr : cellule.Text();
    const void* source = entier ? static_cast<const void*>(entier) : static_cast<const void*>(texte);
    if (!source)
        return QString();
    // Only a text of the workbook's own stays at its place; a number's text
    // lies in its cell.
    TexteDecode* memo = nullptr;
    if (cellule.HasSharedText()) {
        const quint64 place = quint64(reinterpret_cast<quintptr>(source)) * 0x9E3779B97F4A7C15ull;
        memo = &m_textesDecodes[std::size_t(place >> (64 - kBitsTextesDecodes))];
        if (memo->source == source)
            return memo->texte;
    }
    QString decode = entier ? QString::fromUtf16(entier) : CodageWindows1252::decoder(texte, qsizetype(std::strlen(texte)));
    if (memo) {
        memo->source = source;
        memo->texte = decode;
    }
    return decode;
}

QStringList FichierContactXLS::lireLigneFeuille(quint64 ligne)
{
    const quint64 colonnes = m_feuille->ColumnCount();
    QStringList textes(static_cast<qsizetype>(colonnes));
    QString* sortie = textes.data();
    for (quint64 colonne = 0; colonne < colonnes; ++colonne)
        if (const YExcel::XlsCell* cellule = m_feuille->CellIfPresent(ligne, colonne))
            sortie[colonne] = texteCellule(*cellule);
    return textes;
}
