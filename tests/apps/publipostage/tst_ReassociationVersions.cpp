// The mail merge's "Réassocier" gives a letter another recipient: the letter
// is then another version, and every program must know the one before is
// not to send. Against the sandbox operator on loopback (real TLS, real
// frames), two sessions of one user on one save folder, the operator
// counting each version it holds.
// Mended fault: the re-association made the new version in the mail merge's
// memory and store only; another program still listing the version before
// sent it too, and the operator held both recipients' letters. And a pass
// stopped (a kill, a crash) at any instant leaves one version of each letter
// to send (see passeInterrompue).
#include "BureauPosteTest.h"
#include "DisqueExt4.h"
#include "GenerateurPdfTest.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "SauvegardePartagee.h"
#include "VfsObservee.h"

#include "publipostage/AssociationContacts.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

    std::unique_ptr<DisqueExt4> m_disque; // the disk of a power cut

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

    // The letters' folder of this test's generation, beside its save folder
    // (another program of the test finds it there too).
    QString dossierCourriers() const { return m_sauvegarde + QStringLiteral("-courriers"); }

    // Letter n as the generation splits it, its page addressed to
    // `prenom` Martin at number n + 1 of the street.
    QByteArray lettreDecoupee(int n = 0, const QString& prenom = QStringLiteral("Corentin")) const
    {
        const QString courriers = dossierCourriers();
        const QString chemin = courriers + QStringLiteral("/lettre-%1.pdf").arg(n);
        GenerateurPdfTest::Lot lot;
        lot.pages << GenerateurPdfTest::pageCourrier({prenom + QStringLiteral(" MARTIN"),
                                                      QStringLiteral("%1 rue de la Paix").arg(n + 1),
                                                      QStringLiteral("75011 PARIS")},
                                                     QString(), QStringLiteral("Madame, Monsieur,"));
        if (!QDir().mkpath(courriers) || !GenerateurPdfTest::ecrireLot(chemin, lot))
            return {};
        return lireFichier(chemin);
    }

    // The contacts the pass finds on the letters of passeInterrompue.
    static std::vector<std::unique_ptr<Destinataire>> carnet()
    {
        std::vector<std::unique_ptr<Destinataire>> contacts;
        const QStringList prenoms{QStringLiteral("Corentin"), QStringLiteral("Hortense"), QStringLiteral("Paul")};
        for (int n = 0; n < prenoms.size(); ++n) {
            auto contact = std::make_unique<Destinataire>(destinataire(prenoms.at(n)));
            contact->setType(Profil::PARTICULIER);
            contact->setAdresseL1(QStringLiteral("%1 rue de la Paix").arg(n + 1));
            contacts.push_back(std::move(contact));
        }
        return contacts;
    }

    // The other program: the pass over the save folder's letters, stopped
    // as `instant` says, by its own kill (SIGKILL) or the parent's.
    [[noreturn]] void jouerPasse(const QString& instant)
    {
        // Before the session opens the record.
        VfsObservee::installer();
        std::unique_ptr<Session> session = sessionDuProgramme();
        const std::vector<std::unique_ptr<Destinataire>> contacts = carnet();
        QList<Destinataire*> pointeurs;
        for (const std::unique_ptr<Destinataire>& contact : contacts)
            pointeurs << contact.get();
        ModelProgressionTotale progression;
        // While it reads the letters: once two of the three are read.
        if (instant == QStringLiteral("lecture"))
            QObject::connect(&progression, &QAbstractItemModel::dataChanged, [&progression] {
                if (progression.toString().startsWith(QStringLiteral("8 sur"))) {
                    std::fflush(nullptr);
                    std::raise(SIGKILL);
                }
            });
        // At the record's first sync once the save renamed the store into
        // place, just before it reaches the disk.
        const QString magasin = m_sauvegarde + QStringLiteral("/preparations.dat");
        const auto fichierDe = [](const QString& chemin) {
            struct stat etat = {};
            return ::stat(QFile::encodeName(chemin).constData(), &etat) == 0 ? qint64(etat.st_ino) : qint64(-1);
        };
        const qint64 avant = fichierDe(magasin);
        if (instant == QStringLiteral("magasin"))
            VfsObservee::pendantSynchronisation([magasin, avant, fichierDe](const QByteArray& fichier) {
                if (fichier.contains("depots") && fichier.endsWith("-wal") && fichierDe(magasin) != avant) {
                    std::fflush(nullptr);
                    std::raise(SIGKILL);
                }
            });
        AssociationContacts::associerTout(session->getPreparations(), pointeurs, &progression, dossierCourriers());
        if (instant == QStringLiteral("magasin")) {
            session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            session->attendreEnregistrements();
        }
        // Killed by the parent from here, its save not written.
        dire(QStringLiteral("PASSE"));
        QFile entree;
        if (entree.open(stdin, QIODevice::ReadOnly))
            entree.readLine();
        std::fflush(nullptr);
        std::_Exit(0);
    }

    // The save folder and the user's home (its settings, the record of the
    // deposits) on a disk of the test's own, for a power cut: this process
    // and the other program use them from now on, a session opened there.
    bool porterSurDisque()
    {
        m_session.reset();
        m_disque = std::make_unique<DisqueExt4>(m_dossier->fichier(QStringLiteral("disque-%1").arg(m_numero)));
        if (!m_disque->estMonte())
            return false;
        const QString source = m_dossier->home();
        const QString maison = m_disque->pointMontage() + QStringLiteral("/home");
        QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QDir().mkpath(maison);
        while (it.hasNext()) {
            const QString chemin = it.next();
            const QString cible = maison + chemin.mid(source.size());
            if (it.fileInfo().isSymLink())
                continue;
            if (it.fileInfo().isDir())
                QDir().mkpath(cible);
            else if (it.fileInfo().isFile() && !QFile::copy(chemin, cible))
                return false;
        }
        m_maisonPartagee = maison;
        m_dossier->partagerUtilisateur(maison);
        m_sauvegarde = m_disque->pointMontage() + QStringLiteral("/sauvegarde");
        m_session = ouvrirSession(m_sauvegarde);
        return true;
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

    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QVERIFY(ouvrirSauvegardeNeuve());
    }

    void cleanup()
    {
        fermerSauvegarde();
        if (!m_maisonPartagee.isEmpty()) {
            m_dossier->partagerUtilisateur(m_dossier->home());
            m_maisonPartagee.clear();
        }
        m_disque.reset();
    }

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

    // "Réassocier" over three letters to Éloïse whose pages name Corentin,
    // Hortense and Paul, the program stopped (SIGKILL) at an instant of its
    // pass: while it reads the letters, two of three read; once the pass
    // changed them, before its save; once its save renamed the store into
    // place, at the record's next sync. The next start lists each letter
    // once, to send: the later version if the store holds it, else the one
    // before, with words saying the correction was not kept where one was
    // made; "Signer et envoyer" deposits each letter once. The same with a
    // power cut after the kill (the save folder and the settings on an ext4
    // disk whose image is copied without a sync). (Mended: the letters
    // changed before the kill were held "Remplacée" and their later
    // versions were nowhere: 1 of 3, or none, deposited.)
    void passeInterrompue_data()
    {
        QTest::addColumn<QString>("instant");
        QTest::addColumn<bool>("coupure");
        QTest::addColumn<QStringList>("deposes"); // first names, sorted
        QTest::addColumn<int>("nonGardees");
        const QString eloise = QStringLiteral("Éloïse");
        const QStringList corriges{QStringLiteral("Corentin"), QStringLiteral("Hortense"), QStringLiteral("Paul")};
        QTest::newRow("pendant la lecture des lettres")
            << QStringLiteral("lecture") << false << QStringList{eloise, eloise, eloise} << 0;
        QTest::newRow("apres la passe, avant son enregistrement")
            << QStringLiteral("passe") << false << QStringList{eloise, eloise, eloise} << 3;
        QTest::newRow("une fois le magasin ecrit") << QStringLiteral("magasin") << false << corriges << 0;
        QTest::newRow("apres la passe, avant son enregistrement, coupure de courant")
            << QStringLiteral("passe") << true << QStringList{eloise, eloise, eloise} << 3;
        QTest::newRow("une fois le magasin ecrit, coupure de courant")
            << QStringLiteral("magasin") << true << corriges << 0;
    }

    void passeInterrompue()
    {
        if (ProcessusEnfant::estEnfant())
            jouerPasse(qEnvironmentVariable("QV_ROLE"));
        QFETCH(QString, instant);
        QFETCH(bool, coupure);
        QFETCH(QStringList, deposes);
        QFETCH(int, nonGardees);
        if (coupure && !porterSurDisque())
            QSKIP(qPrintable(m_disque->raison()));
        const QStringList prenoms{QStringLiteral("Corentin"), QStringLiteral("Hortense"), QStringLiteral("Paul")};
        for (int n = 0; n < prenoms.size(); ++n) {
            const QByteArray octets = lettreDecoupee(n, prenoms.at(n));
            QVERIFY(!octets.isEmpty());
            composer(*m_session, Fichier(QStringLiteral("lettre-%1.pdf").arg(n), octets), destinataire());
        }
        m_session->sauverPreparations();
        m_session.reset();
        // What the user made long before: on the disk, as the letters' files.
        if (coupure)
            ::sync();

        const std::unique_ptr<QProcess> enfant = lancerProgramme(m_sauvegarde, instant);
        QByteArray sortie;
        const bool passee = attendreLigne(*enfant, "PASSE", sortie);
        // Stopped by itself where it says so, never past its pass there.
        QCOMPARE(passee, instant == QStringLiteral("passe"));
        tuer(*enfant);
        if (coupure)
            QVERIFY2(m_disque->couperCourant(), qPrintable(m_disque->raison()));

        m_session = ouvrirSession(m_sauvegarde);
        laisserConstater(*m_session);
        QCOMPARE(m_session->getPreparations()->rowCount(), 3);
        int mots = 0;
        for (int i = 0; i < 3; ++i) {
            const Operation* operation = m_session->getPreparations()->getOperation(i);
            QVERIFY2(!operation->estIssueInconnue() && operation->estAEnvoyer(),
                     qPrintable(operation->getErreur() ? operation->getErreur()->getMessageTexte() : QString()));
            if (operation->getErreur() && operation->getErreur()->getCode() == CodeErreur::CORRECTION_NON_GARDEE)
                ++mots;
        }
        QCOMPARE(mots, nonGardees);
        envoyer(*m_session);
        QCOMPARE(prenomsDeposes(), deposes);
        const QHash<QByteArray, int> parVersion = m_bac.bureau->depotsParVersion();
        QCOMPARE(parVersion.size(), 3);
        for (const int fois : parVersion)
            QCOMPARE(fois, 1);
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
