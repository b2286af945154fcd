/*
 * A one-row, one-column model whose single cell holds a percentage, with every field guarded by
 * m_verrou so any thread may update it. setCourant and incrementer store the count and recompute
 * the percentage under the lock. setPourcentage overrides the percentage directly. Each setter
 * then calls progressionModifiee, which hands a dataChanged for cell (0,0) to m_relais.
 */
#include "exchange/ModelProgressionTotale.h"

#include <QMutexLocker>

ModelProgressionTotale::ModelProgressionTotale() : m_relais(this) {}

ModelProgressionTotale::~ModelProgressionTotale() = default;

int ModelProgressionTotale::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

int ModelProgressionTotale::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ModelProgressionTotale::data(const QModelIndex&, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    QMutexLocker verrou(&m_verrou);
    return m_pourcentage;
}

void ModelProgressionTotale::setTotal(int total)
{
    QMutexLocker verrou(&m_verrou);
    m_total = total;
}

void ModelProgressionTotale::recalculer()
{
    // No lock is taken here: callers already hold m_verrou. For example, courant 25 with total 200
    // gives 12.5; a total of 0 gives 0.0 instead of dividing by zero.
    m_pourcentage = m_total > 0 ? double(m_courant) / double(m_total) * 100.0 : 0.0;
}

void ModelProgressionTotale::setCourant(int n)
{
    {
        QMutexLocker verrou(&m_verrou);
        m_courant = n;
        recalculer();
    }
    // Called after the inner block, so m_verrou is already released when the notice is sent.
    progressionModifiee();
}

void ModelProgressionTotale::incrementer()
{
    {
        QMutexLocker verrou(&m_verrou);
        ++m_courant;
        recalculer();
    }
    progressionModifiee();
}

void ModelProgressionTotale::setPourcentage(double pourcentage)
{
    {
        QMutexLocker verrou(&m_verrou);
        m_pourcentage = pourcentage;
    }
    progressionModifiee();
}

QString ModelProgressionTotale::toString() const
{
    QMutexLocker verrou(&m_verrou);
    return QString::number(m_courant) + QStringLiteral(" sur ") + QString::number(m_total);
}

void ModelProgressionTotale::progressionModifiee()
{
    m_relais.signaler([this]() {
        const QModelIndex cellule = index(0, 0);
        emit dataChanged(cellule, cellule);
    });
}
