#pragma once

#include <QByteArray>

class Enveloppe;

// What a received letter is, apart from its number: the digest that tells
// it from another letter an operator hands out under the same number (one
// started anew without what it gave before). It takes what the operator
// hands out the same at every pickup of the letter, and what two letters
// alike deposited apart still differ by:
//   - its nature, service level and parent number;
//   - each of its files' name and size, in order (the letter first);
//   - its proof of origin (the sender's signature over its content) and the
//     operator's deposit proof (a time-stamp of that deposit), byte for byte.
// Not its states, which the operator stamps anew at each hand-out and the
// recipient's acknowledgement adds to, nor the proofs that come with them:
// the letter signed is the letter picked up. Nothing of the contents is
// read: a digest is made for ten thousand letters at a login.
class EmpreinteLettreRecue
{
public:
    EmpreinteLettreRecue() = delete;

    // Never empty; thread-safe for an envelope no other thread changes.
    static QByteArray calculer(const Enveloppe& enveloppe);
};
