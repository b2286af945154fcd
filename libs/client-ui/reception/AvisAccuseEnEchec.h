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
    // refusal failed, each as `echecs` tells (same length as `numeros`);
    // `dossier` is the pickup folder a letter handed out signed could not be
    // written into.
    static Textes textes(bool refus, const QList<qint64>& numeros, const QList<Operation::EchecAccuse>& echecs,
                         const QString& dossier);

    // Shows, in one box, those of `operations` (signed, or refused when
    // `refus`) whose act failed; nothing when none did. True when a box
    // was asked for.
    static bool afficher(QWidget* parent, bool refus, const QList<QPointer<Operation>>& operations);
};
