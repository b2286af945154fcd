#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

// The complete saves of one store in a folder from now on: each puts the file
// written aside in place by a rename. The other steps of a save are watched
// too: the kernel merges two identical events in a row unread.
class ComptageSauvegardes
{
public:
    ComptageSauvegardes(const QString& dossier, const QString& nom)
        : m_nom(QFile::encodeName(nom)), m_descripteur(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_descripteur >= 0)
            inotify_add_watch(m_descripteur, QFile::encodeName(dossier).constData(),
                              IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~ComptageSauvegardes()
    {
        if (m_descripteur >= 0)
            close(m_descripteur);
    }
    ComptageSauvegardes(const ComptageSauvegardes&) = delete;
    ComptageSauvegardes& operator=(const ComptageSauvegardes&) = delete;

    // -1 when the folder cannot be watched.
    int nombre()
    {
        if (m_descripteur < 0)
            return -1;
        alignas(inotify_event) char tampon[4096];
        for (;;) {
            const ssize_t lus = read(m_descripteur, tampon, sizeof tampon);
            if (lus <= 0)
                return m_nombre;
            for (ssize_t position = 0; position < lus;) {
                const auto* evenement = reinterpret_cast<const inotify_event*>(tampon + position);
                if ((evenement->mask & IN_MOVED_TO) && evenement->len > 0 && QByteArray(evenement->name) == m_nom)
                    ++m_nombre;
                position += ssize_t(sizeof(inotify_event) + evenement->len);
            }
        }
    }

private:
    const QByteArray m_nom;
    int m_descripteur;
    int m_nombre = 0;
};
