// The sending tab and the main window's sending hand-offs, against the
// sandbox operator on loopback over real TLS: the strong authentication asked
// before a registered letter is signed, the tab's list (deletion, selection
// handed to the session, wizards, the remembered folder, the context menu,
// content preview), letters composed, signed and sent, then found by their
// recipient, and a refused quit that asks the means again.
#include "ArretEchange.h"
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "EnvironnementTls.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include "DelegateProgression.h"
#include "DialogBatch.h"
#include "DialogCertificat.h"
#include "Images.h"
#include "PageComposition.h"
#include "PanelSelecteurPiecesJointes.h"
#include "SelecteurFichier.h"
#include "TabEnvoi.h"
#include "TabReception.h"
#include "TableVueEnveloppes.h"
#include "Trel.h"
#include "WizardComposer.h"
#include "panelEnveloppe.h"

#include "exchange/Batch.h"
#include "exchange/Echange.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QStyleOptionProgressBar>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>

namespace
{
const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
const QString DEPASSEMENT = QStringLiteral("depassement@exemple.fr");
const QString CERTIFICAT = QStringLiteral("utilisateurs/clair.pem");

// One preparation of that level to the sandbox's recipient account, its
// letter named after `nom`.
void preparer(Session* session, int niveau, const QString& nom)
{
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    destinataire.setPrenom(QStringLiteral("Éloïse"));
    destinataire.setCp(QStringLiteral("75011"));
    destinataire.setCommune(QStringLiteral("Paris"));
    destinataire.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    destinataire.setEmail(DESTINATAIRE);
    destinataire.setTelPrincipal(QStringLiteral("0102030405"));
    const Fichier courrier(nom + QStringLiteral(".pdf"), QByteArray("%PDF-1.4 ") + nom.toUtf8());
    session->ajouterPreparationDocument(niveau, Enveloppe::LETTRE, destinataire, courrier, {}, MetaDonnees(), 0,
                                        InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
}

// The letters' names of the preparations, in row order.
QStringList noms(Session* session)
{
    QStringList liste;
    ModelListeOperation* preparations = session->getPreparations();
    for (int i = 0; i < preparations->rowCount(); ++i)
        liste << preparations->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->getNom();
    return liste;
}
} // namespace

class TestTrelEnvoi : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Trel* m_fenetre = nullptr;

    static Session* session() { return Trel::getSession(); }

    void connecter(const QString& login)
    {
        Session* s = session();
        if (s->isRunning())
            s->wait();
        s->reinitialiser();
        s->setAbonne(true);
        s->setUtilisateur(login, MotDePasseTest::SECRET.constData(), false);
        s->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("sauvegarde")));
        s->setEmplacementPartage(QString());
        s->getPreparations()->vider();
        s->setSelection(nullptr);
        m_fenetre->initialiser();
    }

    // How many times the authentication-means dialog ran.
    static int moyensDemandes(const RepondeurModal& repondeur)
    {
        int n = 0;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            n += boite.objet == QStringLiteral("DialogCertificatClass") ? 1 : 0;
        return n;
    }

    TabEnvoi* tab() const { return m_fenetre->getTabEnvoi(); }

    void selectionner(const QList<int>& lignes)
    {
        QItemSelectionModel* selection = tab()->getUi().tableViewEnvoi->selectionModel();
        selection->clearSelection();
        ModelListeOperation* modele = session()->getPreparations();
        for (int ligne : lignes)
            selection->select(modele->index(ligne, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The means dialog answered with a one-time code.
    static void repondreCode(RepondeurModal& repondeur, const QString& code)
    {
        repondeur.agir([](QWidget* dialogue) {
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonOTP"))->click();
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), code, QStringLiteral("OK"));
    }

    // The means dialog answered with the certificate file, whatever the
    // dialog was left with.
    static void repondreCertificat(RepondeurModal& repondeur)
    {
        repondeur.agir([](QWidget* dialogue) {
            if (dialogue->objectName() != QStringLiteral("DialogCertificatClass")) {
                qWarning("repondreCertificat: %s au lieu des moyens d'authentification",
                         qPrintable(dialogue->objectName()));
                if (auto* boite = qobject_cast<QDialog*>(dialogue))
                    boite->reject();
                return;
            }
            Trel::instance()->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(
                PkiTest::chemin(CERTIFICAT));
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonFichierCertif"))->click();
            dialogue->findChild<QCheckBox*>(QStringLiteral("checkBoxCertificatDefaut"))->setChecked(false);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        // The file holds its key in clear: any password opens it.
        repondeur.saisirEtAppuyer(QStringLiteral("textMotPasse"), QStringLiteral("quelconque"), QStringLiteral("OK"));
    }

    // The table's context menu and one of its actions by text.
    QMenu* menuDeLaTable() const
    {
        for (QMenu* menu : tab()->findChildren<QMenu*>()) {
            for (const QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("Supprimer"))
                    return menu;
            }
        }
        return nullptr;
    }
    static QAction* action(const QMenu* menu, const QString& texte)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == texte)
                return action;
        }
        return nullptr;
    }

    // The folder that a file dialog opened by `bouton` starts in; the dialog
    // is cancelled, or given `fichier` when one is named.
    static QString dossierDeDepart(QAbstractButton* bouton, const QString& fichier = QString())
    {
        QString depart;
        RepondeurModal repondeur;
        // The composition under way stays open: not one of the questions.
        repondeur.ignorer(QStringLiteral("WizardComposer"));
        repondeur.agir([&](QWidget* fenetre) {
            auto* dialogue = qobject_cast<QFileDialog*>(fenetre);
            if (!dialogue) {
                qWarning("dossierDeDepart: pas un QFileDialog");
                return;
            }
            depart = dialogue->directory().absolutePath();
            if (fichier.isEmpty()) {
                dialogue->reject();
                return;
            }
            dialogue->selectFile(fichier);
            if (auto* nom = dialogue->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nom->setText(fichier);
            QMetaObject::invokeMethod(dialogue, "accept", Qt::DirectConnection);
        });
        bouton->click();
        return depart;
    }

    // The list changed while a menu or a question is open: the preparations
    // put in reverse order (taken out and put back, as a re-sort does), the
    // letter `autre` taken out, or none.
    enum class Changement { Aucun, Inverser, RetirerAutre };
    void changer(Changement changement, const QString& autre)
    {
        ModelListeOperation* modele = session()->getPreparations();
        QList<Operation*> ordre;
        for (int i = 0; i < modele->rowCount(); ++i)
            ordre << modele->getOperation(i);
        if (changement == Changement::Inverser) {
            for (Operation* operation : ordre)
                modele->supprimerOperation(operation);
            for (auto it = ordre.crbegin(); it != ordre.crend(); ++it)
                modele->ajouterOperation(*it);
        } else if (changement == Changement::RetirerAutre) {
            session()->supprimerPreparation(ordre.at(int(noms(session()).indexOf(autre + QStringLiteral(".pdf")))));
        }
    }

    // The letters' names of the preparations that were sent.
    QStringList envoyees()
    {
        QStringList liste;
        ModelListeOperation* preparations = session()->getPreparations();
        for (int i = 0; i < preparations->rowCount(); ++i) {
            const Operation* operation = preparations->getOperation(i);
            if (operation->getProgression() == Operation::REUSSI)
                liste << operation->getEnveloppe()->getDocument()->getCourrier()->getNom();
        }
        liste.sort();
        return liste;
    }

    // A new composition from the tab's button: the wizard it opens.
    WizardComposer* composer() const
    {
        tab()->on_ComposerCourrier();
        return tab()->getWizards().isEmpty() ? nullptr : tab()->getWizards().last();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        QList<RoleAuthentification::Compte> comptes = BacASable::comptesExemple();
        QVERIFY(BacASable::lierCertificat(comptes[0], PkiTest::chemin(CERTIFICAT)));
        m_serveur = m_tls.demarrerBacASable(m_bac, comptes);
        QVERIFY(m_serveur);
        chargerImages();
        m_fenetre = Trel::instance();
    }

    void init()
    {
        connecter(EXPEDITEUR);
        m_fenetre->getDialogCertificat()->reinitialiser();
    }

    void cleanupTestCase()
    {
        m_serveur.reset();
    }

    // Below the registered levels nothing is asked.
    void authentificationInutile_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("aucun") << int(Enveloppe::AUCUN);
        QTest::newRow("simple") << int(Enveloppe::SIMPLE);
        QTest::newRow("prioritaire") << int(Enveloppe::PRIORITAIRE);
    }
    void authentificationInutile()
    {
        QFETCH(int, niveau);
        RepondeurModal repondeur;
        QVERIFY(m_fenetre->authentifierFortement(niveau, 0));
        QVERIFY(repondeur.boites().isEmpty());
        QVERIFY(!session()->estSessionValide());
    }

    // A registered level asks once; the operator's token then counts and the
    // next registered letter asks nothing.
    void codeUnique_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("recommande") << int(Enveloppe::RECOMMANDE);
        QTest::newRow("confirme") << int(Enveloppe::CONFIRME);
        QTest::newRow("recommande AR") << int(Enveloppe::RECOMMANDE_AR);
    }
    void codeUnique()
    {
        QFETCH(int, niveau);
        RepondeurModal repondeur;
        repondreCode(repondeur, QStringLiteral("123456"));
        QVERIFY(m_fenetre->authentifierFortement(niveau, 0));
        QCOMPARE(moyensDemandes(repondeur), 1);
        QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogCertificatClass"));
        QVERIFY(session()->estSessionValide());

        QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE_AR, 0));
        QCOMPARE(moyensDemandes(repondeur), 1);
    }

    // Cancelling the means: false, nothing sent, no token.
    void annule()
    {
        RepondeurModal repondeur;
        repondeur.echapper();
        QVERIFY(!m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
        QCOMPARE(repondeur.boites().size(), 1);
        QVERIFY(!session()->estSessionValide());
    }

    // A wrong code: the operator's refusal reaches the caller.
    void codeFaux()
    {
        RepondeurModal repondeur;
        repondreCode(repondeur, QStringLiteral("000000"));
        int code = 0;
        try {
            m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0);
        } catch (ExceptionsQuorvane* e) {
            code = e->getCode();
            delete e;
        }
        QCOMPARE(code, int(CodeErreur::SERVICE_CODE_FAUX));
        QVERIFY(!session()->estSessionValide());
    }

    // A certificate file: the number's signature is the proof.
    void certificatFichier()
    {
        DialogCertificat* moyens = m_fenetre->getDialogCertificat();
        moyens->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
        RepondeurModal repondeur;
        repondeur.agir([](QWidget* dialogue) {
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonFichierCertif"))->click();
            dialogue->findChild<QCheckBox*>(QStringLiteral("checkBoxCertificatDefaut"))->setChecked(false);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        // The file holds its key in clear: any password opens it.
        repondeur.saisirEtAppuyer(QStringLiteral("textMotPasse"), QStringLiteral("quelconque"), QStringLiteral("OK"));
        QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
        QCOMPARE(session()->getMethodeSignature(), int(SIGNATURE_CERTIFICAT_LOGICIEL));
        QVERIFY(session()->estSessionValide());
    }

    // Rows 2, 5 and 3 go from the last to the first: the rows left are the
    // others; the Delete key asks the same question.
    void supprimer()
    {
        for (int i = 0; i < 7; ++i)
            preparer(session(), Enveloppe::SIMPLE, QStringLiteral("l%1").arg(i));
        selectionner({2, 5, 3});
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        QTest::keyClick(tab()->getUi().tableViewEnvoi, Qt::Key_Delete);
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("Etes-vous sûr de vouloir supprimer toutes les préparations sélectionnées ?"));
        QCOMPARE(repondeur.boites().first().texteInformatif,
                 QStringLiteral("Toutes les informations relatives seront perdues."));
        QCOMPARE(session()->getPreparations()->rowCount(), 7);

        selectionner({2, 5, 3});
        repondeur.appuyer(QStringLiteral("Yes"));
        tab()->getUi().pushButtonSupprimerPreparation->click();
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(noms(session()), (QStringList{"l0.pdf", "l1.pdf", "l4.pdf", "l6.pdf"}));
    }

    // A synchronise button only with a share folder, with one connection
    // however many set-ups ran: one click, one question.
    void synchroniserUneConnexion()
    {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("partage"));
        QVERIFY(tab()->getUi().pushButtonRafraichirPreparations->isHidden());
        session()->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
        QVERIFY(QDir().mkpath(m_dossier->fichier(QStringLiteral("partage"))));
        tab()->initialiser();
        tab()->initialiser();
        QVERIFY(!tab()->getUi().pushButtonRafraichirPreparations->isHidden());
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        tab()->getUi().pushButtonRafraichirPreparations->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Synchroniser les préparations"));
        session()->setEmplacementPartage(QString());
    }

    // A new composition cancelled leaves the list; an edited preparation
    // opens the same wizard each time and stays after a cancel.
    void wizards()
    {
        tab()->on_ComposerCourrier();
        QCOMPARE(tab()->getWizards().size(), 1);
        QPointer<WizardComposer> nouveau = tab()->getWizards().first();
        nouveau->reject();
        QVERIFY(tab()->getWizards().isEmpty());
        QTRY_VERIFY(nouveau.isNull());

        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("edition"));
        TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
        table->setCurrentIndex(session()->getPreparations()->index(0, 1));
        tab()->on_EditerComposition();
        QCOMPARE(tab()->getWizards().size(), 1);
        WizardComposer* wizard = tab()->getWizards().first();
        QCOMPARE(wizard->getOperation(), session()->getPreparations()->getOperation(0));
        wizard->reject();
        tab()->on_EditerComposition();
        QCOMPARE(tab()->getWizards().size(), 1);
        QCOMPARE(tab()->getWizards().first(), wizard);
        wizard->reject();
        tab()->fermerWizards();
        QVERIFY(tab()->getWizards().isEmpty());
    }

    // A compose wizard, new or editing a preparation, with typed text
    // survives the main window's minimise and restore: a restore is a show
    // event, not the session's set-up, which closes the wizards.
    void minimiserRestaurer_data()
    {
        QTest::addColumn<bool>("edition");
        QTest::newRow("nouveau courrier") << false;
        QTest::newRow("preparation modifiee") << true;
    }

    void minimiserRestaurer()
    {
        QFETCH(bool, edition);
        m_fenetre->show();
        WizardComposer* wizard = nullptr;
        if (edition) {
            preparer(session(), Enveloppe::SIMPLE, QStringLiteral("edition"));
            tab()->getUi().tableViewEnvoi->setCurrentIndex(session()->getPreparations()->index(0, 1));
            tab()->on_EditerComposition();
            wizard = tab()->getWizards().isEmpty() ? nullptr : tab()->getWizards().first();
        } else {
            wizard = composer();
        }
        QVERIFY(wizard);
        QPointer<WizardComposer> garde = wizard;
        auto* titre = wizard->getPageComposition()->findChild<QLineEdit*>(QStringLiteral("lineEditTitre"));
        QVERIFY(titre);
        titre->clear();
        QTest::keyClicks(titre, QStringLiteral("Relance du 5 mars"));

        m_fenetre->setWindowState(Qt::WindowMinimized);
        m_fenetre->setWindowState(Qt::WindowNoState);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        QVERIFY(!garde.isNull());
        QCOMPARE(tab()->getWizards(), QList<WizardComposer*>{wizard});
        QCOMPARE(titre->text(), QStringLiteral("Relance du 5 mars"));
        tab()->fermerWizards();
        m_fenetre->hide();
    }

    // The window at its own size on a 1366 x 768 screen, a preparation
    // selected: its envelope panel whole, "Visualiser le contenu" within it.
    void panneauEntier()
    {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("panneau"));
        selectionner({0});
        QVERIFY(!tab()->getPanelEnveloppe()->isHidden());
        const QStringList problemes = ControleEcran::verifier(m_fenetre, ControleEcran::GRAND);
        m_fenetre->hide();
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
    }

    // The folder of the last document chosen, main letter or attachment, is
    // where the next composition's file dialogs start, both of them, until
    // the next set-up after login.
    void repertoireMemorise()
    {
        m_dossier->ecrireFichier(QStringLiteral("memorise/lettres/lettre.pdf"), "%PDF-1.4 lettre");
        m_dossier->ecrireFichier(QStringLiteral("memorise/annexes/annexe.pdf"), "%PDF-1.4 annexe");
        const QString lettres = QFileInfo(m_dossier->fichier(QStringLiteral("memorise/lettres"))).absoluteFilePath();
        const QString annexes = QFileInfo(m_dossier->fichier(QStringLiteral("memorise/annexes"))).absoluteFilePath();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        tab()->initialiser();

        WizardComposer* premier = composer();
        QVERIFY(premier);
        const Ui::WizardComposerPageCompositionClass p = premier->getPageComposition()->getUi();
        QCOMPARE(dossierDeDepart(p.widgetSelectionFichier->getUi().pushButtonParcourir,
                                 lettres + QStringLiteral("/lettre.pdf")),
                 QFileInfo(documents).absoluteFilePath());
        QCOMPARE(tab()->getRepertoireMemorise(), lettres);
        premier->reject();

        WizardComposer* second = composer();
        QVERIFY(second && second != premier);
        const Ui::WizardComposerPageCompositionClass s2 = second->getPageComposition()->getUi();
        QCOMPARE(dossierDeDepart(s2.widgetSelectionFichier->getUi().pushButtonParcourir), lettres);
        QCOMPARE(dossierDeDepart(s2.widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ,
                                 annexes + QStringLiteral("/annexe.pdf")),
                 lettres);
        QCOMPARE(tab()->getRepertoireMemorise(), annexes);
        second->reject();

        WizardComposer* troisieme = composer();
        QVERIFY(troisieme);
        const Ui::WizardComposerPageCompositionClass t = troisieme->getPageComposition()->getUi();
        QCOMPARE(dossierDeDepart(t.widgetSelectionFichier->getUi().pushButtonParcourir), annexes);
        QCOMPARE(dossierDeDepart(t.widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ), annexes);
        troisieme->reject();

        tab()->initialiser();
        QCOMPARE(tab()->getRepertoireMemorise(), QString());
        WizardComposer* apres = composer();
        QVERIFY(apres);
        QCOMPARE(dossierDeDepart(apres->getPageComposition()->getUi().widgetSelectionFichier->getUi().pushButtonParcourir),
                 QFileInfo(documents).absoluteFilePath());
        apres->reject();
    }

    void menuContextuel_data()
    {
        QTest::addColumn<bool>("envoyee");
        QTest::newRow("a envoyer") << false;
        QTest::newRow("deja envoyee") << true;
    }

    // The table's menu: nothing without a selected row; "Signer et envoyer"
    // only for a row still to send, "Supprimer" while nothing is being sent,
    // and it asks the tab's question.
    void menuContextuel()
    {
        QFETCH(bool, envoyee);
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("menu"));
        if (envoyee)
            session()->getPreparations()->getOperation(0)->setEtat(Operation::REUSSI);
        TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
        QMenu* menu = menuDeLaTable();
        QVERIFY(menu);
        QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);

        selectionner({});
        Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!menu->isVisible());

        selectionner({0});
        Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(action(menu, QStringLiteral("Signer et envoyer"))->isVisible(), !envoyee);
        QVERIFY(action(menu, QStringLiteral("Supprimer"))->isVisible());
        menu->hide();

        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        action(menu, QStringLiteral("Supprimer"))->trigger();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("Etes-vous sûr de vouloir supprimer toutes les préparations sélectionnées ?"));
        QCOMPARE(session()->getPreparations()->rowCount(), 1);
    }

    // What a menu or a question acts on is fixed when the user asks: the
    // letters chosen then, wherever the list put them meanwhile (a re-sort,
    // another letter taken out), or nothing, with a message, when one of
    // them left the list (mended: the menu read the selection when chosen,
    // so a re-sort that cleared it sent every letter; the question deleted
    // the rows of the moment by their number).
    void choixFige_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("changement");
        QTest::addColumn<QString>("retiree"); // the chosen letter taken out, when not empty
        QTest::addColumn<QStringList>("attendues"); // sent, or deleted
        const QStringList choisies{QStringLiteral("l1.pdf"), QStringLiteral("l2.pdf")};
        for (const char* route : {"menu, Signer et envoyer", "menu, Supprimer", "bouton Supprimer, question"}) {
            QTest::addRow("%s, liste inversee", route)
                << QString::fromUtf8(route) << int(Changement::Inverser) << QString() << choisies;
            QTest::addRow("%s, une autre retiree", route)
                << QString::fromUtf8(route) << int(Changement::RetirerAutre) << QString() << choisies;
            QTest::addRow("%s, une choisie retiree", route)
                << QString::fromUtf8(route) << int(Changement::Aucun) << QStringLiteral("l2") << QStringList();
        }
    }

    void choixFige()
    {
        QFETCH(QString, route);
        QFETCH(int, changement);
        QFETCH(QString, retiree);
        QFETCH(QStringList, attendues);
        for (int i = 0; i < 5; ++i)
            preparer(session(), Enveloppe::SIMPLE, QStringLiteral("l%1").arg(i));
        session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
        m_serveur->viderJournal();
        const QStringList avant = noms(session());
        const auto changerListe = [&] {
            changer(Changement(changement), QStringLiteral("l0"));
            if (!retiree.isEmpty())
                changer(Changement::RetirerAutre, retiree);
        };
        selectionner({1, 2});
        RepondeurModal repondeur;
        const bool envoi = route.contains(QStringLiteral("Signer"));
        if (route.startsWith(QStringLiteral("menu"))) {
            TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
            QMenu* menu = menuDeLaTable();
            Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
            QTRY_VERIFY(menu->isVisible());
            changerListe();
            if (!envoi)
                repondeur.appuyer(QStringLiteral("Yes"));
            QAction* choix = action(menu, envoi ? QStringLiteral("Signer et envoyer") : QStringLiteral("Supprimer"));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choix).center());
            QTRY_VERIFY(!menu->isVisible());
        } else {
            repondeur.agir([&](QWidget* question) {
                changerListe();
                RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
            });
            tab()->getUi().pushButtonSupprimerPreparation->click();
        }
        if (envoi && session()->isRunning())
            QVERIFY(session()->wait(60000));
        QStringList faites;
        if (envoi) {
            faites = envoyees();
            int depots = 0;
            for (const TrameJournalisee& trame : m_serveur->journal())
                depots += trame.type == 105 ? 1 : 0;
            QCOMPARE(depots, int(faites.size()));
        } else {
            for (const QString& nom : avant)
                if (!noms(session()).contains(nom) && nom != QStringLiteral("l0.pdf") && nom != retiree + QStringLiteral(".pdf"))
                    faites << nom;
        }
        QCOMPARE(faites, attendues);
        QStringList messages;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            if (boite.titre == QStringLiteral("Liste modifiée"))
                messages << boite.texte;
        QCOMPARE(messages.size(), attendues.isEmpty() ? 1 : 0);
    }

    // A registered letter chosen alone: while the means dialog is open the
    // list is put in reverse order; the letter deposited is the one chosen
    // (mended: the rows handed to the session before the dialog were sent as
    // they stood after it, another letter).
    void choixFigePendantAuthentification()
    {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple0"));
        preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("recommande"));
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple2"));
        m_serveur->viderJournal();
        selectionner({1});
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple3"));
        RepondeurModal repondeur;
        repondeur.agir([this](QWidget* dialogue) {
            changer(Changement::Inverser, QString());
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonOTP"))->click();
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), QStringLiteral("123456"), QStringLiteral("OK"));
        tab()->getUi().pushButtonSignerEnvoyer->click();
        QCOMPARE(moyensDemandes(repondeur), 1);
        QVERIFY(session()->wait(60000));
        QCOMPARE(envoyees(), QStringList{QStringLiteral("recommande.pdf")});
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, 1);
    }

    // The contents go into a new folder of the user's own (0700), the files
    // readable only; the folder is opened.
    void visualiserContenu()
    {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("apercu"));
        selectionner({0});
        EnregistreurUrl urls;
        tab()->on_VisualiserContenu();
        tab()->on_VisualiserContenu();
        QCOMPARE(urls.urls().size(), 2);
        QVERIFY(urls.urls().at(0) != urls.urls().at(1));
        const QString dossier = urls.urls().first().toLocalFile();
        QVERIFY(dossier.startsWith(TabEnvoi::repertoireApercus() + QLatin1Char('/')));
        QVERIFY(!dossier.startsWith(QDir::tempPath() + QStringLiteral("/Quorvane_apercus")));
        const auto prive = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QCOMPARE(QFileInfo(dossier).permissions() & 0x7077, prive);
        QCOMPARE(QFileInfo(TabEnvoi::repertoireApercus()).permissions() & 0x0077, QFile::Permissions());
        const QFileInfoList fichiers = QDir(dossier).entryInfoList(QDir::Files);
        QCOMPARE(fichiers.size(), 1);
        QCOMPARE(fichiers.first().fileName(), QStringLiteral("apercu.pdf"));
        // Owner, group and other bits (the "user" ones depend on who runs).
        QCOMPARE(fichiers.first().permissions() & 0x7077, QFile::Permissions(QFile::ReadOwner));
    }

    // No batch saved: the information box, nothing else.
    void reprendreSansLot()
    {
        QFile::remove(session()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat"));
        RepondeurModal repondeur;
        m_fenetre->on_ActionReprendreEnvoiMasse();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Aucun envoi en cours"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Il n'y a aucun envoi multi-destinataires en cours"));
    }

    // A finished mass sending (REUSSI or ERREUR) that holds letters of
    // unknown outcome, as the file says after its recipients: "Reprendre"
    // shows those letters, once, and says there is no sending; the file then
    // records them as seen. A mended fault: they were never shown again, the
    // user had no way to find them. Without them, or once seen, only the
    // information box.
    void reprendreLotTermine_data()
    {
        QTest::addColumn<int>("etat");
        QTest::addColumn<QByteArray>("fin");
        QTest::addColumn<bool>("montrees");
        QTest::addColumn<QByteArray>("finApres");
        const QByteArray nonVues = QByteArray::fromHex("00000001 00000001 00");
        const QByteArray vues = QByteArray::fromHex("00000001 00000001 01");
        QTest::newRow("reussi, non vues") << int(Batch::REUSSI) << nonVues << true << vues;
        QTest::newRow("erreur, non vues") << int(Batch::ERREUR) << nonVues << true << vues;
        QTest::newRow("version precedente") << int(Batch::REUSSI) << QByteArray::fromHex("00000001 00000001") << true
                                            << vues;
        QTest::newRow("reussi, vues") << int(Batch::REUSSI) << vues << false << vues;
        QTest::newRow("reussi, aucune") << int(Batch::REUSSI) << QByteArray() << false << QByteArray();
    }
    void reprendreLotTermine()
    {
        QFETCH(int, etat);
        QFETCH(QByteArray, fin);
        QFETCH(bool, montrees);
        QFETCH(QByteArray, finApres);
        const QString chemin = session()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat");
        QFile::remove(chemin);
        m_dossier->ecrireFichier(QStringLiteral("lot/lettre.pdf"), "%PDF-1.4 lot");
        {
            Batch lot(session());
            auto* liste = new QList<Destinataire*>;
            for (const QString& rue : {QStringLiteral("1 rue Haute"), QStringLiteral("2 rue Basse")}) {
                auto* destinataire = new Destinataire;
                destinataire->setNom(QStringLiteral("Martin"));
                destinataire->setAdresseL1(rue);
                destinataire->setCp(QStringLiteral("75011"));
                destinataire->setCommune(QStringLiteral("Paris"));
                liste->append(destinataire);
            }
            lot.init(session(), Enveloppe::SIMPLE, Enveloppe::LETTRE, liste, m_dossier->fichier(QStringLiteral("lot/lettre.pdf")),
                     {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
        }
        QByteArray avant;
        {
            QFile fichier(chemin);
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            QDataStream flux(&fichier);
            flux << qint32(2) << qint32(etat);
            QVERIFY(fichier.seek(fichier.size()));
            QCOMPARE(fichier.write(fin), fin.size());
            QVERIFY(fichier.seek(0));
            avant = fichier.readAll();
        }
        RepondeurModal repondeur;
        m_fenetre->on_ActionReprendreEnvoiMasse();
        m_fenetre->on_ActionReprendreEnvoiMasse();
        QCOMPARE(repondeur.boites().size(), 2);
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        const QByteArray apres = fichier.readAll();
        QStringList titres;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            titres << boite.titre + QStringLiteral(" | ") + boite.texte;
        const QString premiere = repondeur.boites().at(0).texteInformatif;
        QCOMPARE(QVariantList({titres, premiere.contains(QStringLiteral("Numéro 2\n")),
                               premiere.contains(QStringLiteral("2 rue Basse")), premiere.contains(QStringLiteral("1 rue Haute")),
                               repondeur.boites().at(1).texteInformatif, apres.left(apres.size() - finApres.size()),
                               apres.right(finApres.size()).toHex()}),
                 QVariantList({QStringList(2, QStringLiteral("Aucun envoi en cours | Il n'y a aucun envoi multi-destinataires en cours")),
                               montrees, montrees, false, QString(), avant.left(avant.size() - fin.size()), finApres.toHex()}));
        QFile::remove(chemin);
    }

    // "Reprendre l'envoi" while the monitor's batch sends: that batch is
    // shown as it runs (a mended fault: a batch read again from the file
    // replaced it, cutting its letter in flight, and sent that letter
    // again from the older index it read).
    void reprendrePendantLEnvoi()
    {
        std::promise<void> liberation;
        std::shared_future<void> libere = liberation.get_future().share();
        ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, QByteArray::fromHex("0000000000000001")));
        retenue.avantEnvoi = [libere] { libere.wait(); };
        m_serveur->programmerReponse(105, retenue);
        m_serveur->viderJournal();
        m_dossier->ecrireFichier(QStringLiteral("lot/lettre.pdf"), "%PDF-1.4 lot");
        auto* liste = new QList<Destinataire*>;
        for (const QString& nom : {QStringLiteral("Martin"), QStringLiteral("Durand")}) {
            auto* destinataire = new Destinataire;
            destinataire->setNom(nom);
            destinataire->setAdresseL1(QStringLiteral("1 rue Haute"));
            destinataire->setCp(QStringLiteral("75011"));
            destinataire->setCommune(QStringLiteral("Paris"));
            liste->append(destinataire);
        }
        auto* lot = new Batch(session());
        lot->init(session(), Enveloppe::SIMPLE, Enveloppe::LETTRE, liste, m_dossier->fichier(QStringLiteral("lot/lettre.pdf")), {},
                  MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
        QPointer<DialogBatch> moniteur = m_fenetre->getDialogBatch();
        moniteur->setBatch(lot);
        session()->setMethodeSignature(SIGNATURE_INVALIDE);
        lot->lancer(QString(), nullptr);
        const auto depots = [this] {
            int n = 0;
            for (const TrameJournalisee& trame : m_serveur->journal())
                n += trame.type == 105 ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(depots(), 1, 30000);

        // A QThread: followed, so that a batch freed under the test shows.
        const QPointer<Batch> suivi(lot);
        Batch* montre = nullptr;
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* fenetre) {
            montre = moniteur->getBatch();
            liberation.set_value();
            QTRY_VERIFY_WITH_TIMEOUT(!suivi || suivi->getEtat() == Batch::REUSSI, 30000);
            fenetre->close();
        });
        m_fenetre->on_ActionReprendreEnvoiMasse();
        QVERIFY(moniteur);
        QVERIFY2(suivi, "le lot qui envoyait a été libéré");
        QCOMPARE(montre, suivi.data());
        QCOMPARE(moniteur->getBatch(), suivi.data());
        QCOMPARE(depots(), 2);
        moniteur->setBatch(nullptr);
        QFile::remove(session()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat"));
    }

    // Simple and priority letters go without any question; the rows handed
    // to the session are the sendable selected ones in ascending order; the
    // operator receives the deposits and the rows get their numbers; sent
    // rows selected alone send nothing; the tray counts the letters sent; the
    // recipient finds them.
    void envoyerSansAuthentification()
    {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple"));
        preparer(session(), Enveloppe::PRIORITAIRE, QStringLiteral("prioritaire"));
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("reste"));
        session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        tab()->getUi().tableViewEnvoi->setFocus();
        m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
        m_serveur->viderJournal();
        selectionner({1, 0});
        EnregistreurNotifications bulles;
        RepondeurModal repondeur;
        tab()->on_SignerEtEnvoyer();
        QVERIFY(session()->getSelection());
        QCOMPARE(*session()->getSelection(), (QList<int>{0, 1}));
        QVERIFY(session()->wait(60000));
        QTRY_COMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("2 courriers envoyés"));
        QVERIFY(repondeur.boites().isEmpty());
        ModelListeOperation* preparations = session()->getPreparations();
        for (int ligne : {0, 1}) {
            QCOMPARE(int(preparations->getOperation(ligne)->getProgression()), int(Operation::REUSSI));
            QVERIFY(preparations->getOperation(ligne)->getEnveloppe()->getNumero() > 0);
        }
        QCOMPARE(int(preparations->getOperation(2)->getProgression()), int(Operation::PAS_COMMENCE));
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, 2);

        // Only sent rows selected: nothing at all.
        selectionner({0, 1});
        session()->setSelection(nullptr);
        tab()->on_SignerEtEnvoyer();
        QVERIFY(!session()->getSelection());
        QVERIFY(!session()->isRunning());
        QVERIFY(repondeur.boites().isEmpty());

        // The letter left, with nothing selected, its deposit held by the
        // operator: "Relever le courrier" pressed meanwhile says why no
        // pickup starts (mended: nothing happened, and nothing said why),
        // and the tray then counts this run's letter alone (mended: every
        // sent row of the list, "3 courriers envoyés").
        QSemaphore liberation;
        std::atomic<bool> retenu{false};
        m_serveur->setObservateur([&liberation, &retenu](const TrameJournalisee& trame) {
            if (trame.type == 105) {
                retenu = true;
                liberation.tryAcquire(1, 30000);
            }
        });
        selectionner({});
        tab()->on_SignerEtEnvoyer();
        QTRY_VERIFY_WITH_TIMEOUT(retenu.load(), 30000);
        QVERIFY(session()->isRunning());
        m_fenetre->getTabReception()->getUi().pushButtonReleverCourrier->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Envoi en cours"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Veuillez attendre la fin de l'envoi."));
        liberation.release();
        QVERIFY(session()->wait(60000));
        m_serveur->setObservateur({});
        QTRY_COMPARE(bulles.notifications().size(), 2);
        QCOMPARE(bulles.notifications().at(1).texte, QStringLiteral("1 courriers envoyés"));
        QCOMPARE(int(preparations->getOperation(2)->getProgression()), int(Operation::REUSSI));

        // The recipient finds them to pick up.
        Session destinataire;
        destinataire.setAbonne(true);
        destinataire.setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        QVERIFY(destinataire.demanderLocalisationsAbonne().size() >= 2);
    }

    // Mended fault: a letter whose reply was lost once the operator had
    // stored it stayed a letter to send, and the next "Signer et envoyer"
    // deposited it again, with nothing selected too. It now shows "Issue
    // inconnue", is left out when nothing is selected, and goes again only
    // when chosen and confirmed.
    void lettreDIssueInconnue_data()
    {
        QTest::addColumn<bool>("choisie");
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("depotsEnPlus");
        QTest::newRow("rien de selectionne") << false << QString() << 0 << 0;
        QTest::newRow("choisie puis non") << true << QStringLiteral("No") << 1 << 0;
        QTest::newRow("choisie puis oui") << true << QStringLiteral("Yes") << 1 << 1;
    }
    void lettreDIssueInconnue()
    {
        QFETCH(bool, choisie);
        QFETCH(QString, reponse);
        QFETCH(int, questions);
        QFETCH(int, depotsEnPlus);
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("incertaine"));
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("autre"));
        session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
        m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
        const int lettresAvant = int(m_bac.bureau->lettres().size());
        selectionner({});
        {
            EnregistreurNotifications bulles;
            RepondeurModal repondeur;
            tab()->on_SignerEtEnvoyer();
            QVERIFY(session()->wait(60000));
            QTRY_COMPARE(bulles.notifications().size(), 1);
            QVERIFY(repondeur.boites().isEmpty());
        }
        ModelListeOperation* preparations = session()->getPreparations();
        const int valeur = preparations->index(0, ModelListeOperation::COLONNE_PROGRESSION).data().toInt();
        QStyleOptionProgressBar barre;
        DelegateProgression::preparerBarre(barre, valeur);
        QCOMPARE(QVariantList({QVariant(envoyees()), barre.text, int(m_bac.bureau->lettres().size()) - lettresAvant}),
                 QVariantList({QStringList{QStringLiteral("autre.pdf")}, QStringLiteral("Issue inconnue"), 2}));

        selectionner(choisie ? QList<int>{0} : QList<int>{});
        EnregistreurNotifications bulles;
        RepondeurModal repondeur;
        if (!reponse.isEmpty())
            repondeur.appuyer(reponse);
        tab()->on_SignerEtEnvoyer();
        QVERIFY(session()->wait(60000));
        // The end of a sending is told once it has run.
        QTRY_COMPARE(bulles.notifications().size(), depotsEnPlus);
        QStringList titres;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            titres << boite.titre;
        QCOMPARE(titres, QStringList(questions, QStringLiteral("Issue inconnue")));
        if (questions > 0)
            QVERIFY2(repondeur.boites().first().texte.contains(QStringLiteral("peut-être déjà reçu")),
                     qPrintable(repondeur.boites().first().texte));
        QCOMPARE(int(m_bac.bureau->lettres().size()) - lettresAvant, 2 + depotsEnPlus);
        QCOMPARE(preparations->getOperation(0)->getProgression() == Operation::REUSSI, depotsEnPlus == 1);
    }

    // A registered letter asks the means once (code answered through the
    // responder); the operator's log shows the deposit carrying its token.
    void envoyerRecommande()
    {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple"));
        preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("recommande"));
        m_serveur->viderJournal();
        RepondeurModal repondeur;
        repondreCode(repondeur, QStringLiteral("123456"));
        EnregistreurNotifications bulles;
        tab()->on_SignerEtEnvoyer();
        QCOMPARE(moyensDemandes(repondeur), 1);
        QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogCertificatClass"));
        QVERIFY(session()->wait(60000));
        QTRY_COMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("2 courriers envoyés"));
        QCOMPARE(moyensDemandes(repondeur), 1);
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, 2);
    }

    // A wrong code: the error is shown and the means asked again; cancelling
    // it sends nothing.
    void codeFauxPuisAnnule()
    {
        preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("refuse"));
        m_serveur->viderJournal();
        RepondeurModal repondeur;
        repondreCode(repondeur, QStringLiteral("000000"));
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.echapper();
        tab()->on_SignerEtEnvoyer();
        QCOMPARE(moyensDemandes(repondeur), 2);
        QCOMPARE(repondeur.boites().size(), 4);
        QCOMPARE(repondeur.boites().at(2).classe, QStringLiteral("QMessageBox"));
        QVERIFY(!session()->isRunning());
        QCOMPARE(int(session()->getPreparations()->getOperation(0)->getProgression()), int(Operation::PAS_COMMENCE));
        for (const TrameJournalisee& trame : m_serveur->journal())
            QVERIFY(trame.type != 105);
    }

    // A registered mass sending: the means asked once, the monitor shown,
    // one deposit per recipient.
    void envoiEnMasse()
    {
        const QString lettre = m_dossier->fichier(QStringLiteral("masse.pdf"));
        {
            QFile fichier(lettre);
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            fichier.write("%PDF-1.4 masse");
        }
        Destinataire modele;
        modele.setNom(QStringLiteral("Martin"));
        modele.setPrenom(QStringLiteral("Éloïse"));
        modele.setCp(QStringLiteral("75011"));
        modele.setCommune(QStringLiteral("Paris"));
        modele.setAdresseL1(QStringLiteral("1 rue de la Paix"));
        modele.setEmail(DESTINATAIRE);
        modele.setTelPrincipal(QStringLiteral("0102030405"));
        auto* liste = new QList<Destinataire*>{new Destinataire(modele), new Destinataire(modele)};
        auto* lot = new Batch(session());
        lot->init(session(), Enveloppe::RECOMMANDE, Enveloppe::LETTRE, liste, lettre, {}, MetaDonnees(), 0,
                  InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        m_serveur->viderJournal();
        RepondeurModal repondeur;
        // The monitor stays open over the sending: it is not one of the questions.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        repondreCode(repondeur, QStringLiteral("123456"));
        m_fenetre->signerEtEnvoyerBatch(lot);
        QCOMPARE(moyensDemandes(repondeur), 1);
        QCOMPARE(repondeur.boites().size(), 2);
        QVERIFY(lot->wait(60000));
        QCOMPARE(lot->getEtat(), int(Batch::REUSSI));
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, 2);
        // The user closes the finished monitor: nothing is asked, and it does
        // not linger over the next sending.
        const int boites = int(repondeur.boites().size());
        QVERIFY(m_fenetre->getDialogBatch()->close());
        QVERIFY(m_fenetre->getDialogBatch()->isHidden());
        QCOMPARE(int(repondeur.boites().size()), boites);
    }

    // A mended fault: "Oui" to the quit question wiped the means' secret,
    // and a quit then refused (the save failed, "No") kept the strong
    // authentication, so the next registered letter was signed without its
    // secret and refused. The means are asked again and the letter goes.
    void quitterRefuseRedemandeLeMoyen()
    {
        {
            RepondeurModal repondeur;
            repondreCertificat(repondeur);
            QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
            QVERIFY(session()->estSessionValide());
        }
        session()->setSauverContacts(true);
        // A file where the save folder should go: the save cannot write the
        // contacts. (A store in the folder that the session never read would
        // be left alone, not fail.)
        const QString sauvegarde = session()->getEmplacementSauvegarde();
        m_dossier->ecrireFichier(QStringLiteral("obstacle"), "un fichier");
        session()->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("obstacle/sauvegarde")));
        m_fenetre->show();
        {
            EnregistreurSorties sorties;
            RepondeurModal repondeur;
            repondeur.appuyer(QStringLiteral("Oui"));
            repondeur.appuyer(QStringLiteral("OK"));
            repondeur.appuyer(QStringLiteral("No"));
            QVERIFY(!m_fenetre->close());
            QCOMPARE(repondeur.boites().size(), 3);
            QCOMPARE(repondeur.boites().at(2).texte,
                     QStringLiteral("Une erreur est survenue, voulez-vous quitter l'application?"));
            QVERIFY(sorties.codes().isEmpty());
        }
        QVERIFY(m_fenetre->isVisible());
        session()->setEmplacementSauvegarde(sauvegarde);
        session()->setSauverContacts(false);

        preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("apres-quitter"));
        m_serveur->viderJournal();
        RepondeurModal repondeur;
        repondreCertificat(repondeur);
        EnregistreurNotifications bulles;
        tab()->on_SignerEtEnvoyer();
        QCOMPARE(moyensDemandes(repondeur), 1);
        QVERIFY(session()->wait(60000));
        QTRY_COMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("1 courriers envoyés"));
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, 1);
        m_fenetre->hide();
    }

    // Mended fault: "Signer et envoyer" asked the operator for the account's
    // data (a simple letter) or the strong authentication (a registered one)
    // on the interface thread, and a silent front-end froze the window for
    // the whole time-out. The exchange runs behind the stoppable box: the
    // event loop turns while the operator keeps silent, "Arrêter" ends the
    // wait at once, nothing is sent and no error is shown.
    void operateurMuet_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("simple") << int(Enveloppe::SIMPLE);
        QTest::newRow("recommande") << int(Enveloppe::RECOMMANDE);
    }
    void operateurMuet()
    {
        QFETCH(int, niveau);
        EnvironnementTls::reglerDelaisSession(60);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
        preparer(session(), niveau, QStringLiteral("muet"));
        session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
        m_serveur->viderJournal();
        m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::rien());
        RepondeurModal repondeur;
        if (niveau == Enveloppe::RECOMMANDE)
            repondreCode(repondeur, QStringLiteral("123456"));
        ArretEchange arret([this]() {
            for (const TrameJournalisee& trame : m_serveur->journal())
                if (trame.type == CS_IP_SERVEUR)
                    return true;
            return false;
        });
        QElapsedTimer chrono;
        chrono.start();
        tab()->on_SignerEtEnvoyer();
        QVERIFY2(arret.arrete(), qPrintable(QStringLiteral("%1 ms").arg(chrono.elapsed())));
        QVERIFY(arret.toursPendantLEchange() >= 20);
        QVERIFY2(arret.msDepuisArret() < 5000, qPrintable(QString::number(arret.msDepuisArret())));
        QVERIFY(!ArretEchange::boiteVisible());
        QVERIFY(!session()->isRunning());
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            QVERIFY2(boite.classe != QStringLiteral("QMessageBox"), qPrintable(boite.texte));
        QCOMPARE(int(session()->getPreparations()->getOperation(0)->getProgression()), int(Operation::PAS_COMMENCE));
        for (const TrameJournalisee& trame : m_serveur->journal())
            QVERIFY(trame.type != 105);
    }

    // Credits short on an account that may overrun them: the letters go and
    // the 5001 box gives both counts.
    void depassement()
    {
        connecter(DEPASSEMENT);
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("depasse"));
        session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
        RepondeurModal repondeur;
        tab()->on_SignerEtEnvoyer();
        QVERIFY(session()->wait(60000));
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Quorvane"));
        QVERIFY2(repondeur.boites().first().texte.contains(QStringLiteral("Nombre d'envois disponibles : 0")),
                 qPrintable(repondeur.boites().first().texte));
        QVERIFY(repondeur.boites().first().texte.contains(QStringLiteral("Nombre d'envois requis : 1")));
    }
};

QTEST_MAIN(TestTrelEnvoi)
#include "tst_TrelEnvoi.moc"
