// Certificate texts, serial comparison, expiry, the dates of signatures and
// time-stamp tokens, and the crypto engine (our stand-in loaded by path).
#include "CaptureException.h"
#include "DossierPkiTest.h"
#include "PkiTest.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/OpenSSLFactory.h"
#include "model/Profil.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/PointeursOpenSSL.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTest>

#include <openssl/err.h>
#include <openssl/ts.h>

#include <memory>

using namespace PointeursOpenSSL;

namespace
{
// Fixed clock value handed to the time-stamp context through its user-data pointer, so every token
// made by jetonA carries a chosen instant instead of the current time.
struct Instant
{
    long secondes;
    long microsecondes;
};

// Time callback for TS_RESP_CTX_set_time_cb. It copies the Instant passed as donnees into the
// output seconds and microseconds, and returning 1 tells OpenSSL the clock read succeeded, so the
// response is built with exactly that instant.
int instantFixe(TS_RESP_CTX*, void* donnees, long* secondes, long* microsecondes)
{
    const auto* instant = static_cast<const Instant*>(donnees);
    *secondes = instant->secondes;
    *microsecondes = instant->microsecondes;
    return 1;
}

// A time-stamp token from the test authority at a chosen instant, its genTime
// written with at most `chiffres` fraction digits (trailing zeros dropped, as
// RFC 3161 requires).
PKCS7* jetonA(const QDateTime& utc, long microsecondes, int chiffres)
{
    X509* tsa = PkiTest::lireCertificat("horodatage/tsa.pem");
    EVP_PKEY* cle = PkiTest::lireCle("horodatage/tsa.pem");
    TS_RESP_CTX* contexte = TS_RESP_CTX_new();
    ASN1_OBJECT* politique = OBJ_txt2obj("1.2.3.4.1", 1);
    // The instant lives on this stack frame and is read by the callback only inside
    // TS_RESP_create_response, which runs before jetonA returns.
    Instant instant{static_cast<long>(utc.toSecsSinceEpoch()), microsecondes};
    TS_RESP_CTX_set_signer_cert(contexte, tsa);
    TS_RESP_CTX_set_signer_key(contexte, cle);
    TS_RESP_CTX_set_def_policy(contexte, politique);
    TS_RESP_CTX_add_md(contexte, EVP_sha512());
    // The precision bounds the fraction written into genTime. For example, 120000 µs at 3 digits
    // becomes .120, loses its trailing zero and prints .12; with 0 digits no fraction is written
    // at all.
    TS_RESP_CTX_set_clock_precision_digits(contexte, static_cast<unsigned>(chiffres));
    TS_RESP_CTX_set_time_cb(contexte, instantFixe, &instant);

    TS_REQ* requete = TS_REQ_new();
    TS_MSG_IMPRINT* empreinte = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithme = X509_ALGOR_new();
    // The request's imprint names SHA-512 and carries the SHA-512 of the text "donnees", matching
    // the only digest given to the context with TS_RESP_CTX_add_md.
    X509_ALGOR_set0(algorithme, OBJ_nid2obj(NID_sha512), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(empreinte, algorithme);
    const QByteArray condensat = QCryptographicHash::hash("donnees", QCryptographicHash::Sha512);
    TS_MSG_IMPRINT_set_msg(empreinte, reinterpret_cast<unsigned char*>(const_cast<char*>(condensat.constData())),
                           int(condensat.size()));
    TS_REQ_set_version(requete, 1);
    TS_REQ_set_msg_imprint(requete, empreinte);
    // cert_req set to 1 asks the authority to put its certificate in the token.
    TS_REQ_set_cert_req(requete, 1);
    BIO* bio = BIO_new(BIO_s_mem());
    // The request is written as DER into a memory BIO because TS_RESP_create_response reads the
    // request from a BIO.
    i2d_TS_REQ_bio(bio, requete);
    TS_RESP* reponse = TS_RESP_create_response(contexte, bio);
    // The token is duplicated because it belongs to the response freed just below. A failed
    // response, or one without a token, yields nullptr, which the caller checks with QVERIFY.
    PKCS7* jeton = reponse != nullptr && TS_RESP_get_token(reponse) != nullptr ? PKCS7_dup(TS_RESP_get_token(reponse))
                                                                                 : nullptr;
    TS_RESP_free(reponse);
    BIO_free(bio);
    X509_ALGOR_free(algorithme);
    TS_MSG_IMPRINT_free(empreinte);
    TS_REQ_free(requete);
    ASN1_OBJECT_free(politique);
    TS_RESP_CTX_free(contexte);
    X509_free(tsa);
    EVP_PKEY_free(cle);
    return jeton;
}

QString genTime(PKCS7* jeton)
{
    // Returns the raw GeneralizedTime text as the authority wrote it, so the number of fraction
    // digits can be checked apart from the parser under test. The TST_INFO decoded from the token
    // is a new object and is freed before returning.
    TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(jeton);
    const ASN1_GENERALIZEDTIME* t = TS_TST_INFO_get_time(info);
    // The ASN.1 string is copied with its explicit length because its bytes need not end with a
    // NUL.
    const QString texte = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), ASN1_STRING_length(t));
    TS_TST_INFO_free(info);
    return texte;
}

// drapeaux are added to PKCS7_BINARY. With 0, PKCS7_sign writes its default signed attributes,
// signingTime among them; with PKCS7_NOATTR it writes no signed attribute.
PKCS7* signerClair(int drapeaux)
{
    X509* certificat = PkiTest::lireCertificat("utilisateurs/clair.pem");
    EVP_PKEY* cle = PkiTest::lireCle("utilisateurs/clair.pem");
    // 7 is the length of "donnees", so the signed content is exactly those seven bytes.
    BIO* bio = BIO_new_mem_buf("donnees", 7);
    PKCS7* pkcs7 = PKCS7_sign(certificat, cle, nullptr, bio, PKCS7_BINARY | drapeaux);
    BIO_free(bio);
    X509_free(certificat);
    EVP_PKEY_free(cle);
    return pkcs7;
}
// A signature of the clear certificate whose signingTime attribute is the
// given ASN.1 time (V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME), as a signer
// writes it.
PKCS7* signerClairA(int type, const char* temps)
{
    X509* certificat = PkiTest::lireCertificat("utilisateurs/clair.pem");
    EVP_PKEY* cle = PkiTest::lireCle("utilisateurs/clair.pem");
    // PKCS7_PARTIAL stops PKCS7_sign before the content is signed. This lets a signingTime be
    // added as a signed attribute, and PKCS7_final then computes the signature over it.
    PKCS7* pkcs7 = PKCS7_sign(certificat, cle, nullptr, nullptr, PKCS7_BINARY | PKCS7_PARTIAL);
    PKCS7_SIGNER_INFO* signataire = pkcs7 ? sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(pkcs7), 0) : nullptr;
    ASN1_TIME* t = ASN1_TIME_new();
    // The type picks the parser: UTCTime text has a two-digit year and GeneralizedTime text a
    // four-digit one. Text the parser rejects leaves pose false, and nothing is returned.
    const bool pose = type == V_ASN1_UTCTIME ? ASN1_UTCTIME_set_string(t, temps) == 1
                                             : ASN1_GENERALIZEDTIME_set_string(t, temps) == 1;
    BIO* bio = BIO_new_mem_buf("donnees", 7);
    // Any failing step yields nullptr. After a successful PKCS7_add_signed_attribute the attribute
    // holds t, so t is freed here only when the signer lookup or the time parse failed.
    if (!signataire || !pose || PKCS7_add_signed_attribute(signataire, NID_pkcs9_signingTime, type, t) != 1
        || PKCS7_final(pkcs7, bio, PKCS7_BINARY) != 1) {
        PKCS7_free(pkcs7);
        pkcs7 = nullptr;
        if (!signataire || !pose)
            ASN1_TIME_free(t);
    }
    BIO_free(bio);
    X509_free(certificat);
    EVP_PKEY_free(cle);
    return pkcs7;
}
} // namespace

// init builds a new DossierPkiTest before every slot and cleanup resets it after, so no slot
// reuses another slot's instance.
class TestOpenSSLFactoryCertificats : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierPkiTest> m_dossier;

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierPkiTest>();
        // A folder that failed to install stops the slot here, before any certificate is read.
        QVERIFY(m_dossier->estInstalle());
    }
    void cleanup() { m_dossier.reset(); }

    void textesDuCertificat_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QString>("sujet");
        QTest::addColumn<QString>("emetteur");
        QTest::addColumn<QString>("nomCommun");
        QTest::addColumn<QString>("serie");
        // The first row has accented names in subject and common name, so extraction must decode
        // them to Unicode. The root row has identical subject and issuer texts.
        QTest::newRow("accents") << "utilisateurs/clair.crt" << QStringLiteral("CN=Élodie Dupré, O=Étude Exemple, C=FR")
                                 << QStringLiteral("CN=Quorvane AC 1 Service Postal, O=Quorvane, C=FR")
                                 << QStringLiteral("Élodie Dupré") << QStringLiteral("0A1B2C3D");
        QTest::newRow("racine") << "ac/racine.crt" << QStringLiteral("CN=Quorvane AC Racine, O=Quorvane, C=FR")
                                << QStringLiteral("CN=Quorvane AC Racine, O=Quorvane, C=FR")
                                << QStringLiteral("Quorvane AC Racine") << QStringLiteral("01");
    }
    void textesDuCertificat()
    {
        QFETCH(QString, fichier);
        QFETCH(QString, sujet);
        QFETCH(QString, emetteur);
        QFETCH(QString, nomCommun);
        QFETCH(QString, serie);
        X509Ptr certificat(PkiTest::lireCertificat(fichier));
        // The four texts are compared as one list, so a failure prints all of them. The serial is
        // expected as uppercase hexadecimal.
        QCOMPARE(QStringList({OpenSSLFactory::extraireSujet(certificat.get()),
                              OpenSSLFactory::extraireEmetteur(certificat.get()),
                              OpenSSLFactory::extraireNomCommun(certificat.get()),
                              OpenSSLFactory::extraireNumeroSerie(certificat.get())}),
                 QStringList({sujet, emetteur, nomCommun, serie}));
    }

    void comparaisonDuNumeroDeSerie_data()
    {
        QTest::addColumn<QString>("numero");
        QTest::addColumn<bool>("egal");
        // The rows show that comparison ignores leading zeros and letter case: 000a1b2c3d,
        // 0A1B2C3D and A1B2C3D all match. A different value, a lone zero or an empty text does not
        // match.
        QTest::newRow("zeros en tete, minuscules") << "000a1b2c3d" << true;
        QTest::newRow("tel qu'imprime") << "0A1B2C3D" << true;
        QTest::newRow("sans zero") << "A1B2C3D" << true;
        QTest::newRow("autre") << "0A1B2C3E" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("vide") << "" << false;
    }
    void comparaisonDuNumeroDeSerie()
    {
        QFETCH(QString, numero);
        QFETCH(bool, egal);
        X509Ptr certificat(PkiTest::lireCertificat("utilisateurs/clair.crt"));
        QCOMPARE(OpenSSLFactory::comparerNumeroSerie(certificat.get(), numero), egal);
    }

    void identiteDuCertificat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("prenom");
        QTest::addColumn<QString>("entreprise");
        QTest::addColumn<bool>("prenomRequis");
        QTest::addColumn<QString>("serie");
        QTest::addColumn<QString>("emetteur");
        QTest::addColumn<bool>("accepte");
        const QString emetteur = QStringLiteral("CN=Quorvane AC 1 Service Postal, O=Quorvane, C=FR");
        // Type 1 accepts the certificate's names or the company alone. Type 2 accepts names that
        // differ in case and accents, needs the first name only when prenomRequis is set, and
        // refuses a company alone; type 3 is refused. A matching serial with its issuer, even
        // followed by further text, accepts another person's name, but a serial without an issuer
        // or with another issuer does not.
        QTest::newRow("professionnel, nom et prenom") << 1 << "Dupré" << "Élodie" << "" << true << "" << "" << true;
        QTest::newRow("professionnel, entreprise sans nom") << 1 << "" << "" << "Etude Exemple" << true << "" << "" << true;
        QTest::newRow("professionnel, autre personne") << 1 << "Martin" << "Jean" << "" << true << "" << "" << false;
        QTest::newRow("particulier, casse et accents") << 2 << "DUPRE" << "elodie" << "" << true << "" << "" << true;
        QTest::newRow("particulier, prenom vide requis") << 2 << "Dupré" << "" << "" << true << "" << "" << false;
        QTest::newRow("particulier, prenom vide non requis") << 2 << "Dupré" << "" << "" << false << "" << "" << true;
        QTest::newRow("particulier, entreprise seule") << 2 << "" << "" << "Étude Exemple" << false << "" << "" << false;
        QTest::newRow("autre type") << 3 << "Dupré" << "Élodie" << "Étude Exemple" << false << "" << "" << false;
        QTest::newRow("serie et emetteur du compte") << 2 << "Martin" << "Jean" << "" << true << "000a1b2c3d"
                                                    << emetteur + QStringLiteral(" ; enregistre") << true;
        QTest::newRow("serie sans emetteur") << 2 << "Martin" << "Jean" << "" << true << "0A1B2C3D" << "" << false;
        QTest::newRow("serie, autre emetteur") << 2 << "Martin" << "Jean" << "" << true << "0A1B2C3D"
                                              << "CN=Autre AC, C=FR" << false;
    }
    void identiteDuCertificat()
    {
        QFETCH(int, type);
        QFETCH(QString, nom);
        QFETCH(QString, prenom);
        QFETCH(QString, entreprise);
        QFETCH(bool, prenomRequis);
        QFETCH(QString, serie);
        QFETCH(QString, emetteur);
        QFETCH(bool, accepte);
        Profil profil;
        profil.setType(type);
        profil.setNom(nom);
        profil.setPrenom(prenom);
        profil.setEntreprise(entreprise);
        X509Ptr certificat(PkiTest::lireCertificat("utilisateurs/clair.crt"));
        auto e = capturerException(
            [&] { OpenSSLFactory::verifier(certificat.get(), &profil, serie, emetteur, prenomRequis); });
        // No exception counts as 0. A refusal must carry CERTIFICAT_IDENTITE and no other code.
        QCOMPARE(e ? e->getCode() : 0, accepte ? 0 : int(CodeErreur::CERTIFICAT_IDENTITE));
    }

    void identiteRefuseeDetaillee()
    {
        Profil profil;
        profil.setType(2);
        profil.setNom(QStringLiteral("Martin"));
        profil.setPrenom(QStringLiteral("Jean"));
        X509Ptr certificat(PkiTest::lireCertificat("utilisateurs/clair.crt"));
        auto e = capturerException([&] {
            OpenSSLFactory::verifier(certificat.get(), &profil, QStringLiteral("42"), QStringLiteral("CN=AC"), true);
        });
        QVERIFY(e);
        // The parameters pair each given value with the one read from the certificate: serial,
        // then issuer, then profile against subject. The profile text, first name then last name,
        // ends with a space that is part of the expected value.
        QCOMPARE(*e->getParametres(),
                 QStringList({"OpenSSLFactory::verifier", "numero de serie BSS = 42", "numero de serie X509 = 0A1B2C3D",
                              "issuer BSS = CN=AC",
                              "issuer X509 = CN=Quorvane AC 1 Service Postal, O=Quorvane, C=FR",
                              "profil BSS = Jean Martin ",
                              QStringLiteral("subject X509 = CN=Élodie Dupré, O=Étude Exemple, C=FR")}));
    }

    // Both ASN.1 time forms are read by RFC 5280 (a two-digit-only parse made any
    // certificate valid past 2049 look expired).
    void dateDExpiration_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QDateTime>("fin");
        QTest::newRow("au-dela de 2050 (GeneralizedTime)")
            << "utilisateurs/apres-2050.crt" << QDateTime(QDate(2055, 6, 15), QTime(12, 0, 0), Qt::UTC);
        // A UTCTime year of 49 must read as 2049, since RFC 5280 maps two-digit years below 50 to
        // 20xx and the rest to 19xx.
        QTest::newRow("2049 (UTCTime)") << "utilisateurs/clair.crt"
                                        << QDateTime(QDate(2049, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("expire") << "utilisateurs/expire.crt" << QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);
    }
    void dateDExpiration()
    {
        QFETCH(QString, fichier);
        QFETCH(QDateTime, fin);
        X509Ptr certificat(PkiTest::lireCertificat(fichier));
        // extraireDateExpiration returns local time. Comparing after toUTC keeps the check
        // independent of the machine's time zone.
        const QDateTime lue = OpenSSLFactory::extraireDateExpiration(certificat.get());
        QCOMPARE(lue.timeSpec(), Qt::LocalTime);
        QCOMPARE(lue.toUTC(), fin);
    }

    // Any number of fraction digits is read: RFC 3161 drops trailing zeros, so
    // three-digit-only reading failed on about one token in ten.
    void tempsDuJeton_data()
    {
        QTest::addColumn<long>("microsecondes");
        QTest::addColumn<int>("chiffres");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("millisecondes");
        // At 3 digits, 123000 µs keeps .123, while 120000 prints .12 and 100000 prints .1 once
        // trailing zeros go. Each must still read back as 123, 120 and 100 ms. With 0 digits no
        // fraction is written.
        QTest::newRow("trois chiffres") << 123000L << 3 << "20240305140709.123Z" << 123;
        QTest::newRow("deux chiffres") << 120000L << 3 << "20240305140709.12Z" << 120;
        QTest::newRow("un chiffre") << 100000L << 3 << "20240305140709.1Z" << 100;
        QTest::newRow("sans fraction") << 0L << 0 << "20240305140709Z" << 0;
    }
    void tempsDuJeton()
    {
        QFETCH(long, microsecondes);
        QFETCH(int, chiffres);
        QFETCH(QString, texte);
        QFETCH(int, millisecondes);
        const QDateTime instant(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        // jetonA signs with the test authority's key. A null token means the response could not be
        // built.
        PKCS7Ptr jeton(jetonA(instant, microsecondes, chiffres));
        QVERIFY(jeton);
        QCOMPARE(genTime(jeton.get()), texte);
        const QDateTime lu = OpenSSLFactory::extraireTempsUTC(jeton.get());
        // The read time must equal the chosen instant plus the expected milliseconds and be
        // flagged UTC. The local variant must give that same instant in local time.
        QCOMPARE(lu, instant.addMSecs(millisecondes));
        QCOMPARE(lu.timeSpec(), Qt::UTC);
        QCOMPARE(OpenSSLFactory::extraireTempsLocal(jeton.get()), lu.toLocalTime());
    }

    void jetonsDeLaCommandeOpenssl()
    {
        // One token file carries a fraction and the other does not. The file name is the failure
        // message, so a failure names its file.
        for (const char* fichier : {"horodatage/jeton.pem", "horodatage/jeton-sans-fraction.pem"}) {
            const QByteArray pem = PkiTest::lire(fichier);
            PKCS7Ptr jeton(OpenSSLFactory::PKCS7FromChar(pem.constData(), int(pem.size())));
            QVERIFY2(OpenSSLFactory::extraireTempsUTC(jeton.get()).isValid(), fichier);
        }
    }

    void tempsDeSignature()
    {
        // PKCS7_sign stamps signingTime with the current clock, so the value read is only checked
        // to lie within 300 seconds of now.
        PKCS7Ptr signature(signerClair(0));
        const QDateTime maintenant = QDateTime::currentDateTimeUtc();
        const QDateTime lu = OpenSSLFactory::extraireTempsUTCSignature(signature.get());
        QCOMPARE(lu.timeSpec(), Qt::UTC);
        QVERIFY(qAbs(lu.secsTo(maintenant)) < 300);
        // extraireTempsLocal also takes a plain signature and returns its signing time in local
        // time.
        QCOMPARE(OpenSSLFactory::extraireTempsLocal(signature.get()), lu.toLocalTime());
    }

    void tempsDeSignatureEcrit_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("temps");
        QTest::addColumn<QDateTime>("attendu");
        // The rows cover the last UTCTime year read as 20xx, and GeneralizedTime at and beyond
        // 2050, from which RFC 5280 requires GeneralizedTime.
        QTest::newRow("UTCTime 2049") << int(V_ASN1_UTCTIME) << QByteArray("491231235959Z")
                                      << QDateTime(QDate(2049, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("GeneralizedTime 2050") << int(V_ASN1_GENERALIZEDTIME) << QByteArray("20500101000000Z")
                                              << QDateTime(QDate(2050, 1, 1), QTime(0, 0, 0), Qt::UTC);
        QTest::newRow("GeneralizedTime 2071") << int(V_ASN1_GENERALIZEDTIME) << QByteArray("20710615103042Z")
                                              << QDateTime(QDate(2071, 6, 15), QTime(10, 30, 42), Qt::UTC);
    }
    // Deliberate: signing times from 2050 on come as GeneralizedTime and are read.
    void tempsDeSignatureEcrit()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, temps);
        QFETCH(QDateTime, attendu);
        // signerClairA returns nullptr if the time text was rejected or the signature could not be
        // finished.
        PKCS7Ptr signature(signerClairA(type, temps.constData()));
        QVERIFY(signature);
        QDateTime lu;
        auto e = capturerException([&] { lu = OpenSSLFactory::extraireTempsUTCSignature(signature.get()); });
        // On failure the exception's parameters, joined with '|', become the message.
        QVERIFY2(!e, e ? qPrintable(e->getParametres()->join(QLatin1Char('|'))) : "");
        QCOMPARE(lu, attendu);
        QCOMPARE(lu.timeSpec(), Qt::UTC);
        QCOMPARE(OpenSSLFactory::extraireTempsLocal(signature.get()), attendu.toLocalTime());
    }

    void signatureSansHeure()
    {
        // With PKCS7_NOATTR the signer info carries no signingTime. Reading one must raise an
        // exception whose first parameter names the failing lookup.
        PKCS7Ptr signature(signerClair(PKCS7_NOATTR));
        auto e = capturerException([&] { OpenSSLFactory::extraireTempsUTCSignature(signature.get()); });
        QVERIFY(e);
        QCOMPARE(e->getParametres()->value(0),
                 QStringLiteral("OpenSSLFactory::extraireTempsUTCSignature - sk_PKCS7_SIGNER_INFO_value introuvable"));
    }

    void uneSignatureNEstPasUnJeton()
    {
        PKCS7Ptr signature(signerClair(0));
        // The result is freed only in case getTSTInfo returns. A signed-data object that is not a
        // time-stamp token must raise PKCS7_FORMAT instead.
        auto e = capturerException([&] { TS_TST_INFO_free(OpenSSLFactory::getTSTInfo(signature.get())); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::PKCS7_FORMAT));
    }

    void libelleDuMoyenDeSignature_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("texte");
        // Codes 1 to 4 have labels. 0 is "invalide", and a code past the known ones, such as 7, is
        // "inconnu".
        QTest::newRow("0") << 0 << "invalide";
        QTest::newRow("1") << 1 << "certificat logiciel";
        QTest::newRow("2") << 2 << "certificat materiel";
        QTest::newRow("3") << 3 << QStringLiteral("objet signé pkcs7");
        QTest::newRow("4") << 4 << QStringLiteral("code à usage unique");
        QTest::newRow("7") << 7 << "inconnu";
    }
    void libelleDuMoyenDeSignature()
    {
        QFETCH(int, type);
        QFETCH(QString, texte);
        QCOMPARE(OpenSSLFactory::typeCertificatToString(type), texte);
    }

    void moteurIntrouvable()
    {
        // The engine path points into a folder that does not exist, so loading must fail.
        const QByteArray chemin = QFile::encodeName(m_dossier->fichier("absent/capieay32-Quorvane.so"));
        auto e = capturerException([&] { OpenSSLFactory::initCryptoEngine(OpenSSLFactory::ID_CRYPTO_ENGINE, chemin.constData()); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRYPTO_ENGINE_INIT));
        // Only the first two parameters are compared; the ones after them are not fixed by this
        // slot.
        QCOMPARE(e->getParametres()->mid(0, 2), QStringList({"OpenSSLFactory::chargerCryptoEngine",
                                                            "erreur lors du chargement du moteur cryptographique"}));
        X509* certificat = nullptr;
        EVP_PKEY* cle = nullptr;
        // This relies on the failed init just above: with no engine loaded, selection must fail
        // with CRYPTO_ENGINE_NULL.
        auto sansMoteur = capturerException([&] { OpenSSLFactory::selectionnerCertificatCryptoEngine(&certificat, &cle); });
        QVERIFY(sansMoteur);
        QCOMPARE(sansMoteur->getCode(), int(CodeErreur::CRYPTO_ENGINE_NULL));
    }

    void moteurDUnAutreIdentifiant()
    {
        const QByteArray chemin = QFile::encodeName(PkiTest::cheminCryptoEngine());
        // The right library under another identifier must still fail to initialise, with the same
        // code as a missing file.
        auto e = capturerException([&] { OpenSSLFactory::initCryptoEngine("autre", chemin.constData()); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRYPTO_ENGINE_INIT));
    }

    void moteurChoisitUnCertificatDuMagasin()
    {
        // The store is installed in this slot's folder before the engine is loaded.
        QVERIFY(PkiTest::installerMagasin(m_dossier->chemin()));
        const QByteArray chemin = QFile::encodeName(PkiTest::cheminCryptoEngine());
        auto e = capturerException([&] { OpenSSLFactory::initCryptoEngine(OpenSSLFactory::ID_CRYPTO_ENGINE, chemin.constData()); });
        QVERIFY2(!e, e ? qPrintable(e->getParametres()->join('|')) : "");
        // The traces must record that the engine was loaded.
        QVERIFY(m_dossier->lireTraces().contains("OpenSSLFactory::chargerCryptoEngine - engine capi charge"));

        X509* certificat = nullptr;
        EVP_PKEY* cle = nullptr;
        // The store's first file comes from an authority outside the authorities folder.
        OpenSSLFactory::selectionnerCertificatCryptoEngine(&certificat, &cle);
        // garde owns the certificate. The key is freed by hand once signing is done.
        X509Ptr garde(certificat);
        QCOMPARE(OpenSSLFactory::extraireNomCommun(certificat), QStringLiteral("Élodie Dupré"));

        // init loads the client identity. Without it verifierPKCS7 fails on the missing
        // authorities store instead of checking the signer.
        OpenSSLFactory::init(PkiTest::lire("client/identite.pem").constData(), "");
        QByteArray donnees("Signe par le moteur");
        QBuffer tampon(&donnees);
        PKCS7Ptr signature(OpenSSLFactory::signerParCryptoEngine(&tampon, certificat, cle));
        EVP_PKEY_free(cle);
        auto refus = capturerException([&] { OpenSSLFactory::verifierPKCS7(signature.get()); });
        QVERIFY(!refus);
        // liberer releases what init set up before the slot ends.
        OpenSSLFactory_base::liberer();
    }

    // A signature the engine's certificate and key cannot produce (the key is
    // another's) is the cancelled entry 904, not the format error 700.
    void moteurSignatureImpossible()
    {
        X509Ptr certificat(PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem")));
        // The certificate comes from the clear identity but the key from the encrypted one, so the
        // two cannot sign together.
        EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/chiffre.key"));
        QVERIFY(certificat && cle);
        QByteArray donnees("Signe par le moteur");
        QBuffer tampon(&donnees);
        // The returned object is freed in case signing succeeds. The key is freed after the
        // capture in either outcome.
        auto e = capturerException([&] { PKCS7_free(OpenSSLFactory::signerParCryptoEngine(&tampon, certificat.get(), cle)); });
        EVP_PKEY_free(cle);
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRYPTO_ENGINE_ANNULER_SAISIE));
    }

    void moteurSansCertificatConvenable()
    {
        // The store folder holds only a certificate from an unknown authority, and the user
        // configuration points CERTIFICAT_MAGASIN at that folder.
        m_dossier->ecrireFichier(QStringLiteral("magasin-inconnu/01.pem"), PkiTest::lire("utilisateurs/inconnu.pem"));
        ConfigurationQuorvane::setParametre(ClesConfiguration::CERTIFICAT_MAGASIN, QStringLiteral("magasin-inconnu"),
                                            CONFIGURATION_UTILISATEUR);
        const QByteArray chemin = QFile::encodeName(PkiTest::cheminCryptoEngine());
        // Initialisation is not captured here: it must succeed for the selection below to reach
        // the store.
        OpenSSLFactory::initCryptoEngine(OpenSSLFactory::ID_CRYPTO_ENGINE, chemin.constData());
        X509* certificat = nullptr;
        EVP_PKEY* cle = nullptr;
        auto e = capturerException([&] { OpenSSLFactory::selectionnerCertificatCryptoEngine(&certificat, &cle); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRYTPO_ENGINE_CERTIFICAT_NULL));
        // Both out-parameters stay null after the refusal, so the caller has nothing to free.
        QVERIFY(certificat == nullptr && cle == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestOpenSSLFactoryCertificats)
#include "tst_OpenSSLFactoryCertificats.moc"
