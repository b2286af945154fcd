#include "exchange/SessionInterne.h"

#include <QScopeGuard>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

using namespace session_interne;

// ---------------------------------------------------------------------------
// The contacts' save, and the stores written as the user goes
// ---------------------------------------------------------------------------

void Session::sauverContacts()
{
    // As ecrirePreparations: no save behind an action writes the store
    // meanwhile.
    const auto suspension = suspendreEnregistrements();
    const ContactsAEcrire aEcrire = prendreContacts();
    NonConfirmes nonConfirmes;
    ecrireDansSauvegarde([&]() { ecrireContacts(aEcrire, nonConfirmes); });
    if (std::unique_ptr<ExceptionsQuorvane> avis = avisContactsEnDouble())
        throw avis.release();
    direNonConfirmes(nonConfirmes);
}

Session::ContactsAEcrire Session::prendreContacts() const
{
    ContactsAEcrire aEcrire;
    aEcrire.sauver = m_sauverContacts;
    if (!aEcrire.sauver)
        return aEcrire;
    const int nombre = m_contacts->rowCount();
    // Each record as the store's stream writes it (ficheContact), the bytes
    // copied there one after the other. Appended, not written through a
    // stream over the array: a buffer grows it to the exact size at each
    // write, ten thousand contacts copying megabytes ten thousand times.
    aEcrire.fiches.reserve(nombre);
    for (int i = 0; i < nombre; ++i)
        if (Destinataire* contact = m_contacts->getContact(i)) {
            aEcrire.fiches << ficheContact(*contact);
            aEcrire.octets += aEcrire.fiches.constLast();
            ++aEcrire.nombre;
        }
    return aEcrire;
}

void Session::ecrireContacts(const ContactsAEcrire& aEcrire, NonConfirmes& nonConfirmes)
{
    // Where the save folder is now: another program may have moved it since
    // the contacts were taken (ecrireDansSauvegarde followed it).
    const QString chemin = cheminContacts();
    // Written or removed only in the folder this session took: gone, the
    // contacts wait in memory for it (and for the next save).
    exigerSauvegardeAccessible(chemin, CodeErreur::FICHIER_SAUVER_CONTACTS, QStringLiteral("Session::sauverContacts"));
    if (!aEcrire.sauver) {
        const ValidationRetrait retrait = retirerMagasin(chemin);
        if (retrait.retire())
            m_fusionContacts.retenirLues({});
        leverSiRetraitRefuse(retrait, QStringLiteral("Session::sauverContacts"));
        return;
    }
    // Another program's book since: both books, merged.
    FusionContacts::Issue fusion;
    std::optional<ContactsAEcrire> fusionnes;
    if (m_magasins.estChangeParUnAutre(chemin))
        fusionnes = fusionnerContacts(aEcrire, chemin, fusion);
    const ContactsAEcrire& ecrits = fusionnes ? *fusionnes : aEcrire;
    const auto lister = qScopeGuard([&]() {
        if (fusionnes)
            listerFusion(fusion);
    });
    const bool enPlace = enregistrerMagasin(chemin, CodeErreur::FICHIER_SAUVER_CONTACTS, CodeErreur::FICHIER_SAUVER_CONTACTS,
                       QStringLiteral("Session::sauverContacts"), [&ecrits](QDataStream& flux) {
                           flux << QString(QStringLiteral("VERSION_") + versionProgramme);
                           flux << ecrits.nombre;
                           if (enregistrementArrete()
                               || flux.writeRawData(ecrits.octets.constData(), int(ecrits.octets.size()))
                                      != ecrits.octets.size())
                               flux.setStatus(QDataStream::WriteFailed);
                       },
                       nonConfirmes);
    if (enPlace)
        m_fusionContacts.retenirLues(ecrits.fiches);
}

void Session::ecrireListes(const std::optional<ContactsAEcrire>& contacts,
                           const std::optional<PreparationsAEcrire>& preparations)
{
    m_magasinsNonEnregistres = 0;
    // Told once both stores are written, where the save was asked (its box,
    // or the saves behind the actions' report); a failure thrown before
    // leaves the folder to be told by the next save the disk does not
    // confirm.
    NonConfirmes nonConfirmes;
    ecrireDansSauvegarde([&]() { ecrireListesSuivies(contacts, preparations, nonConfirmes); });
    // Both books kept where a contact was corrected in both programs: the
    // user chooses (told before the disk's doubt, which the next write in
    // that folder tells again).
    if (std::unique_ptr<ExceptionsQuorvane> avis = avisContactsEnDouble())
        throw avis.release();
    direNonConfirmes(nonConfirmes);
}

void Session::ecrireListesSuivies(const std::optional<ContactsAEcrire>& contacts,
                                  const std::optional<PreparationsAEcrire>& preparations, NonConfirmes& nonConfirmes)
{
    // Each store is tried whatever became of the other: an address book that
    // cannot be written (a full disk) does not keep the letters, the user's
    // work, from their own try. The failure thrown is the letters' when
    // both fail, and what is not on the disk is kept for the user's words
    // (magasinsNonEnregistres).
    std::unique_ptr<ExceptionsQuorvane> echec;
    int nonEnregistres = 0;
    // What the user deleted earlier and the disk kept is tried again first,
    // each save: still refused, the save fails with it (told below the
    // stores' own failures, which say more).
    const ValidationRetrait retraits = m_retraits.reessayer();
    try {
        leverSiRetraitRefuse(retraits, QStringLiteral("Session::enregistrer"));
    } catch (ExceptionsQuorvane* e) {
        echec.reset(e);
    }
    if (contacts) {
        try {
            ecrireContacts(*contacts, nonConfirmes);
        } catch (ExceptionsQuorvane* e) {
            e->convertir(CodeErreur::FICHIER_SAUVER_CONTACTS);
            echec.reset(e);
            nonEnregistres |= MAGASIN_CONTACTS;
        } catch (...) {
            echec.reset(new ExceptionsQuorvane(CodeErreur::FICHIER_SAUVER_CONTACTS));
            nonEnregistres |= MAGASIN_CONTACTS;
        }
    }
    if (preparations) {
        try {
            ecrirePreparations(*preparations, nonConfirmes);
        } catch (ExceptionsQuorvane* e) {
            // Letters that could not be read (302) are named as they are:
            // the others were saved, and a store not written says more.
            if (e->getCode() != CodeErreur::FICHIER_OUVRIR && e->getCode() != CodeErreur::FICHIER_LIRE)
                e->convertir(CodeErreur::FICHIER_SAUVER_PREPARATIONS);
            if (e->getCode() != CodeErreur::FICHIER_LIRE)
                nonEnregistres |= MAGASIN_PREPARATIONS;
            if (!echec || e->getCode() != CodeErreur::FICHIER_LIRE)
                echec.reset(e);
            else
                delete e;
        } catch (...) {
            echec.reset(new ExceptionsQuorvane(CodeErreur::FICHIER_SAUVER_PREPARATIONS));
            nonEnregistres |= MAGASIN_PREPARATIONS;
        }
    }
    m_magasinsNonEnregistres = nonEnregistres;
    if (echec)
        throw echec.release();
}

int Session::magasinsNonEnregistres() const
{
    return m_magasinsNonEnregistres;
}

void Session::enregistrerApresAction(int magasins)
{
    // Nothing of a guest's, nor of an isolated session's, is kept.
    if (m_isolee || !m_abonne)
        return;
    if (m_enregistreur->enCours() && magasins != 0)
        Trace::tracer(QStringLiteral("Session::enregistrerApresAction - enregistrement en cours, joint au suivant"));
    m_enregistreur->demander(magasins & (MAGASIN_PREPARATIONS | MAGASIN_CONTACTS));
}

bool Session::enregistrementEnCours() const
{
    return m_enregistreur->enCours();
}

void Session::setSuiviEnregistrements(SuiviEnregistrement suivi)
{
    m_suiviEnregistrements = std::move(suivi);
}

bool Session::attendreEnregistrements()
{
    m_enregistreur->attendre(true, true);
    if (m_erreurEnregistrement)
        throw m_erreurEnregistrement.release();
    return m_enregistreur->enAttente() == 0;
}

void Session::terminerTravauxDeFond()
{
    m_enregistreur->attendre(true, false);
    // Cut by the program's stop like any wait on the record.
    attendreConstats();
    // The process ends next, without destroying the session: the record is
    // closed now (see RegistreDepots::fermer).
    const std::shared_ptr<RegistreDepots> registre = m_depots.enUsage();
    if (registre)
        registre->fermer();
}

std::unique_ptr<EnregistreurListes::Suspension> Session::suspendreEnregistrements()
{
    return std::make_unique<EnregistreurListes::Suspension>(*m_enregistreur);
}

EnregistreurListes::Travail Session::prendreEnregistrement(int magasins)
{
    // Taken here, where the lists live, in one go: the contacts as their
    // bytes, the letters as they stand (those in flight included), which
    // stay alive until the worker is done with them.
    struct Prise
    {
        std::optional<ContactsAEcrire> contacts;
        std::optional<PreparationsAEcrire> preparations;
    };
    auto prise = std::make_shared<Prise>();
    if (magasins & MAGASIN_CONTACTS)
        prise->contacts = prendreContacts();
    if (magasins & MAGASIN_PREPARATIONS)
        prise->preparations = prendrePreparations(false, {}, true);
    // Written where the next login reads: the worker follows another
    // program's move of the save folder before it writes (ecrireListes).
    EnregistreurListes::Travail travail;
    travail.ecrire = [this, prise]() {
        ecrireListes(prise->contacts, prise->preparations);
        Trace::tracer(QStringLiteral("Session::enregistrerApresAction - magasins enregistres"));
    };
    if (prise->preparations) {
        m_preparations->retenirLiberations();
        travail.terminer = [this]() { m_preparations->relacherLiberations(); };
    }
    return travail;
}

void Session::finEnregistrement(int magasins, ExceptionsQuorvane* erreur, bool arrete, bool signaler)
{
    Q_UNUSED(magasins);
    std::unique_ptr<ExceptionsQuorvane> garde(erreur);
    if (arrete)
        Trace::tracer(QStringLiteral("Session::enregistrerApresAction - enregistrement arrete, laisse au suivant"));
    if (!signaler)
        return;
    if (m_suiviEnregistrements) {
        m_suiviEnregistrements(garde.get());
        return;
    }
    if (garde)
        m_erreurEnregistrement = std::move(garde);
}

// ---------------------------------------------------------------------------
// What the user deleted: its removal's outcome
// ---------------------------------------------------------------------------

void Session::supprimerFichiersPartages(const QStringList& chemins)
{
    // The user deleted them: gone from the disk, a power cut bringing none
    // back. Those the disk keeps are tried again, and told, by the save
    // behind the deletion (ecrireListesSuivies), and every later one.
    if (chemins.isEmpty())
        return;
    QList<std::optional<EmpreinteMagasin>> lues;
    for (const QString& chemin : chemins)
        lues << empreinteFichierConnu(chemin);
    // Missing with their share is not removed: refused until it is back.
    if (estPartagePerdu()) {
        DossierEtabli partage;
        {
            QMutexLocker verrou(&m_verrouEmplacement);
            partage = m_partageEtabli;
        }
        QList<RetraitsUtilisateur::Refus> refus;
        for (qsizetype i = 0; i < chemins.size(); ++i)
            refus.append({chemins.at(i), RetraitsUtilisateur::PreparationPartagee, lues.at(i),
                          DossierEtabli::texteInaccessible(partage.chemin()), ENOENT, partage});
        m_retraits.retenir(refus);
        return;
    }
    m_retraits.retirer(chemins, RetraitsUtilisateur::PreparationPartagee, lues);
}

QList<RetraitsUtilisateur::Refus> Session::getRetraitsEnAttente(qsizetype premiers) const
{
    return m_retraits.enAttente(premiers);
}

qsizetype Session::nombreRetraitsEnAttente() const
{
    return m_retraits.nombreEnAttente();
}

void Session::retenirRetraitsRefuses(const QList<RetraitsUtilisateur::Refus>& refus)
{
    m_retraits.retenir(refus);
}

void Session::leverSiRetraitRefuse(const ValidationRetrait& retrait, const QString& fonction)
{
    if (retrait.retire())
        return;
    // A few named, the rest counted: the error is traced at every save that
    // meets the refusal again, and each file was traced once already.
    constexpr qsizetype NOMMES = 10;
    QStringList noms;
    for (qsizetype i = 0; i < retrait.restants.size() && i < NOMMES; ++i)
        noms << QDir::toNativeSeparators(retrait.restants.at(i));
    if (retrait.restants.size() > NOMMES)
        noms << QStringLiteral("et %1 autre(s)").arg(retrait.restants.size() - NOMMES);
    lever(CodeErreur::FICHIER_SUPPRIMER,
          {noms.join(QStringLiteral(", ")), fonction, QStringLiteral("retrait refuse par le disque : ") + retrait.raison});
}
