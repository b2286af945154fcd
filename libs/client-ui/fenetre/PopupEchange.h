#pragma once

#include "ui_PopupEchange.h"

#include <QDialog>

#include <functional>
#include <memory>

class Interruption;

// An exchange with the operator that a screen needs before it goes on (a
// strong authentication, the account's rights, a spoken code, the checks
// before a mass sending resumes): the interface thread never waits on the
// network, so the exchange runs on a worker of its own under a stop token,
// while this modal box ("Opération en cours", a busy bar, "Arrêter") stands
// over the window and the event loop keeps turning. "Arrêter", Escape or the
// program's stop cut the exchange at once.
//
//     if (!PopupEchange::executer(this, [&] { session->verifierDroits(); }))
//         return; // stopped
//
// Interface thread only. The box runs a local event loop: the caller holds
// nothing that another route may free meanwhile, or checks it afterwards.
class PopupEchange : public QDialog
{
    Q_OBJECT

public:
    // True once `etape` has run to its end; false when it was stopped by the
    // box or the program's stop, what it threw then being only traced (a cut
    // exchange is no error to show).
    // Whatever else it throws (ExceptionsQuorvane*, as the session does)
    // reaches the caller on the interface thread; anything that is not a
    // coded exception comes as a critical error (101) naming `lieu`.
    // With `delaiBoiteMs`, the box shows only once the step has run that
    // long (a commit of a few milliseconds does not flash it); meanwhile the
    // event loop turns as under the box, the user's input kept for after.
    static bool executer(QWidget* parent, const std::function<void()>& etape, const char* lieu,
                         int delaiBoiteMs = 0);
    // The program stops: every exchange under way is cut, and each has ended
    // when this returns (within a second: the cut is at once).
    static void interrompreTout();

    Ui::PopupEchangeClass getUi() const { return ui; }

public Q_SLOTS:
    // "Arrêter": the stop's text until the exchange has ended.
    void arreter();
    // Escape and the window's close stop the exchange, never hide the box.
    void reject() override;

private:
    PopupEchange(QWidget* parent, std::shared_ptr<Interruption> interruption);
    // Centred on the window of `parent`, inside that window's screen.
    void centrerSur(const QWidget* parent);

    Ui::PopupEchangeClass ui;
    std::shared_ptr<Interruption> m_interruption;
};
