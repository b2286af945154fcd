#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// The texts handed to Zomek (its argument, other Zomeks, the launcher, a
// print) that wait their turn: each one is the user's act, kept until it is
// treated. A text handed over by another process is written to a small file
// of the user's settings folder, synced with its folder, before that process
// is answered; it leaves the file when its treatment begins. A stop, a kill
// or a crash leaves the waiting texts in the file, and the next start takes
// them first, once each. A text the disk refused waits in memory only, and
// a stop names it (trace and standard error), never drops it unseen.
//
// Taken from the instance layer's own thread (ajouter) as from the
// interface's (the rest): one lock for the list and its file.
class TextesRecus
{
public:
    // The file's name in the folder.
    static const QString NOM;

    // `dossier`: the user's settings folder (empty: memory only). The texts a
    // previous run left there are read now.
    explicit TextesRecus(const QString& dossier);

    // Appends `texte` and writes the list, durably; false (traced) when the
    // disk refused, the text then waiting in memory only.
    bool ajouter(const QString& texte);
    // The first text waiting, taken out of the list and of the file; none
    // when the list is empty.
    std::optional<QString> prendre();
    bool estVide() const;
    // The texts still waiting, in order.
    QStringList textes() const;
    // Tells, at a stop, what waits: kept on the disk for the next start, or
    // held in memory only and lost with the process (named on the standard
    // error as well).
    void nommerALArret() const;

    QString chemin() const { return m_chemin; }

private:
    struct Texte
    {
        QString texte;
        bool surLeDisque = false;
    };

    void lire();
    // The list written whole (or the file removed once empty), durably;
    // under the lock.
    bool ecrire(QString* raison);

    mutable QMutex m_verrou;
    QString m_chemin;
    QList<Texte> m_textes;
    // A file there that could not be read is the user's: never written over.
    bool m_illisible = false;
};
