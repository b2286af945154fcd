/*
 * Sets up the widget base shared by the sending and receiving tabs, and works out a list cell's
 * background from the envelope of the operation on that row. The row colour is computed without
 * changing anything, and every exception stops at this function.
 */
#include "TabQuorvane.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBrush>
#include <QColor>

namespace {
constexpr int COLONNE_DESTINATAIRE = 1;
constexpr int ETAT_A_ENVOYER = 10;
constexpr int ETAT_A_SIGNER = 60;
}

TabQuorvane::TabQuorvane(QWidget* parent)
    : QWidget(parent)
{
    // A name already set by the caller or a form is kept; only an unnamed widget gets the default.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TabQuorvaneClass"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("tabQuorvane"));
}

QVariant TabQuorvane::couleurLigne(const QModelIndex& index, const ModelListeOperation* modele)
{
    if (modele == nullptr)
        return QVariant();
    const Operation* operation = modele->getOperation(index.row());
    Enveloppe* enveloppe = operation != nullptr ? operation->getEnveloppe() : nullptr;
    if (enveloppe == nullptr)
        return QVariant();

    // Called from the model's data(): nothing may escape.
    try {
        const int niveau = enveloppe->getNiveauService();
        // The red check runs first, so a recipient cell that lacks a mandatory field stays red
        // even on a row that would be gold.
        if (index.column() == COLONNE_DESTINATAIRE && enveloppe->getDestinataireEnrichi() != nullptr
            && !ModelListeOperation::destinataireComplet(enveloppe))
            return QBrush(Qt::red, Qt::SolidPattern);
        if (niveau == 30 || niveau == 35 || niveau == 40) {
            const int etat = enveloppe->getEtatCourant()->getType();
            if (etat == ETAT_A_SIGNER || etat == ETAT_A_ENVOYER)
                return QBrush(QColor(255, 215, 0), Qt::SolidPattern);
        }
    } catch (ExceptionsQuorvane* e) {
        // Errors are thrown as heap pointers, so the catcher owns this one and deletes it; the
        // cell then falls back to no colour.
        delete e;
    } catch (...) {
    }
    return QVariant();
}
