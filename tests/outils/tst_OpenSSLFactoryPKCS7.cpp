// Digests, PKCS#7 signing and verification, the PKCS#7 stream form, with the test PKI.
#include "CaptureException.h"
#include "DossierPkiTest.h"
#include "LimiteMemoire.h"
#include "PkiTest.h"
#include "ProcessusEnfant.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/ExceptionsOpenSSLVerify.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/PointeursOpenSSL.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include <openssl/err.h>

#include <memory>

#include <sys/stat.h>

using namespace PointeursOpenSSL;

namespace
{
// A pkcs7-data object holding "abc": its PEM form is fixed, so its stream bytes are too.
const QByteArray PEM_DONNEES_ABC = "-----BEGIN PKCS7-----\nMBIGCSqGSIb3DQEHAaAFBANhYmM=\n-----END PKCS7-----\n";
// The bytes expected from streaming the object in PEM_DONNEES_ABC. They are compared in hex after
// writing and fed back as the stream to read.
const QByteArray FLUX_DONNEES_ABC = QByteArray::fromHex(
    "000000472d2d2d2d2d424547494e20504b4353372d2d2d2d2d0a4d4249474353714753496233445145484161414642414e68596d4d3d0a"
    "2d2d2d2d2d454e4420504b4353372d2d2d2d2d0a");

// The digest's guard asks for a block the size of an absurd source and expects
// a null answer: under the address sanitizer that request must be answered, not
// reported. Read only by a sanitized build, where the environment's own
// ASAN_OPTIONS still take precedence flag by flag.
extern "C" const char* __asan_default_options()
{
    // With this option the sanitizer's allocator returns null for a request it cannot satisfy,
    // which is what the digest's guard expects, instead of stopping the process.
    return "allocator_may_return_null=1";
}

// A data source that announces more bytes than any memory can hold, and
// fails every read: the digest must refuse it before reading anything.
class SourceDemesuree : public QIODevice
{
public:
    // 1 << 62 bytes is 4 EiB, beyond any memory, so the digest must refuse on size alone.
    qint64 size() const override { return qint64(1) << 62; }

protected:
    // -1 is QIODevice's error result, so any read that does happen fails.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

bool ecrireFichier(const char* chemin, const QByteArray& contenu)
{
    QFile fichier(QString::fromLatin1(chemin));
    // True only when the file opened and every byte was written.
    return fichier.open(QIODevice::WriteOnly) && fichier.write(contenu) == contenu.size();
}

// A "Vm...:" line of /proc/self/status, in kilobytes; -1 when absent.
qint64 ligneStatut(const QByteArray& nom)
{
    QFile statut(QStringLiteral("/proc/self/status"));
    if (!statut.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& ligne : statut.readAll().split('\n'))
        if (ligne.startsWith(nom))
            return ligne.mid(nom.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

class TestOpenSSLFactoryPKCS7 : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierPkiTest> m_dossier;

    // Reads the certificate and key from the same file and signs a copy of donnees, since QBuffer
    // needs a non-const array. Any exception is caught and leaves the result nullptr, which
    // callers check.
    PKCS7* signerAvec(const QString& fichier, const QByteArray& donnees)
    {
        X509* certificat = PkiTest::lireCertificat(fichier);
        EVP_PKEY* cle = PkiTest::lireCle(fichier);
        QByteArray copie = donnees;
        QBuffer tampon(&copie);
        PKCS7* pkcs7 = nullptr;
        std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] { pkcs7 = OpenSSLFactory::signer(&tampon, certificat, cle); });
        X509_free(certificat);
        EVP_PKEY_free(cle);
        return pkcs7;
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierPkiTest>();
        QVERIFY(m_dossier->estInstalle());
        const QByteArray identite = PkiTest::lire("client/identite.pem");
        QVERIFY(!identite.isEmpty());
        // Each slot starts with the client identity loaded, which verifierPKCS7 depends on.
        OpenSSLFactory::init(identite.constData(), "");
    }
    void cleanup() { m_dossier.reset(); }

    void condensat_data()
    {
        QTest::addColumn<QByteArray>("donnees");
        QTest::addColumn<QByteArray>("hex");
        // These are the standard SHA-512 digests of the empty text and of "abc", so creerHashcode
        // must be SHA-512 over the whole source.
        QTest::newRow("vide") << QByteArray()
                              << QByteArray("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                                            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                           "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    }
    void condensat()
    {
        QFETCH(QByteArray, donnees);
        QFETCH(QByteArray, hex);
        QBuffer tampon(&donnees);
        QCOMPARE(OpenSSLFactory::creerHashcode(&tampon).toHex(), hex);
    }

    void condensatDUnTexteEstCeluiDeSonUtf8()
    {
        const QString texte = QStringLiteral("Élodie Dupré");
        // A QString is digested as its UTF-8 bytes, so each accented letter counts as two bytes.
        QCOMPARE(OpenSSLFactory::creerHashcode(texte),
                 QCryptographicHash::hash(texte.toUtf8(), QCryptographicHash::Sha512));
    }

    void condensatFermeLaSourceOuverte()
    {
        QByteArray donnees("contenu");
        QBuffer tampon(&donnees);
        // The buffer is opened and moved to offset 3, yet the digest must cover all seven bytes
        // and leave the buffer closed.
        QVERIFY(tampon.open(QIODevice::ReadOnly));
        tampon.seek(3);
        QCOMPARE(OpenSSLFactory::creerHashcode(&tampon), QCryptographicHash::hash(donnees, QCryptographicHash::Sha512));
        QVERIFY(!tampon.isOpen());
    }

    void condensatDUnFichierAbsent()
    {
        QFile absent(m_dossier->fichier("absent.dat"));
        // A QFile with a missing name must raise FICHIER_OUVRIR, with an empty first parameter and
        // the function name second.
        auto e = capturerException([&] { OpenSSLFactory::creerHashcode(&absent); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_OUVRIR));
        QCOMPARE(e->getParametres()->value(0), QString());
        QCOMPARE(e->getParametres()->value(1), QStringLiteral("OpenSSLFactory_base::creerHashcode"));
    }

    void condensatDUneSourceTropGrande()
    {
        SourceDemesuree source;
        auto e = capturerException([&] { OpenSSLFactory::creerHashcode(&source); });
        // The refusal must be an ExceptionsOpenSSL with PREPARATION_TAILLE and no parameters, and
        // the source must be left closed.
        QVERIFY(dynamic_cast<ExceptionsOpenSSL*>(e.get()) != nullptr);
        QCOMPARE(e->getCode(), int(CodeErreur::PREPARATION_TAILLE));
        QCOMPARE(*e->getParametres(), QStringList());
        QVERIFY(!source.isOpen());
    }

    // Mended: a file is digested only when it is a regular file, opened
    // without waiting (a FIFO held the digest for ever) and never read
    // whole (/dev/zero ran the memory out). Run in a child process, so that
    // a digest that blocks or keeps reading cannot hold the test run.
    void condensatDUnFichierNonOrdinaire_data()
    {
        QTest::addColumn<QString>("nature");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
        QTest::newRow("dossier") << QStringLiteral("dossier");
    }

    void condensatDUnFichierNonOrdinaire()
    {
        QFETCH(QString, nature);
        if (!ProcessusEnfant::estEnfant()) {
            // The parent reruns this slot in a child process named by slot and data tag. It only
            // checks that the child ended in time with exit code 0; the child does the work below.
            const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("condensatDUnFichierNonOrdinaire:")
                                                             + QString::fromUtf8(QTest::currentDataTag()));
            QVERIFY2(r.termine, "le condensat ne rend pas la main");
            QVERIFY2(r.statut == QProcess::NormalExit && r.code == 0, r.sortie.constData());
            return;
        }
        // A limit of rlim_t(2) << 30, which is 2 GiB, is held for the child's remaining work, so
        // reading /dev/zero whole cannot pass unnoticed.
        const LimiteMemoire limite(rlim_t(2) << 30);
        QString chemin = nature;
        if (nature == QStringLiteral("fifo")) {
            chemin = m_dossier->fichier(QStringLiteral("tube.dat"));
            // A FIFO with no writer would block a plain open for reading. Mode 0600 restricts it
            // to the current user.
            QVERIFY(::mkfifo(QFile::encodeName(chemin).constData(), 0600) == 0);
        } else if (nature == QStringLiteral("dossier")) {
            chemin = m_dossier->fichier(QStringLiteral("dossier.dat"));
            QVERIFY(QDir().mkpath(chemin));
        }
        QFile fichier(chemin);
        auto e = capturerException([&] { OpenSSLFactory::creerHashcode(&fichier); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_OUVRIR));
        QCOMPARE(e->getParametres()->value(1), QStringLiteral("OpenSSLFactory_base::creerHashcode"));
        // The fourth parameter must start with the path, so the message names the file that was
        // refused.
        QVERIFY2(e->getParametres()->value(3).startsWith(chemin), qPrintable(e->getParametres()->join(u'|')));
        QVERIFY(!fichier.isOpen());
    }

    // Mended: a large file is digested while it is read, in a memory that does
    // not grow with it (it used to be read whole first). The reference digest
    // is Qt's, fed the same zeros in pieces.
    void condensatDUnGrandFichierSansLeLireEntier()
    {
        if (!ProcessusEnfant::estEnfant()) {
            const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("condensatDUnGrandFichierSansLeLireEntier"));
            QVERIFY(r.termine);
            QVERIFY2(r.statut == QProcess::NormalExit && r.code == 0, r.sortie.constData());
            return;
        }
        // 256 << 20 bytes is 256 MiB, or 262144 KiB, made sparse by resize.
        constexpr qint64 taille = qint64(256) << 20;
        QFile fichier(m_dossier->fichier(QStringLiteral("grand.dat")));
        // Sparse: the zeros take no room on the disk.
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        QVERIFY(fichier.resize(taille));
        fichier.close();
        QCryptographicHash attendu(QCryptographicHash::Sha512);
        const QByteArray zeros(1 << 20, '\0');
        // The reference digest is fed 256 pieces of 1 MiB of zeros, the same bytes the file holds.
        for (qint64 fait = 0; fait < taille; fait += zeros.size())
            attendu.addData(zeros);

        // The peak of this process alone, from here: ru_maxrss starts at the
        // parent's size after an exec, which hid the growth whenever the
        // parent test had grown larger than the case.
        QVERIFY(ecrireFichier("/proc/self/clear_refs", "5"));
        const qint64 avant = ligneStatut("VmRSS:");
        const QByteArray condensat = OpenSSLFactory::creerHashcode(&fichier);
        const qint64 pic = ligneStatut("VmHWM:");
        QCOMPARE(condensat, attendu.result());
        // In kilobytes; the whole file would be 262144. The address
        // sanitizer's shadow of the size check's trial allocation takes 32768
        // when it is freed.
        QVERIFY2(avant > 0 && pic - avant < 64 * 1024, qPrintable(QStringLiteral("%1 Kio de plus").arg(pic - avant)));
        QVERIFY(!fichier.isOpen());
    }

    void contenuSigneEstLeCondensat()
    {
        const QByteArray donnees("Lettre recommandee numero 42");
        PKCS7Ptr pkcs7(signerAvec("utilisateurs/clair.pem", donnees));
        QVERIFY(pkcs7);
        QByteArray copie = donnees;
        QBuffer tampon(&copie);
        // The signed content is the SHA-512 of the data, not the data itself. The signature must
        // then verify, and the signer's common name must be read back.
        QCOMPARE(OpenSSLFactory::extrairePKCS7Data(pkcs7.get()), OpenSSLFactory::creerHashcode(&tampon));
        auto e = capturerException([&] { OpenSSLFactory::verifierPKCS7(pkcs7.get()); });
        QVERIFY2(!e, e ? qPrintable(e->getParametres()->join('|')) : "");
        QCOMPARE(OpenSSLFactory::extraireNomCommun(OpenSSLFactory::extraire_certificat_signature(pkcs7.get())),
                 QStringLiteral("Élodie Dupré"));
    }

    void signerRefuse_data()
    {
        QTest::addColumn<QByteArray>("donnees");
        QTest::addColumn<bool>("avecCertificat");
        QTest::addColumn<bool>("avecCle");
        QTest::addColumn<QStringList>("parametres");
        // Every refusal carries CERTIFICAT_FORMAT. The parameters name each missing input, so with
        // neither certificate nor key both messages appear, the certificate's first.
        QTest::newRow("donnees vides") << QByteArray() << true << true
                                       << QStringList{"OpenSSLFactory::signer", "Les donnees ont une taille = 0"};
        QTest::newRow("ni certificat ni cle") << QByteArray("x") << false << false
                                              << QStringList{"OpenSSLFactory::signer", "certificat a NULL",
                                                             "clefPrivee a NULL"};
        QTest::newRow("sans cle") << QByteArray("x") << true << false
                                  << QStringList{"OpenSSLFactory::signer", "clefPrivee a NULL"};
    }
    void signerRefuse()
    {
        QFETCH(QByteArray, donnees);
        QFETCH(bool, avecCertificat);
        QFETCH(bool, avecCle);
        QFETCH(QStringList, parametres);
        X509* certificat = avecCertificat ? PkiTest::lireCertificat("utilisateurs/clair.pem") : nullptr;
        EVP_PKEY* cle = avecCle ? PkiTest::lireCle("utilisateurs/clair.pem") : nullptr;
        QBuffer tampon(&donnees);
        auto e = capturerException([&] { PKCS7_free(OpenSSLFactory::signer(&tampon, certificat, cle)); });
        X509_free(certificat);
        EVP_PKEY_free(cle);
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CERTIFICAT_FORMAT));
        QCOMPARE(*e->getParametres(), parametres);
    }

    void signerAvecFichier_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QString>("motDePasse");
        QTest::addColumn<int>("code");
        // The password file is trimmed so its trailing newline is not taken as part of the
        // password.
        const QString bon = QString::fromLatin1(PkiTest::lire("utilisateurs/chiffre.motdepasse").trimmed());
        QTest::newRow("cle chiffree, bon mot de passe") << "utilisateurs/chiffre.pem" << bon << 0;
        QTest::newRow("cle en clair") << "utilisateurs/clair.pem" << QString() << 0;
        QTest::newRow("mauvais mot de passe") << "utilisateurs/chiffre.pem" << QStringLiteral("faux")
                                              << int(CodeErreur::CERTIFICAT_MOT_DE_PASSE);
        QTest::newRow("fichier absent") << "utilisateurs/absent.pem" << QString() << int(CodeErreur::FICHIER_ABSENT);
    }
    void signerAvecFichier()
    {
        QFETCH(QString, fichier);
        QFETCH(QString, motDePasse);
        QFETCH(int, code);
        QByteArray donnees("Donnees a signer");
        QBuffer tampon(&donnees);
        QFile certificat(PkiTest::chemin(fichier));
        const QByteArray mot = motDePasse.toUtf8();
        PKCS7* pkcs7 = nullptr;
        auto e = capturerException([&] {
            pkcs7 = OpenSSLFactory::signerAvecFichierCertificat(&tampon, &certificat, mot.constData());
        });
        PKCS7Ptr garde(pkcs7);
        QCOMPARE(e ? e->getCode() : 0, code);
        // A wrong password must surface as an ExceptionsOpenSSL, and a missing file must be named
        // as the first parameter.
        if (code == CodeErreur::CERTIFICAT_MOT_DE_PASSE)
            QVERIFY(dynamic_cast<ExceptionsOpenSSL*>(e.get()) != nullptr);
        if (code == CodeErreur::FICHIER_ABSENT)
            QCOMPARE(e->getParametres()->value(0), certificat.fileName());
        if (code == 0)
            QCOMPARE(OpenSSLFactory::extrairePKCS7Data(pkcs7), QCryptographicHash::hash(donnees, QCryptographicHash::Sha512));
    }

    void verificationRefusee_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("verification");
        // Each row pairs a certificate with the code raised and the OpenSSL verify error name,
        // which must be the first line of the last parameter.
        QTest::newRow("autorite inconnue") << "utilisateurs/inconnu.pem" << int(CodeErreur::CERTIFICAT_AUTORITE)
                                           << "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY";
        QTest::newRow("certificat expire") << "utilisateurs/expire.pem" << int(CodeErreur::CERTIFICAT_EXPIRE)
                                           << "X509_V_ERR_CERT_HAS_EXPIRED";
        // The intermediate's list in certs/crls revokes it.
        QTest::newRow("certificat revoque") << "utilisateurs/revoque.pem" << int(CodeErreur::CERTIFICAT_REVOQUE)
                                            << "X509_V_ERR_CERT_REVOKED";
    }
    void verificationRefusee()
    {
        QFETCH(QString, fichier);
        QFETCH(int, code);
        QFETCH(QString, verification);
        PKCS7Ptr pkcs7(signerAvec(fichier, "Donnees"));
        QVERIFY(pkcs7);
        auto e = capturerException([&] { OpenSSLFactory::verifierPKCS7(pkcs7.get()); });
        QVERIFY(dynamic_cast<ExceptionsOpenSSLVerify*>(e.get()) != nullptr);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(e->getParametres()->last().section(QLatin1Char('\n'), 0, 0), verification);
    }

    // A list is consulted where the signer's issuer has one: the root has none
    // in certs/crls, and its signers are accepted as before.
    void signataireDUneAutoriteSansListe()
    {
        // The slot first confirms the root has no list file, so the acceptance below is checked
        // with no list for the root.
        QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("certs/crls/racine.pem"))));
        PKCS7Ptr pkcs7(signerAvec("utilisateurs/sans-liste.pem", "Donnees"));
        QVERIFY(pkcs7);
        auto e = capturerException([&] { OpenSSLFactory::verifierPKCS7(pkcs7.get()); });
        QVERIFY2(!e, e ? qPrintable(e->getParametres()->join(QLatin1Char('|'))) : "");
    }

    // Deliberate: before the TLS start-up the missing store is the cause
    // reported, not the signer's authority.
    void verificationAvantLeDemarrageTls()
    {
        PKCS7Ptr pkcs7(signerAvec("utilisateurs/clair.pem", "Donnees"));
        QVERIFY(pkcs7);
        // liberer runs after signing, so the signature exists but the authorities store is gone
        // when verifying.
        OpenSSLFactory_base::liberer();
        auto e = capturerException([&] { OpenSSLFactory::verifierPKCS7(pkcs7.get()); });
        QVERIFY(e);
        QVERIFY(dynamic_cast<ExceptionsOpenSSLVerify*>(e.get()) == nullptr);
        QCOMPARE(e->getCode(), int(CodeErreurSecure::X509_STORE_AUTORITES_NULL));
        // The error comes from the store lookup, with its function name and a message about the
        // null store.
        QCOMPARE(*e->getParametres(), (QStringList{QStringLiteral("OpenSSLFactory_base::getStoreAutorites"),
                                                   QStringLiteral("m_X509StoreAutorites a NULL")}));
    }

    void signatureDuFabricant()
    {
        QByteArray donnees("Preuve emise par le service");
        QBuffer tampon(&donnees);
        // The service's own key signs the data. The content must be its SHA-512, and the signature
        // must verify under the client identity.
        PKCS7Ptr pkcs7(OpenSSLFactory::signerParQuorvane(&tampon));
        QCOMPARE(OpenSSLFactory::extrairePKCS7Data(pkcs7.get()),
                 QCryptographicHash::hash(donnees, QCryptographicHash::Sha512));
        auto e = capturerException([&] { OpenSSLFactory::verifierPKCS7(pkcs7.get()); });
        QVERIFY(!e);
        QCOMPARE(OpenSSLFactory::extraireNomCommun(OpenSSLFactory::extraire_certificat_signature(pkcs7.get())),
                 QStringLiteral("Quorvane Signature Service Postal"));
    }

    // The maker's key is installation material, not compiled in: without it, no signature.
    void signatureDuFabricantSansMateriel()
    {
        // Removing the system setting that names the signing file must make signing fail with
        // CLIENT_CORROMPU.
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::SECURITE_FICHIER_SIGNATURE_QUORVANE,
                                               CONFIGURATION_SYSTEME);
        QByteArray donnees("x");
        QBuffer tampon(&donnees);
        auto e = capturerException([&] { PKCS7_free(OpenSSLFactory::signerParQuorvane(&tampon)); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CLIENT_CORROMPU));
    }

    void empreinteDuJeton()
    {
        const QByteArray pem = PkiTest::lire("horodatage/jeton.pem");
        PKCS7Ptr jeton(OpenSSLFactory::PKCS7FromChar(pem.constData(), int(pem.size())));
        QFile donnees(PkiTest::chemin("horodatage/donnees.txt"));
        // The token's message imprint must equal the digest of the data file it stamped.
        QCOMPARE(OpenSSLFactory::extraireEmpreinteDonnees(jeton.get()), OpenSSLFactory::creerHashcode(&donnees));
    }

    void fluxOctetsFixes()
    {
        PKCS7Ptr pkcs7(OpenSSLFactory::PKCS7FromChar(PEM_DONNEES_ABC.constData(), int(PEM_DONNEES_ABC.size())));
        QByteArray octets;
        {
            QDataStream flux(&octets, QIODevice::WriteOnly);
            flux << pkcs7.get();
        }
        QCOMPARE(octets.toHex(), FLUX_DONNEES_ABC.toHex());
        QDataStream lecture(FLUX_DONNEES_ABC);
        PKCS7Ptr relu(PKCS7_new());
        // Reading into a fresh PKCS7 must give back the same PEM text.
        lecture >> relu.get();
        QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(relu.get()), PEM_DONNEES_ABC);
    }

    void fluxAllerRetourDUneSignature()
    {
        PKCS7Ptr pkcs7(signerAvec("utilisateurs/clair.pem", "Aller et retour"));
        const QByteArray pem = OpenSSLFactory::PKCS7ToByteArray(pkcs7.get());
        QVERIFY(pem.startsWith("-----BEGIN PKCS7-----\n"));
        QByteArray octets;
        QDataStream ecriture(&octets, QIODevice::WriteOnly);
        ecriture << pkcs7.get();
        // The first four bytes hold the PEM length as a big-endian 32-bit count, QDataStream's
        // default order. For example, a PEM of 0x1a3 bytes gives 000001a3.
        QCOMPARE(octets.left(4).toHex(), QByteArray::number(qint32(pem.size()), 16).rightJustified(8, '0'));
        QDataStream lecture(octets);
        PKCS7Ptr relu(PKCS7_new());
        lecture >> relu.get();
        QCOMPARE(lecture.status(), QDataStream::Ok);
        QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(relu.get()), pem);
        auto e = capturerException([&] { OpenSSLFactory::verifierPKCS7(relu.get()); });
        QVERIFY(!e);
    }

    // Decoded aside, then checked: a corrupt body or a missing header is a coded
    // error, the caller's object is left whole, and a bad count is refused before
    // anything is allocated (these used to free the caller's object or read as success).
    void fluxIllisible_data()
    {
        QTest::addColumn<QByteArray>("flux");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("deviceFerme");
        // Builds a stream with a 32-bit count equal to the body's size, followed by the raw body,
        // so only the body's content is at fault.
        auto avecTaille = [](const QByteArray& corps) {
            QByteArray octets;
            QDataStream f(&octets, QIODevice::WriteOnly);
            f << qint32(corps.size());
            f.writeRawData(corps.constData(), int(corps.size()));
            return octets;
        };
        QTest::newRow("corps corrompu") << avecTaille("-----BEGIN PKCS7-----\nMBIGCSqGSIb3DQEHAaAFB!!!!\n-----END PKCS7-----\n")
                                        << int(CodeErreur::PKCS7_FORMAT) << false;
        QTest::newRow("corps tronque") << avecTaille(PEM_DONNEES_ABC.left(40)) << int(CodeErreur::PKCS7_FORMAT) << false;
        QTest::newRow("sans en-tete") << avecTaille("MBIGCSqGSIb3DQEHAaAFBANhYmM=\n") << int(CodeErreur::PKCS7_FORMAT)
                                      << false;
        QTest::newRow("compte nul") << avecTaille(QByteArray()) << int(CodeErreur::PKCS7_FORMAT) << false;
        // Mended fault: counts the stream cannot supply are the read failure
        // 302 also above the size guard (they were 202).
        QTest::newRow("compte negatif") << QByteArray::fromHex("ffffffff2d2d") << int(CodeErreur::FICHIER_LIRE) << false;
        QTest::newRow("compte demesure") << QByteArray::fromHex("7fffffff2d2d") << int(CodeErreur::FICHIER_LIRE)
                                         << false;
        QTest::newRow("compte juste au-dela de la garde")
            << QByteArray::fromHex("010000012d2d") << int(CodeErreur::FICHIER_LIRE) << false;
        QTest::newRow("compte au-dela de la fin") << QByteArray::fromHex("000000642d2d2d") << int(CodeErreur::FICHIER_LIRE)
                                                  << false;
        // An empty stream gives code 202 and, unlike the other rows, leaves the device closed.
        QTest::newRow("flux a sa fin") << QByteArray() << 202 << true;
    }
    void fluxIllisible()
    {
        QFETCH(QByteArray, flux);
        QFETCH(int, code);
        QFETCH(bool, deviceFerme);
        // The target holds a known object beforehand, so the final check proves that a failed read
        // leaves it unchanged.
        PKCS7Ptr cible(OpenSSLFactory::PKCS7FromChar(PEM_DONNEES_ABC.constData(), int(PEM_DONNEES_ABC.size())));
        QBuffer device(&flux);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QDataStream lecture(&device);
        auto e = capturerException([&] { lecture >> cible.get(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(!device.isOpen(), deviceFerme);
        QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(cible.get()), PEM_DONNEES_ABC);
    }

    void lectureDansUnObjetNul()
    {
        QDataStream lecture(FLUX_DONNEES_ABC);
        // Reading into a null PKCS7 must raise CRITIQUE.
        auto e = capturerException([&] { lecture >> static_cast<PKCS7*>(nullptr); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRITIQUE));
    }

    void pkcs7DepuisOctets_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<int>("taille");
        // A null array passes nullptr with size 10. A zero size, and text that is not PKCS#7, must
        // also give PKCS7_FORMAT.
        QTest::newRow("pointeur nul") << QByteArray() << 10;
        QTest::newRow("taille nulle") << QByteArray("x") << 0;
        QTest::newRow("pas un pkcs7") << QByteArray("bonjour") << 7;
    }
    void pkcs7DepuisOctets()
    {
        QFETCH(QByteArray, octets);
        QFETCH(int, taille);
        auto e = capturerException([&] {
            PKCS7_free(OpenSSLFactory::PKCS7FromChar(octets.isNull() ? nullptr : octets.constData(), taille));
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::PKCS7_FORMAT));
    }

    // A null object converts to an empty array.
    void pkcs7NulEnTexteVide() { QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(nullptr), QByteArray()); }

    void formaterPEM()
    {
        // 130 base64 characters are split at 30 with spaces, a newline and a CRLF. They must come
        // back rewrapped into lines of 64, 64 and 2 joined by CRLF, with the markers trimmed, "\n"
        // after the header and "\n" before the footer.
        const QString base64 = QString(64, 'A') + QString(64, 'B') + QStringLiteral("CD");
        const QString texte = QStringLiteral("  -----BEGIN PKCS7-----  ") + base64.left(30) + QStringLiteral("\n  ")
                              + base64.mid(30) + QStringLiteral("\r\n-----END PKCS7-----");
        QCOMPARE(OpenSSLFactory::formaterPKCS7PEM(texte),
                 QStringLiteral("-----BEGIN PKCS7-----\n") + QString(64, 'A') + QStringLiteral("\r\n")
                     + QString(64, 'B') + QStringLiteral("\r\nCD\n-----END PKCS7-----"));
    }

    void nombresAleatoires()
    {
        QSet<unsigned int> valeurs;
        // Eight draws must give at least two different values, so a constant result fails.
        for (int i = 0; i < 8; ++i)
            valeurs.insert(OpenSSLFactory::randUInt());
        QVERIFY(valeurs.size() > 1);
    }

    void versBIOLitToutEtFerme()
    {
        QByteArray donnees("contenu du BIO");
        QBuffer tampon(&donnees);
        QVERIFY(tampon.open(QIODevice::ReadOnly));
        // toBIO copies the whole device into a memory BIO and leaves the device closed.
        BIO* bio = OpenSSLFactory::toBIO(&tampon);
        char* octets = nullptr;
        const long longueur = BIO_get_mem_data(bio, &octets);
        QCOMPARE(QByteArray(octets, longueur), donnees);
        BIO_free(bio);
        QVERIFY(!tampon.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestOpenSSLFactoryPKCS7)
#include "tst_OpenSSLFactoryPKCS7.moc"
