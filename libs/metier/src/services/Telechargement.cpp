/*
 * Runs one download: lancer writes the transfer into a hidden sibling file, and
 * finirTelechargement runs when the client thread's finished signal arrives, checking the status
 * and the digest before renaming that file over the destination. Each outcome that reports emits
 * termine once, while arreter and the destructor stop the thread without reporting. m_etat drives
 * the guards: any state other than EN_COURS turns a late finished signal into a no-op, and
 * m_fichierPartiel names the file to clean up while it is non-empty.
 */
#include "services/Telechargement.h"

#include "outils/CurlFactory.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/Trace.h"
#include "services/OutilsMiseAJour.h"

#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace
{
// Trace lines keep no query, no fragment and no credentials of an address.
QString urlTracee(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}
} // namespace

Telechargement::Telechargement(const QString& url, const QString& destination, const QString& hash)
    : m_url(url)
    , m_destination(destination)
    , m_hash(hash)
    , m_curl(std::make_unique<CurlFactory>())
{
}

Telechargement::~Telechargement()
{
    // Receivers are cut off and the thread's finished signal is detached first, so nothing reaches
    // this half-destroyed object; the thread is then stopped and joined before m_curl is deleted.
    disconnect();
    QObject::disconnect(m_curl.get(), nullptr, this, nullptr);
    if (m_curl->isRunning()) {
        m_curl->abandonner();
        m_curl->wait();
    }
    if (!m_fichierPartiel.isEmpty())
        QFile::remove(m_fichierPartiel);
}

void Telechargement::abandonner()
{
    if (m_curl->isRunning())
        m_curl->abandonner();
}

void Telechargement::arreter()
{
    if (m_curl->isRunning()) {
        m_curl->abandonner();
        m_curl->wait();
    }
    if (m_etat != TELECHARGEMENT_EN_COURS)
        return;
    // The thread's end, still queued, finds nothing more to do.
    m_etat = TELECHARGEMENT_TERMINE;
    if (!m_fichierPartiel.isEmpty())
        QFile::remove(std::exchange(m_fichierPartiel, QString()));
}

QString Telechargement::getDestination() const
{
    return m_destination.fileName();
}

QString Telechargement::getHash() const
{
    return m_hash;
}

int Telechargement::getEtat() const
{
    return m_etat;
}

int Telechargement::getStatutHttp() const
{
    return m_statutHttp;
}

bool Telechargement::verifierFichier(const QString& chemin)
{
    // With no expected digest any file passes; an unreadable file counts as a wrong digest (state
    // 5).
    if (m_hash.isEmpty()) {
        m_etat = TELECHARGEMENT_VERIFIE;
        return true;
    }
    const QString calcule = empreinteFichier(chemin);
    if (calcule.isEmpty()) {
        m_etat = TELECHARGEMENT_HASH_FAUX;
        Trace::tracer(QStringLiteral("Mise à jour, Le hash du fichier %1 n'a pas pas pu être calculé")
                          .arg(getDestination()));
        return false;
    }
    if (calcule == m_hash) {
        m_etat = TELECHARGEMENT_VERIFIE;
        return true;
    }
    m_etat = TELECHARGEMENT_HASH_FAUX;
    Trace::tracer(QStringLiteral("Mise à jour, Mauvais hash du fichier téléchargé %1, hash calculé: %2, hash attentendu: %3")
                      .arg(getDestination(), calcule, m_hash));
    return false;
}

bool Telechargement::verifierHash()
{
    if (!m_destination.exists())
        return false;
    return verifierFichier(getDestination());
}

void Telechargement::terminerSansFichier(const QString& raison)
{
    if (!m_fichierPartiel.isEmpty())
        QFile::remove(std::exchange(m_fichierPartiel, QString()));
    m_etat = TELECHARGEMENT_TERMINE;
    Trace::tracer(QStringLiteral("Mise à jour, téléchargement de %1 en échec : %2").arg(urlTracee(m_url), raison));
    Q_EMIT termine(this);
}

void Telechargement::terminerSansDemarrer(const QString& raison)
{
    // Reported from the event loop, as the end of a transfer is: the caller
    // that started it is not re-entered.
    m_etat = TELECHARGEMENT_TERMINE;
    // The reason is captured by value because the caller's string may be gone when the queued call
    // runs.
    QMetaObject::invokeMethod(this, [this, raison]() { terminerSansFichier(raison); }, Qt::QueuedConnection);
}

void Telechargement::lancer()
{
    // A destination that already passes the check is reported at once, with state 3 and no
    // transfer.
    if (verifierHash()) {
        Q_EMIT termine(this);
        return;
    }
    // The running transfer will report; a second one would share its thread.
    if (m_curl->isRunning())
        return;
    // A file still at the destination here has failed its check, so it is removed.
    m_destination.remove();
    m_etat = TELECHARGEMENT_EN_COURS;
    // UniqueConnection keeps repeated calls to lancer from running finirTelechargement twice for
    // one end.
    connect(m_curl.get(), &QThread::finished, this, &Telechargement::finirTelechargement, Qt::UniqueConnection);

    m_fichierPartiel = creerFichierVoisin(getDestination());
    if (m_fichierPartiel.isEmpty()) {
        terminerSansDemarrer(QStringLiteral("impossible d'écrire dans ") + QFileInfo(getDestination()).absolutePath());
        return;
    }
    try {
        m_curl->telechargerAsynchrone(m_url, m_fichierPartiel, {});
    } catch (ExceptionsQuorvane* e) {
        // The exception is thrown by pointer and owned here, so its code is read before it is
        // deleted.
        const int code = e->getCode();
        delete e;
        QFile::remove(std::exchange(m_fichierPartiel, QString()));
        terminerSansDemarrer(QStringLiteral("transfert impossible à démarrer (code %1)").arg(code));
    } catch (const std::exception& e) {
        QFile::remove(std::exchange(m_fichierPartiel, QString()));
        terminerSansDemarrer(QString::fromLocal8Bit(e.what()));
    }
}

void Telechargement::finirTelechargement()
{
    // Returns when arreter or terminerSansDemarrer has already ended the download, or when no
    // partial file exists.
    if (m_etat != TELECHARGEMENT_EN_COURS || m_fichierPartiel.isEmpty())
        return;
    m_etat = TELECHARGEMENT_TERMINE;
    const int retour = m_curl->getRetourCurl();
    m_statutHttp = m_curl->getStatutHttp();
    // Only 2xx with no libcurl error counts: a 404 page fetched with CURLE_OK still fails, and its
    // body is removed.
    if (retour != CURLE_OK || m_statutHttp < 200 || m_statutHttp > 299) {
        terminerSansFichier(QStringLiteral("statut HTTP %1, retour curl %2 (%3)")
                                .arg(m_statutHttp)
                                .arg(retour)
                                .arg(QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(retour)))));
        return;
    }
    // The path is taken out of m_fichierPartiel before the check, so each later path handles its
    // removal itself.
    const QString partiel = std::exchange(m_fichierPartiel, QString());
    if (!verifierFichier(partiel)) {
        QFile::remove(partiel);
        Q_EMIT termine(this);
        return;
    }
    QString erreur;
    if (!remplacerFichier(partiel, getDestination(), &erreur)) {
        // The path is put back so that terminerSansFichier removes the file that could not be
        // renamed.
        m_fichierPartiel = partiel;
        terminerSansFichier(erreur);
        return;
    }
    Q_EMIT termine(this);
}
