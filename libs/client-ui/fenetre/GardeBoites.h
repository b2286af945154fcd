#pragma once

#include <QObject>
#include <QString>

// Once the program is being stopped (Interruption::processusArrete: a signal,
// or its quit without question), no box opens: a box waits for a click that
// nobody will give, and the process would stay up behind it. What the box
// would have said goes to the trace instead.
//
// The shared box helpers ask retenir() before they build anything; every
// other dialog is caught as it is shown (installer): kept off the screen and
// answered at once from the event loop it runs, as Escape would (the escape
// button of a message box, else a refusal), so that whoever asked reads "no".
class GardeBoites : public QObject
{
    Q_OBJECT

public:
    // Once, on the interface thread, after the application object; later
    // calls do nothing.
    static void installer();
    // True when the program is being stopped: the box is not to be opened,
    // and its title and text are in the trace.
    static bool retenir(const QString& titre, const QString& texte);

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;

private:
    using QObject::QObject;
};
