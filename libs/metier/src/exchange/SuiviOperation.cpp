/*
 * Keeps, under one mutex, whether a transfer runs, how it ended and whether its letter was already
 * listed. Operation brackets each run with commencer and terminer, and terminer wakes the threads
 * blocked in attendre.
 */
#include "exchange/SuiviOperation.h"

#include "exchange/Interruption.h"

#include <QMutexLocker>

SuiviOperation::SuiviOperation(std::shared_ptr<Interruption> interruption)
    : m_interruption(std::move(interruption))
{
}

void SuiviOperation::interrompre()
{
    m_interruption->interrompre();
}

void SuiviOperation::attendre()
{
    QMutexLocker verrou(&m_verrou);
    // Loops because a wait may end with the transfer still running; returns at once if none runs.
    while (m_enCours)
        m_fin.wait(&m_verrou);
}

bool SuiviOperation::estEnCours() const
{
    QMutexLocker verrou(&m_verrou);
    return m_enCours;
}

bool SuiviOperation::estReussi() const
{
    QMutexLocker verrou(&m_verrou);
    return !m_enCours && m_reussi;
}

void SuiviOperation::marquerDejaListee()
{
    QMutexLocker verrou(&m_verrou);
    m_dejaListee = true;
}

void SuiviOperation::marquerNouvelle()
{
    QMutexLocker verrou(&m_verrou);
    m_dejaListee = false;
}

bool SuiviOperation::estDejaListee() const
{
    QMutexLocker verrou(&m_verrou);
    return m_dejaListee;
}

void SuiviOperation::commencer()
{
    QMutexLocker verrou(&m_verrou);
    m_enCours = true;
    m_reussi = false;
}

void SuiviOperation::terminer(bool reussi)
{
    QMutexLocker verrou(&m_verrou);
    m_enCours = false;
    m_reussi = reussi;
    // Wakes every waiter, since several threads may wait on one run.
    m_fin.wakeAll();
}
