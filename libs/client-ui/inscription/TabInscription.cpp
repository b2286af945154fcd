/*
 * Sets up the registration tab: the eIDAS icon when there is one, and a single wizard whose
 * prefill and showing go through this tab.
 */
#include "TabInscription.h"

#include "Images.h"
#include "Trel.h"
#include "WizardInscription.h"

TabInscription::TabInscription(Trel* fenetre)
    : QWidget(fenetre)
{
    ui.setupUi(this);
    if (const QPixmap* eidas = getImageEidas())
        ui.labelIconeEidas->setPixmap(*eidas);
    // The parent is the main window, but this tab deletes it; the QPointer is null once the window
    // has destroyed it.
    m_wizard = new WizardInscription(fenetre);
    connect(ui.pushButtonInscription, &QPushButton::clicked, this, &TabInscription::on_DemanderInscription);
}

TabInscription::~TabInscription()
{
    delete m_wizard;
}

void TabInscription::preremplir(const Destinataire* destinataire)
{
    m_wizard->preremplir(destinataire);
}

void TabInscription::on_DemanderInscription()
{
    m_wizard->show();
}
