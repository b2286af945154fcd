#pragma once

#include <QList>
#include <QString>

class Operation;

// The HTML summary of the mail-merge window's preparations, before sending
// (quand = -100: those not started and those that failed) or after it
// (quand = -98: those that succeeded); empty when there is nothing to tell.
// Null entries are skipped. It reads the list only.
QString resumePreparations(const QList<Operation*>& preparations, int quand);
