#include "TableVueEnveloppes.h"

#include "TabQuorvane.h"
#include "executerProtege.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace
{
// The form places the table inside a layout of the tab: the tab is the
// nearest TabQuorvane among the ancestors.
TabQuorvane* tabParent(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* tab = qobject_cast<TabQuorvane*>(w))
            return tab;
    }
    return nullptr;
}
} // namespace

TableVueEnveloppes::TableVueEnveloppes(QWidget* parent)
    : QTableView(parent)
    , m_tab(tabParent(parent))
{
    setSortingEnabled(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    horizontalHeader()->setStretchLastSection(true);
}

void TableVueEnveloppes::keyPressEvent(QKeyEvent* evenement)
{
    if (evenement->key() == Qt::Key_Delete) {
        if (!m_tab)
            m_tab = tabParent(parentWidget());
        if (m_tab)
            executerProtege("TableVueEnveloppes::keyPressEvent", [&] { m_tab->on_SupprimerCourrier(); });
    }
    QTableView::keyPressEvent(evenement);
}
