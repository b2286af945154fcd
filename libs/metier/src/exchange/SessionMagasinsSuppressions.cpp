#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"
#include "outils/OutilsFichier.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// The user's deletions of letters to send and of received letters: noted in
// the record first, then their files removed, a refusal kept and told.
// ---------------------------------------------------------------------------

void Session::supprimerPreparation(Operation* operation)
{
    refuserSiListesRetenues(QStringLiteral("Session::supprimerPreparation"));
    if (!operation)
        return;
    QString chemin;
    Enveloppe* enveloppe = operation->getEnveloppe();
    // In the record before anything else: whatever file still holds the
    // letter, no program sends it from now on.
    if (enveloppe)
        noterSuppressions({enveloppe->getIdentite()});
    if (operation->estPartagee() && enveloppe && enveloppe->getDocument()->getCourrier()
        && enveloppe->getDocument()->getCourrier()->getPeripherique())
        chemin = enveloppe->getDocument()->getCourrier()->getChemin();
    m_preparations->supprimerOperation(operation);
    // A save behind an action may be reading it.
    m_preparations->libererPlusTard({operation});
    if (!chemin.isEmpty() && peutEcrireMagasin(chemin))
        supprimerFichiersPartages({chemin});
}

void Session::supprimerPreparations(const QList<Operation*>& operations)
{
    refuserSiListesRetenues(QStringLiteral("Session::supprimerPreparations"));
    // Only the listed ones: the list's own rows, found once.
    QSet<const Operation*> listees;
    listees.reserve(m_preparations->rowCount());
    for (int ligne = 0; ligne < m_preparations->rowCount(); ++ligne)
        listees.insert(m_preparations->getOperation(ligne));
    QList<Operation*> retirees;
    QStringList chemins;
    for (Operation* operation : operations) {
        if (!operation || !listees.remove(operation))
            continue;
        retirees.append(operation);
        Enveloppe* enveloppe = operation->getEnveloppe();
        if (operation->estPartagee() && enveloppe && enveloppe->getDocument()->getCourrier()
            && enveloppe->getDocument()->getCourrier()->getPeripherique())
            chemins.append(enveloppe->getDocument()->getCourrier()->getChemin());
    }
    if (retirees.isEmpty())
        return;
    QList<IdentiteLettre> identites;
    identites.reserve(retirees.size());
    for (const Operation* operation : std::as_const(retirees))
        if (operation->getEnveloppe())
            identites << operation->getEnveloppe()->getIdentite();
    noterSuppressions(identites);
    m_preparations->supprimerOperations(retirees);
    m_preparations->libererPlusTard(retirees);
    QStringList retirables;
    for (const QString& chemin : std::as_const(chemins))
        if (!chemin.isEmpty() && peutEcrireMagasin(chemin))
            retirables << chemin;
    supprimerFichiersPartages(retirables);
}

void Session::supprimerReception(Operation* operation)
{
    if (!operation)
        return;
    // Where the letter's file is now: in the folder another program moved
    // it to, once followed.
    // The user's act is in the record before it is done: the operator may
    // still hand the letter out (its acknowledgement lost), and it must not
    // come back as new.
    if (operation->getEnveloppe() && operation->getProgression() == ETAT_REUSSI)
        noterRecues({lettreRecue(*operation)}, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_SUPPRIMEE, true);
    ecrireDansSauvegarde([this, operation]() {
        SuppressionFichiers suppression(getRepertoireReleve());
        suppression.exigerDossier(sauvegardeEtablie());
        if (operation->getEnveloppe() && operation->getProgression() == ETAT_REUSSI) {
            const QString chemin = getRepertoireReleve() + QLatin1Char('/') + operation->nomFichierRecue();
            if (const std::optional<EmpreinteMagasin> lue = empreinteFichierConnu(chemin))
                suppression.ajouter(chemin, lue);
        }
        m_receptions->supprimerOperation(operation);
        delete operation;
        m_retraits.retenir(suppression.executer().refuses);
    });
}

void Session::supprimerReceptions(const QList<Operation*>& operations)
{
    ecrireDansSauvegarde([this, &operations]() { m_retraits.retenir(retirerReceptions(operations)->executer().refuses); });
}

std::unique_ptr<SuppressionFichiers> Session::retirerReceptions(const QList<Operation*>& operations,
                                                                bool noterSynchrone)
{
    // The paths named where the letters are now; the pass may run later,
    // elsewhere.
    suivreDeplacementSauvegarde();
    const QString dossier = getRepertoireReleve();
    auto suppression = std::make_unique<SuppressionFichiers>(dossier);
    suppression->exigerDossier(sauvegardeEtablie());
    QSet<const Operation*> listees;
    listees.reserve(m_receptions->rowCount());
    for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne)
        listees.insert(m_receptions->getOperation(ligne));
    // Read once for the whole list, not once per letter.
    const QString extension = parametreSysteme(EXTENSIONS_ENVELOPPE);
    QList<Operation*> retirees;
    retirees.reserve(operations.size());
    suppression->reserver(int(operations.size()));
    QList<RetraitsUtilisateur::Refus> fichiers;
    for (Operation* operation : operations) {
        if (!operation || !listees.remove(operation))
            continue;
        retirees.append(operation);
        if (operation->getEnveloppe() && operation->getProgression() == ETAT_REUSSI) {
            const QString chemin = dossier + QLatin1Char('/') + operation->nomFichierRecue(extension);
            if (const std::optional<EmpreinteMagasin> lue = empreinteFichierConnu(chemin)) {
                suppression->ajouter(chemin, lue);
                RetraitsUtilisateur::Refus fichier;
                fichier.chemin = chemin;
                fichier.nature = RetraitsUtilisateur::Reception;
                fichier.lue = lue;
                fichiers << fichier;
            }
        }
    }
    if (retirees.isEmpty())
        return suppression;
    // In the record before the rows go (see supprimerReception); refused,
    // nothing goes.
    QList<RegistreDepots::LettreRecue> numeros;
    numeros.reserve(retirees.size());
    for (const Operation* operation : std::as_const(retirees))
        if (operation->getEnveloppe() && operation->getProgression() == ETAT_REUSSI)
            numeros << lettreRecue(*operation);
    try {
        noterRecues(numeros, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_SUPPRIMEE, noterSynchrone);
    } catch (ExceptionsQuorvane* e) {
        // The record's folder gone with its disk: the user's act stands,
        // kept here with its files, which go once the record holds it; told
        // as a removal refused, naming the folder. Any other refusal of the
        // record (a full disk, a lock held) leaves the letters listed.
        if (ConfigurationQuorvane::estDossierAccessible(CONFIGURATION_UTILISATEUR))
            throw;
        const QString raison = DossierEtabli::texteInaccessible(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR));
        Trace::tracer(QStringLiteral("Session::retirerReceptions - gardee en memoire : ") + e->getMessageTexte());
        delete e;
        // Told by the folder that holds them back.
        const DossierEtabli reglages = ConfigurationQuorvane::dossierEtabli(CONFIGURATION_UTILISATEUR);
        for (RetraitsUtilisateur::Refus& fichier : fichiers) {
            fichier.raison = raison;
            fichier.dossier = reglages;
        }
        m_depots.garderRecuesSupprimees(numeros, fichiers);
        m_receptions->supprimerOperations(retirees);
        m_receptions->libererPlusTard(retirees);
        return std::make_unique<SuppressionFichiers>(dossier);
    }
    m_receptions->supprimerOperations(retirees);
    m_receptions->libererPlusTard(retirees);
    return suppression;
}

void Session::supprimerFichierReception(const QString& chemin)
{
    SuppressionFichiers suppression(QFileInfo(chemin).absolutePath());
    suppression.exigerDossier(sauvegardeEtablie());
    if (const std::optional<EmpreinteMagasin> lue = empreinteFichierConnu(chemin))
        suppression.ajouter(chemin, lue);
    else
        Trace::tracer(QStringLiteral("Session - lettre recue non lue ou ecrite par cette session, laissee : ") + chemin);
    m_retraits.retenir(suppression.executer().refuses);
}
