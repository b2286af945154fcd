/*
 * Makes the relative paths in program arguments absolute against a given folder. A claims-batch
 * argument keeps its prefix and separator, and only its remainder is resolved.
 */
#include "ArgumentsZomek.h"

#include "outils/FreeCap.h"

#include <QDir>

namespace
{
// As the window tells a claims batch: the prefix, any case, then one
// separator of any kind.
const QString PREFIXE_LOT = QStringLiteral("vandril");
// Seven prefix characters plus one separator of any kind, so "vandril:a.pdf" becomes "vandril:"
// followed by the absolute path of "a.pdf".
constexpr qsizetype LONGUEUR_PREFIXE_LOT = 8;

QString cheminAbsolu(const QString& chemin, const QString& dossier)
{
    // An empty argument stays empty; resolving it would give the folder itself.
    if (chemin.isEmpty() || QDir::isAbsolutePath(chemin))
        return chemin;
    return QDir(dossier).absoluteFilePath(chemin);
}
} // namespace

namespace ArgumentsZomek
{
QString rendreAbsolu(const QString& argument, const QString& dossier)
{
    if (argument.startsWith(PREFIXE_LOT, Qt::CaseInsensitive)) {
        // A bare "vandril:" of exactly 8 characters has no path to resolve.
        if (argument.size() <= LONGUEUR_PREFIXE_LOT)
            return argument;
        return argument.left(LONGUEUR_PREFIXE_LOT) + cheminAbsolu(argument.mid(LONGUEUR_PREFIXE_LOT), dossier);
    }
    return cheminAbsolu(argument, dossier);
}

QStringList rendreAbsolus(const QStringList& arguments, const QString& dossier)
{
    QStringList absolus = arguments;
    // Index 0, the program's name, is skipped by starting at 1, and a trailing marker is excluded
    // from the range.
    const qsizetype fin = !absolus.isEmpty() && absolus.last() == FreeCap::MARQUEUR ? absolus.size() - 1 : absolus.size();
    for (qsizetype i = 1; i < fin; ++i)
        absolus[i] = rendreAbsolu(absolus.at(i), dossier);
    return absolus;
}
} // namespace ArgumentsZomek
