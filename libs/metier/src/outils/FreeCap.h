#pragma once

#include <QString>
#include <QStringList>

// Restart of a client program through the outside SOCKS proxifier.
//
// The client never routes its own connections through the proxy: it writes the
// proxifier's "freecap.xml" and, at start-up, starts the proxifier's console
// launcher with the program to run; the restarted process carries the marker
// "proxifie" as its last argument so that it does not restart itself again.
class FreeCap
{
public:
    FreeCap() = delete;

    // Absolute path of "freecap.xml" with "\" separators, as the launcher expects it.
    static QString getCheminConfiguration();

    // Rewrites "freecap.xml"; an empty server or port removes the proxy configuration.
    static void configurer(const QString& serveur, const QString& port, const QString& versionSocks,
                           const QString& login, const QString& motDePasse);

    static bool estInstalle();
    static bool estConfigure();

    // True when the program was restarted through the proxifier and the caller must end.
    static bool lancer(const QStringList& arguments);

    static const QString MARQUEUR;

private:
    // The same file as getCheminConfiguration, in the form this platform opens.
    static QString cheminFichier();
};
