#pragma once

#include "RoleOperateur.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <functional>

// Pickup role: hands out the envelopes it holds, by number.
//   101 (pickup)              -> 200 with the envelope's stream form;
//   106 (signed acknowledgement) -> 200 with the envelope in its state after
//                                   acknowledgement, when one was given; a
//                                   pickup hands that envelope out from then on;
//   113 (refusal)             -> 213 without payload, and the refusal is kept;
//                                   a pickup hands out the envelope in its state
//                                   after refusal from then on, when one was given;
//   107, 108                  -> read, no reply.
// A number it does not hold gets 204 (or 214 for a refusal) whose payload is
// the code 10204, as the operator's error replies carry their code first.
// The envelopes are given as their stream bytes, so the role needs no item
// class and a test can hand it any bytes at all.
class RoleReleve : public RoleOperateur
{
public:
    static constexpr qint32 CS_RELEVE = 101;
    static constexpr qint32 CS_AR_SIGNE = 106;
    static constexpr qint32 CS_ENVELOPPE_OK = 107;
    static constexpr qint32 CS_ENVELOPPE_ERREUR = 108;
    static constexpr qint32 CS_AR_REFUSE = 113;
    static constexpr qint32 SC_ENVELOPPE = 200;
    static constexpr qint32 SC_ENVELOPPE_ERREUR = 204;
    static constexpr qint32 SC_AR_REFUSE_OK = 213;
    static constexpr qint32 SC_AR_REFUSE_ERREUR = 214;
    static constexpr qint32 CODE_INCONNUE = 10204;
    // A signature or refusal of a letter still to pick up.
    static constexpr qint32 CODE_NON_RELEVEE = 10300;

    QList<qint32> typesTraites() const override;
    QStringList decoder(qint32 type, const QByteArray& charge) const override;
    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

    // Makes the bytes of an envelope when it is handed out, so that a letter
    // nobody picks up costs nothing beyond what its producer holds.
    using Producteur = std::function<QByteArray()>;

    // The envelope a pickup of `numero` receives.
    void deposer(qint64 numero, const QByteArray& enveloppe);
    void deposer(qint64 numero, Producteur enveloppe);
    // The envelope a signed acknowledgement of `numero` receives.
    void definirApresAccuse(qint64 numero, const QByteArray& enveloppe);
    void definirApresAccuse(qint64 numero, Producteur enveloppe);
    // The envelope a pickup of `numero` receives once it is refused.
    void definirApresRefus(qint64 numero, Producteur enveloppe);
    bool estRefusee(qint64 numero) const;

    // An error reply: the code as the first qint32 of the payload.
    static TrameOperateur erreur(qint32 type, qint32 code);

private:
    struct Demande
    {
        qint64 numero = 0;
        qint32 etatAttendu = 0;
        QString texte;
    };
    static Demande lireDemande(const QByteArray& charge, QStringList* autres = nullptr);

    mutable QMutex m_mutex;
    QHash<qint64, Producteur> m_enveloppes;
    QHash<qint64, Producteur> m_apresAccuse;
    QHash<qint64, Producteur> m_apresRefus;
    QSet<qint64> m_refusees;
};
