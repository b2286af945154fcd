/*
 * Keeps a SHA-512 context fed with the buffer's bytes from offset 0 up to m_condense. Each write
 * that starts at or beyond that mark moves it forward, and so does each forward seek. A write
 * below the mark, or any OpenSSL failure, drops the context for good. condensat() finishes a copy
 * of the context when it covers the whole buffer, and otherwise digests the whole device again.
 */
#include "exchange/TamponCondense.h"

#include "outils/OpenSSLFactory.h"

#include <openssl/evp.h>

TamponCondense::TamponCondense() : m_contexte(EVP_MD_CTX_new())
{
    // A context that cannot be made or initialised is dropped at once, so every later call takes
    // the whole-buffer fallback.
    if (m_contexte && EVP_DigestInit_ex(m_contexte.get(), EVP_sha512(), nullptr) != 1)
        m_contexte.reset();
}

TamponCondense::~TamponCondense() = default;

bool TamponCondense::seek(qint64 position)
{
    if (!QBuffer::seek(position))
        return false;
    // Clamped to the data's size, so the digest never reads beyond the bytes the buffer holds.
    avancerJusqua(qMin(position, qint64(buffer().size())));
    return true;
}

qint64 TamponCondense::writeData(const char* donnees, qint64 taille)
{
    const qint64 debut = pos();
    const qint64 ecrits = QBuffer::writeData(donnees, taille);
    if (ecrits > 0) {
        // With 100 bytes digested, a write at position 40 alters bytes already taken in, so the
        // running digest no longer matches the content and is abandoned.
        if (debut < m_condense)
            abandonner();
        else
            avancerJusqua(debut + ecrits);
    }
    return ecrits;
}

void TamponCondense::avancerJusqua(qint64 position)
{
    if (!m_contexte || position <= m_condense)
        return;
    // Only the bytes between the mark and `position` are fed in, each byte exactly once.
    if (EVP_DigestUpdate(m_contexte.get(), buffer().constData() + m_condense, std::size_t(position - m_condense)) != 1) {
        abandonner();
        return;
    }
    m_condense = position;
}

void TamponCondense::abandonner()
{
    m_contexte.reset();
}

QByteArray TamponCondense::condensat()
{
    if (m_contexte) {
        avancerJusqua(buffer().size());
        if (m_condense == buffer().size()) {
            // Finished on a copy: the running digest stays usable for more bytes.
            PointeursOpenSSL::ContexteCondensatPtr fin(EVP_MD_CTX_new());
            unsigned char octets[EVP_MAX_MD_SIZE];
            unsigned int longueur = 0;
            if (fin && EVP_MD_CTX_copy_ex(fin.get(), m_contexte.get()) == 1
                && EVP_DigestFinal_ex(fin.get(), octets, &longueur) == 1)
                return QByteArray(reinterpret_cast<const char*>(octets), int(longueur));
        }
    }
    // Written otherwise than from its start onwards: digested whole.
    return OpenSSLFactory::creerHashcode(this);
}
