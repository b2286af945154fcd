/*
 * Fetches a remote contact file through CurlFactory into a hidden temporary file beside the
 * destination. The temporary file is renamed over the destination only after curl returns CURLE_OK
 * and a 2xx status. Every failure goes through echec, which throws, and the QTemporaryFile then
 * removes the partial file. The helpers build a copy's name from the entry and the address's last
 * path segment, and strip user info, query and fragment from addresses shown in errors.
 */
#include "contacts/TelechargementContacts.h"

#include "outils/CodeErreur.h"
#include "outils/CurlFactory.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace
{
const QString FONCTION = QStringLiteral("TelechargementContacts::telecharger");

// How many stall limits a whole transfer may last: a server that trickles
// bytes never stalls, and the login waits for it.
constexpr int FACTEUR_DUREE_TOTALE = 5;

// After nettoyerNomFichier, control and format characters are removed, the name is trimmed, and
// every leading dot is stripped. The result may be empty, and callers then substitute a default
// name.
QString nomSur(const QString& texte)
{
    QString nom = nettoyerNomFichier(texte);
    nom.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    nom = nom.trimmed();
    // No hidden file, no "." or "..".
    while (nom.startsWith(u'.'))
        nom.remove(0, 1);
    return nom;
}

// Outside Windows, QFile::encodeName gives the bytes of the name in Qt's local file name encoding.
std::filesystem::path cheminNatif(const QString& chemin)
{
#ifdef _WIN32
    return std::filesystem::path(chemin.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(chemin).toStdString());
#endif
}

// The exception is allocated with new, so the catcher owns the pointer. The address passes through
// adresseAffichable, so credentials and the query never reach a report.
[[noreturn]] void echec(int code, const QString& raison, const QString& adresse)
{
    throw new ExceptionsQuorvane(
        code, QStringList{FONCTION, raison, QStringLiteral("url: ") + TelechargementContacts::adresseAffichable(adresse)});
}
} // namespace

const QString TelechargementContacts::DOSSIER_COPIES = QStringLiteral("fichiers_contacts_distants");

bool TelechargementContacts::estDistant(const QString& texte)
{
    // StrictMode makes a malformed address fail isValid, so it is taken as a local path.
    const QUrl url(texte.trimmed(), QUrl::StrictMode);
    const QString schema = url.scheme().toLower();
    return url.isValid() && (schema == QLatin1String("http") || schema == QLatin1String("https"))
           && !url.host().isEmpty();
}

QString TelechargementContacts::nomCopie(const QString& sousGroupe, const QString& adresse)
{
    const QString chemin = QUrl(adresse.trimmed()).path(QUrl::FullyDecoded);
    QString dernier = nomSur(chemin.section(u'/', -1));
    if (dernier.isEmpty())
        dernier = QStringLiteral("contacts");
    QString entree = nomSur(sousGroupe);
    if (entree.isEmpty())
        entree = QStringLiteral("carnet");
    return entree + QLatin1Char('-') + dernier;
}

QString TelechargementContacts::cheminCopie(const QString& dossierSauvegarde, const QString& sousGroupe,
                                            const QString& adresse)
{
    return dossierSauvegarde + QLatin1Char('/') + DOSSIER_COPIES + QLatin1Char('/') + nomCopie(sousGroupe, adresse);
}

QString TelechargementContacts::adresseAffichable(const QString& adresse)
{
    return QUrl(adresse.trimmed())
        .toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

void TelechargementContacts::telecharger(const QString& adresse, const QString& destination)
{
    const QFileInfo cible(destination);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(cible.absolutePath()))
        echec(CodeErreur::FICHIER_ECRIRE, QStringLiteral("dossier impossible à créer : ") + cible.absolutePath(),
              adresse);

    // Beside the copy, so that the rename stays within one file system.
    QTemporaryFile voisin(cible.absolutePath() + QStringLiteral("/.") + cible.fileName()
                          + QStringLiteral(".XXXXXX.partiel"));
    // The leading dot hides the partial file, and Qt replaces XXXXXX to make the name unique. The
    // file is opened only to create it, then closed so that curl can write it by name. It is still
    // removed when the object goes out of scope.
    if (!voisin.open())
        echec(CodeErreur::FICHIER_ECRIRE, voisin.errorString(), adresse);
    voisin.close();

    const int delaiBlocage = CurlFactory::delaiBlocageSecondes();
    CurlFactory curl;
    // Prepared on this thread: a stop of the calling worker cuts the transfer.
    curl.telechargerAsynchrone(adresse.trimmed(), voisin.fileName(), CurlFactory::Valeurs());
    // The whole-transfer limit is in milliseconds and capped at INT_MAX. For example, a 30 s stall
    // limit gives 150000 ms. wait returns false when that deadline passes first.
    const bool plafondAtteint =
        !curl.wait(QDeadlineTimer(std::min<qint64>(qint64(FACTEUR_DUREE_TOTALE) * delaiBlocage * 1000, INT_MAX)));
    if (plafondAtteint) {
        // Waiting after the abort ensures the transfer has stopped before its result is read and
        // the temporary file is removed.
        curl.abandonner();
        curl.wait();
    }

    const int retour = curl.getRetourCurl();
    const int statut = curl.getStatutHttp();
    // The cap is tested before any other curl error, so a transfer cut by abandonner is reported
    // as a time-out.
    if (plafondAtteint || retour == CURLE_OPERATION_TIMEDOUT)
        echec(CodeErreur::CURL_TIMEOUT,
              QStringLiteral("Timeout curl (aucun octet pendant %1 s, ou plus de %2 s en tout)")
                  .arg(delaiBlocage)
                  .arg(FACTEUR_DUREE_TOTALE * delaiBlocage),
              adresse);
    if (retour != CURLE_OK)
        echec(CodeErreur::CURL_ERREUR,
              QStringLiteral("Retour curl = %1 (%2)")
                  .arg(retour)
                  .arg(QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(retour)))),
              adresse);
    // The status is checked only once curl succeeded. A 404, for example, throws and leaves the
    // previous copy in place.
    if (statut < 200 || statut > 299)
        echec(CodeErreur::CURL_ERREUR, QStringLiteral("Statut HTTP = %1").arg(statut), adresse);

    std::error_code erreur;
    // rename replaces an existing copy at the destination. The error_code overload turns a failure
    // into the exception's message instead of a std::filesystem exception.
    std::filesystem::rename(cheminNatif(voisin.fileName()), cheminNatif(cible.absoluteFilePath()), erreur);
    if (erreur)
        echec(CodeErreur::FICHIER_ECRIRE, QString::fromLocal8Bit(erreur.message().c_str()), adresse);
    // Renamed: nothing left for the temporary file to remove.
    voisin.setAutoRemove(false);
}
