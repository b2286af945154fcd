// Logout while the session's threads work, against the sandbox operator on
// loopback: the pickup operations and the sending run are stopped at their
// next step and waited for before the stores are saved and the session reset
// (killing them would leave the connection lock held, and deleting a running
// thread aborts the process).
#include "BacASable.h"
#include "EnvironnementTls.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include "DialogLogin.h"
#include "Images.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace
{
const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
// Certificate path relative to the test PKI folder; it signs the sender's letters and is bound to
// the first sandbox account.
const QString CERTIFICAT = QStringLiteral("utilisateurs/clair.pem");

// Adds `nombre` simple letters for one recipient, each with its own file name and content. For
// example, 3 gives lettre-0.pdf to lettre-2.pdf, whose bodies end in 0 to 2.
void preparer(Session& session, int nombre)
{
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    destinataire.setPrenom(QStringLiteral("Éloïse"));
    destinataire.setCp(QStringLiteral("75011"));
    destinataire.setCommune(QStringLiteral("Paris"));
    destinataire.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    destinataire.setEmail(DESTINATAIRE);
    for (int i = 0; i < nombre; ++i) {
        const Fichier courrier(QStringLiteral("lettre-%1.pdf").arg(i), QByteArray("%PDF-1.4 lettre ") + QByteArray::number(i));
        session.ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire, courrier, {}, MetaDonnees(),
                                           0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
    }
}

// Counts the model's operations whose thread is still running. A count above zero shows that the
// logout will come while the pickups are in progress.
int enCours(ModelListeOperation* modele)
{
    int n = 0;
    for (int i = 0; i < modele->rowCount(); ++i)
        n += modele->getOperation(i)->isRunning() ? 1 : 0;
    return n;
}
} // namespace

class TestTrelDeconnexion : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Trel* m_fenetre = nullptr;

    // The session is reset before the new user is set, so nothing from an earlier case carries
    // over. Saving receptions and preparations is switched on so the logout has stores to write.
    void connecter(const QString& login)
    {
        Session* session = Trel::getSession();
        session->reinitialiser();
        session->setAbonne(true);
        session->setUtilisateur(login, MotDePasseTest::SECRET.constData(), false);
        session->setSauverReceptions(true);
        session->setSauverPreparations(true);
        m_fenetre->initialiser();
        m_fenetre->show();
    }

    // The "Oui" answer is queued before the slot is called, because the question is modal and
    // would otherwise block. Hiding the login dialog at the end leaves the next case a clean
    // screen.
    void deconnecterParLeMenu()
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        m_fenetre->on_ActionDeconnecter();
        // The question only: no error box.
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Fin de session"));
        QVERIFY(!m_fenetre->isVisible());
        QVERIFY(m_fenetre->getDialogLogin()->isVisible());
        m_fenetre->getDialogLogin()->hide();
    }

private Q_SLOTS:
    // The order matters: the TLS files and the PKI must exist before the sandbox starts. The first
    // account is bound to the certificate before the server takes the account list. The window
    // instance is fetched only after the images are loaded.
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"),
                                            CONFIGURATION_SYSTEME);
        QList<RoleAuthentification::Compte> comptes = BacASable::comptesExemple();
        QVERIFY(BacASable::lierCertificat(comptes[0], PkiTest::chemin(CERTIFICAT)));
        m_serveur = m_tls.demarrerBacASable(m_bac, comptes);
        QVERIFY(m_serveur);
        chargerImages();
        m_fenetre = Trel::instance();
    }

    void cleanupTestCase()
    {
        m_serveur.reset();
    }

    // Twelve letters waiting; logout right after the pickups started: every
    // pickup ends and is saved, then the session is emptied.
    void pendantLaReleve()
    {
        {
            // This sender session is scoped, so it is destroyed once its run ends. Waiting up to
            // 60000 ms lets all 12 letters reach the recipient before the recipient logs in.
            Session expediteur;
            expediteur.setAbonne(true);
            expediteur.setUtilisateur(EXPEDITEUR, MotDePasseTest::SECRET.constData(), false);
            expediteur.setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("expediteur")));
            expediteur.getPreparations()->vider();
            preparer(expediteur, 12);
            expediteur.setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
            expediteur.lancerSignatureEtEnvoi(PkiTest::chemin(CERTIFICAT), "");
            QVERIFY(expediteur.wait(60000));
        }
        connecter(DESTINATAIRE);
        Session* session = Trel::getSession();
        // Receptions are emptied so the count after logout reflects only this pickup.
        session->getReceptions()->vider();
        const QString releve = session->getRepertoireReleve();
        QList<QStringList> localisations = session->demanderLocalisationsAbonne();
        // There is one location per letter sent above.
        QCOMPARE(localisations.size(), 12);
        session->lancerReleve(localisations);
        QVERIFY(enCours(session->getReceptions()) > 0);

        deconnecterParLeMenu();
        // An empty model together with 12 files in the pickup folder shows that every pickup was
        // allowed to finish and save, rather than being cut short.
        QCOMPARE(session->getReceptions()->rowCount(), 0);
        QCOMPARE(QDir(releve).entryList(QDir::Files).size(), 12);
    }

    // Logout while the session signs and sends: the run stops between two
    // letters and is waited for; the preparations are saved.
    void pendantLEnvoi()
    {
        connecter(EXPEDITEUR);
        Session* session = Trel::getSession();
        // Preparations are emptied and the store is pointed at the "envoi" folder, so the file
        // checked at the end can only come from this logout's save.
        session->getPreparations()->vider();
        session->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("envoi")));
        // Thirty letters keep the signing and sending run busy long enough for the logout to land
        // in the middle of it.
        preparer(*session, 30);
        session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        session->lancerSignatureEtEnvoi(PkiTest::chemin(CERTIFICAT), "");
        QVERIFY(session->isRunning());

        deconnecterParLeMenu();
        // The run has been stopped and waited for. The preparations left unsent are in
        // preparations.dat, not in the emptied model.
        QVERIFY(!session->isRunning());
        QCOMPARE(session->getPreparations()->rowCount(), 0);
        QVERIFY(QFile::exists(m_dossier->fichier(QStringLiteral("envoi/preparations.dat"))));
    }
};

QTEST_MAIN(TestTrelDeconnexion)
#include "tst_TrelDeconnexion.moc"
