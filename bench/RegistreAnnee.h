#pragma once

// A year of deposits in the record, as a user who sends 1,000 letters a day
// has after a year: `nombre` records of other letters, spread over the last
// year, written in one transaction straight into the record's database file
// `base` (made beforehand by RegistreDepots, whose table it fills), then the
// write-ahead log folded back into it so that the file can be copied alone.

#include "model/IdentiteLettre.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

inline bool remplirRegistreAnnee(const QString& base, int nombre)
{
    sqlite3* connexion = nullptr;
    if (sqlite3_open(QFile::encodeName(base).constData(), &connexion) != SQLITE_OK) {
        sqlite3_close(connexion);
        return false;
    }
    sqlite3_exec(connexion, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insertion = nullptr;
    sqlite3_prepare_v2(connexion, "INSERT OR REPLACE INTO depots VALUES(?, 2, ?, ?)", -1, &insertion, nullptr);
    const qint64 maintenant = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < nombre; ++i) {
        const QByteArray identite = IdentiteLettre::nouvelle().octets();
        sqlite3_bind_blob(insertion, 1, identite.constData(), int(identite.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insertion, 2, 100000 + i);
        sqlite3_bind_int64(insertion, 3, maintenant - qint64(i) * 86400000 / 1000);
        sqlite3_step(insertion);
        sqlite3_reset(insertion);
    }
    sqlite3_finalize(insertion);
    const bool fait = sqlite3_exec(connexion, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(connexion, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(connexion);
    return fait;
}
