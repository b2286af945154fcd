/*
 * Fetches a notarial document's bytes from the service and keeps them in a Fichier named after the
 * document's title. There are two paths: chargerContenu runs on the GUI thread and polls an
 * asynchronous transfer while it updates a progress window, and lireContenu blocks on any thread
 * and leaves setContenu to store the bytes afterwards. Both build the same data URL and check the
 * transfer with verifierTransfert before any bytes count as content.
 */
#include "services/GenAPI_Document.h"

#include "model/Fichier.h"
#include "outils/CodeErreur.h"
#include "outils/CurlFactory.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "services/GenAPI.h"
#include "services/ProgressionChargement.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>

namespace
{
// How often the GUI thread looks at the transfer while it lets events through.
constexpr int INTERVALLE_SONDAGE_MS = 50;

QString urlContenu(const QString& id)
{
    // Example: id "12/3" gives the API base + "api/v1/documents/12%2F3/data".
    return GenAPI::getUrlApi() + QStringLiteral("api/v1/documents/") + GenAPI::segmentUrl(id) + QStringLiteral("/data");
}

// 1200 for a failed transfer or, an error page being no document, a status
// outside 200-299.
void verifierTransfert(const CurlFactory& curl, const QString& url)
{
    // The transfer result is checked before the HTTP status, which means nothing when no answer
    // came.
    const int retour = curl.getRetourCurl();
    if (retour != 0) {
        throw new ExceptionsQuorvane(CodeErreur::CURL_ERREUR,
                                     QStringList{QStringLiteral("GenAPI_Document::chargerContenu"),
                                                 QStringLiteral("Retour curl = ") + QString::number(retour)
                                                     + QStringLiteral(" (")
                                                     + QString::fromUtf8(curl_easy_strerror(CURLcode(retour)))
                                                     + QLatin1Char(')')});
    }
    GenAPI::verifierStatutHttp(curl.getStatutHttp(), QStringLiteral("GenAPI_Document::chargerContenu"), url);
}
} // namespace

GenAPI_Document::GenAPI_Document(const QString& id, const QString& intitule)
    : id(id)
    , intitule(nomFichier(intitule))
{
}

GenAPI_Document::~GenAPI_Document() = default;

QString GenAPI_Document::nomFichier(const QString& intitule)
{
    // Everything from the first full stop on is dropped, so "Acte.v2.docx" gives "Acte.pdf" and a
    // title with no full stop keeps all of its text.
    return nettoyerNomFichier(intitule).section(QLatin1Char('.'), 0, 0) + QStringLiteral(".pdf");
}

Fichier* GenAPI_Document::getContenu()
{
    if (!contenu)
        chargerContenu();
    return contenu.get();
}

void GenAPI_Document::chargerContenu()
{
    // Cleared first, so a failed download leaves no content; estCharge turns false and the next
    // getContenu tries again.
    contenu.reset();
    const CurlFactory::Valeurs entetes = GenAPI::getEntetesApi();
    const QString url = urlContenu(id);

    GenAPI::GardeChargement garde;
    ProgressionChargement::Ouverte fenetre(QStringLiteral("En chargement"), intitule, 0, 0);
    QCoreApplication::processEvents();

    // Declared before the client: the transfer ends (the client's destructor
    // stops and waits for it) before the buffer it writes into goes.
    QBuffer tampon;
    CurlFactory curl;
    curl.telechargerAsynchrone(url, &tampon, entetes);
    // The range is set on every pass because the total size may be known only once the answer
    // starts; each wait lasts at most 50 ms, so the window keeps responding.
    while (curl.isRunning()) {
        fenetre->setPlage(0, curl.getTailleTotale());
        fenetre->setValeur(curl.getTailleRecue());
        QCoreApplication::processEvents();
        curl.wait(QDeadlineTimer(INTERVALLE_SONDAGE_MS));
    }
    fenetre->setValeur(curl.getTailleTotale());
    fenetre.fermer();

    verifierTransfert(curl, url);
    // Stored only once both checks have passed.
    contenu = std::make_unique<Fichier>(intitule, tampon.data());
}

QByteArray GenAPI_Document::lireContenu(const QString& id)
{
    const CurlFactory::Valeurs entetes = GenAPI::getEntetesApi();
    const QString url = urlContenu(id);
    QBuffer tampon;
    CurlFactory curl;
    // Prepared on this thread: the worker's stop cuts the transfer.
    curl.telechargerAsynchrone(url, &tampon, entetes);
    // No deadline: this returns only when the transfer ends or is stopped.
    curl.wait();
    verifierTransfert(curl, url);
    return tampon.data();
}

void GenAPI_Document::setContenu(const QByteArray& octets)
{
    contenu = std::make_unique<Fichier>(intitule, octets);
}
