#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Runs a question whose Yes deletes, empties or gives up something for good.
// No is its default button and Escape answers No (Cancel where the box has
// one), so that a Return or an Escape pressed on the way never deletes:
// with no default button set, Qt makes the first button, Yes, the default.
// The box is the caller's, set up with its texts and buttons; the answer is
// the standard button pressed (No or Cancel when the box was closed).
QMessageBox::StandardButton questionSuppression(QMessageBox& question);

// The usual such box: an icon, a title, a text, an informative text, and the
// buttons Yes and No (or those given).
QMessageBox::StandardButton questionSuppression(QWidget* parent, QMessageBox::Icon icone, const QString& titre,
                                                const QString& texte, const QString& informatif = QString(),
                                                QMessageBox::StandardButtons boutons = QMessageBox::Yes
                                                                                      | QMessageBox::No);
