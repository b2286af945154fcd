#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// The password field as the login dialog fills it: the SHA-512 digest of the
// simplified UTF-8 password, as 128 lower-case hexadecimal characters. Tests
// log in to the sandbox operator that way, as a client does.
namespace MotDePasseTest
{
// "secret", the password of the sandbox's accounts, digested by
// `printf secret | sha512sum`.
inline const QByteArray SECRET("bd2b1aaf7ef4f09be9f52ce2d8d599674d81aa9d6a4421696dc4d93dd0619d68"
                               "2ce56b4d64a9ef097761ced99e0f67265b5f76085e5b0ee7ca4696b2ad6fe2b2");

inline QByteArray empreinte(const QString& motDePasse)
{
    return QCryptographicHash::hash(motDePasse.simplified().toUtf8(), QCryptographicHash::Sha512).toHex();
}
} // namespace MotDePasseTest
