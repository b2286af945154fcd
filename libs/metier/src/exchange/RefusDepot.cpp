/*
 * Decides whether an operator reply refuses a deposit by reading the leading cause code from an
 * error frame's payload and testing it against a fixed list of causes and code ranges.
 */
#include "exchange/RefusDepot.h"

#include "exchange/Echange.h"
#include "outils/CodeErreur.h"

#include <QBuffer>
#include <QDataStream>

namespace
{
// Inclusive at both ends: entre(5, 5, 9) and entre(9, 5, 9) are both true.
bool entre(qint32 code, qint32 premier, qint32 dernier)
{
    return code >= premier && code <= dernier;
}
} // namespace

bool RefusDepot::estRefus(const Echange& reponse)
{
    if (reponse.getType() != SC_ENVELOPPE_ERREUR)
        return false;
    const QBuffer* donnees = reponse.getDonnees();
    if (donnees == nullptr)
        return true;
    // Read from the bytes, not the device: the sending reads the code again.
    QDataStream flux(donnees->data());
    qint32 code = 0;
    flux >> code;
    // The code is read as four bytes in QDataStream's default big-endian order; a payload shorter
    // than that leaves the status other than Ok, so a truncated code refuses nothing even on an
    // error frame.
    return flux.status() == QDataStream::Ok && estCauseDeRefus(code);
}

bool RefusDepot::estCauseDeRefus(qint32 code)
{
    using namespace CodeErreur;
    switch (code) {
    case SERVICE_INDISPONIBLE:
    case SERVICE_DROITS:
    case SERVICE_VERSION:
    case SERVICE_LOGIN:
    case SERVICE_BATCH:
    case SERVICE_BATCH_A_SIGNER:
    case SERVICE_CODE_FAUX:
    case SERVICE_SESSION_EXPIREE:
    case SERVICE_IDENTIFICATION_INSUFFISANTE:
    case CERTIFICAT_FORMAT:
    case CERTIFICAT_EXPIRE:
    case CERTIFICAT_AUTORITE:
    case CERTIFICAT_REVOQUE:
    case CERTIFICAT_IDENTITE:
    case CERTIFICAT_CRL_EXPIRE:
    case CERTIFICAT_SIGNATURE:
    case PKCS7_FORMAT:
    case PKCS7_DONNEE_SIGNEE:
    case PKCS7_EXPIRE:
    case SERVEUR_INIT:
    case PROTOCOLE_DEPOT:
    case PROTOCOLE_VERIFICATION:
        return true;
    default:
        break;
    }
    // Each range is inclusive, so it covers exactly the codes CodeErreur places between its first
    // and last named bounds.
    return entre(code, LETTRE_T_DONNEE_MANQUANTE, LETTRE_T_RETOUR_PROFIL_EMETTEUR)
           || entre(code, QAS, QAS_DERNIER) || entre(code, AMABIS, AMABIS_DERNIER)
           || entre(code, COMPTE_CLOTURE, COMPTE_LETTRE_T_NON_AUTORISEE)
           || entre(code, HORODATAGE, HORODATAGE_COMMANDE_EXTERNE) || entre(code, SQL_ORACLE, SQL_ORACLE_BINDING)
           || entre(code, ZEDA, ZEDA_DERNIER);
}
