// Trel's window, offscreen, without any operator: the boxes that tell an act
// left undone for a cause the program knows (a shared folder whose disk went,
// a save folder the user removed or renamed), each naming the folder, saying
// what waits and where and what the user can do, never sending the user to
// the support, and fitting a 1366 x 768 screen with no text cut; and the
// acts that must not end in a box at all (the wizard's "Terminer" over a
// shared preparation left as it was), or must not lose one (contacts kept
// twice by a merge that no screen told).
#include "DisqueAmovible.h"
#include "PreparationTest.h"
#include "TrelTest.h"

#include "DialogLogin.h"
#include "DialogPreferences.h"
#include "PageComposition.h"
#include "SelecteurRepertoire.h"
#include "TabEnvoi.h"
#include "WizardComposer.h"
#include "enregistrerApresAction.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace
{
constexpr int DELAI_MS = 30000;
const QString SUPPORT = QStringLiteral("contactez le support");

// One preparation to Éloïse Martin, its letter named after `nom`, held in
// the session's memory (no file of its own).
void preparer(Session* session, const QString& nom)
{
    const QByteArray octets = QByteArray("%PDF-1.4 ") + nom.toUtf8() + ' ' + QTest::currentTestFunction() + '/'
                              + QByteArray(QTest::currentDataTag());
    const Fichier courrier(nom + QStringLiteral(".pdf"), octets);
    session->ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE, PreparationTest::eloise(), courrier, {},
                                        MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
}

QString decrire(const QList<RepondeurModal::Boite>& boites)
{
    QStringList lignes;
    for (const RepondeurModal::Boite& boite : boites)
        lignes << boite.titre + QStringLiteral(" : ") + boite.texte + QStringLiteral(" [")
                      + boite.boutons.join(QStringLiteral(", ")) + QStringLiteral("] ")
                      + boite.problemes.join(QStringLiteral(" ; "));
    return lignes.join(QLatin1Char('\n'));
}

QString lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? QString::fromUtf8(fichier.readAll()) : QString();
}

Destinataire contact(const QString& nom, const QString& adresse)
{
    Destinataire d = PreparationTest::destinataire(nom);
    d.setAdresseL1(adresse);
    return d;
}

enum class Route { Synchroniser, SauvegardeRecreee, SauvegardeChoisie };
} // namespace

Q_DECLARE_METATYPE(Route)

class TestMotsTrel : public TrelTest
{
    Q_OBJECT

    int m_numero = 0;

    TabEnvoi* tab() const { return m_fenetre->getTabEnvoi(); }

    // A login of the subscriber on a save folder of the case's own.
    QString connecterSurDossier()
    {
        connecter(true);
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(++m_numero));
        session()->setEmplacementSauvegarde(sauvegarde);
        session()->setEmplacementPartage(QString());
        session()->setSauverPreparations(true);
        session()->getPreparations()->vider();
        return sauvegarde;
    }

private Q_SLOTS:
    void cleanup()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        tab()->fermerWizards();
        session()->attendreEnregistrements();
        session()->setEmplacementPartage(QString());
        session()->getPreparations()->vider();
        m_fenetre->hide();
    }

    // Mended faults: a shared folder gone met the generic "Erreur … Si le
    // problème persiste, contactez le support Quorvane" box; a save folder
    // the user removed or renamed, its disk still there, was told "n'est
    // plus accessible" with no way out. Each box here names the folder, says
    // what waits and where, and what the user can do, within 1366 x 768;
    // the way out it offers works.
    void dossierPerdu_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("titre");
        // What the box says besides the folder's name.
        QTest::addColumn<QStringList>("mots");
        QTest::addColumn<QStringList>("boutons");
        QTest::newRow("synchroniser, partage debranche")
            << Route::Synchroniser << QStringLiteral("Synchroniser les préparations")
            << QStringList{QStringLiteral("n'est plus accessible"), QStringLiteral("restent dans la liste"),
                           QStringLiteral("Rebranchez"), QStringLiteral("préférences")}
            << QStringList{QStringLiteral("OK")};
        QTest::newRow("enregistrement, sauvegarde supprimee, creee de nouveau")
            << Route::SauvegardeRecreee << QStringLiteral("Enregistrement impossible")
            << QStringList{QStringLiteral("supprimé, renommé ou déplacé"), QStringLiteral("en mémoire"),
                           QStringLiteral("préférences")}
            << QStringList{QStringLiteral("Créer de nouveau le dossier"), QStringLiteral("Choisir un autre dossier"),
                           QStringLiteral("Plus tard")};
        QTest::newRow("enregistrement, sauvegarde renommee, autre choisie")
            << Route::SauvegardeChoisie << QStringLiteral("Enregistrement impossible")
            << QStringList{QStringLiteral("supprimé, renommé ou déplacé"), QStringLiteral("en mémoire"),
                           QStringLiteral("préférences")}
            << QStringList{QStringLiteral("Créer de nouveau le dossier"), QStringLiteral("Choisir un autre dossier"),
                           QStringLiteral("Plus tard")};
    }

    void dossierPerdu()
    {
        QFETCH(Route, route);
        QFETCH(QString, titre);
        QFETCH(QStringList, mots);
        QFETCH(QStringList, boutons);
        const QString sauvegarde = connecterSurDossier();
        RepondeurModal repondeur;
        repondeur.controlerSur(ControleEcran::GRAND);
        QString dossier;
        std::unique_ptr<DisqueAmovible> disque;
        const QString renomme = sauvegarde + QStringLiteral("-renomme");

        if (route == Route::Synchroniser) {
            disque = std::make_unique<DisqueAmovible>(m_dossier->fichier(QStringLiteral("partage-%1").arg(m_numero)));
            if (!disque->estBranche())
                QSKIP(qPrintable(disque->raison()));
            dossier = disque->pointMontage();
            session()->setEmplacementPartage(dossier);
            tab()->initialiser();
            preparer(session(), QStringLiteral("a-partager"));
            QVERIFY(disque->debrancher());
            repondeur.appuyer(QStringLiteral("Yes"));
            tab()->getUi().pushButtonRafraichirPreparations->click();
        } else {
            dossier = sauvegarde;
            preparer(session(), QStringLiteral("premiere"));
            enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            session()->attendreEnregistrements();
            QVERIFY(QFileInfo::exists(sauvegarde + QStringLiteral("/preparations.dat")));
            // The user's own act, outside the program, its disk still there.
            if (route == Route::SauvegardeRecreee)
                QVERIFY(QDir(sauvegarde).removeRecursively());
            else
                QVERIFY(QDir().rename(sauvegarde, renomme));
            if (route == Route::SauvegardeRecreee) {
                repondeur.appuyer(QStringLiteral("Créer de nouveau le dossier"));
            } else {
                repondeur.appuyer(QStringLiteral("Choisir un autre dossier"));
                // The preferences open on the folder the user renamed.
                repondeur.agir([renomme](QWidget* fenetre) {
                    auto* preferences = qobject_cast<DialogPreferences*>(fenetre);
                    if (!preferences) {
                        QTest::keyClick(fenetre, Qt::Key_Escape);
                        return;
                    }
                    preferences->getUi().widgetEmplacementSauvegarde->setChemin(renomme);
                    // The user keeps the letters between sessions, as before.
                    preferences->getUi().checkBoxPreparations->setChecked(true);
                    RepondeurModal::appuyerSur(preferences, QStringLiteral("OK"));
                });
            }
            preparer(session(), QStringLiteral("seconde"));
            enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        }
        // The first box of that title: the question before a
        // synchronisation, and the preferences the box opens, are others.
        const auto titree = [&repondeur, &titre]() -> qsizetype {
            const QList<RepondeurModal::Boite>& boites = repondeur.boites();
            for (qsizetype i = 0; i < boites.size(); ++i)
                if (boites.at(i).titre == titre && !boites.at(i).texte.startsWith(QStringLiteral("Les préparations ne")))
                    return i;
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(titree() >= 0, qPrintable(decrire(repondeur.boites())), DELAI_MS);
        const RepondeurModal::Boite boite = repondeur.boites().at(titree());
        QVERIFY2(boite.texte.contains(QDir::toNativeSeparators(dossier)), qPrintable(decrire({boite})));
        for (const QString& mot : std::as_const(mots))
            QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + decrire({boite})));
        QVERIFY2(!boite.texte.contains(SUPPORT), qPrintable(decrire({boite})));
        for (const QString& bouton : std::as_const(boutons))
            QVERIFY2(boite.boutons.contains(bouton), qPrintable(bouton + QStringLiteral(" ? ") + decrire({boite})));
        QCOMPARE(boite.problemes, QStringList());

        switch (route) {
        case Route::Synchroniser:
            // Nothing changed: the letter still the session's, nothing
            // written beneath the mount point.
            QCOMPARE(session()->getPreparations()->rowCount(), 1);
            QVERIFY(!session()->getPreparations()->getOperation(0)->estPartagee());
            QCOMPARE(QDir(disque->pointMontage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            QVERIFY(disque->rebrancher());
            break;
        case Route::SauvegardeRecreee:
            // Made again at the user's word, and the letters saved there.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(sauvegarde + QStringLiteral("/preparations.dat")), DELAI_MS);
            QCOMPARE(session()->getEmplacementSauvegarde(), sauvegarde);
            QTRY_VERIFY_WITH_TIMEOUT(lire(sauvegarde + QStringLiteral("/preparations.dat")).size() > 0, DELAI_MS);
            break;
        case Route::SauvegardeChoisie:
            // The folder chosen in the preferences is the session's, and
            // holds both letters.
            QTRY_COMPARE_WITH_TIMEOUT(session()->getEmplacementSauvegarde(), renomme, DELAI_MS);
            session()->attendreEnregistrements();
            enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            session()->attendreEnregistrements();
            QVERIFY(!QFileInfo::exists(sauvegarde));
            QVERIFY2(QFileInfo::exists(renomme + QStringLiteral("/preparations.dat")),
                     qPrintable(QDir(renomme).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ')));
            break;
        }
        QCOMPARE(session()->getPreparations()->rowCount(), route == Route::Synchroniser ? 1 : 2);
    }

    // Mended fault: the wizard's "Terminer" over a shared preparation, with
    // nothing changed, ended in the box that refuses changing a shared
    // preparation (5014). Nothing changed is no change: no box, the letter
    // as it was, under its identity.
    void terminerPreparationPartageeInchangee()
    {
        connecterSurDossier();
        const QString partage = m_dossier->fichier(QStringLiteral("partage-wizard"));
        QVERIFY(QDir().mkpath(partage));
        session()->setEmplacementPartage(partage);
        tab()->initialiser();
        preparer(session(), QStringLiteral("partagee"));
        {
            RepondeurModal question;
            question.appuyer(QStringLiteral("Yes"));
            tab()->getUi().pushButtonRafraichirPreparations->click();
            QCOMPARE(question.boites().size(), 1);
        }
        QCOMPARE(session()->getPreparations()->rowCount(), 1);
        Operation* partagee = session()->getPreparations()->getOperation(0);
        QVERIFY(partagee->estPartagee());
        const IdentiteLettre identite = partagee->getEnveloppe()->getIdentite();

        RepondeurModal repondeur;
        tab()->getUi().tableViewEnvoi->setCurrentIndex(session()->getPreparations()->index(0, 1));
        tab()->on_EditerComposition();
        QCOMPARE(tab()->getWizards().size(), 1);
        WizardComposer* wizard = tab()->getWizards().first();
        QTRY_VERIFY(wizard->isVisible());
        wizard->next();
        QCOMPARE(wizard->currentPage(), static_cast<QWizardPage*>(wizard->getPageComposition()));
        wizard->button(QWizard::FinishButton)->click();
        QTRY_VERIFY(!wizard->isVisible());
        QCOMPARE(decrire(repondeur.boites()), QString());
        QCOMPARE(session()->getPreparations()->rowCount(), 1);
        QCOMPARE(session()->getPreparations()->getOperation(0), partagee);
        QCOMPARE(partagee->getEnveloppe()->getIdentite(), identite);
    }

    // Mended fault: contacts kept twice by a merge were told (5010) only by
    // the program that merged, in a box its quit without question never
    // showed: after a restart, no program said so. The next login tells it,
    // once.
    void contactsEnDoubleDitsALaConnexionSuivante()
    {
        const QString sauvegarde = connecterSurDossier();
        session()->setSauverContacts(true);
        session()->getContacts()->ajouterContact(new Destinataire(contact(QStringLiteral("Bernard"),
                                                                          QStringLiteral("1 rue Neuve"))));
        session()->sauverContacts();

        // Another program of the user on the same folder corrects Bernard.
        {
            Session autre;
            autre.setAbonne(true);
            autre.setUtilisateur(ABONNE, EMPREINTE, false);
            autre.setEmplacementSauvegarde(sauvegarde);
            autre.getContacts()->vider();
            autre.chargerFichiers();
            autre.setSauverContacts(true);
            QCOMPARE(autre.getContacts()->rowCount(), 1);
            autre.getContacts()->getContact(0)->setAdresseL1(QStringLiteral("2 place Bellecour"));
            autre.sauverContacts();
            autre.reinitialiser();
        }
        // This one too, apart, and quits as a stop does: without a box.
        session()->getContacts()->getContact(0)->setAdresseL1(QStringLiteral("3 cours Lafayette"));
        int code = 0;
        try {
            session()->sauvegarder();
        } catch (ExceptionsQuorvane* e) {
            code = e->getCode();
            delete e;
        }
        QCOMPARE(code, int(CodeErreur::CONTACTS_EN_DOUBLE));
        // Noted where every program of the user looks.
        QVERIFY(QFileInfo::exists(sauvegarde + QStringLiteral("/contacts-en-double.txt")));
        session()->reinitialiser();

        // The next login, through its dialog.
        RepondeurModal repondeur;
        repondeur.controlerSur(ControleEcran::GRAND);
        DialogLogin* login = m_fenetre->getDialogLogin();
        login->remplir();
        login->show();
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), ABONNE));
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret")));
        // The subscriber's settings name the case's folder.
        ConfigurationQuorvane::setAbonne(ABONNE);
        ConfigurationQuorvane::setParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE, sauvegarde,
                                            CONFIGURATION_ABONNE);
        login->getUi().pushButtonOk->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_fenetre->isVisible(), DELAI_MS);
        QTRY_VERIFY2_WITH_TIMEOUT(!repondeur.boites().isEmpty(), "aucune boite", DELAI_MS);
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite boite = repondeur.boites().first();
        QVERIFY2(boite.texte.contains(QStringLiteral("les deux versions sont gardées"))
                     && boite.texte.contains(QStringLiteral("Bernard")),
                 qPrintable(decrire({boite})));
        QCOMPARE(boite.problemes, QStringList());

        // Told once: the login after says nothing more.
        session()->reinitialiser();
        m_fenetre->hide();
        RepondeurModal apres;
        login->remplir();
        login->show();
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), ABONNE));
        QVERIFY(RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret")));
        login->getUi().pushButtonOk->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_fenetre->isVisible(), DELAI_MS);
        QCOMPARE(decrire(apres.boites()), QString());
    }
};

QTEST_MAIN(TestMotsTrel)
#include "tst_MotsTrel.moc"
