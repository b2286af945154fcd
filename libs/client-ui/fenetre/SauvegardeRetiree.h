#pragma once

#include <QString>

class QWidget;
class Session;

// The save folder the user removed, renamed or moved, its disk still there:
// the session's letters and address book wait in its memory, and no save or
// open makes the folder again on its own (it may have been moved on
// purpose). The boxes that tell it offer the two ways out, which act at the
// user's word: make it again where it was, or choose another folder (the
// preferences: the renamed one, say), where the session's stores are then
// written.
class SauvegardeRetiree
{
public:
    static const QString CREER;
    static const QString CHOISIR;
    static const QString PLUS_TARD;

    // Whether the session's save folder is gone by the user's act.
    static bool estRetiree(const Session& session);
    // The words that say what to do, for a box's text: `plusTard` what
    // "Plus tard" leaves as it is.
    static QString remede(const QString& plusTard);
    // The box, `texte` then its three buttons ("Plus tard" the default and
    // the escape), unless the program is being stopped; then does what the
    // button pressed asks.
    static void proposer(const QString& titre, const QString& texte, const QString& details = QString());
    // `dossier` (made when missing) takes the session's stores, at the
    // user's word: the setting names it from now on, and the stores are
    // written there behind the action. False, told, when it could not be.
    static bool reprendre(Session& session, const QString& dossier, QWidget* parent);
};
