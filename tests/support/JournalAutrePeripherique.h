#pragma once

#include "exchange/SuppressionFichiers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// What a disk that came back under another device number (plugged
// elsewhere, devices numbered otherwise at the next boot) shows a deletion
// journal left on it: every file's recorded device differs from the one now
// seen, its node, size and times the same. Simulated by rewriting the
// journals of `dossier` in place, each entry's device number (the second
// field of its state, "<nature> <device> <node> ...") plus one; the files
// themselves are left alone. Returns how many entries were changed.
inline int changerPeripheriqueDesJournaux(const QString& dossier)
{
    int changees = 0;
    for (const QString& nom : QDir(dossier).entryList(QDir::Files | QDir::Hidden)) {
        if (!SuppressionFichiers::estNomJournal(nom))
            continue;
        QFile journal(QDir(dossier).filePath(nom));
        if (!journal.open(QIODevice::ReadOnly))
            return -1;
        QList<QByteArray> lignes = journal.readAll().split('\n');
        journal.close();
        for (qsizetype i = 1; i < lignes.size(); ++i) {
            QList<QByteArray> champs = lignes.at(i).split(' ');
            if (champs.size() < 8)
                continue;
            champs[1] = QByteArray::number(champs.at(1).toULongLong() + 1);
            lignes[i] = champs.join(' ');
            ++changees;
        }
        const QByteArray texte = lignes.join('\n');
        if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate) || journal.write(texte) != texte.size())
            return -1;
    }
    return changees;
}
