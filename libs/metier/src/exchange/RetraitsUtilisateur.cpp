#include "exchange/RetraitsUtilisateur.h"

#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <utility>

namespace
{
QString absolu(const QString& chemin)
{
    return QFileInfo(chemin).absoluteFilePath();
}
} // namespace

bool RetraitsUtilisateur::estToujoursLeMeme(const Refus& refus)
{
    const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(refus.chemin);
    if (maintenant.nature() == EmpreinteMagasin::Absent)
        return false;
    return !refus.lue || refus.lue->memeMagasin(maintenant);
}

ValidationRetrait RetraitsUtilisateur::retirer(const QStringList& chemins, Nature nature,
                                               const QList<std::optional<EmpreinteMagasin>>& lues)
{
    QList<Refus> aRetirer;
    QStringList noms;
    for (qsizetype i = 0; i < chemins.size(); ++i) {
        Refus refus{absolu(chemins.at(i)), nature, i < lues.size() ? lues.at(i) : std::nullopt, QString(), DossierEtabli()};
        // Written again by another program since: theirs, nothing of the
        // user's act left there.
        if (refus.lue && !estToujoursLeMeme(refus)) {
            oublier(refus.chemin);
            continue;
        }
        noms << refus.chemin;
        aRetirer << refus;
    }
    ValidationRetrait retrait = retirerDurablement(noms);
    QMutexLocker verrou(&m_verrou);
    for (Refus& refus : aRetirer) {
        for (const Refus& deja : std::as_const(m_refus))
            if (deja.chemin == refus.chemin && !refus.dossier.estReleve())
                refus.dossier = deja.dossier;
        m_refus.removeIf([&refus](const Refus& deja) { return deja.chemin == refus.chemin; });
        if (retrait.restants.contains(refus.chemin)) {
            refus.raison = retrait.raison;
            m_refus << refus;
        }
    }
    for (const QString& dossier : std::as_const(retrait.nonSynchronises))
        if (!m_dossiersNonSynchronises.contains(dossier))
            m_dossiersNonSynchronises << dossier;
    if (!retrait.durable())
        Trace::tracer(QStringLiteral("RetraitsUtilisateur - %1 : ")
                          .arg(retrait.issue == ValidationRetrait::Refuse ? QStringLiteral("retrait refuse par le disque")
                                                                          : QStringLiteral("retrait non confirme par le disque"))
                      + (retrait.restants.isEmpty() ? retrait.nonSynchronises : retrait.restants).join(QStringLiteral(", "))
                      + QStringLiteral(" : ") + retrait.raison);
    return retrait;
}

void RetraitsUtilisateur::retenir(const QList<Refus>& refus)
{
    QMutexLocker verrou(&m_verrou);
    for (Refus nouveau : refus) {
        nouveau.chemin = absolu(nouveau.chemin);
        m_refus.removeIf([&nouveau](const Refus& deja) { return deja.chemin == nouveau.chemin; });
        m_refus << nouveau;
    }
}

ValidationRetrait RetraitsUtilisateur::reessayer()
{
    QList<Refus> aRetirer;
    QStringList dossiers;
    {
        QMutexLocker verrou(&m_verrou);
        for (const Refus& refus : std::as_const(m_refus))
            if (refus.nature != Magasin)
                aRetirer << refus;
        dossiers = std::exchange(m_dossiersNonSynchronises, {});
    }
    ValidationRetrait total;
    // A file whose folder's disk is gone is missing, not removed: it waits,
    // refused in the words that name the folder, until the disk is back.
    QList<Refus> enSuspens;
    aRetirer.removeIf([&enSuspens](const Refus& refus) {
        DossierEtabli dossier = refus.dossier;
        if (!dossier.estReleve() || dossier.suivre())
            return false;
        enSuspens << refus;
        return true;
    });
    for (const Refus& refus : std::as_const(enSuspens)) {
        total.issue = ValidationRetrait::Refuse;
        total.restants << refus.chemin;
        total.raison = DossierEtabli::texteInaccessible(refus.dossier.chemin());
    }
    for (const QString& dossier : std::as_const(dossiers)) {
        QString raison;
        // Gone since with its folder (a move, the user): nothing to sync.
        if (QFileInfo(dossier).isDir() && !synchroniserDossier(dossier, &raison)) {
            total.raison = raison;
            total.nonSynchronises << dossier;
        }
    }
    if (!total.nonSynchronises.isEmpty())
        total.issue = ValidationRetrait::NonConfirme;
    {
        QMutexLocker verrou(&m_verrou);
        for (const QString& dossier : std::as_const(total.nonSynchronises))
            if (!m_dossiersNonSynchronises.contains(dossier))
                m_dossiersNonSynchronises << dossier;
    }
    // Each nature in one pass, each file only while it is the one deleted.
    for (const Nature nature : {VersionGardee, PreparationPartagee, Reception}) {
        QStringList chemins;
        QList<std::optional<EmpreinteMagasin>> lues;
        for (const Refus& refus : std::as_const(aRetirer))
            if (refus.nature == nature) {
                chemins << refus.chemin;
                lues << refus.lue;
            }
        if (chemins.isEmpty())
            continue;
        const ValidationRetrait retrait = retirer(chemins, nature, lues);
        total.restants << retrait.restants;
        total.nonSynchronises << retrait.nonSynchronises;
        if (!retrait.raison.isEmpty())
            total.raison = retrait.raison;
        if (retrait.issue == ValidationRetrait::Refuse)
            total.issue = ValidationRetrait::Refuse;
        else if (retrait.issue == ValidationRetrait::NonConfirme && total.issue == ValidationRetrait::Retire)
            total.issue = ValidationRetrait::NonConfirme;
    }
    return total;
}

void RetraitsUtilisateur::oublier(const QString& chemin)
{
    const QString nom = absolu(chemin);
    QMutexLocker verrou(&m_verrou);
    m_refus.removeIf([&nom](const Refus& refus) { return refus.chemin == nom; });
}

void RetraitsUtilisateur::oublierTout()
{
    QMutexLocker verrou(&m_verrou);
    m_refus.clear();
    m_dossiersNonSynchronises.clear();
}

QList<RetraitsUtilisateur::Refus> RetraitsUtilisateur::enAttente() const
{
    QMutexLocker verrou(&m_verrou);
    return m_refus;
}

bool RetraitsUtilisateur::estEnAttente(const QString& chemin) const
{
    const QString nom = absolu(chemin);
    Refus trouve;
    {
        QMutexLocker verrou(&m_verrou);
        const auto refus = std::find_if(m_refus.cbegin(), m_refus.cend(),
                                        [&nom](const Refus& r) { return r.chemin == nom; });
        if (refus == m_refus.cend())
            return false;
        trouve = *refus;
    }
    return estToujoursLeMeme(trouve);
}
