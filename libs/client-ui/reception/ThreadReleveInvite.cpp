#include "ThreadReleveInvite.h"

#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QMetaObject>
#include <QSemaphore>

ThreadReleveInvite::ThreadReleveInvite() = default;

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
}

void ThreadReleveInvite::run()
{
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
                if (Operation* operation = receptions->getOperation(ligne))
                    operation->wait();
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
}
