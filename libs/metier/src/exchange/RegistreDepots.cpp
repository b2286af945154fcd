#include "exchange/RegistreDepotsSqlite.h"

#include "exchange/JournalDepots.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <utility>

using namespace registre_depots;

namespace
{
// A letter the record has no record of, after the damage the database notes
// last (`avarie`, the generation it started; 0: none): one of the records lost
// may have been its own. `generation` is the database's.
bool enDouteParAvarie(const IdentiteLettre& identite, int avarie, int generation)
{
    using Nature = IdentiteLettre::Nature;
    const Nature nature = identite.nature();
    // Made under a generation this record never reached: the record is older
    // than the letter (a settings folder put back from a copy), and knows
    // nothing of what became of it.
    if (nature == Nature::Nouvelle && identite.generation() > quint32(generation))
        return true;
    if (avarie <= 0)
        return false;
    switch (nature) {
    case Nature::Nouvelle:
        return identite.generation() < quint32(avarie);
    case Nature::LigneEnvoiMassif:
        // Its sending's file says which row may have left (see Batch): the
        // rows it has not reached never did.
        return false;
    case Nature::ParSonEntree:
        // Known by its input, given by the caller now: a letter to send. A
        // record of it that the damage lost cannot be told from none; held
        // in doubt for that, every input the caller gives would be refused.
        return false;
    case Nature::Aucune:
    case Nature::NouvelleDatee:
    case Nature::VersionAnterieure:
        break;
    }
    // Made before this record's generations were counted: before the damage.
    return true;
}
} // namespace

void RegistreDepots::noter(const IdentiteLettre& identite, Etat etat, qint64 numero)
{
    executer(true, QStringLiteral("RegistreDepots::noter"), [&](ConnexionSqlite& connexion) {
        // Only what says the operator may hold the letter must survive a
        // power cut before the frame ends; the rest rides on the next sync.
        connexion.executer(etat == REMIS ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        // What the user did (deleted, replaced) stands: only the operator's
        // word that it holds the letter goes over it.
        ConnexionSqlite::Instruction ecriture(
            connexion, etat == DEPOSE ? "INSERT OR REPLACE INTO depots VALUES(?, ?, ?, ?)"
                                      : "INSERT INTO depots VALUES(?, ?, ?, ?) ON CONFLICT(identite) DO UPDATE SET "
                                        "etat = excluded.etat, numero = excluded.numero, date = excluded.date "
                                        "WHERE depots.etat NOT IN (4, 5)");
        ecriture.lier(1, identite.octets()).lier(2, qint64(etat)).lier(3, numero).lier(4, maintenantMs()).avancer();
        connexion.executer("COMMIT");
    });
}

namespace
{
// The key of the later version of rank `rang` of `ancienne` in `versions`
// (see RegistreDepots), and the bound past every rank.
QByteArray cleVersion(const IdentiteLettre& ancienne, int rang)
{
    QByteArray cle = ancienne.octets();
    if (rang > 0)
        cle.append(char(rang));
    return cle;
}

QByteArray finVersions(const IdentiteLettre& ancienne)
{
    return ancienne.octets() + QByteArray("\xFF\xFF", 2);
}

constexpr int RANG_MAX_VERSION = 254;
// Versions before a letter looked for, at most: a chain longer than any
// user makes, bounded against a record that loops.
constexpr int VERSIONS_ANTERIEURES_MAX = 256;
} // namespace

RegistreDepots::Constat RegistreDepots::constater(ConnexionSqlite& connexion, const IdentiteLettre& identite)
{
    Constat constat;
    {
        ConnexionSqlite::Instruction lecture(connexion, "SELECT etat, numero FROM depots WHERE identite = ?");
        lecture.lier(1, identite.octets());
        if (lecture.avancer()) {
            constat.etat = lecture.etat(0, constat.etatInconnu);
            constat.numero = lecture.estEntier(1) ? lecture.entier(1) : 0;
        }
    }
    completerVersions(connexion, identite, constat);
    return constat;
}

namespace
{
// A note's status as `versions` holds it: one this release does not know
// stands.
bool estAbandonnee(qint64 statut)
{
    return statut == 2;
}

bool estProvisoire(qint64 statut)
{
    return statut == 1;
}
} // namespace

void RegistreDepots::completerVersions(ConnexionSqlite& connexion, const IdentiteLettre& identite, Constat& constat)
{
    {
        // Its later versions; itself as one, the user deleted it after the
        // operator may have got it. A note given up says only that a
        // correction of it was not kept.
        ConnexionSqlite::Instruction suivantes(connexion, "SELECT nouvelle, statut FROM versions WHERE ancienne >= ? "
                                                          "AND ancienne < ?");
        suivantes.lier(1, identite.octets()).lier(2, finVersions(identite));
        bool remplacee = false;
        bool tenue = false;
        bool abandonnee = false;
        while (suivantes.avancer()) {
            const qint64 statut = suivantes.estEntier(1) ? suivantes.entier(1) : -1;
            if (suivantes.octets(0) == identite.octets()) {
                constat.supprimee = true;
            } else if (estAbandonnee(statut)) {
                abandonnee = true;
            } else {
                remplacee = true;
                if (estProvisoire(statut)) {
                    const QByteArray octets = suivantes.octets(0);
                    constat.suivantesProvisoires << IdentiteLettre::depuisOctets(
                        QByteArrayView(octets).first(qMin<qsizetype>(IdentiteLettre::TAILLE, octets.size())));
                } else {
                    tenue = true;
                }
            }
        }
        constat.remplacementProvisoire = remplacee && !tenue;
        if (tenue)
            constat.suivantesProvisoires.clear();
        constat.correctionAbandonnee = abandonnee && !remplacee;
        if (remplacee && (constat.etat == AUCUN || constat.etat == NON_DEPOSE))
            constat.etat = REMPLACEE;
        else if (remplacee && constat.etat != SUPPRIMEE && constat.etat != REMPLACEE)
            constat.remplacee = true;
    }
    // Its versions before, the nearest first, each asked whether another
    // program made a later version of it apart. A note given up links
    // nothing.
    QList<IdentiteLettre> aSuivre{identite};
    QSet<IdentiteLettre> vues{identite};
    for (qsizetype i = 0; i < aSuivre.size() && constat.anterieures.size() < VERSIONS_ANTERIEURES_MAX; ++i) {
        QList<IdentiteLettre> avant;
        {
            ConnexionSqlite::Instruction anterieures(connexion,
                                                     "SELECT ancienne, statut FROM versions WHERE nouvelle = ?");
            anterieures.lier(1, aSuivre.at(i).octets());
            while (anterieures.avancer()) {
                const qint64 statut = anterieures.estEntier(1) ? anterieures.entier(1) : -1;
                if (estAbandonnee(statut))
                    continue;
                if (i == 0 && estProvisoire(statut))
                    constat.versionProvisoire = true;
                const IdentiteLettre version =
                    IdentiteLettre::depuisOctets(QByteArrayView(anterieures.octets(0)).first(
                        qMin<qsizetype>(IdentiteLettre::TAILLE, anterieures.octets(0).size())));
                if (!version.estNulle() && !vues.contains(version))
                    avant << version;
            }
        }
        for (const IdentiteLettre& version : std::as_const(avant)) {
            vues.insert(version);
            aSuivre << version;
            constat.anterieures << version;
            // A deletion is one more fate of that version: a stale list
            // corrected what the user deleted elsewhere, or the reverse.
            int suivantesNombre = 0;
            bool supprimee = false;
            {
                ConnexionSqlite::Instruction suivantes(connexion,
                                                       "SELECT nouvelle, statut FROM versions WHERE ancienne >= ? AND "
                                                       "ancienne < ?");
                suivantes.lier(1, version.octets()).lier(2, finVersions(version));
                while (suivantes.avancer()) {
                    if (suivantes.octets(0) == version.octets())
                        supprimee = true;
                    else if (!estAbandonnee(suivantes.estEntier(1) ? suivantes.entier(1) : -1))
                        ++suivantesNombre;
                }
            }
            if (!supprimee) {
                ConnexionSqlite::Instruction etat(connexion, "SELECT etat FROM depots WHERE identite = ?");
                etat.lier(1, version.octets());
                bool inconnu = false;
                supprimee = etat.avancer() && etat.etat(0, inconnu) == SUPPRIMEE;
            }
            if (suivantesNombre > 1 || supprimee)
                constat.corrigeeAilleurs = true;
            if (supprimee)
                constat.anterieureSupprimee = true;
        }
    }
}

bool RegistreDepots::ajouterVersion(ConnexionSqlite& connexion, const IdentiteLettre& ancienne,
                                    const IdentiteLettre& nouvelle, StatutVersion statut)
{
    QSet<QByteArray> cles;
    QByteArray cleNotee;
    qint64 statutNote = VERSION_TENUE;
    int autres = 0;
    {
        ConnexionSqlite::Instruction suivantes(connexion,
                                               "SELECT ancienne, nouvelle, statut FROM versions WHERE ancienne >= ? "
                                               "AND ancienne < ?");
        suivantes.lier(1, ancienne.octets()).lier(2, finVersions(ancienne));
        while (suivantes.avancer()) {
            cles.insert(suivantes.octets(0));
            const QByteArray suivante = suivantes.octets(1);
            const qint64 statutLu = suivantes.estEntier(2) ? suivantes.entier(2) : -1;
            if (suivante == nouvelle.octets()) {
                cleNotee = suivantes.octets(0);
                statutNote = statutLu;
            } else if (suivante != ancienne.octets() && !estAbandonnee(statutLu)) {
                ++autres;
            }
        }
    }
    if (!cleNotee.isEmpty()) {
        // Given up, then made again; provisional, then standing.
        const bool relever = estAbandonnee(statutNote) || (estProvisoire(statutNote) && statut == VERSION_TENUE);
        if (relever) {
            ConnexionSqlite::Instruction ecriture(connexion, "UPDATE versions SET statut = ? WHERE ancienne = ?");
            ecriture.lier(1, qint64(statut)).lier(2, cleNotee).avancer();
        }
    } else {
        int rang = 0;
        while (rang <= RANG_MAX_VERSION && cles.contains(cleVersion(ancienne, rang)))
            ++rang;
        // Past the last rank, the later versions already noted keep the
        // earlier one replaced and each of them in doubt.
        if (rang <= RANG_MAX_VERSION) {
            ConnexionSqlite::Instruction ecriture(connexion, "INSERT INTO versions VALUES(?, ?, ?, ?)");
            ecriture.lier(1, cleVersion(ancienne, rang))
                .lier(2, nouvelle.octets())
                .lier(3, maintenantMs())
                .lier(4, qint64(statut))
                .avancer();
        }
    }
    return ancienne != nouvelle && autres > 0;
}

namespace
{
// What a note that stands makes of the earlier version in `depots`: what the
// operator may hold, and a deletion, stay as they are.
constexpr const char* REMPLACEE_SI_NON_DEPOSEE = "INSERT INTO depots VALUES(?, 5, 0, ?) ON CONFLICT(identite) DO "
                                                 "UPDATE SET etat = 5, numero = 0, date = excluded.date "
                                                 "WHERE depots.etat = 3";
} // namespace

void RegistreDepots::tenirVersions(ConnexionSqlite& connexion, const IdentiteLettre& nouvelle)
{
    // Up the chain of versions, through the notes that stand already: the
    // later version on a disk or gone to the operator, every correction that
    // led to it stands.
    QList<IdentiteLettre> aSuivre{nouvelle};
    QSet<IdentiteLettre> vues{nouvelle};
    for (qsizetype i = 0; i < aSuivre.size() && i < VERSIONS_ANTERIEURES_MAX; ++i) {
        QList<std::pair<QByteArray, qint64>> notes;
        {
            ConnexionSqlite::Instruction anterieures(connexion,
                                                     "SELECT ancienne, statut FROM versions WHERE nouvelle = ?");
            anterieures.lier(1, aSuivre.at(i).octets());
            while (anterieures.avancer())
                notes.append({anterieures.octets(0), anterieures.estEntier(1) ? anterieures.entier(1) : -1});
        }
        for (const auto& [cle, statut] : std::as_const(notes)) {
            const IdentiteLettre ancienne = IdentiteLettre::depuisOctets(
                QByteArrayView(cle).first(qMin<qsizetype>(IdentiteLettre::TAILLE, cle.size())));
            if (ancienne.estNulle() || ancienne == aSuivre.at(i))
                continue;
            if (estAbandonnee(statut) || estProvisoire(statut)) {
                ConnexionSqlite::Instruction ecriture(connexion, "UPDATE versions SET statut = 0 WHERE ancienne = ?");
                ecriture.lier(1, cle).avancer();
                ConnexionSqlite::Instruction remplacee(connexion, REMPLACEE_SI_NON_DEPOSEE);
                remplacee.lier(1, ancienne.octets()).lier(2, maintenantMs()).avancer();
            }
            if (!vues.contains(ancienne)) {
                vues.insert(ancienne);
                aSuivre << ancienne;
            }
        }
    }
}

void RegistreDepots::noterVersionsProvisoires(const QList<std::pair<IdentiteLettre, IdentiteLettre>>& corrections)
{
    QList<std::pair<IdentiteLettre, IdentiteLettre>> aNoter;
    for (const auto& [ancienne, nouvelle] : corrections)
        if (!ancienne.estNulle() && !nouvelle.estNulle() && ancienne != nouvelle)
            aNoter.append({ancienne, nouvelle});
    if (aNoter.isEmpty())
        return;
    executer(true, QStringLiteral("RegistreDepots::noterVersionsProvisoires"), [&](ConnexionSqlite& connexion) {
        // On the disk before any letter changes: a correction the record
        // did not take is not made.
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        for (const auto& [ancienne, nouvelle] : std::as_const(aNoter))
            ajouterVersion(connexion, ancienne, nouvelle, VERSION_PROVISOIRE);
        connexion.executer("COMMIT");
    });
}

void RegistreDepots::confirmerVersions(const QList<IdentiteLettre>& nouvelles)
{
    resoudreVersions(nouvelles, {});
}

void RegistreDepots::resoudreVersions(const QList<IdentiteLettre>& confirmer,
                                      const QList<std::pair<IdentiteLettre, IdentiteLettre>>& abandonner)
{
    if (confirmer.isEmpty() && abandonner.isEmpty())
        return;
    executer(true, QStringLiteral("RegistreDepots::resoudreVersions"), [&](ConnexionSqlite& connexion) {
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        for (const IdentiteLettre& nouvelle : confirmer)
            if (!nouvelle.estNulle())
                tenirVersions(connexion, nouvelle);
        // Only a note still provisional: one that stands since (its later
        // version held above, gone to the operator, deleted) stays.
        for (const auto& [ancienne, nouvelle] : abandonner) {
            ConnexionSqlite::Instruction ecriture(connexion,
                                                  "UPDATE versions SET statut = 2 WHERE ancienne >= ? AND ancienne < ? "
                                                  "AND nouvelle = ? AND statut = 1");
            ecriture.lier(1, ancienne.octets()).lier(2, finVersions(ancienne)).lier(3, nouvelle.octets()).avancer();
        }
        connexion.executer("COMMIT");
    });
}

void RegistreDepots::noterSuppressions(const QList<IdentiteLettre>& identites)
{
    if (identites.isEmpty())
        return;
    executer(true, QStringLiteral("RegistreDepots::noterSuppressions"), [&](ConnexionSqlite& connexion) {
        // The deletion counts once on the disk: a power cut after it never
        // brings the letter back as one to send.
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        const qint64 maintenant = maintenantMs();
        for (const IdentiteLettre& identite : identites) {
            if (identite.estNulle())
                continue;
            // The user deleted the letter as it stands: a correction that
            // led to it, still provisional, stands too, and no version
            // before it comes back as the one to send.
            tenirVersions(connexion, identite);
            // A letter the operator holds or may hold keeps that: its number,
            // and the doubt a later version of it is weighed by. One that may
            // be there is noted deleted as its own later version.
            bool peutEtreRemise = false;
            {
                ConnexionSqlite::Instruction lecture(connexion, "SELECT etat FROM depots WHERE identite = ?");
                lecture.lier(1, identite.octets());
                bool inconnu = false;
                peutEtreRemise = lecture.avancer() && lecture.etat(0, inconnu) == REMIS;
            }
            if (peutEtreRemise) {
                ajouterVersion(connexion, identite, identite);
                continue;
            }
            ConnexionSqlite::Instruction ecriture(connexion,
                                                  "INSERT INTO depots VALUES(?, 4, 0, ?) ON CONFLICT(identite) DO "
                                                  "UPDATE SET etat = 4, numero = 0, date = excluded.date "
                                                  "WHERE depots.etat NOT IN (1, 2)");
            ecriture.lier(1, identite.octets()).lier(2, maintenant).avancer();
        }
        connexion.executer("COMMIT");
    });
}

bool RegistreDepots::noterVersion(const IdentiteLettre& ancienne, const IdentiteLettre& nouvelle)
{
    if (ancienne.estNulle() || nouvelle.estNulle() || ancienne == nouvelle)
        return true;
    bool apart = false;
    executer(true, QStringLiteral("RegistreDepots::noterVersion"), [&](ConnexionSqlite& connexion) {
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        apart = ajouterVersion(connexion, ancienne, nouvelle) || apart;
        ConnexionSqlite::Instruction remplacee(connexion, REMPLACEE_SI_NON_DEPOSEE);
        remplacee.lier(1, ancienne.octets()).lier(2, maintenantMs()).avancer();
        connexion.executer("COMMIT");
    });
    return !apart;
}

bool RegistreDepots::noterRemise(const IdentiteLettre& identite, bool confirme, Constat& avant,
                                 const QList<IdentiteLettre>& anterieures, Constat* anterieure)
{
    bool notee = false;
    // Decided once, in the first generation asked: committed again into a
    // newer one (see executer), it is recorded whatever that one says. A
    // generation found gone or replaced before the decision is not asked: the
    // next one decides, with what was carried over.
    bool decidee = false;
    executer(true, QStringLiteral("RegistreDepots::noterRemise"), [&](ConnexionSqlite& connexion) {
        if (decidee && !notee)
            return;
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        if (!decidee) {
            const auto constaterVersion = [&connexion](const IdentiteLettre& lettre) {
                Constat constat = RegistreDepots::constater(connexion, lettre);
                if (constat.etat == AUCUN
                    && enDouteParAvarie(lettre, connexion.derniereAvarie(), connexion.generation())) {
                    constat.etat = REMIS;
                    constat.parAvarie = true;
                }
                return constat;
            };
            avant = constaterVersion(identite);
            // Deleted or replaced by the user: never, whatever the word.
            notee = !estEcartee(avant) && avant.etat != DEPOSE && (avant.etat != REMIS || confirme);
            // Corrected apart by another program too: the user chooses.
            if (avant.corrigeeAilleurs && !confirme)
                notee = false;
            // A version the user changed since may be with the operator (it
            // is another letter): this one goes only on the user's word.
            QList<IdentiteLettre> versions = anterieures;
            for (const IdentiteLettre& version : std::as_const(avant.anterieures))
                if (!versions.contains(version))
                    versions << version;
            // A version whose correction into this one was given up (this
            // one reached no store then) is the earlier version still: it
            // may have gone since.
            {
                ConnexionSqlite::Instruction abandonnees(connexion, "SELECT ancienne FROM versions WHERE nouvelle = ? "
                                                                    "AND statut = 2");
                abandonnees.lier(1, identite.octets());
                while (abandonnees.avancer()) {
                    const QByteArray cle = abandonnees.octets(0);
                    const IdentiteLettre version = IdentiteLettre::depuisOctets(
                        QByteArrayView(cle).first(qMin<qsizetype>(IdentiteLettre::TAILLE, cle.size())));
                    if (!version.estNulle() && version != identite && !versions.contains(version))
                        versions << version;
                }
            }
            for (qsizetype i = 0; notee && !confirme && i < versions.size(); ++i) {
                const Constat version = constaterVersion(versions.at(i));
                if (peutEtreChezOperateur(version.etat)) {
                    notee = false;
                    if (anterieure)
                        *anterieure = version;
                }
            }
            decidee = true;
            if (!notee) {
                connexion.executer("ROLLBACK");
                return;
            }
        }
        ConnexionSqlite::Instruction ecriture(connexion, "INSERT OR REPLACE INTO depots VALUES(?, ?, ?, ?)");
        ecriture.lier(1, identite.octets()).lier(2, qint64(REMIS)).lier(3, qint64(0)).lier(4, maintenantMs()).avancer();
        // The later version leaving: the correction that made it stands,
        // in the same step, whatever became of the store that was to hold it.
        tenirVersions(connexion, identite);
        connexion.executer("COMMIT");
    });
    return notee;
}

void RegistreDepots::retirer(const IdentiteLettre& identite)
{
    executer(true, QStringLiteral("RegistreDepots::retirer"), [&](ConnexionSqlite& connexion) {
        connexion.executer("PRAGMA synchronous=NORMAL");
        ConnexionSqlite::Instruction effacement(connexion, "DELETE FROM depots WHERE identite = ?");
        effacement.lier(1, identite.octets()).avancer();
    });
}

QList<RegistreDepots::Constat>
RegistreDepots::etatsDe(const QList<IdentiteLettre>& identites,
                        const std::function<std::optional<CleAncienne>(qsizetype)>& anciennes)
{
    QList<Constat> constats;
    // Letters of an earlier release's store found among the journal taken
    // over: recorded under their identity, so that no later look-up reads
    // their bytes again.
    QList<std::pair<IdentiteLettre, Constat>> reprises;
    executer(false, QStringLiteral("RegistreDepots::etatsDe"), [&](ConnexionSqlite& connexion) {
        constats.clear();
        reprises.clear();
        constats.reserve(identites.size());
        connexion.executer("BEGIN");
        bool anciensPresents = false;
        if (anciennes) {
            ConnexionSqlite::Instruction presence(connexion, "SELECT 1 FROM anciens LIMIT 1");
            anciensPresents = presence.avancer();
        }
        const int avarie = connexion.derniereAvarie();
        for (qsizetype i = 0; i < identites.size(); ++i) {
            Constat constat = constater(connexion, identites.at(i));
            if (constat.etat == AUCUN && anciensPresents) {
                if (const std::optional<CleAncienne> ancienne = anciennes(i)) {
                    ConnexionSqlite::Instruction candidats(connexion,
                                                           "SELECT cle, etat, numero FROM anciens WHERE prefixe = ?");
                    candidats.lier(1, qint64(ancienne->prefixe));
                    QByteArray empreinte;
                    while (candidats.avancer()) {
                        if (empreinte.isEmpty())
                            empreinte = ancienne->empreinte();
                        if (!empreinte.isEmpty() && candidats.octets(0) == empreinte) {
                            constat.etat = candidats.etat(1, constat.etatInconnu);
                            constat.numero = candidats.estEntier(2) ? candidats.entier(2) : 0;
                            if (!constat.etatInconnu)
                                reprises.append({identites.at(i), constat});
                            break;
                        }
                    }
                }
            }
            if (constat.etat == AUCUN && enDouteParAvarie(identites.at(i), avarie, connexion.generation())) {
                constat.etat = REMIS;
                constat.parAvarie = true;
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
    executer(true, QStringLiteral("RegistreDepots::reprendreJournal"), [&](ConnexionSqlite& connexion) {
        connexion.executer("PRAGMA synchronous=FULL");
        connexion.executer("BEGIN IMMEDIATE");
        // What may be at the operator goes into the record at its name, not
        // into one removed or replaced meanwhile (the journal goes next).
        connexion.verifierEnPlace();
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
                ConnexionSqlite::Instruction effacement(connexion, "DELETE FROM anciens WHERE cle = ?");
                effacement.lier(1, enregistrement.empreinte).avancer();
                continue;
            }
            ConnexionSqlite::Instruction ecriture(connexion, "INSERT OR REPLACE INTO anciens VALUES(?, ?, ?, ?, ?)");
            ecriture.lier(1, enregistrement.empreinte)
                .lier(2, qint64(enregistrement.prefixe))
                .lier(3, qint64(etat))
                .lier(4, enregistrement.numero)
                .lier(5, maintenant)
                .avancer();
        }
        connexion.executer("COMMIT");
    });
    // Records lost to the file's damage may be any earlier letter's: a
    // damage, which every letter made so far precedes and every letter made
    // from now on follows. Nothing of the record itself is set aside.
    if (lecture.endommage) {
        bool faite = false;
        executer(true, QStringLiteral("RegistreDepots::reprendreJournal"), [&](ConnexionSqlite& connexion) {
            if (!std::exchange(faite, true))
                creerGeneration(connexion.generation() + 1, &connexion, NatureAvarie::Endommagee);
        });
    }
    QString repris = chemin + QStringLiteral(".repris");
    for (int n = 1; QFileInfo::exists(repris); ++n)
        repris = chemin + QStringLiteral(".repris") + QString::number(n);
    if (!renommerSansRemplacer(chemin, repris))
        Trace::tracer(QStringLiteral("RegistreDepots::reprendreJournal - journal repris, renommage impossible : ") + chemin);
    Trace::tracer(QStringLiteral("RegistreDepots::reprendreJournal - %1 enregistrements repris de ")
                      .arg(lecture.enregistrements.size())
                  + chemin);
    return true;
}
