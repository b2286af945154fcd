#pragma once

#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ExceptionsQuorvane;
class Operation;
class RegistreDepots;

// What the user does to letters counts once the record of their fate
// (RegistreDepots, in the user's settings folder, read by every program of
// the user and after any restart) holds it, synced: deleting letters to send,
// deleting received letters. This class notes such an act there, or refuses
// it and says why. It is the one way a deletion reaches the record; a
// correction, which must also outlive a stop before its later version is on
// a disk, is noted provisional first (CorrectionsProvisoires, refused by its
// own words, CORRECTION_REFUSEE, under the same rule).
//
// The contract, for every caller:
// - noter() returns once the record holds the act on the disk; only then does
//   the caller change its rows, and only then are the words "done" true. What
//   it throws is the refusal: nothing of the act is done, and the caller
//   leaves every row as it was.
// - A record that cannot take the act refuses it: its disk full, turned
//   read-only, failing (EIO), its folder's disk gone, another program
//   holding it past the wait (RegistreDepots::DELAI_VERROU_MS), a stop asked
//   (the calling thread's Interruption token, or the process's). Nothing
//   waits in a program's memory to be noted later: a kill, a quit or another
//   program's list read before would undo what such a promise said.
// - The refusal is ACTE_REFUSE, thrown by pointer, whose first parameter says
//   in the user's words what was not done, why (naming the folder), what to
//   do (free space, plug the disk in again, repair it, wait for the other
//   program) and that the letters stay listed as they were; the record's own
//   words follow, for the details and the trace.
// - An act is fixed when the user asks (Acte): the rows by their object and
//   by what they held then (a letter to send by its identity, a received
//   letter by its operator, account, number and digest), so that the rows
//   the caller changes afterwards are exactly those still listed with that
//   letter, whatever the list did while the record was written.
//
// noter() waits for the record's synced commit and, behind another program,
// up to the record's wait: never on the interface thread. The screens run it
// on a worker behind "Opération en cours", whose "Arrêter" cuts the wait; an
// act stopped before the record held it is refused (refusArrete).
//
// Any thread; const and without state of its own but where the record is.
class ActesSurLettres
{
public:
    enum class Nature {
        // Letters to send deleted: no program sends them or lists them to
        // send from then on.
        SuppressionLettres,
        // Received letters deleted: never listed again.
        SuppressionRecues,
    };

    // A row the act is on, as it stood when the user asked.
    struct Ligne
    {
        QPointer<Operation> operation;
        IdentiteLettre identite;
        // A received letter, as the record knows it; its number 0 where the
        // row has no fate there (a pickup that failed).
        RegistreDepots::LettreRecue recue;
    };

    struct Acte
    {
        Nature nature = Nature::SuppressionLettres;
        QList<Ligne> lignes;

        bool estVide() const;
    };

    // `registre`: the user's record, as the session opens it.
    explicit ActesSurLettres(std::function<std::shared_ptr<RegistreDepots>()> registre);

    // Notes `acte` in the record, synced (see above). Throws ACTE_REFUSE
    // when the record cannot take it.
    void noter(const Acte& acte) const;

    // The refusal of an act the user stopped before the record held it.
    // Owned by the caller.
    static ExceptionsQuorvane* refusArrete(const Acte& acte, const QString& dossier);
    // The refusal of `acte` that the record's failure `erreur` made, the
    // record's folder being `dossier`: the user's words first, the record's
    // after them. Owned by the caller.
    static ExceptionsQuorvane* refus(const Acte& acte, const ExceptionsQuorvane& erreur, const QString& dossier);

private:
    std::function<std::shared_ptr<RegistreDepots>()> m_registre;
};
