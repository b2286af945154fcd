/*
 * Builds the receiving tab's form; initialiser and on_SupprimerCourrier have empty bodies.
 */
#include "TabReception.h"

TabReception::TabReception(QWidget* parent)
    : TabQuorvane(parent)
{
    ui.setupUi(this);
}

void TabReception::initialiser()
{
}

void TabReception::on_SupprimerCourrier()
{
}
