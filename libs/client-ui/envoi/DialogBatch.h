#pragma once

#include "ui_DialogBatch.h"

#include <QDialog>

#include <memory>

class Batch;
class ExceptionsQuorvane;
class QCloseEvent;
class QThread;

// The mass-sending monitor "Module d'envoi massif": follows one batch (owned:
// replacing it or destroying the dialog deletes it), shows its progress, its
// counter and the recipient being sent, and starts, suspends or resumes it.
//
// rafraichir holds the interface thread in a polling loop (every 50 ms, events
// processed meanwhile) while the batch runs; clicks and the close request are
// handled inside that loop. A failed batch is suspended and its error shown;
// it is resumed on its own, at most once, only when it failed for want of a
// strong authentication that its service level needs (30, 35, 40) and the
// session's has lapsed: a simple or priority batch would fail the same way
// again and again.
//
// "Suspendre" and "Fermer" never wait for the letter in flight: the batch is
// suspended on a worker, the button stays disabled meanwhile, and the summary
// and the refresh come when the batch has stopped. "Fermer" on a running
// batch asks first and suspends only on "Yes". A batch let go while it is
// being suspended is cut, like any batch let go.
class DialogBatch : public QDialog
{
    Q_OBJECT

public:
    // Keeps the batch (may be null).
    DialogBatch(Batch* batch, QWidget* parent = nullptr);
    ~DialogBatch() override;

    // After every login.
    void initialiser();
    // The batch already held: nothing. Otherwise the former one is deleted,
    // the new one kept, and the dialog refreshed.
    void setBatch(Batch* batch);
    Batch* getBatch() const { return m_batch; }

    Ui::dialogBatchClass getUi() const { return ui; }

public Q_SLOTS:
    void rafraichir();
    void onPushButtonDemarrer();

protected:
    void closeEvent(QCloseEvent* evenement) override;

private:
    // The body of onPushButtonDemarrer; the error handling is the slot's.
    void demarrer();
    // A failed batch: suspended, then its error shown or, once, resumed.
    void traiterEchec();
    void afficherErreurEnvoi(ExceptionsQuorvane* exception);
    // Above the recipient once the batch stops: the letters it will not send
    // again because they may have been deposited.
    void afficherIssuesInconnues();
    // Starts the suspension of the batch on a worker (nothing when one runs).
    void suspendreSansAttendre();
    // On the interface thread once the worker has ended.
    void finirSuspension();
    // Before the batch goes: a suspension under way is cut and waited for.
    void abandonnerSuspension();

    Ui::dialogBatchClass ui;
    Batch* m_batch;
    // The worker suspending m_batch, while it runs, and what it reported;
    // the number tells a finished worker's late report from the current one.
    std::unique_ptr<QThread> m_suspension;
    std::unique_ptr<ExceptionsQuorvane> m_rapportSuspension;
    quint64 m_numeroSuspension = 0;
    // The one resumption of a failed batch on its own has been tried since
    // the user last acted.
    bool m_repriseAutomatiqueFaite = false;
};
