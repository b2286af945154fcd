#pragma once

#include <QString>
#include <QStringList>

// Zomek's argument names a file (a PDF, an automation file, or a claims batch
// after its prefix and separator), relative to the folder the user started
// from. The first Zomek reads it from another folder (its program's, where
// it works), so whoever hands it over makes it absolute first.
namespace ArgumentsZomek
{
// The argument with a relative path made absolute against `dossier`. A
// claims-batch reference keeps its prefix and separator; an empty argument,
// or a bare prefix without a path, stays as it is.
QString rendreAbsolu(const QString& argument, const QString& dossier);

// The program's arguments (the program's name first) with every path made
// absolute; the name and the proxifier's final marker stay as they are.
QStringList rendreAbsolus(const QStringList& arguments, const QString& dossier);
} // namespace ArgumentsZomek
