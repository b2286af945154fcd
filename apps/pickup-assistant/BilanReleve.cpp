/*
 * Turns a pickup's outcome into the closing texts: a count of letters written into the folder,
 * plus each letter not written with its number and whether it came. texteEnregistres chooses its
 * wording from both counts; texteNonEnregistres and lignesNonEnregistres describe only the letters
 * not written.
 */
#include "BilanReleve.h"

#include <QDir>

#include <algorithm>

void BilanReleve::ajouterNonEnregistre(qint64 numero, bool relevee)
{
    m_nonEnregistres.append({numero, relevee});
}

QString BilanReleve::texteEnregistres() const
{
    // With 42 written and 8 not, total is 50 and the last branch gives "42 courriers sur 50 ont
    // été enregistrés dans le dossier :".
    const int total = m_enregistres + nonEnregistres();
    QString texte;
    if (m_nonEnregistres.isEmpty())
        texte = m_enregistres == 1
                    ? QStringLiteral("Le courrier relevé a été enregistré dans le dossier :")
                    : QStringLiteral("Les %1 courriers relevés ont été enregistrés dans le dossier :").arg(m_enregistres);
    else if (m_enregistres == 0)
        texte = total == 1 ? QStringLiteral("Le courrier n'a pas été enregistré dans le dossier :")
                           : QStringLiteral("Aucun des %1 courriers n'a été enregistré dans le dossier :").arg(total);
    else if (m_enregistres == 1)
        texte = QStringLiteral("1 courrier sur %1 a été enregistré dans le dossier :").arg(total);
    else
        texte = QStringLiteral("%1 courriers sur %2 ont été enregistrés dans le dossier :").arg(m_enregistres).arg(total);
    // The folder goes on its own line, with the platform's separators.
    return texte + QLatin1Char('\n') + QDir::toNativeSeparators(m_dossier);
}

QString BilanReleve::texteNonEnregistres() const
{
    if (m_nonEnregistres.isEmpty())
        return QString();
    if (m_nonEnregistres.size() == 1)
        return QStringLiteral("Ce courrier n'a pas été enregistré ; il le sera à la prochaine relève :");
    return QStringLiteral("Ces %1 courriers n'ont pas été enregistrés ; ils le seront à la prochaine relève :")
        .arg(m_nonEnregistres.size());
}

QStringList BilanReleve::lignesNonEnregistres() const
{
    // The method is const, so it sorts a copy. stable_sort keeps a number added twice listed
    // twice, in the order it was added.
    QList<Lettre> lettres = m_nonEnregistres;
    std::stable_sort(lettres.begin(), lettres.end(), [](const Lettre& a, const Lettre& b) { return a.numero < b.numero; });
    QStringList lignes;
    lignes.reserve(lettres.size());
    for (const Lettre& lettre : std::as_const(lettres))
        lignes << (lettre.relevee ? QStringLiteral("n° %1 : relevé, mais son écriture dans le dossier a échoué")
                                  : QStringLiteral("n° %1 : sa relève a échoué"))
                      .arg(lettre.numero);
    return lignes;
}
