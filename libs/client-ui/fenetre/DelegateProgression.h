#pragma once

#include <QItemDelegate>

class QStyleOptionProgressBar;

// Paints a transfer's progress value or state as a progress bar: 0 to 100 a
// percentage, below 0 the shared transfer states (-100 waiting, -99 failed,
// -98 done, -97 running without a known progress, -96 refused, -95 a deposit whose
// outcome is unknown, -94 a letter deleted or replaced by the user, not sent).
// Stateless.
//
//     table->setItemDelegateForColumn(ModelListeOperation::COLONNE_PROGRESSION,
//                                     new DelegateProgression(table));
class DelegateProgression : public QItemDelegate
{
    Q_OBJECT

public:
    explicit DelegateProgression(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The bar for a value: position, range, text and colours, on top of the
    // option's rectangle, state, palette and font.
    static void preparerBarre(QStyleOptionProgressBar& barre, int valeur);
};
