#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

class QDomElement;

// What the update classes share: the variable table, the element attributes
// after substitution, the date form of the marks, the digest of a file, and
// files put in place by renaming (three programs share these folders without
// any lock, so a reader never sees half a file).

// Variable name ("%maj%", lower case) to value, applied in the order of the names.
using VariablesMiseAJour = QMap<QString, QString>;

// Every occurrence of every variable name, ignoring case, replaced by its value.
QString substituerVariables(QString texte, const VariablesMiseAJour* variables);

// Every attribute of the element, each value substituted.
QMap<QString, QString> lireAttributsSubstitues(const QDomElement& element, const VariablesMiseAJour* variables);

// The form of "telecharge", "faite" and "NePlusProposer": local time to the
// second, without zone.
QString texteDateMiseAJour(const QDateTime& date);
QDateTime lireDateMiseAJour(const QString& texte);

// Lower-case hexadecimal SHA-512 of the whole file; empty when it cannot be
// read (the error is traced and freed).
QString empreinteFichier(const QString& chemin);

// A new unused file name beside `cible`, created empty so that no other
// process takes it; empty when the folder cannot be written.
QString creerFichierVoisin(const QString& cible);

// Puts `source` in place of `cible` in one step, replacing the file there; the
// old `cible` stays whole until then. On failure `source` is left as it was
// and `erreur` says why.
bool remplacerFichier(const QString& source, const QString& cible, QString* erreur = nullptr);

// Copies `source` beside `cible`, then renames the copy over it: on failure
// `cible` is left as it was.
bool copierFichierEnPlace(const QString& source, const QString& cible, QString* erreur = nullptr);

// Both name the same existing file (links and ".." resolved).
bool memeFichier(const QString& a, const QString& b);
