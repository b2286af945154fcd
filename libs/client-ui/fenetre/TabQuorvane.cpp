#include "TabQuorvane.h"

#include "CibleOperations.h"
#include "Trel.h"
#include "panelEnveloppe.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBrush>
#include <QColor>
#include <QItemSelectionModel>

namespace {
constexpr int COLONNE_DESTINATAIRE = 1;
constexpr int ETAT_A_ENVOYER = 10;
constexpr int ETAT_A_SIGNER = 60;
}

TabQuorvane::TabQuorvane(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TabQuorvaneClass"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("tabQuorvane"));
    // The slots are connected by hand: their names (on_SignerAR, ...) name no
    // child, and a connection by name would only warn about each of them.
}

TabQuorvane::~TabQuorvane() = default;

QList<int> TabQuorvane::lignesSelectionnees() const
{
    return m_selection ? CibleOperations::lignesSelectionnees(*m_selection) : QList<int>();
}

void TabQuorvane::updateApercuEnveloppe()
{
    if (!m_panel)
        return;
    // A slot: nothing may reach the event loop.
    try {
        // Every selection change comes here: the whole list of selected
        // rows is never built just to learn that it holds more than one.
        const int ligne = m_selection ? CibleOperations::ligneUnique(*m_selection) : -1;
        if (ligne >= 0 && m_modele) {
            Operation* operation = m_modele->getOperation(ligne);
            m_panel->setOperation(operation);
            // The panel hides itself for a row that has nothing to draw yet.
            if (operation && (operation->getEnveloppe() || operation->getProgression() == Operation::ECHEC))
                m_panel->show();
        } else {
            m_panel->hide();
        }
    } catch (ExceptionsQuorvane* e) {
        Trel::afficherException(e);
        delete e;
    } catch (...) {
        Trel::afficherException(nullptr);
    }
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
        if (index.column() == COLONNE_DESTINATAIRE && enveloppe->getDestinataireEnrichi() != nullptr
            && !ModelListeOperation::destinataireComplet(enveloppe))
            return QBrush(Qt::red, Qt::SolidPattern);
        if (niveau == 30 || niveau == 35 || niveau == 40) {
            const int etat = enveloppe->getEtatCourant()->getType();
            if (etat == ETAT_A_SIGNER || etat == ETAT_A_ENVOYER)
                return QBrush(QColor(255, 215, 0), Qt::SolidPattern);
        }
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return QVariant();
}
