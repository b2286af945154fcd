/*
 * Maps a contact file's column headers onto the contact fields for an import. A file chosen in the
 * selector is opened by a CSV or XLS reader, and its header row fills the header list. Each
 * field's line edit is then linked to one header, either through its arrow buttons or all at once
 * by similarity. m_liens holds each field's linked header row, or -1 when unlinked. A linked
 * header is hidden from the list, and its field takes the linked style and the header's name; an
 * unlinked field shows its saved column name or its caption. chargerEntetesListe has to fill the
 * list before any link can be made.
 */
#include "DialogImport.h"

#include "Trel.h"
#include "executerProtege.h"

#include "contacts/FichierContact.h"
#include "contacts/FichierContactCSV.h"
#include "contacts/FichierContactXLS.h"
#include "exchange/Session.h"
#include "outils/OutilsTexte.h"

#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolTip>

namespace
{
// A header is linked automatically from this similarity on (included).
constexpr double SIMILARITE_MINIMALE = 70.0;

// Pairs a field with its default caption. m_legendes is filled by field value, so the order of
// LEGENDES does not matter.
struct Legende
{
    ChampImport champ;
    const char* texte;
};

// The captions a field shows while no saved name stands in for them.
constexpr Legende LEGENDES[NB_CHAMPS_IMPORT] = {
    {ChampImport::Categorie, "particulier / professionnel"},
    {ChampImport::Civilite, "civilite"},
    {ChampImport::Prenom, "prenom"},
    {ChampImport::Nom, "nom"},
    {ChampImport::Entreprise, "entreprise / organisation"},
    {ChampImport::Fonction, "fonction / service"},
    {ChampImport::ComplementNom, "complement nom"},
    {ChampImport::AdresseL1, "adresse"},
    {ChampImport::AdresseL2, "adresse L2"},
    {ChampImport::ComplementAdresse, "complement adresse"},
    {ChampImport::Commune, "commune"},
    {ChampImport::CodePostal, "cp"},
    {ChampImport::TelPrincipal, "tel. principal"},
    {ChampImport::TelSecondaire, "tel. secondaire"},
    {ChampImport::Fax, "fax"},
    {ChampImport::Email, "email"},
};

// The fields in the order of on_updateItems' names (after the number).
constexpr ChampImport ORDRE_ENTETES[DialogImport::NB_ENTETES - 1] = {
    ChampImport::Categorie,     ChampImport::Civilite,          ChampImport::Nom,          ChampImport::Prenom,
    ChampImport::Entreprise,    ChampImport::Fonction,          ChampImport::AdresseL1,    ChampImport::AdresseL2,
    ChampImport::ComplementNom, ChampImport::ComplementAdresse, ChampImport::CodePostal,   ChampImport::Commune,
    ChampImport::Email,         ChampImport::TelPrincipal,      ChampImport::TelSecondaire, ChampImport::Fax,
};

// "Tout associer": a header that suits several fields goes to the first of them here.
constexpr ChampImport ORDRE_AUTOMATIQUE[NB_CHAMPS_IMPORT] = {
    ChampImport::Categorie,  ChampImport::Civilite,      ChampImport::Prenom,        ChampImport::Nom,
    ChampImport::Entreprise, ChampImport::Fonction,      ChampImport::ComplementNom, ChampImport::AdresseL1,
    ChampImport::AdresseL2,  ChampImport::ComplementAdresse, ChampImport::Commune,   ChampImport::CodePostal,
    ChampImport::Email,      ChampImport::TelPrincipal,  ChampImport::TelSecondaire, ChampImport::Fax,
};

// The field's position in m_liens and m_legendes. The constructor casts 0 to NB_CHAMPS_IMPORT - 1
// back to fields, so the enumerators are taken to run 0, 1, ... with no gaps.
int indice(ChampImport valeur)
{
    return static_cast<int>(valeur);
}

// The third choice lets any extension through. Such a file is read as CSV, since only a xls suffix
// picks the Excel reader.
const QString FILTRE_FICHIERS = QStringLiteral("Fichier CSV (*.csv);;Fichier Excel (*.xls);;Autres CSV (*.*)");

// A field shows its whole caption or column name: it is at least as wide as
// its text (its frame and margins included), and the layout, scrolled on a
// small screen, makes the room.
void suivreLargeurTexte(QLineEdit* champ)
{
    // For example a frame width of 1 and a text 100 pixels wide give a minimum of 100 + 2 + 8 =
    // 110 pixels.
    const int cadre = 2 * champ->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, champ);
    champ->setMinimumWidth(champ->fontMetrics().horizontalAdvance(champ->text()) + cadre + 8);
}
} // namespace

// The model is not owned here, and sousGroupe, which may be empty, names the settings entry this
// dialog belongs to.
DialogImport::DialogImport(QWidget* parent, ModelListeContact* modele, const QString& sousGroupe)
    : QDialog(parent)
    , m_modele(modele)
    , m_sousGroupe(sousGroupe)
{
    // 1.
    ui.setupUi(this);
    ui.widgetSelecteur->setFiltre(FILTRE_FICHIERS);

    // 2. The captions also stand before the first preparation.
    for (int i = 0; i < NB_CHAMPS_IMPORT; ++i)
        m_liens.append(-1);
    // m_legendes keeps the captions separate from the fields' texts; retourner puts them back from
    // here.
    for (const Legende& legende : LEGENDES)
        m_legendes[size_t(indice(legende.champ))] = QString::fromUtf8(legende.texte);

    // 3.
    connect(ui.pushButtonAideSeparateur, &QPushButton::clicked, this, &DialogImport::on_aideSeparateur);
    connect(ui.pushButtonAideCorrespondance, &QPushButton::clicked, this, &DialogImport::on_aideCorrespondance);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &DialogImport::on_OkImport);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &DialogImport::on_reject);
    connect(ui.lineEditSeparateur, &QLineEdit::textChanged, this, &DialogImport::on_autreSeparateurChanged);
    connect(ui.pushButtonRafraichirEntetes, &QPushButton::clicked, this, &DialogImport::on_rafraichirEntetes);
    connect(ui.pushButtonMatchTransfert, &QPushButton::clicked, this, &DialogImport::on_MatchTransfertAllItems);

    const struct
    {
        QPushButton* transfert;
        void (DialogImport::*slotTransfert)();
        QPushButton* retour;
        void (DialogImport::*slotRetour)();
    } fleches[] = {
        {ui.pushButtonTransfertCategorie, &DialogImport::on_transfertCategorie, ui.pushButtonRetourCategorie,
         &DialogImport::on_retourCategorie},
        {ui.pushButtonTransfertCivilite, &DialogImport::on_transfertCivilite, ui.pushButtonRetourCivilite,
         &DialogImport::on_retourCivilite},
        {ui.pushButtonTransfertPrenom, &DialogImport::on_transfertPrenom, ui.pushButtonRetourPrenom,
         &DialogImport::on_retourPrenom},
        {ui.pushButtonTransfertNom, &DialogImport::on_transfertNom, ui.pushButtonRetourNom,
         &DialogImport::on_retourNom},
        {ui.pushButtonTransfertEntreprise, &DialogImport::on_transfertEntreprise, ui.pushButtonRetourEntreprise,
         &DialogImport::on_retourEntreprise},
        {ui.pushButtonTransfertFonction, &DialogImport::on_transfertFonction, ui.pushButtonRetourFonction,
         &DialogImport::on_retourFonction},
        {ui.pushButtonTransfertComplementNom, &DialogImport::on_transfertComplementNom,
         ui.pushButtonRetourComplementNom, &DialogImport::on_retourComplementNom},
        {ui.pushButtonTransfertAdresseL1, &DialogImport::on_transfertAdresseL1, ui.pushButtonRetourAdresseL1,
         &DialogImport::on_retourAdresseL1},
        {ui.pushButtonTransfertAdresseL2, &DialogImport::on_transfertAdresseL2, ui.pushButtonRetourAdresseL2,
         &DialogImport::on_retourAdresseL2},
        {ui.pushButtonTransfertComplementAdresse, &DialogImport::on_transfertComplementAdresse,
         ui.pushButtonRetourComplementAdresse, &DialogImport::on_retourComplementAdresse},
        {ui.pushButtonTransfertCommune, &DialogImport::on_transfertCommune, ui.pushButtonRetourCommune,
         &DialogImport::on_retourCommune},
        {ui.pushButtonTransfertCP, &DialogImport::on_transfertCodePostal, ui.pushButtonRetourCP,
         &DialogImport::on_retourCodePostal},
        {ui.pushButtonTransfertTelPrincipal, &DialogImport::on_transfertTelPrincipal,
         ui.pushButtonRetourTelPrincipal, &DialogImport::on_retourTelPrincipal},
        {ui.pushButtonTransfertTelSecondaire, &DialogImport::on_transfertTelSecondaire,
         ui.pushButtonRetourTelSecondaire, &DialogImport::on_retourTelSecondaire},
        {ui.pushButtonTransfertFax, &DialogImport::on_transfertFax, ui.pushButtonRetourFax,
         &DialogImport::on_retourFax},
        {ui.pushButtonTransfertEMail, &DialogImport::on_transfertEMail, ui.pushButtonRetourEMail,
         &DialogImport::on_retourEMail},
    };
    // Each field has two arrows: transfert links the selected header to the field, and retour
    // unlinks it.
    for (const auto& fleche : fleches) {
        connect(fleche.transfert, &QPushButton::clicked, this, fleche.slotTransfert);
        connect(fleche.retour, &QPushButton::clicked, this, fleche.slotRetour);
    }
    // Every field tracks its text width however its text changes: caption, saved name or linked
    // header.
    for (int i = 0; i < NB_CHAMPS_IMPORT; ++i) {
        QLineEdit* champ = getChamp(static_cast<ChampImport>(i));
        // The field is the connection's context, so the lambda is disconnected when the field is
        // destroyed.
        connect(champ, &QLineEdit::textChanged, champ, [champ] { suivreLargeurTexte(champ); });
    }

    // 4.
    const Session* session = Trel::getSession();
    // A dialog not bound to the session's address book, because it has another model or there is
    // no session, is titled for a recipients file instead.
    if (!session || modele != session->getContacts()) {
        setWindowTitle(QStringLiteral("Importer un fichier de destinataires"));
        ui.labelFixeSelection->setText(QStringLiteral("Sélection du fichier de destinataires à importer (format CSV)"));
    }

    // 5.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // This style marks a field while it is linked; mettreAJourChamps and dissocier clear it.
    m_styleSurlignage = QStringLiteral("background-color: #ffff99");
}

DialogImport::~DialogImport() = default;

// Gives null only for a value outside the listed enumerators.
QLineEdit* DialogImport::getChamp(ChampImport valeur) const
{
    switch (valeur) {
    case ChampImport::Categorie: return ui.lineEditCategorie;
    case ChampImport::Civilite: return ui.lineEditCivilite;
    case ChampImport::Prenom: return ui.lineEditPrenom;
    case ChampImport::Nom: return ui.lineEditNom;
    case ChampImport::Entreprise: return ui.lineEditEntreprise;
    case ChampImport::Fonction: return ui.lineEditFonction;
    case ChampImport::ComplementNom: return ui.lineEditComplementNom;
    case ChampImport::AdresseL1: return ui.lineEditAdresseL1;
    case ChampImport::AdresseL2: return ui.lineEditAdresseL2;
    case ChampImport::ComplementAdresse: return ui.lineEditComplementAdresse;
    case ChampImport::Commune: return ui.lineEditCommune;
    case ChampImport::CodePostal: return ui.lineEditCodePostal;
    case ChampImport::TelPrincipal: return ui.lineEditTelPrincipal;
    case ChampImport::TelSecondaire: return ui.lineEditTelSecondaire;
    case ChampImport::Fax: return ui.lineEditFax;
    case ChampImport::Email: return ui.lineEditEMail;
    }
    return nullptr;
}

QString DialogImport::getFichier() const
{
    // This is the path as the selector holds it, and an empty path means no file is chosen.
    return ui.widgetSelecteur->getChemin();
}

void DialogImport::setFichier(const QString& chemin)
{
    ui.widgetSelecteur->setChemin(chemin);
}

void DialogImport::fermerFichierContact()
{
    // Destroys the reader; the header list keeps the names already read.
    m_fichierContact.reset();
}

// ---------------------------------------------------------------------------
// Header names and detection
// ---------------------------------------------------------------------------

void DialogImport::on_updateItems(const QString& enteteNumero, const QString& enteteCategorie,
                                  const QString& enteteCivilite, const QString& enteteNom,
                                  const QString& entetePrenom, const QString& enteteEntreprise,
                                  const QString& enteteFonction, const QString& enteteAdresseL1,
                                  const QString& enteteAdresseL2, const QString& enteteAdresseCompNom,
                                  const QString& enteteAdresseCompAdresse, const QString& enteteCodePostal,
                                  const QString& enteteCommune, const QString& enteteEmail,
                                  const QString& enteteTelPrincipal, const QString& enteteTelSecondaire,
                                  const QString& enteteFax)
{
    // The names are passed on in the order number, then the fields as ORDRE_ENTETES lists them,
    // which matches the parameters' order.
    executerProtege("DialogImport::on_updateItems", [&] {
        mettreAJourChamps({enteteNumero, enteteCategorie, enteteCivilite, enteteNom, entetePrenom, enteteEntreprise,
                           enteteFonction, enteteAdresseL1, enteteAdresseL2, enteteAdresseCompNom,
                           enteteAdresseCompAdresse, enteteCodePostal, enteteCommune, enteteEmail,
                           enteteTelPrincipal, enteteTelSecondaire, enteteFax});
    });
}

// Puts back the default captions. Each field then gets its saved column name, or its caption when
// that name is empty, and loses the linked style, and the header list is emptied. m_liens is left
// untouched, so a caller that refills the list resets the links itself.
void DialogImport::mettreAJourChamps(const QStringList& entetes)
{
    for (const Legende& legende : LEGENDES)
        m_legendes[size_t(indice(legende.champ))] = QString::fromUtf8(legende.texte);
    // The number's name (first) is carried, never shown.
    for (int i = 1; i < NB_ENTETES; ++i) {
        const ChampImport champ = ORDRE_ENTETES[i - 1];
        // value() gives an empty string past the list's end, so a shorter list leaves the
        // remaining fields on their captions. For example an empty name at position 3 leaves Nom
        // showing "nom".
        const QString nom = entetes.value(i);
        QLineEdit* ligne = getChamp(champ);
        ligne->setText(nom.isEmpty() ? m_legendes[size_t(indice(champ))] : nom);
        ligne->setStyleSheet(QString());
    }
    ui.listWidgetHeaders->clear();
}

void DialogImport::chargerEntetes(const QString& enteteNumero, const QString& enteteCategorie,
                                  const QString& enteteCivilite, const QString& enteteNom,
                                  const QString& entetePrenom, const QString& enteteEntreprise,
                                  const QString& enteteFonction, const QString& enteteAdresseL1,
                                  const QString& enteteAdresseL2, const QString& enteteAdresseCompNom,
                                  const QString& enteteAdresseCompAdresse, const QString& enteteCodePostal,
                                  const QString& enteteCommune, const QString& enteteEmail,
                                  const QString& enteteTelPrincipal, const QString& enteteTelSecondaire,
                                  const QString& enteteFax, const QString& separateur)
{
    // Takes the same name order as on_updateItems, plus the separator used for a CSV file.
    chargerEntetesListe({enteteNumero, enteteCategorie, enteteCivilite, enteteNom, entetePrenom, enteteEntreprise,
                         enteteFonction, enteteAdresseL1, enteteAdresseL2, enteteAdresseCompNom,
                         enteteAdresseCompAdresse, enteteCodePostal, enteteCommune, enteteEmail, enteteTelPrincipal,
                         enteteTelSecondaire, enteteFax},
                        separateur);
}

// Reopens the chosen file and refills the header list: the fields are reset to the given names,
// every link is dropped, the right reader is opened and its header row is listed. With no file
// chosen, nothing changes at all.
void DialogImport::chargerEntetesListe(const QStringList& entetes, const QString& separateur)
{
    // 1.
    const QString chemin = getFichier();
    if (chemin.isEmpty())
        return;

    // 2.
    mettreAJourChamps(entetes);
    ui.listWidgetHeaders->clear();
    // Links are row numbers in the list just emptied, so none of them can survive a reload.
    for (int& lien : m_liens)
        lien = -1;
    m_separateur = separateur;
    // The previous reader is closed before a new one replaces it.
    fermerFichierContact();

    // 3.
    if (ui.widgetSelecteur->getSuffixe().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        m_fichierContact = std::make_unique<FichierContactXLS>(chemin);
    else
        m_fichierContact = std::make_unique<FichierContactCSV>(chemin, separateur);

    // 4.
    if (!m_fichierContact->ouvrir()) {
        fermerFichierContact();
        Trel::afficherMessage(2, QStringLiteral("Sélection d'un fichier"),
                              QStringLiteral("L'ouverture du fichier %1 a échoué.").arg(chemin), QString());
        return;
    }
    ui.listWidgetHeaders->addItems(m_fichierContact->lireEntete());
}

void DialogImport::on_rafraichirEntetes()
{
    executerProtege("DialogImport::on_rafraichirEntetes", [&] {
        // The separator comes from the checked button, and Autre uses the first character typed.
        // No checked button, or an empty Autre, gives an empty separator.
        QString separateur;
        if (ui.radioButtonSeparateurPointVirgule->isChecked())
            separateur = QStringLiteral(";");
        else if (ui.radioButtonSeparateurVirgule->isChecked())
            separateur = QStringLiteral(",");
        else if (ui.radioButtonSeparateurEspace->isChecked())
            separateur = QStringLiteral(" ");
        else if (ui.radioButtonSeparateurTab->isChecked())
            separateur = QStringLiteral("\t");
        else if (ui.radioButtonSeparateurAutre->isChecked())
            separateur = ui.lineEditSeparateur->text().left(1);
        // The field names come from lireEntetesSauves, and the reload drops every current link.
        chargerEntetesListe(lireEntetesSauves(), separateur);
    });
}

void DialogImport::on_autreSeparateurChanged()
{
    // Typing a separator checks Autre, so the next refresh uses the typed character.
    ui.radioButtonSeparateurAutre->setChecked(true);
}

void DialogImport::on_aideSeparateur()
{
    // Clicking a help button shows its tooltip at the cursor without waiting for a hover.
    QToolTip::showText(QCursor::pos(), ui.pushButtonAideSeparateur->toolTip());
}

void DialogImport::on_aideCorrespondance()
{
    QToolTip::showText(QCursor::pos(), ui.pushButtonAideCorrespondance->toolTip());
}

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

void DialogImport::associer(QLineEdit* champ, ChampImport valeur)
{
    // 1.
    const QList<QListWidgetItem*> selection = ui.listWidgetHeaders->selectedItems();
    // A link needs a selected header and a field, and only the first selected header is used.
    if (selection.isEmpty() || !champ)
        return;
    QListWidgetItem* entete = selection.first();
    const int ligne = ui.listWidgetHeaders->row(entete);

    // 2.
    if (m_liens.at(indice(valeur)) != -1)
        dissocier(champ, valeur);

    // 3.
    champ->setStyleSheet(m_styleSurlignage);
    // The field shows the header's name; its caption stays in m_legendes for retourner.
    champ->setText(entete->text());

    // 4.
    m_liens[indice(valeur)] = ligne;
    // The header is hidden, not removed, so every row number stays stable. m_liens values stay
    // valid and dissocier can show the row again.
    entete->setHidden(true);
    ui.listWidgetHeaders->clearSelection();

    // 5.
    const int nombre = ui.listWidgetHeaders->count();
    // The next visible header after the linked one, or failing that the nearest one before it,
    // becomes current, so repeated arrow clicks walk down the list. For example with rows 0 to 3
    // and row 2 hidden, linking row 3 finds nothing after it and moves back to row 1.
    int suivante = -1;
    for (int i = ligne + 1; i < nombre && suivante < 0; ++i) {
        if (!ui.listWidgetHeaders->item(i)->isHidden())
            suivante = i;
    }
    for (int i = ligne - 1; i >= 0 && suivante < 0; --i) {
        if (!ui.listWidgetHeaders->item(i)->isHidden())
            suivante = i;
    }
    if (suivante >= 0) {
        ui.listWidgetHeaders->setCurrentRow(suivante);
    } else {
        // With no visible header left there is no current row and no selection, so a further
        // transfer does nothing.
        ui.listWidgetHeaders->setCurrentRow(-1);
        ui.listWidgetHeaders->clearSelection();
    }
}

void DialogImport::dissocier(QLineEdit* champ, ChampImport valeur)
{
    // 1.
    const int lien = m_liens.at(indice(valeur));
    // An unlinked field is left as it is, style included.
    if (lien == -1)
        return;

    // 2.
    if (QListWidgetItem* entete = ui.listWidgetHeaders->item(lien)) {
        entete->setHidden(false);
        if (ui.listWidgetHeaders->selectedItems().isEmpty())
            ui.listWidgetHeaders->setCurrentRow(lien);
    }
    m_liens[indice(valeur)] = -1;

    // 3.
    if (champ)
        champ->setStyleSheet(QString());
}

void DialogImport::associerAutomatiquement(QLineEdit* champ, ChampImport valeur)
{
    // 1.
    if (!champ || ui.listWidgetHeaders->count() == 0 || m_liens.at(indice(valeur)) != -1)
        return;

    // 2. and 3.
    const QString cleChamp = cleComparaison(champ->text());
    int retenue = -1;
    double meilleure = -1.0;
    for (int i = 0; i < ui.listWidgetHeaders->count(); ++i) {
        const QListWidgetItem* entete = ui.listWidgetHeaders->item(i);
        if (entete->isHidden())
            continue;
        const double score = similarite(cleComparaison(entete->text()), cleChamp, false);
        if (score >= SIMILARITE_MINIMALE && score > meilleure) {
            meilleure = score;
            retenue = i;
        }
    }

    // 4.
    if (retenue >= 0) {
        // The chosen header becomes current for associer, which links the first selected header.
        ui.listWidgetHeaders->setCurrentRow(retenue);
        associer(champ, valeur);
    }
}

void DialogImport::associerTout()
{
    // Fields are matched in ORDRE_AUTOMATIQUE order, and a header linked earlier is hidden and
    // skipped. A header that suits several fields goes to the first of them, and fields already
    // linked keep their link.
    for (const ChampImport champ : ORDRE_AUTOMATIQUE)
        associerAutomatiquement(getChamp(champ), champ);
}

void DialogImport::on_MatchTransfertAllItems()
{
    executerProtege("DialogImport::on_MatchTransfertAllItems", [&] {
        // With no headers there is nothing to match, so the user is told to choose a file and
        // detect its headers.
        if (ui.listWidgetHeaders->count() == 0) {
            Trel::afficherMessage(
                2, QStringLiteral("Liste d'entêtes vide"),
                QStringLiteral("La liste d'entêtes est vide.\nVeuillez sélectionner un fichier puis détecter les "
                               "en-têtes de colonnes."),
                QString());
            return;
        }
        associerTout();
    });
}

void DialogImport::transferer(ChampImport valeur)
{
    // Links the selected header to the field.
    executerProtege("DialogImport::transferer", [&] { associer(getChamp(valeur), valeur); });
}

void DialogImport::retourner(ChampImport valeur)
{
    executerProtege("DialogImport::retourner", [&] {
        // Unlinking puts back the field's caption, even when a saved column name showed before the
        // link.
        QLineEdit* champ = getChamp(valeur);
        dissocier(champ, valeur);
        champ->setText(m_legendes[size_t(indice(valeur))]);
    });
}

// Each arrow button's slot passes its own field to transferer.
void DialogImport::on_transfertCategorie() { transferer(ChampImport::Categorie); }
void DialogImport::on_transfertCivilite() { transferer(ChampImport::Civilite); }
void DialogImport::on_transfertPrenom() { transferer(ChampImport::Prenom); }
void DialogImport::on_transfertNom() { transferer(ChampImport::Nom); }
void DialogImport::on_transfertEntreprise() { transferer(ChampImport::Entreprise); }
void DialogImport::on_transfertFonction() { transferer(ChampImport::Fonction); }
void DialogImport::on_transfertComplementNom() { transferer(ChampImport::ComplementNom); }
void DialogImport::on_transfertAdresseL1() { transferer(ChampImport::AdresseL1); }
void DialogImport::on_transfertAdresseL2() { transferer(ChampImport::AdresseL2); }
void DialogImport::on_transfertComplementAdresse() { transferer(ChampImport::ComplementAdresse); }
void DialogImport::on_transfertCommune() { transferer(ChampImport::Commune); }
void DialogImport::on_transfertCodePostal() { transferer(ChampImport::CodePostal); }
void DialogImport::on_transfertTelPrincipal() { transferer(ChampImport::TelPrincipal); }
void DialogImport::on_transfertTelSecondaire() { transferer(ChampImport::TelSecondaire); }
void DialogImport::on_transfertFax() { transferer(ChampImport::Fax); }
void DialogImport::on_transfertEMail() { transferer(ChampImport::Email); }

// Each back arrow's slot passes its own field to retourner.
void DialogImport::on_retourCategorie() { retourner(ChampImport::Categorie); }
void DialogImport::on_retourCivilite() { retourner(ChampImport::Civilite); }
void DialogImport::on_retourPrenom() { retourner(ChampImport::Prenom); }
void DialogImport::on_retourNom() { retourner(ChampImport::Nom); }
void DialogImport::on_retourEntreprise() { retourner(ChampImport::Entreprise); }
void DialogImport::on_retourFonction() { retourner(ChampImport::Fonction); }
void DialogImport::on_retourComplementNom() { retourner(ChampImport::ComplementNom); }
void DialogImport::on_retourAdresseL1() { retourner(ChampImport::AdresseL1); }
void DialogImport::on_retourAdresseL2() { retourner(ChampImport::AdresseL2); }
void DialogImport::on_retourComplementAdresse() { retourner(ChampImport::ComplementAdresse); }
void DialogImport::on_retourCommune() { retourner(ChampImport::Commune); }
void DialogImport::on_retourCodePostal() { retourner(ChampImport::CodePostal); }
void DialogImport::on_retourTelPrincipal() { retourner(ChampImport::TelPrincipal); }
void DialogImport::on_retourTelSecondaire() { retourner(ChampImport::TelSecondaire); }
void DialogImport::on_retourFax() { retourner(ChampImport::Fax); }
void DialogImport::on_retourEMail() { retourner(ChampImport::Email); }
