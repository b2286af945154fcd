#include "exchange/RegistreDepotsSqlite.h"

#include "exchange/JournalDepots.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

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
        ConnexionSqlite::Instruction ecriture(connexion, "INSERT OR REPLACE INTO depots VALUES(?, ?, ?, ?)");
        ecriture.lier(1, identite.octets()).lier(2, qint64(etat)).lier(3, numero).lier(4, maintenantMs()).avancer();
        connexion.executer("COMMIT");
    });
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
            const auto constater = [&connexion](const IdentiteLettre& lettre) {
                Constat constat;
                ConnexionSqlite::Instruction lecture(connexion, "SELECT etat, numero FROM depots WHERE identite = ?");
                lecture.lier(1, lettre.octets());
                if (lecture.avancer()) {
                    constat.etat = lecture.etat(0, constat.etatInconnu);
                    constat.numero = lecture.estEntier(1) ? lecture.entier(1) : 0;
                }
                if (constat.etat == AUCUN
                    && enDouteParAvarie(lettre, connexion.derniereAvarie(), connexion.generation())) {
                    constat.etat = REMIS;
                    constat.parAvarie = true;
                }
                return constat;
            };
            avant = constater(identite);
            notee = avant.etat != DEPOSE && (avant.etat != REMIS || confirme);
            // A version the user changed since may be with the operator (it
            // is another letter): this one goes only on the user's word.
            for (qsizetype i = 0; notee && !confirme && i < anterieures.size(); ++i) {
                const Constat version = constater(anterieures.at(i));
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
            Constat constat;
            {
                ConnexionSqlite::Instruction lecture(connexion, "SELECT etat, numero FROM depots WHERE identite = ?");
                lecture.lier(1, identites.at(i).octets());
                if (lecture.avancer()) {
                    constat.etat = lecture.etat(0, constat.etatInconnu);
                    constat.numero = lecture.estEntier(1) ? lecture.entier(1) : 0;
                }
            }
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
