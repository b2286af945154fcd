#pragma once

#include <QByteArray>
#include <QList>

class ModelListeContact;

// What another program of the user changed in the address book, as a merge
// of the contacts store found it (FusionContacts::Issue: the records it took
// away from this session's book, retireesParLAutre, and those it added,
// nouvellesDeLAutre), made on the book the screens show, on the model's
// thread, at once:
//   - a contact it corrected (a record taken away and one added under the
//     same name, FusionContacts::apparier) is rewritten in place: its row,
//     a selection on it and a form bound to it show the new contents, as
//     after an edit in this program;
//   - the other records taken away are deleted, each once, and the others
//     added are appended, in one step each (a thousand rows are not told to
//     the views one by one).
// A book a pass holds (ListeRetenable) is walked by that pass: nothing in it
// is changed or freed, the records taken away stay (its next save writes
// them back) and those added are appended.
class ChangementsCarnet
{
public:
    // `lignes`: the records of the book's rows in their order, when the
    // caller has just taken them (the merge did); otherwise made here.
    static void appliquer(ModelListeContact& carnet, const QList<QByteArray>& retirees,
                          const QList<QByteArray>& ajoutees, const QList<QByteArray>& lignes = {});

    // A contact's record as the contacts store writes it (a Profil's stream
    // form; writing it cuts the fields to their limits, as the store does).
    static QByteArray fiche(class Profil& contact);
};
