/*
 * Serves letter pickups from per-number producers that build the envelope bytes on demand. Tests
 * fill three maps with deposer, definirApresAccuse and definirApresRefus. A pickup serves the
 * current producer; a signed acknowledgement installs the after-acknowledgement producer as the
 * current one. A refusal marks the number as refused and installs the after-refusal producer when
 * one is defined. The maps and the refused set share one mutex, while the producers run outside
 * it.
 */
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
    // Every request starts with the number, the expected state and a text; only a signed
    // acknowledgement carries more, and the caller asks for it by passing autres.
    flux >> demande.numero >> demande.etatAttendu >> demande.texte;
    if (autres != nullptr) {
        // The acknowledgement: a PKCS#7 as a qint32 count and its PEM text,
        // then the authentication token.
        qint32 taille = 0;
        flux >> taille;
        // The count is bounded by the payload's size before anything is allocated. For example, a
        // 40-byte payload claiming a million bytes throws here instead of reserving a huge buffer.
        if (taille < 0 || taille > charge.size())
            throw std::runtime_error("accuse illisible");
        QByteArray pem(taille, '\0');
        // readRawData returns fewer bytes than asked when the payload ends early.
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
    // These are the client's own reports after receiving an envelope; they are taken in without a
    // reply.
    if (requete.type == CS_ENVELOPPE_OK || requete.type == CS_ENVELOPPE_ERREUR)
        return ReponseProgrammee::rien();
    QStringList autres;
    const Demande demande = lireDemande(requete.charge.value_or(QByteArray()),
                                        requete.type == CS_AR_SIGNE ? &autres : nullptr);

    Producteur enveloppe;
    {
        QMutexLocker verrou(&m_mutex);
        switch (requete.type) {
        case CS_RELEVE:
            // value() returns an empty Producteur for an unknown number, and the check below turns
            // that into the unknown-letter error.
            enveloppe = m_enveloppes.value(demande.numero);
            break;
        case CS_AR_SIGNE:
            // The after-acknowledgement envelope replaces the waiting one, so later pickups of
            // that number also get it. With none defined, the reply is the unknown-letter error
            // even when a waiting envelope exists.
            enveloppe = m_apresAccuse.value(demande.numero);
            if (enveloppe)
                m_enveloppes.insert(demande.numero, enveloppe);
            break;
        default: // CS_AR_REFUSE
            // A refusal is accepted only for a number that was deposited. It is recorded even
            // without an after-refusal producer, in which case the current envelope stays in
            // place.
            if (!m_enveloppes.contains(demande.numero))
                return ReponseProgrammee::envoyer(erreur(SC_AR_REFUSE_ERREUR, CODE_INCONNUE));
            m_refusees.insert(demande.numero);
            if (const Producteur refusee = m_apresRefus.value(demande.numero))
                m_enveloppes.insert(demande.numero, refusee);
            return ReponseProgrammee::envoyer(TrameOperateur(SC_AR_REFUSE_OK));
        }
    }
    if (!enveloppe)
        return ReponseProgrammee::envoyer(erreur(SC_ENVELOPPE_ERREUR, CODE_INCONNUE));
    // Made outside the lock: other connections go on meanwhile.
    return ReponseProgrammee::envoyer(TrameOperateur(SC_ENVELOPPE, enveloppe()));
}

void RoleReleve::deposer(qint64 numero, const QByteArray& enveloppe)
{
    // Wraps fixed bytes in a producer that returns its own captured copy each time it is called.
    deposer(numero, [enveloppe] { return enveloppe; });
}

void RoleReleve::deposer(qint64 numero, Producteur enveloppe)
{
    QMutexLocker verrou(&m_mutex);
    // insert replaces any producer already stored for that number.
    m_enveloppes.insert(numero, std::move(enveloppe));
}

void RoleReleve::definirApresAccuse(qint64 numero, const QByteArray& enveloppe)
{
    definirApresAccuse(numero, [enveloppe] { return enveloppe; });
}

void RoleReleve::definirApresAccuse(qint64 numero, Producteur enveloppe)
{
    QMutexLocker verrou(&m_mutex);
    m_apresAccuse.insert(numero, std::move(enveloppe));
}

void RoleReleve::definirApresRefus(qint64 numero, Producteur enveloppe)
{
    QMutexLocker verrou(&m_mutex);
    m_apresRefus.insert(numero, std::move(enveloppe));
}

bool RoleReleve::estRefusee(qint64 numero) const
{
    QMutexLocker verrou(&m_mutex);
    // Lets a test check whether a client refused the letter.
    return m_refusees.contains(numero);
}

TrameOperateur RoleReleve::erreur(qint32 type, qint32 code)
{
    QByteArray charge;
    QDataStream flux(&charge, QIODevice::WriteOnly);
    flux << code;
    return TrameOperateur(type, charge);
}
