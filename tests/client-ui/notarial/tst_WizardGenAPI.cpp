// The notarial compose wizard, offscreen, against the test notarial service on
// loopback HTTPS: the main document and the attachments picked in the chooser
// (answered by the modal responder as a user would), the warnings, the
// recipient page rebuilt from the folders' parties, and the preparation the
// main window makes from the served PDFs; the sending tab's way in (its
// Composer button's menu). The data folder, the main window and
// the logged-in session live for the whole program; each case has its wizard.
#include "ArretEchange.h"
#include "CaptureException.h"
#include "FixtureGenAPI.h"
#include "MotDePasseTest.h"
#include "SupportEcrans.h"

#include "DialogGenAPI.h"
#include "Images.h"
#include "OptionsNiveauDeService.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "PanelSelecteurPiecesJointes.h"
#include "SelecteurFichier.h"
#include "PanelDestinataire.h"
#include "PageInscriptionDestinataire.h"
#include "TabEnvoi.h"
#include "TabInscription.h"
#include "Trel.h"
#include "WizardGenAPI.h"
#include "WizardInscription.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeFichier.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Destinataire.h"
#include "model/Fichier.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_ModelTree.h"
#include "services/GenAPI_SousDossier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QTest>

#include <memory>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// The row of a folder in the chooser's tree, by its identifier.
QModelIndex dossier(GenAPI_ModelTree* modele, const QString& id)
{
    for (int ligne = 0; ligne < modele->rowCount(); ++ligne) {
        const QModelIndex index = modele->index(ligne, 0);
        if (const GenAPI_SousDossier* sd = modele->getSousDossier(index); sd && sd->getId() == id)
            return index;
    }
    return {};
}

QString texteBrut(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The registration offer as the user saw it, read from the box itself.
struct PropositionVue
{
    QImage icone;
    Qt::WindowModality modalite = Qt::NonModal;
    QWidget* parent = nullptr;
    QMargins marges;
    int espacement = -1;
    bool assistantDejaOuvert = true;
};

// The recipient a user would have typed on the recipient page.
Destinataire destinataireSaisi()
{
    Destinataire destinataire;
    destinataire.setCivilite(2);
    destinataire.setPrenom(QStringLiteral("Camille"));
    destinataire.setNom(QStringLiteral("Roussel"));
    destinataire.setAdresseL1(QStringLiteral("14 rue du Port"));
    destinataire.setCp(QStringLiteral("44000"));
    destinataire.setCommune(QStringLiteral("Nantes"));
    destinataire.setTelPrincipal(QStringLiteral("0240000000"));
    destinataire.setEmail(QStringLiteral("camille.roussel@exemple.fr"));
    return destinataire;
}

// What a user does in the chooser: opens the folders, selects documents
// ("SD004-D1": the first document of SD004), presses Ok.
void choisirDans(RepondeurModal& repondeur, const QStringList& documents)
{
    repondeur.agir([documents](QWidget* fenetre) {
        auto* choix = qobject_cast<DialogGenAPI*>(fenetre);
        if (!choix)
            return;
        GenAPI_ModelTree* modele = choix->getModele();
        QTreeView* arbre = choix->getUi().treeView;
        for (const QString& id : documents) {
            const QStringList parties = id.split(QStringLiteral("-D"));
            const QModelIndex parent = dossier(modele, parties.at(0));
            arbre->expand(parent);
            const QModelIndex index = modele->index(parties.at(1).toInt() - 1, 0, parent);
            arbre->selectionModel()->select(index, arbre->selectionMode() == QAbstractItemView::SingleSelection
                                                       ? QItemSelectionModel::ClearAndSelect
                                                       : QItemSelectionModel::Select);
        }
        choix->getUi().pushButtonOk->click();
    });
}
} // namespace

class tst_WizardGenAPI : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FixtureGenAPI> m_f;
    std::unique_ptr<JournalProgression> m_progression;
    std::unique_ptr<WizardGenAPI> m_wizard;

    Ui::WizardComposerPageCompositionClass composition() const { return m_wizard->getPageComposition()->getUi(); }
    ModelListeFichier* panneau() const { return composition().widgetSelecteurPiecesJointes->getModele(); }
    void parcourir(const QStringList& documents)
    {
        RepondeurModal repondeur;
        choisirDans(repondeur, documents);
        composition().widgetSelectionFichier->getUi().pushButtonParcourir->click();
        QCOMPARE(repondeur.boites().size(), 1);
    }
    QList<RepondeurModal::Boite> ajouter(const QStringList& documents)
    {
        RepondeurModal repondeur;
        choisirDans(repondeur, documents);
        composition().widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ->click();
        return repondeur.boites().mid(1);
    }
    QStringList noms(const QList<GenAPI_Document*>& documents) const
    {
        QStringList liste;
        for (const GenAPI_Document* document : documents)
            liste << document->getId();
        return liste;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_f = std::make_unique<FixtureGenAPI>(std::make_unique<DossierEcrans>());
        QVERIFY(m_f->estValide());
        // A front-end address: a login reads the list, nothing here connects to it.
        m_f->dossier().ecrireFichier(QStringLiteral("config/serveurs.ini"),
                                     "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);
        chargerImages();
        QVERIFY(Trel::instance());
        const std::unique_ptr<ExceptionsQuorvane> erreur = capturerException([] {
            Session* session = Trel::getSession();
            session->reinitialiser();
            session->setAbonne(true);
            ConfigurationQuorvane::setAbonne(ABONNE);
            session->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
        });
        QVERIFY2(!erreur, erreur ? qPrintable(erreur->getMessageTexte()) : "");
    }
    void cleanupTestCase() { m_f.reset(); }
    void init()
    {
        m_progression = std::make_unique<JournalProgression>();
        m_wizard = std::make_unique<WizardGenAPI>(Trel::instance());
        m_wizard->initialiser();
    }
    void cleanup()
    {
        // As a user cancelling it: the registration wizard goes back to its start.
        if (WizardInscription* inscription = Trel::instance()->getTabInscription()->getWizard(); inscription->isVisible())
            inscription->reject();
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, CONFIGURATION_ABONNE);
        m_wizard.reset();
        m_progression.reset();
    }

    void preparation()
    {
        QCOMPARE(m_wizard->objectName(), QStringLiteral("WizardGenAPIClass"));
        QCOMPARE(m_wizard->size(), QSize(864, 730));
        QCOMPARE(m_wizard->windowTitle(), QStringLiteral("Composer préparation depuis iNot Actes"));
        QCOMPARE(m_wizard->startId(), WizardGenAPI::ID_PAGE_COMPOSITION);
        QCOMPARE(m_wizard->page(0), m_wizard->getPageComposition());
        QCOMPARE(m_wizard->page(1), m_wizard->getPageDestinataire());
        QVERIFY(m_wizard->getPageDestinataire()->isFinalPage());
        QVERIFY(!m_wizard->getPageComposition()->isModifiable());
        QVERIFY(m_wizard->getPageDestinataire()->getUi().EnvoiMultiDestinataires->isHidden());
        QVERIFY(composition().widgetSelectionFichier->getUi().pushButtonParcourir->isEnabled());
        QCOMPARE(m_wizard->getGenAPI()->getSousDossiers().size(), 50);
        QCOMPARE(m_wizard->getDialogGenAPI()->parentWidget(), m_wizard.get());
        QCOMPARE(m_wizard->getDialogGenAPI()->getUi().labelNbeResultats->text(), QStringLiteral("50 résultats."));
    }

    void pageZeroSansDocumentPrincipal()
    {
        m_wizard->restart();
        RepondeurModal repondeur;
        m_wizard->next();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Vous devez choisir le document principal."));
        QCOMPARE(m_wizard->currentId(), WizardGenAPI::ID_PAGE_COMPOSITION);
    }

    void documentPrincipal()
    {
        parcourir({QStringLiteral("SD004-D1")});
        QCOMPARE(m_wizard->getGenAPI()->getDocumentPrincipal()->getId(), QStringLiteral("SD004-D1"));
        QCOMPARE(composition().widgetSelectionFichier->getUi().lineEditFichier->text(),
                 QStringLiteral("Acte de vente 12.pdf"));
        // Cancelled: nothing changes.
        RepondeurModal repondeur;
        repondeur.echapper();
        composition().widgetSelectionFichier->getUi().pushButtonParcourir->click();
        QCOMPARE(m_wizard->getGenAPI()->getDocumentPrincipal()->getId(), QStringLiteral("SD004-D1"));
    }

    void principalParmiLesPiecesJointes()
    {
        parcourir({QStringLiteral("SD004-D1")});
        const QList<RepondeurModal::Boite> boites =
            ajouter({QStringLiteral("SD004-D1"), QStringLiteral("SD004-D2"), QStringLiteral("SD005-D3")});
        QCOMPARE(boites.size(), 1);
        QCOMPARE(boites.first().titre, QStringLiteral("Quorvane"));
        QCOMPARE(boites.first().texte,
                 QStringLiteral("<p>Les pièces jointes doivent avoir des noms différents et être différentes du "
                                "document principal.</p><p>Fichiers non ajoutés: <ul><li>Acte de vente "
                                "12.pdf</li></ul></p>"));
        QCOMPARE(noms(m_wizard->getGenAPI()->getPiecesJointes()),
                 (QStringList{QStringLiteral("SD004-D2"), QStringLiteral("SD005-D3")}));
        QCOMPARE(panneau()->rowCount(), 2);
    }

    // Deliberate: a document skipped for its name is named, not dropped silently.
    void nomEnDouble()
    {
        QVERIFY(ajouter({QStringLiteral("SD004-D2")}).isEmpty());
        const QList<RepondeurModal::Boite> boites = ajouter({QStringLiteral("SD006-D2"), QStringLiteral("SD006-D3")});
        QCOMPARE(boites.size(), 1);
        QVERIFY(boites.first().texte.contains(QStringLiteral("<li>") + m_wizard->getGenAPI()->getPiecesJointes().first()->getIntitule() + QStringLiteral("</li>")));
        QCOMPARE(noms(m_wizard->getGenAPI()->getPiecesJointes()),
                 (QStringList{QStringLiteral("SD004-D2"), QStringLiteral("SD006-D3")}));
    }

    void principalDejaPieceJointe()
    {
        QVERIFY(ajouter({QStringLiteral("SD007-D1")}).isEmpty());
        parcourir({QStringLiteral("SD008-D1")});
        RepondeurModal repondeur;
        choisirDans(repondeur, {QStringLiteral("SD007-D1")});
        composition().widgetSelectionFichier->getUi().pushButtonParcourir->click();
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).texte,
                 QStringLiteral("<p>Le document  principal doit avoir un nom différent des pièces jointes.</p>"
                                "<p>Fichiers non ajoutés: <ul><li>Acte de vente 12.pdf</li></ul></p>"));
        QCOMPARE(m_wizard->getGenAPI()->getDocumentPrincipal()->getId(), QStringLiteral("SD008-D1"));
    }

    void destinatairesReconstruits()
    {
        ModelListeContact* carnet = Trel::getSession()->getContacts();
        const int contactsCarnet = carnet->rowCount();
        parcourir({QStringLiteral("SD004-D1")});
        QVERIFY(ajouter({QStringLiteral("SD004-D2"), QStringLiteral("SD005-D3")}).isEmpty());
        m_wizard->restart();
        m_wizard->next();
        QCOMPARE(m_wizard->currentId(), WizardGenAPI::ID_PAGE_DESTINATAIRE);
        const int deuxDossiers = int(m_wizard->getGenAPI()->getContacts().size());
        QCOMPARE(m_wizard->getPageDestinataire()->getUi().tableViewContacts->model()->rowCount(), deuxDossiers);

        // Back: the attachment of SD005 goes; SD004 keeps its parties (the main document is there).
        m_wizard->back();
        QItemSelectionModel* selection = composition().widgetSelecteurPiecesJointes->getUi().tableViewPiecesJointes->selectionModel();
        selection->select(panneau()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        composition().widgetSelecteurPiecesJointes->getUi().pushButtonSupprimerPJ->click();
        QCOMPARE(noms(m_wizard->getGenAPI()->getPiecesJointes()), QStringList{QStringLiteral("SD004-D2")});
        m_wizard->next();
        const int unDossier = int(m_wizard->getGenAPI()->getContacts().size());
        QVERIFY(unDossier > 0);
        QVERIFY(unDossier < deuxDossiers);
        QCOMPARE(m_wizard->getPageDestinataire()->getUi().tableViewContacts->model()->rowCount(), unDossier);
        // The address book is never touched.
        QCOMPARE(carnet->rowCount(), contactsCarnet);
    }

    void preparationDesDocumentsServis()
    {
        parcourir({QStringLiteral("SD004-D1")});
        QVERIFY(ajouter({QStringLiteral("SD004-D2"), QStringLiteral("SD005-D3")}).isEmpty());
        // The user moves the second attachment up: the letter follows the panel.
        PanelSelecteurPiecesJointes* pj = composition().widgetSelecteurPiecesJointes;
        pj->getUi().tableViewPiecesJointes->selectionModel()->select(panneau()->index(1, 0),
                                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        pj->getUi().pushButtonMonterPJ->click();
        QCOMPARE(noms(m_wizard->getPiecesJointesOrdonnees()),
                 (QStringList{QStringLiteral("SD005-D3"), QStringLiteral("SD004-D2")}));

        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        m_wizard->restart();
        m_wizard->next();
        Trel::instance()->creerPreparationGenAPI(m_wizard.get());
        QCOMPARE(preparations->rowCount(), avant + 1);
        const Document* document = preparations->getOperation(avant)->getEnveloppe()->getDocument();
        QVERIFY(document);
        QCOMPARE(document->getCourrier()->lireContenu(), m_f->route().donnees().contenuDocument(QStringLiteral("SD004-D1")));
        const QList<Fichier*> piecesJointes = *document->getPiecesJointes();
        QCOMPARE(piecesJointes.size(), 2);
        QCOMPARE(piecesJointes.at(0)->lireContenu(), m_f->route().donnees().contenuDocument(QStringLiteral("SD005-D3")));
        QCOMPARE(piecesJointes.at(1)->lireContenu(), m_f->route().donnees().contenuDocument(QStringLiteral("SD004-D2")));
    }

    // An error page never becomes a letter: no preparation, the error shown.
    void telechargementEnEchec()
    {
        parcourir({QStringLiteral("SD009-D1")});
        m_f->route().definirPanne(QStringLiteral("/actes/api/v1/documents/SD009-D1/data"), RouteGenAPI::PAGE_500);
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        RepondeurModal repondeur;
        Trel::instance()->creerPreparationGenAPI(m_wizard.get());
        m_f->route().retirerPannes();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QCOMPARE(preparations->rowCount(), avant);
    }

    // The sending tab of a notarial office: the Composer button opens a menu of
    // the two kinds of letter.
    void menuComposer()
    {
        QPushButton* composer = Trel::instance()->getTabEnvoi()->getUi().pushButtonComposer;
        QMenu* menu = composer->menu();
        QVERIFY(menu);
        QStringList entrees;
        for (const QAction* action : menu->actions())
            entrees << action->text();
        QCOMPARE(entrees,
                 (QStringList{QStringLiteral("courrier Quorvane classique"), QStringLiteral("courrier depuis iNot Actes")}));
    }

    // Without a tenant folder the button composes directly.
    void composerSansOffice()
    {
        const QString tenants = FixtureGenAPI::dossierTenants();
        QVERIFY(QDir().rename(tenants, tenants + QStringLiteral(".absent")));
        GenAPI::reinitialiserConnexion();
        const std::unique_ptr<TabEnvoi> onglet = std::make_unique<TabEnvoi>();
        QVERIFY(QDir().rename(tenants + QStringLiteral(".absent"), tenants));
        GenAPI::initialiser();
        QVERIFY(!onglet->getUi().pushButtonComposer->menu());
        QCOMPARE(GenAPI::getTenantId(), FixtureGenAPI::TENANT);
    }

    // From the tab's menu entry to a preparation selected in the tab: the
    // wizard is answered as a user would (main document picked, next, a
    // service level, Finish).
    void composerDepuisLeTab()
    {
        TabEnvoi* onglet = Trel::instance()->getTabEnvoi();
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        QPointer<WizardGenAPI> ouvert;
        RepondeurModal repondeur;
        repondeur.agir([&ouvert](QWidget* fenetre) {
            auto* wizard = qobject_cast<WizardGenAPI*>(fenetre);
            if (!wizard)
                return;
            ouvert = wizard;
            wizard->getPageComposition()->getUi().widgetSelectionFichier->getUi().pushButtonParcourir->click();
            wizard->next();
            wizard->getPageDestinataire()->getUi().widgetOptionsNiveauDeService->getUi().radioButtonPrioritaire->click();
            wizard->button(QWizard::FinishButton)->click();
        });
        choisirDans(repondeur, {QStringLiteral("SD010-D1")});
        onglet->getUi().pushButtonComposer->menu()->actions().at(1)->trigger();

        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(0).classe, QStringLiteral("WizardGenAPI"));
        QCOMPARE(repondeur.boites().at(1).classe, QStringLiteral("DialogGenAPI"));
        QVERIFY(ouvert.isNull());
        QCOMPARE(preparations->rowCount(), avant + 1);
        const QModelIndexList lignes = onglet->getUi().tableViewEnvoi->selectionModel()->selectedRows();
        QCOMPARE(lignes.size(), 1);
        const Document* document = preparations->getOperation(lignes.first().row())->getEnveloppe()->getDocument();
        QVERIFY(document);
        QCOMPARE(document->getCourrier()->lireContenu(), m_f->route().donnees().contenuDocument(QStringLiteral("SD010-D1")));
    }

    // A qualified registered letter from the notarial wizard: with the
    // subscriber's "Compte/Inscription_autorisee" exactly "true", the
    // registration of its recipient is offered, then the registration wizard
    // opens prefilled; otherwise only the preparation is made.
    void propositionInscription_data()
    {
        QTest::addColumn<QString>("autorisee"); // null: the setting is absent
        QTest::addColumn<bool>("qualifiee");
        QTest::addColumn<bool>("proposee");
        QTest::newRow("true, qualifiée") << QStringLiteral("true") << true << true;
        QTest::newRow("true, non qualifiée") << QStringLiteral("true") << false << false;
        QTest::newRow("absent, qualifiée") << QString() << true << false;
        QTest::newRow("false, qualifiée") << QStringLiteral("false") << true << false;
        QTest::newRow("TRUE, qualifiée") << QStringLiteral("TRUE") << true << false;
        QTest::newRow("vide, qualifiée") << QStringLiteral("") << true << false;
    }
    void propositionInscription()
    {
        QFETCH(QString, autorisee);
        QFETCH(bool, qualifiee);
        QFETCH(bool, proposee);
        if (autorisee.isNull())
            ConfigurationQuorvane::deleteParametre(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, CONFIGURATION_ABONNE);
        else
            ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, autorisee,
                                                CONFIGURATION_ABONNE);
        WizardInscription* inscription = Trel::instance()->getTabInscription()->getWizard();
        QVERIFY(!inscription->isVisible());

        parcourir({QStringLiteral("SD013-D1")});
        m_wizard->restart();
        m_wizard->next();
        PageDestinataire* page = m_wizard->getPageDestinataire();
        page->getUi().widgetInfosContainer->setDestinataire(destinataireSaisi());
        page->getUi().widgetOptionsNiveauDeService->getUi().radioButtonRecommande->click();
        (qualifiee ? page->getUi().radioButtonQualifie : page->getUi().radioButtonNonQualifie)->click();
        QCOMPARE(OptionsEnveloppe::isForcerQualifiee(page->getOptionsEnveloppe()), qualifiee);

        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        PropositionVue vue;
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        repondeur.agir([&vue, inscription](QWidget* fenetre) {
            if (auto* boite = qobject_cast<QMessageBox*>(fenetre)) {
                vue.icone = boite->iconPixmap().toImage();
                vue.modalite = boite->windowModality();
                vue.parent = boite->parentWidget();
                vue.marges = boite->layout()->contentsMargins();
                vue.espacement = boite->layout()->spacing();
                vue.assistantDejaOuvert = inscription->isVisible();
            }
            if (!RepondeurModal::appuyerSur(fenetre, QStringLiteral("Continuer")))
                fenetre->close();
        });
        Trel::instance()->creerPreparationGenAPI(m_wizard.get());
        // The letter is made whether or not the registration is offered.
        QCOMPARE(preparations->rowCount(), avant + 1);

        if (!proposee) {
            QCOMPARE(repondeur.boites().size(), 0);
            QVERIFY(!inscription->isVisible());
            return;
        }
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite& boite = repondeur.boites().first();
        const Ui::TabInscriptionClass onglet = Trel::instance()->getTabInscription()->getUi();
        QCOMPARE(boite.titre, QStringLiteral("Inscription d'un destinataire"));
        QCOMPARE(boite.texte, onglet.labelTitre->text());
        QCOMPARE(texteBrut(boite.texte), QStringLiteral("Inscription d'un destinataire (conformité eIDAS)"));
        QCOMPARE(boite.texteInformatif,
                 QStringLiteral("<p align=justify>") + onglet.labelExplication->text() + QStringLiteral("</p>"));
        const QString explication = texteBrut(boite.texteInformatif);
        for (const QString& paragraphe :
             {QStringLiteral("Le Règlement N°910/2014 du parlement européen impose que l’identité d’un destinataire "
                             "d'une lettre recommandée électronique qualifiée soit vérifiée avec un niveau de "
                             "garantie substantiel, comme décrit au point 2.1 de l’annexe du règlement "
                             "[RE_2015_1502]."),
              QStringLiteral("Lors d’un face-à-face, ou en situation équivalente, la personne physique ou le "
                             "représentant autorisé de la personne morale doit présenter un document officiel "
                             "d’identité qui sera vérifié par un agent habilité par Quorvane."),
              QStringLiteral("L’information selon laquelle la validation a été réalisée en face à face, et "
                             "l’identité de l’agent habilité doivent être consignées."),
              QStringLiteral("L'assistant d'inscription vous guidera pour réaliser cette opération en conformité "
                             "avec la réglementation.")})
            QVERIFY2(explication.contains(paragraphe), qPrintable(paragraphe));
        QCOMPARE(boite.boutons, QStringList{QStringLiteral("Continuer")});
        QVERIFY(!vue.icone.isNull());
        QCOMPARE(vue.icone, getImageEidas()->toImage());
        QCOMPARE(vue.modalite, Qt::ApplicationModal);
        QCOMPARE(vue.parent, static_cast<QWidget*>(Trel::instance()));
        QCOMPARE(vue.marges, QMargins(30, 30, 30, 30));
        QCOMPARE(vue.espacement, 20);
        // The wizard opens once the offer is closed, on its first page, with
        // the letter's recipient; a prefilled registration makes no follow-up letter.
        QVERIFY(!vue.assistantDejaOuvert);
        QVERIFY(inscription->isVisible());
        QCOMPARE(inscription->currentId(), int(WizardInscription::PAGE_DESTINATAIRE));
        QVERIFY(!inscription->estPreparationFaceAFace());
        const std::unique_ptr<Destinataire> prerempli(inscription->getDestinataire());
        const Destinataire attendu = destinataireSaisi();
        QCOMPARE((QStringList{prerempli->getPrenom(), prerempli->getNom(), prerempli->getAdresseL1(),
                              prerempli->getCp(), prerempli->getCommune(), prerempli->getTelPrincipal(),
                              prerempli->getEmail()}),
                 (QStringList{attendu.getPrenom(), attendu.getNom(), attendu.getAdresseL1(), attendu.getCp(),
                              attendu.getCommune(), attendu.getTelPrincipal(), attendu.getEmail()}));
        QCOMPARE(prerempli->getCivilite(), attendu.getCivilite());
    }

    // No token to be had: the box, and no wizard.
    void composerServiceInaccessible()
    {
        GenAPI::reinitialiserConnexion();
        GenAPI::initialiser();
        QVERIFY(!GenAPI::estConnecte());
        m_f->route().definirPanne(RouteGenAPI::CHEMIN_TOKEN, RouteGenAPI::PAGE_500);
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        RepondeurModal repondeur;
        Trel::instance()->getTabEnvoi()->on_ComposerGenAPI();
        m_f->route().retirerPannes();
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite& boite = repondeur.boites().first();
        QCOMPARE(boite.titre, QStringLiteral("service inaccessible"));
        QCOMPARE(boite.icone, QMessageBox::Critical);
        QCOMPARE(boite.texte,
                 QStringLiteral("Une demande d'interconnexion auprès de GenAPI est nécessaire\npour autoriser le "
                                "logiciel Quorvane à accéder aux données de votre office.\n\nN'hésitez pas à nous "
                                "contacter pour mettre en place le nécessaire."));
        QCOMPARE(boite.boutons, QStringList{QStringLiteral("OK")});
        QCOMPARE(preparations->rowCount(), avant);
    }

    // The token is asked on a worker behind the stoppable box: with a silent
    // service the window keeps turning, "Arrêter" cuts the request within a
    // second, and no box, no wizard follows.
    void composerServiceMuetArrete()
    {
        GenAPI::reinitialiserConnexion();
        GenAPI::initialiser();
        QVERIFY(!GenAPI::estConnecte());
        const ServiceMuet muet(*m_f, RouteGenAPI::CHEMIN_TOKEN);
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        RepondeurModal repondeur;
        ArretEchange arret([this] { return m_f->requetes(RouteGenAPI::CHEMIN_TOKEN) >= 1; });
        Trel::instance()->getTabEnvoi()->on_ComposerGenAPI();
        QVERIFY(arret.arrete());
        QVERIFY(arret.toursPendantLEchange() >= 20);
        // Far below the service's 15 s of silence; generous for a busy machine.
        QVERIFY2(arret.msDepuisArret() < 5000, qPrintable(QString::number(arret.msDepuisArret())));
        QVERIFY(!ArretEchange::boiteVisible());
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            QVERIFY2(boite.classe != QStringLiteral("QMessageBox"), qPrintable(boite.texte));
        QVERIFY(!GenAPI::estConnecte());
        QCOMPARE(preparations->rowCount(), avant);
    }

    // The chooser's first page of folders, loaded as the wizard opens, is
    // asked on a worker behind the stoppable box too: with the folder list
    // silent the window keeps turning, "Arrêter" cuts it within a second, and
    // no box, no wizard follows. (Mended: it froze the window until the
    // service's time-out, then showed "Le serveur distant n'a pas répondu à
    // temps.")
    void composerListeMuetteArretee()
    {
        QVERIFY(GenAPI::estConnecte() || GenAPI::demanderToken());
        const QString chemin = QStringLiteral("/actes/api/v1/sousdossiers/");
        const ServiceMuet muet(*m_f, chemin);
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        const int pages = m_f->requetes(chemin);
        RepondeurModal repondeur;
        ArretEchange arret([this, chemin, pages] { return m_f->requetes(chemin) > pages; });
        Trel::instance()->getTabEnvoi()->on_ComposerGenAPI();
        QVERIFY(arret.arrete());
        QVERIFY(arret.toursPendantLEchange() >= 20);
        // Within a second, measured from the stop, with what a machine at load
        // 30 may add; far below the service's 15 s of silence.
        QVERIFY2(arret.msDepuisArret() < 5000, qPrintable(QString::number(arret.msDepuisArret())));
        QVERIFY(!ArretEchange::boiteVisible());
        // Neither an error box nor the wizard.
        QStringList ouvertes;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            ouvertes << boite.classe + QLatin1Char(' ') + boite.titre;
        QVERIFY2(ouvertes.isEmpty(), qPrintable(ouvertes.join(QLatin1Char('|'))));
        QCOMPARE(preparations->rowCount(), avant);
    }

    // The requests the wizard makes after its opening run on a worker behind
    // "Opération en cours": the parties of the chosen folders read on
    // "Suivant", and the documents downloaded for the preparation. With a
    // silent service the window keeps turning, "Arrêter" or a stop of the
    // program cut the request within a second, no error box follows, and the
    // wizard stays on its page or no preparation is made. (Mended: the parties were read on the
    // interface thread, frozen until the service's time-out; the documents
    // downloaded under a progress window without "Arrêter".)
    void requeteMuetteArretee_data()
    {
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<bool>("suivant"); // "Suivant", or the preparation
        QTest::addColumn<bool>("programme"); // the program's stop, not "Arrêter"
        for (const bool programme : {false, true}) {
            const char* arret = programme ? ", arret du programme" : ", Arreter";
            QTest::addRow("parties sur Suivant%s", arret)
                << QStringLiteral("/actes/api/v1/sousdossiers/SD004/comparants") << true << programme;
            QTest::addRow("partenaires sur Suivant%s", arret)
                << QStringLiteral("/actes/api/v1/sousdossiers/SD004/partenaires") << true << programme;
            QTest::addRow("document principal%s", arret)
                << QStringLiteral("/actes/api/v1/documents/SD004-D1/data") << false << programme;
            QTest::addRow("piece jointe%s", arret)
                << QStringLiteral("/actes/api/v1/documents/SD005-D3/data") << false << programme;
        }
    }
    void requeteMuetteArretee()
    {
        QFETCH(QString, chemin);
        QFETCH(bool, suivant);
        QFETCH(bool, programme);
        parcourir({QStringLiteral("SD004-D1")});
        QVERIFY(ajouter({QStringLiteral("SD005-D3")}).isEmpty());
        const ServiceMuet muet(*m_f, chemin);
        m_wizard->restart();
        if (!suivant) {
            m_f->route().retirerPannes();
            m_wizard->next();
            QCOMPARE(m_wizard->currentId(), WizardGenAPI::ID_PAGE_DESTINATAIRE);
            m_f->route().definirPanne(chemin, RouteGenAPI::BLOCAGE);
        }
        ModelListeOperation* preparations = Trel::getSession()->getPreparations();
        const int avant = preparations->rowCount();
        const int requetes = m_f->requetes(chemin);
        RepondeurModal repondeur;
        const auto tenue = [this, chemin, requetes] { return m_f->requetes(chemin) > requetes; };
        // "Arrêter" pressed, or the program stopped, once the box stands and
        // the request waits at the service.
        ArretEchange arret(tenue, 20, programme ? ArretEchange::Programme : ArretEchange::Bouton);
        if (suivant)
            m_wizard->next();
        else
            Trel::instance()->creerPreparationGenAPI(m_wizard.get());
        const qint64 depuisArret = arret.msDepuisArret();
        QVERIFY(arret.arrete());
        QVERIFY(arret.toursPendantLEchange() >= 20);
        // Within a second, measured from the stop, with what a machine at load
        // 30 may add; far below the service's 15 s of silence.
        QVERIFY2(depuisArret < 5000, qPrintable(QString::number(depuisArret)));
        QVERIFY(!ArretEchange::boiteVisible());
        QStringList ouvertes;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            ouvertes << boite.classe + QLatin1Char(' ') + boite.titre;
        QVERIFY2(ouvertes.isEmpty(), qPrintable(ouvertes.join(QLatin1Char('|'))));
        QCOMPARE(preparations->rowCount(), avant);
        QCOMPARE(m_wizard->currentId(), suivant ? WizardGenAPI::ID_PAGE_COMPOSITION : WizardGenAPI::ID_PAGE_DESTINATAIRE);

        // Asked again once the service answers, it goes on.
        m_f->route().retirerPannes();
        Interruption::processus().reinitialiser();
        if (suivant) {
            m_wizard->next();
            QCOMPARE(m_wizard->currentId(), WizardGenAPI::ID_PAGE_DESTINATAIRE);
            QVERIFY(m_wizard->getPageDestinataire()->getUi().tableViewContacts->model()->rowCount() > 0);
        } else {
            Trel::instance()->creerPreparationGenAPI(m_wizard.get());
            QCOMPARE(preparations->rowCount(), avant + 1);
        }
    }
};

QTEST_MAIN(tst_WizardGenAPI)
#include "tst_WizardGenAPI.moc"
