/*
 * Models a recipient as a Profil plus an owned list of Notification pointers. copier deep-copies
 * that list, and viderNotifications frees it before every refill and in the destructor. The checks
 * estVide, verifierChampsObligatoires and verifierCoordonnees treat a whitespace-only field as
 * empty through estBlanc. normaliser rewrites an imported contact in place. The stream operators
 * write the profile, then a count and each notification, and read them back into a fresh list.
 */
#include "model/Destinataire.h"

#include "model/FluxQuorvane.h"
#include "model/Notification.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QDataStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString TITRE_LECTURE = QStringLiteral("Erreur de deserialisation : Destinataire operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de serialisation : Destinataire operator << - memoire systeme insuffisante");

// Kinds of normaliserCoordonnee.
constexpr int COORDONNEE_TELEPHONE = 0;
constexpr int COORDONNEE_TELEPHONE_COMPLETE = 1;
constexpr int COORDONNEE_EMAIL = 2;
constexpr int COORDONNEE_CODE_POSTAL = 3;

// Asked for several fields of every letter each time a list of ten thousand
// is sorted by its recipients' completeness: no trimmed copy.
bool estBlanc(const QString& texte)
{
    // An empty text counts as blank as well, since all_of over no character is true.
    return std::all_of(texte.cbegin(), texte.cend(), [](QChar c) { return c.isSpace(); });
}

// Every civility prefix that an imported name may start with, the combined
// forms ("monsieur et madame ") before the single ones.
const QStringList& prefixesCivilite()
{
    // Built once, on first call, with C++ thread-safe static initialisation; every later call
    // returns the same list.
    static const QStringList prefixes = [] {
        const QStringList m = {"monsieur ", "messieurs ", "m ", "m. ", "m.", "mr ", "mrs "};
        const QStringList f = {"madame ", "mesdames ", "mme ", "mme. ", "mme.", "mm ", "mm. ", "mm.", "mmes "};
        const QStringList l = {"mademoiselle ", "mesdemoiselles ", "mlle ", "melle ",
                               "mlles ",        "melles ",         "mle ",  "ml "};
        const QStringList e = {"me ", "maître ", "maitre ", "maîtres ", "maitres "};
        // The empty joiner yields the plain forms. Each male form is paired with each female and
        // each single-woman form, in both orders: "m. " + "et " + "mme " gives "m. et mme ".
        // Combined forms are appended first, so in normaliser they match before their shorter
        // single heads.
        const QStringList j = {"& ", "et ", "ou ", "et/ou ", "et/ou ou ", ""};
        QStringList p;
        for (const QString& mo : m) {
            for (const QString& fe : f)
                for (const QString& jo : j)
                    p << mo + jo + fe << fe + jo + mo;
            for (const QString& le : l)
                for (const QString& jo : j)
                    p << mo + jo + le << le + jo + mo;
        }
        // Single forms get every joiner in front, for example "et mme ", in the order female,
        // single-woman, legal title, male.
        for (const QStringList* seuls : {&f, &l, &e, &m})
            for (const QString& s : *seuls)
                for (const QString& jo : j)
                    p << jo + s;
        return p;
    }();
    return prefixes;
}

} // namespace

Destinataire::Destinataire() = default;

// Profil is default-constructed here; copier then fills both the profile part and the
// notifications.
Destinataire::Destinataire(const Destinataire& autre) : Profil()
{
    copier(autre);
}

Destinataire::~Destinataire()
{
    viderNotifications();
}

void Destinataire::viderNotifications()
{
    while (!notifications.isEmpty())
        delete notifications.takeLast();
}

void Destinataire::copier(const Destinataire& autre)
{
    // Without this guard, viderNotifications would delete the source's own notifications before
    // they were copied.
    if (&autre == this)
        return;
    viderNotifications();
    for (const Notification* source : autre.notifications) {
        // Each notification is duplicated, so two recipients never share one and never free the
        // same one twice.
        auto* copie = new Notification();
        copie->copier(*source);
        notifications.append(copie);
    }
    Profil::copier(autre);
}

QList<Notification*> Destinataire::getNotifications(int etat) const
{
    QList<Notification*> resultat;
    for (Notification* notification : notifications)
        if (notification->getEtat() == etat)
            resultat.append(notification);
    return resultat;
}

bool Destinataire::estVide() const
{
    // Only these fourteen text fields are looked at. A recipient with nothing set but its type or
    // civility still counts as empty.
    for (const QString* champ : {&nom, &prenom, &entreprise, &fonction, &adresseL1, &adresseL2, &complementNom,
                                 &complementAdresse, &commune, &cp, &telPrincipal, &telSecondaire, &fax, &email})
        if (!estBlanc(*champ))
            return false;
    return true;
}

bool Destinataire::verifierChampsObligatoires(bool envoiRecommande, bool papierForce, bool lever)
{
    // Missing labels accumulate here. A missing postal code and email give " - code postal - email
    // -".
    QString manquants = QStringLiteral(" -");
    bool resultat = true;
    auto manque = [&](const char* libelle) {
        manquants += QString::fromUtf8(libelle);
        resultat = false;
    };

    if (type == PARTICULIER && estBlanc(nom))
        manque(" nom -");
    // A professional needs either a name or a company; only both blank is a miss.
    if (type == PROFESSIONNEL && estBlanc(nom) && estBlanc(entreprise))
        manque(" nom ou entreprise -");
    if (estBlanc(adresseL1))
        manque(" adresse L1 -");
    if (estBlanc(commune))
        manque(" commune -");
    if (estBlanc(cp))
        manque(" code postal -");
    // Telephone and email are required only for a registered sending that is not forced onto
    // paper.
    if (envoiRecommande && !papierForce) {
        if (estBlanc(telPrincipal))
            manque(" téléphone principal -");
        if (estBlanc(email))
            manque(" email -");
    }

    // This default is set whether or not the check passes, and also when `lever` is false.
    if (!estBlanc(nom) && civilite == AUCUNE)
        civilite = MONSIEUR_OU_MADAME;

    if (!resultat && lever) {
        QStringList parametres;
        parametres << manquants << QStringLiteral("Destinataire::verifierChampsObligatoires")
                   << QStringLiteral("Les champs obligatoires ne sont pas tous remplis.");
        Trace::tracer(parametres);
        // Thrown by pointer: the catcher owns the exception and must delete it.
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_DESTINATAIRE_DONNEES_INSUFFISANTES, &parametres);
    }
    return resultat;
}

bool Destinataire::verifierCoordonnees() const
{
    // A blank field passes. A filled one fails when normaliserCoordonnee returns an empty string
    // for its kind.
    const struct {
        const QString* champ;
        int genre;
    } controles[] = {
        {&telPrincipal, COORDONNEE_TELEPHONE},
        {&email, COORDONNEE_EMAIL},
        {&telSecondaire, COORDONNEE_TELEPHONE},
        {&fax, COORDONNEE_TELEPHONE},
        {&cp, COORDONNEE_CODE_POSTAL},
    };
    for (const auto& controle : controles)
        if (!estBlanc(*controle.champ) && normaliserCoordonnee(*controle.champ, controle.genre).isEmpty())
            return false;
    return true;
}

void Destinataire::normaliser()
{
    // Care-of line: the host named in the first address line becomes the main
    // name, the recipient moves into the name complement.
    if (!adresseL2.isEmpty()) {
        // The list is walked in order, and a match does not stop the loop. For "c/o chez Dupont",
        // "c/o " leaves "chez Dupont", then "chez " leaves "Dupont". A second prefix is stripped
        // only when it comes later in this list.
        static const QStringList prefixesChez = {"c/o ", "c/z ", "p/o ", "c/ ", "c/", "chez "};
        QString hote = adresseL1.simplified();
        bool deplace = false;
        for (const QString& prefixe : prefixesChez) {
            if (!hote.startsWith(prefixe, Qt::CaseInsensitive))
                continue;
            hote = hote.mid(prefixe.length());
            // A second prefix in a row only shortens the host's name: moving
            // the lines again would lose the street line, and the complement
            // must keep the recipient's own names.
            if (!deplace) {
                adresseL1 = adresseL2;
                adresseL2.clear();
                // Both at once, so that a "%2" inside the last name is kept as is.
                complementNom = QStringLiteral("Pour %1 %2").arg(nom, prenom);
                nom.clear();
                prenom.clear();
                deplace = true;
            }
            // For a private person the host becomes the name and the company is emptied. Otherwise
            // the host becomes the company and the name stays cleared.
            if (type == PARTICULIER) {
                nom = hote;
                entreprise.clear();
            } else {
                entreprise = hote;
            }
        }
    }

    // nom is replaced only when a prefix matches, and then by its simplified remainder.
    QString reste = nom.simplified();
    // A prefix can match only where its first letter does, whatever the
    // case: comparing that letter first spares the long list to most names.
    static const std::vector<char16_t> premieres = [] {
        std::vector<char16_t> lettres;
        for (const QString& prefixe : prefixesCivilite())
            lettres.push_back(QChar::toCaseFolded(prefixe.front().unicode()));
        return lettres;
    }();
    const QStringList& prefixes = prefixesCivilite();
    const auto premiere = [&reste]() {
        return reste.isEmpty() ? char16_t(0) : QChar::toCaseFolded(reste.front().unicode());
    };
    char16_t lettre = premiere();
    // This is a single pass over the list. After a match, only later prefixes are tried on the
    // remainder. "Monsieur et Madame Dupont" matches "monsieur et madame ", leaving "Dupont", and
    // no later prefix starts with 'd'.
    for (qsizetype i = 0; i < prefixes.size(); ++i) {
        if (reste.isEmpty())
            break;
        if (lettre != premieres[size_t(i)])
            continue;
        const QString& prefixe = prefixes.at(i);
        if (reste.startsWith(prefixe, Qt::CaseInsensitive)) {
            reste = reste.mid(prefixe.length());
            nom = reste;
            civilite = civiliteFromString(prefixe);
            // The first letter is recomputed after each cut, so the fast skip keeps comparing the
            // right letter.
            lettre = premiere();
        }
    }

    // The complete kind is used for stored values; verifierCoordonnees checks with the plain kind.
    telPrincipal = normaliserCoordonnee(telPrincipal, COORDONNEE_TELEPHONE_COMPLETE);
    telSecondaire = normaliserCoordonnee(telSecondaire, COORDONNEE_TELEPHONE_COMPLETE);
    fax = normaliserCoordonnee(fax, COORDONNEE_TELEPHONE_COMPLETE);
}

QString Destinataire::toString() const
{
    QString texte = Profil::toString() + QStringLiteral("\n--------- Notifications ---------\n");
    if (notifications.isEmpty())
        texte += QStringLiteral(" - aucune notification - \n");
    for (const Notification* notification : notifications)
        texte += notification->toString();
    return texte;
}

QDataStream& operator<<(QDataStream& flux, Destinataire& d)
{
    // The version is fixed before the profile part on both sides, so writer and reader agree on
    // the format.
    FluxQuorvane::fixerVersion(flux);
    flux << static_cast<Profil&>(d);
    // Only the notification part goes through FluxQuorvane::ecrire and its memory-failure title;
    // the profile is already written above.
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        flux << qint32(d.notifications.size());
        for (const Notification* notification : d.notifications)
            flux << *notification;
    });
}

QDataStream& operator>>(QDataStream& flux, Destinataire& d)
{
    FluxQuorvane::fixerVersion(flux);
    flux >> static_cast<Profil&>(d);
    // Earlier notifications are freed first, so reading into a reused recipient replaces its list
    // instead of growing it.
    d.viderNotifications();
    qint32 nombre = 0;
    flux >> nombre;
    // A count larger than what the stream holds ends at the stream's end,
    // without error, when the last record is whole.
    for (qint32 i = 0; i < nombre && !flux.atEnd(); ++i) {
        // The unique_ptr frees the notification if reading it throws before the list takes
        // ownership.
        auto notification = std::make_unique<Notification>();
        flux >> *notification;
        d.notifications.append(notification.release());
    }
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
