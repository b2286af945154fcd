#include "ThreadReleveAbonne.h"

#include "PopUpReleve.h"
#include "Trel.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "exchange/SuiviOperation.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QSet>

#include <climits>

namespace
{
constexpr int TAILLE_LOT_DEFAUT = 10;

// The popup is the interface thread's: the run only posts to it, in order,
// and never waits for it.
template<class F>
void surPopUp(F&& action)
{
    Trel* fenetre = Trel::instance();
    PopUpReleve* popUp = fenetre ? fenetre->getPopUpReleve() : nullptr;
    if (popUp)
        QMetaObject::invokeMethod(popUp, [popUp, action = std::forward<F>(action)]() { action(popUp); },
                                  Qt::QueuedConnection);
}
} // namespace

ThreadReleveAbonne::ThreadReleveAbonne()
    : m_interruption(std::make_shared<Interruption>())
{
    qRegisterMetaType<ExceptionsQuorvane*>("ExceptionsQuorvane*");
}

ThreadReleveAbonne::~ThreadReleveAbonne()
{
    // The window (and its session) may already be gone: only the run's own
    // requests are cut; its pickups end on their own.
    abandonner();
    m_arret = true;
    m_interruption->interrompre();
    wait();
}

int ThreadReleveAbonne::tailleLot(const QString& parametre, int precedente)
{
    if (parametre.isEmpty())
        return precedente;
    bool ok = false;
    const uint valeur = parametre.toUInt(&ok);
    // A size of 0 would take nothing and the run would turn without end.
    if (!ok || valeur == 0 || valeur > uint(INT_MAX))
        return TAILLE_LOT_DEFAUT;
    return int(valeur);
}

void ThreadReleveAbonne::lancer()
{
    if (isRunning())
        return;
    m_abandon = false;
    // Here, before the start: a stop pressed as the run begins is kept.
    m_arret = false;
    m_interruption->reinitialiser();
    start(QThread::InheritPriority);
}

void ThreadReleveAbonne::abandonner()
{
    m_abandon = true;
}

void ThreadReleveAbonne::arreter()
{
    const bool surInterface = QThread::currentThread() == thread();
    // The popup is shared with the guest pickup, which has no run here: it
    // shows the stop all the same. A logout tearing the run down (abandonner)
    // leaves it alone.
    if (surInterface && !(m_abandon && isRunning())) {
        if (Trel* fenetre = Trel::instance()) {
            if (PopUpReleve* popUp = fenetre->getPopUpReleve())
                popUp->afficherArret();
        }
    }
    m_arret = true;
    if (!isRunning())
        return;
    m_interruption->interrompre();
    // The pickups the run waits for; those it starts from now on are cut by
    // the run itself before it waits for them.
    QMutexLocker verrou(&m_verrouLot);
    for (const std::shared_ptr<SuiviOperation>& suivi : std::as_const(m_lot)) {
        if (suivi->estEnCours())
            suivi->interrompre();
    }
}

bool ThreadReleveAbonne::aRecu(const Operation* operation) const
{
    return operation && m_recusAnnonces.contains(operation->getSuivi());
}

void ThreadReleveAbonne::annoncer(int resultat, const QList<std::shared_ptr<SuiviOperation>>& recus,
                                  ExceptionsQuorvane* exception)
{
    // The error belongs to this result alone: a later run must not free it
    // while the result still waits in the interface thread's queue, or while
    // a receiver shows it in a nested event loop. The result is emitted on
    // the interface thread, the error held until then; a second queued call
    // holds it until the receivers connected with a queued connection (the
    // pickup assistant's window) have had it too.
    const std::shared_ptr<ExceptionsQuorvane> erreur(exception);
    // A run that failed tells no letter as new.
    QMetaObject::invokeMethod(
        this,
        [this, resultat, recus = resultat > 0 ? recus : QList<std::shared_ptr<SuiviOperation>>(), erreur]() {
            m_recusAnnonces = recus;
            Q_EMIT releveTerminee(resultat, erreur.get());
            QMetaObject::invokeMethod(this, [erreur]() {}, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool ThreadReleveAbonne::attendreModele()
{
    ModelListeOperation* receptions = Trel::getSession()->getReceptions();
    // Rows added from this thread are posted to the model's thread; a marker
    // posted after them runs once they are in.
    auto fait = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(receptions, [fait]() { fait->release(); }, Qt::QueuedConnection);
    while (!fait->tryAcquire(1, 50)) {
        if (m_abandon)
            return false;
    }
    return true;
}

void ThreadReleveAbonne::run()
{
    const Interruption::Portee interruptible(m_interruption);
    int resultat = -1;
    ExceptionsQuorvane* exception = nullptr;
    int lancees = 0;
    QList<std::shared_ptr<SuiviOperation>> recus;
    try {
        // 2.
        Session* session = Trel::getSession();
        QList<QStringList> localisations = session->demanderLocalisationsAbonne();
        // 3.
        const int total = int(localisations.size());
        surPopUp([total](PopUpReleve* popUp) { popUp->setNombreLocalisations(total); });
        // 4.
        // Abandoned (logout): the session waits for what was started.
        if (!attendreModele())
            localisations.clear();
        int taille = TAILLE_LOT_DEFAUT;
        // 5.
        while (!localisations.isEmpty() && !m_arret) {
            taille = tailleLot(
                ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, CONFIGURATION_ABONNE),
                taille);
            Trace::tracer(QStringLiteral("ThreadReleveParLots::run() - nb localisations restantes = ")
                          + QString::number(localisations.size()));
            QList<QStringList> lot = localisations.mid(0, taille);
            localisations.remove(0, lot.size());
            // The batch's pickups are held as the session started them, never
            // through their rows or operations: the user may delete a row and
            // free its operation meanwhile.
            QList<std::shared_ptr<SuiviOperation>> suivis;
            try {
                session->lancerReleve(lot, &suivis);
            } catch (ExceptionsQuorvane* e) {
                delete e;
            }
            if (!attendreModele())
                break;
            lancees += int(suivis.size());
            {
                QMutexLocker verrou(&m_verrouLot);
                m_lot = suivis;
            }
            for (const std::shared_ptr<SuiviOperation>& suivi : std::as_const(suivis)) {
                if (!m_arret)
                    surPopUp([](PopUpReleve* popUp) { popUp->rafraichir(); });
                if (suivi->estEnCours()) {
                    if (m_arret)
                        suivi->interrompre();
                    suivi->attendre();
                }
                // A letter the list held already (handed out again) is
                // acknowledged, and no new letter.
                if (suivi->estReussi() && !suivi->estDejaListee())
                    recus << suivi;
            }
        }
        // 6.
        resultat = lancees;
    } catch (ExceptionsQuorvane* e) {
        exception = e;
        resultat = -1;
    } catch (...) {
        resultat = -1;
    }
    // A request cut by "Arrêter" is no error: the run reports what it started.
    if (resultat < 0 && m_arret && m_interruption->estInterrompue()) {
        delete exception;
        exception = nullptr;
        resultat = lancees;
    }
    {
        QMutexLocker verrou(&m_verrouLot);
        m_lot.clear();
    }
    annoncer(resultat, recus, exception);
}
