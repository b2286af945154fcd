/*
 * Keeps the deposit journal, which records on disk how far each letter got towards the operator,
 * so a letter that may already be held there is not sent a second time. getJournalDepots shares
 * one journal per folder across the session, guarded by a mutex. deposer writes REMIS when the
 * frame is all but sent, then DEPOSE or NON_DEPOSE from the reply. At load, appliquerJournal and
 * appliquerJournalAuxMagasins turn those states into the operations' outcomes. retirerDuJournal
 * moves deposited letters to RETIRE.
 */
#include "exchange/SessionInterne.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// The deposit gate: what each deposit may have done, on disk
// ---------------------------------------------------------------------------

std::shared_ptr<JournalDepots> Session::getJournalDepots() const
{
    // Beside the stores whose letters it records, which it moves with; a
    // session with no save folder (a prepaid return without an account)
    // keeps it in the user's settings folder.
    QString dossier = getEmplacementSauvegarde();
    // An empty save folder falls back to the user configuration folder.
    if (dossier.isEmpty())
        dossier = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
    const QString chemin = QDir(dossier).absoluteFilePath(JournalDepots::NOM);
    // The mutex guards m_journal, which several threads may ask for at once.
    QMutexLocker verrou(&m_verrouJournal);
    // The cached journal is reused only while its path matches, so a session whose save folder
    // changes gets a journal for the new folder.
    if (!m_journal || m_journal->chemin() != chemin) {
        // The folder is made before the journal is built on a file inside it.
        QDir().mkpath(dossier);
        m_journal = std::make_shared<JournalDepots>(chemin);
    }
    return m_journal;
}

Echange* Session::deposer(Connexion& connexion, Echange& demande, const JournalDepots::Cle& cle, bool renvoiConfirme,
                          bool& peutEtreDeposee, const std::function<void()>& pendantAttente,
                          const std::function<void()>& remise)
{
    const std::shared_ptr<JournalDepots> journal = getJournalDepots();
    // Without a confirmed resend, a letter whose recorded state may put it at the operator is
    // refused, and peutEtreDeposee is set before lever so the caller knows why.
    if (!renvoiConfirme && JournalDepots::peutEtreChezOperateur(journal->etatDe(cle).etat)) {
        peutEtreDeposee = true;
        Trace::tracer(QStringLiteral("Session::deposer - le journal des depots tient cette lettre pour peut-etre "
                                     "deposee : elle n'est pas renvoyee sans confirmation"));
        lever(CodeErreur::SERVICE_COUPURE, {QStringLiteral("Session::deposer"), avisIssueInconnue()});
    }
    // Recorded once the operator holds all of the frame but its last byte,
    // which cannot make a message: a kill before the record leaves a frame
    // the operator cannot store; after it, the letter may be deposited.
    connexion.envoyer(&demande, [&]() {
        // REMIS is written before peutEtreDeposee and remise, so both happen only once the record
        // is on disk.
        journal->noter(cle, JournalDepots::REMIS);
        peutEtreDeposee = true;
        if (remise)
            remise();
    });
    if (pendantAttente)
        pendantAttente();
    // The reply is held by a unique_ptr so it is freed if noter throws, and released to the caller
    // only at the end.
    std::unique_ptr<Echange> reponse(connexion.recevoir());
    if (reponse->getType() == TYPE_ENVELOPPE_OK) {
        // A reply with no number records 0, which appliquerJournal reads as "number unknown".
        journal->noter(cle, JournalDepots::DEPOSE, numeroDeLaReponse(reponse.get()).value_or(0));
    } else {
        journal->noter(cle, JournalDepots::NON_DEPOSE);
    }
    // If recevoir throws, this line is not reached, so the flag stays true once REMIS was noted.
    peutEtreDeposee = false;
    return reponse.release();
}

void Session::noterPeutEtreDeposee(const Operation* operation)
{
    const Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
    if (!enveloppe)
        return;
    try {
        const std::shared_ptr<JournalDepots> journal = getJournalDepots();
        const JournalDepots::Cle cle = JournalDepots::cle(*enveloppe);
        // REMIS is written only when the letter is not already in a state that may be at the
        // operator, so such a state is left as it is.
        if (!JournalDepots::peutEtreChezOperateur(journal->etatDe(cle).etat))
            journal->noter(cle, JournalDepots::REMIS);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::noterPeutEtreDeposee - ") + e->getMessageTexte());
        delete e;
    } catch (...) {
        Trace::tracer(QStringLiteral("Session::noterPeutEtreDeposee - journal des depots inaccessible"));
    }
}

void Session::appliquerJournal(Operation* operation, bool incertaineSiRien)
{
    Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
    if (!enveloppe)
        return;
    try {
        const std::shared_ptr<JournalDepots> journal = getJournalDepots();
        const JournalDepots::Constat constat = journal->etatDe(*enveloppe);
        switch (constat.etat) {
        case JournalDepots::DEPOSE:
            // Surely deposited: no letter to send, as after a normal end.
            if (constat.numero != 0)
                enveloppe->setNumero(constat.numero);
            operation->setErreur(nullptr);
            operation->setIssueInconnue(false);
            operation->setEtat(ETAT_REUSSI);
            return;
        case JournalDepots::REMIS:
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerJournal"));
            return;
        // The operation stays as it was loaded.
        case JournalDepots::NON_DEPOSE:
        case JournalDepots::RETIRE:
            return;
        case JournalDepots::AUCUN:
            break;
        }
        // With no record, the letter is marked uncertain only when the caller says the record may
        // have been lost.
        if (incertaineSiRien)
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerJournal"));
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::appliquerJournal - ") + e->getMessageTexte());
        delete e;
        // A journal that cannot be read counts the same as one with no record.
        if (incertaineSiRien)
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerJournal"));
    } catch (...) {
        if (incertaineSiRien)
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::appliquerJournal"));
    }
}

void Session::appliquerJournalAuxMagasins(const QList<Operation*>& operations)
{
    const std::shared_ptr<JournalDepots> journal = getJournalDepots();
    // Records lost to the damage may be any of these letters'.
    const bool endommage = journal->estEndommage();
    for (Operation* operation : operations)
        appliquerJournal(operation, endommage);
    if (endommage)
        journal->reparer();
}

void Session::retirerDuJournal(const QList<Enveloppe*>& envoyees)
{
    if (envoyees.isEmpty())
        return;
    try {
        const std::shared_ptr<JournalDepots> journal = getJournalDepots();
        for (const Enveloppe* enveloppe : envoyees) {
            const JournalDepots::Constat constat = journal->etatDe(*enveloppe);
            // Only DEPOSE letters become RETIRE; any other state is left untouched.
            if (constat.etat == JournalDepots::DEPOSE)
                journal->noter(JournalDepots::cle(*enveloppe), JournalDepots::RETIRE);
        }
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::retirerDuJournal - ") + e->getMessageTexte());
        delete e;
    } catch (...) {
    }
}
