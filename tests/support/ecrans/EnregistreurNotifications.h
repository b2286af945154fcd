#pragma once

#include <QList>
#include <QMutex>
#include <QString>

// Records the tray balloons the screens show (ServicesBureau::afficherBulle,
// as Trel::afficherNotification does); the offscreen platform has no tray.
// Live for the duration of the check; thread-safe:
//
//     EnregistreurNotifications bulles;
//     Trel::instance()->afficherNotification("25 nouveaux courriers");
//     QCOMPARE(bulles.notifications().first().texte, "25 nouveaux courriers");
class EnregistreurNotifications
{
public:
    struct Notification
    {
        QString titre;
        QString texte;
        int dureeMs = 0;
    };

    EnregistreurNotifications();
    ~EnregistreurNotifications();

    EnregistreurNotifications(const EnregistreurNotifications&) = delete;
    EnregistreurNotifications& operator=(const EnregistreurNotifications&) = delete;

    QList<Notification> notifications() const;

private:
    mutable QMutex m_verrou;
    QList<Notification> m_notifications;
};
