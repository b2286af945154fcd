#pragma once

#include "exchange/ConnexionListener.h"
#include "exchange/RelaisFilModele.h"

#include <QAbstractListModel>
#include <QMutex>
#include <QVariant>

// One cell: the overall percentage of a run of transfers (the session's sending
// thread moves it, the screens show it). Its values may be set from any
// thread; the change notice always reaches the views on the model's thread.
class ModelProgressionTotale : public QAbstractListModel, public ConnexionListener
{
public:
    ModelProgressionTotale();
    ~ModelProgressionTotale() override;

    ModelProgressionTotale(const ModelProgressionTotale&) = delete;
    ModelProgressionTotale& operator=(const ModelProgressionTotale&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // No notice: the next setCourant or incrementer shows it.
    void setTotal(int total);
    void setCourant(int n);
    void incrementer();
    void setPourcentage(double pourcentage);
    // courant + " sur " + total.
    QString toString() const;

    void progressionModifiee() override;

private:
    // courant / total in percent; 0 while there is nothing to do (total <= 0).
    void recalculer();

    mutable QMutex m_verrou;
    QVariant m_pourcentage;
    int m_courant = 0;
    int m_total = 100;
    RelaisFilModele m_relais;
};
