// Trel's "Relever le Courrier" pressed again while the operator still lists
// registered letters waiting to be signed (0, 200 or 2,000), each picked up
// by a first press whose acknowledgements the operator confirmed: with the
// real window offscreen on its receiving tab, the sandbox operator on
// loopback over real TLS, the letters' files on the disk. The clock runs from
// the press until the run's end reaches the window; the operator counts the
// pickup requests (101) those presses made. Each round runs in a fresh
// process, the presses of this program and, with --precedente, of the same
// program built from an earlier release, one after the other in one run.
//   build/bin/bench-releve-recommandes [--tours 5] [--appuis 3] [--precedente <program>]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../PlateformeEcran.h"
#include "../SondeBoucle.h"

#include "MotDePasseTest.h"
#include "ReleveBacASable.h"
#include "RepondeurModal.h"

#include "Images.h"
#include "TabReception.h"
#include "ThreadReleveAbonne.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "outils/ExceptionsQuorvane.h"
#include "exchange/Session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <vector>

#include <unistd.h>

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
constexpr qint32 CS_RELEVE = 101;
const int LISTES[] = {0, 200, 2000};

int demandes(const ServeurOperateurTest& serveur)
{
    return int(serveur.typesRecus().count(CS_RELEVE));
}

// One process: `lettres` registered letters picked up by a first press, then
// `appuis` presses measured; each press's "ms demandes" on one line of
// `resultat`.
void mesurerUnTour(int lettres, int appuis, const QString& resultat)
{
    ReleveBacASable bac;
    const QString erreur = bac.preparerReleve();
    if (!erreur.isEmpty())
        qFatal("%s", qPrintable(erreur));
    // A plain letter first: with no registered letter, the list is not
    // empty either, as an office's seldom is; it leaves at the first press.
    bac.deposer(10, QStringLiteral("simple.pdf"));
    for (int i = 0; i < lettres; ++i)
        bac.deposer(40, QStringLiteral("recommande-%1.pdf").arg(i));
    chargerImages();
    Trel* fenetre = Trel::instance();
    int resultats = 0;
    QObject::connect(fenetre->getThreadReleveAbonne(), &ThreadReleveAbonne::releveTerminee, fenetre,
                     [&resultats](int, ExceptionsQuorvane*) { ++resultats; });
    Session* session = Trel::getSession();
    session->reinitialiser();
    session->setAbonne(true);
    session->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    session->setSauverReceptions(true);
    fenetre->initialiser();
    fenetre->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QPushButton* bouton = fenetre->getTabReception()->getUi().pushButtonReleverCourrier;
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));

    const auto appuyer = [&]() {
        const int avant = resultats;
        QElapsedTimer chrono;
        chrono.start();
        bouton->click();
        if (!tournerJusqua([&] { return resultats > avant && !fenetre->getThreadReleveAbonne()->isRunning(); },
                           600000))
            qFatal("releve non terminee");
        return double(chrono.nsecsElapsed()) / 1e6;
    };
    appuyer();
    if (session->getReceptions()->rowCount() != lettres + 1)
        qFatal("%d lignes apres la premiere releve, %d attendues", session->getReceptions()->rowCount(), lettres + 1);
    ::sync();
    QFile sortie(resultat);
    if (!sortie.open(QIODevice::WriteOnly))
        qFatal("figures impossibles a ecrire");
    for (int appui = 0; appui < appuis; ++appui) {
        const int avant = demandes(*bac.m_serveur);
        const double ms = appuyer();
        sortie.write(QByteArray::number(ms, 'f', 3) + ' ' + QByteArray::number(demandes(*bac.m_serveur) - avant)
                     + '\n');
    }
    sortie.close();
    session->setSauverReceptions(false);
    fenetre->deconnecter();
}

struct Appuis
{
    std::vector<double> ms;
    int demandes = 0;
};

// One round of `programme` in a fresh process; its presses' figures.
Appuis tour(const QString& programme, int lettres, int appuis)
{
    QTemporaryDir dossier;
    const QString fichier = dossier.filePath(QStringLiteral("tour"));
    QProcess enfant;
    enfant.setProgram(programme);
    enfant.setArguments({QStringLiteral("--lettres"), QString::number(lettres), QStringLiteral("--appuis"),
                         QString::number(appuis), QStringLiteral("--resultat-tour"), fichier});
    enfant.setStandardOutputFile(QProcess::nullDevice());
    enfant.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    enfant.start();
    if (!enfant.waitForFinished(-1) || enfant.exitStatus() != QProcess::NormalExit || enfant.exitCode() != 0)
        qFatal("%s : processus en echec", qPrintable(programme));
    QFile lu(fichier);
    if (!lu.open(QIODevice::ReadOnly))
        qFatal("%s : aucune figure", qPrintable(programme));
    Appuis figures;
    for (const QByteArray& ligne : lu.readAll().split('\n')) {
        const QList<QByteArray> champs = ligne.split(' ');
        if (champs.size() == 2) {
            figures.ms.push_back(champs.at(0).toDouble());
            figures.demandes += champs.at(1).toInt();
        }
    }
    return figures;
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    QCommandLineParser parseur;
    parseur.addOption({QStringLiteral("tours"), QStringLiteral("rounds, each in a fresh process"), QStringLiteral("n"),
                       QStringLiteral("5")});
    parseur.addOption({QStringLiteral("appuis"), QStringLiteral("presses measured in a round"), QStringLiteral("n"),
                       QStringLiteral("3")});
    parseur.addOption({QStringLiteral("precedente"), QStringLiteral("this program built from an earlier release"),
                       QStringLiteral("programme")});
    parseur.addOption({QStringLiteral("lettres"), QStringLiteral("(internal) the round's registered letters"),
                       QStringLiteral("n")});
    parseur.addOption({QStringLiteral("resultat-tour"), QStringLiteral("(internal) one round, figures to <file>"),
                       QStringLiteral("fichier")});
    parseur.addHelpOption();
    parseur.process(application);
    const int appuis = std::max(1, parseur.value(QStringLiteral("appuis")).toInt());
    if (parseur.isSet(QStringLiteral("resultat-tour"))) {
        mesurerUnTour(parseur.value(QStringLiteral("lettres")).toInt(), appuis,
                      parseur.value(QStringLiteral("resultat-tour")));
        return 0;
    }
    const int tours = std::max(1, parseur.value(QStringLiteral("tours")).toInt());
    const QString precedente = parseur.value(QStringLiteral("precedente"));
    std::printf("%s\n%s\nmediane de %d tours [min-max] de %d appuis, chaque tour dans un processus neuf\n"
                "dossier des lettres : %s\n",
                ChargeMachine::texte().constData(), PlateformeEcran::texte().constData(), tours, appuis,
                qPrintable(QDir::tempPath()));
    std::fflush(stdout);
    for (const int lettres : LISTES) {
        std::vector<double> cette, autre;
        int demandesCette = 0, demandesAutre = 0;
        for (int t = 0; t < tours; ++t) {
            // One after the other in each round: both meet the same neighbours.
            const Appuis a = tour(QCoreApplication::applicationFilePath(), lettres, appuis);
            cette.insert(cette.end(), a.ms.begin(), a.ms.end());
            demandesCette += a.demandes;
            if (!precedente.isEmpty()) {
                const Appuis b = tour(precedente, lettres, appuis);
                autre.insert(autre.end(), b.ms.begin(), b.ms.end());
                demandesAutre += b.demandes;
            }
        }
        std::printf("%d recommandes en attente de signature :\n", lettres);
        afficherMediane("  appui, cette version", cette);
        std::printf("  demandes de releve (101), cette version : %d sur %d appuis\n", demandesCette, tours * appuis);
        if (!precedente.isEmpty()) {
            afficherMediane("  appui, version precedente", autre);
            std::printf("  demandes de releve (101), version precedente : %d sur %d appuis\n", demandesAutre,
                        tours * appuis);
            std::printf("  rapport des medianes : %.2f\n", mediane(cette) / mediane(autre));
        }
        std::fflush(stdout);
    }
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
