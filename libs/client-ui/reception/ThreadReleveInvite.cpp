#include "ThreadReleveInvite.h"

#include "Trel.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QMetaObject>
#include <QSemaphore>

ThreadReleveInvite::ThreadReleveInvite()
    : m_interruption(std::make_shared<Interruption>())
{
}

ThreadReleveInvite::~ThreadReleveInvite()
{
    wait();
}

void ThreadReleveInvite::initialiser(quint64 numero, Profil* profil, QString* informations)
{
    m_numero = numero;
    m_profil = profil;
    m_informations = informations;
    m_resultat = NON_LANCE;
    m_exception.reset();
    // Here, before the start: a stop pressed as the run begins is kept.
    m_interruption->reinitialiser();
}

void ThreadReleveInvite::arreter()
{
    if (!isRunning())
        return;
    m_interruption->interrompre();
    // The pickups the run waits for; those it reaches later it cuts itself.
    Session* session = Trel::getSession();
    if (ModelListeOperation* receptions = session ? session->getReceptions() : nullptr)
        receptions->interrompreEnCours();
}

void ThreadReleveInvite::run()
{
    const Interruption::Portee interruptible(m_interruption);
    try {
        Session* session = Trel::getSession();
        qint64 numero = qint64(m_numero);
        const bool trouve = session->demanderReleveInvite(numero, *m_profil, *m_informations);
        m_numero = quint64(numero);
        m_exception.reset();
        if (trouve) {
            m_resultat = RELEVE;
            // The rows that the session added from here are posted to the
            // model's thread: wait until they are in before looking at them.
            ModelListeOperation* receptions = session->getReceptions();
            auto fait = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(receptions, [fait]() { fait->release(); }, Qt::QueuedConnection);
            while (!fait->tryAcquire(1, 50)) {
                if (isInterruptionRequested())
                    return;
            }
            for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
                if (Operation* operation = receptions->getOperation(ligne)) {
                    if (m_interruption->estInterrompue())
                        operation->interrompre();
                    operation->wait();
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
