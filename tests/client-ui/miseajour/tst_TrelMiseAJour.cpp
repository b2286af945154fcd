// The update dialog and the main window's update wiring, offscreen: the
// dialog's modes and answers, then the window against a real HTTPS peer on
// loopback (tools/serveur-web-test) with the start-up offer, the menu entry,
// the tray balloon, installing from the running window and quitting during an
// update. One main window for the whole program; the cases that must see the
// process end run as children.
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ProcessusEnfant.h"
#include "RouteDossierWeb.h"
#include "ServeurWebTest.h"
#include "SupportEcrans.h"

#include "DialogMiseAJour.h"
#include "Images.h"
#include "TabReception.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "services/MiseAJour.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTcpServer>
#include <QTextEdit>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
const QString RESULTAT_DISPONIBLE = QStringLiteral("Une nouvelle version de Trel est disponible.");
const QString RESULTAT_PRETE = QStringLiteral("Une nouvelle version de Trel est prête à être installée.");
const QString RESULTAT_A_JOUR = QStringLiteral("Trel est à jour.");
const QString RESULTAT_IMPOSSIBLE = QStringLiteral("Impossible de vérifier l'existence d'une nouvelle version.");
const QString RESULTAT_ECHEC = QStringLiteral("Le téléchargement de la mise à jour a échoué.");
const QString DEMANDE_DISPONIBLE = QStringLiteral("Voulez-vous la télécharger maintenant?");
const QString DEMANDE_PRETE = QStringLiteral("Voulez-vous l'installer maintenant? Attention, Trel sera fermé.");
const QString DEMANDE_ECHEC = QStringLiteral("Voulez-vous tenter à nouveau de la télécharger maintenant?");
const QString BULLE_PRETE = QStringLiteral("Une nouvelle version de Trel est prête à être installé");

const QByteArray CONTENU_A = QByteArray("fichier de la mise à jour\n").repeated(500);

// What the children read from the parent.
const char* const VARIABLE_CIBLE = "QUORVANE_TEST_MAJ_CIBLE";
const char* const VARIABLE_URL = "QUORVANE_TEST_MAJ_URL";

constexpr int DELAI_MS = 20000;

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

bool ecrire(const QString& chemin, const QByteArray& contenu)
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate) && fichier.write(contenu) == contenu.size();
}

QByteArray sha512(const QByteArray& contenu)
{
    return QCryptographicHash::hash(contenu, QCryptographicHash::Sha512).toHex();
}

// A manifest (or a state file: the same format) of version 2.4.6.
QByteArray manifeste(const QByteArray& telechargements, const QByteArray& actions, const QByteArray& options = {},
                     const QByteArray& version = "2.4.6")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane><maj version=\"" + version + "\"><options " + options
           + "/><message><p>Notes de la version</p></message><telechargements>" + telechargements
           + "</telechargements><actions>" + actions + "</actions></maj></quorvane>\n";
}

// The install action of these updates: one INI key, at installation.
QByteArray actionIni(const QString& fichierIni)
{
    return "<action type=\"ini\" source=\"" + fichierIni.toUtf8()
           + "\" clef=\"installation/version\" valeur=\"2.4.6\" quand=\"redemarrage\"/>";
}

QString valeurIni(const QString& fichierIni)
{
    return QSettings(fichierIni, QSettings::IniFormat).value(QStringLiteral("installation/version")).toString();
}

// What a showing of the update dialog looked like.
struct VueDialogue
{
    int mode = -1;
    QString resultat;
    QString demande;
    bool notes = false;
    bool question = false;
    bool caseNePlusProposer = false;
    bool caseCochee = false;
};

VueDialogue decrire(const DialogMiseAJour& dialogue)
{
    const Ui::DialogMiseAJourClass& ui = dialogue.getUi();
    VueDialogue vue;
    vue.mode = dialogue.getType();
    vue.resultat = ui.labelTexteResultatVerification->text();
    vue.demande = ui.labelDemandeAction->text();
    vue.notes = !ui.groupBoxNotesDeVersion->isHidden();
    vue.question = !ui.labelDemandeAction->isHidden();
    vue.caseNePlusProposer = !ui.checkBoxNePlusProposer->isHidden();
    vue.caseCochee = ui.checkBoxNePlusProposer->isChecked();
    return vue;
}

// The next modal window is the update dialog: it is described into `vues`,
// its box ticked when asked, then `bouton` pressed (empty: Escape).
void repondreDialogue(RepondeurModal& repondeur, QList<VueDialogue>& vues, const QString& bouton,
                      bool cocher = false)
{
    repondeur.agir([&vues, bouton, cocher](QWidget* fenetre) {
        auto* dialogue = qobject_cast<DialogMiseAJour*>(fenetre);
        if (!dialogue) {
            qWarning("pas le dialogue de mise à jour : %s", fenetre->metaObject()->className());
            QTest::keyClick(fenetre, Qt::Key_Escape);
            return;
        }
        vues.append(decrire(*dialogue));
        if (cocher)
            dialogue->getUi().checkBoxNePlusProposer->setChecked(true);
        if (bouton.isEmpty())
            QTest::keyClick(fenetre, Qt::Key_Escape);
        else
            RepondeurModal::appuyerSur(fenetre, bouton);
    });
}

int compterDialogues(const RepondeurModal& repondeur)
{
    int n = 0;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        n += boite.classe == QLatin1String("DialogMiseAJour") ? 1 : 0;
    return n;
}

qint64 horlogeMonotoneMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The test authority as an installation names it.
bool approuverAutoriteTest(DossierDonneesTest& dossier)
{
    if (!QFile::copy(PkiTest::chemin(QStringLiteral("ac/racine.crt")), dossier.fichier(QStringLiteral("config/autorites.pem"))))
        return false;
    ConfigurationQuorvane::setParametre(QStringLiteral("Reseau/Fichier_Autorites_HTTPS"), QStringLiteral("autorites.pem"),
                                        CONFIGURATION_SYSTEME);
    return true;
}

// A child's data folder, removed when the process ends by exit(), once the
// files that transfers left beside their destinations are counted. The
// moment exit() began is told first: what the program's quit took, apart
// from the process's own end.
DossierEcrans* g_dossierEnfant = nullptr;
void supprimerDossierEnfant()
{
    std::printf("SORTIE|%lld\n", horlogeMonotoneMs());
    int partiels = 0;
    QDirIterator it(g_dossierEnfant->fichier(QStringLiteral("maj")), {QStringLiteral("*.partiel")},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++partiels;
    std::printf("PARTIELS|%d\n", partiels);
    std::fflush(stdout);
    delete g_dossierEnfant;
    g_dossierEnfant = nullptr;
}
} // namespace

class TestTrelMiseAJour : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    std::unique_ptr<ServeurWebTest> m_serveur;
    std::shared_ptr<RouteDossierWeb> m_maj;
    Trel* m_fenetre = nullptr;

    MiseAJour* miseAJour() const { return m_fenetre->getMiseAJour(); }
    QString fichier(const QString& relatif) const { return m_dossier->fichier(relatif); }
    QString publie(const QString& relatif) const { return fichier(QStringLiteral("serveur/") + relatif); }
    QString fichierIni() const { return fichier(QStringLiteral("installation.ini")); }
    QString urlManifeste() const { return m_serveur->url(QStringLiteral("/maj/maj.xml")); }

    // A newer update with one file and the INI action, published.
    void publierMiseAJour(const QByteArray& version = "2.4.6")
    {
        QVERIFY(ecrire(publie(QStringLiteral("a.bin")), CONTENU_A));
        QVERIFY(ecrire(publie(QStringLiteral("maj.xml")),
                       manifeste("<telechargement source=\"a.bin\" destination=\"%maj%/a.bin\" hash=\"" + sha512(CONTENU_A)
                                     + "\"/>",
                                 actionIni(fichierIni()), {}, version)));
    }

    // Runs a check without the menu entry and waits for its end.
    void verifierEtAttendre(int statutFinal)
    {
        miseAJour()->verifierMiseAJourDispo();
        QTRY_COMPARE_WITH_TIMEOUT(miseAJour()->getStatut(), statutFinal, DELAI_MS);
    }

    // The ready update of publierMiseAJour, fetched and evaluated.
    void miseAJourPrete()
    {
        publierMiseAJour();
        verifierEtAttendre(MAJ_PRETE);
    }

    // A subscriber logged in, the window shown: what quitting closes.
    void ouvrirFenetre()
    {
        Session* session = Trel::getSession();
        session->reinitialiser();
        session->setAbonne(true);
        session->setUtilisateur(QStringLiteral("abonne@exemple.fr"), MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
        m_fenetre->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_fenetre));
    }

    void triggerMenu()
    {
        auto* action = m_fenetre->findChild<QAction*>(QStringLiteral("actionMettreAjour"));
        QVERIFY(action);
        action->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        m_dossier = std::make_unique<DossierEcrans>();
        QVERIFY(approuverAutoriteTest(*m_dossier));
        m_maj = std::make_shared<RouteDossierWeb>(QStringLiteral("/maj/"), fichier(QStringLiteral("serveur")));
        m_serveur = std::make_unique<ServeurWebTest>(PkiTest::chemin(QStringLiteral("serveur/chaine.pem")),
                                                     PkiTest::chemin(QStringLiteral("serveur/serveur.key")));
        m_serveur->ajouterRoute(QStringLiteral("/maj/"), m_maj);
        QVERIFY(m_serveur->demarrer());
        chargerImages();
        // A front-end address: a login reads the list, nothing here connects to it.
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"),
                                 "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);
        m_fenetre = Trel::instance();
        QVERIFY(m_fenetre);
    }

    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        miseAJour()->arreter();
        miseAJour()->setUrl(urlManifeste());
        QDir(fichier(QStringLiteral("maj"))).removeRecursively();
        QDir(fichier(QStringLiteral("serveur"))).removeRecursively();
        QFile::remove(fichierIni());
        m_maj->retirerPannes();
        m_serveur->viderJournal();
    }

    void cleanupTestCase()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        miseAJour()->arreter();
        m_serveur.reset();
    }

    // --- The dialog --------------------------------------------------------

    void formulaire()
    {
        DialogMiseAJour dialogue;
        QCOMPARE(dialogue.objectName(), QStringLiteral("DialogMiseAJourClass"));
        QCOMPARE(dialogue.windowTitle(), QStringLiteral("Mise à jour de TREL"));
        QVERIFY(dialogue.isModal());
        QVERIFY(!dialogue.isSizeGripEnabled());
        QCOMPARE(dialogue.maximumSize(), QSize(650, 300));
        QCOMPARE(dialogue.getReponse(), 0);
        const Ui::DialogMiseAJourClass& ui = dialogue.getUi();
        QCOMPARE(ui.labelTexteResultatVerification->text(), QStringLiteral("Texte résultat vérification"));
        QCOMPARE(ui.labelDemandeAction->text(), QStringLiteral("Texte demande d'action"));
        QCOMPARE(ui.groupBoxNotesDeVersion->title(), QStringLiteral("Information"));
        QCOMPARE(ui.groupBoxNotesDeVersion->minimumSize(), QSize(400, 100));
        QCOMPARE(ui.groupBoxNotesDeVersion->maximumSize(), QSize(400, 100));
        QVERIFY(ui.textEditNotesDeVersion->isReadOnly());
        QCOMPARE(ui.textEditNotesDeVersion->maximumHeight(), 100);
        QCOMPARE(ui.checkBoxNePlusProposer->text(), QStringLiteral("Ne plus me proposer"));
        QVERIFY(ui.buttonBox->centerButtons());
    }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("resultat");
        QTest::addColumn<QString>("demande");
        QTest::addColumn<int>("boutons");
        QTest::addColumn<bool>("question");
        QTest::addColumn<bool>("caseNePlusProposer");
        const int ouiNon = int(QDialogButtonBox::Yes | QDialogButtonBox::No);
        const int ok = int(QDialogButtonBox::Ok);
        // Without a question, the question keeps the text it had (here the form's).
        const QString inchangee = QStringLiteral("Texte demande d'action");
        QTest::newRow("0 disponible") << 0 << RESULTAT_DISPONIBLE << DEMANDE_DISPONIBLE << ouiNon << true << false;
        QTest::newRow("1 prête") << 1 << RESULTAT_PRETE << DEMANDE_PRETE << ouiNon << true << true;
        QTest::newRow("2 à jour") << 2 << RESULTAT_A_JOUR << inchangee << ok << false << false;
        QTest::newRow("3 vérification impossible") << 3 << RESULTAT_IMPOSSIBLE << inchangee << ok << false << false;
        QTest::newRow("4 échec") << 4 << RESULTAT_ECHEC << DEMANDE_ECHEC << ouiNon << true << false;
    }

    void modes()
    {
        QFETCH(int, mode);
        QFETCH(QString, resultat);
        QFETCH(QString, demande);
        QFETCH(int, boutons);
        QFETCH(bool, question);
        QFETCH(bool, caseNePlusProposer);
        DialogMiseAJour dialogue;
        dialogue.setMessage(QString());
        dialogue.setType(mode);
        const VueDialogue vue = decrire(dialogue);
        QCOMPARE(vue.mode, mode);
        QCOMPARE(vue.resultat, resultat);
        QVERIFY(!dialogue.getUi().labelTexteResultatVerification->isHidden());
        QCOMPARE(vue.demande, demande);
        QCOMPARE(int(dialogue.getUi().buttonBox->standardButtons()), boutons);
        // The notes frame goes with the question, shown even without notes.
        QCOMPARE(vue.notes, question);
        QCOMPARE(vue.question, question);
        QCOMPARE(vue.caseNePlusProposer, caseNePlusProposer);
        QCOMPARE(dialogue.getUi().textEditNotesDeVersion->toPlainText(), QString());
    }

    void mode2PuisMode1()
    {
        DialogMiseAJour dialogue;
        dialogue.setMessage(QStringLiteral("<p>Notes <b>en gras</b></p>"));
        dialogue.setType(0);
        dialogue.setType(2);
        // The question of mode 0 stays, hidden.
        QCOMPARE(dialogue.getUi().labelDemandeAction->text(), DEMANDE_DISPONIBLE);
        QVERIFY(dialogue.getUi().labelDemandeAction->isHidden());
        dialogue.setType(1);
        const VueDialogue vue = decrire(dialogue);
        QVERIFY(vue.notes && vue.question && vue.caseNePlusProposer);
        QCOMPARE(vue.demande, DEMANDE_PRETE);
        QCOMPARE(dialogue.getUi().buttonBox->standardButtons(), QDialogButtonBox::Yes | QDialogButtonBox::No);
        QCOMPARE(dialogue.getUi().textEditNotesDeVersion->toPlainText(), QStringLiteral("Notes en gras"));
    }

    void mode1PuisMode0GardeLaCase()
    {
        DialogMiseAJour dialogue;
        dialogue.setType(1);
        dialogue.setNePlusProposer(true);
        dialogue.setType(0);
        QVERIFY(dialogue.getUi().checkBoxNePlusProposer->isHidden());
        QVERIFY(dialogue.getNePlusProposer());
    }

    void modeHorsTable()
    {
        DialogMiseAJour dialogue;
        dialogue.setType(4);
        dialogue.setType(9);
        QCOMPARE(dialogue.getType(), 9);
        QCOMPARE(dialogue.getUi().labelTexteResultatVerification->text(), RESULTAT_ECHEC);
        QCOMPARE(dialogue.getUi().buttonBox->standardButtons(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    }

    void reponses_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<int>("reponse");
        QTest::newRow("prête, Yes") << 1 << QStringLiteral("Yes") << 1;
        QTest::newRow("prête, No") << 1 << QStringLiteral("No") << 2;
        QTest::newRow("disponible, Escape") << 0 << QString() << 0;
        QTest::newRow("à jour, OK") << 2 << QStringLiteral("OK") << 0;
        QTest::newRow("vérification impossible, OK") << 3 << QStringLiteral("OK") << 0;
        QTest::newRow("échec, Yes") << 4 << QStringLiteral("Yes") << 1;
    }

    // A press hides the dialog, which ends exec, and keeps the answer.
    void reponses()
    {
        QFETCH(int, mode);
        QFETCH(QString, bouton);
        QFETCH(int, reponse);
        DialogMiseAJour dialogue;
        dialogue.setType(mode);
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, bouton);
        dialogue.exec();
        QCOMPARE(vues.size(), 1);
        QVERIFY(!dialogue.isVisible());
        QCOMPARE(dialogue.getReponse(), reponse);
    }

    // Deliberate: the answer goes back to 0 with each mode set, so Escape
    // after an earlier Yes never installs (and closes the program).
    void echapApresOui()
    {
        DialogMiseAJour dialogue;
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        dialogue.setType(1);
        repondreDialogue(repondeur, vues, QStringLiteral("Yes"));
        dialogue.exec();
        QCOMPARE(dialogue.getReponse(), 1);
        dialogue.setType(1);
        QCOMPARE(dialogue.getReponse(), 0);
        repondreDialogue(repondeur, vues, QString());
        dialogue.exec();
        QCOMPARE(vues.size(), 2);
        QCOMPARE(dialogue.getReponse(), 0);
    }

    // Pictures of the five modes for a person to look at:
    // QUORVANE_CAPTURES=/tmp/captures build/bin/tst_TrelMiseAJour captures
    void captures()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
        if (dossier.isEmpty())
            QSKIP("QUORVANE_CAPTURES non defini");
        QDir().mkpath(dossier);
        DialogMiseAJour dialogue;
        dialogue.setMessage(QStringLiteral("<p>Nouveautés de la version 2.4.6 :</p><ul><li>relevé plus rapide ;</li>"
                                           "<li>accusés de réception signés à nouveau.</li></ul>"));
        for (int mode = 0; mode <= 4; ++mode) {
            RepondeurModal repondeur;
            repondeur.agir([&](QWidget* fenetre) {
                fenetre->grab().save(dossier + QStringLiteral("/mise-a-jour-%1.png").arg(mode));
                QTest::keyClick(fenetre, Qt::Key_Escape);
            });
            dialogue.setType(mode);
            dialogue.exec();
            QCOMPARE(repondeur.boites().size(), 1);
        }
    }

    void typeParStatut_data()
    {
        QTest::addColumn<int>("statut");
        QTest::addColumn<int>("mode");
        // 0, 1, 2 and 5 as the issue decided: no result to show, or the files on their way.
        QTest::newRow("0 rien de chargé") << 0 << 3;
        QTest::newRow("1 recherche") << 1 << 3;
        QTest::newRow("2 manifeste illisible") << 2 << 3;
        QTest::newRow("3 disponible") << 3 << 0;
        QTest::newRow("4 à jour") << 4 << 2;
        QTest::newRow("5 téléchargement") << 5 << 0;
        QTest::newRow("6 échec") << 6 << 4;
        QTest::newRow("7 prête") << 7 << 1;
        QTest::newRow("hors table") << 8 << -1;
    }

    void typeParStatut()
    {
        QFETCH(int, statut);
        QFETCH(int, mode);
        QCOMPARE(Trel::typeDialogMiseAJour(statut), mode);
    }

    // --- Start-up ----------------------------------------------------------

    // A ready, unrefused state is offered before the login; Yes installs and
    // ends the process with 0 before the login dialog.
    void demarrageOuiInstalleEtQuitte()
    {
        if (ProcessusEnfant::estEnfant()) {
            g_dossierEnfant = new DossierEcrans();
            std::atexit(supprimerDossierEnfant);
            const QString ini = qEnvironmentVariable(VARIABLE_CIBLE);
            ecrire(g_dossierEnfant->fichier(QStringLiteral("maj/maj.xml")), manifeste({}, actionIni(ini)));
            chargerImages();
            Trel* fenetre = Trel::instance();
            auto* repondeur = new RepondeurModal(fenetre);
            repondeur->agir([](QWidget* w) {
                if (auto* dialogue = qobject_cast<DialogMiseAJour*>(w)) {
                    const VueDialogue vue = decrire(*dialogue);
                    std::printf("DIALOGUE|%d|%s|%d\n", vue.mode, qPrintable(vue.resultat), int(vue.caseNePlusProposer));
                    std::fflush(stdout);
                }
                RepondeurModal::appuyerSur(w, QStringLiteral("Yes"));
            });
            fenetre->initialiserMiseAJour();
            std::printf("CONNEXION\n");
            std::fflush(stdout);
            return;
        }
        qputenv(VARIABLE_CIBLE, fichierIni().toUtf8());
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("demarrageOuiInstalleEtQuitte"));
        qunsetenv(VARIABLE_CIBLE);
        QVERIFY(r.termine);
        QVERIFY2(r.sortie.contains(("DIALOGUE|1|" + RESULTAT_PRETE + "|1\n").toUtf8()), r.sortie.constData());
        QVERIFY2(!r.sortie.contains("CONNEXION"), r.sortie.constData());
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        QCOMPARE(valeurIni(fichierIni()), QStringLiteral("2.4.6"));
    }

    // No with the box ticked records the refusal: the next start asks nothing.
    void demarrageNonNePlusProposer()
    {
        miseAJour()->setUrl(QString());
        QVERIFY(ecrire(fichier(QStringLiteral("maj/maj.xml")), manifeste({}, actionIni(fichierIni()))));
        {
            EnregistreurSorties sorties;
            RepondeurModal repondeur;
            QList<VueDialogue> vues;
            repondreDialogue(repondeur, vues, QStringLiteral("No"), true);
            m_fenetre->initialiserMiseAJour();
            QCOMPARE(vues.size(), 1);
            QCOMPARE(vues.first().mode, 1);
            QVERIFY(!vues.first().caseCochee);
            QVERIFY(sorties.codes().isEmpty());
        }
        QVERIFY(miseAJour()->estRefusee());
        QVERIFY(lire(fichier(QStringLiteral("maj/maj.xml"))).contains("NePlusProposer="));
        QVERIFY(valeurIni(fichierIni()).isEmpty());

        // The next start.
        RepondeurModal repondeur;
        m_fenetre->initialiserMiseAJour();
        QCOMPARE(miseAJour()->getStatut(), int(MAJ_PRETE));
        QVERIFY(repondeur.boites().isEmpty());
    }

    // No without the box: asked again at the next start.
    void demarrageNonSansCase()
    {
        miseAJour()->setUrl(QString());
        QVERIFY(ecrire(fichier(QStringLiteral("maj/maj.xml")), manifeste({}, actionIni(fichierIni()))));
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("No"));
        m_fenetre->initialiserMiseAJour();
        repondreDialogue(repondeur, vues, QStringLiteral("No"));
        m_fenetre->initialiserMiseAJour();
        QCOMPARE(vues.size(), 2);
        QVERIFY(!miseAJour()->estRefusee());
    }

    // As the issue decided: an install failing at start-up is shown, then
    // the login follows, and the update is offered again at the next start.
    void demarrageInstallationEnEchec()
    {
        miseAJour()->setUrl(QString());
        const QString absent = fichier(QStringLiteral("absent/installeur"));
        QVERIFY(ecrire(fichier(QStringLiteral("maj/maj.xml")),
                       manifeste({}, "<action type=\"run\" source=\"" + absent.toUtf8() + "\" quand=\"redemarrage\"/>")));
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("OK"));
        m_fenetre->initialiserMiseAJour();
        QCOMPARE(vues.size(), 1);
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Erreur"));
        QVERIFY(repondeur.boites().at(1).details.startsWith(absent + QStringLiteral("\nMajAction::doRun\n")));
        QVERIFY(sorties.codes().isEmpty());

        repondreDialogue(repondeur, vues, QStringLiteral("No"));
        m_fenetre->initialiserMiseAJour();
        QCOMPARE(vues.size(), 2);
        QCOMPARE(vues.at(1).mode, 1);
    }

    // The manifest of an earlier run goes; without a state nothing is
    // offered, and the check starts.
    void demarrageSansEtat()
    {
        publierMiseAJour();
        miseAJour()->setUrl(QString());
        QVERIFY(ecrire(fichier(QStringLiteral("maj.xml")), "manifeste d'une exécution précédente"));
        RepondeurModal repondeur;
        EnregistreurNotifications bulles;
        m_fenetre->initialiserMiseAJour();
        QVERIFY(!QFileInfo::exists(fichier(QStringLiteral("maj.xml"))));
        QCOMPARE(miseAJour()->getStatut(), int(MAJ_RIEN_CHARGE));

        miseAJour()->setUrl(urlManifeste());
        m_fenetre->initialiserMiseAJour();
        QCOMPARE(miseAJour()->getStatut(), int(MAJ_RECHERCHE));
        const Ui::TabReceptionClass onglet = m_fenetre->getTabReception()->getUi();
        QCOMPARE(onglet.labelMiseAJour->text(), QStringLiteral("Recherche d'une mise à jour en cours."));
        QTRY_COMPARE_WITH_TIMEOUT(miseAJour()->getStatut(), int(MAJ_PRETE), DELAI_MS);
        // Every status change refreshes the receiving tab's banner first.
        QCOMPARE(onglet.labelMiseAJour->text(), QStringLiteral("Une mise à jour est prête à être installée."));
        QVERIFY(!onglet.pushButtonMiseAJour->isHidden());
        QVERIFY(onglet.labelImageMiseAjourPatience->isHidden());
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 1);
        // Found while running: the balloon, no dialog.
        QVERIFY(repondeur.boites().isEmpty());
        QCOMPARE(bulles.notifications().size(), 1);
    }

    // --- While running -----------------------------------------------------

    // The menu entry shows "Trel est à jour." once; a later status change to
    // 4 without it shows nothing.
    void menuAJourUneFois()
    {
        publierMiseAJour("2.4.5");
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("OK"));
        triggerMenu();
        QTRY_COMPARE_WITH_TIMEOUT(vues.size(), 1, DELAI_MS);
        QCOMPARE(vues.first().mode, 2);
        QCOMPARE(vues.first().resultat, RESULTAT_A_JOUR);
        QVERIFY(!vues.first().question);
        QCOMPARE(miseAJour()->getStatut(), int(MAJ_A_JOUR));

        verifierEtAttendre(MAJ_A_JOUR);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 2);
        QCOMPARE(compterDialogues(repondeur), 1);
    }

    void verificationImpossibleApresLeMenu_data()
    {
        QTest::addColumn<bool>("serveurFerme");
        QTest::newRow("serveur injoignable") << true;
        QTest::newRow("manifeste 404") << false;
    }

    // As the issue decided: a manual check ending at status 2 shows mode 3
    // once.
    void verificationImpossibleApresLeMenu()
    {
        QFETCH(bool, serveurFerme);
        if (serveurFerme) {
            QTcpServer ferme;
            QVERIFY(ferme.listen(QHostAddress::LocalHost));
            miseAJour()->setUrl(QStringLiteral("https://127.0.0.1:%1/maj/maj.xml").arg(ferme.serverPort()));
        } else {
            publierMiseAJour();
            m_maj->definirPanne(QStringLiteral("/maj/maj.xml"), RouteDossierWeb::PAGE_404);
        }
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("OK"));
        triggerMenu();
        QTRY_COMPARE_WITH_TIMEOUT(vues.size(), 1, DELAI_MS);
        QCOMPARE(vues.first().mode, 3);
        QCOMPARE(vues.first().resultat, RESULTAT_IMPOSSIBLE);
        QCOMPARE(miseAJour()->getStatut(), int(MAJ_MANIFESTE_ILLISIBLE));

        // Once: a second failed check without the menu shows nothing.
        verifierEtAttendre(MAJ_MANIFESTE_ILLISIBLE);
        QCOMPARE(compterDialogues(repondeur), 1);
    }

    void bulleQuandPrete_data()
    {
        QTest::addColumn<bool>("parLeMenu");
        QTest::newRow("sans le menu") << false;
        QTest::newRow("après le menu") << true;
    }

    // Ready always shows the balloon, with or without the dialog.
    void bulleQuandPrete()
    {
        QFETCH(bool, parLeMenu);
        publierMiseAJour();
        EnregistreurNotifications bulles;
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        if (parLeMenu) {
            repondreDialogue(repondeur, vues, QStringLiteral("No"));
            triggerMenu();
            QTRY_COMPARE_WITH_TIMEOUT(vues.size(), 1, DELAI_MS);
            QCOMPARE(vues.first().mode, 1);
            QCOMPARE(vues.first().resultat, RESULTAT_PRETE);
        } else {
            verifierEtAttendre(MAJ_PRETE);
        }
        QCOMPARE(miseAJour()->getStatut(), int(MAJ_PRETE));
        QCOMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().titre, QStringLiteral("Quorvane"));
        QCOMPARE(bulles.notifications().first().texte, BULLE_PRETE);
        QCOMPARE(compterDialogues(repondeur), parLeMenu ? 1 : 0);
        // No without the box: not refused.
        QVERIFY(!miseAJour()->estRefusee());
    }

    // Accepting from the running window closes it; the quit question answered
    // No keeps it open, clears the accepted install and checks again.
    void accepterPuisNePasQuitter()
    {
        ouvrirFenetre();
        miseAJourPrete();
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 1);
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("Non"));
        m_fenetre->lancerDialogMiseAjour();
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Sortie de l'application"));
        QVERIFY(m_fenetre->isVisible());
        QVERIFY(sorties.codes().isEmpty());
        QVERIFY(valeurIni(fichierIni()).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 2, DELAI_MS);
        QTRY_COMPARE_WITH_TIMEOUT(miseAJour()->getStatut(), int(MAJ_PRETE), DELAI_MS);

        // The accepted install was cleared: quitting now installs nothing.
        repondeur.appuyer(QStringLiteral("Oui"));
        QVERIFY(m_fenetre->close());
        QCOMPARE(sorties.codes(), QList<int>{0});
        QVERIFY(valeurIni(fichierIni()).isEmpty());
    }

    // Accepting from the running window and quitting installs, then ends the
    // process with 0.
    void accepterPuisQuitter()
    {
        ouvrirFenetre();
        miseAJourPrete();
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("Oui"));
        m_fenetre->lancerDialogMiseAjour(true);
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(sorties.codes(), QList<int>{0});
        QCOMPARE(valeurIni(fichierIni()), QStringLiteral("2.4.6"));
        // No check afterwards: the program ends.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 1);
    }

    // Yes on a ready update whose file no longer verifies checks again
    // instead of installing.
    void ouiFichiersNonVerifies()
    {
        miseAJourPrete();
        QVERIFY(ecrire(fichier(QStringLiteral("maj/a.bin")), "remplacé"));
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("Yes"));
        m_fenetre->lancerDialogMiseAjour();
        QCOMPARE(compterDialogues(repondeur), 1);
        QCOMPARE(repondeur.boites().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(miseAJour()->getStatut(), int(MAJ_PRETE), DELAI_MS);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/a.bin")), 2);
        QCOMPARE(lire(fichier(QStringLiteral("maj/a.bin"))), CONTENU_A);
        QVERIFY(sorties.codes().isEmpty());
        QVERIFY(valeurIni(fichierIni()).isEmpty());
    }

    // The banner's button after a failed download: mode 4, Yes checks again.
    void echecPuisNouvelEssai()
    {
        publierMiseAJour();
        m_maj->definirPanne(QStringLiteral("/maj/a.bin"), RouteDossierWeb::PAGE_404);
        verifierEtAttendre(MAJ_ECHEC);
        m_maj->retirerPannes();
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, QStringLiteral("Yes"));
        m_fenetre->lancerDialogMiseAjour();
        QCOMPARE(vues.size(), 1);
        QCOMPARE(vues.first().mode, 4);
        QCOMPARE(vues.first().resultat, RESULTAT_ECHEC);
        QTRY_COMPARE_WITH_TIMEOUT(miseAJour()->getStatut(), int(MAJ_PRETE), DELAI_MS);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 2);
    }

    void dialogueSansResultat_data()
    {
        QTest::addColumn<bool>("enCours");
        QTest::newRow("rien de chargé") << false;
        QTest::newRow("fichiers en cours") << true;
    }

    // As the issue decided: nothing loaded gives mode 3, files on their way
    // mode 0 (and Yes there changes nothing: they go on by themselves).
    void dialogueSansResultat()
    {
        QFETCH(bool, enCours);
        if (enCours) {
            publierMiseAJour();
            m_maj->definirPanne(QStringLiteral("/maj/a.bin"), RouteDossierWeb::BLOCAGE);
            miseAJour()->verifierMiseAJourDispo();
            QTRY_COMPARE_WITH_TIMEOUT(m_serveur->nombreRequetes(QStringLiteral("/maj/a.bin")), 1, DELAI_MS);
            QCOMPARE(miseAJour()->getStatut(), int(MAJ_TELECHARGEMENT));
        }
        RepondeurModal repondeur;
        QList<VueDialogue> vues;
        repondreDialogue(repondeur, vues, enCours ? QStringLiteral("Yes") : QStringLiteral("OK"));
        m_fenetre->lancerDialogMiseAjour();
        QCOMPARE(vues.size(), 1);
        QCOMPARE(vues.first().mode, enCours ? 0 : 3);
        QCOMPARE(miseAJour()->getStatut(), enCours ? int(MAJ_TELECHARGEMENT) : int(MAJ_RIEN_CHARGE));
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), enCours ? 1 : 0);
    }

    // Deliberate: quitting while files are fetched stops the transfers and
    // ends within a second, clean under the sanitizers.
    void quitterPendantLaMiseAJour()
    {
        if (ProcessusEnfant::estEnfant()) {
            g_dossierEnfant = new DossierEcrans();
            std::atexit(supprimerDossierEnfant);
            approuverAutoriteTest(*g_dossierEnfant);
            chargerImages();
            Trel* fenetre = Trel::instance();
            fenetre->getMiseAJour()->setUrl(qEnvironmentVariable(VARIABLE_URL));
            fenetre->getMiseAJour()->verifierMiseAJourDispo();
            // Half of the file is written beside its destination.
            const QString maj = g_dossierEnfant->fichier(QStringLiteral("maj"));
            const bool enCours = QTest::qWaitFor(
                [&]() {
                    QDirIterator it(maj, {QStringLiteral("*.partiel")}, QDir::Files | QDir::Hidden);
                    return it.hasNext() && QFileInfo(it.next()).size() > 0;
                },
                DELAI_MS);
            std::printf("STATUT|%d|%d\n", fenetre->getMiseAJour()->getStatut(), int(enCours));
            auto* repondeur = new RepondeurModal(fenetre);
            repondeur->appuyer(QStringLiteral("Oui"));
            std::printf("FERMETURE|%lld\n", horlogeMonotoneMs());
            std::fflush(stdout);
            fenetre->close();
            std::printf("OUVERTE\n");
            std::fflush(stdout);
            return;
        }
        publierMiseAJour();
        m_maj->setDelaiBlocageMs(30000);
        m_maj->definirPanne(QStringLiteral("/maj/a.bin"), RouteDossierWeb::BLOCAGE);
        qputenv(VARIABLE_URL, urlManifeste().toUtf8());
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("quitterPendantLaMiseAJour"));
        const qint64 fin = horlogeMonotoneMs();
        qunsetenv(VARIABLE_URL);
        QVERIFY(r.termine);
        QVERIFY2(r.sortie.contains("STATUT|5|1\n"), r.sortie.constData());
        QVERIFY2(!r.sortie.contains("OUVERTE"), r.sortie.constData());
        // Stopped and waited for: its file beside the destination is gone.
        QVERIFY2(r.sortie.contains("PARTIELS|0\n"), r.sortie.constData());
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        const auto instant = [&r](const QByteArray& cle) {
            const qsizetype debut = r.sortie.indexOf(cle);
            return debut < 0 ? qint64(-1)
                             : r.sortie.mid(debut + cle.size(), r.sortie.indexOf('\n', debut) - debut - cle.size())
                                   .toLongLong();
        };
        const qint64 fermeture = instant("FERMETURE|");
        const qint64 sortie = instant("SORTIE|");
        QVERIFY(fermeture >= 0 && sortie >= fermeture);
        qInfo("quitte en %lld ms, fin du processus en %lld ms", sortie - fermeture, fin - fermeture);
        // The quit within a second, measured from the moment it was asked,
        // with what a machine at load 30 may add; then the process's own end
        // (its folder removed, its libraries unloaded), bounded only far
        // below the 30 s that the update's server keeps silent. (A single
        // 1 s bound over both failed at load 27: 1,466 ms.)
        QVERIFY2(sortie - fermeture < 3000, qPrintable(QString::number(sortie - fermeture)));
        QVERIFY2(fin - fermeture < 10000, qPrintable(QString::number(fin - fermeture)));
        QVERIFY2(!r.erreurs.contains("Sanitizer") && !r.erreurs.contains("runtime error"), r.erreurs.constData());
        // The file's transfer was in progress, cut by the client.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/a.bin")), 1);
    }
};

QTEST_MAIN(TestTrelMiseAJour)
#include "tst_TrelMiseAJour.moc"
