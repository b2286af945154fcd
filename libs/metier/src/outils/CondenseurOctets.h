#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>

// A write-only device that digests (SHA-256) the bytes written to it, and
// hands them on to `suite` when one is given. A store is digested as the
// session would write it, to tell whether writing it would change anything,
// and as it is written, to know what the file holds.
class CondenseurOctets : public QIODevice
{
public:
    explicit CondenseurOctets(QIODevice* suite = nullptr);

    // The digest of what was written so far (taken by `suite`, when given).
    QByteArray condensat() const;

protected:
    qint64 readData(char* donnees, qint64 longueur) override;
    qint64 writeData(const char* donnees, qint64 longueur) override;

private:
    QIODevice* const m_suite;
    QCryptographicHash m_condense{QCryptographicHash::Sha256};
};
