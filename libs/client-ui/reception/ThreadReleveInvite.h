#pragma once

#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>

class ExceptionsQuorvane;
class Interruption;
class Profil;
class SuiviOperation;

// A guest's pickup of one letter: sends the number and the identity through
// the session, then waits for the pickup operations it started. Built without
// parent by the guest pickup dialog (interface-thread affinity); the dialog
// reads the result after `finished` and touches the identity and the sender
// information only while no run is under way.
class ThreadReleveInvite : public QThread
{
    Q_OBJECT

public:
    // ARRETE: the user stopped the run before any pickup was started.
    enum Resultat { NON_LANCE = 0, RELEVE = 1, REFUSE = 2, ECHEC = 3, ARRETE = 4 };

    ThreadReleveInvite();
    ~ThreadReleveInvite() override;

    // Not owned: they must outlive the run. Resets the result and frees the
    // previous run's exception.
    void initialiser(quint64 numero, Profil* profil, QString* informations);

    int getResultat() const { return m_resultat; }
    // Owned by the thread until the next initialiser.
    ExceptionsQuorvane* getException() const { return m_exception.get(); }
    // 0 once the operator said it does not know the number.
    quint64 getNumero() const { return m_numero; }

    // "Arrêter" (interface thread): cuts at once what the run waits for on the
    // operator's channels, and the pickups it waits for.
    void arreter();

protected:
    void run() override;

private:
    Profil* m_profil = nullptr;
    QString* m_informations = nullptr;
    quint64 m_numero = 0;
    std::unique_ptr<ExceptionsQuorvane> m_exception;
    std::atomic<int> m_resultat{NON_LANCE};
    const std::shared_ptr<Interruption> m_interruption;
    // The pickups the run started, held as the session started them, never
    // through their rows: the user may delete a row and free its operation
    // while the run waits for it.
    QMutex m_verrouSuivis;
    QList<std::shared_ptr<SuiviOperation>> m_suivis;
};
