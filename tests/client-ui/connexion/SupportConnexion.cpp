/*
 * Helpers shared by the connexion dialog tests. They reach the login dialog through the main
 * window's single instance, fill and show it, and type into its fields. They also set the session
 * to logged in or logged out without going through the dialog, and read or write files beneath a
 * subscriber's save folder.
 */
#include "SupportConnexion.h"

#include "DossierEcrans.h"
#include "MotDePasseTest.h"
#include "RepondeurModal.h"

#include "DialogLogin.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace SupportConnexion
{
DialogLogin* login()
{
    return Trel::instance()->getDialogLogin();
}

DialogLogin* ouvrirLogin()
{
    DialogLogin* dialogue = login();
    dialogue->remplir();
    dialogue->show();
    QApplication::setActiveWindow(dialogue);
    return dialogue;
}

void saisir(QWidget* fenetre, const QString& champ, const QString& texte)
{
    // A field that cannot be found only warns, and the test goes on.
    if (!RepondeurModal::saisirDans(fenetre, champ, texte))
        qWarning("saisir: champ %s introuvable", qPrintable(champ));
}

void connecterAbonne(const QString& identifiant)
{
    Session* session = Trel::getSession();
    session->reinitialiser();
    session->setAbonne(true);
    session->setUtilisateur(identifiant, MotDePasseTest::SECRET.constData(), false);
}

void deconnecterSansSauver()
{
    Trel* fenetre = Trel::instance();
    fenetre->hide();
    login()->hide();
    // The guest pickup dialog is hidden by its object name, so it does not stay up into the next
    // test.
    for (QWidget* fenetreOuverte : QApplication::topLevelWidgets())
        if (fenetreOuverte->objectName() == QLatin1String("DialogReleveInviteClass"))
            fenetreOuverte->hide();
    Trel::getSession()->reinitialiser();
}

QString dossierSauvegarde(const QString& identifiant)
{
    // Sets the subscriber that later CONFIGURATION_ABONNE settings and paths resolve to.
    ConfigurationQuorvane::setAbonne(identifiant);
    return ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
}

QString ecrireFichier(const QString& chemin, const QByteArray& contenu)
{
    const QFileInfo info(chemin);
    // Makes missing parent folders first; a failed write only warns, and the path is still
    // returned.
    QDir().mkpath(info.absolutePath());
    QFile fichier(info.absoluteFilePath());
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
        qWarning("ecrireFichier: %s", qPrintable(chemin));
    return info.absoluteFilePath();
}

QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    // An unopenable file gives an empty array, the same as an empty file.
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

} // namespace SupportConnexion
