// The screens that show the whole address book, opened over a large one,
// offscreen, in the order of a login: the session's contacts loaded first,
// one by one as the store loads them, then the main window set up
// (Trel::initialiser, which connects the address book), then the compose
// wizard opened by its button as the user does, several times, and "dupont
// lyon" typed into its recipient search each time. Each timed until the
// screen has had its events. Then the same with the book emptied, which
// shows what the book itself costs. One login per process: run the command
// several times for a spread.
//   build/bin/bench-ouverture-composition [--contacts 100000] [--ouvertures 5]
#include "../ChargeMachine.h"
#include "../PlateformeEcran.h"
#include "../Mediane.h"
#include "../NomsContacts.h"

#include "DossierEcrans.h"
#include "TrelSansOperateur.h"
#include "MotDePasseTest.h"

#include "Images.h"
#include "PageDestinataire.h"
#include "TabEnvoi.h"
#include "Trel.h"
#include "WizardComposer.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using namespace NomsContacts;

// The contacts as the session's store loads them: into the model in one
// insertion, before any screen meets it.
void charger(ModelListeContact* modele, int nombre)
{
    QList<Destinataire*> contacts;
    contacts.reserve(nombre);
    for (int i = 0; i < nombre; ++i) {
        auto* c = new Destinataire;
        c->setCivilite(i % 2 ? 1 : 0);
        c->setNom(NOMS.at(i % NOMS.size()) + u' ' + QString::number(i));
        c->setPrenom(PRENOMS.at(i % PRENOMS.size()));
        c->setEntreprise(QStringLiteral("Société %1").arg(i % 5000));
        c->setAdresseL1(QStringLiteral("%1 rue de la République").arg(i % 200 + 1));
        c->setCp(QString::number(10000 + i % 85000));
        c->setCommune(COMMUNES.at((i / NOMS.size()) % COMMUNES.size()));
        c->setPays(QStringLiteral("France"));
        c->setEmail(QStringLiteral("contact%1@exemple.fr").arg(i));
        c->setTelPrincipal(QStringLiteral("06%1").arg(i % 100000000, 8, 10, QLatin1Char('0')));
        c->setFax(QString::number(33100000000LL + i));
        contacts.append(c);
    }
    modele->ajouterContacts(contacts);
}

void attendreRepos()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

double ms(const QElapsedTimer& chrono)
{
    return double(chrono.nsecsElapsed()) / 1e6;
}

struct Figures
{
    std::vector<double> initialiser;
    std::vector<double> ouverture;
    std::vector<double> premiereFrappe;
    std::vector<double> pireFrappe;
};

void imprimer(const char* nom, const std::vector<double>& valeurs)
{
    std::printf("    %-44s median %7.1f ms  [%.1f–%.1f]\n", nom, mediane(valeurs),
                *std::min_element(valeurs.begin(), valeurs.end()), *std::max_element(valeurs.begin(), valeurs.end()));
}

// A login: the main window set up over the book as it stands, then the
// wizard opened `ouvertures` times, "dupont lyon" typed into its search each time.
void connexion(int ouvertures, Figures& figures)
{
    Trel* fenetre = Trel::instance();
    QElapsedTimer chrono;
    chrono.start();
    fenetre->initialiser();
    attendreRepos();
    figures.initialiser.push_back(ms(chrono));

    TabEnvoi* envoi = fenetre->getTabEnvoi();
    const QString recherche = QStringLiteral("dupont lyon");
    for (int o = 0; o < ouvertures; ++o) {
        chrono.restart();
        envoi->getUi().pushButtonComposer->click();
        attendreRepos();
        figures.ouverture.push_back(ms(chrono));
        if (envoi->getWizards().isEmpty())
            qFatal("l'assistant ne s'est pas ouvert");
        WizardComposer* wizard = envoi->getWizards().last();
        QLineEdit* saisie = wizard->getPageDestinataire()->getUi().lineEditRecherche;
        saisie->setFocus();
        double pire = 0;
        for (qsizetype i = 0; i < recherche.size(); ++i) {
            chrono.restart();
            QTest::keyClick(saisie, recherche.at(i).toLatin1());
            attendreRepos();
            if (i == 0)
                figures.premiereFrappe.push_back(ms(chrono));
            pire = std::max(pire, ms(chrono));
        }
        figures.pireFrappe.push_back(pire);
        wizard->reject();
        attendreRepos();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("contacts"), QStringLiteral("contacts in the book"), QStringLiteral("n"),
                       QStringLiteral("100000")});
    options.addOption({QStringLiteral("ouvertures"), QStringLiteral("wizard openings per login"), QStringLiteral("n"),
                       QStringLiteral("5")});
    options.addHelpOption();
    options.process(application);
    const int contacts = std::max(0, options.value(QStringLiteral("contacts")).toInt());
    const int ouvertures = std::max(1, options.value(QStringLiteral("ouvertures")).toInt());
    std::printf("%s\n%s\n", ChargeMachine::texte().constData(), PlateformeEcran::texte().constData());

    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, QStringLiteral("abonne@exemple.fr")))
        qFatal("fenêtre principale impossible");
    Trel* fenetre = Trel::instance();
    Session* session = Trel::getSession();
    fenetre->show();
    attendreRepos();

    ModelListeContact* modele = session->getContacts();
    charger(modele, contacts);
    attendreRepos();
    for (const int nombre : {contacts, 0}) {
        if (nombre == 0) {
            modele->detruireContacts();
            attendreRepos();
        }
        Figures figures;
        connexion(ouvertures, figures);
        std::printf("  %d contacts: a login, then %d openings of the compose wizard\n", nombre, ouvertures);
        std::printf("    %-44s %7.1f ms\n", "Trel::initialiser", figures.initialiser.front());
        imprimer("compose wizard opened (button to shown)", figures.ouverture);
        imprimer("first keystroke in its search", figures.premiereFrappe);
        imprimer("slowest keystroke of \"dupont lyon\"", figures.pireFrappe);
        std::fflush(stdout);
    }
    std::printf("%s\n", ChargeMachine::texte().constData());
    Trel::getSession()->getContacts()->detruireContacts();
    return 0;
}
