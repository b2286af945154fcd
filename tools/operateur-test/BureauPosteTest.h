#pragma once

#include "RoleReleve.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Destinataire;
class Profil;
class RoleAuthentification;

// The state of the test operator as a small post office: mail boxes of the
// subscriber accounts, the letters deposited with their numbers, where each
// letter stands (waiting for pickup, waiting for the acknowledgement, picked
// up, refused) and the recipients registered.
//
// A letter deposited for a recipient lands in the box whose e-mail (or login)
// is the recipient's e-mail; the box's owner then finds it in the locations of
// exchange 111, a guest finds it by its number (112), and the pickup role hands
// it out (101) and records the acknowledgement (106) or the refusal (113).
//
// Where a letter stands, as the operator keeps it: every letter waits in 70
// until its pickup is confirmed; a plain letter is then 80 (picked up), a
// registered letter with acknowledgement 60 (to sign) until it is signed (80)
// or refused (560). A pickup hands the letter out in the state it reaches.
// Once acknowledged or refused, the sender's box receives a copy of the
// letter carrying the recipient's signed acknowledgement as proof type 3, or
// the operator's refusal proof as type 7: once, when the signature or the
// refusal arrives. The letter in its new state is handed out in the reply;
// until the client confirms it holds that reply (see RoleReleveBureau), the
// letter stays listed in its new state and a pickup hands it out so, as a
// letter still to pick up is: a reply lost on the way loses no letter.
//
// The roles share one post office; every operation is thread-safe.
class BureauPosteTest
{
public:
    // Where a letter stands, as the location's expected state type says it.
    static constexpr int ETAT_A_SIGNER = 60;
    static constexpr int ETAT_A_RELEVER = 70;
    static constexpr int ETAT_RELEVEE = 80;
    static constexpr int ETAT_NON_SIGNEE = 560;
    static constexpr int NIVEAU_RECOMMANDE_AR = 40;
    static constexpr int NIVEAU_SIMPLE = 10;
    static constexpr int NATURE_ACCUSE_DE_RECEPTION = 2;
    static constexpr int NATURE_AVIS_DE_REFUS = 6;
    static constexpr int PREUVE_RECEPTION_DESTINATAIRE = 3;
    static constexpr int PREUVE_REFUS_AR = 7;

    struct Boite
    {
        QString login;
        QByteArray empreinteMotDePasse;  // the password's digest as the client sends it
        int idAbonne = -1;
        QString courriel;
        bool inscrit = false;   // a registered recipient's account
    };

    struct Lettre
    {
        qint64 numero = 0;
        QString expediteur;      // login of the depositing account
        QString boite;           // login of the recipient's box; empty: guests only
        int niveauService = -1;
        int nature = 0;
        int etat = ETAT_A_RELEVER;
        QString nomDestinataire;
        QString prenomDestinataire;
        QString cpDestinataire;
        QString courrielDestinataire; // the recipient's e-mail the deposited letter names
        qint64 idReleveT = -1;   // prepaid returns: the letter answered
        QString codeValidation;
        qint64 numeroParent = -1; // a sender's copy: the letter acknowledged or refused
        QByteArray preuveDepot;  // the operator's deposit proof (PEM); empty without a signer
        QByteArray version;      // which version of the user's letter this is (Depot::version)
        // Signed or refused, handed out in that state, and the client's
        // receipt of it not confirmed yet: still listed, in that state.
        bool remiseAConfirmer = false;
    };

    explicit BureauPosteTest(qint64 premierNumero = 1000000001);
    ~BureauPosteTest();

    // The next letter is numbered `numero`, and the ones after it from
    // there: a test plays an operator that gives a number again (one started
    // anew without what it gave before).
    void numeroterDepuis(qint64 numero);

    // Numbers that never repeat across this post office's runs, as an
    // operator's never do (the clients keep a received letter's fate by its
    // operator, account, number and digest, and a number given again is
    // another letter to them, but a sandbox started anew for the same user
    // must not rely on that): the post office's folder `dossier` keeps the
    // first number no run may have given yet, "numeros" (decimal text). It
    // is read here, and numbers are reserved in blocks, each written and
    // synced before any number of it is given. False, with the reason in
    // `erreur`, when the folder or its file cannot be made or read.
    bool conserverNumeros(const QString& dossier, QString* erreur = nullptr);
    static constexpr qint64 BLOC_NUMEROS = 1000;

    BureauPosteTest(const BureauPosteTest&) = delete;
    BureauPosteTest& operator=(const BureauPosteTest&) = delete;

    // The pickup role that hands the letters out; the authentication role
    // whose tokens registrations must carry and to which registered
    // recipients are added as accounts. Either may be null.
    void relier(std::shared_ptr<RoleReleve> releve, std::shared_ptr<RoleAuthentification> authentification);

    void ouvrirBoite(const Boite& boite);
    // `empreinte`: what the client sent in the password field.
    bool verifierCompte(const QString& login, const QByteArray& empreinte) const;
    bool connaitBoite(const QString& login) const;
    bool estJetonValide(const QString& jeton) const;

    // Registers a deposited letter for `destinataire` and returns its number.
    // `facteur` gives the bytes a pickup receives (the letter as the operator
    // numbered it, in the state it reaches, or a sender's copy of it); it is
    // kept and called when the letter is handed out.
    struct Depot
    {
        QString expediteur;
        int niveauService = -1;
        int nature = 0;
        qint64 idReleveT = -1;
        QString codeValidation;
        // What the deposit proof signs before the letter's number: the
        // stream form of the letter's proof of origin (empty without one).
        QByteArray donneesDepot;
        // The version of the user's letter the deposit carries: a digest of
        // what the user wrote (its document and its recipient, see
        // RoleDepot::versionLettre), the same for every deposit of that
        // version whatever its envelope, proofs or time.
        QByteArray version;
    };
    // What one pickup hands out: letter `numero` standing at `etat`, with the
    // operator's deposit proof (PEM; empty without a signer); a sender's copy
    // also names the letter it copies, its own nature and the proof it adds (a
    // PKCS#7 in PEM form), and carries the letter's deposit proof.
    struct Remise
    {
        qint64 numero = 0;
        int etat = ETAT_RELEVEE;
        qint64 numeroParent = -1;
        int nature = -1;
        int typePreuve = -1;
        QByteArray preuve;
        QByteArray preuveDepot;
    };
    using Facteur = std::function<QByteArray(const Remise& remise)>;
    // Makes the operator's own proofs over some data (the deposit proof of
    // every letter, at its deposit: its Depot::donneesDepot followed by its
    // number as decimal text; the refusal proof): the PEM form of a time-stamp
    // token over the data's digest. Without one, letters carry no deposit
    // proof and a refusal copy no proof of its own.
    using Signataire = std::function<QByteArray(const QByteArray& donnees)>;
    void setSignataire(Signataire signataire);
    qint64 deposer(const Depot& depot, const Destinataire& destinataire, const Facteur& facteur);

    // Locations of the letters waiting in a box: [number, "host:port",
    // expected state, opaque text].
    QList<QStringList> localisations(const QString& login, const QString& adresseReleve) const;

    // Guest pickup by number: Inconnue (212), Refusee (211, `identite` gets the
    // comparison marker in each field that did not match), or Trouvee with the
    // locations (empty once the letter is no longer waiting).
    enum class Invite { Inconnue, Refusee, Trouvee };
    Invite localiserInvite(qint64 numero, Profil& identite, const QString& adresseReleve,
                           QList<QStringList>& localisations) const;

    // Reports of the pickup role: a pickup confirmed; an acknowledgement
    // signed (its PKCS#7 as the recipient sent it, PEM); a refusal. Signed or
    // refused here, a letter is done; the pickup role also asks it to be
    // listed until the client confirms it holds the reply
    // (attendreConfirmation), which confirmerRemise records.
    void marquerRelevee(qint64 numero);
    void marquerSignee(qint64 numero, const QByteArray& accuse);
    void marquerRefusee(qint64 numero);
    void attendreConfirmation(qint64 numero);
    // The client confirmed it holds letter `numero` as handed out in state
    // `etat`: a first pickup (the letter still in 70), or the letter in the
    // state its signature or refusal gave it.
    void confirmerRemise(qint64 numero, int etat);

    // A registration: 0 and the new box, or the refusal code (1008 when the
    // recipient already has a box). The chosen password arrives as typed; the
    // box keeps its digest, which the recipient's login dialog will send.
    int inscrire(const Destinataire& destinataire, const QString& motDePasse, int& idAbonne);

    QList<Lettre> lettres() const;
    // How many times each version (Depot::version) was deposited.
    QHash<QByteArray, int> depotsParVersion() const;
    std::optional<Lettre> lettre(qint64 numero) const;
    QList<Boite> boites() const;

    static QString texteOpaque(qint64 numero);

private:
    QString boitePour(const Destinataire& destinataire) const;
    QStringList localisation(const Lettre& lettre, const QString& adresseReleve) const;
    static bool estEnAttente(const Lettre& lettre);
    // The state a pickup of this letter hands it out in.
    static int etatRemis(const Lettre& lettre);
    // Puts a copy of `lettre` into its sender's box (called under the lock;
    // returns the pickup role to tell, with the copy's number and hand-out).
    qint64 copierPourExpediteur(const Lettre& original, int nature, int typePreuve, const QByteArray& preuve,
                                RoleReleve::Producteur& remise);

    // Under m_mutex: the next block reserved on the disk (conserverNumeros),
    // and false when a block could not be.
    bool reserverNumeros(QString* erreur);
    // The next number, reserved first when the folder keeps them.
    qint64 prendreNumero();

    mutable QMutex m_mutex;
    qint64 m_prochainNumero;
    QString m_fichierNumeros;
    qint64 m_limiteNumeros = 0;
    int m_prochainIdAbonne = 90001;
    QHash<QString, Boite> m_boites;
    QList<qint64> m_ordre;
    QHash<qint64, Lettre> m_lettres;
    QHash<qint64, Facteur> m_facteurs;
    Signataire m_signataire;
    std::shared_ptr<RoleReleve> m_releve;
    std::shared_ptr<RoleAuthentification> m_authentification;
};
