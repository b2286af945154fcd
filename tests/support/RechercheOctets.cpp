/*
 * Reads each file under each root whole into memory and looks for the bytes; files that do not
 * open are skipped, and one reached through two roots is listed twice.
 */
#include "RechercheOctets.h"

#include <QDirIterator>
#include <QFile>

QStringList RechercheOctets::fichiersContenant(const QStringList& racines, const QByteArray& octets)
{
    QStringList trouves;
    for (const QString& racine : racines) {
        QDirIterator it(racine, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile fichier(it.next());
            if (fichier.open(QIODevice::ReadOnly) && fichier.readAll().contains(octets))
                trouves << fichier.fileName();
        }
    }
    return trouves;
}
