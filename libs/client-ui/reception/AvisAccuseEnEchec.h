#pragma once

#include "exchange/Operation.h"

#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

// What the user is told when signatures or refusals of registered letters
// failed: which letters, whether the operator may have recorded the act
// (its answer lost) or surely did not, and what leads on. The letters stay
// listed, to sign; a pickup hands each out in the state the act gave it
// when the operator recorded it.
class AvisAccuseEnEchec
{
public:
    struct Textes
    {
        QString titre;
        QString texte;
        QString texteInformatif;
    };

    // The words for the letters `numeros` whose signature (`refus` false) or
    // refusal failed, each surely unrecorded or maybe recorded as
    // `peutEtreEnregistres` tells (same length as `numeros`).
    static Textes textes(bool refus, const QList<qint64>& numeros, const QList<bool>& peutEtreEnregistres);

    // Shows, in one box, those of `operations` (signed, or refused when
    // `refus`) whose act failed; nothing when none did. True when a box
    // was asked for.
    static bool afficher(QWidget* parent, bool refus, const QList<QPointer<Operation>>& operations);
};
