#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <utility>

// Qt item models may change structure only on the thread that owns them, and
// their notices must reach the views in the order the changes happened. The
// session's worker threads (pickups, sending, registration) touch the list
// models, so each model routes its work through one of these relays:
//   - a structural change asked from another thread is posted to the model's
//     thread and done there (the caller does not wait for it, unless it asks
//     to: executerEtAttendre);
//   - progress notices asked from any thread are emitted on the model's thread,
//     and while one is waiting further ones fold into it (a connection reports
//     after every 1 KB block: a large letter must not flood the event queue).
class RelaisFilModele
{
public:
    explicit RelaisFilModele(QObject* modele) : m_modele(modele) {}

    RelaisFilModele(const RelaisFilModele&) = delete;
    RelaisFilModele& operator=(const RelaisFilModele&) = delete;

    bool surFilDuModele() const { return QThread::currentThread() == m_modele->thread(); }

    // Runs `changement` now when called on the model's thread (returns true),
    // else posts it there (returns false). A posted change is dropped with the
    // model if the model is destroyed first.
    template<class F>
    bool executer(F&& changement)
    {
        if (surFilDuModele()) {
            changement();
            return true;
        }
        QMetaObject::invokeMethod(m_modele, std::forward<F>(changement), Qt::QueuedConnection);
        return false;
    }

    // As executer, but a caller on another thread waits until the change is
    // done there. The model's thread must be running its event loop.
    template<class F>
    void executerEtAttendre(F&& changement)
    {
        if (surFilDuModele()) {
            changement();
            return;
        }
        QMetaObject::invokeMethod(m_modele, std::forward<F>(changement), Qt::BlockingQueuedConnection);
    }

    // Waits on the model's thread for `fil` to end. A change that thread
    // posted and waits for (executerEtAttendre) is done meanwhile: otherwise
    // each thread would wait for the other.
    void attendreFin(QThread* fil)
    {
        while (!fil->wait(QDeadlineTimer(20)))
            QCoreApplication::sendPostedEvents(m_modele, QEvent::MetaCall);
    }

    // `emettre` sends the model's progress notice; it runs at once on the
    // model's thread, else once for every burst of calls from other threads.
    void signaler(std::function<void()> emettre)
    {
        if (surFilDuModele()) {
            emettre();
            return;
        }
        if (m_enAttente.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_modele,
            [this, emettre = std::move(emettre)]() {
                m_enAttente = false;
                emettre();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* m_modele;
    std::atomic<bool> m_enAttente{false};
};
