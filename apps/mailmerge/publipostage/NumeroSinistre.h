#pragma once

#include <QString>

class MetaDonnees;

// The claim number that an insurer prints on each letter of a batch, put into
// the letter's title. The subscriber setting "Metadonnees/PelkNumeroDeSinistre"
// gives "x,y,width,height,keyword": the rectangle of the first page (points
// from its top-left corner) and the word that precedes the number there.
class NumeroSinistre
{
public:
    NumeroSinistre() = delete;

    // Sets the metadata's title of one letter: the first word after the
    // keyword, or titreInitial (the generation's own title) when the keyword is
    // not on the letter, so that a letter never takes an earlier letter's
    // number. A setting without exactly five parts changes nothing. Throws 806
    // for a coordinate that is not an integer, and what opening the letter
    // throws. Reads the setting from the subscriber file (405 when none is open).
    static void extraire(const QString& cheminCourrier, MetaDonnees* meta, const QString& titreInitial);
};
