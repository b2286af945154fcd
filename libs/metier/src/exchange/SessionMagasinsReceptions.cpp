#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"

#include "exchange/Interruption.h"
#include "outils/DossierMobile.h"

#include <QThread>

#include <functional>
#include <memory>
#include <vector>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Received letters' store: the pickup folder, its letters, their extraction
// ---------------------------------------------------------------------------

// Touches nothing of the session: it may run on a worker, each file costing
// milliseconds on a busy disk, and makes there each letter's operation for
// `destination`, the lists' thread. A stop of the thread's work, or of the
// program, cuts it between two files.
void Session::lireReceptions(const QString& dossier, QThread* destination, LectureReceptions& lecture)
{
    supprimerSauvegardesInterrompues(dossier, QStringLiteral("\\d+\\.\\d+\\.\\d+(\\.\\d+)?")
                                                  + QRegularExpression::escape(parametreSysteme(EXTENSIONS_ENVELOPPE)));
    // What the deletion of an earlier session left at its stop goes first;
    // what a stop now leaves of that is gone for the user all the same.
    SuppressionFichiers::reprendre(dossier);
    const QSet<QString> supprimees = SuppressionFichiers::enAttente(dossier);
    const QFileInfoList entrees = listerEnveloppes(dossier);
    // Each letter's file named through the folder: a move of the save folder
    // this session follows later takes every name along at once.
    const std::shared_ptr<DossierMobile> mobile = dossierMobile(dossier);
    lecture.listee = true;
    lecture.lues.reserve(size_t(entrees.size()));
    lecture.fichiersLus.reserve(entrees.size());
    for (const QFileInfo& info : entrees) {
        if (Interruption::courantEstInterrompue()) {
            lecture.interrompue = true;
            return;
        }
        const QString chemin = info.absoluteFilePath();
        if (supprimees.contains(chemin))
            continue;
        const EmpreinteMagasin lue = EmpreinteMagasin::relever(chemin);
        // Its letter is read from this very file later on (a pickup may
        // write the letter again under this name meanwhile); never written
        // back, it may be let go once read, and then read again by name
        // only as the very bytes read.
        const std::shared_ptr<FichierTenu> fichier =
            FichierTenu::ouvrir(mobile, info.fileName(), FichierTenu::Tenue::Relachable);
        if (!fichier) {
            Trace::tracer(QStringLiteral("erreur d'ouverture au chargement de l'enveloppe relevée : ") + chemin);
            lecture.illisibles << chemin;
            continue;
        }
        fichier->moveToThread(destination);
        auto enveloppe = std::make_unique<Enveloppe>();
        try {
            QDataStream flux(fichier.get());
            flux >> *enveloppe;
        } catch (ExceptionsQuorvane* e) {
            delete e;
            lecture.endommagees << chemin;
            continue;
        } catch (...) {
            lecture.endommagees << chemin;
            continue;
        }
        fichier->relacher();
        std::unique_ptr<Operation> operation = operationLue(this, std::move(enveloppe), ETAT_REUSSI, destination);
        // Its file's name and what the letter is, known here: the name may
        // be one of its own (another letter of its number held the
        // envelope's), and the digest is what its fate is kept by.
        operation->setNomFichierRecue(info.fileName());
        operation->empreinteRecue();
        lecture.lues.push_back(std::move(operation));
        lecture.cheminsLues << chemin;
        lecture.fichiersLus.insert(chemin, lue);
    }
    // What the record holds of each letter read, in one read, here on the
    // worker: ten thousand letters' numbers looked up on the window's thread
    // stopped it past a tenth of a second. A letter left the list only when
    // the record holds that very letter (its number and digest) deleted or
    // extracted: another letter an operator handed out under the same
    // number, a fate this release does not understand, or a record that knew
    // the number alone, leave it listed. The record unread, the files alone
    // tell, as before it kept received letters.
    lecture.parties.assign(lecture.lues.size(), false);
    QList<qint64> numeros;
    numeros.reserve(qsizetype(lecture.lues.size()));
    for (const std::unique_ptr<Operation>& lue : lecture.lues)
        if (lue && lue->getEnveloppe())
            numeros << qint64(lue->getEnveloppe()->getNumero());
    QHash<qint64, QList<RegistreDepots::Recue>> recues;
    try {
        recues = getRegistreDepots()->recuesDe(numeros);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::chargerReceptions - registre des lettres recues illisible : ")
                      + e->getParametres()->join(QStringLiteral(" ; ")));
        delete e;
        return;
    }
    if (recues.isEmpty())
        return;
    for (size_t i = 0; i < lecture.lues.size(); ++i) {
        const Operation* lue = lecture.lues[i].get();
        if (!lue || !lue->getEnveloppe())
            continue;
        const auto deCeNumero = recues.constFind(qint64(lue->getEnveloppe()->getNumero()));
        if (deCeNumero == recues.cend())
            continue;
        const QByteArray empreinte = lue->empreinteRecue();
        for (const RegistreDepots::Recue& recue : *deCeNumero) {
            if (recue.estPartie() && !recue.lettre.empreinte.isEmpty() && recue.lettre.empreinte == empreinte) {
                lecture.parties[i] = true;
                break;
            }
        }
    }
}

std::shared_ptr<DossierMobile> Session::dossierMobile(const QString& dossier)
{
    const QString absolu = QDir::cleanPath(QFileInfo(dossier).absoluteFilePath());
    std::shared_ptr<DossierMobile> trouve;
    QMutexLocker verrou(&m_verrouDossiersMobiles);
    m_dossiersMobiles.removeIf([&trouve, &absolu](const std::weak_ptr<DossierMobile>& connu) {
        std::shared_ptr<DossierMobile> vivant = connu.lock();
        if (vivant && !trouve && vivant->chemin() == absolu)
            trouve = vivant;
        return !vivant;
    });
    if (!trouve) {
        trouve = std::make_shared<DossierMobile>(absolu);
        m_dossiersMobiles.append(trouve);
    }
    return trouve;
}

void Session::suivreReceptionsDeplacees(const QString& ancienDossier, const QString& nouveau)
{
    // As the folders name themselves.
    const QString ancien = QDir::cleanPath(ancienDossier);
    QList<std::shared_ptr<DossierMobile>> deplaces;
    {
        const QString prefixe = ancien + QLatin1Char('/');
        QMutexLocker verrou(&m_verrouDossiersMobiles);
        for (const std::weak_ptr<DossierMobile>& connu : std::as_const(m_dossiersMobiles)) {
            const std::shared_ptr<DossierMobile> dossier = connu.lock();
            const QString chemin = dossier ? dossier->chemin() : QString();
            if (dossier && (chemin == ancien || chemin.startsWith(prefixe))) {
                dossier->deplacer(nouveau + chemin.mid(ancien.size()));
                deplaces << dossier;
            }
        }
    }
    // The mover gave each letter's file its new name (the very file, linked)
    // or copied it there (another file system): the session knows it there
    // as what it read, to remove it once extracted or deleted. A name given
    // to the very file moved its change time alone; a copy is known by its
    // bytes, the very bytes this session read. Anything else at that name
    // (another program's pickup wrote the letter again) stays theirs.
    for (const std::shared_ptr<DossierMobile>& dossier : std::as_const(deplaces)) {
        for (const std::shared_ptr<FichierTenu>& lu : dossier->fichiers()) {
            const QString chemin = lu->chemin();
            const std::optional<EmpreinteMagasin> connue = empreinteFichierConnu(chemin);
            if (!connue)
                continue;
            const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(chemin);
            if (maintenant.nature() != EmpreinteMagasin::Fichier || connue->memeMagasin(maintenant))
                continue;
            bool memes = maintenant.memeContenu(*connue);
            if (!memes && !maintenant.memeFichier(*connue) && lu->size() == QFileInfo(chemin).size()) {
                const std::shared_ptr<FichierTenu> copie = FichierTenu::ouvrir(chemin, FichierTenu::Tenue::Permanente);
                const QByteArray condensat = copie ? copie->condensat() : QByteArray();
                memes = !condensat.isEmpty() && condensat == lu->condensat()
                        && EmpreinteMagasin::relever(chemin).memeMagasin(maintenant);
            }
            if (memes)
                marquerMagasinConnu(chemin, maintenant);
        }
    }
}

// Both loads keep the letters waiting for their acknowledgement: the file is
// the recipient's only copy of such a letter, and an operator that recorded
// an acknowledgement whose answer was lost never lists the letter again. It
// goes only when a pickup brings the letter again (remplacerLettresEnAttente).
void Session::chargerReceptions(const ExecutantLecture& executant)
{
    const QString dossier = getRepertoireReleve();
    const QFileInfo infoDossier(dossier);
    if ((infoDossier.exists() || infoDossier.isSymLink()) && !estDossierListable(dossier)) {
        // The letters it may hold are not known: the list is empty, the
        // user is told, and neither a save nor a move touches the folder.
        m_magasins.laisserIllisibleEnPlace(dossier, QStringLiteral("Session::chargerReceptions"));
        return;
    }
    LectureReceptions lecture;
    QThread* const ici = QThread::currentThread();
    const std::function<void()> lire = [this, &lecture, &dossier, ici]() {
        lireReceptions(dossier, ici, lecture);
    };
    listerReceptionsLues(dossier, lecture, executant ? executant(lire) : (lire(), true));
}

void Session::listerReceptionsLues(const QString& dossier, LectureReceptions& lecture, bool faite)
{

    for (const QString& chemin : std::as_const(lecture.illisibles))
        m_magasins.laisserIllisibleEnPlace(chemin, QStringLiteral("Session::chargerReceptions"));
    for (const QString& chemin : std::as_const(lecture.endommagees))
        mettreDeCote(chemin, QStringLiteral("Session::chargerReceptions"));
    if (!faite || lecture.interrompue) {
        // Cut: nothing is marked as read nor listed, and the load fails
        // (the user stopped the login, or the program is ending).
        Trace::tracer(QStringLiteral("Session::chargerReceptions - chargement interrompu"));
        lever(CodeErreur::FICHIER_CHARGER_RELEVES, {QStringLiteral("Session::chargerReceptions - interrompu")});
    }
    const QStringList parties = ecarterRecuesParties(lecture);
    // Listed: a move of the save folder may take what it holds along.
    if (lecture.listee)
        marquerMagasinConnu(dossier);
    m_magasins.marquerFichiers(std::move(lecture.fichiersLus));
    // The user's act, not done by the disk yet: tried now, and while the disk
    // refuses, kept and told as any refused removal (every later save tries
    // again).
    if (!parties.isEmpty())
        m_retraits.retirer(parties, RetraitsUtilisateur::Reception);
    // Listed in one insertion: a row at a time made the views measure every
    // row again for each letter.
    QList<Operation*> lues;
    lues.reserve(qsizetype(lecture.lues.size()));
    for (std::unique_ptr<Operation>& lue : lecture.lues)
        lues.append(lue.release());
    m_receptions->ajouterOperations(lues);
}

// A letter the record holds deleted or extracted left the list for good,
// whatever file still holds it (its removal refused by the disk before a
// restart, a copy put back): it is not listed again.
QStringList Session::ecarterRecuesParties(LectureReceptions& lecture)
{
    QStringList parties;
    if (std::find(lecture.parties.cbegin(), lecture.parties.cend(), true) == lecture.parties.cend())
        return parties;
    std::vector<std::unique_ptr<Operation>> gardees;
    gardees.reserve(lecture.lues.size());
    QStringList cheminsGardes;
    cheminsGardes.reserve(lecture.cheminsLues.size());
    for (size_t i = 0; i < lecture.lues.size(); ++i) {
        std::unique_ptr<Operation>& lue = lecture.lues[i];
        const QString chemin = lecture.cheminsLues.value(qsizetype(i));
        if (i < lecture.parties.size() && lecture.parties[i] && !chemin.isEmpty()) {
            parties << chemin;
            lecture.fichiersLus.remove(chemin);
            continue;
        }
        gardees.push_back(std::move(lue));
        cheminsGardes << chemin;
    }
    if (!parties.isEmpty())
        Trace::tracer(QStringLiteral("Session::chargerReceptions - supprimees ou extraites, non listees : ")
                      + parties.join(QStringLiteral(", ")));
    lecture.lues = std::move(gardees);
    lecture.cheminsLues = std::move(cheminsGardes);
    lecture.parties.assign(lecture.lues.size(), false);
    return parties;
}

QStringList Session::getFichiersMisDeCote()
{
    // With the record of the deposits found damaged since, by whichever
    // route of this process read or wrote it.
    recueillirAvariesRegistre();
    // A save behind an action may set a store aside meanwhile (mettreDeCote).
    return m_magasins.fichiersMisDeCote();
}

void Session::sauverReceptions()
{
    QList<Operation*> retirees;
    QSet<const Operation*> refusees;
    for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne) {
        Operation* operation = m_receptions->getOperation(ligne);
        Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
        if (!enveloppe) {
            Trace::tracer("Session::sauverReceptions - Operation ou Enveloppe invalide (NULL)");
            continue;
        }
        try {
            // A letter waiting for its acknowledgement keeps its file, as
            // at the load: only a refused one, which has none, leaves here.
            if (enveloppe->getEtatCourant()->getType() == Etat::NON_SIGNEE) {
                retirees << operation;
                refusees.insert(operation);
            }
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
    }
    if (!(m_abonne && m_sauverReceptions)) {
        // Received letters not kept: they go with their files, but for a
        // subscriber's letter waiting for its acknowledgement. Its file may
        // be the only copy left (an acknowledgement whose reply was lost),
        // and it goes only when a pickup brings the letter again (a
        // deliberate deviation from removing every row whatever it holds).
        for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne) {
            Operation* operation = m_receptions->getOperation(ligne);
            if (!operation || refusees.contains(operation) || (m_abonne && attendSonAccuse(operation)))
                continue;
            retirees << operation;
        }
    }
    // One pass: the rows in one notice, the files cut by a stop and the
    // rest removed at the next start; where the files are now, once a move
    // another program made is followed.
    // At the session's end, what the record could not take is traced only.
    ecrireDansSauvegarde(
        [this, &retirees]() { m_retraits.retenir(retirerReceptions(retirees, false)->executer().refuses); });
}

// Picked up (its file written or read) and still to sign.
bool Session::attendSonAccuse(const Operation* operation)
{
    if (!operation)
        return false;
    try {
        return operation->estASigner();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return false;
}

QStringList Session::extraireCourrierEtPiecesJointes(Operation* reception, const QString& dossier,
                                                     bool* dejaEnregistree)
{
    if (dejaEnregistree)
        *dejaEnregistree = false;
    if (!reception || !reception->getEnveloppe())
        lever(ERREUR_INTERNE,
              {QStringLiteral("Session::extraireCourrierEtPiecesJointes - Enveloppe ou operation invalide (NULL)")});
    // Nothing beneath a mount point its disk left: the letter stays listed,
    // in its file, and not extracted in the record. The folder that holds
    // the letter's own is the one chosen for extractions.
    exigerExtractionAccessible(QFileInfo(QDir::cleanPath(QFileInfo(dossier).absoluteFilePath())).path());
    // Read, then removed, where the letter's file is now.
    QStringList chemins;
    ecrireDansSauvegarde([&]() { chemins = extraireEtRetirer(reception, dossier, dejaEnregistree); });
    return chemins;
}

QStringList Session::extraireEtRetirer(Operation* reception, const QString& dossier, bool* dejaEnregistree)
{
    Enveloppe* enveloppe = reception->getEnveloppe();
    const QString fichier = getRepertoireReleve() + QLatin1Char('/') + reception->nomFichierRecue();
    QDir cible(dossier);
    // Handed out again (its acknowledgement lost on the way, the operator
    // lists it still), the letter is the one already written there: written
    // again, it would lie twice in its folder, and be told as new.
    QStringList chemins;
    const QFileInfo infoCible(dossier);
    if (infoCible.isDir() && !infoCible.isSymLink()) {
        for (const QString& nom : enveloppe->getDocument()->nomsDejaExtraits(cible))
            chemins << cible.absoluteFilePath(nom);
    }
    // The folders this extraction creates, deepest first: a failed
    // extraction takes them away again.
    QStringList crees;
    if (!chemins.isEmpty()) {
        Trace::tracer(QStringLiteral("Session::extraireCourrierEtPiecesJointes - courrier deja enregistre dans : ")
                      + cible.absolutePath());
        if (dejaEnregistree)
            *dejaEnregistree = true;
    } else {
        for (QDir d(cible.absolutePath()); !d.exists(); d.setPath(QFileInfo(d.absolutePath()).absolutePath())) {
            crees << d.absolutePath();
            if (d.isRoot())
                break;
        }
        if (!cible.exists() && !QDir().mkpath(dossier))
            lever(CodeErreur::FICHIER_ABSENT,
                  {cible.absolutePath(),
                   QStringLiteral("Session::extraireCourrierEtPiecesJointes - le repertoire destination n'existe pas "
                                  "et n'a pas pu etre cree (")
                       + cible.dirName() + QStringLiteral(")")});
        try {
            const QStringList noms = enveloppe->extraireCourrierEtPiecesJointes(QFile(fichier), QDir(dossier));
            for (const QString& nom : noms)
                chemins << cible.absoluteFilePath(nom);
        } catch (...) {
            for (const QString& cree : std::as_const(crees))
                if (!QDir().rmdir(cree))
                    break;
            throw;
        }
    }
    // The letter's file goes next, its only copy: what was extracted from it,
    // and the names that lead there, are on the disk first.
    bool surLeDisque = true;
    for (const QString& chemin : std::as_const(chemins))
        surLeDisque = synchroniserFichier(chemin) && surLeDisque;
    surLeDisque = synchroniserDossier(cible.absolutePath()) && surLeDisque;
    for (const QString& cree : std::as_const(crees))
        surLeDisque = synchroniserDossier(QFileInfo(cree).absolutePath()) && surLeDisque;
    if (!surLeDisque)
        lever(CodeErreur::FICHIER_ECRIRE,
              {cible.absolutePath(), QStringLiteral("Session::extraireCourrierEtPiecesJointes - extraction non "
                                                    "synchronisee, le courrier est garde")});
    // Extracted, whole on the disk: the record says so before the letter
    // leaves the list, and it never comes back as new.
    noterRecues({lettreRecue(*reception)}, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_EXTRAITE, true);
    supprimerReception(reception);
    return chemins;
}
