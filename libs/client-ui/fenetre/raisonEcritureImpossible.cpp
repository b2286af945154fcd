#include "raisonEcritureImpossible.h"

#include "exchange/CauseEcriture.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

namespace
{
// Below this, no store of the user's fits: the disk is as good as full (the
// write that failed may have needed more than the little left).
constexpr qint64 PLACE_MINIMUM = 1024 * 1024;

bool refuseLEcriture(int erreur)
{
    return erreur == EROFS || erreur == EACCES || erreur == EPERM;
}

bool estPlein(int erreur)
{
    return erreur == ENOSPC || erreur == EDQUOT;
}
} // namespace

QString raisonEcritureImpossible(const QString& dossier, int erreur)
{
    const QString nom = QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath());
    const QFileInfo info(dossier);
    if (!info.exists())
        return QStringLiteral("le dossier %1 n'existe pas").arg(nom);
    if (!info.isDir())
        return QStringLiteral("%1 n'est pas un dossier").arg(nom);
    if (erreur == 0)
        erreur = reponseEcriture(info.absoluteFilePath());
    // A failing disk answers every write so, whatever its room or rights.
    if (erreur == EIO)
        return QStringLiteral("le disque du dossier %1 ne répond plus (erreur d'entrée-sortie) : il est peut-être "
                              "endommagé")
            .arg(nom);
    const QStorageInfo disque(info.absoluteFilePath());
    if (refuseLEcriture(erreur) || !info.isWritable() || (disque.isValid() && disque.isReadOnly()))
        return QStringLiteral("le dossier %1 n'accepte pas l'écriture").arg(nom);
    if (estPlein(erreur) || (disque.isValid() && disque.bytesAvailable() < PLACE_MINIMUM))
        return QStringLiteral("le disque du dossier %1 est plein").arg(nom);
    return QStringLiteral("l'écriture dans le dossier %1 a échoué").arg(nom);
}
