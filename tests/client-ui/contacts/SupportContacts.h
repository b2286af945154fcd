#pragma once

#include "ControleEcran.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class DialogImport;
class DossierEcrans;
class ModelListeContact;
class QWidget;

// What the contact screens' test classes share: the data folder and the main
// window that tst_EcransContacts sets up once for the whole program, the
// logged-in subscriber, files, and the entry point of each class.
namespace SupportContacts
{
DossierEcrans& dossier();

// Logs the session in as the test subscriber, without contact files loaded
// at start and with an empty address book.
void connecterAbonne();
ModelListeContact* contacts();
// The subscriber's save folder (where "contacts.dat" lives).
QString dossierSauvegarde();

// Writes a file (folders created) and returns its absolute path.
QString ecrireFichier(const QString& chemin, const QByteArray& contenu);
QByteArray lireFichier(const QString& chemin);
// A folder of the test's own under the temporary HOME.
QString dossierTest(const QString& nom);

// The stall limit of the HTTP client, in seconds ("Reseau/Timeout").
void limiterBlocage(int secondes);

// Names and values of the subscriber's keys under "Contacts", sorted.
QStringList clesContacts();
// The trace lines written since the last call (the whole file the first time).
QString nouvellesTraces();

// The seventeen mapping names in the order of DialogImport::on_updateItems,
// from a map of the fields named here (e.g. {{"Nom", "Nom"}}), others empty.
QStringList nomsMapping(const QList<QPair<QString, QString>>& noms);
void importerFichierDynamique(DialogImport& dialogue, const QString& fichier, const QStringList& noms,
                              const QString& separateur = QStringLiteral(";"));
// chargerEntetes with the names and the separator.
void chargerEntetes(DialogImport& dialogue, const QStringList& noms, const QString& separateur = QStringLiteral(";"));

// Saves a picture of the widget when QUORVANE_CAPTURES names a folder.
using ControleEcran::capturer;
} // namespace SupportContacts

int testerDialogImport(int argc, char** argv);
int testerFichiersContacts(int argc, char** argv);
int testerCarnetAdresses(int argc, char** argv);
int testerProxyRechercheContacts(int argc, char** argv);
