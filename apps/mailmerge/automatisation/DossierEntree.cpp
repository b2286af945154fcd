#include "DossierEntree.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace
{
// Parent of an absolute path that holds no link: the lexical parent is the
// real one. The root is its own parent.
QString parent(const QString& chemin)
{
    const qsizetype barre = chemin.lastIndexOf(QLatin1Char('/'));
    return barre <= 0 ? QStringLiteral("/") : chemin.left(barre);
}

QString joindre(const QString& dossier, const QString& nom)
{
    return dossier.endsWith(QLatin1Char('/')) ? dossier + nom : dossier + QLatin1Char('/') + nom;
}
} // namespace

DossierEntree::DossierEntree(const QString& cheminFichierXml)
    : m_dossier(QFileInfo(cheminFichierXml).absoluteDir().canonicalPath())
{
}

QString DossierEntree::resoudre(const QString& valeur) const
{
    if (m_dossier.isEmpty())
        return QString();
    // `existant` holds no link and exists; `aCreer` are the names under it
    // that do not exist yet.
    QString existant = QDir::isAbsolutePath(valeur) ? QStringLiteral("/") : m_dossier;
    QStringList aCreer;
    const QStringList etapes = valeur.split(QLatin1Char('/'));
    for (const QString& etape : etapes) {
        if (etape.isEmpty() || etape == QLatin1String("."))
            continue;
        if (etape == QLatin1String("..")) {
            if (!aCreer.isEmpty())
                aCreer.removeLast();
            else
                existant = parent(existant);
            continue;
        }
        if (!aCreer.isEmpty()) {
            aCreer << etape;
            continue;
        }
        const QFileInfo info(joindre(existant, etape));
        if (info.isSymLink() || info.exists()) {
            const QString reel = info.canonicalFilePath();
            if (reel.isEmpty())
                return QString();
            existant = reel;
        } else {
            aCreer << etape;
        }
    }
    const QString resolu = aCreer.isEmpty() ? existant : joindre(existant, aCreer.join(QLatin1Char('/')));
    return contient(resolu) ? resolu : QString();
}

bool DossierEntree::contient(const QString& chemin) const
{
    return chemin == m_dossier || chemin.startsWith(joindre(m_dossier, QString()));
}
