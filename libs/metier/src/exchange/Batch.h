#pragma once

#include "exchange/NonConfirmes.h"
#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class Destinataire;
class Interruption;
class Enveloppe;
class InfosCourrierHybride;
class MetaDonnees;
class QDataStream;
class Session;

// A mass sending: one letter (the template envelope) deposited once per
// recipient, on a thread of its own, suspendable and resumable across program
// runs. Its whole state lives in "batch.dat" in the session's save folder:
//
//   offset 0  qint32  index of the recipient being sent (-1 before the start)
//   offset 4  qint32  transfer state
//   offset 8  ...     the template, envelope stream form (version 12)
//   then      qint32  n, then n recipients in their stream form
//   then      only when some letter's outcome is unknown: qint32 m, then m
//             qint32 recipient indices, ascending, then one byte: 1 once the
//             user has been shown them, 0 until then (absent in the files of
//             earlier versions: not shown)
//   then      "IDENTITE" (8 bytes), then the 16 bytes of the sending's
//             identity (see IdentiteLettre; absent in the files of earlier
//             versions, which get one from their content)
//
// Each recipient's letter is known by the sending's identity and its index
// (IdentiteLettre::deRang): the same letter at every resumption, another
// letter in another sending made from the same files.
//
// The state written says EN_COURS only while the current letter's frame may
// be with the operator: from just before its first byte goes out until the
// next index is written. Before each recipient the index and the state
// (SUSPENDU while the batch runs) are rewritten in place together, in one
// write; just before the frame goes out, the state alone becomes EN_COURS. A
// batch found EN_COURS at reload thus stopped with that letter maybe
// deposited; one found SUSPENDU stopped before its frame left (signing,
// connecting) and sends it on resumption. A complete save is written aside
// and replaces "batch.dat" once checked whole.
//
// A letter whose whole frame was handed to the operator and whose reply never
// came (the batch let go, the program ended, the connection lost) may have
// been deposited: the operator offers no way to ask, so it is never sent
// again. Its index is kept as "outcome unknown" and the batch goes on with the
// next recipient; the user is told which letters to check.
//
// A stop of the run, the batch's own (let go) or the program's (a signal,
// its quit without question), cuts what the run waits for, and the run ends
// suspended, whatever comes first: the cut, the stop or a suspension asked.
// The run saves the batch as it ends; a suspension waiting for that end does
// not write it again.
//
// A loaded batch takes its letter into memory at once: every save rewrites
// "batch.dat" with other offsets, so the template must never read its
// contents from that file afterwards.
class Batch : public QThread
{
public:
    enum Etat : int { PAS_COMMENCE = -100, ERREUR = -99, REUSSI = -98, EN_COURS = -97, SUSPENDU = -96 };

    static const QString FICHIER;

    explicit Batch(Session* session);
    // A batch let go while it sends is cut at once, like a stopped pickup, and
    // saved suspended: the letter in flight is not waited for; when its frame
    // had reached the operator, its outcome is unknown and it is not sent
    // again.
    ~Batch() override;

    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Builds the template from the files (at least one recipient) and saves.
    // Takes the recipients (list and contents) over when it returns; when it
    // throws, the batch is as it was and the recipients stay the caller's.
    // "batch.dat" written and not confirmed by the disk is the new batch all
    // the same: that comes back, for the caller to tell
    // (Session::avisNonConfirmes). So do lancer, reprendre and sauver: the
    // batch runs as written.
    NonConfirmes init(Session* session, int niveauService, int nature, QList<Destinataire*>* destinataires,
                      const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                      const MetaDonnees& metaDonnees, int options, const InfosCourrierHybride& infos, int delaiPapier,
                      const QDateTime& dateLimite, int niveauServiceRetour);
    // A batch saved while its current letter's frame was going out (its
    // program ended without suspending it) may have deposited that letter:
    // its outcome is unknown.
    void charger();
    // The session's checks against this batch's own need (recipients x the
    // letter's credits), a fresh origin proof, then the thread. True when the
    // credits suffice, false when they do not but overrun is allowed.
    // Both refuse with 409 while the batch runs, and with the hold's refusal
    // (RetenueListes::estRefus) while a pass holds the session's lists.
    bool lancer(const QString& cheminCertificat, const char* motDePasse, NonConfirmes* nonConfirmes = nullptr);
    NonConfirmes reprendre();
    // Waits for the envelope in flight, saves, and reports 5002: the two
    // halves below, for a batch that sends or failed (otherwise nothing).
    void suspendre();
    // Marks the batch suspended without waiting, so that the run stops after
    // the letter in flight; false when it neither sends nor failed.
    bool demanderSuspension();
    // After demanderSuspension, from any thread: waits for the run, saves
    // (unless the run's end already saved it suspended) and reports 5002.
    void terminerSuspension();
    // What the saves no caller waits for (the run's end, a suspension's)
    // wrote and the disk did not confirm, since the last call: for the
    // monitor to tell once the run is over.
    NonConfirmes prendreNonConfirmes();
    // Cuts what the run waits for at once, as the destructor does: for a
    // batch about to be let go while another thread suspends it.
    void couper();
    NonConfirmes sauver();
    // The index and the state, in place, in one write (see above).
    void sauverIndiceCourant();

    int getNiveauService() const;
    double getProgression() const;
    QString getCompteur() const;
    QString getContactCourant() const;
    QString getContactPrecedent() const;
    int getEtat() const { return m_etat; }
    int getIndiceCourant() const { return m_indiceCourant; }
    // The credits this batch needs: recipients x the letter's credits.
    int getCreditsNecessaires() const;
    Enveloppe* getEnveloppe() const { return m_enveloppe; }
    int getNombreDestinataires() const;
    // The recipients whose letter may have been deposited without a reply,
    // by index, ascending; never sent again by the batch.
    QList<int> getIssuesInconnues() const;
    // What the user must check about them; empty when there are none.
    QString getAvisIssuesInconnues() const;
    // Some letters are of unknown outcome and the user has not been shown
    // them yet: a finished batch is then still offered, and a new one does
    // not replace it without asking.
    bool aIssuesNonVues() const;
    // The user has been shown exactly `montrees` (getIssuesInconnues as it
    // was then): when no other has been found since, they count as seen.
    // The caller saves.
    void marquerIssuesVues(const QList<int>& montrees);

    static QString etatToString(int etat);

    friend QDataStream& operator<<(QDataStream& flux, const Batch& batch);
    friend QDataStream& operator>>(QDataStream& flux, Batch& batch);

protected:
    void run() override;

private:
    void refuserSiEnCours(const char* fonction) const;
    QString chemin(const QString& nom) const;
    QString adresseContact(qint64 indice) const;
    QString dumpCourant() const;
    void viderDestinataires();
    // The letter at the current index is settled as unknown; the index moves on.
    void classerIssueInconnue();
    // The identity of the current recipient's letter.
    IdentiteLettre identiteCourante() const;
    // What the record knows of the current recipient's letter; nothing when
    // it cannot tell (the record unreadable, no such recipient).
    std::optional<RegistreDepots::Constat> constatCourant();
    // charger without its change to the session's profile.
    void lire();
    // The state as "batch.dat" says it (see above).
    int etatEnregistre() const;
    // Just before the current letter's first byte goes out.
    void sauverDepartTrame();
    // Writes `octets` at `position` of "batch.dat", in place, in one write.
    void ecrireEnPlace(qint64 position, const QByteArray& octets, const char* fonction);
    // sauver and ecrireEnPlace once the save folder is followed.
    NonConfirmes sauverSuivi();
    void ecrireEnPlaceSuivi(qint64 position, const QByteArray& octets, const char* fonction);
    void lireAvantDeRemplacer();
    // A stop of this run was asked, by the batch's own token or the
    // process's: its failures are the stop's.
    bool estArrete() const;

    Session* m_session;
    std::atomic<int> m_indiceCourant{-1};
    QList<Destinataire*>* m_destinataires;
    Enveloppe* m_enveloppe;
    // The sending's own, given when it is made (init) and kept in "batch.dat".
    IdentiteLettre m_identite;
    std::atomic<int> m_etat{ERREUR};
    // Written by the sending thread, read by the interface thread.
    mutable QMutex m_verrouIssues;
    QList<int> m_issuesInconnues;
    bool m_issuesVues = false;
    // The current letter's frame may be with the operator.
    std::atomic<bool> m_trameEnPartance{false};
    // The state the run's end saved, 0 until it has (from each start on).
    std::atomic<int> m_etatSauveEnFin{0};
    // See prendreNonConfirmes.
    QMutex m_verrouNonConfirmes;
    NonConfirmes m_nonConfirmes;
    // In force on the sending thread: the destructor cuts what it waits for.
    const std::shared_ptr<Interruption> m_interruption;
};

QDataStream& operator<<(QDataStream& flux, const Batch& batch);
QDataStream& operator>>(QDataStream& flux, Batch& batch);
