#pragma once

#include <QModelIndex>
#include <QVariant>
#include <QWidget>

class ModelListeOperation;

// What the sending and reception tabs share. For now the widget base and the
// row colour that they give to the session's operation lists; the preview
// panel, selection and progress column come with the tabs themselves.
class TabQuorvane : public QWidget
{
    Q_OBJECT

public:
    explicit TabQuorvane(QWidget* parent = nullptr);

    // Background of a cell of an operation list (ModelListeOperation::
    // setFonctionCouleurFond): red in the recipient column when the recipient
    // lacks a mandatory field, gold for a registered letter still to sign or
    // send, nothing otherwise. Changes nothing.
    static QVariant couleurLigne(const QModelIndex& index, const ModelListeOperation* modele);

public Q_SLOTS:
    virtual void on_SupprimerCourrier() = 0;
};
