/*
 * Answers directory requests for the front-end role. traiter reads the QString key and, under the
 * mutex, checks the withdrawn set before any address, so a withdrawn key gets 400 even when an
 * address is set for it. A key is served when a test set an address for it or it is one of the
 * protocol's keys; any other key gets 10200. definirAdresse and retirerService change the same two
 * containers under that same mutex.
 */
#include "RoleFrontal.h"

#include "exchange/Echange.h"
#include "outils/ClesConfiguration.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

#include <stdexcept>

namespace
{
constexpr qint32 SERVICE_INDISPONIBLE = 400;
constexpr qint32 PROTOCOLE_FRONTAL = 10200;

// The directory keys of the protocol, one per kind of server.
const QSet<QString>& clesConnues()
{
    // A function-local static: it is built once, on the first call, and C++ makes that first
    // initialization safe across the connection threads.
    static const QSet<QString> cles{ClesConfiguration::SERVEURS_AUTHENTIFICATIONS_ADRESSE_IP,
                                    ClesConfiguration::SERVEURS_RELEVES_ADRESSE_IP,
                                    ClesConfiguration::SERVEURS_DEPOTS_ADRESSE_IP,
                                    ClesConfiguration::SERVEURS_INSCRIPTIONS_ADRESSE_IP,
                                    ClesConfiguration::SERVEUR_DRUVE_ADRESSE_IP};
    return cles;
}

// The refusal payload: the code as a single qint32 in QDataStream's default big-endian form.
QByteArray erreur(qint32 code)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux << code;
    return charge;
}
} // namespace

QList<qint32> RoleFrontal::typesTraites() const
{
    return {CS_IP_SERVEUR, CS_DECONNECTER};
}

QStringList RoleFrontal::decoder(qint32 type, const QByteArray& charge) const
{
    if (type == CS_IP_SERVEUR)
        return {lireChaine(charge)};
    return {};
}

ReponseProgrammee RoleFrontal::traiter(const TrameOperateur& requete, const ContexteConnexion& contexte)
{
    if (requete.type == CS_DECONNECTER)
        return ReponseProgrammee::fermer();
    // A request with no payload reads as the empty key, which gets 10200 unless a test set an
    // address for it. A payload that is not a QString makes lireChaine throw, which cuts the
    // connection.
    const QString cle = requete.charge ? lireChaine(*requete.charge) : QString();
    QMutexLocker verrou(&m_mutex);
    if (m_retires.contains(cle))
        return ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR_ERREUR, erreur(SERVICE_INDISPONIBLE)));
    if (!m_adresses.contains(cle) && !clesConnues().contains(cle))
        return ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR_ERREUR, erreur(PROTOCOLE_FRONTAL)));
    // A protocol key that no test pointed elsewhere falls back to this server's own address, taken
    // from the connection context.
    const QString adresse = m_adresses.value(cle, contexte.adresseServeur);
    return ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR, chaine(adresse)));
}

void RoleFrontal::definirAdresse(const QString& cle, const QString& adresse)
{
    QMutexLocker verrou(&m_mutex);
    // Pointing a key again also revives it after a withdrawal.
    m_retires.remove(cle);
    m_adresses.insert(cle, adresse);
}

void RoleFrontal::retirerService(const QString& cle)
{
    QMutexLocker verrou(&m_mutex);
    // Any address set for the key stays stored and is served again once definirAdresse clears the
    // withdrawal.
    m_retires.insert(cle);
}

QByteArray RoleFrontal::chaine(const QString& texte)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux << texte;
    return charge;
}

QString RoleFrontal::lireChaine(const QByteArray& charge)
{
    QDataStream flux(charge);
    QString texte;
    flux >> texte;
    // QDataStream does not throw on short or malformed input; it records the problem in its
    // status, hence this check.
    if (flux.status() != QDataStream::Ok)
        throw std::runtime_error("chaine illisible");
    return texte;
}
