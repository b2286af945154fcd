/*
 * Merges this session's contact records with those another program wrote to the same store. Each
 * record's bytes stand for the contact, and copies are counted against the records last read.
 * fusionner counts each record in the three lists and decides how many copies of each to write. It
 * writes the store's copies first, then the session's remaining ones, and uses lire to flag
 * contacts corrected differently on each side. apparier pairs removed and added records by contact
 * key, and decouper cuts a byte stream into records, taking known records by prefix without
 * parsing them.
 */
#include "exchange/FusionContacts.h"

#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QDataStream>
#include <QHash>
#include <QSet>

#include <memory>

namespace
{
// A decoded record; both fields are empty when the bytes do not read as a Profil, so callers take
// an empty key to mean an unreadable record.
struct Lu
{
    QString nom;
    QString cle;
};

// The contact a record holds: its name as the book shows it, and what pairs
// two versions of it (the same person or firm).
Lu lire(const QByteArray& fiche)
{
    QDataStream flux(fiche);
    Profil profil;
    // Any exception while streaming gives an empty Lu rather than propagating; an
    // ExceptionsQuorvane thrown by pointer is deleted here.
    try {
        flux >> profil;
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return {};
    } catch (...) {
        return {};
    }
    const auto norme = [](const QString& texte) { return texte.simplified().toCaseFolded(); };
    // Each field has its spaces collapsed and its case folded, then the fields are joined by
    // newlines, e.g. nom " Dupont ", prénom "ANNE", entreprise "" gives "dupont\nanne\n", which is
    // what two versions of one contact must share to pair.
    const QString cle = norme(profil.getNom()) + QLatin1Char('\n') + norme(profil.getPrenom()) + QLatin1Char('\n')
                        + norme(profil.getEntreprise());
    // First name then last name; a record with neither falls back to the firm's name.
    QString nom = (profil.getPrenom() + QLatin1Char(' ') + profil.getNom()).simplified();
    if (nom.isEmpty())
        nom = profil.getEntreprise().simplified();
    return {nom, cle};
}
} // namespace

FusionContacts::Issue FusionContacts::fusionner(const QList<QByteArray>& lues, const QList<QByteArray>& tenues,
                                                const QList<QByteArray>& autres)
{
    // Multiplicity of each exact byte record per list: a contact stored twice counts twice.
    QHash<QByteArray, qsizetype> nombreLues;
    for (const QByteArray& fiche : lues)
        ++nombreLues[fiche];
    QHash<QByteArray, qsizetype> nombreTenues;
    for (const QByteArray& fiche : tenues)
        ++nombreTenues[fiche];
    QHash<QByteArray, qsizetype> nombreAutres;
    for (const QByteArray& fiche : autres)
        ++nombreAutres[fiche];
    // How many times each record is written: each side's change from what
    // was read counts, the same change made in both counts once.
    const auto garder = [&](const QByteArray& fiche) {
        const qsizetype base = nombreLues.value(fiche);
        const qsizetype parLaSession = nombreTenues.value(fiche) - base;
        const qsizetype parLAutre = nombreAutres.value(fiche) - base;
        qsizetype nombre = base;
        // Worked: read 1, session holds 2 (+1), store holds 3 (+2): both added, 1+max(1,2)=3.
        // Session 0 and store 0: both removed, 1+min(-1,-1)=0. Session 2, store 0: 1+1-1=1.
        if (parLaSession > 0 && parLAutre > 0)
            nombre += std::max(parLaSession, parLAutre);
        else if (parLaSession < 0 && parLAutre < 0)
            nombre += std::min(parLaSession, parLAutre);
        else
            nombre += parLaSession + parLAutre;
        return std::max<qsizetype>(nombre, 0);
    };
    Issue issue;
    // Copies still to write per record, shared by both passes, so the session's pass only adds
    // what the store's pass left.
    QHash<QByteArray, qsizetype> restantes;
    QHash<QByteArray, qsizetype> vuesAutres;
    for (const QByteArray& fiche : autres) {
        if (!restantes.contains(fiche))
            restantes.insert(fiche, garder(fiche));
        qsizetype& reste = restantes[fiche];
        // rang is this copy's 1-based occurrence in the store; copies beyond what the session
        // holds are the other side's, e.g. the third copy when the session holds two.
        const qsizetype rang = ++vuesAutres[fiche];
        if (reste <= 0)
            continue;
        --reste;
        issue.fiches << fiche;
        if (rang > nombreTenues.value(fiche))
            issue.nouvellesDeLAutre << fiche;
    }
    QHash<QByteArray, qsizetype> vuesTenues;
    for (const QByteArray& fiche : tenues) {
        if (!restantes.contains(fiche))
            restantes.insert(fiche, garder(fiche));
        // Occurrence counted before the skip below, so the session's first copies are the ones
        // matched to the store's.
        const qsizetype rang = ++vuesTenues[fiche];
        // Written already with the store's copies of it.
        if (rang <= vuesAutres.value(fiche))
            continue;
        qsizetype& reste = restantes[fiche];
        // Nothing left to write: a copy the session had read is reported as taken away by the
        // other program; an extra copy beyond those read is left out without report.
        if (reste <= 0) {
            if (rang <= nombreLues.value(fiche))
                issue.retireesParLAutre << fiche;
            continue;
        }
        --reste;
        issue.fiches << fiche;
    }

    // Corrected apart in both: a record read, gone from both sides, and on
    // each side a new record of that contact's name.
    QHash<QString, QString> nomsDisparus;
    for (auto it = nombreLues.cbegin(); it != nombreLues.cend(); ++it)
        if (nombreTenues.value(it.key()) < it.value() && nombreAutres.value(it.key()) < it.value()) {
            const Lu lu = lire(it.key());
            // An unreadable record has no key and cannot be matched by name.
            if (!lu.cle.isEmpty())
                nomsDisparus.insert(lu.cle, lu.nom);
        }
    if (nomsDisparus.isEmpty())
        return issue;
    // Only records absent from what was read count as new, grouped by contact key.
    const auto nouvelles = [&nombreLues](const QList<QByteArray>& fiches) {
        QHash<QString, QSet<QByteArray>> parCle;
        for (const QByteArray& fiche : fiches)
            if (!nombreLues.contains(fiche))
                parCle[lire(fiche).cle].insert(fiche);
        return parCle;
    };
    const QHash<QString, QSet<QByteArray>> deLaSession = nouvelles(tenues);
    const QHash<QString, QSet<QByteArray>> deLAutre = nouvelles(autres);
    for (auto it = nomsDisparus.cbegin(); it != nomsDisparus.cend(); ++it) {
        const QSet<QByteArray> session = deLaSession.value(it.key());
        const QSet<QByteArray> autre = deLAutre.value(it.key());
        // Both sides need new versions and the sets must differ, since an identical new version in
        // both was written once; a name is added once even when several keys carry it.
        if (!session.isEmpty() && !autre.isEmpty() && session != autre && !issue.enDouble.contains(it.value()))
            issue.enDouble << it.value();
    }
    // Sorted so the reported names do not depend on hash order.
    issue.enDouble.sort();
    return issue;
}

QList<QPair<qsizetype, qsizetype>> FusionContacts::apparier(const QList<QByteArray>& retirees,
                                                            const QList<QByteArray>& ajoutees)
{
    // Ranks ascend in each key's list, so pairing follows the order of the additions.
    QHash<QString, QList<qsizetype>> ajouteesParCle;
    for (qsizetype rang = 0; rang < ajoutees.size(); ++rang) {
        const QString cle = lire(ajoutees.at(rang)).cle;
        if (!cle.isEmpty())
            ajouteesParCle[cle] << rang;
    }
    QList<QPair<qsizetype, qsizetype>> paires;
    // No readable addition: no removal can pair, so the removals are not even decoded.
    if (ajouteesParCle.isEmpty())
        return paires;
    QHash<QString, qsizetype> prises;
    for (qsizetype rang = 0; rang < retirees.size(); ++rang) {
        const QString cle = lire(retirees.at(rang)).cle;
        const auto candidates = ajouteesParCle.constFind(cle);
        if (cle.isEmpty() || candidates == ajouteesParCle.cend())
            continue;
        // Additions of this key already paired, e.g. two removals and one addition of key K give
        // one pair, and the second removal pairs with none.
        qsizetype& prise = prises[cle];
        if (prise < candidates->size())
            paires.append({rang, candidates->at(prise++)});
    }
    return paires;
}

std::optional<QList<QByteArray>> FusionContacts::decouper(const QByteArray& octets, qint32 nombre,
                                                         const QList<QByteArray>& connues)
{
    QBuffer tampon;
    tampon.setData(octets);
    // A negative count is refused along with an unopenable buffer.
    if (!tampon.open(QIODevice::ReadOnly) || nombre < 0)
        return std::nullopt;
    // The known records by their first bytes (every record is longer: a
    // contact's fields alone take more); a shorter one is read.
    constexpr qsizetype DEBUT = 32;
    // Views point into the known records' storage, which outlives the call; records shorter than
    // DEBUT are never indexed and so are always parsed.
    QHash<QByteArrayView, QList<const QByteArray*>> parDebut;
    parDebut.reserve(connues.size());
    for (const QByteArray& connue : connues)
        if (connue.size() >= DEBUT)
            parDebut[QByteArrayView(connue.constData(), DEBUT)] << &connue;
    const auto reconnue = [&](qint64 position) -> const QByteArray* {
        // Fewer than DEBUT bytes left, or no known records: the record is parsed.
        if (parDebut.isEmpty() || octets.size() - position < DEBUT)
            return nullptr;
        const auto candidates = parDebut.constFind(QByteArrayView(octets.constData() + position, DEBUT));
        if (candidates == parDebut.cend())
            return nullptr;
        const QByteArrayView reste(octets.constData() + position, octets.size() - position);
        // Several known records may share their first bytes; the first whose whole bytes match
        // here is taken.
        for (const QByteArray* candidate : *candidates)
            if (reste.startsWith(QByteArrayView(*candidate)))
                return candidate;
        return nullptr;
    };
    QDataStream flux(&tampon);
    QList<QByteArray> fiches;
    fiches.reserve(nombre);
    try {
        for (qint32 lus = 0; lus < nombre; ++lus) {
            const qint64 debut = tampon.pos();
            if (const QByteArray* connue = reconnue(debut)) {
                fiches << *connue;
                // Skips past the known record without parsing it.
                tampon.seek(debut + connue->size());
                continue;
            }
            Profil profil;
            flux >> profil;
            // A read that fails or runs short rejects the whole cut.
            if (flux.status() != QDataStream::Ok)
                return std::nullopt;
            // The record is exactly the byte range the parse consumed.
            fiches << octets.mid(debut, tampon.pos() - debut);
        }
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    // Bytes left after `nombre` records also reject the cut, so the count must match exactly.
    if (!flux.atEnd())
        return std::nullopt;
    return fiches;
}

QList<QByteArray> FusionContacts::lues() const
{
    // Returns a copy taken under the lock, so a caller on another thread gets a whole list.
    QMutexLocker verrou(&m_verrou);
    return m_lues;
}

void FusionContacts::retenirLues(QList<QByteArray> fiches)
{
    QMutexLocker verrou(&m_verrou);
    m_lues = std::move(fiches);
}
