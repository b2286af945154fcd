/*
 * Holds the address book's recipients as a list of owned pointers behind a mutex, with the row
 * count mirrored in an atomic so that index, rowCount and the proxies above them read it without
 * locking. Every change to the list is handed to m_relais.executer. Inside that work the list is
 * changed under the lock, noterNombre is called before the matching end notice, and contacts being
 * deleted are freed only after the views have been told. Reads such as data and getContact take
 * the lock once per call, and the removal and deletion methods first call refuserSiRetenue with
 * their own name.
 */
#include "exchange/ModelListeContact.h"

#include "model/Destinataire.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <memory>

namespace {

// One header per column, in column order; the array size ties their number to NB_COLONNES, and
// headerData decodes them as UTF-8 for the accented letters.
const char* const ENTETES[ModelListeContact::NB_COLONNES] = {
    "Civilité",     "Nom",           "Prénom",         "Entreprise / Organisation", "Fonction / Service",
    "Adresse",      "Adresse L2",    "Complement d'adresse", "Complément de nom",    "Code postal",
    "Commune",      "Pays",          "Email",          "Tél. principal",            "Tél. secondaire",
    "Fax",          "Date naissance", "Contact",       "Catégorie",                 "Forcer papier",
    "Recommandés Acceptés"};

// A category is "private person" only for the integer 2: texts never count.
bool estEntierDeux(const QVariant& valeur)
{
    // Only integer types pass, so a double 2.0, a bool or the text "2" all give false, and setData
    // then stores PROFESSIONNEL.
    switch (valeur.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return valeur.toLongLong() == 2;
    default:
        return false;
    }
}

} // namespace

// The relay is tied to this model; every change of the list below is run through it.
ModelListeContact::ModelListeContact() : m_relais(this) {}

ModelListeContact::~ModelListeContact()
{
    // The model owns every contact still listed; contacts already taken out by vider or
    // supprimerContact are not deleted here.
    qDeleteAll(m_contacts);
}

int ModelListeContact::nombre() const
{
    // Acquire pairs with the release in noterNombre, so a reader that sees a new count also sees
    // the list change stored before it.
    return m_nombre.load(std::memory_order_acquire);
}

void ModelListeContact::noterNombre()
{
    m_nombre.store(int(m_contacts.size()), std::memory_order_release);
}

QModelIndex ModelListeContact::index(int row, int column, const QModelIndex& parent) const
{
    // Out-of-range rows and columns give an invalid index; the row is checked against the atomic
    // count only, so no lock is taken for the millions of indexes a sort builds.
    if (parent.isValid() || row < 0 || column < 0 || column >= NB_COLONNES || row >= nombre())
        return QModelIndex();
    return createIndex(row, column);
}

int ModelListeContact::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : nombre();
}

int ModelListeContact::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : NB_COLONNES;
}

Destinataire* ModelListeContact::getContact(int ligne) const
{
    // The range check and the read happen under one lock, so a change of the list cannot fall
    // between them; the returned pointer stays owned by the model.
    QMutexLocker verrou(&m_verrou);
    if (ligne < 0 || ligne >= m_contacts.size())
        return nullptr;
    return m_contacts.at(ligne);
}

void ModelListeContact::remplacerContacts(const QList<QPair<Destinataire*, Destinataire*>>& remplacements)
{
    if (remplacements.isEmpty())
        return;
    // The lambda captures the list by value, so it does not depend on the caller's list once this
    // call returns.
    m_relais.executer([this, remplacements]() {
        // Rows are looked up by pointer in a map built once under the lock, so the loop below does
        // not hold the lock while views react to dataChanged.
        QHash<const Destinataire*, int> lignes;
        {
            QMutexLocker verrou(&m_verrou);
            lignes.reserve(m_contacts.size());
            for (int ligne = 0; ligne < m_contacts.size(); ++ligne)
                lignes.insert(m_contacts.at(ligne), ligne);
        }
        for (const auto& [contact, nouveau] : remplacements) {
            // Each replacement is freed at the end of its iteration whether or not it was applied:
            // every second of a pair is taken over by the model.
            const std::unique_ptr<Destinataire> libere(nouveau);
            const int ligne = lignes.value(contact, -1);
            // A contact that is no longer listed, or a null replacement, is skipped. A contact
            // paired twice is applied in turn and keeps the contents of its last pair.
            if (ligne < 0 || !nouveau)
                continue;
            // The contents are copied into the listed object, so its pointer, its row and any
            // index to it stay the same.
            contact->copier(static_cast<const Profil&>(*nouveau));
            // The whole row, columns 0 to 20, is reported as changed.
            emit dataChanged(index(ligne, 0), index(ligne, NB_COLONNES - 1));
        }
    });
}

void ModelListeContact::detruireContacts(const QList<Destinataire*>& retires)
{
    if (retires.isEmpty())
        return;
    // The hold is checked, under the caller's name, before the work is handed to the relay.
    refuserSiRetenue(QStringLiteral("ModelListeContact::detruireContacts"));
    m_relais.executer([this, retires]() {
        // Rows are matched by pointer, so a contact listed twice has both of its rows found.
        const QSet<const Destinataire*> aRetirer(retires.cbegin(), retires.cend());
        QList<int> lignes;
        {
            QMutexLocker verrou(&m_verrou);
            for (int ligne = 0; ligne < m_contacts.size(); ++ligne)
                if (aRetirer.contains(m_contacts.at(ligne)))
                    lignes << ligne;
        }
        if (lignes.isEmpty())
            return;
        // Runs of neighbouring rows, from the last: each run is one removal
        // for the views. Past a few dozen runs a reset costs a proxy less
        // than as many removals, each of which walks its whole mapping.
        QList<QPair<int, int>> plages;
        // lignes is ascending, so walking it backwards grows each run downwards. Rows 2, 3, 4, 7,
        // 9 give the runs (9,9), (7,7), (2,4), last first, so removing one run never shifts the
        // rows of the next.
        for (qsizetype i = lignes.size() - 1; i >= 0; --i) {
            if (!plages.isEmpty() && plages.last().first == lignes.at(i) + 1)
                plages.last().first = lignes.at(i);
            else
                plages.append({lignes.at(i), lignes.at(i)});
        }
        constexpr qsizetype PLAGES_AVANT_REMISE_A_ZERO = 32;
        QList<Destinataire*> detruits;
        // Takes a run from its last row up, so each takeAt index is still the row it names, and
        // stores the count before the views are told the removal ended.
        const auto retirer = [&](int premiere, int derniere) {
            QMutexLocker verrou(&m_verrou);
            for (int ligne = derniere; ligne >= premiere; --ligne)
                detruits << m_contacts.takeAt(ligne);
            noterNombre();
        };
        // Past 32 runs, the list is rebuilt in one pass that keeps the remaining contacts in their
        // order, and the views get a single reset.
        if (plages.size() > PLAGES_AVANT_REMISE_A_ZERO) {
            beginResetModel();
            {
                QMutexLocker verrou(&m_verrou);
                QList<Destinataire*> gardes;
                gardes.reserve(m_contacts.size() - lignes.size());
                for (Destinataire* contact : std::as_const(m_contacts))
                    (aRetirer.contains(contact) ? detruits : gardes) << contact;
                m_contacts.swap(gardes);
                noterNombre();
            }
            endResetModel();
        } else {
            for (const auto& [premiere, derniere] : std::as_const(plages)) {
                beginRemoveRows(QModelIndex(), premiere, derniere);
                retirer(premiere, derniere);
                endRemoveRows();
            }
        }
        // Deleting comes after every end notice, so the views are done with their notices before
        // any removed contact is freed.
        qDeleteAll(detruits);
    });
}

QString ModelListeContact::texteRecherche(const Destinataire& c)
{
    // Town before postal code, unlike the columns; empty fields keep their
    // blanks so that every copy has the same layout.
    const QStringList champs = {c.getNom(),
                                c.getPrenom(),
                                c.getEntreprise(),
                                c.getFonction(),
                                c.getAdresseL1(),
                                c.getAdresseL2(),
                                c.getAdresseComplementAdresse(),
                                c.getAdresseComplementNom(),
                                c.getCommune(),
                                c.getCp(),
                                c.getPays(),
                                c.getEmail(),
                                c.getTelPrincipal(),
                                c.getTelSecondaire(),
                                c.getFax()};
    const QString s = champs.join(u' ');
    QStringList copies;
    copies.reserve(REPETITIONS_RECHERCHE);
    for (int i = 0; i < REPETITIONS_RECHERCHE; ++i)
        copies << s;
    // Copies are joined by single spaces, so a text s of length L gives 11 × L + 10 characters.
    // Fifteen empty fields make s 14 spaces and the result 164 spaces.
    return copies.join(u' ');
}

QVariant ModelListeContact::data(const QModelIndex& index, int role) const
{
    // Only the display and edit roles have values; every other role gets an invalid variant.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    if (!index.isValid())
        return QVariant();
    const Destinataire* c = getContact(index.row());
    // A row no longer listed gives an empty text rather than an invalid variant.
    if (c == nullptr)
        return QString();

    switch (index.column()) {
    case 0:
        // Editing gets the civility as an integer, which setData parses back; display gets its
        // text.
        if (role == Qt::EditRole)
            return c->getCivilite();
        return Profil::civiliteToString(c->getCivilite());
    case 1: return c->getNom();
    case 2: return c->getPrenom();
    case 3: return c->getEntreprise();
    case 4: return c->getFonction();
    case 5: return c->getAdresseL1();
    case 6: return c->getAdresseL2();
    case 7: return c->getAdresseComplementAdresse();
    case 8: return c->getAdresseComplementNom();
    case 9: return c->getCp();
    case 10: return c->getCommune();
    case 11: return c->getPays();
    case 12: return c->getEmail();
    case 13: return c->getTelPrincipal();
    case 14: return c->getTelSecondaire();
    case 15: return c->getFax();
    // The date is shown in Qt's text format, and setData hands the edited text straight to
    // setDateNaissance.
    case 16: return c->getDateNaissance().toString(Qt::TextDate);
    case COLONNE_RECHERCHE: return texteRecherche(*c);
    case 18: return c->getType();
    case 19: return c->isPapierForce();
    case 20: return c->isAccepteRecommande();
    default:
        return QVariant();
    }
}

bool ModelListeContact::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    Destinataire* c = getContact(index.row());
    if (c == nullptr)
        return false;

    // Every column except 18, 19 and 20 reads the value as text.
    const QString texte = value.toString();
    switch (index.column()) {
    case 0: {
        bool ok = false;
        // The text is read in base 10, and anything that is not a number stores 0: "3" gives 3,
        // "abc" gives 0.
        const int civilite = texte.toInt(&ok, 10);
        c->setCivilite(ok ? civilite : 0);
        break;
    }
    case 1: c->setNom(texte); break;
    case 2: c->setPrenom(texte); break;
    case 3: c->setEntreprise(texte); break;
    case 4: c->setFonction(texte); break;
    case 5: c->setAdresseL1(texte); break;
    case 6: c->setAdresseL2(texte); break;
    case 7: c->setAdresseComplementAdresse(texte); break;
    case 8: c->setAdresseComplementNom(texte); break;
    case 9: c->setCp(texte); break;
    case 10: c->setCommune(texte); break;
    case 11: c->setPays(texte); break;
    case 12: c->setEmail(texte); break;
    case 13: c->setTelPrincipal(texte); break;
    case 14: c->setTelSecondaire(texte); break;
    case 15: c->setFax(texte); break;
    case 16: c->setDateNaissance(texte); break;
    case 18: c->setType(estEntierDeux(value) ? Profil::PARTICULIER : Profil::PROFESSIONNEL); break;
    case 19: c->setPapierForce(value.toBool()); break;
    case 20: c->setAccepteRecommande(value.toBool()); break;
    default: break; // the search column holds nothing of its own
    }
    // Reached for every column, the search column and unknown columns included, so those columns
    // still report a change and return true.
    emit dataChanged(index, index);
    return true;
}

QVariant ModelListeContact::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= NB_COLONNES)
        return QVariant();
    return QString::fromUtf8(ENTETES[section]);
}

Qt::ItemFlags ModelListeContact::flags(const QModelIndex& index) const
{
    // The root has no flags: Qt's model contract allows nothing else there.
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every cell is editable, the search column too, although setData stores nothing there.
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

QModelIndex ModelListeContact::ajouterContact(Destinataire* contact)
{
    // The index is built only when the relay's call returns true; the new contact is then the last
    // row.
    if (m_relais.executer([this, contact]() { ajouterSurFil({contact}); }))
        return index(nombre() - 1, 0);
    return QModelIndex();
}

void ModelListeContact::ajouterContacts(const QList<Destinataire*>& contacts)
{
    // An empty list hands nothing to the relay, so ajouterSurFil never receives an empty range.
    if (!contacts.isEmpty())
        m_relais.executer([this, contacts]() { ajouterSurFil(contacts); });
}

void ModelListeContact::ajouterSurFil(const QList<Destinataire*>& contacts)
{
    // The first new row is the count before the append: with 5 rows and 3 new contacts, the
    // insertion covers rows 5 to 7.
    const int premiere = nombre();
    const int derniere = premiere + int(contacts.size()) - 1;
    beginInsertRows(QModelIndex(), premiere, derniere);
    {
        QMutexLocker verrou(&m_verrou);
        // The count is stored before endInsertRows, so a view that counts rows during that notice
        // sees the new rows.
        m_contacts.append(contacts);
        noterNombre();
    }
    endInsertRows();
    emit dataChanged(index(premiere, 0), index(derniere, NB_COLONNES - 1));
}

void ModelListeContact::supprimerContact(int ligne)
{
    refuserSiRetenue(QStringLiteral("ModelListeContact::supprimerContact"));
    m_relais.executer([this, ligne]() { supprimerSurFil(ligne); });
}

Destinataire* ModelListeContact::supprimerSurFil(int ligne)
{
    if (ligne < 0 || ligne >= nombre())
        return nullptr;
    Destinataire* retire = nullptr;
    beginRemoveRows(QModelIndex(), ligne, ligne);
    {
        QMutexLocker verrou(&m_verrou);
        retire = m_contacts.takeAt(ligne);
        noterNombre();
    }
    endRemoveRows();
    const int n = nombre();
    // After a removal, every remaining row from 0 to the last is reported changed, not only the
    // rows that moved up.
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, NB_COLONNES - 1));
    return retire;
}

void ModelListeContact::detruireContact(int ligne)
{
    refuserSiRetenue(QStringLiteral("ModelListeContact::detruireContact"));
    // The removed contact is deleted after endRemoveRows, inside the same work; an out-of-range
    // row gives null, and deleting null does nothing.
    m_relais.executer([this, ligne]() { delete supprimerSurFil(ligne); });
}

void ModelListeContact::detruireContacts()
{
    refuserSiRetenue(QStringLiteral("ModelListeContact::detruireContacts"));
    m_relais.executer([this]() {
        QList<Destinataire*> retires;
        beginResetModel();
        {
            QMutexLocker verrou(&m_verrou);
            // The swap empties the list under the lock without copying, and the contacts are
            // deleted only after endResetModel.
            retires.swap(m_contacts);
            noterNombre();
        }
        endResetModel();
        qDeleteAll(retires);
    });
}

void ModelListeContact::vider()
{
    refuserSiRetenue(QStringLiteral("ModelListeContact::vider"));
    m_relais.executer([this]() {
        // Each row is a separate removal, taken from the last row first, and no contact is
        // deleted; detruireContacts() instead announces a single reset.
        for (int ligne = nombre() - 1; ligne >= 0; --ligne) {
            beginRemoveRows(QModelIndex(), ligne, ligne);
            {
                QMutexLocker verrou(&m_verrou);
                m_contacts.removeAt(ligne);
                noterNombre();
            }
            endRemoveRows();
        }
    });
}

// Rows appended with the signals blocked (the contact-file import) were never
// announced: only a reset makes proxies rebuild their row mapping. An empty
// insertion notice, as a bare "refresh", would leave a proxy's mapping stale.
void ModelListeContact::rafraichir()
{
    m_relais.executer([this]() {
        // An empty begin/end pair is a full reset: views and proxies drop their indexes and read
        // everything again.
        beginResetModel();
        endResetModel();
        emit headerDataChanged(Qt::Horizontal, 0, 0);
    });
}
