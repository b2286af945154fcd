#pragma once

#include "outils/ExceptionsQuorvane.h"

#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// Runs `corps` and hands back the coded exception it threw by pointer (now
// owned by the caller), or null when it threw nothing. Any other exception
// goes through, so that a test fails loudly on it.
template <typename Corps>
std::unique_ptr<ExceptionsQuorvane> capturerException(Corps&& corps)
{
    try {
        corps();
    } catch (ExceptionsQuorvane* e) {
        return std::unique_ptr<ExceptionsQuorvane>(e);
    }
    return nullptr;
}

// The code of the coded exception `corps` throws, 0 when it throws none.
template <typename Corps>
int codeDe(Corps&& corps)
{
    const std::unique_ptr<ExceptionsQuorvane> exception = capturerException(std::forward<Corps>(corps));
    return exception ? exception->getCode() : 0;
}

// The code, and the first parameter (what the error's box shows), of what
// `corps` throws; 0 and empty when it throws nothing.
template <typename Corps>
QPair<int, QString> erreurDe(Corps&& corps)
{
    const std::unique_ptr<ExceptionsQuorvane> exception = capturerException(std::forward<Corps>(corps));
    if (!exception)
        return {0, QString()};
    const QStringList* parametres = exception->getParametres();
    return {exception->getCode(), parametres && !parametres->isEmpty() ? parametres->first() : QString()};
}
