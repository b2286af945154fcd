/*
 * Tells whether a path lies on a declared but unmounted disk. pointsDeclares collects mount points
 * from an fstab-form table and systemd mount units, and estMonte looks one point up in the
 * kernel's mountinfo. pointNonMonte resolves the path and each point through existing links, keeps
 * the deepest covering point, and returns it only when it is unmounted. Every call reads the files
 * again; on Windows every answer is empty or mounted.
 */
#include "outils/TableMontages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace
{
#ifndef Q_OS_WIN
// The table's and the kernel's escapes of a path ("\040" for a space).
QString sansEchappements(const QString& texte)
{
    const auto octal = [](QChar c) { return c >= u'0' && c <= u'7'; };
    QString resultat;
    resultat.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, so a\040b becomes "a b"; a
        // lone backslash, or one with fewer digits left, is kept as it is.
        if (texte.at(i) == u'\\' && i + 3 < texte.size() && octal(texte.at(i + 1)) && octal(texte.at(i + 2))
            && octal(texte.at(i + 3))) {
            resultat += QChar(texte.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            resultat += texte.at(i);
        }
    }
    return resultat;
}

QString propre(const QString& chemin)
{
    return QDir::cleanPath(chemin);
}

// The mount points of a table in fstab's form (its second field).
void lireFstab(const QString& chemin, QStringList& points)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream flux(&fichier);
    while (!flux.atEnd()) {
        const QString ligne = flux.readLine().trimmed();
        if (ligne.isEmpty() || ligne.startsWith(u'#'))
            continue;
        // Fields are split on any run of whitespace, so a space inside a path must be escaped;
        // lines with fewer than two fields are skipped.
        const QStringList champs = ligne.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (champs.size() < 2)
            continue;
        const QString point = sansEchappements(champs.at(1));
        if (point.startsWith(u'/'))
            points << propre(point);
    }
}

// The mount units' "Where=".
void lireUnites(const QString& dossier, QStringList& points)
{
    QDirIterator unites(dossier, {QStringLiteral("*.mount")}, QDir::Files);
    while (unites.hasNext()) {
        QFile fichier(unites.next());
        if (!fichier.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream flux(&fichier);
        while (!flux.atEnd()) {
            const QString ligne = flux.readLine().trimmed();
            if (ligne.startsWith(QLatin1String("Where="))) {
                const QString point = ligne.mid(6).trimmed();
                if (point.startsWith(u'/'))
                    points << propre(point);
            }
        }
    }
}

// `chemin` through the links of its nearest parent there.
QString reel(const QString& chemin)
{
    QString present = propre(QFileInfo(chemin).absoluteFilePath());
    QString reste;
    // Climbs to the nearest existing ancestor and collects the missing tail: for /mnt/cle/a/b with
    // only /mnt existing, reste becomes /cle/a/b and present becomes /mnt.
    while (!QFileInfo(present).exists()) {
        const QString parent = QFileInfo(present).absolutePath();
        if (parent == present)
            return propre(chemin);
        reste = u'/' + QFileInfo(present).fileName() + reste;
        present = parent;
    }
    const QString canonique = QFileInfo(present).canonicalFilePath();
    // canonicalFilePath is empty when the ancestor no longer exists, and the unresolved ancestor
    // is used then.
    return propre((canonique.isEmpty() ? present : canonique) + reste);
}

bool sous(const QString& chemin, const QString& point)
{
    // Compares whole path components: /mnt/cle covers /mnt/cle/x but not /mnt/clef.
    return chemin == point || chemin.startsWith(point + u'/');
}
#endif
} // namespace

QStringList TableMontages::pointsDeclares()
{
    QStringList points;
#ifndef Q_OS_WIN
    const QByteArray table = qgetenv("QUORVANE_TABLE_MONTAGES");
    if (!table.isEmpty()) {
        lireFstab(QFile::decodeName(table), points);
    } else {
        lireFstab(QStringLiteral("/etc/fstab"), points);
        lireUnites(QStringLiteral("/etc/systemd/system"), points);
    }
    points.removeAll(QStringLiteral("/"));
    points.removeDuplicates();
#endif
    return points;
}

bool TableMontages::estMonte(const QString& point)
{
#ifndef Q_OS_WIN
    QFile montages(QStringLiteral("/proc/self/mountinfo"));
    // An unreadable mountinfo counts as mounted, so pointNonMonte then reports nothing rather than
    // a missing disk.
    if (!montages.open(QIODevice::ReadOnly))
        return true;
    const QString cherche = propre(point);
    // Read whole: the kernel's file says its size is 0, and a stream would
    // take it for empty.
    const QList<QByteArray> lignes = montages.readAll().split('\n');
    for (const QByteArray& ligne : lignes) {
        // "id parent major:minor root point options ..."
        const QList<QByteArray> champs = ligne.split(' ');
        // The fifth field is the mount point, escaped like fstab's, so it is decoded and cleaned
        // before the comparison.
        if (champs.size() > 4 && propre(sansEchappements(QFile::decodeName(champs.at(4)))) == cherche)
            return true;
    }
    return false;
#else
    Q_UNUSED(point);
    return true;
#endif
}

QString TableMontages::pointNonMonte(const QString& chemin)
{
#ifndef Q_OS_WIN
    if (chemin.isEmpty())
        return {};
    const QString cible = reel(chemin);
    const QString absolu = propre(QFileInfo(chemin).absoluteFilePath());
    QString plusProfond;
    for (const QString& point : pointsDeclares()) {
        const QString pointReel = reel(point);
        // A point matches through either the resolved target or the unresolved absolute path, and
        // the longest resolved point wins: /mnt/data beats /mnt when both cover the path.
        if ((sous(cible, pointReel) || sous(absolu, point)) && pointReel.size() > plusProfond.size())
            plusProfond = pointReel;
    }
    if (plusProfond.isEmpty() || estMonte(plusProfond))
        return {};
    return plusProfond;
#else
    Q_UNUSED(chemin);
    return {};
#endif
}
