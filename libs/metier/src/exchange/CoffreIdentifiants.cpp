#include "exchange/CoffreIdentifiants.h"

#include "outils/OpenSSLFactory_base.h"
#include "outils/Trace.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

const QString CoffreIdentifiants::SERVICE = QStringLiteral("Quorvane");

namespace
{
std::atomic<int> g_delaiMs{CoffreIdentifiants::DELAI_MS};
std::atomic<bool> g_abrege{false};

// Runs a job to its end on this thread. A job the store does not answer in
// time is counted as an unreachable store and given up, but not deleted:
// libsecret keeps a pointer to it until the store answers and the library
// offers no way to cancel the call. It is cut off from this wait and deletes
// itself once that late answer comes, which then changes nothing. The
// library runs its jobs one after the other, so later jobs start after it.
//
// `aLaFin` runs once the job is over: at once for a job answered in time,
// else when its late answer comes (or the job goes without one).
template <class Travail>
CoffreIdentifiants::Resultat executer(std::unique_ptr<Travail>& job, QString* erreur,
                                      const std::function<void()>& aLaFin = {})
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop boucle;
    bool fini = false;
    const QMetaObject::Connection fin =
        QObject::connect(job.get(), &QKeychain::Job::finished, &boucle, [&fini, &boucle]() {
            fini = true;
            boucle.quit();
        });
    QTimer minuterie;
    minuterie.setSingleShot(true);
    QObject::connect(&minuterie, &QTimer::timeout, &boucle, &QEventLoop::quit);
    minuterie.start(CoffreIdentifiants::delaiMs());
    job->start();
    if (!fini)
        boucle.exec();

    if (!fini) {
        QObject::disconnect(fin);
        if (aLaFin) {
            QObject::connect(job.get(), &QKeychain::Job::finished, aLaFin);
            QObject::connect(job.get(), &QObject::destroyed, aLaFin);
        }
        job->setAutoDelete(true);
        job.release();
        if (erreur)
            *erreur = QStringLiteral("le coffre de mots de passe ne repond pas");
        return CoffreIdentifiants::Indisponible;
    }
    if (aLaFin)
        aLaFin();
    switch (job->error()) {
    case QKeychain::NoError:
        return CoffreIdentifiants::Reussi;
    case QKeychain::EntryNotFound:
        return CoffreIdentifiants::Absent;
    default:
        if (erreur)
            *erreur = job->errorString();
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

int CoffreIdentifiants::delaiMs()
{
    return g_abrege ? std::min<int>(g_delaiMs, DELAI_ARRET_MS) : g_delaiMs.load();
}

void CoffreIdentifiants::abregerAttentes()
{
    g_abrege = true;
}

void CoffreIdentifiants::setDelaiMs(int delai)
{
    g_delaiMs = delai;
}

CoffreIdentifiants::Resultat CoffreIdentifiants::enregistrer(const QString& login, const char* secret,
                                                            QString* erreur)
{
    QString raison;
    // The job shares this very buffer (setBinaryData keeps a shallow copy):
    // it is wiped in place, never detached, so that the job's copy goes with
    // it, also in a given-up job, once the store has answered it.
    const auto donnees = std::make_shared<QByteArray>(secret ? secret : "");
    const auto effacerDonnees = [donnees]() {
        if (!donnees->isEmpty())
            effacerMemoire(const_cast<char*>(donnees->constData()), std::size_t(donnees->size()));
    };
    Resultat resultat;
    {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(SERVICE);
        job->setKey(login);
        job->setBinaryData(*donnees);
        resultat = executer(job, &raison, effacerDonnees);
    }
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
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(SERVICE);
    job->setKey(login);
    const Resultat resultat = executer(job, &raison);
    if (resultat == Reussi)
        secret = job->binaryData();
    else if (resultat == Indisponible)
        tracerEchec("lire", login, raison);
    if (erreur)
        *erreur = raison;
    return resultat;
}

CoffreIdentifiants::Resultat CoffreIdentifiants::effacer(const QString& login, QString* erreur)
{
    QString raison;
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(SERVICE);
    job->setKey(login);
    const Resultat resultat = executer(job, &raison);
    if (resultat == Indisponible)
        tracerEchec("effacer", login, raison);
    if (erreur)
        *erreur = raison;
    return resultat;
}
