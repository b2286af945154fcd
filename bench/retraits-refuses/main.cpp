// A session that holds many refused removals: --lettres received letters
// deleted ("select all", "Supprimer", "Yes") on a folder of their own on an
// ext4 image (in --dossier: the machine's disk, through a loop device), in
// three variants that differ only in what the disk does: it takes every
// removal; it turns read-only after an error before the last letter is
// deleted (1 refused); or before any is (all refused). Then, in each, each
// round:
//   - a save behind an action (a contact added, its save asked as an action
//     asks it), from the request until its outcome shows in the window: its
//     box shown, where a refusal stands, or Trel::actionEnregistree where
//     none opens; the same until Trel::actionEnregistree, its box answered
//     (the test's answerer looks for boxes every few milliseconds, so that
//     figure holds its wait); and the event loop's longest stop meanwhile
//     (SondeBoucle);
//   - the quit's save (Session::sauvegarder, on the interface thread as at
//     the quit).
// Each variant runs in a process of its own, the three side by side: round 1
// without refusal, with one, with all, round 2 without... The ratio of the
// medians is the figure. Root only (a loop device).
//   build/bin/bench-retraits-refuses [--lettres 10000] [--tours 3] [--dossier /var/tmp]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../OngletEnvoi.h"
#include "../OptionsBanc.h"
#include "../PlateformeEcran.h"
#include "../ProcessusParTour.h"
#include "../SondeBoucle.h"

#include "CleUsbExt4.h"
#include "DossierEcrans.h"
#include "LettresRecues.h"
#include "RepondeurModal.h"
#include "TrelSansOperateur.h"

#include "DialogLogin.h"
#include "TabReception.h"
#include "Trel.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelection>
#include <QMessageBox>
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
constexpr int SAUVEGARDES = 5;

// When the first message box since armer() showed.
class GuetBoite : public QObject
{
public:
    GuetBoite() { qApp->installEventFilter(this); }
    ~GuetBoite() override { qApp->removeEventFilter(this); }
    void armer(const QElapsedTimer& chrono)
    {
        m_chrono = &chrono;
        m_vue = -1;
    }
    // Its time in ms on the armed clock; -1 when none showed.
    double vue() const { return m_vue; }

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (m_chrono && m_vue < 0 && evenement->type() == QEvent::Show && qobject_cast<QMessageBox*>(objet))
            m_vue = double(m_chrono->nsecsElapsed()) / 1e6;
        return false;
    }

private:
    const QElapsedTimer* m_chrono = nullptr;
    double m_vue = -1;
};

struct Options : OptionsBanc
{
    // Of the letters deleted, how many the disk refuses.
    int refuses = 0;
};

Options lireOptions(QCoreApplication& application)
{
    QCommandLineParser parseur;
    OptionsBanc::ajouter(parseur, QStringLiteral("received letters deleted"), 10000, 3,
                         OptionsBanc::DOSSIER | OptionsBanc::PROCESSUS_NEUF);
    parseur.addOption({QStringLiteral("refus"), QStringLiteral("(internal) how many removals the disk refuses"),
                       QStringLiteral("n"), QStringLiteral("0")});
    parseur.process(application);
    Options options;
    static_cast<OptionsBanc&>(options) = OptionsBanc::lire(parseur, OptionsBanc::DOSSIER | OptionsBanc::PROCESSUS_NEUF);
    options.refuses = std::clamp(parseur.value(QStringLiteral("refus")).toInt(), 0, options.lettres);
    return options;
}

void mesurerUnTour(const Options& options)
{
    qputenv("TMPDIR", QFile::encodeName(options.dossier));
    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, ABONNE))
        qFatal("fenêtre principale impossible");
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverReceptions(true);
    session->setSauverContacts(true);
    TabReception* onglet = client->getTabReception();
    OngletEnvoi::montrerSur(client, onglet);
    QTableView* table = onglet->getUi().tableViewEnveloppes;
    ModelListeOperation* receptions = session->getReceptions();
    const QString releve = session->getRepertoireReleve();

    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, false, CONFIGURATION_ABONNE);
    session->sauvegarder();
    session->reinitialiser();
    QCoreApplication::processEvents();
    // The received letters' folder on a disk of its own, the image on the
    // machine's disk.
    CleUsbExt4 disque(releve, qint64(256) * 1024 * 1024);
    if (!disque.estMonte())
        qFatal("disque ext4 impossible : %s", qPrintable(disque.raison()));
    dossier.ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 lettre recue");
    if (LettresRecues::ecrire(releve, dossier.fichier(QStringLiteral("recu.pdf")), options.lettres) != options.lettres)
        qFatal("lettre recue impossible a ecrire");
    ::sync();
    DialogLogin* login = OngletEnvoi::saisirConnexion(client, ABONNE);
    QTimer::singleShot(0, login, [login]() { login->getUi().pushButtonOk->click(); });
    if (!tournerJusqua([&] { return receptions->rowCount() == options.lettres; }))
        qFatal("lettres recues non listees");
    // Every letter deleted, the last `refuses` of them once the disk has
    // turned read-only: their box ("Suppression impossible") answered.
    RepondeurModal repondeur;
    const auto supprimer = [&](int nombre) {
        table->setFocus();
        table->selectionModel()->select(
            QItemSelection(receptions->index(0, 0), receptions->index(nombre - 1, receptions->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
        const int restantes = receptions->rowCount() - nombre;
        repondeur.appuyer(QStringLiteral("Yes"));
        onglet->getUi().pushButtonSupprimer->click();
        if (!tournerJusqua([&] { return receptions->rowCount() == restantes && !session->enregistrementEnCours(); }))
            qFatal("lettres recues non retirees de la liste");
        tournerJusqua([] { return false; }, 200);
    };
    if (options.refuses < options.lettres)
        supprimer(options.lettres - options.refuses);
    if (options.refuses > 0) {
        if (!disque.tomberEnErreur())
            qFatal("disque toujours accessible en ecriture : %s", qPrintable(disque.raison()));
        supprimer(options.refuses);
    }
    const int refuses = int(session->getRetraitsEnAttente().size());
    if (refuses != options.refuses)
        qFatal("%d retraits refuses, %d attendus", refuses, options.refuses);

    const qint64 tracesAvant = QFileInfo(Trace::getChemin()).size();
    std::vector<double> actions, actionsBoite, arrets, sorties;
    GuetBoite guet;
    for (int i = 0; i < SAUVEGARDES; ++i) {
        bool fini = false;
        const QMetaObject::Connection fin =
            QObject::connect(client, &Trel::actionEnregistree, [&fini] { fini = true; });
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Martin %1").arg(i));
        // The failed save's box, answered at once.
        repondeur.appuyer(QStringLiteral("OK"));
        SondeBoucle sonde;
        sonde.demarrer();
        QElapsedTimer chrono;
        chrono.start();
        guet.armer(chrono);
        session->getContacts()->ajouterContact(contact);
        session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        if (!tournerJusqua([&] { return fini && !session->enregistrementEnCours(); }))
            qFatal("enregistrement derriere l'action sans fin");
        const double termine = double(chrono.nsecsElapsed()) / 1e6;
        actions.push_back(guet.vue() >= 0 ? guet.vue() : termine);
        actionsBoite.push_back(termine);
        sonde.arreter();
        arrets.push_back(sonde.plusLongue().ms);
        QObject::disconnect(fin);

        chrono.start();
        try {
            session->sauvegarder();
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
        sorties.push_back(double(chrono.nsecsElapsed()) / 1e6);
    }
    // On the error channel, which the parent prints: not a time.
    std::fprintf(stderr, "  %s : %lld octets de traces pour %d enregistrements et %d sorties\n",
                 qPrintable(QStringLiteral("%1 refus").arg(options.refuses)),
                 static_cast<long long>(QFileInfo(Trace::getChemin()).size() - tracesAvant), SAUVEGARDES, SAUVEGARDES);
    ProcessusParTour::noter(options.resultat, "enregistrement derriere une action", mediane(actions));
    ProcessusParTour::noter(options.resultat, "  sa boite repondue comprise", mediane(actionsBoite));
    ProcessusParTour::noter(options.resultat, "plus long arret de la fenetre",
                            *std::max_element(arrets.begin(), arrets.end()));
    ProcessusParTour::noter(options.resultat, "enregistrement de la sortie", mediane(sorties));
    session->reinitialiser();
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
    if (::geteuid() != 0)
        qFatal("un disque qui refuse les retraits demande les droits de root (un peripherique de boucle)");
    std::printf("%s\n%s\n%d lettres recues supprimees, %d tours de chaque sorte, %d enregistrements par tour\n"
                "images des disques dans : %s\n",
                ChargeMachine::texte().constData(), PlateformeEcran::texte().constData(), options.lettres,
                options.tours, SAUVEGARDES, qPrintable(options.dossier));
    std::fflush(stdout);
    const QStringList arguments{QStringLiteral("--lettres"), QString::number(options.lettres),
                                QStringLiteral("--dossier"), options.dossier};
    // The same letters deleted in all three: none refused; one refused (the
    // boxes of a refusal, whatever the number); all refused.
    std::vector<ProcessusParTour::Figures> sans, un, avec;
    const auto tour = [&arguments](int refuses) {
        return ProcessusParTour::executer(1, arguments + QStringList{QStringLiteral("--refus"), QString::number(refuses)})
            .front();
    };
    for (int t = 0; t < options.tours; ++t) {
        std::printf("-- sans refus\n");
        sans.push_back(tour(0));
        std::printf("-- 1 retrait refuse\n");
        un.push_back(tour(1));
        std::printf("-- %d retraits refuses\n", options.lettres);
        avec.push_back(tour(options.lettres));
    }
    std::printf("== sans refus, mediane [min-max] de %d tours\n", options.tours);
    ProcessusParTour::afficherMedianes(sans);
    std::printf("== 1 retrait refuse\n");
    ProcessusParTour::afficherMedianes(un);
    std::printf("== %d retraits refuses\n", options.lettres);
    ProcessusParTour::afficherMedianes(avec);
    const auto valeurs = [](const std::vector<ProcessusParTour::Figures>& tours, const QByteArray& mesure) {
        std::vector<double> v;
        for (const auto& figures : tours)
            for (const auto& [nom, ms] : figures)
                if (nom == mesure)
                    v.push_back(ms);
        return v;
    };
    bool tenue = true;
    for (const QByteArray& mesure : {QByteArray("enregistrement derriere une action"),
                                    QByteArray("enregistrement de la sortie")}) {
        const double tous = mediane(valeurs(avec, mesure));
        const double rapport = tous / std::max(0.001, mediane(valeurs(sans, mesure)));
        const double rapportUn = tous / std::max(0.001, mediane(valeurs(un, mesure)));
        tenue = tenue && rapport <= 1.5;
        std::printf("%s : rapport des medianes a sans refus %.2f (cible 1,5), a 1 refus %.2f\n", mesure.constData(),
                    rapport, rapportUn);
    }
    std::vector<double> arrets = valeurs(avec, "plus long arret de la fenetre");
    for (const auto* autres : {&sans, &un}) {
        const std::vector<double> v = valeurs(*autres, "plus long arret de la fenetre");
        arrets.insert(arrets.end(), v.begin(), v.end());
    }
    const double pire = *std::max_element(arrets.begin(), arrets.end());
    std::printf("plus long arret de la fenetre : %.1f ms (cible 100 ms)\ncibles : %s\n%s\n", pire,
                tenue && pire <= 100 ? "tenues" : "NON TENUES", ChargeMachine::texte().constData());
    return 0;
}
