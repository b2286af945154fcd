/*
 * Test helpers for the compose widgets. They reset the global session to a logged-in subscriber
 * with empty saved lists, write files for tests (plain, of a given size, or a contact list in the
 * import's format), and queue scripted answers to modal windows through a RepondeurModal. Session
 * and settings state is global, reached through Trel and ConfigurationQuorvane, so connecterAbonne
 * must run before any step that reads the saved compositions or contacts. Each repondreImport or
 * appuyerStandard call queues handlers that each deal with one window and choose their action by
 * the window's type.
 */
#include "SupportComposition.h"

#include "DialogImport.h"
#include "DossierEcrans.h"
#include "MotDePasseTest.h"
#include "RepondeurModal.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

namespace
{
// One value serves both as the settings profile name and as the login, so the settings written
// here belong to the account the session logs in with.
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
} // namespace

namespace SupportComposition
{
void connecterAbonne(bool lettreT)
{
    Session* session = Trel::getSession();
    // Resetting first means no flag or login from an earlier test carries into this one before the
    // new values are set.
    session->reinitialiser();
    session->setAbonne(true);
    ConfigurationQuorvane::setAbonne(ABONNE);
    // The right is stored as the text "true" or "false" in the subscriber settings, not as a
    // boolean.
    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_LETTRE_T,
                                        lettreT ? QStringLiteral("true") : QStringLiteral("false"),
                                        CONFIGURATION_ABONNE);
    // Each test starts from empty lists: an earlier one's compositions and
    // contacts were saved as its actions ended, into the save folder it left set.
    const QString reglage = ConfigurationQuorvane::getParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE,
                                                                CONFIGURATION_ABONNE);
    // With no save-folder preference set, the lists live in the subscriber settings folder, so
    // that is where they are removed.
    const QString sauvegarde = reglage.isEmpty() ? ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) : reglage;
    for (const QString& magasin : {QStringLiteral("/preparations.dat"), QStringLiteral("/contacts.dat")})
        QFile::remove(sauvegarde + magasin);
    // Login comes last, after the settings are written and both stores are gone.
    session->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
}

QString ecrireFichier(const QString& chemin, const QByteArray& contenu)
{
    const QFileInfo info(chemin);
    // Missing parent folders are created, and an existing folder is not an error.
    QDir().mkpath(info.absolutePath());
    QFile fichier(info.absoluteFilePath());
    // WriteOnly truncates an existing file. A failed open or short write only warns: the path is
    // still returned, so the failure shows up later in the test that uses it.
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
        qWarning("ecrireFichier: %s", qPrintable(chemin));
    return info.absoluteFilePath();
}

// The standard location may not exist yet on a fresh account, so it is created before any dialog
// is pointed at it.
QString dossierDocuments()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    return QFileInfo(documents).absoluteFilePath();
}

QString ecrireFichierTaille(const QString& chemin, qint64 taille)
{
    // The empty file is then extended by resize without writing any bytes. For example, a taille
    // of 5 GiB gives a file reported at that size.
    const QString absolu = ecrireFichier(chemin, QByteArray());
    QFile fichier(absolu);
    // As in ecrireFichier, a failed resize only warns and the path is still returned.
    if (!fichier.resize(taille))
        qWarning("ecrireFichierTaille: %s", qPrintable(chemin));
    return absolu;
}

QStringList enTetesImport()
{
    // The order matters: repondreImport passes these seventeen names by index to chargerEntetes,
    // so index i must stay the i-th column.
    return {QStringLiteral("Numero"),         QStringLiteral("Categorie"),     QStringLiteral("Civilite"),
            QStringLiteral("Nom"),            QStringLiteral("Prenom"),        QStringLiteral("Entreprise"),
            QStringLiteral("Fonction"),       QStringLiteral("Adresse"),       QStringLiteral("Adresse2"),
            QStringLiteral("ComplementNom"),  QStringLiteral("ComplementAdresse"), QStringLiteral("CodePostal"),
            QStringLiteral("Commune"),        QStringLiteral("Email"),         QStringLiteral("Telephone"),
            QStringLiteral("Telephone2"),     QStringLiteral("Fax")};
}

QString ecrireListeContacts(const QString& chemin, const QStringList& lignes)
{
    QByteArray contenu = enTetesImport().join(u';').toUtf8() + "\n";
    // Rows are numbered from 1 in the first column, one more per entry.
    int numero = 1;
    for (const QString& ligne : lignes) {
        // QStringList::value gives an empty string past the end, so a short row leaves blank
        // columns instead of failing. Fields f0..f9 land as
        // "1;f0;f1;f2;f3;f4;;f5;;;;f6;f7;f8;f9;;", which leaves Fonction, Adresse2, the two
        // complements, Telephone2 and Fax empty.
        const QStringList c = ligne.split(u';');
        // Numero;Categorie;Civilite;Nom;Prenom;Entreprise;Fonction;Adresse;Adresse2;ComplementNom;
        // ComplementAdresse;CodePostal;Commune;Email;Telephone;Telephone2;Fax
        const QStringList champs = {QString::number(numero++), c.value(0), c.value(1), c.value(2), c.value(3),
                                    c.value(4), QString(), c.value(5), QString(), QString(), QString(),
                                    c.value(6), c.value(7), c.value(8), c.value(9), QString(), QString()};
        contenu += champs.join(u';').toUtf8() + "\n";
    }
    return ecrireFichier(chemin, contenu);
}

void appuyerStandard(RepondeurModal& repondeur, QMessageBox::StandardButton bouton)
{
    // Clicking by role rather than by caption works whatever language the buttons are in. Any
    // other dialog is rejected so the test does not hang on it. A non-dialog window is left alone.
    repondeur.agir([bouton](QWidget* fenetre) {
        auto* boite = qobject_cast<QMessageBox*>(fenetre);
        if (boite && boite->button(bouton))
            boite->button(bouton)->click();
        else if (auto* dialogue = qobject_cast<QDialog*>(fenetre))
            dialogue->reject();
    });
}

void repondreImport(RepondeurModal& repondeur, const QString& fichier, QMessageBox::StandardButton reponseAccord,
                    int nombre)
{
    // Queues nombre identical handlers, one per expected window, and each handler decides its
    // action from the window it gets.
    for (int i = 0; i < nombre; ++i) {
        repondeur.agir([fichier, reponseAccord](QWidget* fenetre) {
            if (auto* import = qobject_cast<DialogImport*>(fenetre)) {
                // An empty path cancels the import dialog instead of importing.
                if (fichier.isEmpty()) {
                    import->reject();
                    return;
                }
                // Each column is linked to the header of the same name, so it matches the file
                // written by ecrireListeContacts, with ";" as the separator.
                const QStringList noms = enTetesImport();
                import->setFichier(fichier);
                import->chargerEntetes(noms.at(0), noms.at(1), noms.at(2), noms.at(3), noms.at(4), noms.at(5),
                                       noms.at(6), noms.at(7), noms.at(8), noms.at(9), noms.at(10), noms.at(11),
                                       noms.at(12), noms.at(13), noms.at(14), noms.at(15), noms.at(16),
                                       QStringLiteral(";"));
                import->on_MatchTransfertAllItems();
                import->on_OkImport();
                return;
            }
            auto* boite = qobject_cast<QMessageBox*>(fenetre);
            // The consent question is recognised by its title and the start of its text, and is
            // answered only if the requested button exists. Otherwise the box is rejected below
            // like any other dialog.
            if (boite && boite->windowTitle() == QLatin1String("Quorvane")
                && boite->text().startsWith(QLatin1String("Au moins un de vos destinataires"))
                && boite->button(reponseAccord)) {
                boite->button(reponseAccord)->click();
                return;
            }
            if (auto* dialogue = qobject_cast<QDialog*>(fenetre))
                dialogue->reject();
        });
    }
}
} // namespace SupportComposition
