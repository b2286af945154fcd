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
// could not remove its own (killed) leaves it to the next start, which
// cleans it whether it needs a stand-in or not. When no stand-in can be made
// either, no folder is given: nothing is written anywhere else.
//
// Files are removed by one thread of their own (NettoyeurDossiers), never on
// the caller's: thousands of unlinks may take half a minute. A stop cuts it
// within a second; what it left is still marked as the program's, and the
// next `preparer` hands it to the thread again.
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
// again and none is given (with the reason). The stand-ins of earlier
// sessions, and what an emptying cut by a stop left, are handed to the
// clean-up thread. Without a setting, when neither the user's own folder
// can be made private nor a stand-in made, everything is empty, with the
// reason.
Emplacements preparer(const QString& reglage);

// Hands the stand-in folder of this session, if any, to the clean-up thread
// with what the program wrote in it. Also run when the process ends
// (std::exit included), where the thread gets half a second before it is
// cut; to be called once the session's stores are written (the preparations
// read their letters from there until then).
void terminerSession();

// Whether the program made that folder: it carries the mark, is no link, and
// it and its mark are the user's own.
bool estAuProgramme(const QString& dossier);

// Empties a folder that the program made, at once for its callers: it is
// renamed "<folder>.a-supprimer-<random>" and made again, empty and marked,
// and the clean-up thread removes the files (and links, not what they name)
// of the renamed one, then it (a folder found inside goes back). A folder
// the program did not make is left as it is.
void vider(const QString& dossier);

// Whether a clean-up waits or runs on its thread.
bool nettoyagesEnCours();
} // namespace DossierTravail
