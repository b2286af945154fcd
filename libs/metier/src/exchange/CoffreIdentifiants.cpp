#include "exchange/CoffreIdentifiants.h"

#include "outils/Trace.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

const QString CoffreIdentifiants::SERVICE = QStringLiteral("Quorvane");

namespace
{
// Runs a job to its end on this thread. A job the store never answers is
// abandoned after the delay and counted as an unreachable store.
CoffreIdentifiants::Resultat executer(QKeychain::Job& job, QString* erreur)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop boucle;
    bool fini = false;
    QObject::connect(&job, &QKeychain::Job::finished, &boucle, [&fini, &boucle]() {
        fini = true;
        boucle.quit();
    });
    QTimer minuterie;
    minuterie.setSingleShot(true);
    QObject::connect(&minuterie, &QTimer::timeout, &boucle, &QEventLoop::quit);
    minuterie.start(CoffreIdentifiants::DELAI_MS);
    job.start();
    if (!fini)
        boucle.exec();

    if (!fini) {
        if (erreur)
            *erreur = QStringLiteral("le coffre de mots de passe ne repond pas");
        return CoffreIdentifiants::Indisponible;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        return CoffreIdentifiants::Reussi;
    case QKeychain::EntryNotFound:
        return CoffreIdentifiants::Absent;
    default:
        if (erreur)
            *erreur = job.errorString();
        return CoffreIdentifiants::Indisponible;
    }
}

void tracerEchec(const char* operation, const QString& login, const QString& raison)
{
    // The login is traced, never the secret.
    Trace::tracer(QStringLiteral("CoffreIdentifiants::") + QLatin1String(operation) + QStringLiteral(" - ")
                  + login + QStringLiteral(" : ") + raison);
}
} // namespace

CoffreIdentifiants::Resultat CoffreIdentifiants::enregistrer(const QString& login, const char* secret,
                                                            QString* erreur)
{
    QString raison;
    // The job keeps its own copy of the bytes; this one is wiped on return.
    QByteArray donnees(secret ? secret : "");
    Resultat resultat;
    {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(SERVICE);
        job->setKey(login);
        job->setBinaryData(donnees);
        resultat = executer(*job, &raison);
    }
    donnees.fill('\0');
    if (resultat != Reussi)
        tracerEchec("enregistrer", login, raison);
    if (erreur)
        *erreur = raison;
    return resultat == Reussi ? Reussi : Indisponible;
}

CoffreIdentifiants::Resultat CoffreIdentifiants::lire(const QString& login, QByteArray& secret, QString* erreur)
{
    secret.fill('\0');
    secret.clear();
    QString raison;
    QKeychain::ReadPasswordJob job(SERVICE);
    job.setKey(login);
    const Resultat resultat = executer(job, &raison);
    if (resultat == Reussi)
        secret = job.binaryData();
    else if (resultat == Indisponible)
        tracerEchec("lire", login, raison);
    if (erreur)
        *erreur = raison;
    return resultat;
}

CoffreIdentifiants::Resultat CoffreIdentifiants::effacer(const QString& login, QString* erreur)
{
    QString raison;
    QKeychain::DeletePasswordJob job(SERVICE);
    job.setKey(login);
    const Resultat resultat = executer(job, &raison);
    if (resultat == Indisponible)
        tracerEchec("effacer", login, raison);
    if (erreur)
        *erreur = raison;
    return resultat;
}
