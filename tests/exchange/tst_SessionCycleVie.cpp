// Session state and life cycle in a temporary data folder: preferences read at
// login, password buffers, front-end list, validity, remembered credentials,
// contacts store, migration of an older contacts store, logout.
#include "CaptureException.h"
#include "CoffreTest.h"
#include "DossierDonneesTest.h"
#include "FichierImmuable.h"
#include "MagasinContactsTest.h"
#include "PreparationTest.h"
#include "ProcessusEnfant.h"
#include "RechercheOctets.h"
#include "SystemeFichiersPlein.h"

#include "exchange/CoffreIdentifiants.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSettings>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

using namespace ClesConfiguration;

namespace
{
// Code of a caught exception, or 0 when nothing was thrown.
int code(const std::unique_ptr<ExceptionsQuorvane>& e)
{
    return e ? e->getCode() : 0;
}

// Parameters of a caught exception, or an empty list; getParametres() is dereferenced, so it must
// not be null.
QStringList parametres(const std::unique_ptr<ExceptionsQuorvane>& e)
{
    return e ? *e->getParametres() : QStringList();
}

const QString LOGIN = QStringLiteral("jean.dupont@exemple.fr");

// Selects the test subscriber, then stores the value or, for a null string, deletes the key; an
// empty but non-null string is stored as an empty value, which preferences_data tells apart from
// an absent key.
void parametreAbonne(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setAbonne(LOGIN);
    if (valeur.isNull())
        ConfigurationQuorvane::deleteParametre(cle, CONFIGURATION_ABONNE);
    else
        ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}

// Selects the test subscriber and returns its configuration folder, where the contacts store
// lives.
QString dossierAbonne()
{
    ConfigurationQuorvane::setAbonne(LOGIN);
    return ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same here.
QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// Contact names in model row order, so comparisons also check the order.
QStringList nomsContacts(Session& session)
{
    QStringList noms;
    for (int i = 0; i < session.getContacts()->rowCount(); ++i)
        noms << session.getContacts()->getContact(i)->getNom();
    return noms;
}
} // namespace

class TestSessionCycleVie : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Writes the front-end file under config and points the system setting at it by name.
    void ecrireFrontaux(const QByteArray& contenu)
    {
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), contenu);
        ConfigurationQuorvane::setParametre(SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"), CONFIGURATION_SYSTEME);
    }

    // A failed QVERIFY here returns only from this helper; the calling test goes on with whatever
    // file exists.
    void ecrireContacts(const QByteArray& octets)
    {
        QDir().mkpath(dossierAbonne());
        QFile f(dossierAbonne() + QStringLiteral("/contacts.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(octets);
    }

    // Copies the migration program built next to the test binary into the data folder; without it
    // the session has no migration to run.
    void installerMigration()
    {
        const QString programme = QCoreApplication::applicationDirPath() + QStringLiteral("/Migration.exe");
        QVERIFY2(QFile::copy(programme, m_dossier->fichier(QStringLiteral("Migration.exe"))), qPrintable(programme));
    }

    // Every file under the temporary home and data folder that holds `octets`.
    QStringList fichiersContenant(const QByteArray& octets) const
    {
        // Searches both the temporary home and the data folder.
        return RechercheOctets::fichiersContenant({m_dossier->home(), m_dossier->chemin()}, octets);
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // Every test starts with one front-end on a closed port, so init finds a non-empty list.
        ecrireFrontaux("[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:1\n");
    }

    void cleanup()
    {
        // Removes any password stored for the test login so nothing remembered carries over to the
        // next test.
        CoffreIdentifiants::effacer(LOGIN);
        m_dossier.reset();
    }

    // A session built with no login gives these defaults: no login or password, -1 credits and
    // subscriber, no token, no selection, no authentication time and no front-ends.
    void valeursInitiales()
    {
        Session session;
        QCOMPARE(session.getLogin(), QString());
        QCOMPARE(QByteArray(session.getMotDePasse()), QByteArray());
        QCOMPARE(session.getCreditsDisponibles(), -1);
        QCOMPARE(session.getProfil()->getIdAbonne(), -1);
        QCOMPARE(session.getMethodeSignature(), 0);
        QCOMPARE(session.getJeton(), QString());
        QVERIFY(!session.estAbonne());
        QVERIFY(!session.getSelection());
        QVERIFY(!session.getDateAuthentification().isValid());
        QVERIFY(session.getServeursFrontaux().isEmpty());
    }

    // Booleans are case-sensitive: Save_* reads true when absent, empty or "False", and only
    // "false" gives 0; Forcer and Lettre_T read true only for "true". Mode_Envoi defaults to 32
    // and a non-number reads 0; Delai defaults to 2 and Niveau to -1.
    void preferences_data()
    {
        QTest::addColumn<QString>("cle");
        QTest::addColumn<QString>("valeur");  // null: key absent
        QTest::addColumn<QString>("lecture");
        QTest::addColumn<int>("attendu");

        const QString absent;
        QTest::newRow("Save_Contacts absent") << PREFERENCES_SAVE_CONTACTS << absent << "contacts" << 1;
        QTest::newRow("Save_Contacts vide") << PREFERENCES_SAVE_CONTACTS << "" << "contacts" << 1;
        QTest::newRow("Save_Contacts False") << PREFERENCES_SAVE_CONTACTS << "False" << "contacts" << 1;
        QTest::newRow("Save_Contacts false") << PREFERENCES_SAVE_CONTACTS << "false" << "contacts" << 0;
        QTest::newRow("Save_Receptions false") << PREFERENCES_SAVE_RECEPTIONS << "false" << "receptions" << 0;
        QTest::newRow("Save_Preparations absent") << PREFERENCES_SAVE_PREPARATIONS << absent << "preparations" << 1;
        QTest::newRow("Forcer TRUE") << PREFERENCES_FORCER_GRANDE_ENVELOPPE << "TRUE" << "grande" << 0;
        QTest::newRow("Forcer true") << PREFERENCES_FORCER_GRANDE_ENVELOPPE << "true" << "grande" << 3;
        QTest::newRow("Couleur en minuscules") << PREFERENCES_IMPRESSION_COULEUR << "couleur" << "couleur" << 1;
        QTest::newRow("Couleur absente") << PREFERENCES_IMPRESSION_COULEUR << absent << "couleur" << 0;
        QTest::newRow("Duplex RECTOVERSO") << PREFERENCES_MODE_DUPLEX << "RECTOVERSO" << "duplex" << 1;
        QTest::newRow("Mode_Envoi absent") << PREFERENCES_MODE_ENVOI_PAPIER << absent << "modeEnvoi" << 32;
        QTest::newRow("Mode_Envoi pas un nombre") << PREFERENCES_MODE_ENVOI_PAPIER << "abc" << "modeEnvoi" << 0;
        QTest::newRow("Mode_Envoi 7") << PREFERENCES_MODE_ENVOI_PAPIER << "7" << "modeEnvoi" << 7;
        QTest::newRow("Delai absent") << PREFERENCES_DELAI_ENVOI_PAPIER << absent << "delai" << 2;
        QTest::newRow("Niveau absent") << PREFERENCES_NIVEAU_SERVICE << absent << "niveau" << -1;
        QTest::newRow("Niveau 30") << PREFERENCES_NIVEAU_SERVICE << "30" << "niveau" << 30;
        QTest::newRow("Lettre_T true") << COMPTE_LETTRE_T << "true" << "lettreT" << 1;
        QTest::newRow("Lettre_T TRUE") << COMPTE_LETTRE_T << "TRUE" << "lettreT" << 0;
    }

    void preferences()
    {
        QFETCH(QString, cle);
        QFETCH(QString, valeur);
        QFETCH(QString, lecture);
        QFETCH(int, attendu);
        parametreAbonne(cle, valeur);
        // The session is built after the setting is written, and setUtilisateur reads the
        // subscriber's preferences at login.
        Session session;
        session.setUtilisateur(LOGIN, "pw", false);
        // Maps each reading's name to the matching getter; a name missing from the table would
        // give an empty std::function, and calling it throws std::bad_function_call.
        const QHash<QString, std::function<int()>> lectures{
            {QStringLiteral("contacts"), [&] { return int(session.getSauverContacts()); }},
            {QStringLiteral("receptions"), [&] { return int(session.getSauverReceptions()); }},
            {QStringLiteral("preparations"), [&] { return int(session.getSauverPreparations()); }},
            {QStringLiteral("grande"), [&] { return session.getForcerGrandeEnveloppe(); }},
            {QStringLiteral("couleur"), [&] { return session.getImpressionCouleur(); }},
            {QStringLiteral("duplex"), [&] { return session.getModeDuplex(); }},
            {QStringLiteral("modeEnvoi"), [&] { return session.getModeEnvoiPapier(); }},
            {QStringLiteral("delai"), [&] { return session.getDelaiEnvoiPapier(); }},
            {QStringLiteral("niveau"), [&] { return session.getNiveauService(); }},
            {QStringLiteral("lettreT"), [&] { return int(session.estLettreTAutorisee()); }},
        };
        QCOMPARE(lectures.value(lecture)(), attendu);
    }

    void motDePasse_data()
    {
        // The session keeps at most 255 bytes of a password; anything longer is cut and traced.
        QTest::addColumn<int>("longueur");
        QTest::addColumn<int>("garde");
        QTest::addColumn<bool>("trace");
        QTest::newRow("255 octets") << 255 << 255 << false;
        QTest::newRow("256 octets") << 256 << 255 << true;
        QTest::newRow("300 octets") << 300 << 255 << true;
    }

    void motDePasse()
    {
        QFETCH(int, longueur);
        QFETCH(int, garde);
        QFETCH(bool, trace);
        QByteArray source(longueur, 'm');
        // The last byte differs from the rest, so a cut is visible: with 256 bytes the trailing
        // 'z' is lost and only 'm's remain.
        source[longueur - 1] = 'z';
        Session session;
        session.setUtilisateur(LOGIN, source.constData(), false);
        QCOMPARE(QByteArray(session.getMotDePasse()), source.left(garde));
        QCOMPARE(m_dossier->lireTraces().contains("Le mot de passe est trop long !"), trace);
    }

    void frontauxMelanges()
    {
        ecrireFrontaux("[Serveurs_Frontaux]\nAdresse_IP\\1=a:1\nAdresse_IP\\2=b:2\nAdresse_IP\\3=c:3\n");
        Session session;
        QSet<QString> ordres;
        // Sixty draws of three front-ends: every draw must hold the same three entries, and at
        // least two distinct orders must appear, showing init shuffles rather than copying the
        // file's order.
        for (int i = 0; i < 60; ++i) {
            session.init();
            QStringList liste = session.getServeursFrontaux();
            ordres.insert(liste.join(QLatin1Char(',')));
            liste.sort();
            QCOMPARE(liste, (QStringList{QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3")}));
        }
        QVERIFY(ordres.size() > 1);
    }

    void frontalUnique()
    {
        ecrireFrontaux("[Serveurs_Frontaux]\nAdresse_IP\\1=seul:1\n");
        Session session;
        session.init();
        QCOMPARE(session.getServeursFrontaux(), QStringList{QStringLiteral("seul:1")});
    }

    void frontauxAbsents()
    {
        // A file whose only section is not the front-end one gives an empty list, and init fails
        // with 101.
        ecrireFrontaux("[Serveurs_Depots]\nAdresse_IP\\1=d:1\n");
        Session session;
        const auto e = capturerException([&] { session.init(); });
        QCOMPARE(code(e), 101);
        QCOMPARE(parametres(e), QStringList{QStringLiteral(
                                   "Session::init - Liste vide des @IP serveurs frontaux dans le fichier de configuration !")});
    }

    void dureeSessionIllisible()
    {
        // A non-numeric session duration fails only when estSessionValide parses it, with 806 and
        // the bad text as the last parameter.
        ConfigurationQuorvane::setParametre(ENVELOPPES_TEMPS_SESSION_MINUTES, QStringLiteral("trente"),
                                            CONFIGURATION_SYSTEME);
        Session session;
        const auto e = capturerException([&] { session.estSessionValide(); });
        QCOMPARE(code(e), 806);
        QCOMPARE(parametres(e), (QStringList{QStringLiteral("Parseur::atoi"),
                                            QStringLiteral("Erreur de conversion d'une chaine en entier"),
                                            QStringLiteral("trente")}));
    }

    void dossierImpossibleGardeLaValeur()
    {
        // A plain file where a folder is needed, so creating "un-fichier/sous" must fail.
        m_dossier->ecrireFichier(QStringLiteral("un-fichier"), "x");
        const QString chemin = m_dossier->fichier(QStringLiteral("un-fichier/sous"));
        Session session;
        session.setEmplacementExtraction(chemin);
        // The folder could not be created, yet the session keeps the path it was given and traces
        // the failure.
        QCOMPARE(session.getEmplacementExtraction(), chemin);
        QVERIFY(m_dossier->lireTraces().contains(
            "setEmplacementExtraction - erreur de creation du repertoire " + chemin.toUtf8()));
    }

    void contactsAllerRetour()
    {
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        for (const char* nom : {"Martin", "Durand"}) {
            auto* contact = new Destinataire;
            contact->setNom(QString::fromLatin1(nom));
            session.getContacts()->ajouterContact(contact);
        }
        // sauvegarder writes contacts.dat; reinitialiser empties the session so the next login has
        // to reload the store from disk.
        session.sauvegarder();
        session.reinitialiser();

        QFile f(dossierAbonne() + QStringLiteral("/contacts.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // "VERSION_2.4.5.36" as a length-prefixed UTF-16 text, then the count.
        QCOMPARE(f.read(40).toHex(), QByteArray("0000002000560045005200530049004f004e005f0032002e0034002e0035002e0033003600000002"));
        f.close();

        // Logging in again reloads the contacts in the order they were saved.
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        QCOMPARE(nomsContacts(session), (QStringList{QStringLiteral("Martin"), QStringLiteral("Durand")}));
    }

    void contactsNonGardesSupprimes()
    {
        // An existing store with one contact, but the subscriber has chosen not to keep contacts.
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("Martin")}));
        parametreAbonne(PREFERENCES_SAVE_CONTACTS, QStringLiteral("false"));
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        // The store is still loaded at login; only the save honours the preference, and it removes
        // the file.
        QCOMPARE(session.getContacts()->rowCount(), 1);
        session.sauvegarder();
        QVERIFY(!QFileInfo::exists(dossierAbonne() + QStringLiteral("/contacts.dat")));
    }

    void versionsContacts_data()
    {
        QTest::addColumn<QString>("entete");
        QTest::addColumn<int>("attendu");
        QTest::newRow("2.4.7.1") << "VERSION_2.4.7.1" << 0;
        QTest::newRow("2.4") << "VERSION_2.4" << 0;
        QTest::newRow("2.5.0.0") << "VERSION_2.5.0.0" << 306;
        QTest::newRow("2.40.1") << "VERSION_2.40.1" << 306;
    }

    void versionsContacts()
    {
        QFETCH(QString, entete);
        QFETCH(int, attendu);
        ecrireContacts(magasinContacts(entete, {QStringLiteral("Martin")}));
        Session session;
        // The save folder is set directly, so chargerContacts runs without a login.
        session.setEmplacementSauvegarde(dossierAbonne());
        const auto e = capturerException([&] { session.chargerContacts(); });
        QCOMPARE(code(e), attendu);
    }

    // A count larger than the records present is a store cut short: the
    // login fails on it and it goes aside as it was. Deliberate: the design
    // loads the records present, and the end of the session then wrote them
    // over the store.
    void contactsCompteTropGrand()
    {
        QByteArray octets = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("A"), QStringLiteral("B")});
        // The four bytes at offset 36, just after the length-prefixed header, hold the count; it
        // is raised to 9 while only two records follow.
        octets.replace(36, 4, QByteArray::fromHex("00000009"));
        ecrireContacts(octets);
        Session session;
        session.setAbonne(true);
        const auto e = capturerException([&] { session.setUtilisateur(LOGIN, "pw", false); });
        QCOMPARE(code(e), 306);
        QVERIFY(!QFileInfo::exists(dossierAbonne() + QStringLiteral("/contacts.dat")));
        // The store is moved aside byte for byte under the .endommage name, so nothing read from
        // it is written back.
        QCOMPARE(lireFichier(dossierAbonne() + QStringLiteral("/contacts.dat.endommage")), octets);
    }

    void migrationReussie()
    {
        installerMigration();
        // An older store: with the program installed, login runs the migration and then loads the
        // migrated contacts.
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.3.9.1"), {QStringLiteral("Ancien")}));
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        QCOMPARE(nomsContacts(session), QStringList{QStringLiteral("Ancien")});
        // The store as it was before migration is kept next to the migrated one.
        QVERIFY(QFileInfo::exists(dossierAbonne() + QStringLiteral("/contacts.dat.avant-migration")));
        QVERIFY(m_dossier->lireTraces().contains("processusMigration démarré"));
        QVERIFY(m_dossier->lireTraces().contains("argument: " + dossierAbonne().toUtf8()));
    }

    // The stand-in migrates only an older store: one of a newer release is
    // left as it was, and the session sets it aside and names it (a mended
    // fault: the stand-in rewrote the newer header to this release's, and the
    // store loaded as if older, with no word to the user).
    void migrationPlusRecenteMiseDeCote()
    {
        installerMigration();
        // A store from a newer release: the migration leaves it as it is, and the session refuses
        // it with 308.
        const QByteArray octets = magasinContacts(QStringLiteral("VERSION_9.1.0.0"), {QStringLiteral("Futur")});
        ecrireContacts(octets);
        Session session;
        session.setAbonne(true);
        const auto e = capturerException([&] { session.setUtilisateur(LOGIN, "pw", false); });
        QCOMPARE(code(e), 308);
        QVERIFY(m_dossier->lireTraces().contains("processusMigration démarré"));
        const QString cote = dossierAbonne() + QStringLiteral("/contacts.dat.endommage");
        // The session reports the one file it set aside, so the user can be told where it went.
        QCOMPARE(session.getFichiersMisDeCote(), QStringList{cote});
        QCOMPARE(lireFichier(cote), octets);
        QVERIFY(!QFileInfo::exists(dossierAbonne() + QStringLiteral("/contacts.dat")));
        QVERIFY(!QFileInfo::exists(dossierAbonne() + QStringLiteral("/contacts.dat.avant-migration")));
    }

    void migrationEchoue()
    {
        installerMigration();
        // Bytes that are not a contacts store make the migration fail.
        ecrireContacts("pas un magasin de contacts");
        Session session;
        session.setAbonne(true);
        const auto e = capturerException([&] { session.setUtilisateur(LOGIN, "pw", false); });
        QCOMPARE(code(e), 308);
        QCOMPARE(parametres(e), QStringList{QStringLiteral("Session::migrer()")});
        // The front-end list is not loaded after a failed migration.
        QVERIFY(session.getServeursFrontaux().isEmpty());
    }

    // Without a migration program the refusal names the store that could
    // not be read, not a migration that never ran. Deliberate: the design
    // raises the migration's failure (whose message the login box showed).
    void migrationAbsente()
    {
        // No migration program is installed, so the older store cannot be read and the refusal is
        // 306, with no migration trace.
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.3.9.1"), {QStringLiteral("Ancien")}));
        Session session;
        session.setAbonne(true);
        const auto e = capturerException([&] { session.setUtilisateur(LOGIN, "pw", false); });
        QCOMPARE(code(e), 306);
        QVERIFY(!m_dossier->lireTraces().contains("processusMigration démarré"));
    }

    // A failed first load is followed by a second one into empty models: the
    // contacts read the first time are not listed twice (a mended fault).
    void rechargementDansDesModelesVides()
    {
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("A"), QStringLiteral("B")}));
        // A folder where the preparations store should be makes that store unreadable, so login
        // fails with 305 after the contacts were read.
        QVERIFY(QDir().mkpath(dossierAbonne() + QStringLiteral("/preparations.dat")));
        Session session;
        session.setAbonne(true);
        const auto e = capturerException([&] { session.setUtilisateur(LOGIN, "pw", false); });
        QCOMPARE(code(e), 305);
        // After the second load into empty models each contact appears once.
        QCOMPARE(nomsContacts(session), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    }

    void invitesNeChargentRien()
    {
        // A store exists on disk, but a guest logs in.
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("A")}));
        Session session;
        session.setAbonne(false);
        session.setUtilisateur(LOGIN, "pw", false);
        // A guest loads no contacts, and saving leaves the subscriber's existing store on disk.
        QCOMPARE(session.getContacts()->rowCount(), 0);
        session.sauvegarder();
        QVERIFY(QFileInfo::exists(dossierAbonne() + QStringLiteral("/contacts.dat")));
    }

    // "Remember me": the password goes to the desktop's credential store and no
    // settings file holds it (a deliberate deviation from keeping it in clear).
    void memoriserSansSecretDansLesParametres()
    {
        QUORVANE_EXIGER_COFFRE();
        {
            Session session;
            session.setAbonne(true);
            session.setUtilisateur(LOGIN, "mot-de-passe-tres-secret", true);
            session.sauvegarder();
        }
        // Both the raw password and its Base64 form are searched for, so a lightly encoded copy in
        // a file would also be found.
        QCOMPARE(fichiersContenant("mot-de-passe-tres-secret"), QStringList());
        QCOMPARE(fichiersContenant(QStringLiteral("mot-de-passe-tres-secret").toUtf8().toBase64()), QStringList());
        ConfigurationQuorvane::setAbonne(LOGIN);
        QCOMPARE(ConfigurationQuorvane::getParametre(COMPTE_PASSWORD, CONFIGURATION_ABONNE), QString());

        // The configuration is reloaded as at the next start; the new session then reads the last
        // user from it and the password from the credential store in its constructor.
        m_dossier->rechargerConfiguration();
        Session suivante;
        QCOMPARE(suivante.getLogin(), LOGIN);
        QVERIFY(suivante.getSauverLoginMotDePasse());
        QCOMPARE(QByteArray(suivante.getMotDePasse()), QByteArray("mot-de-passe-tres-secret"));
    }

    void oublierSansMemorisation()
    {
        QUORVANE_EXIGER_COFFRE();
        {
            Session session;
            session.setAbonne(true);
            session.setUtilisateur(LOGIN, "memorise", true);
            session.sauvegarder();
        }
        Session session;
        session.setAbonne(true);
        // Same login with remembering turned off: saving must forget the stored login and
        // password.
        session.setUtilisateur(LOGIN, "memorise", false);
        session.sauvegarder();
        QCOMPARE(session.getLogin(), QString());
        QCOMPARE(QByteArray(session.getMotDePasse()), QByteArray());
        QCOMPARE(ConfigurationQuorvane::getParametre(UTILISATEUR_LAST_USER, CONFIGURATION_UTILISATEUR), QString());
        QByteArray lu;
        // The password is no longer in the credential store either.
        QCOMPARE(CoffreIdentifiants::lire(LOGIN, lu), CoffreIdentifiants::Absent);
    }

    // A password an older release left in clear in the settings moves to the
    // credential store and leaves the file.
    void ancienMotDePasseEnClairDeplace()
    {
        QUORVANE_EXIGER_COFFRE();
        // Sets up the settings an older release left: last user, remember flag and the password in
        // clear.
        ConfigurationQuorvane::setParametre(UTILISATEUR_LAST_USER, LOGIN, CONFIGURATION_UTILISATEUR);
        parametreAbonne(COMPTE_SAVE_LOGIN_PASSWORD, QStringLiteral("true"));
        parametreAbonne(COMPTE_PASSWORD, QStringLiteral("ancien-en-clair"));
        Session session;
        // The constructor reads the old clear password, moves it to the credential store and
        // removes it from every file.
        QCOMPARE(QByteArray(session.getMotDePasse()), QByteArray("ancien-en-clair"));
        QCOMPARE(fichiersContenant("ancien-en-clair"), QStringList());
        QByteArray lu;
        QCOMPARE(CoffreIdentifiants::lire(LOGIN, lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("ancien-en-clair"));
    }

    // A quit whose stores cannot all be written (the save folder's disk full,
    // the removal of the store of letters all deleted refused) writes every
    // other part all the same: the preferences changed in the session and
    // the remembered password; the stores' failure is what it throws (a
    // mended fault: both were left unwritten behind it, and lost).
    void sortieMagasinsRefusesEcritLeReste_data()
    {
        // Two ways the quit's store writing can fail: a full disk under the save folder, or a
        // store removal the folder refuses.
        QTest::addColumn<QString>("panne");
        QTest::newRow("disque de la sauvegarde plein") << QStringLiteral("plein");
        QTest::newRow("retrait du magasin refuse") << QStringLiteral("immuable");
    }

    void sortieMagasinsRefusesEcritLeReste()
    {
        QFETCH(QString, panne);
        QUORVANE_EXIGER_COFFRE();
        // Mounting a small filesystem or marking a folder immutable needs root; other users skip.
        if (::geteuid() != 0)
            QSKIP("un disque plein ou un dossier immuable demande les droits de root");
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde"));
        const QString extraction = m_dossier->fichier(QStringLiteral("extraits"));
        std::unique_ptr<SystemeFichiersPlein> plein;
        if (panne == QStringLiteral("plein")) {
            // A 4 MiB filesystem mounted on the save folder; when it cannot be mounted the test
            // skips with the reason.
            plein = std::make_unique<SystemeFichiersPlein>(sauvegarde, 4 * 1024 * 1024);
            if (!plein->estMonte())
                QSKIP(qPrintable(plein->raison()));
        }
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "secret-garde-malgre-tout", true);
        session.setEmplacementSauvegarde(sauvegarde);
        session.setSauverPreparations(true);
        session.ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session.getProfil(), Enveloppe::SIMPLE,
                                                              Enveloppe::LETTRE, PreparationTest::eloise()),
                                   true);
        // The first save must succeed; erasing the stored password afterwards lets the final
        // checks prove that the failing save wrote it again.
        session.sauvegarder();
        QVERIFY(QFileInfo::exists(sauvegarde + QStringLiteral("/preparations.dat")));
        QCOMPARE(CoffreIdentifiants::effacer(LOGIN), CoffreIdentifiants::Reussi);

        // What the user changed since, then the quit's save.
        session.setSauverReceptions(false);
        session.setEmplacementExtraction(extraction);
        std::unique_ptr<FichierImmuable> immuable;
        if (plein) {
            session.ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session.getProfil(), Enveloppe::SIMPLE,
                                                                  Enveloppe::LETTRE, PreparationTest::eloise()),
                                       true);
            // A second preparation then a full disk make writing the preparations store fail.
            QVERIFY(plein->remplir());
        } else {
            // With every preparation deleted, the save has to remove the store, and the immutable
            // folder refuses that removal.
            session.supprimerPreparations(session.getPreparations()->getOperations());
            QCOMPARE(session.getPreparations()->rowCount(), 0);
            immuable = std::make_unique<FichierImmuable>(sauvegarde);
            QVERIFY(immuable->estPose());
        }
        // Either store error is accepted, because which one comes depends on the failure mode of
        // the row.
        const int code = codeDe([&]() { session.sauvegarder(); });
        QVERIFY2(code == CodeErreur::FICHIER_SAUVER_PREPARATIONS || code == CodeErreur::FICHIER_SUPPRIMER,
                 qPrintable(QString::number(code)));

        // On the disk now, as the next start reads them.
        QSettings reglages(dossierAbonne() + QStringLiteral("/ConfigurationAbonneQV.ini"), QSettings::IniFormat);
        QCOMPARE(reglages.value(PREFERENCES_SAVE_RECEPTIONS).toString(), QStringLiteral("false"));
        QCOMPARE(reglages.value(PREFERENCES_EMPLACEMENT_EXTRACTION).toString(), extraction);
        QByteArray lu;
        QCOMPARE(CoffreIdentifiants::lire(LOGIN, lu), CoffreIdentifiants::Reussi);
        QCOMPARE(lu, QByteArray("secret-garde-malgre-tout"));
        // The immutable flag is lifted before cleanup deletes the temporary folder.
        immuable.reset();
    }

    // Without a reachable credential store nothing is remembered, nothing goes
    // to a settings file, and the user is told (code 5006).
    void sansCoffre()
    {
        // The child has a data folder of its own: it checks its files itself.
        if (ProcessusEnfant::estEnfant()) {
            // Runs in the child process, where the credential store cannot be reached; it prints
            // its results for the parent to check.
            int code5006 = 0;
            {
                Session session;
                session.setAbonne(true);
                session.setUtilisateur(LOGIN, "jamais-en-clair", true);
                // Saving with remembering asked but no store available reports 5006.
                code5006 = code(capturerException([&] { session.sauvegarder(); }));
            }
            m_dossier->rechargerConfiguration();
            ConfigurationQuorvane::setAbonne(LOGIN);
            printf("code=%d memoriser=%s fichiers=%d\n", code5006,
                   qPrintable(ConfigurationQuorvane::getParametre(COMPTE_SAVE_LOGIN_PASSWORD, CONFIGURATION_ABONNE)),
                   int(fichiersContenant("jamais-en-clair").size()));
            return;
        }
        // Points the session bus at a socket that does not exist, so the child cannot reach the
        // credential store; the old value is restored right after launching.
        const QByteArray avant = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dossier->chemin().toUtf8() + "/aucun-bus");
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("sansCoffre"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", avant);
        // The child must report code 5006, the remember flag set back to false, and no file
        // holding the password.
        QVERIFY2(r.sortie.contains("code=5006 memoriser=false fichiers=0"), r.sortie.constData());
    }

    void reinitialiserVideLaSession()
    {
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("A")}));
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        session.setMethodeSignature(1);
        // reinitialiser must clear contacts, login, subscriber flag, front-ends, signature method,
        // save folder and the keep-contacts preference.
        session.reinitialiser();
        QCOMPARE(session.getContacts()->rowCount(), 0);
        QCOMPARE(session.getLogin(), QString());
        QVERIFY(!session.estAbonne());
        QVERIFY(session.getServeursFrontaux().isEmpty());
        QCOMPARE(session.getMethodeSignature(), 0);
        QCOMPARE(session.getEmplacementSauvegarde(), QString());
        QVERIFY(!session.getSauverContacts());
    }

    // An isolated session (the automation's) reads its login's settings from
    // that login's own file and leaves the program's selected subscriber file,
    // the user settings and every file under the home as they were: no store
    // loaded or saved, nothing written on logout or destruction.
    void sessionIsolee()
    {
        ecrireContacts(magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("A")}));
        parametreAbonne(PREFERENCES_EMPLACEMENT_PARTAGE, QStringLiteral("/srv/partage"));
        // A second subscriber set as the program's last user and current selection, to check the
        // isolated session leaves them as they are.
        const QString principal = QStringLiteral("principal@exemple.fr");
        ConfigurationQuorvane::setParametre(UTILISATEUR_LAST_USER, principal, CONFIGURATION_UTILISATEUR);
        ConfigurationQuorvane::setAbonne(principal);
        const QString selectionne = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
        // Snapshot of every file under the home, hidden ones included, with its contents; an
        // unreadable file reads as "?".
        const auto fichiers = [this]() {
            QMap<QString, QByteArray> contenus;
            QDirIterator it(m_dossier->home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                contenus.insert(f.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
            }
            return contenus;
        };
        const QMap<QString, QByteArray> avant = fichiers();
        {
            // An isolated session: it picks no login from the last user and touches no shared
            // state.
            Session session(true);
            QCOMPARE(session.getLogin(), QString());
            session.setAbonne(true);
            session.setUtilisateur(LOGIN, "pw", false);
            // The isolated session reads the test login's own settings file: the share folder set
            // for it, and its folder as the save location.
            QCOMPARE(session.getEmplacementPartage(), QStringLiteral("/srv/partage"));
            QCOMPARE(session.getEmplacementSauvegarde(), dossierAbonne());
            // The program's selection is put back to the other subscriber, so the checks below
            // show whether the isolated session changes it.
            ConfigurationQuorvane::setAbonne(principal);
            // A contacts store exists for the test login, yet the isolated session loads none.
            QCOMPARE(session.getContacts()->rowCount(), 0);
            session.getContacts()->ajouterContact(new Destinataire);
            session.sauvegarder();
            session.reinitialiser();
            QCOMPARE(session.getLogin(), QString());
            QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE), selectionne);
            session.setAbonne(true);
            // Remembering is asked for just before destruction, which must store nothing either.
            session.setUtilisateur(LOGIN, "pw", true);
        }
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE), selectionne);
        QCOMPARE(ConfigurationQuorvane::getParametre(UTILISATEUR_LAST_USER, CONFIGURATION_UTILISATEUR), principal);
        QCOMPARE(fichiers(), avant);
        QByteArray secret;
        QVERIFY(CoffreIdentifiants::lire(LOGIN, secret) != CoffreIdentifiants::Reussi);
    }

    void listesRetenues_data()
    {
        QTest::addColumn<QString>("operation");
        // Fourteen operations, one data row each.
        for (const char* operation : {"supprimerPreparation", "remplacerPreparation", "synchroniserPreparationsPartagees",
                                      "deplacerSauvegarde", "reinitialiser", "chargerFichiers", "vider",
                                      "supprimerOperation", "detruireContact", "detruireContacts", "supprimerContact",
                                      "signerEtEnvoyerPreparations", "lancerSignatureEtEnvoi", "envoyerPrepaye"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }

    // While a pass holds the lists, every operation that would free, replace
    // or take out a preparation or a contact, or start a sending over them,
    // is refused with 409 before it changes anything (mended: a sending
    // started during a pass read the envelopes the pass was writing); nested
    // holds keep them until the last one ends.
    void listesRetenues()
    {
        QFETCH(QString, operation);
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        Operation* preparation = session.ajouterPreparation(
            PreparationTest::enveloppe(*m_dossier, session.getProfil(), 10, 0, PreparationTest::destinataire(QStringLiteral("A"))), true);
        auto* contact = new Destinataire(PreparationTest::destinataire(QStringLiteral("B")));
        session.getContacts()->ajouterContact(contact);
        const QString ailleurs = m_dossier->chemin() + QStringLiteral("/ailleurs");
        // Maps each row's name to the call it makes on the session or its models.
        const QMap<QString, std::function<void()>> operations{
            {QStringLiteral("supprimerPreparation"), [&] { session.supprimerPreparation(preparation); }},
            {QStringLiteral("remplacerPreparation"),
             [&] {
                 session.remplacerPreparation(preparation, 10, 0, *contact, m_dossier->fichier(QStringLiteral("x.pdf")),
                                              {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), 10);
             }},
            {QStringLiteral("synchroniserPreparationsPartagees"), [&] { session.synchroniserPreparationsPartagees(); }},
            {QStringLiteral("deplacerSauvegarde"), [&] { session.deplacerSauvegarde(ailleurs, {}); }},
            {QStringLiteral("reinitialiser"), [&] { session.reinitialiser(); }},
            {QStringLiteral("chargerFichiers"), [&] { session.chargerFichiers(); }},
            {QStringLiteral("vider"), [&] { session.getPreparations()->vider(); }},
            // The two that leave the item to the caller, who frees it.
            {QStringLiteral("supprimerOperation"),
             [&] {
                 session.getPreparations()->supprimerOperation(preparation);
                 // If supprimerOperation throws the refusal, delete is skipped and the preparation
                 // stays in the list; once the lists are free it is removed and then freed here.
                 delete preparation;
             }},
            {QStringLiteral("detruireContact"), [&] { session.getContacts()->detruireContact(0); }},
            {QStringLiteral("detruireContacts"), [&] { session.getContacts()->detruireContacts(); }},
            {QStringLiteral("supprimerContact"),
             [&] {
                 session.getContacts()->supprimerContact(0);
                 // Same order for the contact: it is freed only after it has actually been taken
                 // out.
                 delete contact;
             }},
            {QStringLiteral("signerEtEnvoyerPreparations"),
             [&] { session.signerEtEnvoyerPreparations(QString(), nullptr); }},
            {QStringLiteral("lancerSignatureEtEnvoi"), [&] { session.lancerSignatureEtEnvoi(QString(), nullptr); }},
            {QStringLiteral("envoyerPrepaye"), [&] { session.envoyerPrepaye(1, QStringLiteral("123456")); }},
        };
        // True when nothing changed: the one preparation and the one contact are still there, the
        // login is kept, no folder was moved to, no thread is running and the preparation has not
        // started.
        const auto intactes = [&] {
            return session.getPreparations()->rowCount() == 1 && session.getPreparations()->getOperation(0) == preparation
                   && session.getContacts()->rowCount() == 1 && session.getContacts()->getContact(0) == contact
                   && session.getLogin() == LOGIN && !QFileInfo::exists(ailleurs) && !session.isRunning()
                   && preparation->getProgression() == Operation::PAS_COMMENCE;
        };
        {
            const RetenueListes retenue(session);
            {
                // A nested hold ends here, while the outer one still holds the lists.
                const RetenueListes imbriquee(session);
            }
            // Refused with the in-progress code while the outer hold remains.
            const std::unique_ptr<ExceptionsQuorvane> refus = capturerException(operations.value(operation));
            QCOMPARE(code(refus), int(CodeErreur::SERVICE_OPERATION_EN_COURS));
            QVERIFY(RetenueListes::estRefus(*refus));
            QVERIFY(intactes());
        }
        // Free again: the same operation is no longer refused.
        QVERIFY(!session.getPreparations()->estRetenue());
        QVERIFY(!session.getContacts()->estRetenue());
        // Once the lists are free the call may still fail for other reasons, but not with a hold
        // refusal.
        const std::unique_ptr<ExceptionsQuorvane> apres = capturerException(operations.value(operation));
        QVERIFY(!apres || !RetenueListes::estRefus(*apres));
        // Waits for any sending thread the call may have started before the session is destroyed.
        session.wait();
    }

    // The save folder "moved" to the folder in use moves nothing, and is not
    // refused while a pass holds the lists (mended: the preferences' Ok was
    // refused during a pass though the folder had not changed); another
    // folder still is.
    void listesRetenuesDossierInchange()
    {
        Session session;
        session.setAbonne(true);
        session.setUtilisateur(LOGIN, "pw", false);
        // The folder must exist so the "/." path below names that same folder.
        QVERIFY(QDir().mkpath(session.getEmplacementSauvegarde()));
        const QString dossier = session.getEmplacementSauvegarde();
        const RetenueListes retenue(session);
        bool deplace = false;
        const std::unique_ptr<ExceptionsQuorvane> inchange =
            capturerException([&] { deplace = bool(session.deplacerSauvegarde(dossier + QStringLiteral("/."), {})); });
        QCOMPARE(inchange ? inchange->getCode() : 0, 0);
        QVERIFY(deplace);
        QCOMPARE(session.getEmplacementSauvegarde(), dossier);
        const std::unique_ptr<ExceptionsQuorvane> ailleurs = capturerException(
            [&] { session.deplacerSauvegarde(m_dossier->chemin() + QStringLiteral("/ailleurs"), {}); });
        // A different folder is still refused while the hold lasts.
        QVERIFY(ailleurs && RetenueListes::estRefus(*ailleurs));
    }
};

QTEST_GUILESS_MAIN(TestSessionCycleVie)
#include "tst_SessionCycleVie.moc"
