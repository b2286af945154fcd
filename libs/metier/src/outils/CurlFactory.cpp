/*
 * Runs HTTPS requests and downloads with a libcurl easy handle, and runs downloads on its own
 * QThread. init resets the object's state and configures the handle. perform then runs a GET or
 * POST synchronously into a memory buffer, while telechargerAsynchrone starts run() on the thread,
 * writing to a file or a QBuffer. executer looks up the host itself, with a deadline and a stop
 * check, and pins the addresses it finds through CURLOPT_RESOLVE. It then drives the transfer with
 * a multi handle whose wait can be woken. A transfer stops for any of three reasons: the object's
 * own abandon flag, a stop for the whole process, or a per-thread check captured at init. A
 * progress callback turns a long silence into a time-out.
 */
#include "outils/CurlFactory.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// libcurl's global set-up runs once per process, on whichever thread builds the first CurlFactory.
std::once_flag g_curlInitialise;

// Used when the configured network timeout is missing, not a number, zero, or too large.
constexpr int DELAI_BLOCAGE_DEFAUT_SECONDES = 60;
// The longest wait for the network between two looks at the transfer, as
// curl_easy_perform waits: the progress function, and with it the stall
// limit, is called at least that often.
constexpr int ATTENTE_RESEAU_MS = 1000;

// The steady clock means a change of wall-clock time can neither trigger a stall nor hide one.
qint64 maintenantMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Error reports go to the trace: a query may carry a token, so it stays out.
QString urlSansRequete(const QString& url)
{
    const qsizetype fin = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return fin < 0 ? url : url.left(fin);
}

QString texteCurl(int code)
{
    return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

// The program's stop, and the multi handles it wakes. Never destroyed: a
// transfer may still run on another thread while the process runs its exit
// handlers.
struct ArretTransferts
{
    // Atomic because every transfer thread reads it without the lock. The lock guards only the
    // list of multi handles.
    std::atomic<bool> arrete{false};
    std::mutex verrou;
    std::vector<CURLM*> multis;
};

ArretTransferts& arretTransferts()
{
    static ArretTransferts* const arret = new ArretTransferts;
    return *arret;
}

// Each thread's own stop check. init copies it into m_arret, so echangerArretCourant must set it
// on the preparing thread before init. run() reads only the copy.
thread_local CurlFactory::Arret t_arretCourant;

// One "name: value" line per entry, in the container's iteration order. For example, {"X-Cle": 1}
// gives "X-Cle: 1".
QStringList lignesEntetes(const CurlFactory::Valeurs& entetes)
{
    QStringList lignes;
    for (auto it = entetes.cbegin(); it != entetes.cend(); ++it)
        lignes << it.key() + QStringLiteral(": ") + it.value().toString();
    return lignes;
}
} // namespace

const QString CurlFactory::CLE_FICHIER_AUTORITES = QStringLiteral("Reseau/Fichier_Autorites_HTTPS");

// Passed as CURLOPT_TIMEOUT_MS to every transfer. The value 0 puts no limit on the whole transfer.
unsigned CurlFactory::s_delaiTransfertMs = 0;

CurlFactory::CurlFactory()
{
    std::call_once(g_curlInitialise, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// abandonner comes first so that wait does not sit through a whole download. liberer runs last,
// once the thread no longer uses the handle.
CurlFactory::~CurlFactory()
{
    // A QThread destroyed while it runs ends the process.
    abandonner();
    wait();
    liberer();
}

ResolutionNom::Resolveur CurlFactory::resolveur() const
{
    return ResolutionNom::systeme();
}

// For example, "30" gives 30 seconds. "abc", "0", or any value above INT_MAX/1000 gives 60. The
// bound keeps the value times 1000 within an int.
int CurlFactory::delaiBlocageSecondes()
{
    bool ok = false;
    const uint valeur =
        ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME).trimmed().toUInt(&ok);
    // 0 would mean waiting for ever on a silent server: the default stands.
    if (!ok || valeur == 0 || valeur > uint(INT_MAX / 1000))
        return DELAI_BLOCAGE_DEFAUT_SECONDES;
    return int(valeur);
}

void CurlFactory::abandonner()
{
    // The flag is raised before the lock. The lock keeps executerMulti from cleaning up the multi
    // handle between the test and the wake-up, which cuts short a curl_multi_poll that is waiting.
    m_abandon = true;
    const std::lock_guard<std::mutex> verrou(m_verrouMulti);
    if (m_multi)
        curl_multi_wakeup(m_multi);
}

void CurlFactory::arreterTout()
{
    ArretTransferts& arret = arretTransferts();
    // The flag is raised before anything is woken, so each loop that wakes sees it at its next
    // check.
    arret.arrete = true;
    // A loop that registers its multi after this wake-up sees the flag at its
    // next turn, before it waits.
    const std::lock_guard<std::mutex> verrou(arret.verrou);
    for (CURLM* multi : arret.multis)
        curl_multi_wakeup(multi);
}

bool CurlFactory::toutArrete()
{
    return arretTransferts().arrete;
}

void CurlFactory::reprendreTout()
{
    // Clears only the process-wide flag. Each object's m_abandon is reset by its own init.
    arretTransferts().arrete = false;
}

// Returns the previous check, so the caller can put it back afterwards.
CurlFactory::Arret CurlFactory::echangerArretCourant(Arret arret)
{
    return std::exchange(t_arretCourant, std::move(arret));
}

bool CurlFactory::arretDemande() const
{
    // Any one of the three is enough: the object's abandon, the process-wide stop, or the thread's
    // check captured at init.
    return m_abandon || toutArrete() || (m_arret && m_arret());
}

// Each pointer is cleared once freed, so the repeated calls from init, perform, run and the
// destructor free nothing twice.
void CurlFactory::liberer()
{
    if (m_curl) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
    if (m_entetes) {
        curl_slist_free_all(m_entetes);
        m_entetes = nullptr;
    }
    if (m_resolution) {
        curl_slist_free_all(m_resolution);
        m_resolution = nullptr;
    }
    if (m_fichier) {
        std::fclose(m_fichier);
        m_fichier = nullptr;
    }
}

void CurlFactory::init()
{
    // init resets state that a running thread still reads, so a second transfer on a busy object
    // is refused with CURL_EN_COURS.
    if (isRunning()) {
        throw new ExceptionsQuorvane(CodeErreur::CURL_EN_COURS,
                                     QStringList{QStringLiteral("CurlFactory::init()"),
                                                 QStringLiteral("QThread::isRunning = true"),
                                                 QStringLiteral("Précédent téléchargement toujours en cours")});
    }
    liberer();
    m_tailleRecue = 0;
    m_tailleTotale = 0;
    m_device = nullptr;
    m_retour = CURLE_FAILED_INIT;
    m_statutHttp = 0;
    m_abandon = false;
    // Captured here, on the thread that prepares the transfer, because run() executes on another
    // thread with its own thread_local.
    m_arret = t_arretCourant;
    m_bloque = false;
    // For example, 60 seconds becomes 60000 ms. This bounds both the name lookup and the silence
    // that counts as a stall.
    m_delaiBlocageMs = qint64(delaiBlocageSecondes()) * 1000;
    m_url.clear();
    m_resoudre = resolveur();

    m_curl = curl_easy_init();
    if (!m_curl) {
        throw new ExceptionsQuorvane(CodeErreur::CURL_INIT, QStringList{QStringLiteral("CurlFactory::init()"),
                                                                        QStringLiteral("curl_easy_init() en echec")});
    }
    // Three seconds to connect. The lookup of the first host happens before libcurl runs, under
    // its own bound.
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(s_delaiTransfertMs));
    // libcurl must not use signals for its timeouts in a process with several threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect to another host is looked up by libcurl itself, within the
    // connect time-out: its end, a stop included, must not wait for the
    // lookup's thread.
    curl_easy_setopt(m_curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "libcurl");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_curl, CURLOPT_DEFAULT_PROTOCOL, "https");
    // A redirect to "http://" would send the request, body and headers
    // included, in clear.
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // When m_verifierPair is false, both the certificate check and the host-name check are off.
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, m_verifierPair ? 1L : 0L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, m_verifierPair ? 2L : 0L);

    m_fichierAutorites.clear();
    const QString autorites =
        ConfigurationQuorvane::getParametre(CLE_FICHIER_AUTORITES, CONFIGURATION_SYSTEME).trimmed();
    // A relative name is taken from the system configuration folder, so "ca.pem" under
    // "/opt/q/config" gives "/opt/q/config/ca.pem". An absolute name is kept as it stands.
    if (!autorites.isEmpty()) {
        const QString dossierConfiguration = ConfigurationQuorvane::getChemin(CONFIGURATION_SYSTEME);
        m_fichierAutorites = QFileInfo(QDir(dossierConfiguration), autorites).absoluteFilePath().toLocal8Bit();
    }
    // libcurl applies this callback to each TLS context it creates for the handle.
    curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_FUNCTION, &CurlFactory::preparerContexteTls);
    curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_DATA, this);
    // Every transfer is watched: for abandonner and for the stall limit.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlFactory::progression);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &CurlFactory::lireEntete);
}

CURLcode CurlFactory::executer()
{
    // Resets the counters of the stall watch, so a reused object does not inherit an earlier
    // transfer's silence.
    m_octetsVus = 0;
    m_derniereActivite = maintenantMs();
    // Once the program stops, no transfer reaches the network any more.
    if (arretDemande())
        return CURLE_ABORTED_BY_CALLBACK;
    // The lookup runs here rather than in libcurl, so it can be bounded by the stall limit and cut
    // short by a stop.
    const CURLcode resolution = resoudreHote();
    if (resolution != CURLE_OK)
        return resolution;
    // The lookup had its own bound: the stall limit counts from here.
    noterActivite();
    const CURLcode resultat = executerMulti();
    // Read even after a failure. It is 0 when no response arrived.
    long statut = 0;
    if (curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &statut) == CURLE_OK)
        m_statutHttp = static_cast<qint32>(statut);
    // A stall is reported as a time-out, so leverErreurCurl raises CURL_TIMEOUT rather than a
    // generic error.
    if (resultat == CURLE_ABORTED_BY_CALLBACK && m_bloque)
        return CURLE_OPERATION_TIMEDOUT;
    return resultat;
}

// Kept so that resoudreHote parses the same URL that libcurl will request.
void CurlFactory::definirUrl(const QByteArray& url)
{
    m_url = url;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
}

CURLcode CurlFactory::resoudreHote()
{
    // The guard frees every part on each return path; curl_free accepts null.
    CURLU* adresse = curl_url();
    if (!adresse)
        return CURLE_OUT_OF_MEMORY;
    char* schema = nullptr;
    char* hote = nullptr;
    char* port = nullptr;
    const auto liberer = qScopeGuard([&] {
        curl_free(schema);
        curl_free(hote);
        curl_free(port);
        curl_url_cleanup(adresse);
    });
    // Read as libcurl reads it (no scheme is https). A URL libcurl refuses, or
    // one of another scheme, fails there before any lookup.
    if (curl_url_set(adresse, CURLUPART_URL, m_url.constData(), CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME)
            != CURLUE_OK
        || curl_url_get(adresse, CURLUPART_SCHEME, &schema, 0) != CURLUE_OK
        || qstricmp(schema, "https") != 0 || curl_url_get(adresse, CURLUPART_HOST, &hote, 0) != CURLUE_OK
        || curl_url_get(adresse, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return CURLE_OK;
    // The port is the one written in the URL, or 443 through CURLU_DEFAULT_PORT.
    const QByteArray nom(hote);
    const QByteArray service(port);
    // An address written as numbers ("[...]" for IPv6) is dialled as it stands.
    if (nom.startsWith('[') || ResolutionNom::estAdresseNumerique(nom))
        return CURLE_OK;

    // The deadline is the stall limit, and the stop check is polled while the lookup waits.
    ResolutionNom::Adresses adresses;
    switch (ResolutionNom::resoudre(m_resoudre, nom, service, QDeadlineTimer(m_delaiBlocageMs), [this] {
        return arretDemande();
    }, adresses)) {
    case ResolutionNom::Issue::Resolue:
        break;
    case ResolutionNom::Issue::Arretee:
        return CURLE_ABORTED_BY_CALLBACK;
    case ResolutionNom::Issue::DelaiDepasse:
        Trace::tracer(QStringLiteral("CurlFactory - delai depasse (resolution du nom ") + QString::fromUtf8(nom)
                      + QStringLiteral(")"));
        return CURLE_OPERATION_TIMEDOUT;
    case ResolutionNom::Issue::Impossible:
        return CURLE_COULDNT_RESOLVE_HOST;
    }
    // Addresses of any family other than IPv4 or IPv6 are skipped. IPv6 addresses are put in
    // brackets.
    QByteArrayList textes;
    for (const ResolutionNom::Adresse& trouvee : adresses) {
        char texte[INET6_ADDRSTRLEN] = {};
        if (trouvee.adresse.ss_family == AF_INET) {
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&trouvee.adresse);
            if (inet_ntop(AF_INET, &ipv4->sin_addr, texte, sizeof texte))
                textes << QByteArray(texte);
        } else if (trouvee.adresse.ss_family == AF_INET6) {
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&trouvee.adresse);
            if (inet_ntop(AF_INET6, &ipv6->sin6_addr, texte, sizeof texte))
                textes << '[' + QByteArray(texte) + ']';
        }
    }
    if (textes.isEmpty())
        return CURLE_COULDNT_RESOLVE_HOST;
    // "host:port:address,address...": libcurl dials these for that host and
    // port, the same host's redirects included, and looks nothing up.
    const QByteArray entree = nom + ':' + service + ':' + textes.join(',');
    m_resolution = curl_slist_append(m_resolution, entree.constData());
    if (!m_resolution)
        return CURLE_OUT_OF_MEMORY;
    curl_easy_setopt(m_curl, CURLOPT_RESOLVE, m_resolution);
    return CURLE_OK;
}

// What curl_easy_perform does, with a wait that abandonner can wake: libcurl
// calls the progress function only after a wait of up to a second on an idle
// transfer, too late for a program that quits.
CURLcode CurlFactory::executerMulti()
{
    // A fresh multi handle per transfer. It is registered both in the object and in the
    // process-wide list, so that both kinds of stop can wake its poll.
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, m_curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    {
        const std::lock_guard<std::mutex> verrou(m_verrouMulti);
        m_multi = multi;
    }
    {
        ArretTransferts& arret = arretTransferts();
        const std::lock_guard<std::mutex> verrou(arret.verrou);
        arret.multis.push_back(multi);
    }
    CURLcode resultat = CURLE_OK;
    bool fini = false;
    while (!fini) {
        int enCours = 0;
        // Each turn drives the transfer, then reads the completion messages for this handle.
        CURLMcode code = curl_multi_perform(multi, &enCours);
        int restants = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &restants)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl) {
                resultat = message->data.result;
                fini = true;
            }
        }
        if (fini)
            break;
        // Checked after each turn and before any wait. A wake-up returns the poll early, so a stop
        // is seen at once.
        if (arretDemande()) {
            resultat = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits up to a second for socket activity or for curl_multi_wakeup. A failed perform
        // skips the wait and ends the loop.
        if (code == CURLM_OK)
            code = curl_multi_poll(multi, nullptr, 0, ATTENTE_RESEAU_MS, nullptr);
        if (code != CURLM_OK) {
            // Multi-handle errors are mapped to an easy-handle code, because callers handle only
            // CURLcode.
            resultat = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
            break;
        }
    }
    {
        // Unregistered before cleanup, so neither abandonner nor arreterTout can wake a freed
        // handle.
        const std::lock_guard<std::mutex> verrou(m_verrouMulti);
        m_multi = nullptr;
    }
    {
        ArretTransferts& arret = arretTransferts();
        const std::lock_guard<std::mutex> verrou(arret.verrou);
        arret.multis.erase(std::find(arret.multis.begin(), arret.multis.end(), multi));
    }
    curl_multi_remove_handle(multi, m_curl);
    curl_multi_cleanup(multi);
    return resultat;
}

void CurlFactory::noterActivite()
{
    m_derniereActivite = maintenantMs();
}

// libcurl calls this with the new SSL_CTX. An error code returned here fails the transfer.
CURLcode CurlFactory::preparerContexteTls(CURL*, void* contexteTls, void* objet)
{
    auto* self = static_cast<CurlFactory*>(objet);
    auto* contexte = static_cast<SSL_CTX*>(contexteTls);
    // The level from OpenSSLFactory_base is applied to every connection, whether or not an
    // authorities file is set.
    SSL_CTX_set_security_level(contexte, OpenSSLFactory_base::NIVEAU_SECURITE);
    if (self->m_fichierAutorites.isEmpty())
        return CURLE_OK;
    // Called by libcurl once the system's authorities are loaded: the file's
    // authorities are added to them, not put in their place.
    X509_STORE* magasin = SSL_CTX_get_cert_store(contexte);
    // A file that cannot be loaded fails the transfer with CURLE_SSL_CACERT_BADFILE, rather than
    // going on with the system's authorities alone.
    if (!magasin || X509_STORE_load_file(magasin, self->m_fichierAutorites.constData()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Lines are appended to m_entetes, which libcurl uses by pointer. The list therefore lives until
// liberer.
void CurlFactory::definirEntetes(const QStringList& lignes)
{
    for (const QString& ligne : lignes)
        m_entetes = curl_slist_append(m_entetes, ligne.toLocal8Bit().constData());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_entetes);
}

QString CurlFactory::perform(const QString& methode, const QString& url, const Valeurs& entetes,
                             const Valeurs& champs)
{
    init();
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, methode.toLocal8Bit().constData());
    definirUrl(url.toLocal8Bit());

    QStringList lignes{QStringLiteral("accept: application/json"),
                       QStringLiteral("Content-Type: application/x-www-form-urlencoded")};
    definirEntetes(lignes + lignesEntetes(entetes));

    // Declared outside the branch because libcurl does not copy CURLOPT_POSTFIELDS: the bytes must
    // outlive executer.
    QByteArray corps;
    if (!champs.isEmpty()) {
        QString texte;
        // Keys go as they are and values go through encoderUrl. chop drops the trailing "&", so
        // two fields give "a=…&b=…".
        for (auto it = champs.cbegin(); it != champs.cend(); ++it)
            texte += it.key() + QLatin1Char('=') + encoderUrl(it.value().toString()) + QLatin1Char('&');
        texte.chop(1);
        // Any method other than POST, GET included, carries the fields in the query string.
        if (methode != QLatin1String("POST")) {
            definirUrl((url + QLatin1Char('?') + texte).toLocal8Bit());
        } else {
            corps = texte.toLocal8Bit();
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(corps.size()));
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, corps.constData());
        }
    }

    // A local buffer. m_device points to it only during executer and is cleared before the buffer
    // goes out of scope.
    QBuffer tampon;
    tampon.open(QIODevice::WriteOnly);
    m_device = &tampon;
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlFactory::ecrireDansDevice);
    m_tailleRecue = 0;
    m_tailleTotale = 0;

    const CURLcode resultat = executer();
    tampon.close();
    m_device = nullptr;
    liberer();
    // Wiped once the transfer is done, since its values may be credentials.
    corps.fill('\0');

    // The body is returned whatever the HTTP status; getStatutHttp reports the status.
    if (resultat == CURLE_OK)
        return QString::fromUtf8(tampon.data());

    // Names the keys only: values may be credentials.
    const QString resume = QStringLiteral("url:\n") + urlSansRequete(url) + QStringLiteral(" headers:\n")
                           + entetes.keys().join(QLatin1Char(' ')) + QStringLiteral("\n") + QStringLiteral(" body:\n")
                           + champs.keys().join(QLatin1Char(' ')) + QStringLiteral("\n");
    leverErreurCurl(resultat, QStringLiteral("CurlFactory::perform()"),
                    QStringLiteral("CurlFactory::perform() ") + methode, resume);
}

// Never returns. A time-out gets CURL_TIMEOUT and the first function name; any other code gets
// CURL_ERREUR with the number and libcurl's text.
void CurlFactory::leverErreurCurl(int resultat, const QString& fonctionDelai, const QString& fonctionErreur,
                                  const QString& contexte)
{
    const QString texte = QStringLiteral(" (") + texteCurl(resultat) + QLatin1Char(')');
    if (resultat == CURLE_OPERATION_TIMEDOUT) {
        throw new ExceptionsQuorvane(CodeErreur::CURL_TIMEOUT,
                                     QStringList{fonctionDelai, QStringLiteral("Timeout curl ") + texte, contexte});
    }
    throw new ExceptionsQuorvane(CodeErreur::CURL_ERREUR,
                                 QStringList{fonctionErreur,
                                             QStringLiteral("Retour curl = ") + QString::number(resultat) + texte,
                                             contexte});
}

QString CurlFactory::requeteGet(const QString& url, const Valeurs& entetes, const Valeurs& champs)
{
    return perform(QStringLiteral("GET"), url, entetes, champs);
}

QString CurlFactory::requetePost(const QString& url, const Valeurs& entetes, const Valeurs& champs)
{
    return perform(QStringLiteral("POST"), url, entetes, champs);
}

// Without headers, the request keeps libcurl's default method and no header list.
void CurlFactory::preparerTelechargement(const QString& url, const Valeurs& entetes)
{
    definirUrl(url.toLocal8Bit());
    if (!entetes.isEmpty()) {
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "GET");
        definirEntetes(lignesEntetes(entetes));
    }
}

// start runs run() on the object's thread and returns at once. The write function receives this
// object as its data.
void CurlFactory::lancerTelechargement(FonctionEcriture ecrire)
{
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, ecrire);
    start(QThread::InheritPriority);
}

// The file is opened, and truncated, before the thread starts. If it cannot be opened, the handle
// is freed and FICHIER_OUVRIR is thrown.
void CurlFactory::telechargerAsynchrone(const QString& url, const QString& fichier, const Valeurs& entetes)
{
    init();
    m_fichier = std::fopen(fichier.toLocal8Bit().constData(), "wb");
    if (!m_fichier) {
        liberer();
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{fichier, QStringLiteral("CurlFactory::telechargerAsynchrone(fichier)"),
                                                 QStringLiteral("url: ") + urlSansRequete(url)});
    }
    preparerTelechargement(url, entetes);
    lancerTelechargement(&CurlFactory::ecrireDansFichier);
}

// The buffer is reopened truncated, so earlier contents are dropped. A null buffer is refused with
// the same error.
void CurlFactory::telechargerAsynchrone(const QString& url, QBuffer* tampon, const Valeurs& entetes)
{
    init();
    preparerTelechargement(url, entetes);
    if (tampon && tampon->isOpen())
        tampon->close();
    if (!tampon || !tampon->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        liberer();
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{QStringLiteral("CurlFactory::telechargerAsynchrone(buffer)"),
                                                 QStringLiteral("url: ") + urlSansRequete(url)});
    }
    m_device = tampon;
    lancerTelechargement(&CurlFactory::ecrireDansDevice);
}

// The thread's result, kept in m_retour, is raised here on the caller's thread, just as perform
// raises its own.
void CurlFactory::telechargerSynchrone(const QString& url, const QString& fichier, const Valeurs& entetes)
{
    telechargerAsynchrone(url, fichier, entetes);
    wait();
    if (m_retour != CURLE_OK) {
        const QString fonction = QStringLiteral("CurlFactory::telechargerSynchrone(fichier)");
        leverErreurCurl(m_retour, fonction, fonction, QStringLiteral("url: ") + urlSansRequete(url));
    }
}

// The two download paths each set only one of m_device or m_fichier. If executer throws, m_retour
// keeps the CURLE_FAILED_INIT set by init.
void CurlFactory::run()
{
    // Nothing may leave a thread body.
    try {
        if (m_device) {
            m_retour = executer();
            m_device->close();
            m_device = nullptr;
        }
        if (m_fichier) {
            m_retour = executer();
            std::fclose(m_fichier);
            m_fichier = nullptr;
        }
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer(QStringLiteral("CurlFactory::run - erreur inattendue"));
    }
    liberer();
}

size_t CurlFactory::ecrireDansDevice(char* donnees, size_t taille, size_t nombre, void* objet)
{
    auto* self = static_cast<CurlFactory*>(objet);
    const size_t octets = taille * nombre;
    // No exception may unwind through libcurl's C frames.
    try {
        if (self->m_device)
            self->m_device->write(donnees, static_cast<qint64>(octets));
    } catch (...) {
        return 0;
    }
    return octets;
}

size_t CurlFactory::ecrireDansFichier(char* donnees, size_t taille, size_t nombre, void* objet)
{
    auto* self = static_cast<CurlFactory*>(objet);
    // fwrite counts items, so multiplying by taille gives bytes. A short count makes libcurl end
    // the transfer with a write error.
    return std::fwrite(donnees, taille, nombre, self->m_fichier) * taille;
}

size_t CurlFactory::lireEntete(char*, size_t taille, size_t nombre, void* objet)
{
    // Headers are bytes too: a server sending them slowly is not stalled.
    static_cast<CurlFactory*>(objet)->noterActivite();
    return taille * nombre;
}

// The arguments are libcurl's download total, bytes downloaded, upload total and bytes uploaded. A
// nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK.
int CurlFactory::progression(void* objet, curl_off_t totalRecu, curl_off_t recu, curl_off_t, curl_off_t envoye)
{
    auto* self = static_cast<CurlFactory*>(objet);
    self->m_tailleTotale = static_cast<qint32>(totalRecu);
    self->m_tailleRecue = static_cast<qint64>(recu);
    if (self->arretDemande())
        return 1;
    // libcurl calls this at least about once a second, also while nothing moves.
    const curl_off_t octets = recu + envoye;
    // With a 60000 ms limit, a minute with no change in either count sets m_bloque. executer then
    // reports the abort as a time-out.
    if (octets != self->m_octetsVus) {
        self->m_octetsVus = octets;
        self->noterActivite();
    } else if (maintenantMs() - self->m_derniereActivite >= self->m_delaiBlocageMs) {
        self->m_bloque = true;
        return 1;
    }
    return 0;
}

int CurlFactory::getTailleTotale() const
{
    return m_tailleTotale;
}

int CurlFactory::getTailleRecue() const
{
    // The progress callback writes this counter on the transfer thread while the caller reads it.
    return static_cast<int>(m_tailleRecue.load());
}

int CurlFactory::getRetourCurl() const
{
    return m_retour;
}

int CurlFactory::getStatutHttp() const
{
    return m_statutHttp;
}
