// The record's generations: which database is in use, its file checked
// against the one at its name, and a new one made in place of a damaged,
// removed, replaced or missing one.
#include "exchange/RegistreDepotsSqlite.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <cstdlib>

#include <sys/stat.h>

using namespace registre_depots;

const QString RegistreDepots::NOM = QStringLiteral("depots.sqlite");

namespace
{
std::atomic<qint64> g_decalageHorloge{0};

const char* nomNature(RegistreDepots::NatureAvarie nature)
{
    switch (nature) {
    case RegistreDepots::NatureAvarie::Endommagee: return "endommagee";
    case RegistreDepots::NatureAvarie::Disparue: return "supprimee";
    case RegistreDepots::NatureAvarie::Remplacee: return "remplacee";
    case RegistreDepots::NatureAvarie::Manquante: return "manquante";
    }
    return "";
}

// In the user's words: what keeps the record from being written or read.
// SQLite's result code among the parameters of a failure (see codeSqlite).
const QString PREFIXE_CODE_SQLITE = QStringLiteral("code SQLite ");

// A write the disk refused or did not confirm (SQLite's extended codes): a
// reading that first made the record met it too, and it is no damage.
bool estEcritureRefusee(int code)
{
    switch (code) {
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
    case SQLITE_IOERR_TRUNCATE:
        return true;
    default:
        return false;
    }
}

QString raisonLisible(int code)
{
    if (code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_DIR_FSYNC)
        return QStringLiteral("le disque n'a pas confirmé l'écriture ; il est peut-être endommagé : vérifiez-le, "
                              "ou attendez qu'il réponde de nouveau");
    if (estEcritureRefusee(code))
        return QStringLiteral("le disque a refusé l'écriture ; il est peut-être endommagé : vérifiez-le");
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("un autre programme l'utilise et ne l'a pas libéré à temps ; réessayez dans un instant");
    case SQLITE_FULL:
        return QStringLiteral("le disque est plein");
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("ce dossier n'est pas accessible en écriture");
    case SQLITE_INTERRUPT:
        return QStringLiteral("l'opération a été arrêtée");
    default:
        return QStringLiteral("le disque a refusé l'opération");
    }
}

// Whether `table` of a database has `colonne`: a damaged one that cannot say
// has not.
bool aColonne(sqlite3* base, const char* table, const char* colonne)
{
    sqlite3_stmt* instruction = nullptr;
    bool trouvee = false;
    if (sqlite3_prepare_v2(base, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?", -1, &instruction, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(instruction, 1, table, -1, SQLITE_STATIC);
        sqlite3_bind_text(instruction, 2, colonne, -1, SQLITE_STATIC);
        trouvee = sqlite3_step(instruction) == SQLITE_ROW;
    }
    sqlite3_finalize(instruction);
    return trouvee;
}
} // namespace

qint64 RegistreDepots::maintenantMs()
{
    return QDateTime::currentMSecsSinceEpoch() + g_decalageHorloge.load();
}

void RegistreDepots::decalerHorloge(qint64 decalageMs)
{
    g_decalageHorloge.store(decalageMs);
}

namespace
{
struct Registres
{
    QMutex verrou;
    QHash<QString, std::weak_ptr<RegistreDepots>> parDossier;
};

Registres& registres()
{
    static Registres tous;
    return tous;
}

// At exit(): the programs end so (Trel's quit, a stop by signal relayed to
// it, the login's "Quitter", a return from main), their sessions never
// destroyed. Registered after the table above was made, so run before it
// goes.
void fermerALaSortie()
{
    std::vector<std::shared_ptr<RegistreDepots>> ouverts;
    {
        QMutexLocker garde(&registres().verrou);
        for (const std::weak_ptr<RegistreDepots>& registre : std::as_const(registres().parDossier))
            if (std::shared_ptr<RegistreDepots> ouvert = registre.lock())
                ouverts.push_back(std::move(ouvert));
    }
    for (const std::shared_ptr<RegistreDepots>& ouvert : ouverts)
        ouvert->fermer();
}
} // namespace

std::shared_ptr<RegistreDepots> RegistreDepots::pour(const QString& dossier)
{
    Registres& tous = registres();
    const QString absolu = QFileInfo(dossier).absoluteFilePath();
    QMutexLocker garde(&tous.verrou);
    static const bool inscrite = std::atexit(&fermerALaSortie) == 0;
    Q_UNUSED(inscrite)
    std::shared_ptr<RegistreDepots> registre = tous.parDossier.value(absolu).lock();
    if (!registre) {
        registre = std::make_shared<RegistreDepots>(absolu);
        tous.parDossier.insert(absolu, registre);
    }
    return registre;
}

void RegistreDepots::fermer() noexcept
{
    std::vector<std::unique_ptr<ConnexionSqlite>> libres;
    bool enVigueur = true;
    {
        QMutexLocker verrou(&m_verrou);
        libres = std::exchange(m_libres, {});
        for (const std::unique_ptr<ConnexionSqlite>& libre : libres)
            enVigueur = enVigueur && !QFileInfo::exists(cheminGeneration(libre->generation() + 1));
    }
    // Of a generation set aside meanwhile: closed as it is, as prendre()
    // would.
    if (!enVigueur)
        for (const std::unique_ptr<ConnexionSqlite>& libre : libres)
            libre->laisserEnLEtat();
    libres.clear();
}

RegistreDepots::RegistreDepots(const QString& dossier)
    : m_dossier(QFileInfo(dossier).absoluteFilePath()), m_dossierEtabli(DossierEtabli::relever(m_dossier))
{
}

RegistreDepots::~RegistreDepots() = default;

QString RegistreDepots::cheminGeneration(int generation) const
{
    if (generation <= 1)
        return m_dossier + QLatin1Char('/') + NOM;
    return m_dossier + QStringLiteral("/depots-%1.sqlite").arg(generation);
}

// Under m_verrou. From the highest this object knows of, upwards while the
// next one is there; when that one is not (removed), the folder's listing
// says whether a later one is.
int RegistreDepots::generationLaPlusRecente()
{
    // Taken at the first look that finds it (a letter composed carries its
    // generation): its disk gone afterwards, before anything was recorded,
    // is told, never a first record made beneath the mount point.
    if (m_dossierEtabli.chemin().isEmpty())
        m_dossierEtabli = DossierEtabli::relever(m_dossier);
    else
        m_dossierEtabli.regarder();
    int generation = qMax(1, qMax(m_generation, m_generationExigee));
    while (QFileInfo::exists(cheminGeneration(generation + 1)))
        ++generation;
    // The folder is listed when the generation reached is missing, and at
    // this object's first look: a generation set aside that the user
    // removed must not lead it back to an older one beside the one in use.
    if (m_generation == 0 || !QFileInfo::exists(cheminGeneration(generation))) {
        static const QRegularExpression motif(QStringLiteral("^depots-([0-9]{1,9})\\.sqlite$"));
        const QStringList noms = QDir(m_dossier).entryList({QStringLiteral("depots-*.sqlite")}, QDir::Files);
        for (const QString& nom : noms) {
            const QRegularExpressionMatch trouve = motif.match(nom);
            if (trouve.hasMatch())
                generation = qMax(generation, trouve.captured(1).toInt());
        }
    }
    return generation;
}

QString RegistreDepots::cheminCourant()
{
    QMutexLocker verrou(&m_verrou);
    m_generation = generationLaPlusRecente();
    return cheminGeneration(m_generation);
}

int RegistreDepots::generationEnVigueur()
{
    QMutexLocker verrou(&m_verrou);
    m_generation = generationLaPlusRecente();
    return m_generation;
}

void RegistreDepots::exigerGeneration(int generation)
{
    QMutexLocker verrou(&m_verrou);
    m_generationExigee = qMax(m_generationExigee, generation);
}

void RegistreDepots::temoignerCreationsPar(void (*temoin)(int generation))
{
    QMutexLocker verrou(&m_verrou);
    m_temoin = temoin;
}

void RegistreDepots::etablirDossier(const DossierEtabli& dossier)
{
    QMutexLocker verrou(&m_verrou);
    // The folder as the program took it, even by its path only (not there
    // yet, its parent's disk known): it knows more than a look now.
    if (!m_dossierEtabli.estReleve() && (dossier.estReleve() || !dossier.chemin().isEmpty())
        && QFileInfo(dossier.chemin()).absoluteFilePath() == m_dossier)
        m_dossierEtabli = dossier;
}

void RegistreDepots::exigerDossier()
{
    if (dossierPerdu())
        throw ErreurSqlite{SQLITE_CANTOPEN, DossierEtabli::texteInaccessible(m_dossier)};
}

bool RegistreDepots::dossierPerdu()
{
    QMutexLocker verrou(&m_verrou);
    if (m_dossierEtabli.chemin().isEmpty())
        m_dossierEtabli = DossierEtabli::relever(m_dossier);
    return !m_dossierEtabli.regarder();
}

std::unique_ptr<RegistreDepots::ConnexionSqlite> RegistreDepots::prendre()
{
    // Before any file is looked at: a folder gone is no generation removed.
    exigerDossier();
    // Each generation found gone gives way to the next: a few times, not for
    // ever.
    for (int essai = 0; essai < 8; ++essai) {
        int generation = 0;
        int ouverte = 0;
        int exigee = 0;
        std::vector<std::unique_ptr<ConnexionSqlite>> perimees;
        std::unique_ptr<ConnexionSqlite> connexion;
        {
            QMutexLocker verrou(&m_verrou);
            generation = generationLaPlusRecente();
            m_generation = generation;
            ouverte = m_generationOuverte;
            exigee = m_generationExigee;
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
        // Of generations set aside: closed as they are.
        for (const std::unique_ptr<ConnexionSqlite>& perimee : perimees)
            perimee->laisserEnLEtat();
        perimees.clear();
        const QString chemin = cheminGeneration(generation);
        if (connexion) {
            try {
                connexion->verifierEnPlace();
                connexion->armer();
                return connexion;
            } catch (const FichierDeplace& deplace) {
                // What this connection holds is the record as it was: the
                // next generation starts from it.
                Trace::tracer(QStringLiteral("RegistreDepots - base %1 pendant son usage : ")
                                  .arg(QLatin1String(nomNature(deplace.nature)))
                              + chemin);
                creerGeneration(generation + 1, connexion.get(), deplace.nature, chemin);
                continue;
            }
        }
        if (!QFileInfo::exists(chemin)) {
            if (generation <= ouverte || generation <= exigee) {
                // Removed while this process held none of its connections,
                // or before this process began (the settings say it was
                // made): nothing of it is left to carry over.
                const NatureAvarie nature = generation <= ouverte ? NatureAvarie::Disparue : NatureAvarie::Manquante;
                Trace::tracer(QStringLiteral("RegistreDepots - base %1 : ").arg(QLatin1String(nomNature(nature)))
                              + chemin);
                creerGeneration(generation + 1, nullptr, nature, chemin);
                continue;
            }
            creerGeneration(generation, nullptr, std::nullopt);
        }
        auto nouvelle = std::make_unique<ConnexionSqlite>(chemin, generation, false);
        struct stat etat = {};
        if (::stat(QFile::encodeName(chemin).constData(), &etat) == 0) {
            const std::pair<quint64, quint64> fichier{quint64(etat.st_dev), quint64(etat.st_ino)};
            bool remplacee = false;
            {
                QMutexLocker verrou(&m_verrou);
                const auto connu = m_fichiers.constFind(generation);
                remplacee = connu != m_fichiers.cend() && *connu != fichier;
                if (!remplacee) {
                    m_fichiers.insert(generation, fichier);
                    m_generationOuverte = qMax(m_generationOuverte, generation);
                }
            }
            if (remplacee) {
                // Another file at its name since this process last opened
                // it, and none of its connections left to read the one it
                // had: what this one holds, an older copy perhaps, but what
                // may be at the operator, not what it says was not.
                Trace::tracer(QStringLiteral("RegistreDepots - base remplacee entre deux usages : ") + chemin);
                try {
                    nouvelle->verifierFormat();
                    creerGeneration(generation + 1, nouvelle.get(), NatureAvarie::Remplacee, chemin, false);
                } catch (const ErreurSqlite& erreur) {
                    if (!estAvarie(erreur.code))
                        throw;
                    creerGeneration(generation + 1, nullptr, NatureAvarie::Remplacee, chemin);
                }
                continue;
            }
        }
        return nouvelle;
    }
    throw ErreurSqlite{SQLITE_CANTOPEN, QStringLiteral("generations successives introuvables")};
}

void RegistreDepots::rendre(std::unique_ptr<ConnexionSqlite> connexion)
{
    connexion->annuler();
    // One opened read-only stays so: once the file can be written again, a
    // new one can write.
    if (connexion->estEnLectureSeule())
        return;
    QMutexLocker verrou(&m_verrou);
    if (connexion->generation() == m_generation && m_libres.size() < 4)
        m_libres.push_back(std::move(connexion));
}

void RegistreDepots::executer(bool ecriture, const QString& contexte,
                              const std::function<void(ConnexionSqlite&)>& operation)
{
    QString raison;
    int code = SQLITE_ERROR;
    // A generation found damaged gives way to the next, which may be found
    // damaged in turn (a disk that fails): a few times, not for ever.
    for (int essai = 0; essai < 8; ++essai) {
        std::unique_ptr<ConnexionSqlite> connexion;
        try {
            connexion = prendre();
            connexion->verifierFormat();
            operation(*connexion);
            const bool remplacee = ecriture && QFileInfo::exists(cheminGeneration(connexion->generation() + 1));
            rendre(std::move(connexion));
            // Committed into a generation another process has just set aside:
            // committed again into its successor.
            if (remplacee)
                continue;
            return;
        } catch (const FichierDeplace& deplace) {
            // Found inside a transaction that records "may be at the
            // operator": nothing was committed there.
            connexion->annuler();
            const QString chemin = connexion->chemin();
            Trace::tracer(QStringLiteral("RegistreDepots - base %1 pendant son usage : ")
                              .arg(QLatin1String(nomNature(deplace.nature)))
                          + chemin);
            try {
                creerGeneration(connexion->generation() + 1, connexion.get(), deplace.nature, chemin);
            } catch (const ErreurSqlite& creation) {
                raison = creation.message;
                code = creation.code;
                break;
            }
        } catch (const ErreurSqlite& erreur) {
            raison = erreur.message;
            code = erreur.code;
            if (!connexion)
                break;
            connexion->annuler();
            if (!estAvarie(erreur.code)) {
                // Kept after a wait, a stop, a full disk or a failed write,
                // which the next operation may not meet; not after a file it
                // could not open or write at all (a folder or a file
                // read-only), which the next operation opens again, on what
                // the file is then.
                const int primaire = erreur.code & 0xFF;
                if (primaire == SQLITE_BUSY || primaire == SQLITE_LOCKED || primaire == SQLITE_INTERRUPT
                    || primaire == SQLITE_FULL || primaire == SQLITE_IOERR)
                    rendre(std::move(connexion));
                break;
            }
            Trace::tracer(QStringLiteral("RegistreDepots - base endommagee, mise de cote : ") + connexion->chemin()
                          + QStringLiteral(" (") + erreur.message + QLatin1Char(')'));
            try {
                creerGeneration(connexion->generation() + 1, connexion.get(), NatureAvarie::Endommagee,
                                connexion->chemin());
            } catch (const ErreurSqlite& creation) {
                raison = creation.message;
                code = creation.code;
                break;
            }
        }
    }
    // Named for the user: the record, its folder and what stands in the way,
    // never an internal file said unreadable when it could not be made.
    const QString registre = dossierPerdu()
                                 ? QStringLiteral("registre des dépôts : ") + DossierEtabli::texteInaccessible(m_dossier)
                                 : QStringLiteral("registre des dépôts, dans le dossier %1 : %2")
                                       .arg(QDir::toNativeSeparators(m_dossier), raisonLisible(code));
    const bool lecture = !ecriture && (code & 0xFF) != SQLITE_READONLY && (code & 0xFF) != SQLITE_CANTOPEN
                         && (code & 0xFF) != SQLITE_PERM && (code & 0xFF) != SQLITE_FULL && !estEcritureRefusee(code);
    throw new ExceptionsQuorvane(lecture ? CodeErreur::FICHIER_LIRE : CodeErreur::FICHIER_ECRIRE,
                                 QStringList{registre, contexte, raison, PREFIXE_CODE_SQLITE + QString::number(code)});
}

int RegistreDepots::codeSqlite(const ExceptionsQuorvane& erreur)
{
    const QStringList* parametres = erreur.getParametres();
    if (!parametres)
        return 0;
    for (const QString& parametre : *parametres)
        if (parametre.startsWith(PREFIXE_CODE_SQLITE))
            return parametre.mid(PREFIXE_CODE_SQLITE.size()).toInt();
    return 0;
}

void RegistreDepots::creerGeneration(int generation, ConnexionSqlite* source, std::optional<NatureAvarie> nature,
                                     const QString& perdue, bool fiable)
{
    // Set aside, whoever makes its successor: closed as it is.
    if (source)
        source->laisserEnLEtat();
    const QString chemin = cheminGeneration(generation);
    if (QFileInfo::exists(chemin))
        return;
    // Made at the first record only, never again once seen.
    exigerDossier();
    if (!creerDossierDurable(m_dossier))
        Trace::tracer(QStringLiteral("RegistreDepots - dossier impossible a creer : ") + m_dossier);
    // What other programs still commit into the damaged one waits for the
    // new one to bear its name, then sees it (see executer).
    bool verrouillee = false;
    if (source) {
        try {
            source->executer("BEGIN IMMEDIATE");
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
        ConnexionSqlite nouvelle(provisoire, generation, true);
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
                ConnexionSqlite::Instruction format(nouvelle, "INSERT INTO meta VALUES('format', ?)");
                format.lier(1, QByteArray(FORMAT).toLongLong());
                format.avancer();
            }
            if (source) {
                // What still reads: read from both ends of each table, a
                // damaged page stops a reading in its direction only. Of a
                // file put in its place by someone else, an older copy
                // perhaps, "not deposited" is not taken: the letter may have
                // gone since.
                // The first `octets` columns are bytes, the others integers;
                // `colonneEtat` negative: no state to weigh.
                const auto recopier = [&](const char* lecture, const char* ecriture, int colonnes, int colonneEtat,
                                          int octets = 1) {
                    try {
                        ConnexionSqlite::Instruction lue(*source, lecture);
                        while (lue.avancer()) {
                            if (!fiable && colonneEtat >= 0 && lue.estEntier(colonneEtat)
                                && lue.entier(colonneEtat) == NON_DEPOSE)
                                continue;
                            ConnexionSqlite::Instruction cible(nouvelle, ecriture);
                            for (int c = 0; c < colonnes; ++c) {
                                if (c < octets)
                                    cible.lier(c + 1, lue.octets(c));
                                else
                                    cible.lier(c + 1, lue.entier(c));
                            }
                            cible.avancer();
                        }
                    } catch (const ErreurSqlite& erreur) {
                        if (!estLectureAvariee(erreur.code))
                            throw;
                    }
                };
                try {
                    ConnexionSqlite::Instruction lue(*source, "SELECT instant, generation FROM avaries");
                    while (lue.avancer()) {
                        ConnexionSqlite::Instruction cible(nouvelle,
                                                           "INSERT INTO avaries(instant, generation) VALUES(?, ?)");
                        cible.lier(1, lue.entier(0)).lier(2, lue.entier(1)).avancer();
                    }
                } catch (const ErreurSqlite& erreur) {
                    if (!estLectureAvariee(erreur.code))
                        throw;
                }
                recopier("SELECT identite, etat, numero, date FROM depots ORDER BY identite",
                         "INSERT OR IGNORE INTO depots VALUES(?, ?, ?, ?)", 4, 1);
                recopier("SELECT identite, etat, numero, date FROM depots ORDER BY identite DESC",
                         "INSERT OR IGNORE INTO depots VALUES(?, ?, ?, ?)", 4, 1);
                recopier("SELECT cle, prefixe, etat, numero, date FROM anciens ORDER BY cle",
                         "INSERT OR IGNORE INTO anciens VALUES(?, ?, ?, ?, ?)", 5, 2);
                recopier("SELECT cle, prefixe, etat, numero, date FROM anciens ORDER BY cle DESC",
                         "INSERT OR IGNORE INTO anciens VALUES(?, ?, ?, ?, ?)", 5, 2);
                // What the user replaced, and the received letters' fate (a
                // source of an earlier format has neither). A note of a
                // source of format 3 stands: none waited for a store then.
                if (aColonne(source->base(), "versions", "statut")) {
                    recopier("SELECT ancienne, nouvelle, instant, statut FROM versions ORDER BY ancienne",
                             "INSERT OR IGNORE INTO versions VALUES(?, ?, ?, ?)", 4, -1, 2);
                    recopier("SELECT ancienne, nouvelle, instant, statut FROM versions ORDER BY ancienne DESC",
                             "INSERT OR IGNORE INTO versions VALUES(?, ?, ?, ?)", 4, -1, 2);
                } else {
                    recopier("SELECT ancienne, nouvelle, instant FROM versions ORDER BY ancienne",
                             "INSERT OR IGNORE INTO versions(ancienne, nouvelle, instant) VALUES(?, ?, ?)", 3, -1, 2);
                    recopier("SELECT ancienne, nouvelle, instant FROM versions ORDER BY ancienne DESC",
                             "INSERT OR IGNORE INTO versions(ancienne, nouvelle, instant) VALUES(?, ?, ?)", 3, -1, 2);
                }
                recopierRecues(*source, nouvelle);
            }
            if (nature) {
                ConnexionSqlite::Instruction avarie(nouvelle, "INSERT INTO avaries(instant, generation) VALUES(?, ?)");
                avarie.lier(1, maintenantMs()).lier(2, qint64(generation)).avancer();
            }
            nouvelle.executer("COMMIT");
            prete = true;
        } catch (...) {
            nouvelle.annuler();
            if (verrouillee)
                source->annuler();
            throw;
        }
    }
    for (const char* suffixe : {"-wal", "-shm"})
        QFile::remove(provisoire + QLatin1String(suffixe));
    // Named only once whole; never over one another process named first.
    const bool nommee = prete && renommerSansRemplacer(provisoire, chemin);
    if (!nommee)
        QFile::remove(provisoire);
    synchroniserDossier(m_dossier);
    if (verrouillee)
        source->annuler();
    void (*temoin)(int) = nullptr;
    {
        QMutexLocker verrou(&m_verrou);
        if (nommee && nature && !perdue.isEmpty())
            m_avaries.append({*nature, perdue});
        if (nommee)
            temoin = m_temoin;
    }
    // Before the operation that made it records anything there (a letter
    // "may be at the operator" first of all).
    if (temoin)
        temoin(generation);
}

QList<RegistreDepots::AvisAvarie> RegistreDepots::prendreAvaries()
{
    QMutexLocker verrou(&m_verrou);
    return std::exchange(m_avaries, QList<AvisAvarie>());
}
