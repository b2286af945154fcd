#pragma once

class QWidget;

// Called at the very end of an action that changed the session's
// preparations or contacts (Session::MAGASIN_*, or'ed): those stores are
// written at once (Session::enregistrerApresAction), so that a kill loses
// at most the action under way. The file work runs on a worker behind the
// stoppable box "Opération en cours" over `parent`'s window, the event loop
// turning and the lists held meanwhile; a stop leaves the changes to the next
// save or the quit. Errors are shown by the main window's display, as the
// quit's are: nothing is thrown. Afterwards the main window tells
// (Trel::actionEnregistree) whoever let work wait for the save's end.
// Interface thread only; the caller holds nothing the box's loop could free.
void enregistrerApresAction(int magasins, QWidget* parent = nullptr) noexcept;
