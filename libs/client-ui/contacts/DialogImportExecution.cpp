// The import run, the saved mapping and remote files of DialogImport.
#include "DialogImport.h"

#include "DialogProgression.h"
#include "Images.h"
#include "PopupEchange.h"
#include "Trel.h"
#include "enregistrerApresAction.h"
#include "executerProtege.h"
#include "relireCarnet.h"

#include "contacts/FichierContact.h"
#include "contacts/TelechargementContacts.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QIcon>
#include <QMessageBox>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using namespace ClesConfiguration;

// The saved names in the order of on_updateItems.
const QString* const CLES_ENTETES[DialogImport::NB_ENTETES] = {
    &CONTACTS_NUMERO,       &CONTACTS_CATEGORIE,          &CONTACTS_CIVILITE,   &CONTACTS_NOM,
    &CONTACTS_PRENOM,       &CONTACTS_ENTREPRISE,         &CONTACTS_FONCTION,   &CONTACTS_ADRESSE_L1,
    &CONTACTS_ADRESSE_L2,   &CONTACTS_COMPLEMENT_NOM,     &CONTACTS_COMPLEMENT_ADRESSE, &CONTACTS_CODE_POSTAL,
    &CONTACTS_COMMUNE,      &CONTACTS_EMAIL,              &CONTACTS_TEL_PRINCIPAL, &CONTACTS_TEL_SECONDAIRE,
    &CONTACTS_FAX,
};

// Pairs a settings key with the field whose line-edit text sauverParametres writes under it.
// CHAMPS_SAUVES holds NB_CHAMPS_IMPORT of these. CONTACTS_NUMERO is not among them, although
// lireEntetesSauves reads it back through CLES_ENTETES.
struct ChampSauve
{
    const QString* cle;
    ChampImport champ;
};

// What sauverParametres writes after the file, in this order.
const ChampSauve CHAMPS_SAUVES[NB_CHAMPS_IMPORT] = {
    {&CONTACTS_CIVILITE, ChampImport::Civilite},
    {&CONTACTS_NOM, ChampImport::Nom},
    {&CONTACTS_PRENOM, ChampImport::Prenom},
    {&CONTACTS_ENTREPRISE, ChampImport::Entreprise},
    {&CONTACTS_FONCTION, ChampImport::Fonction},
    {&CONTACTS_COMPLEMENT_NOM, ChampImport::ComplementNom},
    {&CONTACTS_ADRESSE_L1, ChampImport::AdresseL1},
    {&CONTACTS_ADRESSE_L2, ChampImport::AdresseL2},
    {&CONTACTS_COMPLEMENT_ADRESSE, ChampImport::ComplementAdresse},
    {&CONTACTS_COMMUNE, ChampImport::Commune},
    {&CONTACTS_CODE_POSTAL, ChampImport::CodePostal},
    {&CONTACTS_EMAIL, ChampImport::Email},
    {&CONTACTS_TEL_PRINCIPAL, ChampImport::TelPrincipal},
    {&CONTACTS_TEL_SECONDAIRE, ChampImport::TelSecondaire},
    {&CONTACTS_FAX, ChampImport::Fax},
    {&CONTACTS_CATEGORIE, ChampImport::Categorie},
};

// Both help texts become tooltips in initialiser. They pass through tr, so a translation can
// replace the whole HTML, markup included.
const char* const AIDE_SEPARATEUR =
    "<html><p style='margin: 5px; margin-bottom: 2px;'><span style='font-weight:600;'>Séparateur de "
    "colonnes</span></p><p style='margin: 2px; margin-left:15px;'>Caractère qui sépare chaque champ de texte du "
    "fichier.</p><p style='margin: 5px; margin-bottom: 2px;'><span style='font-weight:600;'>Détecter les en-têtes "
    "de colonnes</span></p><p style='margin: 2px; margin-left:15px;'>Affiche les en-têtes de colonnes, première "
    "ligne du fichier, dans \"En-têtes détectés\".</p></html>";

const char* const AIDE_CORRESPONDANCE =
    "<html><p style='margin: 5px; margin-bottom: 2px;'><span style='font-weight:600;'>Faire le lien entre les "
    "en-têtes du fichier et les noms de colonnes&nbsp;:</span></p><ul style='margin: 2px; margin-left: "
    "-20px;'><li>Automatiquement, cliquez sur \"Tout associer\"</li><li>Manuellement, cliquez sur l'en-tête "
    "détecté puis cliquez sur la flèche &lt;-- de la colonne correspondante</li></ul><p style='margin: 5px; "
    "margin-bottom: 2px;'><span style='font-weight:600;'>Ôter la correspondance&nbsp;:</span></p><p "
    "style='margin: 2px; margin-left:15px;'>Cliquez sur la flèche --&gt; de la colonne concernée</p></html>";

// The position of a field in m_liens. The list is indexed directly by the enum's underlying value,
// so m_liens must hold one entry for each ChampImport value.
int indice(ChampImport valeur)
{
    return static_cast<int>(valeur);
}
} // namespace

// ---------------------------------------------------------------------------
// Preparation and the saved mapping
// ---------------------------------------------------------------------------

QStringList DialogImport::lireEntetesSauves() const
{
    // Built in CLES_ENTETES order, so entry 0 is the number and entries 1 to 16 are the fields.
    // mettreAJourChamps reads them by that position.
    QStringList entetes;
    for (const QString* cle : CLES_ENTETES)
        entetes << ConfigurationQuorvane::getParametreSousGroupe(*cle, m_sousGroupe, CONFIGURATION_ABONNE);
    return entetes;
}

void DialogImport::initialiser()
{
    // 1.
    if (const QIcon* aide = getIconeAide()) {
        // The icon is set only when getIconeAide finds one; the tooltips below are set in either
        // case.
        ui.pushButtonAideSeparateur->setIcon(*aide);
        ui.pushButtonAideCorrespondance->setIcon(*aide);
    }
    ui.pushButtonAideSeparateur->setToolTip(tr(AIDE_SEPARATEUR));
    ui.pushButtonAideCorrespondance->setToolTip(tr(AIDE_CORRESPONDANCE));

    // 2.
    ui.lineEditSeparateur->clear();

    // 3.
    for (int& lien : m_liens)
        lien = -1;

    // 4.
    mettreAJourChamps(lireEntetesSauves());

    // 5. The separator was saved as UTF-8 bytes, which the store gives back as text.
    const QString separateur =
        ConfigurationQuorvane::getParametreSousGroupe(CONTACTS_SEPARATEUR, m_sousGroupe, CONFIGURATION_ABONNE);
    // With no saved separator, the radio buttons keep their current state and the separator line
    // edit stays empty.
    if (separateur.isEmpty())
        return;
    // Each of the four usual characters checks its own button. Any other text, say "|", checks
    // Autre and goes into the line edit, which step 2 cleared so that a previous sub-group's value
    // never lingers.
    if (separateur == QLatin1String(";")) {
        ui.radioButtonSeparateurPointVirgule->setChecked(true);
    } else if (separateur == QLatin1String(",")) {
        ui.radioButtonSeparateurVirgule->setChecked(true);
    } else if (separateur == QLatin1String(" ")) {
        ui.radioButtonSeparateurEspace->setChecked(true);
    } else if (separateur == QLatin1String("\t")) {
        ui.radioButtonSeparateurTab->setChecked(true);
    } else {
        ui.radioButtonSeparateurAutre->setChecked(true);
        ui.lineEditSeparateur->setText(separateur);
    }
}

// Writes the file path, then the sixteen line-edit texts, then the separator. Each text is
// whatever the field shows at that moment, whether a linked header name or a caption. getChamp
// must return a line edit for every ChampImport value.
void DialogImport::sauverParametres()
{
    ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_FICHIER_CONTACTS_DYNAMIQUE, getFichier(), m_sousGroupe,
                                                  CONFIGURATION_ABONNE);
    for (const ChampSauve& champ : CHAMPS_SAUVES)
        ConfigurationQuorvane::setParametreSousGroupe(*champ.cle, getChamp(champ.champ)->text(), m_sousGroupe,
                                                      CONFIGURATION_ABONNE);
    // m_separateur is the separator of the last header detection, so a radio button changed after
    // detecting is not what gets saved. It is written as UTF-8 bytes, which initialiser reads back
    // as text.
    ConfigurationQuorvane::setParametreSousGroupe(CONTACTS_SEPARATEUR, m_separateur.toUtf8(), m_sousGroupe,
                                                  CONFIGURATION_ABONNE);
}

// ---------------------------------------------------------------------------
// The import run
// ---------------------------------------------------------------------------

void DialogImport::on_OkImport()
{
    // The mapping is saved only when importer returns true. A refused or empty import leaves the
    // earlier saved mapping and the address book store untouched.
    executerProtege("DialogImport::on_OkImport", [&] {
        if (!importer())
            return;
        sauverParametres();
        // Into the address book (not a composition's or a claims batch's list
        // of its own): written as soon as it is there.
        const Session* session = Trel::getSession();
        // The models are compared by address: only the session's own contact model is stored at
        // once. With no session, the import stays in the model only.
        if (session && m_modele == session->getContacts())
            enregistrerApresAction(Session::MAGASIN_CONTACTS);
    });
}

void DialogImport::on_reject()
{
    executerProtege("DialogImport::on_reject", [&] {
        // The open file is released before the dialog closes, so a cancelled dialog keeps no file
        // handle until its next use.
        fermerFichierContact();
        reject();
    });
}

bool DialogImport::importer()
{
    // 1.
    if (!m_fichierContact) {
        // This message is shown whether or not the dialog is visible, unlike the two refusals
        // below.
        Trel::afficherMessage(2, QStringLiteral("Sélection d'un fichier"),
                              QStringLiteral("Le fichier à importer est absent.\nVeuillez sélectionner un fichier "
                                             "puis détecter les en-têtes de colonnes."),
                              QString());
        // A false result makes on_OkImport skip the save, so the dialog stays open.
        return false;
    }

    // No column linked to a field: every row would read as blank, and the
    // user would be told of an import of nothing. Told as what it is; the
    // dialog stays open for the links to be made.
    if (std::none_of(m_liens.cbegin(), m_liens.cend(), [](int lien) { return lien >= 0; })) {
        Trace::tracer(QStringLiteral("DialogImport::importer - aucune colonne liee, rien n'est importe : ")
                      + m_fichierContact->getNomFichier());
        // A hidden run, from importerFichierDynamique, leaves only the trace, and the open file is
        // kept.
        if (isVisible())
            Trel::afficherMessage(2, QStringLiteral("Import des contacts"),
                                  QStringLiteral("Aucun contact n'a été importé : aucune colonne du fichier %1 ne "
                                                 "correspond à un champ de contact.\nFaites correspondre au moins une "
                                                 "colonne à un champ, puis recommencez.")
                                      .arg(m_fichierContact->getNomFichier()),
                                  QString());
        return false;
    }

    // Into the book: the other program's saved changes first, so that the
    // import adds to the book as the user last saved it.
    if (const Session* session = Trel::getSession(); session && m_modele == session->getContacts())
        relireCarnet();

    // 2.
    DialogProgression progression(this);
    // The progress window shows the path of the file being read, which for a remote file is its
    // local copy.
    progression.afficherMessage(getFichier());

    // 3. and 4. The recipients belong to this list until the model takes them.
    std::vector<std::unique_ptr<Destinataire>> lus;
    // The header row is read first, so the loop starts at the first data row and never turns the
    // header into a contact.
    m_fichierContact->lireEntete();
    while (!m_fichierContact->estTermine()) {
        // Called once per row, before that row is read.
        progression.laisserVivre();
        std::unique_ptr<Destinataire> contact(creerDestinataire(m_fichierContact->lireLigne()));
        // A row whose recipient reports estVide is freed here at once. It counts neither toward
        // the total nor toward the empty case below.
        if (!contact->estVide())
            lus.push_back(std::move(contact));
    }

    // Columns linked but blank on every row: nothing imported is no success,
    // told as the missing links are, the dialog left open (its file with it)
    // for other links to be made.
    if (lus.empty()) {
        // The progress window is closed before the warning, so the two windows never overlap.
        progression.close();
        const QString nomFichier = m_fichierContact->getNomFichier();
        Trace::tracer(QStringLiteral("DialogImport::importer - colonnes liees vides, rien n'est importe : ") + nomFichier);
        // When visible, the file stays open so that other links can reuse it. When hidden, no one
        // can relink, so the file is closed.
        if (isVisible())
            QMessageBox::warning(this, QStringLiteral("Import des contacts"),
                                 QStringLiteral("Aucun contact n'a été importé : les colonnes choisies sont vides à "
                                                "chaque ligne du fichier ")
                                     + nomFichier + QLatin1Char('.'),
                                 QMessageBox::Ok);
        else
            fermerFichierContact();
        return false;
    }

    // 5.
    Trace::tracer(QStringLiteral("Insertion des contacts dans le modèle"));
    // Ownership leaves the unique_ptrs only here, after the empty check. Every earlier return
    // therefore frees each recipient read so far. From importerContacts on, the raw pointers are
    // the model's concern.
    QList<Destinataire*> contacts;
    contacts.reserve(qsizetype(lus.size()));
    for (auto& contact : lus)
        contacts.append(contact.release());
    progression.importerContacts(contacts, m_modele);

    // 6.
    const QString nombre = QString::number(contacts.size());
    // The file name is read now because fermerFichierContact at step 9 would leave nothing to ask.
    const QString nomFichier = m_fichierContact->getNomFichier();
    Trace::tracer(nombre + QStringLiteral(" contacts chargés depuis le fichier ") + nomFichier);

    // 7.
    progression.close();
    // Visibility is taken before accept(), which hides the dialog. The success box therefore
    // appears only for a dialog the user actually saw.
    const bool visible = isVisible();
    accept();

    // 8.
    if (visible) {
        QMessageBox::information(this, QStringLiteral("import réussi"),
                                 nombre + QStringLiteral(" contacts importés depuis le fichier ") + nomFichier,
                                 QMessageBox::Ok);
    }

    // 9.
    fermerFichierContact();
    // True only when at least one contact went to the model.
    return true;
}

// The caller owns the returned recipient; importer wraps it in a unique_ptr at once.
Destinataire* DialogImport::creerDestinataire(const QStringList& ligne) const
{
    // 1.
    auto contact = std::make_unique<Destinataire>();

    // 2. A link outside the row gives nothing.
    const auto valeur = [&](ChampImport champ, QString* texte) {
        const int lien = m_liens.at(indice(champ));
        // -1 means unlinked. A link past a short row leaves that field unset rather than failing:
        // for example, link 7 on a row of 5 columns sets nothing.
        if (lien < 0 || lien >= ligne.size())
            return false;
        *texte = ligne.at(lien);
        return true;
    };
    QString texte;
    if (valeur(ChampImport::Prenom, &texte))
        contact->setPrenom(texte);
    // This sets the category from the text only when its column is linked and present; step 3
    // deals with the unlinked case.
    if (valeur(ChampImport::Categorie, &texte))
        contact->setType(Profil::typeFromString(texte));
    // The civility is trimmed and upper-cased first, so " mme" and "MME" reach civiliteFromString
    // as the same text.
    if (valeur(ChampImport::Civilite, &texte))
        contact->setCivilite(Profil::civiliteFromString(texte.trimmed().toUpper()));
    if (valeur(ChampImport::Nom, &texte))
        contact->setNom(texte);
    if (valeur(ChampImport::Entreprise, &texte))
        contact->setEntreprise(texte);
    if (valeur(ChampImport::Fonction, &texte))
        contact->setFonction(texte);
    if (valeur(ChampImport::ComplementNom, &texte))
        contact->setAdresseComplementNom(texte);
    if (valeur(ChampImport::AdresseL1, &texte))
        contact->setAdresseL1(texte);
    if (valeur(ChampImport::AdresseL2, &texte))
        contact->setAdresseL2(texte);
    if (valeur(ChampImport::ComplementAdresse, &texte))
        contact->setAdresseComplementAdresse(texte);
    if (valeur(ChampImport::Commune, &texte))
        contact->setCommune(texte);
    if (valeur(ChampImport::CodePostal, &texte))
        contact->setCp(texte);
    if (valeur(ChampImport::Email, &texte))
        contact->setEmail(texte);
    if (valeur(ChampImport::TelPrincipal, &texte))
        contact->setTelPrincipal(texte);
    if (valeur(ChampImport::TelSecondaire, &texte))
        contact->setTelSecondaire(texte);
    if (valeur(ChampImport::Fax, &texte))
        contact->setFax(texte);

    // 3.
    if (m_liens.at(indice(ChampImport::Categorie)) == -1) {
        // With no category column, the type is inferred. A row with neither company nor function,
        // e.g. only Nom and Email, becomes PARTICULIER; any company or function makes it
        // PROFESSIONNEL. A linked column that a short row lacks gets no type from this method.
        const bool particulier = contact->getEntreprise().isEmpty() && contact->getFonction().isEmpty();
        contact->setType(particulier ? Profil::PARTICULIER : Profil::PROFESSIONNEL);
    }

    // 4.
    contact->normaliser();
    return contact.release();
}

// ---------------------------------------------------------------------------
// Files named by a path or an address, imported without the dialog
// ---------------------------------------------------------------------------

void DialogImport::importerFichierDynamique(
    const QString& fichier, const QString& enteteNumero, const QString& enteteCategorie,
    const QString& enteteCivilite, const QString& enteteNom, const QString& entetePrenom,
    const QString& enteteEntreprise, const QString& enteteFonction, const QString& enteteAdresseL1,
    const QString& enteteAdresseL2, const QString& enteteAdresseCompNom, const QString& enteteAdresseCompAdresse,
    const QString& enteteCodePostal, const QString& enteteCommune, const QString& enteteEmail,
    const QString& enteteTelPrincipal, const QString& enteteTelSecondaire, const QString& enteteFax,
    const QString& separateur)
{
    // The seventeen names must stay in on_updateItems order (number first, then the fields), the
    // order importerListe passes on to chargerEntetesListe.
    importerListe(fichier,
                  {enteteNumero, enteteCategorie, enteteCivilite, enteteNom, entetePrenom, enteteEntreprise,
                   enteteFonction, enteteAdresseL1, enteteAdresseL2, enteteAdresseCompNom, enteteAdresseCompAdresse,
                   enteteCodePostal, enteteCommune, enteteEmail, enteteTelPrincipal, enteteTelSecondaire, enteteFax},
                  separateur);
}

void DialogImport::importerListe(const QString& fichier, const QStringList& entetes, const QString& separateur)
{
    // 1. and 2. A remote file is read from its copy (telechargerFichierEnLigne
    // has set it); a failed download leaves nothing to read.
    try {
        // LOCAL opens the given path. COPIE has already opened the downloaded copy. ARRETE reads
        // nothing and shows nothing.
        switch (telechargerFichierEnLigne(fichier)) {
        case Telechargement::LOCAL:
            setFichier(fichier);
            break;
        case Telechargement::COPIE:
            break;
        case Telechargement::ARRETE:
            // Any file left open by an earlier call is closed, so a stopped download imports
            // nothing stale.
            fermerFichierContact();
            return;
        }
    } catch (ExceptionsQuorvane* e) {
        // The file is closed before the error window, so a failed download never imports a file
        // from a previous run.
        fermerFichierContact();
        Trel::afficherException(e);
        // The error is thrown as a heap pointer, and this handler owns it once it is caught.
        delete e;
        return;
    }
    // Opens the file with the saved separator and lists its header. An unopened file or an empty
    // header list then stops the import before any links are made.
    chargerEntetesListe(entetes, separateur);

    // 3.
    if (!m_fichierContact || ui.listWidgetHeaders->count() == 0)
        return;

    // 4. and 5.
    associerTout();
    // The links come from name similarity with the saved names. The result is ignored, since
    // importer has already traced, shown or closed as the visibility required.
    importer();
}

DialogImport::Telechargement DialogImport::telechargerFichierEnLigne(const QString& fichier)
{
    // 1. Only an http or https address is remote: a bare "contacts.csv"
    // is a local path, never a host name.
    if (!TelechargementContacts::estDistant(fichier))
        return Telechargement::LOCAL;

    // 2. Neither the trace nor a window shows credentials or a query.
    const QString affichable = TelechargementContacts::adresseAffichable(fichier);
    Trace::tracer(QStringLiteral("téléchargement du fichier ") + affichable + QStringLiteral(" en local"));

    // 3. to 5. The window never waits on the network: the transfer runs on a
    // worker behind "Opération en cours" with "Arrêter".
    const Session* session = Trel::getSession();
    // The copy's path is built from the session's save location, the sub-group and the address. A
    // getSession() of null is not checked here.
    const QString copie =
        TelechargementContacts::cheminCopie(session->getEmplacementSauvegarde(), m_sousGroupe, fichier);
    // A false result means the transfer was stopped. A download error instead reaches
    // importerListe's catch as an ExceptionsQuorvane pointer.
    if (!PopupEchange::executer(this, [&] { TelechargementContacts::telecharger(fichier, copie); },
                                "DialogImport::telechargerFichierEnLigne"))
        return Telechargement::ARRETE;
    // From here on, getFichier() returns the local copy, and sauverParametres writes that path
    // rather than the address.
    setFichier(copie);
    return Telechargement::COPIE;
}
