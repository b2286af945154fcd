/*
 * Keeps the transfer operations in a flat Qt table model: each row is an Operation, and its seven
 * cells are computed on each read from the operation's progress and its envelope. Changes to the
 * rows are handed to m_relais and applied on the model's thread, where the list is edited under
 * m_verrou between Qt's begin/end notices. Readers on other threads copy or query the list under
 * the same lock. Rows taken out are either left to the caller or queued in m_aLiberer, which a
 * zero-interval timer drains a few milliseconds per turn unless retenirLiberations holds it.
 * Methods that take out, replace, reorder or delete rows first call refuserSiRetenue.
 */
#include "exchange/ModelListeOperation.h"

#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace {

// Headers indexed by column, in the same order as valeur's cases 0 to 5 and COLONNE_PROGRESSION;
// the array size is NB_COLONNES, so a new column needs an entry here.
const char* const ENTETES[ModelListeOperation::NB_COLONNES] = {"Date",       "Destinataire", "Service", "Courrier",
                                                                "Expéditeur", "Titre",        "Progression"};
// Shown in column 1 when a row has no envelope or its recipient lacks required fields.
const QString SANS_DESTINATAIRE = QStringLiteral("   X   ");

// Bit of the envelope's options that destinataireComplet tests to ask the recipient check for
// forced paper requirements.
constexpr int OPTION_PAPIER_FORCE = 0x10;
// Envelope natures for the service column: a return shows "Retour …", and an outgoing one appends
// the return level after its own.
constexpr int NATURE_LETTRE_T_ALLER = 10;
constexpr int NATURE_LETTRE_T_RETOUR = 11;
// Proof type whose date fills column 0.
constexpr int TYPE_PREUVE_DEPOT = 1;
// Envelopes whose current state type is at or below this show no date.
constexpr int ETAT_EN_ATTENTE = 20;
// Succeeded envelopes in this state are left out of getNbRecues.
constexpr int ETAT_A_SIGNER = 60;
// A succeeded row whose envelope's current state has this type shows PROGRESSION_REFUS.
constexpr int ETAT_NON_SIGNEE = 560;
// Beyond this many runs of consecutive rows, a removal is told as one reset.
constexpr int PLAGES_MAX_AVANT_REINITIALISATION = 32;
// The time one turn of the event loop gives to freeing removed operations.
constexpr qint64 TRANCHE_LIBERATION_MS = 4;

// Gives false for a null envelope and for any exception raised while reading the current state, so
// a repaint cannot fail here; ExceptionsQuorvane thrown as pointers are deleted.
bool estRefusee(const Enveloppe* enveloppe)
{
    if (enveloppe == nullptr)
        return false;
    try {
        return enveloppe->getEtatCourant()->getType() == ETAT_NON_SIGNEE;
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return false;
}

// Full label for column 2; a level outside the five known ones gives "Non défini".
QString niveau(int niveauService)
{
    switch (niveauService) {
    case 10: return QStringLiteral("Simple");
    case 20: return QStringLiteral("Prioritaire");
    case 30: return QStringLiteral("Recommandé");
    case 35: return QStringLiteral("Confirmé");
    case 40: return QStringLiteral("Recommandé AR");
    default: return QStringLiteral("Non défini");
    }
}

// Lower-case word put after "Retour " or " + retour "; an unknown level gives an empty word,
// leaving e.g. "Retour " with its trailing space.
QString motNiveau(int niveauService)
{
    switch (niveauService) {
    case 10: return QStringLiteral("simple");
    case 20: return QStringLiteral("prioritaire");
    case 30: return QStringLiteral("recommandé");
    case 35: return QStringLiteral("confirmé");
    case 40: return QStringLiteral("recommandé AR");
    default: return QString();
    }
}

// A profile with an empty surname is named by company and function instead, e.g. an empty name
// gives "Entreprise Fonction".
QString nomAffiche(const Profil& profil)
{
    if (profil.getNom().isEmpty())
        return profil.getEntreprise() + u' ' + profil.getFonction();
    return profil.getPrenom() + u' ' + profil.getNom();
}

// True for levels 30 and 40 only; passed to the recipient check, which asks more of these.
bool estRecommande(int niveauService)
{
    return niveauService == 30 || niveauService == 40;
}

} // namespace

ModelListeOperation::ModelListeOperation() : m_relais(this)
{
    // Interval 0: the timer fires on every turn of the event loop, so freeing is sliced between
    // turns and interface events run in between.
    m_liberation.setInterval(0);
    // The timer is the connection's context, so the slice runs on the timer's thread, the model's
    // thread.
    QObject::connect(&m_liberation, &QTimer::timeout, &m_liberation, [this]() { libererUneTranche(); });
}

// Both the listed operations and those waiting to be freed belong to the model, so both are
// deleted.
ModelListeOperation::~ModelListeOperation()
{
    qDeleteAll(m_operations);
    qDeleteAll(m_aLiberer);
}

// A copy of the pointers taken under the lock, so the caller can walk it without holding m_verrou.
QList<Operation*> ModelListeOperation::copie() const
{
    QMutexLocker verrou(&m_verrou);
    return m_operations;
}

// Compares only with other succeeded rows; the whole scan runs under the lock so no row leaves the
// list during it.
bool ModelListeOperation::listeLaLettre(const Operation* releve) const
{
    const Enveloppe* recue = releve != nullptr ? releve->getEnveloppe() : nullptr;
    if (recue == nullptr)
        return false;
    const qint64 numero = recue->getNumero();
    const QByteArray empreinte = releve->empreinteRecue();
    QMutexLocker verrou(&m_verrou);
    return std::any_of(m_operations.cbegin(), m_operations.cend(), [&](const Operation* operation) {
        return operation != releve && operation && operation->getProgression() == Operation::REUSSI
               && operation->getEnveloppe() && operation->getEnveloppe()->getNumero() == numero
               && operation->empreinteRecue() == empreinte;
    });
}

int ModelListeOperation::nombre() const
{
    QMutexLocker verrou(&m_verrou);
    return int(m_operations.size());
}

int ModelListeOperation::rowCount(const QModelIndex& parent) const
{
    // Flat list: a valid parent has no children.
    return parent.isValid() ? 0 : nombre();
}

int ModelListeOperation::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : NB_COLONNES;
}

// Null for a row out of range, so a row that has just left yields null rather than a crash.
Operation* ModelListeOperation::getOperation(int ligne) const
{
    QMutexLocker verrou(&m_verrou);
    if (ligne < 0 || ligne >= m_operations.size())
        return nullptr;
    return m_operations.at(ligne);
}

int ModelListeOperation::indexOf(const Operation* operation) const
{
    if (operation == nullptr)
        return -1;
    QMutexLocker verrou(&m_verrou);
    const qsizetype ligne = m_operations.indexOf(const_cast<Operation*>(operation));
    // An unlisted operation gives the row count, not -1; -1 is kept for null.
    return ligne < 0 ? int(m_operations.size()) : int(ligne);
}

bool ModelListeOperation::contient(const Operation* operation) const
{
    QMutexLocker verrou(&m_verrou);
    return operation != nullptr && m_operations.contains(const_cast<Operation*>(operation));
}

// Answers three roles only. The background comes from the screen's callback when one is set and
// the row has an envelope; every other role falls through to valeur, which also accepts the null
// of a row that has gone.
QVariant ModelListeOperation::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::BackgroundRole))
        return QVariant();
    const Operation* operation = getOperation(index.row());
    // data() is called by Qt: nothing may escape it.
    try {
        if (role == Qt::BackgroundRole) {
            if (operation != nullptr && operation->getEnveloppe() != nullptr && m_fonctionCouleurFond != nullptr)
                return m_fonctionCouleurFond(index, this);
            return QVariant();
        }
        return valeur(operation, index.column());
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return QVariant();
}

// Column 6 returns the progress itself, or one of the negative markers. For example, a succeeded
// operation whose envelope's state is ETAT_NON_SIGNEE gives PROGRESSION_REFUS (-96). A failed one
// of unknown outcome gives -94 when its error is DEPOT_LETTRE_ECARTEE, otherwise -95.
QVariant ModelListeOperation::valeur(const Operation* operation, int colonne) const
{
    Enveloppe* enveloppe = operation != nullptr ? operation->getEnveloppe() : nullptr;
    if (colonne == COLONNE_PROGRESSION) {
        if (operation == nullptr)
            return QVariant();
        const double progression = operation->getProgression();
        // Refused here, or handed out refused (the refusal's reply lost).
        if (progression == Operation::REUSSI && (operation->estRefus() || estRefusee(enveloppe)))
            return PROGRESSION_REFUS;
        if (progression == Operation::ECHEC && operation->estIssueInconnue()) {
            const ExceptionsQuorvane* erreur = operation->getErreur();
            return erreur && erreur->getCode() == CodeErreur::DEPOT_LETTRE_ECARTEE ? PROGRESSION_ECARTEE
                                                                                 : PROGRESSION_ISSUE_INCONNUE;
        }
        return progression;
    }
    // Without an envelope, only column 1 shows something: the X mark.
    if (enveloppe == nullptr)
        return colonne == 1 ? SANS_DESTINATAIRE : QString();

    switch (colonne) {
    case 0: {
        // A date shows only for a succeeded operation whose state is past ETAT_EN_ATTENTE and that
        // holds a deposit proof.
        if (operation->getProgression() != Operation::REUSSI)
            return QString();
        if (enveloppe->getEtatCourant()->getType() <= ETAT_EN_ATTENTE)
            return QString();
        // A letter without its deposit proof shows no date; the lookup that
        // throws would trace an internal error on every repaint.
        const Preuve* depot = enveloppe->trouverPreuve(TYPE_PREUVE_DEPOT);
        if (depot == nullptr)
            return QString();
        // Formatted in the current locale's day and month names.
        return QLocale().toString(depot->getDate(), QStringLiteral("ddd dd MMM yyyy hh:mm:ss"));
    }
    case 1:
        // Checked first because destinataireComplet is false for a null recipient, which
        // nomAffiche would dereference.
        if (!destinataireComplet(enveloppe))
            return SANS_DESTINATAIRE;
        return nomAffiche(*enveloppe->getDestinataireEnrichi());
    // E.g. a return nature at level 30 gives "Retour recommandé"; an outgoing one at level 40 with
    // return level 20 gives "Recommandé AR + retour prioritaire".
    case 2: {
        if (enveloppe->getNature() == NATURE_LETTRE_T_RETOUR)
            return QStringLiteral("Retour ") + motNiveau(enveloppe->getNiveauService());
        QString texte = niveau(enveloppe->getNiveauService());
        if (enveloppe->getNature() == NATURE_LETTRE_T_ALLER)
            texte += QStringLiteral(" + retour ") + motNiveau(enveloppe->getNiveauServiceRetour());
        return texte;
    }
    case 3: {
        const Document* document = enveloppe->getDocument();
        if (document == nullptr || document->getCourrier() == nullptr)
            return QString();
        return document->getCourrier()->getNom();
    }
    case 4: {
        const Profil* expediteur = enveloppe->getExpediteur();
        if (expediteur == nullptr)
            return QString();
        // A preparation's sender is the session's profile, which a login reply
        // rewrites from a pickup thread: it is read as one consistent copy.
        const Session* session = operation->getSession();
        // Pointer comparison: only the session's own profile object is read through copierProfil.
        if (session != nullptr && expediteur == session->getProfil()) {
            Profil copie;
            session->copierProfil(copie);
            return nomAffiche(copie);
        }
        return nomAffiche(*expediteur);
    }
    case 5: {
        const Document* document = enveloppe->getDocument();
        if (document == nullptr || document->getMetaDonnees() == nullptr)
            return QString();
        return document->getMetaDonnees()->getTitre();
    }
    default:
        return QVariant();
    }
}

QVariant ModelListeOperation::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display headers exist; any other request gets an empty value.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= NB_COLONNES)
        return QVariant();
    return QString::fromUtf8(ENTETES[section]);
}

Qt::ItemFlags ModelListeOperation::flags(const QModelIndex& index) const
{
    // The root has no flags: Qt's model contract allows nothing else there.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// New rows go at the end. E.g. with 5 rows, inserting 3 announces rows 5 to 7. The lock covers
// only the append, because views reacting to endInsertRows call rowCount and data, which take
// m_verrou themselves.
void ModelListeOperation::inserer(const QList<Operation*>& operations)
{
    if (operations.isEmpty())
        return;
    const int premiere = nombre();
    const int derniere = premiere + int(operations.size()) - 1;
    beginInsertRows(QModelIndex(), premiere, derniere);
    {
        QMutexLocker verrou(&m_verrou);
        m_operations.append(operations);
    }
    endInsertRows();
    // Besides the new rows, views are told header section 0 changed, as after the other row
    // changes here.
    emit dataChanged(index(premiere, 0), index(derniere, NB_COLONNES - 1));
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// Always true: the row appears only when the relay runs the insertion on the model's thread.
bool ModelListeOperation::ajouterOperation(Operation* operation)
{
    m_relais.executer([this, operation]() { inserer({operation}); });
    return true;
}

void ModelListeOperation::ajouterOperations(const QList<Operation*>& operations)
{
    if (!operations.isEmpty())
        m_relais.executer([this, operations]() { inserer(operations); });
}

void ModelListeOperation::ajouterOperationEtAttendre(Operation* operation)
{
    m_relais.executerEtAttendre([this, operation]() { inserer({operation}); });
}

// The row is checked again when the change runs, since rows may have moved since it was posted; an
// out-of-range row is ignored. The replaced operation is not deleted.
void ModelListeOperation::remplacerOperation(Operation* operation, int ligne)
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::remplacerOperation"));
    m_relais.executer([this, operation, ligne]() {
        {
            QMutexLocker verrou(&m_verrou);
            if (ligne < 0 || ligne >= m_operations.size())
                return;
            m_operations[ligne] = operation;
        }
        emit dataChanged(index(ligne, 0), index(ligne, NB_COLONNES - 1));
        emit headerDataChanged(Qt::Horizontal, 0, 0);
    });
}

// The caller gives a listed row; the operation is not deleted.
void ModelListeOperation::retirerLigne(int ligne)
{
    beginRemoveRows(QModelIndex(), ligne, ligne);
    {
        QMutexLocker verrou(&m_verrou);
        m_operations.remove(ligne);
    }
    endRemoveRows();
}

// E.g. marks [F,T,T,F,T] give the runs (4,4) then (1,2): removing row 4 first leaves rows 1 and 2
// where they were.
QList<Operation*> ModelListeOperation::retirerLignes(const QList<bool>& retirer)
{
    // The runs of marked rows, from the last one up, so that the rows of the
    // runs still to take keep their numbers.
    QList<std::pair<int, int>> plages;
    for (int ligne = int(retirer.size()) - 1; ligne >= 0;) {
        if (!retirer.at(ligne)) {
            --ligne;
            continue;
        }
        const int fin = ligne;
        while (ligne >= 0 && retirer.at(ligne))
            --ligne;
        plages.append({ligne + 1, fin});
    }
    QList<Operation*> retirees;
    if (plages.isEmpty())
        return retirees;
    // Locks per run and releases before endRemoveRows, so views can read the list in their
    // reaction.
    const auto prendre = [&](int debut, int fin) {
        QMutexLocker verrou(&m_verrou);
        for (int ligne = debut; ligne <= fin; ++ligne)
            retirees.append(m_operations.at(ligne));
        m_operations.remove(debut, fin - debut + 1);
    };
    // Above 32 runs, one reset replaces the many removal notices.
    if (plages.size() > PLAGES_MAX_AVANT_REINITIALISATION) {
        beginResetModel();
        {
            QList<Operation*> restent;
            QMutexLocker verrou(&m_verrou);
            restent.reserve(m_operations.size());
            for (int ligne = 0; ligne < m_operations.size(); ++ligne)
                (ligne < retirer.size() && retirer.at(ligne) ? retirees : restent).append(m_operations.at(ligne));
            m_operations = std::move(restent);
        }
        endResetModel();
    } else {
        for (const auto& [debut, fin] : std::as_const(plages)) {
            beginRemoveRows(QModelIndex(), debut, fin);
            prendre(debut, fin);
            endRemoveRows();
        }
    }
    return retirees;
}

// Queued on the model's thread; the timer starts only if it is idle and no hold is active.
void ModelListeOperation::libererPlusTard(const QList<Operation*>& operations)
{
    if (operations.isEmpty())
        return;
    m_relais.executer([this, operations]() {
        m_aLiberer.append(operations);
        if (!m_liberation.isActive() && m_liberationsRetenues == 0)
            m_liberation.start();
    });
}

// Holds nest through the counter; the timer stops so nothing is freed while held.
void ModelListeOperation::retenirLiberations()
{
    ++m_liberationsRetenues;
    m_liberation.stop();
}

// Each call matches an earlier retenirLiberations; the timer restarts only when the last hold ends
// and something waits.
void ModelListeOperation::relacherLiberations()
{
    if (--m_liberationsRetenues == 0 && !m_aLiberer.isEmpty())
        m_liberation.start();
}

// A tick during a hold just stops the timer. Otherwise it deletes from the end until the list is
// empty (then the timer stops) or the slice is used up (then it returns and the timer fires on the
// next turn).
void ModelListeOperation::libererUneTranche()
{
    if (m_liberationsRetenues > 0) {
        m_liberation.stop();
        return;
    }
    QElapsedTimer duree;
    duree.start();
    // The clock read every so many, from the end of the list: each step a pop.
    for (int faites = 0; !m_aLiberer.isEmpty(); ++faites) {
        // The clock is read at 0, 32, 64… deletions; with the 4 ms budget, a slice can overrun by
        // at most 31 deletions.
        if (faites % 32 == 0 && duree.elapsed() >= TRANCHE_LIBERATION_MS)
            return;
        delete m_aLiberer.takeLast();
    }
    m_liberation.stop();
}

// Each listed row is looked up once in a hash of the given pointers; nulls and unlisted operations
// are ignored. If nothing matches, no notice is sent. The removed operations are dropped from the
// result, so the callers keep them.
void ModelListeOperation::supprimerOperations(const QList<Operation*>& operations)
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::supprimerOperations"));
    m_relais.executer([this, operations]() {
        QHash<const Operation*, bool> aRetirer;
        aRetirer.reserve(operations.size());
        for (const Operation* operation : operations)
            if (operation != nullptr)
                aRetirer.insert(operation, true);
        const QList<Operation*> actuelles = copie();
        QList<bool> retirer(actuelles.size(), false);
        bool une = false;
        for (int ligne = 0; ligne < actuelles.size(); ++ligne) {
            retirer[ligne] = aRetirer.contains(actuelles.at(ligne));
            une = une || retirer.at(ligne);
        }
        if (!une)
            return;
        retirerLignes(retirer);
        toutSignaler();
    });
}

// Ignored unless `ordre` has the list's size and holds each listed operation once. The hash size
// test rejects a list holding a pointer twice, and nouvelleLigne rejects a repeat in `ordre`.
// Persistent indexes are remapped so selections follow their operations: for [A,B,C] ordered
// [C,A,B], nouvelleLigne is [1,2,0] and an index on A moves from row 0 to row 1.
void ModelListeOperation::reordonner(const QList<Operation*>& ordre)
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::reordonner"));
    m_relais.executer([this, ordre]() {
        const QList<Operation*> actuelles = copie();
        if (ordre.size() != actuelles.size() || ordre == actuelles)
            return;
        // Where each operation stands now; the new order must hold each once.
        QHash<const Operation*, int> anciennes;
        anciennes.reserve(actuelles.size());
        for (int ligne = 0; ligne < actuelles.size(); ++ligne)
            anciennes.insert(actuelles.at(ligne), ligne);
        if (anciennes.size() != actuelles.size())
            return;
        QList<int> nouvelleLigne(actuelles.size(), -1);
        for (int ligne = 0; ligne < ordre.size(); ++ligne) {
            const auto trouvee = anciennes.constFind(ordre.at(ligne));
            if (trouvee == anciennes.constEnd() || nouvelleLigne.at(trouvee.value()) >= 0)
                return;
            nouvelleLigne[trouvee.value()] = ligne;
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList avant = persistentIndexList();
        QModelIndexList apres;
        apres.reserve(avant.size());
        for (const QModelIndex& index : avant)
            apres.append(index.isValid() ? this->index(nouvelleLigne.at(index.row()), index.column()) : QModelIndex());
        {
            QMutexLocker verrou(&m_verrou);
            m_operations = ordre;
        }
        changePersistentIndexList(avant, apres);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    });
}

// Repaints every cell, and header section 0, after a removal.
void ModelListeOperation::toutSignaler()
{
    const int n = nombre();
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, NB_COLONNES - 1));
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// The row is found when the change runs on the model's thread, not when it is asked.
void ModelListeOperation::supprimerOperation(Operation* operation)
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::supprimerOperation"));
    m_relais.executer([this, operation]() {
        const int ligne = int(copie().indexOf(operation));
        if (operation == nullptr || ligne < 0)
            return;
        retirerLigne(ligne);
        toutSignaler();
    });
}

void ModelListeOperation::interrompreEnCours(int premiereLigne) const
{
    // The row count is read again each turn; if rows leave meanwhile, getOperation gives null and
    // the row is skipped. Runs on the caller's thread.
    for (int ligne = std::max(0, premiereLigne); ligne < rowCount(); ++ligne) {
        Operation* operation = getOperation(ligne);
        if (operation && operation->isRunning())
            operation->interrompre();
    }
}

// Only ECHEC progress is taken out; the removed operations are neither deleted nor queued.
void ModelListeOperation::supprimerOperationsEnEchec()
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::supprimerOperationsEnEchec"));
    m_relais.executer([this]() {
        const QList<Operation*> operations = copie();
        QList<bool> retirer(operations.size(), false);
        for (int ligne = 0; ligne < operations.size(); ++ligne)
            retirer[ligne] = operations.at(ligne) != nullptr && operations.at(ligne)->getProgression() == Operation::ECHEC;
        retirerLignes(retirer);
    });
}

// Every row is marked. During a hold, the removed operations join the waiting ones; otherwise both
// they and the waiting ones are deleted at once and the timer stops.
void ModelListeOperation::vider()
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::vider"));
    m_relais.executer([this]() {
        const QList<Operation*> retirees = retirerLignes(QList<bool>(nombre(), true));
        if (m_liberationsRetenues > 0) {
            m_aLiberer.append(retirees);
        } else {
            qDeleteAll(retirees);
            qDeleteAll(std::exchange(m_aLiberer, {}));
            m_liberation.stop();
        }
        emit headerDataChanged(Qt::Horizontal, 0, 0);
    });
}

// The first row seen with an identity is kept, unless a later one is shared and it is not. E.g.
// rows 0 (not shared) and 3 (shared) with one identity: row 0 is marked and row 3 kept. Rows with
// a null identity are never compared.
void ModelListeOperation::supprimerDoublons()
{
    refuserSiRetenue(QStringLiteral("ModelListeOperation::supprimerDoublons"));
    m_relais.executer([this]() {
        // The same letter twice (listed, and read back from the shared folder
        // it was copied into), not two letters alike: those are two letters.
        const QList<Operation*> operations = copie();
        const int n = int(operations.size());
        QList<bool> marquees(n, false);
        QHash<IdentiteLettre, int> gardees;
        gardees.reserve(n);
        for (int i = 0; i < n; ++i) {
            const Operation* operation = operations.at(i);
            if (operation == nullptr || operation->getEnveloppe() == nullptr
                || operation->getEnveloppe()->getIdentite().estNulle())
                continue;
            const auto gardee = gardees.constFind(operation->getEnveloppe()->getIdentite());
            if (gardee == gardees.constEnd()) {
                gardees.insert(operation->getEnveloppe()->getIdentite(), i);
                continue;
            }
            // A shared preparation is the one to keep: its file is the one
            // the other programs read.
            if (!operations.at(*gardee)->estPartagee() && operation->estPartagee()) {
                marquees[*gardee] = true;
                gardees.insert(operation->getEnveloppe()->getIdentite(), i);
            } else {
                marquees[i] = true;
            }
        }
        libererPlusTard(retirerLignes(marquees));
        toutSignaler();
    });
}

// Views read every cell again. (No empty insertion notice: Qt requires a
// notice to name at least one row, and every row change here is announced.)
void ModelListeOperation::rafraichir()
{
    // Posted like the other changes, so it can be asked from any thread.
    m_relais.executer([this]() { toutSignaler(); });
}

// Counts the listed operations that have neither succeeded nor are running, failures included.
int ModelListeOperation::getNbNonEnvoyees() const
{
    int nombre = 0;
    for (const Operation* operation : copie()) {
        const double progression = operation != nullptr ? operation->getProgression() : 0.0;
        if (operation != nullptr && progression != Operation::REUSSI && progression != Operation::EN_COURS)
            ++nombre;
    }
    return nombre;
}

// Counts succeeded rows whose envelope is not in ETAT_A_SIGNER; a row whose state cannot be read
// is skipped.
int ModelListeOperation::getNbRecues() const
{
    int nombre = 0;
    for (const Operation* operation : copie()) {
        if (operation == nullptr || operation->getProgression() != Operation::REUSSI)
            continue;
        const Enveloppe* enveloppe = operation->getEnveloppe();
        try {
            if (enveloppe != nullptr && enveloppe->getEtatCourant()->getType() != ETAT_A_SIGNER)
                ++nombre;
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
    }
    return nombre;
}

// A null envelope or enriched recipient counts as incomplete; the third argument of the check is
// always false here.
bool ModelListeOperation::destinataireComplet(Enveloppe* enveloppe)
{
    Destinataire* destinataire = enveloppe != nullptr ? enveloppe->getDestinataireEnrichi() : nullptr;
    if (destinataire == nullptr)
        return false;
    return destinataire->verifierChampsObligatoires(estRecommande(enveloppe->getNiveauService()),
                                                    (enveloppe->getOptions() & OPTION_PAPIER_FORCE) != 0, false);
}

// Null turns the background role off: data then returns an empty value.
void ModelListeOperation::setFonctionCouleurFond(FonctionCouleurFond fonction)
{
    m_fonctionCouleurFond = fonction;
}

// Any thread may report progress; the relay emits the refresh of every row on the model's thread.
void ModelListeOperation::progressionModifiee()
{
    m_relais.signaler([this]() {
        const int n = nombre();
        if (n > 0)
            emit dataChanged(index(0, 0), index(n - 1, NB_COLONNES - 1));
    });
}
