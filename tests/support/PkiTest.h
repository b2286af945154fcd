#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

// The test PKI generated into the build tree (tools/pki), for every test that
// needs certificates, keys, the client identity or time-stamp tokens.
//
// Main files, relative to dossier():
//   ac/racine.crt, ac/intermediaire.crt       the test root and intermediate (the maker's own)
//   ac/inconnue.crt, ac/expiree.crt           an authority nowhere trusted, an expired one
//   serveur/serveur.pem (.crt, .key)          TLS server for 127.0.0.1 and localhost (RSA)
//   serveur/chaine.pem                        server certificate then the intermediate
//   serveur/faible.crt (.key), faible-chaine.pem  the same names on an RSA-1024 key
//   client/identite.pem                       TLS client identity (certificate then clear key)
//   client/identite-expiree.pem               the same, expired
//   utilisateurs/clair.pem                    signing certificate and clear key (serial 0A1B2C3D,
//                                             subject with accents)
//   utilisateurs/chiffre.pem + .motdepasse    key under a pass phrase, and that pass phrase
//   utilisateurs/inconnu.pem                  issued by the untrusted authority
//   utilisateurs/expire.pem, apres-2050.pem   expired; valid past 2050 (GeneralizedTime)
//   utilisateurs/revoque.pem                  revoked by the intermediate's list (certs/crls)
//   utilisateurs/sans-liste.pem               issued by the root, which publishes no list
//   horodatage/tsa.pem, jeton.pem,            time-stamping authority; RFC 3161 tokens over
//   jeton-sans-fraction.pem, donnees.txt      donnees.txt (SHA-512), with and without fraction
//   magasin/                                  the crypto-engine stand-in's store
//   donnees/                                  a data folder: certs/autorites, certs/crls (hashed),
//                                             certs/serveur (the six authority files), and config/
//                                             with the enciphered identity and the maker's file
class PkiTest
{
public:
    PkiTest() = delete;

    static QString dossier();
    static QString chemin(const QString& relatif);
    static QByteArray lire(const QString& relatif);
    // The first certificate, or the clear key, of a PEM file (the caller frees them).
    static X509* lireCertificat(const QString& relatif);
    static EVP_PKEY* lireCle(const QString& relatif);
    // The crypto-engine stand-in library built beside the programs.
    static QString cheminCryptoEngine();
    // Puts into a data folder what an installation holds: certs/ (authorities,
    // revocation lists, server authorities) and, in config/, the enciphered client
    // identity and the maker's signing file with their system settings (written
    // through ConfigurationQuorvane, which must be open on that folder).
    static bool installer(const QString& dossierDonnees);
    // The engine's store into <dossierDonnees>/certs/magasin.
    static bool installerMagasin(const QString& dossierDonnees);
};
