// What the interface thread does when every letter of a large list is
// selected or handed to the sending, with the real widgets, offscreen:
//   - Trel's sending tab, "Signer et envoyer" pressed with nothing selected:
//     every letter to send selected, handed to the session, and the sending's
//     start asked for, up to the moment that start answers. The session is
//     logged in nowhere (the front-end is a closed port on loopback), so the
//     start fails at once, before any letter is signed, with its error box:
//     the time is taken when that box shows, and holds everything the
//     interface thread does before a sending thread would start, plus one
//     refused connection on loopback;
//   - "select all" (Ctrl+A) in Trel's sending tab and in Zomek's list, until
//     the events it posted (the repaint) are done;
//   - Zomek's menu opened on every letter, its "Signer et envoyer" chosen,
//     timed the same way as the button.
//   build/bin/bench-selection-liste [--lettres 10000] [--tours 5]
#include "../ChargeMachine.h"
#include "../PlateformeEcran.h"
#include "../Mediane.h"
#include "../OngletEnvoi.h"
#include "../Progression.h"

#include "DossierEcrans.h"
#include "MotDePasseTest.h"
#include "PreparationTest.h"
#include "SupportZomek.h"

#include "Fenetre.h"
#include "Images.h"
#include "TabEnvoi.h"
#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// Stops the clock when a message box shows, and closes the box.
class FinAuMessage : public QObject
{
public:
    explicit FinAuMessage(QElapsedTimer& chrono) : m_chrono(chrono) { qApp->installEventFilter(this); }
    ~FinAuMessage() override { qApp->removeEventFilter(this); }
    double ms() const { return m_ms; }
    QString texte() const { return m_texte; }

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (evenement->type() == QEvent::Show && m_ms < 0) {
            if (auto* boite = qobject_cast<QMessageBox*>(objet)) {
                m_ms = double(m_chrono.nsecsElapsed()) / 1e6;
                m_texte = boite->text();
                QTimer::singleShot(0, boite, [boite] { boite->done(QMessageBox::Ok); });
            }
        }
        return QObject::eventFilter(objet, evenement);
    }

private:
    QElapsedTimer& m_chrono;
    double m_ms = -1;
    QString m_texte;
};

// `action` timed until a message box shows; -1 when none did.
double jusquAuMessage(const std::function<void()>& action, QString* texte = nullptr)
{
    QElapsedTimer chrono;
    FinAuMessage fin(chrono);
    chrono.start();
    action();
    QCoreApplication::processEvents();
    if (texte)
        *texte = fin.texte();
    return fin.ms();
}

// Ctrl+A in the table, until the events it posted are done.
double toutSelectionner(QTableView* table)
{
    table->setFocus();
    QElapsedTimer chrono;
    chrono.start();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return double(chrono.nsecsElapsed()) / 1e6;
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
    // The settings a sending reads before it starts, as an installation has them.
    ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, QStringLiteral("10"), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_TEMPS_SESSION_MINUTES, QStringLiteral("30"),
                                        CONFIGURATION_SYSTEME);
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverPreparations(false);
    session->setEmplacementSauvegarde(dossier.fichier(QStringLiteral("sauvegarde")));
    ModelListeOperation* preparations = session->getPreparations();
    {
        // Added unannounced, then one reset: the list is the measure's
        // starting point, not what is measured. Each letter's file is written
        // under the data folder (TMPDIR), which takes most of the run on a
        // busy disk.
        const QSignalBlocker silence(preparations);
        const Destinataire destinataire = PreparationTest::destinataire(QStringLiteral("Martin"));
        for (int i = 0; i < lettres; ++i) {
            session->ajouterPreparation(
                PreparationTest::enveloppe(dossier, session->getProfil(), 10, 0, destinataire), true);
            Progression::lettresEcrites(QStringLiteral("liste"), i + 1, lettres);
        }
    }
    preparations->rafraichir();
    TabEnvoi* onglet = OngletEnvoi::montrer(client);
    const Ui::TabEnvoiClass ui = onglet->getUi();
    QTableView* table = ui.tableViewEnvoi;

    std::vector<double> envoiTrel;
    std::vector<double> toutTrel;
    QString message;
    for (int t = 0; t < tours; ++t) {
        Progression::annoncer(
            QStringLiteral("Trel, tour %1/%2 : Signer et envoyer, tout sélectionner").arg(t + 1).arg(tours));
        onglet->getSelectionModel()->clearSelection();
        session->setSelection(nullptr);
        QCoreApplication::processEvents();
        envoiTrel.push_back(jusquAuMessage([&] { ui.pushButtonSignerEnvoyer->click(); }, &message));
        if (t == 0 && (session->getSelection() == nullptr || session->getSelection()->size() != lettres))
            qFatal("le bouton n'a pas remis les %d lettres à la session", lettres);
        onglet->getSelectionModel()->clearSelection();
        QCoreApplication::processEvents();
        toutTrel.push_back(toutSelectionner(table));
    }
    std::printf("(le démarrage de l'envoi échoue comme prévu : %s)\n", qPrintable(message.left(60)));
    afficherMediane("Trel, Signer et envoyer, aucune ligne choisie", envoiTrel);
    afficherMediane("Trel, tout sélectionner (Ctrl+A)", toutTrel);
    client->hide();

    // Zomek's window borrows the same table; its re-sort and its preview
    // follow the list.
    Fenetre fenetre;
    fenetre.initialiser();
    if (!QTest::qWaitForWindowExposed(&fenetre))
        qFatal("fenêtre de Zomek non exposée");
    QMenu* menu = nullptr;
    for (QMenu* m : onglet->findChildren<QMenu*>())
        for (const QAction* a : m->actions())
            menu = a->text() == QStringLiteral("Supprimer") ? m : menu;
    QAction* signer = nullptr;
    for (QAction* a : menu->actions())
        signer = a->text() == QStringLiteral("Signer et envoyer") ? a : signer;
    std::vector<double> toutZomek;
    std::vector<double> menuZomek;
    for (int t = 0; t < tours; ++t) {
        Progression::annoncer(
            QStringLiteral("Zomek, tour %1/%2 : tout sélectionner, menu Signer et envoyer").arg(t + 1).arg(tours));
        table->selectionModel()->clearSelection();
        session->setSelection(nullptr);
        QCoreApplication::processEvents();
        toutZomek.push_back(toutSelectionner(table));
        Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
        QCoreApplication::processEvents();
        menuZomek.push_back(jusquAuMessage([&] {
            menu->hide();
            signer->trigger();
        }));
    }
    afficherMediane("Zomek, tout sélectionner (Ctrl+A)", toutZomek);
    afficherMediane("Zomek, menu sur toutes les lignes, Signer et envoyer", menuZomek);
    const bool tenu = mediane(envoiTrel) <= 100 && mediane(toutTrel) <= 100 && mediane(toutZomek) <= 100
                      && mediane(menuZomek) <= 100;
    std::printf("cible 100 ms : %s\n", tenu ? "tenue" : "NON TENUE");
    // The letters, still unsent, are freed with the session.
    preparations->vider();
    return 0;
}
