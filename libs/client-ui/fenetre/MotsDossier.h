#pragma once

#include <QString>

class DossierEtabli;
class ExceptionsQuorvane;
class QWidget;

// The user's words for a folder a program writes into (or reads its letters
// from) that it can no longer reach, for the boxes that tell an act left
// undone: the folder's name and kind, why as far as the program can tell,
// and what brings it back. Each box adds what waits and where (at the
// operator, on the disk, in the list), which only its route knows; none of
// them sends the user to the support, the cause being known.
namespace MotsDossier
{
enum class Cause {
    // Gone, and the program cannot tell how (a share, a folder seen by its
    // path only).
    Inconnue,
    // Its disk or share unmounted: plugged in again, it is back.
    DisqueParti,
    // Removed, renamed or moved by the user, its disk still there.
    Retire,
};

// Of a folder taken as DossierEtabli, as it stands now.
Cause cause(const DossierEtabli& dossier);

// "le dossier /x n'est plus accessible (le disque ou le partage qui le porte
// n'est plus branché)": DossierEtabli::texteInaccessible with why; the
// route's sentence says what the folder is to the user.
QString inaccessible(const QString& chemin, Cause cause = Cause::Inconnue);

// What brings it back, as a sentence's start: "Rebranchez le disque ou
// reconnectez le partage qui le porte", or for a folder removed, "Si vous
// l'avez renommé ou déplacé, remettez-le à sa place".
QString remede(Cause cause = Cause::Inconnue);

// Of an extraction into `destination` that failed (`erreur`), the folder
// within it that refused the write (the letter's folder, or the nearest one
// above it that stands): the folder to name and probe for why
// (raisonEcritureImpossible). Empty when the error is no write into
// `destination` (a letter that could not be read, a record refused).
QString dossierRefusant(const ExceptionsQuorvane& erreur, const QString& destination);

// A warning box of plain text (the folders' names are the user's), with Ok,
// unless the program is being stopped.
void avertir(QWidget* parent, const QString& titre, const QString& texte);
} // namespace MotsDossier
