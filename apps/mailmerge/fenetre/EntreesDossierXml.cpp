/*
 * Records, in a text file in a settings folder, the automation inputs that have been handled but
 * not yet removed, so an input with the same path and bytes gets its earlier mark back. The
 * constructor reads the file once. marquer hashes an input and either returns its existing mark or
 * appends a new one and writes it. oublier and oublierAbsentes drop marks and rewrite the file.
 * ecrire rebuilds the whole file from memory, deletes it when the list is empty, and refuses
 * whenever the file could not be read.
 */
#include "EntreesDossierXml.h"

#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace
{
// One input a line: its mark (32 hexadecimal digits), a space, the SHA-256
// of its bytes (64), a space, its path percent-encoded, so that any path is
// one line.
const QByteArray ENTETE = QByteArrayLiteral("# Zomek : entrées d'automatisation faites, pas encore retirées de leur dossier\n");
// 32 hexadecimal digits are the mark's 16 bytes; 64 are the 32 bytes of SHA-256.
constexpr qsizetype TAILLE_MARQUE = 32;
constexpr qsizetype TAILLE_CONDENSAT = 64;
} // namespace

const QString EntreesDossierXml::NOM = QStringLiteral("ZomekEntreesXml.txt");

EntreesDossierXml::EntreesDossierXml(const QString& dossier)
    : EntreesDossierXml(dossier.isEmpty() ? DossierEtabli() : DossierEtabli::relever(dossier))
{
}

EntreesDossierXml::EntreesDossierXml(const DossierEtabli& dossier)
    : m_dossier(dossier),
      m_chemin(dossier.chemin().isEmpty() ? QString() : QDir(dossier.chemin()).filePath(NOM))
{
    lire();
}

QString EntreesDossierXml::cle(const QString& chemin)
{
    // The same input whatever link the folder's setting went through.
    const QFileInfo info(chemin);
    // canonicalFilePath is empty for a path that does not exist, hence the absolute-path fallback.
    const QString canonique = info.canonicalFilePath();
    return canonique.isEmpty() ? info.absoluteFilePath() : canonique;
}

void EntreesDossierXml::lire()
{
    // No file yet means an empty list that can still be written.
    if (m_chemin.isEmpty() || !QFileInfo::exists(m_chemin))
        return;
    QFile fichier;
    QString erreur;
    // The file exists but cannot be opened, so it is flagged and ecrire will never replace it.
    if (!ouvrirFichierOrdinaire(fichier, m_chemin, &erreur)) {
        m_illisible = true;
        Trace::tracer(QStringLiteral("EntreesDossierXml - fichier illisible, laissé tel quel : ") + m_chemin
                      + QStringLiteral(" : ") + erreur);
        return;
    }
    for (const QByteArray& ligne : fichier.readAll().split('\n')) {
        const QByteArray nette = ligne.trimmed();
        if (nette.isEmpty() || nette.startsWith('#'))
            continue;
        // Percent-encoding turns spaces into %20 and newlines into %0A, so a well-formed line
        // splits into exactly three fields.
        const QList<QByteArray> champs = nette.split(' ');
        const IdentiteLettre marque =
            champs.size() == 3 && champs.at(0).size() == TAILLE_MARQUE
                ? IdentiteLettre::depuisOctets(QByteArray::fromHex(champs.at(0)))
                : IdentiteLettre();
        // A single bad line discards every entry read so far and blocks all writes.
        if (marque.estNulle() || champs.at(1).size() != TAILLE_CONDENSAT) {
            // Not ours as we write it: kept as it is, never written over.
            m_illisible = true;
            Trace::tracer(QStringLiteral("EntreesDossierXml - ligne incomprise, fichier laissé tel quel : ") + m_chemin);
            m_entrees.clear();
            return;
        }
        m_entrees.append(
            {marque, QByteArray::fromHex(champs.at(1)), QString::fromUtf8(QByteArray::fromPercentEncoding(champs.at(2)))});
    }
}

std::optional<EntreesDossierXml::Marque> EntreesDossierXml::marquer(const QString& chemin, QString* raison)
{
    QFile fichier;
    QString erreur;
    if (!ouvrirFichierOrdinaire(fichier, chemin, &erreur)) {
        *raison = QStringLiteral("ils n'ont pas pu être lus (%1)").arg(erreur);
        return std::nullopt;
    }
    QCryptographicHash condensat(QCryptographicHash::Sha256);
    if (!condensat.addData(&fichier)) {
        *raison = QStringLiteral("ils n'ont pas pu être lus (%1)").arg(fichier.errorString());
        return std::nullopt;
    }
    const QByteArray octets = condensat.result();
    const QString place = cle(chemin);
    // A matching place and hash returns the existing mark flagged true. If the bytes change at the
    // same path, the input gets a new mark and the old entry stays.
    for (const Entree& entree : std::as_const(m_entrees))
        if (entree.chemin == place && entree.condensat == octets)
            return Marque{entree.marque, true};
    // No generation: the mark is never a letter's, only what its letter's
    // identity is derived from.
    m_entrees.append({IdentiteLettre::nouvelle(0), octets, place});
    QString pourquoi;
    if (ecrire(&pourquoi))
        return Marque{m_entrees.last().marque, false};
    // The append is undone so memory keeps matching the file.
    m_entrees.removeLast();
    *raison = QStringLiteral("Zomek n'a pas pu noter qu'il les traite : ") + pourquoi;
    return std::nullopt;
}

bool EntreesDossierXml::oublier(const IdentiteLettre& marque)
{
    const qsizetype avant = m_entrees.size();
    m_entrees.removeIf([&marque](const Entree& entree) { return entree.marque == marque; });
    // If no entry carries the mark, there is nothing to write, and the call counts as success.
    if (m_entrees.size() == avant)
        return true;
    QString raison;
    if (ecrire(&raison))
        return true;
    Trace::tracer(QStringLiteral("EntreesDossierXml - entrée retirée, sa marque reste dans ") + m_chemin
                  + QStringLiteral(" : ") + raison);
    // The entry is already gone from memory even though the file still holds it.
    return false;
}

void EntreesDossierXml::oublierAbsentes(const QString& racine, const QSet<IdentiteLettre>& trouvees)
{
    // The trailing '/' keeps "/a/b" from also matching entries under "/a/bc".
    const QString prefixe = cle(racine) + QLatin1Char('/');
    const qsizetype avant = m_entrees.size();
    m_entrees.removeIf([&](const Entree& entree) {
        return entree.chemin.startsWith(prefixe) && !trouvees.contains(entree.marque);
    });
    if (m_entrees.size() == avant)
        return;
    QString raison;
    if (!ecrire(&raison))
        Trace::tracer(QStringLiteral("EntreesDossierXml - marques d'entrées disparues non retirées de ") + m_chemin
                      + QStringLiteral(" : ") + raison);
}

bool EntreesDossierXml::ecrire(QString* raison)
{
    const QString nom = QDir::toNativeSeparators(m_chemin);
    if (m_chemin.isEmpty()) {
        *raison = QStringLiteral("aucun dossier de paramètres");
        return false;
    }
    // Its disk gone: nothing beneath its mount point.
    if (!m_dossier.regarder()) {
        *raison = DossierEtabli::texteInaccessible(m_dossier.chemin());
        return false;
    }
    if (m_illisible) {
        *raison = QStringLiteral("le fichier %1 n'a pas pu être lu").arg(nom);
        return false;
    }
    // An empty list deletes the file instead of leaving one that holds only the header.
    if (m_entrees.isEmpty()) {
        QString pourquoi;
        if (supprimerDurablement(m_chemin, &pourquoi))
            return true;
        *raison = QStringLiteral("le fichier %1 n'a pas pu être retiré (%2)").arg(nom, pourquoi);
        return false;
    }
    // QSaveFile leaves the previous file in place until it is committed, so a failed write does
    // not truncate it.
    QSaveFile fichier(m_chemin);
    if (!fichier.open(QIODevice::WriteOnly)) {
        *raison = QStringLiteral("le fichier %1 n'a pas pu être écrit (%2)").arg(nom, fichier.errorString());
        return false;
    }
    // The header starts with '#', so lire skips it.
    QByteArray octets = ENTETE;
    for (const Entree& entree : std::as_const(m_entrees))
        octets += entree.marque.octets().toHex() + ' ' + entree.condensat.toHex() + ' '
                  + entree.chemin.toUtf8().toPercentEncoding() + '\n';
    fichier.write(octets);
    const ValidationSauvegarde validation = validerSauvegarde(fichier);
    if (!validation.ecrite()) {
        *raison = QStringLiteral("le fichier %1 n'a pas pu être écrit (%2)").arg(nom, validation.raison);
        return false;
    }
    // Renamed into place, its folder's sync refused: the mark is there, as
    // every writer of the program counts it.
    if (!validation.durable())
        Trace::tracer(QStringLiteral("EntreesDossierXml - écrit, non confirmé par le disque : ") + validation.raison);
    return true;
}
