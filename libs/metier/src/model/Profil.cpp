/*
 * Holds a subscriber profile: a category, a civility, text fields for names, address and contacts,
 * a birth date, a flag and an option mask. Named setters store a value and, when it exceeds its
 * field's limit, trace it and cut it; setValeurs and copier route text through them, while
 * appliquerLimites cuts silently and runs before each stream write and after each read. Free text
 * is parsed into category and civility codes, and the profile is rendered as a trace dump, a
 * postal address, a short recipient line, a display name, a table row matching its column headers,
 * and XML elements.
 */
#include "model/Profil.h"

#include "model/FluxQuorvane.h"
#include "model/OptionsEnveloppe.h"
#include "model/XmlItem.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QDataStream>
#include <QRegExp>

// Marker text; toXml restores it in full when the stored postal code equals its first LIMITE_CP
// characters.
const QString Profil::ERREUR_COMPARAISON_CHAMP = QStringLiteral("ERREUR_COMPARAISON_CHAMP");

namespace {

const QString TITRE_LECTURE = QStringLiteral("Erreur de deserialisation : Profil operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de serialisation : Profil operator << - memoire systeme insuffisante");
// Used to parse, to print and to reset the birth date; a text that does not match it yields an
// invalid QDateTime.
const QString FORMAT_DATE_NAISSANCE = QStringLiteral("dd-MM-yyyy");

// Over-limit rule of the named setters: store, then trace and cut.
void affecter(QString& champ, const QString& valeur, int limite, const char* texteTrace)
{
    champ = valeur;
    // A value equal to the limit is accepted; only a longer value is traced, with the limit
    // appended to the caller's prefix, and then cut to its first `limite` characters.
    if (champ.length() <= limite)
        return;
    Trace::tracer(QString::fromUtf8(texteTrace) + QString::number(limite) + QStringLiteral(" ) !"));
    champ.truncate(limite);
}

QString joindre(const QStringList& parties)
{
    // Empty parts are kept, so each still adds a separator: {"", "X"} gives " X". getPrenomNom
    // measures these blanks and trims only at the end.
    return parties.join(QLatin1Char(' '));
}

} // namespace

Profil::Profil() = default;

Profil::~Profil() = default;

void Profil::setNom(const QString& valeur)
{
    // Name, first name, company, function, email and country use LIMITE_LONGUE; address lines,
    // town and both complements use LIMITE_ADRESSE; phones and fax use LIMITE_TELEPHONE.
    affecter(nom, valeur, LIMITE_LONGUE, "Profil::setNom - le nom depasse la taille limite du champ ( max=");
}

void Profil::setPrenom(const QString& valeur)
{
    affecter(prenom, valeur, LIMITE_LONGUE,
             "Profil::setPrenom - le prenom depasse la taille limite du champ ( max=");
}

void Profil::setEntreprise(const QString& valeur)
{
    affecter(entreprise, valeur, LIMITE_LONGUE,
             "Profil::setEntreprise - l'entreprise depasse la taille limite du champ ( max=");
}

void Profil::setFonction(const QString& valeur)
{
    affecter(fonction, valeur, LIMITE_LONGUE,
             "Profil::setFonction - la fonction depasse la taille limite du champ ( max=");
}

void Profil::setEmail(const QString& valeur)
{
    affecter(email, valeur, LIMITE_LONGUE, "Profil::setEmail - l'email depasse la taille limite du champ ( max=");
}

void Profil::setPays(const QString& valeur)
{
    affecter(pays, valeur, LIMITE_LONGUE, "Profil::setPays - le pays depasse la taille limite du champ ( max=");
}

void Profil::setAdresseL1(const QString& valeur)
{
    affecter(adresseL1, valeur, LIMITE_ADRESSE,
             "Profil::setAdresseL1 - l'adresse L1 depasse la taille limite du champ ( max=");
}

void Profil::setAdresseL2(const QString& valeur)
{
    affecter(adresseL2, valeur, LIMITE_ADRESSE,
             "Profil::setAdresseL2 - l'adresse L2 depasse la taille limite du champ ( max=");
}

void Profil::setCommune(const QString& valeur)
{
    affecter(commune, valeur, LIMITE_ADRESSE,
             "Profil::setCommune - la commune depasse la taille limite du champ ( max=");
}

void Profil::setAdresseComplementNom(const QString& valeur)
{
    affecter(complementNom, valeur, LIMITE_ADRESSE,
             "Profil::setAdresseComplementNom - le complement de nom depasse la taille limite du champ ( max=");
}

void Profil::setAdresseComplementAdresse(const QString& valeur)
{
    affecter(complementAdresse, valeur, LIMITE_ADRESSE,
             "Profil::setAdresseComplementAdresse - le complement d'adresse depasse la taille limite du champ "
             "( max=");
}

void Profil::setTelPrincipal(const QString& valeur)
{
    affecter(telPrincipal, valeur, LIMITE_TELEPHONE,
             "Profil::setTelPrincipal - le numero de telephone depasse la taille limite du champ ( max=");
}

void Profil::setTelSecondaire(const QString& valeur)
{
    affecter(telSecondaire, valeur, LIMITE_TELEPHONE,
             "Profil::setTelSecondaire - le numero de telephone depasse la taille limite du champ ( max=");
}

void Profil::setFax(const QString& valeur)
{
    affecter(fax, valeur, LIMITE_TELEPHONE, "Profil::setFax - le numero de fax depasse la taille limite du champ ( max=");
}

void Profil::setCp(const QString& valeur)
{
    cp = valeur;
    if (cp.length() <= LIMITE_CP)
        return;
    // Unlike the other setters, the trace carries the rejected value, escaped so that control
    // characters in it cannot break the trace line.
    Trace::tracer(QStringLiteral("Profil::setCp(\"") + echapperCaracteresDeControle(valeur)
                  + QStringLiteral("\")- le code postal depasse la taille limite du champ ( max=")
                  + QString::number(LIMITE_CP) + QStringLiteral(" ) !"));
    cp.truncate(LIMITE_CP);
}

void Profil::setDateNaissance(const QString& texte)
{
    // The format has no time part, so a parsed date falls at midnight; no check is made here, and
    // a malformed text leaves an invalid date.
    dateNaissance = QDateTime::fromString(texte, FORMAT_DATE_NAISSANCE);
}

void Profil::setPapierForce(bool actif)
{
    // Only the PAPIER_FORCE bit changes; the other option bits stay as they were.
    if (actif)
        options |= OptionsEnveloppe::PAPIER_FORCE;
    else
        options &= ~OptionsEnveloppe::PAPIER_FORCE;
}

bool Profil::isPapierForce() const
{
    return OptionsEnveloppe::isPapierForce(options);
}

void Profil::setAccepteRecommande(bool actif)
{
    if (actif)
        options |= OptionsEnveloppe::ACCEPTE_RECOMMANDE;
    else
        options &= ~OptionsEnveloppe::ACCEPTE_RECOMMANDE;
}

bool Profil::isAccepteRecommande() const
{
    return OptionsEnveloppe::isAccepteRecommande(options);
}

void Profil::setValeurs(int idAbonne_, int type_, const QString& nom_, const QString& prenom_,
                        const QString& commune_, const QString& cp_, const QString& adresseL1_,
                        const QString& adresseL2_, const QString& fonction_, const QString& entreprise_,
                        const QString& email_, const QString& telPrincipal_, const QString& telSecondaire_,
                        const QString& fax_, int civilite_, const QDateTime& dateNaissance_, const QString& pays_,
                        int options_, bool normalisee_, const QString& complementNom_,
                        const QString& complementAdresse_, const QString& login_)
{
    // Identifier, login, category, civility, birth date, options and flag are taken as given;
    // every text field except the login goes through its setter, so oversize values are traced and
    // cut.
    idAbonne = idAbonne_;
    login = login_;
    type = type_;
    setNom(nom_);
    setPrenom(prenom_);
    setCommune(commune_);
    setCp(cp_);
    setAdresseL1(adresseL1_);
    setAdresseL2(adresseL2_);
    setFonction(fonction_);
    setEntreprise(entreprise_);
    setTelPrincipal(telPrincipal_);
    setTelSecondaire(telSecondaire_);
    setFax(fax_);
    setEmail(email_);
    civilite = civilite_;
    dateNaissance = dateNaissance_;
    setPays(pays_);
    options = options_;
    normalisee = normalisee_;
    setAdresseComplementNom(complementNom_);
    setAdresseComplementAdresse(complementAdresse_);
}

void Profil::copier(const Profil& autre)
{
    // With the same object, each argument would be a reference to the field being assigned; the
    // early return skips that pointless pass.
    if (&autre == this)
        return;
    setValeurs(autre.idAbonne, autre.type, autre.nom, autre.prenom, autre.commune, autre.cp, autre.adresseL1,
               autre.adresseL2, autre.fonction, autre.entreprise, autre.email, autre.telPrincipal,
               autre.telSecondaire, autre.fax, autre.civilite, autre.dateNaissance, autre.pays, autre.options,
               autre.normalisee, autre.complementNom, autre.complementAdresse, autre.login);
}

void Profil::vider()
{
    // Resets to identifier -1, professional category, empty texts, no civility and options 0.
    idAbonne = -1;
    type = PROFESSIONNEL;
    login.clear();
    fonction.clear();
    entreprise.clear();
    prenom.clear();
    adresseL1.clear();
    adresseL2.clear();
    nom.clear();
    cp.clear();
    commune.clear();
    pays.clear();
    telPrincipal.clear();
    telSecondaire.clear();
    fax.clear();
    email.clear();
    complementAdresse.clear();
    complementNom.clear();
    civilite = AUCUNE;
    // Day and month 00 are not a valid date, so this leaves an invalid QDateTime, which the dump
    // prints as empty.
    dateNaissance = QDateTime::fromString(QStringLiteral("00-00-0000"), FORMAT_DATE_NAISSANCE);
    normalisee = false;
    options = 0;
}

// Identifier, login, birth date, country, flag and options are left out of the comparison, so two
// profiles differing only in those fields count as identical.
bool Profil::estIdentique(const Profil& autre) const
{
    // QString's == already treats a null and an empty text as equal.
    return type == autre.type && fonction == autre.fonction && entreprise == autre.entreprise
           && prenom == autre.prenom && adresseL1 == autre.adresseL1 && adresseL2 == autre.adresseL2
           && nom == autre.nom && commune == autre.commune && cp == autre.cp
           && telPrincipal == autre.telPrincipal && telSecondaire == autre.telSecondaire && fax == autre.fax
           && email == autre.email && civilite == autre.civilite && complementNom == autre.complementNom
           && complementAdresse == autre.complementAdresse;
}

void Profil::appliquerLimites()
{
    // Cuts every limited field without tracing; the stream operators call it before writing and
    // after reading.
    adresseL1.truncate(LIMITE_ADRESSE);
    adresseL2.truncate(LIMITE_ADRESSE);
    complementAdresse.truncate(LIMITE_ADRESSE);
    complementNom.truncate(LIMITE_ADRESSE);
    commune.truncate(LIMITE_ADRESSE);
    pays.truncate(LIMITE_ADRESSE);
    cp.truncate(LIMITE_CP);
    telPrincipal.truncate(LIMITE_TELEPHONE);
    telSecondaire.truncate(LIMITE_TELEPHONE);
    fax.truncate(LIMITE_TELEPHONE);
    nom.truncate(LIMITE_LONGUE);
    prenom.truncate(LIMITE_LONGUE);
    fonction.truncate(LIMITE_LONGUE);
    entreprise.truncate(LIMITE_LONGUE);
    email.truncate(LIMITE_LONGUE);
}

// ---------------------------------------------------------------------------
// Parsers and text forms

int Profil::typeFromString(const QString& texte)
{
    // The key is matched against three spellings of the professional category only; any other key,
    // unrecognised text included, gives PARTICULIER.
    const QString cle = supprimerEspaces(cleComparaison(texte)).toUpper();
    if (cle == QLatin1String("PRO") || cle == QLatin1String("PROF") || cle == QLatin1String("PROFESSIONNEL"))
        return PROFESSIONNEL;
    return PARTICULIER;
}

int Profil::civiliteFromString(const QString& texte)
{
    // Substring tests on the uppercased text, so their order decides the result: "MME" contains
    // "MM" and gives MADAME, "MLLE" reaches the "ML" test and gives MADEMOISELLE, and any
    // remaining text with an M, such as "M.", gives MONSIEUR.
    const QString t = texte.toUpper();
    auto contient = [&t](const char* motif) { return t.contains(QLatin1String(motif)); };
    const bool formeMonsieur = contient("MONSIEUR") || contient("MESSIEURS") || contient("M.") || contient("MR");

    // The madame forms are tested first. "MONSIEUR OU MADAME" enters here and, having a monsieur
    // form, gives MONSIEUR_OU_MADAME, while "MME" has none, does not end in M, and gives MADAME.
    if (contient("MADAME") || contient("MESDAMES") || contient("MM")) {
        if (formeMonsieur || contient("M ") || t.endsWith(QLatin1Char('M')))
            return MONSIEUR_OU_MADAME;
        return MADAME;
    }
    if (contient("ML") || contient("MEL") || contient("MADEMOISELLE") || contient("MESDEMOISELLES"))
        return MADEMOISELLE;
    if (formeMonsieur || contient("M"))
        return MONSIEUR;
    // Text with no letter M at all, such as "DR", gets no civility.
    return AUCUNE;
}

QString Profil::civiliteToString(int civilite)
{
    switch (civilite) {
    case AUCUNE: return QString();
    case MONSIEUR: return QStringLiteral("M.");
    case MADAME: return QStringLiteral("Mme");
    case MADEMOISELLE: return QStringLiteral("Mlle");
    case MONSIEUR_OU_MADAME: return QStringLiteral("M. ou Mme");
    }
    // Values outside the five codes get this marker text; AUCUNE gives a null string.
    return QStringLiteral("!!! civilite inconnue !!!");
}

QStringList Profil::getEntetesColonnes()
{
    // Same order as toStringList; changing one list without the other misaligns the columns.
    return {QStringLiteral("Particulier / Professionnel"),
            QStringLiteral("Civilite"),
            QStringLiteral("Nom"),
            QStringLiteral("Prenom"),
            QStringLiteral("Complement Nom"),
            QStringLiteral("Adresse"),
            QStringLiteral("Adresse L2"),
            QStringLiteral("Complement Adresse"),
            QStringLiteral("Commune"),
            QStringLiteral("CP"),
            QStringLiteral("Entreprise / Organisation"),
            QStringLiteral("Fonction / Service"),
            QStringLiteral("Tel Principal"),
            QStringLiteral("Tel Secondaire"),
            QStringLiteral("Fax"),
            QStringLiteral("Email")};
}

bool Profil::verifierMotDePasse(const QString& motDePasse)
{
    // The compatibility engine: "\d" and "." keep the meaning the accounts
    // were created with on the operator's side.
    QRegExp regle(QStringLiteral("^(?=.{8,}$)(?=.*[a-z])(?=.*[A-Z])(?=.*\\d)"));
    // The lookaheads demand, from the start, 8 or more characters up to the end, a lowercase
    // letter, an uppercase letter and a digit; indexIn returns 0 on a match and -1 otherwise.
    // Example: "Abcdefg1" passes, while "abcdefg1" fails for lack of an uppercase letter.
    return regle.indexIn(motDePasse) == 0;
}

// The dump goes to the trace: each field from outside (an imported row, the
// operator's answer) is written escaped, so that it stays on its own line.
QString Profil::toString() const
{
    // Dump lines end in CR LF, except those produced by optionsToString, which end in a bare line
    // feed.
    const QString fin = QStringLiteral("\r\n");
    QString texte = (type == PARTICULIER) ? QStringLiteral("Particulier\r\n") : QStringLiteral("Professionnel\r\n");
    texte += QStringLiteral("IdAbonne:\t") + QString::number(idAbonne) + fin;
    texte += QStringLiteral("Login:\t") + echapperCaracteresDeControle(login) + fin;
    // The civility text comes from fixed literals and is printed unescaped.
    texte += QStringLiteral("Civilite:\t") + civiliteToString(civilite) + fin;
    texte += QStringLiteral("Nom:\t") + echapperCaracteresDeControle(nom) + fin;
    texte += QStringLiteral("Prenom:\t") + echapperCaracteresDeControle(prenom) + fin;
    // An invalid birth date, as left by vider or by a malformed setDateNaissance, prints as an
    // empty value.
    texte += QStringLiteral("Date de naissance:\t") + dateNaissance.toString(FORMAT_DATE_NAISSANCE) + fin;
    texte += QStringLiteral("Adresse L1:\t") + echapperCaracteresDeControle(adresseL1) + fin;
    texte += QStringLiteral("Adresse L2:\t") + echapperCaracteresDeControle(adresseL2) + fin;
    texte += QStringLiteral("Complement d'adresse:\t") + echapperCaracteresDeControle(complementAdresse) + fin;
    texte += QStringLiteral("Complement de nom:\t") + echapperCaracteresDeControle(complementNom) + fin;
    texte += QStringLiteral("CP:\t") + echapperCaracteresDeControle(cp) + fin;
    texte += QStringLiteral("Commune:\t") + echapperCaracteresDeControle(commune) + fin;
    texte += QStringLiteral("Pays:\t") + echapperCaracteresDeControle(pays) + fin;
    texte += QStringLiteral("Normalisee:\t") + (normalisee ? QStringLiteral("oui") : QStringLiteral("non")) + fin;
    texte += QStringLiteral("Entreprise:\t") + echapperCaracteresDeControle(entreprise) + fin;
    texte += QStringLiteral("Fonction:\t") + echapperCaracteresDeControle(fonction) + fin;
    texte += QStringLiteral("Telephone principal:\t") + echapperCaracteresDeControle(telPrincipal) + fin;
    texte += QStringLiteral("Telephone secondaire:\t") + echapperCaracteresDeControle(telSecondaire) + fin;
    texte += QStringLiteral("Fax:\t") + echapperCaracteresDeControle(fax) + fin;
    texte += QStringLiteral("Email:\t") + echapperCaracteresDeControle(email) + fin;
    // The options block ends with its own empty line, and then this CR LF closes it.
    texte += QStringLiteral("Autorisations:\n") + OptionsEnveloppe::optionsToString(options) + fin;
    return texte;
}

QString Profil::toStringAdresse() const
{
    // simplified trims and collapses inner whitespace; name, company, town and country are also
    // uppercased.
    const QString civ = civiliteToString(civilite).simplified();
    const QString pre = prenom.simplified();
    const QString no = nom.toUpper().simplified();
    const QString fon = fonction.simplified();
    const QString ent = entreprise.toUpper().simplified();
    const QString l1 = adresseL1.simplified();
    const QString l2 = adresseL2.simplified();
    const QString codePostal = cp.simplified();
    const QString com = commune.toUpper().simplified();
    const QString pa = pays.toUpper().simplified();

    QString texte;
    // The first line gathers civility, first name and name, each followed by a space, then the
    // function: "M.", first name "P", name "n" and no function give "M. P N ".
    if (!civ.isEmpty())
        texte += civ + QLatin1Char(' ');
    if (!pre.isEmpty())
        texte += pre + QLatin1Char(' ');
    if (!no.isEmpty())
        texte += no + QLatin1Char(' ');
    if (!fon.isEmpty())
        texte += fon;
    // The line is closed only when something was written on it, so a profile with no name parts
    // starts with the company.
    if (!texte.isEmpty())
        texte += QLatin1Char('\n');
    if (!ent.isEmpty())
        texte += ent + QLatin1Char('\n');
    if (!l1.isEmpty())
        texte += l1 + QLatin1Char('\n');
    if (!l2.isEmpty())
        texte += l2 + QLatin1Char('\n');
    if (!codePostal.isEmpty())
        texte += codePostal + QLatin1Char(' ');
    if (!com.isEmpty())
        texte += com + QLatin1Char('\n');
    if (!pa.isEmpty())
        texte += pa + QLatin1Char('\n');
    // A blank line always separates the postal block from the contacts, even when both are empty.
    texte += QLatin1Char('\n');
    // Contacts come one per line, email first, with empty ones skipped.
    for (const QString& contact : {email, telPrincipal, telSecondaire, fax}) {
        const QString valeur = contact.simplified();
        if (!valeur.isEmpty())
            texte += valeur + QLatin1Char('\n');
    }
    return texte;
}

QString Profil::toStringBSS() const
{
    QString texte;
    if (type == PROFESSIONNEL) {
        // The markup separators appear only between present parts: company "ABC", name "N", no
        // first name and no function give "ABC<br> N".
        const bool sansNom = nom.isEmpty() && prenom.isEmpty();
        const QString s1 = (entreprise.isEmpty() || sansNom) ? QString() : QStringLiteral("<br>");
        const QString s2 = sansNom ? QString() : QStringLiteral(" ");
        const QString s3 = fonction.isEmpty() ? QString() : QStringLiteral("<br>");
        texte = entreprise + s1 + prenom + s2 + nom + s3 + fonction;
    } else {
        // A private person's line is first name, space, name, even when either of them is empty.
        texte = prenom + QLatin1Char(' ') + nom;
    }
    // The limit counts the "<br>" markup characters as well.
    if (texte.length() > LIMITE_BSS) {
        Trace::tracer(QStringLiteral("Profil::toStringBSS - les infos destinataire depassent la taille limite du "
                                     "champ ( max=")
                      + QString::number(LIMITE_BSS) + QStringLiteral(" ) !"));
        texte.truncate(LIMITE_BSS);
    }
    return texte;
}

QString Profil::getNomComplet() const
{
    QStringList noms;
    for (const QString& partie : {prenom, nom, fonction})
        if (!partie.isEmpty())
            noms << partie;
    // The company is introduced by "Société" when it stands alone and by "de la société" after a
    // name: first name "P", name "N" and company "ABC" give "P N de la société ABC".
    if (!entreprise.isEmpty()) {
        noms << (noms.isEmpty() ? QStringLiteral("Société") : QStringLiteral("de la société"));
        noms << entreprise;
    }
    // The second line keeps only the first address line, postal code, town and country, skipping
    // empty ones.
    QStringList adresse;
    for (const QString& partie : {adresseL1, cp, commune, pays})
        if (!partie.isEmpty())
            adresse << partie;
    return joindre(noms) + QLatin1Char('\n') + joindre(adresse);
}

QStringList Profil::toStringList() const
{
    return {type == PARTICULIER ? QStringLiteral("Particulier") : QStringLiteral("Professionnel"),
            civiliteToString(civilite),
            nom,
            prenom,
            complementNom,
            adresseL1,
            adresseL2,
            complementAdresse,
            commune,
            cp,
            entreprise,
            fonction,
            telPrincipal,
            telSecondaire,
            fax,
            email};
}

QDomDocument Profil::toXmlDocument(const QString& nomElement) const
{
    QDomDocument document;
    document.appendChild(toXml(&document, nomElement));
    return document;
}

QDomElement Profil::toXml(QDomDocument* document, const QString& nomElement) const
{
    // A null document or a failed createElement gives a null element, which toXmlAbonne checks
    // before adding children.
    if (!document)
        return QDomElement();
    QDomElement element = document->createElement(nomElement);
    if (element.isNull())
        return element;

    // A category outside the two known codes is written as a visible marker text.
    QString categorie;
    if (type == PROFESSIONNEL)
        categorie = QStringLiteral("professionnel");
    else if (type == PARTICULIER)
        categorie = QStringLiteral("particulier");
    else
        categorie = QStringLiteral("!!! categorie inconnue !!!");
    // A refused postal code holds only the first characters of the marker:
    // the answer gives the whole marker back so that readers recognise it.
    const QString codePostal =
        (cp == ERREUR_COMPARAISON_CHAMP.left(LIMITE_CP)) ? ERREUR_COMPARAISON_CHAMP : cp;

    // Children are appended in this fixed order; the second address line and both complements are
    // not written.
    XmlItem::ajouterTexte(document, element, QStringLiteral("categorie"), categorie);
    XmlItem::ajouterTexte(document, element, QStringLiteral("civilite"), civiliteToString(civilite));
    XmlItem::ajouterTexte(document, element, QStringLiteral("nom"), nom);
    XmlItem::ajouterTexte(document, element, QStringLiteral("prenom"), prenom);
    XmlItem::ajouterTexte(document, element, QStringLiteral("entreprise"), entreprise);
    XmlItem::ajouterTexte(document, element, QStringLiteral("fonction"), fonction);
    XmlItem::ajouterTexte(document, element, QStringLiteral("adresse"), adresseL1);
    XmlItem::ajouterTexte(document, element, QStringLiteral("codepostal"), codePostal);
    XmlItem::ajouterTexte(document, element, QStringLiteral("commune"), commune);
    XmlItem::ajouterTexte(document, element, QStringLiteral("pays"), pays);
    XmlItem::ajouterTexte(document, element, QStringLiteral("email"), email);
    XmlItem::ajouterTexte(document, element, QStringLiteral("tel_principal"), telPrincipal);
    XmlItem::ajouterTexte(document, element, QStringLiteral("tel_secondaire"), telSecondaire);
    XmlItem::ajouterTexte(document, element, QStringLiteral("fax"), fax);
    return element;
}

QDomElement Profil::toXmlAbonne(QDomDocument* document, const QString& nomElement) const
{
    if (!document)
        return QDomElement();
    // The three subscriber children follow the fourteen written by toXml.
    QDomElement element = toXml(document, nomElement);
    if (element.isNull())
        return element;
    XmlItem::ajouterTexte(document, element, QStringLiteral("id-abonne"), QString::number(idAbonne));
    // A display name of at most 50 characters, uppercased, passed through remplacerCaracteresXml
    // and then simplified.
    XmlItem::ajouterTexte(document, element, QStringLiteral("prenom-nom"),
                          remplacerCaracteresXml(getPrenomNom(50).toUpper()).simplified());
    XmlItem::ajouterTexte(document, element, QStringLiteral("login-abonne"), login);
    return element;
}

QString Profil::getPrenomNom(int longueurMax) const
{
    // Works on unaccented copies; each step below drops or shortens parts until the joined text
    // fits longueurMax.
    const QString n = supprimerAccents(nom);
    QString p = supprimerAccents(prenom);
    const QString e = supprimerAccents(entreprise);
    const QString f = supprimerAccents(fonction);
    const bool particulier = (type == PARTICULIER);
    auto tropLong = [longueurMax](const QString& s) { return s.length() > longueurMax; };

    // This first test uses one fixed order for both categories, and only decides whether the first
    // name is reduced to its initial and a period.
    QString s = joindre({p, n, e, f});
    if (tropLong(s) && !p.isEmpty())
        p = p.left(1) + QLatin1Char('.');
    // Private persons lead with the name and professionals with the company. The function goes
    // first, then the first name, and at last only the name (private) or the company
    // (professional) remains.
    s = particulier ? joindre({p, n, f, e}) : joindre({e, p, n, f});
    // Lengths include the blanks left by empty parts. Example, private, longueurMax 10, a
    // four-letter first name, an eight-letter name and nothing else: 15 characters, so the initial
    // is used; 13, then 12, are still too long; the name plus one blank is 9 and is kept, then
    // trimmed to 8.
    if (tropLong(s))
        s = particulier ? joindre({p, n, e}) : joindre({e, p, n});
    if (tropLong(s))
        s = particulier ? joindre({n, e}) : joindre({e, n});
    if (tropLong(s))
        s = particulier ? n : e;
    s = s.trimmed();
    if (tropLong(s))
        s = s.left(longueurMax - 1) + QLatin1Char('.');
    return s;
}

// ---------------------------------------------------------------------------
// Stream form

QDataStream& operator<<(QDataStream& flux, Profil& p)
{
    // The version is fixed before any field is written, so that reader and writer agree.
    FluxQuorvane::fixerVersion(flux);
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        // Cutting modifies the profile itself before writing, which is why the operator takes a
        // non-const reference.
        p.appliquerLimites();
        // The reader must consume exactly this order; the secondary phone comes before the main
        // one.
        flux << qint32(p.idAbonne) << qint32(p.type) << p.nom << p.entreprise << p.fonction << p.prenom
             << p.adresseL1 << p.adresseL2 << p.commune << p.cp << p.telSecondaire << p.telPrincipal << p.email
             << p.fax << qint32(p.civilite) << p.normalisee << p.complementNom << p.complementAdresse
             << p.dateNaissance << p.pays << qint32(p.options);
    });
}

QDataStream& operator>>(QDataStream& flux, Profil& p)
{
    FluxQuorvane::fixerVersion(flux);
    // Integer fields are read through qint32 to match the 4 bytes written, and then stored.
    qint32 idAbonne = 0;
    qint32 type = 0;
    qint32 civilite = 0;
    qint32 options = 0;
    flux >> idAbonne;
    p.idAbonne = idAbonne;
    flux >> type >> p.nom >> p.entreprise >> p.fonction >> p.prenom >> p.adresseL1 >> p.adresseL2 >> p.commune
        >> p.cp >> p.telSecondaire >> p.telPrincipal >> p.email >> p.fax >> civilite >> p.normalisee
        >> p.complementNom >> p.complementAdresse >> p.dateNaissance >> p.pays >> options;
    p.type = type;
    p.civilite = civilite;
    p.options = options;
    // Data read from a stream is cut to the same limits as data written.
    p.appliquerLimites();
    // The state check follows the assignments, so the profile already holds what was read,
    // whatever the check does.
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
