#pragma once

#include "model/IdentiteLettre.h"
#include "outils/DossierEtabli.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// The texts handed to Zomek (its argument, other Zomeks, the launcher, a
// print) that wait their turn: each one is the user's act, kept until what
// it made is on the disk. A text is written to a small file of the user's
// settings folder, synced with its folder, before the process that handed it
// is answered (and the text Zomek is started with, before its login). Each
// text carries a mark given when it is queued, kept in the file beside it;
// the letters its treatment makes are known by identities derived from that
// mark and their rank (IdentiteLettre::deRang), so that a text treated again
// makes none of the letters it made before. A line whose mark an earlier
// line carries (a damaged file) is a text of its own, under a mark derived
// from the repeated one, the same at every reading until it is written back.
// A text stays in the file through its treatment, and leaves it only once
// the save that holds its letters has ended written (retirerTraites): a
// stop, a kill, a crash or a power cut at any instant leaves it there, and
// the next start treats it once more, which makes what the cut treatment had
// not saved and nothing twice. A file that
// cannot be rewritten keeps a treated text for the next start, which makes
// nothing of it again. A text the disk refused waits in memory only, which
// the caller tells on screen, and a stop names it (trace and standard error).
//
// Taken from the instance layer's own thread (ajouter) as from the
// interface's (the rest): one lock for the list and its file.
class TextesRecus
{
public:
    // The file's name in the folder.
    static const QString NOM;

    // A text taken for its treatment.
    struct Pris
    {
        QString texte;
        IdentiteLettre marque;
        // Left in the file by an earlier run: its treatment may have been
        // cut after some of its letters were saved, or sent.
        bool repris = false;
    };

    // `dossier`: the user's settings folder (empty: memory only). The texts a
    // previous run left there are read now. The folder is the one the
    // program established (ConfigurationQuorvane::dossierEtabli), or taken
    // as it stands now: once its disk went, no write goes beneath its mount
    // point; the texts wait in memory, told, and the list is written whole
    // at the first write once it is back.
    explicit TextesRecus(const QString& dossier);
    explicit TextesRecus(const DossierEtabli& dossier);

    // Appends `texte` and writes the list, durably; false (traced) when the
    // disk refused, the text then waiting in memory only.
    bool ajouter(const QString& texte);
    // Whether `texte`, the last of that text queued, is on the disk.
    bool estGarde(const QString& texte) const;
    // The first text waiting, for its treatment: it stays in the list and in
    // the file, taken by no later call; none when nothing waits.
    std::optional<Pris> prendre();
    // The treatment of the text taken under `marque` has ended: it leaves the
    // file at the next retirerTraites, or now when what it made is on the
    // disk already (`faitSurLeDisque`). A treatment cut by a stop never comes
    // here: the text stays for the next start.
    void terminer(const IdentiteLettre& marque, bool faitSurLeDisque = false);
    // A treatment refused before it could make anything (a folder it writes
    // into gone): the text taken under `marque` waits again, at its place,
    // for the next treatment asked or the next start.
    void rendre(const IdentiteLettre& marque);
    // A treatment refused by what one text alone needs (an automation file's
    // shared folder gone or read-only): the text taken under `marque` stays
    // in the list and the file, taken by no later call of this pass, so that
    // the texts behind it go on; reprendreDifferes puts it back in turn, at
    // the next pass, and the next start finds it in the file. Its letters
    // are then looked for as a text left by an earlier run's.
    void differer(const IdentiteLettre& marque);
    // The texts differer set aside wait again, at their places.
    void reprendreDifferes();
    // The texts whose treatment ended leave the list and the file, once what
    // they made is on the disk (the caller knows). False (traced) when the
    // file could not be rewritten: those texts stay in it, and the next start
    // finds their letters made.
    bool retirerTraites();
    // Nothing waits to be taken, nor was set aside by differer.
    bool estVide() const;
    // The texts still waiting or under treatment, in order.
    QStringList textes() const;
    // Tells, at a stop, what waits: kept on the disk for the next start, or
    // held in memory only and lost with the process (named on the standard
    // error as well).
    void nommerALArret() const;

    QString chemin() const { return m_chemin; }
    // Why the last write was refused, in the user's words (the folder gone:
    // "le dossier … n'est plus accessible"); empty after a write done.
    QString raison() const;

private:
    enum class Etat { Attente, EnCours, Differe, Traite };

    struct Texte
    {
        QString texte;
        IdentiteLettre marque;
        bool surLeDisque = false;
        bool repris = false;
        Etat etat = Etat::Attente;
    };

    void lire();
    // The list written whole (or the file removed once empty), durably;
    // under the lock.
    bool ecrire(QString* raison);
    // retirerTraites' work, under the lock: the texts treated (all, or the
    // one under `seule`) out of the list and the file.
    bool retirer(const std::optional<IdentiteLettre>& seule);

    mutable QMutex m_verrou;
    DossierEtabli m_dossier;
    QString m_chemin;
    QString m_raison;
    QList<Texte> m_textes;
    // A file there that could not be read is the user's: never written over.
    bool m_illisible = false;
};
