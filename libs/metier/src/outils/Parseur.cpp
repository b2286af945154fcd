/*
 * Parseur::atoi reads base-10 text as an int; on failure, empty or out-of-range text included, it
 * throws a pointer to a new ExceptionsQuorvane.
 */
#include "outils/Parseur.h"

#include "outils/ExceptionsQuorvane.h"

#include <QStringList>

int Parseur::atoi(const QString& texte)
{
    bool ok = false;
    const int valeur = texte.toInt(&ok, 10);
    if (!ok) {
        const QStringList parametres{QStringLiteral("Parseur::atoi"),
                                     QStringLiteral("Erreur de conversion d'une chaine en entier"), texte};
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_CONVERSION_CHAINE_ENTIER, &parametres);
    }
    return valeur;
}
