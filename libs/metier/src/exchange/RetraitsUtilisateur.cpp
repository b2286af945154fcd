#include "exchange/RetraitsUtilisateur.h"

#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace
{
QString absolu(const QString& chemin)
{
    return QFileInfo(chemin).absoluteFilePath();
}

QString dossierDe(const QString& chemin)
{
    return chemin.left(std::max<qsizetype>(chemin.lastIndexOf(QLatin1Char('/')), 1));
}

// One try over refused removals (or first removals): what went, what stays
// (with the system's answer), what is no longer the file deleted.
struct Essai
{
    ValidationRetrait retrait;
    QList<RetraitsUtilisateur::Refus> restes;
    QStringList faits;
    QStringList ecartes;
};

bool estCeluiSupprime(const RetraitsUtilisateur::Refus& refus, bool* absent)
{
    *absent = false;
    // A received letter's name is its number: the letter the user deleted,
    // whatever that file holds now.
    if (refus.nature == RetraitsUtilisateur::Reception || !refus.lue)
        return true;
    const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(refus.chemin);
    if (maintenant.nature() == EmpreinteMagasin::Absent) {
        *absent = true;
        return true;
    }
    // Its size and modification time: the key plugged in again under
    // another device, or `chattr -i`, move its device or its change time,
    // never these; another program writing that name again does.
    return maintenant.nature() == EmpreinteMagasin::Fichier && refus.lue->memeTailleEtModification(maintenant);
}

Essai essayer(const QList<RetraitsUtilisateur::Refus>& refus)
{
    struct Dossier
    {
        // A refusal that holds for the whole folder: the others are not
        // asked (ten thousand files on a read-only disk cost one unlink).
        bool refuseTout = false;
        QString raison;
        int erreur = 0;
        bool retire = false;
    };
    Essai essai;
    QHash<QString, Dossier> dossiers;
    for (RetraitsUtilisateur::Refus un : refus) {
        const QString dossier = dossierDe(un.chemin);
        Dossier& etat = dossiers[dossier];
        if (etat.refuseTout) {
            un.raison = etat.raison;
            un.erreur = etat.erreur;
            essai.restes << un;
            continue;
        }
        bool absent = false;
        if (!estCeluiSupprime(un, &absent)) {
            essai.ecartes << un.chemin;
            continue;
        }
        if (absent || retirerNom(un.chemin, &un.raison, &un.erreur)) {
            essai.faits << un.chemin;
            etat.retire = true;
            continue;
        }
        essai.retrait.raison = un.raison;
        essai.retrait.erreur = un.erreur;
        essai.restes << un;
        if (refusTientAuDossier(un.erreur)) {
            etat.refuseTout = true;
            etat.raison = un.raison;
            etat.erreur = un.erreur;
        }
    }
    // What went is on the disk before it counts as done.
    for (auto dossier = dossiers.cbegin(); dossier != dossiers.cend(); ++dossier) {
        QString raison;
        if (dossier->retire && !synchroniserDossier(dossier.key(), &raison)) {
            if (essai.restes.isEmpty())
                essai.retrait.raison = raison;
            essai.retrait.nonSynchronises << dossier.key();
        }
    }
    for (const RetraitsUtilisateur::Refus& reste : std::as_const(essai.restes))
        essai.retrait.restants << reste.chemin;
    if (!essai.restes.isEmpty())
        essai.retrait.issue = ValidationRetrait::Refuse;
    else if (!essai.retrait.nonSynchronises.isEmpty())
        essai.retrait.issue = ValidationRetrait::NonConfirme;
    return essai;
}
} // namespace

bool RetraitsUtilisateur::estToujoursCeluiSupprime(const Refus& refus)
{
    bool absent = false;
    return estCeluiSupprime(refus, &absent) && !absent
           && (refus.nature != Reception || QFileInfo::exists(refus.chemin) || QFileInfo(refus.chemin).isSymLink());
}

void RetraitsUtilisateur::tenir(const QList<Refus>& refus)
{
    QStringList nouveaux;
    QString raison;
    for (Refus un : refus) {
        un.chemin = absolu(un.chemin);
        auto tenu = m_refus.find(un.chemin);
        if (tenu != m_refus.end()) {
            // The folder known at the first refusal stays known.
            if (!un.dossier.estReleve())
                un.dossier = tenu->refus.dossier;
            tenu->refus = un;
            continue;
        }
        nouveaux << un.chemin;
        raison = un.raison;
        const QString chemin = un.chemin;
        m_refus.insert(chemin, Tenu{std::move(un), m_ordre++});
    }
    // Once each, when first refused: a try that meets the same refusal again
    // says nothing new.
    if (!nouveaux.isEmpty())
        Trace::tracer(QStringLiteral("RetraitsUtilisateur - retrait refuse par le disque : ")
                      + nouveaux.join(QStringLiteral(", ")) + QStringLiteral(" : ") + raison);
}

ValidationRetrait RetraitsUtilisateur::retirer(const QStringList& chemins, Nature nature,
                                               const QList<std::optional<EmpreinteMagasin>>& lues)
{
    QList<Refus> aRetirer;
    aRetirer.reserve(chemins.size());
    for (qsizetype i = 0; i < chemins.size(); ++i)
        aRetirer << Refus{absolu(chemins.at(i)), nature, i < lues.size() ? lues.at(i) : std::nullopt, QString(), 0,
                          DossierEtabli()};
    const Essai essai = essayer(aRetirer);
    QMutexLocker verrou(&m_verrou);
    // Written again by another program since: theirs, nothing of the user's
    // act left there. Gone: done.
    for (const QString& chemin : essai.ecartes)
        m_refus.remove(chemin);
    for (const QString& chemin : essai.faits)
        m_refus.remove(chemin);
    tenir(essai.restes);
    for (const QString& dossier : std::as_const(essai.retrait.nonSynchronises))
        if (!m_dossiersNonSynchronises.contains(dossier))
            m_dossiersNonSynchronises << dossier;
    if (!essai.retrait.nonSynchronises.isEmpty())
        Trace::tracer(QStringLiteral("RetraitsUtilisateur - retrait non confirme par le disque : ")
                      + essai.retrait.nonSynchronises.join(QStringLiteral(", ")) + QStringLiteral(" : ")
                      + essai.retrait.raison);
    if (!essai.ecartes.isEmpty())
        Trace::tracer(QStringLiteral("RetraitsUtilisateur - fichier ecrit de nouveau depuis, laisse : ")
                      + essai.ecartes.join(QStringLiteral(", ")));
    return essai.retrait;
}

void RetraitsUtilisateur::retenir(const QList<Refus>& refus)
{
    QMutexLocker verrou(&m_verrou);
    tenir(refus);
}

ValidationRetrait RetraitsUtilisateur::reessayer()
{
    QList<Refus> aRetirer;
    QStringList dossiers;
    {
        QMutexLocker verrou(&m_verrou);
        aRetirer.reserve(m_refus.size());
        for (const Tenu& tenu : std::as_const(m_refus))
            if (tenu.refus.nature != Magasin)
                aRetirer << tenu.refus;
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
    if (aRetirer.isEmpty() && total.nonSynchronises.isEmpty()) {
        if (!total.restants.isEmpty())
            total.issue = ValidationRetrait::Refuse;
        return total;
    }
    const Essai essai = aRetirer.isEmpty() ? Essai{} : essayer(aRetirer);
    total.nonSynchronises << essai.retrait.nonSynchronises;
    total.restants << essai.retrait.restants;
    if (!essai.retrait.raison.isEmpty()) {
        total.raison = essai.retrait.raison;
        total.erreur = essai.retrait.erreur;
    }
    if (!total.restants.isEmpty())
        total.issue = ValidationRetrait::Refuse;
    else if (!total.nonSynchronises.isEmpty())
        total.issue = ValidationRetrait::NonConfirme;
    {
        QMutexLocker verrou(&m_verrou);
        for (const QString& chemin : essai.ecartes)
            m_refus.remove(chemin);
        for (const QString& chemin : essai.faits)
            m_refus.remove(chemin);
        // The system's answer as it stands, for the words.
        for (const Refus& reste : essai.restes) {
            auto tenu = m_refus.find(reste.chemin);
            if (tenu != m_refus.end()) {
                tenu->refus.raison = reste.raison;
                tenu->refus.erreur = reste.erreur;
            }
        }
        for (const QString& dossier : std::as_const(total.nonSynchronises))
            if (!m_dossiersNonSynchronises.contains(dossier))
                m_dossiersNonSynchronises << dossier;
    }
    if (!essai.faits.isEmpty())
        Trace::tracer(QStringLiteral("RetraitsUtilisateur - retrait refuse auparavant, fait : ")
                      + essai.faits.join(QStringLiteral(", ")));
    if (!essai.ecartes.isEmpty())
        Trace::tracer(QStringLiteral("RetraitsUtilisateur - fichier ecrit de nouveau depuis, laisse : ")
                      + essai.ecartes.join(QStringLiteral(", ")));
    return total;
}

void RetraitsUtilisateur::oublier(const QString& chemin)
{
    const QString nom = absolu(chemin);
    QMutexLocker verrou(&m_verrou);
    m_refus.remove(nom);
}

void RetraitsUtilisateur::oublierTout()
{
    QMutexLocker verrou(&m_verrou);
    m_refus.clear();
    m_dossiersNonSynchronises.clear();
}

QList<RetraitsUtilisateur::Refus> RetraitsUtilisateur::enAttente() const
{
    QList<const Tenu*> tenus;
    QList<Refus> refus;
    QMutexLocker verrou(&m_verrou);
    tenus.reserve(m_refus.size());
    for (const Tenu& tenu : m_refus)
        tenus << &tenu;
    std::sort(tenus.begin(), tenus.end(), [](const Tenu* a, const Tenu* b) { return a->ordre < b->ordre; });
    refus.reserve(tenus.size());
    for (const Tenu* tenu : std::as_const(tenus))
        refus << tenu->refus;
    return refus;
}

bool RetraitsUtilisateur::estVide() const
{
    QMutexLocker verrou(&m_verrou);
    return m_refus.isEmpty();
}

bool RetraitsUtilisateur::estEnAttente(const QString& chemin) const
{
    const QString nom = absolu(chemin);
    Refus trouve;
    {
        QMutexLocker verrou(&m_verrou);
        const auto tenu = m_refus.constFind(nom);
        if (tenu == m_refus.cend())
            return false;
        trouve = tenu->refus;
    }
    return estToujoursCeluiSupprime(trouve);
}
