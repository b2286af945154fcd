#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"
#include "exchange/Batch.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Moving the save folder with every store it holds
// ---------------------------------------------------------------------------

// The move refused: the files in its way named, and why, in the first
// parameter, which the error's box shows.
[[noreturn]] static void refuserDeplacement(int code, QStringList chemins, const QString& raison,
                                            const QString& detail)
{
    chemins.sort();
    QStringList lignes;
    for (const QString& chemin : std::as_const(chemins))
        lignes << QDir::toNativeSeparators(chemin).toHtmlEscaped();
    lever(code, {lignes.join(QStringLiteral("<br>")) + QStringLiteral("<br><br>") + raison,
                 QStringLiteral("Session::deplacerSauvegarde"), detail});
}

// What in `dossier` holds a store of the session's (contacts, preparations,
// mass sending, received letters): a move there would write over it, or
// hide it from this session while the next login read it instead.
QStringList Session::magasinsPresents(const QString& dossier)
{
    QStringList presents;
    for (const QString& nom : {NOM_CONTACTS, NOM_PREPARATIONS, Batch::FICHIER, JournalDepots::NOM}) {
        const QFileInfo info(dossier + QLatin1Char('/') + nom);
        if (info.exists() || info.isSymLink())
            presents << info.absoluteFilePath();
    }
    const QFileInfo releve(dossier + QLatin1Char('/') + parametreSysteme(ENVELOPPES_PATH_RELEVE));
    // A link is no folder of the program's own: letters copied there
    // would land wherever it leads.
    if (releve.isSymLink() || (releve.exists() && !estDossierListable(releve.absoluteFilePath()))) {
        presents << releve.absoluteFilePath();
    } else if (releve.exists()) {
        for (const QFileInfo& entree : listerEnveloppes(releve.absoluteFilePath()))
            presents << entree.absoluteFilePath();
    }
    return presents;
}

bool Session::deplacerSauvegarde(const QString& nouveau, const QList<Operation*>& editees)
{
    // The folder in use moves nothing: the preferences' Ok stays allowed while
    // a pass holds the lists.
    if (QFileInfo(nouveau).canonicalFilePath() == QFileInfo(*m_emplacementSauvegarde).canonicalFilePath()
        && QFileInfo::exists(nouveau))
        return true;
    refuserSiListesRetenues(QStringLiteral("Session::deplacerSauvegarde"));
    // A sending signs and saves from the stores, and a letter signed or
    // refused writes into the pickup folder: none may find the folder moved
    // half-way.
    bool enCours = isRunning();
    for (int i = 0; i < m_receptions->rowCount() && !enCours; ++i) {
        const Operation* operation = m_receptions->getOperation(i);
        enCours = operation && operation->isRunning();
    }
    if (enCours)
        lever(CodeErreur::SERVICE_OPERATION_EN_COURS,
              {QStringLiteral("Session::deplacerSauvegarde"), QStringLiteral("envoi ou releve en cours")});
    // A store the session has not read whole stays where it is: moved, the
    // original would be deleted and the copy left to the next save. The same
    // for the pickup folder, whose letters the move takes along.
    QStringList illisibles;
    {
        QMutexLocker verrou(&m_verrouMagasins);
        illisibles = QStringList(m_magasinsIllisibles.cbegin(), m_magasinsIllisibles.cend());
    }
    for (const QString& chemin : {cheminContacts(), cheminPreparations(), getRepertoireReleve()}) {
        const QString absolu = QFileInfo(chemin).absoluteFilePath();
        if (!illisibles.contains(absolu) && !peutEcrireMagasin(absolu))
            illisibles << absolu;
    }
    if (!illisibles.isEmpty())
        refuserDeplacement(
            CodeErreur::FICHIER_LIRE, illisibles,
            illisibles.size() == 1
                ? QStringLiteral("Ce fichier de vos données locales n'a pas pu être lu en entier : le répertoire de "
                                 "sauvegarde n'a pas été déplacé, pour ne pas le laisser derrière.")
                : QStringLiteral("Ces fichiers de vos données locales n'ont pas pu être lus en entier : le répertoire "
                                 "de sauvegarde n'a pas été déplacé, pour ne pas les laisser derrière."),
            QStringLiteral("magasin non lu en entier"));
    // Whatever the folder in use holds, a store already in the new folder
    // would be written over by the copy, or, where the folder in use has
    // none, read at the next login in place of this session's.
    const QStringList presents = magasinsPresents(nouveau);
    if (!presents.isEmpty())
        refuserDeplacement(
            CodeErreur::FICHIER_ECRIRE, presents,
            presents.size() == 1
                ? QStringLiteral("Le répertoire choisi contient déjà ce fichier de données locales : le répertoire de "
                                 "sauvegarde n'a pas été déplacé, pour ne pas le remplacer ni le masquer.")
                : QStringLiteral("Le répertoire choisi contient déjà ces fichiers de données locales : le répertoire "
                                 "de sauvegarde n'a pas été déplacé, pour ne pas les remplacer ni les masquer."),
            QStringLiteral("magasin deja present dans le nouveau repertoire"));
    if (!QDir().mkpath(nouveau))
        return false;

    // A preparation made from files reads its documents from them: read back
    // from the preparations file, it would become a copy of them that can no
    // longer be edited. It is kept as it is, as the edited ones.
    QList<Operation*> conserver = editees;
    for (int i = 0; i < m_preparations->rowCount(); ++i) {
        Operation* operation = m_preparations->getOperation(i);
        if (operation && operation->getDepuisFichiers() && !conserver.contains(operation))
            conserver << operation;
    }

    // The preparations are read back from the moved file: those added or
    // changed since the last save go into it first, also when they are not
    // kept between sessions (the end of the session then deletes the file).
    // The ones kept for the composition windows come back as they are.
    ecrirePreparations(true, editees);

    const QString nomReleve = parametreSysteme(ENVELOPPES_PATH_RELEVE);
    QList<QPair<QString, QString>> copies;
    bool echec = false;
    const auto copier = [this, &copies, &echec](const QString& source, const QString& cible) {
        // The copy holds what this session knew of its source: one read
        // whole it may save over, one never read (a mass sending not
        // resumed) it reads first, as there.
        const bool connu = estMagasinConnu(source);
        if (copierFichierOrdinaire(source, cible)) {
            copies.append({source, cible});
            if (connu) {
                marquerMagasinConnu(cible);
                retenirEcriture(cible, condensatConnu(source));
            }
        } else {
            echec = true;
        }
    };
    for (const QString& nom : {NOM_CONTACTS, NOM_PREPARATIONS, Batch::FICHIER, JournalDepots::NOM}) {
        const QFileInfo source(*m_emplacementSauvegarde + QLatin1Char('/') + nom);
        if (!echec && (source.exists() || source.isSymLink()))
            copier(source.absoluteFilePath(), nouveau + QLatin1Char('/') + nom);
    }

    const QString ancienReleve = getRepertoireReleve();
    // The copies go into the folder named by "Enveloppes/Path_Releve": that
    // folder, and no other, is the one created.
    const QString nouveauReleve = nouveau + QLatin1Char('/') + nomReleve;
    const bool releveExiste = QFileInfo(ancienReleve).isDir();
    const bool releveCree = releveExiste && !QFileInfo::exists(nouveauReleve);
    if (releveExiste && !echec) {
        if (!QDir().mkpath(nouveauReleve))
            echec = true;
        // What a deletion cut by a stop left goes now, not along: its
        // journal stays behind in the old folder.
        SuppressionFichiers::reprendre(ancienReleve);
        const QSet<QString> supprimees = SuppressionFichiers::enAttente(ancienReleve);
        const QFileInfoList entrees = listerEnveloppes(ancienReleve);
        for (const QFileInfo& info : entrees) {
            if (echec)
                break;
            if (supprimees.contains(info.absoluteFilePath()))
                continue;
            copier(info.absoluteFilePath(), nouveauReleve + QLatin1Char('/') + info.fileName());
        }
    }

    const auto defaire = [&] {
        for (const auto& copie : copies)
            QFile::remove(copie.second);
        if (releveCree)
            QDir().rmdir(nouveauReleve);
    };
    if (echec) {
        defaire();
        return false;
    }
    // The new file is written again without the preparations made from files,
    // which stay as they are: read back, they would come twice.
    if (conserver.size() > editees.size()) {
        const QString ancien = *m_emplacementSauvegarde;
        *m_emplacementSauvegarde = nouveau;
        try {
            ecrirePreparations(true, conserver);
        } catch (...) {
            *m_emplacementSauvegarde = ancien;
            defaire();
            throw;
        }
        *m_emplacementSauvegarde = ancien;
    }

    // The lists are read again from the new folder. Only the Operations kept
    // for the composition windows outlive the move: they still read from the
    // files the session holds, once deleted too.
    m_receptions->vider();
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_preparations->supprimerOperation(operation);
        if (!conserver.contains(operation))
            delete operation;
    }

    *m_emplacementSauvegarde = nouveau;
    ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, nouveau, CONFIGURATION_ABONNE);
    for (const auto& copie : copies)
        QFile::remove(copie.first);
    if (releveExiste)
        QDir().rmdir(ancienReleve);

    chargerReceptions();
    chargerPreparations();
    for (Operation* operation : conserver)
        m_preparations->ajouterOperation(operation);
    // The new folder's file holds the ones made from files too, as the old one did.
    if (conserver.size() > editees.size())
        ecrirePreparations(true, {});
    return true;
}
