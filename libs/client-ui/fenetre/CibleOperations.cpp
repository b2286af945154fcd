/*
 * Holds the operations an action targets as guarded pointers and, when the action runs, maps them
 * back to their current rows in a ModelListeOperation or reports that one is gone. The
 * constructors drop null pointers and rows without an operation. retrouver rebuilds the row
 * numbers from the model, and the static helpers turn its result into ascending rows or a list of
 * guarded pointers ordered from the highest row down. Both selection helpers share one walk over
 * the selection's ranges that yields whole rows: lignesSelectionnees collects them all, while
 * ligneUnique stops at the second distinct row.
 */
#include "CibleOperations.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

namespace
{
// Calls `ligne` for each row that a range of the selection covers whole, a
// row covered by several ranges once or more. A range that covers only some
// columns (a selection made without the Rows flag) counts the rows that the
// selection holds whole all the same; views of whole rows never make one.
// `ligne` returns false to stop.
template<class Fonction>
void parcourirLignes(const QItemSelectionModel& selection, Fonction ligne)
{
    const QAbstractItemModel* modele = selection.model();
    if (!modele)
        return;
    // A model with zero columns gives -1 here, so every range then counts as whole.
    const int derniereColonne = modele->columnCount() - 1;
    const QItemSelection plages = selection.selection();
    for (const QItemSelectionRange& plage : plages) {
        // Ranges under a parent index are child rows of a tree and are skipped, so only top-level
        // rows are reported.
        if (!plage.isValid() || plage.parent().isValid())
            continue;
        // A range from column 0 to the last column covers its rows whole without asking the model
        // again; with 5 columns, left 0 and right 4 gives true.
        const bool entiere = plage.left() <= 0 && plage.right() >= derniereColonne;
        for (int l = plage.top(); l <= plage.bottom(); ++l) {
            // For a partial range each row is checked against the whole selection, so a row split
            // over two column ranges still counts.
            if ((entiere || selection.isRowSelected(l, QModelIndex())) && !ligne(l))
                return;
        }
    }
}
} // namespace

CibleOperations::CibleOperations(const ModelListeOperation& modele, const QList<int>& lignes)
{
    m_operations.reserve(lignes.size());
    for (int ligne : lignes) {
        if (Operation* operation = modele.getOperation(ligne))
            m_operations.append(operation);
    }
}

CibleOperations::CibleOperations(const QList<Operation*>& operations)
{
    m_operations.reserve(operations.size());
    for (Operation* operation : operations) {
        if (operation)
            m_operations.append(operation);
    }
}

QList<Operation*> CibleOperations::operations() const
{
    QList<Operation*> vivantes;
    vivantes.reserve(m_operations.size());
    // A QPointer becomes null once its Operation is destroyed, so this test drops freed
    // operations.
    for (const QPointer<Operation>& operation : m_operations) {
        if (operation)
            vivantes.append(operation.data());
    }
    return vivantes;
}

std::optional<QList<CibleOperations::Trouvee>> CibleOperations::retrouver(const ModelListeOperation& modele) const
{
    QList<Trouvee> trouvees;
    // An empty target gives an empty list rather than nullopt, because no operation is missing.
    if (m_operations.isEmpty())
        return trouvees;
    trouvees.reserve(m_operations.size());
    const int nombre = modele.rowCount();
    // One operation: a look-up in the list; more: the list's rows by
    // operation, built once.
    if (m_operations.size() == 1) {
        Operation* operation = m_operations.first().data();
        const int ligne = modele.indexOf(operation);
        // A freed operation, or a row that indexOf places outside 0..rowCount-1, counts as gone.
        if (!operation || ligne < 0 || ligne >= nombre)
            return std::nullopt;
        trouvees.append({ligne, operation});
        return trouvees;
    }
    QHash<const Operation*, int> lignes;
    lignes.reserve(nombre);
    // If two rows return the same operation, the later row wins in the hash.
    for (int ligne = 0; ligne < nombre; ++ligne)
        lignes.insert(modele.getOperation(ligne), ligne);
    for (const QPointer<Operation>& operation : m_operations) {
        // A freed operation goes straight to constEnd, so it can never match the key of a row
        // without operation.
        const auto trouvee = operation ? lignes.constFind(operation.data()) : lignes.constEnd();
        if (trouvee == lignes.constEnd())
            return std::nullopt;
        trouvees.append({trouvee.value(), operation.data()});
    }
    return trouvees;
}

std::optional<QList<CibleOperations::Trouvee>> CibleOperations::retrouverOuAvertir(const ModelListeOperation& modele,
                                                                                  QWidget* parent) const
{
    std::optional<QList<Trouvee>> trouvees = retrouver(modele);
    if (!trouvees)
        avertirListeModifiee(parent);
    return trouvees;
}

std::unique_ptr<QList<int>> CibleOperations::lignesCroissantes(const QList<Trouvee>& trouvees)
{
    auto lignes = std::make_unique<QList<int>>();
    lignes->reserve(trouvees.size());
    for (const Trouvee& trouvee : trouvees)
        lignes->append(trouvee.ligne);
    // Found rows 7, 2 and 5 give 2, 5, 7.
    std::sort(lignes->begin(), lignes->end());
    return lignes;
}

QList<QPointer<Operation>> CibleOperations::parLigneDecroissante(QList<Trouvee> trouvees)
{
    // Found rows 2, 7 and 5 give their operations in the order of rows 7, 5, 2.
    std::sort(trouvees.begin(), trouvees.end(), [](const Trouvee& a, const Trouvee& b) { return a.ligne > b.ligne; });
    QList<QPointer<Operation>> operations;
    operations.reserve(trouvees.size());
    for (const Trouvee& trouvee : std::as_const(trouvees))
        operations.append(trouvee.operation);
    return operations;
}

QList<int> CibleOperations::lignesSelectionnees(const QItemSelectionModel& selection)
{
    QList<int> lignes;
    parcourirLignes(selection, [&lignes](int ligne) {
        lignes.append(ligne);
        return true;
    });
    std::sort(lignes.begin(), lignes.end());
    // A row covered by several ranges is reported once per range, so duplicates are removed after
    // sorting.
    lignes.erase(std::unique(lignes.begin(), lignes.end()), lignes.end());
    return lignes;
}

int CibleOperations::ligneUnique(const QItemSelectionModel& selection)
{
    int unique = -1;
    bool plusieurs = false;
    parcourirLignes(selection, [&](int ligne) {
        // Only a row different from the first one seen stops the walk; the same row repeated by
        // overlapping ranges does not count as a second row.
        if (unique >= 0 && ligne != unique) {
            plusieurs = true;
            return false;
        }
        unique = ligne;
        return true;
    });
    // With no row selected, unique is still -1.
    return plusieurs ? -1 : unique;
}

void CibleOperations::avertirListeModifiee(QWidget* parent)
{
    // The mail-merge window keeps the client window hidden: no box is
    // placed over a window nobody sees.
    QMessageBox::information(parent && parent->isVisible() ? parent : nullptr, QStringLiteral("Liste modifiée"),
                             QStringLiteral("La liste a changé depuis votre demande : un des courriers choisis n'y "
                                            "est plus.\n\nAucune action n'a été effectuée."),
                             QMessageBox::Ok);
}
