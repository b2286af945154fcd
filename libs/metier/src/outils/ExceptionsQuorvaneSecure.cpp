/*
 * Holds a base-layer error code and its own copy of the caller's parameters, deleted with the
 * exception, without tracing or naming anything.
 */
#include "outils/ExceptionsQuorvaneSecure.h"

// A null parametres gives an empty list.
ExceptionsQuorvaneSecure::ExceptionsQuorvaneSecure(int code, const QStringList* parametres)
    : m_code(code), m_parametres(parametres ? new QStringList(*parametres) : new QStringList)
{
}

ExceptionsQuorvaneSecure::ExceptionsQuorvaneSecure(int code, const QStringList& parametres)
    : ExceptionsQuorvaneSecure(code, &parametres)
{
}

ExceptionsQuorvaneSecure::~ExceptionsQuorvaneSecure()
{
    delete m_parametres;
}

int ExceptionsQuorvaneSecure::getCode() const
{
    return m_code;
}

QStringList* ExceptionsQuorvaneSecure::getParametres() const
{
    return m_parametres;
}
