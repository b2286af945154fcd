/*
 * Builds the program's exception for an OpenSSL failure, carrying the library's queued error texts
 * as parameters and tracing each one, followed by the user message of its code.
 */
#include "outils/ExceptionsOpenSSL.h"

#include "outils/ConfigurationQuorvane.h"
#include "outils/Trace.h"

#include <openssl/err.h>

ExceptionsOpenSSL::ExceptionsOpenSSL(int code, const QStringList* parametres)
    : ExceptionsQuorvane(code, parametres)
{
    viderPileErreurs();
}

ExceptionsOpenSSL::ExceptionsOpenSSL(int code, const QStringList& parametres)
    : ExceptionsOpenSSL(code, &parametres)
{
}

void ExceptionsOpenSSL::viderPileErreurs()
{
    unsigned long erreur;
    // ERR_get_error gives 0 once the queue is empty, so the loop leaves the queue empty for the
    // next OpenSSL call.
    while ((erreur = ERR_get_error()) != 0) {
        Trace::tracer(QStringLiteral(" > ExceptionsOpenSSL ") + QString::number(static_cast<qint32>(erreur))
                      + QStringLiteral(" <"));
        // The text is formatted into this thread's own storage.
        char texte[256];
        // ERR_error_string_n cuts a long text to fit the buffer and always ends it with a zero.
        ERR_error_string_n(erreur, texte, sizeof texte);
        const QString ligne = QString::fromLatin1(texte);
        getParametres()->append(ligne);
        Trace::tracer(ligne);
    }
    tracerMessage();
}

void ExceptionsOpenSSL::tracerMessage() const
{
    Trace::tracer(ConfigurationQuorvane::getParametre(getNomCode(getCode()), CONFIGURATION_MESSAGES));
}
