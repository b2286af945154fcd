#pragma once

#include <QString>

class Parseur
{
public:
    // Base-10 value of the text (surrounding white space and a sign allowed);
    // anything else, or a value beyond 32 bits, throws ExceptionsQuorvane 806.
    static int atoi(const QString& texte);
};
