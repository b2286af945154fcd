#pragma once

#include <QString>

// Last-resort handling of the signals of a crash or an outside stop (SIGFPE,
// SIGILL, SIGSEGV, SIGABRT, SIGINT, SIGTERM, and this platform's SIGHUP unless
// the process was started with it ignored). The handler prints
//     "Signal recu: <number> - <description>"
// on the standard error, calls the program's registered callback, then lets
// the signal take its default course so the process ends as it would have,
// unless the callback took the signal over (signalPrisEnCharge).
//
// Everything the handler and a callback do must be async-signal-safe: no
// allocation, no lock, no stdio, no Qt.

using CallbackSignal = void (*)(int);

// Installs gestionnaireSignal for those signals. Idempotent.
void installerGestionnaireSignaux();

// Installs the handler, then makes `callback` the one called on a signal
// (replacing any earlier one; null removes it).
void enregistrerCallbackSignal(CallbackSignal callback);

// The installed handler.
void gestionnaireSignal(int signal);

// Called by a callback that handed the signal on to the program's event loop
// (a stop to quit cleanly, a crash to show): once the callback returns, the
// handler returns too instead of ending the process by the signal's default
// action. Only the calling thread's current signal is concerned.
void signalPrisEnCharge();

// Description of a signal, by this platform's signal numbers;
// "signal non repertoriee." for any other number.
QString signalToString(int signal);
