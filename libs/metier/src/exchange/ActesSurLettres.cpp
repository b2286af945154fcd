/*
 * Records in the deposit register that letters, or received letters, were deleted, and turns any
 * refusal by that register into an ACTE_REFUSE exception whose first parameter is a sentence for
 * the user. noter filters the act's rows, gets the register from the factory and calls it. On
 * failure, refus asks causeDe why, from SQLite's code and a probe of the folder's disk, and
 * texteRefus writes what was not done, why, the remedy and that the rows stay listed.
 */
#include "exchange/ActesSurLettres.h"

#include "exchange/CauseEcriture.h"
#include "exchange/Interruption.h"
#include "exchange/RegistreDepots.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/DossierEtabli.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sqlite3.h>

#ifndef Q_OS_WIN
#include <sys/statvfs.h>
#endif

namespace
{
// Below this, the record's next commit does not fit: the disk is as good as
// full (a commit writes its pages to the log first).
constexpr qint64 PLACE_MINIMUM = 1024 * 1024;

enum class Cause { Arret, Verrou, Plein, LectureSeule, Panne, DossierPerdu, Droits, Autre };

// The deepest folder of `dossier` that is there: the record's folder may not
// be made yet.
QString existant(const QString& dossier)
{
    QString chemin = QFileInfo(dossier).absoluteFilePath();
    // Climbs to the parent until a folder exists or the root, whose parent is itself, is reached.
    // For a missing "/media/cle/registre" on an unmounted disk, it can end at "/media" or "/".
    while (!QFileInfo(chemin).isDir() && QFileInfo(chemin).absolutePath() != chemin)
        chemin = QFileInfo(chemin).absolutePath();
    return chemin;
}

bool placeManquante(const QString& dossier)
{
#ifndef Q_OS_WIN
    struct statvfs disque {};
    // When the disk cannot be asked, it is not treated as full.
    if (::statvfs(QFile::encodeName(dossier).constData(), &disque) != 0)
        return false;
    // Free blocks open to unprivileged users, times the fragment size, are compared with 1 MiB.
    return qint64(disque.f_bavail) * qint64(disque.f_frsize) < PLACE_MINIMUM;
#else
    Q_UNUSED(dossier);
    return false;
#endif
}

// Why the record refused, from SQLite's answer and, where that answer is a
// failed write, from what the folder's disk answers a write now (a disk
// turned read-only by an error, or failing, shows it there first).
Cause causeDe(const ExceptionsQuorvane& erreur, const QString& dossier)
{
    // Extended SQLite codes keep the primary code in the low byte, so SQLITE_IOERR_WRITE becomes
    // SQLITE_IOERR.
    const int primaire = RegistreDepots::codeSqlite(erreur) & 0xFF;
    // A stop wins over every other cause, whatever the disk says.
    if (primaire == SQLITE_INTERRUPT || Interruption::courantEstInterrompue())
        return Cause::Arret;
    if (primaire == SQLITE_BUSY || primaire == SQLITE_LOCKED)
        return Cause::Verrou;
    const QString present = existant(dossier);
    // The disk's answer now is checked before SQLite's own code, so a disk turned read-only is
    // reported as such rather than as SQLITE_READONLY's lack of rights.
    switch (reponseEcriture(present)) {
    case EIO:
        return Cause::Panne;
    case EROFS:
        return Cause::LectureSeule;
    case ENOSPC:
    case EDQUOT:
        return Cause::Plein;
    default:
        break;
    }
    const QStringList* parametres = erreur.getParametres();
    // When the error's words name this folder as unreachable, the folder counts as gone rather
    // than refused.
    if (parametres && parametres->join(u' ').contains(DossierEtabli::texteInaccessible(dossier)))
        return Cause::DossierPerdu;
    // This is checked only once no sharper cause was found: a disk with under 1 MiB free counts as
    // full even when SQLite reported another error.
    if (primaire == SQLITE_FULL || placeManquante(present))
        return Cause::Plein;
    switch (primaire) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Cause::Droits;
    case SQLITE_IOERR:
        return Cause::Panne;
    default:
        return Cause::Autre;
    }
}

// The user's words of an act refused for `cause`.
QString texteRefus(const ActesSurLettres::Acte& acte, Cause cause, const QString& dossier)
{
    using Nature = ActesSurLettres::Nature;
    // Every row of the act is counted, including rows that noter leaves out for lack of identity
    // or number.
    const bool un = acte.lignes.size() == 1;
    QString quoi;
    QString objet;
    QString suite;
    switch (acte.nature) {
    case Nature::SuppressionLettres:
        quoi = un ? QStringLiteral("Ce courrier n'a pas été supprimé") : QStringLiteral("Ces courriers n'ont pas été supprimés");
        objet = un ? QStringLiteral("sa suppression") : QStringLiteral("leur suppression");
        break;
    case Nature::SuppressionRecues:
        quoi = un ? QStringLiteral("Ce courrier reçu n'a pas été supprimé")
                  : QStringLiteral("Ces courriers reçus n'ont pas été supprimés");
        objet = un ? QStringLiteral("sa suppression") : QStringLiteral("leur suppression");
        break;
    }
    suite = un ? QStringLiteral("Il reste listé, tel qu'avant votre demande.")
               : QStringLiteral("Ils restent listés, tels qu'avant votre demande.");
    QString pourquoi;
    QString remede;
    switch (cause) {
    case Cause::Arret:
        pourquoi = QStringLiteral("l'enregistrement a été arrêté");
        remede = QStringLiteral("Recommencez quand vous le souhaitez.");
        break;
    case Cause::Verrou:
        pourquoi = QStringLiteral("un autre programme l'utilisait et ne l'a pas libéré à temps");
        remede = QStringLiteral("Attendez que cet autre programme ait fini, ou fermez-le, puis recommencez.");
        break;
    case Cause::Plein:
        pourquoi = QStringLiteral("le disque est plein");
        remede = QStringLiteral("Libérez de la place sur ce disque, puis recommencez.");
        break;
    case Cause::LectureSeule:
        pourquoi = QStringLiteral("le disque est passé en lecture seule");
        remede = QStringLiteral("Réparez ce disque (ou débranchez-le et rebranchez-le), puis recommencez.");
        break;
    case Cause::Panne:
        pourquoi = QStringLiteral("le disque ne répond plus (erreur d'entrée-sortie)");
        remede = QStringLiteral("Réparez ce disque (ou débranchez-le et rebranchez-le), puis recommencez.");
        break;
    // No reason is set here, because the sentence below takes it from DossierEtabli's words for an
    // unreachable folder.
    case Cause::DossierPerdu:
        remede = QStringLiteral("Rebranchez le disque qui le porte, puis recommencez.");
        break;
    case Cause::Droits:
        pourquoi = QStringLiteral("ce dossier n'accepte pas l'écriture");
        remede = QStringLiteral("Rendez ce dossier accessible en écriture, puis recommencez.");
        break;
    case Cause::Autre:
        pourquoi = QStringLiteral("le disque a refusé l'écriture");
        remede = QStringLiteral("Vérifiez ce disque, puis recommencez.");
        break;
    }
    // Its folder named once: gone, by the words that say so.
    const QString registre =
        cause == Cause::DossierPerdu
            ? QStringLiteral("le registre des dépôts n'a pas pu enregistrer %1, car %2")
                  .arg(objet, DossierEtabli::texteInaccessible(dossier))
            : QStringLiteral("le registre des dépôts, dans le dossier %1, n'a pas pu enregistrer %2, car %3")
                  .arg(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(dossier).absoluteFilePath())), objet,
                       pourquoi);
    // With cause Plein and two letters: "Ces courriers n'ont pas été supprimés : le registre des
    // dépôts, dans le dossier D, n'a pas pu enregistrer leur suppression, car le disque est plein.
    // Libérez…", followed by the sentence saying they stay listed.
    return quoi + QStringLiteral(" : ") + registre + QStringLiteral(". ") + remede + u' ' + suite;
}

QString dossierReglages()
{
    // This is the folder named when the register itself could not be obtained.
    return QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
}
} // namespace

bool ActesSurLettres::Acte::estVide() const
{
    return lignes.isEmpty();
}

// The factory is called on each noter, not here, so a register that cannot open shows up as a
// refusal of that act.
ActesSurLettres::ActesSurLettres(std::function<std::shared_ptr<RegistreDepots>()> registre)
    : m_registre(std::move(registre))
{
}

void ActesSurLettres::noter(const Acte& acte) const
{
    if (acte.estVide())
        return;
    // What the record has to hold: a row without a letter of its own (a
    // pickup that failed, a letter without identity) has no fate there.
    QList<IdentiteLettre> identites;
    QList<RegistreDepots::LettreRecue> numeros;
    for (const Ligne& ligne : acte.lignes) {
        // Each nature keeps only its own kind of key, so a row of the other kind is dropped as
        // well.
        if (acte.nature == Nature::SuppressionLettres && !ligne.identite.estNulle())
            identites << ligne.identite;
        else if (acte.nature == Nature::SuppressionRecues && ligne.recue.numero != 0)
            numeros << ligne.recue;
    }
    // Having nothing to record is not a refusal: the call returns without touching the register.
    if (identites.isEmpty() && numeros.isEmpty())
        return;
    std::shared_ptr<RegistreDepots> registre;
    try {
        // The factory is called inside the try, so a factory that throws is reported like a
        // refused write, with registre still null.
        registre = m_registre();
        switch (acte.nature) {
        case Nature::SuppressionLettres:
            registre->noterSuppressions(identites);
            return;
        case Nature::SuppressionRecues:
            registre->noterRecues(numeros, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_SUPPRIMEE, true);
            return;
        }
    } catch (ExceptionsQuorvane* e) {
        // The caught exception is owned here and deleted once refus has built its replacement from
        // it.
        const std::unique_ptr<ExceptionsQuorvane> erreur(e);
        throw refus(acte, *erreur, registre ? registre->dossier() : dossierReglages());
    } catch (...) {
        // Any other exception becomes a generic write error, whose cause is then found from the
        // interrupt flag and the folder's disk.
        const ExceptionsQuorvane erreur(CodeErreur::FICHIER_ECRIRE,
                                        QStringList{QStringLiteral("ActesSurLettres::noter - echec inattendu")});
        throw refus(acte, erreur, registre ? registre->dossier() : dossierReglages());
    }
}

ExceptionsQuorvane* ActesSurLettres::refusArrete(const Acte& acte, const QString& dossier)
{
    // The caller owns the returned exception, and its cause is always Arret.
    return new ExceptionsQuorvane(CodeErreur::ACTE_REFUSE,
                                  QStringList{texteRefus(acte, Cause::Arret, dossier),
                                              QStringLiteral("ActesSurLettres - arrete avant le registre")});
}

ExceptionsQuorvane* ActesSurLettres::refus(const Acte& acte, const ExceptionsQuorvane& erreur, const QString& dossier)
{
    QStringList parametres{texteRefus(acte, causeDe(erreur, dossier), dossier)};
    // The original error's parameters follow the user's sentence, so its technical detail is kept.
    if (const QStringList* systeme = erreur.getParametres())
        parametres << *systeme;
    return new ExceptionsQuorvane(CodeErreur::ACTE_REFUSE, parametres);
}
