/*
 * Digests with SHA-256 what is written, after handing it on to the optional next device.
 */
#include "outils/CondenseurOctets.h"

CondenseurOctets::CondenseurOctets(QIODevice* suite) : m_suite(suite)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QByteArray CondenseurOctets::condensat() const
{
    return m_condense.result();
}

qint64 CondenseurOctets::readData(char*, qint64)
{
    return -1;
}

qint64 CondenseurOctets::writeData(const char* donnees, qint64 longueur)
{
    // Only the bytes the next device took are digested, so the digest matches what it holds; with
    // no next device every byte counts.
    const qint64 ecrits = m_suite ? m_suite->write(donnees, longueur) : longueur;
    if (ecrits > 0)
        m_condense.addData(QByteArrayView(donnees, qsizetype(ecrits)));
    return ecrits;
}
