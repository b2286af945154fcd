#pragma once

#include <QString>

#include <cstddef>
#include <deque>
#include <memory>

class QFile;

// Copies made durable together rather than one after the other: a sync
// waits for the disk to take the file's bytes and, where the file system
// journals, for a commit; ten thousand copies each synced before the next
// is written wait for ten thousand commits. Here each copy's bytes are
// handed to the disk as soon as it is written (where the system can start
// that without waiting), and its sync comes later, when most of its
// neighbours' bytes went with the same commit. At most a bounded number of
// copies stay open (the process's descriptors are limited): the oldest is
// synced when one more would pass it.
//
// A copy counts as durable only once synchroniser() has returned true; its
// name in its folder is the caller's to sync after that. Where the bytes
// cannot be handed over early (Windows), each copy is synced as it is made,
// as copierFichierOuvert(…, true) does.
class CopiesDurables
{
public:
    CopiesDurables();
    // The copies still open are closed unsynced: whoever gives up before
    // synchroniser() removes them.
    ~CopiesDurables();
    CopiesDurables(const CopiesDurables&) = delete;
    CopiesDurables& operator=(const CopiesDurables&) = delete;

    // `source` (open, read from where it stands) copied to the new file
    // `cible` (an existing one is never replaced); false when nothing was
    // copied, and then no part of a copy is left. A sync of an earlier copy
    // that failed meanwhile is told by synchroniser(), not here.
    bool copier(QFile& source, const QString& cible);
    // Every copy made so far synced; false when the system refused one of
    // them, now or earlier (that copy is on the disk in part or not at all).
    bool synchroniser();

private:
    void synchroniserPlusAncienne();

    const std::size_t m_ouvertesPermises;
    std::deque<std::unique_ptr<QFile>> m_ouvertes;
    bool m_refusee = false;
};
