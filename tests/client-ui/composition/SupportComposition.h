#pragma once

#include <QByteArray>
#include <QString>

class DossierEcrans;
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
void capturer(QWidget* widget, const QString& nom);
} // namespace SupportComposition

int testerPanelDestinataire(int argc, char** argv);
int testerSelecteurs(int argc, char** argv);
int testerOptionsEnvoi(int argc, char** argv);
int testerOptionsPapier(int argc, char** argv);
int testerModuleMetaDonnees(int argc, char** argv);
int testerPanelSelecteurPiecesJointes(int argc, char** argv);
int testerCapturesComposition(int argc, char** argv);
