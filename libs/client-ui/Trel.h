#pragma once

#include <QMainWindow>

class ExceptionsQuorvane;

// The main client window singleton and its central error display.
//
// Only the error display is here so far: the window's session, tabs, tray
// icon and dialogs come with the client window itself, which replaces this
// class as a whole.
class Trel : public QMainWindow
{
    Q_OBJECT

public:
    // The singleton, constructed on first use (on the interface thread).
    static Trel* getInstance();

    // Shows the exception (null allowed) in a modal box. On the interface thread
    // it returns once the box is closed; from another thread the display is
    // queued and it returns at once. The exception is not deleted.
    static void afficherException(ExceptionsQuorvane* exception);

    ~Trel() override;

Q_SIGNALS:
    void signalAfficherException(ExceptionsQuorvane* exception);

public Q_SLOTS:
    void on_AfficherException(ExceptionsQuorvane* exception);

protected:
    explicit Trel(QWidget* parent = nullptr);
};
