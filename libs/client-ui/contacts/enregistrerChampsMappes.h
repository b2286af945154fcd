#pragma once

class QAbstractItemModel;
class QDataWidgetMapper;

// Writes every field that `mapper` maps (through a sort and filter proxy) to
// row `ligneSource` of the contact list `source` itself, the way the mapper's
// own submit would, with the same properties.
//
// The mapper's submit goes through the proxy column by column: once a field
// makes the contact leave the search in place (a new name), the row is out
// of the proxy and the later fields are lost. The values are read from the
// form before anything is written, since the mapper fills its fields again
// from the model when the proxy moves or drops the row.
void enregistrerChampsMappes(const QDataWidgetMapper& mapper, QAbstractItemModel& source, int ligneSource);
