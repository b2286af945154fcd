#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

class CurlFactory;

// State of one download.
enum EtatTelechargement : int {
    TELECHARGEMENT_CREE = 0,
    TELECHARGEMENT_EN_COURS = 1,
    TELECHARGEMENT_TERMINE = 2, // ended without a file in place
    TELECHARGEMENT_VERIFIE = 3,
    TELECHARGEMENT_HASH_FAUX = 5,
};

// One transfer of one URL to one file, on an HTTP client thread of its own,
// with the check of the file's SHA-512 against the expected digest.
//
// The transfer writes a file beside the destination, which takes the
// destination's place only once the transfer succeeded (HTTP status 2xx, no
// libcurl error) and the file matches the expected digest: an error page, a
// cut body or a wrong file never lands, whether or not a digest is expected.
// A transfer that cannot start ends without a file, as soon as control
// returns to the event loop (like any other end of a transfer).
//
// Destroying a download during its transfer stops the transfer and waits for
// the thread.
class Telechargement : public QObject
{
    Q_OBJECT

public:
    // `hash`: lower-case hexadecimal SHA-512, or empty for no check.
    Telechargement(const QString& url, const QString& destination, const QString& hash);
    ~Telechargement() override;

    void lancer();
    // Asks a running transfer to stop, without waiting; it then ends without
    // a file.
    void abandonner();
    // Stops a running transfer and waits for its thread; the file it was
    // writing is removed and the download ends without a file and without
    // reporting it (the process may end before the event loop runs again).
    void arreter();
    // True when the destination exists and its digest is accepted; the state
    // becomes 3 or 5 (unchanged when the file is missing).
    bool verifierHash();
    QString getDestination() const;
    QString getHash() const;
    int getEtat() const;
    // HTTP status of the last transfer (0 when none came).
    int getStatutHttp() const;

Q_SIGNALS:
    void termine(Telechargement* telechargement);

public Q_SLOTS:
    void finirTelechargement();

private:
    // Whether the file at `chemin` matches the expected digest, with the
    // state and trace line of the check.
    bool verifierFichier(const QString& chemin);
    void terminerSansFichier(const QString& raison);
    void terminerSansDemarrer(const QString& raison);

    QString m_url;
    QFile m_destination;
    QString m_hash;
    std::unique_ptr<CurlFactory> m_curl;
    int m_etat = TELECHARGEMENT_CREE;
    int m_statutHttp = 0;
    // The file the transfer writes, beside the destination.
    QString m_fichierPartiel;
};
