/*
 * Filters the contact list for the address book's word search. setRecherche splits the text into
 * words and installs the matching expression; filterAcceptsRow then checks that the proxy still
 * holds that exact filter and, if so, finds the words in the contact's own fields with a greedy
 * in-order scan over up to REPETITIONS_RECHERCHE copies of the fields. Contacts missing from the
 * model, fields or words with line breaks, words with surrogates, and any other filter settings
 * fall back to the base class's expression match.
 */
#include "ProxyRechercheContacts.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"

#include <QStringView>

#include <array>

namespace
{
// What ends a line for the expression's "." under any newline convention:
// such a text goes through the expression itself.
bool finDeLigne(char16_t c)
{
    // LF, VT, FF, CR, NEL, and the Unicode line and paragraph separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool contientFinDeLigne(QStringView texte)
{
    for (const QChar c : texte) {
        if (finDeLigne(c.unicode()))
            return true;
    }
    return false;
}

bool contientSubstitut(QStringView texte)
{
    for (const QChar c : texte) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

constexpr int NB_CHAMPS_RECHERCHE = 15;
} // namespace

ProxyRechercheContacts::ProxyRechercheContacts(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

QRegularExpression ProxyRechercheContacts::expressionRecherche(const QString& texte)
{
    // Empty parts are kept: "jean  dupont" gives "jean.*.*dupont", which matches the same rows as
    // "jean.*dupont".
    QStringList mots = texte.split(u' ');
    for (QString& mot : mots)
        mot = QRegularExpression::escape(mot);
    return QRegularExpression(mots.join(QStringLiteral(".*")), QRegularExpression::CaseInsensitiveOption);
}

void ProxyRechercheContacts::setSourceModel(QAbstractItemModel* source)
{
    // Null for any other model type, which sends every row through the expression.
    m_contacts = dynamic_cast<ModelListeContact*>(source);
    QSortFilterProxyModel::setSourceModel(source);
}

void ProxyRechercheContacts::setRecherche(const QString& texte)
{
    m_texte = texte;
    m_mots.clear();
    m_motsSimples = true;
    // Empty words are skipped here, so a text of blanks leaves m_mots empty.
    for (const QString& mot : texte.split(u' ', Qt::SkipEmptyParts)) {
        m_mots << mot;
        // One such word sends the whole search through the expression.
        if (contientFinDeLigne(mot) || contientSubstitut(mot))
            m_motsSimples = false;
    }
    const QRegularExpression expression = expressionRecherche(texte);
    // Kept to tell later whether the proxy's filter is still this one.
    m_motif = expression.pattern();
    setFilterKeyColumn(ModelListeContact::COLONNE_RECHERCHE);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterRegularExpression(expression);
}

bool ProxyRechercheContacts::filterAcceptsRow(int ligneSource, const QModelIndex& parentSource) const
{
    const QRegularExpression& filtre = filterRegularExpression();
    // The fast path holds only while every setting setRecherche made is unchanged and the model is
    // flat.
    if (!m_contacts || parentSource.isValid() || !m_motsSimples || filtre.pattern() != m_motif
        || filterKeyColumn() != ModelListeContact::COLONNE_RECHERCHE
        || !(filtre.patternOptions() & QRegularExpression::CaseInsensitiveOption) || filterRole() != Qt::DisplayRole)
        return QSortFilterProxyModel::filterAcceptsRow(ligneSource, parentSource);
    // An empty word list matches every row, as its pattern does.
    if (m_mots.isEmpty())
        return true;
    return accepteRapide(ligneSource);
}

bool ProxyRechercheContacts::accepteExpression(int ligneSource, const QModelIndex& parentSource) const
{
    return QSortFilterProxyModel::filterAcceptsRow(ligneSource, parentSource);
}

bool ProxyRechercheContacts::accepteRapide(int ligneSource) const
{
    const Destinataire* c = m_contacts->getContact(ligneSource);
    // A row without a contact is matched by the expression.
    if (!c)
        return accepteExpression(ligneSource, QModelIndex());
    // The fields in the order of the search column.
    const std::array<const QString*, NB_CHAMPS_RECHERCHE> champs = {
        &c->getNom(),        &c->getPrenom(),       &c->getEntreprise(),
        &c->getFonction(),   &c->getAdresseL1(),    &c->getAdresseL2(),
        &c->getAdresseComplementAdresse(),          &c->getAdresseComplementNom(),
        &c->getCommune(),    &c->getCp(),           &c->getPays(),
        &c->getEmail(),      &c->getTelPrincipal(), &c->getTelSecondaire(),
        &c->getFax()};
    for (const QString* champ : champs) {
        // ".*" does not cross a line break, so such a row needs the expression.
        if (contientFinDeLigne(*champ))
            return accepteExpression(ligneSource, QModelIndex());
    }

    // Where the next word may start: copy, field, position in the field.
    int copie = 0;
    int champ = 0;
    qsizetype position = 0;
    // Resumes from the current field and position, so words are found in order, each after the
    // previous one; the earliest match leaves the most room for the rest.
    const auto chercher = [&](const QString& mot) {
        for (; champ < NB_CHAMPS_RECHERCHE; ++champ, position = 0) {
            const qsizetype trouvee =
                QStringView(*champs[size_t(champ)]).indexOf(mot, position, Qt::CaseInsensitive);
            if (trouvee >= 0) {
                // The field is not advanced, so the next word may follow in the same field.
                position = trouvee + mot.size();
                return true;
            }
        }
        return false;
    };
    // Example with Martin as nom and Paris as commune, words "paris martin": paris is found in
    // commune, martin is not in the fields after it, so the next copy is searched from nom and
    // finds it.
    for (const QString& mot : m_mots) {
        if (chercher(mot))
            continue;
        // Not in the rest of this copy: the next copy, from its start. A word
        // missing from a whole copy is missing from all of them.
        if (++copie >= ModelListeContact::REPETITIONS_RECHERCHE)
            return false;
        champ = 0;
        position = 0;
        if (!chercher(mot))
            return false;
    }
    // Every word was found within the allowed copies.
    return true;
}
