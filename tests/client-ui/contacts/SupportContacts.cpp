/*
 * Helpers shared by the contact-screen tests. They reset the global session to a known subscriber
 * with an empty address book, write and read files and per-test folders, change configuration
 * values, return the traces written since the previous call, and spread a name list over the
 * seventeen positional arguments of DialogImport's import and header methods. Every session helper
 * goes through Trel::getSession() and every setting through ConfigurationQuorvane, so they act on
 * process-wide state that lasts from one test to the next.
 */
#include "SupportContacts.h"

#include "DossierEcrans.h"
#include "MotDePasseTest.h"

#include "DialogImport.h"
#include "Trel.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
// Byte offset into the trace file already returned by nouvellesTraces; it is process-wide, so it
// carries over from one test to the next.
qint64 g_tracesLues = 0;
} // namespace

namespace SupportContacts
{
// Order matters: the session is reset before it is marked as a subscriber, and the contacts key
// and contacts.dat are removed before setUtilisateur. The login therefore finds neither. The final
// detruireContacts empties whatever the model still holds.
void connecterAbonne()
{
    Session* session = Trel::getSession();
    session->reinitialiser();
    session->setAbonne(true);
    ConfigurationQuorvane::setAbonne(ABONNE);
    ConfigurationQuorvane::deleteParametre(ClesConfiguration::CONTACTS, CONFIGURATION_ABONNE);
    // Some tests put a stand-in for the contacts store in the save folder.
    QFile::remove(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/contacts.dat"));
    session->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
    session->getContacts()->detruireContacts();
}

ModelListeContact* contacts()
{
    return Trel::getSession()->getContacts();
}

QString dossierSauvegarde()
{
    return Trel::getSession()->getEmplacementSauvegarde();
}

// The folder is created first because opening a QFile does not create missing parent folders. A
// failed open or a short write only logs a warning and the path is returned anyway, so a caller
// notices the failure only when it reads the file back.
QString ecrireFichier(const QString& chemin, const QByteArray& contenu)
{
    const QFileInfo info(chemin);
    QDir().mkpath(info.absolutePath());
    QFile fichier(info.absoluteFilePath());
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
        qWarning("ecrireFichier: %s", qPrintable(chemin));
    return info.absoluteFilePath();
}

// A missing or unreadable file gives an empty array, the same result as an empty file.
QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// Anything already in the folder is removed, so each call starts from an empty folder; a second
// call with the same name wipes the files of the first.
QString dossierTest(const QString& nom)
{
    const QString chemin = dossier().home() + QLatin1Char('/') + nom;
    QDir(chemin).removeRecursively();
    QDir().mkpath(chemin);
    return chemin;
}

// Stored in the system configuration as a decimal string, e.g. 5 becomes "5".
void limiterBlocage(int secondes)
{
    ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, QString::number(secondes),
                                        CONFIGURATION_SYSTEME);
}

// Reads the subscriber's INI file directly. Inside the group, allKeys returns key names relative
// to "Contacts", and sorting makes the result independent of the file's order.
QStringList clesContacts()
{
    QStringList cles;
    const QString fichier = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE)
                            + QStringLiteral("/ConfigurationAbonneQV.ini");
    QSettings reglages(fichier, QSettings::IniFormat);
    reglages.beginGroup(ClesConfiguration::CONTACTS);
    for (const QString& cle : reglages.allKeys())
        cles << cle;
    cles.sort();
    return cles;
}

// If the file is now shorter than the saved offset (rewritten or truncated), reading restarts at
// zero. Example: offset 500 and a file of 120 bytes gives all 120 bytes, and the offset becomes
// 120.
QString nouvellesTraces()
{
    const QByteArray tout = dossier().lireTraces();
    if (g_tracesLues > tout.size())
        g_tracesLues = 0;
    const QString nouvelles = QString::fromLocal8Bit(tout.mid(g_tracesLues));
    g_tracesLues = tout.size();
    return nouvelles;
}

// For each field in the fixed order, the value of the last pair whose name matches; fields not
// named stay empty and unknown names are ignored. Example: {{"Nom", "B"}} gives seventeen entries,
// with "B" at index 3 and every other entry empty.
QStringList nomsMapping(const QList<QPair<QString, QString>>& noms)
{
    static const QStringList ordre = {
        QStringLiteral("Numero"),        QStringLiteral("Categorie"),  QStringLiteral("Civilite"),
        QStringLiteral("Nom"),           QStringLiteral("Prenom"),     QStringLiteral("Entreprise"),
        QStringLiteral("Fonction"),      QStringLiteral("AdresseL1"),  QStringLiteral("AdresseL2"),
        QStringLiteral("ComplementNom"), QStringLiteral("ComplementAdresse"), QStringLiteral("CodePostal"),
        QStringLiteral("Commune"),       QStringLiteral("Email"),      QStringLiteral("TelPrincipal"),
        QStringLiteral("TelSecondaire"), QStringLiteral("Fax")};
    QStringList resultat;
    for (const QString& champ : ordre) {
        QString valeur;
        for (const auto& nom : noms) {
            if (nom.first == champ)
                valeur = nom.second;
        }
        resultat << valeur;
    }
    return resultat;
}

// n needs at least seventeen entries, as nomsMapping returns; its positions map one to one onto
// the dialog's parameters.
void importerFichierDynamique(DialogImport& d, const QString& fichier, const QStringList& n, const QString& separateur)
{
    d.importerFichierDynamique(fichier, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11],
                               n[12], n[13], n[14], n[15], n[16], separateur);
}

// Same seventeen-entry precondition and order as importerFichierDynamique.
void chargerEntetes(DialogImport& d, const QStringList& n, const QString& separateur)
{
    d.chargerEntetes(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14],
                     n[15], n[16], separateur);
}

} // namespace SupportContacts
