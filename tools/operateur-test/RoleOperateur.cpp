/*
 * Defaults for the two optional hooks: no readable fields for the log, and nothing to do when a
 * connection ends.
 */
#include "RoleOperateur.h"

QStringList RoleOperateur::decoder(qint32, const QByteArray&) const
{
    return {};
}

void RoleOperateur::connexionTerminee(const ContexteConnexion&, qint32)
{
}
