#pragma once

// Whatever ends a test (its return, a crash, QtTest's function time-out,
// CTest's time-out, SIGKILL), the processes it started end with it: their
// children and the daemons among them too.
//
// Linked into every test program (quorvane_add_test), it starts the warden
// (gardien-enfants) before the test's main: a process of its own, out of the
// test's tree, that waits for the test to end and then kills every process
// that carries the test's mark. The mark is a word of QUORVANE_GARDIEN in the
// environment, which every process the test starts inherits, through any
// number of scripts and forks: a child started with an environment of its
// own must keep that variable. A test started by a test adds its own mark
// after its parent's, so that both wardens know its children.
class GardienEnfants
{
public:
    static constexpr const char* VARIABLE = "QUORVANE_GARDIEN";

    // Starts the warden and marks the environment; called once, before main.
    // A test that cannot have its warden ends at once with a message: it
    // could leave its children running.
    static void demarrer();
    // This process's own mark.
    static const char* marque();
};
