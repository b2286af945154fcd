/*
 * Reads every mapped field's value from the form, then writes them all to the source row in a
 * second pass.
 */
#include "enregistrerChampsMappes.h"

#include <QAbstractItemModel>
#include <QDataWidgetMapper>
#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

void enregistrerChampsMappes(const QDataWidgetMapper& mapper, QAbstractItemModel& source, int ligneSource)
{
    QList<QPair<int, QVariant>> valeurs;
    for (int colonne = 0; colonne < source.columnCount(); ++colonne) {
        if (QWidget* champ = mapper.mappedWidgetAt(colonne))
            valeurs.append({colonne, champ->property(mapper.mappedPropertyName(champ).constData())});
    }
    // Writing starts only once every value is read, since the first write may make the mapper
    // refill the form.
    for (const auto& [colonne, valeur] : std::as_const(valeurs))
        source.setData(source.index(ligneSource, colonne), valeur, Qt::EditRole);
}
