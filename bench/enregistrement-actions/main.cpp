// The save that follows an action over a large list: Trel's sending tab
// holds --lettres letters of --octets bytes each (their files on the disk),
// saved once; then, each round:
//   - one letter deleted (its question answered "Yes" at once): the store is
//     written again without it, every other letter digested then copied;
//   - the same save asked again with nothing changed: every letter digested,
//     nothing written;
//   - the quit's save of the preparations afterwards
//     (Session::sauverPreparations, on the interface thread as at the
//     quit): what is left for it to do.
// Two figures for each of the first two: the time from the answer (or the
// call) until the action's slot has returned, and the longest time the event
// loop went without turning meanwhile (a timer asks every millisecond): the
// save's file work runs on a worker behind "Opération en cours", and the
// window must keep turning. The files go to the folder --dossier names
// (default /var/tmp, a disk).
//   build/bin/bench-enregistrement-actions [--lettres 10000] [--octets 20000] [--tours 3] [--dossier /var/tmp]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../OngletEnvoi.h"
#include "../PlateformeEcran.h"
#include "../Progression.h"
#include "../OptionsBanc.h"

#include "DossierEcrans.h"
#include "PreparationTest.h"
#include "RepondeurModal.h"
#include "SupportZomek.h"

#include "TabEnvoi.h"
#include "Trel.h"
#include "enregistrerApresAction.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"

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

// What a measured step cost: its time, and the event loop's longest stop.
struct Mesure
{
    double ms = 0;
    double arretMaxMs = 0;
};

Mesure mesurer(const std::function<void()>& etape)
{
    QElapsedTimer depuisTour;
    double arretMax = 0;
    QTimer veille;
    veille.setInterval(1);
    QObject::connect(&veille, &QTimer::timeout, [&] {
        arretMax = std::max(arretMax, double(depuisTour.nsecsElapsed()) / 1e6);
        depuisTour.restart();
    });
    veille.start();
    QElapsedTimer chrono;
    chrono.start();
    depuisTour.start();
    etape();
    Mesure mesure;
    mesure.ms = double(chrono.nsecsElapsed()) / 1e6;
    mesure.arretMaxMs = std::max(arretMax, double(depuisTour.nsecsElapsed()) / 1e6);
    return mesure;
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
        const Destinataire destinataire = PreparationTest::destinataire(QStringLiteral("Martin"));
        for (int i = 0; i < options.lettres; ++i)
            session->ajouterPreparationFichiers(10, 0, destinataire, lettre, {}, MetaDonnees(), 0, InfosCourrierHybride(),
                                                2, QDateTime(), -1);
    }
    preparations->rafraichir();
    QCoreApplication::processEvents();
    Progression::annoncer(QStringLiteral("premier enregistrement"));
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    ::sync();

    std::vector<double> suppression, suppressionArret, sansChangement, sansChangementArret, sortie;
    for (int t = 0; t < options.tours; ++t) {
        Progression::annoncer(QStringLiteral("tour %1/%2").arg(t + 1).arg(options.tours));
        table->selectionModel()->select(preparations->index(0, 1),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const int avant = preparations->rowCount();
        RepondeurModal repondeur;
        QElapsedTimer depuisReponse;
        repondeur.agir([&depuisReponse](QWidget* question) {
            depuisReponse.start();
            RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
        });
        Mesure mesure = mesurer([&] { onglet->getUi().pushButtonSupprimerPreparation->click(); });
        if (preparations->rowCount() != avant - 1)
            qFatal("lettre non supprimée");
        suppression.push_back(double(depuisReponse.nsecsElapsed()) / 1e6);
        suppressionArret.push_back(mesure.arretMaxMs);
        ::sync();

        mesure = mesurer([&] { enregistrerApresAction(Session::MAGASIN_PREPARATIONS); });
        sansChangement.push_back(mesure.ms);
        sansChangementArret.push_back(mesure.arretMaxMs);

        QElapsedTimer chrono;
        chrono.start();
        session->sauverPreparations();
        sortie.push_back(double(chrono.nsecsElapsed()) / 1e6);
    }
    afficherMediane("suppression d'une lettre, enregistrement compris", suppression);
    afficherMediane("  plus long arret de la boucle d'evenements", suppressionArret);
    afficherMediane("enregistrement sans changement", sansChangement);
    afficherMediane("  plus long arret de la boucle d'evenements", sansChangementArret);
    afficherMediane("preparations a la sortie ensuite (fil de l'interface)", sortie);
    return 0;
}
