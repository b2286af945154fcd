#include "TabEnvoi.h"

TabEnvoi::TabEnvoi(QWidget* parent)
    : TabQuorvane(parent)
{
    ui.setupUi(this);
}

void TabEnvoi::initialiser()
{
}

void TabEnvoi::fermerWizards()
{
}

void TabEnvoi::on_RafraichirPreparations()
{
}

void TabEnvoi::on_SupprimerCourrier()
{
}
