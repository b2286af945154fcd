// The session's local stores in a temporary data folder: preparations, received
// envelope files, the shared preparations folder and moving the save folder.
#include "DossierDonneesTest.h"
#include "FichierInamovible.h"
#include "FifoSurveillee.h"
#include "LimiteTailleFichiers.h"
#include "MagasinContactsTest.h"

#include "exchange/Batch.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDirIterator>
#include <QMap>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <unistd.h>
#include <memory>

using namespace ClesConfiguration;

namespace
{
const QString LOGIN = QStringLiteral("magasins@exemple.fr");

int codeDe(const std::function<void()>& corps)
{
    try {
        corps();
    } catch (ExceptionsQuorvane* e) {
        const int code = e->getCode();
        delete e;
        return code;
    }
    return 0;
}

// A contacts store of `nombre` contacts as another release wrote it.
QByteArray magasinContacts(const QString& entete, int nombre)
{
    QStringList noms;
    for (int i = 0; i < nombre; ++i)
        noms << QStringLiteral("Contact %1").arg(i);
    return magasinContacts(entete, noms);
}

// The code, and the first parameter (what the error's box shows), of what
// `corps` throws; 0 and empty when it throws nothing.
QPair<int, QString> erreurDe(const std::function<void()>& corps)
{
    try {
        corps();
    } catch (ExceptionsQuorvane* e) {
        const std::unique_ptr<ExceptionsQuorvane> erreur(e);
        const QStringList* parametres = erreur->getParametres();
        return {erreur->getCode(), parametres && !parametres->isEmpty() ? parametres->first() : QString()};
    }
    return {0, QString()};
}

QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// Every file under the folders, by path, with its bytes; the settings files
// left out (the end of a session writes them).
QMap<QString, QByteArray> magasins(const QStringList& dossiers)
{
    QMap<QString, QByteArray> fichiers;
    for (const QString& dossier : dossiers) {
        QDirIterator parcours(dossier, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (parcours.hasNext()) {
            const QString chemin = parcours.next();
            if (!chemin.endsWith(QStringLiteral(".ini")))
                fichiers.insert(chemin, lireFichier(chemin));
        }
    }
    return fichiers;
}

QByteArray contenuCourrier(Operation* operation)
{
    return operation->getEnveloppe()->getDocument()->getCourrier()->lireContenu();
}
} // namespace

class TestSessionMagasins : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<Session> m_session;

    QString sauvegarde() const { return m_session->getEmplacementSauvegarde(); }

    // A letter file of its own for each preparation, with recognisable bytes.
    QString ecrireLettre(const QString& nom, const QByteArray& contenu)
    {
        m_dossier->ecrireFichier(QStringLiteral("lettres/") + nom, contenu);
        return m_dossier->fichier(QStringLiteral("lettres/") + nom);
    }

    Operation* ajouterPreparation(const QString& nom, const QByteArray& contenu)
    {
        Destinataire destinataire;
        destinataire.setNom(nom);
        return m_session->ajouterPreparationFichiers(10, 1, destinataire, ecrireLettre(nom + ".pdf", contenu), {},
                                                     MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
    }

    void connecter()
    {
        m_session->setAbonne(true);
        m_session->setUtilisateur(LOGIN, "pw", false);
    }

    void deconnecterReconnecter()
    {
        m_session->sauvegarder();
        m_session->reinitialiser();
        connecter();
    }

    QList<QByteArray> contenusPreparations()
    {
        QList<QByteArray> contenus;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            contenus << contenuCourrier(m_session->getPreparations()->getOperation(i));
        return contenus;
    }

    // An envelope file as the pickup leaves it in the pickup folder.
    QString ecrireReception(const QString& dossierReleve, qint64 numero, int etat,
                            const QString& nomLettre = QStringLiteral("recu.pdf"))
    {
        Profil expediteur;
        Destinataire destinataire;
        Enveloppe enveloppe(10, 1, &expediteur, destinataire, ecrireLettre(nomLettre, "recu"), {},
                            MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
        enveloppe.setNumero(numero);
        if (etat != Etat::A_ENVOYER)
            enveloppe.ajouterEtat(etat, true);
        QDir().mkpath(dossierReleve);
        const QString chemin = dossierReleve + QLatin1Char('/') + enveloppe.getNomFichier();
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::WriteOnly))
            return QString();
        QDataStream flux(&fichier);
        flux << enveloppe;
        return chemin;
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:1\n");
        ConfigurationQuorvane::setParametre(SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"), CONFIGURATION_SYSTEME);
        ConfigurationQuorvane::setParametre(ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"), CONFIGURATION_SYSTEME);
        ConfigurationQuorvane::setParametre(EXTENSIONS_ENVELOPPE, QStringLiteral(".qvdoc"), CONFIGURATION_SYSTEME);
        m_session = std::make_unique<Session>();
        connecter();
    }

    void cleanup()
    {
        m_session.reset();
        m_dossier.reset();
    }

    void preparationsAllerRetour()
    {
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        deconnecterReconnecter();
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
    }

    void preparationsEnvoyeesNonGardees()
    {
        Operation* envoyee = ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->sauvegarder();
        QVERIFY(QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")));
        envoyee->setEtat(-98);
        m_session->sauvegarder();
        QVERIFY(!QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")));
    }

    // A damaged store keeps what was read before the damage: those preparations
    // stay readable and savable, and the file is set aside, not deleted (a
    // mended fault: the store used to be deleted under the envelopes reading it).
    void preparationsEndommagees()
    {
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        ajouterPreparation(QStringLiteral("trois"), "lettre trois");
        m_session->sauvegarder();
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/preparations.dat");
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        const QByteArray complet = fichier.readAll();
        QVERIFY(fichier.resize(complet.size() - 20));
        fichier.close();

        connecter();
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
        QVERIFY(!QFileInfo::exists(chemin));
        QFile cote(chemin + QStringLiteral(".endommage"));
        QVERIFY(cote.open(QIODevice::ReadOnly));
        QCOMPARE(cote.readAll(), complet.left(complet.size() - 20));
        cote.close();
        QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{cote.fileName()});

        deconnecterReconnecter();
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
    }

    // A store this release cannot read (another version's, damaged) goes
    // through a login and the save of the session's end byte for byte, set
    // aside under a name that says so and listed once for the screens (a
    // mended fault: the contacts store failed to load, and the save at the
    // end wrote the empty list over it).
    void magasinIllisibleMisDeCote_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QByteArray>("octets");
        QTest::newRow("contacts d'une version plus recente")
            << QStringLiteral("contacts.dat") << magasinContacts(QStringLiteral("VERSION_9.1.0.0"), 300);
        QByteArray endommage = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), 3);
        endommage.truncate(60);
        endommage += QByteArray::fromHex("7fffffff") + QByteArray(16, '\xee');
        QTest::newRow("contacts endommages") << QStringLiteral("contacts.dat") << endommage;
        QTest::newRow("envoi multi-destinataires illisible") << QStringLiteral("batch.dat")
                                                               << QByteArray::fromHex("00000003ffffff9f7fffffff");
    }

    void magasinIllisibleMisDeCote()
    {
        QFETCH(QString, nom);
        QFETCH(QByteArray, octets);
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString dossier = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
        const QString chemin = dossier + QLatin1Char('/') + nom;
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);
        QCOMPARE(lireFichier(chemin), octets);

        int code = codeDe([this] { connecter(); });
        if (nom == QStringLiteral("batch.dat")) {
            QCOMPARE(code, 0);
            Batch batch(m_session.get());
            code = codeDe([&batch] { batch.charger(); });
            QVERIFY(code != 0);
            // A new mass sending saves itself in the same place.
            auto* destinataires = new QList<Destinataire*>{new Destinataire};
            destinataires->first()->setNom(QStringLiteral("Nouveau"));
            batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                       ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                       QDateTime(), 10);
        } else {
            // No migration program here: the load's own 306 comes back.
            QCOMPARE(code, 306);
        }
        m_session->sauvegarder();
        m_session.reset();

        const QString cote = chemin + QStringLiteral(".endommage");
        QCOMPARE(lireFichier(cote), octets);
        m_session = std::make_unique<Session>();
        connecter();
        QCOMPARE(lireFichier(cote), octets);
    }

    // A large book is listed in one insertion: a view or a search proxy over
    // the book took each contact alone, 11 s for 100,000 at a second login.
    void contactsListesEnUneInsertion()
    {
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/contacts.dat");
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin),
                                 magasinContacts(QStringLiteral("VERSION_2.4.5.36"), 1000));
        QSignalSpy insertions(m_session->getContacts(), &QAbstractItemModel::rowsInserted);
        QCOMPARE(codeDe([this] { connecter(); }), 0);
        QCOMPARE(m_session->getContacts()->rowCount(), 1000);
        QCOMPARE(insertions.count(), 1);
        QCOMPARE(insertions.first().at(1).toInt(), 0);
        QCOMPARE(insertions.first().at(2).toInt(), 999);
    }

    // The list the screens show names each store set aside once.
    void magasinIllisibleSignaleUneFois()
    {
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/contacts.dat");
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin),
                                 magasinContacts(QStringLiteral("VERSION_9.1.0.0"), 2));
        QCOMPARE(codeDe([this] { connecter(); }), 306);
        QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{chemin + QStringLiteral(".endommage")});
        QCOMPARE(m_dossier->lireTraces().count("fichier illisible mis de cote"), 1);
    }

    // A store that can be neither read nor set aside stays where it is, and
    // the session keeps off it on every route: a move of the save folder is
    // refused (it would copy the store and delete the original, leaving the
    // copy to the next save). The login stopped there, so no other store was
    // read: a stop then (the session's end, as a system stop ends it) leaves
    // every store byte for byte (a mended fault: the save of the session's
    // end saw no preparation and deleted "preparations.dat"). Once the user
    // has taken it away, the next login saves again.
    void magasinIllisibleInamovible()
    {
        // Every store in its folder, as an earlier session left them.
        const QString partage = m_dossier->fichier(QStringLiteral("partage"));
        m_session->setEmplacementPartage(partage);
        ajouterPreparation(QStringLiteral("partagee"), "lettre partagee");
        m_session->synchroniserPreparationsPartagees();
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE).isEmpty());
        {
            Batch batch(m_session.get());
            auto* destinataires = new QList<Destinataire*>{new Destinataire};
            destinataires->first()->setNom(QStringLiteral("Lot"));
            batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                       ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                       QDateTime(), 10);
        }
        m_session->sauvegarder();
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString dossier = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
        const QString chemin = dossier + QStringLiteral("/contacts.dat");
        const QByteArray octets = magasinContacts(QStringLiteral("VERSION_9.1.0.0"), 2);
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);
        m_dossier->ecrireFichier(QStringLiteral("dessous.dat"), octets);
        FichierInamovible inamovible(m_dossier->fichier(QStringLiteral("dessous.dat")), chemin);
        if (!inamovible.estMonte())
            QSKIP("monter un fichier sur un autre demande les droits de root");
        const QMap<QString, QByteArray> avant = magasins({dossier, partage});
        for (const QString& nom : {QStringLiteral("/contacts.dat"), QStringLiteral("/preparations.dat"),
                                   QStringLiteral("/batch.dat"), QStringLiteral("/releve/80.2.1001.qvdoc")})
            QVERIFY2(avant.contains(dossier + nom), qPrintable(nom));
        QCOMPARE(QDir(partage + QStringLiteral("/preparations")).entryList(QDir::Files).size(), 1);

        QCOMPARE(codeDe([this] { connecter(); }), 306);
        QVERIFY(m_session->getFichiersMisDeCote().isEmpty());
        QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
        const QString nouveau = m_dossier->fichier(QStringLiteral("ailleurs"));
        const QString ancien = sauvegarde();
        QCOMPARE(codeDe([&] { m_session->deplacerSauvegarde(nouveau, {}); }), 302);
        QCOMPARE(sauvegarde(), ancien);
        QVERIFY(!QFileInfo::exists(nouveau + QStringLiteral("/contacts.dat")));
        QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), 0);
        m_session.reset();
        QCOMPARE(magasins({dossier, partage}), avant);

        // The user takes the store away; the next login has nothing to read
        // and its contacts are saved again.
        inamovible.liberer();
        QVERIFY(QFile::remove(chemin));
        m_session = std::make_unique<Session>();
        QCOMPARE(codeDe([this] { connecter(); }), 0);
        Destinataire* contact = new Destinataire;
        contact->setNom(QStringLiteral("Nouveau"));
        m_session->getContacts()->ajouterContact(contact);
        m_session->sauvegarder();
        QVERIFY(QFileInfo::exists(chemin));
    }

    // A damaged preparations store that cannot be set aside keeps its
    // protection although its loader handles the damage itself: the login
    // goes on with the preparations read before the damage, names the file
    // once as left in place, and nothing writes over it (a mended fault: the
    // load cleared the store's mark, the login said nothing, and the save
    // tried to write over it).
    void preparationsEndommageesInamovibles()
    {
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        ajouterPreparation(QStringLiteral("trois"), "lettre trois");
        m_session->sauvegarder();
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/preparations.dat");
        const QByteArray coupe = lireFichier(chemin).chopped(20);
        m_dossier->ecrireFichier(QStringLiteral("dessous.dat"), coupe);
        FichierInamovible inamovible(m_dossier->fichier(QStringLiteral("dessous.dat")), chemin);
        if (!inamovible.estMonte())
            QSKIP("monter un fichier sur un autre demande les droits de root");

        QCOMPARE(codeDe([this] { connecter(); }), 0);
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
        QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
        QVERIFY(m_session->getFichiersMisDeCote().isEmpty());
        ajouterPreparation(QStringLiteral("quatre"), "lettre quatre");
        QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), 0);
        QCOMPARE(codeDe([this] { m_session->deplacerSauvegarde(m_dossier->fichier(QStringLiteral("ailleurs")), {}); }),
                 302);
        m_session.reset();
        QCOMPARE(lireFichier(chemin), coupe);
        QCOMPARE(m_dossier->lireTraces().count("fichier illisible impossible a mettre de cote"), 1);
    }

    // A store cut exactly between two records reads without a stream error
    // but holds fewer records than its count: it is damaged, set aside byte
    // for byte and named once, like any other (a mended fault: it was taken
    // as whole, and the end of the session wrote the records read over it).
    // Deliberate: the design loads the records present without error.
    void magasinCoupeEntreDeuxEnregistrements_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<int>("code");
        QTest::newRow("contacts") << QStringLiteral("contacts.dat") << 306;
        QTest::newRow("preparations") << QStringLiteral("preparations.dat") << 0;
        QTest::newRow("envoi multi-destinataires") << QStringLiteral("batch.dat") << 0;
    }

    void magasinCoupeEntreDeuxEnregistrements()
    {
        QFETCH(QString, nom);
        QFETCH(int, code);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        auto* destinataires = new QList<Destinataire*>{new Destinataire, new Destinataire};
        destinataires->at(0)->setNom(QStringLiteral("Premier"));
        destinataires->at(1)->setNom(QStringLiteral("Second"));
        QByteArray second;
        {
            QDataStream flux(&second, QIODevice::WriteOnly);
            FluxQuorvane::fixerVersion(flux);
            flux << *destinataires->at(1);
        }
        {
            Batch batch(m_session.get());
            batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                       ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                       QDateTime(), 10);
        }
        m_session->sauvegarder();
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QLatin1Char('/') + nom;
        QByteArray octets;
        if (nom == QStringLiteral("batch.dat")) {
            // The first of its two recipients.
            octets = lireFichier(chemin);
            QVERIFY(octets.endsWith(second));
            octets.chop(second.size());
        } else if (nom == QStringLiteral("contacts.dat")) {
            // The first 150 of the 300 records its header counts.
            octets = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), 150);
            octets.replace(36, 4, QByteArray::fromHex("0000012c"));
        } else {
            // Two whole records, four counted.
            octets = lireFichier(chemin);
            QCOMPARE(octets.left(4), QByteArray::fromHex("00000002"));
            octets.replace(0, 4, QByteArray::fromHex("00000004"));
        }
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);

        QCOMPARE(codeDe([this] { connecter(); }), code);
        if (nom == QStringLiteral("batch.dat")) {
            Batch batch(m_session.get());
            QVERIFY(codeDe([&batch] { batch.charger(); }) != 0);
        }
        const QString cote = chemin + QStringLiteral(".endommage");
        QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{cote});
        QCOMPARE(m_dossier->lireTraces().count("fichier illisible mis de cote"), 1);
        m_session->sauvegarder();
        m_session.reset();
        QCOMPARE(lireFichier(cote), octets);
    }

    // A new mass sending replaces the saved one only once this session has
    // read it whole: a saved one that reads is replaced, one that does not
    // is set aside byte for byte first (a mended fault: a saved mass sending
    // never read was written over, whatever it held).
    void nouvelEnvoiMasseLitLAncien_data()
    {
        QTest::addColumn<bool>("lisible");
        QTest::newRow("ancien lisible") << true;
        QTest::newRow("ancien illisible") << false;
    }

    void nouvelEnvoiMasseLitLAncien()
    {
        QFETCH(bool, lisible);
        const auto nouveau = [this](const QString& nom) {
            Batch batch(m_session.get());
            auto* destinataires = new QList<Destinataire*>{new Destinataire};
            destinataires->first()->setNom(nom);
            batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                       ecrireLettre(nom + QStringLiteral(".pdf"), nom.toUtf8()), {}, MetaDonnees(), 0,
                       InfosCourrierHybride(), 2, QDateTime(), 10);
        };
        const QString chemin = sauvegarde() + QStringLiteral("/batch.dat");
        if (lisible)
            nouveau(QStringLiteral("Ancien"));
        else
            m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin),
                                     QByteArray::fromHex("00000003ffffff9f7fffffff"));
        const QByteArray ancien = lireFichier(chemin);
        m_session->reinitialiser();
        connecter();

        QCOMPARE(codeDe([&] { nouveau(QStringLiteral("Nouveau")); }), 0);
        const QString cote = chemin + QStringLiteral(".endommage");
        QCOMPARE(QFileInfo::exists(cote), !lisible);
        if (!lisible)
            QCOMPARE(lireFichier(cote), ancien);
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(relu.getNombreDestinataires(), 1);
        QVERIFY(lireFichier(chemin) != ancien);
    }

    // A FIFO in a store's place (nobody writing to it) fails the load at once
    // instead of holding it for ever; the store that must be whole is set
    // aside (a mended fault: the load's open() never returned).
    void magasinFifo_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<int>("code");
        QTest::newRow("contacts") << QStringLiteral("contacts.dat") << 306;
        QTest::newRow("preparations") << QStringLiteral("preparations.dat") << 305;
        QTest::newRow("envoi multi-destinataires") << QStringLiteral("batch.dat") << 301;
    }

    void magasinFifo()
    {
        QFETCH(QString, nom);
        QFETCH(int, code);
        m_session->reinitialiser();
        ConfigurationQuorvane::setAbonne(LOGIN);
        const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QLatin1Char('/') + nom;
        QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
        int lu = 0;
        bool debloquee = false;
        {
            FifoSurveillee fifo(chemin, 3000);
            QVERIFY(fifo.estCreee());
            lu = codeDe([this] { connecter(); });
            if (nom == QStringLiteral("batch.dat")) {
                Batch batch(m_session.get());
                lu = codeDe([&batch] { batch.charger(); });
            }
            debloquee = fifo.aDuDebloquer();
        }
        QVERIFY(!debloquee);
        QCOMPARE(lu, code);
        QVERIFY(QFileInfo(chemin + QStringLiteral(".endommage")).exists());
    }

    // Envelopes read from the store keep their contents through any number of
    // saves that rewrite it (a mended fault: stale offsets after a rewrite).
    void sauvegardesSuccessives()
    {
        ajouterPreparation(QStringLiteral("un"), QByteArray(5000, 'a'));
        ajouterPreparation(QStringLiteral("deux"), QByteArray(3000, 'b'));
        ajouterPreparation(QStringLiteral("trois"), QByteArray(4000, 'c'));
        deconnecterReconnecter();
        m_session->supprimerPreparation(m_session->getPreparations()->getOperation(0));
        m_session->sauvegarder();
        m_session->sauvegarder();
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{QByteArray(3000, 'b'), QByteArray(4000, 'c')}));
        deconnecterReconnecter();
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{QByteArray(3000, 'b'), QByteArray(4000, 'c')}));
    }

    // A save that fails half-way leaves the previous store as it was (a mended
    // fault: the old store used to be deleted before the new one existed). A
    // letter that cannot be read any more passes its 301; a write that fails
    // (a full disk) is 309.
    void sauvegardeEchoueeGardeLAncien_data()
    {
        QTest::addColumn<bool>("disquePlein");
        QTest::addColumn<int>("code");
        QTest::newRow("lettre disparue") << false << 301;
        QTest::newRow("disque plein") << true << 309;
    }
    void sauvegardeEchoueeGardeLAncien()
    {
        QFETCH(bool, disquePlein);
        QFETCH(int, code);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->sauvegarder();
        const QString chemin = sauvegarde() + QStringLiteral("/preparations.dat");
        QFile avant(chemin);
        QVERIFY(avant.open(QIODevice::ReadOnly));
        const QByteArray octets = avant.readAll();
        avant.close();

        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        int lu = 0;
        if (disquePlein) {
            const LimiteTailleFichiers limite(rlim_t(octets.size() / 2));
            QVERIFY(limite.estActive());
            lu = codeDe([this] { m_session->sauvegarder(); });
        } else {
            QVERIFY(QFile::remove(m_dossier->fichier(QStringLiteral("lettres/deux.pdf"))));
            lu = codeDe([this] { m_session->sauvegarder(); });
        }
        QCOMPARE(lu, code);
        QFile apres(chemin);
        QVERIFY(apres.open(QIODevice::ReadOnly));
        QCOMPARE(apres.readAll(), octets);
    }

    // Writing "contacts.dat" fails half-way (the disk is full): the previous
    // store stays as it was, and the save reports 310. Mended fault: a failure
    // of the last buffered write (a small store) went unseen and the short
    // file replaced the store.
    void contactsEchecAMiCheminGardeLAncien_data()
    {
        QTest::addColumn<int>("nombre");
        QTest::newRow("echec a la fermeture") << 5;
        QTest::newRow("echec en cours d'ecriture") << 100;
    }
    void contactsEchecAMiCheminGardeLAncien()
    {
        QFETCH(int, nombre);
        const auto ajouterContacts = [this](int debut, int nombre) {
            for (int i = debut; i < debut + nombre; ++i) {
                auto* contact = new Destinataire;
                contact->setNom(QStringLiteral("Contact %1").arg(i));
                contact->setCommune(QStringLiteral("Commune %1").arg(i));
                m_session->getContacts()->ajouterContact(contact);
            }
        };
        ajouterContacts(0, nombre);
        m_session->sauvegarder();
        const QString chemin = sauvegarde() + QStringLiteral("/contacts.dat");
        QFile avant(chemin);
        QVERIFY(avant.open(QIODevice::ReadOnly));
        const QByteArray octets = avant.readAll();
        avant.close();

        ajouterContacts(nombre, nombre);
        int code = 0;
        {
            const LimiteTailleFichiers disquePlein(rlim_t(octets.size() / 2));
            QVERIFY(disquePlein.estActive());
            code = codeDe([this] { m_session->sauvegarder(); });
        }
        QCOMPARE(code, 310);
        QFile apres(chemin);
        QVERIFY(apres.open(QIODevice::ReadOnly));
        QCOMPARE(apres.readAll(), octets);
        QCOMPARE(QDir(sauvegarde()).entryList({QStringLiteral("contacts.dat*")}, QDir::Files),
                 QStringList{QStringLiteral("contacts.dat")});
    }

    void receptionsEtFiltre_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("qvdoc") << ".qvdoc";
        QTest::newRow("autre extension") << ".qvenv";
    }

    // Received files are found again with the extension they were named with,
    // a letter still to sign too: it is kept until a pickup brings it again
    // (a deliberate deviation from removing it at login, which lost the only
    // copy of a letter whose acknowledgement the operator had recorded).
    void receptionsEtFiltre()
    {
        QFETCH(QString, extension);
        ConfigurationQuorvane::setParametre(EXTENSIONS_ENVELOPPE, extension, CONFIGURATION_SYSTEME);
        const QString releve = m_session->getRepertoireReleve();
        const QString gardee = ecrireReception(releve, 1001, Etat::RELEVEE);
        const QString aSigner = ecrireReception(releve, 1002, Etat::A_SIGNER);
        QVERIFY(gardee.endsWith(extension));
        const QByteArray octetsASigner = lireFichier(aSigner);
        m_session->reinitialiser();
        connecter();
        QList<qint64> numeros;
        for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
            numeros << m_session->getReceptions()->getOperation(i)->getEnveloppe()->getNumero();
        // In the files' name order: the state comes first in the name.
        QCOMPARE(numeros, (QList<qint64>{1002, 1001}));
        QVERIFY(QFileInfo::exists(gardee));
        QCOMPARE(lireFichier(aSigner), octetsASigner);
    }

    // A received envelope that no longer decodes is set aside under a name of
    // its own, byte for byte, and named to the screens (a mended fault: it was
    // deleted, and with it the only copy of a letter already picked up).
    void receptionEndommageeMiseDeCote()
    {
        const QString releve = m_session->getRepertoireReleve();
        const QString bonne = ecrireReception(releve, 1001, Etat::RELEVEE);
        const QString abimee = ecrireReception(releve, 1002, Etat::RELEVEE);
        QFile fichier(abimee);
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        const QByteArray coupe = fichier.readAll().left(30);
        QVERIFY(fichier.resize(30));
        fichier.close();
        m_session->reinitialiser();
        connecter();
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
        QVERIFY(QFileInfo::exists(bonne));
        QVERIFY(!QFileInfo::exists(abimee));
        QFile cote(abimee + QStringLiteral(".endommage"));
        QVERIFY(cote.open(QIODevice::ReadOnly));
        QCOMPARE(cote.readAll(), coupe);
        QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{cote.fileName()});
        // Not read again as an envelope at the next login, and not deleted.
        deconnecterReconnecter();
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
        QVERIFY(QFileInfo::exists(cote.fileName()));
        QCOMPARE(m_session->getFichiersMisDeCote(), QStringList());
    }

    // A letter still to sign keeps its file through every session, whether
    // or not received letters are kept, until a pickup brings it again: its
    // acknowledgement may have reached the operator, which then never lists
    // it again (a mended fault: with "Preferences/Save_Receptions" false the
    // end of the session deleted it). Deliberate: the design removes every
    // received letter's file when they are not kept.
    void lettreEnAttenteSurvitAuxSessions_data()
    {
        QTest::addColumn<bool>("garder");
        QTest::newRow("lettres recues gardees") << true;
        QTest::newRow("lettres recues non gardees") << false;
    }

    void lettreEnAttenteSurvitAuxSessions()
    {
        QFETCH(bool, garder);
        const QString releve = m_session->getRepertoireReleve();
        const QString enAttente = ecrireReception(releve, 1002, Etat::A_SIGNER);
        const QString relevee = ecrireReception(releve, 1001, Etat::RELEVEE);
        const QByteArray octets = lireFichier(enAttente);
        QVERIFY(!octets.isEmpty());
        m_session->reinitialiser();
        connecter();
        m_session->setSauverReceptions(garder);
        deconnecterReconnecter();
        for (int fin = 0; fin < 3; ++fin) {
            QList<qint64> numeros;
            for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
                numeros << m_session->getReceptions()->getOperation(i)->getEnveloppe()->getNumero();
            QVERIFY2(numeros.contains(1002), qPrintable(QString::number(fin)));
            QCOMPARE(lireFichier(enAttente), octets);
            QCOMPARE(QFileInfo::exists(relevee), garder);
            QCOMPARE(m_session->getSauverReceptions(), garder);
            deconnecterReconnecter();
        }
        QCOMPARE(lireFichier(enAttente), octets);
    }

    // An entry of the pickup folder named as a letter that cannot be read
    // as one, or a pickup folder that cannot be listed, is named once at
    // login as left in place, and nothing of the session writes over it,
    // deletes it or moves away from it (a mended fault: it was left out of
    // the list without a word, and a move of the save folder left it behind).
    void receptionIllisibleSignalee_data()
    {
        QTest::addColumn<QString>("entree");
        QTest::addColumn<QString>("genre");
        const QString lettre = QStringLiteral("releve/80.2.1002.qvdoc");
        const QString releve = QStringLiteral("releve");
        QTest::newRow("lettre : FIFO") << lettre << "fifo";
        QTest::newRow("lettre : lien vers un peripherique") << lettre << "peripherique";
        QTest::newRow("lettre : lien vers un dossier") << lettre << "lien-dossier";
        QTest::newRow("lettre : dossier") << lettre << "dossier";
        QTest::newRow("lettre : lien pendant") << lettre << "lien-pendant";
        QTest::newRow("lettre : sans droit de lecture") << lettre << "sans-droits";
        QTest::newRow("dossier de releve : fichier") << releve << "fichier";
        QTest::newRow("dossier de releve : FIFO") << releve << "fifo";
        QTest::newRow("dossier de releve : lien pendant") << releve << "lien-pendant";
        QTest::newRow("dossier de releve : sans droits") << releve << "sans-droits";
    }

    void receptionIllisibleSignalee()
    {
        QFETCH(QString, entree);
        QFETCH(QString, genre);
        const bool dossierReleve = entree == QStringLiteral("releve");
        if (genre == QStringLiteral("sans-droits") && ::geteuid() == 0)
            QSKIP("root lit tout fichier quels que soient ses droits");
        if (!dossierReleve)
            QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE).isEmpty());
        const QString chemin = QFileInfo(sauvegarde() + QLatin1Char('/') + entree).absoluteFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
        std::unique_ptr<FifoSurveillee> fifo;
        if (genre == QStringLiteral("fifo")) {
            fifo = std::make_unique<FifoSurveillee>(chemin, 3000);
            QVERIFY(fifo->estCreee());
        } else if (genre == QStringLiteral("peripherique")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), chemin));
        } else if (genre == QStringLiteral("lien-dossier")) {
            QVERIFY(QDir().mkpath(m_dossier->fichier(QStringLiteral("un-dossier"))));
            QVERIFY(QFile::link(m_dossier->fichier(QStringLiteral("un-dossier")), chemin));
        } else if (genre == QStringLiteral("dossier")) {
            QVERIFY(QDir().mkpath(chemin));
        } else if (genre == QStringLiteral("lien-pendant")) {
            QVERIFY(QFile::link(m_dossier->fichier(QStringLiteral("nulle-part")), chemin));
        } else if (genre == QStringLiteral("fichier")) {
            m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), "pas un dossier");
        } else if (dossierReleve) {
            QVERIFY(!ecrireReception(chemin, 1001, Etat::RELEVEE).isEmpty());
            QVERIFY(QFile::setPermissions(chemin, QFileDevice::Permissions()));
        } else {
            QVERIFY(!ecrireReception(QFileInfo(chemin).absolutePath(), 1002, Etat::RELEVEE).isEmpty());
            QVERIFY(QFile::setPermissions(chemin, QFileDevice::Permissions()));
        }
        const auto retablir = qScopeGuard([&] {
            if (genre == QStringLiteral("sans-droits"))
                QFile::setPermissions(chemin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // What the entry is, and holds when it is a plain file.
        const auto decrire = [&chemin, &genre] {
            const QFileInfo info(chemin);
            return QStringList{info.symLinkTarget(), QString::number(info.isDir()),
                               QString::number(info.exists() || info.isSymLink()),
                               genre == QStringLiteral("fichier") ? QString::fromLatin1(lireFichier(chemin))
                                                                  : QString()};
        };
        const QStringList avant = decrire();
        const qsizetype traces = m_dossier->lireTraces().size();

        m_session->reinitialiser();
        connecter();
        QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
        QVERIFY(m_session->getFichiersMisDeCote().isEmpty());
        QCOMPARE(m_session->getReceptions()->rowCount(), dossierReleve ? 0 : 1);
        QCOMPARE(m_dossier->lireTraces().mid(traces).count("laisse en place : " + QFile::encodeName(chemin)), 1);
        const auto [code, texte] = erreurDe(
            [this] { m_session->deplacerSauvegarde(m_dossier->fichier(QStringLiteral("ailleurs")), {}); });
        QCOMPARE(code, 302);
        QVERIFY2(texte.contains(QDir::toNativeSeparators(chemin)), qPrintable(texte));
        QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("ailleurs"))));
        // A session that keeps no received letter ends, and another begins:
        // told again, once.
        m_session->setSauverReceptions(false);
        deconnecterReconnecter();
        QCOMPARE(decrire(), avant);
        QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
        m_session->sauvegarder();
        QCOMPARE(decrire(), avant);
        if (fifo)
            QVERIFY(!fifo->aDuDebloquer());
    }

    // Mended fault: the copies that a save written aside leaves when the
    // program is killed before its rename ("contacts.dat." and six letters
    // or digits, complete copies) stayed for ever. The next load removes
    // those of the stores it reads, once a few minutes old (a recent one may
    // be another program's save under way); nothing else is touched.
    void sauvegardesInterrompuesSupprimees()
    {
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Contact"));
        m_session->getContacts()->ajouterContact(contact);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->sauvegarder();
        const QString releve = m_session->getRepertoireReleve();
        QVERIFY(!ecrireReception(releve, 1001, Etat::RELEVEE).isEmpty());

        const auto copie = [](const QString& chemin, const QDateTime& modifie) {
            QFile fichier(chemin);
            return fichier.open(QIODevice::WriteOnly) && fichier.write("copie") == 5 && fichier.flush()
                   && fichier.setFileTime(modifie, QFileDevice::FileModificationTime);
        };
        const QDateTime ancienne = QDateTime::currentDateTimeUtc().addSecs(-3600);
        const QStringList abandonnees{sauvegarde() + QStringLiteral("/contacts.dat.Ab12Cd"),
                                      sauvegarde() + QStringLiteral("/preparations.dat.xYz9Q0"),
                                      releve + QStringLiteral("/80.2.1001.qvdoc.QwErTy")};
        const QStringList gardees{sauvegarde() + QStringLiteral("/contacts.dat.bak"),
                                  sauvegarde() + QStringLiteral("/contacts.dat.Ab12Cd7"),
                                  sauvegarde() + QStringLiteral("/notes.txt.Ab12Cd"),
                                  releve + QStringLiteral("/80.2.1001.qvdoc.endommage")};
        for (const QString& chemin : abandonnees + gardees)
            QVERIFY(copie(chemin, ancienne));
        const QString enCours = sauvegarde() + QStringLiteral("/preparations.dat.AbCdEf");
        QVERIFY(copie(enCours, QDateTime::currentDateTimeUtc()));

        deconnecterReconnecter();
        for (const QString& chemin : abandonnees)
            QVERIFY2(!QFileInfo::exists(chemin), qPrintable(chemin));
        for (const QString& chemin : gardees + QStringList{enCours})
            QVERIFY2(QFileInfo::exists(chemin), qPrintable(chemin));
        QCOMPARE(m_session->getContacts()->rowCount(), 1);
        QCOMPARE(contenusPreparations(), QList<QByteArray>{"lettre un"});
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    }

    void finDeSessionInvite()
    {
        const QString fichier = ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
        m_session->reinitialiser();
        connecter();
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
        m_session->setAbonne(false);
        m_session->sauvegarder();
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
        QVERIFY(!QFileInfo::exists(fichier));
    }

    // The pickup folder keeps the name of "Enveloppes/Path_Releve" in the new
    // save folder (a mended fault: a folder literally named "releve" was made).
    void deplacerSauvegarde()
    {
        ConfigurationQuorvane::setParametre(ENVELOPPES_PATH_RELEVE, QStringLiteral("recus"), CONFIGURATION_SYSTEME);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
        ecrireReception(m_session->getRepertoireReleve(), 1002, Etat::A_SIGNER);
        deconnecterReconnecter();
        const QString ancien = sauvegarde();
        Operation* gardee = m_session->getPreparations()->getOperation(1);

        const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
        QVERIFY(QDir().mkpath(nouveau));
        QVERIFY(m_session->deplacerSauvegarde(nouveau, {gardee}));

        QCOMPARE(sauvegarde(), nouveau);
        QVERIFY(QFileInfo::exists(nouveau + QStringLiteral("/preparations.dat")));
        QVERIFY(QFileInfo(nouveau + QStringLiteral("/recus")).isDir());
        QVERIFY(!QFileInfo::exists(nouveau + QStringLiteral("/releve")));
        QCOMPARE(QDir(nouveau + QStringLiteral("/recus")).entryList(QDir::Files).size(), 2);
        QVERIFY(!QFileInfo::exists(ancien + QStringLiteral("/preparations.dat")));
        QVERIFY(!QFileInfo::exists(ancien + QStringLiteral("/recus")));
        QCOMPARE(m_session->getReceptions()->rowCount(), 2);
        // The kept preparation reads its letter although its old store is gone.
        QCOMPARE(contenuCourrier(gardee), QByteArray("lettre deux"));
        // Mended fault: the kept preparation also came back from the moved
        // file, listed (and sendable) twice.
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
        ConfigurationQuorvane::setAbonne(LOGIN);
        QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE), nouveau);
    }

    // Mended fault: the preparations added since the last save were lost by a
    // move (the list is read back from the moved file); they are saved first,
    // also when preparations are not kept between sessions.
    void deplacerGardeLesPreparationsNonSauvees_data()
    {
        QTest::addColumn<bool>("garderPreparations");
        QTest::newRow("gardees entre les sessions") << true;
        QTest::newRow("non gardees") << false;
    }
    void deplacerGardeLesPreparationsNonSauvees()
    {
        QFETCH(bool, garderPreparations);
        m_session->setSauverPreparations(garderPreparations);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->sauvegarder();
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
        QVERIFY(m_session->deplacerSauvegarde(nouveau, {}));
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
        m_session->sauvegarder();
        QCOMPARE(QFileInfo::exists(nouveau + QStringLiteral("/preparations.dat")), garderPreparations);
    }

    // Mended fault: a preparation made from files came back from the moved
    // file as a copy of its documents, no longer made from files. It stays
    // the same preparation, listed once, and the new folder's file holds it.
    void deplacerGardeLesPreparationsDepuisFichiers()
    {
        ajouterPreparation(QStringLiteral("relue"), "lettre relue");
        deconnecterReconnecter();
        const QPointer<Operation> depuisFichiers = ajouterPreparation(QStringLiteral("fichiers"), "lettre fichiers");
        QVERIFY(depuisFichiers->getDepuisFichiers());
        const QString lettre = depuisFichiers->getEnveloppe()->getDocument()->getCourrier()->getChemin();
        const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
        QVERIFY(m_session->deplacerSauvegarde(nouveau, {}));

        ModelListeOperation* preparations = m_session->getPreparations();
        QCOMPARE(preparations->rowCount(), 2);
        QVERIFY(!depuisFichiers.isNull());
        QVERIFY(preparations->indexOf(depuisFichiers) < preparations->rowCount());
        QVERIFY(depuisFichiers->getDepuisFichiers());
        QCOMPARE(depuisFichiers->getEnveloppe()->getDocument()->getCourrier()->getChemin(), lettre);
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre relue", "lettre fichiers"}));
        m_session->reinitialiser();
        connecter();
        QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre relue", "lettre fichiers"}));
    }

    // A move whose copies fail half-way (the disk fills on the mass
    // sending's) leaves both folders, the setting and the lists as they
    // were: the copies made go again, and nothing was removed yet.
    void deplacerEchoueAMiCheminNePerdRien()
    {
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Contact"));
        m_session->getContacts()->ajouterContact(contact);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE).isEmpty());
        {
            Batch batch(m_session.get());
            auto* destinataires = new QList<Destinataire*>{new Destinataire};
            destinataires->first()->setNom(QStringLiteral("Lot"));
            batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                       ecrireLettre(QStringLiteral("lot.pdf"), QByteArray(200000, 'l')), {}, MetaDonnees(), 0,
                       InfosCourrierHybride(), 2, QDateTime(), 10);
        }
        deconnecterReconnecter();
        const QString ancien = sauvegarde();
        const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
        const QMap<QString, QByteArray> avant = magasins({ancien});
        QCOMPARE(avant.size(), 4);

        bool deplace = true;
        {
            const LimiteTailleFichiers disquePlein(100000);
            QVERIFY(disquePlein.estActive());
            deplace = m_session->deplacerSauvegarde(nouveau, {});
        }
        QVERIFY(!deplace);
        QCOMPARE(sauvegarde(), ancien);
        QCOMPARE(magasins({ancien}), avant);
        QCOMPARE(magasins({nouveau}), (QMap<QString, QByteArray>{}));
        QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE), ancien);
        QCOMPARE(m_session->getContacts()->rowCount(), 1);
        QCOMPARE(contenusPreparations(), QList<QByteArray>{"lettre un"});
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    }

    void deplacerSurSoiMeme()
    {
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->sauvegarder();
        QVERIFY(m_session->deplacerSauvegarde(sauvegarde(), {}));
        QVERIFY(QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")));
        QCOMPARE(m_session->getPreparations()->rowCount(), 1);
    }

    // A folder that already holds a store of the session's is no place to
    // move to: refused before anything is written, naming what is in the
    // way, both folders left as they were (a mended fault: a "contacts.dat"
    // there, while the folder in use had none, was taken over; the session's
    // contacts were never saved and the next login showed that file's).
    // Deliberate: the design returns false, which told the user nothing.
    void deplacerVersUnDossierOccupe_data()
    {
        QTest::addColumn<bool>("avecPreparations");
        QTest::addColumn<QString>("occupant");
        QTest::addColumn<bool>("lien");
        QTest::newRow("contacts, aucun ici") << false << QStringLiteral("contacts.dat") << false;
        QTest::newRow("preparations ici et la") << true << QStringLiteral("preparations.dat") << false;
        QTest::newRow("envoi multi-destinataires") << true << QStringLiteral("batch.dat") << false;
        QTest::newRow("lettre recue") << true << QStringLiteral("releve/80.2.1001.qvdoc") << false;
        QTest::newRow("lettre recue illisible") << false << QStringLiteral("releve/80.2.1001.qvdoc") << true;
        QTest::newRow("fichier a la place du dossier de releve") << false << QStringLiteral("releve") << false;
        QTest::newRow("lien a la place du dossier de releve") << false << QStringLiteral("releve") << true;
    }

    void deplacerVersUnDossierOccupe()
    {
        QFETCH(bool, avecPreparations);
        QFETCH(QString, occupant);
        QFETCH(bool, lien);
        if (avecPreparations) {
            ajouterPreparation(QStringLiteral("un"), "lettre un");
            m_session->sauvegarder();
        }
        const QString nouveau = m_dossier->fichier(QStringLiteral("occupe"));
        const QString chemin = nouveau + QLatin1Char('/') + occupant;
        if (lien) {
            QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
            QVERIFY(QFile::link(m_dossier->fichier(QStringLiteral("nulle-part")), chemin));
        } else {
            m_dossier->ecrireFichier(QStringLiteral("occupe/") + occupant, "deja la");
        }
        const QString ancien = sauvegarde();
        const QMap<QString, QByteArray> avant = magasins({ancien, nouveau});
        const QString reglage =
            ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE);

        const auto [code, texte] = erreurDe([&] { m_session->deplacerSauvegarde(nouveau, {}); });
        QCOMPARE(code, 303);
        QVERIFY2(texte.contains(QDir::toNativeSeparators(chemin)), qPrintable(texte));
        QCOMPARE(sauvegarde(), ancien);
        QCOMPARE(magasins({ancien, nouveau}), avant);
        QCOMPARE(QFileInfo(chemin).isSymLink(), lien);
        QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE),
                 reglage);
        QCOMPARE(contenusPreparations(), avecPreparations ? QList<QByteArray>{"lettre un"} : QList<QByteArray>{});
    }

    // A saved mass sending moves with the rest (a mended fault: "batch.dat"
    // stayed behind, and with it a suspended sending and its letters of
    // unknown outcome). Not read by this session, it is still to be read
    // before anything replaces it.
    void deplacerEmporteLEnvoiMultiDestinataires()
    {
        {
            Batch batch(m_session.get());
            auto* destinataires = new QList<Destinataire*>{new Destinataire, new Destinataire};
            destinataires->at(0)->setNom(QStringLiteral("Premier"));
            destinataires->at(1)->setNom(QStringLiteral("Second"));
            batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                       ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                       QDateTime(), 10);
        }
        const QString ancien = sauvegarde() + QStringLiteral("/batch.dat");
        const QByteArray octets = lireFichier(ancien);
        QVERIFY(!octets.isEmpty());
        m_session->reinitialiser();
        connecter();

        const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
        QVERIFY(m_session->deplacerSauvegarde(nouveau, {}));
        QVERIFY(!QFileInfo::exists(ancien));
        QCOMPARE(lireFichier(nouveau + QStringLiteral("/batch.dat")), octets);
        QVERIFY(!m_session->estMagasinConnu(nouveau + QStringLiteral("/batch.dat")));
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(relu.getNombreDestinataires(), 2);
        QVERIFY(m_session->estMagasinConnu(nouveau + QStringLiteral("/batch.dat")));
    }

    void synchronisationPartagee()
    {
        const QString partage = m_dossier->fichier(QStringLiteral("partage"));
        m_session->setEmplacementPartage(partage);
        m_session->getProfil()->setIdAbonne(4711);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");

        m_session->synchroniserPreparationsPartagees();
        const QDir dossier(partage + QStringLiteral("/preparations"));
        QCOMPARE(dossier.entryList(QDir::Files).size(), 2);
        QCOMPARE(m_session->getPreparations()->rowCount(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY(m_session->getPreparations()->getOperation(i)->estPartagee());
        QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
        QCOMPARE(contenusPreparations().size(), 2);

        // One sent, another taken away by another user: both drop out.
        Operation* envoyee = m_session->getPreparations()->getOperation(0);
        const QString fichierEnvoye = envoyee->getEnveloppe()->getDocument()->getCourrier()->getChemin();
        envoyee->setEtat(-98);
        const QString fichierRetire = m_session->getPreparations()->getOperation(1)->getEnveloppe()->getDocument()
                                          ->getCourrier()->getChemin();
        QVERIFY(QFile::remove(fichierRetire));
        m_session->synchroniserPreparationsPartagees();
        QVERIFY(!QFileInfo::exists(fichierEnvoye));
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        QCOMPARE(dossier.entryList(QDir::Files).size(), 0);
    }

    void supprimerPreparationPartagee()
    {
        m_session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->synchroniserPreparationsPartagees();
        Operation* partagee = m_session->getPreparations()->getOperation(0);
        const QString fichier = partagee->getEnveloppe()->getDocument()->getCourrier()->getChemin();
        QVERIFY(QFileInfo::exists(fichier));
        m_session->supprimerPreparation(partagee);
        QVERIFY(!QFileInfo::exists(fichier));
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
    }

    // Mended fault: a received name's line breaks and terminal sequences went
    // as they were into the trace, where a sender could forge lines (a CR LF
    // and a date) or drive the terminal of whoever reads it, and into the
    // extracted file's name. The trace lines quote the name escaped, and the
    // file is named without them.
    void extractionNomHostile()
    {
        const QString nom = QStringLiteral("lettre\r\n2099-01-01T00:00:00\t- ligne forgee\x1b[2J\u202Efdp.exe");
        QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE, nom).isEmpty());
        m_session->reinitialiser();
        connecter();
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
        const qsizetype avant = m_dossier->lireTraces().size();
        const QString dossier = m_dossier->fichier(QStringLiteral("extraits"));
        m_session->extraireCourrierEtPiecesJointes(m_session->getReceptions()->getOperation(0), dossier);

        const QString extrait = QStringLiteral("lettre__2099-01-01T00:00:00_- ligne forgee_[2J_fdp.exe");
        QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{extrait});
        const QByteArray traces = m_dossier->lireTraces().mid(avant);
        QVERIFY(traces.contains("Fichier extrait : " + QFile::encodeName(dossier + QLatin1Char('/') + extrait)));
        QVERIFY(!traces.contains("\n2099-01-01"));
        QVERIFY(!traces.contains('\x1b'));
        QVERIFY(!traces.contains("\xe2\x80\xae"));
    }

    // An extraction that fails takes away the folders it made for itself,
    // and the reception stays in the list.
    void extractionEchoueeRetireSesDossiers()
    {
        const QString fichier = ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
        QVERIFY(!fichier.isEmpty());
        m_session->reinitialiser();
        connecter();
        // The envelope's file, from which its letter is read, is gone.
        QVERIFY(QFile::remove(fichier));
        const QString dossier = m_dossier->fichier(QStringLiteral("extraits/nouveau/sous-dossier"));
        const int code = codeDe(
            [&] { m_session->extraireCourrierEtPiecesJointes(m_session->getReceptions()->getOperation(0), dossier); });
        QCOMPARE(code, 300);
        QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("extraits"))));
        QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    }

    // The paths of the files written come back: with the letter's name
    // already taken, its numbered copy's.
    void extraction()
    {
        ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
        m_session->reinitialiser();
        connecter();
        const QString dossier = m_dossier->fichier(QStringLiteral("extraits/sous-dossier"));
        m_dossier->ecrireFichier(QStringLiteral("extraits/sous-dossier/recu.pdf"), "deja la");
        const QStringList chemins =
            m_session->extraireCourrierEtPiecesJointes(m_session->getReceptions()->getOperation(0), dossier);
        QCOMPARE(chemins, QStringList{dossier + QStringLiteral("/0recu.pdf")});
        QCOMPARE(QDir(dossier).entryList(QDir::Files), (QStringList{"0recu.pdf", "recu.pdf"}));
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
        QCOMPARE(codeDe([this] { m_session->extraireCourrierEtPiecesJointes(nullptr, QStringLiteral("x")); }), 100);
    }
};

QTEST_GUILESS_MAIN(TestSessionMagasins)
#include "tst_SessionMagasins.moc"
