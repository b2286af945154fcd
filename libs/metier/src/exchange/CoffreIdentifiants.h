#pragma once

#include <QByteArray>
#include <QString>

// The remembered account password lives in the desktop's credential store
// (the Secret Service here, the system's credential manager elsewhere), never
// in a settings file. This is the one place that talks to it; a build for
// another platform can put its own store behind the same three operations.
//
// Each operation runs synchronously on the caller's thread (it spins a local
// event loop until the store answers, at most delaiMs()) and never falls back
// to clear text: when no store is reachable it fails and says why. A request
// the store has not answered in time (its own prompt left open, say) is given
// up but not destroyed: the store still holds it and will answer it later;
// that late answer is dropped.
class CoffreIdentifiants
{
public:
    CoffreIdentifiants() = delete;

    // Service name under which the secrets are filed; the key is the login.
    static const QString SERVICE;
    static constexpr int DELAI_MS = 15000;
    // How long an operation waits for the store; DELAI_MS unless a test
    // shortened it.
    static int delaiMs();
    static void setDelaiMs(int delai);
    // A stop the system asked for: the process must end within a few
    // seconds, so each operation started from now on waits at most
    // DELAI_ARRET_MS.
    static constexpr int DELAI_ARRET_MS = 2000;
    static void abregerAttentes();

    enum Resultat { Reussi, Absent, Indisponible };

    // Keeps `secret` (the bytes up to its NUL) for `login`, replacing an
    // earlier one.
    static Resultat enregistrer(const QString& login, const char* secret, QString* erreur = nullptr);
    // Reads the secret of `login` into `secret` (emptied first).
    static Resultat lire(const QString& login, QByteArray& secret, QString* erreur = nullptr);
    // Forgets the secret of `login`; Absent when there was none.
    static Resultat effacer(const QString& login, QString* erreur = nullptr);
};
