#pragma once

#include <QString>
#include <QStringList>

class Session;

// The contacts a merge of the address book kept twice (CONTACTS_EN_DOUBLE),
// noted in the save folder, where every program of the user looks, until a
// screen has told the user: a merge made by a quit, a stop, a save no
// screen followed or another program is told at the next login, once.
// One line per name, percent-encoded, appended (two programs may note at
// once); only in a regular file, on the disk with its name before the save
// that merged counts as done.
class NoteContactsEnDouble
{
public:
    static const QString NOM;

    static void noter(const QString& dossier, const QStringList& noms);
    // The names noted in `dossier`, each once, in the order noted; none when
    // the note is absent or cannot be read (traced).
    static QStringList lire(const QString& dossier);
    // Those names told: their lines go; the note goes with its last line.
    static void oublier(const QString& dossier, const QStringList& noms);
    // The same in a session's save folder, where it is now (another
    // program's move of the folder followed first): for the login's screen
    // to tell, and the screen that told them to forget.
    static QStringList lire(Session& session);
    static void oublier(Session& session, const QStringList& noms);
};
