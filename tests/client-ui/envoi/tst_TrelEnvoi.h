#pragma once

// The sending tab's test case: the main window against the sandbox operator
// on loopback over real TLS, and the preparations, answers and file dialogs
// its tests share.
#include "ArretEchange.h"
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "DossierLectureSeule.h"
#include "FichierImmuable.h"
#include "enregistrerApresAction.h"
#include "EnvironnementTls.h"
#include "FifoSurveillee.h"
#include "LimiteTailleFichiers.h"
#include "LectureMagasinsTest.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"
#include "SystemeFichiersPlein.h"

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

#include <unistd.h>

#include <sys/stat.h>

inline const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");
inline const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
inline const QString DEPASSEMENT = QStringLiteral("depassement@exemple.fr");
inline const QString CERTIFICAT = QStringLiteral("utilisateurs/clair.pem");

// One preparation of that level to the sandbox's recipient account, its
// letter named after `nom`. Its bytes also name the test and its row: the
// tests share one save folder, whose deposit journal would take a letter
// of an earlier test for the same letter, which may be at the operator and
// is not deposited again unasked.
inline void preparer(Session* session, int niveau, const QString& nom)
{
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    destinataire.setPrenom(QStringLiteral("Éloïse"));
    destinataire.setCp(QStringLiteral("75011"));
    destinataire.setCommune(QStringLiteral("Paris"));
    destinataire.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    destinataire.setEmail(DESTINATAIRE);
    destinataire.setTelPrincipal(QStringLiteral("0102030405"));
    QByteArray octets = QByteArray("%PDF-1.4 ") + nom.toUtf8();
    octets += QByteArray(" ") + QTest::currentTestFunction() + '/' + QByteArray(QTest::currentDataTag());
    const Fichier courrier(nom + QStringLiteral(".pdf"), octets);
    session->ajouterPreparationDocument(niveau, Enveloppe::LETTRE, destinataire, courrier, {}, MetaDonnees(), 0,
                                        InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
}

// The letters' names of the preparations, in row order.
inline QStringList noms(Session* session)
{
    QStringList liste;
    ModelListeOperation* preparations = session->getPreparations();
    for (int i = 0; i < preparations->rowCount(); ++i)
        liste << preparations->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->getNom();
    return liste;
}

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
        // The tests share the folder; each one's actions write the store
        // afresh (one an earlier login wrote is not this one's to replace).
        QFile::remove(m_dossier->fichier(QStringLiteral("sauvegarde/preparations.dat")));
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

    // The letters' names that the preparations store holds, in its order.
    static QStringList enregistrees()
    {
        return decrirePreparations(session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat"),
                                   [](const Enveloppe& enveloppe) {
                                       return enveloppe.getDocument()->getCourrier()->getNom();
                                   });
    }

    // A new composition from the tab's button: the wizard it opens.
    WizardComposer* composer() const
    {
        tab()->on_ComposerCourrier();
        return tab()->getWizards().isEmpty() ? nullptr : tab()->getWizards().last();
    }

private Q_SLOTS:
    // Declared in the order they run. The strong authentication and the
    // tab's list (deletion, wizards, the remembered folder, the context
    // menu, the choice fixed when asked, content preview) are in
    // tst_TrelEnvoi.cpp; resuming a mass sending and the letters signed,
    // sent and found by their recipient, of unknown outcome, refused or
    // overrunning the credits in tst_TrelEnvoiDepots.cpp.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void authentificationInutile_data();
    void authentificationInutile();
    void codeUnique_data();
    void codeUnique();
    void annule();
    void codeFaux();
    void certificatFichier();
    void supprimer();
    void supprimerEnregistre();
    void enregistrementDerriereLAction();
    void envoyerPendantLEnregistrement();
    void erreurEnregistrementAffichee();
    void suppressionRefuseeAffichee_data();
    void suppressionRefuseeAffichee();
    void echecEnregistrementDitCeQuiManque_data();
    void echecEnregistrementDitCeQuiManque();
    void synchroniserUneConnexion();
    void synchroniserNommeLesIllisibles();
    void synchroniserLisible();
    void wizards();
    void minimiserRestaurer_data();
    void minimiserRestaurer();
    void panneauEntier();
    void repertoireMemorise();
    void menuContextuel_data();
    void menuContextuel();
    void choixFige_data();
    void choixFige();
    void choixFigePendantAuthentification();
    void visualiserContenu();

    void reprendreSansLot();
    void reprendreLotTermine_data();
    void reprendreLotTermine();
    void reprendrePendantLEnvoi();
    void envoyerSansAuthentification();
    void finDEnvoiEnregistree();
    void lettreDIssueInconnue_data();
    void lettreDIssueInconnue();
    void questionIssueInconnue();
    void lettreEcarteeChoisie_data();
    void lettreEcarteeChoisie();
    void envoyerRecommande();
    void codeFauxPuisAnnule();
    void envoiEnMasse();
    void quitterRefuseRedemandeLeMoyen();
    void operateurMuet_data();
    void operateurMuet();
    void depassement();
    // The book another program changed meanwhile (tst_TrelEnvoiCarnet.cpp).
    void carnetDUnAutre_data();
    void carnetDUnAutre();
};
