/*
 * Tells whether the session's save folder was removed by the user, builds the advice text and the
 * warning box that offers three ways out, and acts on the button pressed. The three button labels
 * are shared constants, so the words that remede quotes always match the buttons that proposer
 * shows. Pressing "Créer de nouveau le dossier" calls reprendre on the session's current folder,
 * which asks the session to take the folder again and then writes the preparations and contacts
 * there.
 */
#include "SauvegardeRetiree.h"

#include "GardeBoites.h"
#include "MotsDossier.h"
#include "Trel.h"
#include "enregistrerApresAction.h"
#include "executerProtege.h"
#include "raisonEcritureImpossible.h"

#include "exchange/Session.h"
#include "outils/DossierEtabli.h"

#include <QMessageBox>
#include <QPushButton>

const QString SauvegardeRetiree::CREER = QStringLiteral("Créer de nouveau le dossier");
const QString SauvegardeRetiree::CHOISIR = QStringLiteral("Choisir un autre dossier");
const QString SauvegardeRetiree::PLUS_TARD = QStringLiteral("Plus tard");

bool SauvegardeRetiree::estRetiree(const Session& session)
{
    // Both must hold: a lost save for any other cause than Retire gives false.
    return session.estSauvegardePerdue()
           && MotsDossier::cause(session.sauvegardeEtablie()) == MotsDossier::Cause::Retire;
}

QString SauvegardeRetiree::remede(const QString& plusTard)
{
    return QStringLiteral("Si vous l'avez renommé ou déplacé, choisissez-le de nouveau : « ") + CHOISIR
           + QStringLiteral(" » ouvre les préférences. Sinon, « ") + CREER
           + QStringLiteral(" » le recrée à sa place et y enregistre vos données. « ") + PLUS_TARD + QStringLiteral(" » ")
           + plusTard;
}

void SauvegardeRetiree::proposer(const QString& titre, const QString& texte, const QString& details)
{
    // When GardeBoites::retenir returns true, no box is shown and no action follows.
    if (GardeBoites::retenir(titre, texte))
        return;
    Trel* fenetre = Trel::instance();
    Session* session = Trel::getSession();
    QMessageBox boite(QMessageBox::Warning, titre, texte, QMessageBox::NoButton);
    boite.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        boite.setDetailedText(details);
    QPushButton* creer = boite.addButton(CREER, QMessageBox::AcceptRole);
    QPushButton* choisir = boite.addButton(CHOISIR, QMessageBox::ActionRole);
    QPushButton* plusTard = boite.addButton(PLUS_TARD, QMessageBox::RejectRole);
    // As both default and escape, Enter, Escape and closing the box all leave things as they are.
    boite.setDefaultButton(plusTard);
    boite.setEscapeButton(plusTard);
    boite.exec();
    // The window and session are read before exec but checked only after, so a missing one still
    // shows the box and then only skips the action.
    if (!fenetre || !session)
        return;
    // Called from a box's route (a save's end, a pickup's): nothing leaves.
    executerProtege("SauvegardeRetiree::proposer", [&] {
        // The click is matched by button pointer; "Plus tard" matches neither branch and does
        // nothing.
        if (boite.clickedButton() == creer)
            reprendre(*session, session->getEmplacementSauvegarde(), fenetre);
        else if (boite.clickedButton() == choisir)
            fenetre->choisirSauvegarde();
    });
}

bool SauvegardeRetiree::reprendre(Session& session, const QString& dossier, QWidget* parent)
{
    // On failure the user gets the reason and nothing is scheduled for writing.
    if (!session.reprendreSauvegarde(dossier)) {
        MotsDossier::avertir(parent, QStringLiteral("Enregistrement impossible"),
                             QStringLiteral("Le dossier de sauvegarde n'a pas pu être pris : ")
                                 + raisonEcritureImpossible(dossier)
                                 + QStringLiteral(".\n\nVos données restent en mémoire dans ce programme : choisissez un "
                                                  "autre dossier dans les préférences."));
        return false;
    }
    // Reached only once the folder is taken, so both stores are written into it.
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS);
    return true;
}
