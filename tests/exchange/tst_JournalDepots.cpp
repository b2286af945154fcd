// The deposit journal of an earlier release, read to be taken over: its
// record's bytes, the key that finds a letter of that release's stores again
// whatever a sending, a store or the shared folder did to its object, and a
// damaged file.
#include "DossierDonneesTest.h"
#include "PreparationTest.h"

#include "exchange/JournalDepots.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

using Changement = std::function<void(std::unique_ptr<Enveloppe>&, const DossierDonneesTest&)>;
Q_DECLARE_METATYPE(Changement)

class TestJournalDepots : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    Profil m_expediteur;

    std::unique_ptr<Enveloppe> lettre(const QByteArray& contenu = "lettre")
    {
        return std::unique_ptr<Enveloppe>(PreparationTest::enveloppe(*m_dossier, &m_expediteur, Enveloppe::SIMPLE,
                                                                     Enveloppe::LETTRE,
                                                                     PreparationTest::destinataire(QStringLiteral("R")),
                                                                     contenu));
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // One record, byte for byte; its last 4 bytes are the head of the
    // SHA-256 of the 60 before (computed with Python's hashlib).
    void enregistrement()
    {
        JournalDepots::Cle cle;
        cle.prefixe = 0x0102030405060708ULL;
        cle.empreinte = QByteArray(32, char(0xAA));
        QCOMPARE(JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 77).toHex(),
                 QByteArray("51564a44010200000102030405060708"
                            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                            "000000000000004d00000000f3ca29ef"));
        // Read back as the release that wrote it appended it.
        const QString chemin = m_dossier->fichier(JournalDepots::NOM);
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write(JournalDepots::enregistrement(cle, JournalDepots::REMIS));
        fichier.write(JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 77));
        fichier.close();
        const JournalDepots::Lecture lecture = JournalDepots::lire(chemin);
        QVERIFY(lecture.lisible);
        QVERIFY(!lecture.endommage);
        QCOMPARE(lecture.enregistrements.size(), 2);
        QCOMPARE(lecture.enregistrements.at(1).etat, JournalDepots::DEPOSE);
        QCOMPARE(lecture.enregistrements.at(1).numero, qint64(77));
        QCOMPARE(lecture.enregistrements.at(1).prefixe, cle.prefixe);
        QCOMPARE(lecture.enregistrements.at(1).empreinte, cle.empreinte);
    }

    // What a sending, a store, the shared folder or a composition window do
    // to a letter's object leaves its key; what makes another letter changes it.
    void cle_data()
    {
        QTest::addColumn<Changement>("changement");
        QTest::addColumn<bool>("memeLettre");
        QTest::newRow("envoi : numero, etat, options du depot") << Changement([](auto& e, const auto&) {
            e->setNumero(4242);
            e->ajouterEtat(10, false); // "a envoyer"
            e->setOptions(e->getOptions() | 0x1);
        }) << true;
        QTest::newRow("relue de son flux, expediteur sans compte") << Changement([](auto& e, const auto&) {
            QByteArray octets;
            {
                QBuffer tampon(&octets);
                tampon.open(QIODevice::WriteOnly);
                QDataStream flux(&tampon);
                flux << *e;
            }
            auto relue = std::make_unique<Enveloppe>();
            QBuffer tampon(&octets);
            tampon.open(QIODevice::ReadOnly);
            QDataStream flux(&tampon);
            flux >> *relue;
            relue->chargerEnMemoire();
            relue->getExpediteur()->setIdAbonne(-1);
            e = std::move(relue);
        }) << true;
        QTest::newRow("refaite des memes fichiers") << Changement([](auto& e, const auto& dossier) {
            e.reset(PreparationTest::enveloppe(dossier, e->getExpediteur(), Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                               PreparationTest::destinataire(QStringLiteral("R")), "lettre"));
        }) << true;
        QTest::newRow("autre contenu") << Changement([](auto& e, const auto& dossier) {
            e.reset(PreparationTest::enveloppe(dossier, e->getExpediteur(), Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                               PreparationTest::destinataire(QStringLiteral("R")), "lettrf"));
        }) << false;
        QTest::newRow("autre destinataire") << Changement([](auto& e, const auto& dossier) {
            e.reset(PreparationTest::enveloppe(dossier, e->getExpediteur(), Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                               PreparationTest::destinataire(QStringLiteral("S")), "lettre"));
        }) << false;
        QTest::newRow("autre niveau de service") << Changement([](auto& e, const auto& dossier) {
            e.reset(PreparationTest::enveloppe(dossier, e->getExpediteur(), Enveloppe::RECOMMANDE, Enveloppe::LETTRE,
                                               PreparationTest::destinataire(QStringLiteral("R")), "lettre"));
        }) << false;
        QTest::newRow("autre option") << Changement([](auto& e, const auto&) { e->setOptions(0x10); }) << false;
    }

    void cle()
    {
        QFETCH(Changement, changement);
        QFETCH(bool, memeLettre);
        std::unique_ptr<Enveloppe> enveloppe = lettre();
        const JournalDepots::Cle avant = JournalDepots::cle(*enveloppe);
        changement(enveloppe, *m_dossier);
        const JournalDepots::Cle apres = JournalDepots::cle(*enveloppe);
        QCOMPARE(apres.empreinte == avant.empreinte, memeLettre);
        // The same letter always has the same pre-key.
        if (memeLettre)
            QCOMPARE(apres.prefixe, avant.prefixe);
        QCOMPARE(JournalDepots::prefixe(*enveloppe), apres.prefixe);
    }

    // Bytes that are no whole record (a cut file, a garbled one): the file
    // reads as damaged, its sound records kept.
    void endommage_data()
    {
        QTest::addColumn<QByteArray>("ajout");
        QTest::addColumn<bool>("endommage");
        QTest::newRow("sain") << QByteArray() << false;
        QTest::newRow("enregistrement coupe") << QByteArray(40, 'x') << true;
        QTest::newRow("enregistrement brouille") << QByteArray(64, 'x') << true;
    }

    void endommage()
    {
        QFETCH(QByteArray, ajout);
        QFETCH(bool, endommage);
        const QString chemin = m_dossier->fichier(JournalDepots::NOM);
        const std::unique_ptr<Enveloppe> enveloppe = lettre();
        const JournalDepots::Cle cle = JournalDepots::cle(*enveloppe);
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write(ajout);
        fichier.write(JournalDepots::enregistrement(cle, JournalDepots::REMIS));
        fichier.close();
        const JournalDepots::Lecture lecture = JournalDepots::lire(chemin);
        QCOMPARE(lecture.endommage, endommage);
        // A garbled record is skipped; one cut short puts every later record
        // out of step, and none of them checks.
        const int sains = ajout.size() % JournalDepots::TAILLE_ENREGISTREMENT == 0 ? 1 : 0;
        QCOMPARE(int(lecture.enregistrements.size()), sains);
    }
};

QTEST_GUILESS_MAIN(TestJournalDepots)
#include "tst_JournalDepots.moc"
