// materiel-securite <dossier-donnees> <identite.pem> <signature.pem>
//
// Writes into <dossier-donnees>/config the security material that the programs
// read at run time instead of carrying it compiled in:
//   - the TLS client identity (certificate then key, from <identite.pem>),
//     enciphered, with a fresh random input key written to the system settings;
//   - the maker's signing certificate and key (from <signature.pem>), the key in
//     the traditional PEM form under triple DES with a fresh 9-character pass
//     phrase written to the system settings.
// Material already in place for the same certificates is kept, so the command can
// run on every build. For development and test installations only.
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactoryTLSClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdio>

namespace
{
// Name given to the re-enciphered signing file in the config folder, and the value stored in the
// settings for it.
const QString FICHIER_SIGNATURE = QStringLiteral("signature_quorvane.pem");

// A missing or unreadable file gives an empty array, which callers take as no material.
QByteArray lire(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ecrire(const QString& chemin, const QByteArray& contenu)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // earlier file whole.
    QSaveFile f(chemin);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(contenu);
    if (!f.commit())
        return false;
    // Owner read and write only; a failure to set this makes the whole write count as failed.
    return QFile::setPermissions(chemin, QFile::ReadOwner | QFile::WriteOwner);
}

// Everything before the first END CERTIFICATE marker, or empty without one: for "A\n-----END
// CERTIFICATE-----\nkey" it gives "A\n", so files with the same first certificate compare equal
// whatever follows.
QByteArray premierCertificat(const QByteArray& pem)
{
    const int fin = pem.indexOf("-----END CERTIFICATE-----");
    return fin < 0 ? QByteArray() : pem.left(fin);
}

QString parametre(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_SYSTEME);
}

bool identiteEnPlace(const QString& config, const QByteArray& identite)
{
    // The input key is stored as hex; a decoded size other than TAILLE_CLE, or no file name, means
    // no usable identity is in place.
    const QByteArray cle = QByteArray::fromHex(parametre(ClesConfiguration::SECURITE_CLE_IDENTITE_CLIENT).toLatin1());
    const QString nom = parametre(ClesConfiguration::SECURITE_FICHIER_IDENTITE_CLIENT);
    if (cle.size() != OpenSSLFactoryTLSClient::TAILLE_CLE || nom.isEmpty())
        return false;
    try {
        QByteArray clair;
        // Deciphering the stored file with the stored key and comparing it with the new PEM tells
        // whether this identity is installed already; a throw means it must be written again.
        OpenSSLFactoryTLSClient::dechiffrer(lire(QDir(config).absoluteFilePath(nom)), cle, clair);
        const bool meme = clair == identite;
        // The deciphered plaintext is wiped before the answer is returned.
        OPENSSL_cleanse(clair.data(), static_cast<std::size_t>(clair.size()));
        return meme;
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return false;
    }
}

bool ecrireIdentite(const QString& config, const QByteArray& identite)
{
    // Skipped when unchanged, so repeated runs keep the same key and file.
    if (identiteEnPlace(config, identite))
        return true;
    // A fresh random key for each newly written identity; RAND_bytes fills every byte of the
    // uninitialized array.
    QByteArray cle(OpenSSLFactoryTLSClient::TAILLE_CLE, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(cle.data()), static_cast<int>(cle.size())) != 1)
        return false;
    QByteArray materiel;
    try {
        materiel = OpenSSLFactoryTLSClient::chiffrer(identite, cle);
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return false;
    }
    const QString nom = QString::fromLatin1(OpenSSLFactoryTLSClient::NOM_FICHIER_DEFAUT);
    if (!ecrire(QDir(config).absoluteFilePath(nom), materiel))
        return false;
    // Settings change only after the enciphered file is committed.
    ConfigurationQuorvane::setParametre(ClesConfiguration::SECURITE_FICHIER_IDENTITE_CLIENT, nom, CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ClesConfiguration::SECURITE_CLE_IDENTITE_CLIENT, QString::fromLatin1(cle.toHex()),
                                        CONFIGURATION_SYSTEME);
    return true;
}

// Nine letters and digits, drawn without bias.
QByteArray nouveauMotDePasse()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray mot;
    while (mot.size() < 9) {
        unsigned char octet = 0;
        // A failed draw gives an empty word, which the size check in ecrireSignature turns into a
        // failure.
        if (RAND_bytes(&octet, 1) != 1)
            return QByteArray();
        // 248 is 4 × 62, the largest multiple of 62 not above 256, so bytes 0 to 247 map four to
        // each character and bytes 248 to 255 are drawn again.
        if (octet < 248)
            mot.append(alphabet[octet % 62]);
    }
    return mot;
}

bool ecrireSignature(const QString& config, const QByteArray& signature)
{
    const QString cheminExistant =
        QDir(config).absoluteFilePath(parametre(ClesConfiguration::SECURITE_FICHIER_SIGNATURE_QUORVANE));
    // The material is kept when both settings are set and the stored file's first certificate
    // equals the new one. The last test stops two files without any certificate from matching as
    // empty.
    if (!parametre(ClesConfiguration::SECURITE_FICHIER_SIGNATURE_QUORVANE).isEmpty()
        && !parametre(ClesConfiguration::SECURITE_MOT_DE_PASSE_SIGNATURE_QUORVANE).isEmpty()
        && premierCertificat(lire(cheminExistant)) == premierCertificat(signature)
        && !premierCertificat(signature).isEmpty())
        return true;

    // The certificate and then the key are read in turn from one memory BIO, so the input must
    // hold the certificate before the key.
    BIO* entree = BIO_new_mem_buf(signature.constData(), static_cast<int>(signature.size()));
    X509* certificat = PEM_read_bio_X509(entree, nullptr, nullptr, nullptr);
    EVP_PKEY* cle = PEM_read_bio_PrivateKey(entree, nullptr, nullptr, const_cast<char*>(""));
    BIO_free(entree);
    QByteArray motDePasse = nouveauMotDePasse();
    BIO* sortie = BIO_new(BIO_s_mem());
    // Each step runs only after the ones before it succeed. The output holds the certificate, then
    // the key in traditional form under triple-DES CBC with the new nine-character pass phrase.
    const bool reussi = certificat != nullptr && cle != nullptr && motDePasse.size() == 9 && sortie != nullptr
                        && PEM_write_bio_X509(sortie, certificat) == 1
                        && PEM_write_bio_PrivateKey_traditional(
                               sortie, cle, EVP_des_ede3_cbc(), reinterpret_cast<unsigned char*>(motDePasse.data()),
                               static_cast<int>(motDePasse.size()), nullptr, nullptr)
                               == 1;
    QByteArray pem;
    if (reussi) {
        char* donnees = nullptr;
        // The pointer is into the BIO's own buffer, so the bytes are copied before BIO_free.
        const long longueur = BIO_get_mem_data(sortie, &donnees);
        pem = QByteArray(donnees, static_cast<qsizetype>(longueur));
    }
    BIO_free(sortie);
    // The OpenSSL free functions accept null, so a failed read needs no separate branch.
    X509_free(certificat);
    EVP_PKEY_free(cle);
    if (!reussi || !ecrire(QDir(config).absoluteFilePath(FICHIER_SIGNATURE), pem))
        return false;
    ConfigurationQuorvane::setParametre(ClesConfiguration::SECURITE_FICHIER_SIGNATURE_QUORVANE, FICHIER_SIGNATURE,
                                        CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ClesConfiguration::SECURITE_MOT_DE_PASSE_SIGNATURE_QUORVANE,
                                        QString::fromLatin1(motDePasse), CONFIGURATION_SYSTEME);
    // The pass phrase is wiped once its copy is in the settings.
    OPENSSL_cleanse(motDePasse.data(), static_cast<std::size_t>(motDePasse.size()));
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program name counts, so three operands make four.
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: materiel-securite <dossier-donnees> <identite.pem> <signature.pem>\n");
        return 2;
    }
    const QString donnees = QDir(arguments.at(1)).absolutePath();
    const QString config = donnees + QStringLiteral("/config");
    QByteArray identite = lire(arguments.at(2));
    const QByteArray signature = lire(arguments.at(3));
    // An empty input file counts as unreadable.
    if (identite.isEmpty() || signature.isEmpty() || !QDir().mkpath(config)) {
        std::fprintf(stderr, "materiel-securite: fichiers d'entree illisibles ou dossier impossible a creer\n");
        return 1;
    }
    // Set up with the data folder before either step reads or writes a setting.
    ConfigurationQuorvane::init(donnees);
    // The signing material is handled only after the identity succeeds.
    const bool reussi = ecrireIdentite(config, identite) && ecrireSignature(config, signature);
    // The identity's plaintext is wiped whether or not the steps succeeded.
    OPENSSL_cleanse(identite.data(), static_cast<std::size_t>(identite.size()));
    if (!reussi) {
        std::fprintf(stderr, "materiel-securite: echec de la production du materiel\n");
        return 1;
    }
    return 0;
}
