/*
 * Keeps the list of contact files that feed the session's address book at each login, with one
 * DialogImport per sub-group of the subscriber's Contacts settings. chargerFichiers rebuilds the
 * list from the settings, creating, initialising and loading an import dialog for each sub-group
 * that names a file. ajouter takes the lowest free sub-group number, lets the user configure the
 * new entry and keeps it only if accepted. supprimer erases an entry's settings sub-group and
 * deletes its dialog. m_entrees and the list widget are kept row for row in step, so one row index
 * addresses both.
 */
#include "DialogFichiersContacts.h"

#include "DialogImport.h"
#include "Trel.h"
#include "executerProtege.h"
#include "questionSuppression.h"

#include "contacts/TelechargementContacts.h"
#include "exchange/ModelListeContact.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/Trace.h"

#include <QMessageBox>

#include <algorithm>
#include <memory>

namespace
{
using namespace ClesConfiguration;

// Gives null when there is no session; the import dialogs then receive that null model as is.
ModelListeContact* contactsSession()
{
    const Session* session = Trel::getSession();
    return session ? session->getContacts() : nullptr;
}

QString lire(const QString& cle, const QString& sousGroupe)
{
    // Every read is scoped to the given sub-group in the subscriber's configuration.
    return ConfigurationQuorvane::getParametreSousGroupe(cle, sousGroupe, CONFIGURATION_ABONNE);
}

// An entry's key, traced behind its label.
QString lireTrace(const QString& cle, const QString& sousGroupe, const QString& libelle)
{
    const QString valeur = lire(cle, sousGroupe);
    Trace::tracer(libelle + valeur);
    return valeur;
}
} // namespace

DialogFichiersContacts::DialogFichiersContacts(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.pushButtonAjouter, &QPushButton::clicked, this, &DialogFichiersContacts::ajouter);
    connect(ui.pushButtonSupprimer, &QPushButton::clicked, this, &DialogFichiersContacts::supprimer);
    // Closing only hides the dialog; the entries and their import dialogs stay alive as its
    // children.
    connect(ui.pushButtonFermer, &QPushButton::clicked, this, &QWidget::hide);
    setWindowTitle(QStringLiteral("Gestionnaire de chargement de fichiers de contacts au démarrage"));
    setModal(true);
    // Only adding and removing an entry are wired; the edit button is never shown.
    ui.pushButtonModifier->hide();
}

DialogFichiersContacts::~DialogFichiersContacts()
{
    // Deleting a child QObject detaches it from its parent, so the later QDialog teardown does not
    // delete these dialogs a second time.
    viderEntrees();
}

void DialogFichiersContacts::viderEntrees()
{
    // The entries own their import dialogs. The list widget is emptied along with them so the two
    // stay row for row in step.
    qDeleteAll(m_entrees);
    m_entrees.clear();
    ui.listWidgetFichiers->clear();
}

QStringList DialogFichiersContacts::sousGroupes()
{
    QStringList groupes = ConfigurationQuorvane::getGroupesParametres(CONTACTS, CONFIGURATION_ABONNE);
    // The store lists names as texts ("10" before "2"); entries are numbers.
    std::stable_sort(groupes.begin(), groupes.end(), [](const QString& a, const QString& b) {
        // For example {"10", "2", "x", "1"} sorts to {"1", "2", "10", "x"}. Two numbers compare as
        // numbers, a number goes before any other name, and two non-numbers compare equal, so
        // stable_sort keeps their stored order.
        bool nombreA = false;
        bool nombreB = false;
        const qulonglong na = a.toULongLong(&nombreA);
        const qulonglong nb = b.toULongLong(&nombreB);
        if (nombreA && nombreB)
            return na < nb;
        return nombreA && !nombreB;
    });
    return groupes;
}

void DialogFichiersContacts::listerEntree(DialogImport* dialogue, const QString& fichierConfigure)
{
    // Takes ownership of the dialog, which is later deleted by viderEntrees or supprimer.
    m_entrees.append(dialogue);
    const QString fichier = dialogue->getFichier();
    // A remote file that could not be fetched has no local copy to show.
    ui.listWidgetFichiers->addItem(fichier.isEmpty() ? fichierConfigure : fichier);
}

// Clearing first means a second call never leaves the previous entries listed beside the new ones.
void DialogFichiersContacts::chargerFichiers()
{
    // 1.
    viderEntrees();

    // 2.
    const QStringList groupes = sousGroupes();

    // 3.
    ModelListeContact* contacts = contactsSession();
    // Sub-groups arrive numbers first in numeric order, so entries load and list as 1, 2, ... 10
    // rather than in the store's text order.
    for (const QString& groupe : groupes) {
        const QString fichier = lire(CONTACTS_FICHIER_CONTACTS_DYNAMIQUE, groupe);
        if (fichier.isEmpty()) {
            // Older versions removed an entry but left keys behind.
            Trace::tracer(QStringLiteral("Fichier de contacts au démarrage ignoré : le sous-groupe ") + groupe
                          + QStringLiteral(" de \"Contacts\" ne nomme aucun fichier"));
            continue;
        }
        // The dialog is made outside the protected call and listed after it whatever happens
        // inside. An entry whose load fails therefore still appears in the list and can be
        // removed.
        auto* dialogue = new DialogImport(this, contacts, groupe);
        // One entry's failure is shown and leaves the others to load.
        executerProtege("DialogFichiersContacts::chargerFichiers", [&] {
            dialogue->initialiser();
            chargerFichier(dialogue, groupe);
        });
        // The configured file name is the fallback label when the dialog ends up holding no path.
        listerEntree(dialogue, fichier);
    }
}

// Reads one entry's saved mapping (the file, a column name for each contact field, and the
// separator) and traces each value. It then hands them to the import dialog in the order
// importerFichierDynamique takes them.
void DialogFichiersContacts::chargerFichier(DialogImport* dialogue, const QString& groupe)
{
    // 1.
    const QString fichier = lire(CONTACTS_FICHIER_CONTACTS_DYNAMIQUE, groupe);
    // Names the settings key being read without tracing its value.
    Trace::tracer(QStringLiteral("key: ") + CONTACTS + QLatin1Char(' ') + groupe
                  + QStringLiteral(" Fichier_contacts_dynamique"));
    // An address's query or user part may carry a credential: it stays out.
    Trace::tracer(QStringLiteral("fichier: ")
                  + (TelechargementContacts::estDistant(fichier) ? TelechargementContacts::adresseAffichable(fichier)
                                                                 : fichier));

    // 2.
    const QString numero = lireTrace(CONTACTS_NUMERO, groupe, QStringLiteral("enteteNumero: "));
    const QString categorie = lireTrace(CONTACTS_CATEGORIE, groupe, QStringLiteral("enteteCategorie: "));
    const QString civilite = lireTrace(CONTACTS_CIVILITE, groupe, QStringLiteral("enteteCivilite: "));
    const QString nom = lireTrace(CONTACTS_NOM, groupe, QStringLiteral("enteteNom: "));
    const QString prenom = lireTrace(CONTACTS_PRENOM, groupe, QStringLiteral("entetePrenom: "));
    const QString entreprise = lireTrace(CONTACTS_ENTREPRISE, groupe, QStringLiteral("enteteEntreprise: "));
    const QString fonction = lireTrace(CONTACTS_FONCTION, groupe, QStringLiteral("enteteFonction: "));
    const QString adresseL1 = lireTrace(CONTACTS_ADRESSE_L1, groupe, QStringLiteral("enteteAdresseL1: "));
    const QString adresseL2 = lireTrace(CONTACTS_ADRESSE_L2, groupe, QStringLiteral("enteteAdresseL2: "));
    const QString complementNom =
        lireTrace(CONTACTS_COMPLEMENT_NOM, groupe, QStringLiteral("enteteAdresseCompNom: "));
    const QString complementAdresse =
        lireTrace(CONTACTS_COMPLEMENT_ADRESSE, groupe, QStringLiteral("enteteAdresseCompAdresse: "));
    const QString codePostal = lireTrace(CONTACTS_CODE_POSTAL, groupe, QStringLiteral("enteteCodePostal: "));
    const QString commune = lireTrace(CONTACTS_COMMUNE, groupe, QStringLiteral("enteteCommune: "));
    const QString email = lireTrace(CONTACTS_EMAIL, groupe, QStringLiteral("enteteEmail: "));
    QString telPrincipal = lireTrace(CONTACTS_TEL_PRINCIPAL, groupe, QStringLiteral("enteteTelPrincipal: "));
    QString telSecondaire = lireTrace(CONTACTS_TEL_SECONDAIRE, groupe, QStringLiteral("enteteTelSecondaire: "));

    // 3. The names that an earlier version kept for the two phones.
    if (telPrincipal.isEmpty())
        telPrincipal = lireTrace(CONTACTS_TEL_MOBILE, groupe,
                                 QStringLiteral("enteteTelPrincipal(compatibilité 2.4.5.21): "));
    // Each phone falls back on its own older key, and only when the current key's value is empty.
    if (telSecondaire.isEmpty())
        telSecondaire = lireTrace(CONTACTS_TEL_FIXE, groupe,
                                  QStringLiteral("enteteTelSecondaire(compatibilité 2.4.5.21): "));

    // 4.
    const QString fax = lireTrace(CONTACTS_FAX, groupe, QStringLiteral("enteteFax: "));
    // The separator is read for every entry, whatever the file's type.
    const QString separateur = lireTrace(CONTACTS_SEPARATEUR, groupe, QStringLiteral("separateur: "));

    // 5.
    dialogue->importerFichierDynamique(fichier, numero, categorie, civilite, nom, prenom, entreprise, fonction,
                                       adresseL1, adresseL2, complementNom, complementAdresse, codePostal, commune,
                                       email, telPrincipal, telSecondaire, fax, separateur);
}

// Adds one entry. It warns first when the book holds contacts and no entry exists yet, then opens
// a fresh import dialog for a new sub-group.
void DialogFichiersContacts::ajouter()
{
    executerProtege("DialogFichiersContacts::ajouter", [&] {
        // 1.
        ModelListeContact* contacts = contactsSession();
        // Only the first entry triggers the warning, and only if there is a session with at least
        // one contact. Declining leaves everything as it was.
        if (m_entrees.isEmpty() && contacts && contacts->rowCount() >= 1) {
            const auto reponse = questionSuppression(
                this, QMessageBox::Question, QStringLiteral("Ajout de fichiers de contacts"),
                QStringLiteral("Attention, cette action va entraîner la perte du contenu de votre carnet de "
                               "contacts.\n\nUne fois que des fichiers sont ajoutés à cette liste, les modifications "
                               "devront se faire sur les fichiers sources, tout changement depuis Trel sera perdu à "
                               "la prochaine session.\n\nVoulez vous continuer ?"));
            if (reponse != QMessageBox::Yes)
                return;
        }

        // 2.
        const QStringList groupes = ConfigurationQuorvane::getGroupesParametres(CONTACTS, CONFIGURATION_ABONNE);
        // Takes the lowest unused number; for example sub-groups 1, 2 and 4 give 3. Names that are
        // not numbers never take a number.
        int numero = 1;
        while (groupes.contains(QString::number(numero), Qt::CaseSensitive))
            ++numero;

        // 3.
        auto dialogue = std::make_unique<DialogImport>(this, contacts, QString::number(numero));
        dialogue->initialiser();
        const int resultat = dialogue->exec();

        // 4.
        if (resultat == QDialog::Accepted)
            listerEntree(dialogue.release(), QString());
    });
}

void DialogFichiersContacts::supprimer()
{
    executerProtege("DialogFichiersContacts::supprimer", [&] {
        // 1.
        const int ligne = ui.listWidgetFichiers->currentRow();
        // Doing nothing covers both no current row and a row with no matching entry.
        if (ligne < 0 || ligne >= m_entrees.size())
            return;

        // 2.
        const QString fichier = ui.listWidgetFichiers->item(ligne)->text();
        // The confirmation names the file exactly as the list shows it.
        const auto reponse = questionSuppression(
            this, QMessageBox::Warning, QStringLiteral("Supprimer le chargement du fichier de contacts"),
            QStringLiteral("Cette action va enlever le fichier suivant de la liste de chargement automatique :\n\n")
                + fichier + QStringLiteral("\n\nVoulez vous continuer ?"));
        if (reponse != QMessageBox::Yes)
            return;

        // 3. The whole sub-group, older keys included: a leftover key would
        // bring the entry back, empty, at every login.
        DialogImport* dialogue = m_entrees.at(ligne);
        // Nothing is erased from the settings for an entry without a sub-group name.
        if (!dialogue->getSousGroupe().isEmpty())
            ConfigurationQuorvane::deleteParametre(CONTACTS + QLatin1Char('/') + dialogue->getSousGroupe(),
                                               CONFIGURATION_ABONNE);

        // 4. The contacts already imported stay in the address book.
        delete ui.listWidgetFichiers->takeItem(ligne);
        m_entrees.removeAt(ligne);
        delete dialogue;
    });
}
