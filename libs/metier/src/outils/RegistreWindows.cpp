/*
 * Maps a registry path to an INI file and a group. The constructor splits the path into a root
 * key, kept under its full name, and a sub-key. ecrire and supprimer go through modifier, which
 * creates the folder, changes one key with QSettings and checks the sync status, while lire only
 * reads an existing file. Each change first clears m_erreur and sets it again on failure.
 */
#include "outils/RegistreWindows.h"

#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace
{
struct RacineRegistre
{
    QLatin1String nom;
    QLatin1String abreviation;
};

constexpr RacineRegistre RACINES[] = {
    {QLatin1String("HKEY_CURRENT_USER"), QLatin1String("HKCU")},
    {QLatin1String("HKEY_LOCAL_MACHINE"), QLatin1String("HKLM")},
};
} // namespace

RegistreWindows::RegistreWindows(const QString& chemin)
{
    // Example: "hkcu\Software\\X\" becomes "hkcu/Software//X/", giving root HKEY_CURRENT_USER and
    // sub-key "Software/X", because empty segments are skipped.
    QString normalise = chemin.trimmed();
    normalise.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype separateur = normalise.indexOf(QLatin1Char('/'));
    const QString tete = separateur < 0 ? normalise : normalise.left(separateur);
    for (const RacineRegistre& racine : RACINES) {
        if (tete.compare(racine.nom, Qt::CaseInsensitive) == 0
            || tete.compare(racine.abreviation, Qt::CaseInsensitive) == 0) {
            // An unknown head leaves m_racine empty, which makes the object invalid.
            m_racine = racine.nom;
        }
    }
    if (separateur >= 0) {
        const QStringList morceaux = normalise.mid(separateur + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        m_sousCle = morceaux.join(QLatin1Char('/'));
    }
}

bool RegistreWindows::estValide() const
{
    return !m_racine.isEmpty();
}

QString RegistreWindows::getRacine() const
{
    return m_racine;
}

QString RegistreWindows::dossier()
{
    return ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR) + QStringLiteral("/registre");
}

QString RegistreWindows::getFichier() const
{
    return estValide() ? dossier() + QLatin1Char('/') + m_racine + QStringLiteral(".ini") : QString();
}

QString RegistreWindows::getErreur() const
{
    return m_erreur;
}

QString RegistreWindows::cleComplete(const QString& clef) const
{
    QString cle = clef;
    cle.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With a path that names only a root, keys sit at the top level of the file.
    return m_sousCle.isEmpty() ? cle : m_sousCle + QLatin1Char('/') + cle;
}

bool RegistreWindows::ecrire(const QString& clef, const QString& valeur)
{
    return modifier(clef, &valeur);
}

bool RegistreWindows::supprimer(const QString& clef)
{
    return modifier(clef, nullptr);
}

bool RegistreWindows::modifier(const QString& clef, const QString* valeur)
{
    m_erreur.clear();
    if (!estValide()) {
        m_erreur = QStringLiteral("clé racine inconnue");
        return false;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dossier())) {
        m_erreur = QStringLiteral("dossier impossible à créer : ") + dossier();
        return false;
    }
    QSettings fichier(getFichier(), QSettings::IniFormat);
    if (valeur)
        fichier.setValue(cleComplete(clef), *valeur);
    else
        fichier.remove(cleComplete(clef));
    // sync writes the file now, so that its status reports a failed write before returning.
    fichier.sync();
    if (fichier.status() != QSettings::NoError) {
        m_erreur = QStringLiteral("écriture impossible : ") + getFichier();
        return false;
    }
    return true;
}

QString RegistreWindows::lire(const QString& clef, bool* present) const
{
    if (present)
        *present = false;
    if (!estValide() || !QFileInfo::exists(getFichier()))
        return QString();
    const QSettings fichier(getFichier(), QSettings::IniFormat);
    const QVariant valeur = fichier.value(cleComplete(clef));
    // present tells a stored empty value apart from a missing key; with no file, or an invalid
    // path, it stays false.
    if (present)
        *present = valeur.isValid();
    return valeur.toString();
}
