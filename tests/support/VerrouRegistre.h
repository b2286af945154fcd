#pragma once

#include <QProcess>
#include <QString>

// A third program of the user holding the record of the deposits: the sqlite3
// shell, a process of its own, with a write transaction open on the
// database `base` (BEGIN EXCLUSIVE) for as long as this lives, or until
// rendre(). Every program that writes the record meanwhile waits for it as
// it would for another program of the suite, and the record's own wait
// (RegistreDepots::DELAI_VERROU_MS) runs out while it holds. The lock is
// taken when the constructor returns, or estPris() is false and raison()
// says why. The database must be the record's already: an empty file the
// shell would make there is not one.
//
//     VerrouRegistre verrou(session->getRegistreDepots()->cheminCourant());
//     QVERIFY2(verrou.estPris(), qPrintable(verrou.raison()));
//     ... an act on letters meets the lock ...
//     verrou.rendre();
class VerrouRegistre
{
public:
    explicit VerrouRegistre(const QString& base);
    ~VerrouRegistre();

    VerrouRegistre(const VerrouRegistre&) = delete;
    VerrouRegistre& operator=(const VerrouRegistre&) = delete;

    bool estPris() const { return m_pris; }
    QString raison() const { return m_raison; }
    // The transaction rolled back and the shell ended: the record is free.
    void rendre();

private:
    // Waits for `mot` on the shell's output.
    bool attendre(const QByteArray& mot);

    QProcess m_shell;
    QByteArray m_sortie;
    bool m_pris = false;
    QString m_raison;
};
