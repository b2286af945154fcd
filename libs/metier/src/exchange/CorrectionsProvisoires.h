#pragma once

#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>

#include <functional>
#include <utility>

class Enveloppe;
class ExceptionsQuorvane;
class Operation;

// The corrections of letters to send that a session made, from the act to
// the store that holds their later versions. A correction (a recipient or an
// option changed in place, "Modifier", Zomek's association giving a letter
// another contact) makes another letter, whose later version lives in the
// session's memory until the save behind the action has written it. So:
//
// - noter: the act counts once the record holds it, synced, as provisional
//   notes (RegistreDepots::noterVersionsProvisoires), all of one act in one
//   transaction, before any letter changes. A record that cannot take them
//   (a full, read-only or failing disk, its folder gone, another program's
//   lock held past the wait, a stop) refuses the act: nothing changes, and
//   CORRECTION_REFUSEE says why, naming the record's folder, and what to do.
//   Nothing of a refused correction waits in memory.
// - confirmer: once a save has written the preparations store holding a
//   later version (synced, renamed into place, its folder synced), its
//   note stands (RegistreDepots::confirmerVersions); one given up meanwhile
//   by another program's start is noted again. A record that refuses it
//   leaves the note provisional, asked again at the next save: provisional,
//   the earlier version is refused everywhere anyway, and the next start
//   weighs it.
// - resoudre, at a login's load alone (a running program's save may be
//   under way at any other read): a letter listed whose corrections are all
//   provisional and whose later versions no store just read holds is the one
//   to send again, the corrections given up; a later version the store holds
//   makes its note stand. So after a kill, a crash or a power cut at any
//   instant of a correction, exactly one version of each letter can leave:
//   the later one if it reached the disk, else the earlier one, listed with
//   words that say the correction was not kept.
//
// Thread-safe: notes from the interface thread, confirmations from the save's
// worker, the load's resolution from its worker.
class CorrectionsProvisoires
{
public:
    using Correction = std::pair<IdentiteLettre, IdentiteLettre>;

    // A letter of the list changed in place by `changement`, under its lock
    // (Session::corrigerPreparations). A shared preparation is left as its
    // file holds it.
    struct EnPlace
    {
        Operation* operation = nullptr;
        std::function<void(Enveloppe&)> changement;
        // Another letter from then on; a recipient given at last is not.
        bool nouvelleVersion = true;
    };

    // Throws CORRECTION_REFUSEE (by pointer) when the record refuses them.
    void noter(RegistreDepots& registre, const QList<Correction>& corrections);
    // Corrections noted but not made after all (the letter changed
    // meanwhile): given up at once. Throws nothing.
    void abandonner(RegistreDepots& registre, const QList<Correction>& corrections);
    // A save wrote `tenues` into the preparations store, on the disk. Throws
    // nothing.
    void confirmer(RegistreDepots& registre, const QList<IdentiteLettre>& tenues);
    bool enAttente() const;

    // The loads from now on are a login's (until false): resoudre() weighs
    // their letters.
    void resoudreAuProchainChargement(bool resoudre);
    // The letters `lues` a login's load read from the store, and what the
    // record said of them (`constats`, changed to what it says once the
    // corrections are weighed). Throws nothing.
    void resoudre(RegistreDepots& registre, const QList<IdentiteLettre>& lues,
                  QList<RegistreDepots::Constat>& constats);

    // The coded error a correction the record refused is told with: the
    // record's own words (its folder, why), and what to do. Takes `refus`
    // over.
    static ExceptionsQuorvane* refus(ExceptionsQuorvane* refus);

private:
    mutable QMutex m_verrou;
    // Later version -> earlier version, of the notes this session made and
    // no save confirmed yet.
    QHash<IdentiteLettre, IdentiteLettre> m_provisoires;
    bool m_resoudre = false;
};
