#pragma once

#include <QByteArray>
#include <QStringList>

// Where bytes ended up on disk: every file under the folders (hidden ones and
// sub-folders included) whose content holds `octets`. Tests use it to show
// that a secret reached no file.
class RechercheOctets
{
public:
    static QStringList fichiersContenant(const QStringList& racines, const QByteArray& octets);
};
