// The address book read again before this program uses it (relireCarnet,
// Session::relireContacts) over a large book shown by the address book and
// a compose wizard, offscreen, on the window's thread, each round timed until
// the screens have had their events:
//   - nothing changed since this program read the store: one look at the file;
//   - another program of the user (a session of its own on the same save
//     folder) corrected one contact's e-mail and saved: the store read whole
//     and merged, the row rewritten in place;
//   - it deleted a tenth of the contacts and added as many: the rows taken
//     out and appended in one step each.
// The store is written to the disk the programs use (the test data folder).
//   build/bin/bench-relecture-contacts [--contacts 10000] [--tours 5]
#include "../ChargeMachine.h"
#include "../Mediane.h"
#include "../NomsContacts.h"
#include "../PlateformeEcran.h"

#include "DossierEcrans.h"
#include "MotDePasseTest.h"
#include "TrelSansOperateur.h"

#include "DialogCarnetAdresses.h"
#include "PageDestinataire.h"
#include "TabEnvoi.h"
#include "Trel.h"
#include "WizardComposer.h"
#include "relireCarnet.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace NomsContacts;

Destinataire* contact(int i)
{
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
    return c;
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

// The other program: a login of the same user on the same folder, its change,
// the save behind it.
void changerAilleurs(const QString& sauvegarde, const std::function<void(ModelListeContact&)>& changer)
{
    auto autre = std::make_unique<Session>(false);
    autre->setAbonne(true);
    autre->setUtilisateur(QStringLiteral("abonne@exemple.fr"), MotDePasseTest::SECRET.constData(), false);
    autre->setEmplacementSauvegarde(sauvegarde);
    autre->chargerFichiers();
    changer(*autre->getContacts());
    autre->enregistrerApresAction(Session::MAGASIN_CONTACTS);
    if (!autre->attendreEnregistrements())
        qFatal("l'autre programme n'a pas enregistré");
}

double relire()
{
    QElapsedTimer chrono;
    chrono.start();
    relireCarnet();
    attendreRepos();
    return ms(chrono);
}
} // namespace

int main(int argc, char* argv[])
{
    PlateformeEcran::choisir();
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("contacts"), QStringLiteral("contacts in the book"), QStringLiteral("n"),
                       QStringLiteral("10000")});
    options.addOption({QStringLiteral("tours"), QStringLiteral("rounds"), QStringLiteral("n"), QStringLiteral("5")});
    options.addHelpOption();
    options.process(application);
    const int nombre = std::max(10, options.value(QStringLiteral("contacts")).toInt());
    const int tours = std::max(1, options.value(QStringLiteral("tours")).toInt());
    std::printf("%s\n%s\n", ChargeMachine::texte().constData(), PlateformeEcran::texte().constData());

    DossierEcrans dossier;
    if (!ouvrirSansOperateur(dossier, QStringLiteral("abonne@exemple.fr")))
        qFatal("fenêtre principale impossible");
    Trel* fenetre = Trel::instance();
    Session* session = Trel::getSession();
    session->setSauverContacts(true);
    fenetre->initialiser();
    fenetre->show();
    QList<Destinataire*> contacts;
    for (int i = 0; i < nombre; ++i)
        contacts << contact(i);
    session->getContacts()->ajouterContacts(contacts);
    session->sauverContacts();
    const QString sauvegarde = session->getEmplacementSauvegarde();
    // The screens that show the book, as the user has them open.
    fenetre->getDialogCarnetAdresses()->show();
    fenetre->getTabEnvoi()->getUi().pushButtonComposer->click();
    attendreRepos();

    std::vector<double> inchange;
    std::vector<double> uneCorrection;
    std::vector<double> unDixieme;
    int suivant = nombre;
    for (int tour = 0; tour < tours; ++tour) {
        inchange.push_back(relire());
        changerAilleurs(sauvegarde, [tour](ModelListeContact& carnet) {
            carnet.getContact(tour)->setEmail(QStringLiteral("corrige%1@exemple.fr").arg(tour));
        });
        uneCorrection.push_back(relire());
        changerAilleurs(sauvegarde, [&suivant, nombre](ModelListeContact& carnet) {
            QList<Destinataire*> retires;
            for (int i = 0; i < nombre / 10; ++i)
                retires << carnet.getContact(i * 10 + 1);
            carnet.detruireContacts(retires);
            QList<Destinataire*> ajouts;
            for (int i = 0; i < nombre / 10; ++i)
                ajouts << contact(suivant++);
            carnet.ajouterContacts(ajouts);
        });
        unDixieme.push_back(relire());
    }
    std::printf("  %d contacts, the address book and a compose wizard open, %d rounds\n", nombre, tours);
    afficherMediane("nothing changed (one look at the file)", inchange);
    afficherMediane("one e-mail corrected by the other program", uneCorrection);
    afficherMediane("a tenth deleted and a tenth added by the other", unDixieme);
    std::printf("%s\n", ChargeMachine::texte().constData());
    return 0;
}
