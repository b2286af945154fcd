#include "RoleFrontal.h"

#include "exchange/Echange.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

#include <stdexcept>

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
    const QString cle = requete.charge ? lireChaine(*requete.charge) : QString();
    QMutexLocker verrou(&m_mutex);
    if (m_retires.contains(cle))
        return ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR_ERREUR));
    const QString adresse = m_adresses.value(cle, contexte.adresseServeur);
    return ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR, chaine(adresse)));
}

void RoleFrontal::definirAdresse(const QString& cle, const QString& adresse)
{
    QMutexLocker verrou(&m_mutex);
    m_retires.remove(cle);
    m_adresses.insert(cle, adresse);
}

void RoleFrontal::retirerService(const QString& cle)
{
    QMutexLocker verrou(&m_mutex);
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
    if (flux.status() != QDataStream::Ok)
        throw std::runtime_error("chaine illisible");
    return texte;
}
