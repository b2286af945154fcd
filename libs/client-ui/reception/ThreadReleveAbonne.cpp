#include "ThreadReleveAbonne.h"

#include "PopUpReleve.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QMetaObject>
#include <QSemaphore>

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
{
    qRegisterMetaType<ExceptionsQuorvane*>("ExceptionsQuorvane*");
}

ThreadReleveAbonne::~ThreadReleveAbonne()
{
    abandonner();
    arreter();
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
    start(QThread::InheritPriority);
}

void ThreadReleveAbonne::abandonner()
{
    m_abandon = true;
}

void ThreadReleveAbonne::arreter()
{
    // From the popup's button (interface thread); the destructor and logout
    // only set the flag.
    if (isRunning() && QThread::currentThread() == thread() && !m_abandon) {
        if (Trel* fenetre = Trel::instance()) {
            if (PopUpReleve* popUp = fenetre->getPopUpReleve())
                popUp->afficherArret();
        }
    }
    m_arret = true;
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
    m_arret = false;
    m_exception.reset();
    int resultat = -1;
    try {
        // 2.
        Session* session = Trel::getSession();
        QList<QStringList> localisations = session->demanderLocalisationsAbonne();
        // 3.
        const int total = int(localisations.size());
        surPopUp([total](PopUpReleve* popUp) { popUp->setNombreLocalisations(total); });
        // 4.
        ModelListeOperation* receptions = session->getReceptions();
        // Abandoned (logout): the session waits for what was started.
        if (!attendreModele())
            localisations.clear();
        const int initial = receptions->rowCount();
        int suivant = initial;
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
            try {
                session->lancerReleve(lot);
            } catch (ExceptionsQuorvane* e) {
                delete e;
            }
            if (!attendreModele())
                break;
            for (; suivant < receptions->rowCount(); ++suivant) {
                if (!m_arret)
                    surPopUp([](PopUpReleve* popUp) { popUp->rafraichir(); });
                Operation* operation = receptions->getOperation(suivant);
                if (operation && operation->isRunning())
                    operation->wait();
            }
        }
        // 6.
        resultat = receptions->rowCount() - initial;
    } catch (ExceptionsQuorvane* e) {
        m_exception.reset(e);
        resultat = -1;
    } catch (...) {
        resultat = -1;
    }
    Q_EMIT releveTerminee(resultat, m_exception.get());
}
