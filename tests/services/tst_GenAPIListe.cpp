// The folder list of a GenAPI object: pages, search and the selection of
// documents, against the loopback test service.
#include "CaptureException.h"
#include "FixtureGenAPI.h"

#include "model/Destinataire.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_SousDossier.h"

#include <QTest>

#include <memory>

namespace
{
// Keeps the folders' order, so a comparison checks the order as well as the content.
QStringList idsDe(const QList<GenAPI_SousDossier*>& sousDossiers)
{
    QStringList ids;
    for (const GenAPI_SousDossier* sousDossier : sousDossiers)
        ids << sousDossier->getId();
    return ids;
}

// Skips every journal entry whose path lacks RouteGenAPI::PREFIXE_API and rebuilds "path?query"
// from the rest, so the comparisons see only API calls; the query bytes are read as Latin-1.
QStringList requetesDe(const QList<EntreeJournalWeb>& journal)
{
    QStringList lignes;
    for (const EntreeJournalWeb& entree : journal) {
        if (entree.chemin.startsWith(RouteGenAPI::PREFIXE_API))
            lignes << entree.chemin + QLatin1Char('?') + QString::fromLatin1(entree.requete);
    }
    return lignes;
}

// Linear scan of the folders loaded so far; returns nullptr when the id is absent, which
// preparerSelection turns into a false result.
GenAPI_SousDossier* dossierNomme(const GenAPI& liste, const QString& id)
{
    for (GenAPI_SousDossier* sousDossier : liste.getSousDossiers()) {
        if (sousDossier->getId() == id)
            return sousDossier;
    }
    return nullptr;
}
} // namespace

// Every test slot gets a new fixture from init() and loses it in cleanup(), so the server journal
// and any failures set through route() do not carry over to the next test.
class TestGenAPIListe : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureGenAPI> m_f;

    // The first page, with the documents of SD004 and SD005 loaded.
    struct Selection
    {
        // a and b are taken from this object's folder list, so they are used only while the
        // Selection lives.
        GenAPI liste;
        GenAPI_SousDossier* a = nullptr;
        GenAPI_SousDossier* b = nullptr;
    };

    // Loads the first page, then looks up SD004 and SD005, which are both among its 50 folders.
    // The && chain stops at the first false, so charger() is never called on a null pointer. It
    // also requires SD004 to hold three documents, because the tests below index its documents at
    // 0, 1 and 2.
    static bool preparerSelection(Selection& selection)
    {
        selection.liste.chargerSousDossiers();
        selection.a = dossierNomme(selection.liste, QStringLiteral("SD004"));
        selection.b = dossierNomme(selection.liste, QStringLiteral("SD005"));
        return selection.a && selection.b && selection.a->charger() && selection.b->charger()
               && selection.a->getDocuments().size() == 3;
    }

private Q_SLOTS:
    // QVERIFY stops the test here if the fixture could not be set up.
    void init()
    {
        m_f = std::make_unique<FixtureGenAPI>();
        QVERIFY(m_f->estValide());
    }

    void cleanup() { m_f.reset(); }

    // A new GenAPI counts as fully loaded before its first call. Each call then asks for one page
    // of 50 out of 120 folders: 50 (more to come), 100 (more to come), then only 20, which reaches
    // 120 and ends the list.
    void pages()
    {
        GenAPI liste;
        QCOMPARE(liste.estToutCharge(), true);
        QList<bool> toutCharge;
        QList<qsizetype> tailles;
        for (int i = 0; i < 3; ++i) {
            liste.chargerSousDossiers();
            toutCharge << liste.estToutCharge();
            tailles << liste.getSousDossiers().size();
        }
        QCOMPARE(toutCharge, (QList<bool>{false, false, true}));
        QCOMPARE(tailles, (QList<qsizetype>{50, 100, 120}));
        // The start offset grows by the page length, 50, on each call: 0, 50, 100.
        QCOMPARE(requetesDe(m_f->serveur().journal()),
                 (QStringList{QStringLiteral("/actes/api/v1/sousdossiers/?length=50&start=0"),
                              QStringLiteral("/actes/api/v1/sousdossiers/?length=50&start=50"),
                              QStringLiteral("/actes/api/v1/sousdossiers/?length=50&start=100")}));
        const GenAPI_SousDossier* premier = liste.getSousDossiers().first();
        QCOMPARE(premier->getId(), QStringLiteral("SD001"));
        QCOMPARE(premier->getIntitule(), QStringLiteral("Succession Hélène Dupré"));
        QCOMPARE(premier->getDateCreation(), QDateTime(QDate(2024, 3, 1), QTime(9, 30)));
        QCOMPARE(liste.getSousDossiers().last()->getId(), QStringLiteral("SD120"));
        // The fixture's trace file records the total once all pages are in.
        QVERIFY(m_f->dossier().lireTraces().contains("120 sous dossiers chargés."));
    }

    // With the SANS_TOTAL failure on the listing route, one call still yields the 50 folders, and
    // the list then reports itself fully loaded, so it would ask for no further page.
    void pageSansTotal()
    {
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::SANS_TOTAL);
        GenAPI liste;
        liste.chargerSousDossiers();
        QCOMPARE(liste.getSousDossiers().size(), 50);
        QCOMPARE(liste.estToutCharge(), true);
    }

    // Mended: a failed page raises its error (no longer an empty list), adds
    // nothing and may be asked again.
    void pageEnEchec_data()
    {
        // The failure is stored as an int and cast back to RouteGenAPI::Panne at use, so the
        // column needs no metatype of its own.
        QTest::addColumn<int>("panne");
        QTest::addColumn<QString>("ligne");
        QTest::newRow("404 JSON") << int(RouteGenAPI::JSON_404) << QStringLiteral("Statut HTTP = 404");
        QTest::newRow("500 HTML") << int(RouteGenAPI::PAGE_500) << QStringLiteral("Statut HTTP = 500");
        QTest::newRow("connexion coupee") << int(RouteGenAPI::CONNEXION_COUPEE) << QStringLiteral("Retour curl = 52");
    }

    // The first page loads before the failure is set, so the call that fails is the one for the
    // second page. It must leave the 50 folders untouched and not mark the list complete. Once the
    // failures are removed, the next call brings the total to 100, so the failed offset was not
    // skipped.
    void pageEnEchec()
    {
        QFETCH(int, panne);
        QFETCH(QString, ligne);
        GenAPI liste;
        liste.chargerSousDossiers();
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::Panne(panne));
        const auto erreur = capturerException([&] { liste.chargerSousDossiers(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 1200);
        // On a mismatch, the message shows every parameter of the error.
        QVERIFY2(erreur->getParametres()->join(u'\n').contains(ligne), qPrintable(erreur->getParametres()->join(u'\n')));
        QCOMPARE(liste.getSousDossiers().size(), 50);
        QCOMPARE(liste.estToutCharge(), false);

        m_f->route().retirerPannes();
        liste.chargerSousDossiers();
        QCOMPARE(liste.getSousDossiers().size(), 100);
    }

    // The failure is set before the very first page. Error 101 names the check that failed, and no
    // folder is kept.
    void listesInegales()
    {
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::LISTES_INEGALES);
        GenAPI liste;
        const auto erreur = capturerException([&] { liste.chargerSousDossiers(); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 101);
        QCOMPARE(*erreur->getParametres(), (QStringList{QStringLiteral("GenAPI::charger()"),
                                                        QStringLiteral("ids.size() != intitules.size() != dates.size()")}));
        QCOMPARE(liste.getSousDossiers().size(), 0);
    }

    // JournalProgression records every progress event as "kind|fields". With SANS_TOTAL a single
    // page is read: the first event opens with a maximum of 50, the value reaches 49 while
    // reading, and the last two events are the value 50 and then the close. A count of zero open
    // means every opened progress was closed.
    void progressionDesPages()
    {
        JournalProgression progression;
        GenAPI liste;
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::SANS_TOTAL);
        liste.chargerSousDossiers();
        QCOMPARE(progression.evenements.first(), QStringLiteral("afficher|En chargement||0|50"));
        QVERIFY(progression.evenements.contains(QStringLiteral("libelle|Succession Hélène Dupré")));
        QVERIFY(progression.evenements.contains(QStringLiteral("valeur|49")));
        QCOMPARE(progression.evenements.mid(progression.evenements.size() - 2),
                 (QStringList{QStringLiteral("valeur|50"), QStringLiteral("fermer")}));
        QCOMPARE(progression.ouvertes, 0);
    }

    // A search sends its requests in a fixed order: the folder search, then the client search
    // followed by each found client's folders, then the partner search followed by each partner's
    // folders. The progress opens with a maximum of 0 and the search text, and names each stage as
    // it runs.
    void recherche()
    {
        JournalProgression progression;
        GenAPI liste;
        liste.rechercher(QStringLiteral("Hélène Dupré"));
        // Direct matches, then through the client, then through the partner; each once.
        QCOMPARE(idsDe(liste.getSousDossiers()),
                 (QStringList{QStringLiteral("SD001"), QStringLiteral("SD002"), QStringLiteral("SD003")}));
        QCOMPARE(liste.estToutCharge(), true);
        QCOMPARE(requetesDe(m_f->serveur().journal()),
                 (QStringList{QStringLiteral("/actes/api/v1/sousdossiers/search/?search=Helene%20Dupre&length=50&start=0"),
                              QStringLiteral("/actes/api/v1/clients/search/?search=Helene%20Dupre&length=50&start=0"),
                              QStringLiteral("/actes/api/v1/clients/CL-DUPRE/sousdossiers/?length=50&start=0"),
                              QStringLiteral("/actes/api/v1/partenaires/search/?search=Helene%20Dupre&length=50&start=0"),
                              QStringLiteral("/actes/api/v1/partenaires/PA-DUPRE/sousdossiers/?length=50&start=0")}));
        QCOMPARE(progression.evenements.first(), QStringLiteral("afficher|En chargement|Hélène Dupré|0|0"));
        QVERIFY(progression.evenements.contains(QStringLiteral("libelle|clients")));
        QVERIFY(progression.evenements.contains(QStringLiteral("libelle|partenaires")));
        QCOMPARE(progression.ouvertes, 0);
    }

    // A search with no match leaves the list empty yet complete, so no further page is offered.
    void rechercheSansResultat()
    {
        GenAPI liste;
        liste.rechercher(QStringLiteral("zzz"));
        QCOMPARE(liste.getSousDossiers().size(), 0);
        QCOMPARE(liste.estToutCharge(), true);
    }

    // Mended: a failed search raises its error; nothing is added, not even what
    // the earlier requests found.
    void rechercheEnEchec_data()
    {
        // Each row makes a different step of the search fail, from the first request to the last
        // one.
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<int>("panne");
        QTest::newRow("dossiers") << QStringLiteral("/actes/api/v1/sousdossiers/search/") << int(RouteGenAPI::PAGE_500);
        QTest::newRow("dossiers du client") << QStringLiteral("/actes/api/v1/clients/CL-DUPRE/sousdossiers/")
                                            << int(RouteGenAPI::JSON_404);
        QTest::newRow("partenaires") << QStringLiteral("/actes/api/v1/partenaires/search/") << int(RouteGenAPI::PAGE_500);
        QTest::newRow("partenaires, connexion coupee") << QStringLiteral("/actes/api/v1/partenaires/search/")
                                                       << int(RouteGenAPI::CONNEXION_COUPEE);
    }

    // Whichever step fails, error 1200 comes out, the list stays empty, and the progress is closed
    // even though an exception left the search.
    void rechercheEnEchec()
    {
        QFETCH(QString, chemin);
        QFETCH(int, panne);
        JournalProgression progression;
        m_f->route().definirPanne(chemin, RouteGenAPI::Panne(panne));
        GenAPI liste;
        const auto erreur = capturerException([&] { liste.rechercher(QStringLiteral("Hélène Dupré")); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 1200);
        QCOMPARE(liste.getSousDossiers().size(), 0);
        QCOMPARE(progression.ouvertes, 0);
    }

    // Unequal lists at the client-folder step give error 101, and no folder from the earlier steps
    // is kept.
    void rechercheListesInegales()
    {
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/clients/CL-DUPRE/sousdossiers/"), RouteGenAPI::LISTES_INEGALES);
        GenAPI liste;
        const auto erreur = capturerException([&] { liste.rechercher(QStringLiteral("Hélène Dupré")); });
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 101);
        QCOMPARE(liste.getSousDossiers().size(), 0);
    }

    // pendantValeur runs inside the first load, when a progress value is set. The guard makes its
    // body run only once. At that moment one API request has gone out, and the nested rechercher
    // and chargerSousDossiers send nothing: the count stays at 1 and the list holds the single
    // page. The static in-progress flag is cleared afterwards.
    void chargementIgnorePendantUnAutre()
    {
        JournalProgression progression;
        GenAPI liste;
        // -1 means the callback has not run yet.
        int requetesPendant = -1;
        progression.pendantValeur = [&]() {
            if (requetesPendant >= 0)
                return;
            requetesPendant = m_f->requetesApi();
            liste.rechercher(QStringLiteral("Hélène Dupré"));
            liste.chargerSousDossiers();
        };
        liste.chargerSousDossiers();
        QCOMPARE(requetesPendant, 1);
        QCOMPARE(m_f->requetesApi(), 1);
        QCOMPARE(liste.getSousDossiers().size(), 50);
        QCOMPARE(GenAPI::estChargementEnCours(), false);
    }

    // Adding the same document twice keeps a single attachment, and it selects the folder it came
    // from.
    void pieceJointeUneFois()
    {
        Selection selection;
        QVERIFY(preparerSelection(selection));
        // Binding by reference; b is unused in some of the tests that use this binding.
        auto& [liste, a, b] = selection;
        GenAPI_Document* piece = a->getDocuments().at(0);
        liste.ajouterPieceJointe(piece);
        liste.ajouterPieceJointe(piece);
        QCOMPARE(liste.getPiecesJointes(), QList<GenAPI_Document*>{piece});
        QCOMPARE(liste.getSousDossiersSelectionnes(), QList<GenAPI_SousDossier*>{a});
    }

    // The attachment is removed by its title. Folder a stays selected because the main document
    // also comes from it.
    void dossierGardeParLePrincipal()
    {
        Selection selection;
        QVERIFY(preparerSelection(selection));
        auto& [liste, a, b] = selection;
        liste.setDocumentPrincipal(a->getDocuments().at(0));
        liste.ajouterPieceJointe(a->getDocuments().at(1));
        liste.retirerPieceJointe(a->getDocuments().at(1)->getIntitule());
        QCOMPARE(liste.getPiecesJointes().size(), 0);
        QCOMPARE(liste.getSousDossiersSelectionnes(), QList<GenAPI_SousDossier*>{a});
    }

    // Replacing the main document with one from b keeps a's attachment. The selection then lists a
    // before b.
    void principalDUnAutreDossier()
    {
        Selection selection;
        QVERIFY(preparerSelection(selection));
        auto& [liste, a, b] = selection;
        liste.setDocumentPrincipal(a->getDocuments().at(0));
        liste.ajouterPieceJointe(a->getDocuments().at(1));
        liste.setDocumentPrincipal(b->getDocuments().at(0));
        QCOMPARE(liste.getDocumentPrincipal(), b->getDocuments().at(0));
        QCOMPARE(liste.getPiecesJointes(), QList<GenAPI_Document*>{a->getDocuments().at(1)});
        QCOMPARE(liste.getSousDossiersSelectionnes(), (QList<GenAPI_SousDossier*>{a, b}));
        // Without the attachment, the old main document keeps nothing selected.
        liste.retirerPieceJointe(a->getDocuments().at(1)->getIntitule());
        QCOMPARE(liste.getSousDossiersSelectionnes(), QList<GenAPI_SousDossier*>{b});
    }

    // Two attachments are added: a's first document and b's second. Removal matches a file name
    // alone or one taken from the end of a Unix or Windows path. The match is case-sensitive, and
    // a name that matches nothing removes nothing. "restantes" is the number of attachments left.
    void retirerParChemin_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("restantes");
        QTest::newRow("chemin") << QStringLiteral("/tmp/pieces/Acte de vente 12.pdf") << 1;
        QTest::newRow("chemin Windows") << QStringLiteral("C:\\pieces\\Acte de vente 12.pdf") << 1;
        QTest::newRow("nom") << QStringLiteral("Acte de vente 12.pdf") << 1;
        QTest::newRow("autre casse") << QStringLiteral("acte de vente 12.pdf") << 2;
        QTest::newRow("aucune") << QStringLiteral("/tmp/Autre.pdf") << 2;
    }

    void retirerParChemin()
    {
        QFETCH(QString, texte);
        QFETCH(int, restantes);
        Selection selection;
        QVERIFY(preparerSelection(selection));
        auto& [liste, a, b] = selection;
        liste.ajouterPieceJointe(a->getDocuments().at(0));
        liste.ajouterPieceJointe(b->getDocuments().at(1));
        liste.retirerPieceJointe(texte);
        QCOMPARE(liste.getPiecesJointes().size(), restantes);
    }

    // A document found in no loaded folder can still be the main document; it selects no folder.
    void documentHorsDesDossiers()
    {
        GenAPI liste;
        GenAPI_Document seul(QStringLiteral("X-1"), QStringLiteral("Seul"));
        liste.setDocumentPrincipal(&seul);
        QCOMPARE(liste.getDocumentPrincipal(), &seul);
        QCOMPARE(liste.getSousDossiersSelectionnes().size(), 0);
    }

    // Contacts come from the main document's folder first, then from the attachment's folder, and
    // repeats are kept. Both folders hold the same two parties, so each name appears twice.
    void partiePartagee()
    {
        Selection selection;
        QVERIFY(preparerSelection(selection));
        auto& [liste, a, b] = selection;
        liste.setDocumentPrincipal(a->getDocuments().at(0));
        liste.ajouterPieceJointe(b->getDocuments().at(0));
        const QList<Destinataire*> contacts = liste.getContacts();
        QStringList noms;
        for (const Destinataire* contact : contacts)
            noms << contact->getNom();
        QCOMPARE(noms, (QStringList{QStringLiteral("Martin"), QStringLiteral("Étude Durand"), QStringLiteral("Martin"),
                                    QStringLiteral("Étude Durand")}));
    }

    // Documents replaced by a new load of their folder stay valid for the choices.
    void documentsRechargesGardes()
    {
        Selection selection;
        QVERIFY(preparerSelection(selection));
        auto& [liste, a, b] = selection;
        GenAPI_Document* principal = a->getDocuments().at(1);
        liste.setDocumentPrincipal(principal);
        // Reloading a replaces its document objects, so the chosen pointer is no longer in the
        // list; the stored main document must still read its own title.
        QVERIFY(a->charger());
        QVERIFY(!a->getDocuments().contains(principal));
        QCOMPARE(liste.getDocumentPrincipal()->getIntitule(), QStringLiteral("Projetacte.pdf"));
    }

    // Mended: folders dropped before a search live as long as the object, so the
    // choices made in them stay valid.
    void dossiersRetiresGardes()
    {
        Selection selection;
        QVERIFY(preparerSelection(selection));
        auto& [liste, a, b] = selection;
        GenAPI_Document* principal = a->getDocuments().at(2);
        liste.setDocumentPrincipal(principal);
        // Emptying the list here comes before the search and before the title and contact checks;
        // the document chosen in a must still answer afterwards.
        liste.viderSousDossiers();
        QCOMPARE(liste.getSousDossiers().size(), 0);
        liste.rechercher(QStringLiteral("Hélène Dupré"));
        // The search replaces the emptied list with its three matches, none of which is a's
        // object.
        QCOMPARE(liste.getSousDossiers().size(), 3);
        QCOMPARE(liste.getDocumentPrincipal()->getIntitule(), QStringLiteral("Acte n°3.pdf"));
        QCOMPARE(liste.getContacts().size(), 2);
    }
};

// Runs every slot of this class with the given arguments and returns QTest::qExec's result, which
// is non-zero when a test fails.
int testerGenAPIListe(int argc, char* argv[])
{
    TestGenAPIListe test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GenAPIListe.moc"
