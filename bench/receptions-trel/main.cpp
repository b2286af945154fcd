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
// frozen window. The letters' files are written, and synced to the disk,
// before each measure, in the temporary folder (TMPDIR): put it on the disk
// the program uses, not on a memory file system.
//   build/bin/bench-receptions-trel [--lettres 10000] [--tours 3]
#include "../OngletEnvoi.h"

#include "DossierEcrans.h"
#include "LettresRecues.h"
#include "RepondeurModal.h"
#include "TrelSansOperateur.h"

#include "DialogLogin.h"
#include "TabReception.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");

// The longest gap between two turns of the event loop while it lives.
class Sonde : public QObject
{
public:
    Sonde()
    {
        m_minuterie.setTimerType(Qt::PreciseTimer);
        m_minuterie.setInterval(5);
        connect(&m_minuterie, &QTimer::timeout, this, [this]() {
            const qint64 maintenant = m_chrono.nsecsElapsed();
            m_plusLongue = std::max(m_plusLongue, maintenant - m_precedent);
            m_precedent = maintenant;
        });
    }
    void demarrer()
    {
        m_chrono.start();
        m_precedent = 0;
        m_plusLongue = 0;
        m_minuterie.start();
    }
    // Up to now, the gap still open included.
    double plusLongueMs() const
    {
        return double(std::max(m_plusLongue, m_chrono.nsecsElapsed() - m_precedent)) / 1e6;
    }
    void arreter() { m_minuterie.stop(); }

private:
    QTimer m_minuterie;
    QElapsedTimer m_chrono;
    qint64 m_precedent = 0;
    qint64 m_plusLongue = 0;
};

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

// Runs the event loop until `fini` holds, for at most a minute.
bool attendre(const std::function<bool()>& fini)
{
    QElapsedTimer borne;
    borne.start();
    while (!fini() && borne.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return fini();
}

void afficher(const char* mesure, const std::vector<double>& valeurs)
{
    OngletEnvoi::afficher(mesure, valeurs);
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    const OngletEnvoi::Taille taille = OngletEnvoi::lireOptions(application);
    DossierEcrans dossier;
    std::printf("dossier des lettres : %s\n", qPrintable(dossier.chemin()));
    if (!ouvrirSansOperateur(dossier, ABONNE))
        qFatal("fenêtre principale impossible");
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverReceptions(true);
    client->initialiser();
    client->show();
    TabReception* onglet = client->getTabReception();
    if (auto* onglets = client->findChild<QTabWidget*>(QStringLiteral("tabWidgetMode")))
        onglets->setCurrentWidget(onglet);
    if (!QTest::qWaitForWindowExposed(client))
        qFatal("fenêtre de Trel non exposée");
    const Ui::TabReceptionClass ui = onglet->getUi();
    QTableView* table = ui.tableViewEnveloppes;
    ModelListeOperation* receptions = session->getReceptions();
    const QString releve = session->getRepertoireReleve();

    std::vector<double> connexion, silenceConnexion, suppression, silenceSuppression;
    Sonde sonde;
    for (int t = 0; t < taille.tours; ++t) {
        session->sauvegarder();
        session->reinitialiser();
        QCoreApplication::processEvents();
        ecrireLettres(dossier, releve, taille.lettres);

        // Through the login dialog's "OK", as the user logs in: the letters
        // are read behind its "Opération en cours" box. The clock and the
        // watch start at the click, the account already typed.
        DialogLogin* login = client->getDialogLogin();
        login->remplir();
        login->show();
        RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), ABONNE);
        RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret"));
        QCoreApplication::processEvents();
        QElapsedTimer chrono;
        QTimer::singleShot(0, login, [&]() {
            sonde.demarrer();
            chrono.start();
            login->getUi().pushButtonOk->click();
        });
        if (!attendre([&] { return chrono.isValid() && receptions->rowCount() == taille.lettres; }))
            qFatal("lettres recues non listees");
        connexion.push_back(double(chrono.nsecsElapsed()) / 1e6);
        silenceConnexion.push_back(sonde.plusLongueMs());
        sonde.arreter();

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
        ui.pushButtonSupprimer->click();
        if (!attendre([&] { return receptions->rowCount() == 0 && lettresDans(releve) == 0; }))
            qFatal("lettres recues non supprimees");
        suppression.push_back(double(depuisOui.nsecsElapsed()) / 1e6);
        silenceSuppression.push_back(sonde.plusLongueMs());
        sonde.arreter();
    }
    afficher("connexion, total", connexion);
    afficher("connexion, plus long silence", silenceConnexion);
    afficher("tout sélectionner, Supprimer, total", suppression);
    afficher("tout sélectionner, Supprimer, plus long silence", silenceSuppression);
    return 0;
}
