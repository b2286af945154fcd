#include "exchange/SessionInterne.h"
#include "exchange/AnnexeMagasin.h"

using namespace session_interne;

// ---------------------------------------------------------------------------
// A store that gave one identity to several letters
// ---------------------------------------------------------------------------

QList<RegistreDepots::Constat> Session::constaterRepetees(const IdentitesRepetees& repetees,
                                                          const QList<const Enveloppe*>& lettres)
{
    QList<const Enveloppe*> demandees;
    QList<IdentiteLettre> identites;
    for (const IdentitesRepetees::Groupe& groupe : repetees.groupes())
        for (const qint32 ligne : groupe.lignes) {
            demandees << lettres.at(ligne);
            identites << groupe.partagee;
        }
    if (identites.isEmpty())
        return {};
    Trace::tracer(QStringLiteral("Session - %1 courrier(s) du magasin partageaient leur identite avec un autre, une "
                                 "identite propre leur est donnee")
                      .arg(identites.size()));
    try {
        return constaterIdentites(demandees, identites);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session - registre des depots illisible au chargement : ") + e->getMessageTexte());
        delete e;
    } catch (...) {
        Trace::tracer(QStringLiteral("Session - registre des depots illisible au chargement"));
    }
    return m_depots.constatsIllisibles(identites.size());
}

void Session::appliquerRepetees(const QList<Operation*>& operations, const IdentitesRepetees& repetees,
                                const QList<RegistreDepots::Constat>& constats, const AnnexeMagasin& annexe)
{
    qsizetype rang = 0;
    for (const IdentitesRepetees::Groupe& groupe : repetees.groupes()) {
        // The record's word on the identity they shared, their store's marks
        // and numbers: any of them may be the letter they tell of. A record
        // that could not be read may hold it: so may each of them.
        bool peutEtrePartie = false;
        for (const qint32 ligne : groupe.lignes) {
            const RegistreDepots::Constat constat
                = rang < constats.size() ? constats.at(rang) : RegistreDepots::Constat{RegistreDepots::REMIS};
            ++rang;
            peutEtrePartie = peutEtrePartie || RegistreDepots::peutEtreChezOperateur(constat.etat)
                             || annexe.incertaines.contains(ligne)
                             || std::any_of(annexe.deposees.cbegin(), annexe.deposees.cend(),
                                            [ligne](const AnnexeMagasin::Deposee& d) { return d.ligne == ligne; });
        }
        if (!peutEtrePartie)
            continue;
        for (const qint32 ligne : groupe.lignes) {
            Operation* operation = operations.value(ligne);
            // Deposited under the identity of its own (a session killed
            // before its store was saved), or in doubt for it: its own
            // deposit tells. In doubt only because the record could not be
            // read, it is not: that doubt is never written, and the next
            // load, which no longer knows the identity it shared, could not
            // ask again.
            if (!operation || operation->getProgression() == ETAT_REUSSI
                || (operation->estIssueInconnue() && avisDe(operation) != avisRegistreIllisible()))
                continue;
            marquerIssueInconnueRelue(operation, QStringLiteral("Session::chargerPreparations"),
                                      avisIdentitePartagee());
        }
    }
}
