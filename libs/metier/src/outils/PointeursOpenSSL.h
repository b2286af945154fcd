#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <climits>
#include <cstddef>
#include <memory>

// Owning pointers over OpenSSL objects, each freed by its library function, so
// that every early exit of the cryptographic code releases what it holds.
namespace PointeursOpenSSL
{
template <auto liberer>
struct Liberateur
{
    template <typename T>
    void operator()(T* objet) const
    {
        liberer(objet);
    }
};

using BIOPtr = std::unique_ptr<BIO, Liberateur<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, Liberateur<X509_free>>;
using ClePtr = std::unique_ptr<EVP_PKEY, Liberateur<EVP_PKEY_free>>;
using PKCS7Ptr = std::unique_ptr<PKCS7, Liberateur<PKCS7_free>>;
using TSTInfoPtr = std::unique_ptr<TS_TST_INFO, Liberateur<TS_TST_INFO_free>>;
using ContexteCondensatPtr = std::unique_ptr<EVP_MD_CTX, Liberateur<EVP_MD_CTX_free>>;
using ContexteSSLPtr = std::unique_ptr<SSL_CTX, Liberateur<SSL_CTX_free>>;

// A new memory BIO holding exactly these bytes; null when not all of them went in.
inline BIO* bioDepuisOctets(const char* octets, std::size_t longueur)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return nullptr;
    if (longueur > static_cast<std::size_t>(INT_MAX)
        || BIO_write(bio, octets, static_cast<int>(longueur)) != static_cast<int>(longueur)) {
        BIO_free(bio);
        return nullptr;
    }
    return bio;
}
} // namespace PointeursOpenSSL
