#pragma once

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
class RoleReleve;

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
        qint64 idReleveT = -1;   // prepaid returns: the letter answered
        QString codeValidation;
    };

    explicit BureauPosteTest(qint64 premierNumero = 1000000001);
    ~BureauPosteTest();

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
    // `facteur` gives the bytes a pickup receives, given the number and the
    // state the letter is handed out in: picked up (80) for a letter waiting
    // to be picked up (70); for a registered letter with acknowledgement, to
    // sign (60) and, after the acknowledgement, picked up (80). It is kept and
    // called when the letter is handed out.
    struct Depot
    {
        QString expediteur;
        int niveauService = -1;
        int nature = 0;
        qint64 idReleveT = -1;
        QString codeValidation;
    };
    using Facteur = std::function<QByteArray(qint64 numero, int etat)>;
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

    // Reports of the pickup role.
    void marquerRelevee(qint64 numero);
    void marquerSignee(qint64 numero);
    void marquerRefusee(qint64 numero);

    // A registration: 0 and the new box, or the refusal code (1008 when the
    // recipient already has a box). The chosen password arrives as typed; the
    // box keeps its digest, which the recipient's login dialog will send.
    int inscrire(const Destinataire& destinataire, const QString& motDePasse, int& idAbonne);

    QList<Lettre> lettres() const;
    std::optional<Lettre> lettre(qint64 numero) const;
    QList<Boite> boites() const;

    static QString texteOpaque(qint64 numero);

private:
    QString boitePour(const Destinataire& destinataire) const;
    QStringList localisation(const Lettre& lettre, const QString& adresseReleve) const;
    static bool estEnAttente(const Lettre& lettre);

    mutable QMutex m_mutex;
    qint64 m_prochainNumero;
    int m_prochainIdAbonne = 90001;
    QHash<QString, Boite> m_boites;
    QList<qint64> m_ordre;
    QHash<qint64, Lettre> m_lettres;
    std::shared_ptr<RoleReleve> m_releve;
    std::shared_ptr<RoleAuthentification> m_authentification;
};
