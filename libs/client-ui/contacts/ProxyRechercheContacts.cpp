#include "ProxyRechercheContacts.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace
{
// Whether the text holds what ends a line for the expression's "." under any
// newline convention (LF, VT, FF, CR, NEL, LS, PS): such a text goes through
// the expression itself.
bool contientFinDeLigne(QStringView texte)
{
    // Without a branch per character: every row's fields go through here.
    const char16_t* c = reinterpret_cast<const char16_t*>(texte.data());
    unsigned trouve = 0;
    for (qsizetype i = 0, n = texte.size(); i < n; ++i)
        trouve |= unsigned(char16_t(c[i] - 0x0A) <= 3) | unsigned(c[i] == 0x85) | unsigned((c[i] | 1) == 0x2029);
    return trouve != 0;
}

bool contientSubstitut(QStringView texte)
{
    return std::any_of(texte.begin(), texte.end(), [](QChar c) { return c.isSurrogate(); });
}

// First place of `mot` in `texte` from `depuis`; -1 when none. The first
// character is looked for with the library's vectorised search.
qsizetype trouver(QStringView texte, qsizetype depuis, QStringView mot)
{
    const qsizetype longueur = mot.size();
    const QChar premier = mot.front();
    const size_t octetsSuite = size_t(longueur - 1) * sizeof(char16_t);
    while (true) {
        const qsizetype i = texte.indexOf(premier, depuis);
        if (i < 0 || i + longueur > texte.size())
            return -1;
        if (std::memcmp(texte.data() + i + 1, mot.data() + 1, octetsSuite) == 0)
            return i;
        depuis = i + 1;
    }
}

// Restores the proxy's normal answers whatever happens in between.
template <typename T>
class Retablir
{
public:
    Retablir(T& valeur, T normale) : m_valeur(valeur), m_normale(normale) {}
    ~Retablir() { m_valeur = m_normale; }
    Retablir(const Retablir&) = delete;
    Retablir& operator=(const Retablir&) = delete;

private:
    T& m_valeur;
    T m_normale;
};
} // namespace

ProxyRechercheContacts::ProxyRechercheContacts(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    m_recherche = analyser(QString());
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, [this]() { m_reglagesVerifies = false; });
}

QRegularExpression ProxyRechercheContacts::expressionRecherche(const QString& texte)
{
    QStringList mots = texte.split(u' ');
    for (QString& mot : mots)
        mot = QRegularExpression::escape(mot);
    return QRegularExpression(mots.join(QStringLiteral(".*")), QRegularExpression::CaseInsensitiveOption);
}

ProxyRechercheContacts::Recherche ProxyRechercheContacts::analyser(const QString& texte)
{
    Recherche recherche;
    for (const QString& mot : texte.split(u' ', Qt::SkipEmptyParts)) {
        recherche.mots << mot.toCaseFolded();
        if (contientFinDeLigne(mot) || contientSubstitut(mot))
            recherche.simples = false;
    }
    recherche.expression = expressionRecherche(texte);
    return recherche;
}

int ProxyRechercheContacts::comparer(const Recherche& ancienne, const Recherche& nouvelle)
{
    // `a` finds its words where `b` finds its own when b's words are a's,
    // the last possibly shortened, then fewer: every match of `a` is one of `b`.
    const auto affine = [](const QStringList& a, const QStringList& b) {
        if (b.isEmpty())
            return true;
        if (a.size() < b.size())
            return false;
        for (qsizetype i = 0; i + 1 < b.size(); ++i) {
            if (a.at(i) != b.at(i))
                return false;
        }
        return a.at(b.size() - 1).startsWith(b.last());
    };
    if (affine(nouvelle.mots, ancienne.mots))
        return -1;
    if (affine(ancienne.mots, nouvelle.mots))
        return 1;
    return 0;
}

void ProxyRechercheContacts::setSourceModel(QAbstractItemModel* source)
{
    if (QAbstractItemModel* ancienne = sourceModel())
        disconnect(ancienne, nullptr, this, nullptr);
    m_contacts = dynamic_cast<ModelListeContact*>(source);
    // Nothing kept is the new book's, even when it has as many rows. Its
    // index is made (and connected) before this proxy's handlers and the
    // base class's: what they read while a change is handled is the book's
    // new state.
    m_index = IndexRechercheContacts::de(m_contacts);
    oublierDecisions();
    oublierRangs();
    // Connected before the base class connects its own handlers, so that the
    // kept answers and ranks follow the rows before the proxy reads them.
    if (source) {
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex& parent, int premiere, int derniere) {
                    oublierRangs();
                    m_historique.clear();
                    if (parent.isValid())
                        return;
                    if (premiere <= int(m_decisions.size()))
                        m_decisions.insert(m_decisions.begin() + premiere, size_t(derniere - premiere + 1), -1);
                    else
                        oublierDecisions();
                });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex& parent, int premiere, int derniere) {
                    oublierRangs();
                    m_historique.clear();
                    if (parent.isValid())
                        return;
                    if (derniere < int(m_decisions.size()))
                        m_decisions.erase(m_decisions.begin() + premiere, m_decisions.begin() + derniere + 1);
                    else
                        oublierDecisions();
                });
        connect(source, &QAbstractItemModel::dataChanged, this, [this]() {
            oublierRangs();
            m_historique.clear();
        });
        const auto toutOublier = [this]() {
            oublierDecisions();
            oublierRangs();
        };
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, toutOublier);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, toutOublier);
        connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, toutOublier);
    }
    QSortFilterProxyModel::setSourceModel(source);
}

void ProxyRechercheContacts::oublierDecisions()
{
    m_decisions.clear();
    m_historique.clear();
}

void ProxyRechercheContacts::retenir(const QStringList& mots, const std::vector<signed char>& decisions)
{
    constexpr size_t ETAPES_RETENUES = 32;
    const auto meme = std::find_if(m_historique.begin(), m_historique.end(),
                                   [&](const Etape& etape) { return etape.mots == mots; });
    if (meme != m_historique.end())
        m_historique.erase(meme);
    if (m_historique.size() >= ETAPES_RETENUES)
        m_historique.erase(m_historique.begin());
    m_historique.push_back({mots, decisions});
}

void ProxyRechercheContacts::oublierRangs()
{
    m_rangs.reset();
    m_rangsColonne = -1;
    m_reglagesVerifies = false;
    m_comparaisonsSansRangs = 0;
}

bool ProxyRechercheContacts::filtreEstLeMien() const
{
    const QRegularExpression& filtre = filterRegularExpression();
    return m_contacts && filtre.pattern() == m_recherche.expression.pattern()
           && filtre.patternOptions() == m_recherche.expression.patternOptions()
           && filterKeyColumn() == ModelListeContact::COLONNE_RECHERCHE && filterRole() == Qt::DisplayRole;
}

void ProxyRechercheContacts::noterDecision(int ligneSource, signed char decision) const
{
    const int nombre = m_contacts->rowCount();
    if (int(m_decisions.size()) != nombre)
        m_decisions.resize(size_t(std::max(nombre, ligneSource + 1)), -1);
    m_decisions[size_t(ligneSource)] = decision;
}

bool ProxyRechercheContacts::filterAcceptsRow(int ligneSource, const QModelIndex& parentSource) const
{
    if (!m_contacts || parentSource.isValid())
        return QSortFilterProxyModel::filterAcceptsRow(ligneSource, parentSource);
    const size_t ligne = size_t(ligneSource);
    if (m_gel == Gel::Anciennes && ligne < m_decisions.size() && m_decisions[ligne] >= 0)
        return m_decisions[ligne] == 1;
    if (m_gel == Gel::Nouvelles && ligne < m_nouvelles.size())
        return m_nouvelles[ligne] == 1;

    if (!filtreEstLeMien()) {
        // Another filter's answer says nothing of the search's: the row is
        // not known until the search's own filter decides it again.
        noterDecision(ligneSource, -1);
        return QSortFilterProxyModel::filterAcceptsRow(ligneSource, parentSource);
    }
    const bool acceptee = accepte(ligneSource, m_recherche);
    noterDecision(ligneSource, acceptee ? 1 : 0);
    return acceptee;
}

bool ProxyRechercheContacts::accepte(int ligneSource, const Recherche& recherche) const
{
    if (recherche.mots.isEmpty())
        return true;
    const auto parExpression = [&]() {
        const QModelIndex index = m_contacts->index(ligneSource, ModelListeContact::COLONNE_RECHERCHE);
        return recherche.expression.match(m_contacts->data(index, Qt::DisplayRole).toString()).hasMatch();
    };
    if (!recherche.simples)
        return parExpression();

    bool finDeLigne = false;
    const QStringView champs = m_index->champs(ligneSource, &finDeLigne);
    // Where the next word may start: the copy, the place in the fields.
    int copie = 0;
    qsizetype position = 0;
    for (const QString& mot : recherche.mots) {
        qsizetype trouvee = trouver(champs, position, mot);
        if (trouvee < 0) {
            // Not in the rest of this copy: the next copy, from its start. A
            // word missing from a whole copy is missing from all of them.
            if (position == 0 || ++copie >= ModelListeContact::REPETITIONS_RECHERCHE)
                return false;
            trouvee = trouver(champs, 0, mot);
            if (trouvee < 0)
                return false;
        }
        position = trouvee + mot.size();
    }
    // Found across the fields. A line break between two words would stop the
    // expression's ".*": such a row is decided by the expression (a refusal
    // here stands, the expression being only stricter).
    return finDeLigne ? parExpression() : true;
}

void ProxyRechercheContacts::setRecherche(const QString& texte)
{
    Recherche nouvelle = analyser(texte);
    m_texte = texte;
    const int nombre = m_contacts ? m_contacts->rowCount() : 0;
    // The answers kept are the search's own: those of another filter are
    // noted as unknown.
    const bool connues = m_contacts && filtreEstLeMien() && int(m_decisions.size()) == nombre
                         && std::none_of(m_decisions.begin(), m_decisions.end(), [](signed char d) { return d < 0; });
    if (!connues) {
        // Nothing kept to start from: the base class filters every row, and
        // the answers of the previous search are not taken for this one's.
        oublierDecisions();
        m_recherche = std::move(nouvelle);
        if (filterKeyColumn() != ModelListeContact::COLONNE_RECHERCHE)
            setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
        setFilterRegularExpression(m_recherche.expression);
        return;
    }

    // Every row's answer under the new search: kept from when it was met
    // before, else from the old ones where the two searches allow it.
    retenir(m_recherche.mots, m_decisions);
    const auto connue = std::find_if(m_historique.begin(), m_historique.end(),
                                     [&](const Etape& etape) { return etape.mots == nouvelle.mots; });
    int changements = 0;
    if (connue != m_historique.end() && connue->decisions.size() == size_t(nombre)) {
        m_nouvelles = connue->decisions;
        for (size_t ligne = 0; ligne < size_t(nombre); ++ligne)
            changements += m_nouvelles[ligne] != m_decisions[ligne];
    } else {
        const int relation = comparer(m_recherche, nouvelle);
        m_nouvelles.assign(size_t(nombre), 0);
        for (int ligne = 0; ligne < nombre; ++ligne) {
            const bool avant = m_decisions[size_t(ligne)] == 1;
            bool apres = false;
            if (relation < 0 && !avant)
                apres = false;
            else if (relation > 0 && avant)
                apres = true;
            else
                apres = accepte(ligne, nouvelle);
            m_nouvelles[size_t(ligne)] = apres ? 1 : 0;
            changements += apres != avant;
        }
        retenir(nouvelle.mots, m_nouvelles);
    }
    m_recherche = std::move(nouvelle);

    {
        Retablir<Gel> normal(m_gel, Gel::Aucun);
        // The base class updates row interval by row interval, each costing
        // the whole mapping: past a few dozen intervals a rebuild is cheaper.
        if (changements > std::max(64, nombre / 1000)) {
            m_gel = Gel::Anciennes;
            setFilterRegularExpression(m_recherche.expression);
            m_gel = Gel::Nouvelles;
            invalidate();
            rowCount();
        } else {
            m_gel = Gel::Nouvelles;
            setFilterRegularExpression(m_recherche.expression);
        }
    }
    m_decisions.swap(m_nouvelles);
}

bool ProxyRechercheContacts::rangsValides(int colonne) const
{
    if (!m_contacts || colonne != m_rangsColonne || int(nombreRangs()) != m_contacts->rowCount())
        return false;
    // Reading the three sort settings costs more than the comparison itself:
    // they are read once after every announced layout change, which the base
    // class makes before every sort (a change of these settings included).
    if (!m_reglagesVerifies) {
        if (sortRole() != m_rangsRole || sortCaseSensitivity() != m_rangsCasse || isSortLocaleAware() != m_rangsLocale)
            return false;
        m_reglagesVerifies = true;
    }
    return true;
}

bool ProxyRechercheContacts::adopterRangs(int colonne) const
{
    if (!m_index)
        return false;
    IndexRechercheContacts::Rangs rangs = m_index->rangs(cleRangs(colonne));
    if (!rangs)
        return false;
    m_rangs = std::move(rangs);
    noterReglages(colonne);
    return true;
}

IndexRechercheContacts::CleRangs ProxyRechercheContacts::cleRangs(int colonne) const
{
    // Every proxy of this class over the book ranks rows alike for the same
    // column and settings: the comparisons below are the base class's.
    return {colonne, sortRole(), int(sortCaseSensitivity()), isSortLocaleAware()};
}

void ProxyRechercheContacts::noterReglages(int colonne) const
{
    m_rangsColonne = colonne;
    m_rangsRole = sortRole();
    m_rangsCasse = sortCaseSensitivity();
    m_rangsLocale = isSortLocaleAware();
    m_reglagesVerifies = true;
    m_comparaisonsSansRangs = 0;
}

void ProxyRechercheContacts::calculerRangs(int colonne) const
{
    const int nombre = m_contacts->rowCount();
    std::vector<int> ordre(static_cast<size_t>(nombre));
    std::iota(ordre.begin(), ordre.end(), 0);
    const auto indexDe = [&](int ligne) { return m_contacts->index(ligne, colonne); };

    QStringList cles;
    cles.reserve(nombre);
    bool textes = true;
    for (int ligne = 0; ligne < nombre && textes; ++ligne) {
        const QVariant valeur = m_contacts->data(indexDe(ligne), sortRole());
        textes = valeur.userType() == QMetaType::QString;
        cles << valeur.toString();
    }
    const Qt::CaseSensitivity casse = sortCaseSensitivity();
    const bool locale = isSortLocaleAware();
    // Ignoring case, the base class compares folded characters one by one:
    // folded once, the keys compare as they stand. Outside the basic plane a
    // character is compared whole there, which only valid pairs of
    // surrogates allow here.
    const bool plies = textes && !locale && casse == Qt::CaseInsensitive
                       && std::none_of(cles.cbegin(), cles.cend(), [](const QString& c) { return contientSubstitut(c); });
    if (plies) {
        for (QString& cle : cles)
            cle = cle.toCaseFolded();
        std::stable_sort(ordre.begin(), ordre.end(),
                         [&](int a, int b) { return cles.at(a).compare(cles.at(b), Qt::CaseSensitive) < 0; });
    } else if (textes) {
        // The base class's comparison of two texts, without a variant each time.
        std::stable_sort(ordre.begin(), ordre.end(), [&](int a, int b) {
            return locale ? cles.at(a).localeAwareCompare(cles.at(b)) < 0 : cles.at(a).compare(cles.at(b), casse) < 0;
        });
    } else {
        std::stable_sort(ordre.begin(), ordre.end(), [&](int a, int b) {
            return QSortFilterProxyModel::lessThan(indexDe(a), indexDe(b));
        });
    }
    // Rows the comparison finds equal share their rank: neither comes first,
    // as with the base class, so a descending sort keeps them in source order.
    const auto egaux = [&](int a, int b) {
        if (plies)
            return cles.at(a).compare(cles.at(b), Qt::CaseSensitive) == 0;
        if (textes)
            return locale ? cles.at(a).localeAwareCompare(cles.at(b)) == 0 : cles.at(a).compare(cles.at(b), casse) == 0;
        return !QSortFilterProxyModel::lessThan(indexDe(a), indexDe(b))
               && !QSortFilterProxyModel::lessThan(indexDe(b), indexDe(a));
    };
    auto rangs = std::make_shared<std::vector<int>>(size_t(nombre), 0);
    int rang = 0;
    for (int i = 0; i < nombre; ++i) {
        if (i > 0 && !egaux(ordre[size_t(i - 1)], ordre[size_t(i)]))
            ++rang;
        (*rangs)[size_t(ordre[size_t(i)])] = rang;
    }
    m_rangs = std::move(rangs);
    if (m_index)
        m_index->retenirRangs(cleRangs(colonne), m_rangs);
    noterReglages(colonne);
}

bool ProxyRechercheContacts::lessThan(const QModelIndex& gauche, const QModelIndex& droite) const
{
    // A whole sort compares millions of pairs: with valid ranks for the
    // column, two lookups and nothing else (the row count called without
    // dispatch).
    const int colonne = gauche.column();
    if (colonne == m_rangsColonne && m_reglagesVerifies && droite.column() == colonne && gauche.model() == m_contacts
        && droite.model() == m_contacts) {
        const size_t a = size_t(gauche.row());
        const size_t b = size_t(droite.row());
        const std::vector<int>* rangs = m_rangs.get();
        const size_t nombre = rangs ? rangs->size() : 0;
        if (a < nombre && b < nombre && qsizetype(nombre) == m_contacts->ModelListeContact::rowCount())
            return (*rangs)[a] < (*rangs)[b];
    }
    // The contact list has no child rows: its indexes are rows and columns.
    if (!m_contacts || gauche.model() != m_contacts || droite.model() != m_contacts
        || gauche.column() != droite.column())
        return QSortFilterProxyModel::lessThan(gauche, droite);
    // Another proxy's ranks are looked for once, at the first comparison
    // without ranks of our own, not at each of them.
    if (!rangsValides(gauche.column()) && !(m_comparaisonsSansRangs == 0 && adopterRangs(gauche.column()))) {
        // A row or two placed among the others take a few comparisons: the
        // ranks pay off only for a whole sort, which takes many.
        if (++m_comparaisonsSansRangs <= m_contacts->rowCount() / 4 + 16)
            return QSortFilterProxyModel::lessThan(gauche, droite);
        calculerRangs(gauche.column());
    }
    const size_t a = size_t(gauche.row());
    const size_t b = size_t(droite.row());
    if (a >= nombreRangs() || b >= nombreRangs())
        return QSortFilterProxyModel::lessThan(gauche, droite);
    return (*m_rangs)[a] < (*m_rangs)[b];
}
