// The login dialog: what is typed key by key and what the session receives,
// the remembered account, the guest road, the red mark of a missing account,
// and the stores that a login cannot read.
#include "ArretEchange.h"
#include "DossierLectureSeule.h"
#include "FichierInamovible.h"
#include "LettresRecues.h"
#include "PreparationTest.h"
#include "SupportConnexion.h"
#include "SupportEcrans.h"

#include "DialogLogin.h"
#include "Trel.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"

#include <QCheckBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

#include <memory>

using namespace SupportConnexion;

namespace
{
const QString ABONNE = QStringLiteral("login.abonne@exemple.fr");
const QString TITRE_ABONNE = QStringLiteral("Quorvane Trel! - Code utilisateur : ");

// SHA-512 digests by `printf '<text>' | sha512sum`.
const QByteArray SHA512_SECRET("bd2b1aaf7ef4f09be9f52ce2d8d599674d81aa9d6a4421696dc4d93dd0619d68"
                               "2ce56b4d64a9ef097761ced99e0f67265b5f76085e5b0ee7ca4696b2ad6fe2b2");
const QByteArray SHA512_VIDE("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                             "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
const QByteArray SHA512_MON_MOT("fcc690507f939c2d018c5ee077a3245b2d2ab73b8c9fac6045765096e06d0cfb"
                                "89eed9cab3f517d5edea78f62f254c1cc8f39ab51538b06aa3940656116ab77f");
const QByteArray SHA512_ACCENTS("9f37f22ab505480e687565a8f49e721d6253064d7491889246b67cd6436b1f4d"
                                "093888dc0ab589587a12e487627032dd9bd6cf27d3b92360c05d427a991ee47c");
const QByteArray SHA512_123456789X("4289627c597cc4a3cfe20a7f090827435fba55a59b7f6ef38db42e745e3b73f0"
                                   "d2eda22a2afbf54ea32422bd3d39df1109825c823bfeb02204fec7a3be68cc03");

Session* session()
{
    return Trel::getSession();
}

Ui::DialogLoginClass formulaire()
{
    return login()->getUi();
}

// A remembered subscriber, as a previous run left it.
void memoriser(const QString& identifiant, const QByteArray& empreinte)
{
    session()->reinitialiser();
    session()->setAbonne(true);
    session()->setUtilisateur(identifiant, empreinte.constData(), true);
}

// A contacts store of another program version: it cannot be loaded (306).
QByteArray contactsAutreVersion()
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << QStringLiteral("VERSION_1.0.0.1") << qint32(0);
    return octets;
}

// The message boxes answered: the login dialog, modal itself, is left out.
QList<RepondeurModal::Boite> messages(const RepondeurModal& repondeur)
{
    QList<RepondeurModal::Boite> boites;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        if (boite.classe == QLatin1String("QMessageBox"))
            boites << boite;
    return boites;
}

// The login dialog opened, the account typed alone and "OK" pressed.
DialogLogin* ouvrirEtValiderCompte(const QString& identifiant)
{
    DialogLogin* dialogue = ouvrirLogin();
    saisir(dialogue, QStringLiteral("lineEditCompte"), identifiant);
    formulaire().pushButtonOk->click();
    return dialogue;
}

int nombreDe(const RepondeurModal& repondeur, QMessageBox::Icon icone)
{
    int n = 0;
    for (const RepondeurModal::Boite& boite : messages(repondeur))
        n += boite.icone == icone ? 1 : 0;
    return n;
}
} // namespace

class TestDialogLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        deconnecterSansSauver();
    }

    void formulaireEtConstruction()
    {
        DialogLogin* dialogue = ouvrirLogin();
        QCOMPARE(dialogue->objectName(), QStringLiteral("DialogLoginClass"));
        QCOMPARE(dialogue->windowTitle(), QStringLiteral("Connexion à Quorvane"));
        QVERIFY(!dialogue->parent());
        QVERIFY(dialogue->isModal());
        QVERIFY(!(dialogue->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!formulaire().logoQV->pixmap().isNull());
        QCOMPARE(formulaire().lineEditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(formulaire().pushButtonOk->shortcut(), QKeySequence(QStringLiteral("Alt+O")));
        QCOMPARE(formulaire().pushButtonQuitter->shortcut(), QKeySequence(QStringLiteral("Alt+Q")));
        QVERIFY(formulaire().label->text().contains(QStringLiteral("https://")));
        QVERIFY(formulaire().label->text().contains(QStringLiteral("/Profil/mot_de_passe_oublie\">Mot de passe oublié ?</a>")));
        QVERIFY(formulaire().radioButtonAbonne->isChecked());
        QVERIFY(!formulaire().radioButtonInvite->isChecked());
        capturer(dialogue, QStringLiteral("DialogLogin"));
    }

    // The link opens the operator's page over HTTPS in the browser.
    void motDePasseOublie()
    {
        ouvrirLogin();
        QVERIFY(formulaire().label->openExternalLinks());
        const QUrl lien(formulaire().label->text().section(QLatin1Char('"'), 1, 1));
        QCOMPARE(lien.scheme(), QStringLiteral("https"));
        QCOMPARE(lien.path(), QStringLiteral("/Profil/mot_de_passe_oublie"));
        QVERIFY(!lien.host().isEmpty());
    }

    void empreinte_data()
    {
        QTest::addColumn<QString>("saisi");
        QTest::addColumn<QByteArray>("attendu");
        QTest::newRow("secret") << QStringLiteral("secret") << SHA512_SECRET;
        QTest::newRow("blancs autour et double blanc") << QStringLiteral("  mon  mot ") << SHA512_MON_MOT;
        QTest::newRow("simplifie deja") << QStringLiteral("mon mot") << SHA512_MON_MOT;
        QTest::newRow("vide") << QString() << SHA512_VIDE;
        QTest::newRow("accents en UTF-8") << QStringLiteral("pâssé motdepasse") << SHA512_ACCENTS;
    }

    // Typed key by key, Ok gives the session the lower-case SHA-512 hex of
    // the simplified password, and the window the subscriber's title.
    void empreinte()
    {
        QFETCH(QString, saisi);
        QFETCH(QByteArray, attendu);
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirLogin();
        saisir(dialogue, QStringLiteral("lineEditCompte"), QStringLiteral("  ") + ABONNE + QStringLiteral(" "));
        saisir(dialogue, QStringLiteral("lineEditPassword"), saisi);
        formulaire().pushButtonOk->click();
        // No box but the one telling the account's first login on this
        // computer (the table's first row).
        QStringList titres;
        for (const RepondeurModal::Boite& boite : messages(repondeur))
            if (boite.titre != QStringLiteral("Première connexion"))
                titres << boite.titre + QStringLiteral(" : ") + boite.texte;
        QCOMPARE(titres, QStringList());
        QCOMPARE(QByteArray(session()->getMotDePasse()), attendu);
        QCOMPARE(session()->getLogin(), ABONNE);
        QVERIFY(session()->estAbonne());
        QVERIFY(!dialogue->isVisible());
        QCOMPARE(dialogue->result(), int(QDialog::Accepted));
        QVERIFY(Trel::instance()->isVisible());
        QCOMPARE(Trel::instance()->windowTitle(), TITRE_ABONNE + ABONNE);
        // The field keeps no copy of what was typed.
        QCOMPARE(formulaire().lineEditPassword->text(), DialogLogin::TEXTE_MOT_DE_PASSE_MEMORISE);
    }

    void empreinteSansFenetre()
    {
        QCOMPARE(DialogLogin::empreinteMotDePasse(QStringLiteral(" secret ")), SHA512_SECRET);
    }

    // A blank account: the field is emptied, turns red and takes the focus;
    // the session is not touched. Typing in it again clears the mark and the
    // password.
    void compteVide()
    {
        connecterAbonne(QStringLiteral("avant@exemple.fr"));
        DialogLogin* dialogue = login();
        dialogue->show();
        QApplication::setActiveWindow(dialogue);
        saisir(dialogue, QStringLiteral("lineEditCompte"), QStringLiteral("   "));
        saisir(dialogue, QStringLiteral("lineEditPassword"), QStringLiteral("secret"));
        formulaire().pushButtonOk->click();
        QCOMPARE(formulaire().lineEditCompte->text(), QString());
        QCOMPARE(formulaire().lineEditCompte->styleSheet(), QStringLiteral("background-color: #FFC0C0"));
        QTRY_VERIFY(formulaire().lineEditCompte->hasFocus());
        QVERIFY(dialogue->isVisible());
        QCOMPARE(session()->getLogin(), QStringLiteral("avant@exemple.fr"));
        QVERIFY(!Trel::instance()->isVisible());

        saisir(dialogue, QStringLiteral("lineEditCompte"), QStringLiteral("a"));
        QCOMPARE(formulaire().lineEditCompte->styleSheet(), QString());
        QCOMPARE(formulaire().lineEditPassword->text(), QString());
    }

    // Remembered and untouched: the remembered digest goes out, never the
    // placeholder's.
    void memoriseEnvoyeTelQuel()
    {
        memoriser(ABONNE, SHA512_MON_MOT);
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirLogin();
        QVERIFY(formulaire().checkBoxCompte->isChecked());
        QCOMPARE(formulaire().lineEditCompte->text(), ABONNE);
        QCOMPARE(formulaire().lineEditPassword->text(), QStringLiteral("123456789"));
        QTRY_VERIFY(formulaire().lineEditPassword->hasFocus());
        // Unchecked here: the credential store is another test's concern.
        formulaire().checkBoxCompte->setChecked(false);
        formulaire().pushButtonOk->click();
        QVERIFY(!dialogue->isVisible());
        QCOMPARE(QByteArray(session()->getMotDePasse()), SHA512_MON_MOT);
    }

    // One character typed into the remembered password forgets the digest:
    // what is finally typed is hashed.
    void memoriseUnCaractere()
    {
        memoriser(ABONNE, SHA512_MON_MOT);
        DialogLogin* dialogue = ouvrirLogin();
        formulaire().checkBoxCompte->setChecked(false);
        formulaire().lineEditPassword->setFocus();
        formulaire().lineEditPassword->end(false);
        QTest::keyClick(formulaire().lineEditPassword, Qt::Key_X, Qt::NoModifier);
        QVERIFY(dialogue->getEmpreinte().isEmpty());
        formulaire().pushButtonOk->click();
        QCOMPARE(QByteArray(session()->getMotDePasse()), SHA512_123456789X);
    }

    // Another account typed over a remembered one forgets the remembered
    // password: the new account gets what is typed for it, here nothing
    // (a mended fault: the remembered digest went out with the new account).
    void autreCompteOublieLeMotDePasse()
    {
        // The other account's first login on this computer is told in a box.
        RepondeurModal repondeur;
        memoriser(ABONNE, SHA512_MON_MOT);
        DialogLogin* dialogue = ouvrirLogin();
        formulaire().checkBoxCompte->setChecked(false);
        saisir(dialogue, QStringLiteral("lineEditCompte"), QStringLiteral("autre@exemple.fr"));
        QCOMPARE(formulaire().lineEditPassword->text(), QString());
        QVERIFY(dialogue->getEmpreinte().isEmpty());
        formulaire().pushButtonOk->click();
        QCOMPARE(session()->getLogin(), QStringLiteral("autre@exemple.fr"));
        QCOMPARE(QByteArray(session()->getMotDePasse()), SHA512_VIDE);
    }

    // Guest: the login "invite" without password whatever is typed, the
    // guest title, the guest pickup dialog, the guest gates; no first-run key.
    void invite()
    {
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirLogin();
        saisir(dialogue, QStringLiteral("lineEditCompte"), ABONNE);
        saisir(dialogue, QStringLiteral("lineEditPassword"), QStringLiteral("secret"));
        formulaire().radioButtonInvite->click();
        QVERIFY(formulaire().radioButtonInvite->isChecked());
        QVERIFY(!formulaire().radioButtonAbonne->isChecked());
        for (QWidget* champ : {static_cast<QWidget*>(formulaire().lineEditCompte),
                               static_cast<QWidget*>(formulaire().lineEditPassword),
                               static_cast<QWidget*>(formulaire().checkBoxCompte),
                               static_cast<QWidget*>(formulaire().labelLogin),
                               static_cast<QWidget*>(formulaire().labelPassword),
                               static_cast<QWidget*>(formulaire().label)})
            QVERIFY(!champ->isEnabled());
        formulaire().pushButtonOk->click();
        QCOMPARE(messages(repondeur).size(), 0);
        QVERIFY(!session()->estAbonne());
        QCOMPARE(session()->getLogin(), QStringLiteral("invite"));
        QCOMPARE(QByteArray(session()->getMotDePasse()), QByteArray());
        QCOMPARE(Trel::instance()->windowTitle(), QStringLiteral("Quorvane Trel! - Invité"));
        auto* releve = Trel::instance()->findChild<QDialog*>(QStringLiteral("DialogReleveInviteClass"));
        QVERIFY(releve);
        // Once the main window is up, above it.
        QTRY_VERIFY(releve->isVisible());
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, CONFIGURATION_ABONNE),
                 QString());

        QVERIFY(Trel::bloquerModeInvite());
        Trel::instance()->on_ActionPreferences();
        QCOMPARE(messages(repondeur).size(), 2);
        QCOMPARE(messages(repondeur).at(1).titre, QStringLiteral("Fonctionnalité désactivée"));

        // Back to subscriber mode: the six fields come back.
        formulaire().radioButtonAbonne->click();
        QVERIFY(!formulaire().radioButtonInvite->isChecked());
        QVERIFY(formulaire().lineEditCompte->isEnabled());
    }

    // The first subscriber login writes "false" to "Compte/Premiere_execution".
    void premiereExecution()
    {
        dossierSauvegarde(QStringLiteral("premiere@exemple.fr"));
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, CONFIGURATION_ABONNE),
                 QString());
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirLogin();
        saisir(dialogue, QStringLiteral("lineEditCompte"), QStringLiteral("premiere@exemple.fr"));
        formulaire().pushButtonOk->click();
        QCOMPARE(messages(repondeur).size(), 1);
        QCOMPARE(messages(repondeur).first().titre, QStringLiteral("Première connexion"));
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, CONFIGURATION_ABONNE),
                 QStringLiteral("false"));
    }

    // The mail-merge program and the assistant have no guest mode.
    void desactiverInvite()
    {
        session()->reinitialiser();
        DialogLogin* dialogue = ouvrirLogin();
        formulaire().radioButtonInvite->click();
        dialogue->desactiverInvite();
        QVERIFY(!formulaire().groupBoxInvite->isEnabled());
        QVERIFY(formulaire().radioButtonAbonne->isChecked());
        QVERIFY(!formulaire().radioButtonInvite->isChecked());
        QVERIFY(formulaire().lineEditCompte->isEnabled());
        formulaire().groupBoxInvite->setEnabled(true);
    }

    void vider()
    {
        DialogLogin* dialogue = ouvrirLogin();
        saisir(dialogue, QStringLiteral("lineEditCompte"), ABONNE);
        saisir(dialogue, QStringLiteral("lineEditPassword"), QStringLiteral("secret"));
        const QByteArray avant = dialogue->getEmpreinte();
        dialogue->vider();
        QCOMPARE(formulaire().lineEditCompte->text(), QString());
        QCOMPARE(formulaire().lineEditPassword->text(), QString());
        QCOMPARE(dialogue->getEmpreinte(), avant);
    }

    // Escape, or a close from the window manager, leaves the login where it
    // is (a mended fault: the dialog went away and left the program running
    // without any window).
    void echapNeFermePas()
    {
        DialogLogin* dialogue = ouvrirLogin();
        QTest::keyClick(dialogue, Qt::Key_Escape);
        QVERIFY(dialogue->isVisible());
        dialogue->close();
        QVERIFY(dialogue->isVisible());
    }

    void quitter()
    {
        EnregistreurSorties sorties;
        ouvrirLogin();
        formulaire().pushButtonQuitter->click();
        QCOMPARE(sorties.codes(), QList<int>{0});
    }

    // "contacts.dat" of another version: it is set aside as it was under a
    // name that says so (its numbered names are someone else's and stay), the
    // error shows once, the user is told where it went, logs in with an empty
    // contact list, and the save of the session's end leaves it whole.
    // Deliberate: the name says why, instead of the first free number.
    void contactsIllisibles()
    {
        const QString identifiant = QStringLiteral("contacts@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        const QByteArray illisible = contactsAutreVersion();
        ecrireFichier(dossier + QStringLiteral("/contacts.dat"), illisible);
        ecrireFichier(dossier + QStringLiteral("/contacts.dat0"), "zero");
        ecrireFichier(dossier + QStringLiteral("/contacts.dat.endommage"), "un");
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);

        QCOMPARE(nombreDe(repondeur, QMessageBox::Critical), 1);
        QCOMPARE(messages(repondeur).size(), 2);
        // No migration program here: the box says the book could not be
        // loaded, not that a migration failed (a mended fault).
        QVERIFY2(messages(repondeur).at(0).texte.contains(QStringLiteral("Impossible de charger votre carnet d'adresses.")),
                 qPrintable(messages(repondeur).at(0).texte));
        QVERIFY(!messages(repondeur).at(0).texte.contains(QStringLiteral("migration")));
        QCOMPARE(messages(repondeur).at(1).titre, QStringLiteral("Données locales mises de côté"));
        QVERIFY(messages(repondeur).at(1).texte.contains(QStringLiteral("contacts.dat.endommage0")));
        QCOMPARE(lireFichier(dossier + QStringLiteral("/contacts.dat.endommage0")), illisible);
        QCOMPARE(lireFichier(dossier + QStringLiteral("/contacts.dat0")), QByteArray("zero"));
        QCOMPARE(lireFichier(dossier + QStringLiteral("/contacts.dat.endommage")), QByteArray("un"));
        QVERIFY(!QFile::exists(dossier + QStringLiteral("/contacts.dat")));
        QVERIFY(!dialogue->isVisible());
        QCOMPARE(session()->getLogin(), identifiant);
        QCOMPARE(session()->getContacts()->rowCount(), 0);
        session()->sauvegarder();
        QCOMPARE(lireFichier(dossier + QStringLiteral("/contacts.dat.endommage0")), illisible);
    }

    // Two sessions of other programs saved one book in turn: the second's
    // merged with the first's, and this login says nothing and lists both
    // contacts (a mended fault: the second's went beside the first's and
    // this login named both files). Where the first's was cut short (no
    // merge can tell what it held), the second's still went beside it: no
    // screen told it then; this login names both files, once.
    void versionsGardeesAnnoncees_data()
    {
        QTest::addColumn<bool>("coupe");
        QTest::newRow("carnets fusionnes") << false;
        QTest::newRow("carnet coupe par un autre programme") << true;
    }
    void versionsGardeesAnnoncees()
    {
        QFETCH(bool, coupe);
        const QString identifiant =
            coupe ? QStringLiteral("deux.versions@exemple.fr") : QStringLiteral("fusion@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        {
            std::unique_ptr<Session> sessions[2];
            for (int i = 0; i < 2; ++i) {
                auto& autre = sessions[i];
                autre = std::make_unique<Session>();
                autre->setAbonne(true);
                autre->setUtilisateur(identifiant, "pw", false);
                // Each its own contact: a version of the same bytes as the
                // store is not kept beside it.
                auto* contact = new Destinataire;
                contact->setNom(QStringLiteral("Contact %1").arg(i));
                autre->getContacts()->ajouterContact(contact);
            }
            sessions[0]->sauvegarder();
            if (coupe) {
                QFile enPlace(dossier + QStringLiteral("/contacts.dat"));
                QVERIFY(enPlace.open(QIODevice::ReadWrite));
                QVERIFY(enPlace.resize(enPlace.size() - 4));
            }
            sessions[1]->sauvegarder();
        }
        if (!coupe) {
            RepondeurModal repondeur;
            ouvrirEtValiderCompte(identifiant);
            QCOMPARE(messages(repondeur).size(), 0);
            QCOMPARE(session()->getLogin(), identifiant);
            QCOMPARE(session()->getContacts()->rowCount(), 2);
            QVERIFY(!QFileInfo::exists(dossier + QStringLiteral("/contacts.dat.version-gardee")));
            return;
        }
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);

        // The store cut short is also told as set aside, in boxes of its own.
        const QList<RepondeurModal::Boite> boites = messages(repondeur);
        const auto boite = std::find_if(boites.cbegin(), boites.cend(), [](const RepondeurModal::Boite& b) {
            return b.titre == QStringLiteral("Données locales gardées en deux versions");
        });
        QVERIFY(boite != boites.cend());
        QCOMPARE(std::count_if(boites.cbegin(), boites.cend(),
                               [](const RepondeurModal::Boite& b) {
                                   return b.titre == QStringLiteral("Données locales gardées en deux versions");
                               }),
                 1);
        QVERIFY(boite->texte.contains(QDir::toNativeSeparators(dossier + QStringLiteral("/contacts.dat<br>"))));
        QVERIFY(boite->texte.contains(QDir::toNativeSeparators(dossier + QStringLiteral("/contacts.dat.version-gardee"))));
        QVERIFY(!dialogue->isVisible());

        const qsizetype avant = messages(repondeur).size();
        deconnecterSansSauver();
        saisir(ouvrirLogin(), QStringLiteral("lineEditCompte"), identifiant);
        formulaire().pushButtonOk->click();
        QCOMPARE(session()->getLogin(), identifiant);
        QCOMPARE(messages(repondeur).size(), avant);
    }

    // A preparations store that cannot be opened (here a folder by its name)
    // is set aside before anything can be saved over it, the user is told,
    // and the login goes on with an empty list (a mended fault: the login went
    // on with the store unread, and the next save wrote over it).
    void preparationsIllisibles()
    {
        const QString identifiant = QStringLiteral("preparations@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        ecrireFichier(dossier + QStringLiteral("/preparations.dat/lettre"), "la lettre en cours");
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);

        QCOMPARE(nombreDe(repondeur, QMessageBox::Critical), 1);
        QCOMPARE(messages(repondeur).last().titre, QStringLiteral("Données locales mises de côté"));
        QVERIFY(messages(repondeur).last().texte.contains(QStringLiteral("preparations.dat.endommage")));
        QCOMPARE(lireFichier(dossier + QStringLiteral("/preparations.dat.endommage/lettre")),
                 QByteArray("la lettre en cours"));
        QVERIFY(!dialogue->isVisible());
        QCOMPARE(session()->getPreparations()->rowCount(), 0);
        Trel::getSession()->sauvegarder();
        QCOMPARE(lireFichier(dossier + QStringLiteral("/preparations.dat.endommage/lettre")),
                 QByteArray("la lettre en cours"));
    }

    // Mended fault: a record of the deposits that could not be opened at the
    // login (its folder read-only, a full disk) was silent, and the letters
    // were listed as their store said: one deposited before a kill was shown
    // to send. The login says at once, in the user's words, that the record
    // cannot be read, where, and what to do; the letters are shown of unknown
    // outcome.
    void registreIllisible()
    {
        const QString identifiant = QStringLiteral("registre.illisible@exemple.fr");
        {
            Session autre;
            autre.setAbonne(true);
            autre.setUtilisateur(identifiant, "pw", false);
            autre.ajouterPreparation(PreparationTest::enveloppe(SupportConnexion::dossier(), autre.getProfil(), Enveloppe::SIMPLE,
                                                                Enveloppe::LETTRE, PreparationTest::destinataire(
                                                                                       QStringLiteral("Martin"))),
                                     false);
            autre.sauvegarder();
        }
        const QString registre = QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
        DossierLectureSeule lectureSeule(registre);
        if (!lectureSeule.estMonte())
            QSKIP("monter un dossier en lecture seule demande les droits de root");
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);

        QVERIFY(!dialogue->isVisible());
        const QList<RepondeurModal::Boite> boites = messages(repondeur);
        QCOMPARE(boites.size(), 1);
        QCOMPARE(boites.first().titre, QStringLiteral("Registre des dépôts"));
        for (const QString& texte : {QStringLiteral("ne peut pas être lu"), QDir::toNativeSeparators(registre),
                                     QStringLiteral("accessible en écriture"), QStringLiteral("reconnectez-vous")})
            QVERIFY2(boites.first().texte.contains(texte), qPrintable(boites.first().texte));
        QCOMPARE(session()->getPreparations()->rowCount(), 1);
        QVERIFY(session()->getPreparations()->getOperation(0)->estIssueInconnue());
    }

    // A damaged preparations store: the session sets it aside itself, the
    // user is told, and the file stays byte for byte through the next save.
    // When it cannot be set aside, the login goes on and the user is told once
    // which file is left as it is and that this session's changes to it are
    // not saved; nothing writes over it (a mended fault: the login said
    // nothing and the save tried to write over the damaged file).
    void preparationsEndommagees_data()
    {
        QTest::addColumn<bool>("inamovible");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<QStringList>("textes");
        QTest::addColumn<QString>("garde");
        QTest::newRow("mise de cote") << false << QStringLiteral("Données locales mises de côté")
                                      << QStringList{QStringLiteral("preparations.dat.endommage")}
                                      << QStringLiteral("/preparations.dat.endommage");
        QTest::newRow("inamovible") << true << QStringLiteral("Données locales laissées en place")
                                    << QStringList{QStringLiteral("preparations.dat<br>"),
                                                   QStringLiteral("n'y seront pas enregistrées")}
                                    << QStringLiteral("/preparations.dat");
    }

    void preparationsEndommagees()
    {
        QFETCH(bool, inamovible);
        QFETCH(QString, titre);
        QFETCH(QStringList, textes);
        QFETCH(QString, garde);
        const QString identifiant = inamovible ? QStringLiteral("inamovibles@exemple.fr")
                                               : QStringLiteral("endommagees@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        // Three records announced, none readable.
        const QByteArray endommage = QByteArray::fromHex("00000003ffffffff") + QByteArray(40, '\x7f');
        const QString chemin = ecrireFichier(dossier + QStringLiteral("/preparations.dat"), endommage);
        std::unique_ptr<FichierInamovible> fixe;
        if (inamovible) {
            const QString dessous = ecrireFichier(dossier + QStringLiteral("-dessous.dat"), endommage);
            fixe = std::make_unique<FichierInamovible>(dessous, chemin);
            if (!fixe->estMonte())
                QSKIP("monter un fichier sur un autre demande les droits de root");
        }
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);

        QVERIFY(!dialogue->isVisible());
        QCOMPARE(messages(repondeur).size(), 1);
        QCOMPARE(messages(repondeur).first().titre, titre);
        for (const QString& texte : std::as_const(textes))
            QVERIFY2(messages(repondeur).first().texte.contains(texte), qPrintable(texte));
        Trel::getSession()->sauvegarder();
        QCOMPARE(lireFichier(dossier + garde), endommage);
    }

    // A received letter that cannot be read (here a link that leads
    // nowhere) is named at login, once, as left in place, and stays as it
    // is (a mended fault: it was passed over without a word).
    void lettreIllisibleNommeeAuLogin()
    {
        const QString identifiant = QStringLiteral("lettre-illisible@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        const QString releve = dossier + QLatin1Char('/')
                               + ConfigurationQuorvane::getParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE,
                                                                     CONFIGURATION_SYSTEME);
        QVERIFY(QDir().mkpath(releve));
        const QString lettre = QFileInfo(releve + QStringLiteral("/80.2.1001")
                                         + ConfigurationQuorvane::getParametre(ClesConfiguration::EXTENSIONS_ENVELOPPE,
                                                                               CONFIGURATION_SYSTEME))
                                   .absoluteFilePath();
        QVERIFY(QFile::link(dossier + QStringLiteral("/nulle-part"), lettre));
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);

        QVERIFY(!dialogue->isVisible());
        QCOMPARE(messages(repondeur).size(), 1);
        QCOMPARE(messages(repondeur).first().titre, QStringLiteral("Données locales laissées en place"));
        QVERIFY2(messages(repondeur).first().texte.contains(QDir::toNativeSeparators(lettre).toHtmlEscaped()),
                 qPrintable(messages(repondeur).first().texte));
        Trel::getSession()->sauvegarder();
        QCOMPARE(QFileInfo(lettre).symLinkTarget(), dossier + QStringLiteral("/nulle-part"));
    }

    // Many received letters, or preparations, took seconds of a frozen
    // window at the login: they are read behind the "Opération en cours"
    // box while the window turns, and "Arrêter" leaves the user logged out,
    // the store as it was (nothing set aside) and no error; the next login
    // lists them all.
    void magasinsLusDerriereLaBoite_data()
    {
        QTest::addColumn<bool>("recues");
        QTest::newRow("lettres reçues") << true;
        QTest::newRow("préparations") << false;
    }

    void magasinsLusDerriereLaBoite()
    {
        QFETCH(bool, recues);
        const QString identifiant =
            recues ? QStringLiteral("lettres-nombreuses@exemple.fr") : QStringLiteral("preparations-nombreuses@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        const QString releve = dossier + QLatin1Char('/')
                               + ConfigurationQuorvane::getParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE,
                                                                     CONFIGURATION_SYSTEME);
        const QString preparations = dossier + QStringLiteral("/preparations.dat");
        const int nombre = 3000;
        if (recues) {
            const QString pdf = ecrireFichier(SupportConnexion::dossier().chemin() + QStringLiteral("/recu.pdf"),
                                              "%PDF-1.4 lettre recue");
            QCOMPARE(LettresRecues::ecrire(releve, pdf, nombre), nombre);
        } else {
            // The store as a session writes it: the count, then the letters.
            Profil expediteur;
            const std::unique_ptr<Enveloppe> lettre(PreparationTest::enveloppe(
                SupportConnexion::dossier(), &expediteur, 10, 0, PreparationTest::destinataire(QStringLiteral("Martin"))));
            QByteArray octets;
            QDataStream flux(&octets, QIODevice::WriteOnly);
            flux << qint32(nombre);
            for (int i = 0; i < nombre; ++i)
                flux << *lettre;
            ecrireFichier(preparations, octets);
        }
        const QByteArray magasin = recues ? QByteArray() : lireFichier(preparations);
        const auto modele = [recues]() { return recues ? session()->getReceptions() : session()->getPreparations(); };
        {
            RepondeurModal repondeur;
            const ArretEchange arret([] { return true; }, 1);
            DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);
            QVERIFY(arret.arrete());
            QVERIFY(arret.toursPendantLEchange() >= 1);
            QVERIFY(messages(repondeur).isEmpty());
            QVERIFY(dialogue->isVisible());
            QVERIFY(!Trel::instance()->isVisible());
            QVERIFY(!session()->estAbonne());
            QCOMPARE(modele()->rowCount(), 0);
        }
        if (recues) {
            QCOMPARE(LettresRecues::compter(releve), nombre);
        } else {
            QCOMPARE(lireFichier(preparations), magasin);
            QCOMPARE(QDir(dossier).entryList({QStringLiteral("preparations.dat*")}, QDir::Files),
                     QStringList{QStringLiteral("preparations.dat")});
        }

        RepondeurModal repondeur;
        formulaire().pushButtonOk->click();
        QVERIFY(messages(repondeur).isEmpty());
        QVERIFY(Trel::instance()->isVisible());
        QCOMPARE(modele()->rowCount(), nombre);
    }

    // When the retry after setting a store aside fails, its error shows and
    // the dialog stays open (here: no front-end server at all).
    void echecApresMiseDeCote()
    {
        const QString identifiant = QStringLiteral("reessai@exemple.fr");
        const QString dossier = dossierSauvegarde(identifiant);
        ecrireFichier(dossier + QStringLiteral("/contacts.dat"), contactsAutreVersion());
        SupportConnexion::dossier().ecrireFichier(QStringLiteral("config/aucun.ini"), "[Serveurs_Frontaux]\n");
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("aucun.ini"),
                                            CONFIGURATION_SYSTEME);
        RepondeurModal repondeur;
        DialogLogin* dialogue = ouvrirEtValiderCompte(identifiant);
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);

        QCOMPARE(nombreDe(repondeur, QMessageBox::Critical), 2);
        QVERIFY(QFile::exists(dossier + QStringLiteral("/contacts.dat.endommage")));
        QVERIFY(dialogue->isVisible());
        QVERIFY(!Trel::instance()->isVisible());
    }
};

int testerDialogLogin(int argc, char** argv)
{
    TestDialogLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DialogLogin.moc"
