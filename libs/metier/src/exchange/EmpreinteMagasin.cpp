/*
 * Takes and compares snapshots of what sits at a store's path: its kind, device, node, size, and
 * modification and change times. On POSIX, stat, lstat and fstat fill the snapshot through depuis;
 * on Windows, QFileInfo gives kind, size and millisecond times only, with device and node left at
 * zero. The comparisons range from strict (memeMagasin) to loose (memeTailleEtModification).
 * versTexte and depuisTexte turn a snapshot into one text line and read it back.
 */
#include "exchange/EmpreinteMagasin.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#ifndef Q_OS_WIN
EmpreinteMagasin EmpreinteMagasin::depuis(const struct stat& etat)
{
    EmpreinteMagasin empreinte;
    // Anything that is neither a regular file nor a directory, such as a fifo, a socket or a
    // device node, is classed as Autre.
    empreinte.m_nature = S_ISREG(etat.st_mode) ? Fichier : S_ISDIR(etat.st_mode) ? Dossier : Autre;
    empreinte.m_peripherique = quint64(etat.st_dev);
    empreinte.m_noeud = quint64(etat.st_ino);
    empreinte.m_taille = qint64(etat.st_size);
    empreinte.m_modification = qint64(etat.st_mtim.tv_sec);
    empreinte.m_modificationNs = qint64(etat.st_mtim.tv_nsec);
    empreinte.m_changement = qint64(etat.st_ctim.tv_sec);
    empreinte.m_changementNs = qint64(etat.st_ctim.tv_nsec);
    return empreinte;
}
#endif

EmpreinteMagasin EmpreinteMagasin::relever(const QString& chemin)
{
#ifndef Q_OS_WIN
    const QByteArray nom = QFile::encodeName(chemin);
    struct stat etat{};
    // stat follows links, so a working link records the target it points to.
    if (::stat(nom.constData(), &etat) == 0)
        return depuis(etat);
    // stat failed: lstat tells a dangling link, kept as Autre with the link's own fields, from
    // nothing at all, which stays Absent.
    if (::lstat(nom.constData(), &etat) != 0)
        return EmpreinteMagasin();
    EmpreinteMagasin lien = depuis(etat);
    lien.m_nature = Autre;
    return lien;
#else
    const QFileInfo info(chemin);
    EmpreinteMagasin empreinte;
    // A dangling link fails exists() but is still a link, so it is kept and ends up as Autre,
    // because it is neither a file nor a folder.
    if (!info.exists() && !info.isSymLink())
        return empreinte;
    empreinte.m_nature = info.isFile() ? Fichier : info.isDir() ? Dossier : Autre;
    empreinte.m_taille = info.size();
    empreinte.m_modification = info.lastModified().toMSecsSinceEpoch();
    empreinte.m_changement = info.metadataChangeTime().toMSecsSinceEpoch();
    return empreinte;
#endif
}

EmpreinteMagasin EmpreinteMagasin::releverDescripteur(int descripteur)
{
#ifndef Q_OS_WIN
    struct stat etat{};
    if (::fstat(descripteur, &etat) == 0)
        return depuis(etat);
    // Unknown: a value no file on disk has, which never matches.
    EmpreinteMagasin inconnu;
    inconnu.m_nature = Autre;
    inconnu.m_taille = -1;
    return inconnu;
#else
    // Windows has no fstat path here, so every descriptor gives the unknown value.
    Q_UNUSED(descripteur);
    EmpreinteMagasin inconnu;
    inconnu.m_nature = Autre;
    inconnu.m_taille = -1;
    return inconnu;
#endif
}

bool EmpreinteMagasin::memeMagasin(const EmpreinteMagasin& autre) const
{
    if (m_nature != autre.m_nature)
        return false;
    switch (m_nature) {
    // Two absent snapshots compare equal, so "still nothing there" counts as unchanged.
    case Absent:
        return true;
    case Dossier:
        return m_peripherique == autre.m_peripherique && m_noeud == autre.m_noeud;
    case Fichier:
    case Autre:
        break;
    }
    // Files and others must match on all seven fields; for example, a rewrite in place that keeps
    // the size and sets the modification time back still fails, because the change time moved.
    return m_peripherique == autre.m_peripherique && m_noeud == autre.m_noeud && m_taille == autre.m_taille
           && m_modification == autre.m_modification && m_modificationNs == autre.m_modificationNs
           && m_changement == autre.m_changement && m_changementNs == autre.m_changementNs;
}

bool EmpreinteMagasin::memeMagasinHorsPeripherique(const EmpreinteMagasin& autre) const
{
    EmpreinteMagasin ici = autre;
    // Copying this device number into the other snapshot removes device from the comparison and
    // leaves every other rule of memeMagasin unchanged.
    ici.m_peripherique = m_peripherique;
    return memeMagasin(ici);
}

bool EmpreinteMagasin::memeFichier(const EmpreinteMagasin& autre) const
{
    // Absent never matches anything here, not even another Absent.
    return m_nature == autre.m_nature && m_nature != Absent && m_peripherique == autre.m_peripherique
           && m_noeud == autre.m_noeud;
}

bool EmpreinteMagasin::memeContenu(const EmpreinteMagasin& autre) const
{
    return memeFichier(autre) && m_taille == autre.m_taille && m_modification == autre.m_modification
           && m_modificationNs == autre.m_modificationNs;
}

bool EmpreinteMagasin::memeTailleEtModification(const EmpreinteMagasin& autre) const
{
    // Nature still has to match, so a file and a folder with equal sizes and times differ.
    return m_nature == autre.m_nature && m_taille == autre.m_taille && m_modification == autre.m_modification
           && m_modificationNs == autre.m_modificationNs;
}

QByteArray EmpreinteMagasin::versTexte() const
{
    // Writes eight decimal fields separated by single spaces, nature first as its enum number (0
    // to 3), in the order depuisTexte reads them.
    return QByteArray::number(int(m_nature)) + ' ' + QByteArray::number(m_peripherique) + ' '
           + QByteArray::number(m_noeud) + ' ' + QByteArray::number(m_taille) + ' '
           + QByteArray::number(m_modification) + ' ' + QByteArray::number(m_modificationNs) + ' '
           + QByteArray::number(m_changement) + ' ' + QByteArray::number(m_changementNs);
}

std::optional<EmpreinteMagasin> EmpreinteMagasin::depuisTexte(const QByteArray& texte)
{
    const QList<QByteArray> champs = texte.split(' ');
    // Any other count, such as from a doubled space that adds an empty field, is refused.
    if (champs.size() != 8)
        return std::nullopt;
    bool ok = true;
    // A field that fails to parse only clears `ok`; all fields are checked together once, after
    // the last one is read.
    const auto entier = [&](int i) {
        bool lu = false;
        const qint64 valeur = champs.at(i).toLongLong(&lu);
        ok = ok && lu;
        return valeur;
    };
    const auto naturel = [&](int i) {
        bool lu = false;
        const quint64 valeur = champs.at(i).toULongLong(&lu);
        ok = ok && lu;
        return valeur;
    };
    EmpreinteMagasin empreinte;
    const qint64 nature = entier(0);
    // Checked before the cast so that m_nature never holds a value outside the enum. An unreadable
    // first field yields 0, which passes this check, and is then rejected by `ok`.
    if (nature < Absent || nature > Autre)
        return std::nullopt;
    empreinte.m_nature = Nature(nature);
    empreinte.m_peripherique = naturel(1);
    empreinte.m_noeud = naturel(2);
    empreinte.m_taille = entier(3);
    empreinte.m_modification = entier(4);
    empreinte.m_modificationNs = entier(5);
    empreinte.m_changement = entier(6);
    empreinte.m_changementNs = entier(7);
    if (!ok)
        return std::nullopt;
    return empreinte;
}
