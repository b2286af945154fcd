#pragma once

#include "PanneOperateur.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// One frame of the operator protocol as the test operator reads and writes it.
//
// This is a second, independent implementation of the frame layout (the client
// has its own): header words in little-endian order, the size -1 for "no
// payload", then the SHA-512 of the payload and the payload itself. Tests use it
// as the reference the client's bytes are checked against.
//
//   offset 0   int32 LE  exchange type
//   offset 4   int32 LE  payload size, -1 when there is no payload
//   offset 8   64 bytes  SHA-512 of the payload (only when size >= 0)
//   offset 72  size      payload
class TrameOperateur
{
public:
    static constexpr int TAILLE_HASH = 64;

    TrameOperateur() = default;
    explicit TrameOperateur(qint32 type);
    TrameOperateur(qint32 type, const QByteArray& charge);

    qint32 type = 0;
    std::optional<QByteArray> charge;  // absent: the frame carries no payload

    static QByteArray hacher(const QByteArray& donnees);

    // The bytes that go on the wire for this frame, altered by a fault. A present
    // but empty payload goes as an absent one: no peer of the system sends size 0
    // except on purpose (PanneOperateur::TailleZero).
    QByteArray octets(PanneOperateur panne = PanneOperateur::Aucune) const;

    // Reads one whole frame. lireExactement(tampon, n) must fill n bytes or
    // return false (end of stream, time-out, error).
    struct Lecture
    {
        bool ok = false;
        QString erreur;          // why the frame could not be read
        QByteArray hashRecu;     // digest as sent, empty without payload
        bool hashValide = false; // digest matches the payload (true without payload)
        QByteArray octetsBruts;  // every byte read for this frame; only the
                                 // header words and digest unless asked whole
    };
    // With avecCharge false, octetsBruts leaves the payload out (it is in
    // trame.charge): a large frame is then not held twice.
    static Lecture lire(const std::function<bool(char*, int)>& lireExactement, TrameOperateur& trame,
                        qint64 tailleMax, bool octetsBrutsAvecCharge = true);
};
