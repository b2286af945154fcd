#pragma once

#include "ClesAutomatisation.h"

#include <QString>
#include <QStringList>

// Builds the parameter map of one automation run from its arguments
// ("key=value") and the input XML files that "xml_entree" names.
//
// Order of a key's values in the map, which every single read depends on:
// the command line's, last argument first, then the files', last file first
// and within a file its last occurrence first. So the last argument wins,
// then the last file that holds the key.
//
// The paths an input file gives (ClesAutomatisation::CLES_CHEMINS) are taken
// relative to that file's folder and must stay inside it; the map holds them
// resolved (absolute). Arguments are the caller's and are kept as given.
class ArgumentLigneCommande
{
public:
    ArgumentLigneCommande() = delete;

    // The map of one run, owned by the caller. The errors of the steps
    // (803, and 300, 301, 311, 804 of an input file) pass through.
    static CarteParametres* creerArguments(const QStringList& arguments);
    // One pair per argument holding "=": the key before the first "=",
    // trimmed and in lower case, the value after it as it is. An argument
    // without "=" is skipped; one starting with "=" throws 803.
    static void analyserLigneCommande(CarteParametres& carte, const QStringList& arguments);
    // Adds the pairs of one input file in front of the map's values. A path
    // leading outside the file's folder throws 804 and adds nothing.
    static void ajouterFichierXml(CarteParametres& carte, const QString& chemin);
};
