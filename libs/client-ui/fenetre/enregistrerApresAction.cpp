#include "enregistrerApresAction.h"

#include "DialogFichiersContacts.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"

void enregistrerApresAction(int magasins) noexcept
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
        session->enregistrerApresAction(magasins);
    });
}
