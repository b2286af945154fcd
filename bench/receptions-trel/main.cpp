// Trel with many received letters in its pickup folder, with the real window
// offscreen on its receiving tab:
//   - the login, through the login dialog's "OK": the session reads the
//     letters from their files and lists them; the clock runs until the list
//     is shown and the events it posted are done;
//   - their deletion: "select all" (Ctrl+A), "Supprimer", the question
//     answered "Yes" at once; the clock runs from that answer until every
//     letter's file is gone and the events are done.
// Each gives its total and the longest silence of the interface thread's
// event loop meanwhile (a 5 ms timer's longest gap): what the user sees as a
// frozen window. Each round runs in a fresh process, its login being the
// first of that process, as a user's is. The letters' files are written,
// and synced to the disk, before the measure, in the temporary folder
// (TMPDIR): put it on the disk the program uses, not on a memory file system.
//   build/bin/bench-receptions-trel [--lettres 10000] [--tours 5]
#include "../ChargeMachine.h"
#include "../PlateformeEcran.h"
#include "../ProcessusParTour.h"
#include "../SondeBoucle.h"
#include "../OngletEnvoi.h"
#include "../OptionsBanc.h"

#include "DossierEcrans.h"
#include "LettresRecues.h"
#include "RepondeurModal.h"
#include "TrelSansOperateur.h"

#include "DialogLogin.h"
#include "TabReception.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// `nombre` received letters as the pickup leaves them, synced to the disk.
void ecrireLettres(DossierEcrans& dossier, const QString& releve, int nombre)
{
    dossier.ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 lettre recue");
    if (LettresRecues::ecrire(releve, dossier.fichier(QStringLiteral("recu.pdf")), nombre) != nombre)
        qFatal("lettre recue impossible a ecrire");
    ::sync();
}

int lettresDans(const QString& releve)
{
    return LettresRecues::compter(releve);
}

using Options = OptionsBanc;

Options lireOptions(QCoreApplication& application)
{
    return OptionsBanc::lire(application, QStringLiteral("received letters"), 10000, 5, OptionsBanc::PROCESSUS_NEUF);
}

// One round, in a process of its own: the login then the deletion, their
// figures into `resultat`.
void mesurerUnTour(int lettres, const QString& resultat)
{
    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, ABONNE))
        qFatal("fenêtre principale impossible");
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverReceptions(true);
    TabReception* onglet = client->getTabReception();
    OngletEnvoi::montrerSur(client, onglet);
    const Ui::TabReceptionClass ui = onglet->getUi();
    QTableView* table = ui.tableViewEnveloppes;
    ModelListeOperation* receptions = session->getReceptions();
    const QString releve = session->getRepertoireReleve();

    // A user with ten thousand received letters has logged in before: the
    // account's first login writes its settings once more (synced to the
    // disk on the interface thread), which this one does not.
    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, false, CONFIGURATION_ABONNE);
    session->sauvegarder();
    session->reinitialiser();
    QCoreApplication::processEvents();
    ecrireLettres(dossier, releve, lettres);

    // Through the login dialog's "OK", as the user logs in: the letters are
    // read behind its "Opération en cours" box. The clock and the watch
    // start at the click, the account already typed.
    SondeBoucle sonde;
    DialogLogin* login = OngletEnvoi::saisirConnexion(client, ABONNE);
    QElapsedTimer chrono;
    QTimer::singleShot(0, login, [&]() {
        sonde.demarrer();
        chrono.start();
        login->getUi().pushButtonOk->click();
    });
    if (!tournerJusqua([&] { return chrono.isValid() && receptions->rowCount() == lettres; }))
        qFatal("lettres recues non listees");
    const double connexion = double(chrono.nsecsElapsed()) / 1e6;
    sonde.arreter();
    ProcessusParTour::noter(resultat, "connexion, total", connexion);
    ProcessusParTour::noter(resultat, "connexion, plus long silence", sonde.plusLongue().ms);
    ProcessusParTour::noter(resultat, "connexion, second silence", sonde.seconde().ms);

    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    RepondeurModal repondeur;
    QElapsedTimer depuisOui;
    repondeur.agir([&](QWidget* question) {
        depuisOui.start();
        sonde.demarrer();
        RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
    });
    // The files go behind the box the click opens: they are gone when it
    // returns. Counted once the watch is stopped, the count being a listing
    // of the folder on this thread.
    ui.pushButtonSupprimer->click();
    if (!tournerJusqua([&] { return receptions->rowCount() == 0; }))
        qFatal("lettres recues non retirees de la liste");
    const double suppression = double(depuisOui.nsecsElapsed()) / 1e6;
    sonde.arreter();
    if (lettresDans(releve) != 0)
        qFatal("lettres recues non supprimees");
    ProcessusParTour::noter(resultat, "tout sélectionner, Supprimer, total", suppression);
    ProcessusParTour::noter(resultat, "tout sélectionner, Supprimer, plus long silence", sonde.plusLongue().ms);
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    const Options options = lireOptions(application);
    if (!options.resultat.isEmpty()) {
        mesurerUnTour(options.lettres, options.resultat);
        return 0;
    }
    std::printf("%s\n%s\n%d lettres, mediane de %d tours [min-max], chacun dans un processus neuf\n"
                "dossier des lettres : %s\n",
                ChargeMachine::texte().constData(), PlateformeEcran::texte().constData(), options.lettres,
                options.tours, qPrintable(QDir::tempPath()));
    std::fflush(stdout);
    const std::vector<ProcessusParTour::Figures> tours = ProcessusParTour::executer(
        options.tours, {QStringLiteral("--lettres"), QString::number(options.lettres)});
    ProcessusParTour::afficherMedianes(tours);
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
