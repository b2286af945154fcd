/*
 * Holds one letter's envelope: its numbers, nature, service levels, sender, two recipient records,
 * Document, states and proofs. From these it derives the bytes signed for each proof type, the
 * sealing records, credit counts, file names, text and XML dumps, and a stream form. The state and
 * proof lists are read and changed under m_verrouHistorique. The preparing constructors go through
 * the bare constructor first; initialiserPreparation then swaps in the real Document and adds the
 * first A_ENVOYER state. operator>> reads the fields in exactly the order operator<< writes them.
 */
#include "model/Enveloppe.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Etat.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Notification.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "model/XmlItem.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace
{
// Title put in front of every error raised while reading an envelope from a stream.
const QString TITRE_LECTURE = QStringLiteral("Erreur de deserialisation : Enveloppe operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de sérialisation : Enveloppe operator << - memoire systeme insuffisante");
// A code without a name of its own: its user message is that of "DEFAUT".
constexpr int CODE_VERSION_INCOMPATIBLE = 201;

// Numbers are shown unsigned: -1 (no number yet) is 18446744073709551615.
QString numeroTexte(qint64 numero)
{
    return QString::number(static_cast<quint64>(numero));
}

// The ten fields of a party in a sealing record, empty ones included.
QString champsScelles(const Profil& profil)
{
    // The order and the "; " separator are part of the sealed text; an empty field still leaves
    // its separator. For example, a profile with only a name and a city gives "Nom; ; ; ; ; ; ; ;
    // ; City".
    return QStringList{profil.getNom(),
                       profil.getPrenom(),
                       profil.getEntreprise(),
                       profil.getEmail(),
                       profil.getAdresseComplementNom(),
                       profil.getAdresseComplementAdresse(),
                       profil.getAdresseL1(),
                       profil.getAdresseL2(),
                       profil.getCp(),
                       profil.getCommune()}
        .join(QStringLiteral("; "));
}

// Time of the proof's PKCS7 time-stamp, as ISO 8601 text.
QString heureUtc(const Preuve& preuve)
{
    return OpenSSLFactory::extraireTempsUTC(preuve.getPkcs7()).toString(Qt::ISODate);
}

// PEM text of the proof's PKCS7, as OpenSSLFactory renders it.
QString pem(const Preuve& preuve)
{
    return QString::fromUtf8(OpenSSLFactory::PKCS7ToByteArray(preuve.getPkcs7()));
}

// The major.minor part of a version text: what comes before its second ".".
QString majeureMineure(const QString& version)
{
    // For example, "3.2.7" gives "3.2", and "3" gives "3". operator>> compares only this part.
    return version.section(QLatin1Char('.'), 0, 1);
}

// Credit units of a service level, for the letter and for its prepaid return;
// the two differ only for an unknown level.
int unitesCredit(int niveau, bool retour)
{
    // The counts feed getNombreCredits. For example, RECOMMANDE costs 4 units, and an unknown
    // level costs 5 for a letter but 1 for its return.
    switch (niveau) {
    case Enveloppe::SIMPLE:
        return 1;
    case Enveloppe::PRIORITAIRE:
        return 2;
    case Enveloppe::RECOMMANDE:
        return 4;
    case Enveloppe::CONFIRME:
        return 3;
    case Enveloppe::RECOMMANDE_AR:
        return 5;
    default:
        return retour ? 1 : 5;
    }
}
} // namespace

// Every owned part is allocated here, so no member pointer is null after construction.
// `expediteur` is only pointed to; the envelope owns a sender only through `expediteurPropre`.
Enveloppe::Enveloppe(Profil* expediteur, std::unique_ptr<Profil> expediteurPropre)
    : m_expediteurPropre(std::move(expediteurPropre)), m_document(new Document), m_expediteur(expediteur),
      m_destinataireEnrichi(new Destinataire), m_destinataireOriginal(new Destinataire),
      m_infosCourrierHybride(new InfosCourrierHybride), m_etats(new QList<Etat*>), m_preuves(new QList<Preuve*>),
      m_dateLimite(new QDateTime)
{}

// The sender stays owned by the caller and must outlive the envelope.
Enveloppe::Enveloppe(Profil* expediteur) : Enveloppe(expediteur, nullptr)
{}

// With no sender given, the envelope owns a blank Profil and points m_expediteur at it, so
// toString, toXml and the stream operators always find a sender.
Enveloppe::Enveloppe() : Enveloppe(nullptr, std::make_unique<Profil>())
{
    m_expediteur = m_expediteurPropre.get();
}

Enveloppe::Enveloppe(int niveauService, int nature, Profil* expediteur, const Destinataire& destinataire,
                     const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                     const MetaDonnees& metaDonnees, int options, const InfosCourrierHybride& infos, int delaiPapier,
                     const QDateTime& dateLimite, int niveauServiceRetour)
    : Enveloppe(expediteur, nullptr)
{
    // The delegated constructor has completed, so a missing file from here on
    // runs the destructor.
    initialiserPreparation(new Document(cheminCourrier, cheminsPiecesJointes, metaDonnees), niveauService, nature,
                           destinataire, options, infos, delaiPapier, dateLimite, niveauServiceRetour);
}

// Same as the path-based constructor, but the Document copies the given files' contents into
// memory instead of reading paths.
Enveloppe::Enveloppe(int niveauService, int nature, Profil* expediteur, const Destinataire& destinataire,
                     const Fichier& courrier, const QList<Fichier*>& piecesJointes, const MetaDonnees& metaDonnees,
                     int options, const InfosCourrierHybride& infos, int delaiPapier, const QDateTime& dateLimite,
                     int niveauServiceRetour)
    : Enveloppe(expediteur, nullptr)
{
    initialiserPreparation(new Document(courrier, piecesJointes, metaDonnees), niveauService, nature, destinataire,
                           options, infos, delaiPapier, dateLimite, niveauServiceRetour);
}

// Shared tail of both preparing constructors. It sets every preparation field, copies the
// recipient into both recipient records, and starts the history with one A_ENVOYER state.
void Enveloppe::initialiserPreparation(Document* document, int niveauService, int nature,
                                       const Destinataire& destinataire, int options,
                                       const InfosCourrierHybride& infos, int delaiPapier, const QDateTime& dateLimite,
                                       int niveauServiceRetour)
{
    // This frees the empty Document made by the bare constructor before the real one takes its
    // place.
    delete m_document;
    m_document = document;
    m_niveauService = niveauService;
    m_nature = nature;
    m_destinataireEnrichi->copier(destinataire);
    m_destinataireOriginal->copier(destinataire);
    m_options = options;
    m_infosCourrierHybride->copier(infos);
    m_delaiPapier = delaiPapier;
    *m_dateLimite = dateLimite;
    m_niveauServiceRetour = niveauServiceRetour;
    m_etats->append(new Etat(Etat::A_ENVOYER));
    // Every newly prepared letter gets a fresh identity, and no earlier versions.
    m_identite = IdentiteLettre::nouvelle();
}

void Enveloppe::nouvelleVersion()
{
    nouvelleVersion(IdentiteLettre::nouvelle());
}

// The current identity moves to the list of earlier versions unless it is null. The given one then
// becomes current, so calling this twice keeps both earlier identities in order.
void Enveloppe::nouvelleVersion(const IdentiteLettre& identite)
{
    if (!m_identite.estNulle())
        m_versionsAnterieures << m_identite;
    m_identite = identite;
}

// Retired proofs are not deleted here; only the live states and proofs are freed explicitly.
Enveloppe::~Enveloppe()
{
    delete m_document;
    qDeleteAll(*m_etats);
    delete m_etats;
    qDeleteAll(*m_preuves);
    delete m_preuves;
    delete m_destinataireEnrichi;
    delete m_destinataireOriginal;
    delete m_infosCourrierHybride;
    delete m_dateLimite;
}

// Only these two natures write and read the return date and return service level in the stream
// form.
bool Enveloppe::aRetourPrepaye(int nature)
{
    return nature == LETTRE_T_ALLER || nature == LETTRE_T_RETOUR;
}

// Only the day of `date` counts; the time is forced to 23:59:59, so the limit covers the whole
// day.
void Enveloppe::setDateLimite(const QDateTime& date)
{
    QDateTime limite = date;
    limite.setTime(QTime(23, 59, 59, 0));
    *m_dateLimite = limite;
}

// The returned key text is used in toString and as the "nature" element of toXml; an unknown value
// gives a marker text rather than failing.
QString Enveloppe::natureToString(int nature)
{
    switch (nature) {
    case LETTRE:
        return QStringLiteral("LETTRE");
    case RECU_DE_DEPOT:
        return QStringLiteral("RECU_DE_DEPOT");
    case ACCUSE_DE_RECEPTION:
        return QStringLiteral("ACCUSE_DE_RECEPTION");
    case AVIS_DE_RETOUR:
        return QStringLiteral("AVIS_DE_RETOUR");
    case AVIS_DE_NON_RELEVE:
        return QStringLiteral("AVIS_DE_NON_RELEVE");
    case BATCH:
        return QStringLiteral("BATCH");
    case AVIS_DE_REFUS:
        return QStringLiteral("AVIS_DE_REFUS");
    case ACCUSE_DE_RECEPTION_PAPIER:
        return QStringLiteral("ACCUSE_DE_RECEPTION_PAPIER");
    case AVIS_DE_NON_DISTRIBUTION_PAPIER:
        return QStringLiteral("AVIS_DE_NON_DISTRIBUTION_PAPIER");
    case LETTRE_T_ALLER:
        return QStringLiteral("LETTRE_T_ALLER");
    case LETTRE_T_RETOUR:
        return QStringLiteral("LETTRE_T_RETOUR");
    case LETTRE_INTEROPERABLE:
        return QStringLiteral("LETTRE_INTEROPERABLE");
    default:
        return QStringLiteral("!!! nature inconnue !!!");
    }
}

QString Enveloppe::niveauServiceToString(int niveau)
{
    switch (niveau) {
    case SIMPLE:
        return QStringLiteral("envoi simple");
    case PRIORITAIRE:
        return QStringLiteral("envoi prioritaire");
    case RECOMMANDE:
        return QStringLiteral("envoi recommande");
    case CONFIRME:
        return QStringLiteral("envoi confirme");
    case RECOMMANDE_AR:
        return QStringLiteral("envoi recommande avec accuse de reception");
    default:
        return QStringLiteral("!!! type d'envoi inconnu !!!");
    }
}

// Matching is case-insensitive, after trimming and supprimerTirets. Any text that matches none of
// the five keys gives AUCUN instead of throwing.
int Enveloppe::niveauServiceFromString(const QString& texte)
{
    const QString cle = supprimerTirets(texte.trimmed());
    const std::pair<const char*, int> niveaux[] = {
        {"SIMPLE", SIMPLE},     {"PRIORITAIRE", PRIORITAIRE},    {"RECOMMANDE", RECOMMANDE},
        {"CONFIRME", CONFIRME}, {"RECOMMANDEAR", RECOMMANDE_AR},
    };
    for (const auto& [nom, valeur] : niveaux) {
        if (cle.compare(QLatin1String(nom), Qt::CaseInsensitive) == 0)
            return valeur;
    }
    return AUCUN;
}

// ---- Proofs and states ----------------------------------------------------

void Enveloppe::ajouterPreuve(int type, PKCS7* pkcs7)
{
    // The Preuve is built before the lock is taken, so the locked part only appends.
    auto preuve = std::make_unique<Preuve>(type, pkcs7);
    QMutexLocker verrou(&m_verrouHistorique);
    m_preuves->append(preuve.release());
}

// Returns the first proof of that type in the order added, or null when there is none.
Preuve* Enveloppe::trouverPreuve(int type) const
{
    QMutexLocker verrou(&m_verrouHistorique);
    for (Preuve* preuve : *m_preuves) {
        if (preuve->getType() == type)
            return preuve;
    }
    return nullptr;
}

// Like trouverPreuve, but a missing proof raises a CRITIQUE error naming the type.
Preuve* Enveloppe::getPreuve(int type) const
{
    if (Preuve* preuve = trouverPreuve(type))
        return preuve;
    throw new ExceptionsQuorvane(
        CodeErreur::CRITIQUE,
        QStringList{QStringLiteral("Enveloppe::getPreuve - Preuve introuvable "), Preuve::typeToString(type)});
}

void Enveloppe::supprimerPreuve(int type)
{
    Trace::tracer(QStringLiteral(" Enveloppe::supprimerPreuve - ") + Preuve::typeToString(type));
    QMutexLocker verrou(&m_verrouHistorique);
    // The walk goes from the end, so takeAt never shifts an entry still to be visited. Every proof
    // of the type goes, not just the first.
    for (qsizetype i = m_preuves->size() - 1; i >= 0; --i) {
        // Kept until the envelope goes: a reader may hold the proof.
        if (m_preuves->at(i)->getType() == type)
            m_preuvesRetirees.emplace_back(m_preuves->takeAt(i));
    }
}

// If several states are in progress, the last one in the list wins, because the loop does not stop
// at the first. The error is raised after the lock is released.
Etat* Enveloppe::getEtatCourant() const
{
    Etat* courant = nullptr;
    {
        QMutexLocker verrou(&m_verrouHistorique);
        for (Etat* etat : *m_etats) {
            if (etat->estEnCours())
                courant = etat;
        }
    }
    if (courant == nullptr)
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Pas d'etat courant trouve pour cette enveloppe No: ") + numeroTexte(m_numero)});
    return courant;
}

// The new state is built first. If there is no current state, getEtatCourant throws and the
// unique_ptr frees it, so the history stays unchanged.
void Enveloppe::ajouterEtat(const int& type, bool reussi)
{
    auto nouveau = std::make_unique<Etat>(type);
    QMutexLocker verrou(&m_verrouHistorique);
    // The current state is looked up before the new one is appended, so the state ended is the one
    // that was already in progress. getEtatCourant takes the same lock again inside.
    Etat* courant = getEtatCourant();
    m_etats->append(nouveau.release());
    courant->terminer(reussi);
}

// ---- Signing data and records -----------------------------------------------

QBuffer* Enveloppe::getDonneesASigner(int type) const
{
    // This first switch returns directly for the origin and notification types, and it rejects
    // receiving-side and unknown types. Only the types listed as break cases reach the
    // buffer-building switch below.
    switch (type) {
    case Preuve::ORIGINE:
        return m_document->toBuffer();
    // The notification data is that of the first notification marked REUSSIE; with none there is
    // nothing to sign.
    case Preuve::NOTIFICATION: {
        const QList<Notification*> reussies = m_destinataireEnrichi->getNotifications(Notification::REUSSIE);
        if (reussies.isEmpty())
            throw new ExceptionsQuorvane(
                CodeErreur::CRITIQUE,
                QStringList{QStringLiteral("Enveloppe::getDonneesASigner - donnees a NULL"), QStringLiteral("2")});
        return reussies.first()->toBuffer();
    }
    case Preuve::RECEPTION_DESTINATAIRE:
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Enveloppe::getDonneesASigner - impossible d'ajouter une pord"),
                        QStringLiteral("3")});
    case Preuve::DEPOT:
    case Preuve::RECEPTION_SERVEUR:
    case Preuve::SOUMISSION:
    case Preuve::REFUS_AR:
    case Preuve::CACHET_DEPOT:
    case Preuve::CACHET_RECEPTION_SERVEUR:
    case Preuve::CACHET_REFUS_AR:
    case Preuve::CACHET_NON_RELEVE:
        break;
    default:
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE, QStringList{QStringLiteral("Enveloppe::getDonneesASigner - Type Preuve inconnu = "),
                                              QString::number(type)});
    }

    // If getPreuve throws while the buffer is filled, the unique_ptr frees the buffer.
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::WriteOnly);
    // Numbers and texts go in as raw UTF-8, with no length in front.
    const QByteArray numero = numeroTexte(m_numero).toUtf8();
    switch (type) {
    // The deposit is signed over the origin proof in its stream form, followed by the envelope
    // number in text.
    case Preuve::DEPOT: {
        QDataStream flux(buffer.get());
        flux << *getPreuve(Preuve::ORIGINE);
        buffer->write(numero);
        break;
    }
    case Preuve::RECEPTION_SERVEUR:
        // For the two registered levels, the server receipt covers the recipient's receipt proof,
        // so that proof must already be there. Other levels sign only the number.
        if (m_niveauService == RECOMMANDE || m_niveauService == RECOMMANDE_AR) {
            QDataStream flux(buffer.get());
            flux << *getPreuve(Preuve::RECEPTION_DESTINATAIRE);
        } else {
            buffer->write(numero);
        }
        break;
    case Preuve::SOUMISSION:
        buffer->write(m_infosCourrierHybride->getNumeroMSN().toUtf8());
        break;
    case Preuve::REFUS_AR:
        buffer->write(numero);
        break;
    // The four CACHET types: the sealing record that getDonneesAConserver builds.
    default:
        buffer->write(getDonneesAConserver(type).toUtf8());
        break;
    }
    // The buffer is returned closed, and the caller owns it.
    buffer->close();
    return buffer.release();
}

// Builds the sealing record signed for the CACHET types. Every record begins with the type key,
// both parties, the number, and the deposit time and PEM. The record needs the DEPOT proof, and
// for the reception and refusal seals also the matching proof. Any change to these texts,
// including the space before the line end of DateHeureRefus, changes the bytes that
// getDonneesASigner hands for sealing.
QString Enveloppe::getDonneesAConserver(int type) const
{
    const Preuve& depot = *getPreuve(Preuve::DEPOT);
    QString texte = QStringLiteral("Type: ") + Preuve::typeToCle(type) + QStringLiteral("\r\n") +
                    QStringLiteral("Expediteur: ") + champsScelles(*m_expediteur) + QStringLiteral("\r\n") +
                    QStringLiteral("Destinataire: ") + champsScelles(*m_destinataireOriginal) + QStringLiteral("\r\n") +
                    QStringLiteral("IdEnveloppe: ") + numeroTexte(m_numero) + QStringLiteral("\r\n") +
                    QStringLiteral("DateHeureDepot: ") + heureUtc(depot) + QStringLiteral("\r\n") +
                    QStringLiteral("HorodatageDepot:\r\n") + pem(depot);
    switch (type) {
    case Preuve::CACHET_DEPOT:
    case Preuve::CACHET_NON_RELEVE:
        break;
    case Preuve::CACHET_RECEPTION_SERVEUR: {
        const Preuve& reception = *getPreuve(Preuve::RECEPTION_SERVEUR);
        texte += QStringLiteral("DateHeureReception: ") + heureUtc(reception) + QStringLiteral("\r\n") +
                 QStringLiteral("HorodatageReception:\r\n") + pem(reception);
        break;
    }
    case Preuve::CACHET_REFUS_AR: {
        const Preuve& refus = *getPreuve(Preuve::REFUS_AR);
        texte += QStringLiteral("DateHeureRefus: ") + heureUtc(refus) + QStringLiteral(" \r\n") +
                 QStringLiteral("HorodatageRefus:\r\n") + pem(refus);
        break;
    }
    // Only the four CACHET types build a record; any other type throws here, after the common part
    // is already built.
    default:
        throw new ExceptionsQuorvane(
            CodeErreur::CRITIQUE,
            QStringList{QStringLiteral("Enveloppe::getDonneesAConserver - Type Preuve inconnu = "),
                        QString::number(type)});
    }
    return texte;
}

// ---- Credits, dates, names ------------------------------------------------

int Enveloppe::getNombreCredits() const
{
    // For example, a LETTRE_T_ALLER at RECOMMANDE with a SIMPLE return costs 4 + 1 = 5 units; any
    // other nature pays only its own level.
    int unites = unitesCredit(m_niveauService, false);
    if (m_nature == LETTRE_T_ALLER)
        unites += unitesCredit(m_niveauServiceRetour, true);
    return unites;
}

void Enveloppe::verifierTDateValidite() const
{
    verifierTDateValidite(QDate::currentDate());
}

// Only the day of the limit is compared. The accepted range runs from the day after `aujourdhui`
// to 182 days after it, both ends included. A limit equal to today, or 183 days ahead, throws
// LETTRE_T_DATE_INCORRECTE.
void Enveloppe::verifierTDateValidite(const QDate& aujourdhui) const
{
    const QString fonction = QStringLiteral("Enveloppe::verifierTDateValidite");
    // A missing limit is a different error from a limit out of range, so callers can tell missing
    // data from a wrong date.
    if (m_dateLimite->isNull() || !m_dateLimite->isValid())
        throw new ExceptionsQuorvane(CodeErreur::LETTRE_T_DONNEE_MANQUANTE,
                                     QStringList{fonction, QStringLiteral("date nulle ou format invalide")});
    const QString format = QStringLiteral("dd/MM/yyyy");
    const QDate date = m_dateLimite->date();
    const QDate minimum = aujourdhui.addDays(1);
    const QDate maximum = aujourdhui.addDays(182);
    if (date < minimum)
        throw new ExceptionsQuorvane(CodeErreur::LETTRE_T_DATE_INCORRECTE,
                                     QStringList{fonction, QStringLiteral("(tdateValidite) ") + date.toString(format) +
                                                               QStringLiteral(" < ") + QStringLiteral("(min) ") +
                                                               minimum.toString(format)});
    if (date > maximum)
        throw new ExceptionsQuorvane(CodeErreur::LETTRE_T_DATE_INCORRECTE,
                                     QStringList{fonction, QStringLiteral("(tDateValidite) ") + date.toString(format) +
                                                               QStringLiteral(" > ") + QStringLiteral("(max) ") +
                                                               maximum.toString(format)});
}

// The extension comes from the system configuration under EXTENSIONS_ENVELOPPE.
QString Enveloppe::getNomFichier() const
{
    return getNomFichier(
        ConfigurationQuorvane::getParametre(ClesConfiguration::EXTENSIONS_ENVELOPPE, CONFIGURATION_SYSTEME));
}

// The name is the current state's type, the number of states, the envelope number, then the
// extension appended as is. For example, type 3, two states, number 42 and ".env" give
// "3.2.42.env", so any dot must come with the extension. It throws when no state is in progress.
QString Enveloppe::getNomFichier(const QString& extension) const
{
    QMutexLocker verrou(&m_verrouHistorique);
    return QString::number(getEtatCourant()->getType()) + QLatin1Char('.') + QString::number(m_etats->size()) +
           QLatin1Char('.') + numeroTexte(m_numero) + extension;
}

// The envelope file itself is only checked for existence; the contents come from the Document
// already in memory or read from the stream.
QStringList Enveloppe::extraireCourrierEtPiecesJointes(const QFile& fichierEnveloppe, const QDir& dossier)
{
    const QString source = QFileInfo(fichierEnveloppe).absoluteFilePath();
    Trace::tracer(QStringLiteral("Extraction enveloppe source: ") + source);
    if (!fichierEnveloppe.exists())
        throw new ExceptionsQuorvane(
            CodeErreur::FICHIER_ABSENT,
            QStringList{
                source,
                QStringLiteral("Enveloppe::extraireCourrierEtPiecesJointes - fichier enveloppe source n'existe pas (") +
                    getNomFichier() + QStringLiteral(")")});
    // The Document shapes and numbers the names and undoes its own writes on failure. The loop
    // below then checks that each returned name really exists in the folder.
    const QStringList noms = m_document->extraireCourrierEtPiecesJointes(dossier);
    for (const QString& nom : noms) {
        const QString chemin = dossier.path() + QLatin1Char('/') + nom;
        const QFileInfo info(chemin);
        if (!info.exists()) {
            // Extracted whole or not at all: the files just written go too.
            for (const QString& extrait : noms)
                QFile::remove(dossier.path() + QLatin1Char('/') + extrait);
            throw new ExceptionsQuorvane(
                CodeErreur::FICHIER_ABSENT,
                QStringList{echapperCaracteresDeControle(chemin),
                            QStringLiteral("Enveloppe::extraireCourrierEtPiecesJointes")});
        }
        // Names are escaped before being traced, since an extracted name may carry control
        // characters.
        Trace::tracer(QStringLiteral("Fichier extrait : ") + echapperCaracteresDeControle(info.absoluteFilePath()) +
                      QStringLiteral(" (") + tailleFichierLisible(info) + QStringLiteral(")"));
    }
    return noms;
}

// After this the envelope no longer depends on the device its Document was read from.
void Enveloppe::chargerEnMemoire()
{
    m_document->chargerEnMemoire();
}

// ---- Dumps ----------------------------------------------------------------

QString Enveloppe::toString() const
{
    QString texte = QStringLiteral("\r\n");
    // An envelope with no number yet (-1) has no number line at all.
    if (m_numero != -1)
        texte += QStringLiteral("Enveloppe num ") + numeroTexte(m_numero) + QStringLiteral("\r\n");
    texte += QStringLiteral("Nature : ") + natureToString(m_nature);
    // The parent is shown only when it differs from the envelope's own number.
    if (m_numeroParent == m_numero)
        texte += QStringLiteral("\r\n");
    else
        texte += QStringLiteral(" (issu de l'enveloppe num ") + numeroTexte(m_numeroParent) + QStringLiteral(")\r\n");
    texte += QStringLiteral("Niveau de service : ") + niveauServiceToString(m_niveauService) + QStringLiteral("\r\n");
    texte += QStringLiteral("\r\n--------- Emetteur ---------\r\n") + m_expediteur->toString();
    texte += QStringLiteral("\r\n--------- Etats ---------\r\n");
    // The lock is held from here to the end of the dump, so the states and the proof count and
    // list come from one consistent view.
    QMutexLocker verrou(&m_verrouHistorique);
    for (const Etat* etat : *m_etats)
        texte += etat->toString();
    texte += QStringLiteral("\r\n--------- Destinataire original ---------\r\n") + m_destinataireOriginal->toString();
    texte += QStringLiteral("\r\n--------- Destinataire enrichi ---------\r\n") + m_destinataireEnrichi->toString();
    texte += m_document->toString();
    texte += QStringLiteral("\r\n--------- Autorisations ---------\r\n") + optionsToString(m_options);
    texte += QStringLiteral("Délai papier en jours: ") + QString::number(m_delaiPapier) + QStringLiteral("\r\n");
    texte += QStringLiteral("\r\n--------- Infos papier ---------\r\n") + m_infosCourrierHybride->toString();
    texte += QStringLiteral("\r\n--------- Preuves ---------\r\n");
    if (m_preuves->isEmpty())
        texte += QStringLiteral(" - aucune preuve - \r\n");
    else
        texte += QString::number(m_preuves->size()) + QStringLiteral(" preuve(s):\r\n");
    for (const Preuve* preuve : *m_preuves)
        texte += preuve->toString();
    return texte;
}

// A null document gives a null element. Numbers are written through numeroTexte, so -1 appears
// unsigned.
QDomElement Enveloppe::toXml(QDomDocument* document, const QString& nomElement) const
{
    if (document == nullptr)
        return QDomElement();
    QDomElement element = document->createElement(nomElement);
    XmlItem::ajouterTexte(document, element, QStringLiteral("numero"), numeroTexte(m_numero));
    XmlItem::ajouterTexte(document, element, QStringLiteral("numeroparent"), numeroTexte(m_numeroParent));
    XmlItem::ajouterTexte(document, element, QStringLiteral("niveaudeservice"), niveauServiceToString(m_niveauService));
    XmlItem::ajouterTexte(document, element, QStringLiteral("qualifiee"),
                          isForcerQualifiee(m_options) ? QStringLiteral("oui") : QStringLiteral("non"));
    XmlItem::ajouterTexte(document, element, QStringLiteral("nature"), natureToString(m_nature));
    element.appendChild(m_destinataireEnrichi->toXml(document, QStringLiteral("destinataire")));
    element.appendChild(m_expediteur->toXml(document, QStringLiteral("emetteur")));
    element.appendChild(m_document->toXml(document, QStringLiteral("document")));
    return element;
}

// ---- Stream form ----------------------------------------------------------

QDataStream& operator<<(QDataStream& flux, const Enveloppe& enveloppe)
{
    FluxQuorvane::fixerVersion(flux);
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        // This order is the stream form; operator>> reads the same fields in the same order, and
        // any change must be made on both sides. The version text goes first so a reader can
        // refuse an incompatible envelope before reading anything else.
        flux << versionProgramme << static_cast<qint64>(enveloppe.m_numero)
             << static_cast<qint64>(enveloppe.m_numeroParent) << static_cast<qint32>(enveloppe.m_niveauService)
             << static_cast<qint32>(enveloppe.m_nature) << *enveloppe.m_expediteur << *enveloppe.m_destinataireEnrichi
             << *enveloppe.m_destinataireOriginal << *enveloppe.m_document << static_cast<qint32>(enveloppe.m_options)
             << static_cast<qint32>(enveloppe.m_delaiPapier) << *enveloppe.m_infosCourrierHybride;
        // The lock covers only the states and proofs; the fields written before it are read
        // without it.
        QMutexLocker verrou(&enveloppe.m_verrouHistorique);
        flux << static_cast<qint32>(enveloppe.m_etats->size());
        for (Etat* etat : *enveloppe.m_etats)
            flux << *etat;
        flux << static_cast<qint32>(enveloppe.m_preuves->size());
        for (const Preuve* preuve : *enveloppe.m_preuves)
            flux << *preuve;
        // The return date and return level exist in the stream only for prepaid-return natures.
        if (Enveloppe::aRetourPrepaye(enveloppe.m_nature))
            flux << *enveloppe.m_dateLimite << static_cast<qint32>(enveloppe.m_niveauServiceRetour);
    });
}

QDataStream& operator>>(QDataStream& flux, Enveloppe& enveloppe)
{
    FluxQuorvane::fixerVersion(flux);
    QString version;
    flux >> version;
    // Only major and minor are compared. For example, "3.2.7" reads in a "3.2.1" session, but
    // "3.3.0" throws code 201.
    if (majeureMineure(version) != majeureMineure(versionProgramme))
        throw new ExceptionsQuorvane(
            CODE_VERSION_INCOMPATIBLE,
            QStringList{TITRE_LECTURE, QStringLiteral(" -> Versions incompatibles -\n\tenveloppe = ") + version +
                                           QStringLiteral("\n\tsession = ") + versionProgramme});
    // The scalars are read into locals, and only the numbers are stored at once. The levels,
    // nature and options are stored after the nested parts are read.
    qint64 numero = -1;
    qint64 numeroParent = -1;
    qint32 niveau = 0;
    qint32 nature = 0;
    flux >> numero >> numeroParent >> niveau >> nature;
    enveloppe.m_numero = numero;
    enveloppe.m_numeroParent = numeroParent;
    // The nested parts are read into the objects already owned; no pointer member is replaced.
    flux >> *enveloppe.m_expediteur >> *enveloppe.m_destinataireEnrichi >> *enveloppe.m_destinataireOriginal >>
        *enveloppe.m_document;
    qint32 options = 0;
    qint32 delaiPapier = -1;
    flux >> options >> delaiPapier;
    enveloppe.m_delaiPapier = delaiPapier;
    flux >> *enveloppe.m_infosCourrierHybride;
    enveloppe.m_niveauService = niveau;
    enveloppe.m_nature = nature;
    enveloppe.m_options = options;

    QMutexLocker verrou(&enveloppe.m_verrouHistorique);
    // Earlier states and proofs are deleted first, so reading into a used envelope replaces its
    // history instead of adding to it.
    qDeleteAll(*enveloppe.m_etats);
    enveloppe.m_etats->clear();
    qint32 nombre = 0;
    flux >> nombre;
    for (qint32 i = 0; i < nombre; ++i) {
        auto etat = std::make_unique<Etat>();
        flux >> *etat;
        enveloppe.m_etats->append(etat.release());
    }
    qDeleteAll(*enveloppe.m_preuves);
    enveloppe.m_preuves->clear();
    nombre = 0;
    flux >> nombre;
    for (qint32 i = 0; i < nombre; ++i) {
        auto preuve = std::make_unique<Preuve>();
        flux >> *preuve;
        enveloppe.m_preuves->append(preuve.release());
    }
    // The local `nature` just read decides this, not a field value from before the read, so the
    // same rule holds as on writing.
    if (Enveloppe::aRetourPrepaye(nature)) {
        qint32 niveauRetour = 0;
        flux >> *enveloppe.m_dateLimite >> niveauRetour;
        enveloppe.m_niveauServiceRetour = niveauRetour;
    }
    // The stream status is checked here, once, after every field has been read and assigned.
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE, CodeErreur::CRITIQUE);
    return flux;
}
