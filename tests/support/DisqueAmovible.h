#pragma once

#include <QString>

// A disk that goes and comes back under a running program, as a USB key
// pulled out and plugged in again or a share cut and reconnected: a tmpfs of
// its own (the disk, which keeps its files meanwhile) mounted on the folder
// `pointMontage` through a bind mount, which debrancher() takes away (lazily,
// as `umount -l`, files still open on it included) and rebrancher() puts
// back. Unplugged, `pointMontage` is the empty folder beneath, on the file
// system above, where a program that makes its folders again writes. Mounting
// needs root: elsewhere estBranche() is false and raison() says why, for the
// test's skip message. Everything is detached on destruction, and the folders
// made for it are left empty.
class DisqueAmovible
{
public:
    explicit DisqueAmovible(const QString& pointMontage);
    ~DisqueAmovible();

    DisqueAmovible(const DisqueAmovible&) = delete;
    DisqueAmovible& operator=(const DisqueAmovible&) = delete;

    bool estBranche() const { return m_branche; }
    QString raison() const { return m_raison; }
    QString pointMontage() const { return m_point; }
    // Where the disk's files are, whether plugged in or not (for the test
    // to look at them while the program cannot).
    QString contenu() const { return m_disque; }

    bool debrancher();
    bool rebrancher();

private:
    QString m_point;
    QString m_disque;
    bool m_disqueMonte = false;
    bool m_branche = false;
    QString m_raison;
};
