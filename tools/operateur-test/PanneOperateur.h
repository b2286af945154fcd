#pragma once

// Faults the test operator can put into a reply, to show how the client copes
// with a peer that breaks the frame contract. Each fault that stops short of a
// whole frame then keeps silent, so that a client reading one field too many
// would wait for its time-out instead of failing at once: the tests can tell
// "refused at this field" from "refused later".
enum class PanneOperateur
{
    Aucune,
    HashFaux,           // whole frame, one byte of the digest flipped
    TypeInconnu,        // only the type word 999, then silence
    TailleInvalide,     // the reply's type and the size -2, then silence
    TailleZero,         // type, size 0 and the digest of nothing, then silence
    CoupureDansCharge,  // header, digest and half of the payload, then the socket is cut
    Silence,            // nothing at all: the client's time-out must end the wait
    Fermeture,          // the socket is cut without any reply
    // The whole reply, then the connection closed at once, as an operator
    // that drops a kept connection after answering (an idle time-out, a
    // restart): with the TLS close alert, or the socket alone. The reply's
    // tail and the close leave together, so the client holds both once it
    // has read the reply.
    FermetureApresReponse,
    CoupureApresReponse
};
