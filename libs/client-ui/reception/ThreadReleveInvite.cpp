/*
 * Runs one guest pickup on its own thread: initialiser stores the number, the profile and
 * information pointers and resets the result, then the thread is started. run asks the session for
 * the guest pickup, waits for each pickup it started, and leaves RELEVE, REFUSE, ECHEC or ARRETE
 * in m_resultat. arreter, from another thread, cuts the current request and the listed pickups
 * under m_verrouSuivis.
 */
#include "ThreadReleveInvite.h"

#include "Trel.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "exchange/SuiviOperation.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"


ThreadReleveInvite::ThreadReleveInvite()
    : m_interruption(std::make_shared<Interruption>())
{
}

ThreadReleveInvite::~ThreadReleveInvite()
{
    // Only waits: nothing here interrupts the run, so destruction blocks until its requests and
    // pickups end.
    wait();
}

void ThreadReleveInvite::initialiser(quint64 numero, Profil* profil, QString* informations)
{
    m_numero = numero;
    m_profil = profil;
    m_informations = informations;
    m_resultat = NON_LANCE;
    m_exception.reset();
    {
        QMutexLocker verrou(&m_verrouSuivis);
        m_suivis.clear();
    }
    // Here, before the start: a stop pressed as the run begins is kept.
    m_interruption->reinitialiser();
}

void ThreadReleveInvite::arreter()
{
    if (!isRunning())
        return;
    m_interruption->interrompre();
    // The pickups the run waits for; those it reaches later it cuts itself.
    QMutexLocker verrou(&m_verrouSuivis);
    for (const std::shared_ptr<SuiviOperation>& suivi : std::as_const(m_suivis))
        if (suivi->estEnCours())
            suivi->interrompre();
}

void ThreadReleveInvite::run()
{
    const Interruption::Portee interruptible(m_interruption);
    try {
        Session* session = Trel::getSession();
        qint64 numero = qint64(m_numero);
        QList<std::shared_ptr<SuiviOperation>> suivis;
        const bool trouve = session->demanderReleveInvite(numero, *m_profil, *m_informations, &suivis);
        // The session may change the number through its reference; the new value is kept.
        m_numero = quint64(numero);
        m_exception.reset();
        if (trouve) {
            m_resultat = RELEVE;
            {
                QMutexLocker verrou(&m_verrouSuivis);
                m_suivis = suivis;
            }
            for (const std::shared_ptr<SuiviOperation>& suivi : std::as_const(suivis)) {
                if (suivi->estEnCours()) {
                    // A stop made before m_suivis was filled found no pickups to cut, so each one
                    // is checked here before the wait.
                    if (m_interruption->estInterrompue())
                        suivi->interrompre();
                    suivi->attendre();
                }
            }
        } else {
            m_resultat = REFUSE;
        }
    } catch (ExceptionsQuorvane* e) {
        m_exception.reset(e);
        m_resultat = ECHEC;
    } catch (...) {
        m_exception.reset();
        m_resultat = ECHEC;
    }
    // What a stop cut short is no failure: the user asked for it.
    if (m_resultat == ECHEC && m_interruption->estInterrompue()) {
        m_exception.reset();
        m_resultat = ARRETE;
    }
}
