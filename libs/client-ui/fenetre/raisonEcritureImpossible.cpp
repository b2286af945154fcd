/*
 * Turns a failed write into a folder into words for the user. The private reading refus sorts the
 * folder, its disk and the error into one Refus case. The two public functions map that case to a
 * reason that names the folder and to a remedy. Each public call reads the folder and its disk
 * afresh.
 */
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

// These errno values mean the system refuses writing here: a read-only file system or missing
// rights.
bool refuseLEcriture(int erreur)
{
    return erreur == EROFS || erreur == EACCES || erreur == EPERM;
}

bool estPlein(int erreur)
{
    return erreur == ENOSPC || erreur == EDQUOT;
}
} // namespace

namespace
{
enum class Refus { Absent, PasUnDossier, EnPanne, LectureSeule, Plein, Autre };

// The checks run in order and the first one that holds wins: missing, not a folder, I/O error,
// refused write, no room. For example, EACCES on a disk with 512 KiB left gives LectureSeule, not
// Plein.
Refus refus(const QString& dossier, int erreur)
{
    const QFileInfo info(dossier);
    if (!info.exists())
        return Refus::Absent;
    if (!info.isDir())
        return Refus::PasUnDossier;
    // Zero means the failed operation's errno is unknown, so reponseEcriture's answer for the
    // folder's absolute path is used instead.
    if (erreur == 0)
        erreur = reponseEcriture(info.absoluteFilePath());
    // A failing disk answers every write so, whatever its room or rights.
    if (erreur == EIO)
        return Refus::EnPanne;
    const QStorageInfo disque(info.absoluteFilePath());
    if (refuseLEcriture(erreur) || !info.isWritable() || (disque.isValid() && disque.isReadOnly()))
        return Refus::LectureSeule;
    // An invalid QStorageInfo counts neither as read-only nor as full. PLACE_MINIMUM is 1,048,576
    // bytes.
    if (estPlein(erreur) || (disque.isValid() && disque.bytesAvailable() < PLACE_MINIMUM))
        return Refus::Plein;
    return Refus::Autre;
}
} // namespace

QString raisonEcritureImpossible(const QString& dossier, int erreur)
{
    // A relative path is resolved against the current directory; on Windows "C:/Donnees/envoi"
    // reads "C:\Donnees\envoi". The name is built even when the folder does not exist.
    const QString nom = QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath());
    switch (refus(dossier, erreur)) {
    case Refus::Absent:
        return QStringLiteral("le dossier %1 n'existe pas").arg(nom);
    case Refus::PasUnDossier:
        return QStringLiteral("%1 n'est pas un dossier").arg(nom);
    case Refus::EnPanne:
        return QStringLiteral("le disque du dossier %1 ne répond plus (erreur d'entrée-sortie) : il est peut-être "
                              "endommagé")
            .arg(nom);
    case Refus::LectureSeule:
        return QStringLiteral("le dossier %1 n'accepte pas l'écriture").arg(nom);
    case Refus::Plein:
        return QStringLiteral("le disque du dossier %1 est plein").arg(nom);
    // With no default, a compiler that checks switches over enums can warn when a Refus value is
    // added but not handled here.
    case Refus::Autre:
        break;
    }
    return QStringLiteral("l'écriture dans le dossier %1 a échoué").arg(nom);
}

QString remedeEcritureImpossible(const QString& dossier, int erreur)
{
    switch (refus(dossier, erreur)) {
    case Refus::Absent:
        return QStringLiteral("Créez ce dossier, ou choisissez-en un autre");
    case Refus::PasUnDossier:
        return QStringLiteral("Choisissez un autre dossier");
    case Refus::EnPanne:
        return QStringLiteral("Vérifiez ou remplacez ce disque");
    case Refus::LectureSeule:
        return QStringLiteral("Rendez ce dossier accessible en écriture");
    case Refus::Plein:
        return QStringLiteral("Libérez de la place sur ce disque");
    case Refus::Autre:
        break;
    }
    return QStringLiteral("Vérifiez ce dossier et son disque");
}
