/*
 * Installs a balloon callback on ServicesBureau for this object's lifetime, which appends each
 * balloon to a list under the mutex; the destructor removes the callback.
 */
#include "EnregistreurNotifications.h"

#include "ServicesBureau.h"

#include <QMutexLocker>

EnregistreurNotifications::EnregistreurNotifications()
{
    ServicesBureau::remplacerBulle([this](const QString& titre, const QString& texte, int dureeMs) {
        QMutexLocker verrou(&m_verrou);
        m_notifications.append({titre, texte, dureeMs});
    });
}

EnregistreurNotifications::~EnregistreurNotifications()
{
    ServicesBureau::remplacerBulle({});
}

QList<EnregistreurNotifications::Notification> EnregistreurNotifications::notifications() const
{
    QMutexLocker verrou(&m_verrou);
    return m_notifications;
}
