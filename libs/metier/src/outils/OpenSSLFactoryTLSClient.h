#pragma once

#include <QByteArray>

// The program's TLS client identity (certificate then key, PEM), which the
// operator's servers require. It is kept enciphered (AES-256-GCM, key derived by
// HKDF-SHA256) in an installation file named by "Securite/Fichier_Identite_Client"
// in the "config" folder; the derivation's input key is the system setting
// "Securite/Cle_Identite_Client" (64 hexadecimal digits). Deciphered in memory at
// start, handed to OpenSSLFactory::init and wiped at once.
//
// File form (written by chiffrer, read by dechiffrer):
//   | offset | size | field                          |
//   | 0      | 12   | GCM nonce                      |
//   | 12     | 16   | GCM authentication tag         |
//   | 28     | N    | ciphertext (N = PEM text size) |
// The additional authenticated data and the HKDF salt and info are fixed below.
//
// Every failure is ExceptionsOpenSSL 801 (CLIENT_CORROMPU), thrown after the key
// and any partial output have been wiped.
class OpenSSLFactoryTLSClient
{
public:
    OpenSSLFactoryTLSClient() = delete;

    static constexpr int TAILLE_CLE = 32;
    static constexpr int TAILLE_NONCE = 12;
    static constexpr int TAILLE_ETIQUETTE = 16;
    static constexpr int TAILLE_SEL = 16;
    // Names the material's format and version (32 characters).
    static const QByteArray DONNEES_ASSOCIEES;
    // Names the material in the derivation (35 characters).
    static const QByteArray INFO_DERIVATION;
    static const QByteArray SEL;
    static const char* const NOM_FICHIER_DEFAUT;

    // `certificatEtCle` receives the PEM text followed by one NUL byte,
    // `motDePasse` exactly one NUL byte (the key has no pass phrase).
    static void getPaireCles(QByteArray& certificatEtCle, QByteArray& motDePasse);
    // Deciphers the installation file into `sortie`.
    static void dechiffrer(QByteArray& sortie);
    // Derives the 32-byte key from the input key of the settings.
    static void deriverCle(unsigned char* cle);
    [[noreturn]] static void erreur(const char* texte);

    // The same two steps on given material and input key: used by the tool that
    // makes installation material, and by the tests.
    static void dechiffrer(const QByteArray& materiel, const QByteArray& cleEntree, QByteArray& sortie);
    static void deriverCle(const QByteArray& cleEntree, unsigned char* cle);
    static QByteArray chiffrer(const QByteArray& clair, const QByteArray& cleEntree,
                               const QByteArray& donneesAssociees = DONNEES_ASSOCIEES);
};
