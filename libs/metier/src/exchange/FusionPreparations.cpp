#include "exchange/FusionPreparations.h"

#include <QHash>

FusionPreparations::Issue FusionPreparations::fusionner(const QSet<IdentiteLettre>& lues, const QList<Entree>& tenues,
                                                        const QList<Entree>& autres)
{
    Issue issue;
    // The session's rows by identity; a row taken once is not taken again.
    QMultiHash<IdentiteLettre, qsizetype> parIdentite;
    for (qsizetype rang = tenues.size() - 1; rang >= 0; --rang)
        parIdentite.insert(tenues.at(rang).identite, rang);
    QList<bool> prises(tenues.size(), false);
    QSet<IdentiteLettre> dansLAutre;
    for (qsizetype rang = 0; rang < autres.size(); ++rang) {
        const Entree& autre = autres.at(rang);
        dansLAutre.insert(autre.identite);
        qsizetype tenue = -1;
        for (auto it = parIdentite.constFind(autre.identite); it != parIdentite.constEnd() && it.key() == autre.identite;
             ++it)
            if (!prises.at(it.value())) {
                tenue = it.value();
                break;
            }
        if (tenue < 0) {
            // Read here and no longer held: deleted or replaced in this session.
            if (lues.contains(autre.identite) && !parIdentite.contains(autre.identite))
                continue;
            // Held here too, already matched by an earlier row of the store
            // sharing its identity: still a letter of its own.
            issue.ecrites.append({Choix::Autre, rang});
            issue.nouvellesDeLAutre.append(rang);
            continue;
        }
        prises[tenue] = true;
        if (tenues.at(tenue).marquee)
            issue.ecrites.append({Choix::Tenue, tenue});
        else
            issue.ecrites.append({Choix::Autre, rang});
    }
    for (qsizetype rang = 0; rang < tenues.size(); ++rang) {
        if (prises.at(rang))
            continue;
        const IdentiteLettre& identite = tenues.at(rang).identite;
        // Read there and gone from it: the other program's act.
        if (lues.contains(identite) && !dansLAutre.contains(identite)) {
            issue.retireesParLAutre.append(rang);
            continue;
        }
        issue.ecrites.append({Choix::Tenue, rang});
    }
    return issue;
}

bool FusionPreparations::ecarteeDuMagasin(const RegistreDepots::Constat& constat, bool marqueeDeposee)
{
    // Deleted or replaced by the user, in whichever program: never written
    // back as a letter to send. Replaced provisionally, it stays until a
    // store holds its later version: the program that corrected it may
    // stop before its save, and the letter would then be nowhere.
    const bool provisoire = constat.remplacementProvisoire && constat.etat != RegistreDepots::SUPPRIMEE
                            && !constat.supprimee;
    if (RegistreDepots::estEcartee(constat) && !provisoire)
        return true;
    switch (constat.etat) {
    case RegistreDepots::DEPOSE:
        return !marqueeDeposee;
    default:
        return false;
    }
}

QSet<IdentiteLettre> FusionPreparations::lues() const
{
    QMutexLocker verrou(&m_verrou);
    return m_lues;
}

void FusionPreparations::retenirLues(QSet<IdentiteLettre> identites)
{
    QMutexLocker verrou(&m_verrou);
    m_lues = std::move(identites);
}
