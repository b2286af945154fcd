#include "RoleReleveBureau.h"

#include "BureauPosteTest.h"

#include <QDataStream>
#include <QMutexLocker>

namespace
{
constexpr qint32 CS_DECONNECTER = 110;

// The signed acknowledgement of a 106: after the number, the expected state
// and the opaque text, a PKCS#7 as a qint32 count and its PEM text.
QByteArray accuse(const QByteArray& charge)
{
    QDataStream flux(charge);
    qint64 numero = 0;
    qint32 etat = 0;
    QString texte;
    qint32 taille = 0;
    flux >> numero >> etat >> texte >> taille;
    if (flux.status() != QDataStream::Ok || taille <= 0 || taille > charge.size())
        return {};
    QByteArray pem(taille, '\0');
    return flux.readRawData(pem.data(), taille) == taille ? pem : QByteArray();
}
} // namespace

RoleReleveBureau::RoleReleveBureau(std::shared_ptr<BureauPosteTest> bureau)
    : m_bureau(bureau)
{
}

ReponseProgrammee RoleReleveBureau::traiter(const TrameOperateur& requete, const ContexteConnexion& contexte)
{
    const auto bureau = m_bureau.lock();
    if (requete.type == CS_ENVELOPPE_OK || requete.type == CS_ENVELOPPE_ERREUR) {
        Remise remise;
        {
            QMutexLocker verrou(&m_mutex);
            remise = m_remisParConnexion.take(contexte.numero);
        }
        if (requete.type == CS_ENVELOPPE_OK && remise.numero != 0 && bureau)
            bureau->confirmerRemise(remise.numero, remise.etat);
        return RoleReleve::traiter(requete, contexte);
    }

    qint64 numero = 0;
    QDataStream flux(requete.charge.value_or(QByteArray()));
    flux >> numero;
    const std::optional<BureauPosteTest::Lettre> avant = bureau ? bureau->lettre(numero) : std::nullopt;
    // A letter whose pickup the operator never had confirmed is still to
    // pick up: its acknowledgement can be neither signed nor refused.
    if (requete.type == CS_AR_SIGNE || requete.type == CS_AR_REFUSE) {
        if (avant && avant->etat == BureauPosteTest::ETAT_A_RELEVER)
            return ReponseProgrammee::envoyer(
                erreur(requete.type == CS_AR_SIGNE ? SC_ENVELOPPE_ERREUR : SC_AR_REFUSE_ERREUR, CODE_NON_RELEVEE));
        // Signed, a registered letter is not refused after, nor signed once
        // refused (a client that lost the first act's reply may ask the
        // other): the same act again is answered as the first was.
        const int autreActe =
            requete.type == CS_AR_SIGNE ? BureauPosteTest::ETAT_NON_SIGNEE : BureauPosteTest::ETAT_RELEVEE;
        if (avant && avant->niveauService == BureauPosteTest::NIVEAU_RECOMMANDE_AR && avant->etat == autreActe)
            return ReponseProgrammee::envoyer(
                erreur(requete.type == CS_AR_SIGNE ? SC_ENVELOPPE_ERREUR : SC_AR_REFUSE_ERREUR, CODE_INCONNUE));
    }
    const ReponseProgrammee reponse = RoleReleve::traiter(requete, contexte);
    if (bureau == nullptr || reponse.action != ReponseProgrammee::Action::Envoyer)
        return reponse;
    Remise remise;
    remise.numero = numero;
    if (requete.type == CS_RELEVE && reponse.trame.type == SC_ENVELOPPE && avant) {
        // Handed out in the state a pickup takes it to.
        remise.etat = avant->etat == BureauPosteTest::ETAT_A_RELEVER
                          ? (avant->niveauService == BureauPosteTest::NIVEAU_RECOMMANDE_AR
                                 ? BureauPosteTest::ETAT_A_SIGNER
                                 : BureauPosteTest::ETAT_RELEVEE)
                          : avant->etat;
    } else if (requete.type == CS_AR_SIGNE && reponse.trame.type == SC_ENVELOPPE) {
        // Done on its arrival: the sender's copy is made once, whatever
        // becomes of the reply.
        bureau->marquerSignee(numero, accuse(*requete.charge));
        bureau->attendreConfirmation(numero);
        remise.etat = BureauPosteTest::ETAT_RELEVEE;
    } else if (requete.type == CS_AR_REFUSE && reponse.trame.type == SC_AR_REFUSE_OK) {
        bureau->marquerRefusee(numero);
        bureau->attendreConfirmation(numero);
        remise.etat = BureauPosteTest::ETAT_NON_SIGNEE;
        remise.refus = true;
    } else {
        return reponse;
    }
    QMutexLocker verrou(&m_mutex);
    m_remisParConnexion.insert(contexte.numero, remise);
    return reponse;
}

void RoleReleveBureau::connexionTerminee(const ContexteConnexion& contexte, qint32 derniere)
{
    Remise remise;
    {
        QMutexLocker verrou(&m_mutex);
        remise = m_remisParConnexion.take(contexte.numero);
    }
    // The client read the 213 whole and said goodbye: nothing else follows a
    // refusal's reply.
    const auto bureau = m_bureau.lock();
    if (remise.refus && derniere == CS_DECONNECTER && bureau)
        bureau->confirmerRemise(remise.numero, remise.etat);
}
