#pragma once

#include <QString>

// This platform's stand-in for the Windows registry, for the values that update
// actions write, remove or read. A registry path "HKEY_CURRENT_USER\Software\X"
// (or "HKEY_LOCAL_MACHINE\...", also "HKCU\..." and "HKLM\...", the root
// ignoring case) selects one INI file per root key,
//     <folder of the user settings>/registre/HKEY_CURRENT_USER.ini
// and the rest of the path, "\" or "/" separated, becomes the group of the
// keys. A key may itself name sub-keys ("Groupe/Valeur").
//
// The native settings format is never used here: on this platform it would
// take the registry path for a file name.
class RegistreWindows
{
public:
    explicit RegistreWindows(const QString& chemin);

    // False when the path does not start with a known root key.
    bool estValide() const;
    // "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"; empty when invalid.
    QString getRacine() const;
    // The INI file that holds this root key.
    QString getFichier() const;

    // False, with getErreur, when the path is invalid or the file cannot be
    // written; the file is then left as it was.
    bool ecrire(const QString& clef, const QString& valeur);
    bool supprimer(const QString& clef);
    QString lire(const QString& clef, bool* present = nullptr) const;
    QString getErreur() const;

    // "<folder of the user settings>/registre".
    static QString dossier();

private:
    QString cleComplete(const QString& clef) const;
    bool modifier(const QString& clef, const QString* valeur);

    QString m_racine;
    QString m_sousCle;
    QString m_erreur;
};
