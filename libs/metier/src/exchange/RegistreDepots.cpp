#include "exchange/RegistreDepots.h"

#include "exchange/Interruption.h"
#include "exchange/JournalDepots.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>

#include <map>
#include <utility>

const QString RegistreDepots::NOM = QStringLiteral("depots.sqlite");

namespace
{
const char* const FORMAT = "1";

// Made in a file of its own, whole, before it takes its name: a generation
// that bears its name always has its schema.
const char* const SCHEMA = R"(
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

// A failure of SQLite, inside this file only: executer() turns it into the
// coded exception callers know, or into a new generation.
struct ErreurSqlite
{
    int code;
    QString message;
};

bool estAvarie(int code)
{
    const int primaire = code & 0xFF;
    return primaire == SQLITE_CORRUPT || primaire == SQLITE_NOTADB || primaire == SQLITE_FORMAT;
}

qint64 maintenantMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// One SQLite connection to one generation, used by one thread at a time.
class RegistreDepots::Connexion
{
public:
    Connexion(const QString& chemin, int generation, bool creer) : m_generation(generation), m_chemin(chemin)
    {
        const int drapeaux = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (creer ? SQLITE_OPEN_CREATE : 0);
        const int code = sqlite3_open_v2(QFile::encodeName(chemin).constData(), &m_base, drapeaux, nullptr);
        if (code != SQLITE_OK) {
            const ErreurSqlite erreur{code, m_base ? QString::fromUtf8(sqlite3_errmsg(m_base)) : QString()};
            sqlite3_close_v2(m_base);
            m_base = nullptr;
            throw erreur;
        }
        sqlite3_extended_result_codes(m_base, 1);
        sqlite3_busy_handler(m_base, &Connexion::attendre, this);
        armer();
    }
    ~Connexion()
    {
        for (auto& [sql, instruction] : m_instructions)
            sqlite3_finalize(instruction);
        sqlite3_close_v2(m_base);
    }
    Connexion(const Connexion&) = delete;
    Connexion& operator=(const Connexion&) = delete;

    int generation() const { return m_generation; }
    const QString& chemin() const { return m_chemin; }
    // When damage was last found (0: never), as the database says now:
    // another program may have taken over a damaged journal meanwhile.
    qint64 derniereAvarie()
    {
        Instruction avaries(*this, "SELECT coalesce(max(instant), 0) FROM avaries");
        return avaries.avancer() ? avaries.entier(0) : 0;
    }

    // The wait for another program's lock starts again.
    void armer() { m_echeance = QDeadlineTimer(DELAI_VERROU_MS); }

    void executer(const char* sql)
    {
        char* message = nullptr;
        const int code = sqlite3_exec(m_base, sql, nullptr, nullptr, &message);
        if (code != SQLITE_OK) {
            const ErreurSqlite erreur{code, QString::fromUtf8(message ? message : sqlite3_errmsg(m_base))};
            sqlite3_free(message);
            throw erreur;
        }
    }

    // Ends a transaction left open by a failure; never throws.
    void annuler() noexcept
    {
        if (!sqlite3_get_autocommit(m_base))
            sqlite3_exec(m_base, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // A prepared statement of this connection, kept for its next use.
    class Instruction
    {
    public:
        Instruction(Connexion& connexion, const char* sql) : m_connexion(connexion)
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
        ~Instruction()
        {
            sqlite3_reset(m_instruction);
            sqlite3_clear_bindings(m_instruction);
        }
        Instruction(const Instruction&) = delete;
        Instruction& operator=(const Instruction&) = delete;

        Instruction& lier(int position, const QByteArray& octets)
        {
            verifier(sqlite3_bind_blob(m_instruction, position, octets.constData(), int(octets.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Instruction& lier(int position, qint64 valeur)
        {
            verifier(sqlite3_bind_int64(m_instruction, position, valeur));
            return *this;
        }
        // True while there is a row to read.
        bool avancer()
        {
            const int code = sqlite3_step(m_instruction);
            if (code == SQLITE_ROW)
                return true;
            if (code == SQLITE_DONE)
                return false;
            throw ErreurSqlite{code, QString::fromUtf8(sqlite3_errmsg(m_connexion.m_base))};
        }
        qint64 entier(int colonne) const { return sqlite3_column_int64(m_instruction, colonne); }
        QByteArray octets(int colonne) const
        {
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_instruction, colonne)),
                              sqlite3_column_bytes(m_instruction, colonne));
        }
        QByteArray texte(int colonne) const
        {
            return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(m_instruction, colonne)),
                              sqlite3_column_bytes(m_instruction, colonne));
        }

    private:
        void verifier(int code)
        {
            if (code != SQLITE_OK)
                throw ErreurSqlite{code, QString::fromUtf8(sqlite3_errmsg(m_connexion.m_base))};
        }

        Connexion& m_connexion;
        sqlite3_stmt* m_instruction = nullptr;
    };

    // A generation that bears its name has its schema: one that does not
    // read as such (emptied, cut, another file) is damaged. Once per
    // connection.
    void verifierFormat()
    {
        if (m_verifiee)
            return;
        // Read before anything is written: a file emptied or cut is left as
        // it was found.
        QByteArray format;
        try {
            Instruction lecture(*this, "SELECT valeur FROM meta WHERE cle = 'format'");
            if (lecture.avancer())
                format = lecture.texte(0);
            derniereAvarie();
        } catch (const ErreurSqlite& erreur) {
            if ((erreur.code & 0xFF) == SQLITE_ERROR)
                throw ErreurSqlite{SQLITE_CORRUPT, erreur.message};
            throw;
        }
        if (format != FORMAT)
            throw ErreurSqlite{SQLITE_CORRUPT, QStringLiteral("format inconnu : ") + QString::fromUtf8(format)};
        m_verifiee = true;
    }

private:
    // SQLite's wait for another connection's lock: bounded, and cut by a stop.
    static int attendre(void* contexte, int)
    {
        auto* connexion = static_cast<Connexion*>(contexte);
        if (Interruption::courantEstInterrompue() || connexion->m_echeance.hasExpired())
            return 0;
        QThread::msleep(2);
        return 1;
    }

    sqlite3* m_base = nullptr;
    const int m_generation;
    const QString m_chemin;
    QDeadlineTimer m_echeance;
    bool m_verifiee = false;
    std::map<const char*, sqlite3_stmt*> m_instructions;
};

std::shared_ptr<RegistreDepots> RegistreDepots::pour(const QString& dossier)
{
    static QMutex verrou;
    static QHash<QString, std::weak_ptr<RegistreDepots>> registres;
    const QString absolu = QFileInfo(dossier).absoluteFilePath();
    QMutexLocker garde(&verrou);
    std::shared_ptr<RegistreDepots> registre = registres.value(absolu).lock();
    if (!registre) {
        registre = std::make_shared<RegistreDepots>(absolu);
        registres.insert(absolu, registre);
    }
    return registre;
}

RegistreDepots::RegistreDepots(const QString& dossier) : m_dossier(QFileInfo(dossier).absoluteFilePath()) {}

RegistreDepots::~RegistreDepots() = default;

QString RegistreDepots::cheminGeneration(int generation) const
{
    if (generation <= 1)
        return m_dossier + QLatin1Char('/') + NOM;
    return m_dossier + QStringLiteral("/depots-%1.sqlite").arg(generation);
}

int RegistreDepots::generationLaPlusRecente(int depuis) const
{
    int generation = qMax(1, depuis);
    while (QFileInfo::exists(cheminGeneration(generation + 1)))
        ++generation;
    return generation;
}

QString RegistreDepots::cheminCourant()
{
    QMutexLocker verrou(&m_verrou);
    m_generation = generationLaPlusRecente(m_generation);
    return cheminGeneration(m_generation);
}

std::unique_ptr<RegistreDepots::Connexion> RegistreDepots::prendre()
{
    int generation = 0;
    std::vector<std::unique_ptr<Connexion>> perimees;
    std::unique_ptr<Connexion> connexion;
    {
        QMutexLocker verrou(&m_verrou);
        generation = generationLaPlusRecente(m_generation);
        m_generation = generation;
        for (auto it = m_libres.begin(); it != m_libres.end();) {
            if ((*it)->generation() != generation) {
                perimees.push_back(std::move(*it));
                it = m_libres.erase(it);
            } else {
                ++it;
            }
        }
        if (!m_libres.empty()) {
            connexion = std::move(m_libres.back());
            m_libres.pop_back();
        }
    }
    perimees.clear();
    if (connexion) {
        connexion->armer();
        return connexion;
    }
    const QString chemin = cheminGeneration(generation);
    if (!QFileInfo::exists(chemin))
        creerGeneration(generation, nullptr);
    return std::make_unique<Connexion>(chemin, generation, false);
}

void RegistreDepots::rendre(std::unique_ptr<Connexion> connexion)
{
    connexion->annuler();
    QMutexLocker verrou(&m_verrou);
    if (connexion->generation() == m_generation && m_libres.size() < 4)
        m_libres.push_back(std::move(connexion));
}

void RegistreDepots::executer(bool ecriture, const QString& contexte, const std::function<void(Connexion&)>& operation)
{
    QString chemin;
    QString raison;
    // A generation found damaged gives way to the next, which may be found
    // damaged in turn (a disk that fails): a few times, not for ever.
    for (int essai = 0; essai < 8; ++essai) {
        std::unique_ptr<Connexion> connexion;
        try {
            connexion = prendre();
            chemin = connexion->chemin();
            connexion->verifierFormat();
            operation(*connexion);
            const bool remplacee = ecriture && QFileInfo::exists(cheminGeneration(connexion->generation() + 1));
            rendre(std::move(connexion));
            // Committed into a generation another process has just set aside:
            // committed again into its successor.
            if (remplacee)
                continue;
            return;
        } catch (const ErreurSqlite& erreur) {
            raison = erreur.message;
            if (connexion)
                connexion->annuler();
            if (!estAvarie(erreur.code)) {
                if (connexion)
                    rendre(std::move(connexion));
                break;
            }
            if (!connexion)
                break;
            Trace::tracer(QStringLiteral("RegistreDepots - base endommagee, mise de cote : ") + connexion->chemin()
                          + QStringLiteral(" (") + erreur.message + QLatin1Char(')'));
            try {
                creerGeneration(connexion->generation() + 1, connexion.get());
            } catch (const ErreurSqlite& creation) {
                raison = creation.message;
                break;
            }
        }
    }
    throw new ExceptionsQuorvane(ecriture ? CodeErreur::FICHIER_ECRIRE : CodeErreur::FICHIER_LIRE,
                                 QStringList{chemin, contexte, raison});
}

void RegistreDepots::creerGeneration(int generation, Connexion* endommagee)
{
    const QString chemin = cheminGeneration(generation);
    if (QFileInfo::exists(chemin))
        return;
    QDir().mkpath(m_dossier);
    // What other programs still commit into the damaged one waits for the
    // new one to bear its name, then sees it (see executer).
    bool verrouillee = false;
    if (endommagee) {
        try {
            endommagee->executer("BEGIN IMMEDIATE");
            verrouillee = true;
        } catch (const ErreurSqlite&) {
        }
    }
    const QString provisoire = chemin + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                      QLatin1Char('0'));
    QFile::remove(provisoire);
    bool prete = false;
    // What a failed creation leaves, removed once its connection is closed.
    const auto nettoyage = qScopeGuard([&provisoire, &prete] {
        if (prete)
            return;
        for (const char* suffixe : {"", "-wal", "-shm"})
            QFile::remove(provisoire + QLatin1String(suffixe));
    });
    {
        Connexion nouvelle(provisoire, generation, true);
        try {
            // Every program's writes wait for each other in the write-ahead
            // log, and readers never wait for writers. The mode is kept in
            // the file; the log itself goes with this connection's close,
            // before the file takes its name.
            nouvelle.executer("PRAGMA journal_mode=WAL");
            nouvelle.executer("PRAGMA synchronous=FULL");
            nouvelle.executer("BEGIN");
            nouvelle.executer(SCHEMA);
            {
                Connexion::Instruction format(nouvelle, "INSERT INTO meta VALUES('format', ?)");
                format.lier(1, qint64(1));
                format.avancer();
            }
            if (endommagee) {
                // What still reads: read from both ends of each table, a
                // damaged page stops a reading in its direction only.
                const auto recopier = [&](const char* lecture, const char* ecriture, int colonnes) {
                    try {
                        Connexion::Instruction source(*endommagee, lecture);
                        while (source.avancer()) {
                            Connexion::Instruction cible(nouvelle, ecriture);
                            cible.lier(1, source.octets(0));
                            for (int c = 1; c < colonnes; ++c)
                                cible.lier(c + 1, source.entier(c));
                            cible.avancer();
                        }
                    } catch (const ErreurSqlite& erreur) {
                        if (!estAvarie(erreur.code) && (erreur.code & 0xFF) != SQLITE_ERROR)
                            throw;
                    }
                };
                try {
                    Connexion::Instruction source(*endommagee, "SELECT instant FROM avaries");
                    while (source.avancer()) {
                        Connexion::Instruction cible(nouvelle, "INSERT INTO avaries VALUES(?)");
                        cible.lier(1, source.entier(0)).avancer();
                    }
                } catch (const ErreurSqlite& erreur) {
                    if (!estAvarie(erreur.code) && (erreur.code & 0xFF) != SQLITE_ERROR)
                        throw;
                }
                recopier("SELECT identite, etat, numero, date FROM depots ORDER BY identite",
                         "INSERT OR IGNORE INTO depots VALUES(?, ?, ?, ?)", 4);
                recopier("SELECT identite, etat, numero, date FROM depots ORDER BY identite DESC",
                         "INSERT OR IGNORE INTO depots VALUES(?, ?, ?, ?)", 4);
                recopier("SELECT cle, prefixe, etat, numero, date FROM anciens ORDER BY cle",
                         "INSERT OR IGNORE INTO anciens VALUES(?, ?, ?, ?, ?)", 5);
                recopier("SELECT cle, prefixe, etat, numero, date FROM anciens ORDER BY cle DESC",
                         "INSERT OR IGNORE INTO anciens VALUES(?, ?, ?, ?, ?)", 5);
                Connexion::Instruction avarie(nouvelle, "INSERT INTO avaries VALUES(?)");
                avarie.lier(1, maintenantMs());
                avarie.avancer();
            }
            nouvelle.executer("COMMIT");
            prete = true;
        } catch (...) {
            nouvelle.annuler();
            if (verrouillee)
                endommagee->annuler();
            throw;
        }
    }
    for (const char* suffixe : {"-wal", "-shm"})
        QFile::remove(provisoire + QLatin1String(suffixe));
    // Named only once whole; never over one another process named first.
    const bool nommee = prete && QFile::rename(provisoire, chemin);
    if (!nommee)
        QFile::remove(provisoire);
    synchroniserDossier(m_dossier);
    if (verrouillee)
        endommagee->annuler();
    if (nommee && endommagee) {
        QMutexLocker verrou(&m_verrou);
        m_ecartees << cheminGeneration(generation - 1);
    }
}

// Once per process, in a transaction of its own and never inside a deposit's
// (which must reach the frame's last byte quickly): records older than the
// keeping time go. Tried again later when it could not be committed.
void RegistreDepots::purgerSiDu()
{
    {
        QMutexLocker verrou(&m_verrou);
        if (m_purge)
            return;
    }
    try {
        executer(true, QStringLiteral("RegistreDepots::purger"), [](Connexion& connexion) {
            connexion.executer("PRAGMA synchronous=NORMAL");
            connexion.executer("BEGIN IMMEDIATE");
            const qint64 limite = maintenantMs() - CONSERVATION_MS;
            Connexion::Instruction depots(connexion, "DELETE FROM depots WHERE date < ?");
            depots.lier(1, limite).avancer();
            Connexion::Instruction anciens(connexion, "DELETE FROM anciens WHERE date < ?");
            anciens.lier(1, limite).avancer();
            connexion.executer("COMMIT");
        });
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("RegistreDepots - purge remise : ") + e->getMessageTexte());
        delete e;
        return;
    }
    QMutexLocker verrou(&m_verrou);
    m_purge = true;
}

void RegistreDepots::noter(const IdentiteLettre& identite, Etat etat, qint64 numero)
{
    executer(true, QStringLiteral("RegistreDepots::noter"), [&](Connexion& connexion) {
        // Only what says the operator may hold the letter must survive a
        // power cut before the frame ends; the rest rides on the next sync.
        connexion.executer(etat == REMIS ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        connexion.executer("BEGIN IMMEDIATE");
        Connexion::Instruction ecriture(connexion, "INSERT OR REPLACE INTO depots VALUES(?, ?, ?, ?)");
        ecriture.lier(1, identite.octets()).lier(2, qint64(etat)).lier(3, numero).lier(4, maintenantMs()).avancer();
        connexion.executer("COMMIT");
    });
}

bool RegistreDepots::noterRemise(const IdentiteLettre& identite, bool confirme, Constat& avant)
{
    bool notee = false;
    // Decided once, in the first generation asked: committed again into a
    // newer one (see executer), it is recorded whatever that one says.
    bool decidee = false;
    executer(true, QStringLiteral("RegistreDepots::noterRemise"), [&](Connexion& connexion) {
        if (decidee && !notee)
            return;
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        if (!decidee) {
            Constat constat;
            {
                Connexion::Instruction lecture(connexion, "SELECT etat, numero FROM depots WHERE identite = ?");
                lecture.lier(1, identite.octets());
                if (lecture.avancer()) {
                    constat.etat = Etat(lecture.entier(0));
                    constat.numero = lecture.entier(1);
                }
            }
            const qint64 instant = identite.instantMs();
            if (constat.etat == AUCUN && instant != 0 && instant < connexion.derniereAvarie()) {
                constat.etat = REMIS;
                constat.parAvarie = true;
            }
            avant = constat;
            notee = constat.etat != DEPOSE && (constat.etat != REMIS || confirme);
            decidee = true;
            if (!notee) {
                connexion.executer("ROLLBACK");
                return;
            }
        }
        Connexion::Instruction ecriture(connexion, "INSERT OR REPLACE INTO depots VALUES(?, ?, ?, ?)");
        ecriture.lier(1, identite.octets()).lier(2, qint64(REMIS)).lier(3, qint64(0)).lier(4, maintenantMs()).avancer();
        connexion.executer("COMMIT");
    });
    return notee;
}

void RegistreDepots::retirer(const IdentiteLettre& identite)
{
    executer(true, QStringLiteral("RegistreDepots::retirer"), [&](Connexion& connexion) {
        connexion.executer("PRAGMA synchronous=NORMAL");
        Connexion::Instruction effacement(connexion, "DELETE FROM depots WHERE identite = ?");
        effacement.lier(1, identite.octets()).avancer();
    });
}

QList<RegistreDepots::Constat>
RegistreDepots::etatsDe(const QList<IdentiteLettre>& identites,
                        const std::function<std::optional<CleAncienne>(qsizetype)>& anciennes)
{
    purgerSiDu();
    QList<Constat> constats;
    // Letters of an earlier release's store found among the journal taken
    // over: recorded under their identity, so that no later look-up reads
    // their bytes again.
    QList<std::pair<IdentiteLettre, Constat>> reprises;
    executer(false, QStringLiteral("RegistreDepots::etatsDe"), [&](Connexion& connexion) {
        constats.clear();
        reprises.clear();
        constats.reserve(identites.size());
        connexion.executer("BEGIN");
        bool anciensPresents = false;
        if (anciennes) {
            Connexion::Instruction presence(connexion, "SELECT 1 FROM anciens LIMIT 1");
            anciensPresents = presence.avancer();
        }
        const qint64 avarie = connexion.derniereAvarie();
        for (qsizetype i = 0; i < identites.size(); ++i) {
            Constat constat;
            {
                Connexion::Instruction lecture(connexion, "SELECT etat, numero FROM depots WHERE identite = ?");
                lecture.lier(1, identites.at(i).octets());
                if (lecture.avancer()) {
                    constat.etat = Etat(lecture.entier(0));
                    constat.numero = lecture.entier(1);
                }
            }
            if (constat.etat == AUCUN && anciensPresents) {
                if (const std::optional<CleAncienne> ancienne = anciennes(i)) {
                    Connexion::Instruction candidats(connexion,
                                                     "SELECT cle, etat, numero FROM anciens WHERE prefixe = ?");
                    candidats.lier(1, qint64(ancienne->prefixe));
                    QByteArray empreinte;
                    while (candidats.avancer()) {
                        if (empreinte.isEmpty())
                            empreinte = ancienne->empreinte();
                        if (!empreinte.isEmpty() && candidats.octets(0) == empreinte) {
                            constat.etat = Etat(candidats.entier(1));
                            constat.numero = candidats.entier(2);
                            reprises.append({identites.at(i), constat});
                            break;
                        }
                    }
                }
            }
            if (constat.etat == AUCUN) {
                const qint64 instant = identites.at(i).instantMs();
                // Made before the damage was found: one of its lost records
                // may have been this letter's.
                if (instant != 0 && instant < avarie) {
                    constat.etat = REMIS;
                    constat.parAvarie = true;
                }
            }
            constats.append(constat);
        }
        connexion.executer("COMMIT");
    });
    for (const auto& [identite, constat] : std::as_const(reprises)) {
        try {
            noter(identite, constat.etat, constat.numero);
        } catch (ExceptionsQuorvane* e) {
            Trace::tracer(QStringLiteral("RegistreDepots::etatsDe - ") + e->getMessageTexte());
            delete e;
        }
    }
    return constats;
}

RegistreDepots::Constat RegistreDepots::etatDe(const IdentiteLettre& identite, const std::optional<CleAncienne>& ancienne)
{
    return etatsDe({identite}, [&ancienne](qsizetype) { return ancienne; }).value(0);
}

bool RegistreDepots::reprendreJournal(const QString& chemin)
{
    if (!QFileInfo(chemin).isFile())
        return false;
    const JournalDepots::Lecture lecture = JournalDepots::lire(chemin);
    if (!lecture.lisible)
        return false;
    executer(true, QStringLiteral("RegistreDepots::reprendreJournal"), [&](Connexion& connexion) {
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        const qint64 maintenant = maintenantMs();
        for (const JournalDepots::Enregistrement& enregistrement : lecture.enregistrements) {
            Etat etat = AUCUN;
            switch (enregistrement.etat) {
            case JournalDepots::REMIS: etat = REMIS; break;
            case JournalDepots::DEPOSE: etat = DEPOSE; break;
            case JournalDepots::NON_DEPOSE: etat = NON_DEPOSE; break;
            default: break;
            }
            if (etat == AUCUN) {
                Connexion::Instruction effacement(connexion, "DELETE FROM anciens WHERE cle = ?");
                effacement.lier(1, enregistrement.empreinte).avancer();
                continue;
            }
            Connexion::Instruction ecriture(connexion, "INSERT OR REPLACE INTO anciens VALUES(?, ?, ?, ?, ?)");
            ecriture.lier(1, enregistrement.empreinte)
                .lier(2, qint64(enregistrement.prefixe))
                .lier(3, qint64(etat))
                .lier(4, enregistrement.numero)
                .lier(5, maintenant)
                .avancer();
        }
        // Records lost to the file's damage may be any earlier letter's.
        if (lecture.endommage) {
            Connexion::Instruction avarie(connexion, "INSERT INTO avaries VALUES(?)");
            avarie.lier(1, maintenant).avancer();
        }
        connexion.executer("COMMIT");
    });
    QString repris = chemin + QStringLiteral(".repris");
    for (int n = 1; QFileInfo::exists(repris); ++n)
        repris = chemin + QStringLiteral(".repris") + QString::number(n);
    if (!QFile::rename(chemin, repris))
        Trace::tracer(QStringLiteral("RegistreDepots::reprendreJournal - journal repris, renommage impossible : ") + chemin);
    Trace::tracer(QStringLiteral("RegistreDepots::reprendreJournal - %1 enregistrements repris de ")
                      .arg(lecture.enregistrements.size())
                  + chemin);
    return true;
}

QStringList RegistreDepots::prendreGenerationsEcartees()
{
    QMutexLocker verrou(&m_verrou);
    return std::exchange(m_ecartees, QStringList());
}
