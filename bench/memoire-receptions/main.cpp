// Trel's memory once a subscriber has logged in with many received letters in
// the pickup folder: the real window offscreen on its receiving tab, the login
// through the login dialog's "OK" (the session reads every letter's file and
// lists it). Each run is a process of its own, this program started again
// with --mesure (memory a process freed does not all go back to the system):
// it prints its resident memory before the login, once the letters are
// listed and the events they posted are done, and its peak (VmHWM); and the
// login's duration, from the click until then (its reading of the files,
// on the two cores). The
// letters are written, and synced to the disk, into a folder of the run's own
// in the temporary folder (TMPDIR) before each run, and removed after it: put
// the temporary folder on the disk the program uses.
//   build/bin/bench-memoire-receptions [--lettres 10000] [--taille 43] [--tours 3]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../MemoireProcessus.h"
#include "../OngletEnvoi.h"
#include "../PlateformeEcran.h"

#include "DossierEcrans.h"
#include "LettresRecues.h"
#include "TrelSansOperateur.h"

#include "DialogLogin.h"
#include "TabReception.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// `nombre` received letters as the pickup leaves them, each holding a PDF of
// `octets` bytes, synced to the disk.
bool ecrireLettres(DossierEcrans& dossier, const QString& releve, int nombre, qint64 octets)
{
    QByteArray pdf("%PDF-1.4 lettre recue\n");
    pdf += QByteArray(qsizetype(std::max<qint64>(0, octets - pdf.size())), 'x');
    dossier.ecrireFichier(QStringLiteral("recu.pdf"), pdf);
    if (LettresRecues::ecrire(releve, dossier.fichier(QStringLiteral("recu.pdf")), nombre) != nombre)
        return false;
    ::sync();
    return true;
}

// One run, in this process: the figures on standard output.
int mesurer(int lettres, qint64 octets)
{
    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, ABONNE))
        qFatal("fenêtre principale impossible");
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverReceptions(true);
    OngletEnvoi::montrerSur(client, client->getTabReception());
    ModelListeOperation* receptions = session->getReceptions();
    const QString releve = session->getRepertoireReleve();
    session->sauvegarder();
    session->reinitialiser();
    QCoreApplication::processEvents();
    if (!ecrireLettres(dossier, releve, lettres, octets))
        qFatal("lettres recues impossibles a ecrire");
    QCoreApplication::processEvents();
    const long avant = memoireProcessusKo("VmRSS");

    DialogLogin* login = OngletEnvoi::saisirConnexion(client, ABONNE);
    QElapsedTimer chrono;
    QTimer::singleShot(0, login, [login, &chrono]() {
        chrono.start();
        login->getUi().pushButtonOk->click();
    });
    QElapsedTimer borne;
    borne.start();
    while (receptions->rowCount() != lettres && borne.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (receptions->rowCount() != lettres)
        qFatal("lettres recues non listees");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const qint64 duree = chrono.elapsed();
    std::printf("avant %ld\napres %ld\npic %ld\nduree %lld\n", avant, memoireProcessusKo("VmRSS"), memoireProcessusKo("VmHWM"),
                duree);
    std::fflush(stdout);
    // The figures are taken: the window's and the session's end are not
    // measured.
    std::_Exit(0);
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("lettres"), QStringLiteral("received letters"), QStringLiteral("n"),
                       QStringLiteral("10000")});
    options.addOption({QStringLiteral("taille"), QStringLiteral("each letter's PDF, in KB"), QStringLiteral("ko"),
                       QStringLiteral("43")});
    options.addOption({QStringLiteral("tours"), QStringLiteral("runs (median)"), QStringLiteral("n"),
                       QStringLiteral("3")});
    options.addOption({QStringLiteral("mesure"), QStringLiteral("one run, in this process")});
    options.addHelpOption();
    options.process(application);
    const int lettres = std::max(1, options.value(QStringLiteral("lettres")).toInt());
    const qint64 octets = std::max<qint64>(1, options.value(QStringLiteral("taille")).toLongLong()) * 1024;
    const int tours = std::max(1, options.value(QStringLiteral("tours")).toInt());
    if (options.isSet(QStringLiteral("mesure")))
        return mesurer(lettres, octets);

    std::printf("%s\n%s\n%d lettres de %lld Ko, mediane de %d tours [min-max]\n", ChargeMachine::texte().constData(),
                PlateformeEcran::texte().constData(), lettres, octets / 1024, tours);
    std::vector<double> avant, apres, pic, duree;
    for (int t = 0; t < tours; ++t) {
        // The run ends without its destructors (see mesurer): its letters, its
        // data folder and its HOME are made in a folder of this run's own,
        // on the same disk, removed here once the run has ended however it
        // ended (a run's letters are some 431 MB by default).
        QTemporaryDir temporaire(QDir(QDir::tempPath()).filePath(QStringLiteral("bench-memoire-receptions-XXXXXX")));
        if (!temporaire.isValid())
            qFatal("dossier temporaire impossible a creer");
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
        environnement.insert(QStringLiteral("TMPDIR"), temporaire.path());
        QProcess tour;
        tour.setProcessEnvironment(environnement);
        tour.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tour.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--mesure"), QStringLiteral("--lettres"), QString::number(lettres),
                    QStringLiteral("--taille"), QString::number(octets / 1024)});
        const bool reussi =
            tour.waitForFinished(-1) && tour.exitStatus() == QProcess::NormalExit && tour.exitCode() == 0;
        // qFatal ends this process without destructors either.
        temporaire.remove();
        if (!reussi)
            qFatal("mesure en echec");
        for (const QByteArray& ligne : tour.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> champs = ligne.split(' ');
            if (champs.size() != 2)
                continue;
            const double mo = champs.at(1).toDouble() / 1024.0;
            if (champs.at(0) == "duree")
                duree.push_back(champs.at(1).toDouble());
            else if (champs.at(0) == "avant")
                avant.push_back(mo);
            else if (champs.at(0) == "apres")
                apres.push_back(mo);
            else if (champs.at(0) == "pic")
                pic.push_back(mo);
        }
    }
    afficherMediane("memoire residente avant la connexion", avant, "Mo");
    afficherMediane("memoire residente apres la connexion", apres, "Mo");
    afficherMediane("pic de memoire residente (VmHWM)", pic, "Mo");
    afficherMediane("connexion, total", duree);
    return 0;
}
