#pragma once

#include "ui_Fenetre.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

class ExceptionsQuorvane;
class Operation;

// The pickup assistant's window: a destination folder and one button that
// picks up the subscriber's waiting mail through the hidden client window,
// then extracts every picked-up letter with its attachments into that
// folder, and tells what was written there and which letters were not
// (DialogFinReleve). Built before the login, shown after it; its close is the
// client window's close.
class Fenetre : public QMainWindow
{
    Q_OBJECT

public:
    // `dialogLogin`: each accepted login gives the selector the session's
    // extraction folder again.
    explicit Fenetre(QWidget* dialogLogin);
    ~Fenetre() override;

    Ui::FenetreClass getUi() const { return ui; }

public Q_SLOTS:
    void on_actionLogin();
    void lancerReleve();
    void on_ReleveTerminee(int nbeCourriers, ExceptionsQuorvane* exception);
    void setRepertoireReleve();

protected:
    void closeEvent(QCloseEvent* evenement) override;

private:
    // A failed pickup already named in a closing box.
    bool echecSignale(Operation* operation) const;
    // The destination's disk gone, told in its words: before the pickup
    // (nothing asked of the operator) or after it (`releves`: the letters
    // picked up wait in the list).
    void direDestinationPerdue(const QString& destination, bool releves);
    // `nombre` letters picked up that the destination would not take, the
    // first refused by `dossier` (full, read-only, its disk failing): why,
    // where they wait and what to do.
    void direEcritureRefusee(const QString& dossier, int nombre);
    static qint64 numeroDossier(const Operation& lettre);

    Ui::FenetreClass ui;
    // The failed pickups already named, each held so that a freed one is
    // seen as such (its row is taken out only by a logout).
    QHash<Operation*, QPointer<Operation>> m_echecsSignales;
};
