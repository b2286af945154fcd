#include "raisonEcritureImpossible.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace
{
// Below this, no store of the user's fits: the disk is as good as full (the
// write that failed may have needed more than the little left).
constexpr qint64 PLACE_MINIMUM = 1024 * 1024;
} // namespace

QString raisonEcritureImpossible(const QString& dossier)
{
    const QString nom = QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath());
    const QFileInfo info(dossier);
    if (!info.exists())
        return QStringLiteral("le dossier %1 n'existe pas").arg(nom);
    if (!info.isDir())
        return QStringLiteral("%1 n'est pas un dossier").arg(nom);
    const QStorageInfo disque(info.absoluteFilePath());
    if (!info.isWritable() || (disque.isValid() && disque.isReadOnly()))
        return QStringLiteral("le dossier %1 n'accepte pas l'écriture").arg(nom);
    if (disque.isValid() && disque.bytesAvailable() < PLACE_MINIMUM)
        return QStringLiteral("le disque du dossier %1 est plein").arg(nom);
    return QStringLiteral("l'écriture dans le dossier %1 a échoué").arg(nom);
}
