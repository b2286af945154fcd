// The saves behind the actions over a large list: Trel's sending tab holds
// --lettres letters of --octets bytes each (their files on the disk), saved
// once; then, each round:
//   - one letter deleted through the tab (its question answered "Yes" at
//     once);
//   - one letter composed through the compose wizard (recipient and letter
//     filled in, "Terminer" clicked);
//   - the quit's save of the preparations afterwards
//     (Session::sauverPreparations, on the interface thread as at the
//     quit): what is left for it to do.
// For each action, the user's wait: the time from the answer (or the click
// on "Terminer") until the action's slot has returned and the window is
// free, and the longest time the event loop went without turning from then
// until its save had ended (SondeBoucle: with what the interface thread did
// meanwhile, printed for every round); and on a line
// of its own the save's own time, from the window free until the save
// behind the action has ended (Trel::actionEnregistree), which the user
// does not wait for. The files go to the folder --dossier names (default
// /var/tmp, a disk).
//   build/bin/bench-enregistrement-actions [--lettres 10000] [--octets 20000] [--tours 3] [--dossier /var/tmp]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../OngletEnvoi.h"
#include "../PlateformeEcran.h"
#include "../Progression.h"
#include "../SondeBoucle.h"
#include "../OptionsBanc.h"

#include "DossierEcrans.h"
#include "PreparationTest.h"
#include "RepondeurModal.h"
#include "SupportZomek.h"

#include "PageComposition.h"
#include "PageDestinataire.h"
#include "TabEnvoi.h"
#include "Trel.h"
#include "PanelDestinataire.h"
#include "WizardComposer.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace
{
struct Options : OptionsBanc
{
    int octets = 20000;
};

Options lireOptions(QCoreApplication& application)
{
    QCommandLineParser parseur;
    OptionsBanc::ajouter(parseur, QStringLiteral("letters in the list"), 10000, 3, OptionsBanc::DOSSIER);
    parseur.addOption({QStringLiteral("octets"), QStringLiteral("bytes of each letter"), QStringLiteral("n"),
                       QStringLiteral("20000")});
    parseur.process(application);
    Options options;
    static_cast<OptionsBanc&>(options) = OptionsBanc::lire(parseur, OptionsBanc::DOSSIER);
    options.lettres = std::max(2, options.lettres);
    options.octets = OptionsBanc::nombre(parseur, QStringLiteral("octets"), 16);
    return options;
}

// One action's figures.
struct Mesure
{
    // From the answer (or the click) until the window is free.
    double attente = 0;
    // From the window free until the save behind the action has ended.
    double enregistrement = 0;
    // The event loop's longest stop from the answer to the save's end, and
    // what the interface thread did meanwhile.
    SondeBoucle::Silence arret;
};

// `action` runs with `depart` to start at the user's answer; the save it
// asks is waited for with the event loop turning, as a window's.
Mesure mesurer(Session* session, const std::function<void(QElapsedTimer& depart)>& action)
{
    SondeBoucle sonde;
    bool fini = false;
    const QMetaObject::Connection fin = QObject::connect(Trel::instance(), &Trel::actionEnregistree, [&] { fini = true; });
    QElapsedTimer depart;
    sonde.demarrer();
    action(depart);
    Mesure mesure;
    mesure.attente = double(depart.nsecsElapsed()) / 1e6;
    QElapsedTimer enregistrement;
    enregistrement.start();
    while (!fini || session->enregistrementEnCours())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    mesure.enregistrement = double(enregistrement.nsecsElapsed()) / 1e6;
    sonde.arreter();
    mesure.arret = sonde.plusLongue();
    QObject::disconnect(fin);
    return mesure;
}

// One round's line for an action: its figures and what its longest stop was.
void afficherTour(int tour, const char* action, const Mesure& mesure)
{
    std::printf("tour %d, %s : attente %.1f ms, enregistrement %.0f ms, plus long arret %.1f ms a %.0f ms : %s\n",
                tour, action, mesure.attente, mesure.enregistrement, mesure.arret.ms, mesure.arret.finMs,
                SondeBoucle::decrire(mesure.arret).constData());
    std::fflush(stdout);
}

// The compose wizard tests' recipient, in France.
Destinataire destinataire()
{
    Destinataire d = PreparationTest::eloise();
    d.setPays(QStringLiteral("France"));
    return d;
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    const Options options = lireOptions(application);
    QTemporaryDir disque(options.dossier + QStringLiteral("/bench-enregistrement-actions-XXXXXX"));
    if (!disque.isValid())
        qFatal("dossier impossible dans %s", qPrintable(options.dossier));
    std::printf("%s\n%s\n%d lettres de %d octets, %d tours, fichiers dans %s\n", ChargeMachine::texte().constData(),
                PlateformeEcran::texte().constData(), options.lettres, options.octets, options.tours,
                qPrintable(disque.path()));
    std::fflush(stdout);

    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, QStringLiteral("abonne@exemple.fr")))
        qFatal("fenêtre principale impossible");
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverPreparations(true);
    session->setEmplacementSauvegarde(disque.path() + QStringLiteral("/sauvegarde"));
    TabEnvoi* onglet = OngletEnvoi::montrer(client);
    QTableView* table = onglet->getUi().tableViewEnvoi;
    ModelListeOperation* preparations = session->getPreparations();

    // One letter file for all: each letter's bytes are read, digested and
    // copied on their own all the same.
    const QString lettre = disque.path() + QStringLiteral("/lettre.pdf");
    {
        QFile fichier(lettre);
        const QByteArray contenu = "%PDF-1.4\n" + QByteArray(options.octets - 16, 'x') + "\n%%EOF\n";
        if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
            qFatal("lettre impossible à écrire");
    }
    ::sync();
    Progression::annoncer(QStringLiteral("remplissage de la liste"));
    {
        const QSignalBlocker silence(preparations);
        const Destinataire martin = destinataire();
        for (int i = 0; i < options.lettres; ++i)
            session->ajouterPreparationFichiers(10, 0, martin, lettre, {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                                                QDateTime(), -1);
    }
    preparations->rafraichir();
    QCoreApplication::processEvents();
    Progression::annoncer(QStringLiteral("premier enregistrement"));
    session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    if (!session->attendreEnregistrements())
        qFatal("premier enregistrement impossible");
    ::sync();

    std::vector<double> suppression, suppressionEnregistrement, suppressionArret;
    std::vector<double> composition, compositionEnregistrement, compositionArret, sortie;
    for (int t = 0; t < options.tours; ++t) {
        Progression::annoncer(QStringLiteral("tour %1/%2").arg(t + 1).arg(options.tours));
        table->selectionModel()->select(preparations->index(0, 1),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const int avant = preparations->rowCount();
        Mesure mesure;
        {
            RepondeurModal repondeur;
            mesure = mesurer(session, [&](QElapsedTimer& depart) {
                repondeur.agir([&depart](QWidget* question) {
                    depart.start();
                    RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
                });
                onglet->getUi().pushButtonSupprimerPreparation->click();
            });
        }
        if (preparations->rowCount() != avant - 1)
            qFatal("lettre non supprimée");
        suppression.push_back(mesure.attente);
        suppressionEnregistrement.push_back(mesure.enregistrement);
        suppressionArret.push_back(mesure.arret.ms);
        afficherTour(t + 1, "suppression", mesure);
        ::sync();

        // The wizard as the tab's "Composer" leaves it, filled in, on its
        // last page; the clock starts at the click on "Terminer".
        auto wizard = std::make_unique<WizardComposer>(client);
        wizard->initialiser();
        wizard->setWindowModality(Qt::NonModal);
        wizard->getPageDestinataire()->getUi().widgetInfosContainer->setDestinataire(destinataire());
        wizard->getPageDestinataire()->setNiveauService(Enveloppe::SIMPLE);
        wizard->restart();
        wizard->button(QWizard::NextButton)->click();
        wizard->getPageComposition()->setDocumentPrincipal(lettre);
        if (!wizard->button(QWizard::FinishButton)->isEnabled())
            qFatal("composition impossible à terminer");
        mesure = mesurer(session, [&](QElapsedTimer& depart) {
            depart.start();
            wizard->button(QWizard::FinishButton)->click();
        });
        if (preparations->rowCount() != avant)
            qFatal("lettre non composée");
        composition.push_back(mesure.attente);
        compositionEnregistrement.push_back(mesure.enregistrement);
        compositionArret.push_back(mesure.arret.ms);
        afficherTour(t + 1, "composition", mesure);
        wizard.reset();
        ::sync();

        QElapsedTimer chrono;
        chrono.start();
        session->sauverPreparations();
        sortie.push_back(double(chrono.nsecsElapsed()) / 1e6);
    }
    afficherMediane("suppression d'une lettre : attente de l'utilisateur", suppression);
    afficherMediane("  enregistrement derriere l'action (non attendu)", suppressionEnregistrement);
    afficherMediane("  plus long arret de la boucle d'evenements", suppressionArret);
    afficherMediane("composition d'une lettre : attente de l'utilisateur", composition);
    afficherMediane("  enregistrement derriere l'action (non attendu)", compositionEnregistrement);
    afficherMediane("  plus long arret de la boucle d'evenements", compositionArret);
    afficherMediane("preparations a la sortie ensuite (fil de l'interface)", sortie);
    const bool tenue = mediane(suppression) <= 50 && mediane(composition) <= 50;
    std::printf("cible 50 ms d'attente : %s\n", tenue ? "tenue" : "NON TENUE");
    // The window's longest stop during any save behind an action.
    std::vector<double> arrets = suppressionArret;
    arrets.insert(arrets.end(), compositionArret.begin(), compositionArret.end());
    const double pire = *std::max_element(arrets.begin(), arrets.end());
    const auto audela = std::count_if(arrets.begin(), arrets.end(), [](double ms) { return ms > 100; });
    std::printf("%s\nplus long arret de la fenetre sur %zu enregistrements : %.1f ms, %lld au-dela de 100 ms ; "
                "cible 100 ms : %s\n",
                ChargeMachine::texte().constData(), arrets.size(), pire, static_cast<long long>(audela),
                pire <= 100 ? "tenue" : "NON TENUE");
    return 0;
}
