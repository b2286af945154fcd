// The notarial document chooser, offscreen, against the test notarial service
// on loopback HTTPS (tools/serveur-web-test): the first page and the next one,
// previews by double click, searches, the selection it returns, and the errors
// it shows. The data folder and the main window live for the whole program;
// each case has its own GenAPI object and chooser.
#include "ArretEchange.h"
#include "FixtureGenAPI.h"
#include "SupportEcrans.h"

#include "DialogGenAPI.h"
#include "FenetreProgressionChargement.h"
#include "Trel.h"
#include "WidgetApercuDocument.h"

#include "exchange/Interruption.h"
#include "outils/ClesConfiguration.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_ModelTree.h"
#include "services/GenAPI_SousDossier.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QTextBrowser>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace
{
const QString DOUBLE_CLIC = QStringLiteral("Double-cliquez sur un document\npour voir son aperçu");
const QString NON_DISPONIBLE = QStringLiteral("Aperçu non disponible");
} // namespace

class tst_DialogGenAPI : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FixtureGenAPI> m_f;
    std::unique_ptr<JournalProgression> m_progression;
    std::unique_ptr<GenAPI> m_genAPI;
    std::unique_ptr<DialogGenAPI> m_dialogue;

    // The chooser as the wizard leaves it: the first page loaded and given.
    // Shown, unless a modal responder is to answer only the error boxes.
    void ouvrir(bool montrer = true)
    {
        m_genAPI = std::make_unique<GenAPI>();
        m_genAPI->chargerSousDossiers();
        m_dialogue = std::make_unique<DialogGenAPI>();
        m_dialogue->setGenAPI(m_genAPI.get());
        if (montrer) {
            m_dialogue->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_dialogue.get()));
        }
    }
    QString libelle() const { return m_dialogue->getUi().labelNbeResultats->text(); }
    GenAPI_ModelTree* modele() const { return m_dialogue->getModele(); }
    QTreeView* arbre() const { return m_dialogue->getUi().treeView; }
    Ui::WidgetApercuDocumentClass apercu() const { return m_dialogue->getUi().widgetApercuDocument->getUi(); }
    QString texteApercu() const
    {
        const Ui::WidgetApercuDocumentClass ui = apercu();
        return ui.textBrowser->isHidden() ? QString() : ui.textBrowser->toPlainText().trimmed();
    }
    // The row of a folder, by its identifier.
    QModelIndex dossier(const QString& id) const
    {
        for (int ligne = 0; ligne < modele()->rowCount(); ++ligne) {
            const QModelIndex index = modele()->index(ligne, 0);
            if (const GenAPI_SousDossier* sd = modele()->getSousDossier(index); sd && sd->getId() == id)
                return index;
        }
        return {};
    }
    // The first document row of a folder, its documents loaded by expanding it.
    QModelIndex premierDocument(const QString& id)
    {
        const QModelIndex parent = dossier(id);
        arbre()->expand(parent);
        return modele()->index(0, 0, parent);
    }
    void doubleCliquer(const QModelIndex& index)
    {
        arbre()->scrollTo(index);
        // Near the row's left end: the column is far wider than the view.
        const QRect zone = arbre()->visualRect(index);
        const QPoint point(zone.left() + 8, zone.center().y());
        // As a mouse sends it: a click, then the double click.
        QTest::mouseClick(arbre()->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(arbre()->viewport(), Qt::LeftButton, {}, point);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_f = std::make_unique<FixtureGenAPI>(std::make_unique<DossierEcrans>());
        QVERIFY(m_f->estValide());
        // Built first: the main window shows the errors and installs its own progress windows.
        QVERIFY(Trel::instance());
    }
    void cleanupTestCase() { m_f.reset(); }
    void init()
    {
        m_f->route().retirerPannes();
        m_progression = std::make_unique<JournalProgression>();
    }
    void cleanup()
    {
        // The chooser and its tree go before the folders they point into.
        m_dialogue.reset();
        m_genAPI.reset();
        m_progression.reset();
    }

    void formulaire()
    {
        DialogGenAPI dialogue;
        QCOMPARE(dialogue.objectName(), QStringLiteral("DialogGenAPIClass"));
        QCOMPARE(dialogue.size(), QSize(864, 603));
        QCOMPARE(dialogue.windowTitle(), QStringLiteral("Liste des sous dossiers iNot"));
        const Ui::DialogGenAPIClass ui = dialogue.getUi();
        QCOMPARE(ui.pushButtonRecherche->text(), QStringLiteral("Rechercher"));
        QCOMPARE(ui.pushButtonOk->text(), QStringLiteral("Ok"));
        QCOMPARE(ui.pushButtonCancel->text(), QStringLiteral("Annuler"));
        QVERIFY(ui.labelNbeResultats->text().isEmpty());
        QCOMPARE(ui.treeView->font().pointSize(), 10);
        QCOMPARE(ui.treeView->header()->minimumSectionSize(), 1500);
        QCOMPARE(ui.treeView->model(), dialogue.getModele());
    }

    void premierePageEtSuivante()
    {
        const int pages = m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/"));
        ouvrir();
        QCOMPARE(m_dialogue->windowTitle(), QStringLiteral("GenAPI - Choix du document depuis iNot Actes"));
        QCOMPARE(m_dialogue->windowModality(), Qt::ApplicationModal);
        QVERIFY(m_dialogue->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(m_dialogue->windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(texteApercu(), DOUBLE_CLIC);
        QCOMPARE(libelle(), QStringLiteral("50 résultats."));
        QCOMPARE(modele()->rowCount(), 51);

        // The user opens the load-next row.
        arbre()->expand(modele()->index(50, 0));
        QCOMPARE(libelle(), QStringLiteral("100 résultats."));
        QCOMPARE(modele()->rowCount(), 101);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/")), pages + 2);
    }

    void doubleClicSurUnDossier()
    {
        ouvrir();
        const int avant = m_f->requetesApi();
        const int documents = m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/"));
        doubleCliquer(dossier(QStringLiteral("SD004")));
        QCOMPARE(texteApercu(), DOUBLE_CLIC);
        // Double clicking expands the folder, which asks for its documents alone.
        QCOMPARE(m_f->requetesApi(), avant + 1);
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/")), documents + 1);
    }

    void doubleClicSurUnDocument()
    {
        ouvrir();
        const QString chemin = QStringLiteral("/actes/api/v1/documents/SD004-D1/data");
        const int avant = m_f->requetes(chemin);
        m_f->route().definirPanne(chemin, RouteGenAPI::JSON_404);
        const QModelIndex document = premierDocument(QStringLiteral("SD004"));
        QVERIFY(modele()->getDocument(document));
        doubleCliquer(document);
        QCOMPARE(texteApercu(), NON_DISPONIBLE);
        QCOMPARE(m_f->requetes(chemin), avant + 1);

        // Tried again on the next double click: now the PDF is shown.
        m_f->route().retirerPannes();
        doubleCliquer(document);
        QCOMPARE(m_f->requetes(chemin), avant + 2);
        QVERIFY(apercu().textBrowser->isHidden());
        QVERIFY(!apercu().widgetImagesView->isHidden());
        QCOMPARE(apercu().labelNbePages->text(), QStringLiteral(" sur 1"));
        // Kept: a third double click downloads nothing.
        doubleCliquer(document);
        QCOMPARE(m_f->requetes(chemin), avant + 2);
    }

    void rechercheVideRecharge()
    {
        ouvrir();
        GenAPI_Document* principal = modele()->getDocument(premierDocument(QStringLiteral("SD002")));
        QVERIFY(principal);
        m_genAPI->setDocumentPrincipal(principal);
        arbre()->expand(modele()->index(50, 0));
        QCOMPARE(libelle(), QStringLiteral("100 résultats."));
        const int pages = m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/"));

        QTest::mouseClick(m_dialogue->getUi().pushButtonRecherche, Qt::LeftButton);
        QCOMPARE(libelle(), QStringLiteral("50 résultats."));
        QCOMPARE(modele()->rowCount(), 51);
        // The first page again, from the start.
        QCOMPARE(m_f->requetes(QStringLiteral("/actes/api/v1/sousdossiers/")), pages + 1);
        // The wizard's choices stay, pointing into the folders of the earlier load.
        QCOMPARE(m_genAPI->getDocumentPrincipal(), principal);
        QCOMPARE(principal->getIntitule(), QStringLiteral("Acte de vente 12.pdf"));
        QCOMPARE(m_genAPI->getContacts().size(), 2);
    }

    void recherche_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QString>("resultats");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("directement et par un client ou un partenaire")
            << QStringLiteral("Hélène Dupré") << QStringLiteral("3 résultats.")
            << QStringList{QStringLiteral("SD001"), QStringLiteral("SD002"), QStringLiteral("SD003")};
        QTest::newRow("rien") << QStringLiteral("introuvable") << QStringLiteral("0 résultats.") << QStringList();
    }
    void recherche()
    {
        QFETCH(QString, texte);
        QFETCH(QString, resultats);
        QFETCH(QStringList, ids);
        ouvrir();
        m_dialogue->getUi().lineEditRecherche->setText(texte);
        QTest::mouseClick(m_dialogue->getUi().pushButtonRecherche, Qt::LeftButton);
        QCOMPARE(libelle(), resultats);
        QStringList trouves;
        for (int ligne = 0; ligne < modele()->rowCount(); ++ligne)
            trouves << modele()->getSousDossier(modele()->index(ligne, 0))->getId();
        // A search has no next page.
        QCOMPARE(trouves, ids);
    }

    // Deliberate: a failed search is shown, not taken for one that found nothing.
    void rechercheEnEchec()
    {
        ouvrir(false);
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/clients/search/"), RouteGenAPI::PAGE_500);
        RepondeurModal repondeur;
        m_dialogue->getUi().lineEditRecherche->setText(QStringLiteral("Hélène Dupré"));
        QTest::mouseClick(m_dialogue->getUi().pushButtonRecherche, Qt::LeftButton);
        QTRY_COMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QVERIFY(repondeur.boites().first().details.contains(QStringLiteral("500")));
        QVERIFY(libelle().isEmpty());
        QCOMPARE(modele()->rowCount(), 0);

        // The user tries again once the service answers.
        m_f->route().retirerPannes();
        QTest::mouseClick(m_dialogue->getUi().pushButtonRecherche, Qt::LeftButton);
        QCOMPARE(libelle(), QStringLiteral("3 résultats."));
    }

    void pageSuivanteEnEchec()
    {
        ouvrir(false);
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/sousdossiers/"), RouteGenAPI::LISTES_INEGALES);
        RepondeurModal repondeur;
        arbre()->expand(modele()->index(50, 0));
        QTRY_COMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QCOMPARE(libelle(), QStringLiteral("50 résultats."));
        QVERIFY(modele()->estLigneSuivants(modele()->index(50, 0)));

        m_f->route().retirerPannes();
        arbre()->collapse(modele()->index(50, 0));
        arbre()->expand(modele()->index(50, 0));
        QCOMPARE(libelle(), QStringLiteral("100 résultats."));
    }

    void seulsLesDocumentsSontRendus()
    {
        ouvrir();
        const QModelIndex document = premierDocument(QStringLiteral("SD005"));
        arbre()->setSelectionMode(QAbstractItemView::ExtendedSelection);
        arbre()->selectionModel()->select(dossier(QStringLiteral("SD003")), QItemSelectionModel::Select);
        arbre()->selectionModel()->select(document, QItemSelectionModel::Select);
        arbre()->selectionModel()->select(modele()->index(50, 0), QItemSelectionModel::Select);
        const QList<GenAPI_Document*> choisis = m_dialogue->getDocumentsSelectionnes();
        QCOMPARE(choisis.size(), 1);
        QCOMPARE(choisis.first(), modele()->getDocument(document));
    }

    void boutons()
    {
        ouvrir();
        QSignalSpy acceptes(m_dialogue.get(), &QDialog::accepted);
        QSignalSpy refuses(m_dialogue.get(), &QDialog::rejected);
        QTest::mouseClick(m_dialogue->getUi().pushButtonOk, Qt::LeftButton);
        QCOMPARE(acceptes.size(), 1);
        m_dialogue->show();
        QTest::mouseClick(m_dialogue->getUi().pushButtonCancel, Qt::LeftButton);
        QCOMPARE(refuses.size(), 1);
    }

    // The chooser's requests run on a worker behind "Opération en cours":
    // with a silent service the window keeps turning, "Arrêter" or a stop of
    // the program cut the request within a second, no error box follows and
    // the tree stays as the request found it. (Mended: the request ran on the
    // interface thread, frozen until the service's time-out, then an error box;
    // the preview's download had a progress window without "Arrêter".)
    void requeteMuetteArretee_data()
    {
        QTest::addColumn<QString>("requete");
        QTest::addColumn<bool>("programme"); // the program's stop, not "Arrêter"
        for (const bool programme : {false, true}) {
            const char* arret = programme ? ", arret du programme" : ", Arreter";
            QTest::addRow("page suivante%s", arret) << QStringLiteral("suivante") << programme;
            QTest::addRow("dossier%s", arret) << QStringLiteral("dossier") << programme;
            QTest::addRow("recherche%s", arret) << QStringLiteral("recherche") << programme;
            QTest::addRow("apercu%s", arret) << QStringLiteral("apercu") << programme;
        }
    }

    void requeteMuetteArretee()
    {
        QFETCH(QString, requete);
        QFETCH(bool, programme);
        ouvrir(false);
        const QString chemin = requete == QLatin1String("suivante") ? QStringLiteral("/actes/api/v1/sousdossiers/")
                               : requete == QLatin1String("dossier")
                                   ? QStringLiteral("/actes/api/v1/sousdossiers/SD004/documents/")
                               : requete == QLatin1String("apercu")
                                   ? QStringLiteral("/actes/api/v1/documents/SD004-D1/data")
                                   : QStringLiteral("/actes/api/v1/sousdossiers/search/");
        // The document to preview, its folder expanded before the service falls silent.
        const QModelIndex document =
            requete == QLatin1String("apercu") ? premierDocument(QStringLiteral("SD004")) : QModelIndex();
        const ServiceMuet muet(*m_f, chemin);
        const int avant = m_f->requetes(chemin);
        const auto tenue = [this, chemin, avant] { return m_f->requetes(chemin) > avant; };
        RepondeurModal repondeur;
        // "Arrêter" pressed, or the program stopped, once the box stands and
        // the request waits at the service.
        ArretEchange arret(tenue, 20, programme ? ArretEchange::Programme : ArretEchange::Bouton);

        if (requete == QLatin1String("suivante")) {
            arbre()->expand(modele()->index(50, 0));
        } else if (requete == QLatin1String("dossier")) {
            arbre()->expand(dossier(QStringLiteral("SD004")));
        } else if (requete == QLatin1String("apercu")) {
            m_dialogue->on_doubleClicked(document);
        } else {
            m_dialogue->getUi().lineEditRecherche->setText(QStringLiteral("Hélène Dupré"));
            QTest::mouseClick(m_dialogue->getUi().pushButtonRecherche, Qt::LeftButton);
        }
        const qint64 depuisArret = arret.msDepuisArret();
        QVERIFY(arret.arrete());
        QVERIFY(arret.toursPendantLEchange() >= 20);
        // Within a second, measured from the stop, with what a machine at load
        // 30 may add; far below the service's 15 s of silence.
        QVERIFY2(depuisArret < 5000, qPrintable(QString::number(depuisArret)));
        QVERIFY(!ArretEchange::boiteVisible());
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            QVERIFY2(boite.classe != QStringLiteral("QMessageBox"), qPrintable(boite.texte));

        // What the tree shows: the rows as they were, or for a search the
        // emptied list it starts from.
        if (requete == QLatin1String("suivante")) {
            QCOMPARE(libelle(), QStringLiteral("50 résultats."));
            QCOMPARE(modele()->rowCount(), 51);
            QVERIFY(modele()->estLigneSuivants(modele()->index(50, 0)));
        } else if (requete == QLatin1String("dossier")) {
            const QModelIndex sd004 = dossier(QStringLiteral("SD004"));
            QCOMPARE(modele()->rowCount(sd004), 1);
            QCOMPARE(modele()->getDocument(modele()->index(0, 0, sd004)), nullptr);
        } else if (requete == QLatin1String("apercu")) {
            // A stop is no failure: the preview keeps its invitation.
            QCOMPARE(texteApercu(), DOUBLE_CLIC);
        } else {
            QCOMPARE(modele()->rowCount(), 0);
        }

        // Asked again once the service answers, it loads.
        m_f->route().retirerPannes();
        Interruption::processus().reinitialiser();
        if (requete == QLatin1String("suivante")) {
            arbre()->collapse(modele()->index(50, 0));
            arbre()->expand(modele()->index(50, 0));
            QCOMPARE(libelle(), QStringLiteral("100 résultats."));
        } else if (requete == QLatin1String("dossier")) {
            const QModelIndex sd004 = dossier(QStringLiteral("SD004"));
            arbre()->collapse(sd004);
            arbre()->expand(sd004);
            QVERIFY(modele()->getDocument(modele()->index(0, 0, sd004)));
        } else if (requete == QLatin1String("apercu")) {
            m_dialogue->on_doubleClicked(document);
            QVERIFY(apercu().textBrowser->isHidden());
            QCOMPARE(apercu().labelNbePages->text(), QStringLiteral(" sur 1"));
        } else {
            QTest::mouseClick(m_dialogue->getUi().pushButtonRecherche, Qt::LeftButton);
            QCOMPARE(libelle(), QStringLiteral("3 résultats."));
        }
    }

    // The real progress windows: modal, without parent, cancel button or title bar.
    void fenetreDeProgression()
    {
        m_progression.reset();
        FenetreProgressionChargement::installer();
        FenetreProgressionChargement fenetre;
        QProgressDialog* dialogue = fenetre.getFenetre();
        QVERIFY(!dialogue->isVisible());
        fenetre.afficher(QStringLiteral("En chargement"), QStringLiteral("Acte de vente"), 0, 3);
        QVERIFY(dialogue->isVisible());
        QCOMPARE(dialogue->parentWidget(), nullptr);
        QCOMPARE(dialogue->windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialogue->windowTitle(), QStringLiteral("En chargement"));
        QCOMPARE(dialogue->labelText(), QStringLiteral("Acte de vente"));
        QVERIFY(dialogue->windowFlags() & Qt::CustomizeWindowHint);
        QVERIFY(!(dialogue->windowFlags() & Qt::WindowTitleHint));
        QVERIFY(dialogue->findChildren<QPushButton*>().isEmpty());
        fenetre.setValeur(2);
        QCOMPARE(dialogue->value(), 2);
        fenetre.fermer();
        QVERIFY(!dialogue->isVisible());

        // A whole load through them closes every window it opened.
        m_genAPI = std::make_unique<GenAPI>();
        m_genAPI->chargerSousDossiers();
        QCOMPARE(m_genAPI->getSousDossiers().size(), 50);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        ProgressionChargement::setFabrique(nullptr);
    }
};

QTEST_MAIN(tst_DialogGenAPI)
#include "tst_DialogGenAPI.moc"
