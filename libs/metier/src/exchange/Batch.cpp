#include "exchange/Batch.h"

#include "exchange/AnnexeMagasin.h"
#include "exchange/ConnexionClient.h"
#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "exchange/JournalDepots.h"
#include "exchange/RegistreDepots.h"
#include "exchange/ProtectionSigpipe.h"
#include "exchange/Session.h"
#include "exchange/ValidationMagasin.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

const QString Batch::FICHIER = QStringLiteral("batch.dat");

Batch::Batch(Session* session)
    : m_session(session),
      m_destinataires(new QList<Destinataire*>),
      m_enveloppe(new Enveloppe(session != nullptr ? session->getProfil() : nullptr)),
      m_interruption(std::make_shared<Interruption>())
{
}

Batch::~Batch()
{
    // Waiting for the operator's answer to the letter in flight would hold the
    // caller (the interface thread) up to the network time-out: the run is cut
    // and saves itself suspended, on its own thread and once, that letter's
    // outcome unknown. It is still waited for, briefly: a thread destroyed
    // while it runs ends the whole program, and it reads what is freed below.
    if (isRunning()) {
        int enCours = EN_COURS;
        m_etat.compare_exchange_strong(enCours, SUSPENDU);
        m_interruption->interrompre();
        wait();
    }
    viderDestinataires();
    delete m_destinataires;
    delete m_enveloppe;
}

void Batch::viderDestinataires()
{
    if (m_destinataires == nullptr)
        return;
    qDeleteAll(*m_destinataires);
    m_destinataires->clear();
}

QString Batch::etatToString(int etat)
{
    switch (etat) {
    case PAS_COMMENCE: return QStringLiteral("PAS_COMMENCE");
    case ERREUR: return QStringLiteral("ERREUR");
    case REUSSI: return QStringLiteral("REUSSI");
    case EN_COURS: return QStringLiteral("EN_COURS");
    case SUSPENDU: return QStringLiteral("SUSPENDU");
    default: return QStringLiteral("etat transfert inconnu !");
    }
}

QString Batch::chemin(const QString& nom) const
{
    return m_session->getEmplacementSauvegarde() + u'/' + nom;
}

NonConfirmes Batch::init(Session* session, int niveauService, int nature, QList<Destinataire*>* destinataires,
                         const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                         const MetaDonnees& metaDonnees, int options, const InfosCourrierHybride& infos,
                         int delaiPapier, const QDateTime& dateLimite, int niveauServiceRetour)
{
    auto modele = std::make_unique<Enveloppe>(niveauService, nature, session->getProfil(), *destinataires->first(),
                                              cheminCourrier, cheminsPiecesJointes, metaDonnees, options, infos,
                                              delaiPapier, dateLimite, niveauServiceRetour);
    // The save writes the new state: it is put in place first, and put back
    // as it was when the save fails, so that the recipients stay the caller's.
    Session* const sessionPrecedente = m_session;
    QList<Destinataire*>* const destinatairesPrecedents = m_destinataires;
    Enveloppe* const enveloppePrecedente = m_enveloppe;
    const IdentiteLettre identitePrecedente = m_identite;
    const int indicePrecedent = m_indiceCourant;
    const int etatPrecedent = m_etat;
    m_session = session;
    m_destinataires = destinataires;
    m_enveloppe = modele.get();
    // A new sending: its letters are new letters, whatever files they share
    // with an earlier one.
    m_identite = IdentiteLettre::nouvelle();
    m_indiceCourant = -1;
    m_etat = PAS_COMMENCE;
    NonConfirmes nonConfirmes;
    try {
        nonConfirmes = sauver();
    } catch (...) {
        m_session = sessionPrecedente;
        m_destinataires = destinatairesPrecedents;
        m_enveloppe = enveloppePrecedente;
        m_identite = identitePrecedente;
        m_indiceCourant = indicePrecedent;
        m_etat = etatPrecedent;
        throw;
    }
    modele.release();
    delete enveloppePrecedente;
    if (destinatairesPrecedents != destinataires) {
        qDeleteAll(*destinatairesPrecedents);
        delete destinatairesPrecedents;
    }
    return nonConfirmes;
}

void Batch::charger()
{
    lire();
    if (Profil* profil = m_session->getProfil())
        profil->setIdAbonne(-1);
    // Saved running: its program ended while it sent, maybe once the letter
    // it was on had reached the operator.
    if (m_etat == EN_COURS) {
        Trace::tracer(QStringLiteral("Batch::charger - envoi massif interrompu par la fin du programme, enveloppe n° ")
                      + QString::number(m_indiceCourant));
        // Saved so once the letter's whole frame but its last byte had left
        // (an earlier release: before its first byte). The record may know
        // more: the operator's answer, deposited or not.
        const std::optional<RegistreDepots::Constat> constat = constatCourant();
        const RegistreDepots::Etat etat = constat ? constat->etat : RegistreDepots::AUCUN;
        if (etat == RegistreDepots::DEPOSE)
            ++m_indiceCourant;
        else if (etat != RegistreDepots::NON_DEPOSE && m_indiceCourant >= 0
                 && m_indiceCourant < getNombreDestinataires())
            classerIssueInconnue();
        m_etat = SUSPENDU;
    }
}

void Batch::lire()
{
    const QString nom = chemin(FICHIER);
    supprimerSauvegardesInterrompues(m_session->getEmplacementSauvegarde(), QRegularExpression::escape(FICHIER));
    QFile fichier(nom);
    if (!fichier.exists())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT,
                                     QStringList{nom, QStringLiteral("Batch::charger()"), QStringLiteral("batch.exists != true")});
    try {
        if (!ouvrirFichierOrdinaireNomme(fichier))
            throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                         QStringList{nom, QStringLiteral("Batch::charger()"),
                                                     QStringLiteral("batch.open(QIODevice::ReadOnly) != true")});
        // The template's contents are read as slices of "batch.dat", which the
        // next save rewrites with other offsets: they move into memory at once, so
        // the letter stays what it was through any number of saves. A template
        // left half-read must not keep slices of this closing file either.
        try {
            QDataStream flux(&fichier);
            flux >> *this;
            m_enveloppe->chargerEnMemoire();
        } catch (...) {
            delete m_enveloppe;
            m_enveloppe = new Enveloppe(m_session->getProfil());
            throw;
        }
    } catch (...) {
        // A batch this program cannot read is not replaced by the next one.
        fichier.close();
        m_session->mettreDeCote(nom, QStringLiteral("Batch::charger"));
        throw;
    }
    fichier.close();
    m_session->marquerMagasinConnu(nom);
}

// A new mass sending replaces the saved one only once this session has read
// that one whole. It is read into a batch of its own, whose template has a
// sender of its own: the session's profile is not this reading's to change.
// One that does not read is set aside as any unreadable store.
void Batch::lireAvantDeRemplacer()
{
    Batch ancien(m_session);
    delete ancien.m_enveloppe;
    ancien.m_enveloppe = new Enveloppe();
    try {
        ancien.lire();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer("Batch::lireAvantDeRemplacer - lecture impossible");
    }
}

// Written aside, checked, and renamed over "batch.dat" only once complete: a
// full disk or a crash in between leaves the previous batch whole. Into the
// save folder where it is now: another program may have moved it.
NonConfirmes Batch::sauver()
{
    NonConfirmes nonConfirmes;
    m_session->ecrireDansSauvegarde([this, &nonConfirmes]() { nonConfirmes = sauverSuivi(); });
    return nonConfirmes;
}

NonConfirmes Batch::sauverSuivi()
{
    const QString nom = chemin(FICHIER);
    // Never made again: gone, the sending's file waits for it.
    m_session->exigerSauvegardeAccessible(nom, CodeErreur::FICHIER_OUVRIR, QStringLiteral("Batch::sauver()"));
    if (!m_session->estMagasinConnu(nom))
        lireAvantDeRemplacer();
    if (!m_session->peutEcrireMagasin(nom))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{nom, QStringLiteral("Batch::sauver()"),
                                                 QStringLiteral("batch.open(QIODevice::WriteOnly) != true")});
    const ValidationMagasin ecrit = ValidationMagasin::ecrire(
        nom, QStringLiteral("Batch::sauver()"), CodeErreur::FICHIER_OUVRIR, CodeErreur::FICHIER_ECRIRE,
        [this](QIODevice& fichier) {
            QDataStream flux(&fichier);
            flux << *this;
            return flux.status() == QDataStream::Ok;
        });
    // The file as written is the only one the next save may replace (the
    // marks are locked: the sending thread saves too).
    m_session->marquerMagasinConnu(nom, ecrit.ecrite);
    m_session->noterValidation(nom, ecrit.validation);
    NonConfirmes nonConfirmes;
    nonConfirmes.noter(nom, ecrit.validation);
    return nonConfirmes;
}

NonConfirmes Batch::prendreNonConfirmes()
{
    QMutexLocker verrou(&m_verrouNonConfirmes);
    return std::exchange(m_nonConfirmes, NonConfirmes());
}

int Batch::etatEnregistre() const
{
    const int etat = m_etat;
    return etat == EN_COURS && !m_trameEnPartance ? int(SUSPENDU) : etat;
}

void Batch::ecrireEnPlace(qint64 position, const QByteArray& octets, const char* fonction)
{
    m_session->ecrireDansSauvegarde([&]() { ecrireEnPlaceSuivi(position, octets, fonction); });
}

void Batch::ecrireEnPlaceSuivi(qint64 position, const QByteArray& octets, const char* fonction)
{
    const QString nom = chemin(FICHIER);
    m_session->exigerSauvegardeAccessible(nom, CodeErreur::FICHIER_OUVRIR, QString::fromLatin1(fonction));
    QFile fichier(nom);
    if (!m_session->peutEcrireMagasin(nom) || !fichier.open(QIODevice::ReadWrite))
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR,
                                     QStringList{nom, QString::fromLatin1(fonction),
                                                 QStringLiteral("batch.open(QIODevice::ReadWrite) != true")});
    // One write: a kill never leaves the index of one letter beside the
    // state of another.
    if (!fichier.seek(position) || fichier.write(octets) != octets.size() || !fichier.flush())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{nom, QString::fromLatin1(fonction),
                                                 QStringLiteral("batch.write() != true")});
    // Not synced: after a power cut the resumption trusts the record of the
    // deposits, synced before each frame's last byte, which holds every row
    // this mark could speak of (deposited, or perhaps); a sync here would
    // double each letter's synced writes for nothing. The whole file is
    // synced at each save (sauverSuivi).
    // Written in place: its times changed, and the next save checks them.
    m_session->marquerMagasinConnu(nom, EmpreinteMagasin::releverDescripteur(fichier.handle()));
    fichier.close();
}

// Deliberately with the state: the index alone, written while the file says
// EN_COURS, would make the next letter one of unknown outcome.
void Batch::sauverIndiceCourant()
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    FluxQuorvane::fixerVersion(flux);
    flux << qint32(m_indiceCourant) << qint32(etatEnregistre());
    ecrireEnPlace(0, octets, "Batch::sauverIndiceCourant()");
}

void Batch::sauverDepartTrame()
{
    m_trameEnPartance = true;
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    FluxQuorvane::fixerVersion(flux);
    flux << qint32(etatEnregistre());
    ecrireEnPlace(4, octets, "Batch::sauverDepartTrame()");
}

int Batch::getNombreDestinataires() const
{
    return m_destinataires != nullptr ? int(m_destinataires->size()) : 0;
}

IdentiteLettre Batch::identiteCourante() const
{
    return IdentiteLettre::deRang(m_identite, m_indiceCourant);
}

std::optional<RegistreDepots::Constat> Batch::constatCourant()
{
    if (m_destinataires == nullptr || m_indiceCourant < 0 || m_indiceCourant >= m_destinataires->size()
        || m_destinataires->at(m_indiceCourant) == nullptr)
        return std::nullopt;
    try {
        const Destinataire* courant = m_destinataires->at(m_indiceCourant);
        m_enveloppe->getDestinataireEnrichi()->copier(*courant);
        m_enveloppe->getDestinataireOriginal()->copier(*courant);
        return m_session->constaterDepot(*m_enveloppe, identiteCourante());
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    return std::nullopt;
}

void Batch::classerIssueInconnue()
{
    const int indice = m_indiceCourant;
    {
        QMutexLocker verrou(&m_verrouIssues);
        const auto position = std::lower_bound(m_issuesInconnues.begin(), m_issuesInconnues.end(), indice);
        if (position == m_issuesInconnues.end() || *position != indice) {
            m_issuesInconnues.insert(position, indice);
            m_issuesVues = false;
        }
    }
    Trace::tracer(QStringLiteral("Batch - issue inconnue de l'enveloppe n° ") + QString::number(indice)
                  + QStringLiteral(" : elle ne sera pas renvoyée"));
    const QString dump = dumpCourant();
    if (!dump.isEmpty())
        Trace::tracer(dump);
    m_indiceCourant = indice + 1;
}

QList<int> Batch::getIssuesInconnues() const
{
    QMutexLocker verrou(&m_verrouIssues);
    return m_issuesInconnues;
}

QString Batch::getAvisIssuesInconnues() const
{
    const QList<int> issues = getIssuesInconnues();
    if (issues.isEmpty())
        return QString();
    QString avis = QStringLiteral("Issue inconnue : l'opérateur n'a pas répondu au dépôt de ces lettres (l'envoi a "
                                  "été interrompu avant sa réponse, ou la réponse reçue répondait à une autre "
                                  "demande). Ces lettres ont peut-être été déposées et ne seront pas renvoyées ; "
                                  "vérifiez-les avant de les envoyer à nouveau :");
    for (const int indice : issues)
        avis += QStringLiteral("\n\nNuméro ") + QString::number(qint64(indice) + 1) + QStringLiteral("\n")
                + adresseContact(indice);
    return avis;
}

bool Batch::aIssuesNonVues() const
{
    QMutexLocker verrou(&m_verrouIssues);
    return !m_issuesInconnues.isEmpty() && !m_issuesVues;
}

void Batch::marquerIssuesVues(const QList<int>& montrees)
{
    QMutexLocker verrou(&m_verrouIssues);
    if (!montrees.isEmpty() && montrees == m_issuesInconnues)
        m_issuesVues = true;
}

int Batch::getCreditsNecessaires() const
{
    return getNombreDestinataires() * m_enveloppe->getNombreCredits();
}

void Batch::refuserSiEnCours(const char* fonction) const
{
    if (isRunning())
        throw new ExceptionsQuorvane(CodeErreur::SERVICE_OPERATION_EN_COURS,
                                     QStringList{QString::fromLatin1(fonction) + QStringLiteral(" - isRunning")});
}

bool Batch::lancer(const QString& cheminCertificat, const char* motDePasse, NonConfirmes* nonConfirmes)
{
    // Starting again while it runs would rewind the index and the file under
    // the sending thread.
    refuserSiEnCours("Batch::lancer");
    // The template is signed once, here: the session keeps the certificate's
    // pass phrase no longer than that, whichever way the signing ends.
    struct Oubli
    {
        Session* session;
        ~Oubli() { session->effacerMotDePasseCertificat(); }
    } oubli{m_session};
    // The need is this batch's, not the preparations list's.
    const bool resultat = m_session->signerEtEnvoyerPreparations(cheminCertificat, motDePasse, getCreditsNecessaires());
    m_session->signerEnveloppe(m_enveloppe);
    m_indiceCourant = 0;
    m_etat = EN_COURS;
    const NonConfirmes sauve = sauver();
    if (nonConfirmes)
        nonConfirmes->ajouter(sauve);
    m_etatSauveEnFin = 0;
    start(QThread::InheritPriority);
    return resultat;
}

NonConfirmes Batch::reprendre()
{
    refuserSiEnCours("Batch::reprendre");
    // Like every sending, none starts while a pass holds the session's lists.
    m_session->refuserSiListesRetenues(QStringLiteral("Batch::reprendre"));
    if (m_etat == REUSSI) {
        Trace::tracer("Batch::reprendre - transfert en état REUSSI, on ne fait rien");
        return {};
    }
    if (m_etat != SUSPENDU)
        Trace::tracer(QStringLiteral("Batch::reprendre - état du transfert incohérent : ") + etatToString(m_etat));
    try {
        m_enveloppe->getPreuve(Preuve::ORIGINE);
    } catch (ExceptionsQuorvane* e) {
        e->convertir(CodeErreur::SERVICE_BATCH_A_SIGNER);
        throw;
    }
    m_session->demanderAdresseIPServeur(CS_ENVELOPPE);
    m_session->verifierDroits();
    m_etat = EN_COURS;
    NonConfirmes nonConfirmes = sauver();
    m_etatSauveEnFin = 0;
    start(QThread::InheritPriority);
    return nonConfirmes;
}

void Batch::couper()
{
    m_interruption->interrompre();
}

void Batch::suspendre()
{
    if (demanderSuspension())
        terminerSuspension();
}

bool Batch::estArrete() const
{
    return m_interruption->estInterrompue() || Interruption::processusArrete();
}

bool Batch::demanderSuspension()
{
    // Against the run, which may end the batch meanwhile: a finished batch
    // is not marked suspended.
    int etat = m_etat;
    do {
        if (etat != EN_COURS && etat != ERREUR)
            return false;
    } while (!m_etat.compare_exchange_weak(etat, SUSPENDU));
    return true;
}

void Batch::terminerSuspension()
{
    while (!wait(100)) {
    }
    // The run saves the batch as it ends, suspended when the suspension came
    // first: written again from this thread, it would be saved twice.
    if (m_etatSauveEnFin != m_etat) {
        const NonConfirmes nonConfirmes = sauver();
        QMutexLocker verrou(&m_verrouNonConfirmes);
        m_nonConfirmes.ajouter(nonConfirmes);
    }

    QStringList parametres;
    const int indice = m_indiceCourant;
    if (indice < 1)
        parametres << QStringLiteral("Aucun envoi n'a été effectué.");
    else if (indice < getNombreDestinataires())
        parametres << QStringLiteral("Numéro ") + QString::number(indice) + QStringLiteral("<br><br>") + getContactPrecedent();
    parametres << QStringLiteral("Batch::suspendre") << QStringLiteral("Suspension de l'envoi massif");
    throw new ExceptionsQuorvane(CodeErreur::SERVICE_BATCH_SUSPENDU, parametres);
}

int Batch::getNiveauService() const
{
    return m_enveloppe->getNiveauService();
}

double Batch::getProgression() const
{
    if (m_etat == REUSSI)
        return 100.0;
    const int n = getNombreDestinataires();
    if (n == 0)
        return 0.0;
    // The index comes from "batch.dat": any int, INT_MAX included.
    return (double(m_indiceCourant) + 1.0) / double(n) * 100.0;
}

QString Batch::getCompteur() const
{
    if (m_destinataires == nullptr)
        return QStringLiteral("-");
    return QString::number(qint64(m_indiceCourant) + 1) + QStringLiteral(" / ") + QString::number(getNombreDestinataires());
}

QString Batch::adresseContact(qint64 indice) const
{
    if (m_destinataires == nullptr || indice < 0 || indice >= m_destinataires->size()
        || m_destinataires->at(indice) == nullptr)
        return QStringLiteral("Aucun contact en cours");
    return m_destinataires->at(indice)->toStringAdresse();
}

QString Batch::getContactCourant() const
{
    return adresseContact(m_indiceCourant);
}

QString Batch::getContactPrecedent() const
{
    return adresseContact(qint64(m_indiceCourant) - 1);
}

QString Batch::dumpCourant() const
{
    const int indice = m_indiceCourant;
    if (m_destinataires == nullptr || indice < 0 || indice >= m_destinataires->size()
        || m_destinataires->at(indice) == nullptr)
        return QString();
    return m_destinataires->at(indice)->toString();
}

void Batch::run()
{
    const Interruption::Portee interruptible(m_interruption);
    // One guard for the run's many reads and writes on the connection.
    const ProtectionSigpipe protection;
    ConnexionClient connexion;
    std::unique_ptr<Echange> reponse;
    // The whole frame of the current letter is with the operator and its
    // reply not read yet.
    bool reponseAttendue = false;
    try {
        if (m_indiceCourant < 0)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                         QStringList{QStringLiteral("void Batch::run()"), QStringLiteral("m_indiceCourant < 0")});
        if (m_session == nullptr || m_destinataires == nullptr || m_enveloppe == nullptr)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                         QStringList{QStringLiteral("void Batch::run()"),
                                                     QStringLiteral("m_session || m_destinataires || m_enveloppe == NULL")});

        const QString adresse = m_session->demanderAdresseIPServeur(CS_ENVELOPPE);
        connexion.connecter(adresse, true);
        const unsigned n = Session::nombreEssaisDepot();

        while (m_indiceCourant < m_destinataires->size()) {
            m_trameEnPartance = false;
            try {
                sauverIndiceCourant();
            } catch (ExceptionsQuorvane* e) {
                delete e;
                QStringList parametres{QStringLiteral("void Batch::run()"),
                                       QStringLiteral("Batch::sauverIndiceCourant() a généré une exception, enveloppe n° ")
                                           + QString::number(m_indiceCourant)};
                const QString dump = dumpCourant();
                if (!dump.isEmpty())
                    parametres << dump;
                throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, parametres);
            }

            // Between two letters: the run's end below disconnects and saves.
            if (m_etat == SUSPENDU) {
                Trace::tracer(QStringLiteral("Batch::run() -  Suspension de l'envoi massif , enveloppe n° ")
                              + QString::number(m_indiceCourant));
                Trace::tracer(dumpCourant());
                break;
            }

            const Destinataire* courant = m_destinataires->at(m_indiceCourant);
            m_enveloppe->getDestinataireEnrichi()->copier(*courant);
            m_enveloppe->getDestinataireOriginal()->copier(*courant);

            const std::unique_ptr<Echange> depot(m_session->creerDepot(*m_enveloppe));
            // Recorded once the whole frame but its last byte is out, or the
            // last byte never goes: a kill from there on leaves this letter's
            // outcome unknown, a kill before it leaves a frame the operator
            // cannot store.
            // This letter's frame went whole (but for its last byte, which
            // follows).
            bool trameEnvoyee = false;
            const auto departTrame = [this, &trameEnvoyee]() {
                trameEnvoyee = true;
                try {
                    sauverDepartTrame();
                } catch (ExceptionsQuorvane* e) {
                    delete e;
                    m_trameEnPartance = false;
                    throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                                 QStringList{QStringLiteral("void Batch::run()"),
                                                             QStringLiteral("Batch::sauverDepartTrame() a généré une exception, enveloppe n° ")
                                                                 + QString::number(m_indiceCourant)});
                }
            };
            const IdentiteLettre identite = identiteCourante();
            unsigned tentative = 1;
            std::optional<qint64> dejaDeposee;
            try {
                do {
                    Session::Depot resultat = m_session->deposer([&connexion]() -> Connexion& { return connexion; },
                                                                 *depot, *m_enveloppe, identite, false,
                                                                 reponseAttendue, {}, departTrame);
                    reponse = std::move(resultat.reponse);
                    dejaDeposee = resultat.dejaDeposee;
                    ++tentative;
                } while (!dejaDeposee && (!reponse || reponse->getType() != SC_ENVELOPPE_OK) && tentative < n);
            } catch (ExceptionsQuorvane* e) {
                // The record holds this letter as maybe deposited (a run cut
                // by a power cut whose file lost its last marks, another
                // program sending it): a letter in doubt, settled unknown as
                // at a load after a kill, never the run's failure. A stop
                // asked meanwhile is the stop's.
                if (e->getCode() != CodeErreur::DEPOT_ISSUE_INCONNUE || estArrete())
                    throw;
                delete e;
                reponse.reset();
                classerIssueInconnue();
                reponseAttendue = false;
                // Answered by a frame that was no answer to it: what the
                // operator still sends on this connection may be this
                // letter's reply, never the next letter's. The next goes on
                // a new one.
                if (trameEnvoyee) {
                    connexion.Connexion_base::deconnecter();
                    connexion.connecter(adresse, true);
                }
                continue;
            }

            if (!dejaDeposee && (!reponse || reponse->getType() != SC_ENVELOPPE_OK))
                throw new ExceptionsQuorvane(CodeErreur::PROTOCOLE_DEPOT,
                                             QStringList{QStringLiteral("Batch::run"),
                                                         QStringLiteral("Echec de transfert de l'enveloppe n° ")
                                                             + QString::number(m_indiceCourant)});
            // Deposited before this run (its reply lost, then found in the
            // record): its credits went then.
            if (!dejaDeposee) {
                m_session->majDateAuthentification();
                m_session->deduireCredits(m_enveloppe->getNombreCredits());
            }
            ++m_indiceCourant;
        }
        if (m_indiceCourant == m_destinataires->size())
            m_etat = REUSSI;
    } catch (ExceptionsQuorvane* e) {
        // Settled before the state changes: the dialog reads the outcome as
        // soon as the batch leaves EN_COURS.
        if (reponseAttendue)
            classerIssueInconnue();
        // Asked of the stop tokens, which are set before they cut anything:
        // a failure of this run after a stop is the stop's, whichever thread
        // asked it and whenever the batch hears of it. A suspension asked
        // meanwhile is not turned into a failure.
        if (!estArrete()) {
            int enCours = EN_COURS;
            m_etat.compare_exchange_strong(enCours, ERREUR);
            if (const auto code = Session::codeDeLaReponse(reponse.get())) {
                if (*code == CodeErreur::SERVICE_CODE_FAUX || *code == CodeErreur::SERVICE_SESSION_EXPIREE)
                    m_session->effacerAuthentification();
                e->convertir(*code);
            }
        }
        delete e;
    } catch (...) {
        if (reponseAttendue)
            classerIssueInconnue();
        int enCours = EN_COURS;
        if (!estArrete())
            m_etat.compare_exchange_strong(enCours, ERREUR);
    }
    // A stop, the batch's own (let go) or the program's (a signal, its
    // quit), is a suspension, always: the rest is sent on resumption. A
    // letter cut while written never reached the operator whole and is sent
    // again then.
    if (estArrete() && m_etat != REUSSI) {
        m_etat = SUSPENDU;
        Trace::tracer(QStringLiteral("Batch::run() - envoi massif interrompu, enveloppe n° ")
                      + QString::number(m_indiceCourant));
    }

    if (m_etat == ERREUR) {
        Trace::tracer(QStringLiteral("Une exception d'envoi massif a ete levee, enveloppe n° ") + QString::number(m_indiceCourant));
        const QString dump = dumpCourant();
        if (!dump.isEmpty())
            Trace::tracer(dump);
        Trace::tracer(" __________ arret de l'envoi massif _________");
    }
    // No frame of this run is on its way any more.
    m_trameEnPartance = false;
    reponse.reset();
    try {
        connexion.deconnecter();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
    }
    try {
        const int etatFinal = m_etat;
        const NonConfirmes nonConfirmes = sauver();
        {
            QMutexLocker verrou(&m_verrouNonConfirmes);
            m_nonConfirmes.ajouter(nonConfirmes);
        }
        m_etatSauveEnFin = etatFinal;
    } catch (ExceptionsQuorvane* e) {
        delete e;
        Trace::tracer(QStringLiteral("Batch::sauver() en fin de run a généré une exception, enveloppe n° ")
                      + QString::number(m_indiceCourant));
        const QString dump = dumpCourant();
        if (!dump.isEmpty())
            Trace::tracer(dump);
    } catch (...) {
    }
}

QDataStream& operator<<(QDataStream& flux, const Batch& batch)
{
    FluxQuorvane::fixerVersion(flux);
    return FluxQuorvane::ecrire(flux, QStringLiteral("Erreur de sérialisation : Batch operator << - memoire systeme insuffisante"),
                                [&]() {
                                    flux << qint32(batch.m_indiceCourant) << qint32(batch.etatEnregistre());
                                    flux << *batch.m_enveloppe;
                                    flux << qint32(batch.getNombreDestinataires());
                                    for (Destinataire* destinataire : *batch.m_destinataires)
                                        flux << *destinataire;
                                    QList<int> issues;
                                    bool vues = false;
                                    {
                                        QMutexLocker verrou(&batch.m_verrouIssues);
                                        issues = batch.m_issuesInconnues;
                                        vues = batch.m_issuesVues;
                                    }
                                    if (!issues.isEmpty()) {
                                        flux << qint32(issues.size());
                                        for (const int indice : issues)
                                            flux << qint32(indice);
                                        flux << quint8(vues ? 1 : 0);
                                    }
                                    flux.writeRawData(AnnexeMagasin::MAGIE_IDENTITES.constData(), int(AnnexeMagasin::MAGIE_IDENTITES.size()));
                                    const QByteArray identite = batch.m_identite.octets();
                                    flux.writeRawData(identite.constData(), int(identite.size()));
                                });
}

QDataStream& operator>>(QDataStream& flux, Batch& batch)
{
    FluxQuorvane::fixerVersion(flux);
    qint32 indice = 0;
    qint32 etat = 0;
    flux >> indice >> etat;
    flux >> *batch.m_enveloppe;
    qint32 nombre = 0;
    flux >> nombre;
    batch.viderDestinataires();
    for (qint32 i = 0; i < nombre && flux.status() == QDataStream::Ok; ++i) {
        auto destinataire = std::make_unique<Destinataire>();
        flux >> *destinataire;
        batch.m_destinataires->append(destinataire.release());
    }
    QList<int> issues;
    bool vues = false;
    const auto identiteSuit = [&flux]() {
        return flux.device() && flux.device()->peek(AnnexeMagasin::MAGIE_IDENTITES.size()) == AnnexeMagasin::MAGIE_IDENTITES;
    };
    if (flux.status() == QDataStream::Ok && !flux.atEnd() && !identiteSuit()) {
        qint32 nombreIssues = 0;
        flux >> nombreIssues;
        if (nombreIssues < 1 || nombreIssues > nombre)
            flux.setStatus(QDataStream::ReadCorruptData);
        for (qint32 i = 0; i < nombreIssues && flux.status() == QDataStream::Ok; ++i) {
            qint32 issue = -1;
            flux >> issue;
            if (issue < 0 || issue >= nombre || (!issues.isEmpty() && issue <= issues.last()))
                flux.setStatus(QDataStream::ReadCorruptData);
            else
                issues << issue;
        }
        // Earlier versions end here: their letters were not shown as seen.
        if (flux.status() == QDataStream::Ok && !flux.atEnd() && !identiteSuit()) {
            quint8 octet = 0;
            flux >> octet;
            if (octet > 1)
                flux.setStatus(QDataStream::ReadCorruptData);
            vues = octet == 1;
        }
    }
    IdentiteLettre identite;
    if (flux.status() == QDataStream::Ok && !flux.atEnd()) {
        QByteArray octets(AnnexeMagasin::MAGIE_IDENTITES.size() + IdentiteLettre::TAILLE, '\0');
        if (flux.readRawData(octets.data(), int(octets.size())) != int(octets.size())
            || !octets.startsWith(AnnexeMagasin::MAGIE_IDENTITES))
            flux.setStatus(QDataStream::ReadCorruptData);
        identite = IdentiteLettre::depuisOctets(QByteArrayView(octets).sliced(AnnexeMagasin::MAGIE_IDENTITES.size()));
        if (identite.estNulle())
            flux.setStatus(QDataStream::ReadCorruptData);
    }
    // Bytes past the record: not the batch this program wrote.
    if (flux.status() == QDataStream::Ok && !flux.atEnd())
        flux.setStatus(QDataStream::ReadCorruptData);
    FluxQuorvane::verifierLecture(flux, QStringLiteral("Erreur de désérialisation : Batch operator >> "));
    batch.m_indiceCourant = indice;
    batch.m_etat = etat;
    // A sending of an earlier release: known by what its file's bytes give,
    // the letter and its count of rows, whatever the file's times.
    if (identite.estNulle())
        identite = JournalDepots::identite(Batch::FICHIER, nombre, *batch.m_enveloppe);
    batch.m_identite = identite;
    {
        QMutexLocker verrou(&batch.m_verrouIssues);
        batch.m_issuesInconnues = issues;
        batch.m_issuesVues = vues;
    }
    return flux;
}
