// Stores the session did not read as they now stand: the three programs share
// the save folder without locks (another session writes a store meanwhile),
// and a store holding more than its count says.
#include "CaptureException.h"
#include "DossierMagasinsTest.h"
#include "LectureMagasinsTest.h"
#include "MagasinContactsTest.h"

#include "exchange/JournalDepots.h"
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
#include <QSet>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace ClesConfiguration;

namespace
{
const QString LOGIN = QStringLiteral("partages@exemple.fr");
const QString NOM_CONTACTS = QStringLiteral("contacts.dat");
const QString NOM_PREPARATIONS = QStringLiteral("preparations.dat");

QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// The file system's node of the file at `chemin` (0 when there is none): a
// store replaced by a save has a new one.
ino_t noeud(const QString& chemin)
{
    struct stat etat{};
    return ::stat(QFile::encodeName(chemin).constData(), &etat) == 0 ? etat.st_ino : 0;
}

// The rows of a session's preparations whose outcome is unknown.
QList<int> incertaines(Session& session)
{
    QList<int> lignes;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        if (session.getPreparations()->getOperation(i)->estIssueInconnue())
            lignes << i;
    return lignes;
}

using Versions = QList<QPair<QString, QString>>;

Versions versions(const Session& session)
{
    Versions liste;
    for (const Session::VersionGardee& version : session.getVersionsGardees())
        liste.append({version.magasin, version.version});
    return liste;
}
} // namespace

class TestSessionMagasinsPartages : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString dossierSauvegarde() const
    {
        ConfigurationQuorvane::setAbonne(LOGIN);
        return ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    }

    std::unique_ptr<Session> connecter()
    {
        return sessionAbonnee(LOGIN);
    }

    // A contact and a prepared letter of this session's own.
    void ajouter(Session& session, const QString& nom, const QByteArray& lettre)
    {
        auto* contact = new Destinataire;
        contact->setNom(nom);
        session.getContacts()->ajouterContact(contact);
        if (lettre.isEmpty())
            return;
        m_dossier->ecrireFichier(QStringLiteral("lettres/") + nom + QStringLiteral(".pdf"), lettre);
        Destinataire destinataire;
        destinataire.setNom(nom);
        session.ajouterPreparationFichiers(10, 1, destinataire,
                                           m_dossier->fichier(QStringLiteral("lettres/") + nom + QStringLiteral(".pdf")),
                                           {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = dossierMagasins();
    }

    void cleanup() { m_dossier.reset(); }

    // Two sessions on one save folder (Trel and Zomek open together, or two
    // machines on a network folder), whatever the order of their saves: the
    // last to save merges its contacts and preparations with the other's,
    // and nothing is kept beside the stores nor noted for the next login (a
    // mended fault: the last to save replaced the other's book and
    // preparations, or deleted them, without a word; then, its version went
    // beside the other's store, and the next start listed one of them only).
    void deuxSessionsGardentTout_data()
    {
        QTest::addColumn<bool>("magasinsExistants");  // read at both logins, or found absent
        QTest::addColumn<bool>("premiereSauveAvant");  // the first session to log in saves first
        QTest::addColumn<QByteArray>("lettreSeconde");  // empty: no preparation left to keep
        QTest::newRow("lus, la premiere sauve avant") << true << true << QByteArray("lettre B");
        QTest::newRow("lus, la seconde sauve avant") << true << false << QByteArray("lettre B");
        QTest::newRow("absents, la premiere sauve avant") << false << true << QByteArray("lettre B");
        QTest::newRow("absents, la seconde sauve avant") << false << false << QByteArray("lettre B");
        QTest::newRow("lus, plus de preparation a garder ensuite") << true << true << QByteArray();
        QTest::newRow("absents, plus de preparation a garder ensuite") << false << true << QByteArray();
    }

    void deuxSessionsGardentTout()
    {
        QFETCH(bool, magasinsExistants);
        QFETCH(bool, premiereSauveAvant);
        QFETCH(QByteArray, lettreSeconde);
        const QString dossier = dossierSauvegarde();
        QStringList communs;
        QList<QByteArray> lettresCommunes;
        if (magasinsExistants) {
            auto avant = connecter();
            ajouter(*avant, QStringLiteral("Ancien"), "lettre ancienne");
            avant->sauvegarder();
            avant.reset();
            communs << QStringLiteral("Ancien");
            lettresCommunes << "lettre ancienne";
        }
        auto premiere = connecter();
        auto seconde = connecter();
        ajouter(*premiere, QStringLiteral("A"), "lettre A");
        // Without a letter, the second session deletes those it read: its
        // deletion is kept too.
        if (lettreSeconde.isEmpty()) {
            for (int i = seconde->getPreparations()->rowCount() - 1; i >= 0; --i)
                seconde->supprimerPreparation(seconde->getPreparations()->getOperation(i));
        }
        ajouter(*seconde, QStringLiteral("B"), lettreSeconde);

        Session& avantDerniere = premiereSauveAvant ? *premiere : *seconde;
        Session& derniere = premiereSauveAvant ? *seconde : *premiere;
        avantDerniere.sauvegarder();
        derniere.sauvegarder();
        // Saved once more: the store is the last session's own now.
        derniere.sauvegarder();

        const QString contacts = dossier + QLatin1Char('/') + NOM_CONTACTS;
        const QString preparations = dossier + QLatin1Char('/') + NOM_PREPARATIONS;
        const auto trie = [](auto liste) {
            std::sort(liste.begin(), liste.end());
            return liste;
        };
        const QStringList nomsAttendus = trie(communs + QStringList{QStringLiteral("A"), QStringLiteral("B")});
        const QList<QByteArray> lettresAttendues = lettreSeconde.isEmpty()
                                                       ? QList<QByteArray>{"lettre A"}
                                                       : trie(lettresCommunes + QList<QByteArray>{"lettre A", lettreSeconde});
        QCOMPARE(trie(nomsContacts(contacts)), nomsAttendus);
        QCOMPARE(trie(lettresPreparations(preparations)), lettresAttendues);
        QCOMPARE(QDir(dossier).entryList({QStringLiteral("*.version-gardee*"), QStringLiteral("versions-gardees.txt")},
                                         QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
        QVERIFY(versions(derniere).isEmpty());
        QVERIFY(versions(avantDerniere).isEmpty());

        // The next login lists both sessions' work, and tells of nothing kept.
        premiere.reset();
        seconde.reset();
        auto suivante = connecter();
        suivante->lireVersionsGardeesNotees();
        QVERIFY(versions(*suivante).isEmpty());
        QCOMPARE(suivante->getContacts()->rowCount(), int(nomsAttendus.size()));
        QCOMPARE(suivante->getPreparations()->rowCount(), int(lettresAttendues.size()));
    }

    // Three programs open on one save folder (Trel, Zomek and the pickup
    // assistant), closed in every order. A session writes a store only when
    // what it holds differs from what it read or last wrote, and never keeps
    // beside a store a version of the same bytes (a mended fault: every quit
    // rewrote both stores, and each one after the first kept a copy of them
    // beside, told at the next login as another program's change).
    void troisSessionsFermeesDansToutOrdre_data()
    {
        QTest::addColumn<QList<int>>("ordre");  // of the sessions' quits
        QTest::addColumn<QStringList>("ajouts");  // the contact each session adds; empty: none
        const QList<QList<int>> ordres{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        const QList<QPair<const char*, QStringList>> changements{
            {"rien de change", {QString(), QString(), QString()}},
            {"la premiere change", {QStringLiteral("Nouveau"), QString(), QString()}},
            {"deux font le meme changement", {QStringLiteral("Nouveau"), QStringLiteral("Nouveau"), QString()}},
        };
        for (const auto& changement : changements)
            for (const QList<int>& ordre : ordres)
                QTest::addRow("%s, fermees %d%d%d", changement.first, ordre.at(0), ordre.at(1), ordre.at(2))
                    << ordre << changement.second;
    }

    void troisSessionsFermeesDansToutOrdre()
    {
        QFETCH(QList<int>, ordre);
        QFETCH(QStringList, ajouts);
        const QString dossier = dossierSauvegarde();
        {
            auto avant = connecter();
            ajouter(*avant, QStringLiteral("Ancien"), "lettre ancienne");
            ajouter(*avant, QStringLiteral("Autre"), "lettre autre");
            avant->sauvegarder();
        }
        const QString contacts = dossier + QLatin1Char('/') + NOM_CONTACTS;
        const QString preparations = dossier + QLatin1Char('/') + NOM_PREPARATIONS;
        const QByteArray contactsAvant = lireFichier(contacts);
        const QByteArray preparationsAvant = lireFichier(preparations);
        const ino_t noeudContacts = noeud(contacts);
        const ino_t noeudPreparations = noeud(preparations);

        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < 3; ++i)
            sessions.push_back(connecter());
        for (int i = 0; i < 3; ++i) {
            if (ajouts.at(i).isEmpty())
                continue;
            auto* contact = new Destinataire;
            contact->setNom(ajouts.at(i));
            sessions.at(i)->getContacts()->ajouterContact(contact);
        }
        for (int i : ordre) {
            sessions.at(i)->sauvegarder();
            QVERIFY(versions(*sessions.at(i)).isEmpty());
            sessions.at(i).reset();
        }

        // Nothing kept beside, nothing noted for the next login.
        const QStringList gardees = QDir(dossier).entryList({QStringLiteral("*.version-gardee*"),
                                                             QStringLiteral("versions-gardees.txt")},
                                                            QDir::AllEntries | QDir::Hidden | QDir::System);
        QCOMPARE(gardees, QStringList());
        const bool change = !ajouts.first().isEmpty();
        QStringList noms{QStringLiteral("Ancien"), QStringLiteral("Autre")};
        if (change)
            noms << QStringLiteral("Nouveau");
        QCOMPARE(nomsContacts(contacts), noms);
        // A store nobody changed was never written: the very file.
        if (!change)
            QCOMPARE(QVariantList({lireFichier(contacts).toHex(), quint64(noeud(contacts))}),
                     QVariantList({contactsAvant.toHex(), quint64(noeudContacts)}));
        QCOMPARE(QVariantList({lireFichier(preparations).toHex(), quint64(noeud(preparations))}),
                 QVariantList({preparationsAvant.toHex(), quint64(noeudPreparations)}));
        auto suivante = connecter();
        suivante->lireVersionsGardeesNotees();
        QVERIFY(versions(*suivante).isEmpty());
    }

    // A store whose count is smaller than what it holds (records or bytes
    // after the counted ones) was not read whole: set aside and told, as any
    // damaged store (a mended fault: the counted records were loaded, without
    // a word, and the end of the session wrote the store short).
    void magasinPlusLongQueSonCompte_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QByteArray>("suite");  // after the counted records
        QTest::addColumn<int>("code");  // of the login: the preparations loader sets its store aside itself
        const QByteArray contacts = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("Trois")});
        // The third contact's record: the store minus its header and count.
        const QByteArray enTete = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {});
        const QByteArray enregistrement = contacts.mid(enTete.size());
        QTest::newRow("contacts, un enregistrement de plus") << NOM_CONTACTS << enregistrement << 306;
        QTest::newRow("contacts, octets en plus") << NOM_CONTACTS << QByteArray("\x00\x01\x02", 3) << 306;
        QTest::newRow("preparations, un enregistrement de plus") << NOM_PREPARATIONS << QByteArray() << 0;
        QTest::newRow("preparations, octets en plus") << NOM_PREPARATIONS << QByteArray("\xee\xee", 2) << 0;
    }

    void magasinPlusLongQueSonCompte()
    {
        QFETCH(QString, nom);
        QFETCH(QByteArray, suite);
        QFETCH(int, code);
        const QString chemin = dossierSauvegarde() + QLatin1Char('/') + nom;
        {
            auto session = connecter();
            ajouter(*session, QStringLiteral("Un"), "lettre un");
            ajouter(*session, QStringLiteral("Deux"), "lettre deux");
            session->sauvegarder();
        }
        // The count says one record less than the store holds, or the store
        // holds more after its counted records.
        QByteArray octets = lireFichier(chemin);
        const int position = nom == NOM_CONTACTS ? int(magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {}).size()) - 4 : 0;
        if (suite.isEmpty()) {
            QDataStream flux(&octets, QIODevice::ReadWrite);
            flux.device()->seek(position);
            flux << qint32(1);
        } else {
            octets += suite;
        }
        QVERIFY(QFile::remove(chemin));
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);

        auto session = std::make_unique<Session>();
        session->setAbonne(true);
        const int obtenu = codeDe([&session] { session->setUtilisateur(LOGIN, "pw", false); });
        QCOMPARE(obtenu, code);
        QCOMPARE(session->getFichiersMisDeCote(), QStringList{chemin + QStringLiteral(".endommage")});
        session->sauvegarder();
        session.reset();
        QCOMPARE(lireFichier(chemin + QStringLiteral(".endommage")), octets);
    }

    // The mark of the letters of unknown outcome and the letters' identities
    // after the counted envelopes of the preparations store, byte by byte:
    // "INCONNUE", the number of rows, the rows ascending (big-endian qint32);
    // "IDENTITE", the envelope count, 16 bytes per letter; "POURQUOI", the
    // number of rows, each row (one of the mark's) and its reason; each at
    // most once, in any order. Read back whole, and written again as read; any other
    // bytes after the envelopes are a damaged store, set aside, whose
    // letters are then all of unknown outcome. (Mended faults: the mark was
    // not kept between sessions, and a damaged mark left its letters to
    // send: a letter the operator may hold went again.) A store without
    // identities (an earlier release's) gives its letters identities of
    // their own, the same for every reader.
    void marqueIssueInconnue_data()
    {
        QTest::addColumn<QByteArray>("suite");  // hex, after the three counted envelopes
        // Of unknown outcome once read: a damaged store's letters lost their
        // marks with it, each may be one the operator holds.
        QTest::addColumn<QList<int>>("lignes");
        QTest::addColumn<bool>("endommage");
        const QByteArray magie = "494e434f4e4e5545";
        const QByteArray identites = "4944454e54495445" "00000003" + QByteArray(32, '1') + QByteArray(32, '2')
                                     + QByteArray(32, '3');
        QTest::newRow("sans marque") << QByteArray() << QList<int>() << false;
        QTest::newRow("lignes 0 et 2") << magie + "00000002" "00000000" "00000002" << QList<int>{0, 2} << false;
        QTest::newRow("ligne 1") << magie + "00000001" "00000001" << QList<int>{1} << false;
        QTest::newRow("les trois") << magie + "00000003" "00000000" "00000001" "00000002" << QList<int>{0, 1, 2}
                                   << false;
        QTest::newRow("identites") << identites << QList<int>() << false;
        QTest::newRow("marque puis identites") << magie + "00000001" "00000001" + identites << QList<int>{1} << false;
        QTest::newRow("identites puis marque") << identites + magie + "00000001" "00000001" << QList<int>{1} << false;
        QTest::newRow("aucune ligne") << magie + "00000000" << QList<int>{0, 1, 2} << true;
        QTest::newRow("ligne hors du compte") << magie + "00000001" "00000003" << QList<int>{0, 1, 2} << true;
        QTest::newRow("ligne negative") << magie + "00000001" "ffffffff" << QList<int>{0, 1, 2} << true;
        QTest::newRow("lignes decroissantes") << magie + "00000002" "00000002" "00000000" << QList<int>{0, 1, 2} << true;
        QTest::newRow("ligne repetee") << magie + "00000002" "00000001" "00000001" << QList<int>{0, 1, 2} << true;
        QTest::newRow("plus de lignes que de lettres")
            << magie + "00000004" "00000000" "00000001" "00000002" "00000002" << QList<int>{0, 1, 2} << true;
        QTest::newRow("marque coupee") << magie + "00000002" "00000000" << QList<int>{0, 1, 2} << true;
        QTest::newRow("nombre coupe") << magie + "0000" << QList<int>{0, 1, 2} << true;
        QTest::newRow("magie seule") << magie << QList<int>{0, 1, 2} << true;
        QTest::newRow("octet apres la marque") << magie + "00000001" "00000001" "00" << QList<int>{0, 1, 2} << true;
        QTest::newRow("deux marques") << magie + "00000001" "00000001" + magie + "00000001" "00000001" << QList<int>{0, 1, 2}
                                      << true;
        QTest::newRow("autre magie") << QByteArray("494e434f4e4e5558" "00000001" "00000001") << QList<int>{0, 1, 2} << true;
        QTest::newRow("identites coupees") << identites.chopped(2) << QList<int>{0, 1, 2} << true;
        QTest::newRow("identites en trop") << identites + QByteArray(32, '4') << QList<int>{0, 1, 2} << true;
        QTest::newRow("identites mal comptees")
            << "4944454e54495445" "00000002" + QByteArray(64, '1') << QList<int>{0, 1, 2} << true;
        QTest::newRow("identite nulle")
            << "4944454e54495445" "00000003" + QByteArray(32, '1') + QByteArray(32, '0') + QByteArray(32, '3')
            << QList<int>{0, 1, 2} << true;
        QTest::newRow("deux fois les identites") << identites + identites << QList<int>{0, 1, 2} << true;
        // Why a letter of unknown outcome is (a reason above 0 for a row of
        // the mark): "POURQUOI", the number of rows, then each row and its
        // reason; one this release does not know reads as a sending cut.
        const QByteArray pourquoi = "504f555251554f49";
        QTest::newRow("marque et motif") << magie + "00000002" "00000000" "00000002" + pourquoi + "00000001" "00000002"
                                                "00000003"
                                         << QList<int>{0, 2} << false;
        QTest::newRow("motif puis marque") << pourquoi + "00000001" "00000001" "00000002" + magie + "00000001" "00000001"
                                           << QList<int>{1} << false;
        QTest::newRow("motif inconnu") << magie + "00000001" "00000001" + pourquoi + "00000001" "00000001" "00000063"
                                       << QList<int>{1} << false;
        QTest::newRow("motif sans marque") << pourquoi + "00000001" "00000001" "00000002" << QList<int>{0, 1, 2} << true;
        QTest::newRow("motif d'une ligne sans marque")
            << magie + "00000001" "00000001" + pourquoi + "00000001" "00000002" "00000002" << QList<int>{0, 1, 2} << true;
        QTest::newRow("motif nul") << magie + "00000001" "00000001" + pourquoi + "00000001" "00000001" "00000000"
                                   << QList<int>{0, 1, 2} << true;
        QTest::newRow("motifs decroissants")
            << magie + "00000002" "00000000" "00000001" + pourquoi + "00000002" "00000001" "00000002" "00000000" "00000002"
            << QList<int>{0, 1, 2} << true;
        QTest::newRow("motif coupe") << magie + "00000001" "00000001" + pourquoi + "00000001" "00000001"
                                     << QList<int>{0, 1, 2} << true;
        QTest::newRow("deux fois les motifs")
            << magie + "00000001" "00000001" + pourquoi + "00000001" "00000001" "00000002" + pourquoi
                   + "00000001" "00000001" "00000002"
            << QList<int>{0, 1, 2} << true;
    }

    void marqueIssueInconnue()
    {
        QFETCH(QByteArray, suite);
        QFETCH(QList<int>, lignes);
        QFETCH(bool, endommage);
        const QString chemin = dossierSauvegarde() + QLatin1Char('/') + NOM_PREPARATIONS;
        {
            auto session = connecter();
            ajouter(*session, QStringLiteral("Un"), "lettre un");
            ajouter(*session, QStringLiteral("Deux"), "lettre deux");
            ajouter(*session, QStringLiteral("Trois"), "lettre trois");
            session->sauvegarder();
        }
        // No letter of unknown outcome and no identities: the store as an
        // earlier release wrote it.
        AnnexeLue annexe;
        QCOMPARE(lettresPreparations(chemin, &annexe), (QList<QByteArray>{"lettre un", "lettre deux", "lettre trois"}));
        QCOMPARE(annexe.identites.size(), 3);
        const QByteArray enveloppes = lireFichier(chemin).chopped(8 + 4 + 3 * 16);
        const QByteArray octets = enveloppes + QByteArray::fromHex(suite);
        QVERIFY(QFile::remove(chemin));
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);

        // Read by another program first, the file as it is: the letters get
        // the same identities in both.
        QList<QByteArray> luesAilleurs;
        {
            auto autre = std::make_unique<Session>();
            autre->setAbonne(true);
            QCOMPARE(codeDe([&autre] { autre->setUtilisateur(LOGIN, "pw", false); }), 0);
            for (int i = 0; i < autre->getPreparations()->rowCount(); ++i)
                luesAilleurs << autre->getPreparations()->getOperation(i)->getEnveloppe()->getIdentite().octets();
            autre->reinitialiser();
        }
        if (endommage) {
            // That program set it aside: put back as it was, times included.
            QVERIFY(QFile::rename(chemin + QStringLiteral(".endommage"), chemin));
        }
        auto session = std::make_unique<Session>();
        session->setAbonne(true);
        QCOMPARE(codeDe([&session] { session->setUtilisateur(LOGIN, "pw", false); }), 0);
        QCOMPARE(session->getFichiersMisDeCote(),
                 endommage ? QStringList{chemin + QStringLiteral(".endommage")} : QStringList());
        QCOMPARE(session->getPreparations()->rowCount(), 3);
        QCOMPARE(incertaines(*session), lignes);
        // Written again: the same bytes, the mark included, then the letters'
        // identities: those the store held, or new ones the same in every
        // reading.
        session->sauvegarder();
        session.reset();
        AnnexeLue relue;
        QCOMPARE(lettresPreparations(chemin, &relue), (QList<QByteArray>{"lettre un", "lettre deux", "lettre trois"}));
        QCOMPARE(relue.incertaines, lignes);
        QCOMPARE(relue.identites.size(), 3);
        QCOMPARE(QSet<QByteArray>(relue.identites.cbegin(), relue.identites.cend()).size(), 3);
        if (endommage) {
            QCOMPARE(lireFichier(chemin + QStringLiteral(".endommage")), octets);
        } else if (suite.contains("4944454e54495445")) {
            QCOMPARE(relue.identites,
                     (QList<QByteArray>{QByteArray(16, char(0x11)), QByteArray(16, char(0x22)), QByteArray(16, char(0x33))}));
        }
        QCOMPARE(lireFichier(chemin).left(enveloppes.size()), enveloppes);
        QCOMPARE(relue.identites, luesAilleurs);
        // The reasons as read, those this release knows (1 to 9); of a
        // damaged store, each letter's is that damage (5).
        QList<QPair<qint32, qint32>> motifs{{0, 5}, {1, 5}, {2, 5}};
        if (!endommage) {
            QDataStream flux(QByteArray::fromHex(suite));
            AnnexeLue lue;
            QVERIFY(lireAnnexe(flux, 3, lue));
            motifs = lue.motifs;
            motifs.removeIf([](const QPair<qint32, qint32>& motif) { return motif.second > 9; });
        }
        QCOMPARE(relue.motifs, motifs);
    }

    // A letter of a store an earlier release wrote (no identities), which
    // that release's journal in the save folder records as deposited, is
    // found by its content: shown sent, with the operator's number.
    void lettreAncienneDuJournal()
    {
        const QString chemin = dossierSauvegarde() + QLatin1Char('/') + NOM_PREPARATIONS;
        JournalDepots::Cle cle;
        {
            auto session = connecter();
            ajouter(*session, QStringLiteral("Un"), "lettre un");
            ajouter(*session, QStringLiteral("Deux"), "lettre deux");
            cle = JournalDepots::cle(*session->getPreparations()->getOperation(1)->getEnveloppe());
            session->sauvegarder();
        }
        AnnexeLue annexe;
        QCOMPARE(lettresPreparations(chemin, &annexe), (QList<QByteArray>{"lettre un", "lettre deux"}));
        QCOMPARE(annexe.identites.size(), 2);
        const QByteArray enveloppes = lireFichier(chemin).chopped(8 + 4 + 2 * 16);
        QVERIFY(QFile::remove(chemin));
        const QDir racine(m_dossier->chemin());
        m_dossier->ecrireFichier(racine.relativeFilePath(chemin), enveloppes);
        m_dossier->ecrireFichier(racine.relativeFilePath(dossierSauvegarde() + QLatin1Char('/') + JournalDepots::NOM),
                                 JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 4242));

        auto session = connecter();
        QCOMPARE(session->getPreparations()->rowCount(), 2);
        QList<qint64> numeros;
        for (int i = 0; i < 2; ++i)
            numeros << session->getPreparations()->getOperation(i)->getEnveloppe()->getNumero();
        QCOMPARE(numeros.at(1), qint64(4242));
        QVERIFY(numeros.at(0) != 4242);
        QCOMPARE(session->getPreparations()->getOperation(1)->getProgression(), double(Operation::REUSSI));
        QVERIFY(session->getPreparations()->getOperation(0)->getProgression() != double(Operation::REUSSI));
    }

    // A file of the shared preparations folder holds one envelope; its mark
    // is the same, with the single row 0. Bytes after the envelope that are
    // not a whole mark can only be one cut short: the letter is taken for
    // one of unknown outcome, on the safe side.
    void marqueFichierPartage_data()
    {
        QTest::addColumn<QByteArray>("suite");  // hex, after the envelope
        QTest::addColumn<bool>("incertaine");
        QTest::newRow("sans marque") << QByteArray() << false;
        QTest::newRow("marque") << QByteArray("494e434f4e4e5545" "00000001" "00000000") << true;
        QTest::newRow("marque coupee") << QByteArray("494e434f4e4e5545" "000000") << true;
        QTest::newRow("ligne hors du compte") << QByteArray("494e434f4e4e5545" "00000001" "00000001") << true;
    }

    void marqueFichierPartage()
    {
        QFETCH(QByteArray, suite);
        QFETCH(bool, incertaine);
        const QString partage = m_dossier->fichier(QStringLiteral("partage"));
        {
            auto session = connecter();
            session->setEmplacementPartage(partage);
            ajouter(*session, QStringLiteral("Un"), "lettre un");
            session->sauverPreparationsPartagees();
        }
        const QFileInfoList fichiers = QDir(partage + QStringLiteral("/preparations")).entryInfoList(QDir::Files);
        QCOMPARE(fichiers.size(), 1);
        const QString chemin = fichiers.first().absoluteFilePath();
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::Append));
        QCOMPARE(fichier.write(QByteArray::fromHex(suite)), qint64(suite.size() / 2));
        fichier.close();

        auto session = connecter();
        // The letter of the preparations store, kept at the first session's end, is not the one here.
        session->getPreparations()->vider();
        session->setEmplacementPartage(partage);
        session->chargerPreparationsPartagees();
        QCOMPARE(session->getPreparations()->rowCount(), 1);
        QCOMPARE(incertaines(*session), incertaine ? QList<int>{0} : QList<int>());
    }
};

QTEST_GUILESS_MAIN(TestSessionMagasinsPartages)
#include "tst_SessionMagasinsPartages.moc"
