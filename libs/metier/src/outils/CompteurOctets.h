#pragma once

#include <QIODevice>

// A write-only device that keeps nothing: it counts the bytes written to it.
// A payload is written to it first to learn its size, so that the buffer that
// will hold it is made at that size at once. Content that lies on a device of
// its own (a letter's file) is counted with `compter` instead of being read.
class CompteurOctets : public QIODevice
{
public:
    CompteurOctets();

    qint64 taille() const { return m_taille; }
    void compter(qint64 octets) { m_taille += octets; }

protected:
    qint64 readData(char* donnees, qint64 longueur) override;
    qint64 writeData(const char* donnees, qint64 longueur) override;

private:
    qint64 m_taille = 0;
};
