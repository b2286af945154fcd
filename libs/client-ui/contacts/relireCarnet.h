#pragma once

// Called before this program uses the address book (the book shown or
// exported, a recipient chosen from it in the compose wizard, an import into
// it, Zomek's association of letters to contacts): what another program of
// the user saved to the book since is merged in first (Session::relireContacts),
// so that a letter takes the address the user last gave, in either program.
// One look at the store's file when nothing changed. With contact files
// loaded at start, each program rebuilds its book from them and neither
// keeps it while it runs (enregistrerApresAction): there is nothing to read.
// What the merge tells (a contact corrected in both programs and kept twice,
// a store that cannot be read) goes to the main window's display. Nothing is
// thrown. Interface thread only.
void relireCarnet() noexcept;
