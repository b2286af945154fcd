#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class ConnexionClient;
class Interruption;
class Enveloppe;
class ExceptionsQuorvane;
class FichierTenu;
class Session;
class SuiviOperation;

typedef struct pkcs7_st PKCS7;

// One envelope in one of the session's two lists, with its transfer state.
//   - In the receptions list it transfers the envelope from the operator's
//     pickup server on its own thread: the first pickup (101), then for a
//     registered letter awaiting its acknowledgement the signed acknowledgement
//     (106) or the refusal (113).
//   - In the preparations list it only holds a prepared envelope; the session's
//     sending thread drives it through the setters.
// The list models own the operations and never delete a running one.
//
// The interface thread reads an operation while its thread runs. The state is
// atomic; the connection, envelope, texts and error are swapped under a lock,
// and an object the thread replaces (connection, envelope, error) is kept
// alive until the operation is destroyed, so that a reader holding the old
// pointer never reads freed memory.
//
// A connection has one owner: the operation owns only those its own thread
// opens (a pickup's). A sending's connection stays the sending's, which frees
// it; the row only borrows it for one attempt (ConnexionPretee).
class Operation : public QThread
{
public:
    // EtatTransfert; compared with progress values (double) as well.
    static constexpr int PAS_COMMENCE = -100;
    static constexpr int ECHEC = -99;
    static constexpr int REUSSI = -98;
    static constexpr int EN_COURS = -97;

    explicit Operation(Session* session);
    // An operation for a list that is told when it takes the operation over
    // (a load's one insertion): it holds `enveloppe` in the state `etat` and
    // tells no model, being in none. The loads make ten thousand of them on
    // their worker, where each notice would only post to the lists' thread.
    Operation(Session* session, std::unique_ptr<Enveloppe> enveloppe, int etat);
    ~Operation() override;

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Picks up the envelope of one pickup location on the operation's thread.
    void lancer(qint64 numero, const QString& adresse, int etatAttendu, const QString& texte);
    // Sends the signed acknowledgement of a picked-up envelope that awaits it;
    // 409, 10301, 5004 or 10204 otherwise. The acknowledgement is taken over
    // either way: a refused one is freed.
    void relever(PKCS7* arSigne);
    // Refuses that acknowledgement instead; same checks.
    void refuser();
    // A letter to sign read from its file, which the operator lists past
    // its pickup: it takes the location a pickup would have used, and is
    // signed or refused without being picked up again. Not while it runs.
    void localiser(qint64 numero, const QString& adresse, int etatAttendu, const QString& texte);
    // From any thread: ends at once what the transfer in progress waits for
    // on its connection (a silent operator); the operation then fails. The
    // next lancer, relever or refuser starts afresh.
    void interrompre();

    // What a thread waiting for this operation's transfers holds instead of
    // the operation (see SuiviOperation).
    std::shared_ptr<SuiviOperation> getSuivi() const { return m_suivi; }

    // The state as a number, or while running with a connection the percentage
    // of the exchange in transfer (-100 while it is not yet known).
    double getProgression() const;
    bool estASigner() const;
    // A letter to sign that this session picked up itself: only such a letter
    // can be signed or refused. One kept from an earlier session (its
    // acknowledgement's reply never came) waits for a pickup to bring it again.
    bool estAccusable() const;
    // A letter to sign that is not so: read from its file, kept from an
    // earlier session. Throws nothing.
    bool attendDepuisSonFichier() const;
    // estASigner of an operation whose envelope may have no open state:
    // false then, and nothing thrown.
    static bool estASignerSansErreur(const Operation& operation);
    bool estRelevee() const;
    bool estAEnvoyer() const;
    bool estNonTerminee() const;
    bool estPartagee() const { return m_partagee; }
    // A preparation whose whole deposit frame reached the operator and whose
    // reply never came: the operator may hold it, and the protocol cannot ask.
    // It is no longer a letter to send (estAEnvoyer); it goes again only when
    // the user chooses it and confirms (confirmerRenvoi).
    bool estIssueInconnue() const { return m_issueInconnue; }
    // The user chose this letter of unknown outcome and confirmed it may go
    // again: the next sending that selects it sends it. The sending uses the
    // confirmation up.
    bool estRenvoiConfirme() const { return m_renvoiConfirme; }
    bool getDepuisFichiers() const { return m_depuisFichiers; }
    bool estRefus() const { return m_refus; }
    // How the last signature or refusal asked of this letter ended when the
    // operator's answer to it did not settle it. The letter is kept as it
    // was, picked up and to sign, with its file and its location (and the
    // cause as its error): the operator either never had the act
    // (NonEnregistre: its frame never left whole, or the operator answered
    // with its own refusal of it), may have recorded it (PeutEtreEnregistre:
    // no answer of its own came), or recorded it and handed the letter out
    // signed, which could not be written to the disk (EnregistreNonEcrit);
    // a pickup then hands the letter out in the state the act gave it.
    // Aucun after an act the operator's answer settled, and before any act.
    enum class EchecAccuse { Aucun, NonEnregistre, PeutEtreEnregistre, EnregistreNonEcrit };
    EchecAccuse getEchecAccuse() const { return m_echecAccuse; }

    static QString etatToString(int etat);
    // Why a pickup's letter could not be written into the pickup folder
    // (its row's error, as this class made it), in the user's words naming
    // the folder; empty for any other error. Such a letter was not
    // acknowledged: the operator keeps it for the next pickup.
    static QString causeNonEnregistree(const ExceptionsQuorvane* erreur);

    int getEtat() const { return m_etat; }
    // The connection the row shows, borrowed: its own thread's, or the one a
    // sending lends meanwhile (ConnexionPretee). Not to be kept.
    ConnexionClient* getConnexion() const;
    Enveloppe* getEnveloppe() const;
    QString getAdresse() const;
    qint64 getNumero() const { return m_numero; }
    int getEtatAttendu() const { return m_etatAttendu; }
    QString getTexte() const;
    PKCS7* getArSigne() const;
    Session* getSession() const { return m_session; }
    // A received letter's file in the pickup folder, by name: the one it
    // was read from or written to, or else the name its envelope gives
    // (Enveloppe::getNomFichier). Another letter of the same number and
    // state, handed out by an operator that gave the number again, is
    // written under a name of its own (nomFichierRecuRang).
    QString nomFichierRecue() const;
    QString nomFichierRecue(const QString& extension) const;
    void setNomFichierRecue(const QString& nom);
    // What the received letter is (EmpreinteLettreRecue), made once from
    // the envelope held, or given by whoever made it already (a load's
    // worker). Empty without an envelope.
    QByteArray empreinteRecue() const;
    void setEmpreinteRecue(const QByteArray& empreinte);
    ExceptionsQuorvane* getErreur() const;

    // A sending's connection lent to the row for one deposit attempt: the row
    // is in progress and shows that connection's progress until this object
    // goes. Whoever sends keeps it in the attempt's scope, so that the lending
    // ends on every way out of the attempt (its reply awaited, a failure, a
    // letter another program deposited meanwhile) before the sending frees
    // the connection. The row never frees it.
    class ConnexionPretee
    {
    public:
        ConnexionPretee(Operation& operation, ConnexionClient& connexion);
        ~ConnexionPretee();
        ConnexionPretee(const ConnexionPretee&) = delete;
        ConnexionPretee& operator=(const ConnexionPretee&) = delete;

    private:
        Operation& m_operation;
        ConnexionClient& m_connexion;
    };

    // Used by the session. The previous envelope or error is not deleted by
    // these setters: whoever set it keeps it.
    void setEnveloppe(Enveloppe* enveloppe, bool depuisFichiers);
    void setPartagee(bool partagee);
    void setEtat(int etat);
    void setErreur(ExceptionsQuorvane* erreur);
    void setIssueInconnue(bool inconnue);
    void confirmerRenvoi(bool confirme = true) { m_renvoiConfirme = confirme; }

    // Has the session's receptions then preparations model show new progress.
    void notifierModeles();

    // A preparation's letter is read whole by a save behind an action, on
    // its worker, while the sending thread signs it, numbers it, marks its
    // failures and makes its deposit frame, and the screens show its
    // content or change it in place. A content's device is opened, read and
    // closed by each whole read (Fichier::enregistrerSous), so a read is a
    // change too: whoever changes the envelope in place or reads its
    // content holds this meanwhile, for that change or read only (never
    // across a wait on the network).
    QMutex& verrouLettre() const { return m_verrouLettre; }

protected:
    void run() override;

private:
    void verifierAvantAccuse(const char* fonction);
    // How far an exchange went, for what its failure leaves.
    struct Deroulement
    {
        // A signature or a refusal (106, 113), not a pickup.
        bool accuse = false;
        // Its frame left whole: the operator may have acted on it.
        bool trameEnvoyee = false;
        // The operator answered with its own refusal of the request.
        bool refuseeParOperateur = false;
        // The operator answered with the letter in its new state.
        bool remiseRecue = false;
    };
    void echanger(QString& aSupprimer, Deroulement& deroulement);
    // The letter received goes to its file in the pickup folder, which the
    // session holds meanwhile (Session::ecrireDansSauvegarde), and the
    // operation then reads it from there; `precedent` names the previous
    // state's file, handed to `aSupprimer` unless the new one took its name.
    // True when the file held the letter whole already and was not written.
    bool enregistrerRecue(std::unique_ptr<Enveloppe> recue, const QString& precedent, QString& aSupprimer);
    // The letter `recue` as the file `nom` of the pickup folder already holds
    // it whole (the same number, state and files, their contents read whole),
    // read as a load reads it from `fichier`, held, and the session then
    // knows that file; null otherwise (no file, a link, another letter).
    std::unique_ptr<Enveloppe> relireSiEntiere(const QString& dossier, const QString& nom, const Enveloppe& recue,
                                               std::shared_ptr<FichierTenu>& fichier);
    // The name of rank `rang` a received letter may take in the pickup
    // folder: its envelope's (`nomEnveloppe`) first, then that name with
    // ".<rang>" before the extension, for a letter whose envelope's name
    // another letter holds.
    static QString nomFichierRecuRang(const QString& nomEnveloppe, const QString& extension, int rang);
    // How many names a letter may try.
    static constexpr int RANGS_FICHIER_RECU = 1000;
    void terminerEnEchec();
    // A signature or refusal that failed: the letter stays as it was (see
    // getEchecAccuse).
    void garderApresAccuseEnEchec(const Deroulement& deroulement);
    // A file error of enregistrerRecue, told as the letter not written, why
    // and where it waits (causeNonEnregistree reads it back).
    ExceptionsQuorvane* nonEnregistree(ExceptionsQuorvane* erreur) const;
    // Keeps a replaced object until the destructor (see the class comment).
    void retirer(Enveloppe* enveloppe);
    void retirer(ExceptionsQuorvane* erreur);
    static int etatCourant(const Enveloppe* enveloppe);

    std::atomic<int> m_etat{PAS_COMMENCE};
    // The connection whose progress the row shows: the last one this
    // operation's thread opened (in m_connexionsPropres), or one a sending
    // lends. Never freed through this pointer.
    ConnexionClient* m_connexion = nullptr;
    Enveloppe* m_enveloppe = nullptr;
    QString* m_adresse;
    std::atomic<qint64> m_numero{0};
    std::atomic<int> m_etatAttendu{-1};
    QString* m_texte;
    PKCS7* m_arSigne = nullptr;
    Session* m_session;
    std::atomic<bool> m_refus{false};
    // The run asked is an acknowledgement's (relever, refuser), not a pickup.
    std::atomic<bool> m_accuse{false};
    std::atomic<EchecAccuse> m_echecAccuse{EchecAccuse::Aucun};
    std::atomic<bool> m_partagee{false};
    std::atomic<bool> m_depuisFichiers{false};
    std::atomic<bool> m_issueInconnue{false};
    std::atomic<bool> m_renvoiConfirme{false};
    ExceptionsQuorvane* m_erreur = nullptr;
    // Under m_verrou: see nomFichierRecue and empreinteRecue.
    QString m_nomFichierRecue;
    mutable QByteArray m_empreinteRecue;
    // In force on the operation's thread while it runs.
    std::shared_ptr<Interruption> m_interruption;
    const std::shared_ptr<SuiviOperation> m_suivi;
    mutable QMutex m_verrou;
    mutable QMutex m_verrouLettre;
    // Every connection this operation's thread opened, the current one
    // included, kept until the destructor (see the class comment).
    std::vector<std::unique_ptr<ConnexionClient>> m_connexionsPropres;
    std::vector<std::unique_ptr<Enveloppe>> m_enveloppesRetirees;
    std::vector<std::unique_ptr<ExceptionsQuorvane>> m_erreursRetirees;
};
