/*
 * Finds the rows of a store that share one letter identity and gives each such row a disjoint
 * identity, built from the shared identity and the row's place. The groups of rows are kept in
 * m_groupes, with m_groupeDe mapping each row to its group. One pass keeps the first row seen for
 * each identity. A second occurrence creates the group and adds that first row to it, so each
 * group's rows stay in ascending order.
 */
#include "exchange/IdentitesRepetees.h"

#include <QByteArray>

void IdentitesRepetees::separer(QList<IdentiteLettre>& identites, const QList<QByteArray>& places)
{
    // Cleared first, so that a later call describes only the latest store.
    m_groupes.clear();
    m_groupeDe.clear();
    // Most stores repeat nothing: one pass over a table of first rows.
    QHash<IdentiteLettre, qint32> premieres;
    premieres.reserve(identites.size());
    QHash<IdentiteLettre, qsizetype> groupes;
    for (qint32 ligne = 0; ligne < qint32(identites.size()); ++ligne) {
        const IdentiteLettre& identite = identites.at(ligne);
        const auto premiere = premieres.constFind(identite);
        if (premiere == premieres.constEnd()) {
            premieres.insert(identite, ligne);
            continue;
        }
        auto groupe = groupes.find(identite);
        if (groupe == groupes.end()) {
            groupe = groupes.insert(identite, m_groupes.size());
            m_groupes.append(Groupe{identite, {*premiere}});
            m_groupeDe.insert(*premiere, *groupe);
        }
        m_groupes[*groupe].lignes.append(ligne);
        m_groupeDe.insert(ligne, *groupe);
    }
    for (const Groupe& groupe : std::as_const(m_groupes))
        for (const qint32 ligne : groupe.lignes) {
            // The row's place is its index as four big-endian bytes, e.g. row 258 gives 00 00 01
            // 02, unless a file name is given for that row, which becomes "nom:" plus the name.
            QByteArray place(4, '\0');
            for (int i = 0; i < 4; ++i)
                place[i] = char(quint32(ligne) >> (8 * (3 - i)));
            if (ligne < places.size())
                place = "nom:" + places.at(ligne);
            identites[ligne] = IdentiteLettre::disjointe(groupe.partagee, place);
        }
}
