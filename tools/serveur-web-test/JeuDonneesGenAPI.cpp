/*
 * Builds a fixed in-memory data set once, in the constructor, then answers lookups on it: the data
 * set holds sub-dossiers, physical and legal clients and partners kept as JSON objects. The
 * lookups find a sub-dossier by id, check document ids of the form id-D rank, generate a one-page
 * PDF for a document, and search names regardless of case and accents. The three search methods go
 * through trouve, which folds both sides with plier. After the loop that creates the generic
 * sub-dossiers, a few are altered to give edge cases: sixty documents, none at all, an id with a
 * space and a slash, varied phone lists, and a comparant whose type is written in lower case.
 */
#include "JeuDonneesGenAPI.h"

#include <QJsonArray>
#include <QRegularExpression>

// These name the sub-dossiers the constructor alters; DOSSIER_IDENTIFIANT_SPECIAL replaces the id
// of the twelfth one, so "SD012" never exists.
const QString JeuDonneesGenAPI::DOSSIER_60_DOCUMENTS = QStringLiteral("SD010");
const QString JeuDonneesGenAPI::DOSSIER_SANS_DOCUMENT = QStringLiteral("SD011");
const QString JeuDonneesGenAPI::DOSSIER_IDENTIFIANT_SPECIAL = QStringLiteral("SD 012/b");
const QString JeuDonneesGenAPI::DOSSIER_TELEPHONES = QStringLiteral("SD020");
const QString JeuDonneesGenAPI::DOSSIER_TYPE_INCONNU = QStringLiteral("SD021");

namespace
{
// Lower case, without accents.
QString plier(const QString& texte)
{
    // NFD splits an accented letter into its base and a combining mark; the mark is dropped and
    // the rest lower-cased, so "Prés" becomes "pres".
    const QString decompose = texte.normalized(QString::NormalizationForm_D);
    QString resultat;
    for (const QChar c : decompose) {
        if (c.category() != QChar::Mark_NonSpacing)
            resultat += c.toLower();
    }
    return resultat;
}

bool trouve(const QString& texte, const QString& cible)
{
    // Each whitespace-separated word of the folded query is tested as a substring of the folded
    // target, and any single hit is a match: "pres" matches "Lotissement Les Prés", and "ven"
    // matches a title starting with "Vente". A blank query yields no words and so never matches.
    const QString plie = plier(cible);
    const QStringList mots = plier(texte).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& mot : mots) {
        if (plie.contains(mot))
            return true;
    }
    return false;
}

QJsonObject intitule(const QString& texte)
{
    // The {"intitule": text} shape used here for civility, street type, number extension and
    // partner type.
    return QJsonObject{{QStringLiteral("intitule"), texte}};
}

QJsonObject adresse(const QString& numero, const QJsonValue& extension, const QString& typeVoie, const QString& voie,
                    const QString& codePostal, const QString& commune)
{
    // A null extension becomes JSON null instead of an intitule object; the postcode and town are
    // nested under "commune".
    return QJsonObject{
        {QStringLiteral("numero"), numero},
        {QStringLiteral("extensionNumero"),
         extension.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(intitule(extension.toString()))},
        {QStringLiteral("typeVoie"), intitule(typeVoie)},
        {QStringLiteral("voie"), voie},
        {QStringLiteral("commune"),
         QJsonObject{{QStringLiteral("codePostal"), codePostal}, {QStringLiteral("nom"), commune}}},
    };
}

QJsonArray telephones(const QList<QPair<QString, QString>>& liste)
{
    // Order and duplicates are kept, so two entries of the same phone type both appear.
    QJsonArray tableau;
    for (const auto& telephone : liste) {
        tableau.append(QJsonObject{{QStringLiteral("typeTelephone"), telephone.first},
                                   {QStringLiteral("numero"), telephone.second}});
    }
    return tableau;
}

QJsonObject personne(const QString& id, const QString& civilite, const QString& nom, const QString& prenom,
                     const QString& profession, const QJsonObject& adresseCourante,
                     const QList<QPair<QString, QString>>& numeros)
{
    // complementAdresse always starts as null; callers replace it with insert where needed. The
    // email is the folded "prenom.nom" with spaces removed, so prenom "Éa" and nom "B C" give
    // "ea.bc" before the fixed domain.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("civilite"), intitule(civilite)},
        {QStringLiteral("nomUsage"), nom},
        {QStringLiteral("prenom"), prenom},
        {QStringLiteral("profession"), profession},
        {QStringLiteral("adresse"), adresseCourante},
        {QStringLiteral("complementAdresse"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("email"), plier(prenom + QLatin1Char('.') + nom).remove(QLatin1Char(' ')) + QStringLiteral("@exemple.fr")},
        {QStringLiteral("telephones"), telephones(numeros)},
    };
}

// A one-page PDF showing the text (ASCII), its cross-reference table exact.
QByteArray pdfUnePage(const QByteArray& texte)
{
    QByteArray echappe = texte;
    // Backslashes are escaped before parentheses; in the other order, the backslash added before
    // each parenthesis would itself be doubled. For example, "a(b" becomes "a\(b".
    echappe.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    const QByteArray flux = "BT /F1 18 Tf 72 770 Td (" + echappe + ") Tj ET\n";
    // Objects are numbered from 1 in list order: catalog 1, pages 2, page 3, content stream 4,
    // font 5. References such as "4 0 R" depend on this order.
    const QList<QByteArray> objets{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(flux.size()) + " >>\nstream\n" + flux + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> positions;
    // The offset of each "N 0 obj" line is taken before it is appended; the cross-reference table
    // must give these exact offsets.
    for (qsizetype i = 0; i < objets.size(); ++i) {
        positions.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objets.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the free entry, then there is one 20-byte line per object with its offset padded
    // to ten digits: offset 15 gives "0000000015 00000 n ". With five objects, /Size is 6, and
    // startxref points at the "xref" keyword.
    pdf += "xref\n0 " + QByteArray::number(objets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype position : positions)
        pdf += QByteArray::number(position).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
} // namespace

JeuDonneesGenAPI::JeuDonneesGenAPI()
{
    // Every generic sub-dossier gets these three names, with dots, a slash and a non-ASCII sign,
    // so special characters turn up throughout the data set.
    const QStringList documentsCourants{QStringLiteral("Acte de vente 12.05.2023"), QStringLiteral("Projet/acte.docx"),
                                        QStringLiteral("Acte n°3.v2")};
    const QList<QPair<QString, QString>> comparantsCourants{{QStringLiteral("CP-MARTIN"), QStringLiteral("ClientPhysique")}};
    const QStringList partenairesCourants{QStringLiteral("PA-NOTAIRE")};

    // This creates 120 sub-dossiers with three-digit ids: i=7 gives "SD007" and "Dossier 007". The
    // day of the creation date cycles from 01 to 28, so i=29 gets day 01 again.
    for (int i = 1; i <= 120; ++i) {
        SousDossier dossier;
        dossier.id = QStringLiteral("SD%1").arg(i, 3, 10, QLatin1Char('0'));
        dossier.intitule = QStringLiteral("Dossier %1").arg(i, 3, 10, QLatin1Char('0'));
        dossier.dateCreation = QStringLiteral("2024-03-%1T09:30:00").arg((i - 1) % 28 + 1, 2, 10, QLatin1Char('0'));
        dossier.documents = documentsCourants;
        dossier.comparants = comparantsCourants;
        dossier.partenaires = partenairesCourants;
        m_sousDossiers.append(dossier);
    }
    // The rank is 1-based, so modifier(10) is SD010. The returned references stay valid because
    // the list is no longer resized.
    auto modifier = [this](int rang) -> SousDossier& { return m_sousDossiers[rang - 1]; };
    modifier(1).intitule = QStringLiteral("Succession Hélène Dupré");
    modifier(2).intitule = QStringLiteral("Vente Martin / Lefèvre");
    modifier(3).intitule = QStringLiteral("Donation Bernard");
    modifier(10).intitule = QStringLiteral("Lotissement Les Prés");
    // SD010 gets sixty documents, "Pièce 01" to "Pièce 60", in place of the three common ones.
    modifier(10).documents.clear();
    for (int i = 1; i <= 60; ++i)
        modifier(10).documents << QStringLiteral("Pièce %1").arg(i, 2, 10, QLatin1Char('0'));
    modifier(11).intitule = QStringLiteral("Dossier sans document");
    // With no documents, existeDocument is false for every id under SD011.
    modifier(11).documents.clear();
    // sousDossier matches on id, so after this change only the special id finds this entry; its
    // comparant id also holds a space and a slash.
    modifier(12).id = DOSSIER_IDENTIFIANT_SPECIAL;
    modifier(12).intitule = QStringLiteral("Bail commercial Leroy");
    modifier(12).comparants = {{QStringLiteral("CP 7/a"), QStringLiteral("ClientPhysique")}};
    modifier(20).intitule = QStringLiteral("Parties et téléphones");
    // Four comparants, one of them legal, whose records below differ in phone order, carry two
    // faxes, or lack a number extension.
    modifier(20).comparants = {{QStringLiteral("CP-DOMPORT"), QStringLiteral("ClientPhysique")},
                               {QStringLiteral("CM-PRO"), QStringLiteral("ClientMoral")},
                               {QStringLiteral("CP-2FAX"), QStringLiteral("ClientPhysique")},
                               {QStringLiteral("CP-SANSEXT"), QStringLiteral("ClientPhysique")}};
    modifier(21).intitule = QStringLiteral("Comparant de type inconnu");
    // The second comparant's type is in lower case, and its id has no record in any client map.
    modifier(21).comparants = {{QStringLiteral("CP-MARTIN"), QStringLiteral("ClientPhysique")},
                               {QStringLiteral("CP-INCONNU"), QStringLiteral("clientphysique")}};

    const QJsonObject paris = adresse(QStringLiteral("12"), QStringLiteral("bis"), QStringLiteral("rue"),
                                      QStringLiteral("des Lilas"), QStringLiteral("75011"), QStringLiteral("Paris"));
    QJsonObject martin = personne(QStringLiteral("CP-MARTIN"), QStringLiteral("Monsieur"), QStringLiteral("Martin"),
                                  QStringLiteral("Paul"), QStringLiteral("Ingénieur"), paris,
                                  {{QStringLiteral("Portable"), QStringLiteral("0611223344")},
                                   {QStringLiteral("Domicile"), QStringLiteral("0144556677")}});
    // insert replaces the null complementAdresse set by personne.
    martin.insert(QStringLiteral("complementAdresse"), QStringLiteral("Bâtiment B"));
    m_clientsPhysiques.insert(QStringLiteral("CP-MARTIN"), martin);
    m_clientsPhysiques.insert(QStringLiteral("CP-DOMPORT"),
                              personne(QStringLiteral("CP-DOMPORT"), QStringLiteral("Madame"), QStringLiteral("Petit"),
                                       QStringLiteral("Claire"), QStringLiteral("Architecte"), paris,
                                       {{QStringLiteral("Domicile"), QStringLiteral("0140000001")},
                                        {QStringLiteral("Portable"), QStringLiteral("0612345678")}}));
    m_clientsPhysiques.insert(QStringLiteral("CP-2FAX"),
                              personne(QStringLiteral("CP-2FAX"), QStringLiteral("Monsieur"), QStringLiteral("Roux"),
                                       QStringLiteral("Marc"), QStringLiteral("Médecin"), paris,
                                       {{QStringLiteral("Fax"), QStringLiteral("0140000010")},
                                        {QStringLiteral("Fax"), QStringLiteral("0140000011")},
                                        {QStringLiteral("Portable"), QStringLiteral("0600000001")}}));
    m_clientsPhysiques.insert(QStringLiteral("CP-SANSEXT"),
                              personne(QStringLiteral("CP-SANSEXT"), QStringLiteral("Mademoiselle"),
                                       QStringLiteral("Blanc"), QStringLiteral("Lucie"), QStringLiteral("Étudiante"),
                                       adresse(QStringLiteral("8"), QJsonValue(QJsonValue::Null),
                                               QStringLiteral("avenue"), QStringLiteral("Foch"),
                                               QStringLiteral("69006"), QStringLiteral("Lyon")),
                                       {{QStringLiteral("Domicile"), QStringLiteral("0478000000")}}));
    m_clientsPhysiques.insert(QStringLiteral("CP 7/a"),
                              personne(QStringLiteral("CP 7/a"), QStringLiteral("Monsieur"), QStringLiteral("Leroy"),
                                       QStringLiteral("Jean"), QStringLiteral("Commerçant"), paris,
                                       {{QStringLiteral("Portable"), QStringLiteral("0699999999")}}));
    m_clientsPhysiques.insert(QStringLiteral("CL-DUPRE"),
                              personne(QStringLiteral("CL-DUPRE"), QStringLiteral("Madame"), QStringLiteral("Dupré"),
                                       QStringLiteral("Hélène"), QStringLiteral("Retraitée"), paris,
                                       {{QStringLiteral("Portable"), QStringLiteral("0655443322")}}));

    // The legal client is built by personne, then reshaped: profession is removed and
    // raisonSociale and siretsiren are added. Its empty civility and prenom remain as empty
    // strings.
    QJsonObject pro = personne(QStringLiteral("CM-PRO"), QString(), QStringLiteral("Durand"), QString(), QString(),
                               adresse(QStringLiteral("3"), QStringLiteral("ter"), QStringLiteral("boulevard"),
                                       QStringLiteral("Voltaire"), QStringLiteral("75011"), QStringLiteral("Paris")),
                               {{QStringLiteral("Professionnel"), QStringLiteral("0145000000")}});
    pro.remove(QStringLiteral("profession"));
    pro.insert(QStringLiteral("raisonSociale"), QStringLiteral("SCI Les Tilleuls"));
    pro.insert(QStringLiteral("siretsiren"), QStringLiteral("123456789"));
    m_clientsMoraux.insert(QStringLiteral("CM-PRO"), pro);

    // A partner swaps nomUsage for "nom", drops profession, and gains typePartenaire;
    // rechercherPartenaires searches that "nom" field.
    const auto notaire = [&](const QString& id, const QString& nom, const QString& telephone) {
        QJsonObject partenaire = personne(id, QString(), QString(), QString(), QString(), paris,
                                          {{QStringLiteral("Professionnel"), telephone}});
        partenaire.remove(QStringLiteral("nomUsage"));
        partenaire.remove(QStringLiteral("profession"));
        partenaire.insert(QStringLiteral("nom"), nom);
        partenaire.insert(QStringLiteral("typePartenaire"), intitule(QStringLiteral("Notaire")));
        m_partenaires.insert(id, partenaire);
    };
    notaire(QStringLiteral("PA-NOTAIRE"), QStringLiteral("Étude Durand"), QStringLiteral("0150000000"));
    notaire(QStringLiteral("PA-DUPRE"), QStringLiteral("Étude Dupré"), QStringLiteral("0150000001"));

    // Links from client or partner ids to sub-dossier ids; SD002 belongs to two clients.
    m_dossiersClients.insert(QStringLiteral("CL-DUPRE"), {QStringLiteral("SD001"), QStringLiteral("SD002")});
    m_dossiersClients.insert(QStringLiteral("CP-MARTIN"), {QStringLiteral("SD002"), QStringLiteral("SD004")});
    m_dossiersPartenaires.insert(QStringLiteral("PA-DUPRE"), {QStringLiteral("SD003")});
    m_dossiersPartenaires.insert(QStringLiteral("PA-NOTAIRE"), {QStringLiteral("SD005")});
}

const JeuDonneesGenAPI::SousDossier* JeuDonneesGenAPI::sousDossier(const QString& id) const
{
    // Linear search in construction order. The pointer points into m_sousDossiers, and the result
    // is null when no id matches.
    for (const SousDossier& dossier : m_sousDossiers) {
        if (dossier.id == id)
            return &dossier;
    }
    return nullptr;
}

QString JeuDonneesGenAPI::idDocument(const SousDossier& dossier, int rang) const
{
    // The rank is not padded: SD010 with rank 7 gives "SD010-D7".
    return dossier.id + QStringLiteral("-D") + QString::number(rang);
}

bool JeuDonneesGenAPI::existeDocument(const QString& id) const
{
    // The split is at the last "-D", so "SD 012/b-D2" gives the sub-dossier "SD 012/b" and rank 2.
    // Rebuilding the id rejects forms that toInt accepts, such as "SD010-D07", and the rank must
    // lie between 1 and the document count.
    const qsizetype marque = id.lastIndexOf(QStringLiteral("-D"));
    if (marque < 0)
        return false;
    const SousDossier* dossier = sousDossier(id.left(marque));
    bool ok = false;
    const int rang = id.mid(marque + 2).toInt(&ok);
    return dossier && ok && rang >= 1 && rang <= dossier->documents.size() && idDocument(*dossier, rang) == id;
}

QByteArray JeuDonneesGenAPI::contenuDocument(const QString& id)
{
    QByteArray texte;
    // Each UTF-16 unit above 127 becomes '?', so the text given to pdfUnePage stays ASCII. No
    // existence check is made: any id yields a PDF.
    for (const QChar c : id)
        texte += c.unicode() < 128 ? char(c.unicode()) : '?';
    return pdfUnePage("Document " + texte);
}

QStringList JeuDonneesGenAPI::rechercherSousDossiers(const QString& texte) const
{
    QStringList ids;
    // Matching uses the title only, and results come in construction order.
    for (const SousDossier& dossier : m_sousDossiers) {
        if (trouve(texte, dossier.intitule))
            ids << dossier.id;
    }
    return ids;
}

QStringList JeuDonneesGenAPI::rechercherClients(const QString& texte) const
{
    QStringList ids;
    // Physical clients come first, then legal ones, each in the map's key order. A key missing
    // from a record adds an empty string, so physical clients match on nomUsage and prenom, and
    // legal ones also on raisonSociale.
    for (const QMap<QString, QJsonObject>* clients : {&m_clientsPhysiques, &m_clientsMoraux}) {
        for (auto it = clients->cbegin(); it != clients->cend(); ++it) {
            const QJsonObject& client = it.value();
            const QString noms = client.value(QStringLiteral("nomUsage")).toString() + QLatin1Char(' ')
                                 + client.value(QStringLiteral("prenom")).toString() + QLatin1Char(' ')
                                 + client.value(QStringLiteral("raisonSociale")).toString();
            if (trouve(texte, noms))
                ids << it.key();
        }
    }
    return ids;
}

QStringList JeuDonneesGenAPI::rechercherPartenaires(const QString& texte) const
{
    QStringList ids;
    // Matching uses the "nom" field only, and results come in key order.
    for (auto it = m_partenaires.cbegin(); it != m_partenaires.cend(); ++it) {
        if (trouve(texte, it.value().value(QStringLiteral("nom")).toString()))
            ids << it.key();
    }
    return ids;
}
