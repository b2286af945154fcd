/*
 * For this object's lifetime, the process end hook runs the optional callback and then records the
 * code under the mutex; the destructor removes the hook.
 */
#include "EnregistreurSorties.h"

#include "ServicesBureau.h"

#include <QMutexLocker>

EnregistreurSorties::EnregistreurSorties(std::function<void(int code)> aLaSortie)
{
    ServicesBureau::remplacerSortie([this, aLaSortie = std::move(aLaSortie)](int code) {
        // The callback runs before the lock is taken, so it can call codes() without blocking on
        // the same mutex.
        if (aLaSortie)
            aLaSortie(code);
        QMutexLocker verrou(&m_verrou);
        m_codes.append(code);
    });
}

EnregistreurSorties::~EnregistreurSorties()
{
    ServicesBureau::remplacerSortie({});
}

QList<int> EnregistreurSorties::codes() const
{
    QMutexLocker verrou(&m_verrou);
    return m_codes;
}
