#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <memory>

class Interruption;

// What a thread that waits for an operation's transfer holds in place of the
// operation: shared by the operation and its waiters, it lives on when the
// operation is freed meanwhile (a row deleted by the user, a letter brought
// again), so that a waiter never touches freed memory. Thread-safe.
class SuiviOperation
{
public:
    explicit SuiviOperation(std::shared_ptr<Interruption> interruption);

    SuiviOperation(const SuiviOperation&) = delete;
    SuiviOperation& operator=(const SuiviOperation&) = delete;

    // Ends at once what the transfer under way waits for on its connection.
    void interrompre();
    // Returns once the transfer under way, if any, has ended.
    void attendre();
    bool estEnCours() const;
    // Whether the last transfer ended with the letter received (or its
    // acknowledgement answered); false while one runs.
    bool estReussi() const;
    // The list held this letter already when its pickup started (the
    // operator handed it out again, or it waits for its acknowledgement):
    // brought, it is no new letter. Set before the pickup starts.
    void marquerDejaListee();
    bool estDejaListee() const;
    // Brought, the letter is another than the one the list held under its
    // number (an operator that gave the number again): a new letter after
    // all. Set by the pickup before it ends.
    void marquerNouvelle();

private:
    friend class Operation;
    // Before the operation's thread starts, and at the very end of its run.
    void commencer();
    void terminer(bool reussi);

    const std::shared_ptr<Interruption> m_interruption;
    mutable QMutex m_verrou;
    QWaitCondition m_fin;
    bool m_enCours = false;
    bool m_reussi = false;
    bool m_dejaListee = false;
};
