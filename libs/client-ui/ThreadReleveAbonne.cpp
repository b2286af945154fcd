/*
 * Registers the error pointer type for queued signals; each run clears the stop flag and reports
 * zero letters and no error.
 */
#include "ThreadReleveAbonne.h"

#include "outils/ExceptionsQuorvane.h"

ThreadReleveAbonne::ThreadReleveAbonne()
{
    qRegisterMetaType<ExceptionsQuorvane*>("ExceptionsQuorvane*");
}

void ThreadReleveAbonne::arreter()
{
    m_arret = true;
}

void ThreadReleveAbonne::run()
{
    m_arret = false;
    Q_EMIT releveTerminee(0, nullptr);
}
