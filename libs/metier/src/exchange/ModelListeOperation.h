#pragma once

#include "exchange/ConnexionListener.h"
#include "exchange/ListeRetenable.h"
#include "exchange/RelaisFilModele.h"

#include <QAbstractListModel>
#include <QList>
#include <QMutex>
#include <QTimer>

class Enveloppe;
class Operation;
class ModelListeOperation;

// The background of a row, given by the screen that shows the list.
typedef QVariant (*FonctionCouleurFond)(const QModelIndex& index, const ModelListeOperation* modele);

// A list of envelopes with their transfer state: the session's preparations
// (to send) and receptions (picked up). One row per Operation, seven columns.
// Connections report their progress to it (ConnexionListener).
//
// Rows change on the model's own thread only. Asked from another thread (the
// pickup thread adds reception rows), a change is posted there and happens
// once that thread's event loop runs; progress notices from any thread are
// likewise emitted there. Reading rows is safe from any thread; an operation
// is deleted only on the model's thread.
//
// While a pass holds the list (ListeRetenable), taking rows out, replacing
// or deleting them is refused with 409.
class ModelListeOperation : public QAbstractListModel, public ConnexionListener, public ListeRetenable
{
public:
    static constexpr int NB_COLONNES = 7;
    static constexpr int COLONNE_PROGRESSION = 6;
    // Column 6 of a refused acknowledgement, which the progress delegate draws apart.
    static constexpr int PROGRESSION_REFUS = -96;
    // Column 6 of a failed preparation whose outcome is unknown (the operator
    // may hold it): drawn apart from an ordinary failure.
    static constexpr int PROGRESSION_ISSUE_INCONNUE = -95;
    // Column 6 of a letter the user deleted or replaced by a later version
    // that a gate refused or a load found listed: held back as one of
    // unknown outcome is, but its outcome is known (not sent).
    static constexpr int PROGRESSION_ECARTEE = -94;

    ModelListeOperation();
    ~ModelListeOperation() override;

    ModelListeOperation(const ModelListeOperation&) = delete;
    ModelListeOperation& operator=(const ModelListeOperation&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Takes the operation over.
    bool ajouterOperation(Operation* operation);
    // Takes these over as rows at the end, the views told once: a row at a
    // time makes a view that fits its columns to their contents measure
    // every row again for each one.
    void ajouterOperations(const QList<Operation*>& operations);
    // The same, but called from another thread it returns once the row exists
    // (the model's thread must be running its event loop meanwhile).
    void ajouterOperationEtAttendre(Operation* operation);
    // Waits on the model's thread for a thread that may be adding rows with
    // ajouterOperationEtAttendre.
    void attendreFin(QThread* fil) { m_relais.attendreFin(fil); }
    Operation* getOperation(int ligne) const;
    // Every row's operation, in order, read at once (a walk of ten thousand
    // rows with getOperation takes the lock ten thousand times).
    QList<Operation*> getOperations() const { return copie(); }
    // Cuts the transfers running in the rows from `premiereLigne` on (a stop).
    void interrompreEnCours(int premiereLigne = 0) const;
    // -1 for null, the row count when not listed.
    int indexOf(const Operation* operation) const;
    // Whether it is listed now; from any thread.
    bool contient(const Operation* operation) const;
    // Whether another row than `releve` holds the received letter it picked
    // up (its number and digest, Operation::empreinteRecue), asked under the
    // list's lock: from any thread, no row leaves (nor is freed) meanwhile.
    bool listeLaLettre(const Operation* releve) const;
    // The previous operation of the row stays the caller's.
    void remplacerOperation(Operation* operation, int ligne);
    // Takes the row out; the caller keeps the operation.
    void supprimerOperation(Operation* operation);
    // Takes the rows of these operations out in one pass, the views told once
    // per run of consecutive rows (or once by a reset when the runs are
    // many); the callers keep the operations. Those not listed are ignored.
    void supprimerOperations(const QList<Operation*>& operations);
    // Puts the rows in this order, told as one layout change: `ordre` holds
    // the same operations as the list, each once; any other list is ignored.
    void reordonner(const QList<Operation*>& ordre);
    // Takes the failed rows out; the callers keep their operations.
    void supprimerOperationsEnEchec();
    // Frees these operations, already out of the list, from the model's
    // event loop, a few milliseconds' worth per turn: ten thousand letters
    // freed in one go hold the window for a tenth of a second or more.
    // Those still waiting are freed by vider() or with the model.
    void libererPlusTard(const QList<Operation*>& operations);
    // Removes and deletes every operation, those waiting to be freed too;
    // while the frees are held, they wait with them instead.
    void vider();
    // A reader off the model's thread (a save behind an action) walks
    // operations taken from the list: until it lets them go, no operation
    // out of the list is freed (libererPlusTard and vider keep them), so
    // that a row taken out meanwhile leaves its operation readable. Holds
    // may nest; model's thread only.
    void retenirLiberations();
    void relacherLiberations();
    // Removes the duplicates of the preparations (the same letter, known by
    // its identity, listed twice), keeping shared ones; their operations are
    // freed later (libererPlusTard).
    void supprimerDoublons();
    void rafraichir();

    int getNbNonEnvoyees() const;
    int getNbRecues() const;

    void setFonctionCouleurFond(FonctionCouleurFond fonction);

    void progressionModifiee() override;

    // The envelope's enriched recipient holds every field its sending needs
    // (registered levels 30 and 40 need more; forced paper needs an address).
    static bool destinataireComplet(Enveloppe* enveloppe);

private:
    void inserer(const QList<Operation*>& operations);
    QList<Operation*> copie() const;
    int nombre() const;
    void retirerLigne(int ligne);
    // Takes the rows that `retirer` marks out and returns their operations;
    // one notice per run of consecutive rows, or one reset when there are
    // many runs (each removal notice costs the views a walk of their rows).
    // The marks are indexed by row.
    QList<Operation*> retirerLignes(const QList<bool>& retirer);
    void libererUneTranche();
    void toutSignaler();
    QVariant valeur(const Operation* operation, int colonne) const;

    mutable QMutex m_verrou;
    QList<Operation*> m_operations;
    FonctionCouleurFond m_fonctionCouleurFond = nullptr;
    RelaisFilModele m_relais;
    // Out of the list, waiting to be freed (model's thread only).
    QList<Operation*> m_aLiberer;
    QTimer m_liberation;
    int m_liberationsRetenues = 0;
};
