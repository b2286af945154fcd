#pragma once

#include <QString>

// The folder of an input XML file, inside which the paths that file gives
// must stay. A path is taken relative to that folder (an absolute one as it
// is) and resolved the way the system will follow it: every link is
// resolved, "." and ".." are taken step by step (".." after a link leaves the
// link's target, not the link's folder), and what does not exist yet (a file
// or folder to create) is kept as written.
class DossierEntree
{
public:
    // The folder of `cheminFichierXml`, which must exist.
    explicit DossierEntree(const QString& cheminFichierXml);

    // The folder, links resolved.
    const QString& chemin() const { return m_dossier; }

    // The absolute path `valeur` names, links resolved; a null text when it
    // leads outside the folder (a dangling link counts as outside).
    QString resoudre(const QString& valeur) const;

private:
    bool contient(const QString& chemin) const;

    QString m_dossier;
};
