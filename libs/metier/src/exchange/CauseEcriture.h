#pragma once

#include <QString>
#include <QtGlobal>

// Why a write into a folder failed, in the user's words, for the box that
// tells a failed move of the save folder: taken where it failed, before
// anything is undone (undoing frees what the copies took: a disk the move
// filled has room again by the time a box would look).

// A file of `octets` bytes not written into `dossier` (a folder of the
// target, made or not), named by `nom` (the folder the user chose): "… n'est
// pas un dossier", "le disque du dossier … ne répond plus (erreur
// d'entrée-sortie) …" (EIO, a failing disk), "le disque du dossier … est
// plein", "le dossier … n'accepte pas l'écriture", or "l'écriture dans le
// dossier … a échoué" with the system's words for `erreur` (an errno value,
// 0 when unknown). The system's answer counts first, the disk as it stands
// next.
QString causeEcriture(const QString& dossier, const QString& nom, qint64 octets, int erreur);
// What the folder `dossier` answers a write now, as an errno (0: it takes
// it, or cannot tell): a file without a name, made and let go at once, so
// that nothing is left in the folder. A file system turned read-only by an
// error answers EROFS while its mount and the folder's rights still read
// writable.
int reponseEcriture(const QString& dossier);
// A folder's sync refused by the disk, with the system's reason: "le disque
// n'a pas confirmé l'écriture dans le dossier … (…)".
QString causeNonConfirme(const QString& dossier, const QString& raison);
