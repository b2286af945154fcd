/*
 * Builds the registration tab's form and connects its registration button's click to
 * on_DemanderInscription.
 */
#include "TabInscription.h"

#include "Trel.h"

TabInscription::TabInscription(Trel* fenetre)
    : QWidget(fenetre)
{
    ui.setupUi(this);
    connect(ui.pushButtonInscription, &QPushButton::clicked, this, &TabInscription::on_DemanderInscription);
}

void TabInscription::on_DemanderInscription()
{
}
