// Signing a series with one certificate file: the kept material signs like the
// file does, and every failure is the file signature's own.
#include "CaptureException.h"
#include "DossierPkiTest.h"
#include "PkiTest.h"

#include "outils/CodeErreur.h"
#include "outils/OpenSSLFactory.h"
#include "outils/PointeursOpenSSL.h"
#include "outils/SignataireFichierCertificat.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include <memory>

using namespace PointeursOpenSSL;

namespace
{
// One signature's outcome: pkcs7 owns the signature and is null when it failed; code and
// parameters come from the exception, 0 and empty when none was thrown.
struct Resultat
{
    PKCS7Ptr pkcs7;
    int code = 0;
    QStringList parametres;
};

template <typename Signature>
Resultat signer(const QByteArray& donnees, Signature&& signature)
{
    // The data is copied into a buffer, so each signature reads its own from the start and the
    // caller's bytes stay as they were.
    QByteArray copie = donnees;
    QBuffer tampon(&copie);
    Resultat resultat;
    PKCS7* pkcs7 = nullptr;
    if (auto e = capturerException([&] { pkcs7 = signature(&tampon); })) {
        resultat.code = e->getCode();
        resultat.parametres = *e->getParametres();
    }
    // Taken after the capture, so the signature is owned whether or not an exception was thrown;
    // it stays null when one was.
    resultat.pkcs7.reset(pkcs7);
    return resultat;
}

Resultat signerAvecFichier(const QByteArray& donnees, const QString& chemin, const QByteArray& motDePasse)
{
    // The reference: a new QFile for the path on each call, handed to the factory's file
    // signature.
    return signer(donnees, [&](QIODevice* tampon) {
        QFile fichier(chemin);
        return OpenSSLFactory::signerAvecFichierCertificat(tampon, &fichier, motDePasse.constData());
    });
}

Resultat signerAvec(SignataireFichierCertificat& signataire, const QByteArray& donnees, const QString& chemin,
                    const QByteArray& motDePasse)
{
    // The same data through the signer, which keeps material between calls.
    return signer(donnees, [&](QIODevice* tampon) { return signataire.signer(tampon, chemin, motDePasse.constData()); });
}

QString sujetSignataire(PKCS7* pkcs7)
{
    // The certificate stays the signature's own.
    return OpenSSLFactory::extraireSujet(OpenSSLFactory::extraire_certificat_signature(pkcs7));
}
} // namespace

class TestSignataireFichierCertificat : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierPkiTest> m_dossier;
    QByteArray m_bonMotDePasse;

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierPkiTest>();
        QVERIFY(m_dossier->estInstalle());
        const QByteArray identite = PkiTest::lire("client/identite.pem");
        // The factory is set up with the client identity and an empty second argument before any
        // signature.
        OpenSSLFactory::init(identite.constData(), "");
        // The password file's trailing blanks and newline are trimmed off.
        m_bonMotDePasse = PkiTest::lire("utilisateurs/chiffre.motdepasse").trimmed();
    }
    void cleanup() { m_dossier.reset(); }

    // Each row signs twice with one signer: the first signature reads the
    // file, the second uses what was kept, or reads again after a failure.
    void commeLeFichier_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<bool>("bonMotDePasse");
        QTest::addColumn<QByteArray>("donnees");
        // garde tells whether the signer holds the file after each of the two passes.
        QTest::addColumn<bool>("garde");
        QTest::newRow("cle chiffree") << "utilisateurs/chiffre.pem" << true << QByteArray("lettre") << true;
        // The key is not encrypted, so a password that does not fit still signs and the file is
        // kept.
        QTest::newRow("cle en clair") << "utilisateurs/clair.pem" << false << QByteArray("lettre") << true;
        QTest::newRow("mauvais mot de passe") << "utilisateurs/chiffre.pem" << false << QByteArray("lettre") << false;
        QTest::newRow("fichier absent") << "utilisateurs/absent.pem" << false << QByteArray("lettre") << false;
        // With empty data the signer keeps nothing either.
        QTest::newRow("donnees vides") << "utilisateurs/clair.pem" << false << QByteArray() << false;
    }
    void commeLeFichier()
    {
        QFETCH(QString, fichier);
        QFETCH(bool, bonMotDePasse);
        QFETCH(QByteArray, donnees);
        QFETCH(bool, garde);
        const QString chemin = PkiTest::chemin(fichier);
        const QByteArray motDePasse = bonMotDePasse ? m_bonMotDePasse : QByteArray("faux");

        // Worked out once from the file signature; both passes must match it, error code and
        // parameters included.
        const Resultat attendu = signerAvecFichier(donnees, chemin, motDePasse);
        SignataireFichierCertificat signataire;
        for (int fois = 1; fois <= 2; ++fois) {
            const Resultat obtenu = signerAvec(signataire, donnees, chemin, motDePasse);
            QCOMPARE(obtenu.code, attendu.code);
            QCOMPARE(obtenu.parametres, attendu.parametres);
            QCOMPARE(obtenu.pkcs7 != nullptr, attendu.pkcs7 != nullptr);
            if (obtenu.pkcs7) {
                // A successful signature's content is the SHA-512 hash of the data.
                QCOMPARE(OpenSSLFactory::extrairePKCS7Data(obtenu.pkcs7.get()),
                         QCryptographicHash::hash(donnees, QCryptographicHash::Sha512));
                QCOMPARE(sujetSignataire(obtenu.pkcs7.get()), sujetSignataire(attendu.pkcs7.get()));
            }
            // Checked after each pass: the first reads the file, the second uses what was kept or
            // reads again.
            QCOMPARE(signataire.estCharge(chemin), garde);
        }
    }

    // Once a signature succeeded the file is not read again: the series goes
    // on with the same certificate after the file has gone.
    void fichierLuUneFois()
    {
        const QString chemin = m_dossier->fichier(QStringLiteral("certificat.pem"));
        // A copy of the clear key, so it can be removed in the middle of the series.
        QVERIFY(QFile::copy(PkiTest::chemin(QStringLiteral("utilisateurs/clair.pem")), chemin));
        SignataireFichierCertificat signataire;
        // An empty password, as the key is not encrypted.
        const Resultat premier = signerAvec(signataire, "premiere lettre", chemin, {});
        QVERIFY(premier.pkcs7);
        QVERIFY(QFile::remove(chemin));

        // The file is gone, yet the second signature succeeds from what the first kept.
        const Resultat second = signerAvec(signataire, "seconde lettre", chemin, {});
        QCOMPARE(second.code, 0);
        QVERIFY(second.pkcs7);
        QCOMPARE(OpenSSLFactory::extrairePKCS7Data(second.pkcs7.get()),
                 QCryptographicHash::hash("seconde lettre", QCryptographicHash::Sha512));
        QCOMPARE(sujetSignataire(second.pkcs7.get()), sujetSignataire(premier.pkcs7.get()));
        // The signature is sound for the authorities, as the file's would be.
        QCOMPARE(capturerException([&] { OpenSSLFactory::verifierPKCS7(second.pkcs7.get()); }).get(), nullptr);
    }

    // Another file in the same series is read, and what is kept follows it.
    void autreFichier()
    {
        SignataireFichierCertificat signataire;
        const QString clair = PkiTest::chemin(QStringLiteral("utilisateurs/clair.pem"));
        const QString chiffre = PkiTest::chemin(QStringLiteral("utilisateurs/chiffre.pem"));
        // Clear key first, then the encrypted one with the right password.
        const Resultat premier = signerAvec(signataire, "lettre", clair, {});
        const Resultat second = signerAvec(signataire, "lettre", chiffre, m_bonMotDePasse);
        QVERIFY(premier.pkcs7 && second.pkcs7);
        // The second signature carries the encrypted file's signer, the same as its own file
        // signature gives.
        QCOMPARE(sujetSignataire(second.pkcs7.get()), sujetSignataire(signerAvecFichier("x", chiffre, m_bonMotDePasse).pkcs7.get()));
        QVERIFY(sujetSignataire(second.pkcs7.get()) != sujetSignataire(premier.pkcs7.get()));
        // Only the latest file is kept: the clear one is no longer held.
        QVERIFY(signataire.estCharge(chiffre));
        QVERIFY(!signataire.estCharge(clair));
    }
};

QTEST_GUILESS_MAIN(TestSignataireFichierCertificat)
#include "tst_SignataireFichierCertificat.moc"
