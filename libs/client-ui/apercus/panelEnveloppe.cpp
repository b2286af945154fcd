/*
 * Draws one Operation in the ui's labels, either as a paper-coloured envelope or, when its
 * progress equals ECHEC, as an error card. setOperation chooses the view: a null operation, or one
 * without an envelope, hides the panel; a failed one goes to afficherEchec; any other goes to
 * afficherLettre. Both views end by showing the panel and fitting the description box's height,
 * which resizeEvent also redoes. The anonymous helpers turn a service level into its caption and
 * its stamp picture. setPolice switches fonts between the two views, and vider empties what the
 * error view must not inherit from a letter.
 */
#include "panelEnveloppe.h"

#include "Images.h"
#include "executerProtege.h"

#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QStyle>

#include <exception>

namespace
{
// The same paper colour fills the panel's window background and the description box's base, so the
// box blends into the envelope.
const QColor COULEUR_PAPIER(255, 248, 220);
constexpr int TAILLE_ICONE_ERREUR = 24;
// Compared exactly with Operation::getProgression(). A progress of -99 sends setOperation to the
// error view, before the envelope is even looked at.
constexpr double ECHEC = -99;

// A blank or whitespace-only title gives an empty string, so no empty quotes appear. Otherwise at
// most LONGUEUR_TITRE characters are quoted, followed by a newline. A 35-character title gives its
// first 30 characters, then "...", all between quotes.
QString texteTitre(const QString& titre)
{
    if (titre.simplified().isEmpty())
        return QString();
    QString texte = titre.left(panelEnveloppe::LONGUEUR_TITRE);
    if (titre.size() > panelEnveloppe::LONGUEUR_TITRE)
        texte += QStringLiteral("...");
    return QLatin1Char('"') + texte + QStringLiteral("\"\n");
}

// The caption of the prepaid return's level. Any value outside the five levels reads "inconnu"
// rather than failing.
QString texteNiveau(int niveau)
{
    switch (niveau) {
    case Enveloppe::SIMPLE: return QStringLiteral("simple");
    case Enveloppe::PRIORITAIRE: return QStringLiteral("prioritaire");
    case Enveloppe::RECOMMANDE: return QStringLiteral("recommandé");
    case Enveloppe::CONFIRME: return QStringLiteral("confirmé");
    case Enveloppe::RECOMMANDE_AR: return QStringLiteral("recommandé + AR");
    default: return QStringLiteral("inconnu");
    }
}

// True for exactly the five levels that timbre maps, so afficherLettre only asks for the stamp of
// a known level.
bool aUnTimbre(int niveau)
{
    return niveau == Enveloppe::SIMPLE || niveau == Enveloppe::PRIORITAIRE || niveau == Enveloppe::RECOMMANDE
        || niveau == Enveloppe::CONFIRME || niveau == Enveloppe::RECOMMANDE_AR;
}

// The registry gives the prepaid-return stamp for natures 10 and 11.
QPixmap* timbre(int niveau, int nature)
{
    // The picture comes from the Images.h getter for the level, each given the nature as well. A
    // level outside the five gives null.
    switch (niveau) {
    case Enveloppe::SIMPLE: return getTimbreSimple(nature);
    case Enveloppe::PRIORITAIRE: return getTimbrePrioritaire(nature);
    case Enveloppe::RECOMMANDE: return getTimbreRecommande(nature);
    case Enveloppe::CONFIRME: return getTimbreConfirme(nature);
    case Enveloppe::RECOMMANDE_AR: return getTimbreRecommandeAR(nature);
    default: return nullptr;
    }
}

void poserImage(QLabel* etiquette, const QPixmap* image)
{
    // A null image sets an empty pixmap, which removes the label's previous picture instead of
    // leaving it in place.
    etiquette->setPixmap(image != nullptr ? *image : QPixmap());
}
} // namespace

panelEnveloppe::panelEnveloppe(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, COULEUR_PAPIER);
    setPalette(palette);
    // Starts in the letter view's fonts; afficherEchec switches to the error fonts.
    setPolice(false);
    QPalette paletteDescription = ui.labelDescription->palette();
    // Base is set for all three colour groups, so the description keeps the paper colour when the
    // window is inactive or the box is disabled.
    for (QPalette::ColorGroup groupe : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        paletteDescription.setColor(groupe, QPalette::Base, COULEUR_PAPIER);
    ui.labelDescription->setPalette(paletteDescription);
}

void panelEnveloppe::setPolice(bool erreur)
{
    // Error view: the sender line at 11 pt, the title bold at the same size, the metadata at 8 pt
    // and upright. The recipient label is left alone because vider has emptied it in this view.
    if (erreur) {
        QFont police(QStringLiteral("MS Shell Dlg 2"), 11);
        ui.labelExpediteur->setFont(police);
        police.setWeight(QFont::Bold);
        ui.labelTitreEnveloppe->setFont(police);
        police.setWeight(QFont::Normal);
        police.setPointSize(8);
        police.setItalic(false);
        ui.labelMetadata->setFont(police);
        return;
    }
    // Letter view: sender and recipient at 10 pt, the title at 14 pt in italics.
    QFont police(QStringLiteral("Palatino Linotype"), 10);
    ui.labelExpediteur->setFont(police);
    ui.labelDestinataire->setFont(police);
    police.setPointSize(14);
    police.setItalic(true);
    ui.labelTitreEnveloppe->setFont(police);
}

void panelEnveloppe::vider()
{
    // The fixed captions are cleared too. afficherLettre writes "de :", "pour :" and the
    // attachments caption again each time, so the error view shows none of them.
    for (QLabel* etiquette : {ui.labelFixeExpediteur, ui.labelExpediteur, ui.labelNiveauEidas, ui.labelTypeCourrier,
                              ui.labelDateCourrier, ui.labelLettreT, ui.labelFixeDestinataire, ui.labelDestinataire,
                              ui.labelTitreEnveloppe, ui.labelFixePJ, ui.labelPJ, ui.labelMetadata})
        etiquette->clear();
    ui.labelDescription->clear();
    // Stamp and eIDAS mark are hidden, not only cleared; afficherLettre shows them again.
    ui.labelTypeCourrier->hide();
    ui.labelNiveauEidas->hide();
}

void panelEnveloppe::setOperation(Operation* operation)
{
    // The failure test comes before the envelope test, so a failed operation with no envelope
    // still shows its error instead of hiding the panel.
    if (operation == nullptr) {
        hide();
        return;
    }
    if (operation->getProgression() == ECHEC) {
        afficherEchec(operation);
        return;
    }
    if (operation->getEnveloppe() == nullptr) {
        hide();
        return;
    }
    afficherLettre(operation);
}

// A row of unknown outcome carries why it is in doubt as its error's last
// line (a sending cut before the reply, a record that could not be read,
// ...); any other failure is told by its error's message for the user.
QString panelEnveloppe::motsDeLaLigne(const Operation& operation)
{
    const ExceptionsQuorvane* erreur = operation.getErreur();
    const QStringList* lignes = erreur != nullptr ? erreur->getParametres() : nullptr;
    // A row is in doubt by its own flag or by its error's code. In that case its last parameter
    // line is used only if it begins with "Issue inconnue".
    if (operation.estIssueInconnue() || (erreur != nullptr && erreur->getCode() == CodeErreur::DEPOT_ISSUE_INCONNUE)) {
        if (lignes != nullptr && !lignes->isEmpty() && lignes->last().startsWith(QLatin1String("Issue inconnue")))
            return lignes->last();
        // In doubt with no error at all: the configured message filed under DEPOT_ISSUE_INCONNUE's
        // code name in the messages settings.
        if (erreur == nullptr)
            return ConfigurationQuorvane::getParametre(ExceptionsQuorvane::getNomCode(CodeErreur::DEPOT_ISSUE_INCONNUE),
                                                       CONFIGURATION_MESSAGES);
    }
    // The fallback both for other failures and for a doubting error with no such line: the error's
    // user message, or a generic transfer message when there is no error.
    return erreur != nullptr ? erreur->getMessageTexte() : tr("Une erreur de transfert est survenue");
}

void panelEnveloppe::afficherEchec(Operation* operation)
{
    // vider runs first, so nothing of a letter shown before (address, stamp, attachments,
    // description) stays under the error.
    vider();
    setPolice(true);
    const int cote = TAILLE_ICONE_ERREUR;
    // The warning icon takes the place of the "de :" caption, TAILLE_ICONE_ERREUR pixels square.
    ui.labelFixeExpediteur->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(cote, cote));

    // The row's own words, nothing above them but what the list calls the
    // row. The error's lines (functions, a library's reply) are for the trace
    // log, which holds them since the error was made; the support's text
    // only where the words cannot say what went wrong.
    const ExceptionsQuorvane* erreur = operation->getErreur();
    // The tests below run in order: ecartee wins over doute, which wins over causeInconnue. With
    // no error, causeInconnue is true without looking up any code name.
    const bool ecartee = erreur != nullptr && erreur->getCode() == CodeErreur::DEPOT_LETTRE_ECARTEE;
    const bool doute = operation->estIssueInconnue()
                       || (erreur != nullptr && erreur->getCode() == CodeErreur::DEPOT_ISSUE_INCONNUE);
    const bool causeInconnue = erreur == nullptr || ExceptionsQuorvane::getNomCode(erreur->getCode())
                                                        == QLatin1String("DEFAUT");
    // Deleted or replaced by the user: held back, its outcome known.
    if (ecartee)
        ui.labelExpediteur->setText(tr("Non envoyée"));
    else if (doute)
        ui.labelExpediteur->setText(tr("Issue inconnue"));
    else if (causeInconnue)
        ui.labelExpediteur->setText(tr("Une erreur est survenue"));
    else
        ui.labelExpediteur->setText(tr("Echec"));

    // Those words carry texts from outside (file names, a server's reply):
    // escaped before they join the markup.
    ui.labelTitreEnveloppe->setTextFormat(Qt::RichText);
    ui.labelTitreEnveloppe->setText(QStringLiteral("<center>") + motsDeLaLigne(*operation).toHtmlEscaped()
                                    + QStringLiteral("</center>"));

    // The support text is the installation's own (it may hold a link).
    ui.labelMetadata->setTextFormat(Qt::RichText);
    // The support text appears only for a failure that is neither in doubt nor of known cause.
    // Otherwise the label stays as vider left it, empty.
    if (!doute && causeInconnue)
        ui.labelMetadata->setText(ConfigurationQuorvane::getParametre(QStringLiteral("SUPPORT"), CONFIGURATION_MESSAGES));

    show();
    // The description was emptied by vider; refitting gives the box the height of that empty text.
    onDescriptionLargeurModifiee();
}

void panelEnveloppe::afficherLettre(Operation* operation)
{
    // Never null here: setOperation has already hidden the panel for an operation without an
    // envelope.
    Enveloppe* enveloppe = operation->getEnveloppe();
    setPolice(false);
    // Back to plain text, because the error view left these two labels in rich text and the title
    // and edit line come from outside.
    ui.labelTitreEnveloppe->setTextFormat(Qt::PlainText);
    ui.labelMetadata->setTextFormat(Qt::PlainText);
    ui.labelFixeExpediteur->setText(tr("de :"));
    ui.labelFixeDestinataire->setText(tr("pour :"));
    ui.labelFixePJ->setText(tr("Pièces-jointes :"));
    ui.labelTypeCourrier->show();
    ui.labelNiveauEidas->show();

    // Deposited (past A_VERIFIER): the date of the deposit proof. A letter
    // without state or proof shows no date; an unexpected failure keeps the
    // date shown before.
    QString date;
    // dateLue false keeps the label's previous date. True with an empty date clears the label.
    bool dateLue = true;
    try {
        // Without its deposit proof: no date, and nothing traced (the lookup
        // that throws would log an internal error at each selection).
        const Preuve* preuve = enveloppe->getEtatCourant()->getType() > Etat::A_VERIFIER
                                   ? enveloppe->trouverPreuve(Preuve::DEPOT)
                                   : nullptr;
        // Shown as day/month/year, then " - " and the hour and minutes.
        if (preuve != nullptr) {
            const QDateTime depot = preuve->getDate();
            date = depot.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
                   + depot.toString(QStringLiteral("hh'h'mm"));
        }
    } catch (ExceptionsQuorvane* e) {
        // ExceptionsQuorvane is thrown by pointer and the catcher owns it, hence the delete. This
        // case clears the date without a trace.
        delete e;
        date.clear();
    } catch (const std::exception& e) {
        Trace::tracer(QStringLiteral("std::panelEnveloppe::setOperation"));
        Trace::tracer(e.what() != nullptr ? QString::fromLocal8Bit(e.what()) : QStringLiteral("Unknown exception"));
        dateLue = false;
    } catch (...) {
        Trace::tracer(QStringLiteral("Exception ... panelEnveloppe::setOperation"));
        dateLue = false;
    }
    if (dateLue)
        ui.labelDateCourrier->setText(date);

    // No original recipient, or a blank address, shows the notice followed by two newlines
    // instead.
    const Destinataire* destinataire = enveloppe->getDestinataireOriginal();
    const QString adresse = destinataire != nullptr ? destinataire->toStringAdresse() : QString();
    ui.labelDestinataire->setText(adresse.simplified().isEmpty()
                                      ? tr("Destinataire introuvable dans le fichier de contacts.") + QStringLiteral("\n\n")
                                      : adresse);

    QString expediteur;
    // A family name of more than one character gives "first name family name"; otherwise the
    // company and the function. Either may come out blank, which leads to the fallback below.
    if (const Profil* profil = enveloppe->getExpediteur()) {
        if (profil->getNom().size() > 1)
            expediteur = profil->getPrenom() + QLatin1Char(' ') + profil->getNom();
        else
            expediteur = profil->getEntreprise() + QLatin1Char(' ') + profil->getFonction();
    }
    // A blank sender is replaced by the subscriber's full name from the subscriber settings.
    if (expediteur.simplified().isEmpty())
        expediteur = ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE);
    ui.labelExpediteur->setText(expediteur);

    // Cleared each time, so the prepaid line of an earlier outward letter does not stay on a
    // letter of another nature.
    ui.labelLettreT->clear();
    if (enveloppe->getNature() == Enveloppe::LETTRE_T_ALLER)
        ui.labelLettreT->setText(tr("Avec retour prépayé ") + texteNiveau(enveloppe->getNiveauServiceRetour()));

    // A level outside the list leaves the stamp as it was.
    const int niveau = enveloppe->getNiveauService();
    // With a level outside the list, the stamp label is not touched.
    if (aUnTimbre(niveau))
        poserImage(ui.labelTypeCourrier, timbre(niveau, enveloppe->getNature()));

    const Document* document = enveloppe->getDocument();
    const QString piecesJointes = document != nullptr ? document->getNomsPiecesJointes() : QString();
    ui.labelPJ->setText(piecesJointes);
    // The caption and the list are hidden together when the document has no attachment names.
    ui.labelFixePJ->setVisible(!piecesJointes.isEmpty());
    ui.labelPJ->setVisible(!piecesJointes.isEmpty());

    const MetaDonnees* meta = document != nullptr ? document->getMetaDonnees() : nullptr;
    // Only a document with metadata writes the edit line, the description and the title here. The
    // author clause appears only when the author is non-empty.
    if (meta != nullptr) {
        QString edition = tr("Edité ");
        if (!meta->getAuteur().isEmpty())
            edition += tr("par ") + meta->getAuteur() + QLatin1Char(' ');
        edition += tr("le ") + meta->getDateModification().toString(QStringLiteral("dd-MM-yyyy 'à' hh:mm"));
        ui.labelMetadata->setText(edition);
        ui.labelDescription->setPlainText(meta->getDescription());
        ui.labelTitreEnveloppe->setText(texteTitre(meta->getTitre()));
    }

    // Forced paper takes precedence over forced qualified: an envelope with both options shows the
    // printer. With neither, the mark is cleared.
    if (Enveloppe::isPapierForce(enveloppe->getOptions()))
        poserImage(ui.labelNiveauEidas, getImageImprimante());
    else if (Enveloppe::isForcerQualifiee(enveloppe->getOptions()))
        poserImage(ui.labelNiveauEidas, getImageEidas());
    else
        ui.labelNiveauEidas->clear();

    show();
    onDescriptionLargeurModifiee();
}

void panelEnveloppe::onDescriptionLargeurModifiee()
{
    executerProtege("panelEnveloppe::onDescriptionLargeurModifiee", [&] {
        // The height of the document laid out at the box's present width becomes the box's fixed
        // height, so the whole text shows without a scroll bar.
        ui.labelDescription->setFixedHeight(int(ui.labelDescription->document()->size().height()));
    });
}

void panelEnveloppe::resizeEvent(QResizeEvent* event)
{
    // The base class runs first, then the refit: a new width rewraps the description and so
    // changes its height.
    QWidget::resizeEvent(event);
    onDescriptionLargeurModifiee();
}
