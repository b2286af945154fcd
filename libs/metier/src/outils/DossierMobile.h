#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>

class FichierTenu;

// A folder whose files a session reads long after it opened them (the
// received letters of the pickup folder), and which another program may move
// as a whole (the save folder moved in Trel's preferences). A file opened in
// it (FichierTenu::ouvrir with a folder) names itself through it, by its name
// in the folder: when the session follows the move, one deplacer() names
// every such file where it now is, whichever letter, row or thread holds it.
//
// Thread-safe: the files are read from any thread.
class DossierMobile
{
public:
    explicit DossierMobile(const QString& chemin);
    DossierMobile(const DossierMobile&) = delete;
    DossierMobile& operator=(const DossierMobile&) = delete;

    // Absolute and clean.
    QString chemin() const;
    // The file named `nom` in it, where the folder is now.
    QString cheminDe(const QString& nom) const;
    // The folder, with everything in it, is now at `nouveau`.
    void deplacer(const QString& nouveau);

    // The files opened in it that something still reads from.
    QList<std::shared_ptr<FichierTenu>> fichiers() const;

private:
    friend class FichierTenu;
    void inscrire(quint64 serie, const std::weak_ptr<FichierTenu>& fichier);
    void desinscrire(quint64 serie);

    mutable QMutex m_verrou;
    QString m_chemin;
    QHash<quint64, std::weak_ptr<FichierTenu>> m_fichiers;
};
