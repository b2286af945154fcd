// Folders the session shares with other programs and other users: the save
// folder another program moves while this session runs on it, and the shared
// preparations folder holding a colleague's file that cannot be read.
#include "CaptureException.h"
#include "DossierMagasinsTest.h"
#include "LectureMagasinsTest.h"
#include "ProcessusEnfant.h"

#include "exchange/Batch.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDataStream>
#include <QDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace ClesConfiguration;

namespace
{
const QString LOGIN = QStringLiteral("dossiers@exemple.fr");
const QString NOM_CONTACTS = QStringLiteral("contacts.dat");
const QString NOM_PREPARATIONS = QStringLiteral("preparations.dat");
const QString GARDEE = QStringLiteral(".version-gardee");

// Both processes run in the data folder (the child inherits it).
QString donnees(const QString& relatif)
{
    return QDir::currentPath() + QLatin1Char('/') + relatif;
}

bool ecrire(const QString& chemin, const QByteArray& octets)
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate) && fichier.write(octets) == octets.size();
}

// The letters a session's preparations hold, in name order.
QList<QByteArray> lettresListees(Session& session)
{
    QList<QByteArray> lettres;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        lettres << session.getPreparations()->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->lireContenu();
    std::sort(lettres.begin(), lettres.end());
    return lettres;
}

using Versions = QList<QPair<QString, QString>>;

Versions versions(const Session& session)
{
    Versions liste;
    for (const Session::VersionGardee& version : session.getVersionsGardees())
        liste.append({version.magasin, version.version});
    std::sort(liste.begin(), liste.end());
    return liste;
}

std::unique_ptr<Session> connecter()
{
    return sessionAbonnee(LOGIN);
}

// A contact and, unless `lettre` is empty, a letter prepared from a file.
void ajouter(Session& session, const QString& nom, const QByteArray& lettre)
{
    auto* contact = new Destinataire;
    contact->setNom(nom);
    session.getContacts()->ajouterContact(contact);
    if (lettre.isEmpty())
        return;
    const QString chemin = donnees(QStringLiteral("lettres/") + nom + QStringLiteral(".pdf"));
    QVERIFY(ecrire(chemin, lettre));
    Destinataire destinataire;
    destinataire.setNom(nom);
    session.ajouterPreparationFichiers(10, 1, destinataire, chemin, {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                                       QDateTime(), -1);
}

// For the time of a call, this process reads files as another user would:
// root reads every file whatever its mode.
class CommeUnAutreUtilisateur
{
public:
    explicit CommeUnAutreUtilisateur(bool vraiment)
    {
        if (!vraiment || ::geteuid() != 0)
            return;
        m_change = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~CommeUnAutreUtilisateur()
    {
        if (m_change && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("identite de root non retrouvee");
    }
    CommeUnAutreUtilisateur(const CommeUnAutreUtilisateur&) = delete;
    CommeUnAutreUtilisateur& operator=(const CommeUnAutreUtilisateur&) = delete;

private:
    bool m_change = false;
};
} // namespace

class TestSessionDossiersPartages : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString dossierSauvegarde() const
    {
        ConfigurationQuorvane::setAbonne(LOGIN);
        return ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    }

private Q_SLOTS:
    void init()
    {
        if (ProcessusEnfant::estEnfant()) {
            DossierDonneesTest::rejoindreDossierDuParent();
            return;
        }
        m_dossier = dossierMagasins();
    }

    void cleanup() { m_dossier.reset(); }

    // Trel moves the save folder through its preferences (here in a process
    // of its own, as the real programs are) while another session runs on
    // it. That session's quit saves where the next login reads (the
    // setting the programs share), its versions beside the moved stores
    // and told; nothing of either is lost, and the old folder is left empty
    // (a mended fault: the session saved into the old folder, wrote it back
    // as the save folder or left its stores there, hidden, blocking a move
    // back).
    void deplaceParUnAutreProgramme_data()
    {
        QTest::addColumn<bool>("contactsExistants");  // at both logins
        QTest::addColumn<QByteArray>("lettreAutre");  // the mover's own preparation; empty: none
        QTest::newRow("magasins absents, l'autre sans preparation") << false << QByteArray();
        QTest::newRow("magasins absents, l'autre avec preparation") << false << QByteArray("lettre T");
        QTest::newRow("contacts lus, l'autre sans preparation") << true << QByteArray();
        QTest::newRow("contacts lus, l'autre avec preparation") << true << QByteArray("lettre T");
    }

    void deplaceParUnAutreProgramme()
    {
        QFETCH(bool, contactsExistants);
        QFETCH(QByteArray, lettreAutre);
        const QString nouveau = donnees(QStringLiteral("ailleurs"));
        if (ProcessusEnfant::estEnfant()) {
            // The other program: logs in, adds its own, moves, quits.
            auto autre = connecter();
            ajouter(*autre, QStringLiteral("T"), lettreAutre);
            QVERIFY(autre->deplacerSauvegarde(nouveau, {}));
            autre.reset();
            return;
        }
        const QString ancien = dossierSauvegarde();
        QStringList communs;
        if (contactsExistants) {
            auto avant = connecter();
            ajouter(*avant, QStringLiteral("Ancien"), QByteArray());
            avant->sauvegarder();
            communs << QStringLiteral("Ancien");
        }
        auto session = connecter();
        ajouter(*session, QStringLiteral("B"), "lettre B");

        const ResultatEnfant autre = ProcessusEnfant::lancer(QStringLiteral("deplaceParUnAutreProgramme:")
                                                              + QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY2(autre.termine && autre.code == 0, autre.sortie.constData());
        session.reset();

        const QString contacts = nouveau + QLatin1Char('/') + NOM_CONTACTS;
        const QString preparations = nouveau + QLatin1Char('/') + NOM_PREPARATIONS;
        // Merged with the mover's stores there: both programs' contacts and
        // letters, nothing beside them.
        const Versions attendues;
        QCOMPARE(nomsContacts(contacts), (communs + QStringList{QStringLiteral("T"), QStringLiteral("B")}));
        QVERIFY(!QFileInfo::exists(contacts + GARDEE));
        if (lettreAutre.isEmpty())
            QCOMPARE(lettresPreparations(preparations), QList<QByteArray>{"lettre B"});
        else
            QCOMPARE(lettresPreparations(preparations), (QList<QByteArray>{lettreAutre, "lettre B"}));
        QVERIFY(!QFileInfo::exists(preparations + GARDEE));
        // Nothing left in the folder no longer in use.
        QCOMPARE(QDir(ancien).entryList({QStringLiteral("*.dat*")}, QDir::AllEntries | QDir::System), QStringList());

        // The next login reads the new folder, and tells of the versions.
        auto suivante = connecter();
        QCOMPARE(suivante->getEmplacementSauvegarde(), nouveau);
        suivante->lireVersionsGardeesNotees();
        QCOMPARE(versions(*suivante), attendues);
        QCOMPARE(suivante->getContacts()->rowCount(), int(communs.size()) + 2);
        // Nothing in the old folder stands in the way of a move back.
        QCOMPARE(codeDe([&] { QVERIFY(suivante->deplacerSauvegarde(ancien, {})); }), 0);
    }

    // Another program (a process of its own) open on the save folder quits
    // while this session moves the folder: its save lands in the old folder
    // once the stores are copied, before the setting changes. Nothing of it
    // is lost: a store it replaced goes to the new folder as a version kept
    // and told, one it made goes there under its own name, and the old
    // folder is left empty (a mended fault: the move removed the originals
    // by name, the other program's save with them, or left its new store
    // where no login reads).
    void sauvegardePendantUnDeplacement_data()
    {
        QTest::addColumn<bool>("magasinsExistants");
        QTest::newRow("magasins remplaces") << true;
        QTest::newRow("magasins crees") << false;
    }

    void sauvegardePendantUnDeplacement()
    {
        QFETCH(bool, magasinsExistants);
        if (ProcessusEnfant::estEnfant()) {
            // The other program: logs in on the old folder, adds a contact
            // and a letter, quits.
            auto autre = connecter();
            ajouter(*autre, QStringLiteral("B"), "lettre B");
            autre.reset();
            return;
        }
        const QString ancien = dossierSauvegarde();
        const QString nouveau = donnees(QStringLiteral("ailleurs"));
        if (magasinsExistants) {
            auto avant = connecter();
            ajouter(*avant, QStringLiteral("Ancien"), "lettre ancienne");
            avant.reset();
        }
        auto session = connecter();
        ajouter(*session, QStringLiteral("A"), QByteArray());

        ResultatEnfant autre;
        bool lance = false;
        // Right after the copies: the next step of the move changes the setting.
        const Session::ExecutantLecture executant = [&](const std::function<void()>& travail) {
            travail();
            if (!lance) {
                lance = true;
                autre = ProcessusEnfant::lancer(QStringLiteral("sauvegardePendantUnDeplacement:")
                                                + QString::fromUtf8(QTest::currentDataTag()));
            }
            return true;
        };
        QVERIFY(session->deplacerSauvegarde(nouveau, {}, executant));
        QVERIFY2(autre.termine && autre.code == 0, autre.sortie.constData());
        session.reset();

        const QString contacts = nouveau + QLatin1Char('/') + NOM_CONTACTS;
        const QString preparations = nouveau + QLatin1Char('/') + NOM_PREPARATIONS;
        // Every contact and letter of both programs is in a file of the new
        // folder: the other's save, carried there by the move, in a file of
        // its own where the session's copy took the name; where the name was
        // free, merged with the session's by its own save.
        QCOMPARE(QStringList({nomsContacts(contacts).join(QLatin1Char(',')),
                              nomsContacts(contacts + GARDEE).join(QLatin1Char(','))}),
                 magasinsExistants ? QStringList({QStringLiteral("Ancien,A"), QStringLiteral("Ancien,B")})
                                   : QStringList({QStringLiteral("B,A"), QStringLiteral("absent")}));
        QCOMPARE(lettresPreparations(preparations) + lettresPreparations(preparations + GARDEE),
                 magasinsExistants ? QList<QByteArray>({"lettre ancienne", "lettre ancienne", "lettre B"})
                                   : QList<QByteArray>({"lettre B", "absent"}));
        // Nothing left in the folder no longer in use.
        QCOMPARE(QDir(ancien).entryList({QStringLiteral("*.dat*")}, QDir::AllEntries | QDir::System), QStringList());

        // The next login reads the new folder and tells of every version kept.
        Versions attendues;
        if (magasinsExistants)
            attendues = {{contacts, contacts + GARDEE}, {preparations, preparations + GARDEE}};
        auto suivante = connecter();
        QCOMPARE(suivante->getEmplacementSauvegarde(), nouveau);
        suivante->lireVersionsGardeesNotees();
        QCOMPARE(versions(*suivante), attendues);
    }

    // A store saved on its own (a screen saves it once an action ends) after
    // another program moved the save folder goes to the new folder, before
    // any save or quit of the session: a kill then loses nothing (a mended
    // fault: only the session's full save and its quit followed the move).
    // The mover's quit saved its empty contacts there: the session's are
    // merged with them (they went beside them, told, before merges).
    void magasinEnregistreApresUnDeplacement_data()
    {
        QTest::addColumn<QString>("magasin");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("contacts") << QStringLiteral("contacts") << NOM_CONTACTS;
        QTest::newRow("preparations") << QStringLiteral("preparations") << NOM_PREPARATIONS;
        QTest::newRow("envoi multi-destinataires") << QStringLiteral("lot") << Batch::FICHIER;
    }

    void magasinEnregistreApresUnDeplacement()
    {
        QFETCH(QString, magasin);
        QFETCH(QString, attendu);
        const bool contacts = magasin == QStringLiteral("contacts");
        const QString nouveau = donnees(QStringLiteral("ailleurs"));
        if (ProcessusEnfant::estEnfant()) {
            auto autre = connecter();
            QVERIFY(autre->deplacerSauvegarde(nouveau, {}));
            autre.reset();
            return;
        }
        const QString ancien = dossierSauvegarde();
        auto session = connecter();
        ajouter(*session, QStringLiteral("A"), "lettre A");
        const ResultatEnfant autre = ProcessusEnfant::lancer(QStringLiteral("magasinEnregistreApresUnDeplacement:")
                                                              + QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY2(autre.termine && autre.code == 0, autre.sortie.constData());

        const QString chemin = nouveau + QLatin1Char('/') + attendu;
        if (contacts) {
            session->sauverContacts();
            QCOMPARE(nomsContacts(chemin), QStringList{QStringLiteral("A")});
        } else if (magasin == QStringLiteral("preparations")) {
            session->sauverPreparations();
            QCOMPARE(lettresPreparations(chemin), QList<QByteArray>{"lettre A"});
        } else {
            m_dossier->ecrireFichier(QStringLiteral("lot.pdf"), "%PDF-1.4 lot");
            Batch lot(session.get());
            lot.init(session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, new QList<Destinataire*>{new Destinataire},
                     m_dossier->fichier(QStringLiteral("lot.pdf")), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                     QDateTime(), Enveloppe::SIMPLE);
            QVERIFY(QFileInfo(chemin).isFile());
            session->sauverPreparations();
        }
        QCOMPARE(QDir(ancien).entryList({QStringLiteral("*.dat*")}, QDir::AllEntries | QDir::System), QStringList());
        QCOMPARE(session->getEmplacementSauvegarde(), nouveau);
    }

    // Another program moves the save folder, carrying this session's stores
    // as the session read and wrote them. The session's next saves write
    // over those copies, nothing kept beside and nothing told (a mended
    // fault: it took the mover's copies for another program's stores, kept
    // its own beside them and told the user).
    void magasinsCopiesParUnDeplacement()
    {
        const QString nouveau = donnees(QStringLiteral("ailleurs"));
        if (ProcessusEnfant::estEnfant()) {
            auto autre = connecter();
            QVERIFY(autre->deplacerSauvegarde(nouveau, {}));
            autre.reset();
            return;
        }
        {
            auto avant = connecter();
            ajouter(*avant, QStringLiteral("A"), "lettre A");
            avant->sauvegarder();
        }
        auto session = connecter();
        const ResultatEnfant autre = ProcessusEnfant::lancer(QStringLiteral("magasinsCopiesParUnDeplacement"));
        QVERIFY2(autre.termine && autre.code == 0, autre.sortie.constData());

        ajouter(*session, QStringLiteral("B"), "lettre B");
        session->sauverPreparations();
        session->sauverContacts();
        const QString contacts = nouveau + QLatin1Char('/') + NOM_CONTACTS;
        const QString preparations = nouveau + QLatin1Char('/') + NOM_PREPARATIONS;
        QCOMPARE(lettresPreparations(preparations), (QList<QByteArray>{"lettre A", "lettre B"}));
        QCOMPARE(nomsContacts(contacts), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(QDir(nouveau).entryList({QStringLiteral("*") + GARDEE + QStringLiteral("*")}), QStringList());
        QCOMPARE(versions(*session), Versions());
    }

    // A colleague's file in the shared preparations folder that cannot be
    // read is named to the user, once, and left as it is; the other files
    // are listed and this session's preparations shared all the same (a
    // mended fault: such a file was passed over without a word, and one that
    // could not be opened made every synchronisation fail with 301).
    void preparationPartageeIllisible_data()
    {
        QTest::addColumn<QString>("nature");
        QTest::newRow("coupee en deux") << QStringLiteral("coupee");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("dossier") << QStringLiteral("dossier");
        QTest::newRow("lien qui ne mene nulle part") << QStringLiteral("lien");
        QTest::newRow("sans droit de lecture") << QStringLiteral("droits");
    }

    void preparationPartageeIllisible()
    {
        QFETCH(QString, nature);
        const QString partage = m_dossier->fichier(QStringLiteral("partage"));
        const QString dossier = partage + QStringLiteral("/preparations");
        // The colleague's readable preparations, one after the other: the
        // second one's file is known (the names are random).
        QStringList avant;
        QString seconde;
        for (const QString& nom : {QStringLiteral("C1"), QStringLiteral("C2")}) {
            auto collegue = connecter();
            collegue->getPreparations()->vider();
            collegue->setEmplacementPartage(partage);
            ajouter(*collegue, nom, "lettre " + nom.toUtf8());
            collegue->sauverPreparationsPartagees();
            collegue->getPreparations()->vider();
            collegue.reset();
            const QStringList apres = QDir(dossier).entryList(QDir::Files, QDir::Name);
            for (const QString& fichier : apres)
                if (!avant.contains(fichier))
                    seconde = dossier + QLatin1Char('/') + fichier;
            avant = apres;
        }
        QCOMPARE(avant.size(), 2);
        // The one that cannot be read, under a shared preparation's name.
        const QString illisible = dossier + QStringLiteral("/preparation.Zz9Zz9");
        QByteArray octets;
        if (nature == QLatin1String("coupee")) {
            QFile entier(seconde);
            QVERIFY(entier.open(QIODevice::ReadOnly));
            octets = entier.readAll();
            entier.close();
            QVERIFY(entier.remove());
            octets.truncate(octets.size() / 2);
            QVERIFY(ecrire(illisible, octets));
        } else if (nature == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(illisible).constData(), 0644), 0);
        } else if (nature == QLatin1String("dossier")) {
            QVERIFY(QDir().mkpath(illisible));
        } else if (nature == QLatin1String("lien")) {
            QVERIFY(QFile::link(dossier + QStringLiteral("/parti"), illisible));
        } else {
            octets = "lettre d'un autre utilisateur";
            QVERIFY(ecrire(illisible, octets));
            // Mode 600 of another user as this session sees it.
            QVERIFY(QFile::setPermissions(illisible, ::geteuid() == 0 ? QFile::ReadOwner | QFile::WriteOwner
                                                                        : QFileDevice::Permissions()));
        }
        // The folders on the way open to the other user the session runs as.
        for (QString chemin = dossier; chemin.startsWith(QDir::tempPath()) && chemin != QDir::tempPath();
             chemin = QFileInfo(chemin).absolutePath())
            QCOMPARE(::chmod(QFile::encodeName(chemin).constData(), 0777), 0);
        const QList<QByteArray> lettresCollegue
            = nature == QLatin1String("coupee") ? QList<QByteArray>{"lettre C1"} : QList<QByteArray>{"lettre C1", "lettre C2"};

        auto session = connecter();
        session->getPreparations()->vider();
        session->setEmplacementPartage(partage);
        ajouter(*session, QStringLiteral("A"), "lettre A");
        {
            CommeUnAutreUtilisateur autre(nature == QLatin1String("droits"));
            QCOMPARE(codeDe([&] { session->synchroniserPreparationsPartagees(); }), 0);
        }
        // Both ways: the colleague's listed, this session's shared.
        QCOMPARE(lettresListees(*session), QList<QByteArray>{"lettre A"} + lettresCollegue);
        QCOMPARE(session->getFichiersNonMisDeCote(), QStringList{illisible});
        // Again: nothing named twice, nothing lost.
        {
            CommeUnAutreUtilisateur autre(nature == QLatin1String("droits"));
            QCOMPARE(codeDe([&] { session->synchroniserPreparationsPartagees(); }), 0);
        }
        QCOMPARE(lettresListees(*session), QList<QByteArray>{"lettre A"} + lettresCollegue);
        QCOMPARE(session->getFichiersNonMisDeCote(), QStringList{illisible});
        QCOMPARE(QDir(dossier).entryList(QDir::Files).size(), int(lettresCollegue.size()) + 1
                                                               + (octets.isEmpty() ? 0 : 1));
        // Left in place as it was.
        const QFileInfo reste(illisible);
        if (nature == QLatin1String("fifo"))
            QVERIFY(!reste.isFile() && reste.exists());
        else if (nature == QLatin1String("dossier"))
            QVERIFY(reste.isDir());
        else if (nature == QLatin1String("lien"))
            QVERIFY(reste.isSymLink());
        else {
            QFile::setPermissions(illisible, QFile::ReadOwner | QFile::WriteOwner);
            QFile fichier(illisible);
            QVERIFY(fichier.open(QIODevice::ReadOnly));
            QCOMPARE(fichier.readAll(), octets);
        }
    }
};

QTEST_GUILESS_MAIN(TestSessionDossiersPartages)
#include "tst_SessionDossiersPartages.moc"
