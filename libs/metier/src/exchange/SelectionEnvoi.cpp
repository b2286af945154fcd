/*
 * Keeps the rows handed over for a sending as an owned list and as a bit vector indexed by row, so
 * a row look-up costs constant time; a null selection means every row. When a sending is asked
 * for, retenirLettresDuRun fixes the rows the run walks and the letters it sets out to send, and
 * the run takes those rows once. The letters and their two marks, deposited elsewhere or set
 * aside, share m_verrouLettresDuRun, and readers skip letters freed since through QPointer.
 */
#include "exchange/SelectionEnvoi.h"
#include "exchange/SessionInterne.h"

#include <utility>

using namespace session_interne;

SelectionEnvoi::~SelectionEnvoi()
{
    delete m_selection;
}

// The session owns the rows handed to it for a sending: the previous list
// goes when a new one (or none) is handed over.
void SelectionEnvoi::setSelection(QList<int>* selection)
{
    // Handing over the same list again must not free the list about to be stored.
    if (selection != m_selection)
        delete m_selection;
    m_selection = selection;
    m_lignesSelectionnees.clear();
    if (!selection)
        return;
    for (int ligne : std::as_const(*selection)) {
        // Negative rows are skipped: {2, -1} grows the vector to three entries and sets only index
        // 2.
        if (ligne < 0)
            continue;
        if (size_t(ligne) >= m_lignesSelectionnees.size())
            m_lignesSelectionnees.resize(size_t(ligne) + 1, false);
        m_lignesSelectionnees[size_t(ligne)] = true;
    }
}

bool SelectionEnvoi::estSelectionnee(int ligne) const
{
    return m_selection == nullptr
        || (ligne >= 0 && size_t(ligne) < m_lignesSelectionnees.size() && m_lignesSelectionnees[size_t(ligne)]);
}

bool SelectionEnvoi::renvoiPermis(const Operation* operation) const
{
    // A letter of known outcome may always go; one of unknown outcome needs both a selection and a
    // confirmed resend.
    return !operation->estIssueInconnue() || (m_selection != nullptr && operation->estRenvoiConfirme());
}

void SelectionEnvoi::retenirLettresDuRun(const QList<Operation*>& operations)
{
    QList<LigneDuRun> lignes;
    QList<QPointer<Operation>> lettres;
    for (int ligne = 0; ligne < int(operations.size()); ++ligne) {
        if (!estSelectionnee(ligne))
            continue;
        Operation* operation = operations.at(ligne);
        lignes.append({operation, ligne});
        // Every selected row is walked, even one with a null operation; only letters with an
        // envelope not yet succeeded count as set out to send.
        if (operation && operation->getEnveloppe() && operation->getProgression() != ETAT_REUSSI)
            lettres.append(operation);
    }
    m_lignesDuRun = std::move(lignes);
    const QMutexLocker verrou(&m_verrouLettresDuRun);
    // The previous run's marks are cleared under the same lock as the new list, so no reader pairs
    // new letters with old marks.
    m_lettresDuRun = std::move(lettres);
    m_lettresDeposeesAilleurs.clear();
    m_lettresEcartees.clear();
}

QList<SelectionEnvoi::LigneDuRun> SelectionEnvoi::prendreLignesDuRun()
{
    return std::exchange(m_lignesDuRun, {});
}

void SelectionEnvoi::noterDeposeeAilleurs(const Operation* operation)
{
    const QMutexLocker verrou(&m_verrouLettresDuRun);
    m_lettresDeposeesAilleurs.insert(operation);
}

void SelectionEnvoi::noterEcartee(const Operation* operation)
{
    const QMutexLocker verrou(&m_verrouLettresDuRun);
    m_lettresEcartees.insert(operation);
}

QList<Operation*> SelectionEnvoi::lettresEcartees() const
{
    const QMutexLocker verrou(&m_verrouLettresDuRun);
    QList<Operation*> lettres;
    for (const QPointer<Operation>& lettre : m_lettresDuRun)
        if (lettre && m_lettresEcartees.contains(lettre.data()))
            lettres << lettre.data();
    return lettres;
}

QList<Operation*> SelectionEnvoi::lettresDuRun() const
{
    const QMutexLocker verrou(&m_verrouLettresDuRun);
    QList<Operation*> lettres;
    for (const QPointer<Operation>& lettre : m_lettresDuRun)
        if (lettre && !m_lettresDeposeesAilleurs.contains(lettre.data()))
            lettres << lettre.data();
    return lettres;
}
