// The preferences: what they show from the session and the subscriber
// settings, the reset of the current tab, the account options that only
// the operator turns on, and what the main window stores on acceptance.
#include "ArretEchange.h"
#include "LettresRecues.h"
#include "SupportConnexion.h"
#include "SupportEcrans.h"
#include "DossierLectureSeule.h"
#include "SystemeFichiersPlein.h"

#include "DialogBatch.h"
#include "DialogCertificat.h"
#include "DialogPreferences.h"
#include "ModeEnvoiPapier.h"
#include "ModuleMetaDonnees.h"
#include "OptionsPapier.h"
#include "SelecteurFichier.h"
#include "SelecteurRepertoire.h"
#include "Trel.h"

#include "exchange/Batch.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/MetaDonnees.h"
#include "model/InfosCourrierHybride.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QMessageBox>
#include <QDir>
#include <QSemaphore>
#include <QScopeGuard>

using namespace SupportConnexion;

namespace
{
// Subscriber that every case works under: init sets it as the active subscriber, clears its
// account keys, then logs it in.
const QString ABONNE = QStringLiteral("preferences@exemple.fr");

// Asks Trel for the session on each call instead of keeping a pointer, so a case always reaches
// the session from the login that init just made.
Session* session()
{
    return Trel::getSession();
}

DialogPreferences* preferences()
{
    return Trel::instance()->getDialogPreferences();
}

// The generated Ui struct comes back by value, but its members are widget pointers, so writes
// through the copy reach the live widgets of the dialog.
Ui::dialogPreferencesClass formulaire()
{
    return preferences()->getUi();
}

// Writes straight into the subscriber settings without going through the dialog, so a case can set
// what charger reads or check what acceptance stored.
void ecrireAbonne(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}

QString lireAbonne(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
}

// Snapshot of every value the dialog shows, so one comparison covers the whole form; on a mismatch
// the test reports only that the comparison failed, not which field differs.
struct Etat
{
    // The four save boxes, in the order etat() reads them: login and password, contacts,
    // preparations, receptions.
    bool compte, contacts, preparations, receptions;
    // Paths shown by the save-folder, default-certificate, extraction and sharing chooser widgets.
    QString sauvegarde, certificat, extraction, partage;
    // Paper options and sending mode as the widgets report them; niveau is the dialog's service
    // level, -1 when no level radio is checked (see niveaux).
    int rectoVerso, couleur, format, mode, delai, niveau;
    // The three account options: mass sending, prepaid return letter and strong identification.
    bool batch, lettreT, forte;
    // Pickup thread count from the spin box, held between 1 and 50 by its range.
    int releves;
    // Author field read from the metadata widget.
    QString auteur;

    // The defaulted operator compares members in declaration order, so a new field joins the
    // comparison without further code.
    bool operator==(const Etat&) const = default;
};

// Fills Etat in member order from one Ui copy; the author is looked up by object name, so this
// relies on the metadata widget keeping a QLineEdit named lineEditAuteur.
Etat etat()
{
    const Ui::dialogPreferencesClass f = formulaire();
    return Etat{f.checkBoxCompte->isChecked(), f.checkBoxContacts->isChecked(), f.checkBoxPreparations->isChecked(),
                f.checkBoxReceptions->isChecked(), f.widgetEmplacementSauvegarde->getChemin(),
                f.widgetCertificatDefaut->getChemin(), f.widgetEmplacementExtraction->getChemin(),
                f.widgetEmplacementPartage->getChemin(), f.widgetOptionsPapier->getRectoVerso(),
                f.widgetOptionsPapier->getCouleur(), f.widgetOptionsPapier->getFormatEnveloppe(),
                f.widgetModeEnvoiPapier->getModeEnvoiPapier(), f.widgetModeEnvoiPapier->getDelaiJours(),
                preferences()->getNiveauService(), f.checkBoxModeBatch->isChecked(), f.checkBoxLettreT->isChecked(),
                f.checkBoxIdentificationForte->isChecked(), f.spinBoxNbeThreadsReleve->value(),
                f.widgetMetadonnees->findChild<QLineEdit*>(QStringLiteral("lineEditAuteur"))->text()};
}
} // namespace

// Qt Test class: its private slots run in declaration order, initTestCase once, and init and
// cleanup around every other slot and every data row.
class TestDialogPreferences : public QObject
{
    Q_OBJECT

    QString m_certificat;

private Q_SLOTS:
    void initTestCase()
    {
        // ecrireFichier returns the path it wrote; that path is kept in m_certificat for the cases
        // that set or expect a default certificate.
        m_certificat = ecrireFichier(dossier().fichier(QStringLiteral("certificats/moi.pem")), "certificat");
    }

    // Each case starts from an account without options (the session reads
    // them at login).
    void init()
    {
        // The subscriber is set first so the deletions below reach that subscriber's settings and
        // not those of another one.
        ConfigurationQuorvane::setAbonne(ABONNE);
        // Removes the four keys the dialog reads for the account and the pickup count, so every
        // case starts from their defaults unless it writes them itself.
        for (const QString& cle : {ClesConfiguration::COMPTE_MODE_BATCH, ClesConfiguration::COMPTE_LETTRE_T,
                                   ClesConfiguration::COMPTE_IDENTIFICATION_FORTE,
                                   ClesConfiguration::RESEAU_NB_THREADS_RELEVE})
            ConfigurationQuorvane::deleteParametre(cle, CONFIGURATION_ABONNE);
        connecterAbonne(ABONNE);
    }

    void cleanup()
    {
        // Logging out without saving keeps the session changes a case makes from being stored for
        // the next case's login.
        deconnecterSansSauver();
    }

    void formulaireEtConstruction()
    {
        // Loaded first so the checks and screenshots see a filled form.
        preferences()->charger();
        QCOMPARE(preferences()->objectName(), QStringLiteral("dialogPreferencesClass"));
        QCOMPARE(preferences()->windowTitle(), QStringLiteral("Préférences"));
        QCOMPARE(preferences()->parent(), Trel::instance());
        QCOMPARE(formulaire().tabWidgetPreferences->count(), 3);
        QCOMPARE(formulaire().tabWidgetPreferences->tabText(0), QStringLiteral("Paramétrage"));
        QCOMPARE(formulaire().tabWidgetPreferences->tabText(1), QStringLiteral("Mise en page"));
        QCOMPARE(formulaire().tabWidgetPreferences->tabText(2), QStringLiteral("Options d'envoi"));
        // This range is what makes releves clamp 0 to 1 and 99 to 50.
        QCOMPARE(formulaire().spinBoxNbeThreadsReleve->minimum(), 1);
        QCOMPARE(formulaire().spinBoxNbeThreadsReleve->maximum(), 50);
        // The dialog must have no "?" help button in its title bar.
        QVERIFY(!(preferences()->windowFlags() & Qt::WindowContextHelpButtonHint));
        // Sets each tab in turn before the capture, giving one image per tab, named
        // DialogPreferences-0 to -2.
        for (int onglet = 0; onglet < 3; ++onglet) {
            formulaire().tabWidgetPreferences->setCurrentIndex(onglet);
            capturer(preferences(), QStringLiteral("DialogPreferences-%1").arg(onglet));
        }
    }

    // Every widget from the session and the keys, then the first tab.
    // Each tab, every option shown, on a 1366 x 768 and an 800 x 600 screen:
    // the dialog fits, every control within reach (a tab too wide scrolls at
    // 800 x 600, none at 1366 x 768), no text cut. "Options d'envoi" made the
    // dialog 865 px wide.
    void tailleEcran_data()
    {
        // Two screens times three tabs gives six rows, each checked on its own.
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<int>("onglet");
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            for (int onglet = 0; onglet < 3; ++onglet)
                QTest::addRow("%s, onglet %d", qPrintable(ControleEcran::nom(ecran)), onglet) << ecran << onglet;
    }

    void tailleEcran()
    {
        QFETCH(QSize, ecran);
        QFETCH(int, onglet);
        // Both keys are written before charger, since the dialog reads them only when it loads.
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("true"));
        ecrireAbonne(ClesConfiguration::COMPTE_LETTRE_T, QStringLiteral("true"));
        preferences()->charger();
        formulaire().tabWidgetPreferences->setCurrentIndex(onglet);
        // The third argument is true only for GRAND, the screen at which no tab may scroll.
        const QStringList problemes = ControleEcran::verifier(preferences(), ecran, ecran == ControleEcran::GRAND);
        const QStringList coupes = ControleEcran::textesCoupes(preferences());
        // Hidden before the checks: a failing QVERIFY2 returns at once and would otherwise leave
        // the dialog shown for the next case.
        preferences()->hide();
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
        QCOMPARE(coupes, QStringList());
    }

    void chargerDepuisLaSession()
    {
        // Every value set here differs from the defaults, so the comparison below proves that
        // charger copies each one.
        session()->setSauverLoginMotDePasse(true);
        session()->setSauverContacts(false);
        session()->setSauverPreparations(true);
        session()->setSauverReceptions(false);
        session()->setCheminCertificat(m_certificat);
        session()->setEmplacementExtraction(dossier().fichier(QStringLiteral("extraits")));
        session()->setEmplacementPartage(dossier().fichier(QStringLiteral("partage")));
        session()->setModeDuplex(1);
        session()->setImpressionCouleur(1);
        session()->setForcerGrandeEnveloppe(3);
        session()->setModeEnvoiPapier(8);
        session()->setDelaiEnvoiPapier(7);
        session()->setNiveauService(35);
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("true"));
        // Written as "True" with a capital: attendu expects the prepaid return letter box
        // unchecked, so only the exact text "true" turns an option on.
        ecrireAbonne(ClesConfiguration::COMPTE_LETTRE_T, QStringLiteral("True"));
        ecrireAbonne(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QStringLiteral("true"));
        ecrireAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("12"));
        ecrireAbonne(ClesConfiguration::METADONNEES_AUTEUR, QStringLiteral("Élodie"));
        // The last tab is chosen before loading so that the check of currentIndex below proves
        // charger returns to the first tab.
        formulaire().tabWidgetPreferences->setCurrentIndex(2);
        preferences()->charger();
        // The save folder is not set above, so the expected value is taken from the session; 1, 1,
        // 3 are the paper options, 8 and 7 the mode and delay, 35 the level.
        const Etat attendu{true, false, true, false, session()->getEmplacementSauvegarde(), m_certificat,
                           dossier().fichier(QStringLiteral("extraits")), dossier().fichier(QStringLiteral("partage")),
                           1, 1, 3, 8, 7, 35, true, false, true, 12, QStringLiteral("Élodie")};
        QVERIFY(etat() == attendu);
        QCOMPARE(formulaire().tabWidgetPreferences->currentIndex(), 0);
        // Level 35 checks the Confirme radio, as the "35" row of niveaux also shows.
        QVERIFY(formulaire().radioButtonConfirme->isChecked());
    }

    void releves_data()
    {
        // The raw key text, the spin box value expected after charger, and whether a trace line
        // must be written.
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<int>("affiche");
        QTest::addColumn<bool>("trace");
        // An empty value means the key is never written and stays deleted by init; the spin box
        // shows the default, 10.
        QTest::newRow("absent") << QString() << 10 << false;
        QTest::newRow("25") << QStringLiteral("25") << 25 << false;
        QTest::newRow("0 borne a 1") << QStringLiteral("0") << 1 << false;
        QTest::newRow("99 borne a 50") << QStringLiteral("99") << 50 << false;
        // A deliberate deviation: a bad value shows the default and is traced
        // instead of raising 806, which blocked every login.
        QTest::newRow("abc") << QStringLiteral("abc") << 10 << true;
        // A number followed by other characters is rejected whole: the default 10 is shown and the
        // value traced, as for "abc".
        QTest::newRow("12x") << QStringLiteral("12x") << 10 << true;
    }

    void releves()
    {
        QFETCH(QString, valeur);
        QFETCH(int, affiche);
        QFETCH(bool, trace);
        // The absent row relies on init having deleted the key.
        if (!valeur.isEmpty())
            ecrireAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, valeur);
        // 33 matches no expected value, so each row proves that charger overwrote the spin box.
        formulaire().spinBoxNbeThreadsReleve->setValue(33);
        // Byte length of the trace file before loading; mid(avant) below keeps only what this
        // charger wrote.
        const qsizetype avant = dossier().lireTraces().size();
        preferences()->charger();
        QCOMPARE(formulaire().spinBoxNbeThreadsReleve->value(), affiche);
        const QByteArray nouvelles = dossier().lireTraces().mid(avant);
        // The expected line ends with the raw text; for the absent row it is looked for and must
        // not appear.
        QCOMPARE(nouvelles.contains("Reseau/NB_THREADS_RELEVE n'est pas un entier : " + valeur.toUtf8()), trace);
    }

    // A bad count lets the login finish: the preferences load after it.
    void relevesIllisiblesNeBloquentPasLaConnexion()
    {
        // A value with no digits at all, written before the login is rerun.
        ecrireAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("beaucoup"));
        // Records every modal box shown while it lives, so zero boxes means initialiser raised no
        // error dialog.
        RepondeurModal repondeur;
        Trel::instance()->initialiser();
        QCOMPARE(repondeur.boites().size(), 0);
        QCOMPARE(formulaire().spinBoxNbeThreadsReleve->value(), 10);
    }

    void niveaux_data()
    {
        // The level passed to the dialog, the radio it must check, and the level it reports back.
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("lu");
        QTest::newRow("10") << 10 << "radioButtonSimple" << 10;
        QTest::newRow("20") << 20 << "radioButtonPrioritaire" << 20;
        QTest::newRow("30") << 30 << "radioButtonRecommande" << 30;
        QTest::newRow("35") << 35 << "radioButtonConfirme" << 35;
        QTest::newRow("40") << 40 << "radioButtonRecommandeAR" << 40;
        // An unknown code is not kept: the Aucun radio is checked and the dialog reports -1, just
        // as it does for -1 itself.
        QTest::newRow("25 inconnu") << 25 << "radioButtonAucun" << -1;
        QTest::newRow("-1") << -1 << "radioButtonAucun" << -1;
    }

    void niveaux()
    {
        QFETCH(int, niveau);
        QFETCH(QString, radio);
        QFETCH(int, lu);
        preferences()->setNiveauService(niveau);
        // The radio is found by object name from the data, so a renamed radio makes findChild
        // return null here.
        QVERIFY(preferences()->findChild<QRadioButton*>(radio)->isChecked());
        QCOMPARE(preferences()->getNiveauService(), lu);
    }

    // "Valeurs par défaut" resets the current tab only.
    void valeursParDefaut_data()
    {
        QTest::addColumn<int>("onglet");
        QTest::newRow("parametrage") << 0;
        QTest::newRow("mise en page") << 1;
        QTest::newRow("options d'envoi") << 2;
    }

    void valeursParDefaut()
    {
        QFETCH(int, onglet);
        // Session and keys are set away from their defaults so that every field a reset touches is
        // seen to change.
        session()->setSauverLoginMotDePasse(true);
        session()->setSauverContacts(false);
        session()->setCheminCertificat(m_certificat);
        session()->setEmplacementPartage(dossier().fichier(QStringLiteral("partage")));
        session()->setModeDuplex(1);
        session()->setImpressionCouleur(1);
        session()->setForcerGrandeEnveloppe(3);
        session()->setModeEnvoiPapier(16);
        session()->setDelaiEnvoiPapier(9);
        session()->setNiveauService(40);
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("true"));
        ecrireAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("20"));
        ecrireAbonne(ClesConfiguration::METADONNEES_AUTEUR, QStringLiteral("Moi"));
        preferences()->charger();
        // The form as loaded; attendu starts from it, so any field of another tab that moves fails
        // the comparison.
        const Etat avant = etat();
        formulaire().tabWidgetPreferences->setCurrentIndex(onglet);
        formulaire().pushButtonDefaut->click();

        Etat attendu = avant;
        if (onglet == 0) {
            // Parametrage defaults: login box off, the other three save boxes on, no certificate
            // or sharing folder, extraction under the user's Documents folder in "Mes Courriers",
            // and the subscriber's configuration path as the save folder.
            attendu.compte = false;
            attendu.contacts = attendu.preparations = attendu.receptions = true;
            attendu.certificat.clear();
            attendu.extraction =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Mes Courriers");
            attendu.sauvegarde = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
            attendu.partage.clear();
        } else if (onglet == 1) {
            // Mise en page defaults: the three paper options at 0, sending mode 32, delay 2 days.
            attendu.rectoVerso = attendu.couleur = attendu.format = 0;
            attendu.mode = 32;
            attendu.delai = 2;
        } else {
            // Options d'envoi defaults: no service level, all three account options off, 10 pickup
            // threads, an empty author.
            attendu.niveau = -1;
            attendu.batch = attendu.lettreT = attendu.forte = false;
            attendu.releves = 10;
            attendu.auteur.clear();
        }
        QVERIFY(etat() == attendu);
        // Nothing is stored before acceptance.
        QCOMPARE(lireAbonne(ClesConfiguration::COMPTE_MODE_BATCH), QStringLiteral("true"));
        QCOMPARE(session()->getModeDuplex(), 1);
    }

    // The account's options: turned on by hand they show the box and turn
    // off again; loaded "true" from the settings they stay on.
    void optionsAvancees_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("cle");
        QTest::newRow("qualifies") << "checkBoxIdentificationForte" << ClesConfiguration::COMPTE_IDENTIFICATION_FORTE;
        QTest::newRow("retour prepaye") << "checkBoxLettreT" << ClesConfiguration::COMPTE_LETTRE_T;
    }

    void optionsAvancees()
    {
        QFETCH(QString, option);
        QFETCH(QString, cle);
        preferences()->charger();
        // Both start at true, so the checks that read !avant only pass if the lambda ran and read
        // the box.
        bool avant = true;
        bool apres = true;
        // Run on the dialog once it opens modally: reads the box, clicks it, reads it again, then
        // cancels so nothing is stored.
        const auto cliquer = [&](QWidget* dialogue) {
            auto* boite = dialogue->findChild<QCheckBox*>(option);
            avant = boite->isChecked();
            boite->click();
            apres = boite->isChecked();
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("Cancel"));
        };
        // Copied out of the responder before the responder is destroyed at the end of the block.
        RepondeurModal::Boite message;
        {
            RepondeurModal repondeur;
            // agir handles the first box, the preferences dialog; appuyer answers OK to the next,
            // the message raised by the click.
            repondeur.agir(cliquer);
            repondeur.appuyer(QStringLiteral("OK"));
            // exec blocks until the lambda presses Cancel; the message opens and closes inside the
            // click.
            preferences()->exec();
            // Two boxes: the preferences dialog itself and the message the click raised.
            QCOMPARE(repondeur.boites().size(), 2);
            message = repondeur.boites().at(1);
        }
        // Off before and still off after the click: a hand click is refused once the message is
        // shown.
        QVERIFY(!avant);
        QVERIFY(!apres);
        QCOMPARE(message.titre, QStringLiteral("Modification des préférences"));
        QCOMPARE(message.texte,
                 QStringLiteral("L'activation de cette option requiert la modification du compte abonné.<br>Merci de "
                                "contacter le support Quorvane pour mettre en place cette fonctionnalité."));
        QCOMPARE(message.boutons, QStringList{QStringLiteral("OK")});

        // Loaded "true" from the settings: it stays on, and may be turned off.
        ecrireAbonne(cle, QStringLiteral("true"));
        // Reloaded so the dialog picks up the key just written.
        preferences()->charger();
        RepondeurModal deNouveau;
        deNouveau.agir(cliquer);
        preferences()->exec();
        QVERIFY(avant);
        QVERIFY(!apres);
        // Only the dialog: turning a loaded option off raises no message.
        QCOMPARE(deNouveau.boites().size(), 1);
    }

    // Ok: every value of the dialog reaches the session and the subscriber
    // settings, the save folder moves with the stores, and the authentication
    // means hear of the new default certificate.
    void acceptation()
    {
        // Contacts are saved in the current folder so the move has a store to carry; the check of
        // contacts.dat confirms it exists before the dialog opens.
        session()->setSauverContacts(true);
        session()->getContacts()->ajouterContact(new Destinataire());
        session()->sauvegarder();
        const QString ancien = session()->getEmplacementSauvegarde();
        QVERIFY(QFile::exists(ancien + QStringLiteral("/contacts.dat")));
        const QString nouveau = dossier().fichier(QStringLiteral("nouvelle-sauvegarde"));
        const QString extraction = dossier().fichier(QStringLiteral("courriers"));
        const QString partage = dossier().fichier(QStringLiteral("partage"));
        preferences()->charger();
        // Counts emissions of initCertificatParDefaut, expected once after acceptance.
        QSignalSpy initCertificat(Trel::instance(), &Trel::initCertificatParDefaut);
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* dialogue) {
            const Ui::dialogPreferencesClass f = formulaire();
            // The login box starts off and receptions on after init, so these clicks give the true
            // and false checked below.
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("checkBoxCompte"));
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("checkBoxReceptions"));
            f.widgetEmplacementSauvegarde->setChemin(nouveau);
            f.widgetCertificatDefaut->setChemin(m_certificat);
            f.widgetEmplacementExtraction->setChemin(extraction);
            f.widgetEmplacementPartage->setChemin(partage);
            // The three paper clicks read back as duplex 1, colour 1 and large envelope 3.
            f.widgetOptionsPapier->getUi().radioButtonRectoVerso->click();
            f.widgetOptionsPapier->getUi().radioButtonCouleur->click();
            f.widgetOptionsPapier->getUi().checkBoxForceGrandeEnveloppe->click();
            f.widgetModeEnvoiPapier->setModeEnvoiPapier(8, 6);
            // The Recommande radio stores level 30.
            f.radioButtonRecommande->click();
            // Turning mass sending on by hand raises no message: only one box is counted below,
            // unlike the two options of optionsAvancees.
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("checkBoxModeBatch"));
            RepondeurModal::saisirDans(dialogue, QStringLiteral("spinBoxNbeThreadsReleve"), QStringLiteral("7"));
            RepondeurModal::saisirDans(f.widgetMetadonnees, QStringLiteral("lineEditAuteur"), QStringLiteral("Auteur"));
            RepondeurModal::saisirDans(f.widgetMetadonnees, QStringLiteral("lineEditTitre"), QStringLiteral("Titre"));
            // Accepting is what triggers every store checked below.
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        // Opens the dialog modally through the main window, which stores the values once the
        // dialog is accepted.
        Trel::instance()->on_ActionPreferences();
        QCOMPARE(repondeur.boites().size(), 1);

        QVERIFY(session()->getSauverLoginMotDePasse());
        QVERIFY(session()->getSauverContacts());
        QVERIFY(session()->getSauverPreparations());
        QVERIFY(!session()->getSauverReceptions());
        QCOMPARE(session()->getEmplacementExtraction(), extraction);
        // The extraction folder did not exist before; acceptance creates it.
        QVERIFY(QFileInfo(extraction).isDir());
        QCOMPARE(session()->getEmplacementPartage(), partage);
        QCOMPARE(session()->getModeDuplex(), 1);
        QCOMPARE(session()->getImpressionCouleur(), 1);
        QCOMPARE(session()->getForcerGrandeEnveloppe(), 3);
        QCOMPARE(session()->getModeEnvoiPapier(), 8);
        QCOMPARE(session()->getDelaiEnvoiPapier(), 6);
        QCOMPARE(session()->getNiveauService(), 30);
        QCOMPARE(*session()->getCheminCertificat(), m_certificat);
        QCOMPARE(lireAbonne(ClesConfiguration::COMPTE_MODE_BATCH), QStringLiteral("true"));
        // Never touched, yet stored as "false": acceptance writes the unchecked option and does
        // not leave the key absent.
        QCOMPARE(lireAbonne(ClesConfiguration::COMPTE_LETTRE_T), QStringLiteral("false"));
        QCOMPARE(lireAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE), QStringLiteral("7"));
        QCOMPARE(lireAbonne(ClesConfiguration::METADONNEES_AUTEUR), QStringLiteral("Auteur"));
        QCOMPARE(lireAbonne(ClesConfiguration::METADONNEES_TITRE), QStringLiteral("Titre"));
        QCOMPARE(initCertificat.size(), 1);
        QCOMPARE(Trel::instance()->getDialogCertificat()->getCheminCertificat(), m_certificat);
        QCOMPARE(session()->getEmplacementSauvegarde(), nouveau);
        // The contacts store was carried into the new folder, and the new folder is kept in the
        // subscriber settings.
        QVERIFY(QFile::exists(nouveau + QStringLiteral("/contacts.dat")));
        QCOMPARE(lireAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE), nouveau);
    }

    // Many received letters froze the window while the save folder moved
    // (every file copied, then read back, on the interface thread): the move
    // runs behind the "Opération en cours" box while the window turns.
    // "Arrêter" undoes it whole: every letter still in the folder in use and
    // listed, none in the chosen folder, and the user told. The program's
    // stop ends it without a box, the folder in use keeping everything.
    void deplacementDerriereLaBoite_data()
    {
        QTest::addColumn<int>("arret");
        QTest::newRow("déplacé") << 0;
        QTest::newRow("arrêté par l'utilisateur") << 1;
        QTest::newRow("arrêt du programme") << 2;
    }

    void deplacementDerriereLaBoite()
    {
        QFETCH(int, arret);
        // Number of letters written to the pickup folder and expected back in the list on every
        // path.
        const int nombre = 3000;
        const QString ancien = session()->getEmplacementSauvegarde();
        const QString releve = session()->getRepertoireReleve();
        const QString nouveau = dossier().fichier(QStringLiteral("deplacee-") + QString::number(arret));
        // Pickup folder at the same place under the new folder: with ancien "/s" and releve
        // "/s/r", mid gives "/r" and nouveauReleve is nouveau + "/r"; this relies on releve
        // starting with ancien.
        const QString nouveauReleve = nouveau + releve.mid(ancien.size());
        // Kept so the guard can restore the stored save folder whatever the outcome.
        const QString reglage = lireAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE);
        // Runs on every exit, including a failed check that returns early: resets the stop flag,
        // empties the list, removes the letters and the new folder, and restores the setting.
        const auto nettoyer = qScopeGuard([&] {
            Interruption::processus().reinitialiser();
            session()->getReceptions()->vider();
            // The pickup folder may be the save folder itself: only the letters go.
            for (const QString& nom : QDir(releve).entryList(QDir::Files))
                if (Session::estNomEnveloppe(nom))
                    QFile::remove(releve + QLatin1Char('/') + nom);
            QDir(nouveau).removeRecursively();
            ecrireAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE, reglage);
        });
        const QString pdf = ecrireFichier(dossier().fichier(QStringLiteral("recu.pdf")), "%PDF-1.4 lettre recue");
        // ecrire returns how many letters it wrote, which must be all of them.
        QCOMPARE(LettresRecues::ecrire(releve, pdf, nombre), nombre);
        // Emptied then reloaded from disk, so the list holds exactly the letters just written.
        session()->getReceptions()->vider();
        session()->chargerReceptions();
        QCOMPARE(session()->getReceptions()->rowCount(), nombre);

        preferences()->charger();
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* dialogue) {
            formulaire().widgetEmplacementSauvegarde->setChemin(nouveau);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        // "Arrêter", or the program's stop as its signal relay asks it, once
        // the box stands.
        const ArretEchange arretEchange([arret] { return arret != 0; }, 1,
                                        arret == 2 ? ArretEchange::Programme : ArretEchange::Bouton);
        Trel::instance()->on_ActionPreferences();
        // The stopper must have had at least one turn while the move ran, proving the window kept
        // turning.
        QVERIFY(arretEchange.toursPendantLEchange() >= 1);
        QCOMPARE(arretEchange.arrete(), arret != 0);
        QCOMPARE(Interruption::processusArrete(), arret == 2);
        // One box, the dialog, on success or on the program's stop; the user's stop adds the
        // message.
        QCOMPARE(repondeur.boites().size(), arret == 1 ? 2 : 1);
        // Success: the session uses the new folder, the letters all sit in its pickup folder and
        // none in the old one.
        if (arret == 0) {
            QCOMPARE(session()->getEmplacementSauvegarde(), nouveau);
            QCOMPARE(session()->getReceptions()->rowCount(), nombre);
            QCOMPARE(LettresRecues::compter(nouveauReleve), nombre);
            QCOMPARE(LettresRecues::compter(releve), 0);
            return;
        }
        if (arret == 1) {
            QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Déplacement répertoire de sauvegarde"));
            QCOMPARE(LettresRecues::compter(nouveauReleve), 0);
        }
        // Both stops leave the session, the field and the stored setting on the old folder, with
        // every letter listed and on disk there.
        QCOMPARE(session()->getEmplacementSauvegarde(), ancien);
        QCOMPARE(formulaire().widgetEmplacementSauvegarde->getChemin(), ancien);
        QCOMPARE(lireAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE), reglage);
        QCOMPARE(session()->getReceptions()->rowCount(), nombre);
        QCOMPARE(LettresRecues::compter(releve), nombre);
    }

    // A move that fails keeps the old folder: the box says why, naming the
    // folder (mended: that it failed, not why), and where the data is; the
    // field shows the old folder again. The why is the one the move met, not
    // the disk as the undoing left it: a disk the move filled has room again
    // once the copies are undone, and was told as a write that failed (a
    // mended fault).
    void deplacementEchoue_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::newRow("un fichier à la place du dossier") << QStringLiteral("fichier");
        QTest::newRow("disque plein") << QStringLiteral("plein");
        QTest::newRow("disque rempli par le déplacement") << QStringLiteral("rempli");
        QTest::newRow("dossier en lecture seule") << QStringLiteral("lecture seule");
    }

    void deplacementEchoue()
    {
        QFETCH(QString, cas);
        session()->setSauverContacts(true);
        session()->getContacts()->ajouterContact(new Destinataire());
        session()->sauvegarder();
        const QString ancien = session()->getEmplacementSauvegarde();
        const QString releve = session()->getRepertoireReleve();
        // Removes the letters the "rempli" row writes into the pickup folder, on every exit.
        const auto nettoyer = qScopeGuard([&] {
            session()->getReceptions()->vider();
            for (const QString& nom : QDir(releve).entryList(QDir::Files))
                if (Session::estNomEnveloppe(nom))
                    QFile::remove(releve + QLatin1Char('/') + nom);
        });
        QString cible;
        QString raison;
        // Held here so the full disk or read-only folder lasts past the dialog and the checks, up
        // to the function's return.
        std::unique_ptr<SystemeFichiersPlein> plein;
        std::unique_ptr<DossierLectureSeule> lectureSeule;
        if (cas == QStringLiteral("plein") || cas == QStringLiteral("rempli")) {
            cible = dossier().fichier(QStringLiteral("deplacement-") + cas);
            // A 3 MB disk mounted at the target; rows that cannot mount one are skipped, not
            // failed.
            plein = std::make_unique<SystemeFichiersPlein>(cible, 3 * 1024 * 1024);
            if (!plein->estMonte())
                QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein->raison()));
            if (cas == QStringLiteral("plein")) {
                QVERIFY(plein->remplir());
            } else {
                // Letters of 1 MB each, more than the disk takes: the copies
                // fill it.
                const QString pdf = ecrireFichier(dossier().fichier(QStringLiteral("grande.pdf")),
                                                  QByteArray("%PDF-1.4 ") + QByteArray(1024 * 1024, 'x'));
                // Six letters of 1 MB against a 3 MB disk: the disk fills during the copies.
                QCOMPARE(LettresRecues::ecrire(releve, pdf, 6), 6);
            }
            // %1 is filled below with the target's absolute native path.
            raison = QStringLiteral("le disque du dossier %1 est plein");
        } else if (cas == QStringLiteral("lecture seule")) {
            cible = dossier().fichier(QStringLiteral("deplacement-lecture-seule"));
            lectureSeule = std::make_unique<DossierLectureSeule>(cible);
            QVERIFY(lectureSeule->estEnLectureSeule());
            raison = QStringLiteral("le dossier %1 n'accepte pas l'écriture");
        } else {
            // A file where the folder should go: nothing can be copied into it.
            cible = ecrireFichier(dossier().fichier(QStringLiteral("occupe")), "fichier");
            raison = QStringLiteral("%1 n'est pas un dossier");
        }
        preferences()->charger();
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* dialogue) {
            formulaire().widgetEmplacementSauvegarde->setChemin(cible);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        Trel::instance()->on_ActionPreferences();
        // The dialog and one error box, whose title, text and Critical icon are checked next.
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Déplacement répertoire de sauvegarde"));
        QCOMPARE(repondeur.boites().at(1).texte,
                 QStringLiteral("Le déplacement du répertoire de sauvegarde a échoué : ")
                     + raison.arg(QDir::toNativeSeparators(QFileInfo(cible).absoluteFilePath()))
                     + QStringLiteral(". Vos données restent dans le répertoire de sauvegarde actuel, ")
                     + QDir::toNativeSeparators(ancien) + QLatin1Char('.'));
        QCOMPARE(repondeur.boites().at(1).icone, QMessageBox::Critical);
        // The session and the field both keep the old folder.
        QCOMPARE(session()->getEmplacementSauvegarde(), ancien);
        QCOMPARE(formulaire().widgetEmplacementSauvegarde->getChemin(), ancien);
    }

    // A move the session refuses says why in the error's box, and the field
    // shows the folder in use again: a folder that already holds a store is
    // named (a mended fault: its "contacts.dat" was taken over without a
    // word), and the folder does not move under a running mass sending,
    // which saves "batch.dat" there as it goes (mended: it moved).
    void deplacementRefuse_data()
    {
        QTest::addColumn<bool>("envoiEnCours");
        QTest::addColumn<QString>("texte");
        QTest::newRow("dossier occupe") << false << QStringLiteral("contient déjà ce fichier");
        QTest::newRow("envoi multi-destinataires en cours") << true << QStringLiteral("Une opération est déjà en cours");
    }

    void deplacementRefuse()
    {
        QFETCH(bool, envoiEnCours);
        QFETCH(QString, texte);
        const QString ancien = session()->getEmplacementSauvegarde();
        // Suffix 0 or 1 per row keeps the two rows' folders apart.
        const QString nouveau = dossier().fichier(QStringLiteral("occupe-") + QString::number(envoiEnCours));
        const QString contacts = nouveau + QStringLiteral("/contacts.dat");
        // Only the first row puts a contacts store in the target; the second is refused because a
        // sending is running.
        if (!envoiEnCours)
            ecrireFichier(contacts, "un autre carnet");
        const QString reglage = lireAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE);
        QSemaphore fin;
        Batch* lance = nullptr;
        // Releases the sending, waits for its thread, detaches it from the batch dialog and
        // removes the batch.dat it may have saved, on every exit.
        const auto liberer = qScopeGuard([&fin, &lance, &ancien] {
            // Ended before the monitor frees it: its run is this class's own.
            fin.release();
            if (lance)
                lance->wait();
            Trel::instance()->getDialogBatch()->setBatch(nullptr);
            QFile::remove(ancien + QStringLiteral("/batch.dat"));
        });
        if (envoiEnCours) {
            // A sending that goes on until released.
            class EnvoiSansFin : public Batch
            {
            public:
                EnvoiSansFin(Session* session, QSemaphore& fin) : Batch(session), m_fin(fin) {}

            protected:
                // Blocks until the guard releases the semaphore, so the thread stays running while
                // the dialog is used.
                void run() override { m_fin.acquire(); }

            private:
                QSemaphore& m_fin;
            };
            auto* envoi = new EnvoiSansFin(session(), fin);
            // Not started (its monitor shows no box): a simple letter (10, 0).
            auto* destinataires = new QList<Destinataire*>{new Destinataire};
            envoi->init(session(), 10, 0, destinataires,
                        ecrireFichier(dossier().fichier(QStringLiteral("lot.pdf")), "%PDF-1.4 lot"), {}, MetaDonnees(),
                        0, InfosCourrierHybride(), 2, QDateTime(), 10);
            // Registered with the batch dialog so the main window sees a sending in progress;
            // lance keeps it for the guard's wait.
            Trel::instance()->getDialogBatch()->setBatch(envoi);
            lance = envoi;
            envoi->start();
            // The sending must be running before the dialog opens, or the refusal would not be
            // tested.
            QVERIFY(envoi->isRunning());
        }
        preferences()->charger();
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* dialogue) {
            formulaire().widgetEmplacementSauvegarde->setChemin(nouveau);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        Trel::instance()->on_ActionPreferences();
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).icone, QMessageBox::Critical);
        // The box text is printed if the expected words are missing.
        QVERIFY2(repondeur.boites().at(1).texte.contains(texte), qPrintable(repondeur.boites().at(1).texte));
        // A refused store must be named by its full native path.
        if (!envoiEnCours)
            QVERIFY2(repondeur.boites().at(1).texte.contains(QDir::toNativeSeparators(contacts)),
                     qPrintable(repondeur.boites().at(1).texte));
        QCOMPARE(session()->getEmplacementSauvegarde(), ancien);
        QCOMPARE(formulaire().widgetEmplacementSauvegarde->getChemin(), ancien);
        // The session, the field and the stored setting all keep the folder in use.
        QCOMPARE(lireAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE), reglage);
    }

    // Cancel after edits: reopened, the dialog shows the stored values.
    void annulation()
    {
        // Duplex 0 is stored so the click below is a change; after Cancel both the form and the
        // session still read 0.
        session()->setModeDuplex(0);
        preferences()->charger();
        RepondeurModal repondeur;
        repondeur.agir([](QWidget* dialogue) {
            formulaire().widgetOptionsPapier->getUi().radioButtonRectoVerso->click();
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("Cancel"));
        });
        Trel::instance()->on_ActionPreferences();
        QCOMPARE(formulaire().widgetOptionsPapier->getRectoVerso(), 0);
        QCOMPARE(session()->getModeDuplex(), 0);
    }

    void certificatParDefaut()
    {
        session()->setCheminCertificat(m_certificat);
        // true fills the field from the session's certificate path.
        preferences()->setCertificatParDefaut(true);
        QCOMPARE(formulaire().widgetCertificatDefaut->getChemin(), m_certificat);
        // false clears both the field and the session's path.
        preferences()->setCertificatParDefaut(false);
        QCOMPARE(formulaire().widgetCertificatDefaut->getChemin(), QString());
        QCOMPARE(*session()->getCheminCertificat(), QString());
    }
};

// Runs every case in this class and returns QTest::qExec's result, 0 when every case passes.
int testerDialogPreferences(int argc, char** argv)
{
    TestDialogPreferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DialogPreferences.moc"
