// The mail merge's "Réassocier" gives a letter another recipient: the letter
// is then another version, and every program must know the one before is
// not to send. Against the sandbox operator on loopback (real TLS, real
// frames), two sessions of one user on one save folder, the operator
// counting each version it holds.
// Mended fault: the re-association made the new version in the mail merge's
// memory and store only; another program still listing the version before
// sent it too, and the operator held both recipients' letters.
#include "BureauPosteTest.h"
#include "GenerateurPdfTest.h"
#include "LettresSession.h"
#include "SauvegardePartagee.h"

#include "publipostage/AssociationContacts.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace LettresSession;

namespace
{
QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}
} // namespace

class TestReassociationVersions : public QObject, public SauvegardePartagee
{
    Q_OBJECT

    // The recipients' first names of the letters the operator holds, sorted.
    QStringList prenomsDeposes() const
    {
        QStringList prenoms;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            prenoms << lettre.prenomDestinataire;
        prenoms.sort();
        return prenoms;
    }

    // The letter as the generation splits it, in the letters' folder,
    // composed and saved here, then another program's session opened on
    // the same folder (none when the letter could not be written).
    std::unique_ptr<Session> composerPuisOuvrirUnAutre()
    {
        const QByteArray octets = lettreDecoupee();
        if (octets.isEmpty())
            return nullptr;
        composer(*m_session, Fichier(QStringLiteral("lettre-0.pdf"), octets), destinataire());
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        laisserConstater(*autre);
        return autre;
    }

    // The letters' folder of this test's generation.
    QString dossierCourriers() const { return m_dossier->fichier(QStringLiteral("courriers-%1").arg(m_numero)); }

    QByteArray lettreDecoupee() const
    {
        const QString courriers = dossierCourriers();
        const QString chemin = courriers + QStringLiteral("/lettre-0.pdf");
        GenerateurPdfTest::Lot lot;
        lot.pages << GenerateurPdfTest::pageCourrier(
            {QStringLiteral("Corentin MARTIN"), QStringLiteral("1 rue de la Paix"), QStringLiteral("75011 PARIS")},
            QString(), QStringLiteral("Madame, Monsieur,"));
        if (!QDir().mkpath(courriers) || !GenerateurPdfTest::ecrireLot(chemin, lot))
            return {};
        return lireFichier(chemin);
    }

    static void laisserConstater(Session& session)
    {
        QVERIFY(session.attendreConstats());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init() { QVERIFY(ouvrirSauvegardeNeuve()); }

    void cleanup() { fermerSauvegarde(); }

    // A generated letter to Éloïse Martin, saved; another program opens the
    // same save folder and lists it. The letter's page names Corentin
    // Martin, whom the address book holds: "Réassocier" gives it to him, and
    // the mail merge saves; it may quit and start again. One of the two
    // programs sends all its letters first ("Signer et envoyer" with nothing
    // selected), then the other. The operator holds one letter, once: the
    // latest version, Corentin's.
    void reassociation_data()
    {
        QTest::addColumn<bool>("redemarrage");
        QTest::addColumn<bool>("autreDAbord");
        for (const bool redemarrage : {false, true})
            for (const bool autreDAbord : {false, true})
                QTest::addRow("%s, %s", redemarrage ? "redemarrage" : "sans redemarrage",
                              autreDAbord ? "l'autre envoie d'abord" : "celui-ci envoie d'abord")
                    << redemarrage << autreDAbord;
    }

    void reassociation()
    {
        QFETCH(bool, redemarrage);
        QFETCH(bool, autreDAbord);
        std::unique_ptr<Session> autre = composerPuisOuvrirUnAutre();
        QVERIFY(autre);
        QCOMPARE(autre->getPreparations()->rowCount(), 1);
        QCOMPARE(autre->getPreparations()->getOperation(0)->getEnveloppe()->getDestinataireOriginal()->getPrenom(),
                 QStringLiteral("Éloïse"));

        Destinataire contact = destinataire(QStringLiteral("Corentin"));
        contact.setType(Profil::PARTICULIER);
        const AssociationContacts association({&contact});
        Operation* operation = m_session->getPreparations()->getOperation(0);
        QVERIFY(association.associer(operation, dossierCourriers()));
        QCOMPARE(operation->getEnveloppe()->getDestinataireOriginal()->getPrenom(), QStringLiteral("Corentin"));
        laisserConstater(*m_session);
        // What the mail merge's window does after it: its save.
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        m_session->attendreEnregistrements();
        if (redemarrage) {
            m_session.reset();
            m_session = ouvrirSession(m_sauvegarde);
            laisserConstater(*m_session);
        }
        QCOMPARE(m_session->getPreparations()->rowCount(), 1);

        if (autreDAbord) {
            envoyer(*autre);
            envoyer(*m_session);
        } else {
            envoyer(*m_session);
            envoyer(*autre);
        }
        QCOMPARE(prenomsDeposes(), QStringList{QStringLiteral("Corentin")});
        const QHash<QByteArray, int> parVersion = m_bac.bureau->depotsParVersion();
        QCOMPARE(parVersion.size(), 1);
        QCOMPARE(parVersion.cbegin().value(), 1);
        // The version before, still listed by the other program, says what it is.
        const ExceptionsQuorvane* erreur = autre->getPreparations()->getOperation(0)->getErreur();
        QVERIFY(erreur);
        // DEPOT_LETTRE_ECARTEE: deleted or replaced by the user.
        QCOMPARE(erreur->getCode(), 5009);
    }

    // The same letter, listed by both; the other program deletes it, then
    // the mail merge, whose list still shows it, gives it to Corentin and
    // sends all its letters, at once or after a restart. The deletion and
    // the re-association disagree: nothing reaches the operator, and the
    // letter is held as unknown outcome, told as deleted elsewhere.
    void reassociationDUneSupprimee_data()
    {
        QTest::addColumn<bool>("redemarrage");
        QTest::newRow("envoi") << false;
        QTest::newRow("redemarrage puis envoi") << true;
    }

    void reassociationDUneSupprimee()
    {
        QFETCH(bool, redemarrage);
        std::unique_ptr<Session> autre = composerPuisOuvrirUnAutre();
        QVERIFY(autre);
        QCOMPARE(autre->getPreparations()->rowCount(), 1);

        autre->supprimerPreparation(autre->getPreparations()->getOperation(0));
        autre->sauverPreparations();

        Destinataire contact = destinataire(QStringLiteral("Corentin"));
        contact.setType(Profil::PARTICULIER);
        const AssociationContacts association({&contact});
        QVERIFY(association.associer(m_session->getPreparations()->getOperation(0), dossierCourriers()));
        laisserConstater(*m_session);
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        m_session->attendreEnregistrements();
        if (redemarrage) {
            m_session.reset();
            m_session = ouvrirSession(m_sauvegarde);
            laisserConstater(*m_session);
        }
        envoyer(*m_session);
        QCOMPARE(prenomsDeposes(), QStringList());
        QCOMPARE(m_session->getPreparations()->rowCount(), 1);
        const Operation* reassociee = m_session->getPreparations()->getOperation(0);
        QVERIFY(reassociee->estIssueInconnue());
        const ExceptionsQuorvane* erreur = reassociee->getErreur();
        QVERIFY(erreur);
        // DEPOT_ISSUE_INCONNUE, in the words of a letter deleted elsewhere.
        QCOMPARE(erreur->getCode(), 5007);
        QVERIFY2(erreur->getParametres()->value(1).contains(QStringLiteral("a été supprimée par un autre programme")),
                 qPrintable(erreur->getParametres()->join(QLatin1Char('|'))));
    }
};

QTEST_GUILESS_MAIN(TestReassociationVersions)
#include "tst_ReassociationVersions.moc"
