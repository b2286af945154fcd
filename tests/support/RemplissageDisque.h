#pragma once

#include <QString>

// A disk a test mounted (a DisqueExt4, a CleUsbExt4) made full for real, then
// given its room back, as a user frees space: the file "remplissage" at
// `racine` (the mount point) grows until the system refuses one more byte
// (ENOSPC), as root too, whose reserved blocks it takes as well.
//
//     QVERIFY(remplirDisque(disque.pointMontage()));
//     ... every write there now meets a full disk ...
//     QVERIFY(libererDisque(disque.pointMontage()));

// True when a further write of one byte fails for want of space.
bool remplirDisque(const QString& racine);
// True once the file is gone and its removal on the disk.
bool libererDisque(const QString& racine);
