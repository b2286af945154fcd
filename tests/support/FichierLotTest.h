#pragma once

// A mass sending's file ("batch.dat") as a test edits it: the block of the
// letters of unknown outcome goes after the recipients and before the
// sending's identity, which ends the file ("IDENTITE" and 16 bytes).

#include <QByteArray>
#include <QFile>

namespace FichierLotTest
{
constexpr int TAILLE_IDENTITE = 8 + 16;

// Writes `fin` (the block of unknown outcomes, as the layout says) into the
// file at `chemin`, in its place before the identity.
inline bool ajouterAvantIdentite(const QString& chemin, const QByteArray& fin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadWrite))
        return false;
    const QByteArray identite = fichier.readAll().right(TAILLE_IDENTITE);
    if (!identite.startsWith("IDENTITE") || !fichier.seek(fichier.size() - TAILLE_IDENTITE))
        return false;
    return fichier.write(fin + identite) == fin.size() + TAILLE_IDENTITE;
}
} // namespace FichierLotTest
