#pragma once

#include "outils/CodeErreur.h"

#include <QString>
#include <QStringList>

#include <exception>

// The one exception of the suite: a code (CodeErreur) and a list of detail
// texts, the first of which usually names the reporting function
// ("Classe::methode"). Thrown by pointer:
//     throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT, &params);
// whoever catches it and does not throw it on deletes it.
// Building one writes four trace lines (header, code name, parameters, user
// message); the first one ever built installs the crash-signal handler.
class ExceptionsQuorvane : public std::exception
{
public:
    explicit ExceptionsQuorvane(int code, const QStringList* parametres = nullptr);
    ExceptionsQuorvane(int code, const QStringList& parametres);
    ~ExceptionsQuorvane() override;

    ExceptionsQuorvane(const ExceptionsQuorvane&) = delete;
    ExceptionsQuorvane& operator=(const ExceptionsQuorvane&) = delete;

    int getCode() const;
    QStringList* getParametres() const;

    // Name of a code, the key of its user message; "DEFAUT" when unnamed.
    static QString getNomCode(int code);
    // Name of a negative base-layer code; "ExceptionsQuorvaneSecure inconnue !" otherwise.
    static QString getNomCodeSecure(int code);

    // User message as HTML (error box, automation replies).
    QString getMessage() const;
    // The same for an automation's answer: an error on a file it names
    // (absent, unreadable, unwritable, undeletable, not of the form
    // expected) goes without the support line, whose remedy is not the
    // caller's (it is that file or its folder) and whose trace file may be
    // on the very disk that refused it.
    QString getMessageAutomatisation() const;
    // User message as plain text (labels).
    QString getMessageTexte() const;

    // Gives the error another code (and so another user message), with a trace line.
    void convertir(int nouveauCode);

private:
    void construire(const QStringList* parametres);
    static QString texteMessage(int code);

    int m_code;
    QStringList* m_parametres;
};
