/*
 * Counts written bytes without keeping them: opened write-only at once, reads always fail (-1).
 */
#include "outils/CompteurOctets.h"

CompteurOctets::CompteurOctets()
{
    open(QIODevice::WriteOnly);
}

qint64 CompteurOctets::readData(char*, qint64)
{
    return -1;
}

qint64 CompteurOctets::writeData(const char*, qint64 longueur)
{
    m_taille += longueur;
    return longueur;
}
