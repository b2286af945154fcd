/*
 * Passes the level in both directions to the embedded widget, which holds the checked choice.
 */
#include "DialogOptionsNiveauDeService.h"

DialogOptionsNiveauDeService::DialogOptionsNiveauDeService(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
}

void DialogOptionsNiveauDeService::setNiveauService(int niveau)
{
    ui.widget->setNiveauService(niveau);
}

int DialogOptionsNiveauDeService::getNiveauService() const
{
    return ui.widget->getNiveauService();
}
