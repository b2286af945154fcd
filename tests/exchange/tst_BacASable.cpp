// The sandbox operator over real TLS, driven by the client's framed
// connection: a letter deposited by one account, picked up and acknowledged by
// its recipient's account; a registration that opens an account.
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "EnvironnementTls.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"

#include "exchange/ConnexionClient.h"
#include "exchange/Echange.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/OpenSSLFactory.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTest>

#include <memory>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace
{
// Wraps the bytes in a new QBuffer for an Echange request. The buffer is not deleted here.
QBuffer* tampon(const QByteArray& octets)
{
    auto* donnees = new QBuffer;
    donnees->setData(octets);
    return donnees;
}

// The reply's payload, or an empty array when the reply carries no data.
QByteArray charge(Echange* echange)
{
    return echange->getDonnees() ? echange->getDonnees()->data() : QByteArray();
}

// The envelope's state types in the order getEtats() gives them, compared below with lists such as
// {10, 70, 80}.
QList<int> etats(const Enveloppe& enveloppe)
{
    QList<int> types;
    for (const Etat* etat : *enveloppe.getEtats())
        types << etat->getType();
    return types;
}

// One request and its reply on an open connection; null reply when none is read.
std::unique_ptr<Echange> echanger(ConnexionClient& connexion, int type, const QByteArray& octets, bool lireReponse = true)
{
    // A null array sends the request with no data at all, as the CS_ENVELOPPE_OK confirmations do.
    // An empty but non-null array still gets a buffer.
    Echange requete(type, octets.isNull() ? nullptr : tampon(octets));
    connexion.envoyer(&requete);
    // Without reading, nothing waits on the connection. This is used for the confirmations, after
    // which the connection is closed.
    return lireReponse ? std::unique_ptr<Echange>(connexion.recevoir()) : nullptr;
}
} // namespace

// init() gives each test its own sandbox server and cleanup() drops it. The TLS material, the data
// folder and the sender's profile last for the whole case.
class TestBacASable : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Profil m_expediteur;

    // A CS_ENVELOPPE payload: a letter of level niveau to courriel, carrying a proof of origin
    // signed with the test user's key, followed by the login and password. The token is written
    // only from RECOMMANDE up, so lower levels ignore it.
    QByteArray depot(int niveau, const QString& courriel, const QString& jeton)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setPrenom(QStringLiteral("Éloïse"));
        destinataire.setEmail(courriel);
        Enveloppe enveloppe(niveau, Enveloppe::LETTRE, &m_expediteur, destinataire,
                            Fichier(QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 bonjour")), {}, MetaDonnees(), 0,
                            InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        QBuffer aSigner;
        aSigner.setData("lettre");
        X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
        EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
        enveloppe.ajouterPreuve(Preuve::ORIGINE, OpenSSLFactory::signer(&aSigner, certificat, cle));
        X509_free(certificat);
        EVP_PKEY_free(cle);
        return ChargeOperateur::ecrire([&](QDataStream& f) {
            f << enveloppe << QStringLiteral("abonne@exemple.fr") << MotDePasseTest::SECRET.constData();
            if (niveau >= Enveloppe::RECOMMANDE)
                f << jeton;
        });
    }

    // Letters waiting for login under account idAbonne, asked on a fresh connection. As the checks
    // below show, each row holds the number, the server's address, the state and an opaque text.
    QList<QStringList> localisations(const QString& login, int idAbonne)
    {
        ConnexionClient connexion;
        connexion.connecter(m_serveur->adresse(), true);
        const auto reponse = echanger(connexion, CS_LOCALISATIONS_ABONNE, ChargeOperateur::ecrire([&](QDataStream& f) {
            f << qint32(idAbonne) << login << MotDePasseTest::SECRET.constData();
        }));
        connexion.deconnecter();
        return ChargeOperateur::premier<QList<QStringList>>(charge(reponse.get()));
    }

    // The sender's box holds one letter, the copy of `numero`: picked up.
    std::unique_ptr<Enveloppe> copieExpediteur(qint64 numero)
    {
        // Null unless exactly one letter waits for the sender and, in the sandbox's bureau, its
        // parent number is numero.
        const QList<QStringList> liste = localisations(QStringLiteral("abonne@exemple.fr"), 4711);
        if (liste.size() != 1 || m_bac.bureau->lettre(liste[0][0].toLongLong())->numeroParent != numero)
            return nullptr;
        ConnexionClient releve;
        releve.connecter(m_serveur->adresse(), true);
        const auto reponse = echanger(releve, CS_RELEVE, ChargeOperateur::ecrire([&](QDataStream& f) {
            // The pickup repeats the row's number, state 70 and the opaque text from its fourth
            // column.
            f << liste[0][0].toLongLong() << qint32(70) << liste[0][3];
        }));
        // The confirmation is sent before the reply's type is checked, so the copy leaves the box
        // either way.
        echanger(releve, CS_ENVELOPPE_OK, QByteArray(), false);
        releve.deconnecter();
        return reponse->getType() == SC_ENVELOPPE ? lire(reponse.get()) : nullptr;
    }

    static QByteArray der(PKCS7* pkcs7)
    {
        unsigned char* octets = nullptr;
        const int taille = i2d_PKCS7(pkcs7, &octets);
        // A negative length from i2d_PKCS7 gives an empty array.
        const QByteArray resultat(reinterpret_cast<const char*>(octets), std::max(taille, 0));
        OPENSSL_free(octets);
        return resultat;
    }

    // Decodes the envelope from the reply's buffer and loads its contents into memory before the
    // buffer is closed. The reply must carry data.
    std::unique_ptr<Enveloppe> lire(Echange* reponse)
    {
        auto enveloppe = std::make_unique<Enveloppe>();
        QBuffer* donnees = reponse->getDonnees();
        donnees->open(QIODevice::ReadOnly);
        QDataStream flux(donnees);
        flux >> *enveloppe;
        enveloppe->chargerEnMemoire();
        donnees->close();
        return enveloppe;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        // Failure stops the case and reports the error text.
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        m_expediteur.setNom(QStringLiteral("Dupont"));
    }
    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        m_serveur = m_tls.demarrerBacASable(m_bac);
        // Without a server, the test stops here.
        QVERIFY(m_serveur);
    }
    void cleanup() { m_serveur.reset(); }

    // Three deposits on one connection; the recipient's account finds its two
    // letters, picks up the plain one, then signs the acknowledgement of the
    // registered one, which carries the sender's proof of origin.
    void courrierDeBoutEnBout()
    {
        ConnexionClient authentification;
        authentification.connecter(m_serveur->adresse(), true);
        // A one-time code for account 4711 yields the token that the registered deposit and the
        // signed acknowledgement need.
        const auto jeton = echanger(authentification, CS_AUTHENTIFICATION_OTP_ABONNE,
                                    ChargeOperateur::ecrire([](QDataStream& f) { f << qint32(4711) << QStringLiteral("123456"); }));
        authentification.deconnecter();
        const QString texteJeton = ChargeOperateur::premier<QString>(charge(jeton.get()));

        ConnexionClient depots;
        depots.connecter(m_serveur->adresse(), true);
        QList<qint64> numeros;
        // The second address differs from the first only in case, and the third goes to another
        // account. The recipient's list below therefore holds the first two.
        for (const auto& [niveau, courriel] : QList<std::pair<int, QString>>{{10, "destinataire@exemple.fr"},
                                                                           {40, "Destinataire@exemple.fr"},
                                                                           {10, "personne@exemple.fr"}}) {
            const auto reponse = echanger(depots, CS_ENVELOPPE, depot(niveau, courriel, texteJeton));
            QCOMPARE(reponse->getType(), int(SC_ENVELOPPE_OK));
            // Each accepted deposit returns its number, and numeros keeps them in the order sent.
            numeros << ChargeOperateur::premier<qint64>(charge(reponse.get()));
        }
        depots.deconnecter();
        // QTRY waits until the server has logged six frames: the four of the deposit connection,
        // checked next, and two from the other connection.
        QTRY_COMPARE(m_serveur->journal().size(), 2 + 4);
        QList<qint32> typesDepot;
        for (const TrameJournalisee& trame : m_serveur->journal())
            if (trame.connexion == 2)
                typesDepot << trame.type;
        // One 105 per deposit, followed by a single 110.
        QCOMPARE(typesDepot, (QList<qint32>{105, 105, 105, 110}));

        const QString adresse = m_serveur->adresse();
        // Both of this recipient's letters wait in state 70. The third letter is not listed.
        QCOMPARE(localisations(QStringLiteral("destinataire@exemple.fr"), 4712),
                 (QList<QStringList>{{QString::number(numeros[0]), adresse, "70", BureauPosteTest::texteOpaque(numeros[0])},
                                     {QString::number(numeros[1]), adresse, "70", BureauPosteTest::texteOpaque(numeros[1])}}));

        // A plain letter picked up is in state 80.
        ConnexionClient releve;
        releve.connecter(adresse, true);
        const auto simple = echanger(releve, CS_RELEVE, ChargeOperateur::ecrire([&](QDataStream& f) {
            f << numeros[0] << qint32(70) << BureauPosteTest::texteOpaque(numeros[0]);
        }));
        const auto lettre = lire(simple.get());
        QCOMPARE(lettre->getNumero(), numeros[0]);
        QCOMPARE(etats(*lettre), (QList<int>{10, 70, 80}));
        echanger(releve, CS_ENVELOPPE_OK, QByteArray(), false);
        releve.deconnecter();
        // Once confirmed, the plain letter leaves the list. QTRY retries until the server has
        // handled the confirmation.
        QTRY_COMPARE(localisations(QStringLiteral("destinataire@exemple.fr"), 4712).size(), 1);

        // A registered letter with acknowledgement is to sign (60) once picked up.
        ConnexionClient premiere;
        premiere.connecter(adresse, true);
        const auto recommande = echanger(premiere, CS_RELEVE, ChargeOperateur::ecrire([&](QDataStream& f) {
            f << numeros[1] << qint32(70) << BureauPosteTest::texteOpaque(numeros[1]);
        }));
        // The registered letter comes out in state 60 rather than 80.
        QCOMPARE(etats(*lire(recommande.get())), (QList<int>{10, 70, 60}));
        echanger(premiere, CS_ENVELOPPE_OK, QByteArray(), false);
        premiere.deconnecter();
        // Still listed, now in state 60.
        QTRY_COMPARE(localisations(QStringLiteral("destinataire@exemple.fr"), 4712),
                     (QList<QStringList>{{QString::number(numeros[1]), adresse, "60",
                                          BureauPosteTest::texteOpaque(numeros[1])}}));

        ConnexionClient accuse;
        accuse.connecter(adresse, true);
        QBuffer numero;
        // The acknowledgement signs the letter's number as decimal text, with the same test user's
        // certificate and key.
        numero.setData(QByteArray::number(numeros[1]));
        X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
        EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
        PKCS7* ar = OpenSSLFactory::signer(&numero, certificat, cle);
        X509_free(certificat);
        EVP_PKEY_free(cle);
        const auto signe = echanger(accuse, CS_AR_SIGNE, ChargeOperateur::ecrire([&](QDataStream& f) {
            // The request names the letter by number, current state 60 and opaque text, then
            // carries the signature and the token from the start.
            f << numeros[1] << qint32(60) << BureauPosteTest::texteOpaque(numeros[1]) << ar << texteJeton;
        }));
        const auto apres = lire(signe.get());
        QCOMPARE(etats(*apres), (QList<int>{10, 70, 60, 80}));
        QVERIFY(apres->getPreuve(Preuve::ORIGINE)->getPkcs7() != nullptr);
        // Listed signed until the client confirms it holds the reply.
        QCOMPARE(localisations(QStringLiteral("destinataire@exemple.fr"), 4712),
                 (QList<QStringList>{{QString::number(numeros[1]), adresse, "80",
                                      BureauPosteTest::texteOpaque(numeros[1])}}));
        echanger(accuse, CS_ENVELOPPE_OK, QByteArray(), false);
        accuse.deconnecter();
        // Once the reply is confirmed, the recipient's list is empty.
        QTRY_COMPARE(localisations(QStringLiteral("destinataire@exemple.fr"), 4712), QList<QStringList>());

        // The sender's copy carries the signed acknowledgement as proof type 3.
        const auto copie = copieExpediteur(numeros[1]);
        QVERIFY(copie);
        QCOMPARE(QList<qint64>({copie->getNature(), copie->getNumeroParent()}),
                 QList<qint64>({Enveloppe::ACCUSE_DE_RECEPTION, numeros[1]}));
        // The copy's receipt proof must match the signature that was sent, byte for byte. That is
        // why ar is freed only after this comparison.
        QCOMPARE(der(copie->getPreuve(Preuve::RECEPTION_DESTINATAIRE)->getPkcs7()), der(ar));
        PKCS7_free(ar);
    }

    // Each letter handed out carries the operator's deposit proof (type 1), as
    // the real operator adds it: a time-stamp token made when the letter was
    // numbered, over the proof of origin's stream form followed by the
    // number, signed by the sandbox's own authority. Read with OpenSSL's own
    // time-stamp functions, not the client's.
    void preuveDeDepot()
    {
        // The time read back from the token keeps whole seconds only, so the window is widened by
        // a second on each side.
        const QDateTime avant = QDateTime::currentDateTimeUtc().addSecs(-1);
        ConnexionClient depot;
        depot.connecter(m_serveur->adresse(), true);
        // Level 10 with an empty token, which depot() leaves out at this level.
        const auto reponse = echanger(depot, CS_ENVELOPPE, this->depot(10, QStringLiteral("destinataire@exemple.fr"), {}));
        depot.deconnecter();
        const qint64 numero = ChargeOperateur::premier<qint64>(charge(reponse.get()));
        const QDateTime apres = QDateTime::currentDateTimeUtc().addSecs(1);

        ConnexionClient releve;
        releve.connecter(m_serveur->adresse(), true);
        const auto remise = echanger(releve, CS_RELEVE, ChargeOperateur::ecrire([&](QDataStream& f) {
            f << numero << qint32(70) << BureauPosteTest::texteOpaque(numero);
        }));
        echanger(releve, CS_ENVELOPPE_OK, QByteArray(), false);
        releve.deconnecter();
        QCOMPARE(remise->getType(), int(SC_ENVELOPPE));
        const auto lettre = lire(remise.get());

        QList<int> types;
        for (const Preuve* preuve : *lettre->getPreuves())
            types << preuve->getType();
        // Exactly two proofs, in this order: the origin added by depot(), then the deposit proof.
        QCOMPARE(types, (QList<int>{Preuve::ORIGINE, Preuve::DEPOT}));
        QByteArray donnees;
        {
            QDataStream flux(&donnees, QIODevice::WriteOnly);
            flux << *lettre->getPreuve(Preuve::ORIGINE);
        }
        // The imprint covers the stream form of the origin proof followed by the number as text.
        // Number 42, for example, appends the two bytes '4' and '2'.
        donnees += QByteArray::number(numero);

        PKCS7* jeton = lettre->getPreuve(Preuve::DEPOT)->getPkcs7();
        // PKCS7_to_TS_TST_INFO returns a new structure. It is freed once the imprint and the time
        // have been copied out.
        TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(jeton);
        QVERIFY(info);
        const ASN1_OCTET_STRING* empreinte = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info));
        const QByteArray imprint(reinterpret_cast<const char*>(ASN1_STRING_get0_data(empreinte)),
                                 ASN1_STRING_length(empreinte));
        struct tm temps {};
        const bool tempsLu = ASN1_TIME_to_tm(TS_TST_INFO_get_time(info), &temps) == 1;
        TS_TST_INFO_free(info);
        QCOMPARE(imprint, QCryptographicHash::hash(donnees, QCryptographicHash::Sha512));
        QVERIFY(tempsLu);
        // struct tm counts years from 1900 and months from 0, hence the offsets.
        const QDateTime genere(QDate(temps.tm_year + 1900, temps.tm_mon + 1, temps.tm_mday),
                               QTime(temps.tm_hour, temps.tm_min, temps.tm_sec), Qt::UTC);
        QVERIFY2(genere >= avant && genere <= apres, qPrintable(genere.toString(Qt::ISODate)));

        // Signed by the certificate it carries, the sandbox's authority.
        STACK_OF(X509)* signataires = PKCS7_get0_signers(jeton, nullptr, 0);
        // Exactly one signer. Its common name is read into a 256-byte buffer.
        QCOMPARE(signataires ? sk_X509_num(signataires) : 0, 1);
        char nom[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(sk_X509_value(signataires, 0)), NID_commonName, nom,
                                  sizeof nom);
        sk_X509_free(signataires);
        QCOMPARE(QString::fromUtf8(nom), QStringLiteral("Horodatage du bac a sable"));
        // PKCS7_NOVERIFY checks the signature with the certificate carried in the token, without
        // verifying the certificate's chain.
        QCOMPARE(PKCS7_verify(jeton, nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY), 1);
        // The date the client shows is the token's.
        QCOMPARE(lettre->getPreuve(Preuve::DEPOT)->getDate().toUTC(), genere);
    }

    // A refused acknowledgement: the sender's copy is a refusal notice whose
    // proof type 7 is a time-stamp token over the letter's number as text.
    void refusDeBoutEnBout()
    {
        ConnexionClient authentification;
        authentification.connecter(m_serveur->adresse(), true);
        // The same token request as in courrierDeBoutEnBout, for a level-40 deposit.
        const auto jeton = echanger(authentification, CS_AUTHENTIFICATION_OTP_ABONNE,
                                    ChargeOperateur::ecrire([](QDataStream& f) { f << qint32(4711) << QStringLiteral("123456"); }));
        authentification.deconnecter();
        ConnexionClient depot;
        depot.connecter(m_serveur->adresse(), true);
        const auto reponse = echanger(depot, CS_ENVELOPPE, this->depot(40, QStringLiteral("destinataire@exemple.fr"),
                                                                        ChargeOperateur::premier<QString>(charge(jeton.get()))));
        depot.deconnecter();
        const qint64 numero = ChargeOperateur::premier<qint64>(charge(reponse.get()));

        ConnexionClient releve;
        releve.connecter(m_serveur->adresse(), true);
        echanger(releve, CS_RELEVE, ChargeOperateur::ecrire([&](QDataStream& f) {
            f << numero << qint32(70) << BureauPosteTest::texteOpaque(numero);
        }));
        echanger(releve, CS_ENVELOPPE_OK, QByteArray(), false);
        releve.deconnecter();
        // Picked up and confirmed, the letter waits in state 60 for an answer to its
        // acknowledgement.
        QTRY_COMPARE(m_bac.bureau->lettre(numero)->etat, 60);

        ConnexionClient refus;
        refus.connecter(m_serveur->adresse(), true);
        const auto refuse = echanger(refus, CS_AR_REFUSE, ChargeOperateur::ecrire([&](QDataStream& f) {
            // The refusal names the letter by number, state 60 and opaque text only, with no
            // signature or token.
            f << numero << qint32(60) << BureauPosteTest::texteOpaque(numero);
        }));
        refus.deconnecter();
        QCOMPARE(refuse->getType(), int(SC_AR_REFUSE_OK));

        const auto copie = copieExpediteur(numero);
        QVERIFY(copie);
        QCOMPARE(QList<qint64>({copie->getNature(), copie->getNumeroParent()}),
                 QList<qint64>({Enveloppe::AVIS_DE_REFUS, numero}));
        // The refusal proof's imprint must be the SHA-512 of the number's decimal text.
        QCOMPARE(OpenSSLFactory::extraireEmpreinteDonnees(copie->getPreuve(Preuve::REFUS_AR)->getPkcs7()),
                 QCryptographicHash::hash(QByteArray::number(numero), QCryptographicHash::Sha512));
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestBacASable)
#include "tst_BacASable.moc"
