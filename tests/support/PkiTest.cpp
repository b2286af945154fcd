/*
 * Finds the test PKI through the build paths QUORVANE_PKI_DIR and QUORVANE_CRYPTO_ENGINE, reads
 * its PEM files into OpenSSL objects, and copies parts of it into a data folder. installer()
 * copies certs/, writes four security settings taken from the PKI's own ConfigurationSystemQV.ini
 * into the system configuration, and copies the two files they name. Both installers go on after a
 * failed step and report false at the end.
 */
#include "PkiTest.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <openssl/pem.h>

namespace
{
// Links (the hashed names of certs/) are copied as the files they point to.
bool copierArbre(const QString& source, const QString& cible)
{
    // A missing source fails before anything is made at the target.
    if (!QFileInfo(source).isDir())
        return false;
    bool reussi = QDir().mkpath(cible);
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString origine = it.next();
        const QString destination = cible + QLatin1Char('/') + QDir(source).relativeFilePath(origine);
        QDir().mkpath(QFileInfo(destination).absolutePath());
        // QFile::copy does not overwrite an existing file, so any old one is removed first.
        QFile::remove(destination);
        // The copy stands before `&& reussi` so that it is still made after an earlier failure.
        reussi = QFile::copy(origine, destination) && reussi;
    }
    return reussi;
}
} // namespace

QString PkiTest::dossier()
{
    return QStringLiteral(QUORVANE_PKI_DIR);
}

QString PkiTest::chemin(const QString& relatif)
{
    return dossier() + QLatin1Char('/') + relatif;
}

QByteArray PkiTest::lire(const QString& relatif)
{
    QFile f(chemin(relatif));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

X509* PkiTest::lireCertificat(const QString& relatif)
{
    const QByteArray pem = lire(relatif);
    // An unreadable file gives an empty buffer, and then no certificate is read.
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509* certificat = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificat;
}

EVP_PKEY* PkiTest::lireCle(const QString& relatif)
{
    const QByteArray pem = lire(relatif);
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    // The empty string goes in as the pass phrase, so a key enciphered under another one is not
    // read.
    EVP_PKEY* cle = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
    BIO_free(bio);
    return cle;
}

QString PkiTest::cheminCryptoEngine()
{
    return QStringLiteral(QUORVANE_CRYPTO_ENGINE);
}

bool PkiTest::installer(const QString& dossierDonnees)
{
    bool reussi = copierArbre(chemin(QStringLiteral("donnees/certs")), dossierDonnees + QStringLiteral("/certs"));
    const QString config = chemin(QStringLiteral("donnees/config"));
    QSettings materiel(config + QStringLiteral("/ConfigurationSystemQV.ini"), QSettings::IniFormat);
    const QString cles[] = {
        ClesConfiguration::SECURITE_FICHIER_IDENTITE_CLIENT,
        ClesConfiguration::SECURITE_CLE_IDENTITE_CLIENT,
        ClesConfiguration::SECURITE_FICHIER_SIGNATURE_QUORVANE,
        ClesConfiguration::SECURITE_MOT_DE_PASSE_SIGNATURE_QUORVANE,
    };
    for (const QString& cle : cles) {
        const QString valeur = materiel.value(cle).toString();
        // An empty setting marks failure but is still written.
        reussi = !valeur.isEmpty() && reussi;
        ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_SYSTEME);
    }
    // Only the settings at 0 and 2, the two file names, name files to copy into config/.
    for (const QString& cle : {cles[0], cles[2]}) {
        const QString nom = materiel.value(cle).toString();
        const QString destination = dossierDonnees + QStringLiteral("/config/") + nom;
        QFile::remove(destination);
        reussi = QFile::copy(config + QLatin1Char('/') + nom, destination) && reussi;
    }
    return reussi;
}

bool PkiTest::installerMagasin(const QString& dossierDonnees)
{
    return copierArbre(chemin(QStringLiteral("magasin")), dossierDonnees + QStringLiteral("/certs/magasin"));
}
