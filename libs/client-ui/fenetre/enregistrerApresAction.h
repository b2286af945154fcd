#pragma once

// Called at the very end of an action that changed the session's
// preparations or contacts (Session::MAGASIN_*, or'ed): those stores are
// saved behind the action (Session::enregistrerApresAction), so that a kill
// loses at most the action under way. It returns at once: the window is free
// as soon as the action's rows have changed, and the save runs on the
// session's worker, one at a time, what is asked meanwhile merged into the
// next. Its failure is shown by the main window's display when it ends, as
// the quit's is (Trel installs that with the session), and the main window
// tells each end (Trel::actionEnregistree). Nothing is thrown. Interface
// thread only.
void enregistrerApresAction(int magasins) noexcept;
