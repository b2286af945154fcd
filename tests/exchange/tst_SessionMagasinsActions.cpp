// The stores an action changed, written when it ends
// (Session::enregistrerApresAction): what a kill leaves behind is what the
// next start lists; nothing is written when nothing changed, nor again by
// the quit; the lists are held while the file work runs elsewhere; a stop
// or an error leaves the previous store whole and the changes to the next
// save.
#include "CaptureException.h"
#include "ComptageSauvegardes.h"
#include "DossierMagasinsTest.h"
#include "LectureMagasinsTest.h"
#include "LimiteTailleFichiers.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"

#include <QDir>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <memory>

namespace
{
const QString LOGIN = QStringLiteral("actions@exemple.fr");

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray("absent");
}

// As another program saves: written aside, renamed over the store.
bool ecrireCommeUnAutre(const QString& chemin, const QByteArray& octets)
{
    QSaveFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly) && fichier.write(octets) == octets.size() && fichier.commit();
}

// What a start lists: its letters' bytes and its contacts' names.
struct Listes
{
    QStringList lettres;
    QStringList contacts;
};
} // namespace

class TestSessionMagasinsActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<Session> m_session;

    QString chemin(const QString& nom) const { return m_session->getEmplacementSauvegarde() + u'/' + nom; }

    Operation* ajouterLettre(const QString& nom)
    {
        const QString fichier = QStringLiteral("lettres/") + nom + QStringLiteral(".pdf");
        m_dossier->ecrireFichier(fichier, "lettre " + nom.toUtf8());
        Destinataire destinataire;
        destinataire.setNom(nom);
        return m_session->ajouterPreparationFichiers(10, 1, destinataire, m_dossier->fichier(fichier), {},
                                                     MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
    }

    Operation* lettre(const QString& nom) const
    {
        ModelListeOperation* liste = m_session->getPreparations();
        for (int i = 0; i < liste->rowCount(); ++i)
            if (liste->getOperation(i)->getEnveloppe()->getDestinataireEnrichi()->getNom() == nom)
                return liste->getOperation(i);
        return nullptr;
    }

    void ajouterContact(const QString& nom)
    {
        auto* contact = new Destinataire;
        contact->setNom(nom);
        m_session->getContacts()->ajouterContact(contact);
    }

    // The next start after a kill: the running session never saves at its
    // quit, and another one logs in over the stores as they stand.
    static Listes demarrageSuivant()
    {
        Session suivante;
        suivante.setAbonne(true);
        suivante.setUtilisateur(LOGIN, "pw", false);
        Listes listes;
        for (int i = 0; i < suivante.getPreparations()->rowCount(); ++i)
            listes.lettres << QString::fromUtf8(
                suivante.getPreparations()->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->lireContenu());
        for (int i = 0; i < suivante.getContacts()->rowCount(); ++i)
            listes.contacts << suivante.getContacts()->getContact(i)->getNom();
        // It only looked: its end writes nothing of its own.
        suivante.reinitialiser();
        return listes;
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = dossierMagasins();
        m_session = sessionAbonnee(LOGIN);
    }

    void cleanup()
    {
        m_session.reset();
        m_dossier.reset();
    }

    void apresLAction_data()
    {
        QTest::addColumn<QStringList>("avant");
        QTest::addColumn<QStringList>("supprimees");
        QTest::addColumn<QStringList>("ajoutees");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QStringList>("lettresListees");
        QTest::addColumn<QStringList>("contactsListes");
        const QStringList aucun;
        QTest::newRow("lettres composees") << aucun << aucun << QStringList{"un", "deux"} << aucun
                                           << QStringList{"lettre un", "lettre deux"} << aucun;
        QTest::newRow("lettre supprimee") << QStringList{"un", "deux", "trois"} << QStringList{"deux"} << aucun << aucun
                                          << QStringList{"lettre un", "lettre trois"} << aucun;
        QTest::newRow("toutes supprimees") << QStringList{"un", "deux"} << QStringList{"un", "deux"} << aucun << aucun
                                           << aucun << aucun;
        QTest::newRow("supprimees puis composees") << QStringList{"un", "deux"} << QStringList{"un", "deux"}
                                                   << QStringList{"trois"} << aucun << QStringList{"lettre trois"}
                                                   << aucun;
        QTest::newRow("contacts") << aucun << aucun << aucun << QStringList{"Martin", "Durand"} << aucun
                                  << QStringList{"Martin", "Durand"};
    }

    // What an action leaves is what the next start lists, with no quit
    // between them (a kill): a mended fault, the stores were written at the
    // quit only.
    void apresLAction()
    {
        QFETCH(QStringList, avant);
        QFETCH(QStringList, supprimees);
        QFETCH(QStringList, ajoutees);
        QFETCH(QStringList, contacts);
        QFETCH(QStringList, lettresListees);
        QFETCH(QStringList, contactsListes);
        // What an earlier session left.
        for (const QString& nom : avant)
            ajouterLettre(nom);
        m_session->sauvegarder();
        QList<Operation*> aSupprimer;
        for (const QString& nom : supprimees)
            aSupprimer << lettre(nom);
        m_session->supprimerPreparations(aSupprimer);
        for (const QString& nom : ajoutees)
            ajouterLettre(nom);
        for (const QString& nom : contacts)
            ajouterContact(nom);
        QVERIFY(m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS));

        const Listes listees = demarrageSuivant();
        QCOMPARE(listees.lettres, lettresListees);
        QCOMPARE(listees.contacts, contactsListes);
        QCOMPARE(QFileInfo::exists(chemin(QStringLiteral("preparations.dat"))), !lettresListees.isEmpty());
    }

    // A save that finds what it read, or last wrote, writes nothing, keeps no
    // version beside another program's change, and leaves nothing for the
    // quit to write again.
    void rienSansChangement()
    {
        const int tous = Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS;
        ajouterLettre(QStringLiteral("un"));
        ajouterContact(QStringLiteral("Martin"));
        QVERIFY(m_session->enregistrerApresAction(tous));
        // Counted as renames over the stores, now there.
        const QString dossier = m_session->getEmplacementSauvegarde();
        ComptageSauvegardes preparations(dossier, QStringLiteral("preparations.dat"));
        ComptageSauvegardes contacts(dossier, QStringLiteral("contacts.dat"));
        ajouterLettre(QStringLiteral("deux"));
        ajouterContact(QStringLiteral("Durand"));
        QVERIFY(m_session->enregistrerApresAction(tous));
        QCOMPARE(preparations.nombre(), 1);
        QCOMPARE(contacts.nombre(), 1);

        QVERIFY(m_session->enregistrerApresAction(tous));
        m_session->sauvegarder();
        QCOMPARE(preparations.nombre(), 1);
        QCOMPARE(contacts.nombre(), 1);

        // Another program's store now: this session, which changed nothing
        // since, neither writes over it nor keeps a version beside it.
        const QByteArray autre = lire(chemin(QStringLiteral("preparations.dat"))) + "autre";
        QVERIFY(ecrireCommeUnAutre(chemin(QStringLiteral("preparations.dat")), autre));
        QVERIFY(m_session->enregistrerApresAction(tous));
        QCOMPARE(lire(chemin(QStringLiteral("preparations.dat"))), autre);
        QVERIFY(m_session->getVersionsGardees().isEmpty());
        QCOMPARE(QDir(dossier).entryList({QStringLiteral("*.version-gardee*")}, QDir::Files), QStringList());
    }

    // The file work runs where the executant says (here a worker thread)
    // over what the lists held when the action ended: meanwhile nothing of
    // theirs may go (409, the refusal of a pass), a letter may come, and it
    // waits for the next save.
    void listesRetenuesPendantLEcriture()
    {
        ajouterLettre(QStringLiteral("un"));
        ajouterContact(QStringLiteral("Martin"));
        Operation* deux = ajouterLettre(QStringLiteral("deux"));
        QList<int> refus;
        bool execute = false;
        const Session::ExecutantLecture surUnFil = [&](const std::function<void()>& travail) {
            const std::unique_ptr<QThread> travailleur(QThread::create(travail));
            travailleur->start();
            for (const auto& route : {std::function<void()>([&] { m_session->supprimerPreparation(deux); }),
                                      std::function<void()>([&] { m_session->getContacts()->detruireContact(0); })}) {
                const std::unique_ptr<ExceptionsQuorvane> erreur = capturerException(route);
                refus << (erreur && RetenueListes::estRefus(*erreur) ? 1 : 0);
            }
            ajouterLettre(QStringLiteral("trois"));
            execute = travailleur->wait();
            return execute;
        };
        QVERIFY(m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS,
                                                  surUnFil));
        QVERIFY(execute);
        QCOMPARE(refus, (QList<int>{1, 1}));
        QCOMPARE(lettresPreparations(chemin(QStringLiteral("preparations.dat"))),
                 (QList<QByteArray>{"lettre un", "lettre deux"}));
        QCOMPARE(nomsContacts(chemin(QStringLiteral("contacts.dat"))), QStringList{QStringLiteral("Martin")});

        // Free again once written; the letter that came goes with the next.
        m_session->supprimerPreparation(deux);
        QVERIFY(m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS));
        QCOMPARE(demarrageSuivant().lettres, (QStringList{"lettre un", "lettre trois"}));
    }

    void arretLaisseLeMagasinEntier_data()
    {
        QTest::addColumn<bool>("programme");
        QTest::newRow("Arrêter") << false;
        QTest::newRow("arrêt du programme") << true;
    }

    // A stop of the box ("Arrêter": the worker's own token), or of the
    // program, cuts the save: the store stays as it was, nothing is left
    // beside it, and the next save writes what the stopped one would have
    // (the one after any action, asked for nothing of its own).
    void arretLaisseLeMagasinEntier()
    {
        QFETCH(bool, programme);
        const auto reprendre = qScopeGuard([] { Interruption::processus().reinitialiser(); });
        ajouterLettre(QStringLiteral("un"));
        QVERIFY(m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS));
        const QByteArray avant = lire(chemin(QStringLiteral("preparations.dat")));
        ajouterLettre(QStringLiteral("deux"));

        bool arrete = false;
        const Session::ExecutantLecture arreter = [&](const std::function<void()>& travail) {
            const std::unique_ptr<QThread> travailleur(QThread::create([&] {
                auto jeton = std::make_shared<Interruption>();
                if (programme)
                    Interruption::arreterProcessus();
                else
                    jeton->interrompre();
                const Interruption::Portee portee(jeton);
                try {
                    travail();
                } catch (ExceptionsQuorvane* e) {
                    delete e;
                    arrete = true;
                }
            }));
            travailleur->start();
            travailleur->wait();
            return false;
        };
        QVERIFY(!m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS, arreter));
        QVERIFY(arrete);
        QCOMPARE(lire(chemin(QStringLiteral("preparations.dat"))), avant);
        QCOMPARE(QDir(m_session->getEmplacementSauvegarde()).entryList({QStringLiteral("preparations.dat*")}, QDir::Files),
                 QStringList{QStringLiteral("preparations.dat")});

        Interruption::processus().reinitialiser();
        QVERIFY(m_session->enregistrerApresAction(0));
        QCOMPARE(demarrageSuivant().lettres, (QStringList{"lettre un", "lettre deux"}));
    }

    void erreurCommeALaSortie_data()
    {
        QTest::addColumn<int>("magasin");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<int>("code");
        QTest::newRow("preparations") << int(Session::MAGASIN_PREPARATIONS) << QStringLiteral("preparations.dat") << 309;
        QTest::newRow("contacts") << int(Session::MAGASIN_CONTACTS) << QStringLiteral("contacts.dat") << 310;
    }

    // A save that fails (the disk full half-way) throws what the quit's
    // would, for the screens to show; the store stays whole, and the next
    // save writes it once it can.
    void erreurCommeALaSortie()
    {
        QFETCH(int, magasin);
        QFETCH(QString, nom);
        QFETCH(int, code);
        for (int i = 0; i < 20; ++i) {
            ajouterLettre(QStringLiteral("lettre-%1").arg(i));
            ajouterContact(QStringLiteral("Contact %1").arg(i));
        }
        QVERIFY(m_session->enregistrerApresAction(magasin));
        const QByteArray avant = lire(chemin(nom));
        ajouterLettre(QStringLiteral("de plus"));
        ajouterContact(QStringLiteral("De plus"));
        {
            const LimiteTailleFichiers disquePlein(rlim_t(avant.size() / 2));
            QVERIFY(disquePlein.estActive());
            QCOMPARE(codeDe([&] { m_session->enregistrerApresAction(magasin); }), code);
        }
        QCOMPARE(lire(chemin(nom)), avant);
        QVERIFY(m_session->enregistrerApresAction(0));
        const Listes listees = demarrageSuivant();
        const QStringList& liste = magasin == Session::MAGASIN_CONTACTS ? listees.contacts : listees.lettres;
        QCOMPARE(liste.size(), 21);
    }
};

QTEST_GUILESS_MAIN(TestSessionMagasinsActions)
#include "tst_SessionMagasinsActions.moc"
