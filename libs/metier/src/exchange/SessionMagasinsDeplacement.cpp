#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"
#include "exchange/Batch.h"
#include "exchange/JournalDepots.h"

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

bool Session::deplacerSauvegarde(const QString& nouveau, const QList<Operation*>& editees,
                                 const ExecutantLecture& executant)
{
    // Moved from where the stores are now, never from a folder another
    // program already emptied.
    suivreDeplacementSauvegarde();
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
    const QString ancienReleve = getRepertoireReleve();
    // The copies go into the folder named by "Enveloppes/Path_Releve": that
    // folder, and no other, is the one created.
    const QString nouveauReleve = nouveau + QLatin1Char('/') + nomReleve;
    const bool releveExiste = QFileInfo(ancienReleve).isDir();
    const bool releveCree = releveExiste && !QFileInfo::exists(nouveauReleve);
    QStringList magasins;
    for (const QString& nom : {NOM_CONTACTS, NOM_PREPARATIONS, Batch::FICHIER, JournalDepots::NOM}) {
        const QFileInfo source(*m_emplacementSauvegarde + QLatin1Char('/') + nom);
        if (source.exists() || source.isSymLink())
            magasins << source.absoluteFilePath();
    }
    const auto executer = [&executant](const std::function<void()>& travail) {
        return executant ? executant(travail) : (travail(), true);
    };

    // Every file is copied, and the moved letters read, where the caller
    // says (ten thousand letters take minutes across file systems), touching
    // nothing of the session: the lists change below, all at once, once
    // everything is read. The originals stay until then, so that a stop or
    // a failure undoes the move whole.
    QList<QPair<QString, QString>> copiesMagasins;
    QList<QPair<QString, QString>> copies;
    bool echec = false;
    bool arrete = false;
    LectureReceptions lecture;
    QThread* const ici = QThread::currentThread();
    // The program's stop cuts the undoing too: what was copied stays in the
    // new folder, the folder in use keeping everything.
    const auto defaire = [&copies, releveCree, &nouveauReleve]() {
        for (const auto& copie : std::as_const(copies)) {
            if (Interruption::processusArrete())
                return;
            QFile::remove(copie.second);
        }
        if (releveCree)
            QDir().rmdir(nouveauReleve);
    };
    const auto copierPuisLire = [&]() {
        const auto copier = [&copies, &echec](const QString& source, const QString& cible) {
            if (copierFichierOrdinaire(source, cible))
                copies.append({source, cible});
            else
                echec = true;
        };
        for (const QString& source : std::as_const(magasins)) {
            if (!echec)
                copier(source, nouveau + QLatin1Char('/') + QFileInfo(source).fileName());
        }
        copiesMagasins = copies;
        if (releveExiste && !echec) {
            if (!QDir().mkpath(nouveauReleve))
                echec = true;
            // What a deletion cut by a stop left goes now, not along: its
            // journal stays behind in the old folder.
            SuppressionFichiers::reprendre(ancienReleve);
            const QSet<QString> supprimees = SuppressionFichiers::enAttente(ancienReleve);
            const QFileInfoList entrees = listerEnveloppes(ancienReleve);
            for (const QFileInfo& info : entrees) {
                if (echec || (arrete = Interruption::courantEstInterrompue()))
                    break;
                if (supprimees.contains(info.absoluteFilePath()))
                    continue;
                copier(info.absoluteFilePath(), nouveauReleve + QLatin1Char('/') + info.fileName());
            }
        }
        if (!echec && !arrete) {
            lireReceptions(nouveauReleve, ici, lecture);
            arrete = lecture.interrompue;
        }
    };
    const std::function<void()> copierEtLire = [&]() {
        try {
            copierPuisLire();
        } catch (...) {
            defaire();
            throw;
        }
        if (echec || arrete)
            defaire();
    };
    if (!executer(copierEtLire) || arrete) {
        // Stopped once the last file was read: undone all the same, unless
        // the program stops (no box then).
        if (!arrete && !echec && !Interruption::processusArrete())
            executer(defaire);
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - deplacement arrete, rien n'est deplace"));
        return false;
    }
    if (echec)
        return false;

    // The copy of a store holds what this session knew of its source: one
    // read whole it may save over, one never read (a mass sending not
    // resumed) it reads first, as there.
    for (const auto& copie : std::as_const(copiesMagasins)) {
        if (estMagasinConnu(copie.first)) {
            marquerMagasinConnu(copie.second);
            retenirEcriture(copie.second, condensatConnu(copie.first));
        }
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
            executer(defaire);
            throw;
        }
        *m_emplacementSauvegarde = ancien;
    }

    // The lists are read again from the new folder. Only the Operations kept
    // for the composition windows outlive the move: they still read from the
    // files the session holds, once deleted too. No event loop runs from
    // here to their return to the list: the screens would take them for
    // freed meanwhile (a compose wizard closes when its letter leaves the list).
    m_receptions->vider();
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_preparations->supprimerOperation(operation);
        if (!conserver.contains(operation))
            delete operation;
    }

    const QString ancien = *m_emplacementSauvegarde;
    *m_emplacementSauvegarde = nouveau;
    ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, nouveau, CONFIGURATION_ABONNE);
    m_emplacementSauvegardeLu = nouveau;
    // Versions kept beside the stores that no login has told of yet are
    // told by the next login, which reads the new folder.
    reporterNoteVersionsGardees(QFileInfo(ancien).absoluteFilePath(), QFileInfo(nouveau).absoluteFilePath());

    listerReceptionsLues(nouveauReleve, lecture, true);
    // One file, read here: a loop turning while the list waits for the kept
    // preparations would close their wizards.
    chargerPreparations();
    for (Operation* operation : conserver)
        m_preparations->ajouterOperation(operation);
    // The new folder's file holds the ones made from files too, as the old one did.
    if (conserver.size() > editees.size())
        ecrirePreparations(true, {});

    // The move is done: the originals go where the caller says. Only the
    // program's stop cuts this (a stop of the user's comes too late to undo
    // anything); what it leaves in the old folder are copies of what the new
    // one holds.
    if (Interruption::processusArrete())
        return true;
    executer([&copies, releveExiste, &ancienReleve]() {
        for (const auto& copie : std::as_const(copies)) {
            if (Interruption::processusArrete())
                return;
            QFile::remove(copie.first);
        }
        if (releveExiste)
            QDir().rmdir(ancienReleve);
    });
    return true;
}

// ---------------------------------------------------------------------------
// The save folder moved by another program
// ---------------------------------------------------------------------------

static bool memeDossier(const QString& un, const QString& autre)
{
    const QFileInfo premier(un);
    const QFileInfo second(autre);
    if (premier.exists() && second.exists())
        return premier.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(premier.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

static bool memesOctets(const QString& un, const QString& autre)
{
    QFile premier;
    QFile second;
    if (!ouvrirFichierOrdinaire(premier, un) || !ouvrirFichierOrdinaire(second, autre)
        || premier.size() != second.size())
        return false;
    for (;;) {
        const QByteArray bloc = premier.read(qint64(1) << 20);
        if (bloc != second.read(qint64(1) << 20))
            return false;
        if (bloc.isEmpty())
            return premier.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
    }
}

void Session::reporterNoteVersionsGardees(const QString& ancien, const QString& nouveau)
{
    // The lines name files by their absolute paths, which stay where they
    // are: only the note goes where the next login looks for it.
    const QString source = ancien + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES;
    if (EmpreinteMagasin::relever(source).nature() != EmpreinteMagasin::Fichier)
        return;
    QFile lue;
    if (!ouvrirFichierOrdinaire(lue, source)) {
        Trace::tracer(QStringLiteral("Session - note des versions gardees illisible : ") + source);
        return;
    }
    const QByteArray lignes = lue.read(qint64(1) << 20);
    lue.close();
    QFile note(nouveau + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES);
    const EmpreinteMagasin place = EmpreinteMagasin::relever(note.fileName());
    if ((place.nature() != EmpreinteMagasin::Absent && place.nature() != EmpreinteMagasin::Fichier)
        || !note.open(QIODevice::WriteOnly | QIODevice::Append) || note.write(lignes) != lignes.size()
        || !note.flush()) {
        Trace::tracer(QStringLiteral("Session - note des versions gardees impossible a reporter : ")
                      + note.fileName());
        return;
    }
    note.close();
    QFile::remove(source);
}

bool Session::suivreDeplacementSauvegarde()
{
    // A sending or a pickup writes into the folder in use: it is followed once
    // they end (the next save).
    if (m_isolee || !m_abonne || m_login->isEmpty() || m_emplacementSauvegarde->isEmpty() || isRunning())
        return false;
    for (int i = 0; i < m_receptions->rowCount(); ++i) {
        const Operation* operation = m_receptions->getOperation(i);
        if (operation && operation->isRunning())
            return false;
    }
    // Read from the file as it stands: another program wrote it meanwhile.
    QString emplacement = ConfigurationQuorvane::getParametreAbonne(*m_login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    if (emplacement == m_emplacementSauvegardeLu)
        return false;
    m_emplacementSauvegardeLu = emplacement;
    if (emplacement.isEmpty())
        emplacement = cheminAbonne();
    if (emplacement.isEmpty() || memeDossier(emplacement, *m_emplacementSauvegarde))
        return false;
    // Formed as the stores' marks are (see chargerMagasin).
    const QString ancien = QFileInfo(cheminContacts()).absolutePath();
    const QString nouveau = QDir::cleanPath(QFileInfo(emplacement).absoluteFilePath());
    Trace::tracer(QStringLiteral("Session - repertoire de sauvegarde deplace par un autre programme : ") + ancien
                  + QStringLiteral(" -> ") + nouveau);
    QDir().mkpath(nouveau);

    const QString prefixe = ancien + QLatin1Char('/');
    QHash<QString, EmpreinteMagasin> connus;
    QSet<QString> illisibles;
    {
        QMutexLocker verrou(&m_verrouMagasins);
        for (auto it = m_magasinsConnus.cbegin(); it != m_magasinsConnus.cend(); ++it)
            if (it.key().startsWith(prefixe))
                connus.insert(it.key(), it.value());
        for (const QString& chemin : std::as_const(m_magasinsIllisibles))
            if (chemin.startsWith(prefixe))
                illisibles.insert(chemin);
        for (auto it = m_magasinsConnus.begin(); it != m_magasinsConnus.end();)
            it = it.key().startsWith(prefixe) ? m_magasinsConnus.erase(it) : std::next(it);
        for (auto it = m_versionsACote.begin(); it != m_versionsACote.end();)
            it = it.key().startsWith(prefixe) ? m_versionsACote.erase(it) : std::next(it);
        for (const QString& chemin : std::as_const(illisibles)) {
            m_magasinsIllisibles.remove(chemin);
            m_magasinsIllisibles.insert(nouveau + chemin.mid(ancien.size()));
        }
    }
    *m_emplacementSauvegarde = nouveau;

    // A store's mark is what its file was (device, node, size, times), not a
    // name: the mover's copy is another file, which this session never read,
    // and is kept as another program's; only the very file read, had it been
    // renamed there, would still match.
    QStringList restes;
    QList<QString> dossiers;
    for (auto it = connus.cbegin(); it != connus.cend(); ++it) {
        const QString cible = nouveau + it.key().mid(ancien.size());
        const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(it.key());
        if (maintenant.nature() == EmpreinteMagasin::Absent || !it.value().memeMagasin(maintenant)) {
            marquerMagasinConnu(cible, it.value());
        } else if (maintenant.nature() == EmpreinteMagasin::Dossier) {
            // What it holds is listed below; it goes once emptied.
            marquerMagasinConnu(cible, EmpreinteMagasin());
            dossiers << it.key();
        } else {
            restes << it.key();
        }
    }
    // Files of the session's own the mover did not take (written after the
    // move: a letter received, a mass sending): the next login reads the new
    // folder only, so they go there; where another program's file holds the
    // name, beside it, told as any version kept.
    std::sort(restes.begin(), restes.end());
    for (const QString& source : std::as_const(restes)) {
        const QString parent = QFileInfo(source).absolutePath();
        if (parent != ancien && !dossiers.contains(parent))
            dossiers << parent;
        const QString cible = nouveau + source.mid(ancien.size());
        QDir().mkpath(QFileInfo(cible).absolutePath());
        const EmpreinteMagasin place = EmpreinteMagasin::relever(cible);
        QString copie;
        if (place.nature() == EmpreinteMagasin::Fichier && memesOctets(source, cible)) {
            copie = cible;
        } else if (place.nature() == EmpreinteMagasin::Absent && copierFichierOrdinaire(source, cible)) {
            marquerMagasinConnu(cible);
            copie = cible;
        } else {
            QString version = cible + SUFFIXE_VERSION_GARDEE;
            for (int n = 0; QFileInfo::exists(version) || QFileInfo(version).isSymLink(); ++n)
                version = cible + SUFFIXE_VERSION_GARDEE + QString::number(n);
            if (copierFichierOrdinaire(source, version)) {
                noterSauvegarde(cible, version, EmpreinteMagasin::relever(version));
                copie = version;
            }
        }
        if (copie.isEmpty()) {
            // Left where it is, and named where the next login looks.
            noterVersionGardee(cible, source);
            continue;
        }
        // The letters read from it keep reading the file they opened.
        QFile::remove(source);
    }
    // Emptied folders of the old place go (a later move back there would
    // find them in its way); a folder still holding anything stays.
    for (const QString& dossier : std::as_const(dossiers))
        QDir().rmdir(dossier);
    reporterNoteVersionsGardees(ancien, nouveau);
    return true;
}
