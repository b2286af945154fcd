#include "IndexRechercheContacts.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"

#include <QThread>

#include <algorithm>
#include <array>

namespace
{
constexpr int NB_CHAMPS_RECHERCHE = 15;
// Sorts kept per book: the column and settings of each screen showing it.
constexpr size_t RANGS_RETENUS = 4;

// The simple case folding of one UTF-16 unit, as case-insensitive comparison
// and the expression's caseless matching use it (one unit gives one unit).
struct Pliage
{
    std::array<char16_t, 128> ascii{};
    Pliage()
    {
        for (char16_t c = 0; c < 128; ++c)
            ascii[c] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    char16_t operator()(char16_t c) const { return c < 128 ? ascii[c] : QChar::toCaseFolded(c); }
};
const Pliage plier;
} // namespace

IndexRechercheContacts* IndexRechercheContacts::de(ModelListeContact* contacts)
{
    if (!contacts)
        return nullptr;
    if (auto* index = contacts->findChild<IndexRechercheContacts*>(QString(), Qt::FindDirectChildrenOnly))
        return index;
    auto* index = new IndexRechercheContacts(contacts);
    // On the book's thread, where its rows change (the screens use the book
    // there): its changes reach the index at once, before any proxy.
    if (index->thread() != contacts->thread())
        index->moveToThread(contacts->thread());
    index->setParent(contacts);
    index->setObjectName(QStringLiteral("indexRechercheContacts"));
    return index;
}

IndexRechercheContacts::IndexRechercheContacts(ModelListeContact* contacts)
    : m_contacts(contacts)
{
    connecter();
    // A book loaded before the first screen meets it (a login loads the
    // contacts, then the screens connect): its texts are made now, not at
    // the first keystroke.
    construire(0, m_contacts->rowCount() - 1);
}

void IndexRechercheContacts::connecter()
{
    ModelListeContact* source = m_contacts;
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex& parent, int premiere, int derniere) {
                oublierRangs();
                if (parent.isValid())
                    return;
                const size_t nombre = size_t(derniere - premiere + 1);
                if (premiere <= int(m_textes.size()))
                    m_textes.insert(m_textes.begin() + premiere, nombre, Texte());
                else
                    oublier(0, -1);
            });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int premiere, int derniere) {
                oublierRangs();
                if (parent.isValid())
                    return;
                if (derniere < int(m_textes.size())) {
                    oublier(premiere, derniere);
                    m_textes.erase(m_textes.begin() + premiere, m_textes.begin() + derniere + 1);
                } else {
                    oublier(0, -1);
                }
            });
    // Written again at once: the proxies filter the changed rows right after.
    connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& debut, const QModelIndex& fin) {
        oublierRangs();
        oublier(std::max(0, debut.row()), fin.row());
        construire(std::max(0, debut.row()), fin.row());
    });
    // The new contacts' texts are made as they come (a load or an import),
    // so that the first keystroke only searches.
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int premiere, int derniere) {
                if (!parent.isValid())
                    construire(premiere, derniere);
            });
    connect(source, &QAbstractItemModel::modelReset, this, [this]() { construire(0, m_contacts->rowCount() - 1); });
    const auto toutOublier = [this]() {
        oublier(0, -1);
        oublierRangs();
    };
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, toutOublier);
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, toutOublier);
    connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, toutOublier);
}

void IndexRechercheContacts::oublier(int premiere, int derniere)
{
    // (0, -1): every row.
    if (derniere < 0) {
        m_tampon.clear();
        m_textes.clear();
        m_perdu = 0;
        return;
    }
    for (int ligne = premiere; ligne <= derniere && size_t(ligne) < m_textes.size(); ++ligne) {
        Texte& t = m_textes[size_t(ligne)];
        // The text last written (a contact just added, which the model then
        // announces as changed) leaves no hole.
        if (t.debut >= 0 && size_t(t.debut + t.longueur) == m_tampon.size())
            m_tampon.resize(size_t(t.debut));
        else if (t.debut >= 0)
            m_perdu += t.longueur;
        t = Texte();
    }
}

void IndexRechercheContacts::preparer() const
{
    const size_t nombre = size_t(m_contacts->rowCount());
    // Rows appended unannounced (an import blocks the model's signals): built again.
    if (m_textes.size() != nombre) {
        m_tampon.clear();
        m_textes.assign(nombre, Texte());
        m_perdu = 0;
        return;
    }
    // More than half of the buffer left by changed rows: the texts kept are
    // moved together, none written again.
    if (m_perdu > qsizetype(m_tampon.size() / 2)) {
        std::vector<char16_t> tampon;
        tampon.reserve(m_tampon.size() - size_t(m_perdu) + m_tampon.size() / 4);
        for (Texte& t : m_textes) {
            if (t.debut < 0)
                continue;
            const qsizetype debut = qsizetype(tampon.size());
            tampon.insert(tampon.end(), m_tampon.begin() + t.debut, m_tampon.begin() + t.debut + t.longueur);
            t.debut = debut;
        }
        m_tampon.swap(tampon);
        m_perdu = 0;
    }
}

QStringView IndexRechercheContacts::champs(int ligne, bool* finDeLigne) const
{
    preparer();
    Texte& t = m_textes[size_t(ligne)];
    if (t.debut < 0)
        ecrire(t, m_contacts->getContact(ligne));
    *finDeLigne = t.finDeLigne;
    return QStringView(m_tampon.data() + t.debut, t.longueur);
}

void IndexRechercheContacts::construire(int premiere, int derniere) const
{
    if (derniere < premiere)
        return;
    preparer();
    derniere = std::min(derniere, int(m_textes.size()) - 1);
    // Room for the rows at once (a contact's fields take about 150
    // characters): the buffer does not move a dozen times over a large book.
    const size_t requis = m_tampon.size() + size_t(std::max(0, derniere - premiere + 1)) * 160;
    if (requis > m_tampon.capacity())
        m_tampon.reserve(std::max(requis, 2 * m_tampon.capacity()));
    for (int ligne = std::max(0, premiere); ligne <= derniere; ++ligne) {
        Texte& t = m_textes[size_t(ligne)];
        if (t.debut < 0)
            ecrire(t, m_contacts->getContact(ligne));
    }
}

void IndexRechercheContacts::ecrire(Texte& t, const Destinataire* c) const
{
    ++m_textesEcrits;
    t.debut = qsizetype(m_tampon.size());
    t.longueur = 0;
    // No contact: no text, and the expression decides (it refuses too).
    t.finDeLigne = c == nullptr;
    if (!c)
        return;
    // The fields in the order of the search column.
    const std::array<const QString*, NB_CHAMPS_RECHERCHE> champs = {
        &c->getNom(),        &c->getPrenom(),       &c->getEntreprise(),
        &c->getFonction(),   &c->getAdresseL1(),    &c->getAdresseL2(),
        &c->getAdresseComplementAdresse(),          &c->getAdresseComplementNom(),
        &c->getCommune(),    &c->getCp(),           &c->getPays(),
        &c->getEmail(),      &c->getTelPrincipal(), &c->getTelSecondaire(),
        &c->getFax()};
    qsizetype longueur = 0;
    for (const QString* champ : champs)
        longueur += champ->size() + 1;
    m_tampon.resize(m_tampon.size() + size_t(longueur));
    char16_t* sortie = m_tampon.data() + t.debut;
    unsigned finDeLigne = 0;
    for (const QString* champ : champs) {
        const char16_t* entree = reinterpret_cast<const char16_t*>(champ->constData());
        const qsizetype n = champ->size();
        // Folded and checked for line ends (LF, VT, FF, CR, NEL, LS, PS) in
        // one pass, without a branch for the line ends: every contact goes
        // through here.
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t caractere = entree[i];
            finDeLigne |= unsigned(char16_t(caractere - 0x0A) <= 3) | unsigned(caractere == 0x85)
                          | unsigned((caractere | 1) == 0x2029);
            sortie[i] = plier(caractere);
        }
        // No word on the quick path holds a line feed: none spans two fields.
        sortie[n] = u'\n';
        sortie += n + 1;
    }
    t.finDeLigne = finDeLigne != 0;
    t.longueur = int(longueur);
}

IndexRechercheContacts::Rangs IndexRechercheContacts::rangs(const CleRangs& cle) const
{
    const auto retenus = std::find_if(m_rangs.begin(), m_rangs.end(), [&](const RangsRetenus& r) { return r.cle == cle; });
    if (retenus == m_rangs.end() || retenus->rangs->size() != size_t(m_contacts->rowCount()))
        return nullptr;
    return retenus->rangs;
}

void IndexRechercheContacts::retenirRangs(const CleRangs& cle, Rangs rangs) const
{
    std::erase_if(m_rangs, [&](const RangsRetenus& r) { return r.cle == cle; });
    if (m_rangs.size() >= RANGS_RETENUS)
        m_rangs.erase(m_rangs.begin());
    m_rangs.push_back({cle, std::move(rangs)});
}

void IndexRechercheContacts::oublierRangs()
{
    m_rangs.clear();
}
