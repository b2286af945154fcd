/*
 * Refuses an operation while any pass holds the list.
 */
#include "exchange/ListeRetenable.h"

#include "exchange/RetenueListes.h"

void ListeRetenable::refuserSiRetenue(const QString& lieu) const
{
    if (estRetenue())
        RetenueListes::refuser(lieu);
}
