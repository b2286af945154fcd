// Enveloppe: signing data, sealing records, states, proofs, credits, checks,
// file name, extraction and dumps.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "EnveloppeDoree.h"
#include "FluxTest.h"
#include "PreuvesTest.h"

#include "model/Destinataire.h"
#include "model/Document.h"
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
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

using namespace EnveloppeDoree;
using FluxTest::ecrire;
using FluxTest::lireEnErreur;

namespace
{
// message then cible of the golden envelope's successful notification.
const QByteArray DONNEES_NOTIFICATION = QByteArray::fromHex(
    "0000002a0056006f007500730020006100760065007a00200075006e00200063"  // message "Vous avez un courrier"
    "006f0075007200720069006500720000002e006d0061007200690065002e0064"  // cible "marie.durand@exemple.fr"
    "007500720061006e00640040006500780065006d0070006c0065002e00660072");

// Takes ownership of a heap QBuffer, such as the one getDonneesASigner returns, copies out its
// bytes and deletes it on return. A buffer owned elsewhere must not be passed here.
QByteArray contenu(QBuffer* buffer)
{
    std::unique_ptr<QBuffer> possede(buffer);
    return possede->data();
}

// A proof's stream form built from its layout, not by the proof's writer: the
// type (qint32), the date (QDateTime, stream version 12), then the PKCS#7 as a
// qint32 byte count and its PEM text as OpenSSL writes it.
QByteArray fluxDePreuve(const Preuve& preuve)
{
    // A memory BIO collects the PEM text that OpenSSL writes.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS7(bio, preuve.getPkcs7());
    char* texte = nullptr;
    // BIO_get_mem_data points into the BIO's own storage, so the text is copied into a QByteArray
    // before BIO_free releases it.
    const long taille = BIO_get_mem_data(bio, &texte);
    const QByteArray pem(texte, int(taille));
    BIO_free(bio);
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    // Version 12 is the one the envelope's stream operators force, so these bytes can be compared
    // with the bytes they produce.
    flux.setVersion(12);
    flux << qint32(preuve.getType()) << preuve.getDate() << qint32(pem.size());
    // The raw PEM bytes follow the explicit qint32 count; streaming the QByteArray with << would
    // add a length field of its own.
    flux.writeRawData(pem.constData(), int(pem.size()));
    return octets;
}

// An envelope whose states are the given types; the types listed in `fermes`
// are closed.
void ajouterEtats(Enveloppe& enveloppe, const QList<int>& types, const QList<int>& fermes)
{
    // Each type becomes a new Etat appended to the envelope's own list, in the order given.
    for (int type : types) {
        Etat* etat = new Etat(type);
        // terminer(true) closes the state as successful, so it is no longer in progress.
        if (fermes.contains(type))
            etat->terminer(true);
        enveloppe.getEtats()->append(etat);
    }
}
} // namespace

// Covers the envelope's operations other than its stream form. Most tests start from a golden
// envelope returned by doree() and compare results with values built independently, such as proof
// bytes from fluxDePreuve.
class TestEnveloppeOperations : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // A member, so it outlives the envelopes doree() reads from it for the whole test.
    QBuffer m_entree;

    // The golden envelope, read from m_entree; a failed read fails the test
    // through the exception.
    std::unique_ptr<Enveloppe> doree(int nature = 0)
    {
        auto enveloppe = std::make_unique<Enveloppe>();
        // Closed first, so the device starts closed on every call, including a second doree()
        // within one test.
        m_entree.close();
        if (auto e = lireEnErreur(m_entree, image(nature), *enveloppe))
            throw e.release();
        return enveloppe;
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // ---- Credits, dates, service levels ----------------------------------

    void credits_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<int>("nature");
        QTest::addColumn<int>("retour");
        QTest::addColumn<int>("credits");
        // For nature 0 the return level is ignored and the cost is the level's own: 1, 2, 4, 3 and
        // 5, with an unknown level costing 5. For nature 10 the return is added: recommande with
        // an AR return is 4 + 5 = 9, prioritaire with a simple return is 2 + 1 = 3, and AR with no
        // return (-1) is 5 + 1 = 6. For nature 11 only the outbound level counts: -1 costs 5 like
        // an unknown level, and confirme costs 3.
        QTest::newRow("simple") << 10 << 0 << 10 << 1;
        QTest::newRow("prioritaire") << 20 << 0 << 10 << 2;
        QTest::newRow("recommande") << 30 << 0 << 10 << 4;
        QTest::newRow("confirme") << 35 << 0 << 10 << 3;
        QTest::newRow("recommande AR") << 40 << 0 << 10 << 5;
        QTest::newRow("niveau inconnu") << 99 << 0 << 10 << 5;
        QTest::newRow("aucun, lettre T retour") << -1 << 11 << 40 << 5;
        QTest::newRow("recommande, aller retour AR") << 30 << 10 << 40 << 9;
        QTest::newRow("AR, aller retour aucun") << 40 << 10 << -1 << 6;
        QTest::newRow("prioritaire, aller retour simple") << 20 << 10 << 10 << 3;
        QTest::newRow("confirme, retour compte pas") << 35 << 11 << 40 << 3;
    }

    void credits()
    {
        QFETCH(int, niveau);
        QFETCH(int, nature);
        QFETCH(int, retour);
        QFETCH(int, credits);
        Enveloppe enveloppe;
        enveloppe.setNiveauService(niveau);
        enveloppe.setNature(nature);
        enveloppe.setNiveauServiceRetour(retour);
        QCOMPARE(enveloppe.getNombreCredits(), credits);
    }

    void dateValidite_data()
    {
        // "Today" is fixed: 28 February of a leap year.
        QTest::addColumn<QDateTime>("limite");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // The earliest allowed day is tomorrow, 29/02, and the latest is today plus 182 days,
        // 28/08. Bounds are whole days: midnight tomorrow passes, while midnight of day 183
        // already fails.
        const QDate aujourdhui(2024, 2, 28);
        QTest::newRow("demain") << QDateTime(aujourdhui.addDays(1), QTime(0, 0)) << 0 << "";
        QTest::newRow("+182 jours") << QDateTime(aujourdhui.addDays(182), QTime(12, 0)) << 0 << "";
        QTest::newRow("aujourd'hui") << QDateTime(aujourdhui, QTime(12, 0)) << 1001
                                     << "(tdateValidite) 28/02/2024 < (min) 29/02/2024";
        QTest::newRow("hier") << QDateTime(aujourdhui.addDays(-1), QTime(12, 0)) << 1001
                              << "(tdateValidite) 27/02/2024 < (min) 29/02/2024";
        QTest::newRow("+183 jours") << QDateTime(aujourdhui.addDays(183), QTime(0, 0)) << 1001
                                    << "(tDateValidite) 29/08/2024 > (max) 28/08/2024";
        // A null date and 30 February, which QDate cannot hold so the QDateTime is invalid, give
        // code 1000 instead of the range code 1001.
        QTest::newRow("nulle") << QDateTime() << 1000 << "date nulle ou format invalide";
        QTest::newRow("invalide") << QDateTime(QDate(2024, 2, 30), QTime(12, 0)) << 1000
                                  << "date nulle ou format invalide";
    }

    void dateValidite()
    {
        QFETCH(QDateTime, limite);
        QFETCH(int, code);
        QFETCH(QString, message);
        Enveloppe enveloppe;
        enveloppe.setDateLimite(limite);
        auto e = capturerException([&] { enveloppe.verifierTDateValidite(QDate(2024, 2, 28)); });
        if (code == 0) {
            QVERIFY(!e);
            return;
        }
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        // The parameters are the method name, then the message. The two range messages spell the
        // tag in different case, and the rows match that exactly.
        QCOMPARE(*e->getParametres(), (QStringList{QStringLiteral("Enveloppe::verifierTDateValidite"), message}));
    }

    void dateValiditeDuJour()
    {
        // Far from both bounds, so the day it runs cannot matter.
        Enveloppe enveloppe;
        // Without an argument, verifierTDateValidite uses the current date; 90 days ahead lies
        // inside the 1 to 182 day range, and 30 days back falls below it.
        enveloppe.setDateLimite(QDateTime(QDate::currentDate().addDays(90), QTime(12, 0)));
        enveloppe.verifierTDateValidite();
        enveloppe.setDateLimite(QDateTime(QDate::currentDate().addDays(-30), QTime(12, 0)));
        auto e = capturerException([&] { enveloppe.verifierTDateValidite(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 1001);
    }

    void niveauServiceFromString_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("niveau");
        // Matching ignores case and surrounding blanks and drops every hyphen, so "-S-I-M-P-L-E-"
        // gives 10 and "Recommande-AR" gives 40. An inner blank, an accented letter or an empty
        // text gives -1.
        QTest::newRow("Recommande-AR entoure de blancs") << " Recommande-AR " << 40;
        QTest::newRow("recommande") << "recommande" << 30;
        QTest::newRow("CONFIRME") << "CONFIRME" << 35;
        QTest::newRow("Simple") << "Simple" << 10;
        QTest::newRow("prioritaire") << "prioritaire" << 20;
        QTest::newRow("tirets partout") << "-S-I-M-P-L-E-" << 10;
        QTest::newRow("accent") << "recommandé" << -1;
        QTest::newRow("blanc interieur") << "RECOMMANDE AR" << -1;
        QTest::newRow("vide") << "" << -1;
    }

    void niveauServiceFromString()
    {
        QFETCH(QString, texte);
        QFETCH(int, niveau);
        QCOMPARE(Enveloppe::niveauServiceFromString(texte), niveau);
    }

    // ---- States and file name -------------------------------------------------

    void etatCourantEtSuivant()
    {
        Enveloppe enveloppe;
        // State 10 is closed; 20 and 30 stay open.
        ajouterEtats(enveloppe, {10, 20, 30}, {10});
        Etat* trente = enveloppe.getEtats()->at(2);
        // The current state is the last one still open, here 30; nomFichier below shows a closed
        // last state being skipped in favour of an earlier open one.
        QCOMPARE(enveloppe.getEtatCourant(), trente);

        // ajouterEtat closes the current state with the given success flag and then appends the
        // new type as the open current state. Its start is no earlier than the old state's end.
        enveloppe.ajouterEtat(40, true);
        QCOMPARE(enveloppe.getEtats()->size(), 4);
        QVERIFY(!trente->estEnCours());
        QVERIFY(trente->getReussi());
        QCOMPARE(enveloppe.getEtatCourant()->getType(), 40);
        QVERIFY(enveloppe.getEtatCourant()->getDebut() <= trente->getFin());
        // The open state 20 is left as it was.
        QVERIFY(enveloppe.getEtats()->at(1)->estEnCours());
    }

    void tousLesEtatsFermes()
    {
        Enveloppe enveloppe;
        enveloppe.setNumero(42);
        ajouterEtats(enveloppe, {10, 20}, {10, 20});
        // With no open state, the current-state lookup throws code 101 naming the number, and
        // ajouterEtat fails before appending anything.
        const QStringList attendu{QStringLiteral("Pas d'etat courant trouve pour cette enveloppe No: 42")};
        auto e = capturerException([&] { enveloppe.ajouterEtat(30, true); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(*e->getParametres(), attendu);
        QCOMPARE(enveloppe.getEtats()->size(), 2);

        // getNomFichier also needs the current state, so it fails with the same message.
        auto nom = capturerException([&] { enveloppe.getNomFichier(); });
        QVERIFY(nom);
        QCOMPARE(*nom->getParametres(), attendu);

        Enveloppe sansNumero;
        auto sansEtat = capturerException([&] { sansNumero.getEtatCourant(); });
        QVERIFY(sansEtat);
        // A default envelope's number -1 appears as the unsigned 64-bit value
        // 18446744073709551615.
        QCOMPARE(
            *sansEtat->getParametres(),
            QStringList{QStringLiteral("Pas d'etat courant trouve pour cette enveloppe No: 18446744073709551615")});
    }

    void nomFichier_data()
    {
        QTest::addColumn<QByteArray>("reglage");
        QTest::addColumn<QString>("nom");
        // The name is the current state's type (60, because 70 is closed), then 3, then the
        // number. The extension from [Extensions]/Enveloppe is added only when the configuration
        // sets one.
        QTest::newRow("extension") << QByteArray("[Extensions]\nEnveloppe=.ext\n") << "60.3.123456.ext";
        QTest::newRow("sans reglage") << QByteArray() << "60.3.123456";
    }

    void nomFichier()
    {
        QFETCH(QByteArray, reglage);
        QFETCH(QString, nom);
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"), reglage);
        // Reloading makes the file just written take effect before the name is built.
        m_dossier->rechargerConfiguration();
        Enveloppe enveloppe;
        enveloppe.setNumero(123456);
        ajouterEtats(enveloppe, {10, 60, 70}, {10, 70});
        QCOMPARE(enveloppe.getNomFichier(), nom);
    }

    // ---- Signing data without proofs --------------------------------------------

    void donneesASignerSansPreuve_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("octets");
        // Type 0 gives the file names joined by CRLF in the string's stream form, while types 5
        // and 7 give plain ASCII bytes with no length field.
        QTest::newRow("0 origine: les noms") << 0 << EnveloppeDoree::texte(QStringLiteral("lettre.pdf\r\nannexe.txt"));
        QTest::newRow("2 notification reussie") << 2 << DONNEES_NOTIFICATION;
        QTest::newRow("5 soumission: numero MSN") << 5 << QByteArray("MSN-0042");
        QTest::newRow("7 refus: numero") << 7 << QByteArray("123456");
    }

    void donneesASignerSansPreuve()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, octets);
        auto enveloppe = doree();
        std::unique_ptr<QBuffer> donnees(enveloppe->getDonneesASigner(type));
        // The returned buffer holds the data but is not open; a caller that reads it must open it
        // first.
        QVERIFY(!donnees->isOpen());
        QCOMPARE(donnees->data().toHex(), octets.toHex());
    }

    void receptionServeurHorsRecommande()
    {
        Enveloppe enveloppe;
        enveloppe.setNiveauService(Enveloppe::CONFIRME);
        enveloppe.setNumero(42);
        // Below the recommended levels, the server-reception data is just the number in ASCII.
        QCOMPARE(contenu(enveloppe.getDonneesASigner(Preuve::RECEPTION_SERVEUR)), QByteArray("42"));
    }

    void donneesASignerRefusees_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("parametres");
        // Every refusal uses code 101. The second parameter is the type number, or the name of the
        // missing proof when a required proof is absent.
        QTest::newRow("3") << 30 << 3
                           << QStringList{"Enveloppe::getDonneesASigner - impossible d'ajouter une pord", "3"};
        QTest::newRow("6") << 30 << 6 << QStringList{"Enveloppe::getDonneesASigner - Type Preuve inconnu = ", "6"};
        QTest::newRow("12") << 30 << 12 << QStringList{"Enveloppe::getDonneesASigner - Type Preuve inconnu = ", "12"};
        QTest::newRow("-1") << 30 << -1 << QStringList{"Enveloppe::getDonneesASigner - Type Preuve inconnu = ", "-1"};
        QTest::newRow("2 sans notification reussie")
            << 30 << 2 << QStringList{"Enveloppe::getDonneesASigner - donnees a NULL", "2"};
        // Type 4 requires the recipient's AR signature proof, type 3, at both the recommande and
        // AR levels.
        QTest::newRow("4 recommande sans preuve 3") << 30 << 4
                                                    << QStringList{"Enveloppe::getPreuve - Preuve introuvable ",
                                                                   "Preuve de signature de l'AR par le destinataire"};
        QTest::newRow("4 AR sans preuve 3") << 40 << 4
                                            << QStringList{"Enveloppe::getPreuve - Preuve introuvable ",
                                                           "Preuve de signature de l'AR par le destinataire"};
        QTest::newRow("1 sans preuve d'origine")
            << 30 << 1 << QStringList{"Enveloppe::getPreuve - Preuve introuvable ", "Preuve d'origine"};
        QTest::newRow("8 sans preuve de depot")
            << 30 << 8 << QStringList{"Enveloppe::getPreuve - Preuve introuvable ", "Preuve de depot"};
    }

    void donneesASignerRefusees()
    {
        QFETCH(int, niveau);
        QFETCH(int, type);
        QFETCH(QStringList, parametres);
        Enveloppe enveloppe;
        enveloppe.setNiveauService(niveau);
        // delete frees the buffer if one were returned, so a row that unexpectedly succeeds leaks
        // nothing.
        auto e = capturerException([&] { delete enveloppe.getDonneesASigner(type); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(*e->getParametres(), parametres);
    }

    void origineDUnDocumentDetache()
    {
        auto enveloppe = doree();
        // A detached document: the byte 1, then empty metadata.
        QDataStream detache(QByteArray::fromHex("01"
                                                "ffffffffffffffff"                    // auteur, version
                                                "00000000ffffffffff00000000ffffffffff" // the two dates
                                                "ffffffffffffffffffffffffffffffff")); // langue to titre
        detache.setVersion(QDataStream::Qt_4_6);
        detache >> *enveloppe->getDocument();
        QVERIFY(enveloppe->getDocument()->estDetache());
        // Once the document is detached, origin data cannot be built, and the error comes from
        // Document::toBuffer rather than from the envelope.
        auto e = capturerException([&] { delete enveloppe->getDonneesASigner(Preuve::ORIGINE); });
        QVERIFY(e);
        QCOMPARE(*e->getParametres(),
                 QStringList{QStringLiteral("Document::toBuffer : appel sur un document détaché")});
    }

    // ---- Proofs -------------------------------------------------------------------

    void depotSigneLaPreuveDOrigine()
    {
        auto enveloppe = doree();
        std::unique_ptr<QBuffer> origine(enveloppe->getDonneesASigner(Preuve::ORIGINE));
        enveloppe->ajouterPreuve(Preuve::ORIGINE, PreuvesTest::signer(origine->data()));
        // The origin proof carries the SHA-512 digest of the origin data, not the data itself.
        QCOMPARE(OpenSSLFactory::extrairePKCS7Data(enveloppe->getPreuve(Preuve::ORIGINE)->getPkcs7()),
                 QCryptographicHash::hash(origine->data(), QCryptographicHash::Sha512));

        // The deposit data is the origin proof's stream form followed by the number in ASCII,
        // checked against fluxDePreuve rather than the proof's own writer.
        const QByteArray depot = contenu(enveloppe->getDonneesASigner(Preuve::DEPOT));
        const QByteArray preuve = fluxDePreuve(*enveloppe->getPreuve(Preuve::ORIGINE));
        QCOMPARE(depot.toHex(), (preuve + "123456").toHex());
        // The proof's stream form starts with its type, then its date.
        QCOMPARE(depot.left(4).toHex(), QByteArray("00000000"));
    }

    void receptionServeurRecommande_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("recommande") << 30;
        QTest::newRow("recommande AR") << 40;
    }

    void receptionServeurRecommande()
    {
        QFETCH(int, niveau);
        auto enveloppe = doree();
        // At levels 30 and 40 the server-reception data becomes the stream form of the
        // recipient-reception proof instead of the number.
        enveloppe->setNiveauService(niveau);
        enveloppe->ajouterPreuve(Preuve::RECEPTION_DESTINATAIRE, PreuvesTest::signer("accuse"));
        QCOMPARE(contenu(enveloppe->getDonneesASigner(Preuve::RECEPTION_SERVEUR)).toHex(),
                 fluxDePreuve(*enveloppe->getPreuve(Preuve::RECEPTION_DESTINATAIRE)).toHex());
    }

    void donneesAConserver_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("cle");
        QTest::addColumn<int>("preuveSuivante");
        QTest::addColumn<QString>("suite");
        // Each sealing type writes its own key. Types 9 and 10 also need a second proof, types 4
        // and 7, whose time line and PEM are appended; 8 and 11 stop after the deposit block. The
        // refusal line keeps a blank before its CRLF, unlike the reception line.
        QTest::newRow("8") << 8 << "CACHET_DEPOT" << -1 << "";
        QTest::newRow("9") << 9 << "CACHET_RECEPTION_SERVEUR" << 4
                           << "DateHeureReception: %1\r\nHorodatageReception:\r\n";
        QTest::newRow("10") << 10 << "CACHET_REFUS_AR" << 7 << "DateHeureRefus: %1 \r\nHorodatageRefus:\r\n";
        QTest::newRow("11") << 11 << "CACHET_NON_RELEVE" << -1 << "";
    }

    void donneesAConserver()
    {
        QFETCH(int, type);
        QFETCH(QString, cle);
        QFETCH(int, preuveSuivante);
        QFETCH(QString, suite);
        auto enveloppe = doree();
        enveloppe->ajouterPreuve(Preuve::DEPOT, PreuvesTest::jeton());
        PKCS7* depot = enveloppe->getPreuve(Preuve::DEPOT)->getPkcs7();
        // Times in the record are the proof's UTC time in ISO form, ending in Z.
        const QString heureDepot = OpenSSLFactory::extraireTempsUTC(depot).toString(Qt::ISODate);
        QVERIFY(heureDepot.endsWith(QLatin1Char('Z')));
        // Sender and recipient are written as their fields joined by "; ", with empty fields kept,
        // so each field stays at a fixed position.
        QString attendu = QStringLiteral("Type: ") + cle + QStringLiteral("\r\n") +
                          QStringLiteral("Expediteur: Martin; Paul; Dupont SA; paul.martin@exemple.fr; ; ; "
                                         "1 rue de la Paix; ; 75002; Paris\r\n") +
                          QStringLiteral("Destinataire: Durand; Marie; ; marie.durand@exemple.fr; ; ; "
                                         "3 place Bellecour; ; 69002; Lyon\r\n") +
                          QStringLiteral("IdEnveloppe: 123456\r\n") + QStringLiteral("DateHeureDepot: ") + heureDepot +
                          QStringLiteral("\r\nHorodatageDepot:\r\n") +
                          QString::fromLatin1(OpenSSLFactory::PKCS7ToByteArray(depot));
        if (preuveSuivante >= 0) {
            // The second proof's time and PEM are read back the same way as the deposit proof's.
            enveloppe->ajouterPreuve(preuveSuivante, PreuvesTest::jeton(QStringLiteral("jeton-sans-fraction")));
            PKCS7* suivante = enveloppe->getPreuve(preuveSuivante)->getPkcs7();
            attendu += suite.arg(OpenSSLFactory::extraireTempsUTC(suivante).toString(Qt::ISODate)) +
                       QString::fromLatin1(OpenSSLFactory::PKCS7ToByteArray(suivante));
        }
        QCOMPARE(enveloppe->getDonneesAConserver(type), attendu);
        // The record ends with the PEM footer of the last proof, with nothing appended after it.
        QVERIFY(attendu.endsWith(QStringLiteral("-----END PKCS7-----\n")));
        // The same record, as UTF-8 bytes, is what the sealing proof signs.
        QCOMPARE(contenu(enveloppe->getDonneesASigner(type)), attendu.toUtf8());
    }

    void donneesAConserverRefusees()
    {
        auto enveloppe = doree();
        // A missing deposit proof is reported before an unknown type.
        auto sansDepot = capturerException([&] { enveloppe->getDonneesAConserver(7); });
        QVERIFY(sansDepot);
        QCOMPARE(sansDepot->getParametres()->at(0), QStringLiteral("Enveloppe::getPreuve - Preuve introuvable "));

        enveloppe->ajouterPreuve(Preuve::DEPOT, PreuvesTest::jeton());
        // With the deposit proof present, type 7 now fails as an unknown type, code 101.
        auto e = capturerException([&] { enveloppe->getDonneesAConserver(7); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(*e->getParametres(),
                 (QStringList{QStringLiteral("Enveloppe::getDonneesAConserver - Type Preuve inconnu = "),
                              QStringLiteral("7")}));
        // Type 10 requires the refusal proof, type 7, which is missing here.
        auto refus = capturerException([&] { enveloppe->getDonneesAConserver(10); });
        QVERIFY(refus);
        QCOMPARE(refus->getParametres()->at(1), QStringLiteral("Preuve de refus"));
    }

    void preuvesParType()
    {
        Enveloppe enveloppe;
        // Types 0, 7, 1, 7 in that order; getPreuve returns the first proof of the type, the one
        // at index 1.
        for (int type : {0, 7, 1, 7})
            enveloppe.ajouterPreuve(type, PreuvesTest::jeton());
        QCOMPARE(enveloppe.getPreuve(7), enveloppe.getPreuves()->at(1));

        // Removes every proof of the type, both 7s, and writes a trace line naming the proof.
        enveloppe.supprimerPreuve(7);
        QList<int> restants;
        for (const Preuve* preuve : *enveloppe.getPreuves())
            restants << preuve->getType();
        QCOMPARE(restants, (QList<int>{0, 1}));
        QVERIFY(m_dossier->lireTraces().contains(" Enveloppe::supprimerPreuve - Preuve de refus"));

        // An unknown type fails inside Preuve::typeToString before anything is removed, so both
        // proofs remain.
        auto inconnu = capturerException([&] { enveloppe.supprimerPreuve(12); });
        QVERIFY(inconnu);
        QCOMPARE(inconnu->getParametres()->at(0), QStringLiteral("Preuve::typeToString - type de preuve inconnu "));
        QCOMPARE(enveloppe.getPreuves()->size(), 2);
        auto introuvable = capturerException([&] { enveloppe.getPreuve(12); });
        QVERIFY(introuvable);
        QCOMPARE(introuvable->getParametres()->at(1), QStringLiteral("12"));
    }

    void preuvesDansLeFlux()
    {
        auto enveloppe = doree();
        enveloppe->ajouterPreuve(Preuve::DEPOT, PreuvesTest::jeton());
        enveloppe->ajouterPreuve(Preuve::RECEPTION_DESTINATAIRE, PreuvesTest::signer("accuse"));
        // Proofs travel with the envelope in their order, and reading them back then writing again
        // gives identical bytes.
        const QByteArray octets = ecrire(*enveloppe);
        QBuffer entree;
        Enveloppe lue;
        QVERIFY(!lireEnErreur(entree, octets, lue));
        QCOMPARE(lue.getPreuves()->size(), 2);
        QCOMPARE(lue.getPreuves()->at(1)->getType(), int(Preuve::RECEPTION_DESTINATAIRE));
        QCOMPARE(OpenSSLFactory::PKCS7ToByteArray(lue.getPreuve(Preuve::DEPOT)->getPkcs7()),
                 OpenSSLFactory::PKCS7ToByteArray(enveloppe->getPreuve(Preuve::DEPOT)->getPkcs7()));
        QCOMPARE(ecrire(lue).toHex(), octets.toHex());
    }

    // ---- Extraction ---------------------------------------------------------------

    void extraction()
    {
        const QString cheminEnveloppe = m_dossier->fichier(QStringLiteral("80.3.123456.qvdoc"));
        // The store file holds image(0), and a file named lettre.pdf already sits in the target
        // folder, so the extracted courier clashes with it.
        m_dossier->ecrireFichier(QStringLiteral("80.3.123456.qvdoc"), image(0));
        QVERIFY(QDir(m_dossier->chemin()).mkpath(QStringLiteral("extraits")));
        const QDir dossier(m_dossier->fichier(QStringLiteral("extraits")));
        m_dossier->ecrireFichier(QStringLiteral("extraits/lettre.pdf"), "deja la");

        QFile stockage(cheminEnveloppe);
        QVERIFY(stockage.open(QIODevice::ReadOnly));
        QDataStream flux(&stockage);
        Enveloppe recue;
        flux >> recue;
        // Only the closed QFile is passed on; its path must exist, as
        // extractionSansFichierEnveloppe shows.
        stockage.close();

        recue.extraireCourrierEtPiecesJointes(stockage, dossier);
        // The clash is resolved by prefixing 0 to the new name and leaving the existing lettre.pdf
        // in place; the document then names the extracted courier 0lettre.pdf.
        QCOMPARE(
            dossier.entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("0lettre.pdf"), QStringLiteral("annexe.txt"), QStringLiteral("lettre.pdf")}));
        QCOMPARE(recue.getDocument()->getCourrier()->getNom(), QStringLiteral("0lettre.pdf"));
        QFile lettre(dossier.filePath(QStringLiteral("0lettre.pdf")));
        QVERIFY(lettre.open(QIODevice::ReadOnly));
        QCOMPARE(lettre.readAll(), QByteArray("0123456789"));
        // The trace log records the source path and, for each extracted file, its absolute path
        // followed by " (".
        const QByteArray traces = m_dossier->lireTraces();
        QVERIFY(traces.contains(("Extraction enveloppe source: " + cheminEnveloppe).toUtf8()));
        QVERIFY(traces.contains(
            ("Fichier extrait : " + dossier.absoluteFilePath(QStringLiteral("annexe.txt")) + " (").toUtf8()));
    }

    void extractionSansFichierEnveloppe()
    {
        auto enveloppe = doree();
        const QFile absent(m_dossier->fichier(QStringLiteral("absent.qvdoc")));
        auto e =
            capturerException([&] { enveloppe->extraireCourrierEtPiecesJointes(absent, QDir(m_dossier->chemin())); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
        QCOMPARE(*e->getParametres(),
                 (QStringList{m_dossier->fichier(QStringLiteral("absent.qvdoc")),
                              QStringLiteral("Enveloppe::extraireCourrierEtPiecesJointes - fichier enveloppe source "
                                             "n'existe pas (") +
                                  enveloppe->getNomFichier() + QStringLiteral(")")}));
        // The golden envelope's file name begins with 20.2.123456.
        QVERIFY(enveloppe->getNomFichier().startsWith(QStringLiteral("20.2.123456")));
    }

    // Deliberate: a received file name that climbs out of the folder is cut to
    // its file name, so extraction never writes outside the chosen folder.
    void nomHostileDansUneEnveloppeRecue()
    {
        Profil expediteur;
        Fichier hostile(QStringLiteral("../../../x/evil.txt"), "malveillant");
        // The courier's name carries parent-directory steps, and the stored file sits two folders
        // deep under the data folder.
        Enveloppe envoyee(Enveloppe::SIMPLE, Enveloppe::LETTRE, &expediteur, Destinataire(), hostile, {}, MetaDonnees(),
                          0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        m_dossier->ecrireFichier(QStringLiteral("a/b/recue.qvdoc"), ecrire(envoyee));
        QVERIFY(QDir(m_dossier->chemin()).mkpath(QStringLiteral("a/b/cible")));
        const QDir cible(m_dossier->fichier(QStringLiteral("a/b/cible")));

        QFile stockage(m_dossier->fichier(QStringLiteral("a/b/recue.qvdoc")));
        QVERIFY(stockage.open(QIODevice::ReadOnly));
        QDataStream flux(&stockage);
        Enveloppe recue;
        flux >> recue;
        recue.extraireCourrierEtPiecesJointes(stockage, cible);

        // Only the bare name evil.txt is written, inside the target, and neither x/evil.txt nor
        // a/x/evil.txt exists under the data folder.
        QCOMPARE(cible.entryList(QDir::Files), QStringList{QStringLiteral("evil.txt")});
        QVERIFY(!QFile::exists(m_dossier->fichier(QStringLiteral("x/evil.txt"))));
        QVERIFY(!QFile::exists(m_dossier->fichier(QStringLiteral("a/x/evil.txt"))));
    }

    // ---- Dump -------------------------------------------------------------------

    void texte()
    {
        auto enveloppe = doree();
        const QString texte = enveloppe->toString();
        // The dump opens with the number, nature and level, then has one section per part, each
        // under a dashed title. It ends with the proof list, which reads " - aucune preuve - "
        // when empty.
        QVERIFY(texte.startsWith(QStringLiteral("\r\nEnveloppe num 123456\r\nNature : LETTRE\r\n"
                                                "Niveau de service : envoi recommande\r\n"
                                                "\r\n--------- Emetteur ---------\r\n")));
        QVERIFY(texte.contains(QStringLiteral("\r\n--------- Etats ---------\r\ntype d'etat: A_ENVOYER")));
        QVERIFY(texte.contains(QStringLiteral("\r\n--------- Destinataire original ---------\r\n")));
        QVERIFY(texte.contains(QStringLiteral("\r\n--------- Autorisations ---------\r\nDEPASSEMENT : 0\n")));
        QVERIFY(
            texte.contains(QStringLiteral("Délai papier en jours: 15\r\n\r\n--------- Infos papier ---------\r\n")));
        QVERIFY(texte.endsWith(QStringLiteral("Numéro MSN : MSN-0042\r\n--------- Preuves ---------\r\n"
                                              " - aucune preuve - \r\n")));

        // A parent number adds "(issu de l'enveloppe num 99)" to the nature line.
        enveloppe->setNumeroParent(99);
        QVERIFY(enveloppe->toString().contains(QStringLiteral("Nature : LETTRE (issu de l'enveloppe num 99)\r\n")));
        // With number -1 the "Enveloppe num" line is left out entirely, so the dump starts at the
        // nature line.
        enveloppe->setNumero(-1);
        QVERIFY(enveloppe->toString().startsWith(QStringLiteral("\r\nNature : LETTRE (issu")));

        // One proof replaces the empty marker with a count line followed by the proof's type name.
        enveloppe->ajouterPreuve(Preuve::DEPOT, PreuvesTest::jeton());
        QVERIFY(enveloppe->toString().contains(
            QStringLiteral("--------- Preuves ---------\r\n1 preuve(s):\r\nType de preuve:\tPreuve de depot\n")));
    }
};

QTEST_GUILESS_MAIN(TestEnveloppeOperations)
#include "tst_EnveloppeOperations.moc"
