#pragma once

#include "ControleEcran.h"

#include <QByteArray>
#include <QString>

class DialogLogin;
class DossierEcrans;
class QWidget;

// What the test classes of the login, authentication-means and preferences
// dialogs share: the data folder and the main window that tst_DialoguesConnexion sets
// up once for the whole program, and the entry point of each class.
namespace SupportConnexion
{
DossierEcrans& dossier();

DialogLogin* login();
// The login dialog filled from the session and shown, as after start-up.
DialogLogin* ouvrirLogin();
// Types into a field of a window, key by key (textEdited fires).
void saisir(QWidget* fenetre, const QString& champ, const QString& texte);
// Logs a subscriber in through the session alone, as a test set-up.
void connecterAbonne(const QString& login);
// Back to the logged-out state without saving: window hidden, session reset.
void deconnecterSansSauver();

// The save folder that the session gives a subscriber who set none.
QString dossierSauvegarde(const QString& login);
QString ecrireFichier(const QString& chemin, const QByteArray& contenu);
QByteArray lireFichier(const QString& chemin);

// Saves a picture of the widget when QUORVANE_CAPTURES names a folder.
using ControleEcran::capturer;
} // namespace SupportConnexion

int testerDialogLogin(int argc, char** argv);
int testerMoyensAuthentification(int argc, char** argv);
int testerDialogPreferences(int argc, char** argv);
