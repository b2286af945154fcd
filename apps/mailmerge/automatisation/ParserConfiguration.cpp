/*
 * Reads a key's first value from the parameter map and converts it to text, a boolean or an int.
 * estPresente and premiereValeur are the two primitives every other read goes through, so a null
 * map behaves like an empty one. The converters clean blanks first, then the strict flag decides
 * between the default and a thrown exception.
 */
#include "ParserConfiguration.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QRegularExpression>

bool ParserConfiguration::estPresente(const CarteParametres* carte, const QString& cle)
{
    return carte != nullptr && carte->contains(cle);
}

QString ParserConfiguration::premiereValeur(const CarteParametres* carte, const QString& cle)
{
    // value() gives the key's first value; an absent key gives a null text.
    return carte != nullptr ? carte->value(cle) : QString();
}

QString ParserConfiguration::valeurParametre(const CarteParametres* carte, const QString& cle, const QString& defaut)
{
    return estPresente(carte, cle) ? premiereValeur(carte, cle) : defaut;
}

bool ParserConfiguration::valeurParametreBool(const CarteParametres* carte, const QString& cle, bool defaut,
                                              bool strict)
{
    if (!estPresente(carte, cle))
        return defaut;
    const QString brute = premiereValeur(carte, cle);
    // simplified() drops blanks around and collapses inner runs, so " OUI " passes but "o ui" does
    // not.
    const QString valeur = brute.simplified();
    if (valeur.compare(QLatin1String("oui"), Qt::CaseInsensitive) == 0)
        return true;
    if (valeur.compare(QLatin1String("non"), Qt::CaseInsensitive) == 0)
        return false;
    if (!strict)
        return defaut;
    throw new ExceptionsQuorvane(CodeErreur::CLIENT_CONVERSION_CHAINE_BOOLEEN,
                                 QStringList{QStringLiteral("ParserConfiguration::valeurParametreBool"),
                                             QStringLiteral("Echec conversion string-->bool (oui ou non attendu)."),
                                             QStringLiteral("Paramètre: ") + cle,
                                             QStringLiteral("Chaîne inconvertible: \"") + brute + QLatin1Char('"')});
}

int ParserConfiguration::valeurParametreInt(const CarteParametres* carte, const QString& cle, int defaut, bool strict)
{
    if (!estPresente(carte, cle))
        return defaut;
    const QString brute = premiereValeur(carte, cle);
    const QString valeur = supprimerEspaces(brute.simplified());
    if (valeur.isEmpty())
        return defaut;
    // The pattern lets through only an optional sign and digits; toInt still leaves ok false
    // beyond 32 bits, e.g. "3000000000", which then falls to the default or the exception.
    static const QRegularExpression entier(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const int nombre = entier.match(valeur).hasMatch() ? valeur.toInt(&ok, 10) : 0;
    if (ok)
        return nombre;
    if (!strict)
        return defaut;
    throw new ExceptionsQuorvane(CodeErreur::CLIENT_CONVERSION_CHAINE_ENTIER,
                                 QStringList{QStringLiteral("ParserConfiguration::valeurParametreInt"),
                                             QStringLiteral("Echec conversion string-->int."),
                                             QStringLiteral("Paramètre: ") + cle,
                                             QStringLiteral("Chaîne inconvertible: \"") + brute + QLatin1Char('"')});
}
