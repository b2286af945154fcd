// The main window's sending hand-offs: the strong authentication that the
// registered levels need before anything is signed or sent.
#include "Trel.h"

#include "DialogCertificat.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"

#include <openssl/pkcs7.h>

#include <memory>

namespace
{
bool niveauAuthentifie(int niveauService)
{
    return niveauService == Enveloppe::RECOMMANDE || niveauService == Enveloppe::CONFIRME
        || niveauService == Enveloppe::RECOMMANDE_AR;
}
} // namespace

bool Trel::authentifierFortement(int niveauService, qint64 numero)
{
    Session* session = getSession();
    if (!niveauAuthentifie(niveauService) || session->estSessionValide())
        return true;

    m_dialogCertificat->preselectionnerCertificatParDefaut();
    if (m_dialogCertificat->exec() != QDialog::Accepted)
        return false;

    // The dialog keeps its secret as UTF-8 bytes (a code is plain digits).
    const char* secret = m_dialogCertificat->getSecret();
    if (session->getMethodeSignature() == SIGNATURE_CODE_UNIQUE) {
        session->demanderAuthentificationOTP(QString::fromUtf8(secret ? secret : ""), numero);
    } else {
        const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signature(
            session->signerNumero(m_dialogCertificat->getCheminCertificat(), secret, numero), PKCS7_free);
        session->demanderAuthentificationCertificat(signature.get(), numero);
    }
    return true;
}
