#pragma once

#include <QString>

class QWidget;

// A modal warning question in rich text with two buttons: `accepter` (accept
// role) and `refuser` (reject role, the default and the Escape button).
// True only when `accepter` was pressed; Escape or closing the box gives false.
bool questionAvertissement(QWidget* parent, const QString& titre, const QString& texte, const QString& accepter,
                           const QString& refuser);
