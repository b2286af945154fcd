#include "RoleReleveBureau.h"

#include "BureauPosteTest.h"

#include <QDataStream>
#include <QMutexLocker>

namespace
{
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
        QMutexLocker verrou(&m_mutex);
        const qint64 numero = m_remisParConnexion.take(contexte.numero);
        if (requete.type == CS_ENVELOPPE_OK && numero != 0 && bureau)
            bureau->marquerRelevee(numero);
        return RoleReleve::traiter(requete, contexte);
    }

    qint64 numero = 0;
    QDataStream flux(requete.charge.value_or(QByteArray()));
    flux >> numero;
    // A letter whose pickup the operator never had confirmed is still to
    // pick up: its acknowledgement can be neither signed nor refused.
    if (bureau && (requete.type == CS_AR_SIGNE || requete.type == CS_AR_REFUSE)) {
        const std::optional<BureauPosteTest::Lettre> lettre = bureau->lettre(numero);
        if (lettre && lettre->etat == BureauPosteTest::ETAT_A_RELEVER)
            return ReponseProgrammee::envoyer(
                erreur(requete.type == CS_AR_SIGNE ? SC_ENVELOPPE_ERREUR : SC_AR_REFUSE_ERREUR, CODE_NON_RELEVEE));
    }
    const ReponseProgrammee reponse = RoleReleve::traiter(requete, contexte);
    if (bureau == nullptr || reponse.action != ReponseProgrammee::Action::Envoyer)
        return reponse;
    if (requete.type == CS_RELEVE && reponse.trame.type == SC_ENVELOPPE) {
        QMutexLocker verrou(&m_mutex);
        m_remisParConnexion.insert(contexte.numero, numero);
    } else if (requete.type == CS_AR_SIGNE && reponse.trame.type == SC_ENVELOPPE) {
        bureau->marquerSignee(numero, accuse(*requete.charge));
    } else if (requete.type == CS_AR_REFUSE && reponse.trame.type == SC_AR_REFUSE_OK) {
        bureau->marquerRefusee(numero);
    }
    return reponse;
}
