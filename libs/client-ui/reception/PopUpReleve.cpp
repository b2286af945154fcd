/*
 * Drives the pickup progress popup over the session's overall progress model. reinitialiser zeroes
 * the model, setNombreLocalisations sets the total, each rafraichir adds one step and rewrites the
 * text, and afficherArret switches to the stopping state. m_arret is set only by afficherArret and
 * cleared only by reinitialiser, so rafraichir does nothing from a stop until the next reset.
 */
#include "PopUpReleve.h"

#include "DelegateProgression.h"
#include "Trel.h"

#include "exchange/ModelProgressionTotale.h"
#include "exchange/Session.h"

#include <QCoreApplication>

namespace
{
const QString TEXTE_ATTENTE = QStringLiteral("La relève de votre courrier est en cours.\n\nVeuillez patienter...");
}

PopUpReleve::PopUpReleve(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setModal(true);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint)
                   & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowMaximizeButtonHint));

    // With no session at construction, the model stays null: the view gets no model, and every
    // progress call below is skipped.
    m_progression = Trel::getSession() ? Trel::getSession()->getProgressionTotale() : nullptr;
    ui.listView->setItemDelegate(new DelegateProgression(this));
    ui.listView->setModel(m_progression);
    ui.listView->setSelectionMode(QAbstractItemView::NoSelection);
    ui.listView->setFocusPolicy(Qt::NoFocus);
    // The view is sized for exactly one row: the larger of the delegate's row hint and the font
    // height plus 12 pixels, plus the frame on both sides.
    const int ligne = qMax(ui.listView->sizeHintForRow(0), ui.listView->fontMetrics().height() + 12);
    ui.listView->setFixedHeight(ligne + 2 * ui.listView->frameWidth());
    reinitialiser();
}

void PopUpReleve::reinitialiser()
{
    if (m_progression) {
        m_progression->setCourant(0);
        m_progression->setTotal(0);
    }
    m_arret = false;
    ui.pushButton->setEnabled(true);
    setTexte(TEXTE_ATTENTE);
}

void PopUpReleve::afficherArret()
{
    // The reset comes first and the flag is set after it, since the reset clears m_arret.
    reinitialiser();
    m_arret = true;
    ui.pushButton->setEnabled(false);
    setTexte(QStringLiteral("Arrêt en cours.\n\nVeuillez patienter..."));
}

void PopUpReleve::setNombreLocalisations(int nombre)
{
    if (m_progression)
        m_progression->setTotal(nombre);
}

void PopUpReleve::rafraichir()
{
    // Refreshes already queued by the run when the stop came in.
    if (!m_progression || m_arret)
        return;
    m_progression->incrementer();
    QCoreApplication::processEvents();
    // "Arrêter" may have been pressed meanwhile.
    if (m_arret)
        return;
    // The text shows the model's own rendering of current over total, placed after the waiting
    // line.
    setTexte(QStringLiteral("La relève de votre courrier est en cours.\n\n   ") + m_progression->toString());
}

void PopUpReleve::setTexte(const QString& texte)
{
    ui.label->setText(texte);
}

QString PopUpReleve::getTexte() const
{
    return ui.label->text();
}

QPushButton* PopUpReleve::getBoutonArreter() const
{
    return ui.pushButton;
}

void PopUpReleve::reject()
{
}
