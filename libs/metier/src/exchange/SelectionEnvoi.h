#pragma once

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSet>

#include <vector>

class Operation;

// The rows handed over for the next sending, and the letters a sending run
// set out to send, fixed when it was asked for: the run walks them, and
// what it sent is counted among them alone.
class SelectionEnvoi
{
public:
    SelectionEnvoi() = default;
    ~SelectionEnvoi();
    SelectionEnvoi(const SelectionEnvoi&) = delete;
    SelectionEnvoi& operator=(const SelectionEnvoi&) = delete;

    // The rows handed over for the next sending; null: every row. Replaced
    // whole (setSelection, which takes it over), never changed in place: its
    // look-up follows it.
    const QList<int>* selection() const { return m_selection; }
    void setSelection(QList<int>* selection);
    bool estSelectionnee(int ligne) const;
    // A selected row's letter of unknown outcome goes only when it was chosen
    // (a selection is set) and its resending confirmed.
    bool renvoiPermis(const Operation* operation) const;

    struct LigneDuRun
    {
        Operation* operation = nullptr;
        int ligne = 0;
    };
    // When a sending is asked for, of the list's rows `operations`: the
    // letters its run walks, and those it sets out to send.
    void retenirLettresDuRun(const QList<Operation*>& operations);
    // The rows the run walks, taken by it.
    QList<LigneDuRun> prendreLignesDuRun();
    // A letter of the run it found deposited already: sent, but not by it.
    void noterDeposeeAilleurs(const Operation* operation);
    // The letters the last run set out to send, still alive, but those it
    // found deposited already.
    QList<Operation*> lettresDuRun() const;
    // A letter of the run its gate refused as deleted or replaced by the
    // user (another program's act, for a list read before), to be told; and
    // those of the last run, still alive.
    void noterEcartee(const Operation* operation);
    QList<Operation*> lettresEcartees() const;

private:
    QList<int>* m_selection = nullptr;
    // Row by row, whether the selection holds it: a sending asks for every
    // row, and a look-up in the list would cost its length each time.
    std::vector<bool> m_lignesSelectionnees;
    // The letters the last sending run set out to send, held by identity: a
    // letter freed after the run is simply not counted.
    QList<QPointer<Operation>> m_lettresDuRun;
    // Those of them the run found deposited already (m_verrouLettresDuRun);
    // only looked up for letters of m_lettresDuRun still alive, all alive and
    // distinct when the run was asked for.
    QSet<const Operation*> m_lettresDeposeesAilleurs;
    // Those of them its gate refused as deleted or replaced, the same way.
    QSet<const Operation*> m_lettresEcartees;
    // The rows the next or current run walks, as they were when it was
    // asked for: set before the thread starts, read by it alone.
    QList<LigneDuRun> m_lignesDuRun;
    mutable QMutex m_verrouLettresDuRun;
};
