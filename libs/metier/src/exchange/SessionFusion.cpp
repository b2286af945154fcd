#include "exchange/SessionInterne.h"
#include "exchange/ChangementsCarnet.h"
#include "exchange/NoteContactsEnDouble.h"

#include <memory>

using namespace session_interne;

// ---------------------------------------------------------------------------
// A store another program wrote since this session read it: merged
// ---------------------------------------------------------------------------

bool Session::fusionnerPreparations(const PreparationsAEcrire& aEcrire, const QString& chemin, FusionLettres& fusion)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    // Taken before the read, as a load takes it: a file written meanwhile
    // differs from it and is merged again.
    const EmpreinteMagasin lue = EmpreinteMagasin::relever(absolu);
    LecturePreparations& lecture = fusion.lecture;
    const bool absent = lue.nature() == EmpreinteMagasin::Absent;
    if (absent) {
        lecture.entiere = true;
        lecture.annexe = AnnexeMagasin();
    } else {
        lirePreparations(absolu, thread(), lecture);
    }
    if ((!absent && !lecture.fichier) || !lecture.entiere || !lecture.annexe || Interruption::courantEstInterrompue()) {
        Trace::tracer(QStringLiteral("Session::sauverPreparations - magasin d'un autre programme illisible, "
                                     "non fusionne : ")
                      + absolu + QStringLiteral(" ") + lecture.erreur);
        return false;
    }
    const AnnexeMagasin& annexe = *lecture.annexe;
    QHash<qint32, qint64> deposees;
    for (const AnnexeMagasin::Deposee& deposee : annexe.deposees)
        deposees.insert(deposee.ligne, deposee.numero);

    QList<FusionPreparations::Entree> tenues;
    tenues.reserve(aEcrire.lettres.size());
    for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres)
        tenues.append({lettre.identite, lettre.deposee || lettre.incertaine});
    QList<FusionPreparations::Entree> autres;
    autres.reserve(qsizetype(lecture.operations.size()));
    for (qsizetype ligne = 0; ligne < qsizetype(lecture.operations.size()); ++ligne)
        autres.append({lecture.operations.at(ligne)->getEnveloppe()->getIdentite(),
                       deposees.contains(qint32(ligne)) || annexe.incertaines.contains(qint32(ligne))});
    const FusionPreparations::Issue issue = FusionPreparations::fusionner(m_fusionPreparations.lues(), tenues, autres);

    QList<PreparationsAEcrire::Lettre> lettres;
    lettres.reserve(issue.ecrites.size());
    for (const FusionPreparations::Choix& choix : issue.ecrites) {
        if (choix.source == FusionPreparations::Choix::Tenue) {
            lettres << aEcrire.lettres.at(choix.rang);
            continue;
        }
        Operation* operation = lecture.operations.at(std::size_t(choix.rang)).get();
        PreparationsAEcrire::Lettre lettre;
        lettre.operation = operation;
        lettre.enveloppe = operation->getEnveloppe();
        lettre.identite = lettre.enveloppe->getIdentite();
        lettre.anterieures = lettre.enveloppe->getVersionsAnterieures();
        const auto deposee = deposees.constFind(qint32(choix.rang));
        lettre.deposee = deposee != deposees.cend();
        if (lettre.deposee)
            lettre.enveloppe->setNumero(deposee.value());
        lettre.incertaine = annexe.incertaines.contains(qint32(choix.rang));
        if (lettre.incertaine)
            lettre.motif = annexe.motifDe(qint32(choix.rang));
        lettres << lettre;
    }

    // What the record says: a letter it keeps out (deposited by either
    // program, and not written as sent) is not written back as to send.
    QList<const Enveloppe*> aConstater;
    QList<qsizetype> rangs;
    for (qsizetype i = 0; i < lettres.size(); ++i)
        if (!lettres.at(i).deposee) {
            aConstater << lettres.at(i).enveloppe;
            rangs << i;
        }
    QSet<qsizetype> ecartees;
    if (!aConstater.isEmpty()) {
        try {
            const QList<RegistreDepots::Constat> constats = constaterDepots(aConstater);
            for (qsizetype i = 0; i < constats.size() && i < rangs.size(); ++i)
                if (FusionPreparations::ecarteeDuMagasin(constats.at(i), false))
                    ecartees.insert(rangs.at(i));
        } catch (ExceptionsQuorvane* e) {
            // Kept, the safe side: the gate asks the record before any deposit.
            Trace::tracer(QStringLiteral("Session::sauverPreparations - registre des depots illisible : ")
                          + e->getMessageTexte());
            delete e;
        } catch (...) {
        }
    }
    QSet<const Operation*> nouvellesOperations;
    for (const qsizetype rang : issue.nouvellesDeLAutre)
        nouvellesOperations.insert(lecture.operations.at(std::size_t(rang)).get());
    // The session's row of each identity it holds and did not mark: one the
    // other program sent (written as it marked it) or the record keeps out
    // leaves the list, as the next start would show it.
    QHash<IdentiteLettre, const Operation*> nonMarquees;
    for (const PreparationsAEcrire::Lettre& lettre : aEcrire.lettres)
        if (!lettre.deposee && !lettre.incertaine)
            nonMarquees.insert(lettre.identite, lettre.operation);
    fusion.aEcrire.supprimer = false;
    for (qsizetype i = 0; i < lettres.size(); ++i) {
        const PreparationsAEcrire::Lettre& lettre = lettres.at(i);
        const Operation* tenue = nonMarquees.value(lettre.identite);
        if (!ecartees.contains(i)) {
            fusion.aEcrire.lettres << lettre;
            if (tenue && tenue != lettre.operation && lettre.deposee)
                fusion.retirees.insert(tenue);
            continue;
        }
        if (tenue)
            fusion.retirees.insert(tenue);
        nouvellesOperations.remove(lettre.operation);
    }
    for (const qsizetype rang : issue.retireesParLAutre)
        fusion.retirees.insert(aEcrire.lettres.at(rang).operation);
    for (const qsizetype rang : issue.nouvellesDeLAutre)
        if (nouvellesOperations.contains(lecture.operations.at(std::size_t(rang)).get()))
            fusion.nouvelles << rang;
    fusion.tenues = aEcrire;

    // The store is now known as the file just read: the merge goes over it,
    // as over a store this session read itself.
    marquerMagasinConnu(absolu, lue);
    if (absent)
        m_magasins.retenirEcriture(absolu, QByteArray());
    else
        m_magasins.retenirLecture(absolu, lecture.fichier);
    m_fusionPreparations.retenirLues(identitesDe([&lecture]() {
        QList<Operation*> operations;
        for (const std::unique_ptr<Operation>& operation : lecture.operations)
            operations << operation.get();
        return operations;
    }()));
    Trace::tracer(QStringLiteral("Session::sauverPreparations - magasin ecrit par un autre programme depuis, fusionne "
                                 ": %1 courrier(s) de l'autre programme ajoute(s), %2 retire(s) de la liste : ")
                      .arg(fusion.nouvelles.size())
                      .arg(fusion.retirees.size())
                  + absolu);
    return true;
}

void Session::listerFusion(std::shared_ptr<FusionLettres> fusion)
{
    if (!fusion->retirees.isEmpty())
        retirerDeposeesAilleurs(fusion->tenues, fusion->retirees);
    // On the lists' thread, which owns the letters read (lirePreparations
    // moved them there): they take the marks a load gives them; those not
    // listed are freed there too.
    QMetaObject::invokeMethod(
        this,
        [this, fusion = std::move(fusion)]() {
            if (fusion->nouvelles.isEmpty())
                return;
            QList<Operation*> operations;
            for (const std::unique_ptr<Operation>& operation : fusion->lecture.operations)
                operations << operation.get();
            appliquerLecture(operations, fusion->lecture);
            QList<Operation*> listees;
            for (const qsizetype rang : std::as_const(fusion->nouvelles))
                listees << fusion->lecture.operations.at(std::size_t(rang)).release();
            if (!listees.isEmpty())
                m_preparations->ajouterOperations(listees);
        },
        Qt::QueuedConnection);
}

std::optional<Session::ContactsAEcrire> Session::fusionnerContacts(const ContactsAEcrire& aEcrire,
                                                                   const QString& chemin, FusionContacts::Issue& issue)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    const EmpreinteMagasin lue = EmpreinteMagasin::relever(absolu);
    const bool absent = lue.nature() == EmpreinteMagasin::Absent;
    const std::shared_ptr<FichierTenu> fichier =
        absent ? nullptr : FichierTenu::ouvrir(absolu, FichierTenu::Tenue::Permanente);
    std::optional<QList<QByteArray>> autres;
    if (absent)
        autres = QList<QByteArray>();
    if (fichier) {
        QDataStream flux(fichier.get());
        QString entete;
        qint32 nombre = 0;
        flux >> entete >> nombre;
        const QString attendu = QStringLiteral("VERSION_") + versionProgramme;
        if (flux.status() == QDataStream::Ok
            && entete.section(QLatin1Char('.'), 0, 1) == attendu.section(QLatin1Char('.'), 0, 1))
            autres = FusionContacts::decouper(fichier->readAll(), nombre, m_fusionContacts.lues());
    }
    if (!autres) {
        Trace::tracer(QStringLiteral("Session::sauverContacts - carnet d'un autre programme illisible, non fusionne : ")
                      + absolu);
        return std::nullopt;
    }
    issue = FusionContacts::fusionner(m_fusionContacts.lues(), aEcrire.fiches, *autres);
    ContactsAEcrire fusionnes;
    fusionnes.sauver = true;
    fusionnes.fiches = issue.fiches;
    fusionnes.nombre = qint32(issue.fiches.size());
    qsizetype taille = 0;
    for (const QByteArray& fiche : std::as_const(issue.fiches))
        taille += fiche.size();
    fusionnes.octets.reserve(taille);
    for (const QByteArray& fiche : std::as_const(issue.fiches))
        fusionnes.octets += fiche;
    marquerMagasinConnu(absolu, lue);
    if (absent)
        m_magasins.retenirEcriture(absolu, QByteArray());
    else
        m_magasins.retenirLecture(absolu, fichier);
    m_fusionContacts.retenirLues(*autres);
    if (!issue.enDouble.isEmpty()) {
        {
            QMutexLocker verrou(&m_verrouContactsEnDouble);
            for (const QString& nom : std::as_const(issue.enDouble))
                if (!m_contactsEnDouble.contains(nom))
                    m_contactsEnDouble << nom;
        }
        // Told now where a screen follows this save; noted for the next
        // login where none does (a quit, a stop, another program's).
        NoteContactsEnDouble::noter(QFileInfo(absolu).absolutePath(), issue.enDouble);
    }
    Trace::tracer(QStringLiteral("Session::sauverContacts - carnet ecrit par un autre programme depuis, fusionne : %1 "
                                 "contact(s) de l'autre programme ajoute(s), %2 retire(s), %3 en double : ")
                      .arg(issue.nouvellesDeLAutre.size())
                      .arg(issue.retireesParLAutre.size())
                      .arg(issue.enDouble.size())
                  + absolu);
    return fusionnes;
}

void Session::listerFusion(const FusionContacts::Issue& issue)
{
    if (issue.nouvellesDeLAutre.isEmpty() && issue.retireesParLAutre.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, ajoutees = issue.nouvellesDeLAutre, retirees = issue.retireesParLAutre]() {
            // From the event loop: nothing may leave.
            try {
                ChangementsCarnet::appliquer(*m_contacts, retirees, ajoutees);
            } catch (ExceptionsQuorvane* e) {
                Trace::tracer(QStringLiteral("Session::listerFusion - carnet non mis a jour : ") + e->getMessageTexte());
                delete e;
            } catch (...) {
                Trace::tracer(QStringLiteral("Session::listerFusion - carnet non mis a jour"));
            }
        },
        Qt::QueuedConnection);
}

// The book read again before it is used (the address book shown, a
// recipient chosen from it, an association, an import): each program writes
// the contacts store behind its actions, and the other's book would otherwise
// hand out the address the user corrected away until its own next save.
//   - One look at the file when it is as this session read or wrote it: that
//     is every call but the first after another program's save.
//   - Written by another program since: read whole, once (the file held, as
//     a load holds it), and merged against the records this session read,
//     as a save merges (FusionContacts): both programs' additions,
//     corrections and deletions kept, a contact changed apart in both kept
//     twice and told (CONTACTS_EN_DOUBLE). The rows change at once
//     (ChangementsCarnet); nothing is written: the store is known as that
//     file, and this session's own changes go with its next save.
//   - A store that cannot be read (damaged, another release's) changes
//     nothing in the book and is told (FICHIER_LIRE naming it), once for
//     that state of the file; the next save handles it as it does today.
//   - A store gone (a quit that does not keep the book, a move of the save
//     folder) or a save folder gone deletes nothing: a file missing is not
//     the user's deletion of its contacts.
//   - Nothing is read while a pass holds the book, for a guest, or when the
//     book is not kept on the disk (getSauverContacts: the store is not this
//     session's book).
// The save under way ends first (its worker merges the same store).
std::unique_ptr<ExceptionsQuorvane> Session::relireContacts()
{
    if (!estAbonne() || !getSauverContacts() || m_contacts->estRetenue())
        return nullptr;
    const QString chemin = QFileInfo(cheminContacts()).absoluteFilePath();
    if (!m_magasins.estChangeParUnAutre(chemin) || estSauvegardePerdue())
        return nullptr;
    const auto suspension = suspendreEnregistrements();
    if (!m_magasins.estChangeParUnAutre(chemin))
        return nullptr;
    const EmpreinteMagasin trouvee = EmpreinteMagasin::relever(chemin);
    if (trouvee.nature() != EmpreinteMagasin::Fichier)
        return nullptr;
    if (m_carnetIllisibleDit && m_carnetIllisibleDit->memeMagasin(trouvee))
        return nullptr;
    FusionContacts::Issue issue;
    const ContactsAEcrire tenues = prendreContacts();
    if (!fusionnerContacts(tenues, chemin, issue)) {
        m_carnetIllisibleDit = trouvee;
        return std::make_unique<ExceptionsQuorvane>(
            CodeErreur::FICHIER_LIRE,
            QStringList{QDir::toNativeSeparators(chemin)
                            + QStringLiteral(" : le carnet d'adresses qu'un autre programme y a enregistré ne peut pas "
                                             "être lu ; celui de ce programme reste tel qu'il était."),
                        QStringLiteral("Session::relireContacts")});
    }
    m_carnetIllisibleDit.reset();
    ChangementsCarnet::appliquer(*m_contacts, issue.retireesParLAutre, issue.nouvellesDeLAutre, tenues.fiches);
    return avisContactsEnDouble();
}

std::unique_ptr<ExceptionsQuorvane> Session::avisContactsEnDouble()
{
    QStringList noms;
    {
        QMutexLocker verrou(&m_verrouContactsEnDouble);
        noms.swap(m_contactsEnDouble);
    }
    if (noms.isEmpty())
        return nullptr;
    // Each name also on its own, after the function: the screen that tells
    // them forgets them in the note (NoteContactsEnDouble::oublier).
    return std::make_unique<ExceptionsQuorvane>(
        CodeErreur::CONTACTS_EN_DOUBLE,
        QStringList{noms.join(QStringLiteral(", ")), QStringLiteral("Session::sauverContacts")} + noms);
}
