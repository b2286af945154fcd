#include "RoleDepot.h"

#include "BureauPosteTest.h"
#include "RoleAuthentification.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <stdexcept>

namespace
{
constexpr int VERSION_FLUX = 12;
constexpr qint32 PROTOCOLE_DEPOT = 10202;

bool porteJeton(int niveauService)
{
    return niveauService == Enveloppe::RECOMMANDE || niveauService == Enveloppe::CONFIRME
           || niveauService == Enveloppe::RECOMMANDE_AR;
}

// One deposit request read whole. The envelope's contents stay in `charge`:
// the envelope reads them lazily from the buffer, which lives as long as it.
struct Demande
{
    explicit Demande(const QByteArray& octets)
        : charge(octets)
        , tampon(&charge)
    {
    }

    QByteArray charge;
    QBuffer tampon;
    Enveloppe enveloppe;
    qint64 tailleEnveloppe = 0;
    QString login;
    QByteArray motDePasse;
    QString jeton;
    qint64 idReleveT = -1;
    QString codeValidation;
};

std::unique_ptr<Demande> lire(qint32 type, const QByteArray& charge)
{
    auto demande = std::make_unique<Demande>(charge);
    demande->tampon.open(QIODevice::ReadOnly);
    QDataStream flux(&demande->tampon);
    flux.setVersion(VERSION_FLUX);
    flux >> demande->enveloppe;
    demande->tailleEnveloppe = demande->tampon.pos();
    if (type == RoleDepot::CS_ENVELOPPE) {
        char* motDePasse = nullptr;
        flux >> demande->login >> motDePasse;
        demande->motDePasse = QByteArray(motDePasse ? motDePasse : "");
        delete[] motDePasse;
        if (porteJeton(demande->enveloppe.getNiveauService()))
            flux >> demande->jeton;
    } else {
        flux >> demande->idReleveT >> demande->codeValidation;
    }
    if (flux.status() != QDataStream::Ok || !flux.atEnd())
        throw std::runtime_error("demande de depot illisible");
    return demande;
}

// The server decodes each request for its log and then answers it, on the
// connection's thread: the answer takes the request as the log decoded it
// rather than reading the envelope (and its signatures) a second time. The
// kept payload pins its bytes, so a payload at the same address is this one.
struct DerniereDemande
{
    qint32 type = 0;
    QByteArray charge;
    std::unique_ptr<Demande> demande;
};
thread_local DerniereDemande t_derniere;

std::unique_ptr<Demande> reprendreOuLire(qint32 type, const QByteArray& charge)
{
    std::unique_ptr<Demande> demande = std::move(t_derniere.demande);
    const bool memeDemande = demande && t_derniere.type == type && t_derniere.charge.constData() == charge.constData()
                             && t_derniere.charge.size() == charge.size();
    t_derniere.charge = QByteArray();
    return memeDemande ? std::move(demande) : lire(type, charge);
}

// A proof given in PEM form; nothing when it is empty or unreadable.
void ajouterPreuvePem(Enveloppe& enveloppe, int type, const QByteArray& pem)
{
    if (pem.isEmpty())
        return;
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    PKCS7* preuve = bio ? PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (preuve == nullptr)
        return;
    try {
        enveloppe.ajouterPreuve(type, preuve);
    } catch (ExceptionsQuorvane* e) {
        // A proof without a readable date (the PKCS#7 is freed with it).
        delete e;
    }
}

TrameOperateur refus(qint32 code)
{
    return TrameOperateur(RoleDepot::SC_ENVELOPPE_ERREUR, RoleAuthentification::chargeErreur(code));
}
} // namespace

RoleDepot::RoleDepot(std::shared_ptr<BureauPosteTest> bureau)
    : m_bureau(std::move(bureau))
{
}

QList<qint32> RoleDepot::typesTraites() const
{
    return {CS_ENVELOPPE, CS_ENVELOPPE_T_RETOUR};
}

QStringList RoleDepot::decoder(qint32 type, const QByteArray& charge) const
{
    t_derniere = DerniereDemande();
    t_derniere.demande = lire(type, charge);
    t_derniere.type = type;
    t_derniere.charge = charge;
    const Demande* demande = t_derniere.demande.get();
    const Enveloppe& enveloppe = demande->enveloppe;
    QStringList champs{QStringLiteral("niveau %1").arg(enveloppe.getNiveauService()),
                       QStringLiteral("nature %1").arg(enveloppe.getNature()),
                       enveloppe.getDestinataireOriginal()->getEmail(),
                       QStringLiteral("enveloppe: %1 octets").arg(demande->tailleEnveloppe)};
    if (type == CS_ENVELOPPE) {
        // The log shows the password's length, never its bytes.
        champs << demande->login << QStringLiteral("mot de passe: %1 octets").arg(demande->motDePasse.size());
        if (porteJeton(enveloppe.getNiveauService()))
            champs << demande->jeton;
    } else {
        champs << QString::number(demande->idReleveT) << demande->codeValidation;
    }
    return champs;
}

ReponseProgrammee RoleDepot::traiter(const TrameOperateur& requete, const ContexteConnexion&)
{
    const auto demande = reprendreOuLire(requete.type, requete.charge.value_or(QByteArray()));
    const Enveloppe& enveloppe = demande->enveloppe;
    BureauPosteTest::Depot depot;
    depot.niveauService = enveloppe.getNiveauService();
    depot.nature = enveloppe.getNature();
    if (const Preuve* origine = enveloppe.trouverPreuve(Preuve::ORIGINE)) {
        QDataStream flux(&depot.donneesDepot, QIODevice::WriteOnly);
        flux << *origine;
    }
    if (requete.type == CS_ENVELOPPE) {
        if (!m_bureau->verifierCompte(demande->login, demande->motDePasse))
            return ReponseProgrammee::envoyer(refus(405));
        if (porteJeton(depot.niveauService) && !m_bureau->estJetonValide(demande->jeton))
            return ReponseProgrammee::envoyer(refus(410));
        depot.expediteur = demande->login;
    } else {
        const auto repondue = m_bureau->lettre(demande->idReleveT);
        if (!repondue || demande->codeValidation.isEmpty())
            return ReponseProgrammee::envoyer(refus(PROTOCOLE_DEPOT));
        depot.expediteur = repondue->boite;
        depot.idReleveT = demande->idReleveT;
        depot.codeValidation = demande->codeValidation;
    }

    // The deposited envelope's bytes, shared by every later delivery of it:
    // the whole request, not a copy of its head, as a delivery reads the
    // envelope only.
    if (const Document* document = enveloppe.getDocument(); document && document->getCourrier())
        depot.version = versionLettre(document->getCourrier()->lireContenu(), *enveloppe.getDestinataireOriginal());
    auto octets = std::make_shared<const QByteArray>(demande->charge);
    const qint64 numero = m_bureau->deposer(depot, *enveloppe.getDestinataireOriginal(),
                                            [octets](const BureauPosteTest::Remise& remise) {
                                                return distribuer(*octets, remise);
                                            });
    QByteArray reponse;
    QDataStream flux(&reponse, QIODevice::WriteOnly);
    flux.setVersion(VERSION_FLUX);
    flux << numero;
    return ReponseProgrammee::envoyer(TrameOperateur(SC_ENVELOPPE_OK, reponse));
}

QByteArray RoleDepot::versionLettre(const QByteArray& courrier, const Destinataire& destinataire)
{
    QCryptographicHash empreinte(QCryptographicHash::Sha256);
    const auto ajouter = [&empreinte](const QByteArray& champ) {
        empreinte.addData(QByteArray::number(champ.size()) + ':');
        empreinte.addData(champ);
    };
    ajouter(courrier);
    ajouter(QByteArray::number(destinataire.getCivilite()));
    for (const QString& champ : {destinataire.getNom(), destinataire.getPrenom(), destinataire.getAdresseL1(),
                                 destinataire.getCp(), destinataire.getCommune(), destinataire.getEmail()})
        ajouter(champ.toUtf8());
    return empreinte.result();
}

QByteArray RoleDepot::distribuer(const QByteArray& octets, const BureauPosteTest::Remise& remise)
{
    QByteArray source(octets);
    QBuffer tampon(&source);
    tampon.open(QIODevice::ReadOnly);
    QDataStream entree(&tampon);
    Enveloppe enveloppe;
    entree >> enveloppe;
    enveloppe.setNumero(remise.numero);
    const bool copie = remise.nature >= 0;
    if (copie) {
        enveloppe.setNature(remise.nature);
        enveloppe.setNumeroParent(remise.numeroParent);
    } else if (enveloppe.getNumeroParent() == -1) {
        // An original letter is its own parent, as the operator hands it out:
        // the clients file a letter under that number.
        enveloppe.setNumeroParent(remise.numero);
    }
    // The operator's deposit proof, then a copy's own proof.
    if (enveloppe.trouverPreuve(Preuve::DEPOT) == nullptr)
        ajouterPreuvePem(enveloppe, Preuve::DEPOT, remise.preuveDepot);
    if (remise.typePreuve >= 0)
        ajouterPreuvePem(enveloppe, remise.typePreuve, remise.preuve);

    // Every letter waited in 70; a registered letter with acknowledgement is
    // then to sign (60) before it is picked up for good (80).
    QList<int> etapes{BureauPosteTest::ETAT_A_RELEVER};
    const bool accuse = !copie && enveloppe.getNiveauService() == Enveloppe::RECOMMANDE_AR;
    if (accuse && (remise.etat == BureauPosteTest::ETAT_RELEVEE || remise.etat == BureauPosteTest::ETAT_NON_SIGNEE))
        etapes << BureauPosteTest::ETAT_A_SIGNER;
    if (remise.etat != BureauPosteTest::ETAT_A_RELEVER)
        etapes << remise.etat;
    for (int etape : std::as_const(etapes)) {
        try {
            enveloppe.ajouterEtat(etape, true);
        } catch (ExceptionsQuorvane* e) {
            // An envelope sent without any open state: the delivery state
            // becomes its first.
            delete e;
            enveloppe.getEtats()->append(new Etat(etape));
        }
    }

    QByteArray sortie;
    QDataStream flux(&sortie, QIODevice::WriteOnly);
    flux << enveloppe;
    return sortie;
}

qint64 RoleDepot::deposerDirectement(BureauPosteTest& bureau, Profil& expediteur,
                                     const QString& compteExpediteur, int niveau, const Destinataire& destinataire,
                                     const QList<QPair<QString, QByteArray>>& fichiers)
{
    QList<Fichier*> piecesJointes;
    for (qsizetype i = 1; i < fichiers.size(); ++i)
        piecesJointes << new Fichier(fichiers[i].first, fichiers[i].second);
    Enveloppe enveloppe(niveau, Enveloppe::LETTRE, &expediteur, destinataire,
                        Fichier(fichiers[0].first, fichiers[0].second), piecesJointes, MetaDonnees(), 0,
                        InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
    qDeleteAll(piecesJointes);
    QByteArray octets;
    {
        QDataStream flux(&octets, QIODevice::WriteOnly);
        flux.setVersion(12);
        flux << enveloppe;
    }
    BureauPosteTest::Depot depot;
    depot.expediteur = compteExpediteur;
    depot.niveauService = niveau;
    return bureau.deposer(depot, destinataire,
                          [octets](const BureauPosteTest::Remise& remise) { return distribuer(octets, remise); });
}
