#pragma once

#include "outils/ResolutionNom.h"

#include <QMap>
#include <QString>
#include <QThread>
#include <QVariant>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>

class QBuffer;
class QIODevice;

// HTTP and HTTPS requests through libcurl's easy interface, one transfer at a
// time per object: synchronous requests on the caller's thread (perform), and
// downloads to a file or a buffer on the object's own thread, whose progress
// callers poll and whose end they learn from QThread::finished.
//
// Peers are verified, with their host names, against the system's trusted
// authorities plus the authority file that the system setting
// CLE_FICHIER_AUTORITES may name (a path relative to the "config" folder, or
// absolute): this channel carries update manifests, the files that updates
// install and the notarial service's credentials. For the same reason only
// https is spoken, on the first request as on every redirect, at the program's
// own TLS security level (OpenSSLFactory_base::NIVEAU_SECURITE).
//
// The host of the URL is looked up by the program, not by libcurl, whose own
// lookup can be neither bounded nor cut (it waits for its lookup thread): on
// a thread of its own (ResolutionNom), within "Reseau/Timeout" seconds (a
// time-out then) and cut by the same stops as the transfer, then handed to
// libcurl (CURLOPT_RESOLVE). The peer's certificate is still checked against
// the URL's host name.
//
// No transfer has an overall limit (an update may be large), but one that
// moves no byte for "Reseau/Timeout" seconds (60 by default) ends with
// libcurl's time-out code. abandonner ends the transfer in progress from any
// thread, at once: the transfer's wait for the network is woken, so even an
// idle transfer stops without waiting for libcurl's next progress call. HTTP
// statuses are no failure here: the body comes back whatever the status, which
// getStatutHttp tells.
class CurlFactory : public QThread
{
public:
    using Valeurs = QMap<QString, QVariant>;

    // System setting: PEM file of authorities trusted besides the system's.
    static const QString CLE_FICHIER_AUTORITES;

    CurlFactory();
    ~CurlFactory() override;

    // Prepares a new easy handle; refuses (1203) while a download runs.
    void init();

    // The response body, whatever the HTTP status. Form fields go in the query,
    // or in the body when the method is "POST".
    QString perform(const QString& methode, const QString& url, const Valeurs& entetes, const Valeurs& champs);
    QString requeteGet(const QString& url, const Valeurs& entetes, const Valeurs& champs);
    QString requetePost(const QString& url, const Valeurs& entetes, const Valeurs& champs);

    void telechargerAsynchrone(const QString& url, const QString& fichier, const Valeurs& entetes);
    // The buffer belongs to the caller and must outlive the transfer.
    void telechargerAsynchrone(const QString& url, QBuffer* tampon, const Valeurs& entetes);
    void telechargerSynchrone(const QString& url, const QString& fichier, const Valeurs& entetes);

    int getTailleTotale() const;
    int getTailleRecue() const;
    int getRetourCurl() const;
    // HTTP status of the last transfer's final response (after redirects);
    // 0 while none has come.
    int getStatutHttp() const;

    // Ends the transfer in progress (a request or a download), from any thread:
    // it fails with CURLE_ABORTED_BY_CALLBACK. The next transfer starts afresh.
    void abandonner();

    // The program stops: every transfer in progress, on whatever thread and
    // object, ends as abandonner ends it, within a second at most, and every
    // transfer asked afterwards fails the same way before it reaches the
    // network. For the stop paths (Interruption::arreterProcessus); a test
    // gives the process its transfers back with reprendreTout().
    static void arreterTout();
    static bool toutArrete();
    static void reprendreTout();

    // What stops the work of the calling thread (a screen's "Arrêter"): a
    // transfer prepared on this thread while `arret` is in force, a download
    // it starts included, ends as abandonner ends it within a second once
    // `arret` answers true, or fails before the network if it already does.
    // Returns the one it replaces. Interruption::Portee puts its token here.
    using Arret = std::function<bool()>;
    static Arret echangerArretCourant(Arret arret);

    // Seconds without any byte after which a transfer ends.
    static int delaiBlocageSecondes();

protected:
    void run() override;
    // The name service the host of a transfer is looked up with, taken when
    // the transfer is prepared. A test stands in for it here (a slow name
    // service).
    virtual ResolutionNom::Resolveur resolveur() const;

private:
    static size_t ecrireDansDevice(char* donnees, size_t taille, size_t nombre, void* objet);
    static size_t ecrireDansFichier(char* donnees, size_t taille, size_t nombre, void* objet);
    static int progression(void* objet, curl_off_t totalRecu, curl_off_t recu, curl_off_t totalEnvoye,
                           curl_off_t envoye);
    static size_t lireEntete(char* donnees, size_t taille, size_t nombre, void* objet);
    // Pins the security level and adds the configured authorities.
    static CURLcode preparerContexteTls(CURL* curl, void* contexteTls, void* objet);

    using FonctionEcriture = size_t (*)(char*, size_t, size_t, void*);

    // 1202 for libcurl's time-out, 1200 for any other failure.
    [[noreturn]] static void leverErreurCurl(int resultat, const QString& fonctionDelai,
                                             const QString& fonctionErreur, const QString& contexte);
    void definirEntetes(const QStringList& lignes);
    void preparerTelechargement(const QString& url, const Valeurs& entetes);
    // Installs the writer, then starts the thread.
    void lancerTelechargement(FonctionEcriture ecrire);
    // Runs the prepared transfer on the calling thread and keeps its status;
    // a transfer ended for want of bytes gives libcurl's time-out code.
    CURLcode executer();
    CURLcode executerMulti();
    // Looks the URL's host up and hands its addresses to libcurl; a stop
    // gives CURLE_ABORTED_BY_CALLBACK, the deadline CURLE_OPERATION_TIMEDOUT.
    CURLcode resoudreHote();
    void definirUrl(const QByteArray& url);
    void noterActivite();
    bool arretDemande() const;
    // Releases the easy handle, the header list and an open target file.
    void liberer();

    CURL* m_curl = nullptr;
    // The multi handle that drives the transfer in progress, for abandonner's
    // wake-up; null between transfers.
    CURLM* m_multi = nullptr;
    std::mutex m_verrouMulti;
    std::atomic<qint64> m_tailleRecue{0};
    std::atomic<qint32> m_tailleTotale{0};
    bool m_verifierPair = true;
    std::atomic<qint32> m_retour{CURLE_FAILED_INIT};
    std::atomic<qint32> m_statutHttp{0};
    std::atomic<bool> m_abandon{false};
    // The preparing thread's stop (echangerArretCourant), read on the
    // transfer's thread.
    Arret m_arret;
    // Written and read on the transfer's thread only.
    qint64 m_delaiBlocageMs = 0;
    qint64 m_derniereActivite = 0;
    curl_off_t m_octetsVus = 0;
    bool m_bloque = false;
    QIODevice* m_device = nullptr;
    std::FILE* m_fichier = nullptr;
    curl_slist* m_entetes = nullptr;
    // The URL's host and its addresses, for libcurl (CURLOPT_RESOLVE).
    curl_slist* m_resolution = nullptr;
    QByteArray m_url;
    ResolutionNom::Resolveur m_resoudre;
    QByteArray m_fichierAutorites;

    static unsigned s_delaiTransfertMs;
};
