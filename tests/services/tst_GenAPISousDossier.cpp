// A notarial folder's documents and parties, and a document's content, against
// the loopback test service.
#include "CaptureException.h"
#include "FixtureGenAPI.h"
#include "LecteurPdfTest.h"

#include "model/Destinataire.h"
#include "model/Fichier.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_SousDossier.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
// Path of SD004's document list on the loopback service; the route matches failures against this
// exact string, so it must be the path the folder requests.
const QString DOCUMENTS_SD004 = QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/");

// Flattens a party into thirteen strings in the column order of parties_data, numbers as decimal
// text, so one QCOMPARE shows every field that differs.
QStringList champs(const Destinataire& d)
{
    return QStringList{QString::number(d.getType()), QString::number(d.getCivilite()), d.getNom(), d.getPrenom(),
                       d.getEntreprise(), d.getFonction(), d.getAdresseL1(), d.getAdresseL2(), d.getCp(),
                       d.getCommune(), d.getTelPrincipal(), d.getTelSecondaire(), d.getFax()};
}
} // namespace

// Each slot runs against its own fixture: route failures, request counts, traces and settings are
// rebuilt for every test and never leak into the next.
class TestGenAPISousDossier : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureGenAPI> m_f;

private Q_SLOTS:
    void init()
    {
        // A new fixture per test, so a failure set with definirPanne or a request count from one
        // slot cannot affect another.
        m_f = std::make_unique<FixtureGenAPI>();
        // A fixture that could not start its loopback service stops the test here rather than
        // letting every request fail later.
        QVERIFY(m_f->estValide());
    }

    // Releases the fixture and its service before the next init builds a fresh one.
    void cleanup() { m_f.reset(); }

    void nomsDeFichiers_data()
    {
        QTest::addColumn<QString>("titre");
        QTest::addColumn<QString>("nom");
        QTest::newRow("date") << QStringLiteral("Acte de vente 12.05.2023") << QStringLiteral("Acte de vente 12.pdf");
        QTest::newRow("barre oblique") << QStringLiteral("Projet/acte.docx") << QStringLiteral("Projetacte.pdf");
        QTest::newRow("version") << QStringLiteral("Acte n°3.v2") << QStringLiteral("Acte n°3.pdf");
        QTest::newRow("caracteres interdits") << QStringLiteral("a*b?c\"d<e>f|g\\h:i") << QStringLiteral("abcdefghi.pdf");
        QTest::newRow("sans point") << QStringLiteral("Compromis") << QStringLiteral("Compromis.pdf");
    }

    void nomsDeFichiers()
    {
        QFETCH(QString, titre);
        QFETCH(QString, nom);
        // The identifier plays no part in the expected name; only the title is checked.
        QCOMPARE(GenAPI_Document(QStringLiteral("id"), titre).getIntitule(), nom);
    }

    // A load lists the documents in the service's order; joining id and name with '=' checks that
    // each id stays paired with its own name.
    void documents()
    {
        GenAPI_SousDossier dossier(QStringLiteral("SD004"), QStringLiteral("Dossier 004"), QStringLiteral("2024-03-04T09:30:00"));
        QVERIFY(dossier.charger());
        QStringList noms;
        for (const GenAPI_Document* document : dossier.getDocuments())
            noms << document->getId() + QLatin1Char('=') + document->getIntitule();
        QCOMPARE(noms, (QStringList{QStringLiteral("SD004-D1=Acte de vente 12.pdf"), QStringLiteral("SD004-D2=Projetacte.pdf"),
                                    QStringLiteral("SD004-D3=Acte n°3.pdf")}));
        // The last request asks for a page of 50, the limit the SD010 test relies on.
        QCOMPARE(m_f->serveur().journal().last().requete, QByteArray("length=50"));
        // The trace line carries the count of documents loaded.
        QVERIFY(m_f->dossier().lireTraces().contains("3 documents chargés."));
    }

    // SD010 holds more documents than one page; only the first 50 are kept, the last being "Pièce
    // 50.pdf".
    void soixanteDocumentsEnDonnentCinquante()
    {
        GenAPI_SousDossier dossier(QStringLiteral("SD010"), QStringLiteral("Lotissement"), QString());
        QVERIFY(dossier.charger());
        QCOMPARE(dossier.getDocuments().size(), 50);
        QCOMPARE(dossier.getDocuments().last()->getIntitule(), QStringLiteral("Pièce 50.pdf"));
        // An empty creation string leaves the date invalid rather than defaulting it.
        QVERIFY(!dossier.getDateCreation().isValid());
    }

    // An empty list is a successful load, not a failure, and the trace still reports it with a
    // count of 0.
    void dossierSansDocument()
    {
        GenAPI_SousDossier dossier(QStringLiteral("SD011"), QStringLiteral("Vide"), QString());
        QVERIFY(dossier.charger());
        QCOMPARE(dossier.getDocuments().size(), 0);
        QVERIFY(m_f->dossier().lireTraces().contains("0 documents chargés."));
    }

    // Mended: a failed documents request is told and traced, and can be made again.
    void documentsEnEchec()
    {
        // A server error page on the documents path only.
        m_f->route().definirPanne(DOCUMENTS_SD004, RouteGenAPI::PAGE_500);
        GenAPI_SousDossier dossier(QStringLiteral("SD004"), QStringLiteral("Dossier 004"), QString());
        // A server error makes charger return false instead of throwing, unlike the unequal-lists
        // answer below.
        QCOMPARE(dossier.charger(), false);
        QCOMPARE(dossier.getDocuments().size(), 0);
        QVERIFY(m_f->dossier().lireTraces().contains("documents du sous dossier SD004 non chargés"));
        m_f->route().retirerPannes();
        // Once the failure is removed the same object loads again, and the exact count of 3 shows
        // nothing was doubled.
        QVERIFY(dossier.charger());
        QCOMPARE(dossier.getDocuments().size(), 3);
    }

    // An answer whose id and title lists differ in length is a data error rather than a network
    // one.
    void documentsListesInegales()
    {
        m_f->route().definirPanne(DOCUMENTS_SD004, RouteGenAPI::LISTES_INEGALES);
        GenAPI_SousDossier dossier(QStringLiteral("SD004"), QStringLiteral("Dossier 004"), QString());
        // charger throws here; capturerException turns the throw into a value the test can
        // inspect.
        const auto erreur = capturerException([&] { dossier.charger(); });
        QVERIFY(erreur);
        // Code 101, with the failed check as the second parameter.
        QCOMPARE(erreur->getCode(), 101);
        QCOMPARE(erreur->getParametres()->value(1), QStringLiteral("ids.size() != intitules.size()"));
        // Nothing from the inconsistent answer is kept.
        QCOMPARE(dossier.getDocuments().size(), 0);
    }

    // Mended: identifiers from answers are percent-encoded path segments.
    void identifiantsEncodes()
    {
        // An identifier holding a space and a slash, which must not split the request path.
        GenAPI_SousDossier dossier(QStringLiteral("SD 012/b"), QStringLiteral("Bail commercial Leroy"), QString());
        QVERIFY(dossier.charger());
        QCOMPARE(dossier.getDocuments().size(), 3);
        // The space becomes %20 and the slash %2F, so the id stays one path segment; exactly one
        // request is made.
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD%20012%2Fb/documents/")), 1);
        const QList<Destinataire*> contacts = dossier.getContacts();
        QCOMPARE(contacts.size(), 2);
        QCOMPARE(contacts.first()->getNom(), QStringLiteral("Leroy"));
        // The party's id taken from the folder's answer is encoded the same way in the client
        // path.
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/clients/ClientsPhysiques/CP%207%2Fa")), 1);
        Fichier* contenu = dossier.getDocuments().first()->getContenu();
        QVERIFY(contenu);
        // contenuDocument gives the bytes the loopback service serves for that document id.
        QCOMPARE(contenu->lireContenu(), JeuDonneesGenAPI::contenuDocument(QStringLiteral("SD 012/b-D1")));
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/documents/SD%20012%2Fb-D1/data")), 1);
    }

    // Each row gives the party type as the service names it, its id, and the thirteen fields
    // expected from creerContact.
    void parties_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("attendu");
        // Type, civility, name, first name, company, function, address line 1 and 2,
        // postal code, town, main and second telephone, fax.
        QTest::newRow("physique: Domicile puis Portable")
            << QStringLiteral("ClientPhysique") << QStringLiteral("CP-DOMPORT")
            << QStringList{"2", "2", "Petit", "Claire", "", "Architecte", "12 bis rue des Lilas", "", "75011", "Paris",
                           "0612345678", "0140000001", ""};
        // A moral client gives type 1 and civility 0, its company in its own field, and a
        // nine-digit number expected in the function field.
        QTest::newRow("moral: Professionnel seul")
            << QStringLiteral("ClientMoral") << QStringLiteral("CM-PRO")
            << QStringList{"1", "0", "Durand", "", "SCI Les Tilleuls", "123456789", "3 ter boulevard Voltaire", "",
                           "75011", "Paris", "0145000000", "", ""};
        // The party has two fax numbers, yet only one fax field is expected.
        QTest::newRow("deux fax")
            << QStringLiteral("ClientPhysique") << QStringLiteral("CP-2FAX")
            << QStringList{"2", "1", "Roux", "Marc", "", "Médecin", "12 bis rue des Lilas", "", "75011", "Paris",
                           "0600000001", "", "0140000010"};
        // With no extension, the expected first address line keeps two spaces between the number
        // and the street.
        QTest::newRow("adresse sans extension")
            << QStringLiteral("ClientPhysique") << QStringLiteral("CP-SANSEXT")
            << QStringList{"2", "3", "Blanc", "Lucie", "", "Étudiante", "8  avenue Foch", "", "69006", "Lyon",
                           "0478000000", "", ""};
        // The only row expecting a second address line.
        QTest::newRow("physique: Portable et Domicile")
            << QStringLiteral("ClientPhysique") << QStringLiteral("CP-MARTIN")
            << QStringList{"2", "1", "Martin", "Paul", "", "Ingénieur", "12 bis rue des Lilas", "Bâtiment B", "75011",
                           "Paris", "0611223344", "0144556677", ""};
        // A partner gives type 2 and civility 0, with the firm's name in the name field and the
        // company field empty.
        QTest::newRow("partenaire: Professionnel seul")
            << QStringLiteral("Partenaire") << QStringLiteral("PA-NOTAIRE")
            << QStringList{"2", "0", "Étude Durand", "", "", "Notaire", "12 bis rue des Lilas", "", "75011", "Paris",
                           "0150000000", "", ""};
    }

    // creerContact builds one party from a type and an id without loading the folder; the caller
    // owns the result, hence the unique_ptr.
    void parties()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QStringList, attendu);
        GenAPI_SousDossier dossier(QStringLiteral("SD020"), QStringLiteral("Parties"), QString());
        const std::unique_ptr<Destinataire> contact(dossier.creerContact(type, id));
        QVERIFY(contact);
        // Comparing the flattened fields shows every mismatch at once rather than stopping at the
        // first.
        QCOMPARE(champs(*contact), attendu);
    }

    void partieIntrouvable()
    {
        GenAPI_SousDossier dossier(QStringLiteral("SD020"), QStringLiteral("Parties"), QString());
        // CP-MARTIN exists as a physical client; asked for as ClientMoral it gives nullptr rather
        // than an exception.
        QCOMPARE(dossier.creerContact(QStringLiteral("ClientMoral"), QStringLiteral("CP-MARTIN")), nullptr);
    }

    void typeInconnu()
    {
        GenAPI_SousDossier dossier(QStringLiteral("SD021"), QStringLiteral("Type inconnu"), QString());
        // Types are matched case-sensitively: lower-case "clientphysique" is unknown and throws.
        auto erreur = capturerException([&] { dossier.creerContact(QStringLiteral("clientphysique"), QStringLiteral("X")); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 101);
        // The parameters name the function and the reason, in that order.
        QCOMPARE(*erreur->getParametres(),
                 (QStringList{QStringLiteral("GenAPI_SousDossier::creerContact()"), QStringLiteral("typeComparant inconnu")}));

        // Mended: nothing is kept from the failed load, so the next call asks again.
        erreur = capturerException([&] { dossier.getContacts(); });
        // getContacts fails with the same code when the folder's parties hit the unknown type.
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 101);
        erreur = capturerException([&] { dossier.getContacts(); });
        QVERIFY(erreur);
        // Two failed calls made two requests, so no partial list was cached between them.
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD021/comparants")), 2);
    }

    // The first call loads five parties in the service's order; a second call must reuse them.
    void contactsUneSeuleFois()
    {
        GenAPI_SousDossier dossier(QStringLiteral("SD020"), QStringLiteral("Parties"), QString());
        const QList<Destinataire*> contacts = dossier.getContacts();
        QStringList noms;
        for (const Destinataire* contact : contacts)
            noms << contact->getNom();
        QCOMPARE(noms, (QStringList{QStringLiteral("Petit"), QStringLiteral("Durand"), QStringLiteral("Roux"),
                                    QStringLiteral("Blanc"), QStringLiteral("Étude Durand")}));
        // The trace reports how many parties were loaded.
        QVERIFY(m_f->dossier().lireTraces().contains("5 contacts chargés."));
        // requetesApi counts every request to the service; an unchanged count after the second
        // call means it was served from the kept list.
        const int requetes = m_f->requetesApi();
        // The lists hold pointers, so equality means the very same objects are returned.
        QCOMPARE(dossier.getContacts(), contacts);
        QCOMPARE(m_f->requetesApi(), requetes);
    }

    // A 404 on the parties list gives an empty list instead of an exception.
    void comparantsEnEchec()
    {
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/SD022/comparants"), RouteGenAPI::JSON_404);
        GenAPI_SousDossier dossier(QStringLiteral("SD022"), QStringLiteral("Dossier 022"), QString());
        QCOMPARE(dossier.getContacts().size(), 0);
        m_f->route().retirerPannes();
        // The empty result was not kept: after the failure is removed the same object loads both
        // parties.
        QCOMPARE(dossier.getContacts().size(), 2);
    }

    // Unequal id and type lists in the parties answer throw, naming the failed check.
    void comparantsListesInegales()
    {
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/SD022/comparants"), RouteGenAPI::LISTES_INEGALES);
        GenAPI_SousDossier dossier(QStringLiteral("SD022"), QStringLiteral("Dossier 022"), QString());
        const auto erreur = capturerException([&] { dossier.getContacts(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getParametres()->value(1), QStringLiteral("ids.size() != types.size()"));
    }

    // Mended: after a failed partners request the parties are asked again.
    void partenairesRedemandes()
    {
        // The partners path of SD022, requested as part of getContacts.
        const QString partenaires = QStringLiteral("/actes/api/v1/sousdossiers/SD022/partenaires");
        m_f->route().definirPanne(partenaires, RouteGenAPI::PAGE_500);
        GenAPI_SousDossier dossier(QStringLiteral("SD022"), QStringLiteral("Dossier 022"), QString());
        const auto erreur = capturerException([&] { dossier.getContacts(); });
        QVERIFY(erreur);
        // A server error on partners throws 1200, unlike the empty list given for a 404 on the
        // parties list.
        QCOMPARE(erreur->getCode(), 1200);
        m_f->route().retirerPannes();
        QCOMPARE(dossier.getContacts().size(), 2);
        // Both paths were requested twice: the retry asks for the parties list again, not only the
        // partners.
        QCOMPARE(m_f->requetes(partenaires), 2);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD022/comparants")), 2);
    }

    // Mended: a party whose detail failed is left out this time and asked for
    // next time; what was handed out before stays valid.
    void detailEnEchec()
    {
        // Only one party's detail request fails; the rest of the load goes through.
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/clients/ClientsPhysiques/CP-MARTIN"), RouteGenAPI::JSON_404);
        GenAPI_SousDossier dossier(QStringLiteral("SD022"), QStringLiteral("Dossier 022"), QString());
        const QList<Destinataire*> premiers = dossier.getContacts();
        // Only the partner survives the first call.
        QCOMPARE(premiers.size(), 1);
        m_f->route().retirerPannes();
        const QList<Destinataire*> seconds = dossier.getContacts();
        QCOMPARE(seconds.size(), 2);
        // The object handed out by the first call is still readable after the reload.
        QCOMPARE(premiers.first()->getNom(), QStringLiteral("Étude Durand"));
        // A third call returns the same pointers as the second, so no further reload took place.
        QCOMPARE(dossier.getContacts(), seconds);
    }

    void contenu()
    {
        // Records every progress event emitted while it exists.
        JournalProgression progression;
        GenAPI_Document document(QStringLiteral("SD004-D1"), QStringLiteral("Acte de vente 12.05.2023"));
        // The first getContenu downloads the document's bytes.
        Fichier* fichier = document.getContenu();
        QVERIFY(fichier);
        QCOMPARE(fichier->getNom(), QStringLiteral("Acte de vente 12.pdf"));
        const QByteArray octets = fichier->lireContenu();
        QCOMPARE(octets, JeuDonneesGenAPI::contenuDocument(QStringLiteral("SD004-D1")));
        // A second call returns the same Fichier, and the single request counted below confirms
        // nothing was fetched again.
        QCOMPARE(document.getContenu(), fichier);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/documents/SD004-D1/data")), 1);
        // The window opens with the derived file name, not the raw title.
        QCOMPARE(progression.evenements.first(), QStringLiteral("afficher|En chargement|Acte de vente 12.pdf|0|0"));
        // The progress window is closed once the download ends.
        QCOMPARE(progression.evenements.last(), QStringLiteral("fermer"));

        // A real PDF, as a reader sees it.
        QTemporaryDir dossier;
        QFile pdf(dossier.filePath(QStringLiteral("a.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(octets);
        pdf.close();
        LecteurPdfTest lecteur(pdf.fileName());
        QVERIFY(lecteur.estValide());
        QCOMPARE(lecteur.nombrePages(), 1);
        // The document's id is expected as the second word of its page.
        QCOMPARE(lecteur.mots().value(1).texte, QStringLiteral("SD004-D1"));
    }

    // Mended: an error page is never a document's content.
    void contenuEnEchec_data()
    {
        // The failure kind is kept as an int in the data table and cast back to RouteGenAPI::Panne
        // when set on the route.
        QTest::addColumn<int>("panne");
        QTest::addColumn<QString>("ligne");
        // Only the prefix of the second parameter is checked: an HTTP status for answers the
        // server did send.
        QTest::newRow("404 JSON") << int(RouteGenAPI::JSON_404) << QStringLiteral("Statut HTTP = 404");
        QTest::newRow("500 HTML") << int(RouteGenAPI::PAGE_500) << QStringLiteral("Statut HTTP = 500");
        // libcurl's 52 is an empty reply from the server, and 28 an operation timeout.
        QTest::newRow("connexion coupee") << int(RouteGenAPI::CONNEXION_COUPEE) << QStringLiteral("Retour curl = 52");
        QTest::newRow("blocage") << int(RouteGenAPI::BLOCAGE) << QStringLiteral("Retour curl = 28");
    }

    void contenuEnEchec()
    {
        QFETCH(int, panne);
        QFETCH(QString, ligne);
        // A stall ends after a second without bytes.
        m_f->parametre(QStringLiteral("Reseau/Timeout"), QStringLiteral("1"));
        const QString chemin = QStringLiteral("/actes/api/v1/documents/SD004-D2/data");
        m_f->route().definirPanne(chemin, RouteGenAPI::Panne(panne));
        JournalProgression progression;
        GenAPI_Document document(QStringLiteral("SD004-D2"), QStringLiteral("Projet/acte.docx"));
        const auto erreur = capturerException([&] { document.getContenu(); });
        QVERIFY(erreur);
        // Every kind of failure throws 1200, whether it came from an HTTP status or from the
        // transport.
        QCOMPARE(erreur->getCode(), 1200);
        QCOMPARE(erreur->getParametres()->value(0), QStringLiteral("GenAPI_Document::chargerContenu"));
        // startsWith allows the message to carry more detail; on failure all the parameters are
        // printed joined by '|'.
        QVERIFY2(erreur->getParametres()->value(1).startsWith(ligne), qPrintable(erreur->getParametres()->join(u'|')));
        // No progress window is left open after the failure.
        QCOMPARE(progression.ouvertes, 0);

        m_f->route().retirerPannes();
        Fichier* fichier = document.getContenu();
        QVERIFY(fichier);
        QCOMPARE(fichier->lireContenu(), JeuDonneesGenAPI::contenuDocument(QStringLiteral("SD004-D2")));
        // Two requests, the failed one and the retry, so the failure was not cached as content.
        QCOMPARE(m_f->requetes(chemin), 2);
    }
};

// Runs every slot of the class through QTest::qExec with the given arguments and returns its
// result, which is non-zero when any test fails.
int testerGenAPISousDossier(int argc, char* argv[])
{
    TestGenAPISousDossier test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GenAPISousDossier.moc"
