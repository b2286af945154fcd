#pragma once

#include <QList>
#include <QMutex>

#include <functional>

// Records the process ends that the screens ask for
// (ServicesBureau::terminerProcessus, as the main window's close does) and
// lets the test go on. Live for the duration of the check; thread-safe:
//
//     EnregistreurSorties sorties;
//     fenetre->close();
//     QCOMPARE(sorties.codes(), QList<int>{0});
//
// Where the real end of the process must be seen, run the case in a child
// process instead (ProcessusEnfant).
class EnregistreurSorties
{
public:
    // `aLaSortie`, when given, runs at each end asked, on the asking thread,
    // where the process would have ended.
    explicit EnregistreurSorties(std::function<void(int code)> aLaSortie = {});
    ~EnregistreurSorties();

    EnregistreurSorties(const EnregistreurSorties&) = delete;
    EnregistreurSorties& operator=(const EnregistreurSorties&) = delete;

    QList<int> codes() const;

private:
    mutable QMutex m_verrou;
    QList<int> m_codes;
};
