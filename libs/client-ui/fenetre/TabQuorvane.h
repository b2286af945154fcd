#pragma once

#include <QModelIndex>
#include <QVariant>
#include <QWidget>

class DelegateProgression;
class ModelListeOperation;
class QItemSelectionModel;
class panelEnveloppe;

// What the sending and receiving tabs share: the operation list they show,
// its selection, the progress delegate of its progress column and the
// envelope preview, kept in step with the selection; and the row colour that
// they give to the session's operation lists. The subclass sets the members
// and deletes what it created before this base's destructor runs.
class TabQuorvane : public QWidget
{
    Q_OBJECT

public:
    explicit TabQuorvane(QWidget* parent = nullptr);
    ~TabQuorvane() override;

    // Background of a cell of an operation list (ModelListeOperation::
    // setFonctionCouleurFond): red in the recipient column when the recipient
    // lacks a mandatory field, gold for a registered letter still to sign or
    // send, nothing otherwise (a row without current state included). Changes
    // nothing and throws nothing: the model calls it from data().
    static QVariant couleurLigne(const QModelIndex& index, const ModelListeOperation* modele);

    QItemSelectionModel* getSelectionModel() const { return m_selection; }
    panelEnveloppe* getPanelEnveloppe() const { return m_panel; }

public Q_SLOTS:
    virtual void on_SupprimerCourrier() = 0;
    // Exactly one selected row: the panel shows its operation; otherwise the
    // panel is hidden.
    void updateApercuEnveloppe();

protected:
    // The rows selected whole, ascending; linear in the rows selected.
    QList<int> lignesSelectionnees() const;

    ModelListeOperation* m_modele = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    DelegateProgression* m_delegate = nullptr;
    panelEnveloppe* m_panel = nullptr;
};
