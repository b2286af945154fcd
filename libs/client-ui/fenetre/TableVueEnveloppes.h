#pragma once

#include <QTableView>

class QKeyEvent;
class TabQuorvane;

// The list of envelopes of a tab: sorting, extended selection of whole rows,
// last column stretched. Delete asks the owning tab to delete its selection
// (the tab's own deletion), then every key goes on to the usual handling.
class TableVueEnveloppes : public QTableView
{
public:
    // `parent` is the tab that shows the list, or a widget inside it.
    explicit TableVueEnveloppes(QWidget* parent = nullptr);

    TabQuorvane* getTab() const { return m_tab; }

protected:
    void keyPressEvent(QKeyEvent* evenement) override;

private:
    TabQuorvane* m_tab = nullptr;
};
