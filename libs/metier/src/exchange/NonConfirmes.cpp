/*
 * Collects the files whose write was not confirmed, each keyed by absolute path with its reason.
 * It lists them back as folders or as a single text. noter keeps only NonConfirmee results.
 * ajouter merges another set through noter, so duplicates collapse.
 */
#include "exchange/NonConfirmes.h"

#include <QDir>
#include <QFileInfo>

void NonConfirmes::noter(const QString& chemin, const ValidationSauvegarde& validation)
{
    if (validation.issue != ValidationSauvegarde::NonConfirmee)
        return;
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    // A path already noted keeps its place in the list and takes the newer reason, so each file
    // appears once.
    for (auto& fichier : m_fichiers)
        if (fichier.first == absolu) {
            fichier.second = validation.raison;
            return;
        }
    m_fichiers.append({absolu, validation.raison});
}

void NonConfirmes::ajouter(const NonConfirmes& autres)
{
    for (const auto& fichier : autres.m_fichiers) {
        ValidationSauvegarde validation;
        validation.issue = ValidationSauvegarde::NonConfirmee;
        validation.raison = fichier.second;
        noter(fichier.first, validation);
    }
}

QStringList NonConfirmes::dossiers() const
{
    QStringList dossiers;
    for (const auto& fichier : m_fichiers) {
        const QString dossier = QFileInfo(fichier.first).absolutePath();
        if (!dossiers.contains(dossier))
            dossiers << dossier;
    }
    return dossiers;
}

QString NonConfirmes::decrire() const
{
    QStringList lignes;
    for (const auto& fichier : m_fichiers)
        lignes << QDir::toNativeSeparators(fichier.first) + QStringLiteral(" (") + fichier.second + QLatin1Char(')');
    return lignes.join(QStringLiteral(", "));
}
