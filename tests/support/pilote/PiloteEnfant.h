#pragma once

#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class QWidget;

// Drives a real client program that a test starts in a child process: built
// as a library of its own (libpilote-enfant.so) that the test preloads into
// the child (LD_PRELOAD), so that the program runs unchanged. From the
// application object's first event on, it watches the program's top-level
// windows (offscreen, or on an X display under a window manager):
//
//   QUORVANE_PILOTE_JOURNAL  a file that gets one line per window shown:
//       fenetre TAB class TAB object name TAB title TAB text (message boxes)
//               TAB its visible buttons' texts, without "&", joined by "|"
//   QUORVANE_PILOTE_SCRIPT   a file of user actions, one per line, TAB separated,
//       each played once its window (object name, class name or title) is visible:
//       <window> TAB saisir TAB <field> TAB <text>   typed key by key
//       <window> TAB appuyer TAB <button or menu action: text without "&", or object name>
//                              [TAB <object name of the widget holding it>, where
//                              several widgets of the window hold one so named]
//       <window> TAB accepter   the dialog's own accept (a file dialog checks
//                              the name typed, as its Open or Choose button)
//       <window> TAB fermer
//       <window> TAB raccourci TAB <key sequence, e.g. Ctrl+R>   pressed in the
//                              window, through the application's shortcuts
//       <window> TAB tout-selectionner TAB <list or table, object name>   the
//                              view takes the focus and selects every row, as
//                              Ctrl+A does there
//       <window> TAB geometrie writes "geometrie TAB <object name> TAB <native
//                              window id> TAB <frame> TAB <inside> TAB <cut>":
//                              its rectangles as Qt knows them (x,y,w,h) and
//                              the visible widgets reaching outside it
//       <window> TAB deplacer-hors-ecran TAB <pixels>   once the window manager
//                              has framed the window, asks it, as a pager
//                              would (_NET_MOVERESIZE_WINDOW), to move the
//                              window down until its frame passes the
//                              screen's bottom by <pixels>; then writes
//                              "deplacee TAB <object name>" (on a desktop only)
//       <window> TAB capture TAB <name>   a picture of the whole screen (frames
//                              included on a desktop), <name>.png in the
//                              folder QUORVANE_CAPTURES names, when it is set
//       <window> TAB boutons-standard   writes "boutons-standard TAB <texts>": the
//                              buttons OK, Cancel, Yes and No of a message box
//                              built there, in the program's language
//       attendre TAB <file>    the actions after it wait until the file
//                              exists (the test creates it once it has seen
//                              what it waits for)
//
// The addresses the program opens on the desktop (folders, web pages, mail)
// are only written to the journal, "url TAB <address>", never opened. With
// QUORVANE_PILOTE_SANS_NAVIGATEUR set, the desktop has no file browser: a
// folder's address is not taken and fails to open.
//
// A modal message box that the next action does not name is answered with
// Escape once recorded, so the program never waits for nobody.
class PiloteEnfant : public QObject
{
    Q_OBJECT

public:
    PiloteEnfant(const QString& journal, const QString& script);
    ~PiloteEnfant() override;

public Q_SLOTS:
    void ouvrirUrl(const QUrl& url);

private:
    struct Action
    {
        QString fenetre;
        QString verbe;
        QStringList arguments;
    };

    void surveiller();
    void noter(QWidget* fenetre);
    static QString boutons(QWidget* fenetre);
    void noterGeometrie(QWidget* fenetre);
    void jouer(QWidget* fenetre, const Action& action);
    void deplacerHorsEcran(QWidget* fenetre, int depassement);
    static bool correspond(QWidget* fenetre, const QString& nom);

    QTimer m_minuterie;
    QFile m_journal;
    QQueue<Action> m_actions;
    QHash<QWidget*, bool> m_visibles;
    QPointer<QWidget> m_boiteEchappee;
};
