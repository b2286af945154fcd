/*
 * Merges what another program saved to the book, only for a subscribed session without contact
 * files.
 */
#include "relireCarnet.h"

#include "DialogFichiersContacts.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"

#include <memory>

void relireCarnet() noexcept
{
    executerProtege("relireCarnet", [] {
        Session* session = Trel::getSession();
        if (!session || !session->estAbonne())
            return;
        bool deFichiers = false;
        try {
            // An empty sousGroupes list means no contact files, so the merge goes on.
            deFichiers = !DialogFichiersContacts::sousGroupes().isEmpty();
        } catch (ExceptionsQuorvane* e) {
            // No subscriber settings open: no contact files.
            delete e;
        }
        if (deFichiers)
            return;
        // The merge's notice leaves as a thrown pointer, with its ownership passed by release, for
        // executerProtege.
        if (std::unique_ptr<ExceptionsQuorvane> avis = session->relireContacts())
            throw avis.release();
    });
}
