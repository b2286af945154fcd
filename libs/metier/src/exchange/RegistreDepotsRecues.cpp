#include "exchange/RegistreDepotsSqlite.h"

using namespace registre_depots;

namespace
{
// A value this release does not know (a later release's, another writer's)
// reads on the safe side: an acknowledgement not confirmed, a letter gone
// from the list (never brought back as new).
RegistreDepots::AccuseRecue accuseLu(bool entier, qint64 valeur)
{
    if (entier) {
        switch (valeur) {
        case RegistreDepots::ACCUSE_ENVOYE: return RegistreDepots::ACCUSE_ENVOYE;
        case RegistreDepots::ACCUSE_CONFIRME: return RegistreDepots::ACCUSE_CONFIRME;
        default: break;
        }
    }
    return RegistreDepots::ACCUSE_AUCUN;
}

RegistreDepots::SortRecue sortLu(bool entier, qint64 valeur)
{
    if (entier) {
        switch (valeur) {
        case RegistreDepots::RECUE_INCONNUE: return RegistreDepots::RECUE_INCONNUE;
        case RegistreDepots::RECUE_RELEVEE: return RegistreDepots::RECUE_RELEVEE;
        case RegistreDepots::RECUE_SUPPRIMEE: return RegistreDepots::RECUE_SUPPRIMEE;
        case RegistreDepots::RECUE_EXTRAITE: return RegistreDepots::RECUE_EXTRAITE;
        default: break;
        }
    }
    return RegistreDepots::RECUE_SUPPRIMEE;
}
} // namespace

void RegistreDepots::noterRecues(const QList<qint64>& numeros, AccuseRecue accuse, SortRecue sort, bool synchrone)
{
    if (numeros.isEmpty())
        return;
    executer(true, QStringLiteral("RegistreDepots::noterRecues"), [&](ConnexionSqlite& connexion) {
        connexion.executer(synchrone ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        // An acknowledgement never goes back; a letter that left the list
        // (deleted, extracted) stays gone whatever a pickup notes after.
        const char* const sql =
            "INSERT INTO recues VALUES(?1, ?2, ?3, ?4) ON CONFLICT(numero) DO UPDATE SET "
            "accuse = MAX(accuse, excluded.accuse), "
            "sort = CASE WHEN excluded.sort = 0 OR sort >= 2 THEN sort ELSE excluded.sort END, "
            "instant = excluded.instant";
        const qint64 instant = maintenantMs();
        for (const qint64 numero : numeros) {
            ConnexionSqlite::Instruction ecriture(connexion, sql);
            ecriture.lier(1, numero).lier(2, qint64(accuse)).lier(3, qint64(sort)).lier(4, instant).avancer();
        }
        connexion.executer("COMMIT");
    });
}

QHash<qint64, RegistreDepots::Recue> RegistreDepots::recuesDe(const QList<qint64>& numeros)
{
    QHash<qint64, Recue> recues;
    if (numeros.isEmpty())
        return recues;
    executer(false, QStringLiteral("RegistreDepots::recuesDe"), [&](ConnexionSqlite& connexion) {
        recues.clear();
        // One snapshot for the whole list.
        connexion.executer("BEGIN");
        for (const qint64 numero : numeros) {
            ConnexionSqlite::Instruction lue(connexion, "SELECT accuse, sort FROM recues WHERE numero = ?");
            lue.lier(1, numero);
            if (lue.avancer())
                recues.insert(numero, Recue{numero, accuseLu(lue.estEntier(0), lue.entier(0)),
                                             sortLu(lue.estEntier(1), lue.entier(1))});
        }
        connexion.executer("COMMIT");
    });
    return recues;
}
