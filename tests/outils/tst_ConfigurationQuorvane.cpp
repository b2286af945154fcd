/*
 * Exercises ConfigurationQuorvane's static interface: reading, writing and deleting keys and
 * sub-groups under each configuration selector, and under selectors it does not know. Each slot
 * runs in a new DossierDonneesTest, which init creates and cleanup destroys. Tests that write a
 * file before reading either call rechargerConfiguration or show that reads already see the file.
 * Results are checked through the class's own getters, through separate QSettings readers on the
 * files it writes, and through the exact trace lines its error paths log. The last slot runs six
 * threads that mix every kind of call at once.
 */
#include "DossierDonneesTest.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QSettings>
#include <QThread>
#include <QTest>

#include <atomic>
#include <memory>

namespace
{
// One value per static call that abonneAvantSetAbonne drives with the subscriber selector; each
// data row picks one of them.
enum class Operation { Lire, LireSousGroupe, Ecrire, Supprimer, Groupes, ValeursGroupe, Chemin };
}
// Registers Operation with Qt's meta-type system, which QTest::addColumn<Operation> and QFETCH
// need in order to carry it in a data row.
Q_DECLARE_METATYPE(Operation)

class TestConfigurationQuorvane : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Folder under the test home where the personal user file and the per-subscriber folders are
    // expected; getChemin results are compared with it and with its children.
    QString dossierOrganisation() const { return m_dossier->home() + QStringLiteral("/.config/Quorvane"); }

    // Reads back the whole trace written so far and searches it for the bytes given; callers pass
    // the exact line, with its leading tab and its CRLF ending.
    bool traceContient(const QByteArray& texte) const { return m_dossier->lireTraces().contains(texte); }

private Q_SLOTS:
    // A new data folder for each slot, so every test starts from files it writes itself.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    // Destroys the folder object before the next slot's init replaces it.
    void cleanup() { m_dossier.reset(); }

    // One row per call that takes a selector, each used with CONFIGURATION_ABONNE and no setAbonne
    // in the slot.
    void abonneAvantSetAbonne_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("getParametre") << Operation::Lire;
        QTest::newRow("getParametreSousGroupe") << Operation::LireSousGroupe;
        QTest::newRow("setParametre") << Operation::Ecrire;
        QTest::newRow("deleteParametre") << Operation::Supprimer;
        QTest::newRow("getGroupesParametres") << Operation::Groupes;
        QTest::newRow("getValeursGroupe") << Operation::ValeursGroupe;
        QTest::newRow("getChemin") << Operation::Chemin;
    }

    // Every call must throw an ExceptionsQuorvane pointer with code 405 and an empty parameter
    // list; a call that returns normally falls through to QFAIL.
    void abonneAvantSetAbonne()
    {
        QFETCH(Operation, operation);
        const QString cle = ClesConfiguration::COMPTE_PASSWORD;
        QStringList liste;
        try {
            switch (operation) {
            case Operation::Lire:
                ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
                break;
            case Operation::LireSousGroupe:
                ConfigurationQuorvane::getParametreSousGroupe(ClesConfiguration::CONTACTS_NOM, QStringLiteral("1"),
                                                              CONFIGURATION_ABONNE);
                break;
            case Operation::Ecrire:
                ConfigurationQuorvane::setParametre(cle, QStringLiteral("x"), CONFIGURATION_ABONNE);
                break;
            case Operation::Supprimer:
                ConfigurationQuorvane::deleteParametre(cle, CONFIGURATION_ABONNE);
                break;
            case Operation::Groupes:
                ConfigurationQuorvane::getGroupesParametres(ClesConfiguration::CONTACTS, CONFIGURATION_ABONNE);
                break;
            case Operation::ValeursGroupe:
                ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::CONTACTS, liste, CONFIGURATION_ABONNE);
                break;
            case Operation::Chemin:
                ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
                break;
            }
        } catch (ExceptionsQuorvane* e) {
            // The code and the list's emptiness are read before delete, because the exception is
            // thrown by pointer and the handler owns it; deleting before QCOMPARE also keeps a
            // failing comparison, which returns at once, from leaking it.
            const int code = e->getCode();
            const bool sansParametre = e->getParametres()->isEmpty();
            delete e;
            QCOMPARE(code, 405);
            QVERIFY(sansParametre);
            return;
        }
        // Reached only when the switch ran without throwing.
        QFAIL("pas d'exception 405");
    }

    // After liberer, the first reads must open the files again: 45 comes from the system file just
    // written, the messages file gives a non-empty SUPPORT value, and a key absent from the system
    // file gives an empty QString rather than an exception.
    void lectureAvantInitOuvreLeDossierCourant()
    {
        ConfigurationQuorvane::liberer();
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Reseau]\nTimeout=45\n");
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME),
                 QStringLiteral("45"));
        QCOMPARE(ConfigurationQuorvane::getParametre(QStringLiteral("SUPPORT"), CONFIGURATION_MESSAGES).isEmpty(), false);
        QCOMPARE(ConfigurationQuorvane::getParametre(QStringLiteral("Reseau/Absente"), CONFIGURATION_SYSTEME), QString());
    }

    // A user file placed in the program's folder wins: after a reload its value is read, and
    // getChemin for the user selector reports that folder, m_dossier->chemin().
    void fichierUtilisateurDuDossierDuProgramme()
    {
        m_dossier->ecrireFichier(QStringLiteral("ConfigurationUtilisateurQV.ini"), "[Utilisateur]\nLast_User=paul\n");
        // The file was written after init, so the configuration is reloaded before it is read.
        m_dossier->rechargerConfiguration();
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::UTILISATEUR_LAST_USER, CONFIGURATION_UTILISATEUR),
                 QStringLiteral("paul"));
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR), m_dossier->chemin());
    }

    // With no user file in the program's folder, a write goes to the organisation folder under
    // home. A separate QSettings reading that file shows both the location and that the value was
    // already on disk.
    void fichierUtilisateurDuMagasinPersonnel()
    {
        ConfigurationQuorvane::setParametre(ClesConfiguration::UTILISATEUR_LAST_USER, QStringLiteral("marie"),
                                            CONFIGURATION_UTILISATEUR);
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR), dossierOrganisation());
        QSettings relu(dossierOrganisation() + QStringLiteral("/ConfigurationUtilisateurQV.ini"), QSettings::IniFormat);
        QCOMPARE(relu.value(ClesConfiguration::UTILISATEUR_LAST_USER).toString(), QStringLiteral("marie"));
    }

    // Each row pairs a selector with the file whose bytes must stay unchanged; the unknown
    // selector 7 has no file, so the byte checks are skipped for it.
    void ecritureRefusee_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("fichier");
        QTest::newRow("messages") << 3 << QStringLiteral("config/MessagesUtilisateur.ini");
        QTest::newRow("ordonnancement") << 4 << QStringLiteral("config/ConfigurationOrdonnancementQV.ini");
        QTest::newRow("inconnu") << 7 << QString();
    }

    void ecritureRefusee()
    {
        QFETCH(int, type);
        QFETCH(QString, fichier);
        // Gives the ordonnancement row a file with content, so its byte comparison means
        // something.
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationOrdonnancementQV.ini"),
                                 "[Ordonnancement]\nForcerCycle=1\n");
        // Snapshot of the file before the refused write and delete.
        QByteArray avant;
        if (!fichier.isEmpty()) {
            QFile f(m_dossier->fichier(fichier));
            QVERIFY(f.open(QIODevice::ReadOnly));
            avant = f.readAll();
        }
        // Both calls must be refused: nothing is written, and each logs its own line.
        ConfigurationQuorvane::setParametre(QStringLiteral("SUPPORT"), QStringLiteral("remplace"), type);
        ConfigurationQuorvane::deleteParametre(QStringLiteral("SUPPORT"), type);

        // setParametre's refusal names the selector in parentheses: the ordonnancement row expects
        // "config (4) inconnue".
        QVERIFY(traceContient("\t- ConfigurationQuorvane::setParametre - config (" + QByteArray::number(type)
                              + ") inconnue\r\n"));
        // deleteParametre logs a different text, with the key and the selector joined by a comma;
        // it is matched byte for byte, spelling included.
        QVERIFY(traceContient("\t- ConfigurationQuorvane::deleteParametre - Erreur de donnee inconuue Cle ou config = "
                              "SUPPORT," + QByteArray::number(type) + "\r\n"));
        if (!fichier.isEmpty()) {
            QFile f(m_dossier->fichier(fichier));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The file's bytes after the calls equal those read before them.
            QCOMPARE(f.readAll(), avant);
        }
    }

    // Unknown selectors give empty results rather than throwing. getGroupesParametres returns an
    // empty list for -1, and getChemin returns an empty path both for the messages selector and
    // for 9.
    void selecteurInconnu()
    {
        QCOMPARE(ConfigurationQuorvane::getParametre(QStringLiteral("SUPPORT"), 5), QString());
        QVERIFY(traceContient("\t- ConfigurationQuorvane::getParametre - config (5) inconnue\r\n"));
        QCOMPARE(ConfigurationQuorvane::getGroupesParametres(QStringLiteral("Contacts"), -1), QStringList());
        QVERIFY(traceContient("\t- ConfigurationQuorvane::getGroupesParametres - config (-1) inconnue\r\n"));
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_MESSAGES), QString());
        QCOMPARE(ConfigurationQuorvane::getChemin(9), QString());
        // Exactly two: one line each for CONFIGURATION_MESSAGES and 9. The getParametre and
        // getGroupesParametres lines above carry other texts and are not counted.
        QCOMPARE(m_dossier->lireTraces().count("\t- ConfigurationQuorvane::getChemin : Type de configuration inconnue !\r\n"),
                 qsizetype(2));
    }

    // The system and ordonnancement selectors both resolve to the config subfolder; the subscriber
    // selector resolves to the organisation folder plus the login set just before.
    void getChemin()
    {
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_SYSTEME), m_dossier->fichier(QStringLiteral("config")));
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE), dossierOrganisation() + QStringLiteral("/jean"));
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ORDONNANCEMENT),
                 m_dossier->fichier(QStringLiteral("config")));
    }

    // cleSousGroupe puts the sub-group after the first section and keeps only the last.
    // "Transfert/Depot/Nbr_Essais" with "3" gives "Transfert/3/Nbr_Essais". An empty sub-group
    // returns the key unchanged.
    void cleSousGroupe_data()
    {
        QTest::addColumn<QString>("cle");
        QTest::addColumn<QString>("sousGroupe");
        QTest::addColumn<QString>("attendue");
        QTest::newRow("sans sous-groupe") << QStringLiteral("Contacts/Nom") << QString() << QStringLiteral("Contacts/Nom");
        QTest::newRow("sous-groupe 1") << QStringLiteral("Contacts/Nom") << QStringLiteral("1")
                                       << QStringLiteral("Contacts/1/Nom");
        QTest::newRow("sous-groupe 2") << QStringLiteral("Contacts/Fax") << QStringLiteral("2")
                                       << QStringLiteral("Contacts/2/Fax");
        QTest::newRow("sections du milieu perdues") << QStringLiteral("Transfert/Depot/Nbr_Essais")
                                                    << QStringLiteral("3") << QStringLiteral("Transfert/3/Nbr_Essais");
    }

    void cleSousGroupe()
    {
        QFETCH(QString, cle);
        QFETCH(QString, sousGroupe);
        QFETCH(QString, attendue);
        QCOMPARE(ConfigurationQuorvane::cleSousGroupe(cle, sousGroupe), attendue);
    }

    // Sub-group entries 1 and 2 coexist with a root-level Contacts/Nom. getGroupesParametres lists
    // only the sub-groups "1" and "2", not the root key, and reading with an empty sub-group
    // returns the root value "racine".
    void entreesDeContactsEnSousGroupes()
    {
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
        ConfigurationQuorvane::setParametreSousGroupe(ClesConfiguration::CONTACTS_NOM, QStringLiteral("NOM"),
                                                      QStringLiteral("1"), CONFIGURATION_ABONNE);
        ConfigurationQuorvane::setParametreSousGroupe(ClesConfiguration::CONTACTS_SEPARATEUR, QStringLiteral(";"),
                                                      QStringLiteral("2"), CONFIGURATION_ABONNE);
        ConfigurationQuorvane::setParametre(ClesConfiguration::CONTACTS_NOM, QStringLiteral("racine"),
                                            CONFIGURATION_ABONNE);

        QCOMPARE(ConfigurationQuorvane::getGroupesParametres(ClesConfiguration::CONTACTS, CONFIGURATION_ABONNE),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(ConfigurationQuorvane::getParametreSousGroupe(ClesConfiguration::CONTACTS_NOM, QStringLiteral("1"),
                                                               CONFIGURATION_ABONNE),
                 QStringLiteral("NOM"));
        QCOMPARE(ConfigurationQuorvane::getParametreSousGroupe(ClesConfiguration::CONTACTS_NOM, QString(),
                                                               CONFIGURATION_ABONNE),
                 QStringLiteral("racine"));
        // A sub-group entry is also readable by its full path, Contacts/2/Separateur, which is the
        // layout cleSousGroupe builds.
        QCOMPARE(ConfigurationQuorvane::getParametre(QStringLiteral("Contacts/2/Separateur"), CONFIGURATION_ABONNE),
                 QStringLiteral(";"));

        // Group 1 held only Nom, so deleting it removes the group from the listing and leaves "2"
        // alone.
        ConfigurationQuorvane::deleteParametreSousGroupe(ClesConfiguration::CONTACTS_NOM, QStringLiteral("1"),
                                                         CONFIGURATION_ABONNE);
        QCOMPARE(ConfigurationQuorvane::getGroupesParametres(ClesConfiguration::CONTACTS, CONFIGURATION_ABONNE),
                 QStringList{QStringLiteral("2")});
    }

    // Each row gives the QVariant written and the text getParametre must return: booleans as
    // "true" or "false", an integer in decimal, and commas and accented letters unchanged.
    void valeursEcritesRelues_data()
    {
        QTest::addColumn<QVariant>("valeur");
        QTest::addColumn<QString>("texte");
        QTest::newRow("vrai") << QVariant(true) << QStringLiteral("true");
        QTest::newRow("faux") << QVariant(false) << QStringLiteral("false");
        QTest::newRow("entier") << QVariant(251658240) << QStringLiteral("251658240");
        QTest::newRow("texte avec virgules") << QVariant(QStringLiteral("10,20,300,40,Sinistre"))
                                             << QStringLiteral("10,20,300,40,Sinistre");
        QTest::newRow("accents") << QVariant(QStringLiteral("Hélène Æ")) << QStringLiteral("Hélène Æ");
    }

    void valeursEcritesRelues()
    {
        QFETCH(QVariant, valeur);
        QFETCH(QString, texte);
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
        // setParametre takes the QVariant as given; the read below returns text whatever type was
        // written.
        ConfigurationQuorvane::setParametre(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, valeur,
                                            CONFIGURATION_ABONNE);
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE,
                                                     CONFIGURATION_ABONNE),
                 texte);
        // Flushed at once: a fresh object on the file reads the same text.
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE,
                                                     CONFIGURATION_ABONNE),
                 texte);
    }

    void listeNonCiteeLueCommeTexte()
    {
        // Deliberate: an unquoted value with commas, hand-written, reads back as its text instead of "".
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"), "[GenAPI]\nConfig=a, b,c\n");
        // The blank after the first comma is gone in the expected text: "a, b,c" in the file reads
        // back as "a,b,c".
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::GEN_API_CONFIG, CONFIGURATION_SYSTEME),
                 QStringLiteral("a,b,c"));
    }

    // A delete removes the key both from what the class returns and from the subscriber file on
    // disk, which a separate QSettings rereads.
    void suppression()
    {
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_PASSWORD, QStringLiteral("x"), CONFIGURATION_ABONNE);
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::COMPTE_PASSWORD, CONFIGURATION_ABONNE);
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_PASSWORD, CONFIGURATION_ABONNE), QString());
        QSettings relu(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/ConfigurationAbonneQV.ini"),
                       QSettings::IniFormat);
        QVERIFY(!relu.contains(ClesConfiguration::COMPTE_PASSWORD));
    }

    // System reads see a change made by another writer without any reload: the value moves from 30
    // to 90.
    void fichierSystemeReluAChaqueLecture()
    {
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"), "[Reseau]\nTimeout=30\n");
        m_dossier->rechargerConfiguration();
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME),
                 QStringLiteral("30"));
        {
            // Another of the programs changes the shared file.
            QSettings autreProgramme(m_dossier->fichier(QStringLiteral("config/ConfigurationSystemQV.ini")),
                                     QSettings::IniFormat);
            // The value is written here, and the enclosing block ends right after, destroying the
            // QSettings object before the read that follows.
            autreProgramme.setValue(ClesConfiguration::RESEAU_TIMEOUT, 90);
        }
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME),
                 QStringLiteral("90"));
    }

    // The ordonnancement file is read from the config folder. getValeursGroupe fills the list with
    // the values of the group's keys, A then B, giving "1" and "2".
    void fichierOrdonnancementDuDossierCourant()
    {
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationOrdonnancementQV.ini"),
                                 "[Ordonnancement]\nForcerCycle=oui\n[Taches]\nA=1\nB=2\n");
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::ORDONNANCEMENT_FORCER_CYCLE,
                                                     CONFIGURATION_ORDONNANCEMENT),
                 QStringLiteral("oui"));
        QStringList valeurs;
        ConfigurationQuorvane::getValeursGroupe(QStringLiteral("Taches"), valeurs, CONFIGURATION_ORDONNANCEMENT);
        QCOMPARE(valeurs, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

    // Two layouts of the server file must give the same three addresses: keys under
    // [Serveurs_Frontaux] written as Adresse_IP\1, which QSettings' INI format reads as
    // Adresse_IP/1, or a section named with the full group path.
    void fichierDesAdressesDeServeurs_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::newRow("cles du groupe dans la section") << QByteArray(
            "[Serveurs_Frontaux]\nAdresse_IP\\1=front1.exemple.fr:4000\nAdresse_IP\\2=front2.exemple.fr:4000\n"
            "Adresse_IP\\3=10.0.0.3:4001\n[Serveurs_Depots]\nAdresse_IP\\1=depot:1\n");
        QTest::newRow("groupe en section") << QByteArray(
            "[Serveurs_Frontaux/Adresse_IP]\n1=front1.exemple.fr:4000\n2=front2.exemple.fr:4000\n3=10.0.0.3:4001\n");
    }

    // Fichier_IP in the system file names a second file, taken relative to the config folder.
    // getValeursGroupe for the server group reads that file and replaces the list's previous
    // content, so "ancienne" must be gone.
    void fichierDesAdressesDeServeurs()
    {
        QFETCH(QByteArray, contenu);
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Serveurs]\nFichier_IP=serveurs.ini\n");
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), contenu);
        QStringList adresses{QStringLiteral("ancienne")};
        ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::SERVEURS_FRONTAUX_ADRESSE_IP, adresses,
                                                CONFIGURATION_SYSTEME);
        QCOMPARE(adresses, (QStringList{QStringLiteral("front1.exemple.fr:4000"), QStringLiteral("front2.exemple.fr:4000"),
                                        QStringLiteral("10.0.0.3:4001")}));
    }

    // When the named file does not exist, the list comes back as it was passed in, and the trace
    // names the full path built from the config folder.
    void fichierDesAdressesAbsent()
    {
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Serveurs]\nFichier_IP=absent.ini\n");
        QStringList adresses{QStringLiteral("ancienne")};
        ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::SERVEURS_FRONTAUX_ADRESSE_IP, adresses,
                                                CONFIGURATION_SYSTEME);
        QCOMPARE(adresses, QStringList{QStringLiteral("ancienne")});
        // The expected path is converted with toLocal8Bit, since the trace is compared as bytes.
        QVERIFY(traceContient("\t- Le fichier " + m_dossier->fichier(QStringLiteral("config/absent.ini")).toLocal8Bit()
                              + " n'existe pas !\r\n"));
    }

    // An absolute Fichier_IP is used as it stands rather than being joined to the config folder.
    void fichierDesAdressesCheminAbsolu()
    {
        m_dossier->ecrireFichier(QStringLiteral("ailleurs/ip.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=h:1\n");
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Serveurs]\nFichier_IP=" + m_dossier->fichier(QStringLiteral("ailleurs/ip.ini")).toUtf8()
                                     + "\n");
        QStringList adresses;
        ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::SERVEURS_FRONTAUX_ADRESSE_IP, adresses,
                                                CONFIGURATION_SYSTEME);
        QCOMPARE(adresses, QStringList{QStringLiteral("h:1")});
    }

    void autreGroupeDuFichierSystemeVide()
    {
        // Deliberate: no file serves these groups, so the list comes back empty.
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Serveurs]\nFichier_IP=serveurs.ini\n");
        // The server file does hold a Serveurs_Notifications entry, yet the result below is still
        // empty.
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Notifications]\nAdresse_IP\\1=n:1\n");
        QStringList adresses{QStringLiteral("ancienne")};
        ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::SERVEURS_NOTIFICATIONS_ADRESSE_IP, adresses,
                                                CONFIGURATION_SYSTEME);
        QCOMPARE(adresses, QStringList());
        // The list is refilled so the messages-selector case shows that it is emptied too, not
        // merely left empty.
        adresses = QStringList{QStringLiteral("ancienne")};
        ConfigurationQuorvane::getValeursGroupe(QStringLiteral("General"), adresses, CONFIGURATION_MESSAGES);
        QCOMPARE(adresses, QStringList());
    }

    // Deliberate: a login is outside input and must not move the subscriber
    // file out of the organisation's folder; it becomes one folder name.
    void loginEnUnSeulSegment_data()
    {
        // Each row gives a login and the single folder name it must become. '/', '\', '%' and
        // control characters are escaped as %XX, and "." and ".." are escaped entirely. '%' is
        // escaped as well, so "a%2Fb" becomes "a%252Fb" and cannot meet what "a/b" becomes.
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("segment");
        QTest::newRow("ordinaire inchange") << QStringLiteral("jean.dupont@exemple.fr")
                                            << QStringLiteral("jean.dupont@exemple.fr");
        QTest::newRow("remontee") << QStringLiteral("../../x") << QStringLiteral("..%2F..%2Fx");
        QTest::newRow("point point") << QStringLiteral("..") << QStringLiteral("%2E%2E");
        QTest::newRow("point") << QStringLiteral(".") << QStringLiteral("%2E");
        QTest::newRow("separateurs") << QStringLiteral("a/b\\c") << QStringLiteral("a%2Fb%5Cc");
        QTest::newRow("pourcent") << QStringLiteral("a%2Fb") << QStringLiteral("a%252Fb");
        QTest::newRow("caractere de controle") << QStringLiteral("a\nb\x01") << QStringLiteral("a%0Ab%01");
        QTest::newRow("absolu") << QStringLiteral("/etc") << QStringLiteral("%2Fetc");
    }

    // Setting the login and writing once must create the subscriber file in one folder directly
    // under the organisation folder, and the written login must read back unchanged.
    void loginEnUnSeulSegment()
    {
        QFETCH(QString, login);
        QFETCH(QString, segment);
        ConfigurationQuorvane::setAbonne(login);
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_NOM_COMPLET, login, CONFIGURATION_ABONNE);

        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE), dossierOrganisation() + QLatin1Char('/') + segment);
        const QFileInfo fichier(dossierOrganisation() + QLatin1Char('/') + segment + QStringLiteral("/ConfigurationAbonneQV.ini"));
        QVERIFY(fichier.exists());
        // Canonical paths resolve any ".." left in the segment: the file's folder's parent must be
        // the organisation folder itself.
        QCOMPARE(QFileInfo(fichier.canonicalPath()).canonicalPath(), QFileInfo(dossierOrganisation()).canonicalFilePath());
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE), login);
    }

    // "a/b" becomes "a%2Fb" and "a%2Fb" becomes "a%252Fb", so the second subscriber does not see
    // the value the first one wrote.
    void deuxLoginsDeuxFichiers()
    {
        ConfigurationQuorvane::setAbonne(QStringLiteral("a/b"));
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_NOM_COMPLET, QStringLiteral("premier"),
                                            CONFIGURATION_ABONNE);
        ConfigurationQuorvane::setAbonne(QStringLiteral("a%2Fb"));
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE), QString());
    }

    // Six threads each run 40 rounds of subscriber writes to their own key, system reads, a
    // messages read, user writes, a server-file read and a group listing. Every wrong value or
    // exception is counted, and each thread's key must end on its last value.
    void filsConcurrents()
    {
        ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Reseau]\nTimeout=30\n[Serveurs]\nFichier_IP=serveurs.ini\n");
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=f:1\n");

        constexpr int nbTours = 40;
        std::atomic<int> erreurs{0};
        QList<QThread*> fils;
        for (int f = 0; f < 6; ++f) {
            // f is captured by value, one per thread, and erreurs by reference; erreurs is atomic
            // because all six threads increment it.
            fils.append(QThread::create([f, &erreurs] {
                try {
                    for (int i = 0; i < nbTours; ++i) {
                        const QString cle = QStringLiteral("Fils/F%1").arg(f);
                        ConfigurationQuorvane::setParametre(cle, i, CONFIGURATION_ABONNE);
                        if (ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE) != QString::number(i))
                            ++erreurs;
                        if (ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME)
                            != QLatin1String("30"))
                            ++erreurs;
                        ConfigurationQuorvane::getParametre(QStringLiteral("SUPPORT"), CONFIGURATION_MESSAGES);
                        ConfigurationQuorvane::setParametre(QStringLiteral("Utilisateur/F%1").arg(f), i,
                                                            CONFIGURATION_UTILISATEUR);
                        QStringList adresses;
                        ConfigurationQuorvane::getValeursGroupe(ClesConfiguration::SERVEURS_FRONTAUX_ADRESSE_IP,
                                                                adresses, CONFIGURATION_SYSTEME);
                        if (adresses != QStringList{QStringLiteral("f:1")})
                            ++erreurs;
                        ConfigurationQuorvane::getGroupesParametres(QStringLiteral("Fils"), CONFIGURATION_ABONNE);
                        // With 40 rounds, i % 30 == 0 holds at i = 0 and i = 30, so thread 0 calls
                        // setAbonne twice while the others keep reading and writing.
                        if (f == 0 && i % 30 == 0)
                            ConfigurationQuorvane::setAbonne(QStringLiteral("jean"));
                    }
                } catch (ExceptionsQuorvane* e) {
                    delete e;
                    ++erreurs;
                }
            }));
            fils.last()->start();
        }
        for (QThread* t : fils) {
            // Each thread gets up to 120 s; it is deleted only after it has finished.
            QVERIFY(t->wait(120000));
            delete t;
        }
        QCOMPARE(erreurs.load(), 0);
        // Each thread's last write is nbTours - 1, that is 39.
        for (int f = 0; f < 6; ++f)
            QCOMPARE(ConfigurationQuorvane::getParametre(QStringLiteral("Fils/F%1").arg(f), CONFIGURATION_ABONNE),
                     QString::number(nbTours - 1));
    }
};

// QTEST_GUILESS_MAIN builds main on a QCoreApplication; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestConfigurationQuorvane)
#include "tst_ConfigurationQuorvane.moc"
