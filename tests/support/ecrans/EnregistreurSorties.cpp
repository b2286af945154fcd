#include "EnregistreurSorties.h"

#include "ServicesBureau.h"

#include <QMutexLocker>

EnregistreurSorties::EnregistreurSorties()
{
    ServicesBureau::remplacerSortie([this](int code) {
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
