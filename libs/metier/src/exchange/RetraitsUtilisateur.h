#pragma once

#include "exchange/EmpreinteMagasin.h"
#include "outils/DossierEtabli.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// What a removal did (outils/OutilsFichier.h).
struct ValidationRetrait;

// The removals that stand for the user's act (a store emptied, shared
// preparations deleted, this session's version kept beside another
// program's store, received letters deleted), and what became of each.
//
// A removal has an outcome, like a write (ValidationRetrait): gone and its
// folder synced; gone, the folder's sync refused; or refused, the file still
// on the disk (a file system turned read-only by a disk error, a file or a
// folder made immutable). A refused one is not counted done: it stays here,
// named for the user's words (enAttente), until a later try removes it, or
// a write of the same store replaces it. What the user does to make the
// disk take it (the key plugged in again, under another device number; the
// file made mutable again) moves the file's device number, its node's
// times: none of that makes it another file. The file at that name is the
// one deleted while it holds what it held (its size and modification time,
// which no remedy moves and any rewrite does) or, for a received letter,
// whatever it holds: its name is the letter's number, and the user deleted
// that letter. A file missing with its folder is not removed: it waits for
// the folder. A folder whose sync was refused is synced again at the next
// try.
//
// The session tries again at every save it makes (a save behind an action,
// a logout's, the quit's: reessayer), and a save whose try fails fails with
// it, in words that say what is still on the disk. A store's own removal is
// tried again by that store's save, not here: only that save knows what
// the store is to hold by then. A try costs in the number of refused files,
// once: a folder that refuses one removal for a reason of its own (its file
// system read-only, its rights) refuses the others without being asked, and
// each file is traced when first refused and when removed, not at each try.
//
// Any thread (the saves behind the actions run on a worker); nothing thrown.
class RetraitsUtilisateur
{
public:
    enum Nature {
        // The preparations' or the contacts' store, which the user emptied.
        Magasin,
        // This session's version kept beside another program's store.
        VersionGardee,
        // A shared preparation's file.
        PreparationPartagee,
        // A received letter's file.
        Reception
    };
    struct Refus
    {
        QString chemin;
        Nature nature = Magasin;
        // The file as the user deleted it: at a later try, only while it
        // holds what it held then (EmpreinteMagasin::memeTailleEtModification), a received
        // letter's whatever it holds.
        std::optional<EmpreinteMagasin> lue;
        // The system's words.
        QString raison;
        // Its errno, 0 when unknown.
        int erreur = 0;
        // The folder it is in as the program established it, when known:
        // while that folder is gone with its disk, the file's absence says
        // nothing, and the removal waits for it.
        DossierEtabli dossier;
    };

    // Removes the files at `chemins` (only while each is still as `lues`
    // says, when given, index for index), of nature `nature`. What the
    // system refused is kept for the next try, what went is forgotten.
    ValidationRetrait retirer(const QStringList& chemins, Nature nature,
                              const QList<std::optional<EmpreinteMagasin>>& lues = {});
    // Files another route tried to remove and the system refused (a pass of
    // SuppressionFichiers): kept for the next try as retirer keeps them.
    void retenir(const QList<Refus>& refus);
    // Tries again every refused removal but the stores' (see above), and
    // the folders whose sync was refused. Refuse while one stays.
    ValidationRetrait reessayer();
    // The store at `chemin` is what its save wrote there now, or is gone:
    // nothing of it waits any more.
    void oublier(const QString& chemin);
    // A new login or a logout: what the previous user deleted is no longer
    // this session's to tell (what is left on the disk was told).
    void oublierTout();

    // The refused removals still waiting, in the order they were refused:
    // all of them, or the first `premiers` and, past them, those that are
    // not a received letter's (few). A box names a few files and counts the
    // rest: ten thousand copied and sorted at each failed save would hold
    // the window.
    QList<Refus> enAttente(qsizetype premiers = -1) const;
    qsizetype nombreEnAttente() const;
    bool estVide() const;
    // Whether the file at `chemin` is one the user deleted and the disk
    // kept: a load does not list it again.
    bool estEnAttente(const QString& chemin) const;

private:
    struct Tenu
    {
        Refus refus;
        quint64 ordre = 0;
    };
    // Whether the file at `refus.chemin` is still the one the user deleted:
    // there, and holding what it held. Nothing of its device or node.
    static bool estToujoursCeluiSupprime(const Refus& refus);
    // Keeps or replaces each of `refus`, traced when new; m_verrou held.
    void tenir(const QList<Refus>& refus);
    // Forgets the refusal at `chemin` (absolute); m_verrou held.
    void lacher(const QString& chemin);

    // The refusals a try walks, folder by folder, in the order refused:
    // a folder that still refuses its first file for a reason of its own
    // keeps the others without a look at each (a save behind an action
    // costs the same with ten thousand refused files in one folder as with
    // one). A path forgotten since stays until the next try drops it
    // (`lachees`). The stores' own removals are not here: their saves try
    // them.
    struct Dossier
    {
        QStringList chemins;
        qsizetype lachees = 0;
        // The system's answer at the last try, for the words.
        QString raison;
        int erreur = 0;
    };
    // The refusals of `dossier` as they stand (forgotten ones dropped);
    // m_verrou held.
    const QStringList& cheminsVivants(Dossier& dossier);

    mutable QMutex m_verrou;
    QHash<QString, Tenu> m_refus;
    QHash<QString, Dossier> m_parDossier;
    quint64 m_ordre = 0;
    QStringList m_dossiersNonSynchronises;
};
