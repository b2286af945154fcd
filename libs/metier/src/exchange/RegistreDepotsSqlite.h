#pragma once

// Inside the record of the deposits only (RegistreDepots*.cpp): its SQLite
// connection and SQLite's failures.
#include "exchange/RegistreDepots.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <map>

#include <sqlite3.h>

namespace registre_depots
{
// A failure of SQLite: executer() turns it into the coded exception callers
// know, or into a new generation.
struct ErreurSqlite
{
    int code;
    QString message;
};

// The database at a generation's name is not the one a connection holds any
// more (removed, or another file put there): a damage, what the connection
// holds goes to the next generation.
struct FichierDeplace
{
    RegistreDepots::NatureAvarie nature;
};

// This release's format and schema. Made in a file of its own, whole,
// before it takes its name: a generation that bears its name always has its
// schema.
extern const char* const FORMAT;
extern const char* const SCHEMA;
// The formats before, brought to this one in place when a database of one
// is first opened.
extern const char* const FORMAT_3;
extern const char* const SCHEMA_FORMAT_3;
extern const char* const FORMAT_2;
extern const char* const SCHEMA_FORMAT_2;
extern const char* const FORMAT_1;
extern const char* const SCHEMA_FORMAT_1;

inline bool estAvarie(int code)
{
    const int primaire = code & 0xFF;
    return primaire == SQLITE_CORRUPT || primaire == SQLITE_NOTADB || primaire == SQLITE_FORMAT;
}

// A reading of a damaged file stopped by its damage, or by a table its
// damage took away: what was read so far is kept.
inline bool estLectureAvariee(int code)
{
    return estAvarie(code) || (code & 0xFF) == SQLITE_ERROR;
}

// The layout of the tables of a schema, as SQLite reports it (names, columns,
// types, constraints), in one text: compared with the one a fresh database
// of this release's schema gives.
QString dispositionDe(sqlite3* base);
QString dispositionDuSchema(const char* schema);
} // namespace registre_depots

// One SQLite connection to one generation, used by one thread at a time.
class RegistreDepots::ConnexionSqlite
{
public:
    ConnexionSqlite(const QString& chemin, int generation, bool creer);
    ~ConnexionSqlite();
    ConnexionSqlite(const ConnexionSqlite&) = delete;
    ConnexionSqlite& operator=(const ConnexionSqlite&) = delete;

    int generation() const { return m_generation; }
    const QString& chemin() const { return m_chemin; }
    sqlite3* base() const { return m_base; }
    // SQLite opened it read-only (an immutable file, a file system mounted
    // read-only): it serves this operation's reads, and is never kept.
    bool estEnLectureSeule() const;

    // Its generation is set aside: closed, the connection leaves the file as
    // it is (no checkpoint into it, and its log, or the one now at its name,
    // is not removed).
    void laisserEnLEtat();

    // The wait for another program's lock starts again.
    void armer() { m_echeance = QDeadlineTimer(DELAI_VERROU_MS); }
    void executer(const char* sql);
    // Ends a transaction left open by a failure; never throws.
    void annuler() noexcept;

    // The file this connection holds is still the one at its name, with its
    // write-ahead log and shared memory beside it (SQLite's own check for the
    // database, which compares the node at the name with the one it holds;
    // the log and the shared memory are never removed while a connection is
    // open). Throws FichierDeplace otherwise.
    void verifierEnPlace();

    // The generation the newest damage the database notes started (0: none).
    int derniereAvarie();

    // A generation that bears its name has this release's schema: one that
    // does not read as such (emptied, cut, another file, another layout) is
    // damaged; one of the format before is brought to this one. Once per
    // connection.
    void verifierFormat();
    // A format before brought to the next, each in one transaction.
    void migrerFormat1();
    void migrerFormat2();
    void migrerFormat3();

    // A prepared statement of this connection, kept for its next use.
    class Instruction
    {
    public:
        Instruction(ConnexionSqlite& connexion, const char* sql);
        ~Instruction();
        Instruction(const Instruction&) = delete;
        Instruction& operator=(const Instruction&) = delete;

        Instruction& lier(int position, const QByteArray& octets);
        Instruction& lier(int position, qint64 valeur);
        Instruction& lierTexte(int position, const QString& texte);
        // The value of a column of another statement, of whatever type it
        // holds, as it stands.
        Instruction& lierValeur(int position, const Instruction& source, int colonne);
        // True while there is a row to read.
        bool avancer();
        qint64 entier(int colonne) const { return sqlite3_column_int64(m_instruction, colonne); }
        bool estEntier(int colonne) const { return sqlite3_column_type(m_instruction, colonne) == SQLITE_INTEGER; }
        QByteArray octets(int colonne) const;
        QByteArray texte(int colonne) const;
        bool estNul(int colonne) const { return sqlite3_column_type(m_instruction, colonne) == SQLITE_NULL; }
        // The record's state in that column: one this release does not know
        // (another value, another type: a later release, another writer)
        // reads as "may be at the operator".
        RegistreDepots::Etat etat(int colonne, bool& inconnu) const;

    private:
        void verifier(int code);

        ConnexionSqlite& m_connexion;
        sqlite3_stmt* m_instruction = nullptr;
    };

private:
    // SQLite's wait for another connection's lock: bounded, and cut by a stop.
    static int attendre(void* contexte, int);

    sqlite3* m_base = nullptr;
    const int m_generation;
    const QString m_chemin;
    QDeadlineTimer m_echeance;
    bool m_verifiee = false;
    std::map<const char*, sqlite3_stmt*> m_instructions;
};
