#include "RoleReleve.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

#include <stdexcept>

QList<qint32> RoleReleve::typesTraites() const
{
    return {CS_RELEVE, CS_AR_SIGNE, CS_ENVELOPPE_OK, CS_ENVELOPPE_ERREUR, CS_AR_REFUSE};
}

RoleReleve::Demande RoleReleve::lireDemande(const QByteArray& charge, QStringList* autres)
{
    QDataStream flux(charge);
    Demande demande;
    flux >> demande.numero >> demande.etatAttendu >> demande.texte;
    if (autres != nullptr) {
        // The acknowledgement: a PKCS#7 as a qint32 count and its PEM text,
        // then the authentication token.
        qint32 taille = 0;
        flux >> taille;
        if (taille < 0 || taille > charge.size())
            throw std::runtime_error("accuse illisible");
        QByteArray pem(taille, '\0');
        if (flux.readRawData(pem.data(), taille) != taille)
            throw std::runtime_error("accuse tronque");
        QString jeton;
        flux >> jeton;
        *autres << QStringLiteral("PKCS7 %1 octets").arg(taille) << jeton;
    }
    if (flux.status() != QDataStream::Ok)
        throw std::runtime_error("demande de releve illisible");
    return demande;
}

QStringList RoleReleve::decoder(qint32 type, const QByteArray& charge) const
{
    if (type != CS_RELEVE && type != CS_AR_SIGNE && type != CS_AR_REFUSE)
        return {};
    QStringList autres;
    const Demande demande = lireDemande(charge, type == CS_AR_SIGNE ? &autres : nullptr);
    return QStringList{QString::number(demande.numero), QString::number(demande.etatAttendu), demande.texte} + autres;
}

ReponseProgrammee RoleReleve::traiter(const TrameOperateur& requete, const ContexteConnexion&)
{
    if (requete.type == CS_ENVELOPPE_OK || requete.type == CS_ENVELOPPE_ERREUR)
        return ReponseProgrammee::rien();
    QStringList autres;
    const Demande demande = lireDemande(requete.charge.value_or(QByteArray()),
                                        requete.type == CS_AR_SIGNE ? &autres : nullptr);

    QMutexLocker verrou(&m_mutex);
    switch (requete.type) {
    case CS_RELEVE:
        if (m_enveloppes.contains(demande.numero))
            return ReponseProgrammee::envoyer(TrameOperateur(SC_ENVELOPPE, m_enveloppes.value(demande.numero)));
        return ReponseProgrammee::envoyer(erreur(SC_ENVELOPPE_ERREUR, CODE_INCONNUE));
    case CS_AR_SIGNE:
        if (m_apresAccuse.contains(demande.numero)) {
            m_enveloppes.insert(demande.numero, m_apresAccuse.value(demande.numero));
            return ReponseProgrammee::envoyer(TrameOperateur(SC_ENVELOPPE, m_apresAccuse.value(demande.numero)));
        }
        return ReponseProgrammee::envoyer(erreur(SC_ENVELOPPE_ERREUR, CODE_INCONNUE));
    default: // CS_AR_REFUSE
        if (m_enveloppes.contains(demande.numero)) {
            m_refusees.insert(demande.numero);
            return ReponseProgrammee::envoyer(TrameOperateur(SC_AR_REFUSE_OK));
        }
        return ReponseProgrammee::envoyer(erreur(SC_AR_REFUSE_ERREUR, CODE_INCONNUE));
    }
}

void RoleReleve::deposer(qint64 numero, const QByteArray& enveloppe)
{
    QMutexLocker verrou(&m_mutex);
    m_enveloppes.insert(numero, enveloppe);
}

void RoleReleve::definirApresAccuse(qint64 numero, const QByteArray& enveloppe)
{
    QMutexLocker verrou(&m_mutex);
    m_apresAccuse.insert(numero, enveloppe);
}

bool RoleReleve::estRefusee(qint64 numero) const
{
    QMutexLocker verrou(&m_mutex);
    return m_refusees.contains(numero);
}

TrameOperateur RoleReleve::erreur(qint32 type, qint32 code)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux << code;
    return TrameOperateur(type, charge);
}
