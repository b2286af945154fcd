#include "exchange/SessionInterne.h"
#include "exchange/AnnexeMagasin.h"
#include "outils/OutilsTexte.h"

#include <QScopeGuard>

using namespace session_interne;

// ---------------------------------------------------------------------------
// The preparations store's save, and the letters it cannot read
// ---------------------------------------------------------------------------

void Session::sauverPreparations()
{
    direNonConfirmes(ecrirePreparations(false, {}));
}

NonConfirmes Session::ecrirePreparations(bool memeSansMemorisation, const QList<Operation*>& exclues)
{
    // Written here, on the lists' thread: the save behind an action under
    // way ends first, and none writes the store meanwhile.
    const auto suspension = suspendreEnregistrements();
    const PreparationsAEcrire aEcrire = prendrePreparations(memeSansMemorisation, exclues);
    NonConfirmes nonConfirmes;
    ecrireDansSauvegarde([&]() { ecrirePreparations(aEcrire, nonConfirmes); });
    return nonConfirmes;
}

Session::PreparationsAEcrire Session::prendrePreparations(bool memeSansMemorisation,
                                                          const QList<Operation*>& exclues,
                                                          bool avecDeposees) const
{
    PreparationsAEcrire aEcrire;
    // Read at once: ten thousand rows looked up one by one take the list's
    // lock ten thousand times.
    const QList<Operation*> operations = m_preparations->getOperations();
    aEcrire.lettres.reserve(operations.size());
    for (Operation* operation : operations) {
        if (!operation || !operation->getEnveloppe() || operation->estPartagee() || exclues.contains(operation))
            continue;
        const double progression = operation->getProgression();
        if (progression == ETAT_REUSSI && !avecDeposees)
            continue;
        PreparationsAEcrire::Lettre lettre;
        lettre.operation = operation;
        lettre.enveloppe = operation->getEnveloppe();
        lettre.identite = lettre.enveloppe->getIdentite();
        lettre.anterieures = lettre.enveloppe->getVersionsAnterieures();
        // Sent since the login: kept, marked with its number, until the quit.
        // The sending numbers a letter before it marks it sent: its number
        // is read with it, under its lock.
        lettre.deposee = progression == ETAT_REUSSI;
        // A letter of unknown outcome (a failed one) is kept, with its mark:
        // read back, it would otherwise be a letter to send. So is the one
        // in flight, whose whole frame has left and whose reply has not
        // come: a kill now leaves it that, and the save at the run's end
        // writes its outcome.
        // A letter in doubt only because the record could not be read is
        // not: the next load asks the record again.
        const std::optional<qint32> motif = progression != ETAT_REUSSI && operation->estIssueInconnue()
                                                ? motifAGarder(operation)
                                                : std::nullopt;
        lettre.incertaine = progression == ETAT_EN_COURS || motif.has_value();
        if (progression != ETAT_EN_COURS && motif)
            lettre.motif = *motif;
        aEcrire.lettres << lettre;
    }
    aEcrire.supprimer = !m_sauverPreparations && !memeSansMemorisation;
    return aEcrire;
}

namespace
{
// Whether a letter's contents are read from the very file now at `chemin`,
// held since the load that read them there.
bool litDans(const Enveloppe* enveloppe, const QString& chemin)
{
    const Document* document = enveloppe->getDocument();
    QList<const Fichier*> fichiers{document->getCourrier()};
    for (const Fichier* piece : *document->getPiecesJointes())
        fichiers << piece;
    return std::any_of(fichiers.cbegin(), fichiers.cend(), [&chemin](const Fichier* fichier) {
        const auto* tenu = fichier ? dynamic_cast<const FichierTenu*>(fichier->getPeripherique()) : nullptr;
        return tenu && tenu->estA(chemin);
    });
}
} // namespace

QSet<const Operation*> Session::deposeesParUnAutre(const PreparationsAEcrire& aEcrire, const QString& chemin)
{
    QSet<const Operation*> deposees;
    // The store as this session read or last wrote it: what it holds to
    // send is what the file holds, whatever became of those letters since.
    if (estMagasinConnu(chemin))
        return deposees;
    QList<const Enveloppe*> enveloppes;
    QList<const Operation*> operations;
    for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres) {
        if (lettre.deposee)
            continue;
        enveloppes << lettre.enveloppe;
        operations << lettre.operation;
    }
    if (enveloppes.isEmpty())
        return deposees;
    try {
        const QList<RegistreDepots::Constat> constats = constaterDepots(enveloppes);
        for (qsizetype i = 0; i < constats.size() && i < operations.size(); ++i)
            if (FusionPreparations::ecarteeDuMagasin(constats.at(i), false))
                deposees.insert(operations.at(i));
    } catch (ExceptionsQuorvane* e) {
        // Kept, the safe side: the record stands before any deposit anyway.
        Trace::tracer(QStringLiteral("Session::sauverPreparations - registre des depots illisible : ")
                      + e->getMessageTexte());
        delete e;
    } catch (...) {
    }
    if (!deposees.isEmpty())
        Trace::tracer(QStringLiteral("Session::sauverPreparations - %1 courrier(s) depose(s) par un autre programme "
                                     "depuis, non reecrit(s) : ")
                          .arg(deposees.size())
                      + chemin);
    return deposees;
}

QHash<const Operation*, qint32> Session::versionsAnterieuresDeposees(const PreparationsAEcrire& aEcrire)
{
    QHash<const Operation*, qint32> enDoute;
    struct Lettre
    {
        const PreparationsAEcrire::Lettre* lettre;
        qsizetype debut;
    };
    QList<Lettre> lettres;
    QList<IdentiteLettre> anterieures;
    for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres) {
        if (lettre.deposee || lettre.incertaine || lettre.anterieures.isEmpty())
            continue;
        lettres.append({&lettre, anterieures.size()});
        anterieures << lettre.anterieures;
    }
    if (lettres.isEmpty())
        return enDoute;
    QList<RegistreDepots::Constat> constats;
    try {
        constats = getRegistreDepots()->etatsDe(anterieures);
    } catch (ExceptionsQuorvane* e) {
        // Written as the list shows them: the gate asks the record again
        // before any deposit.
        Trace::tracer(QStringLiteral("Session::sauverPreparations - registre des depots illisible : ")
                      + e->getMessageTexte());
        delete e;
        return enDoute;
    } catch (...) {
        return enDoute;
    }
    if (constats.size() != anterieures.size())
        return enDoute;
    QList<QPair<QPair<QPointer<Operation>, IdentiteLettre>, QString>> avis;
    for (const Lettre& lettre : std::as_const(lettres)) {
        std::optional<RegistreDepots::Constat> version;
        for (qsizetype j = 0; j < lettre.lettre->anterieures.size(); ++j) {
            const RegistreDepots::Constat& constat = constats.at(lettre.debut + j);
            if (RegistreDepots::peutEtreChezOperateur(constat.etat)
                && (!version || constat.etat == RegistreDepots::DEPOSE))
                version = constat;
        }
        if (!version)
            continue;
        const QString texte = avisVersionAnterieure(*version);
        enDoute.insert(lettre.lettre->operation, codeDuMotif(texte).value_or(MOTIF_INTERROMPU));
        avis.append({{QPointer<Operation>(const_cast<Operation*>(lettre.lettre->operation)), lettre.lettre->identite},
                     texte});
    }
    if (avis.isEmpty())
        return enDoute;
    Trace::tracer(QStringLiteral("Session::sauverPreparations - %1 courrier(s) modifie(s) dont une version anterieure "
                                 "a peut-etre ete deposee par un autre programme : enregistre(s) en issue inconnue")
                      .arg(avis.size()));
    // The rows say it too, unless a sending took them since (its gate asks).
    QMetaObject::invokeMethod(
        this,
        [avis]() {
            for (const auto& ligne : avis) {
                Operation* operation = ligne.first.first;
                if (operation && operation->getEnveloppe()
                    && operation->getEnveloppe()->getIdentite() == ligne.first.second
                    && !operation->estIssueInconnue() && operation->getProgression() < 0.0
                    && operation->getProgression() != ETAT_EN_COURS && operation->getProgression() != ETAT_REUSSI)
                    marquerIssueInconnueRelue(operation, QStringLiteral("Session::sauverPreparations"), ligne.second);
            }
        },
        Qt::QueuedConnection);
    return enDoute;
}

void Session::retirerDeposeesAilleurs(const PreparationsAEcrire& aEcrire, const QSet<const Operation*>& deposees)
{
    // Left out of the store just written, they leave the list too, as the
    // user would see them at the next start: listed "to send" meanwhile,
    // the next save would write them back. Each as the save found it (the
    // same letter, not taken by a sending since), on the lists' thread,
    // which owns them; a sending under way holds the list: they stay, and
    // its gate finds them deposited. So does one the user is editing.
    QList<QPair<QPointer<Operation>, IdentiteLettre>> lettres;
    for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres)
        if (deposees.contains(lettre.operation))
            lettres.append({QPointer<Operation>(const_cast<Operation*>(lettre.operation)), lettre.identite});
    QMetaObject::invokeMethod(
        this,
        [this, lettres]() {
            if (m_preparations->estRetenue())
                return;
            const QList<const Operation*> editees = m_lettresEditees ? m_lettresEditees() : QList<const Operation*>();
            QList<Operation*> retirees;
            for (const auto& lettre : lettres) {
                Operation* operation = lettre.first;
                if (operation && operation->getEnveloppe() && operation->getEnveloppe()->getIdentite() == lettre.second
                    && operation->getProgression() != ETAT_EN_COURS && !editees.contains(operation)
                    && m_preparations->contient(operation))
                    retirees << operation;
            }
            if (retirees.isEmpty())
                return;
            Trace::tracer(QStringLiteral("Session::sauverPreparations - %1 courrier(s) depose(s) par un autre "
                                         "programme retire(s) de la liste")
                              .arg(retirees.size()));
            m_preparations->supprimerOperations(retirees);
            // A save behind an action may be reading them.
            m_preparations->libererPlusTard(retirees);
        },
        Qt::QueuedConnection);
}

void Session::ecrirePreparations(const PreparationsAEcrire& aEcrire, NonConfirmes& nonConfirmes)
{
    // Where the save folder is now: another program may have moved it since
    // the letters were taken (ecrireDansSauvegarde followed it).
    const QString chemin = cheminPreparations();
    // As ecrireContacts: the letters wait in memory for the folder.
    exigerSauvegardeAccessible(chemin, CodeErreur::FICHIER_OUVRIR, QStringLiteral("Session::sauverPreparations"));
    // Another program's store since: the letters of both, by identity. One
    // that cannot be read whole is left as it is (cibleSauvegarde).
    if (aEcrire.supprimer || !m_magasins.estChangeParUnAutre(chemin)) {
        ecrirePreparationsTelles(aEcrire, nonConfirmes);
        return;
    }
    auto fusion = std::make_shared<FusionLettres>();
    if (!fusionnerPreparations(aEcrire, chemin, *fusion)) {
        listerFusion(std::move(fusion));
        ecrirePreparationsTelles(aEcrire, nonConfirmes);
        return;
    }
    // Written or not, the session now lists what the store holds: the
    // other program's letters, without those it took away.
    const auto lister = qScopeGuard([this, &fusion]() { listerFusion(std::move(fusion)); });
    ecrirePreparationsTelles(fusion->aEcrire, nonConfirmes);
}

void Session::ecrirePreparationsTelles(const PreparationsAEcrire& aEcrire, NonConfirmes& nonConfirmes)
{
    const QString chemin = cheminPreparations();
    // Letters whose contents cannot be read now (a file of the user's gone or
    // changed, a held file the system refuses to read): the store takes the
    // others without them, and they are named once it is written, each with
    // the file set aside that holds it, if any.
    QList<QPair<const Operation*, QString>> illisibles;
    // Those taken out of the list since the save took them: left out too,
    // without a word (the save the taking out asked for writes the list
    // without them).
    const QSet<const Operation*> deposeesAilleurs = deposeesParUnAutre(aEcrire, chemin);
    const QHash<const Operation*, qint32> versionsDeposees = versionsAnterieuresDeposees(aEcrire);
    QSet<const Operation*> retirees = deposeesAilleurs;
    const auto estIllisible = [&illisibles, &retirees](const Operation* operation) {
        return retirees.contains(operation)
               || std::any_of(illisibles.cbegin(), illisibles.cend(),
                              [operation](const auto& illisible) { return illisible.first == operation; });
    };
    QStringList nomsIllisibles;
    QList<const Operation*> ecrites;
    // What the store holds once written, for the corrections waiting for it.
    QList<IdentiteLettre> tenues;
    // Where the others went: the store, the file beside it, or nowhere.
    QString ecritDans;
    for (;;) {
        QList<const PreparationsAEcrire::Lettre*> lettres;
        QList<qint32> incertaines;
        QList<AnnexeMagasin::Motif> motifs;
        QList<IdentiteLettre> identites;
        ecrites.clear();
        for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres) {
            if (estIllisible(lettre.operation))
                continue;
            const qint32 ligne = qint32(lettres.size());
            const auto version = versionsDeposees.constFind(lettre.operation);
            const bool parVersion = !lettre.incertaine && version != versionsDeposees.cend();
            const bool incertaine = lettre.incertaine || parVersion;
            const qint32 motif = parVersion ? version.value() : lettre.motif;
            if (incertaine)
                incertaines << ligne;
            if (incertaine && motif != MOTIF_INTERROMPU)
                motifs << AnnexeMagasin::Motif{ligne, motif};
            identites << lettre.identite;
            lettres << &lettre;
            ecrites << lettre.operation;
        }
        if (lettres.isEmpty() || aEcrire.supprimer) {
            ecrites.clear();
            // Refused, the deleted letters stay on the disk: the save fails
            // with what stays, and the next one tries again.
            const ValidationRetrait magasin = retirerMagasin(chemin);
            if (magasin.retire())
                m_fusionPreparations.retenirLues({});
            // This session keeps nothing: neither does its version beside
            // another program's store.
            const ValidationRetrait version = retirerVersionGardee(chemin);
            leverSiRetraitRefuse(magasin, QStringLiteral("Session::sauverPreparations"));
            leverSiRetraitRefuse(version, QStringLiteral("Session::sauverPreparations"));
            break;
        }
        // Letters sent, each with its number, and letters in doubt that the
        // record of the deposits holds deposited (another program deposited
        // them while this one sent them too), and nothing else: nothing to
        // send, to check or to take back. Beside another program's store
        // (which the programs read, not this) such a version would only be
        // told at the next login as two versions of the user's data; the
        // record keeps what those letters are. A record that cannot be read
        // keeps the version, the safe side. Asked only then: the quit's save
        // runs on the interface thread.
        const auto versionUtile = [this, &lettres]() {
            QList<const Enveloppe*> incertaines;
            for (const PreparationsAEcrire::Lettre* lettre : std::as_const(lettres)) {
                if (!lettre->deposee && !lettre->incertaine)
                    return true;
                if (lettre->incertaine)
                    incertaines << lettre->enveloppe;
            }
            if (incertaines.isEmpty())
                return false;
            try {
                const QList<RegistreDepots::Constat> constats = constaterDepots(incertaines);
                return constats.size() != incertaines.size()
                       || std::any_of(constats.cbegin(), constats.cend(), [](const RegistreDepots::Constat& c) {
                              return c.etat != RegistreDepots::DEPOSE;
                          });
            } catch (ExceptionsQuorvane* e) {
                delete e;
            } catch (...) {
            }
            return true;
        };
        const Operation* enCours = nullptr;
        bool tenuParLeMagasin = false;
        try {
            tenuParLeMagasin = enregistrerMagasin(
                chemin, CodeErreur::FICHIER_OUVRIR, CodeErreur::FICHIER_ECRIRE, QStringLiteral("Session::sauverPreparations"),
                [&](QDataStream& flux) {
                    QList<AnnexeMagasin::Deposee> deposees;
                    flux << qint32(lettres.size());
                    for (qint32 ligne = 0; ligne < qint32(lettres.size()); ++ligne) {
                        const PreparationsAEcrire::Lettre* lettre = lettres.at(ligne);
                        if (enregistrementArrete()) {
                            flux.setStatus(QDataStream::WriteFailed);
                            return;
                        }
                        enCours = lettre->operation;
                        // A sending may sign or number this very letter
                        // meanwhile. The sender is the session's profile,
                        // which a login may write from another thread: taken
                        // one letter at a time, so that the list on screen,
                        // which reads it, never waits for a whole store.
                        const QMutexLocker lettreTenue(&lettre->operation->verrouLettre());
                        const QMutexLocker verrou(&m_verrouEtat);
                        flux << *lettre->enveloppe;
                        // With the content written: a change made since the
                        // letters were taken made another letter of it (see
                        // Enveloppe::nouvelleVersion).
                        identites[ligne] = lettre->enveloppe->getIdentite();
                        if (lettre->deposee)
                            deposees << AnnexeMagasin::Deposee{ligne, lettre->enveloppe->getNumero()};
                    }
                    enCours = nullptr;
                    AnnexeMagasin::ecrire(flux, incertaines, identites, deposees, motifs);
                },
                nonConfirmes, versionUtile);
        } catch (ExceptionsQuorvane* e) {
            // What a letter's contents say when they cannot be read; the
            // store's own failures (its file cannot be written) fail the
            // save, and so does a stop, which cut a read that would have
            // gone through.
            const int code = e->getCode();
            if (!enCours || enregistrementArrete() || Interruption::courantEstInterrompue()
                || (code != CodeErreur::FICHIER_LIRE && code != CodeErreur::FICHIER_OUVRIR
                    && code != CodeErreur::PREPARATION_MODIFIEE))
                throw e;
            delete e;
            const Enveloppe* enveloppe = enCours->getEnveloppe();
            // Named by its letter, whichever of its files failed.
            const QString nom = echapperCaracteresDeControle(enveloppe->getDocument()->getCourrier()->getNom());
            // A save behind an action reads letters the user may delete
            // meanwhile, their files with them (Zomek empties its letters'
            // folder): nothing of the user's is lost, nothing to tell.
            if (!m_preparations->contient(enCours)) {
                // Every letter taken out meanwhile at once: a deletion of
                // many letters costs this save one pass more, not one each.
                const QList<Operation*> liste = m_preparations->getOperations();
                const QSet<const Operation*> restantes(liste.cbegin(), liste.cend());
                int nombre = 0;
                for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres)
                    if (!restantes.contains(lettre.operation) && !retirees.contains(lettre.operation)) {
                        retirees.insert(lettre.operation);
                        ++nombre;
                    }
                Trace::tracer(QStringLiteral("Session::sauverPreparations - %1 courrier(s) retire(s) de la liste "
                                             "entre-temps, dont : ")
                                  .arg(nombre)
                              + nom);
                continue;
            }
            Trace::tracer(QStringLiteral("Session::sauverPreparations - courrier illisible, enregistre sans lui : ")
                          + nom);
            nomsIllisibles << nom;
            // The file this save would replace (the store, or the session's
            // version beside another program's) holds the letter when it was
            // read from it or written there by the last save: it is set
            // aside, not written over, once for the whole save.
            const auto tient = [this, enCours, enveloppe](const QString& fichier) {
                return m_preparationsEcrites.contains(enCours) || litDans(enveloppe, fichier);
            };
            QString misDeCote;
            for (const auto& illisible : std::as_const(illisibles))
                if (!illisible.second.isEmpty())
                    misDeCote = illisible.second;
            QString cote;
            if (!misDeCote.isEmpty()) {
                if (tient(misDeCote))
                    cote = misDeCote;
            } else {
                const QString remplace = m_magasins.cibleSauvegarde(chemin);
                if (!remplace.isEmpty() && EmpreinteMagasin::relever(remplace).nature() == EmpreinteMagasin::Fichier
                    && tient(remplace))
                    cote = mettreDeCote(remplace, QStringLiteral("Session::sauverPreparations"));
            }
            // Left out by the last save already: where that one kept it.
            for (const auto& avant : std::as_const(m_preparationsIllisibles))
                if (cote.isEmpty() && avant.first == enCours)
                    cote = avant.second;
            illisibles.append({enCours, cote});
            continue;
        }
        // Unchanged since a save beside another program's store: there.
        const QString version = m_magasins.versionACote(chemin);
        ecritDans = tenuParLeMagasin && (version.isEmpty() || estMagasinConnu(chemin)) ? chemin : version;
        // What the store holds now, for the next merge.
        if (tenuParLeMagasin)
            m_fusionPreparations.retenirLues(QSet<IdentiteLettre>(identites.cbegin(), identites.cend()));
        if (tenuParLeMagasin && ecritDans == chemin)
            tenues = identites;
        break;
    }
    // The store on the disk (synced, renamed, its folder synced) holds the
    // later versions of the corrections made since: they stand. One whose
    // folder the disk did not confirm waits for the next save, or for the
    // next start, which finds it in the store.
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    if (!tenues.isEmpty()
        && std::none_of(nonConfirmes.fichiers().cbegin(), nonConfirmes.fichiers().cend(),
                        [&absolu](const QPair<QString, QString>& fichier) { return fichier.first == absolu; }))
        m_depots.confirmerCorrections(tenues);
    m_preparationsEcrites = QSet<const Operation*>(ecrites.cbegin(), ecrites.cend());
    if (!deposeesAilleurs.isEmpty())
        retirerDeposeesAilleurs(aEcrire, deposeesAilleurs);
    m_preparationsIllisibles.clear();
    QStringList cotes;
    for (const auto& illisible : std::as_const(illisibles)) {
        m_preparationsIllisibles.append({illisible.first, illisible.second});
        if (!illisible.second.isEmpty() && !cotes.contains(QDir::toNativeSeparators(illisible.second)))
            cotes << QDir::toNativeSeparators(illisible.second);
    }
    if (illisibles.isEmpty())
        return;
    const bool un = illisibles.size() == 1;
    QString texte = nomsIllisibles.join(QStringLiteral(", "))
                    + (un ? QStringLiteral(" (courrier en préparation illisible, laissé hors de ")
                          : QStringLiteral(" (courriers en préparation illisibles, laissés hors de "))
                    + QDir::toNativeSeparators(chemin);
    if (!ecritDans.isEmpty())
        texte += QStringLiteral(" ; les autres courriers sont enregistrés dans ") + QDir::toNativeSeparators(ecritDans);
    if (!cotes.isEmpty())
        texte += (un ? QStringLiteral(" ; il reste dans ") : QStringLiteral(" ; ils restent dans "))
                 + cotes.join(QStringLiteral(", "));
    lever(CodeErreur::FICHIER_LIRE, {texte + QLatin1Char(')'), QStringLiteral("Session::sauverPreparations")});
}
