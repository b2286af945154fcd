/*
 * Builds the parentless login dialog from its designer form.
 */
#include "DialogLogin.h"

DialogLogin::DialogLogin()
{
    ui.setupUi(this);
}

void DialogLogin::remplir()
{
}
