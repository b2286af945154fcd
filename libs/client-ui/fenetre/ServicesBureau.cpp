/*
 * Sends tray balloons and process ends through replaceable observers, each kept behind one mutex.
 * With no observer set, the real tray or std::exit acts.
 */
#include "ServicesBureau.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSystemTrayIcon>

#include <cstdlib>

namespace
{
QMutex g_verrou;
ServicesBureau::Bulle g_bulle;
ServicesBureau::Sortie g_sortie;
} // namespace

void ServicesBureau::afficherBulle(QSystemTrayIcon* icone, const QString& titre, const QString& texte, int dureeMs)
{
    Bulle observateur;
    {
        QMutexLocker verrou(&g_verrou);
        // Copied under the lock and called outside it, so an observer may itself replace an
        // observer without blocking on the mutex.
        observateur = g_bulle;
    }
    if (observateur) {
        observateur(titre, texte, dureeMs);
        return;
    }
    // No observer and a null icon: nothing is shown.
    if (icone)
        icone->showMessage(titre, texte, QSystemTrayIcon::NoIcon, dureeMs);
}

void ServicesBureau::terminerProcessus(int code)
{
    Sortie observateur;
    {
        QMutexLocker verrou(&g_verrou);
        observateur = g_sortie;
    }
    if (observateur) {
        observateur(code);
        return;
    }
    std::exit(code);
}

void ServicesBureau::remplacerBulle(Bulle observateur)
{
    QMutexLocker verrou(&g_verrou);
    g_bulle = std::move(observateur);
}

void ServicesBureau::remplacerSortie(Sortie observateur)
{
    QMutexLocker verrou(&g_verrou);
    g_sortie = std::move(observateur);
}
