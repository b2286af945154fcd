// The move of a save folder holding --lettres received letters of about
// --octets bytes each (Session::deplacerSauvegarde, from the user's
// preferences) from a folder on the disk (--dossier) to a folder on another
// file system (--cible), beside the floor measured in the same round: the
// same letters' bytes written as new files in the target's file system, then
// each synced, then their folder (what any program that makes them durable
// must at least do there). With --un-par-un, also the same files written and
// synced one after the other, for reference. The move includes everything the user waits
// for: the copies made durable, the new folder synced, the setting switched,
// the letters read back from their new place and the originals removed.
// Each round writes the letters anew (synced, not timed), logs a session in
// (it reads them), then takes the floor and the move in turns, the floor
// first in odd rounds, the move first in even ones.
//   build/bin/bench-deplacement-sauvegarde [--lettres 10000] [--octets 10240] [--tours 3]
//       [--dossier /var/tmp] [--cible /dev/shm] [--un-par-un]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../OptionsBanc.h"
#include "../Progression.h"

#include "DossierMagasinsTest.h"
#include "LettresRecues.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ClesConfiguration;

namespace
{
const QString ABONNE = QStringLiteral("deplacement@exemple.fr");

struct Options : OptionsBanc
{
    int octets = 10240;
    QString cible;
    bool unParUn = false;
};

Options lireOptions(QCoreApplication& application)
{
    QCommandLineParser parseur;
    OptionsBanc::ajouter(parseur, QStringLiteral("received letters in the save folder"), 10000, 3,
                         OptionsBanc::DOSSIER);
    parseur.addOption({QStringLiteral("octets"), QStringLiteral("bytes of each letter's PDF"), QStringLiteral("n"),
                       QStringLiteral("10240")});
    parseur.addOption({QStringLiteral("cible"), QStringLiteral("folder on another file system, where the move goes"),
                       QStringLiteral("chemin"), QStringLiteral("/dev/shm")});
    parseur.addOption({QStringLiteral("un-par-un"),
                       QStringLiteral("also the floor's files written and synced one after the other")});
    parseur.process(application);
    Options options;
    static_cast<OptionsBanc&>(options) = OptionsBanc::lire(parseur, OptionsBanc::DOSSIER);
    options.octets = OptionsBanc::nombre(parseur, QStringLiteral("octets"), 16);
    options.cible = parseur.value(QStringLiteral("cible"));
    options.unParUn = parseur.isSet(QStringLiteral("un-par-un"));
    return options;
}

QByteArray systemeDeFichiers(const QString& dossier)
{
    const QStorageInfo disque(dossier);
    return disque.fileSystemType() + " (" + disque.device() + ")";
}

bool synchroniser(const QByteArray& chemin, int drapeaux)
{
    const int descripteur = ::open(chemin.constData(), O_RDONLY | O_CLOEXEC | drapeaux);
    if (descripteur < 0)
        return false;
    const bool fait = ::fsync(descripteur) == 0;
    ::close(descripteur);
    return fait;
}

// The floor: `octets` written as new files in `dossier` (made here), then
// each synced (`ensemble`) or each synced as soon as written, then the
// folder; the time in ms.
double plancher(const QString& dossier, const std::vector<QByteArray>& octets, bool ensemble)
{
    const QByteArray racine = QFile::encodeName(dossier) + '/';
    QElapsedTimer chrono;
    chrono.start();
    if (::mkdir(racine.constData(), 0700) != 0)
        qFatal("dossier du plancher impossible : %s", racine.constData());
    std::vector<QByteArray> noms;
    noms.reserve(octets.size());
    for (std::size_t i = 0; i < octets.size(); ++i) {
        noms.push_back(racine + QByteArray::number(qulonglong(i)) + ".qvdoc");
        const int descripteur = ::open(noms.back().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descripteur < 0 || ::write(descripteur, octets[i].constData(), size_t(octets[i].size())) != octets[i].size()
            || (!ensemble && ::fsync(descripteur) != 0) || ::close(descripteur) != 0)
            qFatal("fichier du plancher impossible : %s", noms.back().constData());
    }
    if (ensemble)
        for (const QByteArray& nom : noms)
            if (!synchroniser(nom, 0))
                qFatal("synchronisation du plancher impossible : %s", nom.constData());
    if (!synchroniser(racine, O_DIRECTORY) || !synchroniser(QFile::encodeName(QFileInfo(dossier).absolutePath()), O_DIRECTORY))
        qFatal("synchronisation du dossier du plancher impossible");
    return double(chrono.nsecsElapsed()) / 1e6;
}

std::vector<QByteArray> lireLettres(const QString& releve)
{
    std::vector<QByteArray> octets;
    for (const QFileInfo& info : QDir(releve).entryInfoList(QDir::Files)) {
        QFile fichier(info.absoluteFilePath());
        if (!fichier.open(QIODevice::ReadOnly))
            qFatal("lettre illisible : %s", qPrintable(info.absoluteFilePath()));
        octets.push_back(fichier.readAll());
    }
    return octets;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const Options options = lireOptions(application);
    QTemporaryDir source(options.dossier + QStringLiteral("/bench-deplacement-sauvegarde-XXXXXX"));
    QTemporaryDir cible(options.cible + QStringLiteral("/bench-deplacement-sauvegarde-XXXXXX"));
    if (!source.isValid() || !cible.isValid())
        qFatal("dossiers impossibles dans %s et %s", qPrintable(options.dossier), qPrintable(options.cible));
    if (QStorageInfo(source.path()).device() == QStorageInfo(cible.path()).device())
        qFatal("%s et %s sont sur le meme systeme de fichiers", qPrintable(options.dossier), qPrintable(options.cible));
    std::printf("%s\n%d lettres recues (PDF de %d octets), %d tours\nde %s : %s\nvers %s : %s\n",
                ChargeMachine::texte().constData(), options.lettres, options.octets, options.tours,
                qPrintable(source.path()), systemeDeFichiers(source.path()).constData(), qPrintable(cible.path()),
                systemeDeFichiers(cible.path()).constData());
    std::fflush(stdout);
    Progression::annoncerDossier(source.path());

    std::vector<double> deplacements, plancherEnsemble, plancherUnParUn, rapports;
    for (int t = 0; t < options.tours; ++t) {
        const auto dossier = dossierMagasins();
        const QString ancien = source.filePath(QStringLiteral("sauvegarde-%1").arg(t));
        const QString nouveau = cible.filePath(QStringLiteral("sauvegarde-%1").arg(t));
        ConfigurationQuorvane::setAbonne(ABONNE);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, ancien, CONFIGURATION_ABONNE);
        dossier->ecrireFichier(QStringLiteral("recu.pdf"),
                               "%PDF-1.4\n" + QByteArray(options.octets - 16, 'x') + "\n%%EOF\n");
        Progression::annoncer(QStringLiteral("tour %1/%2 : écriture des lettres").arg(t + 1).arg(options.tours));
        if (LettresRecues::ecrire(ancien + QStringLiteral("/releve"), dossier->fichier(QStringLiteral("recu.pdf")),
                                  options.lettres)
            != options.lettres)
            qFatal("lettres recues impossibles a ecrire");
        const std::vector<QByteArray> octets = lireLettres(ancien + QStringLiteral("/releve"));
        ::sync();
        Progression::annoncer(QStringLiteral("tour %1/%2 : connexion").arg(t + 1).arg(options.tours));
        const std::unique_ptr<Session> session = sessionAbonnee(ABONNE);
        if (session->getReceptions()->rowCount() != options.lettres)
            qFatal("lettres recues non lues a la connexion");

        const auto mesurerPlanchers = [&]() {
            Progression::annoncer(QStringLiteral("tour %1/%2 : plancher").arg(t + 1).arg(options.tours));
            const QString ensemble = cible.filePath(QStringLiteral("plancher-ensemble-%1").arg(t));
            const QString unParUn = cible.filePath(QStringLiteral("plancher-un-par-un-%1").arg(t));
            plancherEnsemble.push_back(plancher(ensemble, octets, true));
            if (options.unParUn)
                plancherUnParUn.push_back(plancher(unParUn, octets, false));
            QDir(ensemble).removeRecursively();
            QDir(unParUn).removeRecursively();
            ::sync();
        };
        const auto mesurerDeplacement = [&]() {
            Progression::annoncer(QStringLiteral("tour %1/%2 : déplacement").arg(t + 1).arg(options.tours));
            QElapsedTimer chrono;
            chrono.start();
            if (!session->deplacerSauvegarde(nouveau, {}))
                qFatal("deplacement impossible");
            deplacements.push_back(double(chrono.nsecsElapsed()) / 1e6);
            if (session->getReceptions()->rowCount() != options.lettres
                || LettresRecues::compter(nouveau + QStringLiteral("/releve")) != options.lettres)
                qFatal("lettres recues non deplacees");
            ::sync();
        };
        if (t % 2 == 0) {
            mesurerPlanchers();
            mesurerDeplacement();
        } else {
            mesurerDeplacement();
            mesurerPlanchers();
        }
        rapports.push_back(deplacements.back() / plancherEnsemble.back());
        std::printf("tour %d : deplacement %.0f ms, plancher %.0f ms, rapport %.2f ; %s\n", t + 1,
                    deplacements.back(), plancherEnsemble.back(), rapports.back(), ChargeMachine::texte().constData());
        std::fflush(stdout);
        QDir(ancien).removeRecursively();
        QDir(nouveau).removeRecursively();
        ::sync();
    }
    afficherMediane("deplacement vers l'autre systeme de fichiers", deplacements);
    afficherMediane("plancher : ecrire tout, puis synchroniser", plancherEnsemble);
    afficherMediane("  pour memoire : ecrire et synchroniser un par un", plancherUnParUn);
    afficherMediane("rapport deplacement / plancher", rapports, "x");
    std::printf("%s\ncible 1,5x le plancher : %s\n", ChargeMachine::texte().constData(),
                mediane(rapports) <= 1.5 ? "tenue" : "NON TENUE");
    return 0;
}
