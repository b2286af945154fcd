/*
 * Keeps the sandbox operator's boxes, letters and numbering in one mutex-guarded store shared by
 * the roles. A deposit takes a number, signs the deposit proof outside the lock, then files the
 * letter and hands the pickup role closures that build the bytes on demand through the caller's
 * `Facteur`. Later reports (picked up, signed, refused, confirmed) only move a letter forward;
 * signing or refusing also files a copy in the sender's box. `relier` must come before deposits
 * for letters to reach the pickup role, and `conserverNumeros` before the first number for numbers
 * to be reserved on disk.
 */
#include "BureauPosteTest.h"

#include "RoleAuthentification.h"
#include "RoleReleve.h"

#include "model/Destinataire.h"
#include "model/Profil.h"
#include "outils/OutilsTexte.h"

#include "outils/OutilsFichier.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

BureauPosteTest::BureauPosteTest(qint64 premierNumero)
    : m_prochainNumero(premierNumero)
{
}

BureauPosteTest::~BureauPosteTest() = default;

// Leaves `m_limiteNumeros` as it is: with a folder kept, a number at or past the reserved limit
// still makes the next `prendreNumero` reserve a block first.
void BureauPosteTest::numeroterDepuis(qint64 numero)
{
    QMutexLocker verrou(&m_mutex);
    m_prochainNumero = numero;
}

// Example: next number 1000000001 and a file holding 1000002001 give 1000002001 as the next
// number. A file holding less is ignored, so numbering never goes back.
bool BureauPosteTest::conserverNumeros(const QString& dossier, QString* erreur)
{
    QMutexLocker verrou(&m_mutex);
    if (!creerDossierDurable(dossier)) {
        if (erreur)
            *erreur = QStringLiteral("dossier du bureau de poste impossible a creer : ") + dossier;
        return false;
    }
    m_fichierNumeros = QDir(dossier).filePath(QStringLiteral("numeros"));
    QFile fichier(m_fichierNumeros);
    if (fichier.exists()) {
        bool lu = false;
        // A file that cannot be opened reads as 0 with `lu` false, so it is reported as unreadable
        // rather than treated as empty.
        const qint64 premier = fichier.open(QIODevice::ReadOnly) ? fichier.readAll().trimmed().toLongLong(&lu) : 0;
        if (!lu || premier <= 0) {
            if (erreur)
                *erreur = QStringLiteral("numeros illisibles : ") + m_fichierNumeros;
            // With the name cleared, `prendreNumero` no longer reserves, so numbers are then given
            // without being kept.
            m_fichierNumeros.clear();
            return false;
        }
        m_prochainNumero = std::max(m_prochainNumero, premier);
    }
    // Until a block is written, no number counts as reserved. If the reservation below fails, the
    // file name stays set, and the next `prendreNumero` tries again and throws if it fails again.
    m_limiteNumeros = m_prochainNumero;
    return reserverNumeros(erreur);
}

// Example: next number 1000000001 writes 1000001001, which allows 1000000001 to 1000001000. The
// limit only moves once `validerSauvegarde` reports the save durable; otherwise the old limit
// stays.
bool BureauPosteTest::reserverNumeros(QString* erreur)
{
    const qint64 limite = m_prochainNumero + BLOC_NUMEROS;
    QSaveFile fichier(m_fichierNumeros);
    if (fichier.open(QIODevice::WriteOnly)) {
        fichier.write(QByteArray::number(limite) + '\n');
        if (validerSauvegarde(fichier).durable()) {
            m_limiteNumeros = limite;
            return true;
        }
    }
    if (erreur)
        *erreur = QStringLiteral("numeros non enregistres : ") + m_fichierNumeros;
    return false;
}

// Runs under `m_mutex`, which every caller holds. The exception leaves through the caller, and its
// `QMutexLocker` releases the mutex as the stack unwinds.
qint64 BureauPosteTest::prendreNumero()
{
    // A number past the block on the disk waits for the next block: not
    // reserved, it is not given (a run after a crash could give it again).
    if (!m_fichierNumeros.isEmpty() && m_prochainNumero >= m_limiteNumeros) {
        QString erreur;
        if (!reserverNumeros(&erreur))
            throw std::runtime_error(erreur.toStdString());
    }
    return m_prochainNumero++;
}

void BureauPosteTest::relier(std::shared_ptr<RoleReleve> releve,
                             std::shared_ptr<RoleAuthentification> authentification)
{
    QMutexLocker verrou(&m_mutex);
    m_releve = std::move(releve);
    m_authentification = std::move(authentification);
}

void BureauPosteTest::ouvrirBoite(const Boite& boite)
{
    QMutexLocker verrou(&m_mutex);
    m_boites.insert(boite.login, boite);
    // Keeps registrations from reusing an opened box's id: a box with 90500 makes the next
    // registration 90501. A box with -1 changes nothing. A box with a login already present
    // replaces the earlier one.
    m_prochainIdAbonne = std::max(m_prochainIdAbonne, boite.idAbonne + 1);
}

// The stored digest must equal the sent bytes exactly. An unknown login is false.
bool BureauPosteTest::verifierCompte(const QString& login, const QByteArray& empreinte) const
{
    QMutexLocker verrou(&m_mutex);
    const auto boite = m_boites.constFind(login);
    return boite != m_boites.constEnd() && boite->empreinteMotDePasse == empreinte;
}

bool BureauPosteTest::connaitBoite(const QString& login) const
{
    QMutexLocker verrou(&m_mutex);
    return m_boites.contains(login);
}

bool BureauPosteTest::estJetonValide(const QString& jeton) const
{
    QMutexLocker verrou(&m_mutex);
    // False while no authentication role is linked.
    return m_authentification && m_authentification->estJetonValide(jeton);
}

// Takes no lock, because its callers (`deposer`, `inscrire`) already hold `m_mutex`. An empty
// e-mail matches nothing, so the letter is for guests only. When several boxes match, the first
// one in hash order wins.
QString BureauPosteTest::boitePour(const Destinataire& destinataire) const
{
    const QString courriel = destinataire.getEmail().trimmed();
    if (courriel.isEmpty())
        return {};
    for (const Boite& boite : m_boites)
        if (boite.courriel.compare(courriel, Qt::CaseInsensitive) == 0
            || boite.login.compare(courriel, Qt::CaseInsensitive) == 0)
            return boite.login;
    return {};
}

qint64 BureauPosteTest::deposer(const Depot& depot, const Destinataire& destinataire, const Facteur& facteur)
{
    Lettre lettre;
    lettre.expediteur = depot.expediteur;
    lettre.niveauService = depot.niveauService;
    lettre.nature = depot.nature;
    lettre.idReleveT = depot.idReleveT;
    lettre.codeValidation = depot.codeValidation;
    lettre.etat = ETAT_A_RELEVER;
    lettre.nomDestinataire = destinataire.getNom();
    lettre.prenomDestinataire = destinataire.getPrenom();
    lettre.cpDestinataire = destinataire.getCp();
    lettre.courrielDestinataire = destinataire.getEmail();
    lettre.version = depot.version;

    Signataire signataire;
    {
        QMutexLocker verrou(&m_mutex);
        // The number is taken before the proof because the proof covers it.
        lettre.numero = prendreNumero();
        signataire = m_signataire;
    }
    // The deposit proof, as the operator adds it when it numbers a letter;
    // made outside the lock. The letter is not listed until it has it.
    if (signataire)
        lettre.preuveDepot = signataire(depot.donneesDepot + QByteArray::number(lettre.numero));

    std::shared_ptr<RoleReleve> releve;
    {
        QMutexLocker verrou(&m_mutex);
        // The box is chosen once, here: a box opened after the deposit never receives this letter.
        lettre.boite = boitePour(destinataire);
        m_lettres.insert(lettre.numero, lettre);
        m_ordre.append(lettre.numero);
        m_facteurs.insert(lettre.numero, facteur);
        releve = m_releve;
    }
    // The pickup role is given the letter as the recipient will receive it,
    // and, for an acknowledgement, as it stands afterwards; both are made when
    // handed out. A letter waiting to be picked up is handed out picked up, as
    // the operator's pickup server gives it; one to sign is handed out to sign.
    if (releve) {
        Remise remise;
        remise.numero = lettre.numero;
        remise.etat = etatRemis(lettre);
        remise.preuveDepot = lettre.preuveDepot;
        // Each lambda copies `remise` as it stands, so the state changes below give three distinct
        // hand-outs: 60 now, 80 after an acknowledgement, 560 after a refusal.
        releve->deposer(lettre.numero, [facteur, remise] { return facteur(remise); });
        if (remise.etat == ETAT_A_SIGNER) {
            remise.etat = ETAT_RELEVEE;
            releve->definirApresAccuse(lettre.numero, [facteur, remise] { return facteur(remise); });
            remise.etat = ETAT_NON_SIGNEE;
            releve->definirApresRefus(lettre.numero, [facteur, remise] { return facteur(remise); });
        }
    }
    return lettre.numero;
}

void BureauPosteTest::setSignataire(Signataire signataire)
{
    QMutexLocker verrou(&m_mutex);
    m_signataire = std::move(signataire);
}

int BureauPosteTest::etatRemis(const Lettre& lettre)
{
    // Only level 40 (registered with acknowledgement) waits for a signature. Every other level is
    // handed out as picked up.
    return lettre.niveauService == NIVEAU_RECOMMANDE_AR ? ETAT_A_SIGNER : ETAT_RELEVEE;
}

QString BureauPosteTest::texteOpaque(qint64 numero)
{
    return QStringLiteral("bureau-%1").arg(numero);
}

bool BureauPosteTest::estEnAttente(const Lettre& lettre)
{
    // A letter already signed or refused stays listed while the client has not confirmed its
    // receipt.
    return lettre.etat == ETAT_A_RELEVER || lettre.etat == ETAT_A_SIGNER || lettre.remiseAConfirmer;
}

QStringList BureauPosteTest::localisation(const Lettre& lettre, const QString& adresseReleve) const
{
    // Always four fields in this order, with the state as decimal text.
    return {QString::number(lettre.numero), adresseReleve, QString::number(lettre.etat),
            texteOpaque(lettre.numero)};
}

QList<QStringList> BureauPosteTest::localisations(const QString& login, const QString& adresseReleve) const
{
    QMutexLocker verrou(&m_mutex);
    QList<QStringList> liste;
    // Follows `m_ordre`, so locations come in deposit order, sender copies included, since a
    // copy's box is its sender's login.
    for (qint64 numero : m_ordre) {
        const Lettre& lettre = m_lettres[numero];
        if (lettre.boite == login && estEnAttente(lettre))
            liste.append(localisation(lettre, adresseReleve));
    }
    return liste;
}

BureauPosteTest::Invite BureauPosteTest::localiserInvite(qint64 numero, Profil& identite,
                                                         const QString& adresseReleve,
                                                         QList<QStringList>& localisations) const
{
    QMutexLocker verrou(&m_mutex);
    const auto trouvee = m_lettres.constFind(numero);
    if (trouvee == m_lettres.constEnd())
        return Invite::Inconnue;
    const Lettre& lettre = *trouvee;

    // The identity is compared field by field, without case or accents; each
    // field that does not match comes back holding the marker.
    const auto pareil = [](const QString& a, const QString& b) { return cleComparaison(a) == cleComparaison(b); };
    // Every field is checked, not just up to the first mismatch, so the caller learns all the
    // fields that differ.
    bool refusee = false;
    if (!pareil(identite.getNom(), lettre.nomDestinataire)) {
        identite.setNom(Profil::ERREUR_COMPARAISON_CHAMP);
        refusee = true;
    }
    if (!pareil(identite.getPrenom(), lettre.prenomDestinataire)) {
        identite.setPrenom(Profil::ERREUR_COMPARAISON_CHAMP);
        refusee = true;
    }
    // A letter deposited without a postcode accepts any postcode, whereas name and first name are
    // always compared.
    if (!lettre.cpDestinataire.isEmpty() && !pareil(identite.getCp(), lettre.cpDestinataire)) {
        identite.setCp(Profil::ERREUR_COMPARAISON_CHAMP);
        refusee = true;
    }
    if (refusee)
        return Invite::Refusee;
    // Cleared only on success: after a refusal, the caller's list is left untouched.
    localisations.clear();
    if (estEnAttente(lettre))
        localisations.append(localisation(lettre, adresseReleve));
    return Invite::Trouvee;
}

void BureauPosteTest::marquerRelevee(qint64 numero)
{
    QMutexLocker verrou(&m_mutex);
    auto lettre = m_lettres.find(numero);
    // Only a first pickup moves a letter: level 40 goes to 60, others to 80. Later calls change
    // nothing.
    if (lettre != m_lettres.end() && lettre->etat == ETAT_A_RELEVER)
        lettre->etat = etatRemis(*lettre);
}

void BureauPosteTest::attendreConfirmation(qint64 numero)
{
    QMutexLocker verrou(&m_mutex);
    auto lettre = m_lettres.find(numero);
    // Only a letter already signed (80) or refused (560) can wait for a confirmation.
    if (lettre != m_lettres.end() && (lettre->etat == ETAT_RELEVEE || lettre->etat == ETAT_NON_SIGNEE))
        lettre->remiseAConfirmer = true;
}

void BureauPosteTest::confirmerRemise(qint64 numero, int etat)
{
    QMutexLocker verrou(&m_mutex);
    auto lettre = m_lettres.find(numero);
    if (lettre == m_lettres.end())
        return;
    // A confirmation in state 70 acts as a pickup. Otherwise the flag clears only when `etat`
    // equals the current state: a confirmation for a hand-out in 60 leaves a signed letter (80)
    // listed.
    if (lettre->etat == ETAT_A_RELEVER)
        lettre->etat = etatRemis(*lettre);
    else if (lettre->remiseAConfirmer && lettre->etat == etat)
        lettre->remiseAConfirmer = false;
}

void BureauPosteTest::marquerSignee(qint64 numero, const QByteArray& accuse)
{
    std::shared_ptr<RoleReleve> releve;
    RoleReleve::Producteur remise;
    qint64 copie = 0;
    {
        QMutexLocker verrou(&m_mutex);
        auto lettre = m_lettres.find(numero);
        // Leaving 60 here means a second signature or refusal returns early, so at most one copy
        // is made per letter.
        if (lettre == m_lettres.end() || lettre->etat != ETAT_A_SIGNER)
            return;
        lettre->etat = ETAT_RELEVEE;
        copie = copierPourExpediteur(*lettre, NATURE_ACCUSE_DE_RECEPTION, PREUVE_RECEPTION_DESTINATAIRE, accuse, remise);
        releve = m_releve;
    }
    // The copy number is 0 when no producer is stored for the letter or the sender has no box. The
    // pickup role is told outside the lock.
    if (releve && copie != 0)
        releve->deposer(copie, std::move(remise));
}

void BureauPosteTest::marquerRefusee(qint64 numero)
{
    std::shared_ptr<RoleReleve> releve;
    RoleReleve::Producteur remise;
    qint64 copie = 0;
    Signataire signataire;
    {
        QMutexLocker verrou(&m_mutex);
        auto lettre = m_lettres.find(numero);
        if (lettre == m_lettres.end() || lettre->etat != ETAT_A_SIGNER)
            return;
        // Set in the first section, so a concurrent refusal or signature finds 60 gone and returns
        // before any copy is made.
        lettre->etat = ETAT_NON_SIGNEE;
        signataire = m_signataire;
    }
    // The refusal proof signs the letter's number as text, as the data of a
    // proof of type 7 are; made outside the lock.
    const QByteArray preuve = signataire ? signataire(QByteArray::number(numero)) : QByteArray();
    {
        QMutexLocker verrou(&m_mutex);
        const auto lettre = m_lettres.constFind(numero);
        copie = copierPourExpediteur(*lettre, NATURE_AVIS_DE_REFUS, PREUVE_REFUS_AR, preuve, remise);
        releve = m_releve;
    }
    if (releve && copie != 0)
        releve->deposer(copie, std::move(remise));
}

// Called with `m_mutex` held. The copy is a plain letter in 70 in the sender's box, so a pickup
// moves it to 80. Its producer reuses the original letter's `Facteur`, since the copy gets none of
// its own.
qint64 BureauPosteTest::copierPourExpediteur(const Lettre& original, int nature, int typePreuve, const QByteArray& preuve,
                                             RoleReleve::Producteur& remise)
{
    // The copy's insertion may move every letter of the table, `original`'s too.
    const Lettre lettre = original;
    const auto facteur = m_facteurs.constFind(lettre.numero);
    if (facteur == m_facteurs.constEnd() || !m_boites.contains(lettre.expediteur))
        return 0;
    Lettre copie;
    copie.numero = prendreNumero();
    copie.expediteur = lettre.expediteur;
    copie.boite = lettre.expediteur;
    copie.niveauService = NIVEAU_SIMPLE;
    copie.nature = nature;
    copie.etat = ETAT_A_RELEVER;
    copie.numeroParent = lettre.numero;
    m_lettres.insert(copie.numero, copie);
    m_ordre.append(copie.numero);

    Remise quoi;
    quoi.numero = copie.numero;
    quoi.etat = ETAT_RELEVEE;
    quoi.numeroParent = lettre.numero;
    quoi.nature = nature;
    // With no signer, a refusal has an empty proof, and the copy then names no proof type (-1).
    quoi.typePreuve = preuve.isEmpty() ? -1 : typePreuve;
    quoi.preuve = preuve;
    quoi.preuveDepot = lettre.preuveDepot;
    remise = [f = *facteur, quoi] { return f(quoi); };
    return copie.numero;
}

int BureauPosteTest::inscrire(const Destinataire& destinataire, const QString& motDePasse, int& idAbonne)
{
    constexpr int INSCRIPTION_DESTINATAIRE_EXISTE = 1008;
    std::shared_ptr<RoleAuthentification> authentification;
    Boite boite;
    {
        QMutexLocker verrou(&m_mutex);
        const QString courriel = destinataire.getEmail().trimmed();
        // Both an empty e-mail and an e-mail (or login) already matching a box answer 1008.
        if (courriel.isEmpty() || !boitePour(destinataire).isEmpty())
            return INSCRIPTION_DESTINATAIRE_EXISTE;
        boite.login = courriel;
        boite.empreinteMotDePasse = RoleAuthentification::empreinteMotDePasse(motDePasse);
        // Ids start at 90001 unless an opened box has a higher one (see `ouvrirBoite`).
        boite.idAbonne = m_prochainIdAbonne++;
        boite.courriel = courriel;
        boite.inscrit = true;
        m_boites.insert(boite.login, boite);
        authentification = m_authentification;
    }
    // `idAbonne` is written only on success; on 1008 the caller's value is left as it was.
    idAbonne = boite.idAbonne;
    // The registered recipient can log in from now on, with an account that
    // may receive but not send.
    if (authentification) {
        // Done outside the lock; without a linked authentication role, the box exists but nobody
        // can log in to it.
        RoleAuthentification::Compte compte = RoleAuthentification::compteExemple(boite.idAbonne);
        compte.login = boite.login;
        compte.empreinteMotDePasse = boite.empreinteMotDePasse;
        compte.type = 10;
        compte.credits = 0;
        compte.profil->copier(destinataire);
        compte.profil->setIdAbonne(boite.idAbonne);
        authentification->ajouterCompte(compte);
    }
    return 0;
}

QList<BureauPosteTest::Lettre> BureauPosteTest::lettres() const
{
    QMutexLocker verrou(&m_mutex);
    QList<Lettre> liste;
    // In deposit order, sender copies included.
    for (qint64 numero : m_ordre)
        liste.append(m_lettres.value(numero));
    return liste;
}

QHash<QByteArray, int> BureauPosteTest::depotsParVersion() const
{
    QMutexLocker verrou(&m_mutex);
    QHash<QByteArray, int> comptes;
    for (qint64 numero : m_ordre)
        ++comptes[m_lettres.value(numero).version];
    return comptes;
}

std::optional<BureauPosteTest::Lettre> BureauPosteTest::lettre(qint64 numero) const
{
    QMutexLocker verrou(&m_mutex);
    const auto trouvee = m_lettres.constFind(numero);
    if (trouvee == m_lettres.constEnd())
        return std::nullopt;
    return *trouvee;
}

QList<BureauPosteTest::Boite> BureauPosteTest::boites() const
{
    QMutexLocker verrou(&m_mutex);
    // In hash order, not in the order the boxes were opened.
    return m_boites.values();
}
