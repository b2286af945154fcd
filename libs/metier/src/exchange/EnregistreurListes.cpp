#include "exchange/EnregistreurListes.h"

#include "exchange/Interruption.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <exception>
#include <utility>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
// How far below the lists' thread a save runs, in the system's nice steps.
constexpr int RETRAIT_PRIORITE = 10;

// The save digests and writes the whole store, seconds of a core's time: on
// two cores shared with the rest of the machine, a worker of the same weight
// as the interface thread held the window for a third of a second at times,
// waiting for a core while it was ready to turn. The worker runs below it
// and takes what the window leaves. Linux gives each thread its own nice
// value; elsewhere the thread's priority (LowPriority) says the same.
void cederAuxFenetres()
{
#ifdef Q_OS_LINUX
    const auto fil = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int actuelle = ::getpriority(PRIO_PROCESS, fil);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, fil, std::min(actuelle + RETRAIT_PRIORITE, 19));
#endif
}
} // namespace

EnregistreurListes::EnregistreurListes(Prise prendre, Fin fin) : m_prendre(std::move(prendre)), m_fin(std::move(fin)) {}

EnregistreurListes::~EnregistreurListes()
{
    // The owner took the last end already (attendre); a worker left running
    // here would write into what is being destroyed.
    if (m_fil)
        m_fil->wait();
    delete m_erreur;
}

void EnregistreurListes::demander(int magasins)
{
    m_enAttente |= magasins;
    m_relancer = true;
    demarrerSiPossible();
}

void EnregistreurListes::oublier()
{
    m_enAttente = 0;
}

void EnregistreurListes::reporter(int magasins)
{
    if (magasins == 0)
        return;
    m_enAttente |= magasins;
    m_relancer = false;
}

bool EnregistreurListes::enCours() const
{
    return m_fil != nullptr;
}

void EnregistreurListes::demarrerSiPossible()
{
    if (m_fil || m_suspensions > 0 || m_enAttente == 0 || !m_relancer)
        return;
    demarrer();
}

void EnregistreurListes::demarrer()
{
    const int magasins = std::exchange(m_enAttente, 0);
    Travail travail;
    try {
        travail = m_prendre(magasins);
    } catch (...) {
        // Nothing started: told as a failed save, the stores still asked.
        ExceptionsQuorvane* erreur = nullptr;
        try {
            throw;
        } catch (ExceptionsQuorvane* e) {
            erreur = e;
        } catch (...) {
            erreur = new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("EnregistreurListes")});
        }
        m_enAttente |= magasins;
        m_relancer = false;
        m_fin(magasins, erreur, false, true);
        return;
    }
    const quint64 numero = ++m_numero;
    m_magasinsEnCours = magasins;
    m_terminer = std::move(travail.terminer);
    m_erreur = nullptr;
    m_arrete = false;
    {
        const QMutexLocker verrou(&m_verrou);
        m_ecriture = true;
    }
    QObject* const contexte = &m_contexte;
    m_fil.reset(QThread::create([this, ecrire = std::move(travail.ecrire), numero, contexte]() {
        cederAuxFenetres();
        // The program's stop cuts the writing between two records
        // (enregistrementArrete asks the token in force).
        const Interruption::Portee portee(std::make_shared<Interruption>());
        ExceptionsQuorvane* erreur = nullptr;
        try {
            ecrire();
        } catch (ExceptionsQuorvane* e) {
            erreur = e;
        } catch (const std::exception& e) {
            erreur = new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("EnregistreurListes"),
                                                                              QString::fromLocal8Bit(e.what())});
        } catch (...) {
            erreur = new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("EnregistreurListes")});
        }
        // What a cut write threw is the stop's, not an error to show.
        m_arrete = Interruption::processusArrete();
        if (m_arrete) {
            delete erreur;
            erreur = nullptr;
        }
        m_erreur = erreur;
        QMetaObject::invokeMethod(contexte, [this, numero]() { terminer(numero, true); }, Qt::QueuedConnection);
        const QMutexLocker verrou(&m_verrou);
        m_ecriture = false;
        m_finEcriture.wakeAll();
    }));
    m_fil->setObjectName(QStringLiteral("enregistrement"));
    m_fil->start(QThread::LowPriority);
}

void EnregistreurListes::terminer(quint64 numero, bool signaler)
{
    // Taken already (by a wait, or this is a late notice of an earlier save).
    if (!m_fil || numero != m_numero)
        return;
    m_fil->wait();
    m_fil.reset();
    const int magasins = std::exchange(m_magasinsEnCours, 0);
    ExceptionsQuorvane* const erreur = std::exchange(m_erreur, nullptr);
    const bool arrete = m_arrete;
    if (const std::function<void()> terminer = std::exchange(m_terminer, {}))
        terminer();
    if (erreur || arrete) {
        m_enAttente |= magasins;
        m_relancer = false;
    }
    // May run an event loop (a box): the state above is whole before it.
    m_fin(magasins, erreur, arrete, signaler);
    demarrerSiPossible();
}

void EnregistreurListes::attendre(bool suivants, bool signaler)
{
    for (;;) {
        if (!m_fil) {
            if (!suivants)
                return;
            demarrerSiPossible();
            if (!m_fil)
                return;
        }
        const quint64 numero = m_numero;
        m_fil->wait();
        terminer(numero, signaler);
        if (!suivants)
            return;
    }
}

void EnregistreurListes::attendreEcriture() const
{
    const QMutexLocker verrou(&m_verrou);
    while (m_ecriture)
        m_finEcriture.wait(&m_verrou);
}

EnregistreurListes::Suspension::Suspension(EnregistreurListes& enregistreur) : m_enregistreur(enregistreur)
{
    ++m_enregistreur.m_suspensions;
    m_enregistreur.attendre(false, false);
}

EnregistreurListes::Suspension::~Suspension()
{
    --m_enregistreur.m_suspensions;
    m_enregistreur.demarrerSiPossible();
}
