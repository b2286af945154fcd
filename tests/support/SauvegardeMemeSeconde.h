#pragma once

// Another program's saves of a file, as a file system with times to the
// second shows them (ext4 with 128-byte nodes, ext2): two saves, each a new
// file renamed over the name, within the second of the file they replace and
// of its length. The second save takes back the node the first one freed
// where the file system hands it out again (ext4 does, to the next file made
// in that folder), and the modification time is put back to the replaced
// file's, to the nanosecond, as a coarse clock would show it: device, node,
// size and time then all say "the same file". Nothing holds the replaced
// file's node but its readers.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace SauvegardeMemeSeconde
{
namespace detail
{
inline bool ecrireTout(int descripteur, const QByteArray& octets)
{
    qsizetype ecrits = 0;
    while (ecrits < octets.size()) {
        const ssize_t n = ::write(descripteur, octets.constData() + ecrits, size_t(octets.size() - ecrits));
        if (n <= 0)
            return false;
        ecrits += n;
    }
    return ::fsync(descripteur) == 0;
}
} // namespace detail

// Saves `octets` (the length of the file at `chemin`) twice over it as said
// above. True when the file at `chemin` ends up with the replaced file's
// node; false when the file system gave another (tmpfs never gives one
// back), or when a step failed (`erreur` then set).
inline bool sauver(const QString& chemin, const QByteArray& octets, QString* erreur = nullptr)
{
    const auto echec = [erreur](const QString& raison) {
        if (erreur)
            *erreur = raison;
        return false;
    };
    const QByteArray nom = QFile::encodeName(chemin);
    struct stat avant{};
    if (::stat(nom.constData(), &avant) != 0)
        return echec(QStringLiteral("fichier absent : ") + chemin);
    if (qint64(avant.st_size) != qint64(octets.size()))
        return echec(QStringLiteral("longueur differente"));
    const QByteArray dossier = QFile::encodeName(QFileInfo(chemin).absolutePath());
    const auto provisoire = [&dossier](int n) { return dossier + "/.sauvegarde-autre-" + QByteArray::number(n); };

    // The first save: its rename frees the replaced file's node.
    const QByteArray premier = provisoire(0);
    const int d = ::open(premier.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (d < 0)
        return echec(QStringLiteral("premiere sauvegarde impossible"));
    const bool ecrit = detail::ecrireTout(d, octets);
    ::close(d);
    if (!ecrit || ::rename(premier.constData(), nom.constData()) != 0)
        return echec(QStringLiteral("premiere sauvegarde impossible"));

    // The second: files are made until one gets that node back, the others
    // kept meanwhile so that the search moves on, then removed.
    std::vector<QByteArray> essais;
    int retenu = -1;
    QByteArray nomRetenu;
    for (int n = 1; n <= 2000; ++n) {
        const QByteArray essai = provisoire(n);
        const int e = ::open(essai.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (e < 0)
            break;
        struct stat etat{};
        if (::fstat(e, &etat) == 0 && etat.st_ino == avant.st_ino) {
            retenu = e;
            nomRetenu = essai;
            break;
        }
        ::close(e);
        essais.push_back(essai);
    }
    if (retenu < 0 && !essais.empty()) {
        nomRetenu = essais.back();
        essais.pop_back();
        retenu = ::open(nomRetenu.constData(), O_WRONLY);
    }
    for (const QByteArray& essai : essais)
        ::unlink(essai.constData());
    if (retenu < 0)
        return echec(QStringLiteral("seconde sauvegarde impossible"));
    const struct timespec temps[2] = {avant.st_atim, avant.st_mtim};
    const bool faite = detail::ecrireTout(retenu, octets) && ::futimens(retenu, temps) == 0;
    ::close(retenu);
    if (!faite || ::rename(nomRetenu.constData(), nom.constData()) != 0)
        return echec(QStringLiteral("seconde sauvegarde impossible"));
    struct stat apres{};
    return ::stat(nom.constData(), &apres) == 0 && apres.st_ino == avant.st_ino && apres.st_dev == avant.st_dev
           && apres.st_size == avant.st_size && apres.st_mtim.tv_sec == avant.st_mtim.tv_sec
           && apres.st_mtim.tv_nsec == avant.st_mtim.tv_nsec;
}
} // namespace SauvegardeMemeSeconde
