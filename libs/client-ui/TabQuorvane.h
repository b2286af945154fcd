#pragma once

#include <QModelIndex>
#include <QVariant>

class ModelListeOperation;

// What the sending and reception tabs share. For now only the row colour that
// they give to the session's operation lists; the tabs themselves come with
// the client window, which replaces this class as a whole.
class TabQuorvane
{
public:
    TabQuorvane() = delete;

    // Background of a cell of an operation list (ModelListeOperation::
    // setFonctionCouleurFond): red in the recipient column when the recipient
    // lacks a mandatory field, gold for a registered letter still to sign or
    // send, nothing otherwise. Changes nothing.
    static QVariant couleurLigne(const QModelIndex& index, const ModelListeOperation* modele);
};
