#include "exchange/SessionInterne.h"

#include "exchange/JournalDepots.h"
#include "exchange/RefusDepot.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// The deposit gate: what each deposit may have done, on disk
// ---------------------------------------------------------------------------

namespace
{
QString dossierRegistre()
{
    return QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
}

// The generation a letter made now carries (see IdentiteLettre::nouvelle):
// the user's record's, from its files' names.
quint32 generationDuRegistre()
{
    const std::shared_ptr<RegistreDepots> registre = RegistreDepots::pour(dossierRegistre());
    ConfigurationQuorvane::estDossierAccessible(CONFIGURATION_UTILISATEUR);
    registre->etablirDossier(ConfigurationQuorvane::dossierEtabli(CONFIGURATION_UTILISATEUR));
    return quint32(qMax(0, registre->generationEnVigueur()));
}

int generationTemoin()
{
    return ConfigurationQuorvane::getParametre(REGISTRE_DEPOTS_GENERATION, CONFIGURATION_UTILISATEUR).toInt();
}

// What the user's settings say was made: the newest generation.
void noterGeneration(int generation)
{
    if (generation > generationTemoin())
        ConfigurationQuorvane::setParametre(REGISTRE_DEPOTS_GENERATION, generation, CONFIGURATION_UTILISATEUR);
}
} // namespace

void session_interne::installerSourceGeneration()
{
    IdentiteLettre::fixerSourceGeneration(&generationDuRegistre);
}

std::shared_ptr<RegistreDepots> Session::getRegistreDepots() const
{
    return m_depots.getRegistreDepots();
}

Session::Depot Session::deposer(const std::function<Connexion&()>& connexion, Echange& demande,
                                const Enveloppe& lettre, const IdentiteLettre& identite, bool renvoiConfirme,
                                bool& peutEtreDeposee, const std::function<void()>& pendantAttente,
                                const std::function<void()>& remise)
{
    return m_depots.deposer(connexion, demande, lettre, identite, renvoiConfirme, peutEtreDeposee, pendantAttente,
                            remise);
}

QList<RegistreDepots::Constat> Session::constaterDepots(const QList<const Enveloppe*>& lettres)
{
    return m_depots.constaterDepots(lettres);
}

QList<RegistreDepots::Constat> Session::constaterIdentites(const QList<const Enveloppe*>& lettres,
                                                           const QList<IdentiteLettre>& identites)
{
    return m_depots.constaterIdentites(lettres, identites);
}

RegistreDepots::Constat Session::constaterDepot(const Enveloppe& lettre, const IdentiteLettre& identite)
{
    return m_depots.constaterDepot(lettre, identite);
}

void Session::retirerDuRegistre(const Enveloppe& lettre)
{
    m_depots.retirerDuRegistre(lettre);
}

void Session::noterActe(const ActesSurLettres::Acte& acte)
{
    m_depots.actes().noter(acte);
}

std::shared_ptr<RegistreDepots> SessionRegistre::enUsage() const
{
    QMutexLocker verrou(&m_verrouRegistre);
    return m_registre;
}

std::shared_ptr<RegistreDepots> SessionRegistre::abandonner()
{
    QMutexLocker verrou(&m_verrouRegistre);
    return std::exchange(m_registre, nullptr);
}

std::shared_ptr<RegistreDepots> SessionRegistre::getRegistreDepots() const
{
    const QString dossier = dossierRegistre();
    std::shared_ptr<RegistreDepots> registre;
    {
        QMutexLocker verrou(&m_verrouRegistre);
        if (!m_registre || m_registre->dossier() != dossier)
            m_registre = RegistreDepots::pour(dossier);
        registre = m_registre;
    }
    // The record's folder is the settings folder as the program established
    // it: its disk gone before the record's first use, its empty mount
    // point is not that folder, and no record is made there.
    ConfigurationQuorvane::estDossierAccessible(CONFIGURATION_UTILISATEUR);
    registre->etablirDossier(ConfigurationQuorvane::dossierEtabli(CONFIGURATION_UTILISATEUR));
    // What the user's settings say was made: a record missing is then a
    // damage, not a first one. The automation leaves them as they were.
    registre->exigerGeneration(generationTemoin());
    if (!m_isolee)
        registre->temoignerCreationsPar(&noterGeneration);
    return registre;
}

void SessionRegistre::temoignerRegistre(RegistreDepots& registre) const
{
    // The automation leaves the user's settings as they were.
    if (m_isolee)
        return;
    noterGeneration(registre.generationEnVigueur());
}

namespace
{
// How a letter the earlier release may have deposited (of its stores or mass
// sendings, or the automation's letter known by its input) is found among the
// records of that release's journal: by its content. Any other letter is known
// by its identity alone: one alike in content is another letter.
std::optional<RegistreDepots::CleAncienne> cleAncienne(const Enveloppe& lettre, const IdentiteLettre& identite)
{
    if (!identite.estChercheeParSonContenu())
        return std::nullopt;
    RegistreDepots::CleAncienne cle;
    cle.prefixe = JournalDepots::prefixe(lettre);
    const Enveloppe* const source = &lettre;
    cle.empreinte = [source]() -> QByteArray {
        try {
            return JournalDepots::cle(*source).empreinte;
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
        return QByteArray();
    };
    return cle;
}

// What this attempt leaves when the operator did not get the letter whole,
// or refused it: a letter of unknown outcome before it stays so (an earlier
// attempt may be with the operator).
RegistreDepots::Etat apresEchec(const RegistreDepots::Constat& avant)
{
    return RegistreDepots::peutEtreChezOperateur(avant.etat) ? RegistreDepots::REMIS : RegistreDepots::NON_DEPOSE;
}

void noterApresEchec(RegistreDepots& registre, const IdentiteLettre& identite, RegistreDepots::Etat etat,
                     bool& peutEtreDeposee)
{
    try {
        registre.noter(identite, etat);
        peutEtreDeposee = etat == RegistreDepots::REMIS;
    } catch (ExceptionsQuorvane* e) {
        // Still recorded as possibly deposited: the safe side.
        Trace::tracer(QStringLiteral("Session::deposer - echec non note au registre : ") + e->getMessageTexte());
        delete e;
    }
}
} // namespace

QList<RegistreDepots::Constat> SessionRegistre::constaterDepots(const QList<const Enveloppe*>& lettres)
{
    QList<IdentiteLettre> identites;
    identites.reserve(lettres.size());
    for (const Enveloppe* lettre : lettres)
        identites << lettre->getIdentite();
    return constaterIdentites(lettres, identites);
}

QList<RegistreDepots::Constat> SessionRegistre::constaterIdentites(const QList<const Enveloppe*>& lettres,
                                                                   const QList<IdentiteLettre>& identites)
{
    const std::shared_ptr<RegistreDepots> registre = getRegistreDepots();
    QList<RegistreDepots::Constat> constats = registre->etatsDe(identites, [&](qsizetype i) {
        return cleAncienne(*lettres.at(i), identites.at(i));
    });
    temoignerRegistre(*registre);
    return constats;
}

RegistreDepots::Constat SessionRegistre::constaterDepot(const Enveloppe& lettre, const IdentiteLettre& identite)
{
    const std::shared_ptr<RegistreDepots> registre = getRegistreDepots();
    const RegistreDepots::Constat constat = registre->etatDe(identite, cleAncienne(lettre, identite));
    temoignerRegistre(*registre);
    return constat;
}

QList<RegistreDepots::Constat> SessionRegistre::constatsIllisibles(qsizetype nombre)
{
    RegistreDepots::Constat illisible;
    illisible.etat = RegistreDepots::REMIS;
    illisible.illisible = true;
    {
        QMutexLocker verrou(&m_verrouRegistre);
        m_registreIllisible = true;
    }
    return QList<RegistreDepots::Constat>(nombre, illisible);
}

void Session::recueillirAvariesRegistre()
{
    if (m_isolee)
        return;
    QStringList ecartees;
    // A new generation took the place of the one lost: the letters made
    // before it, which it knows nothing of, read as possibly deposited from
    // now on. Their rows show it at once, as the notice says and as the next
    // login would, not "to send" until then (the gate refuses them anyway).
    if (m_depots.recueillirAvaries(ecartees))
        QMetaObject::invokeMethod(
            this, [this]() { constaterEnArrierePlan(m_preparations->getOperations()); }, Qt::QueuedConnection);
    if (ecartees.isEmpty())
        return;
    // With the stores a save behind an action sets aside meanwhile.
    m_magasins.ajouterMisDeCote(ecartees);
}

bool SessionRegistre::recueillirAvaries(QStringList& ecartees)
{
    const QList<RegistreDepots::AvisAvarie> avaries = getRegistreDepots()->prendreAvaries();
    const QString suite = QStringLiteral(" Un nouveau registre a pris sa place. Les courriers faits avant, dont il ne "
                                         "sait rien, sont tenus pour peut-être déjà déposés : ils ne sont pas renvoyés "
                                         "sans votre confirmation ; vérifiez-les avant de les envoyer à nouveau.");
    QMutexLocker verrou(&m_verrouRegistre);
    for (const RegistreDepots::AvisAvarie& avarie : avaries) {
        const QString chemin = QDir::toNativeSeparators(avarie.chemin);
        switch (avarie.nature) {
        case RegistreDepots::NatureAvarie::Endommagee:
            ecartees << avarie.chemin;
            break;
        case RegistreDepots::NatureAvarie::Disparue:
            m_avisRegistre << QStringLiteral("Le registre des dépôts (%1) a été supprimé pendant que le programme "
                                             "l'utilisait ; ce que le programme en gardait a été repris.")
                                      .arg(chemin)
                                  + suite;
            break;
        case RegistreDepots::NatureAvarie::Remplacee:
            m_avisRegistre << QStringLiteral("Le registre des dépôts (%1) a été remplacé par un autre fichier, "
                                             "laissé tel quel ; ce que le programme gardait de l'ancien a été repris.")
                                      .arg(chemin)
                                  + suite;
            break;
        case RegistreDepots::NatureAvarie::Manquante:
            m_avisRegistre << QStringLiteral("Le registre des dépôts (%1) est introuvable, alors que vos paramètres "
                                             "indiquent qu'il a été créé.")
                                      .arg(chemin)
                                  + suite;
            break;
        }
    }
    return !avaries.isEmpty();
}

QStringList Session::prendreAvisRegistre()
{
    recueillirAvariesRegistre();
    return m_depots.prendreAvis();
}

QStringList SessionRegistre::prendreAvis()
{
    QMutexLocker verrou(&m_verrouRegistre);
    QStringList avis = std::exchange(m_avisRegistre, QStringList());
    if (std::exchange(m_registreIllisible, false))
        avis.prepend(QStringLiteral("Le registre des dépôts, dans le dossier %1, ne peut pas être lu. Vos courriers en "
                                    "préparation sont tenus pour peut-être déjà déposés et ne sont pas renvoyés sans "
                                    "votre confirmation. Vérifiez que ce dossier est accessible en écriture et que le "
                                    "disque n'est pas plein, puis reconnectez-vous : ils seront alors montrés tels que "
                                    "le registre les connaît.")
                         .arg(QDir::toNativeSeparators(dossierRegistre())));
    return avis;
}

SessionRegistre::Depot SessionRegistre::deposer(const std::function<Connexion&()>& connexion, Echange& demande,
                                                const Enveloppe& lettre, const IdentiteLettre& identite,
                                                bool renvoiConfirme, bool& peutEtreDeposee,
                                                const std::function<void()>& pendantAttente,
                                                const std::function<void()>& remise)
{
    Depot depot;
    const std::shared_ptr<RegistreDepots> registre = getRegistreDepots();
    const RegistreDepots::Constat constat = constaterDepot(lettre, identite);
    if (constat.etat == RegistreDepots::DEPOSE) {
        Trace::tracer(QStringLiteral("Session::deposer - lettre deja deposee, non renvoyee : ") + identite.texte());
        depot.dejaDeposee = constat.numero;
        return depot;
    }
    // Deleted or replaced by the user: never deposited, whatever the word.
    const auto ecarter = [&identite](const RegistreDepots::Constat& ecartee) {
        Trace::tracer(QStringLiteral("Session::deposer - lettre supprimee ou remplacee par l'utilisateur, non "
                                     "envoyee : ")
                      + identite.texte());
        lever(CodeErreur::DEPOT_LETTRE_ECARTEE, {QStringLiteral("Session::deposer"), avisEcartee(ecartee)});
    };
    if (RegistreDepots::estEcartee(constat))
        ecarter(constat);
    const auto refuser = [&peutEtreDeposee, &identite](const QString& avis) {
        peutEtreDeposee = true;
        Trace::tracer(QStringLiteral("Session::deposer - le registre des depots tient cette lettre pour peut-etre "
                                     "deposee : elle n'est pas renvoyee sans confirmation : ")
                      + identite.texte());
        lever(CodeErreur::DEPOT_ISSUE_INCONNUE, {QStringLiteral("Session::deposer"), avis});
    };
    if (constat.etat == RegistreDepots::REMIS && !renvoiConfirme)
        refuser(constat.parAvarie || constat.etatInconnu ? avisDuConstat(constat) : avisRegistreIssueInconnue());
    // A version before the user changed the letter may be with the operator
    // (another program read it, and may have sent it): this one, another
    // letter, goes only on the user's word. Asked again with the record.
    // Those the record knows too: the program that corrected it may be
    // another, or this one before a restart.
    QList<IdentiteLettre> anterieures = renvoiConfirme ? QList<IdentiteLettre>() : lettre.getVersionsAnterieures();
    if (!renvoiConfirme)
        for (const IdentiteLettre& version : constat.anterieures)
            if (!anterieures.contains(version))
                anterieures << version;
    if (constat.corrigeeAilleurs && !renvoiConfirme)
        refuser(avisCorrigeeAilleurs(constat));
    if (!anterieures.isEmpty()) {
        const QList<RegistreDepots::Constat> versions = registre->etatsDe(anterieures);
        for (const RegistreDepots::Constat& version : versions)
            if (RegistreDepots::peutEtreChezOperateur(version.etat))
                refuser(avisVersionAnterieure(version));
    }

    // Recorded once the operator holds all of the frame but its last byte,
    // which cannot make a message: a kill before the record leaves a frame
    // the operator cannot store; after it, the letter may be deposited. The
    // check is made again there, with the record, against another program
    // sending the same letter meanwhile: one that deposited it makes it
    // deposited here, one that may have makes it of unknown outcome until
    // the list is read again.
    RegistreDepots::Constat avant;
    bool notee = false;
    struct DeposeeAilleurs
    {
    };
    Connexion* canal = nullptr;
    // A peer that leaves while the record is committed got no whole frame:
    // recorded not deposited, and sent once more on a new connection.
    for (int essai = 1;; ++essai) {
        canal = &connexion();
        notee = false;
        try {
            canal->envoyer(&demande, [&]() {
                RegistreDepots::Constat anterieure;
                if (!registre->noterRemise(identite, renvoiConfirme, avant, anterieures, &anterieure)) {
                    if (avant.etat == RegistreDepots::DEPOSE)
                        throw DeposeeAilleurs();
                    if (RegistreDepots::estEcartee(avant))
                        ecarter(avant);
                    if (RegistreDepots::peutEtreChezOperateur(anterieure.etat))
                        refuser(avisVersionAnterieure(anterieure));
                    if (avant.corrigeeAilleurs && !renvoiConfirme)
                        refuser(avisCorrigeeAilleurs(avant));
                    refuser(avant.parAvarie || avant.etatInconnu ? avisDuConstat(avant) : avisAutreProgramme());
                }
                notee = true;
                peutEtreDeposee = true;
                if (remise)
                    remise();
            });
        } catch (const DeposeeAilleurs&) {
            // Its last byte never left, and the channel takes the next
            // letter on a new connection.
            Trace::tracer(QStringLiteral("Session::deposer - lettre deposee par un autre programme pendant cet envoi, "
                                         "non renvoyee : ")
                          + identite.texte());
            depot.dejaDeposee = avant.numero;
            return depot;
        } catch (ExceptionsQuorvane* e) {
            // The frame's last bytes never left: the operator cannot hold this
            // attempt.
            if (notee)
                noterApresEchec(*registre, identite, apresEchec(avant), peutEtreDeposee);
            if (essai == 1 && notee && canal->fermeeAvantLaFin()) {
                Trace::tracer(QStringLiteral("Session::deposer - connexion fermee par l'operateur avant le dernier "
                                             "octet, lettre envoyee sur une nouvelle connexion : ")
                              + identite.texte());
                delete e;
                continue;
            }
            throw e;
        } catch (...) {
            if (notee)
                noterApresEchec(*registre, identite, apresEchec(avant), peutEtreDeposee);
            throw;
        }
        break;
    }
    if (pendantAttente)
        pendantAttente();
    depot.reponse.reset(canal->recevoir());
    // Only the operator's own answer to a deposit settles it: taken, or
    // refused for a cause a deposit is refused for. Any other whole frame
    // (another request's reply, another act's refusal, one out of order, a
    // relay's mix-up) says nothing of this letter, which the operator may
    // hold: it stays possibly deposited, as the record already says, and is
    // not sent again without the user's word.
    const int type = depot.reponse->getType();
    if (type != TYPE_ENVELOPPE_OK && !RefusDepot::estRefus(*depot.reponse)) {
        Trace::tracer(QStringLiteral("Session::deposer - reponse de type ") + QString::number(type)
                      + QStringLiteral(" (") + Echange::typeToString(type)
                      + (type == SC_ENVELOPPE_ERREUR ? QStringLiteral(", sans cause de refus d'un depot") : QString())
                      + QStringLiteral(") a un depot : issue inconnue, lettre non renvoyee sans confirmation : ")
                      + identite.texte());
        depot.reponse.reset();
        lever(CodeErreur::DEPOT_ISSUE_INCONNUE, {QStringLiteral("Session::deposer"), avisReponseEtrangere()});
    }
    try {
        if (type == TYPE_ENVELOPPE_OK)
            registre->noter(identite, RegistreDepots::DEPOSE, numeroDeLaReponse(depot.reponse.get()).value_or(0));
        else
            registre->noter(identite, apresEchec(avant));
    } catch (ExceptionsQuorvane* e) {
        // The reply is this session's to act on; the record keeps the letter
        // possibly deposited, the safe side for every other route.
        Trace::tracer(QStringLiteral("Session::deposer - issue non notee au registre : ") + e->getMessageTexte());
        delete e;
    }
    peutEtreDeposee = false;
    return depot;
}

void Session::appliquerConstat(Operation* operation, const RegistreDepots::Constat& constat, bool incertaineSiRien)
{
    if (!operation || !operation->getEnveloppe())
        return;
    // Known sent already (its store says so): nothing the record says changes it.
    if (operation->getProgression() == ETAT_REUSSI && constat.etat != RegistreDepots::DEPOSE)
        return;
    // Its versions before, as the program that corrected it knew them: the
    // gate and the saves weigh them in this program too.
    if (!constat.anterieures.isEmpty()) {
        const QMutexLocker lettre(&operation->verrouLettre());
        Enveloppe* enveloppe = operation->getEnveloppe();
        QList<IdentiteLettre> anterieures = enveloppe->getVersionsAnterieures();
        for (const IdentiteLettre& version : constat.anterieures)
            if (!anterieures.contains(version))
                anterieures << version;
        enveloppe->setVersionsAnterieures(anterieures);
    }
    if (constat.etat != RegistreDepots::DEPOSE && RegistreDepots::estEcartee(constat)) {
        marquerEcartee(operation, QStringLiteral("Session::appliquerConstat"), avisEcartee(constat));
        return;
    }
    if (constat.corrigeeAilleurs && constat.etat != RegistreDepots::DEPOSE && !operation->estIssueInconnue()) {
        marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerConstat"),
                                  avisCorrigeeAilleurs(constat));
        return;
    }
    // A correction of it reached no store before its program stopped: it
    // is the letter to send, as it was, and the row says the correction
    // was not kept (a row a sending tried keeps that attempt's words).
    const bool aEnvoyer = constat.etat == RegistreDepots::AUCUN || constat.etat == RegistreDepots::NON_DEPOSE;
    if (constat.correctionAbandonnee && aEnvoyer && !operation->estIssueInconnue()
        && operation->getProgression() == Operation::PAS_COMMENCE) {
        operation->setErreur(new ExceptionsQuorvane(CodeErreur::CORRECTION_NON_GARDEE,
                                                    QStringList{QStringLiteral("Session::appliquerConstat")}));
        operation->setEtat(ETAT_ECHEC);
        return;
    }
    switch (constat.etat) {
    case RegistreDepots::DEPOSE:
        // Surely deposited, by this program or another: no letter to send.
        if (constat.numero != 0) {
            // A save behind an action may be reading the letter.
            const QMutexLocker lettre(&operation->verrouLettre());
            operation->getEnveloppe()->setNumero(constat.numero);
        }
        operation->setErreur(nullptr);
        operation->setIssueInconnue(false);
        operation->setEtat(ETAT_REUSSI);
        return;
    case RegistreDepots::REMIS:
        // The words say why: what the record could not tell, or that it
        // holds the letter handed to the operator. Not that a sending was
        // cut: the one that handed it over may be another program's, still
        // waiting for its reply (a sending of this program cut before its
        // reply marked the row already). A letter of a damaged store lost
        // its identity with the store's end (it has one from its bytes
        // now): what the record cannot tell of that one (no record of it
        // since a damage, or none readable) says nothing of the letter,
        // whose doubt is its store's damage, written as such.
        if (!operation->estIssueInconnue()) {
            QString avis;
            if (incertaineSiRien && (constat.parAvarie || constat.illisible))
                avis = avisMagasinEndommage();
            else if (constat.illisible || constat.parAvarie || constat.etatInconnu)
                avis = avisDuConstat(constat);
            else
                avis = avisRegistreIssueInconnue();
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerConstat"), avis);
        }
        return;
    case RegistreDepots::NON_DEPOSE:
    case RegistreDepots::SUPPRIMEE:
    case RegistreDepots::REMPLACEE:
        return;
    case RegistreDepots::AUCUN:
        break;
    }
    if (incertaineSiRien && !operation->estIssueInconnue())
        marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerConstat"), avisMagasinEndommage());
}

void SessionRegistre::retirerDuRegistre(const Enveloppe& lettre)
{
    try {
        getRegistreDepots()->retirer(lettre.getIdentite());
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::retirerDuRegistre - ") + e->getMessageTexte());
        delete e;
    }
}

void SessionRegistre::noterCorrections(const QList<CorrectionsProvisoires::Correction>& corrections)
{
    m_corrections.noter(*getRegistreDepots(), corrections);
}

void SessionRegistre::abandonnerCorrections(const QList<CorrectionsProvisoires::Correction>& corrections)
{
    if (!corrections.isEmpty())
        m_corrections.abandonner(*getRegistreDepots(), corrections);
}

void SessionRegistre::confirmerCorrections(const QList<IdentiteLettre>& tenues)
{
    if (m_corrections.enAttente())
        m_corrections.confirmer(*getRegistreDepots(), tenues);
}

void SessionRegistre::resoudreCorrectionsAuProchainChargement(bool resoudre)
{
    m_corrections.resoudreAuProchainChargement(resoudre);
}

void SessionRegistre::resoudreCorrections(const QList<IdentiteLettre>& lues, QList<RegistreDepots::Constat>& constats)
{
    m_corrections.resoudre(*getRegistreDepots(), lues, constats);
}

void Session::constaterEnArrierePlan(const QList<Operation*>& operations,
                                     const QHash<const Operation*, IdentiteLettre>& partagees)
{
    struct Ligne
    {
        QPointer<Operation> operation;
        IdentiteLettre identite;
        // Its versions before the user's change, from `debut` on in the
        // identities asked after the rows' own.
        qsizetype debut = 0;
        qsizetype anterieures = 0;
    };
    QList<Ligne> lignes;
    QList<IdentiteLettre> identites;
    QList<IdentiteLettre> anterieures;
    for (Operation* operation : operations) {
        if (!operation || !operation->getEnveloppe())
            continue;
        const Enveloppe* lettre = operation->getEnveloppe();
        lignes.append({operation, lettre->getIdentite(), anterieures.size(), lettre->getVersionsAnterieures().size()});
        identites << lignes.last().identite;
        anterieures << lettre->getVersionsAnterieures();
    }
    if (lignes.isEmpty())
        return;
    // The identities the rows of `partagees` shared, asked after theirs.
    QList<qsizetype> rangsPartages;
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        const auto partagee = partagees.constFind(lignes.at(i).operation.data());
        if (partagee == partagees.constEnd())
            continue;
        identites << *partagee;
        rangsPartages << i;
    }
    // Those done are let go here, on this thread.
    for (auto it = m_constats.begin(); it != m_constats.end();) {
        if ((*it)->isFinished())
            it = m_constats.erase(it);
        else
            ++it;
    }
    const std::shared_ptr<RegistreDepots> registre = getRegistreDepots();
    const QPointer<Session> session(this);
    const qsizetype debutAnterieures = identites.size();
    identites << anterieures;
    std::unique_ptr<QThread> lecteur(QThread::create([this, registre, identites, lignes, rangsPartages, session,
                                                      debutAnterieures]() {
        QList<RegistreDepots::Constat> constats;
        try {
            constats = registre->etatsDe(identites);
            m_depots.temoignerRegistre(*registre);
        } catch (ExceptionsQuorvane* e) {
            // The record cannot be read: every row it was asked of may be
            // at the operator, and the user is told.
            Trace::tracer(QStringLiteral("Session::constaterEnArrierePlan - ") + e->getMessageTexte());
            constats = m_depots.constatsIllisibles(identites.size());
            delete e;
        } catch (...) {
            constats = m_depots.constatsIllisibles(identites.size());
        }
        if (constats.size() != identites.size())
            return;
        QMetaObject::invokeMethod(
            session.data(),
            [lignes, constats, rangsPartages, debutAnterieures]() {
                // A row a sending took since takes its outcome from that
                // sending, whose gate asks the record again.
                const auto aAppliquer = [&lignes](qsizetype i) -> Operation* {
                    Operation* operation = lignes.at(i).operation;
                    const double progression = operation ? operation->getProgression() : 0.0;
                    if (operation && operation->getEnveloppe() && progression < 0.0
                        && progression != ETAT_EN_COURS
                        && operation->getEnveloppe()->getIdentite() == lignes.at(i).identite)
                        return operation;
                    return nullptr;
                };
                for (qsizetype i = 0; i < lignes.size(); ++i) {
                    Operation* operation = aAppliquer(i);
                    if (!operation)
                        continue;
                    appliquerConstat(operation, constats.at(i));
                    if (operation->estIssueInconnue() || operation->getProgression() == ETAT_REUSSI)
                        continue;
                    // Its own record says nothing of a deposit: a version
                    // before the user's change that may be with the
                    // operator is told, and this one waits for the user's
                    // word (the gate asks the same).
                    std::optional<RegistreDepots::Constat> anterieure;
                    for (qsizetype j = 0; j < lignes.at(i).anterieures; ++j) {
                        const RegistreDepots::Constat& version =
                            constats.at(debutAnterieures + lignes.at(i).debut + j);
                        if (RegistreDepots::peutEtreChezOperateur(version.etat)
                            && (!anterieure || version.etat == RegistreDepots::DEPOSE))
                            anterieure = version;
                    }
                    if (anterieure)
                        marquerIssueInconnueRelue(operation, QStringLiteral("Session::constaterEnArrierePlan"),
                                                  avisVersionAnterieure(*anterieure));
                }
                // Any of the rows that shared an identity may be the letter
                // the record holds by it (see appliquerRepetees), also one
                // in doubt only because the record could not be read.
                for (qsizetype k = 0; k < rangsPartages.size(); ++k) {
                    Operation* operation = aAppliquer(rangsPartages.at(k));
                    if (!operation || operation->getProgression() == ETAT_REUSSI
                        || !RegistreDepots::peutEtreChezOperateur(constats.at(lignes.size() + k).etat)
                        || (operation->estIssueInconnue() && avisDe(operation) != avisRegistreIllisible()))
                        continue;
                    marquerIssueInconnueRelue(operation, QStringLiteral("Session::constaterEnArrierePlan"),
                                              avisIdentitePartagee());
                }
            },
            Qt::QueuedConnection);
    }));
    lecteur->start();
    m_constats.push_back(std::move(lecteur));
}

bool Session::attendreConstats(QDeadlineTimer delai)
{
    bool finis = true;
    for (const std::unique_ptr<QThread>& lecteur : m_constats)
        finis = lecteur->wait(delai) && finis;
    return finis;
}
