#include "outils/DossierEtabli.h"

#include "outils/TableMontages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace
{
#ifndef Q_OS_WIN
// What tells one mount from another at `chemin` (links followed): the
// mount's own number where the system gives it (a bind mount of a folder of
// the same disk is a mount of its own), else the device's. None when nothing
// is there.
std::optional<quint64> montage(const QString& chemin)
{
    const QByteArray natif = QFile::encodeName(chemin);
#if defined(STATX_MNT_ID)
    struct statx etat{};
    if (::statx(AT_FDCWD, natif.constData(), 0, STATX_MNT_ID, &etat) == 0) {
        if (etat.stx_mask & STATX_MNT_ID)
            return quint64(etat.stx_mnt_id);
        return (quint64(etat.stx_dev_major) << 32) | etat.stx_dev_minor;
    }
    return std::nullopt;
#else
    struct stat etat{};
    if (::stat(natif.constData(), &etat) != 0)
        return std::nullopt;
    return quint64(etat.st_dev);
#endif
}

QString parent(const QString& dossier)
{
    return QFileInfo(dossier).absolutePath();
}

bool estRacine(const QString& dossier)
{
    return parent(dossier) == dossier;
}

// The file system's number and the node of what `chemin` leads to.
std::optional<std::pair<quint64, quint64>> noeud(const QString& chemin)
{
    struct stat etat{};
    if (::stat(QFile::encodeName(chemin).constData(), &etat) != 0)
        return std::nullopt;
    return std::make_pair(quint64(etat.st_dev), quint64(etat.st_ino));
}
#endif
} // namespace

DossierEtabli DossierEtabli::relever(const QString& chemin)
{
    DossierEtabli dossier;
    if (chemin.isEmpty())
        return dossier;
    dossier.m_chemin = QDir::cleanPath(QFileInfo(chemin).absoluteFilePath());
#ifndef Q_OS_WIN
    // Not there: taken by its path, with where its nearest parent's file
    // system is mounted, so that this disk's going is told.
    QString present = dossier.m_chemin;
    while (!QFileInfo(present).isDir() && !estRacine(present))
        present = parent(present);
    // Through its real path: a link to a folder on a removable disk is taken
    // for that disk.
    const QString reel = QFileInfo(present).canonicalFilePath();
    const std::optional<quint64> sien = montage(reel);
    if (reel.isEmpty() || !sien)
        return dossier;
    QString racine = reel;
    while (!estRacine(racine) && montage(parent(racine)) == sien)
        racine = parent(racine);
    dossier.m_racineMontage = racine;
    const auto sienNoeud = noeud(reel);
    if (sienNoeud) {
        dossier.m_peripherique = sienNoeud->first;
        dossier.m_noeud = sienNoeud->second;
    }
    if (present != dossier.m_chemin) {
        dossier.m_present = present;
        return dossier;
    }
    if (!sienNoeud)
        return dossier;
#else
    if (!QFileInfo(dossier.m_chemin).isDir())
        return dossier;
#endif
    dossier.m_releve = true;
    return dossier;
}

bool DossierEtabli::estAccessible() const
{
    if (m_chemin.isEmpty() || !QFileInfo(m_chemin).isDir())
        return false;
#ifndef Q_OS_WIN
    if (!m_releve)
        return true;
    // Its file system still mounted where it was, and the folder on it. A
    // mount point left behind by its disk is a folder of the file system
    // above, no longer a mount of its own.
    const std::optional<quint64> racine = montage(m_racineMontage);
    if (racine && montage(m_chemin) == racine
        && (estRacine(m_racineMontage) || montage(parent(m_racineMontage)) != racine))
        return true;
    // Another mount of the same file system laid over it (a folder made
    // read-only by a bind mount) still shows the very folder.
    const auto maintenant = noeud(m_chemin);
    return maintenant && maintenant->first == m_peripherique && maintenant->second == m_noeud;
#else
    return true;
#endif
}

bool DossierEtabli::suivre()
{
    if (estAccessible())
        return true;
#ifndef Q_OS_WIN
    if (!m_releve || !QFileInfo(m_chemin).isDir())
        return false;
    const DossierEtabli maintenant = relever(m_chemin);
    const QString dessous = m_racineMontage == QStringLiteral("/") ? m_racineMontage : m_racineMontage + u'/';
    if (!maintenant.m_releve || maintenant.m_racineMontage == m_racineMontage
        || !(maintenant.m_racineMontage + u'/').startsWith(dessous))
        return false;
    *this = maintenant;
    return true;
#else
    return false;
#endif
}

bool DossierEtabli::estDisqueParti() const
{
#ifndef Q_OS_WIN
    // Not there yet beneath a mount point the system's table names, with
    // nothing mounted on it: its disk is missing, whatever disk its parent
    // is on (the empty mount point's).
    if (!m_releve && !m_chemin.isEmpty() && !QFileInfo(m_chemin).isDir()
        && !TableMontages::pointNonMonte(m_chemin).isEmpty())
        return true;
    if (m_racineMontage.isEmpty())
        return false;
    const std::optional<quint64> racine = montage(m_racineMontage);
    if (racine && (estRacine(m_racineMontage) || montage(parent(m_racineMontage)) != racine))
        return false;
    // The very folder (or its nearest parent then there) still seen through
    // another mount of the same file system: a bind mount taken away, not a
    // disk gone.
    const auto maintenant = noeud(m_releve ? m_chemin : m_present);
    return !maintenant || maintenant->first != m_peripherique || maintenant->second != m_noeud;
#else
    return false;
#endif
}

bool DossierEtabli::regarder()
{
    if (m_releve)
        return suivre();
    if (estDisqueParti())
        return false;
    if (!m_chemin.isEmpty())
        *this = relever(m_chemin);
    return true;
}

QString DossierEtabli::texteInaccessible(const QString& chemin)
{
    return QStringLiteral("le dossier %1 n'est plus accessible")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(chemin).absoluteFilePath())));
}
