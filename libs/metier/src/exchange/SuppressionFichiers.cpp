#include "exchange/SuppressionFichiers.h"

#include "exchange/Interruption.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <utility>

namespace
{
const QString PREFIXE_JOURNAL = QStringLiteral(".suppression-en-cours-");
const QByteArray ENTETE_JOURNAL = QByteArrayLiteral("SUPPRESSION-FICHIERS 1");
const QByteArray SANS_EMPREINTE = QByteArrayLiteral("-");
// Files between two progress notices: a notice per file would flood the
// queue of the thread that shows it.
constexpr int PAS_PROGRESSION = 64;

// Unique among the programs sharing the folder: their process, the instant,
// and a count within the process.
QString nouveauNomJournal()
{
    static QAtomicInteger<quint32> compteur;
    return PREFIXE_JOURNAL + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
           + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
           + QString::number(compteur.fetchAndAddRelaxed(1));
}

// Only the journals' names are matched: the folder may hold ten thousand
// letters, which need neither sorting nor their details read.
QStringList listerJournaux(const QString& dossier)
{
    return QDir(dossier).entryList(QStringList{PREFIXE_JOURNAL + QLatin1Char('*')},
                                   QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
} // namespace

SuppressionFichiers::SuppressionFichiers(const QString& dossier) : m_dossier(QDir(dossier).absolutePath()) {}

void SuppressionFichiers::ajouter(const QString& chemin, const std::optional<EmpreinteMagasin>& lue)
{
    // No QDir per file: a pass may name ten thousand of them, on the
    // interface thread.
    m_fichiers.append({QDir::isAbsolutePath(chemin) ? chemin : QDir(m_dossier).filePath(chemin), lue});
}

void SuppressionFichiers::reserver(int nombre)
{
    m_fichiers.reserve(nombre);
}

bool SuppressionFichiers::estNomJournal(const QString& nom)
{
    static const QRegularExpression forme(QLatin1Char('^') + QRegularExpression::escape(PREFIXE_JOURNAL)
                                          + QStringLiteral("\\d+-\\d+-\\d+$"));
    return forme.match(nom).hasMatch();
}

SuppressionFichiers::Bilan SuppressionFichiers::executer(const Progression& progression)
{
    const QList<Entree> entrees = std::exchange(m_fichiers, {});
    if (entrees.isEmpty())
        return {};
    // Nor a journal written beneath a disk that went.
    if (m_etabli.estReleve() && !m_etabli.suivre())
        return refuserTout(entrees, m_etabli);
    // One unlink is over before a stop could be served: neither a journal
    // (written and synced for one file, it would cost more than the unlink)
    // nor a stop to ask about.
    if (entrees.size() == 1)
        return supprimer(entrees, QString(), progression, false, m_etabli);
    QString journal = QDir(m_dossier).absoluteFilePath(nouveauNomJournal());
    QByteArray texte = ENTETE_JOURNAL + '\n';
    const QDir dossier(m_dossier);
    for (const Entree& entree : entrees)
        texte += (entree.lue ? entree.lue->versTexte() : SANS_EMPREINTE) + '\t'
                 + QUrl::toPercentEncoding(dossier.relativeFilePath(entree.chemin)) + '\n';
    // Renamed into place whole, and on the disk before the first file goes: a
    // journal is never read half written, and a power cut in the removals
    // leaves it to finish them at the next start.
    QSaveFile fichier(journal);
    // One renamed into place and not confirmed by the disk is the pass's all
    // the same: it goes at the end.
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write(texte) != texte.size()
        || !validerSauvegarde(fichier).ecrite()) {
        // Removed all the same: what a stop leaves then stays in the folder.
        Trace::tracer(QStringLiteral("SuppressionFichiers - journal impossible a ecrire : ") + journal);
        journal.clear();
    }
    return supprimer(entrees, journal, progression, true, m_etabli);
}

SuppressionFichiers::Bilan SuppressionFichiers::refuserTout(const QList<Entree>& entrees, const DossierEtabli& etabli)
{
    Bilan bilan;
    const QString raison = DossierEtabli::texteInaccessible(etabli.chemin());
    bilan.refuses.reserve(entrees.size());
    for (const Entree& entree : entrees) {
        bilan.restants.append(entree.chemin);
        bilan.refuses.append({entree.chemin, RetraitsUtilisateur::Reception, entree.lue, raison, ENOENT, etabli});
    }
    Trace::tracer(QStringLiteral("SuppressionFichiers - %1 fichiers laisses, ").arg(entrees.size()) + raison);
    return bilan;
}

SuppressionFichiers::Bilan SuppressionFichiers::reprendre(const QString& dossier, const Progression& progression)
{
    Bilan total;
    const QStringList journaux = listerJournaux(dossier);
    for (const QString& nom : journaux) {
        if (!estNomJournal(nom))
            continue;
        if (Interruption::courantEstInterrompue()) {
            total.interrompue = true;
            break;
        }
        const QString journal = QDir(dossier).absoluteFilePath(nom);
        Trace::tracer(QStringLiteral("SuppressionFichiers - suppression interrompue reprise : ") + journal);
        const Bilan bilan = supprimer(lireJournal(dossier, journal), journal, progression, true);
        total.supprimes += bilan.supprimes;
        total.restants += bilan.restants;
        if (bilan.interrompue) {
            total.interrompue = true;
            break;
        }
    }
    return total;
}

QSet<QString> SuppressionFichiers::enAttente(const QString& dossier)
{
    QSet<QString> chemins;
    const QStringList journaux = listerJournaux(dossier);
    for (const QString& nom : journaux)
        if (estNomJournal(nom))
            for (const Entree& entree : lireJournal(dossier, QDir(dossier).absoluteFilePath(nom)))
                if (estToujoursLeMeme(entree))
                    chemins.insert(entree.chemin);
    return chemins;
}

QList<SuppressionFichiers::Entree> SuppressionFichiers::lireJournal(const QString& dossier, const QString& journal)
{
    QList<Entree> entrees;
    QFile fichier(journal);
    if (!fichier.open(QIODevice::ReadOnly)) {
        Trace::tracer(QStringLiteral("SuppressionFichiers - journal illisible : ") + journal);
        return entrees;
    }
    const QList<QByteArray> lignes = fichier.readAll().split('\n');
    if (lignes.isEmpty() || lignes.first() != ENTETE_JOURNAL) {
        Trace::tracer(QStringLiteral("SuppressionFichiers - journal d'une autre forme : ") + journal);
        return entrees;
    }
    const QDir base(dossier);
    for (qsizetype i = 1; i < lignes.size(); ++i) {
        const QByteArray& ligne = lignes.at(i);
        const qsizetype tabulation = ligne.indexOf('\t');
        if (tabulation <= 0)
            continue;
        const QByteArray empreinte = ligne.left(tabulation);
        const QString relatif = QString::fromUtf8(QByteArray::fromPercentEncoding(ligne.mid(tabulation + 1)));
        if (relatif.isEmpty())
            continue;
        Entree entree{QDir::cleanPath(base.absoluteFilePath(relatif)), std::nullopt};
        if (empreinte != SANS_EMPREINTE) {
            entree.lue = EmpreinteMagasin::depuisTexte(empreinte);
            // A state it cannot read is one no file matches: left in place.
            if (!entree.lue)
                continue;
        }
        entrees.append(entree);
    }
    return entrees;
}

bool SuppressionFichiers::estToujoursLeMeme(const Entree& entree)
{
    // Whatever number the disk came back under: a journal outlives a boot.
    if (entree.lue)
        return entree.lue->nature() != EmpreinteMagasin::Absent
               && entree.lue->memeMagasinHorsPeripherique(EmpreinteMagasin::relever(entree.chemin));
    const QFileInfo info(entree.chemin);
    return info.isSymLink() || (info.exists() && !info.isDir());
}

SuppressionFichiers::Bilan SuppressionFichiers::supprimer(const QList<Entree>& entrees, const QString& journal,
                                                          const Progression& progression, bool interruptible,
                                                          DossierEtabli etabli)
{
    Bilan bilan;
    const int total = int(entrees.size());
    for (int i = 0; i < total; ++i) {
        if (interruptible && Interruption::courantEstInterrompue()) {
            bilan.interrompue = true;
            for (int j = i; j < total; ++j)
                bilan.restants.append(entrees.at(j).chemin);
            break;
        }
        const Entree& entree = entrees.at(i);
        if (estToujoursLeMeme(entree)) {
            QString raison;
            int erreur = 0;
            if (retirerNom(entree.chemin, &raison, &erreur)) {
                bilan.supprimes.append(entree.chemin);
            } else {
                bilan.restants.append(entree.chemin);
                bilan.refuses.append({entree.chemin, RetraitsUtilisateur::Reception, entree.lue, raison, erreur, etabli});
            }
        } else if (!QFileInfo(entree.chemin).exists() && !QFileInfo(entree.chemin).isSymLink()) {
            // Missing because its folder's disk went (during the pass): not
            // removed, the user's act still to do.
            if (etabli.estReleve() && !etabli.suivre()) {
                bilan.restants.append(entree.chemin);
                bilan.refuses.append({entree.chemin, RetraitsUtilisateur::Reception, entree.lue,
                                      DossierEtabli::texteInaccessible(etabli.chemin()), ENOENT, etabli});
            } else {
                bilan.supprimes.append(entree.chemin);
            }
        } else {
            bilan.restants.append(entree.chemin);
        }
        if (progression && (i + 1) % PAS_PROGRESSION == 0)
            progression(i + 1, total);
    }
    if (bilan.interrompue) {
        Trace::tracer(QStringLiteral("SuppressionFichiers - arretee, %1 fichiers restent pour le prochain demarrage")
                          .arg(bilan.restants.size()));
        return bilan;
    }
    if (progression)
        progression(total, total);
    // The removals on the disk before the pass counts as done, and before
    // its journal goes: a power cut must not bring back what the user
    // deleted. Refused, the journal stays, and the next start removes again
    // whatever the cut brought back.
    QSet<QString> dossiers;
    for (const QString& chemin : std::as_const(bilan.supprimes))
        dossiers.insert(chemin.left(chemin.lastIndexOf(QLatin1Char('/'))));
    bool surLeDisque = true;
    for (const QString& dossier : std::as_const(dossiers)) {
        QString raison;
        if (!synchroniserDossier(dossier, &raison)) {
            surLeDisque = false;
            bilan.nonConfirmee = raison;
            Trace::tracer(QStringLiteral("SuppressionFichiers - suppressions non confirmees par le disque dans ")
                          + dossier + QStringLiteral(" : ") + raison);
        }
    }
    if (!journal.isEmpty() && surLeDisque) {
        QString raison;
        if (!supprimerDurablement(journal, &raison))
            Trace::tracer(QStringLiteral("SuppressionFichiers - journal non retire du disque : ") + journal
                          + QStringLiteral(" : ") + raison);
    }
    if (!bilan.restants.isEmpty())
        Trace::tracer(QStringLiteral("SuppressionFichiers - %1 fichiers changes depuis, ou impossibles a supprimer, "
                                     "laisses en place")
                          .arg(bilan.restants.size()));
    return bilan;
}
