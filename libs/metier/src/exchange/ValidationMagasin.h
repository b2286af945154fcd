#pragma once

#include "exchange/EmpreinteMagasin.h"
#include "outils/OutilsFichier.h"

#include <QString>

#include <functional>

class QIODevice;

// The one way a store's file is written (a list's store, a mass sending's
// batch, a received letter): aside, synced, renamed over its name and its
// folder synced (validerSauvegarde), and known from then on by what was
// written (EmpreinteMagasin).
class ValidationMagasin
{
public:
    // The file renamed into place, as written: its writer's own from the
    // rename on, whatever the folder's sync said next. When another program
    // replaced it in the instant between, the identity is the one the save
    // had before its rename: it will not match, and the file stays theirs.
    EmpreinteMagasin ecrite;
    // Durable, or NonConfirmee with the system's reason; never NonEcrite,
    // which throws.
    ValidationSauvegarde validation;

    // Writes the file `chemin` as `ecrire` writes onto the device given (it
    // returns false when it could not write it whole). Throws
    // ExceptionsQuorvane `codeOuverture` when the file cannot be made aside,
    // `codeEcriture` when it cannot be written whole or renamed, with the
    // path, `fonction` and the reason: the name then holds what it held.
    // What `ecrire` throws goes through, nothing changed either.
    static ValidationMagasin ecrire(const QString& chemin, const QString& fonction, int codeOuverture,
                                    int codeEcriture, const std::function<bool(QIODevice&)>& ecrire);
};
