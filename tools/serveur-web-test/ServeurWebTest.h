#pragma once

#include "EntreeJournalWeb.h"
#include "RouteWeb.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// A loopback HTTPS peer for the tests of the HTTPS clients: it serves the
// routes plugged into it, each under a path prefix (the longest matching
// prefix answers; no route: an HTML 404 page), and logs every request. It runs
// on a thread of its own, so that a client may block the test's thread while
// it talks to it. One request per connection ("Connection: close").
//
//     ServeurWebTest serveur(PkiTest::chemin("serveur/chaine.pem"), PkiTest::chemin("serveur/serveur.key"));
//     auto maj = std::make_shared<RouteDossierWeb>(QStringLiteral("/maj/"), dossier);
//     serveur.ajouterRoute(QStringLiteral("/maj/"), maj);
//     QVERIFY(serveur.demarrer());
//     ... serveur.url("/maj/maj.xml") ... serveur.nombreRequetes("/maj/a.bin") ...
class ServeurWebTest : public QThread
{
public:
    // PEM files of the server's certificate (with its chain) and private key.
    ServeurWebTest(const QString& certificat, const QString& cle,
                   const QHostAddress& adresse = QHostAddress(QHostAddress::LocalHost));
    ~ServeurWebTest() override;

    // Routes may be added before or after the start.
    void ajouterRoute(const QString& prefixe, std::shared_ptr<RouteWeb> route);

    // Starts listening on that port (0: a free one); false when the
    // certificate or the socket fails.
    bool demarrer(quint16 port = 0);
    quint16 port() const { return m_port.load(); }
    // "https://localhost:<port>" (or the address when not 127.0.0.1) + chemin.
    QString url(const QString& chemin) const;

    QList<EntreeJournalWeb> journal() const;
    // Requests received for exactly that path.
    int nombreRequetes(const QString& chemin) const;
    void viderJournal();
    // Called on the server's thread with every entry as it is logged (a
    // program that prints its requests, for example).
    void setObservateur(std::function<void(const EntreeJournalWeb&)> observateur);

protected:
    void run() override;

private:
    std::shared_ptr<RouteWeb> routePour(const QString& chemin) const;
    void noter(const EntreeJournalWeb& entree);

    QString m_certificat;
    QString m_cle;
    QHostAddress m_adresse;
    std::atomic<quint16> m_port{0};
    quint16 m_portDemande = 0;
    std::atomic<bool> m_pret{false};

    mutable QMutex m_verrou;
    QMap<QString, std::shared_ptr<RouteWeb>> m_routes;
    QList<EntreeJournalWeb> m_journal;
    std::function<void(const EntreeJournalWeb&)> m_observateur;
};
