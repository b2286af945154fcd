/*
 * Builds an HTML summary of preparations in one pass. Each operation first falls into the
 * set-aside, version-choice or unknown-outcome counts, which take nothing else, or else into the
 * waiting, failed and succeeded counts by its progression. Only operations whose progression
 * matches quand add their envelope's service levels, paper options, print options and delays. With
 * quand -100 the summary has one waiting line counting both waiting and failed operations; any
 * other value gives the error, set-aside, choice, unknown and success lines. The detail sections
 * follow these lines.
 */
#include "ResumePreparations.h"

#include "exchange/Operation.h"
#include "exchange/estChoixDeVersion.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCoreApplication>

#include <map>

namespace
{
const QString STYLE_TITRE = QStringLiteral("font-size:18px;");
const QString STYLE_TITRE_ERREUR = QStringLiteral("font-size:18px;color:red;weight:bold;");
const QString STYLE_SECTION = QStringLiteral("font-size:14px;font-weight:bold;");
const QString STYLE_LISTE = QStringLiteral("font-size:14px;");

// These are parallel arrays: NIVEAUX[i] is the level labelled LIBELLES_NIVEAUX[i]. indiceNiveau
// returns that i, or -1 for a level not listed, which is then counted nowhere.
constexpr int NIVEAUX[] = {10, 20, 30, 35, 40};
const char* const LIBELLES_NIVEAUX[] = {"Simple", "Prioritaire", "Recommandé", "Confirmé", "Recommandé AR"};

// The option bits are tested in the order force, inhibe, si non relevé, and the first one set
// decides: a letter carrying both PAPIER_FORCE and PAPIER_INHIBE counts as forced only.
constexpr int PAPIER_SI_NON_RELEVE = 0x8;
constexpr int PAPIER_FORCE = 0x10;
constexpr int PAPIER_INHIBE = 0x20;
constexpr int LETTRE_T_ALLER = 10;

QString element(const QString& libelle, int nombre)
{
    // A zero count gives no item, so empty lines vanish; a section whose items are all empty still
    // shows its title.
    return nombre > 0 ? QStringLiteral("<li>") + libelle + QStringLiteral(" : ") + QString::number(nombre)
                            + QStringLiteral("</li>")
                      : QString();
}

QString section(const QString& titre, const QString& elements)
{
    return QStringLiteral("<p style=\"") + STYLE_SECTION + QStringLiteral("\">") + titre + QStringLiteral("</p>")
           + QStringLiteral("<ul style=\"") + STYLE_LISTE + QStringLiteral("\">") + elements + QStringLiteral("</ul>");
}

int indiceNiveau(int niveau)
{
    for (int i = 0; i < 5; ++i)
        if (NIVEAUX[i] == niveau)
            return i;
    return -1;
}
} // namespace

QString resumePreparations(const QList<Operation*>& preparations, int quand)
{
    int attente = 0;
    int echecs = 0;
    int reussis = 0;
    int inconnues = 0;
    int choix = 0;
    int ecartees = 0;
    int niveaux[5] = {};
    int lettresT = 0;
    int retours[5] = {};
    int force = 0;
    int inhibe = 0;
    int siNonReleve = 0;
    int abonnement = 0;
    int recto = 0;
    int rectoVerso = 0;
    int noirBlanc = 0;
    int couleur = 0;
    int grandeEnveloppe = 0;
    std::map<int, int> delais;

    for (const Operation* operation : preparations) {
        // Null entries are skipped and counted nowhere.
        if (!operation)
            continue;
        const int progression = int(operation->getProgression());
        // The operator may hold it: neither waiting to be sent (no sending
        // takes it unasked) nor failed (sending it again could deposit it
        // twice).
        // Deleted or replaced by the user: refused by every gate, never sent.
        if (const ExceptionsQuorvane* erreur = operation->getErreur();
            erreur && erreur->getCode() == CodeErreur::DEPOT_LETTRE_ECARTEE) {
            ++ecartees;
            continue;
        }
        // Refused before its frame left, for another version of the letter:
        // not sent, waiting for the user's choice.
        if (estChoixDeVersion(*operation)) {
            // This test comes after the set-aside test, so an operation matching both counts only
            // as set aside; an unknown outcome counts only when neither earlier test matched.
            ++choix;
            continue;
        }
        if (operation->estIssueInconnue()) {
            ++inconnues;
            continue;
        }
        // Each comparison adds 0 or 1. These headline counts cover every remaining operation,
        // whatever quand is and whether it has an envelope.
        attente += progression == -100;
        echecs += progression == -99;
        reussis += progression == -98;
        const Enveloppe* enveloppe = operation->getEnveloppe();
        // Details take only the progression equal to quand; for quand -100 they also take -99.
        // Example: quand -98 with 3 operations at -98 and 1 at -99 details the 3 only.
        if (!enveloppe || !(progression == quand || (quand == -100 && progression == -99)))
            continue;
        if (const int i = indiceNiveau(enveloppe->getNiveauService()); i >= 0)
            ++niveaux[i];
        // Only letters of nature LETTRE_T_ALLER have a return level counted, through the same
        // level table.
        if (enveloppe->getNature() == LETTRE_T_ALLER) {
            ++lettresT;
            if (const int i = indiceNiveau(enveloppe->getNiveauServiceRetour()); i >= 0)
                ++retours[i];
        }
        const int options = enveloppe->getOptions();
        // Only PAPIER_INHIBE makes a letter non-printable, which keeps its print options out of
        // the counts.
        bool imprimable = true;
        if (options & PAPIER_FORCE) {
            ++force;
        } else if (options & PAPIER_INHIBE) {
            ++inhibe;
            imprimable = false;
        } else if (options & PAPIER_SI_NON_RELEVE) {
            ++siNonReleve;
            // std::map keeps the delays in ascending order, the order in which they are listed.
            ++delais[enveloppe->getDelaiPapier()];
        } else {
            ++abonnement;
        }
        // Print options need hybrid-mail infos; a duplex or colour value other than 0 or 1 is
        // counted in neither column.
        if (const InfosCourrierHybride* infos = enveloppe->getInfosCourrierHybride(); infos && imprimable) {
            recto += infos->getModeDuplex() == 0;
            rectoVerso += infos->getModeDuplex() == 1;
            noirBlanc += infos->getImpressionCouleur() == 0;
            couleur += infos->getImpressionCouleur() == 1;
            grandeEnveloppe += infos->getTailleEnveloppe() == 3;
        }
    }

    QString texte;
    // Example: quand -98 with 2 failed and 3 succeeded gives a red "2 envoi(s) en erreur", then "3
    // envoi(s) réussi(s)", then the details. With 0 succeeded, only the red lines are returned.
    if (quand != -100) {
        if (echecs > 0)
            texte += QStringLiteral("<p align=\"center\"style=\"") + STYLE_TITRE_ERREUR + QStringLiteral("\">")
                     + QString::number(echecs) + QStringLiteral(" envoi(s) en erreur</p>");
        if (ecartees > 0)
            texte += QStringLiteral("<p align=\"center\"style=\"") + STYLE_TITRE_ERREUR + QStringLiteral("\">")
                     + QString::number(ecartees)
                     + QStringLiteral(" courrier(s) supprimé(s) ou remplacé(s) par une version plus récente : non "
                                      "envoyé(s)</p>");
        if (choix > 0)
            texte += QStringLiteral("<p align=\"center\"style=\"") + STYLE_TITRE_ERREUR + QStringLiteral("\">")
                     + QString::number(choix)
                     + QStringLiteral(" courrier(s) non envoyé(s), en attente de votre choix : une autre version de "
                                      "la même lettre a été modifiée ailleurs, ou peut-être déjà déposée</p>");
        if (inconnues > 0)
            texte += QStringLiteral("<p align=\"center\"style=\"") + STYLE_TITRE_ERREUR + QStringLiteral("\">")
                     + QString::number(inconnues)
                     + QStringLiteral(" envoi(s) d'issue inconnue, peut-être déposé(s) : non renvoyé(s) sans "
                                      "votre confirmation</p>");
        if (reussis > 0)
            texte += QStringLiteral("<p align=\"center\" style=\"") + STYLE_TITRE + QStringLiteral("\">")
                     + QString::number(reussis) + QStringLiteral(" envoi(s) réussi(s)</p>");
        if (reussis == 0)
            return texte;
    } else {
        // With neither waiting nor failed operations the result is empty.
        if (attente + echecs == 0)
            return texte;
        texte += QStringLiteral("<p align=\"center\" style=\"") + STYLE_TITRE + QStringLiteral("\">")
                 + QString::number(attente + echecs) + QStringLiteral(" préparation(s) en attente d'envoi</p>");
    }

    QString types;
    for (int i = 0; i < 5; ++i)
        types += element(QString::fromUtf8(LIBELLES_NIVEAUX[i]), niveaux[i]);
    // This section is added whatever the counts, and so is the paper options one below; only the
    // return, print and delay sections depend on their counts.
    texte += section(QStringLiteral("Types d'envoi"), types);
    if (lettresT >= 1) {
        QString retour;
        for (int i = 0; i < 5; ++i)
            retour += element(QString::fromUtf8(LIBELLES_NIVEAUX[i]), retours[i]);
        texte += section(QStringLiteral("Avec retour prépayé de type"), retour);
    }
    texte += section(QStringLiteral("Options d'envoi sous forme imprimée"),
                     element(QStringLiteral("Garder les options d'abonnement"), abonnement)
                         + element(QStringLiteral("Acheminer sous forme imprimée si pas de relève"), siNonReleve)
                         + element(QStringLiteral("Interdire l'acheminement sous forme imprimée"), inhibe)
                         + element(QStringLiteral("Forcer l'acheminement sous forme imprimée"), force));
    if (recto + rectoVerso + noirBlanc + couleur + grandeEnveloppe > 0)
        texte += section(QStringLiteral("Options d'impression"),
                         element(QStringLiteral("Recto"), recto) + element(QStringLiteral("Recto / verso"), rectoVerso)
                             + element(QStringLiteral("Noir & blanc"), noirBlanc)
                             + element(QStringLiteral("Couleur"), couleur)
                             + element(QStringLiteral("Forcer l'envoi dans une grande enveloppe"), grandeEnveloppe));
    // delais gets an entry for each si non relevé letter detailed, so both conditions hold
    // together.
    if (siNonReleve > 0 && !delais.empty()) {
        QString elements;
        for (const auto& [delai, nombre] : delais)
            elements += QStringLiteral("<li>après ") + QString::number(delai) + QStringLiteral(" jours : ")
                        + QString::number(nombre) + QStringLiteral("</li>");
        texte += section(QStringLiteral("Délais d'impression si pas de relève"), elements);
    }
    return texte;
}
