#pragma once

#include <QString>

// The mail merge's working folder: the generation writes its letters into its
// sub-folder "courriers", the options panel the images it extracts into
// "images".
//
// Without a setting the folder is the user's own, in the cache location,
// private (0700): never a name in a shared folder that another user could make
// first. Whatever folder the setting names, the program empties only the
// sub-folders that it made there itself (each carries a mark), and only of
// their files: what the user keeps there is never deleted.
namespace DossierTravail
{
// The mark that a sub-folder made by the program carries.
extern const QString MARQUE;

// The user's own folder: the cache location followed by "/publipostage".
QString emplacementParDefaut();

// The working folder for the setting's value (empty: the user's own), with
// its "courriers" and "images" made when they are missing (0700) and marked as
// the program's when it made them, and only then. Never empty: when the
// user's own folder cannot be made private, a new private folder of a random
// name in the temporary location stands in.
QString preparer(const QString& reglage);

// Whether the program made that folder (it carries the mark and is no link).
bool estAuProgramme(const QString& dossier);

// Deletes the files (and links, not what they name) of a folder that the
// program made; a folder it did not make is left as it is.
void vider(const QString& dossier);
} // namespace DossierTravail
