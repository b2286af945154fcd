// Zomek's login with many preparations in its store, as its main runs it, the
// windows offscreen: the mail-merge window made, the login dialog's "OK"
// clicked with the account typed, the dialog's end, then the window's
// set-up (Fenetre::initialiser) and its first showing. The clock runs from
// the click until the window is shown with every preparation listed and the
// events it posted are done; the interface thread's event loop is watched
// (a 5 ms timer's gaps) from the click until half a second after that: its
// longest silence, and the second one, are what the user sees as a frozen
// window. One preparation in ten has a recipient without an address, which
// the window lists first.
//
// Each round runs in a fresh process, its login being the first of that
// process as a user's is; the store is written once, by the parent, on the
// disk of the temporary folder (TMPDIR), and copied into each round's save
// folder. The record of the deposits, in the user's settings folder, holds
// one preparation in ten as deposited and `--registre` records of other
// letters over the last year (0 by default; 365000 for a year of 1,000
// letters a day): the login looks each preparation up in it.
//   build/bin/bench-connexion-zomek [--lettres 10000] [--tours 5] [--registre 0]
#include "../ChargeMachine.h"
#include "../PlateformeEcran.h"
#include "../ProcessusParTour.h"
#include "../RegistreAnnee.h"
#include "../SondeBoucle.h"
#include "../OptionsBanc.h"

#include "DossierEcrans.h"
#include "PreparationTest.h"
#include "RepondeurModal.h"
#include "TrelSansOperateur.h"

#include "DialogLogin.h"
#include "Fenetre.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
// After the window is shown, the watch goes on this long: what the showing
// posted runs then.
constexpr int SUITE_MS = 500;

struct Options : OptionsBanc
{
    int registre = 0;
    // In a round's own process: the store and the record to copy.
    QString magasin;
    QString depots;
};

Options lireOptions(QCoreApplication& application)
{
    QCommandLineParser parseur;
    OptionsBanc::ajouter(parseur, QStringLiteral("preparations in the store"), 10000, 5, OptionsBanc::PROCESSUS_NEUF);
    parseur.addOption({QStringLiteral("magasin"), QStringLiteral("(internal) the preparations store to log in with"),
                       QStringLiteral("fichier")});
    parseur.addOption({QStringLiteral("registre"), QStringLiteral("other letters' records in the record of the deposits"),
                       QStringLiteral("n"), QStringLiteral("0")});
    parseur.addOption({QStringLiteral("depots"), QStringLiteral("(internal) the record of the deposits to log in with"),
                       QStringLiteral("fichier")});
    parseur.process(application);
    Options options;
    static_cast<OptionsBanc&>(options) = OptionsBanc::lire(parseur, OptionsBanc::PROCESSUS_NEUF);
    options.registre = OptionsBanc::nombre(parseur, QStringLiteral("registre"), 0);
    options.magasin = parseur.value(QStringLiteral("magasin"));
    options.depots = parseur.value(QStringLiteral("depots"));
    return options;
}

// The parent's store: `lettres` preparations saved by a session, each to its
// own recipient, one in ten without an address. Its path.
QString ecrireMagasin(const DossierEcrans& dossier, int lettres)
{
    Session* session = Trel::getSession();
    session->setSauverPreparations(true);
    ModelListeOperation* preparations = session->getPreparations();
    {
        const QSignalBlocker silence(preparations);
        for (int i = 0; i < lettres; ++i) {
            const Destinataire destinataire
                = PreparationTest::destinataire(QStringLiteral("Martin%1").arg(i, 5, 10, QLatin1Char('0')), i % 10 != 0);
            session->ajouterPreparation(PreparationTest::enveloppe(dossier, session->getProfil(), 10, 0, destinataire),
                                        false);
        }
    }
    session->sauverPreparations();
    const QString magasin = session->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
    if (preparations->rowCount() != lettres || !QFile::exists(magasin))
        qFatal("magasin des preparations non ecrit");
    ::sync();
    return magasin;
}

// The record of the deposits the rounds log in with, written in `dossier`:
// one preparation in ten deposited, and `autres` other letters' records over
// the last year. Its path.
QString ecrireRegistre(const QString& dossier, int autres)
{
    const QString base = dossier + QLatin1Char('/') + RegistreDepots::NOM;
    {
        RegistreDepots registre(dossier);
        const QList<Operation*> operations = Trel::getSession()->getPreparations()->getOperations();
        for (qsizetype i = 0; i < operations.size(); i += 10)
            registre.noter(operations.at(i)->getEnveloppe()->getIdentite(), RegistreDepots::DEPOSE, i + 1);
        if (registre.cheminCourant() != base)
            qFatal("registre des depots inattendu : %s", qPrintable(registre.cheminCourant()));
    }
    if (!remplirRegistreAnnee(base, autres))
        qFatal("registre des depots non rempli");
    ::sync();
    return base;
}

// One round, in a process of its own: Zomek's start as its main runs it, the
// store copied in before the login.
void mesurerUnTour(const Options& options)
{
    DossierEcrans dossier;
    // Before the session opens the record.
    const QString utilisateur = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
    QDir().mkpath(utilisateur);
    if (!QFile::copy(options.depots, utilisateur + QLatin1Char('/') + RegistreDepots::NOM))
        qFatal("registre des depots non copie dans %s", qPrintable(utilisateur));
    if (!ouvrirSansOperateur(dossier, ABONNE))
        qFatal("fenêtre principale impossible");
    Session* session = Trel::getSession();
    const QString sauvegarde = session->getEmplacementSauvegarde();
    // A user with ten thousand preparations has logged in before: the
    // account's first login writes its settings once more (synced to the
    // disk on the interface thread), which this one does not.
    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, false, CONFIGURATION_ABONNE);
    session->reinitialiser();
    QCoreApplication::processEvents();
    const QString magasin = sauvegarde + QStringLiteral("/preparations.dat");
    QDir().mkpath(sauvegarde);
    if (!QFile::copy(options.magasin, magasin))
        qFatal("magasin non copie dans %s", qPrintable(magasin));

    // As Zomek's main: the window made first, the client window hidden once
    // the login is accepted.
    Fenetre fenetre;
    Trel* client = Trel::instance();
    DialogLogin* login = Fenetre::preparerConnexion(client);
    // A box nobody answers would hold the round for ever.
    QTimer::singleShot(180000, [] { qFatal("connexion de Zomek jamais finie"); });

    SondeBoucle sonde;
    QElapsedTimer chrono;
    QTimer::singleShot(0, login, [&]() {
        RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), ABONNE);
        RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret"));
        sonde.demarrer();
        chrono.start();
        login->getUi().pushButtonOk->click();
    });
    if (login->exec() != QDialog::Accepted)
        qFatal("connexion refusee");
    const double finDialogue = double(chrono.nsecsElapsed()) / 1e6;
    fenetre.initialiser();
    ModelListeOperation* preparations = session->getPreparations();
    if (!tournerJusqua([&] {
            return fenetre.windowHandle() && fenetre.windowHandle()->isExposed()
                   && preparations->rowCount() == options.lettres;
        }))
        qFatal("fenêtre de Zomek non montree avec ses preparations");
    const double total = double(chrono.nsecsElapsed()) / 1e6;
    tournerPendant(SUITE_MS);
    sonde.arreter();
    // The record was read: its deposited letters show sent.
    qsizetype envoyees = 0;
    for (const Operation* operation : preparations->getOperations())
        envoyees += operation->getProgression() == Operation::REUSSI;
    if (envoyees != (options.lettres + 9) / 10)
        qFatal("%lld preparations montrees envoyees, %d attendues", qlonglong(envoyees), (options.lettres + 9) / 10);

    ProcessusParTour::noter(options.resultat, "connexion, jusqu'à la fin du dialogue", finDialogue);
    ProcessusParTour::noter(options.resultat, "connexion, jusqu'à la fenêtre montrée", total);
    ProcessusParTour::noter(options.resultat, "plus long silence", sonde.plusLongue().ms);
    ProcessusParTour::noter(options.resultat, "plus long silence, fini à (depuis le clic)", sonde.plusLongue().finMs);
    ProcessusParTour::noter(options.resultat, "second silence", sonde.seconde().ms);
    ProcessusParTour::noter(options.resultat, "second silence, fini à (depuis le clic)", sonde.seconde().finMs);
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    const Options options = lireOptions(application);
    if (!options.resultat.isEmpty()) {
        mesurerUnTour(options);
        return 0;
    }
    std::printf("%s\n%s\n%d preparations, registre des depots de %d autres lettres, mediane de %d tours [min-max], "
                "chacun dans un processus neuf\n",
                ChargeMachine::texte().constData(), PlateformeEcran::texte().constData(), options.lettres,
                options.registre, options.tours);
    std::fflush(stdout);
    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, ABONNE))
        qFatal("fenêtre principale impossible");
    const QString magasin = ecrireMagasin(dossier, options.lettres);
    QTemporaryDir dossierRegistre;
    const QString depots = ecrireRegistre(dossierRegistre.path(), options.registre);
    std::printf("magasin : %s (%lld octets), registre : %lld octets\n", qPrintable(magasin), QFileInfo(magasin).size(),
                QFileInfo(depots).size());
    std::fflush(stdout);
    const std::vector<ProcessusParTour::Figures> tours = ProcessusParTour::executer(
        options.tours,
        {QStringLiteral("--lettres"), QString::number(options.lettres), QStringLiteral("--magasin"), magasin,
         QStringLiteral("--depots"), depots});
    ProcessusParTour::afficherMedianes(tours);
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
