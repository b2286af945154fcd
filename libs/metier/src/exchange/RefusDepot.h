#pragma once

#include <QtGlobal>

class Echange;

// Tells the operator's own refusal of a deposit from any other reply that may
// reach the deposit's connection.
//
// The operator refuses a deposit with a 204 whose payload begins with the
// code of its cause (or has none: the deposit's protocol failed). It answers a
// refused signature of a received letter with a 204 as well, carrying a cause
// of that act (the pickup's protocol, a letter not picked up). No field of a
// frame names the request it answers, so a relay that mixes its replies can
// hand that refusal to a deposit the operator took: only the cause tells the
// two apart. Taking it for the deposit's refusal would send the letter again.
class RefusDepot
{
public:
    // True when `reponse` refuses the deposit it answers: a 204 without a
    // payload, or whose first qint32 is a cause a deposit is refused for. A 204
    // with any other code, with a code cut short, or a frame of another type
    // refuses nothing: the operator may hold the letter.
    static bool estRefus(const Echange& reponse);

    // The causes the operator refuses a deposit for: its service, the login and
    // the code, the account and its rights, the letter's proof of origin and
    // its certificate, a prepaid letter, the deposit's protocol, and the
    // operator's own services a deposit goes through (time-stamping, its
    // database, the address services). Not the causes of another act (a
    // pickup, a signature, a registration, the front-end, a voice code), nor
    // the client's own codes, nor a code this release does not know.
    static bool estCauseDeRefus(qint32 code);
};
