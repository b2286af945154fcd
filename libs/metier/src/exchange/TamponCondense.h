#pragma once

#include "outils/PointeursOpenSSL.h"

#include <QBuffer>
#include <QByteArray>

// An exchange's payload buffer that digests (SHA-512) its bytes as they are
// appended: a large letter is then digested chunk by chunk while it is read
// in, each chunk still in the processor's cache, instead of in a second pass
// over the whole payload once it is written.
//
// The running digest holds for a buffer written from its start onwards only:
// a write below what has been digested drops it, and condensat() then digests
// the whole buffer as a plain one would. Bytes put straight into buffer()
// are taken in once the position moves past them (a forward seek), as a
// letter's content is read in; they must never go below the position. The
// content is changed through the device only: setData() and setBuffer()
// would go unseen.
// (No Q_OBJECT: nothing needs its meta-object, and without one a program
// that sends exchanges does not link in every other class's.)
class TamponCondense : public QBuffer
{
public:
    TamponCondense();
    ~TamponCondense() override;

    bool seek(qint64 position) override;

    // SHA-512 of the whole buffer as it stands.
    QByteArray condensat();

protected:
    qint64 writeData(const char* donnees, qint64 taille) override;

private:
    void avancerJusqua(qint64 position);
    void abandonner();

    PointeursOpenSSL::ContexteCondensatPtr m_contexte;
    qint64 m_condense = 0;
};
