#pragma once

// The crash callback that every client program registers with
// enregistrerCallbackSignal at start: the signal becomes a fatal coded error
// (traced), shown by the main window's error display, and the process ends
// with status 1. It never returns.
[[noreturn]] void signalHandler(int signal);
