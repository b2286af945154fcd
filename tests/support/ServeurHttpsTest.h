#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QThread>

#include <atomic>

// A small HTTPS server on loopback for the tests of the HTTP clients. It runs on
// its own thread, so a client may block the test's thread while it talks to it.
//
// Routes:
//   /echo...           200, the body is the raw request (request line, headers, body)
//   /redirection       302 to /echo
//   /lent              200 with a body of 2 x TAILLE_LENT bytes: the first half at
//                      once, the second half only after libererLent()
//   /muet              reads the request and never answers (the connection stays
//                      open until the server stops)
//   /goutte            200 with a body of TAILLE_GOUTTE bytes, one byte every
//                      INTERVALLE_GOUTTE_MS
//   a registered path  the registered answer (ajouterFichier: 200 with the
//                      content; ajouterReponse: any status, headers and body)
//   anything else      404 with the body "page absente"
class ServeurHttpsTest : public QThread
{
public:
    static constexpr int TAILLE_LENT = 4096;
    static constexpr int TAILLE_GOUTTE = 12;
    static constexpr int INTERVALLE_GOUTTE_MS = 250;

    // PEM files of the server's certificate (with its chain) and private key; the
    // server listens on `adresse` (any address of the loopback network).
    ServeurHttpsTest(const QString& certificat, const QString& cle,
                     const QHostAddress& adresse = QHostAddress(QHostAddress::LocalHost));
    ~ServeurHttpsTest() override;

    // Starts listening on 127.0.0.1; false when the certificate or the socket fails.
    bool demarrer();
    quint16 port() const { return m_port.load(); }
    // "https://<host>:<port>" followed by the path, the host being "localhost"
    // for 127.0.0.1 and the address otherwise.
    QString url(const QString& chemin) const;

    void ajouterFichier(const QString& chemin, const QByteArray& contenu);
    // `statut` is the status line's end ("307 Temporary Redirect"); each header
    // line ends with "\r\n".
    void ajouterReponse(const QString& chemin, const QByteArray& statut, const QByteArray& corps,
                        const QByteArray& entetes = {});
    void libererLent();

    int nombreConnexions() const { return m_connexions.load(); }
    int nombreRequetes() const { return m_requetes.load(); }
    QByteArray derniereRequete() const;

protected:
    void run() override;

private:
    QString m_certificat;
    QString m_cle;
    QHostAddress m_adresse;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_connexions{0};
    std::atomic<int> m_requetes{0};
    std::atomic<bool> m_pret{false};
    QObject* m_contexte = nullptr; // lives on the server's thread

    // Touched on the server's thread only.
    QList<QPointer<QSslSocket>> m_enAttente;
    bool m_libere = false;

    mutable QMutex m_verrou;
    struct Reponse
    {
        QByteArray statut;
        QByteArray entetes;
        QByteArray corps;
    };
    QHash<QString, Reponse> m_reponses;
    QByteArray m_derniereRequete;
};
