#pragma once

#include <cstddef>
#include <cstdint>

// Entry points of the fuzz targets of the bytes that come from the operator's
// servers or from files the programs read back. Each reads the bytes given as
// the program would and exercises what is done next with the result; a coded
// exception is a normal outcome, anything else (crash, leak, hang, huge
// allocation, a read-back that differs) is a fault. The libFuzzer programs call
// them, and the corpus replay test runs them on every committed input in the
// normal build.

// An envelope stream: a received letter, a stored reception or preparation.
int fuzzerEnveloppe(const uint8_t* octets, size_t taille);
// The mass-sending state file, "batch.dat".
int fuzzerBatch(const uint8_t* octets, size_t taille);
// What an operator server sends down the channel: frames, one after another.
int fuzzerTrame(const uint8_t* octets, size_t taille);
// Reply payloads of the session: subscriber login, list of locations to pick
// up, registration, and a guest's pickup refused for identification.
int fuzzerReponseLogin(const uint8_t* octets, size_t taille);
int fuzzerReponseLocalisations(const uint8_t* octets, size_t taille);
int fuzzerReponseInscription(const uint8_t* octets, size_t taille);
int fuzzerReponseReleveInvite(const uint8_t* octets, size_t taille);

// For the libFuzzer programs, before the first input:
//  - HOME and the XDG folders go to a temporary folder of the process, so that
//    no input can reach the user's settings or credential store (a session
//    reads both when it is made). The current folder stays: the corpus and
//    artifact paths given to libFuzzer are relative to it;
//  - the crash-signal handler that the first coded exception installs is
//    installed now and the handlers in place before it are put back, so that
//    the sanitizers and libFuzzer still report a crash and keep its input.
void preparerProcessusFuzz();
