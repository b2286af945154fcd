#pragma once

#include "exchange/NonConfirmes.h"

#include <QString>

// What a move of the save folder (Session::deplacerSauvegarde) did, for the
// words that tell it: where the user's data is once it is over, and why it
// is there.
struct IssueDeplacement
{
    enum Etat {
        // The new folder is the one in use.
        Deplace,
        // Stopped by the user, undone whole.
        Arrete,
        // Could not be made, or undone whole: the folder in use is the old one.
        Echoue
    };
    Etat etat = Echoue;
    // The folder in use once the move is over, which holds the data.
    QString dossier;
    // Echoue: why, in the user's words, naming the folder concerned ("le
    // disque du dossier … est plein", "le dossier … n'accepte pas
    // l'écriture", "le disque n'a pas confirmé …", or the system's words).
    QString raison;
    // Deplace: the old folder, left whole beside the new one because what
    // the move wrote last was not confirmed by the disk (a folder's sync
    // refused), with what was not confirmed in the user's words; empty when
    // the move went through whole.
    QString ancienGarde;
    QString nonConfirme;
    // Files written (in the folder that holds the data) that the disk did
    // not confirm: told by Session::avisNonConfirmes.
    NonConfirmes nonConfirmes;

    explicit operator bool() const { return etat == Deplace; }
};
