#include "exchange/Session.h"

#include "exchange/CoffreIdentifiants.h"
#include "exchange/ConnexionClient.h"
#include "exchange/Echange.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/OutilsFichier.h"
#include "outils/Parseur.h"
#include "outils/SignataireFichierCertificat.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <optional>

using namespace ClesConfiguration;

namespace
{

// Internal error without a name of its own (empty front-end list, missing operation).
constexpr int ERREUR_INTERNE = 100;

constexpr int STATUT_COMPTE_ACTIF = 40;
constexpr int TYPE_COMPTE_INSCRIT = 10;

constexpr int DROIT_LETTRE_T = 0x10000;
constexpr int DROIT_IDENTIFICATION_FORTE = 0x40000;
constexpr int DROIT_INSCRIPTION_AUTORISEE = 0x80000;

constexpr int ETAT_REUSSI = -98;
constexpr int ETAT_EN_COURS = -97;

const QString NOM_CONTACTS = QStringLiteral("contacts.dat");
const QString NOM_PREPARATIONS = QStringLiteral("preparations.dat");
const QString NOM_PREPARATION_PARTAGEE = QStringLiteral("preparation");
const QString SUFFIXE_ENDOMMAGE = QStringLiteral(".endommage");

QString parametreAbonne(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
}

QString parametreSysteme(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_SYSTEME);
}

QString texteBooleen(bool valeur)
{
    return valeur ? QStringLiteral("true") : QStringLiteral("false");
}

// Decimal value of a preference; 0 when the text is not a number.
int entierOuZero(const QString& texte)
{
    bool ok = false;
    const int valeur = texte.toInt(&ok, 10);
    return ok ? valeur : 0;
}

// A payload as the exchanges carry it: a closed buffer written by `ecrire`.
template <typename Corps>
Echange* creerEchange(int type, Corps&& ecrire)
{
    auto donnees = std::make_unique<QBuffer>();
    donnees->open(QIODevice::WriteOnly);
    {
        QDataStream flux(donnees.get());
        ecrire(flux);
    }
    donnees->close();
    // The exchange takes the buffer over only once it exists.
    auto* echange = new Echange(type, donnees.get());
    donnees.release();
    return echange;
}

// The reply's payload opened for reading; null without payload.
std::unique_ptr<QDataStream> lireCharge(Echange* reponse)
{
    QBuffer* donnees = reponse->getDonnees();
    if (!donnees)
        return nullptr;
    if (donnees->isOpen())
        donnees->close();
    donnees->open(QIODevice::ReadOnly);
    return std::make_unique<QDataStream>(donnees);
}

bool aUneCharge(Echange* reponse)
{
    return reponse->getDonnees() != nullptr;
}

// The first qint32 of an error reply is the operator's error code.
int codeErreurReponse(Echange* reponse, int defaut)
{
    auto flux = lireCharge(reponse);
    if (!flux)
        return defaut;
    qint32 code = defaut;
    *flux >> code;
    return flux->status() == QDataStream::Ok ? int(code) : defaut;
}

// On a failure path the error to report is the one already in hand: a failed
// disconnect is traced and dropped.
void deconnecterEnSilence(ConnexionClient& connexion)
{
    try {
        connexion.deconnecter();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer("Session - echec de la deconnexion ignore");
    }
}

[[noreturn]] void lever(int code, const QStringList& parametres = {})
{
    throw new ExceptionsQuorvane(code, &parametres);
}

// Does any file of this envelope read its content from the file at `chemin`?
bool litDepuis(Enveloppe* enveloppe, const QString& chemin)
{
    if (!enveloppe || !enveloppe->getDocument())
        return false;
    Document* document = enveloppe->getDocument();
    QList<Fichier*> fichiers;
    if (document->getCourrier())
        fichiers << document->getCourrier();
    if (document->getPiecesJointes())
        fichiers << *document->getPiecesJointes();
    for (Fichier* fichier : fichiers)
        if (fichier && fichier->estTranche() && fichier->getChemin() == chemin)
            return true;
    return false;
}

// A free name beside `chemin` for a store set aside: chemin + suffixe, then a number.
QString nomDeCote(const QString& chemin, const QString& suffixe)
{
    QString cote = chemin + suffixe;
    for (int n = 0; QFileInfo::exists(cote); ++n)
        cote = chemin + suffixe + QString::number(n);
    return cote;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction, destruction, credentials
// ---------------------------------------------------------------------------

Session::Session()
    : QThread(nullptr),
      m_serveursFrontaux(new QStringList),
      m_cheminCertificat(new QString),
      m_emplacementSauvegarde(new QString),
      m_emplacementExtraction(new QString),
      m_emplacementPartage(new QString),
      m_login(new QString),
      m_motDePasse(new char[TAILLE_MOT_DE_PASSE]()),
      m_contacts(new ModelListeContact),
      m_preparations(new ModelListeOperation),
      m_receptions(new ModelListeOperation),
      m_progressionTotale(new ModelProgressionTotale),
      m_profil(new Profil),
      m_profilCertificat(new Profil),
      m_numeroSerieCertificat(new QString),
      m_emetteurCertificat(new QString),
      m_dateAuthentification(new QDateTime),
      m_jeton(new QString),
      m_motDePasseCertificat(new char[TAILLE_MOT_DE_PASSE]()),
      m_cheminCertificatSignature(new QString)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    chargerIdentifiantsMemorises();
}

Session::~Session()
{
    try {
        sauvegarder();
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer("Session::~Session - echec de la sauvegarde");
    }
    qDeleteAll(m_operationsRetirees);
    delete m_contacts;
    delete m_preparations;
    delete m_receptions;
    delete m_progressionTotale;
    delete m_profil;
    delete m_profilCertificat;
    delete m_serveursFrontaux;
    delete m_cheminCertificat;
    delete m_emplacementSauvegarde;
    delete m_emplacementExtraction;
    delete m_emplacementPartage;
    delete m_login;
    delete m_numeroSerieCertificat;
    delete m_emetteurCertificat;
    delete m_dateAuthentification;
    delete m_jeton;
    delete m_cheminCertificatSignature;
    X509_free(m_certificat);
    EVP_PKEY_free(m_clePrivee);
    effacerMemoire(m_motDePasse, TAILLE_MOT_DE_PASSE);
    effacerMemoire(m_motDePasseCertificat, TAILLE_MOT_DE_PASSE);
    delete[] m_motDePasse;
    delete[] m_motDePasseCertificat;
}

void Session::copierMotDePasse(const char* source)
{
    effacerMemoire(m_motDePasse, TAILLE_MOT_DE_PASSE);
    std::size_t longueur = source ? std::strlen(source) : 0;
    if (longueur >= std::size_t(TAILLE_MOT_DE_PASSE)) {
        Trace::tracer("Le mot de passe est trop long !");
        longueur = TAILLE_MOT_DE_PASSE - 1;
    }
    if (longueur > 0)
        std::memcpy(m_motDePasse, source, longueur);
    m_motDePasse[longueur] = '\0';
}

void Session::copierMotDePasse(const QString& source)
{
    QByteArray octets = source.toUtf8();
    copierMotDePasse(octets.constData());
    effacerMemoire(octets.data(), std::size_t(octets.size()));
}

void Session::effacerMotDePasse()
{
    effacerMemoire(m_motDePasse, TAILLE_MOT_DE_PASSE);
}

// The remembered login, remember flag and password. The password comes from
// the desktop's credential store; a password that an older release left in
// clear in the settings is moved there (when remembering) and taken out of
// the settings file in every case.
void Session::chargerIdentifiantsMemorises()
{
    *m_login = ConfigurationQuorvane::getParametre(UTILISATEUR_LAST_USER, CONFIGURATION_UTILISATEUR);
    ConfigurationQuorvane::setAbonne(*m_login);
    m_sauverLoginMotDePasse = parametreAbonne(COMPTE_SAVE_LOGIN_PASSWORD) == QStringLiteral("true");

    QString ancien = parametreAbonne(COMPTE_PASSWORD);
    if (!ancien.isEmpty()) {
        ConfigurationQuorvane::deleteParametre(COMPTE_PASSWORD, CONFIGURATION_ABONNE);
        Trace::tracer("Session - mot de passe en clair retire du fichier de parametres de l'abonne");
        copierMotDePasse(ancien);
        ancien.fill(QLatin1Char('\0'));
        if (m_sauverLoginMotDePasse && !m_login->isEmpty())
            CoffreIdentifiants::enregistrer(*m_login, m_motDePasse);
        if (!m_sauverLoginMotDePasse)
            effacerMotDePasse();
        return;
    }

    effacerMotDePasse();
    if (!m_sauverLoginMotDePasse || m_login->isEmpty())
        return;
    QByteArray secret;
    if (CoffreIdentifiants::lire(*m_login, secret) == CoffreIdentifiants::Reussi)
        copierMotDePasse(secret.constData());
    effacerMemoire(secret.data(), std::size_t(secret.size()));
}

void Session::viderProfils()
{
    QMutexLocker verrou(&m_verrouEtat);
    m_profil->vider();
    m_profilCertificat->vider();
}

// ---------------------------------------------------------------------------
// Front-end list and validity
// ---------------------------------------------------------------------------

void Session::init()
{
    QStringList liste;
    ConfigurationQuorvane::getValeursGroupe(SERVEURS_FRONTAUX_ADRESSE_IP, liste, CONFIGURATION_SYSTEME);
    if (liste.isEmpty()) {
        QMutexLocker verrou(&m_verrouEtat);
        m_serveursFrontaux->clear();
        lever(CodeErreur::CRITIQUE,
              {QStringLiteral("Session::init - Liste vide des @IP serveurs frontaux dans le fichier de configuration !")});
    }
    QStringList melangee;
    while (!liste.isEmpty()) {
        const unsigned int r = OpenSSLFactory::randUInt();
        melangee.append(liste.takeAt(int(r % unsigned(liste.size()))));
    }
    QMutexLocker verrou(&m_verrouEtat);
    *m_serveursFrontaux = melangee;
}

bool Session::estSessionValide() const
{
    const int minutes = Parseur::atoi(parametreSysteme(ENVELOPPES_TEMPS_SESSION_MINUTES));
    QMutexLocker verrou(&m_verrouEtat);
    const QDateTime expiration = m_dateAuthentification->addSecs(qint64(minutes) * 60);
    return m_profil->getIdAbonne() != -1 && m_dateAuthentification->isValid() && !m_jeton->isEmpty()
           && expiration > QDateTime::currentDateTime();
}

QStringList Session::ordreFrontaux() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return *m_serveursFrontaux;
}

void Session::mettreEnReserve(const QString& adresse)
{
    QMutexLocker verrou(&m_verrouEtat);
    const int rang = m_serveursFrontaux->indexOf(adresse);
    if (rang >= 0)
        m_serveursFrontaux->append(m_serveursFrontaux->takeAt(rang));
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

QString Session::getLogin() const { return *m_login; }
const char* Session::getMotDePasse() const { return m_motDePasse; }
bool Session::getSauverLoginMotDePasse() const { return m_sauverLoginMotDePasse; }
void Session::setSauverLoginMotDePasse(bool sauver) { m_sauverLoginMotDePasse = sauver; }
bool Session::getSauverContacts() const { return m_sauverContacts; }
void Session::setSauverContacts(bool sauver) { m_sauverContacts = sauver; }
bool Session::getSauverReceptions() const { return m_sauverReceptions; }
void Session::setSauverReceptions(bool sauver) { m_sauverReceptions = sauver; }
bool Session::getSauverPreparations() const { return m_sauverPreparations; }
void Session::setSauverPreparations(bool sauver) { m_sauverPreparations = sauver; }
QString* Session::getCheminCertificat() const { return m_cheminCertificat; }
void Session::setCheminCertificat(const QString& chemin) { *m_cheminCertificat = chemin; }
QString Session::getEmplacementSauvegarde() const { return *m_emplacementSauvegarde; }

void Session::setEmplacementSauvegarde(const QString& chemin)
{
    *m_emplacementSauvegarde = chemin;
    if (!chemin.isEmpty() && !QDir().mkpath(chemin))
        Trace::tracer(QStringLiteral("setEmplacementSauvegarde - erreur de creation du repertoire ") + chemin);
}

QString Session::getEmplacementExtraction() const { return *m_emplacementExtraction; }

void Session::setEmplacementExtraction(const QString& chemin)
{
    *m_emplacementExtraction = chemin;
    if (!chemin.isEmpty() && !QDir().mkpath(chemin))
        Trace::tracer(QStringLiteral("setEmplacementExtraction - erreur de creation du repertoire ") + chemin);
}

QString Session::getEmplacementPartage() const { return *m_emplacementPartage; }
void Session::setEmplacementPartage(const QString& chemin) { *m_emplacementPartage = chemin; }
bool Session::estPartageActif() const { return !m_emplacementPartage->isEmpty(); }
int Session::getForcerGrandeEnveloppe() const { return m_forcerGrandeEnveloppe; }
void Session::setForcerGrandeEnveloppe(int valeur) { m_forcerGrandeEnveloppe = valeur; }
int Session::getModeDuplex() const { return m_modeDuplex; }
void Session::setModeDuplex(int valeur) { m_modeDuplex = valeur; }
int Session::getImpressionCouleur() const { return m_impressionCouleur; }
void Session::setImpressionCouleur(int valeur) { m_impressionCouleur = valeur; }
int Session::getModeEnvoiPapier() const { return m_modeEnvoiPapier; }
void Session::setModeEnvoiPapier(int valeur) { m_modeEnvoiPapier = valeur; }
int Session::getDelaiEnvoiPapier() const { return m_delaiEnvoiPapier; }
void Session::setDelaiEnvoiPapier(int valeur) { m_delaiEnvoiPapier = valeur; }
int Session::getNiveauService() const { return m_niveauService; }
void Session::setNiveauService(int valeur) { m_niveauService = valeur; }
bool Session::estLettreTAutorisee() const { return Enveloppe::isLettreT(getDroits()); }
int Session::getMethodeSignature() const { return m_methodeSignature; }
void Session::setMethodeSignature(int methode) { m_methodeSignature = methode; }
bool Session::estAbonne() const { return m_abonne; }
void Session::setAbonne(bool abonne) { m_abonne = abonne; }
QList<int>* Session::getSelection() const { return m_selection; }
void Session::setSelection(QList<int>* selection) { m_selection = selection; }
Profil* Session::getProfil() const { return m_profil; }
Profil* Session::getProfilCertificat() const { return m_profilCertificat; }

QString Session::getNumeroSerieCertificat() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return *m_numeroSerieCertificat;
}

QString Session::getEmetteurCertificat() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return *m_emetteurCertificat;
}

ModelListeContact* Session::getContacts() const { return m_contacts; }
ModelListeOperation* Session::getPreparations() const { return m_preparations; }
ModelListeOperation* Session::getReceptions() const { return m_receptions; }
ModelProgressionTotale* Session::getProgressionTotale() const { return m_progressionTotale; }

int Session::getCreditsDisponibles() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return m_creditsDisponibles;
}

int Session::getDroits() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return m_droits;
}

int Session::getTypeCompte() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return m_typeCompte;
}

int Session::getStatutCompte() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return m_statutCompte;
}

QString Session::getJeton() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return *m_jeton;
}

QDateTime Session::getDateAuthentification() const
{
    QMutexLocker verrou(&m_verrouEtat);
    return *m_dateAuthentification;
}

void Session::setDateAuthentification(const QDateTime& date)
{
    QMutexLocker verrou(&m_verrouEtat);
    *m_dateAuthentification = date;
}

QStringList Session::getServeursFrontaux() const { return ordreFrontaux(); }

void Session::setCertificat(X509* certificat)
{
    X509_free(m_certificat);
    m_certificat = certificat ? X509_dup(certificat) : nullptr;
}

X509* Session::getCertificat() const { return m_certificat; }

void Session::setClePrivee(EVP_PKEY* cle)
{
    EVP_PKEY_free(m_clePrivee);
    m_clePrivee = cle;
}

EVP_PKEY* Session::getClePrivee() const { return m_clePrivee; }

// ---------------------------------------------------------------------------
// Server discovery and authentication
// ---------------------------------------------------------------------------

QString Session::cleRepertoire(int typeEchange)
{
    switch (typeEchange) {
    case CS_LOGIN_ABONNE:
    case CS_LOGIN_INVITE:
    case CS_AUTHENTIFICATION_CERTIFICAT_ABONNE:
    case CS_AUTHENTIFICATION_CERTIFICAT_INVITE:
    case CS_AUTHENTIFICATION_OTP_ABONNE:
    case CS_AUTHENTIFICATION_OTP_INVITE:
    case CS_OTP_VOCAL_ABONNE:
    case CS_OTP_VOCAL_INVITE:
        return SERVEURS_AUTHENTIFICATIONS_ADRESSE_IP;
    case CS_RELEVE:
        return SERVEURS_RELEVES_ADRESSE_IP;
    case CS_ENVELOPPE:
    case CS_ENVELOPPE_T_RETOUR:
        return SERVEURS_DEPOTS_ADRESSE_IP;
    case CS_INSCRIPTION:
        return SERVEURS_INSCRIPTIONS_ADRESSE_IP;
    case CS_GENERER_RECUS_AR_PAPIER:
        return SERVEUR_DRUVE_ADRESSE_IP;
    default:
        return QString();
    }
}

QString Session::demanderAdresseIPServeur(int typeEchange)
{
    const QStringList frontaux = ordreFrontaux();
    if (frontaux.isEmpty())
        lever(ERREUR_INTERNE,
              {QStringLiteral("Session::demanderAdresseIPServeur - Liste des adresses IP Frontales est vide "
                              "(m_serveursFrontaux)")});

    // Each front-end is tried once, in the order of the list as it stood; one
    // that fails goes to the back for every later call. Other threads may
    // rotate the list meanwhile: moving an address is one step under the lock.
    auto connexion = std::make_unique<ConnexionClient>();
    bool connecte = false;
    for (const QString& adresse : frontaux) {
        try {
            connexion->connecter(adresse, true);
            connecte = true;
            break;
        } catch (ExceptionsQuorvane* e) {
            Trace::tracer(QStringLiteral("Session::demanderAdresseIPServeur - Impossible de se connecter au frontal '")
                          + adresse + QStringLiteral("', mise en reserve du serveur"));
            mettreEnReserve(adresse);
            if (e->getCode() == CodeErreur::SERVICE_CONNEXION)
                throw e;
            delete e;
        }
    }
    if (!connecte)
        lever(CodeErreur::SERVICE_INDISPONIBLE,
              {QStringLiteral("Aucun serveur frontal disponible"), QStringLiteral("Merci de relancer le client ultérieurement")});

    const QString cle = cleRepertoire(typeEchange);
    if (cle.isEmpty())
        lever(CodeErreur::PROTOCOLE_FRONTAL,
              {QStringLiteral("Session::demanderAdresseIPServeur- Type echange inconnu = "), QString::number(typeEchange)});

    std::unique_ptr<Echange> demande(creerEchange(CS_IP_SERVEUR, [&cle](QDataStream& flux) { flux << cle; }));
    connexion->envoyer(demande.get());
    std::unique_ptr<Echange> reponse(connexion->recevoir());
    if (reponse->getType() != SC_IP_SERVEUR)
        lever(CodeErreur::SERVICE_INDISPONIBLE,
              {QStringLiteral("Session::demanderAdresseIPServeur- Le type de service demandé est indisponible: ")
               + QString::number(typeEchange)});
    QString adresse;
    if (auto flux = lireCharge(reponse.get()))
        *flux >> adresse;
    connexion->deconnecter();
    return adresse;
}

void Session::demanderAuthentification()
{
    const QString adresse = demanderAdresseIPServeur(CS_LOGIN_ABONNE);
    ConnexionClient connexion;
    connexion.connecter(adresse, true);
    std::unique_ptr<Echange> demande(creerEchange(CS_LOGIN_ABONNE, [this](QDataStream& flux) { flux << *this; }));
    connexion.envoyer(demande.get());
    std::unique_ptr<Echange> reponse(connexion.recevoir());

    if (!aUneCharge(reponse.get())) {
        deconnecterEnSilence(connexion);
        lever(CodeErreur::PROTOCOLE_AUTHENTIFICATION);
    }
    if (reponse->getType() != SC_LOGIN) {
        deconnecterEnSilence(connexion);
        const int code = codeErreurReponse(reponse.get(), CodeErreur::PROTOCOLE_AUTHENTIFICATION);
        lever(code, {QStringLiteral("Session::demanderAuthentification"), QStringLiteral("Version ") + versionProgramme,
                     QStringLiteral("Login ") + getLogin()});
    }
    {
        auto flux = lireCharge(reponse.get());
        *flux >> *this;
    }
    connexion.deconnecter();
    QMutexLocker verrou(&m_verrouEtat);
    Trace::tracer(m_profilCertificat->toString());
}

// The account data are needed: the first thread that finds them missing logs
// in, the others wait for it and use its result.
void Session::assurerAuthentification()
{
    QMutexLocker verrou(&m_verrouLogin);
    bool connu;
    {
        QMutexLocker etat(&m_verrouEtat);
        connu = m_profil->getIdAbonne() != -1;
    }
    if (!connu)
        demanderAuthentification();
}

void Session::demanderAuthentificationInvite()
{
    const QString adresse = demanderAdresseIPServeur(CS_LOGIN_INVITE);
    ConnexionClient connexion;
    connexion.connecter(adresse, true);
    std::unique_ptr<Echange> demande(
        creerEchange(CS_LOGIN_INVITE, [](QDataStream& flux) { flux << versionProgramme; }));
    connexion.envoyer(demande.get());
    std::unique_ptr<Echange> reponse(connexion.recevoir());
    if (reponse->getType() != SC_LOGIN) {
        deconnecterEnSilence(connexion);
        if (!aUneCharge(reponse.get()))
            lever(CodeErreur::PROTOCOLE_AUTHENTIFICATION);
        const int code = codeErreurReponse(reponse.get(), CodeErreur::PROTOCOLE_AUTHENTIFICATION);
        lever(code, {QStringLiteral("Session::demanderAuthentificationInvite"),
                     QStringLiteral("Version ") + versionProgramme});
    }
    connexion.deconnecter();
    m_abonne = false;
}

void Session::envoyerDemandeAuthentification(Echange* demande)
{
    auto connexion = std::make_unique<ConnexionClient>();
    try {
        const QString adresse = demanderAdresseIPServeur(demande->getType());
        connexion->connecter(adresse, true);
        connexion->envoyer(demande);
        std::unique_ptr<Echange> reponse(connexion->recevoir());
        connexion->deconnecter();
        if (reponse->getType() != SC_AUTHENTIFICATION_OK) {
            const int code = codeErreurReponse(reponse.get(), CodeErreur::PROTOCOLE_AUTHENTIFICATION);
            lever(code, {QStringLiteral("Session::envoyerDemandeAuthentification - le serveur renvoie une erreur")});
        }
        QString jeton;
        if (auto flux = lireCharge(reponse.get()))
            *flux >> jeton;
        QMutexLocker verrou(&m_verrouEtat);
        *m_jeton = jeton;
    } catch (ExceptionsQuorvane* e) {
        if (connexion->estConnecte())
            deconnecterEnSilence(*connexion);
        throw e;
    } catch (...) {
        if (connexion->estConnecte())
            deconnecterEnSilence(*connexion);
        lever(CodeErreur::PROTOCOLE_AUTHENTIFICATION,
              {QStringLiteral("Session::envoyerDemandeAuthentification - catch (...)")});
    }
}

void Session::demanderAuthentificationCertificat(PKCS7* signature, qint64 numero)
{
    authentifierFortement(CS_AUTHENTIFICATION_CERTIFICAT_ABONNE, CS_AUTHENTIFICATION_CERTIFICAT_INVITE, numero,
                          [signature](QDataStream& flux) { flux << signature; });
}

void Session::demanderAuthentificationOTP(const QString& code, qint64 numero)
{
    authentifierFortement(CS_AUTHENTIFICATION_OTP_ABONNE, CS_AUTHENTIFICATION_OTP_INVITE, numero,
                          [&code](QDataStream& flux) { flux << code; });
}

// A subscriber proves himself with his account's identifier, a guest with the
// number of the letter he picks up; then comes the proof (signature or code).
void Session::authentifierFortement(int typeAbonne, int typeInvite, qint64 numero,
                                    const std::function<void(QDataStream&)>& ecrirePreuve)
{
    {
        QMutexLocker verrou(&m_verrouEtat);
        m_jeton->clear();
    }
    const bool abonne = m_abonne;
    if (abonne)
        assurerAuthentification();
    const int idAbonne = [this]() {
        QMutexLocker verrou(&m_verrouEtat);
        return m_profil->getIdAbonne();
    }();
    std::unique_ptr<Echange> demande(creerEchange(abonne ? typeAbonne : typeInvite, [&](QDataStream& flux) {
        if (abonne)
            flux << qint32(idAbonne);
        else
            flux << QString::number(numero);
        ecrirePreuve(flux);
    }));
    envoyerDemandeAuthentification(demande.get());
    majDateAuthentification();
}

void Session::effacerAuthentification()
{
    Trace::tracer("effacement des infos d'authentification");
    QMutexLocker verrou(&m_verrouEtat);
    m_jeton->clear();
}

void Session::majDateAuthentification()
{
    QMutexLocker verrou(&m_verrouEtat);
    *m_dateAuthentification = QDateTime::currentDateTime();
}

void Session::verifierDroits()
{
    assurerAuthentification();
    if (getStatutCompte() != STATUT_COMPTE_ACTIF)
        lever(CodeErreur::COMPTE_NON_ACTIF,
              {QStringLiteral("Session::verifierDroits"), QStringLiteral("Compte utilisateur inactif")});
    if (getTypeCompte() == TYPE_COMPTE_INSCRIT)
        lever(CodeErreur::COMPTE_NON_ABONNE,
              {QStringLiteral("Session::verifierDroits"),
               QStringLiteral("Un compte inscrit n'a pas l'autorisation d'envoyer des courriers")});
}

void Session::demanderOTPVocal()
{
    if (!m_abonne) {
        demanderOTPVocalInvite();
        return;
    }
    assurerAuthentification();
    const qint32 identifiant = [this]() {
        QMutexLocker verrou(&m_verrouEtat);
        return qint32(m_profilCertificat->getIdAbonne());
    }();
    const QString adresse = demanderAdresseIPServeur(CS_OTP_VOCAL_ABONNE);
    ConnexionClient connexion;
    connexion.connecter(adresse, true);
    std::unique_ptr<Echange> demande(
        creerEchange(CS_OTP_VOCAL_ABONNE, [identifiant](QDataStream& flux) { flux << identifiant; }));
    connexion.envoyer(demande.get());
    connexion.deconnecter();
}

void Session::demanderOTPVocalInvite()
{
    Operation* operation = m_receptions->getOperation(0);
    if (!operation || !operation->getEnveloppe())
        return;
    Enveloppe* enveloppe = operation->getEnveloppe();
    if (enveloppe->getDestinataireEnrichi()->getTelPrincipal().isEmpty())
        lever(CodeErreur::SERVICE_OTP_VOCAL_PAS_DE_TELEPHONE,
              {QStringLiteral("Session::demanderOTPVocalInvite"),
               QStringLiteral("le champ téléphone principal du profil est vide")});
    const QString numero = QString::number(enveloppe->getNumero());
    const QString adresse = demanderAdresseIPServeur(CS_OTP_VOCAL_INVITE);
    ConnexionClient connexion;
    connexion.connecter(adresse, true);
    std::unique_ptr<Echange> demande(
        creerEchange(CS_OTP_VOCAL_INVITE, [&numero](QDataStream& flux) { flux << numero; }));
    connexion.envoyer(demande.get());
    connexion.deconnecter();
}

QDataStream& operator<<(QDataStream& flux, const Session& session)
{
    return FluxQuorvane::ecrire(
        flux, QStringLiteral("Erreur de sérialisation : Session operator << - memoire systeme insuffisante"), [&]() {
            FluxQuorvane::fixerVersion(flux);
            flux << session.getLogin();
            flux << session.m_motDePasse;
            flux << versionProgramme;
        });
}

// The reply is read whole into a staging copy first: the session's account data
// change only when every field could be read, and then in one step under the
// state lock.
QDataStream& operator>>(QDataStream& flux, Session& session)
{
    FluxQuorvane::fixerVersion(flux);
    qint32 credits = 0;
    qint32 statut = 0;
    qint32 type = 0;
    qint32 droits = 0;
    QString inutile;
    QString emetteur;
    QString numeroSerie;
    Profil profil;
    Profil profilCertificat;
    flux >> credits;
    flux >> profil;
    flux >> statut >> type >> droits;
    flux >> inutile >> emetteur >> numeroSerie;
    flux >> profilCertificat;
    FluxQuorvane::verifierLecture(flux, QStringLiteral("Erreur de désérialisation : Session operator >> "),
                                  CodeErreur::CRITIQUE);

    QMutexLocker verrou(&session.m_verrouEtat);
    session.m_creditsDisponibles = credits;
    session.m_profil->copier(profil);
    *session.m_emetteurCertificat = emetteur;
    *session.m_numeroSerieCertificat = numeroSerie;
    session.m_profilCertificat->copier(profilCertificat);
    session.m_statutCompte = statut;
    session.m_typeCompte = type;
    session.m_droits = droits;
    return flux;
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void Session::setUtilisateur(const QString& login, const char* motDePasse, bool sauver)
{
    {
        QMutexLocker verrou(&m_verrouEtat);
        m_droits = 0;
        m_typeCompte = 0;
        m_statutCompte = 0;
    }
    m_sauverLoginMotDePasse = sauver;
    *m_login = login;
    copierMotDePasse(motDePasse);
    ConfigurationQuorvane::setAbonne(login);

    m_sauverContacts = parametreAbonne(PREFERENCES_SAVE_CONTACTS) != QStringLiteral("false");
    m_sauverReceptions = parametreAbonne(PREFERENCES_SAVE_RECEPTIONS) != QStringLiteral("false");
    m_sauverPreparations = parametreAbonne(PREFERENCES_SAVE_PREPARATIONS) != QStringLiteral("false");
    *m_cheminCertificat = parametreAbonne(CERTIFICAT_PATH);
    setEmplacementExtraction(parametreAbonne(PREFERENCES_EMPLACEMENT_EXTRACTION));
    *m_emplacementSauvegarde = parametreAbonne(PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    if (m_emplacementSauvegarde->isEmpty())
        *m_emplacementSauvegarde = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    *m_emplacementPartage = parametreAbonne(PREFERENCES_EMPLACEMENT_PARTAGE);

    const QString couleur = parametreAbonne(PREFERENCES_IMPRESSION_COULEUR);
    m_impressionCouleur = couleur.isEmpty() ? 0 : InfosCourrierHybride::couleurFromValeur(couleur);
    const QString duplex = parametreAbonne(PREFERENCES_MODE_DUPLEX);
    m_modeDuplex = duplex.isEmpty() ? 0 : InfosCourrierHybride::duplexFromValeur(duplex);
    m_forcerGrandeEnveloppe = parametreAbonne(PREFERENCES_FORCER_GRANDE_ENVELOPPE) == QStringLiteral("true") ? 3 : 0;
    const QString modeEnvoi = parametreAbonne(PREFERENCES_MODE_ENVOI_PAPIER);
    m_modeEnvoiPapier = modeEnvoi.isEmpty() ? 32 : entierOuZero(modeEnvoi);
    const QString delai = parametreAbonne(PREFERENCES_DELAI_ENVOI_PAPIER);
    m_delaiEnvoiPapier = delai.isEmpty() ? 2 : entierOuZero(delai);
    {
        QMutexLocker verrou(&m_verrouEtat);
        const auto bit = [this](const QString& cle, int valeur) {
            if (parametreAbonne(cle) == QStringLiteral("true"))
                m_droits |= valeur;
            else
                m_droits &= ~valeur;
        };
        bit(COMPTE_LETTRE_T, DROIT_LETTRE_T);
        bit(COMPTE_IDENTIFICATION_FORTE, DROIT_IDENTIFICATION_FORTE);
        bit(COMPTE_INSCRIPTION_AUTORISEE, DROIT_INSCRIPTION_AUTORISEE);
    }
    const QString niveau = parametreAbonne(PREFERENCES_NIVEAU_SERVICE);
    m_niveauService = niveau.isEmpty() ? -1 : entierOuZero(niveau);

    Trace::tracer(QStringLiteral("config abonne dans:") + ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE));

    try {
        chargerFichiers();
    } catch (ExceptionsQuorvane* e) {
        const int code = e->getCode();
        delete e;
        if (code == CodeErreur::FICHIER_CHARGER_CONTACTS)
            migrer();
        chargerFichiers();
    }
    init();
    viderProfils();
    QMutexLocker verrou(&m_verrouEtat);
    m_jeton->clear();
}

void Session::chargerFichiers()
{
    if (!m_abonne)
        return;
    // A second load (after a migration) starts from empty models: the stores
    // read the first time must not be listed, then saved, twice.
    viderModelesLocaux();

    const auto etape = [](int code, auto&& charger) {
        try {
            charger();
        } catch (ExceptionsQuorvane* e) {
            e->convertir(code);
            throw e;
        } catch (...) {
            throw new ExceptionsQuorvane(code);
        }
    };
    etape(CodeErreur::FICHIER_CHARGER_CONTACTS, [this]() { chargerContacts(); });
    etape(CodeErreur::FICHIER_CHARGER_PREPARATIONS, [this]() { chargerPreparations(); });
    etape(CodeErreur::FICHIER_CHARGER_RELEVES, [this]() { chargerReceptions(false); });
}

void Session::viderModelesLocaux()
{
    m_contacts->vider();
    m_preparations->vider();
    m_receptions->vider();
}

void Session::migrer()
{
    const QString programme = QDir::current().absoluteFilePath(QStringLiteral("Migration.exe"));
    const QString argument = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    Trace::tracer(QStringLiteral("executable: ") + programme);
    Trace::tracer(QStringLiteral("argument: ") + argument);

    QProcess processus(this);
    processus.start(programme, {argument}, QIODevice::ReadWrite);
    bool reussi = false;
    if (processus.waitForStarted(1000)) {
        Trace::tracer("processusMigration démarré");
        reussi = processus.waitForFinished(20000) && processus.exitStatus() == QProcess::NormalExit
                 && processus.exitCode() == 0;
    }
    if (processus.state() != QProcess::NotRunning) {
        processus.kill();
        processus.waitForFinished();
    }
    if (!reussi)
        lever(CodeErreur::FICHIER_MIGRATION, {QStringLiteral("Session::migrer()")});
}

void Session::sauvegarder()
{
    sauverReceptions();
    if (!m_abonne)
        return;

    try {
        sauverContacts();
    } catch (ExceptionsQuorvane* e) {
        e->convertir(CodeErreur::FICHIER_SAUVER_CONTACTS);
        throw e;
    } catch (...) {
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_SAUVER_CONTACTS);
    }
    try {
        sauverPreparations();
    } catch (ExceptionsQuorvane* e) {
        if (e->getCode() != CodeErreur::FICHIER_OUVRIR)
            e->convertir(CodeErreur::FICHIER_SAUVER_PREPARATIONS);
        throw e;
    } catch (...) {
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_SAUVER_PREPARATIONS);
    }

    // The password never goes to a settings file: it is kept in the desktop's
    // credential store when remembered, and forgotten there otherwise.
    bool memorisationImpossible = false;
    if (m_sauverLoginMotDePasse && !m_login->isEmpty()) {
        memorisationImpossible = CoffreIdentifiants::enregistrer(*m_login, m_motDePasse) != CoffreIdentifiants::Reussi;
    } else {
        if (!m_login->isEmpty())
            CoffreIdentifiants::effacer(*m_login);
        m_login->clear();
        effacerMotDePasse();
    }

    const auto ecrire = [](const QString& cle, const QVariant& valeur) {
        ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
    };
    ConfigurationQuorvane::setParametre(UTILISATEUR_LAST_USER, *m_login, CONFIGURATION_UTILISATEUR);
    ConfigurationQuorvane::deleteParametre(COMPTE_PASSWORD, CONFIGURATION_ABONNE);
    ecrire(COMPTE_SAVE_LOGIN_PASSWORD, texteBooleen(m_sauverLoginMotDePasse && !memorisationImpossible));
    ecrire(PREFERENCES_SAVE_CONTACTS, texteBooleen(m_sauverContacts));
    ecrire(PREFERENCES_SAVE_RECEPTIONS, texteBooleen(m_sauverReceptions));
    ecrire(PREFERENCES_SAVE_PREPARATIONS, texteBooleen(m_sauverPreparations));
    ecrire(CERTIFICAT_PATH, *m_cheminCertificat);
    ecrire(PREFERENCES_EMPLACEMENT_EXTRACTION, *m_emplacementExtraction);
    ecrire(PREFERENCES_EMPLACEMENT_PARTAGE, *m_emplacementPartage);
    ecrire(PREFERENCES_EMPLACEMENT_SAUVEGARDE, *m_emplacementSauvegarde);
    ecrire(PREFERENCES_MODE_DUPLEX, InfosCourrierHybride::duplexToValeur(m_modeDuplex));
    ecrire(PREFERENCES_IMPRESSION_COULEUR, InfosCourrierHybride::couleurToValeur(m_impressionCouleur));
    ecrire(PREFERENCES_FORCER_GRANDE_ENVELOPPE, texteBooleen(m_forcerGrandeEnveloppe == 3));
    ecrire(PREFERENCES_MODE_ENVOI_PAPIER, m_modeEnvoiPapier);
    ecrire(PREFERENCES_DELAI_ENVOI_PAPIER, m_delaiEnvoiPapier);
    const int droits = getDroits();
    ecrire(COMPTE_LETTRE_T, texteBooleen(droits & DROIT_LETTRE_T));
    ecrire(COMPTE_IDENTIFICATION_FORTE, texteBooleen(droits & DROIT_IDENTIFICATION_FORTE));
    ecrire(COMPTE_INSCRIPTION_AUTORISEE, texteBooleen(droits & DROIT_INSCRIPTION_AUTORISEE));
    ecrire(PREFERENCES_NIVEAU_SERVICE, m_niveauService);

    if (memorisationImpossible)
        lever(CodeErreur::MEMORISATION_MOT_DE_PASSE,
              {QStringLiteral("Session::sauvegarder - aucun coffre de mots de passe accessible")});
}

void Session::reinitialiser()
{
    m_sauverLoginMotDePasse = false;
    m_sauverContacts = false;
    m_sauverReceptions = false;
    m_sauverPreparations = false;
    m_login->clear();
    effacerMotDePasse();
    {
        QMutexLocker verrou(&m_verrouEtat);
        m_serveursFrontaux->clear();
    }
    viderModelesLocaux();
    m_selection = nullptr;
    m_abonne = false;
    viderProfils();
    {
        QMutexLocker verrou(&m_verrouEtat);
        m_creditsDisponibles = -1;
        m_numeroSerieCertificat->clear();
        m_emetteurCertificat->clear();
    }
    m_cheminCertificatSignature->clear();
    effacerMemoire(m_motDePasseCertificat, TAILLE_MOT_DE_PASSE);
    m_cheminCertificat->clear();
    m_methodeSignature = SIGNATURE_INVALIDE;
    m_emplacementExtraction->clear();
    m_emplacementSauvegarde->clear();
    m_emplacementPartage->clear();
    chargerIdentifiantsMemorises();
    QMutexLocker verrou(&m_verrouEtat);
    m_jeton->clear();
}

// ---------------------------------------------------------------------------
// Preparation list
// ---------------------------------------------------------------------------

Operation* Session::ajouterPreparation(Enveloppe* enveloppe, bool depuisFichiers)
{
    auto* operation = new Operation(this);
    operation->setEnveloppe(enveloppe, depuisFichiers);
    m_preparations->ajouterOperation(operation);
    return operation;
}

Operation* Session::ajouterPreparationDocument(int niveauService, int nature, const Destinataire& destinataire,
                                               const Fichier& courrier, const QList<Fichier*>& piecesJointes,
                                               const MetaDonnees& metaDonnees, int options,
                                               const InfosCourrierHybride& infos, int delaiPapier,
                                               QDateTime dateLimite, int niveauServiceRetour)
{
    auto* enveloppe = new Enveloppe(niveauService, nature, m_profil, destinataire, courrier, piecesJointes,
                                    metaDonnees, options, infos, delaiPapier, dateLimite, niveauServiceRetour);
    return ajouterPreparation(enveloppe, false);
}

Operation* Session::ajouterPreparationFichiers(int niveauService, int nature, const Destinataire& destinataire,
                                               const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                                               const MetaDonnees& metaDonnees, int options,
                                               const InfosCourrierHybride& infos, int delaiPapier,
                                               QDateTime dateLimite, int niveauServiceRetour)
{
    auto* enveloppe = new Enveloppe(niveauService, nature, m_profil, destinataire, cheminCourrier,
                                    cheminsPiecesJointes, metaDonnees, options, infos, delaiPapier, dateLimite,
                                    niveauServiceRetour);
    return ajouterPreparation(enveloppe, true);
}

Operation* Session::remplacerPreparation(Operation* ancienne, int niveauService, int nature,
                                         const Destinataire& destinataire, const QString& cheminCourrier,
                                         const QStringList& cheminsPiecesJointes, const MetaDonnees& metaDonnees,
                                         int options, const InfosCourrierHybride& infos, int delaiPapier,
                                         QDateTime dateLimite, int niveauServiceRetour)
{
    auto* enveloppe = new Enveloppe(niveauService, nature, m_profil, destinataire, cheminCourrier,
                                    cheminsPiecesJointes, metaDonnees, options, infos, delaiPapier, dateLimite,
                                    niveauServiceRetour);
    auto* operation = new Operation(this);
    operation->setEnveloppe(enveloppe, false);
    m_preparations->remplacerOperation(operation, m_preparations->indexOf(ancienne));
    delete ancienne;
    return operation;
}

// ---------------------------------------------------------------------------
// Local stores
// ---------------------------------------------------------------------------

QString Session::cheminContacts() const
{
    return *m_emplacementSauvegarde + QLatin1Char('/') + NOM_CONTACTS;
}

QString Session::cheminPreparations() const
{
    return *m_emplacementSauvegarde + QLatin1Char('/') + NOM_PREPARATIONS;
}

QString Session::getRepertoireReleve() const
{
    return *m_emplacementSauvegarde + QLatin1Char('/') + parametreSysteme(ENVELOPPES_PATH_RELEVE);
}

QString Session::getRepertoirePartage() const
{
    return *m_emplacementPartage + QStringLiteral("/preparations");
}

// Received envelope files are named "<state>.<states>.<number>" followed by
// "Extensions/Enveloppe": they are found again by that very form, so that no
// other file of the folder (which may be the save folder itself) is ever read
// as an envelope, or deleted as a damaged one.
bool Session::estNomEnveloppe(const QString& nom)
{
    const QRegularExpression forme(QStringLiteral("^\\d+\\.\\d+\\.\\d+")
                                   + QRegularExpression::escape(parametreSysteme(EXTENSIONS_ENVELOPPE))
                                   + QLatin1Char('$'));
    return forme.match(nom).hasMatch();
}

QFileInfoList Session::listerEnveloppes(const QString& dossier)
{
    QFileInfoList enveloppes;
    const QFileInfoList fichiers = QDir(dossier).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fichier : fichiers)
        if (estNomEnveloppe(fichier.fileName()))
            enveloppes << fichier;
    return enveloppes;
}

QFile* Session::garderFichierMagasin(std::unique_ptr<QFile> fichier)
{
    m_fichiersMagasins.push_back(std::move(fichier));
    return m_fichiersMagasins.back().get();
}

void Session::detacherDuFichier(const QString& chemin, const QList<Operation*>& autres)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    QList<Operation*> operations = autres;
    for (ModelListeOperation* modele : {m_preparations, m_receptions})
        for (int i = 0; i < modele->rowCount(); ++i)
            operations << modele->getOperation(i);
    operations << m_operationsRetirees;
    for (Operation* operation : operations)
        if (operation && litDepuis(operation->getEnveloppe(), absolu))
            operation->getEnveloppe()->chargerEnMemoire();
}

void Session::supprimerPreparation(Operation* operation)
{
    if (!operation)
        return;
    QString chemin;
    Enveloppe* enveloppe = operation->getEnveloppe();
    if (operation->estPartagee() && enveloppe && enveloppe->getDocument()->getCourrier()
        && enveloppe->getDocument()->getCourrier()->getPeripherique())
        chemin = enveloppe->getDocument()->getCourrier()->getChemin();
    m_preparations->supprimerOperation(operation);
    delete operation;
    if (!chemin.isEmpty()) {
        QFile::remove(chemin);
    }
}

void Session::supprimerReception(Operation* operation)
{
    if (!operation)
        return;
    if (operation->getEnveloppe() && operation->getProgression() == ETAT_REUSSI) {
        const QString chemin = getRepertoireReleve() + QLatin1Char('/') + operation->getEnveloppe()->getNomFichier();
        if (QFileInfo::exists(chemin))
            QFile::remove(chemin);
    }
    m_receptions->supprimerOperation(operation);
    delete operation;
}

void Session::chargerContacts()
{
    const QString chemin = cheminContacts();
    if (!QFileInfo::exists(chemin))
        return;
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        lever(CodeErreur::FICHIER_OUVRIR, {chemin, QStringLiteral("Session::chargerContacts"),
                                           QStringLiteral("ficContacts.open(QIODevice::ReadOnly) != true")});
    QDataStream flux(&fichier);
    QString entete;
    flux >> entete;
    const QString attendu = QStringLiteral("VERSION_") + versionProgramme;
    if (entete.section(QLatin1Char('.'), 0, 1) != attendu.section(QLatin1Char('.'), 0, 1))
        lever(CodeErreur::FICHIER_CHARGER_CONTACTS,
              {QStringLiteral("Erreur de chargement fichier contacts "),
               QStringLiteral(" -> Versions incompatibles -\n\tfichier = ") + entete + QStringLiteral("\n\tsession = ")
                   + versionProgramme});
    qint32 nombre = 0;
    flux >> nombre;
    for (qint32 i = 0; i < nombre && !flux.atEnd(); ++i) {
        auto contact = std::make_unique<Destinataire>();
        flux >> static_cast<Profil&>(*contact);
        m_contacts->ajouterContact(contact.release());
    }
    fichier.close();
}

void Session::sauverContacts()
{
    const QString chemin = cheminContacts();
    if (!m_sauverContacts) {
        if (QFileInfo::exists(chemin))
            QFile::remove(chemin);
        return;
    }
    QDir().mkpath(*m_emplacementSauvegarde);
    // Written beside the old file and renamed over it: a save that fails
    // half-way leaves the previous contacts intact.
    QSaveFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        lever(CodeErreur::FICHIER_SAUVER_CONTACTS, {chemin, QStringLiteral("Session::sauverContacts"),
                                                    QStringLiteral("ficContacts.open(QIODevice::WriteOnly) != true")});
    QDataStream flux(&fichier);
    flux << QString(QStringLiteral("VERSION_") + versionProgramme);
    const int nombre = m_contacts->rowCount();
    flux << qint32(nombre);
    for (int i = 0; i < nombre; ++i)
        flux << static_cast<Profil&>(*m_contacts->getContact(i));
    if (flux.status() != QDataStream::Ok || !fichier.commit())
        lever(CodeErreur::FICHIER_SAUVER_CONTACTS, {chemin, QStringLiteral("Session::sauverContacts"),
                                                    QStringLiteral("ficContacts.commit() != true")});
}

void Session::chargerPreparations()
{
    const QString chemin = cheminPreparations();
    if (!QFileInfo::exists(chemin))
        return;
    QFile* fichier = garderFichierMagasin(std::make_unique<QFile>(chemin));
    if (!fichier->open(QIODevice::ReadOnly)) {
        lever(CodeErreur::FICHIER_OUVRIR, {chemin, QStringLiteral("Session::chargerPreparations"),
                                           QStringLiteral("ficPrepas.open(QIODevice::ReadOnly) != true")});
    }
    QDataStream flux(fichier);
    const QSignalBlocker blocage(m_preparations);
    try {
        qint32 nombre = 0;
        flux >> nombre;
        for (qint32 i = 0; i < nombre && !flux.atEnd(); ++i) {
            auto enveloppe = std::make_unique<Enveloppe>(m_profil);
            flux >> *enveloppe;
            auto* operation = new Operation(this);
            operation->setEnveloppe(enveloppe.release(), false);
            m_preparations->ajouterOperation(operation);
        }
    } catch (ExceptionsQuorvane* e) {
        delete e;
        mettreDeCotePreparationsEndommagees(fichier);
        return;
    } catch (...) {
        mettreDeCotePreparationsEndommagees(fichier);
        return;
    }
    fichier->close();
    m_preparations->blockSignals(false);
    m_preparations->rafraichir();
}

// A damaged store is neither deleted nor left in the way: the preparations read
// before the bad record take their contents into memory (they stay sendable
// and savable), and the file is set aside under a name of its own for support.
void Session::mettreDeCotePreparationsEndommagees(QFile* fichier)
{
    const QString chemin = fichier->fileName();
    fichier->close();
    detacherDuFichier(chemin);
    const QString cote = nomDeCote(chemin, SUFFIXE_ENDOMMAGE);
    if (QFile::rename(chemin, cote))
        Trace::tracer(QStringLiteral("Session::chargerPreparations - fichier endommage mis de cote : ") + cote);
    else
        Trace::tracer(QStringLiteral("Session::chargerPreparations - fichier endommage impossible a mettre de cote : ")
                      + chemin);
    m_preparations->blockSignals(false);
    m_preparations->rafraichir();
}

void Session::sauverPreparations()
{
    QList<Enveloppe*> enveloppes;
    for (int i = 0; i < m_preparations->rowCount(); ++i) {
        Operation* operation = m_preparations->getOperation(i);
        if (!operation || !operation->getEnveloppe() || operation->estPartagee())
            continue;
        const double progression = operation->getProgression();
        if (progression == ETAT_REUSSI || progression == ETAT_EN_COURS)
            continue;
        enveloppes << operation->getEnveloppe();
    }
    const QString chemin = cheminPreparations();
    if (enveloppes.isEmpty() || !m_sauverPreparations) {
        if (QFileInfo::exists(chemin)) {
            detacherDuFichier(chemin);
            QFile::remove(chemin);
        }
        return;
    }
    QDir().mkpath(*m_emplacementSauvegarde);

    // The envelopes still reading from the old file take their contents first:
    // the file is about to be replaced, and offsets into it would then be wrong.
    detacherDuFichier(chemin);
    QSaveFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        lever(CodeErreur::FICHIER_OUVRIR, {fichier.fileName(), QStringLiteral("Session::sauverPreparations"),
                                           QStringLiteral("ficPrepas.open(QIODevice::WriteOnly) != true")});
    QDataStream flux(&fichier);
    flux << qint32(enveloppes.size());
    for (Enveloppe* enveloppe : enveloppes)
        flux << *enveloppe;
    if (flux.status() != QDataStream::Ok || !fichier.commit())
        lever(CodeErreur::FICHIER_ECRIRE, {chemin, QStringLiteral("Session::sauverPreparations"),
                                           QStringLiteral("ficPrepas.commit() != true")});
}

void Session::chargerPreparationsPartagees()
{
    const QDir dossier(getRepertoirePartage());
    if (!dossier.exists())
        return;
    const QFileInfoList fichiers = dossier.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (fichiers.isEmpty())
        return;
    const QSignalBlocker blocage(m_preparations);
    for (const QFileInfo& info : fichiers) {
        const QString chemin = info.absoluteFilePath();
        auto fichier = std::make_unique<QFile>(chemin);
        if (!fichier->open(QIODevice::ReadOnly))
            lever(CodeErreur::FICHIER_OUVRIR, {chemin, QStringLiteral("Session::chargerPreparations"),
                                               QStringLiteral("prepa->open(QIODevice::ReadOnly) != true")});
        auto enveloppe = std::make_unique<Enveloppe>(m_profil);
        try {
            QDataStream flux(fichier.get());
            flux >> *enveloppe;
        } catch (ExceptionsQuorvane* e) {
            delete e;
            continue;
        } catch (...) {
            continue;
        }
        fichier->close();
        garderFichierMagasin(std::move(fichier));
        auto* operation = new Operation(this);
        operation->setPartagee(true);
        operation->setEnveloppe(enveloppe.release(), false);
        m_preparations->ajouterOperation(operation);
    }
    m_preparations->blockSignals(false);
    m_preparations->rafraichir();
}

// A new file "preparation." followed by six random letters or digits, created
// only if no file of that name exists, so that two programs sharing the
// folder never write into the same file.
bool Session::creerFichierPartage(const QString& dossier, QFile& fichier)
{
    static const QString caracteres
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    for (int essai = 0; essai < 100; ++essai) {
        QString nom = NOM_PREPARATION_PARTAGEE + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            nom += caracteres.at(int(QRandomGenerator::global()->bounded(caracteres.size())));
        fichier.setFileName(dossier + QLatin1Char('/') + nom);
        if (fichier.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo(dossier).isDir())
            return false;
    }
    return false;
}

void Session::sauverPreparationsPartagees()
{
    QList<Enveloppe*> enveloppes;
    for (int i = 0; i < m_preparations->rowCount(); ++i) {
        Operation* operation = m_preparations->getOperation(i);
        if (operation && !operation->estPartagee() && operation->getEnveloppe())
            enveloppes << operation->getEnveloppe();
    }
    if (enveloppes.isEmpty())
        return;
    const QString dossier = getRepertoirePartage();
    QDir().mkpath(dossier);

    const int identifiant = m_profil->getIdAbonne();
    m_profil->setIdAbonne(-1);
    for (Enveloppe* enveloppe : enveloppes) {
        QFile fichier;
        if (!creerFichierPartage(dossier, fichier)) {
            m_profil->setIdAbonne(identifiant);
            lever(CodeErreur::FICHIER_OUVRIR, {dossier + QLatin1Char('/') + NOM_PREPARATION_PARTAGEE,
                                               QStringLiteral("Session::sauverPreparations"),
                                               QStringLiteral("ficPrepas.open(QIODevice::WriteOnly) != true")});
        }
        QDataStream flux(&fichier);
        try {
            flux << *enveloppe;
        } catch (...) {
            m_profil->setIdAbonne(identifiant);
            fichier.remove();
            throw;
        }
        fichier.close();
    }
    m_profil->setIdAbonne(identifiant);
}

void Session::synchroniserPreparationsPartagees()
{
    if (isRunning())
        lever(CodeErreur::SERVICE_OPERATION_EN_COURS, {QStringLiteral("Session::synchroniserPreparationsPartagees"),
                                                       QStringLiteral("Sessing::isRunning() == true")});
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        if (!operation)
            continue;
        Enveloppe* enveloppe = operation->getEnveloppe();
        Fichier* courrier = enveloppe ? enveloppe->getDocument()->getCourrier() : nullptr;
        const bool envoyee = operation->getProgression() == ETAT_REUSSI;
        const bool disparue = operation->estPartagee() && courrier && !QFileInfo::exists(courrier->getChemin());
        if (!envoyee && !disparue)
            continue;
        QString chemin;
        if (operation->estPartagee() && courrier && courrier->getPeripherique())
            chemin = courrier->getChemin();
        m_preparations->supprimerOperation(operation);
        delete operation;
        if (!chemin.isEmpty()) {
            QFile::remove(chemin);
        }
    }
    chargerPreparationsPartagees();
    m_preparations->supprimerDoublons();
    sauverPreparationsPartagees();
    // The rows go, their Operations stay alive: a composition window may still
    // hold one. The Session frees them when it ends.
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_operationsRetirees << operation;
        m_preparations->supprimerOperation(operation);
    }
    chargerPreparationsPartagees();
}

void Session::chargerReceptions(bool garderASigner)
{
    const QFileInfoList entrees = listerEnveloppes(getRepertoireReleve());
    for (const QFileInfo& info : entrees) {
        const QString chemin = info.absoluteFilePath();
        auto fichier = std::make_unique<QFile>(chemin);
        if (!fichier->open(QIODevice::ReadOnly)) {
            Trace::tracer(QStringLiteral("erreur d'ouverture au chargement de l'enveloppe relevée : ") + chemin);
            continue;
        }
        auto enveloppe = std::make_unique<Enveloppe>();
        try {
            QDataStream flux(fichier.get());
            flux >> *enveloppe;
            fichier->close();
            if (!garderASigner && enveloppe->getEtatCourant()->getType() == Etat::A_SIGNER) {
                QFile::remove(chemin);
                continue;
            }
        } catch (ExceptionsQuorvane* e) {
            delete e;
            fichier->close();
            QFile::remove(chemin);
            continue;
        } catch (...) {
            fichier->close();
            QFile::remove(chemin);
            continue;
        }
        garderFichierMagasin(std::move(fichier));
        auto* operation = new Operation(this);
        operation->setEnveloppe(enveloppe.release(), false);
        operation->setEtat(ETAT_REUSSI);
        m_receptions->ajouterOperation(operation);
    }
}

void Session::sauverReceptions()
{
    int i = 0;
    while (i < m_receptions->rowCount()) {
        Operation* operation = m_receptions->getOperation(i);
        Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
        bool retirer = false;
        if (enveloppe) {
            try {
                const int etat = enveloppe->getEtatCourant()->getType();
                retirer = (operation->getProgression() == ETAT_REUSSI && etat == Etat::A_SIGNER)
                          || etat == Etat::NON_SIGNEE;
            } catch (ExceptionsQuorvane* e) {
                delete e;
            }
        }
        if (retirer)
            supprimerReception(operation);
        else
            ++i;
    }
    for (int r = 0; r < m_receptions->rowCount(); ++r) {
        Operation* operation = m_receptions->getOperation(r);
        if (!operation || !operation->getEnveloppe())
            Trace::tracer("Session::sauverReceptions - Operation ou Enveloppe invalide (NULL)");
    }
    if (m_abonne && m_sauverReceptions)
        return;
    while (m_receptions->rowCount() > 0)
        supprimerReception(m_receptions->getOperation(m_receptions->rowCount() - 1));
}

bool Session::deplacerSauvegarde(const QString& nouveau, const QList<Operation*>& conserver)
{
    if (QFileInfo(nouveau).canonicalFilePath() == QFileInfo(*m_emplacementSauvegarde).canonicalFilePath()
        && QFileInfo::exists(nouveau))
        return true;

    const QString nomReleve = parametreSysteme(ENVELOPPES_PATH_RELEVE);
    QList<QPair<QString, QString>> copies;
    bool echec = false;
    const auto copier = [&copies, &echec](const QString& source, const QString& cible) {
        if (QFile::copy(source, cible))
            copies.append({source, cible});
        else
            echec = true;
    };
    QDir().mkpath(nouveau);
    if (QFileInfo::exists(cheminContacts()))
        copier(cheminContacts(), nouveau + QLatin1Char('/') + NOM_CONTACTS);
    if (!echec && QFileInfo::exists(cheminPreparations()))
        copier(cheminPreparations(), nouveau + QLatin1Char('/') + NOM_PREPARATIONS);

    const QString ancienReleve = getRepertoireReleve();
    // The copies go into the folder named by "Enveloppes/Path_Releve": that
    // folder, and no other, is the one created.
    const QString nouveauReleve = nouveau + QLatin1Char('/') + nomReleve;
    const bool releveExiste = QFileInfo(ancienReleve).isDir();
    if (releveExiste) {
        QDir().mkpath(nouveauReleve);
        const QFileInfoList entrees = listerEnveloppes(ancienReleve);
        for (const QFileInfo& info : entrees) {
            if (echec)
                break;
            copier(info.absoluteFilePath(), nouveauReleve + QLatin1Char('/') + info.fileName());
        }
    }

    if (echec) {
        for (const auto& copie : copies)
            QFile::remove(copie.second);
        if (releveExiste)
            QDir().rmdir(nouveauReleve);
        return false;
    }

    // The lists are read again from the new folder. Only the Operations kept
    // for the composition windows outlive the move: they take the contents of
    // the files about to be deleted into memory first.
    m_receptions->vider();
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_preparations->supprimerOperation(operation);
        if (!conserver.contains(operation))
            delete operation;
    }
    for (const auto& copie : copies)
        detacherDuFichier(copie.first, conserver);

    *m_emplacementSauvegarde = nouveau;
    ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, nouveau, CONFIGURATION_ABONNE);
    for (const auto& copie : copies)
        QFile::remove(copie.first);
    if (releveExiste)
        QDir().rmdir(ancienReleve);

    chargerReceptions(true);
    chargerPreparations();
    for (Operation* operation : conserver)
        m_preparations->ajouterOperation(operation);
    return true;
}

void Session::extraireCourrierEtPiecesJointes(Operation* reception, const QString& dossier)
{
    if (!reception || !reception->getEnveloppe())
        lever(ERREUR_INTERNE,
              {QStringLiteral("Session::extraireCourrierEtPiecesJointes - Enveloppe ou operation invalide (NULL)")});
    Enveloppe* enveloppe = reception->getEnveloppe();
    const QString fichier = getRepertoireReleve() + QLatin1Char('/') + enveloppe->getNomFichier();
    QDir cible(dossier);
    if (!cible.exists() && !QDir().mkpath(dossier))
        lever(CodeErreur::FICHIER_ABSENT,
              {cible.absolutePath(),
               QStringLiteral("Session::extraireCourrierEtPiecesJointes - le repertoire destination n'existe pas et "
                              "n'a pas pu etre cree (")
                   + cible.dirName() + QStringLiteral(")")});
    enveloppe->extraireCourrierEtPiecesJointes(QFile(fichier), QDir(dossier));
    supprimerReception(reception);
}

// ===========================================================================
// Sign and send, pickup, acknowledgement signing and refusal, registration and
// prepaid return
// ===========================================================================

namespace
{
constexpr int VERSION_FLUX = 12;
constexpr int TYPE_RELEVE = 101;
constexpr int TYPE_ENVELOPPE = 105;
constexpr int TYPE_LOCALISATIONS_ABONNE = 111;
constexpr int TYPE_LOCALISATIONS_INVITE = 112;
constexpr int TYPE_ENVELOPPE_T_RETOUR = 115;
constexpr int TYPE_INSCRIPTION = 123;
constexpr int TYPE_ENVELOPPE_OK = 203;
constexpr int TYPE_LOCALISATIONS = 209;
constexpr int TYPE_LOCALISATIONS_IDENTIFICATION_ERREUR = 211;
constexpr int TYPE_LOCALISATIONS_ID_ERREUR = 212;
constexpr int TYPE_INSCRIPTION_OK = 221;

constexpr int ETAT_ECHEC = -99;
constexpr int DROIT_DEPASSEMENT = 0x1;
constexpr int ETAT_ENVELOPPE_A_ENVOYER = 10;

const QByteArray TEXTE_ESSAI_SIGNATURE("hello world");

bool porteJeton(int niveauService)
{
    return niveauService == Enveloppe::RECOMMANDE || niveauService == Enveloppe::CONFIRME
           || niveauService == Enveloppe::RECOMMANDE_AR;
}

} // namespace

unsigned Session::nombreEssaisDepot()
{
    bool ok = false;
    const unsigned essais = parametreSysteme(TRANSFERT_DEPOT_NBR_ESSAIS).toUInt(&ok, 10);
    return ok ? essais : 0;
}

std::optional<qint32> Session::codeDeLaReponse(Echange* reponse)
{
    if (reponse == nullptr || !aUneCharge(reponse))
        return std::nullopt;
    auto flux = lireCharge(reponse);
    qint32 code = 0;
    *flux >> code;
    return code;
}

namespace
{

// The number a 203 carries; nullopt when it has no payload.
std::optional<qint64> numeroDeLaReponse(Echange* reponse)
{
    if (!aUneCharge(reponse))
        return std::nullopt;
    auto flux = lireCharge(reponse);
    qint64 numero = 0;
    *flux >> numero;
    return numero;
}

// A connection of an attempt or a run, closed politely unless its stream is
// out of step: after a failure in the middle of a frame the exchange 110
// could only be misread, so the channel is just freed.
void fermer(std::unique_ptr<ConnexionClient>& connexion, bool poliment)
{
    if (!connexion)
        return;
    if (poliment && connexion->estConnecte())
        deconnecterEnSilence(*connexion);
    connexion.reset();
}

void tracerEchecDepot(int ligne)
{
    Trace::tracer(QStringLiteral("Une exception de depot a ete levee, enveloppe n° ") + QString::number(ligne));
}

// A failed row: the envelope is to send again, the operation failed.
void marquerEchec(Operation* operation)
{
    Enveloppe* enveloppe = operation->getEnveloppe();
    if (enveloppe) {
        try {
            enveloppe->ajouterEtat(ETAT_ENVELOPPE_A_ENVOYER, false);
        } catch (ExceptionsQuorvane* e) {
            delete e;
        }
    }
    operation->setEtat(ETAT_ECHEC);
}

// A sending run signs every letter with the same certificate file: the run's
// thread keeps the file's certificate and key from its first letter to its end
// instead of reading and decoding them for each letter.
thread_local SignataireFichierCertificat* t_signataireDuRun = nullptr;

class SignataireDuRun
{
public:
    SignataireDuRun() { t_signataireDuRun = &m_signataire; }
    ~SignataireDuRun() { t_signataireDuRun = nullptr; }
    SignataireDuRun(const SignataireDuRun&) = delete;
    SignataireDuRun& operator=(const SignataireDuRun&) = delete;

private:
    SignataireFichierCertificat m_signataire;
};
} // namespace

bool Session::estSelectionnee(int ligne) const
{
    return m_selection == nullptr || m_selection->contains(ligne);
}

bool Session::lancerSignatureEtEnvoi(const QString& cheminCertificat, const char* motDePasse)
{
    const bool suffisant = signerEtEnvoyerPreparations(cheminCertificat, motDePasse);
    start(QThread::InheritPriority);
    return suffisant;
}

// The signing means is tried on a fixed text and its signer checked against the
// account's registered certificate before any letter is signed.
void Session::verifierSignataire(PKCS7* pkcs7)
{
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> garde(pkcs7, PKCS7_free);
    OpenSSLFactory::verifierPKCS7(pkcs7);
    X509* signataire = OpenSSLFactory::extraire_certificat_signature(pkcs7);
    std::unique_ptr<X509, decltype(&X509_free)> gardeSignataire(signataire, X509_free);
    QMutexLocker verrou(&m_verrouEtat);
    OpenSSLFactory::verifier(signataire, m_profilCertificat, *m_numeroSerieCertificat, *m_emetteurCertificat, true);
}

bool Session::signerEtEnvoyerPreparations(const QString& cheminCertificat, const char* motDePasse,
                                          int creditsNecessaires)
{
    verifierDroits();
    Trace::tracer(QStringLiteral("Methode de signature = ")
                  + OpenSSLFactory::typeCertificatToString(m_methodeSignature));

    switch (m_methodeSignature) {
    case SIGNATURE_CERTIFICAT_LOGICIEL: {
        if (!QFileInfo::exists(cheminCertificat))
            lever(CodeErreur::FICHIER_ABSENT, {cheminCertificat, QStringLiteral("Session::verifierCertificat")});
        QBuffer essai;
        essai.setData(TEXTE_ESSAI_SIGNATURE);
        QFile fichier(cheminCertificat);
        verifierSignataire(OpenSSLFactory::signerAvecFichierCertificat(&essai, &fichier, motDePasse));
        break;
    }
    case SIGNATURE_CERTIFICAT_MATERIEL: {
        QBuffer essai;
        essai.setData(TEXTE_ESSAI_SIGNATURE);
        verifierSignataire(OpenSSLFactory::signerParCryptoEngine(&essai, m_certificat, m_clePrivee));
        break;
    }
    case SIGNATURE_PKCS7: {
        Operation* premiere = m_preparations->rowCount() > 0 ? m_preparations->getOperation(0) : nullptr;
        if (premiere && premiere->getEnveloppe() && premiere->getProgression() != ETAT_REUSSI) {
            PKCS7* origine = premiere->getEnveloppe()->getPreuve(Preuve::ORIGINE)->getPkcs7();
            verifierSignataire(PKCS7_dup(origine));
        }
        break;
    }
    default:
        break;
    }

    const int necessaires = creditsNecessaires >= 0 ? creditsNecessaires : calculerCreditsNecessaires();
    bool suffisant = true;
    if (getCreditsDisponibles() < necessaires) {
        if (!(getDroits() & DROIT_DEPASSEMENT))
            lever(CodeErreur::COMPTE_DEPASSEMENT_NON_AUTORISE,
                  {QStringLiteral("Session::signerEtEnvoyerPreparations"),
                   QStringLiteral("Le crédit d'envois est insuffisant et le dépassement n'est pas autorisé")});
        suffisant = false;
    }

    *m_cheminCertificatSignature = cheminCertificat;
    if (motDePasse == nullptr)
        return suffisant;
    if (std::strlen(motDePasse) >= std::size_t(TAILLE_MOT_DE_PASSE))
        lever(CodeErreur::CERTIFICAT_MOT_DE_PASSE,
              {QStringLiteral("Session::signerEtEnvoyerPreparations"), QStringLiteral("Le mot de passe est trop long.")});
    std::memcpy(m_motDePasseCertificat, motDePasse, std::strlen(motDePasse) + 1);
    return suffisant;
}

int Session::calculerCreditsNecessaires()
{
    int necessaires = 0;
    for (int ligne = 0; ligne < m_preparations->rowCount(); ++ligne) {
        if (!estSelectionnee(ligne))
            continue;
        Operation* operation = m_preparations->getOperation(ligne);
        if (operation && operation->estAEnvoyer())
            necessaires += operation->getEnveloppe()->getNombreCredits();
    }
    return necessaires;
}

void Session::deduireCredits(int n)
{
    QMutexLocker verrou(&m_verrouEtat);
    m_creditsDisponibles -= n;
}

Echange* Session::creerDepot(const Enveloppe& enveloppe) const
{
    const bool avecJeton = porteJeton(enveloppe.getNiveauService());
    const QString jeton = getJeton();
    return creerEchange(TYPE_ENVELOPPE, [&](QDataStream& flux) {
        flux << enveloppe << getLogin() << m_motDePasse;
        if (avecJeton)
            flux << jeton;
    });
}

PKCS7* Session::signerDonnees(QIODevice* donnees, int methode, const QString& cheminCertificat,
                              const char* motDePasse)
{
    switch (methode) {
    case SIGNATURE_CERTIFICAT_MATERIEL: {
        PKCS7* signature = OpenSSLFactory::signerParCryptoEngine(donnees, m_certificat, m_clePrivee);
        PKCS7* copie = PKCS7_dup(signature);
        PKCS7_free(signature);
        return copie;
    }
    case SIGNATURE_CERTIFICAT_LOGICIEL: {
        if (t_signataireDuRun)
            return t_signataireDuRun->signer(donnees, cheminCertificat, motDePasse);
        QFile fichier(cheminCertificat);
        return OpenSSLFactory::signerAvecFichierCertificat(donnees, &fichier, motDePasse);
    }
    default:
        return OpenSSLFactory::signerParQuorvane(donnees);
    }
}

void Session::signerEnveloppe(Enveloppe* enveloppe)
{
    if (m_methodeSignature != SIGNATURE_PKCS7)
        enveloppe->supprimerPreuve(Preuve::ORIGINE);
    std::unique_ptr<QBuffer> donnees(enveloppe->getDonneesASigner(Preuve::ORIGINE));
    PKCS7* origine = signerDonnees(donnees.get(), m_methodeSignature, *m_cheminCertificatSignature,
                                   m_motDePasseCertificat);
    donnees.reset();
    enveloppe->ajouterPreuve(Preuve::ORIGINE, origine);
    enveloppe->setOptions(enveloppe->getOptions() | (getDroits() & DROIT_DEPASSEMENT)
                          | enveloppe->getDestinataireEnrichi()->getOptions());
}

PKCS7* Session::signerNumero(const QString& cheminCertificat, const char* motDePasse, qint64 numero)
{
    QBuffer donnees;
    donnees.setData(QString::number(numero).toUtf8());
    return signerDonnees(&donnees, m_methodeSignature, cheminCertificat, motDePasse);
}

void Session::run()
{
    // One deposit server per run; one connection, opened at the first letter
    // actually sent and kept for every letter and retry. A failure while a
    // frame is on the wire leaves the stream out of step: that connection is
    // dropped and the next letter opens a new one to the same server.
    std::unique_ptr<ConnexionClient> connexion;
    QString adresse;
    const SignataireDuRun signataire;
    const int lignes = m_preparations->rowCount();
    m_progressionTotale->setTotal(m_selection && !m_selection->isEmpty() ? m_selection->size() : lignes);
    m_progressionTotale->setCourant(0);

    bool arreter = false;
    for (int ligne = 0; !arreter && ligne < m_preparations->rowCount(); ++ligne) {
        if (!estSelectionnee(ligne))
            continue;
        Operation* operation = m_preparations->getOperation(ligne);
        if (!operation || operation->getProgression() == ETAT_REUSSI || !operation->getEnveloppe()) {
            m_progressionTotale->incrementer();
            continue;
        }
        Enveloppe* enveloppe = operation->getEnveloppe();
        std::unique_ptr<Echange> reponse;
        try {
            try {
                signerEnveloppe(enveloppe);
                std::unique_ptr<Echange> demande(creerDepot(*enveloppe));
                if (enveloppe->getNature() == Enveloppe::LETTRE_T_ALLER) {
                    if (!Enveloppe::isLettreT(getDroits()))
                        lever(CodeErreur::COMPTE_LETTRE_T_NON_AUTORISEE,
                              {QStringLiteral("Session::run"),
                               QStringLiteral("Ce compte n'est pas autorisé à envoyer des lettres T (inactif).")});
                    enveloppe->verifierTDateValidite();
                }

                const unsigned essais = nombreEssaisDepot();
                unsigned essai = 1;
                do {
                    if (!connexion) {
                        if (adresse.isEmpty())
                            adresse = demanderAdresseIPServeur(TYPE_ENVELOPPE);
                        auto nouvelle = std::make_unique<ConnexionClient>();
                        nouvelle->connecter(adresse, true);
                        nouvelle->ajouterListener(m_preparations);
                        connexion = std::move(nouvelle);
                    }
                    operation->setConnexion(connexion.get());
                    m_preparations->progressionModifiee();
                    try {
                        connexion->envoyer(demande.get());
                        m_preparations->progressionModifiee();
                        operation->setConnexion(nullptr);
                        operation->setEtat(ETAT_REUSSI);
                        reponse.reset(connexion->recevoir());
                    } catch (...) {
                        operation->setConnexion(nullptr);
                        fermer(connexion, false);
                        throw;
                    }
                    ++essai;
                } while (reponse->getType() != TYPE_ENVELOPPE_OK && essai < essais);

                if (reponse->getType() != TYPE_ENVELOPPE_OK)
                    lever(CodeErreur::PROTOCOLE_DEPOT,
                          {QStringLiteral("Session::run"),
                           QStringLiteral("Echec de transfert de l'enveloppe n° ") + QString::number(ligne)});
                if (const auto numero = numeroDeLaReponse(reponse.get()))
                    enveloppe->setNumero(*numero);
                operation->setEtat(ETAT_REUSSI);
                majDateAuthentification();
                m_progressionTotale->incrementer();
                deduireCredits(enveloppe->getNombreCredits());
                Fichier* courrier = enveloppe->getDocument()->getCourrier();
                if (operation->estPartagee() && courrier && courrier->getPosition() != 0)
                    QFile::remove(courrier->getChemin());
            } catch (ExceptionsQuorvane* e) {
                if (const auto code = codeDeLaReponse(reponse.get())) {
                    if (*code == CodeErreur::SERVICE_CODE_FAUX || *code == CodeErreur::SERVICE_SESSION_EXPIREE) {
                        effacerAuthentification();
                        arreter = true;
                    }
                    e->convertir(*code);
                }
                operation->setErreur(e);
                throw;
            }
        } catch (ExceptionsQuorvane*) {
            marquerEchec(operation);
            tracerEchecDepot(ligne);
        } catch (...) {
            marquerEchec(operation);
            tracerEchecDepot(ligne);
        }
    }

    fermer(connexion, true);
    m_preparations->progressionModifiee();
    effacerMemoire(m_motDePasseCertificat, TAILLE_MOT_DE_PASSE);
    m_cheminCertificatSignature->clear();
}

// ---------------------------------------------------------------------------
// Pickup, acknowledgement signing and refusal
// ---------------------------------------------------------------------------

QList<QStringList> Session::demanderLocalisationsAbonne()
{
    assurerAuthentification();
    if (getStatutCompte() != STATUT_COMPTE_ACTIF)
        lever(CodeErreur::SERVICE_DROITS,
              {QStringLiteral("Session::demanderLocalisationsAbonne"),
               QStringLiteral("Ce compte n'est pas autorisé à recevoir des courriers (inactif).")});

    QList<QStringList> localisations;
    ConnexionClient connexion;
    try {
        const QString adresse = demanderAdresseIPServeur(TYPE_RELEVE);
        connexion.connecter(adresse, true);
        const qint32 idAbonne = [this]() {
            QMutexLocker verrou(&m_verrouEtat);
            return qint32(m_profil->getIdAbonne());
        }();
        std::unique_ptr<Echange> demande(creerEchange(TYPE_LOCALISATIONS_ABONNE, [&](QDataStream& flux) {
            flux << idAbonne << getLogin() << m_motDePasse;
        }));
        connexion.envoyer(demande.get());
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        connexion.deconnecter();
        if (reponse->getType() != TYPE_LOCALISATIONS)
            lever(CodeErreur::PROTOCOLE_RELEVE,
                  {QStringLiteral("Session::demanderLocalisationsAbonne - la localisation des enveloppes a echouee"),
                   QStringLiteral("Type de retour =") + QString::number(reponse->getType())});
        if (auto flux = lireCharge(reponse.get()))
            localisations = lireLocalisations(*flux);
        if (localisations.isEmpty())
            lever(CodeErreur::RIEN_A_RELEVER,
                  {QStringLiteral("Session::demanderLocalisationsAbonne : aucune enveloppe à relever")});
    } catch (ExceptionsQuorvane* e) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
        throw e;
    } catch (...) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
    }
    return localisations;
}

bool Session::demanderReleveInvite(qint64& numero, Profil& identite, QString& texte)
{
    ConnexionClient connexion;
    try {
        demanderAuthentificationInvite();
        const QString adresse = demanderAdresseIPServeur(TYPE_RELEVE);
        connexion.connecter(adresse, true);
        std::unique_ptr<Echange> demande(creerEchange(TYPE_LOCALISATIONS_INVITE, [&](QDataStream& flux) {
            flux << numero << identite;
        }));
        connexion.envoyer(demande.get());
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        connexion.deconnecter();

        switch (reponse->getType()) {
        case TYPE_LOCALISATIONS_IDENTIFICATION_ERREUR:
            if (auto flux = lireCharge(reponse.get())) {
                flux->setVersion(VERSION_FLUX);
                *flux >> identite >> texte;
            }
            return false;
        case TYPE_LOCALISATIONS_ID_ERREUR:
            numero = 0;
            return false;
        case TYPE_LOCALISATIONS: {
            QList<QStringList> localisations;
            if (auto flux = lireCharge(reponse.get()))
                localisations = lireLocalisations(*flux);
            if (localisations.isEmpty())
                lever(CodeErreur::DELAI_RELEVE_DEPASSE,
                      {QStringLiteral("Session::demanderReleveInvite - Les enveloppes ont depasse le delai de garde")});
            lancerReleve(localisations);
            return true;
        }
        default:
            lever(CodeErreur::PROTOCOLE_RELEVE,
                  {QStringLiteral("Session::demanderReleveInvite - la localisation des enveloppes a echouee"),
                   QStringLiteral("Type de retour =") + QString::number(reponse->getType())});
        }
    } catch (ExceptionsQuorvane* e) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
        throw e;
    } catch (...) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
        lever(CodeErreur::PROTOCOLE_RELEVE, {QStringLiteral("Session::demanderReleveInvite - Erreur inconnue -> catch (...)")});
    }
}

QList<QStringList> Session::lireLocalisations(QDataStream& flux)
{
    QList<QStringList> localisations;
    quint32 nombre = 0;
    flux >> nombre;
    for (quint32 i = 0; i < nombre && flux.status() == QDataStream::Ok; ++i) {
        QStringList localisation;
        FluxQuorvane::lireListeTextes(flux, localisation);
        if (flux.status() == QDataStream::Ok)
            localisations.append(localisation);
    }
    if (flux.status() != QDataStream::Ok)
        localisations.clear();
    return localisations;
}

void Session::lancerReleve(QList<QStringList>& localisations)
{
    if (m_receptions->rowCount() > 0) {
        QSet<quint64> releves;
        for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne) {
            Operation* reception = m_receptions->getOperation(ligne);
            if (reception && reception->getProgression() == ETAT_REUSSI && reception->getEnveloppe())
                releves.insert(quint64(reception->getEnveloppe()->getNumero()));
        }
        localisations.erase(std::remove_if(localisations.begin(), localisations.end(),
                                           [&releves](const QStringList& l) {
                                               return !l.isEmpty() && releves.contains(l.at(0).toULongLong());
                                           }),
                            localisations.end());
    }
    if (localisations.isEmpty() && !m_abonne)
        lever(CodeErreur::PLI_DEJA_RELEVE,
              {QStringLiteral("Session::lancerReleve localisations vides invité -> enveloppe déjà relevée")});
    Trace::tracer(QStringLiteral("Session::lancerReleve - nb localisations : ") + QString::number(localisations.size()));

    for (const QStringList& localisation : std::as_const(localisations)) {
        // The reply always has four texts; a shorter record is skipped.
        if (localisation.size() < 4 || localisation.at(0).isEmpty() || localisation.at(1).isEmpty()
            || localisation.at(3).isEmpty())
            continue;
        auto* operation = new Operation(this);
        m_receptions->ajouterOperation(operation);
        Trace::tracer("Lancement du thread de releve");
        operation->lancer(qint64(localisation.at(0).toULongLong()), localisation.at(1), localisation.at(2).toInt(),
                          localisation.at(3));
    }
}

void Session::releverRecommande(PKCS7* arSigne, Operation* operation)
{
    if (arSigne == nullptr || operation == nullptr)
        return;
    try {
        operation->relever(arSigne);
        majDateAuthentification();
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer("Releve d'une enveloppe Recommandee en erreur !");
        delete e;
    }
}

void Session::refuserRecommande(Operation* operation)
{
    if (operation != nullptr)
        operation->refuser();
}

// ---------------------------------------------------------------------------
// Registration and prepaid return
// ---------------------------------------------------------------------------

Destinataire* Session::demanderInscription(Destinataire* destinataire, const QString& motDePasse,
                                          Fichier* ficheFaceAFace, bool nationaliteEtrangere,
                                          const QDate& dateValidite, const QList<int>& justificatifs)
{
    auto connexion = std::make_unique<ConnexionClient>();
    std::unique_ptr<Echange> reponse;
    std::unique_ptr<Destinataire> inscrit;
    try {
        std::unique_ptr<Echange> demande(creerEchange(TYPE_INSCRIPTION, [&](QDataStream& flux) {
            Profil profil;
            QString jeton;
            {
                QMutexLocker verrou(&m_verrouEtat);
                profil.copier(*m_profil);
                jeton = *m_jeton;
            }
            flux << profil << getLogin() << m_motDePasse << jeton << *destinataire << motDePasse
                 << *ficheFaceAFace << qint8(nationaliteEtrangere ? 1 : 0) << dateValidite << justificatifs;
        }));
        const QString adresse = demanderAdresseIPServeur(TYPE_INSCRIPTION);
        connexion->connecter(adresse, true);
        connexion->envoyer(demande.get());
        reponse.reset(connexion->recevoir());
        if (reponse->getType() != TYPE_INSCRIPTION_OK || !aUneCharge(reponse.get()))
            lever(CodeErreur::PROTOCOLE_INSCRIPTION, {QStringLiteral("Session::demanderInscription")});
        inscrit = std::make_unique<Destinataire>();
        auto flux = lireCharge(reponse.get());
        flux->setVersion(VERSION_FLUX);
        *flux >> *inscrit;
    } catch (ExceptionsQuorvane* e) {
        if (const auto code = codeDeLaReponse(reponse.get()))
            e->convertir(*code);
        throw e;
    }
    deconnecterEnSilence(*connexion);
    return inscrit.release();
}

void Session::envoyerPrepaye(qint64 idReleveT, const QString& codeValidation)
{
    for (int ligne = 0; ligne < m_preparations->rowCount(); ++ligne) {
        if (!estSelectionnee(ligne))
            continue;
        Operation* operation = m_preparations->getOperation(ligne);
        if (!operation || operation->getProgression() == ETAT_REUSSI || !operation->getEnveloppe()
            || operation->getEnveloppe()->getNature() != Enveloppe::LETTRE_T_RETOUR)
            continue;
        Enveloppe* enveloppe = operation->getEnveloppe();
        // Each attempt has a connection of its own, closed before the next one
        // opens: none is left open behind the loop.
        std::unique_ptr<ConnexionClient> connexion;
        std::unique_ptr<Echange> reponse;
        try {
            std::unique_ptr<Echange> demande(creerEchange(TYPE_ENVELOPPE_T_RETOUR, [&](QDataStream& flux) {
                flux << *enveloppe << idReleveT << codeValidation;
            }));
            const unsigned essais = nombreEssaisDepot();
            unsigned essai = 1;
            do {
                fermer(connexion, true);
                connexion = std::make_unique<ConnexionClient>();
                operation->setConnexion(connexion.get());
                try {
                    const QString adresse = demanderAdresseIPServeur(TYPE_ENVELOPPE_T_RETOUR);
                    connexion->connecter(adresse, true);
                    connexion->ajouterListener(m_preparations);
                    m_preparations->progressionModifiee();
                    connexion->envoyer(demande.get());
                    m_preparations->progressionModifiee();
                    operation->setConnexion(nullptr);
                    operation->setEtat(ETAT_REUSSI);
                    reponse.reset(connexion->recevoir());
                } catch (...) {
                    operation->setConnexion(nullptr);
                    throw;
                }
                ++essai;
            } while (reponse->getType() != TYPE_ENVELOPPE_OK && essai < essais);
            if (reponse->getType() != TYPE_ENVELOPPE_OK)
                lever(CodeErreur::PROTOCOLE_DEPOT,
                      {QStringLiteral("Session::run"),
                       QStringLiteral("Echec de transfert de l'enveloppe n° ") + QString::number(ligne)});
            if (const auto numero = numeroDeLaReponse(reponse.get()))
                enveloppe->setNumero(*numero);
            operation->setEtat(ETAT_REUSSI);
        } catch (ExceptionsQuorvane* e) {
            operation->setErreur(e);
            marquerEchec(operation);
            tracerEchecDepot(ligne);
        } catch (...) {
            marquerEchec(operation);
            tracerEchecDepot(ligne);
        }
        fermer(connexion, true);
    }
    m_preparations->progressionModifiee();
}
