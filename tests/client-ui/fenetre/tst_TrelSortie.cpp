// The main client window's end under the offscreen platform: the quit and
// logout questions, the close sequence, and a save that fails on the way
// out. Cases that need a process without a window run as children.
#include "TrelTest.h"

#include "PreparationTest.h"
#include "DisqueAmovible.h"
#include "FichierImmuable.h"
#include "SystemeFichiersPlein.h"

#include "DialogLogin.h"
#include "TabEnvoi.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Profil.h"

#include <QClipboard>
#include <QFile>
#include <QSystemTrayIcon>

#include <cstdio>

#include <unistd.h>

namespace
{
// The save folder put under a file for as long as this lives, so that the
// save cannot write there; the folder is given back and the file removed
// after, whatever the test's outcome.
class SauvegardeSousUnFichier
{
public:
    SauvegardeSousUnFichier()
        : m_ancien(Trel::getSession()->getEmplacementSauvegarde()),
          m_fichier(m_ancien + QStringLiteral("/pas-un-dossier"))
    {
        QFile bloquant(m_fichier);
        m_prete = bloquant.open(QIODevice::WriteOnly);
        bloquant.close();
        if (m_prete)
            Trel::getSession()->setEmplacementSauvegarde(m_fichier + QStringLiteral("/sauvegarde"));
    }
    ~SauvegardeSousUnFichier()
    {
        Trel::getSession()->setEmplacementSauvegarde(m_ancien);
        QFile::remove(m_fichier);
    }
    SauvegardeSousUnFichier(const SauvegardeSousUnFichier&) = delete;
    SauvegardeSousUnFichier& operator=(const SauvegardeSousUnFichier&) = delete;

    bool prete() const { return m_prete; }

private:
    QString m_ancien;
    QString m_fichier;
    bool m_prete = false;
};
} // namespace

class TestTrelSortie : public TrelTest
{
    Q_OBJECT

private Q_SLOTS:
    void questionDeSortie_data()
    {
        QTest::addColumn<bool>("quitter");
        QTest::addColumn<bool>("sauverContacts");
        QTest::addColumn<bool>("fichiersContacts");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<QString>("texte");
        const QString quitter = QStringLiteral("<font size=4>Voulez vous vraiment quitter ?");
        const QString deconnecter = QStringLiteral("<font size=4>Voulez vous vraiment vous déconnecter ?");
        const QString contacts = QStringLiteral("<font size=4>Attention, vous allez perdre définitivement sur cet "
                                                "ordinateur :<br><br> &nbsp; &nbsp;  - votre liste de contacts<br><br>");
        QTest::newRow("quitter, contacts gardes") << true << true << false << QStringLiteral("Sortie de l'application")
                                                  << quitter;
        QTest::newRow("deconnecter, contacts perdus") << false << false << false << QStringLiteral("Fin de session")
                                                      << contacts + deconnecter;
        QTest::newRow("fichiers de contacts au demarrage") << true << true << true
                                                           << QStringLiteral("Sortie de l'application") << quitter;
    }

    void questionDeSortie()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(bool, quitter);
        QFETCH(bool, sauverContacts);
        QFETCH(bool, fichiersContacts);
        QFETCH(QString, titre);
        QFETCH(QString, texte);
        connecter(true);
        session()->setSauverContacts(sauverContacts);
        session()->setSauverPreparations(true);
        session()->setSauverReceptions(true);
        session()->getContacts()->ajouterContact(new Destinataire());
        if (fichiersContacts)
            ConfigurationQuorvane::setParametreSousGroupe(QStringLiteral("Contacts/Fichier"), QStringLiteral("a.csv"),
                                                          QStringLiteral("1"), CONFIGURATION_ABONNE);
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Non"));
        QVERIFY(!m_fenetre->confirmerSortie(quitter));
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, titre);
        QCOMPARE(repondeur.boites().first().texte, texte);
        // Contact files loaded at start: contacts saving is off from now on, even after "Non".
        QCOMPARE(session()->getSauverContacts(), sauverContacts && !fichiersContacts);
        if (fichiersContacts)
            ConfigurationQuorvane::deleteParametreSousGroupe(QStringLiteral("Contacts/Fichier"), QStringLiteral("1"),
                                                             CONFIGURATION_ABONNE);
    }

    // "Non" keeps the window, the tray icon and the clipboard as they were.
    void quitterNon()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        QApplication::clipboard()->setText(QStringLiteral("gardé"));
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Non"));
        QVERIFY(!m_fenetre->close());
        QCOMPARE(repondeur.boites().size(), 1);
        QVERIFY(m_fenetre->isVisible());
        QVERIFY(m_fenetre->getSystemTrayIcon()->isVisible());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("gardé"));
        QVERIFY(sorties.codes().isEmpty());
    }

    // "Oui" saves the stores, hides the tray, clears the clipboard, removes
    // the preview folder and ends the process with 0.
    void quitterOui()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        session()->setSauverContacts(true);
        auto* contact = new Destinataire();
        contact->setNom(QStringLiteral("Lefèvre"));
        session()->getContacts()->ajouterContact(contact);
        m_fenetre->initialiser();
        m_fenetre->show();
        const QString apercus = TabEnvoi::repertoireApercus();
        QVERIFY(QDir().mkpath(apercus + QStringLiteral("/un")));
        const QString contacts = session()->getEmplacementSauvegarde() + QStringLiteral("/contacts.dat");
        QFile::remove(contacts);
        QApplication::clipboard()->setText(QStringLiteral("détails"));
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        QVERIFY(m_fenetre->close());
        QCOMPARE(sorties.codes(), QList<int>{0});
        QVERIFY(QFile::exists(contacts));
        QVERIFY(!m_fenetre->getSystemTrayIcon()->isVisible());
        QVERIFY(QApplication::clipboard()->text().isEmpty());
        QVERIFY(!QFileInfo::exists(apercus));
    }

    void deconnecter()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        session()->setSauverContacts(true);
        session()->getContacts()->ajouterContact(new Destinataire());
        m_fenetre->initialiser();
        m_fenetre->show();
        const QString contacts = session()->getEmplacementSauvegarde() + QStringLiteral("/contacts.dat");
        QFile::remove(contacts);
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        m_fenetre->on_ActionDeconnecter();
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Fin de session"));
        QVERIFY(QFile::exists(contacts));
        QVERIFY(!m_fenetre->isVisible());
        QVERIFY(!m_fenetre->getSystemTrayIcon()->isVisible());
        QVERIFY(m_fenetre->getDialogLogin()->isVisible());
        QCOMPARE(session()->getContacts()->rowCount(), 0);
        m_fenetre->getDialogLogin()->hide();
    }

    // A save that fails at quit: the error is the one question, whose
    // default (Enter) keeps the window open; "Yes" goes on closing (a mended
    // fault: a second, generic question followed, "Yes" by default).
    void quitterMalgreUneErreur()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        session()->setSauverContacts(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        // A save folder under a file: the save cannot write the contacts
        // there. (A folder in the contacts file's place no longer makes the
        // save fail: it is another program's, and the contacts go beside it.)
        const SauvegardeSousUnFichier sousUnFichier;
        QVERIFY(sousUnFichier.prete());
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        // Enter: the default button.
        repondeur.agir([](QWidget* boite) { QTest::keyClick(boite, Qt::Key_Return); });
        QVERIFY(!m_fenetre->close());
        QCOMPARE(repondeur.boites().size(), 2);
        // What is not on the disk, what a quit now would lose, and whether to.
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Enregistrement impossible"));
        QVERIFY2(repondeur.boites().at(1).texte.contains(QStringLiteral("carnet d'adresses n'est pas enregistré"))
                     && repondeur.boites().at(1).texte.contains(
                         QStringLiteral("Si vous quittez maintenant, ces modifications sont perdues."))
                     && repondeur.boites().at(1).texte.endsWith(QStringLiteral("Voulez-vous quitter quand même ?")),
                 qPrintable(repondeur.boites().at(1).texte));
        QVERIFY(m_fenetre->isVisible());
        QVERIFY(sorties.codes().isEmpty());
    }

    // On a full disk the quit's box names every store that is not on it:
    // the letters in preparation, the user's work, tried although the
    // address book failed before them (mended: "Impossible d'enregistrer
    // votre carnet d'adresses." alone, the letters never tried).
    void quitterDisquePlein()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        session()->setSauverContacts(true);
        session()->setSauverPreparations(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        const QString ancien = session()->getEmplacementSauvegarde();
        const QString dossier = m_dossier->fichier(QStringLiteral("sauvegarde-pleine"));
        SystemeFichiersPlein plein(dossier);
        if (!plein.estMonte())
            QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein.raison()));
        session()->setEmplacementSauvegarde(dossier);
        session()->getContacts()->ajouterContact(new Destinataire(PreparationTest::eloise()));
        session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), Enveloppe::SIMPLE,
                                                                 Enveloppe::LETTRE, PreparationTest::eloise()),
                                      true);
        QVERIFY(plein.remplir());
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        repondeur.appuyer(QStringLiteral("No"));
        const bool ferme = m_fenetre->close();
        session()->setEmplacementSauvegarde(ancien);
        session()->getPreparations()->vider();
        session()->getContacts()->detruireContacts();
        QVERIFY(!ferme);
        QCOMPARE(repondeur.boites().size(), 2);
        const RepondeurModal::Boite boite = repondeur.boites().at(1);
        QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
        QCOMPARE(boite.icone, QMessageBox::Warning);
        QCOMPARE(boite.texte,
                 QStringLiteral("Vos courriers en préparation et votre carnet d'adresses ne sont pas enregistrés sur "
                                "le disque : le disque du dossier %1 est plein.\n\nSi vous quittez maintenant, ces "
                                "modifications sont perdues. Sinon, l'enregistrement sera refait à votre prochaine "
                                "modification, et quand vous vous déconnecterez ou quitterez le programme.\n\n"
                                "Voulez-vous quitter quand même ?")
                     .arg(QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath())));
        QVERIFY(sorties.codes().isEmpty());
    }

    // Every letter deleted while the save folder refuses the removal (made
    // immutable): the quit's box names the store that stays, as for a failed
    // save, and its default keeps the window (a mended fault: the quit said
    // nothing, and the letters were back at the next start).
    void quitterRetraitRefuse()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        if (::geteuid() != 0)
            QSKIP("un dossier immuable demande les droits de root");
        connecter(true);
        session()->setSauverPreparations(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), Enveloppe::SIMPLE,
                                                                 Enveloppe::LETTRE, PreparationTest::eloise()),
                                      true);
        session()->sauvegarder();
        const QString magasin =
            QFileInfo(session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat")).absoluteFilePath();
        QVERIFY(QFileInfo::exists(magasin));
        {
            FichierImmuable immuable(session()->getEmplacementSauvegarde());
            QVERIFY(immuable.estPose());
            RepondeurModal repondeur;
            // The box of the save behind the deletion.
            repondeur.appuyer(QStringLiteral("OK"));
            m_fenetre->supprimerPreparations({session()->getPreparations()->getOperation(0)});
            QTRY_COMPARE(repondeur.boites().size(), 1);
            QTRY_VERIFY(!session()->enregistrementEnCours());
            EnregistreurSorties sorties;
            repondeur.appuyer(QStringLiteral("Oui"));
            repondeur.agir([](QWidget* boite) { QTest::keyClick(boite, Qt::Key_Return); });
            QVERIFY(!m_fenetre->close());
            QCOMPARE(repondeur.boites().size(), 3);
            const RepondeurModal::Boite boite = repondeur.boites().at(2);
            QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
            QVERIFY2(boite.texte.startsWith(QStringLiteral("Ce que vous avez supprimé n'a pas pu être retiré du disque"))
                         && boite.texte.contains(QDir::toNativeSeparators(magasin)
                                                 + QStringLiteral(" (vos courriers en préparation supprimés)"))
                         && boite.texte.contains(QStringLiteral("Si vous quittez maintenant, ces modifications sont "
                                                                "perdues."))
                         && boite.texte.endsWith(QStringLiteral("Voulez-vous quitter quand même ?")),
                     qPrintable(boite.texte));
            QVERIFY(m_fenetre->isVisible());
            QVERIFY(sorties.codes().isEmpty());
            QVERIFY(QFileInfo::exists(magasin));
        }
        // The disk takes it: the next save removes the store.
        session()->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QTRY_VERIFY(!session()->enregistrementEnCours());
        QVERIFY(!QFileInfo::exists(magasin));
        m_fenetre->hide();
    }

    // "Déconnecter" while a removal is refused (the save folder made
    // immutable): the logout's box asks, as the quit's does, whether to log
    // out all the same; "No", the default, keeps the session; "Yes" logs out
    // (a mended fault: the box ended the logout, with no way to log out).
    void deconnecterRetraitRefuse_data()
    {
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<bool>("deconnecte");
        QTest::newRow("se deconnecter quand meme") << QStringLiteral("Yes") << true;
        QTest::newRow("rester connecte") << QStringLiteral("No") << false;
    }

    void deconnecterRetraitRefuse()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, reponse);
        QFETCH(bool, deconnecte);
        if (::geteuid() != 0)
            QSKIP("un dossier immuable demande les droits de root");
        connecter(true);
        session()->setSauverPreparations(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), Enveloppe::SIMPLE,
                                                                 Enveloppe::LETTRE, PreparationTest::eloise()),
                                      true);
        session()->sauvegarder();
        const QString magasin =
            QFileInfo(session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat")).absoluteFilePath();
        QVERIFY(QFileInfo::exists(magasin));
        {
            FichierImmuable immuable(session()->getEmplacementSauvegarde());
            QVERIFY(immuable.estPose());
            RepondeurModal repondeur;
            // The box of the save behind the deletion.
            repondeur.appuyer(QStringLiteral("OK"));
            m_fenetre->supprimerPreparations({session()->getPreparations()->getOperation(0)});
            QTRY_COMPARE(repondeur.boites().size(), 1);
            QTRY_VERIFY(!session()->enregistrementEnCours());
            repondeur.appuyer(QStringLiteral("Oui"));
            repondeur.appuyer(reponse);
            m_fenetre->on_ActionDeconnecter();
            QCOMPARE(repondeur.boites().size(), 3);
            const RepondeurModal::Boite boite = repondeur.boites().at(2);
            QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
            QVERIFY2(boite.boutons.contains(QStringLiteral("Yes")) && boite.boutons.contains(QStringLiteral("No")),
                     qPrintable(boite.boutons.join(QLatin1Char(','))));
            QVERIFY2(boite.texte.startsWith(QStringLiteral("Ce que vous avez supprimé n'a pas pu être retiré du disque"))
                         && boite.texte.contains(QDir::toNativeSeparators(magasin)
                                                 + QStringLiteral(" (vos courriers en préparation supprimés)"))
                         && boite.texte.contains(QStringLiteral("Si vous vous déconnectez maintenant, ces "
                                                                "modifications sont perdues."))
                         && boite.texte.endsWith(QStringLiteral("Voulez-vous vous déconnecter quand même ?")),
                     qPrintable(boite.texte));
            QCOMPARE(m_fenetre->isVisible(), !deconnecte);
            QCOMPARE(session()->getRetraitsEnAttente().isEmpty(), deconnecte);
            QVERIFY(QFileInfo::exists(magasin));
        }
        if (!deconnecte) {
            // The disk takes it: the next save removes the store.
            session()->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QTRY_VERIFY(!session()->enregistrementEnCours());
            QVERIFY(!QFileInfo::exists(magasin));
        } else {
            // Logged out: the login dialog is up.
            DialogLogin* login = nullptr;
            for (QWidget* fenetre : QApplication::topLevelWidgets())
                if (auto* dialogue = qobject_cast<DialogLogin*>(fenetre); dialogue && dialogue->isVisible())
                    login = dialogue;
            QVERIFY(login);
            login->hide();
            // The store still there, as the box said: the next tests' logins
            // start without it.
            QVERIFY(QFile::remove(magasin));
        }
        m_fenetre->hide();
    }

    // The subscriber's settings folder's disk gone at the quit: one
    // question, in words that name the folder (a mended fault: the generic
    // "Erreur … contactez le support" box came first, then a second,
    // generic question).
    void quitterReglagesDebranches()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        const QString login = QStringLiteral("reglages@exemple.fr");
        const QString reglages = ConfigurationQuorvane::getCheminAbonne(login);
        DisqueAmovible disque(reglages);
        if (!disque.estBranche())
            QSKIP(qPrintable(disque.raison()));
        connecter(true, login);
        // The stores on another disk: the settings alone are not written.
        session()->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("sauvegarde-reglages")));
        session()->setSauverContacts(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        session()->sauvegarder();
        QVERIFY(disque.debrancher());
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        repondeur.agir([](QWidget* boite) { QTest::keyClick(boite, Qt::Key_Return); });
        const bool ferme = m_fenetre->close();
        QVERIFY(disque.rebrancher());
        m_fenetre->hide();
        QVERIFY(!ferme);
        QCOMPARE(repondeur.boites().size(), 2);
        const RepondeurModal::Boite boite = repondeur.boites().at(1);
        QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
        QCOMPARE(boite.texte,
                 QStringLiteral("Vos préférences ne sont pas enregistrées sur le disque : le dossier %1 n'est plus "
                                "accessible.\n\nSi vous quittez maintenant, ces modifications sont perdues. Sinon, "
                                "l'enregistrement sera refait à votre prochaine modification, et quand vous vous "
                                "déconnecterez ou quitterez le programme.\n\nVoulez-vous quitter quand même ?")
                     .arg(QDir::toNativeSeparators(QFileInfo(reglages).absoluteFilePath())));
        QVERIFY(sorties.codes().isEmpty());
    }

    // "Se souvenir de moi" with no credential store reachable: quitting or
    // logging out says once that the password was not remembered and goes on,
    // since all the rest was saved. The quit used to add the error question
    // ("Une erreur est survenue, ..."), and the logout stopped half-way.
    // A save asked while that box is up (as a sending's end, told in any
    // event loop) is written before the process ends: it was left running
    // on its worker, which the process's end cut while it used what the end
    // destroys (a crash in a stop of Zomek during a sending).
    void sortieSansCoffre_data()
    {
        QTest::addColumn<bool>("quitter");
        QTest::addColumn<bool>("demandeTardive");
        QTest::newRow("quitter") << true << false;
        QTest::newRow("deconnecter") << false << false;
        QTest::newRow("quitter, un enregistrement demande pendant la boite") << true << true;
    }

    void sortieSansCoffre()
    {
        QFETCH(bool, quitter);
        QFETCH(bool, demandeTardive);
        if (ProcessusEnfant::estEnfant()) {
            DossierEcrans dossier;
            dossier.ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
            ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                                CONFIGURATION_SYSTEME);
            chargerImages();
            Trel* fenetre = Trel::instance();
            Session* session = Trel::getSession();
            session->setAbonne(true);
            session->setUtilisateur(ABONNE, EMPREINTE, true);
            fenetre->initialiser();
            fenetre->show();
            session->setSauverContacts(true);
            auto* contact = new Destinataire();
            contact->setNom(QStringLiteral("Lefèvre"));
            session->getContacts()->ajouterContact(contact);
            const QString magasin = session->getEmplacementSauvegarde() + QStringLiteral("/contacts.dat");
            // The store's size when the late save is asked (-1 while none is).
            qint64 avant = -1;
            EnregistreurSorties sorties([session, &magasin, &avant](int) {
                std::printf("EN COURS|%d|%d|%d\n", int(session->enregistrementEnCours()),
                            int(!session->attendreConstats(QDeadlineTimer(0))),
                            int(avant >= 0 && QFileInfo(magasin).size() > avant));
            });
            // A letter whose record a read behind the lists looks up.
            Profil expediteur;
            Operation lettre(nullptr);
            lettre.setEnveloppe(PreparationTest::enveloppe(dossier, &expediteur, Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                                           PreparationTest::eloise()),
                                true);
            RepondeurModal repondeur;
            repondeur.appuyer(QStringLiteral("Oui"));
            if (demandeTardive)
                repondeur.agir([session, &magasin, &avant, &lettre](QWidget* boite) {
                    session->constaterEnArrierePlan({&lettre});
                    avant = QFileInfo(magasin).size();
                    auto* autre = new Destinataire();
                    autre->setNom(QStringLiteral("Martin"));
                    session->getContacts()->ajouterContact(autre);
                    session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
                    RepondeurModal::appuyerSur(boite, QStringLiteral("OK"));
                });
            else
                repondeur.appuyer(QStringLiteral("OK"));
            if (quitter)
                fenetre->close();
            else
                fenetre->on_ActionDeconnecter();
            for (const RepondeurModal::Boite& boite : repondeur.boites())
                std::printf("BOITE|%s|%s\n", qPrintable(boite.titre), qPrintable(boite.texte));
            std::printf("SORTIES|%d\n", int(sorties.codes().size()));
            std::printf("CONNEXION|%d\n", int(fenetre->getDialogLogin()->isVisible()));
            return;
        }
        const QByteArray avant = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dossier->chemin().toUtf8() + "/aucun-bus");
        const ResultatEnfant r =
            ProcessusEnfant::lancer(QStringLiteral("sortieSansCoffre:") + QLatin1String(QTest::currentDataTag()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", avant);
        QVERIFY2(r.termine, r.erreurs.constData());
        QStringList boites;
        for (const QByteArray& ligne : r.sortie.split('\n'))
            if (ligne.startsWith("BOITE|"))
                boites << QString::fromUtf8(ligne.mid(6));
        const QString information = QStringLiteral(
            "Quorvane|<b>Le mot de passe n'a pas été mémorisé : aucun coffre de mots de passe du bureau n'est "
            "accessible. Il ne sera enregistré nulle part ailleurs ; vous devrez le saisir à la prochaine "
            "connexion.</b>");
        QCOMPARE(boites, QStringList({quitter ? QStringLiteral("Sortie de l'application|<font size=4>Voulez vous vraiment quitter ?")
                                              : QStringLiteral("Fin de session|<font size=4>Voulez vous vraiment vous déconnecter ?"),
                                      information}));
        QVERIFY2(r.sortie.contains(quitter ? "SORTIES|1\nCONNEXION|0\n" : "SORTIES|0\nCONNEXION|1\n"),
                 r.sortie.constData());
        // Nothing on a worker when the process ends, and the late save written.
        if (quitter)
            QVERIFY2(r.sortie.contains(demandeTardive ? "EN COURS|0|0|1\n" : "EN COURS|0|0|"), r.sortie.constData());
    }

    // Last of the program: "Yes" tells the event loop to end, after which no
    // box can run any more in this process.
    void quitterMalgreUneErreurOui()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        session()->setSauverContacts(true);
        m_fenetre->initialiser();
        m_fenetre->show();
        // A save folder under a file: see quitterMalgreUneErreur.
        const SauvegardeSousUnFichier sousUnFichier;
        QVERIFY(sousUnFichier.prete());
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        repondeur.appuyer(QStringLiteral("Yes"));
        QVERIFY(m_fenetre->close());
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(sorties.codes(), QList<int>{0});
        QVERIFY(!m_fenetre->getSystemTrayIcon()->isVisible());
    }
};

QTEST_MAIN(TestTrelSortie)
#include "tst_TrelSortie.moc"
