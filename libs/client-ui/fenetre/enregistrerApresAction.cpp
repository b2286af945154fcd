#include "enregistrerApresAction.h"

#include "DialogFichiersContacts.h"
#include "PopupEchange.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"

#include <functional>

void enregistrerApresAction(int magasins, QWidget* parent) noexcept
{
    Session* session = Trel::getSession();
    if (!session)
        return;
    executerProtege("enregistrerApresAction", [&] {
        // With contact files the address book is rebuilt from them at each
        // login: the quit does not keep it (Trel::confirmerSortie), nor does
        // an action.
        if (magasins & Session::MAGASIN_CONTACTS) {
            bool deFichiers = false;
            try {
                deFichiers = !DialogFichiersContacts::sousGroupes().isEmpty();
            } catch (ExceptionsQuorvane* e) {
                // No subscriber settings open: no contact files.
                delete e;
            }
            if (deFichiers)
                magasins &= ~Session::MAGASIN_CONTACTS;
        }
        const Session::ExecutantLecture executant = [parent](const std::function<void()>& travail) {
            return PopupEchange::executer(parent, travail, "enregistrerApresAction");
        };
        session->enregistrerApresAction(magasins, executant);
    });
    if (Trel* fenetre = Trel::instance())
        Q_EMIT fenetre->actionEnregistree();
}
