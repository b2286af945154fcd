/*
 * Signs data for a series of calls on one certificate file. The first signature goes through the
 * file-reading signer, and then charger decodes and keeps the file's certificate and key. Later
 * calls on the same path sign the data's hash with the kept pair, and any call the kept pair
 * cannot serve falls back to the file-reading signer.
 */
#include "outils/SignataireFichierCertificat.h"

#include "outils/ExceptionsQuorvaneSecure.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"

#include <QFile>
#include <QIODevice>

PKCS7* SignataireFichierCertificat::signer(QIODevice* donnees, const QString& cheminCertificat,
                                           const char* motDePasse)
{
    // A null result from signerCondensat also falls through to the file-reading signer below.
    if (estCharge(cheminCertificat) && donnees->size() > 0) {
        const QByteArray condensat = OpenSSLFactory_base::creerHashcode(donnees);
        bool bioCree = false;
        if (PKCS7* pkcs7 = OpenSSLFactory_base::signerCondensat(condensat, m_certificat.get(), m_cle.get(), bioCree))
            return pkcs7;
    }
    QFile fichier(cheminCertificat);
    PKCS7* pkcs7 = OpenSSLFactory::signerAvecFichierCertificat(donnees, &fichier, motDePasse);
    if (!estCharge(cheminCertificat))
        charger(cheminCertificat, motDePasse);
    return pkcs7;
}

bool SignataireFichierCertificat::estCharge(const QString& cheminCertificat) const
{
    return m_certificat && m_cle && m_chemin == cheminCertificat;
}

void SignataireFichierCertificat::charger(const QString& cheminCertificat, const char* motDePasse)
{
    // Cleared first, so a decode that throws leaves estCharge false and the next call reads the
    // file again.
    m_chemin.clear();
    m_certificat.reset();
    m_cle.reset();
    QFile fichier(cheminCertificat);
    try {
        m_certificat.reset(OpenSSLFactory_base::getPublicX509(&fichier));
        m_cle.reset(OpenSSLFactory_base::getPrivateKey(&fichier, motDePasse));
        m_chemin = cheminCertificat;
    } catch (ExceptionsQuorvaneSecure* e) {
        // The file changed since it signed: the next signature reads it again.
        delete e;
        m_certificat.reset();
        m_cle.reset();
    }
}
