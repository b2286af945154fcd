#include "exchange/RegistreDepotsSqlite.h"

using namespace registre_depots;

namespace
{
// An acknowledgement this release does not know (a later release's, another
// writer's) reads as not confirmed: the pickup asks after it again.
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

// A fate this release does not know (another number, a text, a real, bytes)
// is not understood: never read as deleted, which would remove the letter's
// file and acknowledge it unseen.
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
    return RegistreDepots::RECUE_NON_COMPRISE;
}
} // namespace

void RegistreDepots::noterRecues(const QList<LettreRecue>& lettres, AccuseRecue accuse, SortRecue sort, bool synchrone)
{
    if (lettres.isEmpty() || sort == RECUE_NON_COMPRISE)
        return;
    executer(true, QStringLiteral("RegistreDepots::noterRecues"), [&](ConnexionSqlite& connexion) {
        connexion.executer(synchrone ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        connexion.executer("BEGIN IMMEDIATE");
        connexion.verifierEnPlace();
        // An acknowledgement never goes back. A letter that left the list
        // (deleted, extracted) stays gone whatever a pickup notes after; the
        // user's act takes the place of a fate this release does not
        // understand, which nothing else overwrites: the release that wrote
        // it reads it back as it left it.
        const char* const sql =
            "INSERT INTO recues VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
            "ON CONFLICT(numero, operateur, compte, empreinte) DO UPDATE SET "
            "accuse = MAX(accuse, excluded.accuse), "
            "sort = CASE WHEN sort IN (2, 3) THEN sort "
            "WHEN excluded.sort IN (2, 3) THEN excluded.sort "
            "WHEN sort IN (0, 1) THEN MAX(sort, excluded.sort) "
            "ELSE sort END, "
            "instant = excluded.instant";
        const qint64 instant = maintenantMs();
        for (const LettreRecue& lettre : lettres) {
            ConnexionSqlite::Instruction ecriture(connexion, sql);
            ecriture.lier(1, lettre.numero)
                .lierTexte(2, lettre.operateur)
                .lierTexte(3, lettre.compte)
                .lier(4, lettre.empreinte)
                .lier(5, qint64(accuse))
                .lier(6, qint64(sort))
                .lier(7, instant)
                .avancer();
        }
        connexion.executer("COMMIT");
    });
}

QHash<qint64, QList<RegistreDepots::Recue>> RegistreDepots::recuesDe(const QList<qint64>& numeros)
{
    QHash<qint64, QList<Recue>> recues;
    if (numeros.isEmpty())
        return recues;
    executer(false, QStringLiteral("RegistreDepots::recuesDe"), [&](ConnexionSqlite& connexion) {
        recues.clear();
        // One snapshot for the whole list.
        connexion.executer("BEGIN");
        for (const qint64 numero : numeros) {
            if (recues.contains(numero))
                continue;
            ConnexionSqlite::Instruction lue(
                connexion, "SELECT operateur, compte, empreinte, accuse, sort FROM recues WHERE numero = ?");
            lue.lier(1, numero);
            QList<Recue> deCeNumero;
            while (lue.avancer()) {
                Recue recue;
                recue.lettre.numero = numero;
                recue.lettre.operateur = QString::fromUtf8(lue.texte(0));
                recue.lettre.compte = QString::fromUtf8(lue.texte(1));
                recue.lettre.empreinte = lue.octets(2);
                recue.accuse = accuseLu(lue.estEntier(3), lue.entier(3));
                recue.sort = sortLu(lue.estEntier(4), lue.entier(4));
                deCeNumero << recue;
            }
            if (!deCeNumero.isEmpty())
                recues.insert(numero, deCeNumero);
        }
        connexion.executer("COMMIT");
    });
    return recues;
}

void RegistreDepots::recopierRecues(ConnexionSqlite& source, ConnexionSqlite& cible)
{
    // A source of the format before knew the number alone; one of the
    // format before that has no such table, and reads as empty.
    bool parLettre = false;
    try {
        ConnexionSqlite::Instruction colonnes(
            source, "SELECT count(*) FROM pragma_table_info('recues') WHERE name = 'empreinte'");
        parLettre = colonnes.avancer() && colonnes.entier(0) > 0;
    } catch (const ErreurSqlite& erreur) {
        if (!estLectureAvariee(erreur.code))
            throw;
        return;
    }
    const char* const lectures[2][2] = {
        {"SELECT numero, '', '', x'', accuse, sort, instant FROM recues ORDER BY numero",
         "SELECT numero, '', '', x'', accuse, sort, instant FROM recues ORDER BY numero DESC"},
        {"SELECT numero, operateur, compte, empreinte, accuse, sort, instant FROM recues "
         "ORDER BY numero, operateur, compte, empreinte",
         "SELECT numero, operateur, compte, empreinte, accuse, sort, instant FROM recues "
         "ORDER BY numero DESC, operateur DESC, compte DESC, empreinte DESC"}};
    // From both ends: a damaged page stops a reading in its direction only.
    for (const char* const lecture : lectures[parLettre ? 1 : 0]) {
        try {
            ConnexionSqlite::Instruction lue(source, lecture);
            while (lue.avancer()) {
                ConnexionSqlite::Instruction ecriture(cible, "INSERT OR IGNORE INTO recues VALUES(?, ?, ?, ?, ?, ?, ?)");
                ecriture.lier(1, lue.entier(0))
                    .lierTexte(2, QString::fromUtf8(lue.texte(1)))
                    .lierTexte(3, QString::fromUtf8(lue.texte(2)))
                    .lier(4, lue.octets(3));
                // The acknowledgement and the fate as they stand, those this
                // release does not understand too; a field emptied by the
                // damage is a fate not understood (RECUE_NON_COMPRISE), never
                // one that would delete the letter.
                if (lue.estNul(4))
                    ecriture.lier(5, qint64(ACCUSE_AUCUN));
                else
                    ecriture.lierValeur(5, lue, 4);
                if (lue.estNul(5))
                    ecriture.lier(6, qint64(RECUE_NON_COMPRISE));
                else
                    ecriture.lierValeur(6, lue, 5);
                ecriture.lier(7, lue.entier(6)).avancer();
            }
        } catch (const ErreurSqlite& erreur) {
            if (!estLectureAvariee(erreur.code))
                throw;
        }
    }
}
