/*
 * Keeps, under m_verrou, a map from each provisionally corrected letter version to the version it
 * replaced, mirrored in a RegistreDepots. noter writes pairs to the registry first and records
 * them only once it accepts. confirmer and abandonner settle pairs during the session. resoudre,
 * when enabled by resoudreAuProchainChargement, settles them at load from the registry's findings.
 * Registry calls are made outside the lock, and only noter's failure reaches the caller, as a
 * refusal; the others are traced and dropped.
 */
#include "exchange/CorrectionsProvisoires.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QMutexLocker>

#include <memory>

// Takes ownership of the cause and returns a new refusal. The user-facing line is built from the
// cause's first parameter, or a generic name when there is no cause or it has no parameters.
ExceptionsQuorvane* CorrectionsProvisoires::refus(ExceptionsQuorvane* refus)
{
    // Deleted on return; its parameters are copied into the new exception before that.
    const std::unique_ptr<ExceptionsQuorvane> cause(refus);
    // The record's first line names it, its folder and what stands in the
    // way ("registre des dépôts, dans le dossier ... : le disque est plein");
    // the rest is for the trace.
    const QString raison = cause && !cause->getParametres()->isEmpty() ? cause->getParametres()->first()
                                                                       : QStringLiteral("registre des dépôts");
    // Another program's lock says itself to try again in a moment.
    const QString suite =
        raison.contains(QStringLiteral("réessayez"))
            ? QStringLiteral(".")
            : QStringLiteral(". Une fois le disque réparé ou rebranché, de la place libérée ou ce dossier rendu "
                             "accessible en écriture, refaites la correction.");
    QStringList parametres{QStringLiteral("Impossible de l'écrire dans le ") + raison + suite};
    // The cause's full parameters follow the sentence, for the trace.
    if (cause)
        parametres << *cause->getParametres();
    return new ExceptionsQuorvane(CodeErreur::CORRECTION_REFUSEE, parametres);
}

void CorrectionsProvisoires::noter(RegistreDepots& registre, const QList<Correction>& corrections)
{
    QList<Correction> aNoter;
    // Pairs with a null side, or whose two versions are the same, are dropped; if none remain, the
    // registry is not touched.
    for (const Correction& correction : corrections)
        if (!correction.first.estNulle() && !correction.second.estNulle() && correction.first != correction.second)
            aNoter << correction;
    if (aNoter.isEmpty())
        return;
    try {
        // The registry comes before the map, so a refusal leaves nothing provisional in memory;
        // refus takes over e.
        registre.noterVersionsProvisoires(aNoter);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session - correction refusee par le registre des depots : ")
                      + e->getMessageTexte());
        throw refus(e);
    }
    QMutexLocker verrou(&m_verrou);
    // Keyed by the later version, valued by the earlier; a later version noted twice keeps its
    // last earlier version.
    for (const Correction& correction : std::as_const(aNoter))
        m_provisoires.insert(correction.second, correction.first);
}

void CorrectionsProvisoires::abandonner(RegistreDepots& registre, const QList<Correction>& corrections)
{
    if (corrections.isEmpty())
        return;
    {
        // Dropped from memory before the registry call, so even when that call fails enAttente no
        // longer counts them.
        QMutexLocker verrou(&m_verrou);
        for (const Correction& correction : corrections)
            m_provisoires.remove(correction.second);
    }
    try {
        registre.resoudreVersions({}, corrections);
    } catch (ExceptionsQuorvane* e) {
        // Provisional still: the earlier version held back, and the next
        // start, which finds the later one in no store, gives it up.
        Trace::tracer(QStringLiteral("Session - correction non faite, laissee provisoire au registre : ")
                      + e->getMessageTexte());
        delete e;
    }
}

bool CorrectionsProvisoires::enAttente() const
{
    QMutexLocker verrou(&m_verrou);
    return !m_provisoires.isEmpty();
}

void CorrectionsProvisoires::confirmer(RegistreDepots& registre, const QList<IdentiteLettre>& tenues)
{
    QList<IdentiteLettre> confirmees;
    {
        QMutexLocker verrou(&m_verrou);
        if (m_provisoires.isEmpty())
            return;
        // Only versions both still held and provisional here are confirmed.
        for (const IdentiteLettre& identite : tenues)
            if (m_provisoires.contains(identite))
                confirmees << identite;
    }
    if (confirmees.isEmpty())
        return;
    try {
        registre.confirmerVersions(confirmees);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session - corrections non confirmees au registre, redemandees a la prochaine "
                                     "sauvegarde : ")
                      + e->getMessageTexte());
        delete e;
        // On failure the map is left whole, so the next call asks again.
        return;
    }
    // Those and the corrections before them, which the record holds as
    // standing now too.
    QMutexLocker verrou(&m_verrou);
    QList<IdentiteLettre> aRetirer = confirmees;
    // Walks each chain back, growing the list while indexing it: with C→B and B→A, confirming C
    // removes C, appends B, removes B, appends A, then stops at A.
    for (qsizetype i = 0; i < aRetirer.size(); ++i) {
        const auto trouvee = m_provisoires.constFind(aRetirer.at(i));
        if (trouvee == m_provisoires.cend())
            continue;
        const IdentiteLettre avant = trouvee.value();
        m_provisoires.erase(trouvee);
        aRetirer << avant;
    }
}

void CorrectionsProvisoires::resoudreAuProchainChargement(bool resoudre)
{
    QMutexLocker verrou(&m_verrou);
    m_resoudre = resoudre;
}

void CorrectionsProvisoires::resoudre(RegistreDepots& registre, const QList<IdentiteLettre>& lues,
                                      QList<RegistreDepots::Constat>& constats)
{
    {
        QMutexLocker verrou(&m_verrou);
        if (!m_resoudre)
            return;
    }
    // Findings must match the letters read index by index; otherwise nothing is resolved.
    if (constats.size() != lues.size())
        return;
    const QSet<IdentiteLettre> tenues(lues.cbegin(), lues.cend());
    QList<IdentiteLettre> confirmer;
    QList<Correction> abandonner;
    QList<qsizetype> aRelire;
    for (qsizetype i = 0; i < lues.size(); ++i) {
        const RegistreDepots::Constat& constat = constats.at(i);
        if (constat.versionProvisoire)
            confirmer << lues.at(i);
        if (!constat.remplacementProvisoire)
            continue;
        aRelire << i;
        const bool tenue = std::any_of(constat.suivantesProvisoires.cbegin(), constat.suivantesProvisoires.cend(),
                                       [&tenues](const IdentiteLettre& suivante) { return tenues.contains(suivante); });
        // A replaced version none of whose later provisional versions was loaded gives up every
        // one of them; if any was loaded, none is given up.
        if (!tenue)
            for (const IdentiteLettre& suivante : constat.suivantesProvisoires)
                abandonner.append({lues.at(i), suivante});
    }
    if (confirmer.isEmpty() && abandonner.isEmpty())
        return;
    try {
        registre.resoudreVersions(confirmer, abandonner);
        Trace::tracer(QStringLiteral("Session - corrections au chargement : %1 confirmee(s), %2 non gardee(s)")
                          .arg(confirmer.size())
                          .arg(abandonner.size()));
        if (aRelire.isEmpty())
            return;
        QList<IdentiteLettre> identites;
        for (const qsizetype i : std::as_const(aRelire))
            identites << lues.at(i);
        // Entries with a provisional replacement are re-read so the caller sees the record as it
        // stands now; results are matched to aRelire by position, up to the shorter list.
        const QList<RegistreDepots::Constat> relus = registre.etatsDe(identites);
        for (qsizetype k = 0; k < relus.size() && k < aRelire.size(); ++k)
            constats[aRelire.at(k)] = relus.at(k);
    } catch (ExceptionsQuorvane* e) {
        // Left provisional: the earlier versions held back as replaced
        // until a start can write the record.
        Trace::tracer(QStringLiteral("Session - corrections provisoires non resolues au chargement : ")
                      + e->getMessageTexte());
        delete e;
    }
}
