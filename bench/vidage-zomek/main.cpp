// Zomek's "Tout supprimer" over letters loaded at login (saved by the session,
// then read back as a login reads them), while the program's letters folder
// holds one file per letter, written to the disk and synced as a generation
// leaves them by the next session. The question is answered "Yes" at once.
// Two figures per round:
//   - the longest time the event loop went without turning (a timer asks
//     every millisecond), from the click until the files are gone;
//   - the time from the click until the files are gone.
// The files go to the folder --dossier names (default /var/tmp, a disk: a
// memory file system removes files at no cost, which is not what users have).
//   build/bin/bench-vidage-zomek [--lettres 10000] [--tours 3] [--dossier /var/tmp]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../OngletEnvoi.h"
#include "../PlateformeEcran.h"
#include "../OptionsBanc.h"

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
#include "publipostage/DossierTravail.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace
{
using Options = OptionsBanc;

Options lireOptions(QCoreApplication& application)
{
    return OptionsBanc::lire(application, QStringLiteral("letters in the list and files"), 10000, 3,
                             OptionsBanc::DOSSIER);
}

// The session's preparations saved, taken out, and read back from the store:
// the time of the reading and of the list's refresh, in ms.
double chargerCommeAuLogin(DossierEcrans& dossier, Session* session, int lettres)
{
    QElapsedTimer chrono;
    ModelListeOperation* preparations = session->getPreparations();
    {
        const QSignalBlocker silence(preparations);
        const Destinataire destinataire = PreparationTest::destinataire(QStringLiteral("Martin"));
        for (int i = 0; i < lettres; ++i)
            session->ajouterPreparation(PreparationTest::enveloppe(dossier, session->getProfil(), 10, 0, destinataire), true);
        session->sauverPreparations();
        // Out of the list as a logout leaves it, not deleted: a deletion is
        // the user's act, which the record keeps, and no load lists those
        // letters again.
        preparations->vider();
        chrono.start();
        session->chargerPreparations();
    }
    preparations->rafraichir();
    QCoreApplication::processEvents();
    return double(chrono.nsecsElapsed()) / 1e6;
}

int lettresRestantes(const QString& racine)
{
    int nombre = 0;
    QDirIterator parcours(racine, {QStringLiteral("lettre-*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (parcours.hasNext()) {
        parcours.next();
        ++nombre;
    }
    return nombre;
}

void ecrireLettres(const QString& courriers, int lettres)
{
    const QByteArray contenu = "%PDF-1.4\n% Martin, 12 rue de la Roquette\n" + QByteArray(4096, 'x') + "\n%%EOF\n";
    for (int i = 0; i < lettres; ++i) {
        QFile fichier(courriers + QStringLiteral("/lettre-%1.pdf").arg(i));
        if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
            qFatal("lettre impossible à écrire");
    }
    ::sync();
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    const Options options = lireOptions(application);
    QTemporaryDir disque(options.dossier + QStringLiteral("/bench-vidage-zomek-XXXXXX"));
    if (!disque.isValid())
        qFatal("dossier impossible dans %s", qPrintable(options.dossier));
    std::printf("%s\n%s\n%d lettres, %d tours, fichiers dans %s\n", ChargeMachine::texte().constData(),
                PlateformeEcran::texte().constData(), options.lettres, options.tours, qPrintable(disque.path()));
    std::fflush(stdout);

    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, QStringLiteral("abonne@exemple.fr")))
        qFatal("fenêtre principale impossible");
    const QString temporaire = disque.path() + QStringLiteral("/travail");
    QDir().mkpath(temporaire);
    ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, temporaire,
                                        CONFIGURATION_ABONNE);
    Session* session = Trel::getSession();
    session->setSauverPreparations(true);
    session->setEmplacementSauvegarde(disque.path() + QStringLiteral("/sauvegarde"));
    QDir().mkpath(disque.path() + QStringLiteral("/sauvegarde"));
    ModelListeOperation* preparations = session->getPreparations();
    OngletEnvoi::montrer(Trel::instance());
    Trel::instance()->hide();
    Fenetre fenetre;
    fenetre.initialiser();
    if (!QTest::qWaitForWindowExposed(&fenetre))
        qFatal("fenêtre de Zomek non exposée");
    const QString courriers = fenetre.getRepertoireCourriers();

    std::vector<double> chargements;
    std::vector<double> silences;
    std::vector<double> totaux;
    for (int t = 0; t < options.tours; ++t) {
        chargements.push_back(chargerCommeAuLogin(dossier, session, options.lettres));
        ecrireLettres(courriers, options.lettres);
        if (preparations->rowCount() != options.lettres || lettresRestantes(temporaire) != options.lettres)
            qFatal("préparation du tour manquée");
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        QElapsedTimer chrono;
        QElapsedTimer tic;
        qint64 silence = 0;
        QTimer pouls;
        pouls.setInterval(1);
        QObject::connect(&pouls, &QTimer::timeout, [&] {
            silence = std::max(silence, tic.nsecsElapsed());
            tic.restart();
        });
        QTimer::singleShot(0, &fenetre, [&] {
            chrono.start();
            tic.start();
            pouls.start();
            fenetre.getUi().pushButtonToutSupprimer->click();
        });
        QCoreApplication::processEvents();
        // Counting the files here would be work of the interface thread's
        // own: the clean-up's end is asked, the files counted afterwards.
        while (!chrono.isValid() || DossierTravail::nettoyagesEnCours() || preparations->rowCount() > 0)
            QTest::qWait(1);
        const double total = double(chrono.nsecsElapsed()) / 1e6;
        pouls.stop();
        silence = std::max(silence, tic.nsecsElapsed());
        if (lettresRestantes(temporaire) != 0)
            qFatal("fichiers restés");
        silences.push_back(double(silence) / 1e6);
        totaux.push_back(total);
        std::printf("tour %d : silence la plus longue %.1f ms, fichiers partis en %.1f ms\n", t + 1, silences.back(), total);
        std::fflush(stdout);
    }
    afficherMediane("Zomek, lettres lues du magasin au login", chargements);
    afficherMediane("Zomek, Tout supprimer : silence la plus longue", silences);
    afficherMediane("Zomek, Tout supprimer : jusqu'aux fichiers partis", totaux);
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
