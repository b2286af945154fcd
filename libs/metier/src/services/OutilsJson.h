#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Reading the notarial service's answers by key path. A key path such as
// "adresse_commune_nom" is split at every underscore (empty parts count): the
// last part is the key, the parts before it the object keys to follow, and an
// array met on the way is searched element by element. A key that holds an
// underscore itself ("access_token") is read with the forms taking an explicit
// path. None of them fails: bad JSON, a missing key or a wrong type give empty
// results. Values come back as text: a string as is, an integer in decimal, any
// other number in its shortest form, a boolean as "true" or "false", and a JSON
// null as the empty text.

QString valeurJson(const QString& json, const QString& cheminCle);
QStringList valeursJson(const QString& json, const QString& cheminCle);
QString valeurJsonChemin(const QString& json, const QStringList& chemin, const QString& cle);
QStringList valeursJsonChemin(const QString& json, const QStringList& chemin, const QString& cle);

// The recursive workers; `chemin` is the path still to follow.
QStringList valeursJsonObjet(const QJsonObject& objet, const QStringList& chemin, const QString& cle);
QStringList valeursJsonListe(const QJsonArray& liste, const QStringList& chemin, const QString& cle);
