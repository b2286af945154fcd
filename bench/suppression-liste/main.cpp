// What the interface thread does when every letter of a large list is
// deleted, with the real widgets, offscreen, the question answered "Yes" at
// once; the clock runs from that answer until the events the deletion posted
// (the list's re-sort and count, the repaint) are done:
//   - Trel's sending tab: "select all" (Ctrl+A), then its delete button;
//   - Zomek's window: "Tout supprimer";
//   - Zomek's window: "select all" (Ctrl+A) in its list, then "Supprimer".
// Half the letters are sent ("Ok"), half to send, alternately: the list and
// its colours as a day's work leaves them.
//   build/bin/bench-suppression-liste [--lettres 10000] [--tours 5]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../OngletEnvoi.h"
#include "../Progression.h"

#include "DossierEcrans.h"
#include "PreparationTest.h"
#include "RepondeurModal.h"
#include "SupportZomek.h"

#include "Fenetre.h"
#include "TabEnvoi.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// `lettres` letters added unannounced, then the views told once: the list is
// the measure's starting point, not what is measured. Each letter's file is
// written under the data folder (TMPDIR), which takes most of a round on a
// busy disk: `etape` names the round in the progress lines.
void remplir(DossierEcrans& dossier, Session* session, QTableView* table, int lettres, const QString& etape)
{
    ModelListeOperation* preparations = session->getPreparations();
    {
        const QSignalBlocker silence(preparations);
        const Destinataire destinataire = PreparationTest::destinataire(QStringLiteral("Martin"));
        for (int i = 0; i < lettres; ++i) {
            Operation* operation = session->ajouterPreparation(
                PreparationTest::enveloppe(dossier, session->getProfil(), 10, 0, destinataire), true);
            operation->setEtat(i % 2 == 0 ? Operation::REUSSI : Operation::PAS_COMMENCE);
            Progression::lettresEcrites(etape, i + 1, lettres);
        }
    }
    table->verticalHeader()->reset();
    table->reset();
    preparations->rafraichir();
    QCoreApplication::processEvents();
}

// The question `declencher` asks answered "Yes"; the time from that answer
// until the list is empty and the posted events are done, -1 when the list
// was not emptied.
double supprimer(const std::function<void()>& declencher, ModelListeOperation* preparations)
{
    QElapsedTimer chrono;
    RepondeurModal repondeur;
    repondeur.agir([&chrono](QWidget* question) {
        chrono.start();
        RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
    });
    declencher();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const double ms = double(chrono.nsecsElapsed()) / 1e6;
    return preparations->rowCount() == 0 && repondeur.boites().size() == 1 ? ms : -1;
}

void toutSelectionner(QTableView* table)
{
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    const OngletEnvoi::Taille taille = OngletEnvoi::lireOptions(application);
    const int lettres = taille.lettres;
    const int tours = taille.tours;

    DossierEcrans dossier;
    Progression::annoncerDossier(dossier.chemin());
    if (!ouvrirSansOperateur(dossier, QStringLiteral("abonne@exemple.fr")))
        qFatal("fenêtre principale impossible");
    ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE,
                                        dossierVide(dossier, QStringLiteral("temporaire")), CONFIGURATION_ABONNE);
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverPreparations(false);
    session->setEmplacementSauvegarde(dossier.fichier(QStringLiteral("sauvegarde")));
    ModelListeOperation* preparations = session->getPreparations();
    TabEnvoi* onglet = OngletEnvoi::montrer(client);
    const Ui::TabEnvoiClass ui = onglet->getUi();
    QTableView* table = ui.tableViewEnvoi;

    std::vector<double> trel;
    for (int t = 0; t < tours; ++t) {
        const QString tour = QStringLiteral("tour %1/%2").arg(t + 1).arg(tours);
        remplir(dossier, session, table, lettres, QStringLiteral("Trel, ") + tour);
        Progression::annoncer(QStringLiteral("Trel, %1 : tout sélectionner, supprimer").arg(tour));
        toutSelectionner(table);
        trel.push_back(supprimer([&] { ui.pushButtonSupprimerPreparation->click(); }, preparations));
    }
    afficherMediane("Trel, tout sélectionner, supprimer", trel);
    client->hide();

    // Zomek's window borrows the same table; its re-sort, its counter and
    // its preview follow the list.
    Fenetre fenetre;
    fenetre.initialiser();
    if (!QTest::qWaitForWindowExposed(&fenetre))
        qFatal("fenêtre de Zomek non exposée");
    std::vector<double> toutSupprimer;
    std::vector<double> selection;
    for (int t = 0; t < tours; ++t) {
        const QString tour = QStringLiteral("tour %1/%2").arg(t + 1).arg(tours);
        remplir(dossier, session, table, lettres, QStringLiteral("Zomek, Tout supprimer, ") + tour);
        Progression::annoncer(QStringLiteral("Zomek, %1 : Tout supprimer").arg(tour));
        toutSupprimer.push_back(supprimer([&] { fenetre.getUi().pushButtonToutSupprimer->click(); }, preparations));
        remplir(dossier, session, table, lettres, QStringLiteral("Zomek, Supprimer, ") + tour);
        Progression::annoncer(QStringLiteral("Zomek, %1 : tout sélectionner, Supprimer").arg(tour));
        toutSelectionner(table);
        selection.push_back(supprimer([&] { fenetre.getUi().pushButtonContactsSupprimer->click(); }, preparations));
    }
    afficherMediane("Zomek, Tout supprimer", toutSupprimer);
    afficherMediane("Zomek, tout sélectionner, Supprimer", selection);
    const auto dans = [](const std::vector<double>& valeurs) {
        return std::all_of(valeurs.begin(), valeurs.end(), [](double v) { return v >= 0; }) && mediane(valeurs) <= 1000;
    };
    const bool tenu = dans(trel) && dans(toutSupprimer) && dans(selection);
    std::printf("cible 1 s : %s\n", tenu ? "tenue" : "NON TENUE");
    return 0;
}
