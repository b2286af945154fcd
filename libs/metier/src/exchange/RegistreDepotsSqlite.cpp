#include "exchange/RegistreDepotsSqlite.h"

#include "exchange/Interruption.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <climits>

#ifndef Q_OS_WIN
#include <sys/statvfs.h>
#include <unistd.h>
#endif

using namespace registre_depots;

namespace registre_depots
{
const char* const FORMAT = "4";

// A damage's `sessions`, and the row 'sessions' of `meta`, are what builds
// of format 2 counted the sessions since a damage by: no longer read or
// written, kept in the layout so that those builds and this one read each
// other's records as their own (a layout that differs is a damage).
// `versions` holds the letters the user replaced (see RegistreDepots), found
// from the later one by its index, each note's `statut` saying whether it
// stands (0), waits for a store to hold the later version (1) or was given up
// (2); `recues` the fate of received letters, by their number first (a
// pickup knows only the number before it fetches the letter), then their
// operator, account and digest.
const char* const SCHEMA = R"(
CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);
CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero INTEGER NOT NULL,
                    date INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat INTEGER NOT NULL,
                     numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX anciens_prefixe ON anciens(prefixe);
CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER NOT NULL DEFAULT 0,
                     sessions INTEGER NOT NULL DEFAULT 0);
CREATE TABLE versions(ancienne BLOB PRIMARY KEY, nouvelle BLOB NOT NULL, instant INTEGER NOT NULL,
                      statut INTEGER NOT NULL DEFAULT 0);
CREATE INDEX versions_nouvelle ON versions(nouvelle);
CREATE TABLE recues(numero INTEGER NOT NULL, operateur TEXT NOT NULL, compte TEXT NOT NULL, empreinte BLOB NOT NULL,
                    accuse INTEGER NOT NULL, sort INTEGER NOT NULL, instant INTEGER NOT NULL,
                    PRIMARY KEY(numero, operateur, compte, empreinte)) WITHOUT ROWID;
)";

// What format 4 changes in format 3, in place, statement by statement. A
// correction's note is provisional until a store holds the later version;
// every note made before stands (none waited for a store then).
const char* const AJOUTS_FORMAT_4_VERSIONS = R"(
ALTER TABLE versions ADD COLUMN statut INTEGER NOT NULL DEFAULT 0;
)";
// The received letters: a fate kept by the number alone becomes the fate of
// an unknown letter under that number (operator, account and digest empty),
// which no letter is ever taken for; its values are carried as they stand,
// those this release does not understand too.
const char* const AJOUTS_FORMAT_4_RECUES = R"(
ALTER TABLE recues RENAME TO recues_format_3;
CREATE TABLE recues(numero INTEGER NOT NULL, operateur TEXT NOT NULL, compte TEXT NOT NULL, empreinte BLOB NOT NULL,
                    accuse INTEGER NOT NULL, sort INTEGER NOT NULL, instant INTEGER NOT NULL,
                    PRIMARY KEY(numero, operateur, compte, empreinte)) WITHOUT ROWID;
INSERT INTO recues SELECT numero, '', '', x'', accuse, sort, instant FROM recues_format_3;
DROP TABLE recues_format_3;
)";
const char* const AJOUTS_FORMAT_4_FIN = R"(
UPDATE meta SET valeur = '4' WHERE cle = 'format';
)";

const char* const FORMAT_3 = "3";

const char* const SCHEMA_FORMAT_3 = R"(
CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);
CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero INTEGER NOT NULL,
                    date INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat INTEGER NOT NULL,
                     numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX anciens_prefixe ON anciens(prefixe);
CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER NOT NULL DEFAULT 0,
                     sessions INTEGER NOT NULL DEFAULT 0);
CREATE TABLE versions(ancienne BLOB PRIMARY KEY, nouvelle BLOB NOT NULL, instant INTEGER NOT NULL);
CREATE INDEX versions_nouvelle ON versions(nouvelle);
CREATE TABLE recues(numero INTEGER PRIMARY KEY, accuse INTEGER NOT NULL, sort INTEGER NOT NULL, instant INTEGER NOT NULL);
)";

// What format 3 adds to format 2, in place.
const char* const AJOUTS_FORMAT_3 = R"(
CREATE TABLE versions(ancienne BLOB PRIMARY KEY, nouvelle BLOB NOT NULL, instant INTEGER NOT NULL);
CREATE INDEX versions_nouvelle ON versions(nouvelle);
CREATE TABLE recues(numero INTEGER PRIMARY KEY, accuse INTEGER NOT NULL, sort INTEGER NOT NULL, instant INTEGER NOT NULL);
UPDATE meta SET valeur = '3' WHERE cle = 'format';
)";

const char* const FORMAT_2 = "2";

const char* const SCHEMA_FORMAT_2 = R"(
CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);
CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero INTEGER NOT NULL,
                    date INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat INTEGER NOT NULL,
                     numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX anciens_prefixe ON anciens(prefixe);
CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER NOT NULL DEFAULT 0,
                     sessions INTEGER NOT NULL DEFAULT 0);
)";

const char* const FORMAT_1 = "1";

// Its records were removed a year after their last change (the indexes on
// the dates), and its damages were dated by the clock alone.
const char* const SCHEMA_FORMAT_1 = R"(
CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);
CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero INTEGER NOT NULL,
                    date INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX depots_date ON depots(date);
CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat INTEGER NOT NULL,
                     numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX anciens_prefixe ON anciens(prefixe);
CREATE INDEX anciens_date ON anciens(date);
CREATE TABLE avaries(instant INTEGER NOT NULL);
)";

QString dispositionDe(sqlite3* base)
{
    sqlite3_stmt* instruction = nullptr;
    const char* const sql = "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.pk "
                            "FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
                            "WHERE m.type = 'table' ORDER BY m.name, p.cid";
    int code = sqlite3_prepare_v2(base, sql, -1, &instruction, nullptr);
    QString disposition;
    while (code == SQLITE_OK) {
        const int pas = sqlite3_step(instruction);
        if (pas == SQLITE_DONE)
            break;
        if (pas != SQLITE_ROW) {
            code = pas;
            break;
        }
        for (int colonne = 0; colonne < 6; ++colonne) {
            disposition += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(instruction, colonne)));
            disposition += colonne < 5 ? QLatin1Char('|') : QLatin1Char('\n');
        }
    }
    const QString message = code == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(base));
    sqlite3_finalize(instruction);
    if (code != SQLITE_OK)
        throw ErreurSqlite{code, message};
    return disposition;
}

QString dispositionDuSchema(const char* schema)
{
    sqlite3* base = nullptr;
    QString disposition;
    if (sqlite3_open_v2(":memory:", &base, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK
        && sqlite3_exec(base, schema, nullptr, nullptr, nullptr) == SQLITE_OK) {
        try {
            disposition = dispositionDe(base);
        } catch (const ErreurSqlite&) {
        }
    }
    sqlite3_close_v2(base);
    return disposition;
}
} // namespace registre_depots

#ifndef Q_OS_WIN
namespace
{
// SQLite's shared memory beside a database in write-ahead mode: 32 KiB per
// region, each region indexing about 4,096 frames of the log.
constexpr qint64 REGION_MEMOIRE_PARTAGEE = 32 * 1024;
constexpr qint64 TRAMES_PAR_REGION = 4096;

// The room the shared memory of the database at `chemin` may take once open:
// the regions that index its log as it stands, and one more for the log's
// growth.
qint64 placeMemoirePartagee(const QString& chemin)
{
    QFile journal(chemin + QStringLiteral("-wal"));
    qint64 taillePage = 512;
    if (journal.open(QIODevice::ReadOnly)) {
        // The log's header: its page size, big-endian, at byte 8.
        const QByteArray entete = journal.read(32);
        if (entete.size() == 32) {
            const auto* octets = reinterpret_cast<const uchar*>(entete.constData());
            const qint64 lue = (qint64(octets[8]) << 24) | (qint64(octets[9]) << 16) | (qint64(octets[10]) << 8)
                               | qint64(octets[11]);
            if (lue >= 512 && lue <= 65536)
                taillePage = lue;
        }
    }
    const qint64 trames = qMax<qint64>(0, journal.size() - 32) / (taillePage + 24);
    return (trames / TRAMES_PAR_REGION + 2) * REGION_MEMOIRE_PARTAGEE;
}
} // namespace
#endif

RegistreDepots::ConnexionSqlite::ConnexionSqlite(const QString& chemin, int generation, bool creer)
    : m_generation(generation), m_chemin(chemin)
{
    // The first connection to a database makes its shared memory again by
    // writing one byte at the end of each 4 KiB page, then works in those
    // pages through a mapping: on a file system of smaller blocks (ext4's
    // 1 KiB below 512 MB: a small home, a USB key) with no room left, the
    // rest of each page has no block, and the first write through the
    // mapping ends the process (SIGBUS). Not opened there without that room:
    // a full disk, which the callers tell. (Where a block holds a whole page,
    // SQLite's own writes take the room or fail.)
#ifndef Q_OS_WIN
    struct statvfs systeme = {};
    const QString dossier = QFileInfo(chemin).absolutePath();
    const qint64 page = qMax<qint64>(4096, ::sysconf(_SC_PAGESIZE));
    if (::statvfs(QFile::encodeName(dossier).constData(), &systeme) == 0 && qint64(systeme.f_frsize) < page) {
        const qint64 libre = qint64(systeme.f_bavail) * qint64(systeme.f_frsize);
        const qint64 requise = placeMemoirePartagee(chemin);
        if (libre < requise)
            throw ErreurSqlite{SQLITE_FULL, QStringLiteral("%1 octets libres dans %2, %3 requis pour l'ouvrir")
                                                .arg(libre)
                                                .arg(dossier)
                                                .arg(requise)};
    }
#endif
    const int drapeaux = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (creer ? SQLITE_OPEN_CREATE : 0);
    const int code = sqlite3_open_v2(QFile::encodeName(chemin).constData(), &m_base, drapeaux, nullptr);
    if (code != SQLITE_OK) {
        const ErreurSqlite erreur{code, m_base ? QString::fromUtf8(sqlite3_errmsg(m_base)) : QString()};
        sqlite3_close_v2(m_base);
        m_base = nullptr;
        throw erreur;
    }
    sqlite3_extended_result_codes(m_base, 1);
    sqlite3_busy_handler(m_base, &ConnexionSqlite::attendre, this);
    armer();
}

RegistreDepots::ConnexionSqlite::~ConnexionSqlite()
{
    for (auto& [sql, instruction] : m_instructions)
        sqlite3_finalize(instruction);
    sqlite3_close_v2(m_base);
}

bool RegistreDepots::ConnexionSqlite::estEnLectureSeule() const
{
    return sqlite3_db_readonly(m_base, "main") == 1;
}

void RegistreDepots::ConnexionSqlite::laisserEnLEtat()
{
    sqlite3_db_config(m_base, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void RegistreDepots::ConnexionSqlite::executer(const char* sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(m_base, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const ErreurSqlite erreur{code, QString::fromUtf8(message ? message : sqlite3_errmsg(m_base))};
        sqlite3_free(message);
        throw erreur;
    }
}

void RegistreDepots::ConnexionSqlite::annuler() noexcept
{
    if (!sqlite3_get_autocommit(m_base))
        sqlite3_exec(m_base, "ROLLBACK", nullptr, nullptr, nullptr);
}

void RegistreDepots::ConnexionSqlite::verifierEnPlace()
{
    int deplacee = 0;
    if (sqlite3_file_control(m_base, "main", SQLITE_FCNTL_HAS_MOVED, &deplacee) == SQLITE_OK && deplacee != 0)
        throw FichierDeplace{QFileInfo::exists(m_chemin) ? NatureAvarie::Remplacee : NatureAvarie::Disparue};
    for (const char* suffixe : {"-wal", "-shm"})
        if (!QFileInfo::exists(m_chemin + QLatin1String(suffixe)))
            throw FichierDeplace{NatureAvarie::Disparue};
}

void RegistreDepots::ConnexionSqlite::verifierFormat()
{
    if (m_verifiee)
        return;
    // Read before anything is written: a file emptied or cut is left as it
    // was found.
    QByteArray format;
    QString disposition;
    try {
        {
            Instruction lecture(*this, "SELECT valeur FROM meta WHERE cle = 'format'");
            if (lecture.avancer())
                format = lecture.texte(0);
        }
        disposition = dispositionDe(m_base);
    } catch (const ErreurSqlite& erreur) {
        if ((erreur.code & 0xFF) == SQLITE_ERROR)
            throw ErreurSqlite{SQLITE_CORRUPT, erreur.message};
        throw;
    }
    // Another layout under a format number (another writer, a later
    // release's change): what this release would read or write there means
    // something else, or fails for good. Damaged, set aside.
    static const QString attendue = dispositionDuSchema(SCHEMA);
    static const QString attendueFormat3 = dispositionDuSchema(SCHEMA_FORMAT_3);
    static const QString attendueFormat2 = dispositionDuSchema(SCHEMA_FORMAT_2);
    static const QString attendueFormat1 = dispositionDuSchema(SCHEMA_FORMAT_1);
    if (format == FORMAT) {
        if (disposition != attendue)
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
    } else if (format == FORMAT_3) {
        if (disposition != attendueFormat3)
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
        migrerFormat3();
    } else if (format == FORMAT_2) {
        if (disposition != attendueFormat2)
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
        migrerFormat2();
        migrerFormat3();
    } else if (format == FORMAT_1) {
        if (disposition != attendueFormat1)
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
        migrerFormat1();
        migrerFormat2();
        migrerFormat3();
    } else {
        throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("format inconnu : ") + QString::fromUtf8(format)};
    }
    m_verifiee = true;
}

void RegistreDepots::ConnexionSqlite::migrerFormat1()
{
    executer("PRAGMA synchronous=FULL");
    executer("BEGIN IMMEDIATE");
    try {
        QByteArray format;
        {
            Instruction lecture(*this, "SELECT valeur FROM meta WHERE cle = 'format'");
            if (lecture.avancer())
                format = lecture.texte(0);
        }
        // Brought over by another program meanwhile (migrerFormat2 weighs
        // what it finds).
        if (format != FORMAT_1) {
            executer("COMMIT");
            return;
        }
        executer("ALTER TABLE avaries ADD COLUMN generation INTEGER NOT NULL DEFAULT 0;"
                 "ALTER TABLE avaries ADD COLUMN sessions INTEGER NOT NULL DEFAULT 0;"
                 "DROP INDEX IF EXISTS depots_date;"
                 "DROP INDEX IF EXISTS anciens_date;"
                 "UPDATE meta SET valeur = '2' WHERE cle = 'format'");
        // A damage noted by the clock alone: every letter made before this
        // generation is taken as made before it.
        Instruction avaries(*this, "UPDATE avaries SET generation = ?");
        avaries.lier(1, qint64(m_generation)).avancer();
        executer("COMMIT");
    } catch (...) {
        annuler();
        throw;
    }
}

void RegistreDepots::ConnexionSqlite::migrerFormat2()
{
    executer("PRAGMA synchronous=FULL");
    executer("BEGIN IMMEDIATE");
    try {
        QByteArray format;
        {
            Instruction lecture(*this, "SELECT valeur FROM meta WHERE cle = 'format'");
            if (lecture.avancer())
                format = lecture.texte(0);
        }
        // Brought over by another program meanwhile (migrerFormat3 weighs
        // what it finds).
        if (format == FORMAT_3 || format == FORMAT) {
            executer("COMMIT");
            return;
        }
        if (format != FORMAT_2 || dispositionDe(m_base) != dispositionDuSchema(SCHEMA_FORMAT_2))
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
        executer(AJOUTS_FORMAT_3);
        executer("COMMIT");
    } catch (...) {
        annuler();
        throw;
    }
}

void RegistreDepots::ConnexionSqlite::migrerFormat3()
{
    executer("PRAGMA synchronous=FULL");
    executer("BEGIN IMMEDIATE");
    try {
        QByteArray format;
        {
            Instruction lecture(*this, "SELECT valeur FROM meta WHERE cle = 'format'");
            if (lecture.avancer())
                format = lecture.texte(0);
        }
        // Brought over by another program meanwhile.
        if (format == FORMAT) {
            executer("COMMIT");
            if (dispositionDe(m_base) != dispositionDuSchema(SCHEMA))
                throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
            return;
        }
        if (format != FORMAT_3 || dispositionDe(m_base) != dispositionDuSchema(SCHEMA_FORMAT_3))
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("disposition inconnue des tables")};
        executer(AJOUTS_FORMAT_4_VERSIONS);
        executer(AJOUTS_FORMAT_4_RECUES);
        executer(AJOUTS_FORMAT_4_FIN);
        executer("COMMIT");
    } catch (...) {
        annuler();
        throw;
    }
}

int RegistreDepots::ConnexionSqlite::derniereAvarie()
{
    Instruction avaries(*this, "SELECT generation FROM avaries ORDER BY generation DESC LIMIT 1");
    return avaries.avancer() ? int(qBound<qint64>(0, avaries.entier(0), qint64(INT_MAX))) : 0;
}

RegistreDepots::ConnexionSqlite::Instruction::Instruction(ConnexionSqlite& connexion, const char* sql)
    : m_connexion(connexion)
{
    auto trouvee = connexion.m_instructions.find(sql);
    if (trouvee != connexion.m_instructions.end()) {
        m_instruction = trouvee->second;
    } else {
        const int code = sqlite3_prepare_v2(connexion.m_base, sql, -1, &m_instruction, nullptr);
        if (code != SQLITE_OK)
            throw ErreurSqlite{code, QString::fromUtf8(sqlite3_errmsg(connexion.m_base))};
        connexion.m_instructions.emplace(sql, m_instruction);
    }
}

RegistreDepots::ConnexionSqlite::Instruction::~Instruction()
{
    sqlite3_reset(m_instruction);
    sqlite3_clear_bindings(m_instruction);
}

RegistreDepots::ConnexionSqlite::Instruction& RegistreDepots::ConnexionSqlite::Instruction::lier(int position,
                                                                                             const QByteArray& octets)
{
    verifier(sqlite3_bind_blob(m_instruction, position, octets.constData(), int(octets.size()), SQLITE_TRANSIENT));
    return *this;
}

RegistreDepots::ConnexionSqlite::Instruction& RegistreDepots::ConnexionSqlite::Instruction::lier(int position,
                                                                                             qint64 valeur)
{
    verifier(sqlite3_bind_int64(m_instruction, position, valeur));
    return *this;
}

RegistreDepots::ConnexionSqlite::Instruction& RegistreDepots::ConnexionSqlite::Instruction::lierTexte(int position,
                                                                                                  const QString& texte)
{
    const QByteArray octets = texte.toUtf8();
    verifier(sqlite3_bind_text(m_instruction, position, octets.constData(), int(octets.size()), SQLITE_TRANSIENT));
    return *this;
}

RegistreDepots::ConnexionSqlite::Instruction& RegistreDepots::ConnexionSqlite::Instruction::lierValeur(
    int position, const Instruction& source, int colonne)
{
    verifier(sqlite3_bind_value(m_instruction, position, sqlite3_column_value(source.m_instruction, colonne)));
    return *this;
}

bool RegistreDepots::ConnexionSqlite::Instruction::avancer()
{
    const int code = sqlite3_step(m_instruction);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw ErreurSqlite{code, QString::fromUtf8(sqlite3_errmsg(m_connexion.m_base))};
}

QByteArray RegistreDepots::ConnexionSqlite::Instruction::octets(int colonne) const
{
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_instruction, colonne)),
                      sqlite3_column_bytes(m_instruction, colonne));
}

QByteArray RegistreDepots::ConnexionSqlite::Instruction::texte(int colonne) const
{
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(m_instruction, colonne)),
                      sqlite3_column_bytes(m_instruction, colonne));
}

RegistreDepots::Etat RegistreDepots::ConnexionSqlite::Instruction::etat(int colonne, bool& inconnu) const
{
    inconnu = false;
    if (estEntier(colonne)) {
        switch (entier(colonne)) {
        case REMIS: return REMIS;
        case DEPOSE: return DEPOSE;
        case NON_DEPOSE: return NON_DEPOSE;
        case SUPPRIMEE: return SUPPRIMEE;
        case REMPLACEE: return REMPLACEE;
        default: break;
        }
    }
    inconnu = true;
    return REMIS;
}

void RegistreDepots::ConnexionSqlite::Instruction::verifier(int code)
{
    if (code != SQLITE_OK)
        throw ErreurSqlite{code, QString::fromUtf8(sqlite3_errmsg(m_connexion.m_base))};
}

int RegistreDepots::ConnexionSqlite::attendre(void* contexte, int)
{
    auto* connexion = static_cast<ConnexionSqlite*>(contexte);
    if (Interruption::courantEstInterrompue() || connexion->m_echeance.hasExpired())
        return 0;
    QThread::msleep(2);
    return 1;
}
