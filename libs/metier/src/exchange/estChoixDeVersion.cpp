#include "exchange/estChoixDeVersion.h"

#include "exchange/SessionInterne.h"

using namespace session_interne;

bool estChoixDeVersion(const Operation& operation)
{
    const ExceptionsQuorvane* erreur = operation.getErreur();
    if (!operation.estIssueInconnue() || !erreur || erreur->getCode() != CodeErreur::DEPOT_ISSUE_INCONNUE)
        return false;
    // The words its doubt was last told with: a later attempt whose frame
    // left adds its own, which then decide.
    const std::optional<qint32> motif = codeDuMotif(avisDe(&operation));
    return motif
           && (*motif == MOTIF_VERSION_ANTERIEURE_DEPOSEE || *motif == MOTIF_VERSION_ANTERIEURE_REMISE
               || *motif == MOTIF_CORRIGEE_AILLEURS || *motif == MOTIF_SUPPRIMEE_AILLEURS);
}
