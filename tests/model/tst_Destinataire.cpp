/*
 * Tests the recipient record: its stream image at version 12 as a profile, a notification count
 * and that many notification records, and what a read keeps when it fails. It also tests deep
 * copying, the checks on required fields and contact details, and the clean-up done by
 * `normaliser` on the forwarding address, the title prefix and the phone numbers. Images are built
 * by joining the profile bytes, a count from `compte` and notification records, so each case
 * changes one part. A fresh `DossierDonneesTest` per test gives the trace file that the error
 * cases read back.
 */
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/Destinataire.h"
#include "model/Notification.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace {

// The profile part written by a default-built recipient; every image in these tests starts with it
// and adds the notification count after it.
const QByteArray PROFIL_NEUF = QByteArray::fromHex(
    "ffffffff 00000001"
    "ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff"
    "ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff"
    "00000000 00 ffffffff ffffffff 00000000 ffffffff ff ffffffff 00000000");

// indice 1, EMAIL, source MOTEUR, REUSSIE, message "M", cible "a@b.fr".
const QByteArray NOTIFICATION_REUSSIE = QByteArray::fromHex(
    "00000001 00000001 00000002 00000003"
    "00258ad7 030796c8 ff 00000000 ffffffff ff"
    "00000002 004d 0000000c 0061 0040 0062 002e 0066 0072"
    "00000004 006e 0061"
    "00000000 ffffffff ff"
    "00000000 00000000 00000001");

// indice 2, SMS, source KARV, ECHEC, comment "x".
const QByteArray NOTIFICATION_ECHEC = QByteArray::fromHex(
    "00000002 00000002 00000000 00000004"
    "00000000 ffffffff ff 00000000 ffffffff ff"
    "ffffffff ffffffff"
    "00000004 006e 0061"
    "00000000 ffffffff ff"
    "00000001 00000002 0078 00000000 00000002");

// Writes a count as QDataStream's default big-endian qint32. Negative values and values that
// disagree with the records that follow are written just as easily.
QByteArray compte(qint32 n)
{
    QByteArray octets;
    QDataStream(&octets, QIODevice::WriteOnly) << n;
    return octets;
}

} // namespace

using FluxTest::ecrire;
using FluxTest::lire;
using FluxTest::lireEnErreur;
using FluxTest::parametresLecture;

// Each test gets a fresh data folder from `init` and drops it in `cleanup`, so traces from one
// test never show up in another.
class TestDestinataire : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // A new recipient writes the empty profile followed by a notification count of zero.
    void imageNeuve()
    {
        Destinataire d;
        QCOMPARE(ecrire(d).toHex(' '), (PROFIL_NEUF + compte(0)).toHex(' '));
    }

    // The final write must give back the exact input image, which shows both notifications survive
    // the read in order with all their fields.
    void imageAvecNotifications()
    {
        const QByteArray image = PROFIL_NEUF + compte(2) + NOTIFICATION_REUSSIE + NOTIFICATION_ECHEC;
        Destinataire d;
        // Notifications held before the read are replaced.
        lire(PROFIL_NEUF + compte(1) + NOTIFICATION_ECHEC, d);
        QCOMPARE(d.getNombreNotifications(), 1);

        lire(image, d);
        QCOMPARE(d.getNombreNotifications(), 2);
        QCOMPARE(d.getNotifications(Notification::REUSSIE).size(), 1);
        QCOMPARE(d.getNotifications(Notification::REUSSIE).first()->getIndice(), 1);
        QCOMPARE(d.getNotifications(Notification::ECHEC).first()->getCommentaires(), QStringList{"x"});
        QCOMPARE(ecrire(d).toHex(' '), image.toHex(' '));
    }

    // Even after the caller sets Qt_6_4, writing a recipient leaves the stream at version 12, so
    // the writer sets the version itself and does not restore it.
    void versionFixeeA12()
    {
        Destinataire d;
        QByteArray octets;
        QDataStream flux(&octets, QIODevice::WriteOnly);
        flux.setVersion(QDataStream::Qt_6_4);
        flux << d;
        QCOMPARE(flux.version(), 12);
    }

    // The same successful record read twice gives two separate objects, and a state no
    // notification has gives an empty list, not an error.
    void getNotificationsDansLOrdre()
    {
        Destinataire d;
        lire(PROFIL_NEUF + compte(3) + NOTIFICATION_REUSSIE + NOTIFICATION_ECHEC + NOTIFICATION_REUSSIE, d);
        const QList<Notification*> reussies = d.getNotifications(Notification::REUSSIE);
        QCOMPARE(reussies.size(), 2);
        QCOMPARE(reussies.at(0)->getEtat(), 3);
        QVERIFY(reussies.at(0) != reussies.at(1));
        QVERIFY(d.getNotifications(Notification::A_VALIDER).isEmpty());
    }

    // A count of 3 with only two records ends the read at the end of the data with status Ok and
    // two notifications, and no exception.
    void compteSuperieurAuxEnregistrements()
    {
        Destinataire d;
        QDataStream flux(PROFIL_NEUF + compte(3) + NOTIFICATION_REUSSIE + NOTIFICATION_ECHEC);
        flux >> d;
        QCOMPARE(flux.status(), QDataStream::Ok);
        QCOMPARE(d.getNombreNotifications(), 2);
    }

    // A negative count reads no records, so the notification that follows is ignored.
    void compteNegatif()
    {
        Destinataire d;
        lire(PROFIL_NEUF + compte(-4) + NOTIFICATION_REUSSIE, d);
        QCOMPARE(d.getNombreNotifications(), 0);
    }

    // The titles must match those thrown by each reader character for character. The
    // `notifications` column is what the recipient keeps from its preloaded single notification: a
    // truncated profile leaves it (1), a missing count clears it (0), and a notification cut after
    // the first complete record keeps that record (1).
    void erreursDeLecture_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<int>("notifications");
        QTest::newRow("sans compte") << PROFIL_NEUF
                                     << "Erreur de deserialisation : Destinataire operator >> " << 0;
        QTest::newRow("notification coupee")
            << PROFIL_NEUF + compte(2) + NOTIFICATION_REUSSIE + NOTIFICATION_ECHEC.left(30)
            << "Erreur de désérialisation : Notification operator >> " << 1;
        QTest::newRow("profil coupe") << PROFIL_NEUF.left(20) << "Erreur de deserialisation : Profil operator >> "
                                      << 1;
    }

    void erreursDeLecture()
    {
        QFETCH(QByteArray, octets);
        QFETCH(QString, titre);
        QFETCH(int, notifications);
        Destinataire d;
        // The preloaded notification shows whether a failing read clears, keeps or replaces what
        // the recipient already held.
        lire(PROFIL_NEUF + compte(1) + NOTIFICATION_ECHEC, d);
        QBuffer buffer;
        const auto erreur = lireEnErreur(buffer, octets, d);
        QVERIFY(erreur);
        // Every read failure here comes as code 202, with parameters built from the title, the
        // device position and size (both equal to the data length), and the data itself.
        QCOMPARE(erreur->getCode(), 202);
        QCOMPARE(*erreur->getParametres(), parametresLecture(titre, octets));
        // The reader closes the buffer after the failure.
        QVERIFY(!buffer.isOpen());
        // The notifications read so far stay.
        QCOMPARE(d.getNombreNotifications(), notifications);
    }

    // The copy must hold its own notification objects and still write the original image after the
    // original is destroyed. Setting the name back to a null string restores the ffffffff of the
    // empty profile. `copier` on a recipient that already held one notification must leave it with
    // exactly the copied two.
    void copieIndependante()
    {
        const QByteArray image = PROFIL_NEUF + compte(2) + NOTIFICATION_REUSSIE + NOTIFICATION_ECHEC;
        auto original = std::make_unique<Destinataire>();
        lire(image, *original);
        original->setNom("Durand");
        Destinataire copie(*original);
        QVERIFY(copie.getNotifications(3).first() != original->getNotifications(3).first());
        original.reset();
        QCOMPARE(copie.getNom(), QStringLiteral("Durand"));
        copie.setNom(QString());
        QCOMPARE(ecrire(copie).toHex(' '), image.toHex(' '));

        Destinataire autre;
        lire(PROFIL_NEUF + compte(1) + NOTIFICATION_ECHEC, autre);
        autre.copier(copie);
        QCOMPARE(ecrire(autre), image);
    }

    // Copying from a plain profile takes the profile fields and leaves the recipient's
    // notification intact.
    void copierUnProfil()
    {
        Destinataire d;
        lire(PROFIL_NEUF + compte(1) + NOTIFICATION_ECHEC, d);
        Profil p;
        p.setNom("Durand");
        d.copier(p);
        QCOMPARE(d.getNom(), QStringLiteral("Durand"));
        QCOMPARE(d.getNombreNotifications(), 1);
    }

    // The check also sets the title as a side effect. In these rows, a type-2 recipient with a
    // name ends at 4 whether or not it passes, and the others stay at 0. Type 7 and the business
    // recipient with only a company pass with no contact details, and forcing paper removes the
    // phone and e-mail requirement of a registered letter.
    void verifierChampsObligatoires_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("champs"); // nom, entreprise, adresseL1, commune, cp, tel, email
        QTest::addColumn<bool>("recommande");
        QTest::addColumn<bool>("papierForce");
        QTest::addColumn<QString>("manquants"); // empty when the check passes
        QTest::addColumn<int>("civilite");
        QTest::newRow("particulier sans nom ni contact, recommande")
            << 2 << QStringList{"", "", "1 rue A", "Lyon", "69001", "", ""} << true << false
            << " - nom - téléphone principal - email -" << 0;
        QTest::newRow("professionnel entreprise seule, simple")
            << 1 << QStringList{"", "ACME", "1 rue A", "Lyon", "69001", "", ""} << false << false << "" << 0;
        QTest::newRow("particulier complet, recommande")
            << 2 << QStringList{"Durand", "", "1 rue A", "Lyon", "69001", "0102030405", "d@x.fr"} << true << false
            << "" << 4;
        QTest::newRow("papier force sans contact")
            << 2 << QStringList{"Durand", "", "1 rue A", "Lyon", "69001", "", ""} << true << true << "" << 4;
        QTest::newRow("professionnel sans nom ni entreprise")
            << 1 << QStringList{" ", "  ", "1 rue A", "Lyon", "69001", "", ""} << false << false
            << " - nom ou entreprise -" << 0;
        QTest::newRow("adresse manquante, civilite donnee quand meme")
            << 2 << QStringList{"Durand", "", "", " ", "", "", ""} << false << false
            << " - adresse L1 - commune - code postal -" << 4;
        QTest::newRow("blancs de toute sorte")
            << 2 << QStringList{"Durand", "", "1 rue A", "\t\u00a0\n", "69001", "", ""} << false << false
            << " - commune -" << 4;
        QTest::newRow("type inconnu") << 7 << QStringList{"", "", "1 rue A", "Lyon", "69001", "", ""} << false
                                      << false << "" << 0;
    }

    void verifierChampsObligatoires()
    {
        QFETCH(int, type);
        QFETCH(QStringList, champs);
        QFETCH(bool, recommande);
        QFETCH(bool, papierForce);
        QFETCH(QString, manquants);
        QFETCH(int, civilite);
        auto creer = [&] {
            auto d = std::make_unique<Destinataire>();
            d->setType(type);
            d->setNom(champs[0]);
            d->setEntreprise(champs[1]);
            d->setAdresseL1(champs[2]);
            d->setCommune(champs[3]);
            d->setCp(champs[4]);
            d->setTelPrincipal(champs[5]);
            d->setEmail(champs[6]);
            return d;
        };

        auto d = creer();
        // With its last argument false, the check returns its verdict and throws nothing.
        QCOMPARE(d->verifierChampsObligatoires(recommande, papierForce, false), manquants.isEmpty());
        QCOMPARE(d->getCivilite(), civilite);

        d = creer();
        std::unique_ptr<ExceptionsQuorvane> erreur;
        try {
            // With its last argument true, a failing check throws instead of returning false, so
            // the QVERIFY is reached only when nothing is missing.
            QVERIFY(d->verifierChampsObligatoires(recommande, papierForce, true));
        } catch (ExceptionsQuorvane* e) {
            erreur.reset(e);
        }
        QCOMPARE(bool(erreur), !manquants.isEmpty());
        if (erreur) {
            QCOMPARE(erreur->getCode(), 805);
            const QStringList attendu = {manquants, "Destinataire::verifierChampsObligatoires",
                                         "Les champs obligatoires ne sont pas tous remplis."};
            QCOMPARE(*erreur->getParametres(), attendu);
            QVERIFY(erreur->getMessage().contains(manquants));
            // The trace line is the three parameters joined by tabs, which shows a failed check is
            // also written to the trace file.
            QVERIFY(m_dossier->lireTraces().contains(attendu.join('\t').toUtf8()));
        }
    }

    // Empty or blank fields pass, the postal code is not checked here, and nine digits alone are
    // rejected for a phone.
    void verifierCoordonnees_data()
    {
        QTest::addColumn<QStringList>("champs"); // telPrincipal, email, telSecondaire, fax, cp
        QTest::addColumn<bool>("valides");
        QTest::newRow("tout vide") << QStringList{"", " ", "", "", ""} << true;
        QTest::newRow("code postal quelconque") << QStringList{"", "", "", "", "abc"} << true;
        QTest::newRow("telephones et email valides")
            << QStringList{"01 23 45 67 89", "a@b.fr", "+33 6 00 00 00 00", "0499999999", "69001"} << true;
        QTest::newRow("telephone principal court") << QStringList{"12", "", "", "", ""} << false;
        QTest::newRow("email sans arobase") << QStringList{"", "x.fr", "", "", ""} << false;
        QTest::newRow("neuf chiffres sans completion") << QStringList{"", "", "123456789", "", ""} << false;
        QTest::newRow("fax invalide") << QStringList{"", "", "", "fax", ""} << false;
    }

    void verifierCoordonnees()
    {
        QFETCH(QStringList, champs);
        QFETCH(bool, valides);
        Destinataire d;
        d.setTelPrincipal(champs[0]);
        d.setEmail(champs[1]);
        d.setTelSecondaire(champs[2]);
        d.setFax(champs[3]);
        d.setCp(champs[4]);
        QCOMPARE(d.verifierCoordonnees(), valides);
        // The check leaves the phone field unchanged, unlike `normaliser`.
        QCOMPARE(d.getTelPrincipal(), champs[0]);
    }

    // A leading "C/O", "chez" or "c/" in the first address line moves the host name to the company
    // field (type 1) or to the last name (type 2). The recipient's own names go to the name
    // complement as "Pour " + nom + " " + prenom, and the second line moves up. With an empty
    // second line nothing moves, and "Ancienne" shows the company is kept then. An empty first
    // name still leaves the separating space, and a "%" in a name is copied as it is.
    void normaliserChez_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("avant"); // nom, prenom, adresseL1, adresseL2
        // entreprise, nom, prenom, complementNom, adresseL1, adresseL2
        QTest::addColumn<QStringList>("apres");
        QTest::newRow("professionnel C/O")
            << 1 << QStringList{"Martin", "Paul", "C/O Dupont SA", "12 rue X"}
            << QStringList{"Dupont SA", "", "", "Pour Martin Paul", "12 rue X", ""};
        QTest::newRow("particulier chez")
            << 2 << QStringList{"Martin", "Paul", "  chez   Durand ", "12 rue X"}
            << QStringList{"", "Durand", "", "Pour Martin Paul", "12 rue X", ""};
        QTest::newRow("seconde ligne vide") << 2 << QStringList{"Martin", "Paul", "chez Durand", ""}
                                            << QStringList{"Ancienne", "Martin", "Paul", "", "chez Durand", ""};
        QTest::newRow("c/ colle") << 1 << QStringList{"Martin", "", "c/Dupont", "5 rue Y"}
                                  << QStringList{"Dupont", "", "", "Pour Martin ", "5 rue Y", ""};
        // Two prefixes in a row: the street line and the recipient's names
        // survive the second match.
        QTest::newRow("deux prefixes") << 1 << QStringList{"Martin", "Paul", "c/o chez Durand", "5 rue Y"}
                                       << QStringList{"Durand", "", "", "Pour Martin Paul", "5 rue Y", ""};
        QTest::newRow("pourcent dans le nom") << 1 << QStringList{"100%2", "Paul", "c/o X", "5 rue Y"}
                                              << QStringList{"X", "", "", "Pour 100%2 Paul", "5 rue Y", ""};
    }

    void normaliserChez()
    {
        QFETCH(int, type);
        QFETCH(QStringList, avant);
        QFETCH(QStringList, apres);
        Destinataire d;
        d.setType(type);
        d.setEntreprise("Ancienne");
        d.setNom(avant[0]);
        d.setPrenom(avant[1]);
        d.setAdresseL1(avant[2]);
        d.setAdresseL2(avant[3]);
        d.normaliser();
        const QStringList resultat = {d.getEntreprise(), d.getNom(), d.getPrenom(), d.getAdresseComplementNom(),
                                      d.getAdresseL1(), d.getAdresseL2()};
        QCOMPARE(resultat, apres);
    }

    // The title prefix is removed from the name whatever its case, extra blanks or spacing. The
    // preset title 9 is replaced only when a prefix is recognised.
    void normaliserCivilite_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("nomApres");
        QTest::addColumn<int>("civilite");
        QTest::newRow("Monsieur et Madame") << "Monsieur et Madame Durand" << "Durand" << 4;
        QTest::newRow("Mme") << "Mme Durand" << "Durand" << 2;
        QTest::newRow("Me") << "Me Durand" << "Durand" << 1;
        QTest::newRow("M.") << "M. Martin" << "Martin" << 1;
        QTest::newRow("M. colle") << "M.Martin" << "Martin" << 1;
        QTest::newRow("Mlle") << "MLLE Petit" << "Petit" << 3;
        QTest::newRow("Madame et Monsieur") << "madame & monsieur Roux" << "Roux" << 4;
        QTest::newRow("blancs") << "  mme   Durand " << "Durand" << 2;
        QTest::newRow("sans prefixe") << "Durand" << "Durand" << 9;
        QTest::newRow("Maitre") << "Maître Blanc" << "Blanc" << 1;
    }

    void normaliserCivilite()
    {
        QFETCH(QString, nom);
        QFETCH(QString, nomApres);
        QFETCH(int, civilite);
        Destinataire d;
        d.setCivilite(9);
        d.setNom(nom);
        d.normaliser();
        QCOMPARE(d.getNom(), nomApres);
        QCOMPARE(d.getCivilite(), civilite);
    }

    // "+33" becomes a leading 0, nine digits get a leading 0 added, and a fax that is not a number
    // is cleared.
    void normaliserTelephones()
    {
        Destinataire d;
        d.setTelPrincipal("+33 1 23 45 67 89");
        d.setTelSecondaire("123456789");
        d.setFax("pas un numero");
        d.normaliser();
        QCOMPARE(d.getTelPrincipal(), QStringLiteral("0123456789"));
        QCOMPARE(d.getTelSecondaire(), QStringLiteral("0123456789"));
        QCOMPARE(d.getFax(), QString());
    }

    // The clean-up writes past the setters' limits; the writer cuts silently.
    void complementNomCoupeAlEcriture()
    {
        Destinataire d;
        d.setNom(QString(30, 'n'));
        d.setPrenom(QString(10, 'p'));
        d.setAdresseL1("c/o Hote");
        d.setAdresseL2("5 rue Y");
        d.normaliser();
        // The clean-up stores 5 + 30 + 1 + 10 = 46 characters, more than the setter would accept.
        QCOMPARE(d.getAdresseComplementNom().length(), 46);
        ecrire(d);
        // Writing shortens the stored value itself to its first 38 characters, and no overflow
        // message reaches the traces.
        QCOMPARE(d.getAdresseComplementNom(), ("Pour " + QString(30, 'n') + " " + QString(10, 'p')).left(38));
        QVERIFY(!m_dossier->lireTraces().contains("depasse"));
    }

    // Blank text, the country, the type and the title do not count as content, but any other
    // field, even a one-character fax, makes the recipient non-empty.
    void estVide()
    {
        Destinataire d;
        QVERIFY(d.estVide());
        d.setNom("  ");
        d.setPays("France");
        d.setType(2);
        d.setCivilite(1);
        QVERIFY(d.estVide());
        d.setFax("0");
        QVERIFY(!d.estVide());
    }

    // With no notifications a fixed placeholder line follows the profile text; otherwise each
    // notification's own text is appended in the order they were read.
    void toString()
    {
        Destinataire d;
        QCOMPARE(d.toString(), d.Profil::toString() + "\n--------- Notifications ---------\n - aucune notification - \n");

        lire(PROFIL_NEUF + compte(2) + NOTIFICATION_REUSSIE + NOTIFICATION_ECHEC, d);
        const QList<Notification*> reussies = d.getNotifications(Notification::REUSSIE);
        const QList<Notification*> echecs = d.getNotifications(Notification::ECHEC);
        QCOMPARE(d.toString(), d.Profil::toString() + "\n--------- Notifications ---------\n"
                                   + reussies.first()->toString() + echecs.first()->toString());
    }
};

// Runs the tests without a GUI application object, since none of them needs one.
QTEST_GUILESS_MAIN(TestDestinataire)
#include "tst_Destinataire.moc"
