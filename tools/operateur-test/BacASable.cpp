#include "BacASable.h"

#include "BureauPosteTest.h"
#include "HorodatageTest.h"
#include "RoleDepot.h"
#include "RoleFrontal.h"
#include "RoleInscription.h"
#include "RoleLocalisation.h"
#include "RoleReleveBureau.h"
#include "ServeurOperateurTest.h"

#include "model/Profil.h"
#include "outils/OpenSSLFactory.h"

#include <QFile>

#include <atomic>

#include <openssl/pem.h>
#include <openssl/x509.h>


BacASable BacASable::installer(ServeurOperateurTest& serveur, const QList<RoleAuthentification::Compte>& comptes)
{
    // An operator never gives one number twice, and the clients keep a
    // received letter's fate by its number in the user's record: each
    // sandbox of a process numbers its letters in a range of its own, so
    // that a later one's letters are never taken for an earlier one's.
    static std::atomic<qint64> bacs{0};
    constexpr qint64 PLAGE = 1000000;
    BacASable bac;
    bac.bureau = std::make_shared<BureauPosteTest>(1000000001 + PLAGE * bacs.fetch_add(1));
    bac.frontal = std::make_shared<RoleFrontal>();
    bac.authentification = std::make_shared<RoleAuthentification>();
    bac.releve = std::make_shared<RoleReleveBureau>(bac.bureau);
    bac.bureau->relier(bac.releve, bac.authentification);

    serveur.ajouterRole(bac.frontal);
    serveur.ajouterRole(bac.authentification);
    serveur.ajouterRole(bac.releve);
    serveur.ajouterRole(std::make_shared<RoleDepot>(bac.bureau));
    serveur.ajouterRole(std::make_shared<RoleLocalisation>(bac.bureau));
    serveur.ajouterRole(std::make_shared<RoleInscription>(bac.bureau));
    // The operator's own proofs are time-stamp tokens of the sandbox's own
    // authority, made afresh for each run.
    if (const auto horodatage = HorodatageTest::creer())
        bac.bureau->setSignataire([horodatage](const QByteArray& donnees) { return horodatage->jeton(donnees); });

    for (const RoleAuthentification::Compte& compte : comptes.isEmpty() ? comptesExemple() : comptes)
        bac.ouvrirCompte(compte);
    return bac;
}

QList<RoleAuthentification::Compte> BacASable::comptesExemple()
{
    // Rights: credit overrun, prepaid letters, registration of recipients.
    constexpr int DROITS_EXPEDITEUR = 0x1 | 0x10000 | 0x80000;

    RoleAuthentification::Compte expediteur = RoleAuthentification::compteExemple(4711);
    expediteur.droits = DROITS_EXPEDITEUR;
    expediteur.profil->setEmail(expediteur.login);

    RoleAuthentification::Compte destinataire = RoleAuthentification::compteExemple(4712);
    destinataire.login = QStringLiteral("destinataire@exemple.fr");
    destinataire.profil->setNom(QStringLiteral("Martin"));
    destinataire.profil->setPrenom(QStringLiteral("Éloïse"));
    destinataire.profil->setCp(QStringLiteral("75011"));
    destinataire.profil->setCommune(QStringLiteral("Paris"));
    destinataire.profil->setEmail(destinataire.login);
    destinataire.profilCertificat->setNom(QStringLiteral("MARTIN"));
    destinataire.profilCertificat->setPrenom(QStringLiteral("ELOISE"));
    destinataire.codeUnique = QStringLiteral("424242");

    // A sender whose letters exceed its credits, sent all the same.
    RoleAuthentification::Compte depassement = RoleAuthentification::compteExemple(4713);
    depassement.login = QStringLiteral("depassement@exemple.fr");
    depassement.credits = 0;
    depassement.droits = DROITS_EXPEDITEUR;
    depassement.profil->setEmail(depassement.login);
    return {expediteur, destinataire, depassement};
}

void BacASable::ouvrirCompte(const RoleAuthentification::Compte& compte) const
{
    authentification->ajouterCompte(compte);
    BureauPosteTest::Boite boite;
    boite.login = compte.login;
    boite.empreinteMotDePasse = compte.empreinteMotDePasse;
    boite.idAbonne = compte.profil ? compte.profil->getIdAbonne() : -1;
    boite.courriel = compte.profil && !compte.profil->getEmail().isEmpty() ? compte.profil->getEmail() : compte.login;
    boite.inscrit = compte.type == 10;
    bureau->ouvrirBoite(boite);
}

bool BacASable::lierCertificat(RoleAuthentification::Compte& compte, const QString& cheminPem)
{
    QFile fichier(cheminPem);
    if (!fichier.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pem = fichier.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* certificat = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (certificat == nullptr)
        return false;
    compte.emetteurCertificat = OpenSSLFactory::extraireEmetteur(certificat);
    compte.numeroSerieCertificat = OpenSSLFactory::extraireNumeroSerie(certificat);
    X509_free(certificat);
    return true;
}
