// The strong authentication that the sending, the mass-sending monitor, the
// acknowledgement signing and the registration ask for.
#include "Trel.h"

#include "DialogCertificat.h"

#include "exchange/Session.h"

#include <openssl/pkcs7.h>

#include <memory>

bool Trel::authentifierFortement(int niveauService, qint64 numero)
{
    Session* session = getSession();
    // 1.
    if ((niveauService != 30 && niveauService != 35 && niveauService != 40) || session->estSessionValide())
        return true;

    // 2.
    m_dialogCertificat->preselectionnerCertificatParDefaut();
    // A cancelled or closed dialog stops the caller here; this is the only path on which the
    // method returns false.
    if (m_dialogCertificat->exec() != QDialog::Accepted)
        return false;

    // 3.
    if (session->getMethodeSignature() == SIGNATURE_CODE_UNIQUE) {
        const char* code = m_dialogCertificat->getSecret();
        // A null secret becomes an empty code, and each byte is taken as one character before the
        // code is sent with the operation number.
        session->demanderAuthentificationOTP(QString::fromLatin1(code ? code : ""), numero);
        return true;
    }

    // 4.
    const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signature(
        session->signerNumero(m_dialogCertificat->getCheminCertificat(), m_dialogCertificat->getSecret(), numero),
        &PKCS7_free);
    // The PKCS7 signature of the number is freed by PKCS7_free when it leaves scope, so the
    // session call only borrows it.
    session->demanderAuthentificationCertificat(signature.get(), numero);
    // 5.
    return true;
}
