#pragma once

#include "ClesAutomatisation.h"

#include <QString>

// Typed reads of the parameter map (see ArgumentLigneCommande for the order
// of a key's values). A null or empty map reads as absent for every key; an
// absent key gives the default. Only a strict read of a present value that
// does not convert throws.
class ParserConfiguration
{
public:
    ParserConfiguration() = delete;

    // The key's first value as it is.
    static QString valeurParametre(const CarteParametres* carte, const QString& cle,
                                   const QString& defaut = QString());
    // "oui" or "non" in any case, blanks around allowed; anything else is the
    // default, or 808 when strict.
    static bool valeurParametreBool(const CarteParametres* carte, const QString& cle, bool defaut, bool strict);
    // A signed base-10 32-bit number, blanks anywhere ignored ("1 000" is
    // 1000); a blank value is the default, also when strict; anything else
    // that does not convert is the default, or 806 when strict.
    static int valeurParametreInt(const CarteParametres* carte, const QString& cle, int defaut, bool strict);

    // Whether the key has a value; its first value.
    static bool estPresente(const CarteParametres* carte, const QString& cle);
    static QString premiereValeur(const CarteParametres* carte, const QString& cle);
};
