// The main window's side of the software updates: the start-up offer, the
// answers to the manager's status changes, the update dialog and the menu
// entry "Vérifier les mises à jour".
#include "Trel.h"

#include "DialogMiseAJour.h"
#include "ServicesBureau.h"
#include "TabReception.h"
#include "executerProtege.h"

#include "outils/ExceptionsQuorvane.h"
#include "services/MajAction.h"
#include "services/MiseAJour.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int Trel::typeDialogMiseAJour(int statut)
{
    switch (statut) {
    case MAJ_RIEN_CHARGE:
    case MAJ_RECHERCHE:
    case MAJ_MANIFESTE_ILLISIBLE:
        return DIALOG_MAJ_VERIFICATION_IMPOSSIBLE;
    case MAJ_DISPONIBLE:
    case MAJ_TELECHARGEMENT:
        return DIALOG_MAJ_DISPONIBLE;
    case MAJ_A_JOUR:
        return DIALOG_MAJ_A_JOUR;
    case MAJ_ECHEC:
        return DIALOG_MAJ_ECHEC_TELECHARGEMENT;
    case MAJ_PRETE:
        return DIALOG_MAJ_PRETE;
    default:
        return -1;
    }
}

void Trel::initialiserMiseAJour()
{
    try {
        // 1. The manifest fetched by an earlier run.
        QFile::remove(QDir(getRepertoireConfiguration()).absoluteFilePath(QStringLiteral("maj.xml")));
        // 2.
        if (QFileInfo::exists(m_miseAJour->getCheminXml())) {
            m_miseAJour->charger(QString());
            if (m_miseAJour->getStatut() == MAJ_PRETE && !m_miseAJour->estRefusee() && m_miseAJour->estAInstaller())
                lancerDialogMiseAjour(false);
        }
    } catch (ExceptionsQuorvane* e) {
        // 3. The check below runs anyway.
        delete e;
    } catch (...) {
    }
    // 4.
    m_miseAJour->verifierMiseAJourDispo();
}

void Trel::lancerDialogMiseAjour(bool faireCloseTrel)
{
    // Already open, its loop running further down the stack (a status change
    // delivered meanwhile): the showing in progress answers.
    if (m_dialogMiseAJour->isVisible())
        return;
    executerProtege("Trel::lancerDialogMiseAjour", [&]() {
        m_dialogMiseAJour->setMessage(m_miseAJour->getMessage());
        m_dialogMiseAJour->setNePlusProposer(m_miseAJour->estRefusee());
        const int type = typeDialogMiseAJour(m_miseAJour->getStatut());
        if (type >= 0)
            m_dialogMiseAJour->setType(type);
        m_dialogMiseAJour->exec();

        const int reponse = m_dialogMiseAJour->getReponse();
        switch (m_dialogMiseAJour->getType()) {
        case DIALOG_MAJ_PRETE:
            if (reponse == DialogMiseAJour::REPONSE_NON) {
                m_miseAJour->refuserMiseAJour(m_dialogMiseAJour->getNePlusProposer());
                return;
            }
            if (reponse != DialogMiseAJour::REPONSE_OUI)
                return;
            if (!m_miseAJour->telechargementsVerifies()) {
                m_miseAJour->verifierMiseAJourDispo();
                return;
            }
            if (!faireCloseTrel) {
                // Before the login: a failing action is shown and the login
                // follows; the update is offered again at the next start.
                bool installee = false;
                executerProtege("Trel::lancerDialogMiseAjour", [&]() {
                    m_miseAJour->faireActions(MOMENT_INSTALLATION);
                    installee = true;
                });
                if (installee)
                    ServicesBureau::terminerProcessus(0);
                return;
            }
            // The closing asks the quit question, saves and installs.
            m_installationAcceptee = true;
            if (!close())
                m_miseAJour->verifierMiseAJourDispo();
            return;
        case DIALOG_MAJ_ECHEC_TELECHARGEMENT:
            if (reponse == DialogMiseAJour::REPONSE_OUI)
                m_miseAJour->verifierMiseAJourDispo();
            return;
        default:
            // In mode 0 the downloads go on by themselves.
            return;
        }
    });
}

void Trel::on_StatutMiseAJourModifie()
{
    m_tabReception->rafraichirInfosMiseAJour();
    const int statut = m_miseAJour->getStatut();
    if (statut == MAJ_PRETE)
        afficherNotification(QStringLiteral("Une nouvelle version de Trel est prête à être installé"));
    // A manual check shows its result once, including a manifest that could
    // not be read.
    if (statut == MAJ_MANIFESTE_ILLISIBLE || statut == MAJ_A_JOUR || statut == MAJ_ECHEC || statut == MAJ_PRETE) {
        if (m_verificationManuelleMiseAJour) {
            m_verificationManuelleMiseAJour = false;
            lancerDialogMiseAjour(true);
        }
    }
}

void Trel::on_ActionMettreAJour()
{
    m_verificationManuelleMiseAJour = true;
    m_miseAJour->verifierMiseAJourDispo();
}
