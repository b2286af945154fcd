#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"
#include "outils/OutilsFichier.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// The user's deletions of letters to send and of received letters: an act on
// letters (ActesSurLettres), noted in the record first, then the rows taken
// out and their files removed, a refused removal kept and told.
// ---------------------------------------------------------------------------

namespace
{
// The listed ones among `operations`, each once: the list's own rows, found
// once.
QList<Operation*> listees(const ModelListeOperation& liste, const QList<Operation*>& operations)
{
    QSet<const Operation*> dansLaListe;
    dansLaListe.reserve(liste.rowCount());
    for (int ligne = 0; ligne < liste.rowCount(); ++ligne)
        dansLaListe.insert(liste.getOperation(ligne));
    QList<Operation*> trouvees;
    trouvees.reserve(operations.size());
    for (Operation* operation : operations)
        if (operation && dansLaListe.remove(operation))
            trouvees.append(operation);
    return trouvees;
}

// The rows of `acte` still listed, holding the letter they held when the user
// asked: the others went meanwhile, or are another letter now.
QList<Operation*> encoreListees(const ModelListeOperation& liste, const ActesSurLettres::Acte& acte)
{
    QList<Operation*> operations;
    operations.reserve(acte.lignes.size());
    for (const ActesSurLettres::Ligne& ligne : acte.lignes)
        operations.append(ligne.operation.data());
    QList<Operation*> trouvees = listees(liste, operations);
    QSet<const Operation*> memes;
    memes.reserve(acte.lignes.size());
    for (const ActesSurLettres::Ligne& ligne : acte.lignes) {
        const Operation* operation = ligne.operation.data();
        const Enveloppe* lettre = operation ? operation->getEnveloppe() : nullptr;
        if (!lettre)
            continue;
        if (acte.nature == ActesSurLettres::Nature::SuppressionRecues ? lettre->getNumero() == ligne.recue.numero
                                                                       : lettre->getIdentite() == ligne.identite)
            memes.insert(operation);
        else
            Trace::tracer(QStringLiteral("Session - ligne changee pendant son acte, laissee : ")
                          + ligne.identite.texte());
    }
    trouvees.removeIf([&memes](const Operation* operation) { return !memes.contains(operation); });
    return trouvees;
}
} // namespace

ActesSurLettres::Acte Session::acteSuppressionPreparations(const QList<Operation*>& operations) const
{
    ActesSurLettres::Acte acte;
    acte.nature = ActesSurLettres::Nature::SuppressionLettres;
    const QList<Operation*> trouvees = listees(*m_preparations, operations);
    acte.lignes.reserve(trouvees.size());
    for (Operation* operation : trouvees) {
        // A save behind an action may be reading the letter.
        const QMutexLocker lettre(&operation->verrouLettre());
        const Enveloppe* enveloppe = operation->getEnveloppe();
        acte.lignes.append({operation, enveloppe ? enveloppe->getIdentite() : IdentiteLettre(), {}});
    }
    return acte;
}

ActesSurLettres::Acte Session::acteSuppressionReceptions(const QList<Operation*>& operations) const
{
    ActesSurLettres::Acte acte;
    acte.nature = ActesSurLettres::Nature::SuppressionRecues;
    const QList<Operation*> trouvees = listees(*m_receptions, operations);
    acte.lignes.reserve(trouvees.size());
    // The operator and the account, read once for the whole list.
    const RegistreDepots::LettreRecue ici = lettreRecue(0, QByteArray());
    for (Operation* operation : trouvees) {
        // Only a letter picked up has a fate in the record; a pickup that
        // failed leaves with its row.
        const Enveloppe* enveloppe = operation->getEnveloppe();
        RegistreDepots::LettreRecue recue;
        if (enveloppe && operation->getProgression() == ETAT_REUSSI) {
            recue = ici;
            recue.numero = enveloppe->getNumero();
            recue.empreinte = operation->empreinteRecue();
        }
        acte.lignes.append({operation, IdentiteLettre(), recue});
    }
    return acte;
}

void Session::retirerPreparations(const ActesSurLettres::Acte& acte)
{
    const QList<Operation*> retirees = encoreListees(*m_preparations, acte);
    if (retirees.isEmpty())
        return;
    try {
        refuserSiListesRetenues(QStringLiteral("Session::retirerPreparations"));
    } catch (...) {
        // A pass holds the list (it began while the record was written):
        // the rows stay, and read as the record holds them, deleted, never
        // sent.
        constaterEnArrierePlan(retirees);
        throw;
    }
    QStringList chemins;
    for (const Operation* operation : retirees) {
        const Enveloppe* enveloppe = operation->getEnveloppe();
        if (operation->estPartagee() && enveloppe && enveloppe->getDocument()->getCourrier()
            && enveloppe->getDocument()->getCourrier()->getPeripherique())
            chemins.append(enveloppe->getDocument()->getCourrier()->getChemin());
    }
    m_preparations->supprimerOperations(retirees);
    // A save behind an action may be reading them.
    m_preparations->libererPlusTard(retirees);
    QStringList retirables;
    for (const QString& chemin : std::as_const(chemins))
        if (!chemin.isEmpty() && peutEcrireMagasin(chemin))
            retirables << chemin;
    supprimerFichiersPartages(retirables);
}

void Session::retirerReceptions(const ActesSurLettres::Acte& acte)
{
    const QList<Operation*> retirees = encoreListees(*m_receptions, acte);
    if (retirees.isEmpty())
        return;
    m_receptions->supprimerOperations(retirees);
    m_receptions->libererPlusTard(retirees);
}

QStringList Session::fichiersDesReceptions(const ActesSurLettres::Acte& acte)
{
    // The paths named where the letters are now; the pass may run later,
    // elsewhere.
    suivreDeplacementSauvegarde();
    const QString dossier = getRepertoireReleve();
    // Read once for the whole list, not once per letter.
    const QString extension = parametreSysteme(EXTENSIONS_ENVELOPPE);
    QStringList fichiers;
    fichiers.reserve(acte.lignes.size());
    for (const ActesSurLettres::Ligne& ligne : acte.lignes) {
        const Operation* operation = ligne.operation.data();
        if (ligne.recue.numero != 0 && operation && operation->getEnveloppe()
            && operation->getEnveloppe()->getNumero() == ligne.recue.numero)
            fichiers << dossier + QLatin1Char('/') + operation->nomFichierRecue(extension);
    }
    return fichiers;
}

std::unique_ptr<SuppressionFichiers> Session::suppressionDesReceptions(const QString& dossier,
                                                                      const QStringList& fichiers) const
{
    auto suppression = std::make_unique<SuppressionFichiers>(dossier);
    suppression->exigerDossier(sauvegardeEtablie());
    suppression->reserver(int(fichiers.size()));
    for (const QString& chemin : fichiers)
        if (const std::optional<EmpreinteMagasin> lue = empreinteFichierConnu(chemin))
            suppression->ajouter(chemin, lue);
    return suppression;
}

void Session::supprimerPreparation(Operation* operation)
{
    supprimerPreparations({operation});
}

void Session::supprimerPreparations(const QList<Operation*>& operations)
{
    refuserSiListesRetenues(QStringLiteral("Session::supprimerPreparations"));
    const ActesSurLettres::Acte acte = acteSuppressionPreparations(operations);
    if (acte.estVide())
        return;
    // In the record before anything else: whatever file still holds the
    // letters, no program sends them from then on.
    noterActe(acte);
    retirerPreparations(acte);
}

void Session::supprimerReception(Operation* operation)
{
    supprimerReceptions({operation});
}

void Session::supprimerReceptions(const QList<Operation*>& operations)
{
    ecrireDansSauvegarde([this, &operations]() { m_retraits.retenir(retirerReceptions(operations)->executer().refuses); });
}

std::unique_ptr<SuppressionFichiers> Session::retirerReceptions(const QList<Operation*>& operations,
                                                                bool noterSynchrone)
{
    const ActesSurLettres::Acte acte = acteSuppressionReceptions(operations);
    if (acte.estVide())
        return std::make_unique<SuppressionFichiers>(getRepertoireReleve());
    // In the record before the rows go: the operator may still hand the
    // letters out (an acknowledgement lost), and they must not come back as
    // new. Refused, nothing goes.
    if (noterSynchrone) {
        noterActe(acte);
    } else {
        QList<RegistreDepots::LettreRecue> numeros;
        numeros.reserve(acte.lignes.size());
        for (const ActesSurLettres::Ligne& ligne : acte.lignes)
            if (ligne.recue.numero != 0)
                numeros << ligne.recue;
        noterRecues(numeros, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_SUPPRIMEE, false);
    }
    const QStringList fichiers = fichiersDesReceptions(acte);
    std::unique_ptr<SuppressionFichiers> suppression = suppressionDesReceptions(getRepertoireReleve(), fichiers);
    retirerReceptions(acte);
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
