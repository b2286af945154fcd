#pragma once

#include "ControleEcran.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class DossierEcrans;
class RepondeurModal;
class QWidget;

// What the compose widgets' test classes share: the data folder and the main
// window that tst_WidgetsComposition sets up once for the whole program, and
// the entry point of each class.
namespace SupportComposition
{
DossierEcrans& dossier();

// Opens the subscriber settings of a test account and logs the session in
// with it, the prepaid-return right given or not.
void connecterAbonne(bool lettreT);

// Writes a file (folders created) and returns its absolute path.
QString ecrireFichier(const QString& chemin, const QByteArray& contenu = QByteArrayLiteral("contenu"));

// The user's Documents folder, created (the file dialogs start there).
QString dossierDocuments();

// Saves a picture of the widget when QUORVANE_CAPTURES names a folder.
using ControleEcran::capturer;

// A file of `taille` bytes that takes no room (a sparse file).
QString ecrireFichierTaille(const QString& chemin, qint64 taille);

// A contact list as the import reads it: a header of the seventeen expected
// names (en-tetes below) separated by ";", then one row per entry, each row
// "categorie;civilite;nom;prenom;entreprise;adresse;code postal;commune;email;telephone".
QString ecrireListeContacts(const QString& chemin, const QStringList& lignes);
QStringList enTetesImport();

// The next window is a message box: press its standard button (whatever
// language the buttons speak).
void appuyerStandard(RepondeurModal& repondeur, QMessageBox::StandardButton bouton);

// Answers the windows of a recipient-list import: the import dialog imports
// `fichier` with every column linked by name (an empty path cancels it), the
// consent question about private recipients is answered `reponseAccord`
// (Yes or No), and every other window (progress, "import réussi") is
// dismissed. Windows beyond `nombre` get the responder's default.
void repondreImport(RepondeurModal& repondeur, const QString& fichier, QMessageBox::StandardButton reponseAccord,
                    int nombre = 8);
} // namespace SupportComposition

int testerPanelDestinataire(int argc, char** argv);
int testerSelecteurs(int argc, char** argv);
int testerOptionsEnvoi(int argc, char** argv);
int testerOptionsPapier(int argc, char** argv);
int testerModuleMetaDonnees(int argc, char** argv);
int testerPanelSelecteurPiecesJointes(int argc, char** argv);
int testerCapturesComposition(int argc, char** argv);
int testerPageDestinataire(int argc, char** argv);
int testerPageComposition(int argc, char** argv);
int testerWizardComposer(int argc, char** argv);
