// The stores an action changed, saved behind it
// (Session::enregistrerApresAction): what a kill leaves behind is what the
// next start lists; nothing is written when nothing changed, nor again by
// the quit; nothing is held while the save runs (the lists change, what it
// reads is freed once it is done, what is asked meanwhile is merged into the
// next save); a stop or an error leaves the previous store whole and the
// changes to the next save.
#include "CaptureException.h"
#include "ComptageSauvegardes.h"
#include "DemarrageSuivant.h"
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
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_LINUX
// The id of this process's thread named `nom` (its name in the system, set
// by QThread from its object's name); empty when none is.
QString filNomme(const QString& nom)
{
    for (const QString& fil : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile nomFil(QStringLiteral("/proc/self/task/%1/comm").arg(fil));
        if (nomFil.open(QIODevice::ReadOnly) && nomFil.readAll().trimmed() == nom.toUtf8())
            return fil;
    }
    return QString();
}
#endif

// What a start lists: its letters' bytes and its contacts' names.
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
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS);
        QVERIFY(m_session->attendreEnregistrements());

        const Listes listees = demarrageSuivant(LOGIN);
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
        const auto enregistrer = [this]() {
            m_session->enregistrerApresAction(tous);
            return m_session->attendreEnregistrements();
        };
        ajouterLettre(QStringLiteral("un"));
        ajouterContact(QStringLiteral("Martin"));
        QVERIFY(enregistrer());
        // Counted as renames over the stores, now there.
        const QString dossier = m_session->getEmplacementSauvegarde();
        ComptageSauvegardes preparations(dossier, QStringLiteral("preparations.dat"));
        ComptageSauvegardes contacts(dossier, QStringLiteral("contacts.dat"));
        ajouterLettre(QStringLiteral("deux"));
        ajouterContact(QStringLiteral("Durand"));
        QVERIFY(enregistrer());
        QCOMPARE(preparations.nombre(), 1);
        QCOMPARE(contacts.nombre(), 1);

        QVERIFY(enregistrer());
        m_session->sauvegarder();
        QCOMPARE(preparations.nombre(), 1);
        QCOMPARE(contacts.nombre(), 1);

        // Another program's store now: this session, which changed nothing
        // since, neither writes over it nor keeps a version beside it.
        const QByteArray autre = lire(chemin(QStringLiteral("preparations.dat"))) + "autre";
        QVERIFY(ecrireCommeUnAutre(chemin(QStringLiteral("preparations.dat")), autre));
        QVERIFY(enregistrer());
        QCOMPARE(lire(chemin(QStringLiteral("preparations.dat"))), autre);
        QVERIFY(m_session->getVersionsGardees().isEmpty());
        QCOMPARE(QDir(dossier).entryList({QStringLiteral("*.version-gardee*")}, QDir::Files), QStringList());
    }

    // The save runs on its worker over what the lists held when it started,
    // and holds nothing (a mended fault: the lists were held while the whole
    // store was written, and a deletion, a "Modifier" or a sending asked
    // meanwhile was refused with 409). Here it waits on its first letter,
    // whose lock the test holds: meanwhile a letter and a contact are
    // deleted and a letter composed, none refused; the letter deleted is not
    // freed while the save may read it; a save asked meanwhile starts no
    // second one, it is merged into the next, which writes the lists as they
    // stand.
    void listesLibresPendantLEcriture()
    {
        Operation* un = ajouterLettre(QStringLiteral("un"));
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        ajouterContact(QStringLiteral("Martin"));
        Operation* deux = ajouterLettre(QStringLiteral("deux"));
        const QPointer<Operation> suiviDeux(deux);
        ComptageSauvegardes enregistrees(m_session->getEmplacementSauvegarde(), QStringLiteral("preparations.dat"));
        std::unique_ptr<ExceptionsQuorvane> refus;
        {
            QMutexLocker lettreTenue(&un->verrouLettre());
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS);
            QVERIFY(m_session->enregistrementEnCours());
            refus = capturerException([&] {
                m_session->supprimerPreparation(deux);
                m_session->getContacts()->detruireContact(0);
                ajouterLettre(QStringLiteral("trois"));
            });
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS);
            // Whatever the event loop frees meanwhile, not what the save reads.
            QCoreApplication::processEvents();
            QVERIFY(suiviDeux);
            QVERIFY(m_session->enregistrementEnCours());
        }
        QVERIFY2(!refus, refus ? qPrintable(refus->getMessageTexte()) : "");
        QVERIFY(m_session->attendreEnregistrements());
        // Two saves in all: the one the letter held, and the merged one.
        QCOMPARE(enregistrees.nombre(), 2);
        QTRY_VERIFY(!suiviDeux);
        const Listes listees = demarrageSuivant(LOGIN);
        QCOMPARE(listees.lettres, (QStringList{"lettre un", "lettre trois"}));
        QCOMPARE(listees.contacts, QStringList());
    }

    // The save behind an action runs below the lists' thread's priority: on
    // two cores kept busy by its digest and writing, the window comes first.
    // (A mended fault: the worker ran at the window's own priority, which
    // then waited for a core up to a third of a second during a save.)
    void enregistrementSousLaFenetre()
    {
#ifndef Q_OS_LINUX
        QSKIP("priorité d'un fil lue dans /proc");
#else
        Operation* un = ajouterLettre(QStringLiteral("un"));
        const auto niceDe = [](const QString& fil) {
            QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(fil));
            if (!stat.open(QIODevice::ReadOnly))
                return -100;
            // After the name in parentheses, which may hold spaces: the
            // nice value is the 19th field, the 17th after it.
            const QByteArray texte = stat.readAll();
            return texte.mid(texte.lastIndexOf(')') + 2).split(' ').value(16).toInt();
        };
        const QString interface = QString::number(::syscall(SYS_gettid));
        QString fil;
        {
            // The save waits on the letter it reads: running, held there.
            QMutexLocker lettreTenue(&un->verrouLettre());
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QVERIFY(m_session->enregistrementEnCours());
            QTRY_VERIFY_WITH_TIMEOUT(!(fil = filNomme(QStringLiteral("enregistrement"))).isEmpty(), 30000);
            QVERIFY2(niceDe(fil) > niceDe(interface),
                     qPrintable(QStringLiteral("%1 contre %2").arg(niceDe(fil)).arg(niceDe(interface))));
        }
        QVERIFY(m_session->attendreEnregistrements());
#endif
    }

    // The program's stop cuts the save under way between two records: the
    // store stays as it was, nothing is left beside it, and the next save
    // writes what the stopped one would have (the one after any action,
    // asked for nothing of its own).
    void arretLaisseLeMagasinEntier()
    {
        const auto reprendre = qScopeGuard([] { Interruption::processus().reinitialiser(); });
        Operation* un = ajouterLettre(QStringLiteral("un"));
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        const QByteArray avant = lire(chemin(QStringLiteral("preparations.dat")));
        ajouterLettre(QStringLiteral("deux"));
        {
            QMutexLocker lettreTenue(&un->verrouLettre());
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QVERIFY(m_session->enregistrementEnCours());
            Interruption::arreterProcessus();
        }
        QVERIFY(!m_session->attendreEnregistrements());
        QCOMPARE(lire(chemin(QStringLiteral("preparations.dat"))), avant);
        QCOMPARE(QDir(m_session->getEmplacementSauvegarde()).entryList({QStringLiteral("preparations.dat*")}, QDir::Files),
                 QStringList{QStringLiteral("preparations.dat")});

        Interruption::processus().reinitialiser();
        m_session->enregistrerApresAction(0);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(demarrageSuivant(LOGIN).lettres, (QStringList{"lettre un", "lettre deux"}));
    }

    void erreurCommeALaSortie_data()
    {
        QTest::addColumn<int>("magasin");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<int>("code");
        QTest::newRow("preparations") << int(Session::MAGASIN_PREPARATIONS) << QStringLiteral("preparations.dat") << 309;
        QTest::newRow("contacts") << int(Session::MAGASIN_CONTACTS) << QStringLiteral("contacts.dat") << 310;
        // The letters are tried although the address book failed before
        // them, and the failure is theirs (mended: 310, the letters never
        // tried).
        QTest::newRow("les deux") << int(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS)
                                  << QStringLiteral("preparations.dat") << 309;
    }

    // A save that fails (the disk full half-way) ends with what the quit's
    // would throw, for the screens to show (here thrown by the wait, no
    // follower being set); the store stays whole, and the next save writes
    // it once it can.
    void erreurCommeALaSortie()
    {
        QFETCH(int, magasin);
        QFETCH(QString, nom);
        QFETCH(int, code);
        for (int i = 0; i < 20; ++i) {
            ajouterLettre(QStringLiteral("lettre-%1").arg(i));
            ajouterContact(QStringLiteral("Contact %1").arg(i));
        }
        m_session->enregistrerApresAction(magasin);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(m_session->magasinsNonEnregistres(), 0);
        const QByteArray avant = lire(chemin(nom));
        // Each store written fails half-way.
        qint64 plusPetit = avant.size();
        if (magasin & Session::MAGASIN_CONTACTS)
            plusPetit = qMin(plusPetit, qint64(lire(chemin(QStringLiteral("contacts.dat"))).size()));
        ajouterLettre(QStringLiteral("de plus"));
        ajouterContact(QStringLiteral("De plus"));
        {
            const LimiteTailleFichiers disquePlein(rlim_t(plusPetit / 2));
            QVERIFY(disquePlein.estActive());
            m_session->enregistrerApresAction(magasin);
            QCOMPARE(codeDe([&] { m_session->attendreEnregistrements(); }), code);
        }
        // What is not on the disk, for the user's words.
        QCOMPARE(m_session->magasinsNonEnregistres(), magasin);
        QCOMPARE(lire(chemin(nom)), avant);
        m_session->enregistrerApresAction(0);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(m_session->magasinsNonEnregistres(), 0);
        const Listes listees = demarrageSuivant(LOGIN);
        if (magasin & Session::MAGASIN_CONTACTS)
            QCOMPARE(listees.contacts.size(), 21);
        if (magasin & Session::MAGASIN_PREPARATIONS)
            QCOMPARE(listees.lettres.size(), 21);
    }
};

QTEST_GUILESS_MAIN(TestSessionMagasinsActions)
#include "tst_SessionMagasinsActions.moc"
