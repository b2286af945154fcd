/*
 * Helpers shared by the update code: variable substitution in text and in a DOM element's
 * attributes, a local date form to the second and its reader, a file digest in hexadecimal, and
 * placing a file by writing a hidden sibling and renaming it over the target. copierFichierEnPlace
 * chains creerFichierVoisin, a block copy and remplacerFichier, and removes the sibling on any
 * failure, so the target holds either the old file or the whole new one.
 */
#include "services/OutilsMiseAJour.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/Trace.h"

#include <QDir>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace
{
// QFile::encodeName gives std::filesystem the same bytes that QFile would use for that name.
std::filesystem::path cheminNatif(const QString& chemin)
{
    return std::filesystem::path(QFile::encodeName(chemin).toStdString());
}
} // namespace

QString substituerVariables(QString texte, const VariablesMiseAJour* variables)
{
    if (!variables)
        return texte;
    // QMap walks the names in sorted order, and each replacement works on the text the earlier
    // ones left; with {"%maj%" -> "/opt"}, "%MAJ%/x" gives "/opt/x".
    for (auto it = variables->cbegin(); it != variables->cend(); ++it)
        texte.replace(it.key(), it.value(), Qt::CaseInsensitive);
    return texte;
}

QMap<QString, QString> lireAttributsSubstitues(const QDomElement& element, const VariablesMiseAJour* variables)
{
    QMap<QString, QString> attributs;
    const QDomNamedNodeMap noeuds = element.attributes();
    for (int i = 0; i < noeuds.count(); ++i) {
        const QDomAttr attribut = noeuds.item(i).toAttr();
        attributs.insert(attribut.name(), substituerVariables(attribut.value(), variables));
    }
    return attributs;
}

QString texteDateMiseAJour(const QDateTime& date)
{
    // Milliseconds and the zone are dropped, so a date read back by lireDateMiseAJour (ISO text
    // with no offset, read as local time) matches the original only to the second.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QDateTime lireDateMiseAJour(const QString& texte)
{
    return QDateTime::fromString(texte, Qt::ISODate);
}

QString empreinteFichier(const QString& chemin)
{
    QFile fichier(chemin);
    try {
        return QString::fromLatin1(OpenSSLFactory::creerHashcode(&fichier).toHex());
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (const std::exception& e) {
        Trace::tracer(QStringLiteral("Mise à jour, empreinte de %1 : %2").arg(chemin, QString::fromLocal8Bit(e.what())));
    }
    return QString();
}

QString creerFichierVoisin(const QString& cible)
{
    const QFileInfo info(cible);
    // For cible "/d/app.zip" the name has the form "/d/.app.zip.XXXXXX.partiel", with the Xs made
    // unique; autoremove is off, so the empty file outlives this object, which only closes it.
    QTemporaryFile fichier(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
                           + QStringLiteral(".XXXXXX.partiel"));
    fichier.setAutoRemove(false);
    if (!fichier.open())
        return QString();
    return fichier.fileName();
}

bool remplacerFichier(const QString& source, const QString& cible, QString* erreur)
{
    std::error_code code;
    std::filesystem::rename(cheminNatif(source), cheminNatif(cible), code);
    if (code && erreur)
        *erreur = QString::fromLocal8Bit(code.message().c_str());
    return !code;
}

bool copierFichierEnPlace(const QString& source, const QString& cible, QString* erreur)
{
    QFile entree(source);
    if (!entree.open(QIODevice::ReadOnly)) {
        if (erreur)
            *erreur = entree.errorString();
        return false;
    }
    const QString voisin = creerFichierVoisin(cible);
    if (voisin.isEmpty()) {
        if (erreur)
            *erreur = QStringLiteral("impossible d'écrire dans ") + QFileInfo(cible).absolutePath();
        return false;
    }
    QFile sortie(voisin);
    bool reussi = sortie.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (reussi && !entree.atEnd()) {
        // Each pass reads at most 1 MiB (1 << 20 bytes); an empty block before atEnd is a read
        // error and ends the loop.
        const QByteArray bloc = entree.read(1 << 20);
        reussi = !bloc.isEmpty() && sortie.write(bloc) == bloc.size();
    }
    reussi = reussi && sortie.flush();
    if (!reussi && erreur)
        *erreur = sortie.error() != QFileDevice::NoError ? sortie.errorString() : entree.errorString();
    sortie.close();
    // The copy is closed first and then given the source's permissions, so the replacement keeps a
    // mode such as the executable bit.
    reussi = reussi && sortie.setPermissions(entree.permissions());
    if (reussi)
        reussi = remplacerFichier(voisin, cible, erreur);
    if (!reussi)
        QFile::remove(voisin);
    return reussi;
}

bool memeFichier(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, so two missing paths never compare equal.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
