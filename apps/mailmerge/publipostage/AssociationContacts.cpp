/*
 * Matches a generated letter to an address-book contact. The constructor turns each contact into
 * four keys once and indexes the all-digit postal codes. choisir(texte) looks up every digit piece
 * of the letter's text in that index and tests the other codes one by one, then keeps the contacts
 * whose name, address and town also occur in the text, and picks the most similar.
 * choisir(preparation) reads the first page of the letter and works out whether the change makes a
 * new version. appliquer writes the choices through the session, or in place when there is none.
 * associerTout runs the first step over a whole list and then applies all the choices together.
 */
#include "publipostage/AssociationContacts.h"

#include "publipostage/PDFFichier.h"

#include "exchange/CorrectionsProvisoires.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace
{
bool estChiffre(QChar c)
{
    // Only the ASCII digits count, so other Unicode digits neither start a digit run nor make a
    // postal code go into the index.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool estFaitDeChiffres(const QString& texte)
{
    // True for an empty text, but contacts with an empty key have already been dropped before this
    // is asked.
    return std::all_of(texte.cbegin(), texte.cend(), estChiffre);
}

// The six fields that the trace shows of a contact, on one line whatever an
// imported address book holds: a line break there would forge a trace line.
QString champsTrace(const Destinataire& contact)
{
    return echapperCaracteresDeControle(contact.getPrenom() + u' ' + contact.getNom() + u' '
                                        + contact.getEntreprise() + u' ' + contact.getAdresseL1() + u' '
                                        + contact.getCp() + u' ' + contact.getCommune());
}

QString texteScore(double score)
{
    // Six significant digits: a score of 87.654321 shows as " - matching 87.6543 %".
    return QStringLiteral(" - matching ") + QString::number(score, 'g', 6) + QStringLiteral(" %");
}
} // namespace

QStringList AssociationContacts::cles(const Destinataire& contact)
{
    const bool particulier = contact.getType() == Profil::PARTICULIER;
    const QString nom = particulier && !contact.getNom().isEmpty() ? contact.getNom() : contact.getEntreprise();
    QString codePostal = contact.getCp();
    // right(4) removes only one leading zero: "06000" becomes "6000" and "00123" becomes "0123",
    // while a code of four characters or fewer, such as "0123", stays whole.
    if (codePostal.startsWith(u'0'))
        codePostal = codePostal.right(4);
    // The keys are simplified (for example "  Rue  du Port " becomes "Rue du Port"), but the
    // letter's text is searched as it is read.
    return QStringList{nom.simplified(), contact.getAdresseL1().simplified(), codePostal.simplified(),
                       contact.getCommune().simplified()};
}

AssociationContacts::AssociationContacts(const QList<Destinataire*>& contacts)
{
    for (Destinataire* contact : contacts) {
        if (!contact)
            continue;
        const QStringList c = cles(*contact);
        // A contact with an empty key is never a candidate.
        if (std::any_of(c.cbegin(), c.cend(), [](const QString& cle) { return cle.isEmpty(); }))
            continue;
        // The index is the contact's position among the kept candidates. Skipped contacts are not
        // appended, so ascending indexes follow the address-book order.
        const int index = int(m_candidats.size());
        m_candidats.append(Candidat{contact, c.at(0), c.at(1), c.at(2), c.at(3)});
        const QString& codePostal = c.at(2);
        if (estFaitDeChiffres(codePostal)) {
            m_parCodePostal[codePostal].append(index);
            const int longueur = int(codePostal.size());
            // Zero means that no length has been seen yet. For example, the codes "75001" and
            // "6000" give a minimum of 4 and a maximum of 5.
            m_longueurMin = m_longueurMin == 0 ? longueur : std::min(m_longueurMin, longueur);
            m_longueurMax = std::max(m_longueurMax, longueur);
        } else {
            m_autres.append(index);
        }
    }
}

Destinataire* AssociationContacts::choisir(const QString& texte) const
{
    // A key made of digits can only occur inside a run of digits of the text:
    // every piece of every run, of a length some key has, is looked up.
    QList<int> retenus;
    if (!m_parCodePostal.isEmpty()) {
        const qsizetype n = texte.size();
        for (qsizetype debut = 0; debut < n;) {
            if (!estChiffre(texte.at(debut))) {
                ++debut;
                continue;
            }
            qsizetype fin = debut;
            while (fin < n && estChiffre(texte.at(fin)))
                ++fin;
            // For example, with lengths 4 to 5, the run "75001" is looked up as "7500", "5001" and
            // "75001". A run shorter than the minimum gives no lookup at all.
            for (qsizetype longueur = m_longueurMin; longueur <= std::min<qsizetype>(m_longueurMax, fin - debut);
                 ++longueur) {
                for (qsizetype i = debut; i + longueur <= fin; ++i) {
                    const auto trouve = m_parCodePostal.constFind(texte.mid(i, longueur));
                    if (trouve == m_parCodePostal.constEnd())
                        continue;
                    // A contact can be reached here more than once, for example when its code
                    // occurs twice on the page, and it is then appended more than once.
                    for (const int index : *trouve)
                        examiner(m_candidats.at(index), texte, retenus, index);
                }
            }
            debut = fin;
        }
    }
    for (const int index : m_autres) {
        // A code that is not all digits is searched anywhere in the text, in any case, and not
        // only inside digit runs.
        if (texte.contains(m_candidats.at(index).codePostal, Qt::CaseInsensitive))
            examiner(m_candidats.at(index), texte, retenus, index);
    }
    // The same contact may be reached through two occurrences of its code; the
    // choice goes in address-book order.
    std::sort(retenus.begin(), retenus.end());
    // Sorting and then removing duplicates leaves each candidate once, in ascending index order.
    retenus.erase(std::unique(retenus.begin(), retenus.end()), retenus.end());

    Destinataire* meilleur = nullptr;
    double scoreMeilleur = 0.0;
    bool scoreConnu = false;
    for (const int index : retenus) {
        Destinataire* contact = m_candidats.at(index).contact;
        // The first candidate becomes the best without being scored, so a lone candidate costs no
        // similarity computation.
        if (!meilleur) {
            meilleur = contact;
            continue;
        }
        // The first candidate's score is computed only once a second candidate has to be compared
        // with it.
        if (!scoreConnu) {
            scoreMeilleur = similarite(meilleur->toStringAdresse(), texte, false);
            scoreConnu = true;
        }
        const double score = similarite(contact->toStringAdresse(), texte, false);
        // An equal score keeps the earlier contact.
        if (score > scoreMeilleur) {
            Trace::tracer(QStringLiteral("courrier ") + champsTrace(*meilleur) + texteScore(scoreMeilleur));
            Trace::tracer(QStringLiteral("remplacé par ") + champsTrace(*contact) + texteScore(score));
            meilleur = contact;
            scoreMeilleur = score;
        }
    }
    return meilleur;
}

void AssociationContacts::examiner(const Candidat& candidat, const QString& texte, QList<int>& retenus,
                                   int index) const
{
    // The postal code is not tested here: the caller reached this candidate through that code
    // already.
    if (texte.contains(candidat.nom, Qt::CaseInsensitive) && texte.contains(candidat.adresse, Qt::CaseInsensitive)
        && texte.contains(candidat.commune, Qt::CaseInsensitive))
        retenus.append(index);
}

namespace
{
// A recipient as a store holds it: two alike give the same bytes.
QByteArray octets(const Destinataire& destinataire)
{
    Destinataire copie;
    copie.copier(destinataire);
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << copie;
    return octets;
}
} // namespace

std::optional<AssociationContacts::Choix> AssociationContacts::choisir(Operation* preparation,
                                                                       const QString& dossierCourriers) const
{
    // A null preparation goes on and gives a choice with no contact, which appliquer skips.
    if (preparation && preparation->estPartagee())
        return std::nullopt;
    Choix choix;
    choix.preparation = preparation;
    Enveloppe* enveloppe = preparation ? preparation->getEnveloppe() : nullptr;
    Document* document = enveloppe ? enveloppe->getDocument() : nullptr;
    Fichier* courrier = document ? document->getCourrier() : nullptr;
    // A choice without a contact is still a value, so associer reports true even though nothing
    // will change.
    if (!courrier)
        return choix;
    // Only the file name of the courrier is kept. For example, "x/y/lettre.pdf" is looked for as
    // dossierCourriers + "/lettre.pdf".
    const QString chemin = dossierCourriers + u'/' + QFileInfo(courrier->getNom()).fileName();
    if (!QFile::exists(chemin))
        return choix;

    PDFFichier pdf(chemin);
    // Only the first page is read, as a whole, and matched.
    const QString texte = pdf.textePage(0);
    choix.contact = choisir(texte);
    if (!choix.contact) {
        Trace::tracer(QStringLiteral("! pdf non associé, contact introuvable !"));
        // The page as read, on one line: the letter's text is the sender's.
        Trace::tracer(echapperCaracteresDeControle(texte));
        return choix;
    }
    // A save behind an earlier action may be reading the letter.
    const QMutexLocker lettre(&preparation->verrouLettre());
    // A letter given a recipient at last is the same letter; one whose
    // recipient changes is another (see Enveloppe::nouvelleVersion):
    // another program may have read, and sent, the one before.
    const QByteArray destinataire = octets(*enveloppe->getDestinataireOriginal());
    // The bytes of a default-made recipient mean that the letter has no recipient yet. An original
    // that is either empty or equal to the chosen contact gives no new version; any other original
    // does.
    choix.nouvelleVersion = destinataire != octets(Destinataire()) && destinataire != octets(*choix.contact);
    return choix;
}

void AssociationContacts::appliquer(Session* session, const QList<Choix>& choix)
{
    QList<CorrectionsProvisoires::EnPlace> premieres;
    QList<CorrectionsProvisoires::EnPlace> corrections;
    for (const Choix& un : choix) {
        // A choice with no preparation or no contact is dropped, so it changes nothing.
        if (!un.preparation || !un.contact)
            continue;
        Destinataire* contact = un.contact;
        CorrectionsProvisoires::EnPlace enPlace{un.preparation,
                                                [contact](Enveloppe& enveloppe) {
                                                    enveloppe.getDestinataireOriginal()->copier(*contact);
                                                    enveloppe.getDestinataireEnrichi()->copier(*contact);
                                                },
                                                un.nouvelleVersion};
        (un.nouvelleVersion ? corrections : premieres) << enPlace;
    }
    if (session) {
        session->corrigerPreparations(premieres);
        session->corrigerPreparations(corrections);
        return;
    }
    // Letters of no session (a list of the caller's own): no record to tell.
    for (const CorrectionsProvisoires::EnPlace& enPlace : premieres + corrections) {
        // Each letter is locked on its own, only while its two recipient records are copied.
        const QMutexLocker lettre(&enPlace.operation->verrouLettre());
        if (Enveloppe* enveloppe = enPlace.operation->getEnveloppe()) {
            enPlace.changement(*enveloppe);
            // The version changes after the recipient has been copied, and only for letters whose
            // recipient was replaced.
            if (enPlace.nouvelleVersion)
                enveloppe->nouvelleVersion();
        }
    }
}

bool AssociationContacts::associer(Operation* preparation, const QString& dossierCourriers) const
{
    const std::optional<Choix> choix = choisir(preparation, dossierCourriers);
    if (!choix)
        return false;
    appliquer(preparation ? preparation->getSession() : nullptr, {*choix});
    return true;
}

std::unique_ptr<ExceptionsQuorvane> AssociationContacts::associerTout(ModelListeOperation* preparations,
                                                                      const QList<Destinataire*>& contacts,
                                                                      ModelProgressionTotale* progression,
                                                                      const QString& dossierCourriers)
{
    Trace::tracer(QStringLiteral("***** ASSOCIATION *****"));
    // The list as it stands at the start: rows that move meanwhile are
    // neither skipped nor matched twice.
    QList<Operation*> liste;
    // The list is copied row by row at the start, so that events run later in the loop do not
    // change which preparations are visited.
    for (int ligne = 0; ligne < preparations->rowCount(); ++ligne)
        liste << preparations->getOperation(ligne);
    const int nombre = int(liste.size());
    if (progression) {
        // With 10 preparations, the total is 30 and progress starts at 20, then advances by one
        // per preparation; setPourcentage(100) ends it, even for an empty list.
        progression->setTotal(3 * nombre);
        progression->setCourant(2 * nombre);
    }
    // The keys and the index are built once for the whole pass.
    const AssociationContacts association(contacts);
    const ParametresPoppler parametres;
    QList<Choix> choix;
    for (Operation* preparation : liste) {
        try {
            if (const std::optional<Choix> un = association.choisir(preparation, dossierCourriers))
                choix << *un;
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
        if (progression)
            progression->incrementer();
        // Lets the window repaint and the progress move between preparations; it also runs other
        // events, hence the lifetime rule stated in the header.
        QCoreApplication::processEvents();
    }
    std::unique_ptr<ExceptionsQuorvane> refus;
    // The first preparation's session is used for every choice. It is null for an empty list or a
    // null first entry, and then the letters change in place.
    Session* session = liste.isEmpty() || !liste.first() ? nullptr : liste.first()->getSession();
    try {
        appliquer(session, choix);
    } catch (ExceptionsQuorvane* e) {
        // Only a thrown ExceptionsQuorvane pointer is caught; refus takes ownership of it and
        // hands it to the caller.
        refus.reset(e);
    }
    if (progression)
        progression->setPourcentage(100);
    QCoreApplication::processEvents();
    Trace::tracer(QStringLiteral("***** FIN *****"));
    return refus;
}
