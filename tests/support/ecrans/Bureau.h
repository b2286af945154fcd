#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// An X server of a test's own (Xvfb) with a window manager on it (openbox):
// a desktop where a program's windows are placed as a user's are. Both are
// stopped when it is destroyed.
class Bureau
{
public:
    Bureau() = default;
    ~Bureau();
    Bureau(const Bureau&) = delete;
    Bureau& operator=(const Bureau&) = delete;

    // What demarrer() returns, before openbox's output, when the window
    // manager never came up (the machine's fault, not a program's).
    static const QString GESTIONNAIRE_ABSENT;

    // Empty when all went well, else what failed.
    QString demarrer(const QSize& taille);
    // ":<n>", the server's display.
    QString affichage() const { return m_affichage; }
    qint64 pidServeur() const { return m_serveur ? m_serveur->processId() : 0; }
    qint64 pidGestionnaire() const { return m_gestionnaire ? m_gestionnaire->processId() : 0; }

    // What an X client tool prints on `affichage`, empty when it failed.
    static QString sortieX(const QString& affichage, const QString& outil, const QStringList& arguments);

private:
    std::unique_ptr<QProcess> m_serveur;
    std::unique_ptr<QProcess> m_gestionnaire;
    QString m_affichage;
};
