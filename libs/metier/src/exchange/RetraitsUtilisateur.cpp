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
        if (un.nature != Magasin)
            m_parDossier[dossierDe(chemin)].chemins << chemin;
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
        lacher(chemin);
    for (const QString& chemin : essai.faits)
        lacher(chemin);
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
    // Under the lock, each folder's paths (a shared copy) and its first
    // refusal; the disk is asked without it.
    struct Vue
    {
        QString dossier;
        QStringList chemins;
        Refus premier;
    };
    QList<Vue> vues;
    QStringList dossiers;
    {
        QMutexLocker verrou(&m_verrou);
        vues.reserve(m_parDossier.size());
        for (auto dossier = m_parDossier.begin(); dossier != m_parDossier.end();) {
            const QStringList& chemins = cheminsVivants(*dossier);
            if (chemins.isEmpty()) {
                dossier = m_parDossier.erase(dossier);
                continue;
            }
            vues << Vue{dossier.key(), chemins, m_refus.value(chemins.first()).refus};
            ++dossier;
        }
        dossiers = std::exchange(m_dossiersNonSynchronises, {});
    }
    ValidationRetrait total;
    for (const QString& dossier : std::as_const(dossiers)) {
        QString raison;
        // Gone since with its folder (a move, the user): nothing to sync.
        if (QFileInfo(dossier).isDir() && !synchroniserDossier(dossier, &raison)) {
            total.raison = raison;
            total.nonSynchronises << dossier;
        }
    }
    // Folder by folder: gone with its disk, every file in it is missing,
    // not removed, and waits in the words that name the folder; still
    // refusing its first file for a reason of its own, it keeps the others
    // unasked; otherwise each file is tried.
    Essai essai;
    QList<std::pair<QString, Refus>> refusesEnBloc;
    for (const Vue& vue : std::as_const(vues)) {
        DossierEtabli etabli = vue.premier.dossier;
        if (etabli.estReleve() && !etabli.suivre()) {
            total.restants << vue.chemins;
            total.raison = DossierEtabli::texteInaccessible(etabli.chemin());
            continue;
        }
        Essai premier = essayer({vue.premier});
        if (!premier.restes.isEmpty() && refusTientAuDossier(premier.restes.first().erreur)) {
            total.restants << vue.chemins;
            total.raison = premier.retrait.raison;
            total.erreur = premier.retrait.erreur;
            refusesEnBloc.append({vue.dossier, premier.restes.first()});
            continue;
        }
        QList<Refus> aRetirer;
        {
            QMutexLocker verrou(&m_verrou);
            aRetirer.reserve(vue.chemins.size());
            for (qsizetype i = 1; i < vue.chemins.size(); ++i) {
                const auto tenu = m_refus.constFind(vue.chemins.at(i));
                if (tenu != m_refus.cend())
                    aRetirer << tenu->refus;
            }
        }
        const Essai autres = aRetirer.isEmpty() ? Essai{} : essayer(aRetirer);
        for (const Essai* un : std::initializer_list<const Essai*>{&premier, &autres}) {
            essai.faits << un->faits;
            essai.ecartes << un->ecartes;
            essai.restes << un->restes;
            for (const QString& dossier : un->retrait.nonSynchronises)
                if (!total.nonSynchronises.contains(dossier))
                    total.nonSynchronises << dossier;
            total.restants << un->retrait.restants;
            if (!un->retrait.raison.isEmpty()) {
                total.raison = un->retrait.raison;
                total.erreur = un->retrait.erreur;
            }
        }
    }
    if (!total.restants.isEmpty())
        total.issue = ValidationRetrait::Refuse;
    else if (!total.nonSynchronises.isEmpty())
        total.issue = ValidationRetrait::NonConfirme;
    {
        QMutexLocker verrou(&m_verrou);
        for (const QString& chemin : std::as_const(essai.ecartes))
            lacher(chemin);
        for (const QString& chemin : std::as_const(essai.faits))
            lacher(chemin);
        // The system's answer as it stands, for the words: file by file
        // where each was asked; folder by folder where one answered for all,
        // and only when that answer changed (the same refusal again costs
        // nothing).
        for (const Refus& reste : std::as_const(essai.restes)) {
            auto tenu = m_refus.find(reste.chemin);
            if (tenu != m_refus.end()) {
                tenu->refus.raison = reste.raison;
                tenu->refus.erreur = reste.erreur;
            }
        }
        for (const auto& [chemin, reste] : std::as_const(refusesEnBloc)) {
            const auto dossier = m_parDossier.find(chemin);
            if (dossier == m_parDossier.end() || (dossier->raison == reste.raison && dossier->erreur == reste.erreur))
                continue;
            dossier->raison = reste.raison;
            dossier->erreur = reste.erreur;
            for (const QString& un : std::as_const(dossier->chemins)) {
                auto tenu = m_refus.find(un);
                if (tenu != m_refus.end()) {
                    tenu->refus.raison = reste.raison;
                    tenu->refus.erreur = reste.erreur;
                }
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

void RetraitsUtilisateur::lacher(const QString& chemin)
{
    const auto tenu = m_refus.constFind(chemin);
    if (tenu == m_refus.cend())
        return;
    if (tenu->refus.nature != Magasin) {
        const auto dossier = m_parDossier.find(dossierDe(chemin));
        if (dossier != m_parDossier.end())
            ++dossier->lachees;
    }
    m_refus.erase(tenu);
}

const QStringList& RetraitsUtilisateur::cheminsVivants(Dossier& dossier)
{
    // A path forgotten and refused again since is listed once.
    if (dossier.lachees > 0) {
        QSet<QString> vus;
        dossier.chemins.removeIf([this, &vus](const QString& chemin) {
            if (!m_refus.contains(chemin) || vus.contains(chemin))
                return true;
            vus.insert(chemin);
            return false;
        });
        dossier.lachees = 0;
    }
    return dossier.chemins;
}

void RetraitsUtilisateur::oublier(const QString& chemin)
{
    const QString nom = absolu(chemin);
    QMutexLocker verrou(&m_verrou);
    lacher(nom);
}

void RetraitsUtilisateur::oublierTout()
{
    QMutexLocker verrou(&m_verrou);
    m_refus.clear();
    m_parDossier.clear();
    m_dossiersNonSynchronises.clear();
}

QList<RetraitsUtilisateur::Refus> RetraitsUtilisateur::enAttente(qsizetype premiers) const
{
    QList<const Tenu*> tenus;
    QList<Refus> refus;
    QMutexLocker verrou(&m_verrou);
    tenus.reserve(m_refus.size());
    for (const Tenu& tenu : m_refus)
        tenus << &tenu;
    const auto parOrdre = [](const Tenu* a, const Tenu* b) { return a->ordre < b->ordre; };
    if (premiers >= 0 && premiers < tenus.size()) {
        const auto limite = tenus.begin() + premiers;
        std::nth_element(tenus.begin(), limite, tenus.end(), parOrdre);
        tenus.erase(std::remove_if(limite, tenus.end(), [](const Tenu* tenu) { return tenu->refus.nature == Reception; }),
                    tenus.end());
    }
    std::sort(tenus.begin(), tenus.end(), parOrdre);
    refus.reserve(tenus.size());
    for (const Tenu* tenu : std::as_const(tenus))
        refus << tenu->refus;
    return refus;
}

qsizetype RetraitsUtilisateur::nombreEnAttente() const
{
    QMutexLocker verrou(&m_verrou);
    return m_refus.size();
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
