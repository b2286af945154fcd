/*
 * Keeps a folder's path and the files registered in it behind one mutex, so that a move and every
 * reader of a path see either the old folder or the new one, never a mix of both.
 */
#include "outils/DossierMobile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

DossierMobile::DossierMobile(const QString& chemin) : m_chemin(QDir::cleanPath(QFileInfo(chemin).absoluteFilePath())) {}

QString DossierMobile::chemin() const
{
    QMutexLocker verrou(&m_verrou);
    return m_chemin;
}

QString DossierMobile::cheminDe(const QString& nom) const
{
    QMutexLocker verrou(&m_verrou);
    return m_chemin + QLatin1Char('/') + nom;
}

void DossierMobile::deplacer(const QString& nouveau)
{
    // The path is made absolute and cleaned before the lock is taken, so that the lock covers only
    // the swap.
    const QString chemin = QDir::cleanPath(QFileInfo(nouveau).absoluteFilePath());
    QMutexLocker verrou(&m_verrou);
    m_chemin = chemin;
}

QList<std::shared_ptr<FichierTenu>> DossierMobile::fichiers() const
{
    QList<std::shared_ptr<FichierTenu>> vivants;
    QMutexLocker verrou(&m_verrou);
    vivants.reserve(m_fichiers.size());
    // Expired entries are skipped, not removed: an entry leaves the table only through
    // desinscrire.
    for (const std::weak_ptr<FichierTenu>& fichier : m_fichiers)
        if (std::shared_ptr<FichierTenu> tenu = fichier.lock())
            vivants.append(std::move(tenu));
    return vivants;
}

void DossierMobile::inscrire(quint64 serie, const std::weak_ptr<FichierTenu>& fichier)
{
    QMutexLocker verrou(&m_verrou);
    // A serial already present has its entry replaced.
    m_fichiers.insert(serie, fichier);
}

void DossierMobile::desinscrire(quint64 serie)
{
    QMutexLocker verrou(&m_verrou);
    m_fichiers.remove(serie);
}
