#pragma once

#include "outils/CodeErreur.h"

#include <QStringList>

#include <exception>

// Silent error of the TLS and cryptography base layer (negative codes of
// CodeErreurSecure). Writes nothing to the trace; the layer above converts it
// into an ExceptionsQuorvane carrying a copy of its parameters.
class ExceptionsQuorvaneSecure : public std::exception
{
public:
    explicit ExceptionsQuorvaneSecure(int code, const QStringList* parametres = nullptr);
    ExceptionsQuorvaneSecure(int code, const QStringList& parametres);
    ~ExceptionsQuorvaneSecure() override;

    ExceptionsQuorvaneSecure(const ExceptionsQuorvaneSecure&) = delete;
    ExceptionsQuorvaneSecure& operator=(const ExceptionsQuorvaneSecure&) = delete;

    int getCode() const;
    QStringList* getParametres() const;

private:
    int m_code;
    QStringList* m_parametres;
};
