#pragma once

// The crash callback that every client program registers with
// enregistrerCallbackSignal at start (through
// DemarrageClient::installerGestionnaireSignaux, which builds the relay to
// the event loop first). It runs inside the signal handler, so it only hands
// the signal to the event loop (RelaisSignaux) and decides what becomes of
// the thread that received it:
// - SIGTERM, SIGINT, SIGHUP (a closed terminal): taken over; the event loop
//   then ends the program through its own quit, with 0 and no question.
//   After a crash they are ignored: the crash's end (1, nothing saved) stands.
// - SIGFPE, SIGILL, SIGSEGV, SIGABRT on another thread: that thread waits
//   for ever; the event loop shows the fatal error and ends with 1. Should
//   the box not be on screen within RelaisSignaux::DELAI_BOITE_CRASH_MS, the
//   process ends with 1 without it.
// - the same on the interface thread: a signal that was sent (raise, kill)
//   returns to the event loop, which shows the error. A real fault would
//   fault again at once, and an abort never returns: the interface thread can
//   run no event loop any more, so the process ends with 1 without a box.
// Without a relay every signal ends the process with 1.
void signalHandler(int signal);

// On the interface thread, from the event loop: the signal as a fatal coded
// error (102, traced), shown by the main window's error display, then the
// end of the process with status 1. It never returns.
[[noreturn]] void afficherErreurSignal(int signal);
