// Enveloppe: data model and stream form.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "EnveloppeDoree.h"
#include "FluxTest.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Notification.h"
#include "model/Profil.h"
#include "outils/OutilsFichier.h"

#include <QBuffer>
#include <QDataStream>
#include <QTest>

#include <memory>

using namespace EnveloppeDoree;
using FluxTest::ecrire;
using FluxTest::lireEnErreur;

namespace
{
// Fixed metadata for the preparation tests: the text fields are set and both dates are null
// QDateTime values.
MetaDonnees metaDonnees()
{
    return MetaDonnees(QStringLiteral("Paul Martin"), QStringLiteral("1.0"), QDateTime(), QDateTime(),
                       QStringLiteral("Facture"), QStringLiteral("Relance"), QStringLiteral("fr"), QString());
}
} // namespace

// Each test reads or builds an Enveloppe and checks it against the golden byte images from
// EnveloppeDoree, either field by field or byte by byte. FluxTest writes an envelope to bytes, and
// reads one while catching the thrown error.
class TestEnveloppe : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // QtTest runs init before every test function and cleanup after it, so each test gets a fresh
    // DossierDonneesTest and the previous one is released first.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // One row for each nature that has a golden image; image(nature) returns the bytes for that
    // nature.
    void imagesDorees_data()
    {
        QTest::addColumn<int>("nature");
        QTest::newRow("lettre") << 0;
        QTest::newRow("lettre T aller") << 10;
        QTest::newRow("lettre T retour") << 11;
        QTest::newRow("lettre interoperable") << 12;
    }

    void imagesDorees()
    {
        QFETCH(int, nature);
        const QByteArray octets = image(nature);
        QBuffer entree;
        Enveloppe lue;
        // lireEnErreur returns an empty pointer when the read succeeds, so negating it asserts
        // that nothing was thrown.
        QVERIFY(!lireEnErreur(entree, octets, lue));

        QCOMPARE(lue.getNature(), nature);
        QCOMPARE(lue.getNumero(), qint64(123456));
        QCOMPARE(lue.getNumeroParent(), qint64(123456));
        QCOMPARE(lue.getNiveauService(), int(Enveloppe::RECOMMANDE));
        QCOMPARE(lue.getOptions(), 0x8002);
        QCOMPARE(lue.getDelaiPapier(), 15);
        QCOMPARE(lue.getExpediteur()->getNom(), QStringLiteral("Martin"));
        QCOMPARE(lue.getDestinataireEnrichi()->getNotifications(Notification::REUSSIE).size(), 1);
        QCOMPARE(lue.getDestinataireOriginal()->getPrenom(), QStringLiteral("Marie"));
        QCOMPARE(lue.getDocument()->getCourrier()->getNom(), QStringLiteral("lettre.pdf"));
        QCOMPARE(lue.getDocument()->getNomsPiecesJointes(), QStringLiteral("annexe.txt"));
        QCOMPARE(lue.getInfosCourrierHybride()->getNumeroMSN(), QStringLiteral("MSN-0042"));
        QCOMPARE(lue.getEtats()->size(), 2);
        QVERIFY(lue.getEtats()->at(0)->getReussi());
        // The first state was closed successfully and the second is still open; that open state is
        // the current one, of type A_VERIFIER.
        QVERIFY(lue.getEtats()->at(1)->estEnCours());
        QCOMPARE(lue.getEtatCourant()->getType(), int(Etat::A_VERIFIER));
        QVERIFY(lue.getPreuves()->isEmpty());
        // Only natures 10 and 11 carry a limit date and a return level in their images. For 0 and
        // 12 these read back as a null date and SIMPLE.
        if (nature == 10 || nature == 11) {
            QCOMPARE(*lue.getDateLimite(), QDateTime(QDate(2024, 4, 30), QTime(23, 59, 59)));
            QCOMPARE(lue.getNiveauServiceRetour(), int(Enveloppe::RECOMMANDE_AR));
        } else {
            QVERIFY(lue.getDateLimite()->isNull());
            QCOMPARE(lue.getNiveauServiceRetour(), int(Enveloppe::SIMPLE));
        }
        // Writing back must give the same bytes, so every field read is written again in the same
        // order. Comparing hex keeps a mismatch readable in the failure output.
        QCOMPARE(ecrire(lue).toHex(), octets.toHex());
    }

    void queueSeulementPourLaLettreT()
    {
        QBuffer entree;
        Enveloppe lue;
        QVERIFY(!lireEnErreur(entree, image(10), lue));
        // Switching to LETTRE drops the limit date and the return level from the output, although
        // the envelope still holds them, so the result is exactly image(0).
        lue.setNature(Enveloppe::LETTRE);
        QCOMPARE(ecrire(lue).toHex(), image(0).toHex());
        lue.setNature(Enveloppe::LETTRE_T_RETOUR);
        // Switching to nature 11 keeps those fields, so images 10 and 11 differ only in the nature
        // field.
        QCOMPARE(ecrire(lue).toHex(), image(11).toHex());
    }

    void versions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("acceptee");
        // The rows accept any version whose first two dot-separated parts are 2 and 4, whatever
        // follows. 2.40.1 is refused because its second part is 40, so this is not a string prefix
        // test. A version without a dot, such as "24" or "2", and an empty one are refused.
        QTest::newRow("2.4") << "2.4" << true;
        QTest::newRow("2.4.1") << "2.4.1" << true;
        QTest::newRow("2.4.5.36") << "2.4.5.36" << true;
        QTest::newRow("2.4.99.1") << "2.4.99.1" << true;
        QTest::newRow("2.40.1") << "2.40.1" << false;
        QTest::newRow("2.3.9") << "2.3.9" << false;
        QTest::newRow("2.5.0") << "2.5.0" << false;
        QTest::newRow("sans point, compare entier") << "24" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("vide") << "" << false;
    }

    void versions()
    {
        QFETCH(QString, version);
        QFETCH(bool, acceptee);
        QCOMPARE(versionProgramme, QStringLiteral("2.4.5.36"));
        // Replaces the version at the head of image(0) with the row's version. The encoded length
        // of the program version is cut from the front and the rest of the image is kept, so only
        // the version differs.
        const QByteArray octets = texte(version) + image(0).mid(texte(versionProgramme).size());
        QBuffer entree;
        Enveloppe lue;
        auto e = lireEnErreur(entree, octets, lue);
        if (acceptee) {
            QVERIFY(!e);
            QCOMPARE(lue.getNumero(), qint64(123456));
            // The program's own version is written, not the one read.
            QCOMPARE(ecrire(lue).toHex(), image(0).toHex());
            return;
        }
        QVERIFY(e);
        // Code 201 with two parameters; the second names both the envelope's version and the
        // session's version.
        QCOMPARE(e->getCode(), 201);
        QCOMPARE(*e->getParametres(), (QStringList{QStringLiteral("Erreur de deserialisation : Enveloppe operator >> "),
                                                   QStringLiteral(" -> Versions incompatibles -\n\tenveloppe = ") +
                                                       version + QStringLiteral("\n\tsession = 2.4.5.36")}));
        // Nothing after the version was read.
        QCOMPARE(lue.getNumero(), qint64(-1));
    }

    void versionDuFluxFixee()
    {
        QBuffer entree;
        entree.setData(image(10));
        entree.open(QIODevice::ReadOnly);
        QDataStream lecture(&entree);
        // The reader forces the stream version to 12 whatever the caller set, and leaves it at 12
        // afterwards. The writer below does the same, so the caller's choice of stream version
        // never changes the format.
        lecture.setVersion(QDataStream::Qt_6_4);
        Enveloppe lue;
        lecture >> lue;
        QCOMPARE(lecture.version(), 12);

        QBuffer sortie;
        sortie.open(QIODevice::WriteOnly);
        QDataStream ecriture(&sortie);
        ecriture.setVersion(QDataStream::Qt_5_15);
        ecriture << lue;
        QCOMPARE(ecriture.version(), 12);
    }

    void lectureDansLExpediteurDeLaSession()
    {
        // A Profil passed to the constructor becomes the envelope's sender, and reading then fills
        // that same object rather than a new one.
        Profil session;
        session.setNom(QStringLiteral("Ancien"));
        {
            QBuffer entree;
            Enveloppe preparation(&session);
            QVERIFY(!lireEnErreur(entree, image(0), preparation));
            QCOMPARE(preparation.getExpediteur(), &session);
        }
        // Overwritten by the stored sender, and not freed with the envelope.
        QCOMPARE(session.getNom(), QStringLiteral("Martin"));
        // The subscriber id 7 also comes from the image.
        QCOMPARE(session.getIdAbonne(), 7);
    }

    void dateLimite()
    {
        Enveloppe enveloppe;
        // setDateLimite keeps the day and moves the time to 23:59:59.000, so 12 June at 14:05
        // becomes 12 June at 23:59:59.
        enveloppe.setDateLimite(QDateTime(QDate(2024, 6, 12), QTime(14, 5)));
        QCOMPARE(*enveloppe.getDateLimite(), QDateTime(QDate(2024, 6, 12), QTime(23, 59, 59, 0)));
    }

    void xml()
    {
        Enveloppe enveloppe;
        enveloppe.setNiveauService(Enveloppe::RECOMMANDE_AR);
        enveloppe.setNature(Enveloppe::LETTRE);
        enveloppe.setOptions(0x8000);
        QDomDocument document;
        // Without a QDomDocument there is nothing to create nodes in, so a null element comes
        // back.
        QVERIFY(enveloppe.toXml(nullptr, QStringLiteral("enveloppe")).isNull());
        const QDomElement element = enveloppe.toXml(&document, QStringLiteral("enveloppe"));
        QStringList enfants;
        for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            enfants << e.tagName();
        QCOMPARE(enfants, (QStringList{"numero", "numeroparent", "niveaudeservice", "qualifiee", "nature",
                                       "destinataire", "emetteur", "document"}));
        // The default number -1 is written as an unsigned 64-bit value, 2^64 - 1.
        QCOMPARE(element.firstChildElement(QStringLiteral("numero")).text(), QStringLiteral("18446744073709551615"));
        QCOMPARE(element.firstChildElement(QStringLiteral("niveaudeservice")).text(),
                 QStringLiteral("envoi recommande avec accuse de reception"));
        QCOMPARE(element.firstChildElement(QStringLiteral("qualifiee")).text(), QStringLiteral("oui"));
        QCOMPARE(element.firstChildElement(QStringLiteral("nature")).text(), QStringLiteral("LETTRE"));
        // 0x7fff sets every lower bit but not 0x8000 and gives "non", while 0x8000 gave "oui"; in
        // these cases only the 0x8000 bit decides qualifiee.
        enveloppe.setOptions(0x7fff);
        QCOMPARE(enveloppe.toXml(&document, QStringLiteral("e")).firstChildElement(QStringLiteral("qualifiee")).text(),
                 QStringLiteral("non"));
    }

    void textes_data()
    {
        // The same integer goes to both converters. For example, 10 is LETTRE_T_ALLER as a nature
        // and "envoi simple" as a level; 20 and 35 are only levels; 0, 11 and 12 are only natures;
        // -1 and 9 are neither. Unknown values give the bracketed texts rather than an exception.
        QTest::addColumn<int>("valeur");
        QTest::addColumn<QString>("nature");
        QTest::addColumn<QString>("niveau");
        QTest::newRow("-1") << -1 << "!!! nature inconnue !!!"
                            << "!!! type d'envoi inconnu !!!";
        QTest::newRow("0") << 0 << "LETTRE"
                           << "!!! type d'envoi inconnu !!!";
        QTest::newRow("9") << 9 << "!!! nature inconnue !!!"
                           << "!!! type d'envoi inconnu !!!";
        QTest::newRow("10") << 10 << "LETTRE_T_ALLER"
                            << "envoi simple";
        QTest::newRow("11") << 11 << "LETTRE_T_RETOUR"
                            << "!!! type d'envoi inconnu !!!";
        QTest::newRow("12") << 12 << "LETTRE_INTEROPERABLE"
                            << "!!! type d'envoi inconnu !!!";
        QTest::newRow("20") << 20 << "!!! nature inconnue !!!"
                            << "envoi prioritaire";
        QTest::newRow("35") << 35 << "!!! nature inconnue !!!"
                            << "envoi confirme";
    }

    void textes()
    {
        QFETCH(int, valeur);
        QFETCH(QString, nature);
        QFETCH(QString, niveau);
        QCOMPARE(Enveloppe::natureToString(valeur), nature);
        QCOMPARE(Enveloppe::niveauServiceToString(valeur), niveau);
    }

    void fluxCoupe_data()
    {
        // The envelope's own reader reports a cut in one of its own fields as code 101. A failing
        // nested reader (Etat, Fichier) gives code 202 and its own title, which is spelled with
        // accents, unlike the envelope's.
        QTest::addColumn<QByteArray>("octets");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("titre");
        // Announces 5 states but holds 2: the third state's reader fails.
        QTest::newRow("etats manquants") << TETE + entier(0) + CORPS + entier(5) + ETATS_ET_PREUVES.mid(4).chopped(4)
                                         << 202 << "Erreur de désérialisation : Etat operator >> ";
        // For nature 10 the last qint32 is the return level, so chopping 4 bytes removes it.
        QTest::newRow("niveau de retour manquant")
            << image(10).chopped(4) << 101 << "Erreur de deserialisation : Enveloppe operator >> ";
        // For nature 0 the image ends with the proof count, which chopping 4 bytes removes.
        QTest::newRow("compte de preuves manquant")
            << image(0).chopped(4) << 101 << "Erreur de deserialisation : Enveloppe operator >> ";
        // Keeps everything up to 4 bytes past the start of "0123456789" in CORPS, so the file
        // reader stops inside the courier's content.
        QTest::newRow("dans le document")
            << (TETE + entier(0) + CORPS).left(TETE.size() + 4 + CORPS.indexOf("0123456789") + 4) << 202
            << "Erreur de désérialisation : Fichier operator >> ";
    }

    void fluxCoupe()
    {
        QFETCH(QByteArray, octets);
        QFETCH(int, code);
        QFETCH(QString, titre);
        QBuffer entree;
        Enveloppe lue;
        auto e = lireEnErreur(entree, octets, lue);
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        // Each of these failures carries three parameters, the first being the title.
        QCOMPARE(e->getParametres()->size(), 3);
        QCOMPARE(e->getParametres()->at(0), titre);
        // A failed read leaves the input device closed.
        QVERIFY(!entree.isOpen());
    }

    void preparationDepuisChemins()
    {
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789");
        m_dossier->ecrireFichier(QStringLiteral("annexe.txt"), "abc");
        Profil session;
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Durand"));
        const QDateTime limite(QDate(2024, 4, 30), QTime(10, 0));
        Enveloppe enveloppe(Enveloppe::RECOMMANDE, Enveloppe::LETTRE_T_ALLER, &session, destinataire,
                            m_dossier->fichier(QStringLiteral("lettre.pdf")),
                            {m_dossier->fichier(QStringLiteral("annexe.txt"))}, metaDonnees(), 0x2,
                            InfosCourrierHybride(1, 1, 3), 15, limite, Enveloppe::SIMPLE);
        // A newly prepared envelope has number and parent -1 and a single open A_ENVOYER state.
        QCOMPARE(enveloppe.getNumero(), qint64(-1));
        QCOMPARE(enveloppe.getNumeroParent(), qint64(-1));
        QCOMPARE(enveloppe.getExpediteur(), &session);
        QCOMPARE(enveloppe.getEtats()->size(), 1);
        QCOMPARE(enveloppe.getEtatCourant()->getType(), int(Etat::A_ENVOYER));
        QVERIFY(enveloppe.getPreuves()->isEmpty());
        // The constructor keeps the limit at 10:00 as given, unlike setDateLimite, which moves it
        // to 23:59:59.
        QCOMPARE(*enveloppe.getDateLimite(), limite);
        // The third argument of InfosCourrierHybride is what getTailleEnveloppe returns.
        QCOMPARE(enveloppe.getInfosCourrierHybride()->getTailleEnveloppe(), 3);
        QCOMPARE(enveloppe.getDocument()->getCourrier()->getChemin(), m_dossier->fichier(QStringLiteral("lettre.pdf")));
        // The enriched and original recipients are separate objects, so renaming the enriched one
        // leaves the original named Durand.
        QVERIFY(enveloppe.getDestinataireEnrichi() != enveloppe.getDestinataireOriginal());
        enveloppe.getDestinataireEnrichi()->setNom(QStringLiteral("Autre"));
        QCOMPARE(enveloppe.getDestinataireOriginal()->getNom(), QStringLiteral("Durand"));

        // Written and read back through a fresh envelope.
        QBuffer entree;
        Enveloppe lue;
        QVERIFY(!lireEnErreur(entree, ecrire(enveloppe), lue));
        QCOMPARE(lue.getNature(), int(Enveloppe::LETTRE_T_ALLER));
        // The attachment's bytes came from the file on disk and now come back through the stream.
        QCOMPARE(lue.getDocument()->getPiecesJointes()->at(0)->lireContenu(), QByteArray("abc"));
        // Only the date is compared after the round trip.
        QCOMPARE(lue.getDateLimite()->date(), limite.date());
    }

    void preparationCheminAbsent()
    {
        Profil session;
        auto e = capturerException([&] {
            Enveloppe enveloppe(Enveloppe::SIMPLE, Enveloppe::LETTRE, &session, Destinataire(),
                                m_dossier->fichier(QStringLiteral("absent.pdf")), {}, metaDonnees(), 0,
                                InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        });
        // A missing courier file makes the constructor throw code 300, and the session's name is
        // still empty, so the sender was not filled.
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
        QCOMPARE(session.getNom(), QString());
    }

    void preparationEnMemoire()
    {
        Profil session;
        Fichier courrier(QStringLiteral("lettre.pdf"), "0123456789");
        Fichier annexe(QStringLiteral("annexe.txt"), "abc");
        Enveloppe enveloppe(Enveloppe::SIMPLE, Enveloppe::LETTRE, &session, Destinataire(), courrier, {&annexe},
                            metaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        // The in-memory Fichier is copied rather than adopted: the document holds its own object
        // with the same bytes.
        QVERIFY(enveloppe.getDocument()->getCourrier() != &courrier);
        QCOMPARE(enveloppe.getDocument()->getCourrier()->lireContenu(), QByteArray("0123456789"));
        QCOMPARE(enveloppe.getDocument()->getPiecesJointes()->at(0)->getNom(), QStringLiteral("annexe.txt"));
    }

    // Received envelopes can outlive the store file they were read from.
    void chargerEnMemoire()
    {
        auto entree = std::make_unique<QBuffer>();
        Enveloppe lue;
        QVERIFY(!lireEnErreur(*entree, image(0), lue));
        lue.chargerEnMemoire();
        // Destroying the input buffer right after loading shows that the envelope no longer needs
        // it to write its contents.
        entree.reset();
        QCOMPARE(ecrire(lue).toHex(), image(0).toHex());
    }
};

QTEST_GUILESS_MAIN(TestEnveloppe)
#include "tst_Enveloppe.moc"
