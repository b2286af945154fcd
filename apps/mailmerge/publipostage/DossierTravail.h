#pragma once

#include <QString>

// The mail merge's working folder: the generation writes its letters into its
// sub-folder "courriers", the options panel the images it extracts into
// "images".
//
// Without a setting the folder is the user's own, in the cache location,
// private (0700): never a name in a shared folder that another user could make
// first. Whatever folder the setting names, the program writes only into
// sub-folders that it made there itself (each carries a mark and belongs to
// the user running it), and empties only those, and only of their files:
// when the place of "courriers" or "images" holds something else (a folder of
// the user's, a link, a file, a marked folder of another account), a folder
// of the program's own beside it takes its part.
//
// When the user's own folder cannot be used, a private folder of a random
// name in the temporary location stands in for the session. It is marked as
// the program's, and removed at the session's end with what the program
// wrote in it (letters hold recipients' names and addresses); a session that
// could not remove its own (killed) leaves it to the next, which cleans it.
namespace DossierTravail
{
// The mark that a sub-folder made by the program carries.
extern const QString MARQUE;

// Where the working folder's parts are, as `preparer` chose them.
struct Emplacements
{
    QString racine;    // the working folder
    QString courriers; // the generated letters; empty when none could be had
    QString images;    // the images extracted from a PDF; empty when none
    // Why `courriers` (`images`) is empty: a French sentence for the user.
    QString raisonCourriers;
    QString raisonImages;
};

// The user's own folder: the cache location followed by "/publipostage".
QString emplacementParDefaut();

// The working folder for the setting's value (empty: the user's own), with
// its "courriers" and "images": made when they are missing (0700) and marked
// as the program's, or kept when the program made them in an earlier
// session; otherwise the first numbered name beside them that is free or the
// program's ("0courriers", "1courriers", ... as letter folders are numbered),
// and the trace says so. A folder made but that cannot be marked is removed
// again and none is given (with the reason). The root is never empty: when
// the user's own folder cannot be made private, the stand-ins of earlier
// sessions are cleaned and a new one is made (see above).
Emplacements preparer(const QString& reglage);

// Removes the stand-in folder of this session, if any, with what the program
// wrote in it. Also run when the process ends (std::exit included); to be
// called once the session's stores are written (the preparations read their
// letters from there until then).
void terminerSession();

// Whether the program made that folder: it carries the mark, is no link, and
// it and its mark are the user's own.
bool estAuProgramme(const QString& dossier);

// Deletes the files (and links, not what they name) of a folder that the
// program made; a folder it did not make is left as it is.
void vider(const QString& dossier);

// Whether a clean-up still runs on its thread.
bool nettoyagesEnCours();
} // namespace DossierTravail
