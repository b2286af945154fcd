// A folder whose disk goes under a running session (a USB key pulled out, a
// share cut): the save folder, or the whole settings folder with the record
// of the deposits. Nothing is made again beneath the mount point; every save,
// the quit's, a setting's write and a record's opening fail naming the folder
// ("n'est plus accessible"); the work waits in memory, and once the disk is
// back the next save writes it. A mended fault: the folders were made again
// on the disk beneath, every save said "ok", and once the disk was back the
// letter composed meanwhile was hidden under it and the contacts deleted
// meanwhile came back.
#include "CaptureException.h"
#include "DisqueAmovible.h"
#include "DemarrageSuivant.h"
#include "DossierMagasinsTest.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/IdentiteLettre.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace ClesConfiguration;

namespace
{
const QString LOGIN = QStringLiteral("disparu@exemple.fr");

// Everything in `dossier`, hidden entries included.
QStringList entrees(const QString& dossier)
{
    return QDir(dossier).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

class TestSessionDossierDisparu : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<DisqueAmovible> m_disque;
    std::unique_ptr<Session> m_session;

    void ajouterLettre(const QString& nom)
    {
        const QString fichier = QStringLiteral("lettres/") + nom + QStringLiteral(".pdf");
        m_dossier->ecrireFichier(fichier, "lettre " + nom.toUtf8());
        Destinataire destinataire;
        destinataire.setNom(nom);
        m_session->ajouterPreparationFichiers(10, 1, destinataire, m_dossier->fichier(fichier), {}, MetaDonnees(), 0,
                                              InfosCourrierHybride(), 2, QDateTime(), -1);
    }

    void ajouterContact(const QString& nom)
    {
        auto* contact = new Destinataire;
        contact->setNom(nom);
        m_session->getContacts()->ajouterContact(contact);
    }

    void supprimerContact(const QString& nom)
    {
        ModelListeContact* contacts = m_session->getContacts();
        for (int i = 0; i < contacts->rowCount(); ++i)
            if (contacts->getContact(i)->getNom() == nom) {
                contacts->detruireContact(i);
                return;
            }
    }

private Q_SLOTS:
    void init() { m_dossier = dossierMagasins(); }

    void cleanup()
    {
        // The session's end saves while the disk is there; then the disk
        // goes before its folder.
        if (m_disque)
            m_disque->rebrancher();
        m_session.reset();
        m_disque.reset();
        m_dossier.reset();
    }

    void sauvegardeDebranchee_data()
    {
        QTest::addColumn<QString>("sousDossier");
        QTest::addColumn<bool>("parLaSortie");
        // The folder inside the disk goes with it; the disk's own root leaves
        // its mount point behind, an empty folder of the disk above.
        QTest::newRow("dossier du disque, action suivante") << QStringLiteral("Quorvane") << false;
        QTest::newRow("dossier du disque, sortie suivante") << QStringLiteral("Quorvane") << true;
        QTest::newRow("racine du disque, action suivante") << QString() << false;
        QTest::newRow("racine du disque, sortie suivante") << QString() << true;
    }

    void sauvegardeDebranchee()
    {
        QFETCH(QString, sousDossier);
        QFETCH(bool, parLaSortie);
        m_disque = std::make_unique<DisqueAmovible>(m_dossier->fichier(QStringLiteral("cle")));
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        const QString point = m_disque->pointMontage();
        const QString dossier = sousDossier.isEmpty() ? point : point + u'/' + sousDossier;
        const int tous = Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS;

        // The user's choice, saved there: the next start reads that folder.
        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementSauvegarde(dossier);
        ajouterLettre(QStringLiteral("un"));
        ajouterContact(QStringLiteral("Martin"));
        ajouterContact(QStringLiteral("Durand"));
        m_session->sauvegarder();

        QVERIFY(m_disque->debrancher());
        // Meanwhile: a contact deleted, a letter composed.
        supprimerContact(QStringLiteral("Martin"));
        ajouterLettre(QStringLiteral("deux"));
        m_session->enregistrerApresAction(tous);
        // No follower set: its failure is thrown by the wait.
        const std::unique_ptr<ExceptionsQuorvane> action
            = capturerException([this]() { m_session->attendreEnregistrements(); });
        QVERIFY2(action, "la sauvegarde derriere l'action a dit « ok »");
        QCOMPARE(m_session->magasinsNonEnregistres(), tous);
        QVERIFY2(action->getMessageTexte().contains(QStringLiteral("n'est plus accessible")),
                 qPrintable(action->getMessageTexte()));
        QVERIFY2(action->getMessageTexte().contains(QDir::toNativeSeparators(dossier)),
                 qPrintable(action->getMessageTexte()));
        QVERIFY(m_session->estSauvegardePerdue());
        const QPair<int, QString> sortie = erreurDe([this]() { m_session->sauvegarder(); });
        QVERIFY2(sortie.first != 0, "la sauvegarde de la sortie a dit « ok »");
        QVERIFY2(sortie.second.contains(QStringLiteral("n'est plus accessible")), qPrintable(sortie.second));
        // Nothing beneath the mount point.
        QCOMPARE(entrees(point), QStringList());

        QVERIFY(m_disque->rebrancher());
        QVERIFY(!m_session->estSauvegardePerdue());
        if (parLaSortie) {
            m_session->sauvegarder();
        } else {
            m_session->enregistrerApresAction(tous);
            QVERIFY(m_session->attendreEnregistrements());
        }
        // Its own files, known as such: no version kept beside them.
        QCOMPARE(m_session->getVersionsGardees().size(), 0);
        const Listes listees = demarrageSuivant(LOGIN);
        QCOMPARE(listees.lettres, (QStringList{QStringLiteral("lettre un"), QStringLiteral("lettre deux")}));
        QCOMPARE(listees.contacts, QStringList{QStringLiteral("Durand")});
    }

    // A disk plugged in onto the save folder after the login (a mount point
    // chosen as the save folder, the key plugged in later) is written to:
    // it is where the user put it; and its going is told as any other.
    void disqueBrancheApres()
    {
        const QString point = m_dossier->fichier(QStringLiteral("cle"));
        QVERIFY(QDir().mkpath(point));
        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementSauvegarde(point);
        m_disque = std::make_unique<DisqueAmovible>(point);
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        ajouterContact(QStringLiteral("Martin"));
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(entrees(m_disque->contenu()), QStringList{QStringLiteral("contacts.dat")});

        QVERIFY(m_disque->debrancher());
        ajouterContact(QStringLiteral("Durand"));
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        const QPair<int, QString> action = erreurDe([this]() { m_session->attendreEnregistrements(); });
        QCOMPARE(action.first, int(CodeErreur::FICHIER_SAUVER_CONTACTS));
        QVERIFY2(action.second.contains(QStringLiteral("n'est plus accessible")), qPrintable(action.second));
        QCOMPARE(entrees(point), QStringList());
    }

    // The whole settings folder on the disk: the subscriber's settings and
    // save folder in it, and the record of the deposits.
    void reglagesDebranches()
    {
        const QString reglages = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
        m_disque = std::make_unique<DisqueAmovible>(reglages);
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        m_session = sessionAbonnee(LOGIN);
        ajouterContact(QStringLiteral("Martin"));
        m_session->sauvegarder();
        const std::shared_ptr<RegistreDepots> registre = m_session->getRegistreDepots();
        const IdentiteLettre avant = IdentiteLettre::nouvelle();
        registre->noter(avant, RegistreDepots::REMIS);
        const QString base = registre->cheminCourant();

        QVERIFY(m_disque->debrancher());
        // A setting's write: kept, read back, told. The user's choice is the
        // session's too, which its quit writes whatever the stores did.
        m_session->setDelaiEnvoiPapier(5);
        ConfigurationQuorvane::setParametre(PREFERENCES_DELAI_ENVOI_PAPIER, 5, CONFIGURATION_ABONNE);
        QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_DELAI_ENVOI_PAPIER, CONFIGURATION_ABONNE),
                 QStringLiteral("5"));
        const QPair<int, QString> reglage
            = erreurDe([]() { ConfigurationQuorvane::exigerEcritures(CONFIGURATION_ABONNE); });
        QCOMPARE(reglage.first, int(CodeErreur::FICHIER_ECRIRE));
        QVERIFY2(reglage.second.contains(QStringLiteral("n'est plus accessible")), qPrintable(reglage.second));
        // The record: not made again, its opening told.
        const QPair<int, QString> depot
            = erreurDe([&registre]() { registre->noter(IdentiteLettre::nouvelle(), RegistreDepots::REMIS); });
        QCOMPARE(depot.first, int(CodeErreur::FICHIER_ECRIRE));
        QVERIFY2(depot.second.contains(QStringLiteral("n'est plus accessible")), qPrintable(depot.second));
        // The quit's save.
        QVERIFY(codeDe([this]() { m_session->sauvegarder(); }) != 0);
        QCOMPARE(entrees(reglages), QStringList());

        QVERIFY(m_disque->rebrancher());
        ConfigurationQuorvane::exigerEcritures(CONFIGURATION_ABONNE);
        QSettings surLeDisque(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE)
                                  + QStringLiteral("/ConfigurationAbonneQV.ini"),
                              QSettings::IniFormat);
        QCOMPARE(surLeDisque.value(PREFERENCES_DELAI_ENVOI_PAPIER).toString(), QStringLiteral("5"));
        // The same record, no damage noted: what it said before, it says.
        registre->noter(IdentiteLettre::nouvelle(), RegistreDepots::REMIS);
        QCOMPARE(registre->cheminCourant(), base);
        QCOMPARE(registre->etatDe(avant).etat, RegistreDepots::REMIS);
        QCOMPARE(registre->prendreAvaries().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionDossierDisparu)
#include "tst_SessionDossierDisparu.moc"
