#include "exchange/SessionInterne.h"
#include "exchange/RetenueListes.h"

#include <QScopeGuard>

#include <optional>
#include <utility>

using namespace session_interne;

// ---------------------------------------------------------------------------
// The contacts' save, and the stores written as the user goes
// ---------------------------------------------------------------------------

void Session::sauverContacts()
{
    const ContactsAEcrire aEcrire = prendreContacts();
    ecrireDansSauvegarde([&]() { ecrireContacts(aEcrire); });
}

Session::ContactsAEcrire Session::prendreContacts() const
{
    ContactsAEcrire aEcrire;
    aEcrire.sauver = m_sauverContacts;
    if (!aEcrire.sauver)
        return aEcrire;
    const int nombre = m_contacts->rowCount();
    aEcrire.contacts.reserve(nombre);
    for (int i = 0; i < nombre; ++i)
        aEcrire.contacts << m_contacts->getContact(i);
    return aEcrire;
}

void Session::ecrireContacts(const ContactsAEcrire& aEcrire)
{
    // Where the save folder is now: another program may have moved it since
    // the contacts were taken (ecrireDansSauvegarde followed it).
    const QString chemin = cheminContacts();
    if (!aEcrire.sauver) {
        retirerMagasin(chemin);
        return;
    }
    enregistrerMagasin(chemin, CodeErreur::FICHIER_SAUVER_CONTACTS, CodeErreur::FICHIER_SAUVER_CONTACTS,
                       QStringLiteral("Session::sauverContacts"), [&aEcrire](QDataStream& flux) {
                           flux << QString(QStringLiteral("VERSION_") + versionProgramme);
                           flux << qint32(aEcrire.contacts.size());
                           for (Destinataire* contact : aEcrire.contacts) {
                               if (enregistrementArrete()) {
                                   flux.setStatus(QDataStream::WriteFailed);
                                   return;
                               }
                               flux << static_cast<Profil&>(*contact);
                           }
                       });
}

void Session::ecrireListes(const std::optional<ContactsAEcrire>& contacts,
                           const std::optional<PreparationsAEcrire>& preparations)
{
    ecrireDansSauvegarde([&]() { ecrireListesSuivies(contacts, preparations); });
}

void Session::ecrireListesSuivies(const std::optional<ContactsAEcrire>& contacts,
                                  const std::optional<PreparationsAEcrire>& preparations)
{
    if (contacts) {
        try {
            ecrireContacts(*contacts);
        } catch (ExceptionsQuorvane* e) {
            e->convertir(CodeErreur::FICHIER_SAUVER_CONTACTS);
            throw e;
        } catch (...) {
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_SAUVER_CONTACTS);
        }
    }
    if (preparations) {
        try {
            ecrirePreparations(*preparations);
        } catch (ExceptionsQuorvane* e) {
            // Letters that could not be read (302) are named as they are:
            // the others were saved.
            if (e->getCode() != CodeErreur::FICHIER_OUVRIR && e->getCode() != CodeErreur::FICHIER_LIRE)
                e->convertir(CodeErreur::FICHIER_SAUVER_PREPARATIONS);
            throw e;
        } catch (...) {
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_SAUVER_PREPARATIONS);
        }
    }
}

bool Session::enregistrerApresAction(int magasins, const ExecutantLecture& executant)
{
    // Nothing of a guest's, nor of an isolated session's, is kept.
    if (m_isolee || !m_abonne)
        return true;
    m_magasinsEnAttente |= magasins & (MAGASIN_PREPARATIONS | MAGASIN_CONTACTS);
    if (m_magasinsEnAttente == 0)
        return true;
    // The sending thread writes the letters' states as it goes: the stores
    // wait for the save at the run's end. A save already under way (below
    // in this call stack, its box turning the event loop) takes them at its
    // next round: two would write the same stores at once.
    if (isRunning() || m_enregistrementEnCours) {
        Trace::tracer(QStringLiteral("Session::enregistrerApresAction - enregistrement differe"));
        return true;
    }
    m_enregistrementEnCours = true;
    const auto fin = qScopeGuard([this] { m_enregistrementEnCours = false; });
    // Written where the next login reads: the worker follows another
    // program's move of the save folder before it writes (ecrireListes).
    bool fait = true;
    while (fait && m_magasinsEnAttente != 0) {
        const int aFaire = std::exchange(m_magasinsEnAttente, 0);
        // What the worker reads is taken here, where the lists live, and no
        // route may free, replace or take out any of it until it is written
        // (refused with 409); what is appended meanwhile waits for the next
        // save.
        const RetenueListes retenue(*this);
        std::optional<ContactsAEcrire> contacts;
        if (aFaire & MAGASIN_CONTACTS)
            contacts = prendreContacts();
        std::optional<PreparationsAEcrire> preparations;
        if (aFaire & MAGASIN_PREPARATIONS)
            preparations = prendrePreparations(false, {}, true);
        const std::function<void()> ecrire = [this, &contacts, &preparations]() { ecrireListes(contacts, preparations); };
        try {
            fait = executant ? executant(ecrire) : (ecrire(), true);
        } catch (...) {
            // Tried again by the next action's save, and by the quit's.
            m_magasinsEnAttente |= aFaire;
            throw;
        }
        if (!fait) {
            Trace::tracer(QStringLiteral("Session::enregistrerApresAction - enregistrement arrete, laisse au suivant"));
            m_magasinsEnAttente |= aFaire;
        }
    }
    if (fait)
        Trace::tracer(QStringLiteral("Session::enregistrerApresAction - magasins enregistres"));
    return fait;
}
