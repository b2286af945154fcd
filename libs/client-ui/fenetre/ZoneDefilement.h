#pragma once

#include <QScrollArea>

// The scroll area that the forms put around a page or a dialog's body taller
// or wider than a small screen allows (promoted from QScrollArea in Designer).
// It asks for its content's whole minimum size, so that the window opens
// without scroll bars where the screen has room for it, and it lets the
// window shrink below that size (down to its scroll bars) where the screen
// has not: every control stays within reach.
class ZoneDefilement : public QScrollArea
{
    Q_OBJECT

public:
    explicit ZoneDefilement(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;
};
