#pragma once

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class ModelListeOperation;
class Operation;
class QItemSelectionModel;
class QWidget;

// What an action on a list of operations acts on, fixed when the user asks:
// a menu opens, a button is pressed, a question is about to be shown. The
// operations are held by identity, never by row: while a menu or a question
// is open, events run and the list may be re-sorted, grow or lose rows. At
// the time of acting the operations are found again where they stand now, or
// the action learns that one of them is gone and does nothing.
class CibleOperations
{
public:
    // An operation found again, with its row at the time of asking.
    struct Trouvee
    {
        int ligne = 0;
        Operation* operation = nullptr;
    };

    CibleOperations() = default;
    // The operations of those rows of the model, in the order given; a row
    // outside the list or without operation is left out.
    CibleOperations(const ModelListeOperation& modele, const QList<int>& lignes);
    // The operations given, in that order (null ones left out).
    explicit CibleOperations(const QList<Operation*>& operations);

    bool estVide() const { return m_operations.isEmpty(); }
    int taille() const { return int(m_operations.size()); }
    // The operations still alive, in the order given (a freed one left out).
    QList<Operation*> operations() const;

    // Every operation, in the order given, with its row in the model now;
    // nothing when one of them was freed or left the list. Linear in the
    // list's length, whatever the number of operations.
    std::optional<QList<Trouvee>> retrouver(const ModelListeOperation& modele) const;
    // The same, the warning shown over `parent` when one of them is gone.
    std::optional<QList<Trouvee>> retrouverOuAvertir(const ModelListeOperation& modele, QWidget* parent) const;
    // The rows of the operations found, ascending: a selection for the session.
    static std::unique_ptr<QList<int>> lignesCroissantes(const QList<Trouvee>& trouvees);
    // The operations found, from the highest row to the lowest (each removal
    // leaves the rows still to act on in place), held so that one freed while
    // an earlier one's box was open is seen as gone.
    static QList<QPointer<Operation>> parLigneDecroissante(QList<Trouvee> trouvees);

    // The rows of a selection that are selected whole, ascending, without
    // walking every row of the model: linear in the rows selected.
    static QList<int> lignesSelectionnees(const QItemSelectionModel& selection);
    // The one row selected whole, or -1 when none or several are: reads the
    // selection's ranges only until a second row shows.
    static int ligneUnique(const QItemSelectionModel& selection);

    // The warning of an action given up because the list changed under it.
    static void avertirListeModifiee(QWidget* parent);

private:
    QList<QPointer<Operation>> m_operations;
};
