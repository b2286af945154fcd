// The contact files loaded at start: the dialog, numbering, cancel, the older
// phone keys, removal and leftovers, the loading order; then remote files
// against the loopback HTTPS peer: CSV and XLS, a redirection, error pages,
// a stalled and a trickling server during the login, names and folders of
// the local copies, and a relative name that stays local.
#include "ArretEchange.h"
#include "SupportContacts.h"
#include "SupportEcrans.h"

#include "PkiTest.h"
#include "RouteContactsWeb.h"
#include "ServeurWebTest.h"

#include "DialogCarnetAdresses.h"
#include "DialogFichiersContacts.h"
#include "DialogImport.h"
#include "Trel.h"

#include "contacts/TelechargementContacts.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QScopeGuard>
#include <QTimer>
#include <QTest>

#include <memory>

using namespace SupportContacts;

namespace
{
using namespace ClesConfiguration;

// The mapping names of the published files.
const QList<QPair<QString, const QString*>> MAPPING_PUBLIE = {
    {QStringLiteral("Catégorie"), &CONTACTS_CATEGORIE}, {QStringLiteral("Civilité"), &CONTACTS_CIVILITE},
    {QStringLiteral("Prénom"), &CONTACTS_PRENOM},       {QStringLiteral("Nom"), &CONTACTS_NOM},
    {QStringLiteral("Entreprise"), &CONTACTS_ENTREPRISE}, {QStringLiteral("Adresse"), &CONTACTS_ADRESSE_L1},
    {QStringLiteral("Code postal"), &CONTACTS_CODE_POSTAL}, {QStringLiteral("Commune"), &CONTACTS_COMMUNE},
    {QStringLiteral("Email"), &CONTACTS_EMAIL},         {QStringLiteral("Téléphone"), &CONTACTS_TEL_PRINCIPAL}};

// Writes one startup entry into the subscriber configuration, with the entry number as the
// CONTACTS sub-group: the file path, a ";" separator and, for each mapping pair, the column name
// stored under the pair's key. By default the ten published column names are written, so the
// remote files load without an entry-specific mapping.
void ecrireEntree(const QString& groupe, const QString& fichier,
                  const QList<QPair<QString, const QString*>>& mapping = MAPPING_PUBLIE)
{
    // The dialog needs this file key to treat a sub-group as an entry; sousGroupeSansFichier shows
    // that a sub-group without it is passed over.
    ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_FICHIER_CONTACTS_DYNAMIQUE, fichier, groupe, CONFIGURATION_ABONNE);
    ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_SEPARATEUR, QByteArray(";"), groupe, CONFIGURATION_ABONNE);
    for (const auto& nom : mapping)
        ConfigurationQuorvane::setParametreSousGroupe(*nom.second, nom.first, groupe, CONFIGURATION_ABONNE);
}

// Collects last names in model row order, so the comparisons below check the loading order as well
// as the content.
QStringList nomsContacts()
{
    QStringList noms;
    for (int i = 0; i < contacts()->rowCount(); ++i)
        noms << contacts()->getContact(i)->getNom();
    return noms;
}

// Item texts of a list widget, top to bottom, so whole lists can be compared in one QCOMPARE.
QStringList lignes(const QListWidget* liste)
{
    QStringList textes;
    for (int i = 0; i < liste->count(); ++i)
        textes << liste->item(i)->text();
    return textes;
}

// The published CSV's and XLS's last names, in file order.
const QStringList NOMS_CSV = {QStringLiteral("Martin"), QStringLiteral("Lefèvre"), QStringLiteral("Dupont")};
// Entries load by number and their rows are appended, so a CSV entry before an XLS entry gives
// NOMS_CSV + NOMS_XLS.
const QStringList NOMS_XLS = {QStringLiteral("Garçon"), QStringLiteral("Bœuf")};
} // namespace

// One HTTPS server and one route serve every function of the class; init rebuilds the dialog, the
// box responder and the local folder for each function.
class TestFichiersContacts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServeurWebTest> m_serveur;
    // Shared with the server, so a fault set through definirPanne changes what the running server
    // answers.
    std::shared_ptr<RouteContactsWeb> m_route;
    // Answers the modal boxes the dialog opens and records each one; the checks count and read
    // these records.
    std::unique_ptr<RepondeurModal> m_repondeur;
    std::unique_ptr<DialogFichiersContacts> m_dialogue;
    // Per-function folder for local files, set in init by dossierTest.
    QString m_dossier;

    QString url(const QString& nom) const { return m_serveur->url(RouteContactsWeb::PREFIXE + nom); }
    // Path of a downloaded copy in the copies folder under the save folder; with an empty name it
    // gives the folder itself, which the folder listings use.
    QString copie(const QString& nom) const
    {
        return dossierSauvegarde() + u'/' + TelechargementContacts::DOSSIER_COPIES + u'/' + nom;
    }
    // Writes a local contact file and returns its path, ready to pass to ecrireEntree.
    QString local(const QString& nom, const QByteArray& contenu) { return ecrireFichier(m_dossier + u'/' + nom, contenu); }

private Q_SLOTS:
    // A BLOCAGE fault keeps the server silent for 60 s. That is far beyond the client's 2 s stall
    // limit and 10 s total bound, so in the stall tests only the client's limits can end the wait.
    void initTestCase()
    {
        m_route = std::make_shared<RouteContactsWeb>();
        m_route->setDelaiBlocageMs(60000);
        m_serveur = std::make_unique<ServeurWebTest>(PkiTest::chemin(QStringLiteral("serveur/chaine.pem")),
                                                     PkiTest::chemin(QStringLiteral("serveur/serveur.key")));
        m_serveur->ajouterRoute(RouteContactsWeb::PREFIXE, m_route);
        // A failed start stops the whole class here, since no remote test could run.
        QVERIFY(m_serveur->demarrer());
        // Not too short: under the sanitizers a TLS handshake alone can take a second.
        limiterBlocage(2);
    }

    // The server goes first, so no request can reach the route while it is released.
    void cleanupTestCase()
    {
        m_serveur.reset();
        m_route.reset();
    }

    // Each function starts logged in as the subscriber, with no faults, an empty request log, no
    // copies left by earlier functions and a fresh dialog. The final nouvellesTraces() call marks
    // earlier traces as read, so later calls return only this function's traces.
    void init()
    {
        connecterAbonne();
        m_route->retirerPannes();
        m_serveur->viderJournal();
        // Without this, copies from earlier functions would break the folder listings and the
        // checks that no copy exists.
        QDir(dossierSauvegarde() + u'/' + TelechargementContacts::DOSSIER_COPIES).removeRecursively();
        m_repondeur = std::make_unique<RepondeurModal>();
        // The progress window is not recorded, so box counts hold only real questions and errors.
        m_repondeur->ignorer(QStringLiteral("DialogProgression"));
        m_dossier = dossierTest(QStringLiteral("fichiers"));
        m_dialogue = std::make_unique<DialogFichiersContacts>();
        nouvellesTraces();
    }

    // The dialog is destroyed before the responder that answers its boxes.
    void cleanup()
    {
        m_dialogue.reset();
        m_repondeur.reset();
    }

    // Checks the dialog's fixed form: name, title, 700×220 size, modality and the hidden Modifier
    // button. It then checks that closing keeps the loaded row, and captures the dialog for the
    // image reference.
    void formulaire()
    {
        QCOMPARE(m_dialogue->objectName(), QStringLiteral("DialogFichiersContactsClass"));
        QCOMPARE(m_dialogue->windowTitle(), QStringLiteral("Gestionnaire de chargement de fichiers de contacts au démarrage"));
        QCOMPARE(m_dialogue->size(), QSize(700, 220));
        QVERIFY(m_dialogue->isModal());
        QVERIFY(m_dialogue->getUi().pushButtonModifier->isHidden());
        // One entry, so the captured list shows a row.
        ecrireEntree(QStringLiteral("1"), local(QStringLiteral("a.csv"), "Nom\nMartin\n"));
        m_dialogue->chargerFichiers();
        m_dialogue->show();
        m_dialogue->getUi().pushButtonFermer->click();
        QVERIFY(!m_dialogue->isVisible());
        QCOMPARE(m_dialogue->getUi().listWidgetFichiers->count(), 1);
        capturer(m_dialogue.get(), QStringLiteral("DialogFichiersContacts"));
    }

    // With entries 1 and 3, the next one is 2; the empty book asks nothing.
    void ajoutProchainNumero()
    {
        // Entries 1 and 3 are only configured and not loaded, so the dialog's list starts empty
        // and the book stays empty.
        ecrireEntree(QStringLiteral("1"), local(QStringLiteral("a.csv"), "Nom\nUn\n"));
        ecrireEntree(QStringLiteral("3"), local(QStringLiteral("c.csv"), "Nom\nTrois\n"));
        const QString chemin = local(QStringLiteral("b.csv"), "Nom;Ville\nDeux;Paris\n");
        // This action runs on the import dialog that Ajouter opens. It checks that the proposed
        // sub-group is 2, the lowest free number. It then fills in the file, reads its headers,
        // maps the columns and accepts.
        m_repondeur->agir([&](QWidget* fenetre) {
            auto* import = qobject_cast<DialogImport*>(fenetre);
            QVERIFY(import);
            QCOMPARE(import->getSousGroupe(), QStringLiteral("2"));
            import->setFichier(chemin);
            import->getUi().pushButtonRafraichirEntetes->click();
            import->getUi().pushButtonMatchTransfert->click();
            import->getUi().buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        // With an empty book no question comes first, so the first recorded box is the import
        // dialog.
        m_dialogue->getUi().pushButtonAjouter->click();
        QCOMPARE(m_repondeur->boites().first().classe, QStringLiteral("DialogImport"));
        // Only the added entry is listed; entries 1 and 3 were never loaded into this dialog.
        QCOMPARE(lignes(m_dialogue->getUi().listWidgetFichiers), QStringList{chemin});
        QCOMPARE(ConfigurationQuorvane::getParametreSousGroupe(CONTACTS_FICHIER_CONTACTS_DYNAMIQUE, QStringLiteral("2"),
                                                               CONFIGURATION_ABONNE),
                 chemin);
        // Adding loads only the new file, whose single row is "Deux".
        QCOMPARE(nomsContacts(), QStringList{QStringLiteral("Deux")});
    }

    // Escape on the import dialog: one box, no row and no contact key written.
    void annulerNEcritRien()
    {
        m_repondeur->echapper();
        m_dialogue->getUi().pushButtonAjouter->click();
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_dialogue->getUi().listWidgetFichiers->count(), 0);
        QVERIFY(clesContacts().isEmpty());
    }

    // The first entry while the book holds contacts: a question, No stops.
    void premierAjoutAvecContacts()
    {
        // A blank contact is enough for the book to count as holding contacts, which brings up the
        // warning first.
        contacts()->ajouterContact(new Destinataire);
        // "No" stops at the question, so the import dialog never opens and exactly one box is
        // recorded.
        m_repondeur->appuyer(QStringLiteral("No"));
        m_dialogue->getUi().pushButtonAjouter->click();
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Ajout de fichiers de contacts"));
        QVERIFY(m_repondeur->boites().first().texte.startsWith(
            QStringLiteral("Attention, cette action va entraîner la perte du contenu de votre carnet de contacts.\n\n")));
        QVERIFY(clesContacts().isEmpty());
    }

    // No main or second phone name: the names an older version kept.
    void anciennesClesTelephone()
    {
        // Only the older mobile and landline keys are mapped, with no main or second phone key.
        ecrireEntree(QStringLiteral("1"), local(QStringLiteral("tel.csv"), "Nom;Portable;Fixe\nMartin;0612345678;0140000000\n"),
                     {{QStringLiteral("Nom"), &CONTACTS_NOM}, {QStringLiteral("Portable"), &CONTACTS_TEL_MOBILE},
                      {QStringLiteral("Fixe"), &CONTACTS_TEL_FIXE}});
        m_dialogue->chargerFichiers();
        QCOMPARE(contacts()->rowCount(), 1);
        // The mobile goes to the main phone and the landline to the second. Only the digits after
        // the leading 0 are checked, so the check holds whatever prefix the stored number carries.
        QVERIFY(contacts()->getContact(0)->getTelPrincipal().contains(QStringLiteral("612345678")));
        QVERIFY(contacts()->getContact(0)->getTelSecondaire().contains(QStringLiteral("140000000")));
        // The trace names the compatibility rule used for the main phone.
        QVERIFY(nouvellesTraces().contains(QStringLiteral("enteteTelPrincipal(compatibilité 2.4.5.21): Portable")));
    }

    // Deliberate change: removal takes the whole sub-group away, older keys included, and
    // leaves the imported contacts in the book.
    void suppression()
    {
        ecrireEntree(QStringLiteral("1"), local(QStringLiteral("a.csv"), "Nom\nMartin\n"), {{QStringLiteral("Nom"), &CONTACTS_NOM}});
        // Older phone keys in the same sub-group must disappear with the entry.
        ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_TEL_MOBILE, QStringLiteral("Portable"), QStringLiteral("1"), CONFIGURATION_ABONNE);
        ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_TEL_FIXE, QStringLiteral("Fixe"), QStringLiteral("1"), CONFIGURATION_ABONNE);
        m_dialogue->chargerFichiers();
        QCOMPARE(contacts()->rowCount(), 1);
        m_dialogue->getUi().listWidgetFichiers->setCurrentRow(0);
        // "Yes" confirms the removal question.
        m_repondeur->appuyer(QStringLiteral("Yes"));
        m_dialogue->getUi().pushButtonSupprimer->click();
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Supprimer le chargement du fichier de contacts"));
        QVERIFY(clesContacts().isEmpty());
        // No sub-group at all remains under CONTACTS in the subscriber configuration.
        QVERIFY(ConfigurationQuorvane::getGroupesParametres(CONTACTS, CONFIGURATION_ABONNE).isEmpty());
        QCOMPARE(m_dialogue->getUi().listWidgetFichiers->count(), 0);
        QVERIFY(m_dialogue->getEntrees().isEmpty());
        // Removal does not touch the book: the imported contact stays.
        QCOMPARE(nomsContacts(), QStringList{QStringLiteral("Martin")});
    }

    // Deliberate change: a sub-group naming no file (what older removals left) is passed over.
    void sousGroupeSansFichier()
    {
        // Sub-group 4 holds only a phone key and no file key.
        ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_TEL_MOBILE, QStringLiteral("Portable"), QStringLiteral("4"), CONFIGURATION_ABONNE);
        m_dialogue->chargerFichiers();
        QCOMPARE(m_dialogue->getUi().listWidgetFichiers->count(), 0);
        // Passed over silently for the user, with only a trace recorded.
        QVERIFY(m_repondeur->boites().isEmpty());
        QVERIFY(nouvellesTraces().contains(QStringLiteral("le sous-groupe 4 de \"Contacts\" ne nomme aucun fichier")));
    }

    // 1, 2, 10: numbers, not texts.
    void ordreDeChargement()
    {
        // Written as 10, 2, 1, so neither the writing order nor text order ("1", "10", "2")
        // matches the expected 1, 2, 10.
        for (const auto& entree : {qMakePair(QStringLiteral("10"), QStringLiteral("Dix")), qMakePair(QStringLiteral("2"), QStringLiteral("Deux")),
                                   qMakePair(QStringLiteral("1"), QStringLiteral("Un"))})
            ecrireEntree(entree.first, local(entree.second + QStringLiteral(".csv"), ("Nom\n" + entree.second + "\n").toUtf8()),
                         {{QStringLiteral("Nom"), &CONTACTS_NOM}});
        m_dialogue->chargerFichiers();
        QCOMPARE(nomsContacts(), (QStringList{QStringLiteral("Un"), QStringLiteral("Deux"), QStringLiteral("Dix")}));
        QStringList sousGroupes;
        // One import dialog per loaded entry, in load order.
        for (const DialogImport* entree : m_dialogue->getEntrees())
            sousGroupes << entree->getSousGroupe();
        QCOMPARE(sousGroupes, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("10")}));
    }

    // --- Remote files ------------------------------------------------------------

    void adresses_data()
    {
        // Only http or https (in any letter case) with a host counts as remote. Bare names, drive
        // and absolute paths, ftp, file and host-less addresses stay local.
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("distant");
        QTest::newRow("https") << QStringLiteral("https://exemple.fr/a.csv") << true;
        QTest::newRow("HTTP") << QStringLiteral("HTTP://exemple.fr/a.csv") << true;
        QTest::newRow("nom seul") << QStringLiteral("contacts.csv") << false;
        QTest::newRow("lecteur") << QStringLiteral("C:/partage/contacts.csv") << false;
        QTest::newRow("absolu") << QStringLiteral("/srv/contacts.csv") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://exemple.fr/a.csv") << false;
        QTest::newRow("file") << QStringLiteral("file:///srv/a.csv") << false;
        QTest::newRow("sans hôte") << QStringLiteral("https:///a.csv") << false;
    }

    void adresses()
    {
        QFETCH(QString, texte);
        QFETCH(bool, distant);
        QCOMPARE(TelechargementContacts::estDistant(texte), distant);
    }

    // A copy's name is the sub-group, "-", and the address's last path segment, percent-decoded,
    // with query and fragment dropped. In "a%3Ab*c%5C.csv", for example, decoding gives
    // "a:b*c\.csv" and the forbidden ":", "*" and "\" go, leaving "5-abc.csv". A leading dot goes
    // too, an empty segment becomes "contacts" and an empty sub-group becomes "carnet".
    void nomsDesCopies_data()
    {
        QTest::addColumn<QString>("sousGroupe");
        QTest::addColumn<QString>("adresse");
        QTest::addColumn<QString>("nom");
        QTest::newRow("simple") << QStringLiteral("1") << QStringLiteral("https://h/a/contacts.csv?jeton=x#y") << QStringLiteral("1-contacts.csv");
        QTest::newRow("magasin de contacts") << QStringLiteral("2") << QStringLiteral("https://h/contacts.dat") << QStringLiteral("2-contacts.dat");
        QTest::newRow("décodé") << QStringLiteral("3") << QStringLiteral("https://h/mes%20contacts%C3%A9.csv") << QStringLiteral("3-mes contactsé.csv");
        // "..%2F..%2Fx.csv" decodes to "../../x.csv"; only "x.csv" is kept, so a copy cannot leave
        // its folder.
        QTest::newRow("remontée") << QStringLiteral("4") << QStringLiteral("https://h/a/..%2F..%2Fx.csv") << QStringLiteral("4-x.csv");
        QTest::newRow("caractères interdits") << QStringLiteral("5") << QStringLiteral("https://h/a%3Ab*c%5C.csv") << QStringLiteral("5-abc.csv");
        QTest::newRow("caché") << QStringLiteral("6") << QStringLiteral("https://h/.profil") << QStringLiteral("6-profil");
        QTest::newRow("sans nom") << QStringLiteral("7") << QStringLiteral("https://h/") << QStringLiteral("7-contacts");
        QTest::newRow("carnet") << QString() << QStringLiteral("https://h/a.xls") << QStringLiteral("carnet-a.xls");
    }

    void nomsDesCopies()
    {
        QFETCH(QString, sousGroupe);
        QFETCH(QString, adresse);
        QFETCH(QString, nom);
        QCOMPARE(TelechargementContacts::nomCopie(sousGroupe, adresse), nom);
    }

    // CSV and XLS over HTTPS, each read from a copy of its own.
    void csvEtXlsDistants()
    {
        ecrireEntree(QStringLiteral("1"), url(QStringLiteral("contacts.csv")));
        ecrireEntree(QStringLiteral("2"), url(QStringLiteral("contacts.xls")));
        m_dialogue->chargerFichiers();
        // Entry 1's three CSV rows come before entry 2's two XLS rows.
        QCOMPARE(nomsContacts(), NOMS_CSV + NOMS_XLS);
        QCOMPARE(contacts()->getContact(0)->getPrenom(), QStringLiteral("Éloïse"));
        QCOMPARE(contacts()->getContact(1)->getType(), 1);
        QCOMPARE(contacts()->getContact(4)->getCommune(), QStringLiteral("Orléans"));
        // Each copy holds exactly the bytes the server sent.
        QCOMPARE(lireFichier(copie(QStringLiteral("1-contacts.csv"))), RouteContactsWeb::contenu(QStringLiteral("contacts.csv")));
        QCOMPARE(lireFichier(copie(QStringLiteral("2-contacts.xls"))), RouteContactsWeb::contenu(QStringLiteral("contacts.xls")));
        // The list shows the local copy paths, not the configured addresses.
        QCOMPARE(lignes(m_dialogue->getUi().listWidgetFichiers),
                 (QStringList{copie(QStringLiteral("1-contacts.csv")), copie(QStringLiteral("2-contacts.xls"))}));
        QVERIFY(m_repondeur->boites().isEmpty());
        // Nothing left beside the copies.
        QCOMPARE(QDir(copie(QString())).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Deliberate change: an address ending in "contacts.dat", answered by a redirection: the
    // copy goes to its own folder and the contacts store is left alone.
    void redirectionEtMagasin()
    {
        // A contacts store with known content sits in the save folder; an address ending in
        // "contacts.dat" must not overwrite it.
        const QByteArray magasin("magasin de contacts, intact");
        const QString cheminMagasin = ecrireFichier(dossierSauvegarde() + QStringLiteral("/contacts.dat"), magasin);
        // Both addresses answer with a 302 to the same CSV.
        m_route->definirPanne(QStringLiteral("/contacts/contacts.dat"), RouteDossierWeb::REDIRECTION_302,
                              QStringLiteral("/contacts/contacts.csv"));
        // This fault is keyed on the decoded path, while the entry below carries "%20".
        m_route->definirPanne(QStringLiteral("/contacts/mes contacts.csv"), RouteDossierWeb::REDIRECTION_302,
                              QStringLiteral("/contacts/contacts.csv"));
        ecrireEntree(QStringLiteral("1"), url(QStringLiteral("contacts.dat")));
        ecrireEntree(QStringLiteral("2"), url(QStringLiteral("mes%20contacts.csv")));
        m_dialogue->chargerFichiers();
        // Each redirected entry yields the CSV's names.
        QCOMPARE(nomsContacts(), NOMS_CSV + NOMS_CSV);
        QCOMPARE(lireFichier(cheminMagasin), magasin);
        // The copy is named after the configured address but holds the redirection target's
        // content.
        QCOMPARE(lireFichier(copie(QStringLiteral("1-contacts.dat"))), RouteContactsWeb::contenu(QStringLiteral("contacts.csv")));
        QVERIFY(QFileInfo::exists(copie(QStringLiteral("2-mes contacts.csv"))));
        // One request for the target per redirected entry.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/contacts/contacts.csv")), 2);
    }

    // Deliberate change: an error page is a failed download. It is shown,
    // nothing is read from it, the earlier copy and the store stay as they
    // were, and the other entries still load.
    void pageDErreur_data()
    {
        // The fault is kept as an int in the data table and cast back to RouteDossierWeb::Panne
        // below.
        QTest::addColumn<int>("panne");
        QTest::addColumn<QString>("statut");
        QTest::newRow("404") << int(RouteDossierWeb::PAGE_404) << QStringLiteral("Statut HTTP = 404");
        QTest::newRow("500") << int(RouteDossierWeb::PAGE_500) << QStringLiteral("Statut HTTP = 500");
        // A cut body fails at the transfer level, where 18 is curl's partial-file code, rather
        // than through an HTTP status.
        QTest::newRow("corps coupé") << int(RouteDossierWeb::CORPS_COUPE) << QStringLiteral("Retour curl = 18");
    }

    void pageDErreur()
    {
        QFETCH(int, panne);
        QFETCH(QString, statut);
        // The query may carry a credential: it shows nowhere.
        ecrireEntree(QStringLiteral("1"), url(QStringLiteral("contacts.csv?jeton=s3cr3t")));
        ecrireEntree(QStringLiteral("2"), local(QStringLiteral("local.csv"), "Nom\nLocal\n"), {{QStringLiteral("Nom"), &CONTACTS_NOM}});
        // The first load succeeds and leaves copy 1-contacts.csv, which the failed download must
        // not replace.
        m_dialogue->chargerFichiers();
        QCOMPARE(nomsContacts(), NOMS_CSV + QStringList{QStringLiteral("Local")});
        const QByteArray copieAvant = lireFichier(copie(QStringLiteral("1-contacts.csv")));
        // Store written after the first load, to prove the failed load leaves it alone.
        const QString cheminMagasin = ecrireFichier(dossierSauvegarde() + QStringLiteral("/contacts.dat"), "magasin");

        // Emptying the book means the second load's result shows only what that load read.
        contacts()->detruireContacts();
        m_route->definirPanne(QStringLiteral("/contacts/contacts.csv"), RouteDossierWeb::Panne(panne));
        m_dialogue->chargerFichiers();
        // Nothing comes from the failed entry, not even from its earlier copy; the local entry
        // still loads.
        QCOMPARE(nomsContacts(), QStringList{QStringLiteral("Local")});
        QCOMPARE(lireFichier(copie(QStringLiteral("1-contacts.csv"))), copieAvant);
        QCOMPARE(lireFichier(cheminMagasin), QByteArray("magasin"));
        // Only the earlier copy remains, with no partial file beside it.
        QCOMPARE(QDir(copie(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("1-contacts.csv")});
        QCOMPARE(m_repondeur->boites().size(), 1);
        QCOMPARE(m_repondeur->boites().first().titre, QStringLiteral("Erreur"));
        QVERIFY(m_repondeur->boites().first().details.contains(statut));
        // The token in the query appears neither in the box details nor in the traces.
        QVERIFY(!m_repondeur->boites().first().details.contains(QStringLiteral("s3cr3t")));
        QVERIFY(!nouvellesTraces().contains(QStringLiteral("s3cr3t")));
    }

    // Deliberate change: a stalled server during the login: the wait keeps the event loop
    // running and ends at the stall limit; the other entries are loaded.
    void serveurBloquePendantLaConnexion()
    {
        // A local entry, then the stalled CSV, then the XLS, so the later entry loads after the
        // stall.
        ecrireEntree(QStringLiteral("1"), local(QStringLiteral("local.csv"), "Nom\nLocal\n"), {{QStringLiteral("Nom"), &CONTACTS_NOM}});
        ecrireEntree(QStringLiteral("2"), url(QStringLiteral("contacts.csv")));
        ecrireEntree(QStringLiteral("3"), url(QStringLiteral("contacts.xls")));
        m_route->definirPanne(QStringLiteral("/contacts/contacts.csv"), RouteDossierWeb::BLOCAGE);
        // Ticks of a 100 ms timer count how long the event loop kept running during the blocking
        // login.
        int battements = 0;
        QTimer horloge;
        connect(&horloge, &QTimer::timeout, this, [&]() { ++battements; });
        horloge.start(100);
        QElapsedTimer duree;
        duree.start();
        // The login loads the startup files through the main window's own dialog, not m_dialogue.
        Trel::instance()->initialiser();
        const qint64 ecoule = duree.elapsed();
        horloge.stop();
        // The stall limit is 2 s, the whole bound 10 s; the server stays silent 60 s.
        QVERIFY2(ecoule < 10000, qPrintable(QString::number(ecoule)));
        // Ten ticks at 100 ms mean the loop ran for at least a second of the wait.
        QVERIFY2(battements >= 10, qPrintable(QString::number(battements)));
        // Entries 1 and 3 load in number order; the stalled CSV adds nothing.
        QCOMPARE(nomsContacts(), QStringList{QStringLiteral("Local")} + NOMS_XLS);
        QCOMPARE(m_repondeur->boites().size(), 1);
        // The one box carries the timeout error's message.
        QCOMPARE(m_repondeur->boites().first().texte, ExceptionsQuorvane(CodeErreur::CURL_TIMEOUT).getMessage());
        // The address book inside the main window holds the dialog the login used.
        const DialogFichiersContacts* auDemarrage = Trel::instance()->getDialogCarnetAdresses()->getDialogFichiersContacts();
        QCOMPARE(auDemarrage->getEntrees().size(), 3);
        // The failed entry stays listed at row 1 with its address, since no copy was made.
        QCOMPARE(auDemarrage->getUi().listWidgetFichiers->item(1)->text(), url(QStringLiteral("contacts.csv")));
    }

    // A remote file is fetched on a worker behind "Opération en cours": with a
    // silent server the window keeps turning, "Arrêter" or a stop of the
    // program cut the transfer within a second, no error box follows, nothing
    // is read from that entry and the other entries load. (Mended: the
    // download waited under a progress window without "Arrêter" until the
    // stall limit, then a box.)
    void serveurMuetArrete_data()
    {
        // Chooses between a program stop and a press on "Arrêter".
        QTest::addColumn<bool>("programme"); // the program's stop, not "Arrêter"
        QTest::newRow("Arreter") << false;
        QTest::newRow("arret du programme") << true;
    }
    void serveurMuetArrete()
    {
        QFETCH(bool, programme);
        // With a 20 s stall limit, only the stop can end the wait quickly. The guard restores 2 s
        // and clears the program-stop state, so later functions are neither slowed nor stopped.
        limiterBlocage(20);
        const auto retablir = qScopeGuard([] {
            limiterBlocage(2);
            Interruption::processus().reinitialiser();
        });
        ecrireEntree(QStringLiteral("1"), local(QStringLiteral("local.csv"), "Nom\nLocal\n"), {{QStringLiteral("Nom"), &CONTACTS_NOM}});
        ecrireEntree(QStringLiteral("2"), url(QStringLiteral("contacts.csv")));
        m_route->definirPanne(QStringLiteral("/contacts/contacts.csv"), RouteDossierWeb::BLOCAGE);
        // True once the server has received the request, that is, once the transfer waits on the
        // silent server.
        const auto tenue = [this] { return m_serveur->nombreRequetes(QStringLiteral("/contacts/contacts.csv")) >= 1; };
        // "Arrêter" pressed, or the program stopped, once the box stands and
        // the transfer waits at the server.
        ArretEchange arret(tenue, 20, programme ? ArretEchange::Programme : ArretEchange::Bouton);
        m_dialogue->chargerFichiers();
        // Read right after the load returns, so the time measured is from the stop to the end of
        // the load.
        const qint64 depuisArret = arret.msDepuisArret();
        QVERIFY(arret.arrete());
        // The progress window kept turning while the transfer was held.
        QVERIFY(arret.toursPendantLEchange() >= 20);
        // Within a second, measured from the stop, with what a machine at load
        // 30 may add; far below the server's silence and the stall limit.
        QVERIFY2(depuisArret < 5000, qPrintable(QString::number(depuisArret)));
        QVERIFY(!ArretEchange::boiteVisible());
        QCOMPARE(nomsContacts(), QStringList{QStringLiteral("Local")});
        QStringList ouvertes;
        for (const RepondeurModal::Boite& boite : m_repondeur->boites())
            ouvertes << boite.classe + QLatin1Char(' ') + boite.texte;
        // Any box that did open is named in the failure message.
        QVERIFY2(ouvertes.isEmpty(), qPrintable(ouvertes.join(QLatin1Char('|'))));
        // A cut transfer leaves no copy behind.
        QVERIFY(!QFileInfo::exists(copie(QStringLiteral("2-contacts.csv"))));
    }

    // A server that trickles bytes never stalls: five stall limits in all end it.
    void serveurGoutteAGoutte()
    {
        ecrireEntree(QStringLiteral("1"), url(QStringLiteral("contacts.csv")));
        // The server sends bytes slowly enough that no single stall limit is reached.
        m_route->definirPanne(QStringLiteral("/contacts/contacts.csv"), RouteDossierWeb::GOUTTE_A_GOUTTE);
        QElapsedTimer duree;
        duree.start();
        m_dialogue->chargerFichiers();
        const qint64 ecoule = duree.elapsed();
        // Five 2 s stall limits give a 10 s total bound. The window from 9 s to 20 s leaves room
        // for timing slack on either side.
        QVERIFY2(ecoule >= 9000 && ecoule < 20000, qPrintable(QString::number(ecoule)));
        QCOMPARE(contacts()->rowCount(), 0);
        QCOMPARE(m_repondeur->boites().size(), 1);
        // The details name the 10 s total bound.
        QVERIFY(m_repondeur->boites().first().details.contains(QStringLiteral("plus de 10 s en tout")));
        QVERIFY(!QFileInfo::exists(copie(QStringLiteral("1-contacts.csv"))));
    }

    // A bare name is a path in the current folder, never a host.
    void nomRelatifResteLocal()
    {
        // The published CSV is placed in the current folder under a bare name, which must be read
        // as a path.
        ecrireFichier(QDir::currentPath() + QStringLiteral("/contacts.csv"), RouteContactsWeb::contenu(QStringLiteral("contacts.csv")));
        ecrireEntree(QStringLiteral("1"), QStringLiteral("contacts.csv"));
        // A bare name with no file behind it fails as a local open, not as a download.
        ecrireEntree(QStringLiteral("2"), QStringLiteral("absent.csv"));
        m_dialogue->chargerFichiers();
        QCOMPARE(nomsContacts(), NOMS_CSV);
        // No request reached the server, so a bare name was never treated as a host.
        QVERIFY(m_serveur->journal().isEmpty());
        QCOMPARE(m_repondeur->boites().size(), 1);
        // Only the missing local file produces a box.
        QCOMPARE(m_repondeur->boites().first().texte, QStringLiteral("L'ouverture du fichier absent.csv a échoué."));
        QFile::remove(QDir::currentPath() + QStringLiteral("/contacts.csv"));
    }
};

// Runs the class through QTest and returns its failure count, which main adds to the other
// classes' counts.
int testerFichiersContacts(int argc, char** argv)
{
    TestFichiersContacts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FichiersContacts.moc"
