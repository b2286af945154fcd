#include "exchange/SessionInterne.h"

#include "exchange/JournalDepots.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// The deposit gate: what each deposit may have done, on disk
// ---------------------------------------------------------------------------

std::shared_ptr<RegistreDepots> Session::getRegistreDepots() const
{
    const QString dossier = QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
    QMutexLocker verrou(&m_verrouRegistre);
    if (!m_registre || m_registre->dossier() != dossier)
        m_registre = RegistreDepots::pour(dossier);
    return m_registre;
}

namespace
{
// How a letter the earlier release may have deposited (of its stores or mass
// sendings, or the automation's letter known by its input) is found among the
// records of that release's journal: by its content. Any other letter is known
// by its identity alone: one alike in content is another letter.
std::optional<RegistreDepots::CleAncienne> cleAncienne(const Enveloppe& lettre, const IdentiteLettre& identite)
{
    if (!identite.estAncienne())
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

QList<RegistreDepots::Constat> Session::constaterDepots(const QList<const Enveloppe*>& lettres)
{
    QList<IdentiteLettre> identites;
    identites.reserve(lettres.size());
    for (const Enveloppe* lettre : lettres)
        identites << lettre->getIdentite();
    return getRegistreDepots()->etatsDe(identites, [&](qsizetype i) {
        return cleAncienne(*lettres.at(i), identites.at(i));
    });
}

RegistreDepots::Constat Session::constaterDepot(const Enveloppe& lettre, const IdentiteLettre& identite)
{
    return getRegistreDepots()->etatDe(identite, cleAncienne(lettre, identite));
}

Session::Depot Session::deposer(const std::function<Connexion&()>& connexion, Echange& demande,
                                const Enveloppe& lettre, const IdentiteLettre& identite, bool renvoiConfirme,
                                bool& peutEtreDeposee, const std::function<void()>& pendantAttente,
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
    const auto refuser = [&peutEtreDeposee, &identite]() {
        peutEtreDeposee = true;
        Trace::tracer(QStringLiteral("Session::deposer - le registre des depots tient cette lettre pour peut-etre "
                                     "deposee : elle n'est pas renvoyee sans confirmation : ")
                      + identite.texte());
        lever(CodeErreur::DEPOT_ISSUE_INCONNUE, {QStringLiteral("Session::deposer"), avisRegistreIssueInconnue()});
    };
    if (constat.etat == RegistreDepots::REMIS && !renvoiConfirme)
        refuser();

    Connexion& canal = connexion();
    // Recorded once the operator holds all of the frame but its last byte,
    // which cannot make a message: a kill before the record leaves a frame
    // the operator cannot store; after it, the letter may be deposited. The
    // check is made again there, with the record, against another program
    // sending the same letter meanwhile (it is then of unknown outcome here
    // until the list is read again).
    RegistreDepots::Constat avant;
    bool notee = false;
    try {
        canal.envoyer(&demande, [&]() {
            if (!registre->noterRemise(identite, renvoiConfirme, avant))
                refuser();
            notee = true;
            peutEtreDeposee = true;
            if (remise)
                remise();
        });
    } catch (...) {
        // The frame's last bytes never left: the operator cannot hold this
        // attempt.
        if (notee)
            noterApresEchec(*registre, identite, apresEchec(avant), peutEtreDeposee);
        throw;
    }
    if (pendantAttente)
        pendantAttente();
    depot.reponse.reset(canal.recevoir());
    try {
        if (depot.reponse->getType() == TYPE_ENVELOPPE_OK)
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
        if (!operation->estIssueInconnue())
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerConstat"));
        return;
    case RegistreDepots::NON_DEPOSE:
        return;
    case RegistreDepots::AUCUN:
        break;
    }
    if (incertaineSiRien && !operation->estIssueInconnue())
        marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerConstat"));
}

void Session::retirerDuRegistre(const Enveloppe& lettre)
{
    try {
        getRegistreDepots()->retirer(lettre.getIdentite());
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::retirerDuRegistre - ") + e->getMessageTexte());
        delete e;
    }
}

void Session::constaterEnArrierePlan(const QList<Operation*>& operations)
{
    struct Ligne
    {
        QPointer<Operation> operation;
        IdentiteLettre identite;
    };
    QList<Ligne> lignes;
    QList<IdentiteLettre> identites;
    for (Operation* operation : operations) {
        if (!operation || !operation->getEnveloppe())
            continue;
        lignes.append({operation, operation->getEnveloppe()->getIdentite()});
        identites << lignes.last().identite;
    }
    if (lignes.isEmpty())
        return;
    // Those done are let go here, on this thread.
    for (auto it = m_constats.begin(); it != m_constats.end();) {
        if ((*it)->isFinished())
            it = m_constats.erase(it);
        else
            ++it;
    }
    const std::shared_ptr<RegistreDepots> registre = getRegistreDepots();
    const QPointer<Session> session(this);
    std::unique_ptr<QThread> lecteur(QThread::create([registre, identites, lignes, session]() {
        QList<RegistreDepots::Constat> constats;
        try {
            constats = registre->etatsDe(identites);
        } catch (ExceptionsQuorvane* e) {
            Trace::tracer(QStringLiteral("Session::constaterEnArrierePlan - ") + e->getMessageTexte());
            delete e;
            return;
        } catch (...) {
            return;
        }
        QMetaObject::invokeMethod(
            session.data(),
            [lignes, constats]() {
                for (qsizetype i = 0; i < lignes.size() && i < constats.size(); ++i) {
                    Operation* operation = lignes.at(i).operation;
                    if (operation && operation->getEnveloppe()
                        && operation->getEnveloppe()->getIdentite() == lignes.at(i).identite)
                        appliquerConstat(operation, constats.at(i));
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
