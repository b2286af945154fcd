/*
 * Finds which server handles a given kind of exchange, then logs the session in, as subscriber or
 * guest, or asks for a voice code. demanderAdresseIPServeur asks a front-end for the address of
 * the server that handles an exchange type. The other requests each open a fresh ConnexionClient
 * to the address it returns, send one Echange and read the reply. Account data, token and
 * authentication date are shared between threads under m_verrouEtat, while m_verrouLogin makes
 * concurrent callers wait for a single login. Strong authentication of a subscriber first ensures
 * the account data are loaded, so that its identifier can be sent.
 */
#include "exchange/SessionInterne.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Server discovery and authentication
// ---------------------------------------------------------------------------

QString Session::cleRepertoire(int typeEchange)
{
    // Maps an exchange type to the configuration key naming its server category; all eight login,
    // strong-authentication and voice-code types share the authentication servers. For example,
    // CS_ENVELOPPE_T_RETOUR gives SERVEURS_DEPOTS_ADRESSE_IP, and an unlisted type gives an empty
    // string, which the caller reports as PROTOCOLE_FRONTAL.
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
    // An empty list is reported as an internal error, unlike a list whose front-ends all fail,
    // which gives SERVICE_INDISPONIBLE.
    if (frontaux.isEmpty())
        lever(ERREUR_INTERNE,
              {QStringLiteral("Session::demanderAdresseIPServeur - Liste des adresses IP Frontales est vide "
                              "(m_serveursFrontaux)")});

    // Each front-end is tried once, in the order of the list as it stood; one
    // that fails goes to the back for every later call. Other threads may
    // rotate the list meanwhile: moving an address is one step under the lock.
    auto connexion = std::make_unique<ConnexionClient>();
    // Tells a loop that ended on break apart from one that ran through every address.
    bool connecte = false;
    for (const QString& adresse : frontaux) {
        try {
            connexion->connecter(adresse, true);
            connecte = true;
            break;
        } catch (ExceptionsQuorvane* e) {
            // A stop asked by the user is no outage: the front-end keeps its
            // place and the others are not tried.
            if (Interruption::courantEstInterrompue()) {
                Trace::tracer(QStringLiteral("Session::demanderAdresseIPServeur - connexion au frontal '") + adresse
                              + QStringLiteral("' interrompue a la demande de l'utilisateur"));
                throw e;
            }
            Trace::tracer(QStringLiteral("Session::demanderAdresseIPServeur - Impossible de se connecter au frontal '")
                          + adresse + QStringLiteral("', mise en reserve du serveur"));
            mettreEnReserve(adresse);
            // A SERVICE_CONNEXION error stops the search once the front-end has been moved back;
            // any other error is freed and the next address is tried.
            if (e->getCode() == CodeErreur::SERVICE_CONNEXION)
                throw e;
            // Exceptions travel as pointers, so one that is swallowed here must be deleted.
            delete e;
        }
    }
    // For example, with three front-ends all failing with other codes, the three are moved to the
    // reserve and this error is raised.
    if (!connecte)
        lever(CodeErreur::SERVICE_INDISPONIBLE,
              {QStringLiteral("Aucun serveur frontal disponible"), QStringLiteral("Merci de relancer le client ultérieurement")});

    const QString cle = cleRepertoire(typeEchange);
    if (cle.isEmpty())
        lever(CodeErreur::PROTOCOLE_FRONTAL,
              {QStringLiteral("Session::demanderAdresseIPServeur- Type echange inconnu = "), QString::number(typeEchange)});

    // The request's only payload is the directory key string.
    std::unique_ptr<Echange> demande(creerEchange(CS_IP_SERVEUR, [&cle](QDataStream& flux) { flux << cle; }));
    connexion->envoyer(demande.get());
    std::unique_ptr<Echange> reponse(connexion->recevoir());
    // Any reply other than SC_IP_SERVEUR means the front-end offers no server for this exchange
    // type.
    if (reponse->getType() != SC_IP_SERVEUR)
        lever(CodeErreur::SERVICE_INDISPONIBLE,
              {QStringLiteral("Session::demanderAdresseIPServeur- Le type de service demandé est indisponible: ")
               + QString::number(typeEchange)});
    QString adresse;
    // When the reply has no payload, the address stays empty and is returned as such.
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
    // Sent confidentially, since the session's stream form carries the login, the password and the
    // program version.
    std::unique_ptr<Echange> demande(creerEchangeConfidentiel(CS_LOGIN_ABONNE, [this](QDataStream& flux) { flux << *this; }));
    connexion.envoyer(demande.get());
    std::unique_ptr<Echange> reponse(connexion.recevoir());

    // A reply without payload is a protocol error whatever its type, so it is checked before the
    // type.
    if (!aUneCharge(reponse.get())) {
        deconnecterEnSilence(connexion);
        lever(CodeErreur::PROTOCOLE_AUTHENTIFICATION);
    }
    if (reponse->getType() != SC_LOGIN) {
        deconnecterEnSilence(connexion);
        // Uses the error code carried by the reply, or PROTOCOLE_AUTHENTIFICATION if none can be
        // read.
        const int code = codeErreurReponse(reponse.get(), CodeErreur::PROTOCOLE_AUTHENTIFICATION);
        lever(code, {QStringLiteral("Session::demanderAuthentification"), QStringLiteral("Version ") + versionProgramme,
                     QStringLiteral("Login ") + getLogin()});
    }
    {
        // operator>> takes m_verrouEtat itself, so no lock is held here; the scope ends the stream
        // before the connection closes.
        auto flux = lireCharge(reponse.get());
        *flux >> *this;
    }
    connexion.deconnecter();
    // Held only so the certificate profile is read consistently for the trace.
    QMutexLocker verrou(&m_verrouEtat);
    Trace::tracer(m_profilCertificat->toString());
}

// The account data are needed: the first thread that finds them missing logs
// in, the others wait for it and use its result.
void Session::assurerAuthentification()
{
    // Held across the whole login, so a waiting thread re-checks afterwards, finds the identifier
    // set and does not log in again.
    QMutexLocker verrou(&m_verrouLogin);
    bool connu;
    {
        QMutexLocker etat(&m_verrouEtat);
        // An identifier of -1 means no account data have been loaded yet. The state lock is
        // released before logging in, because the login takes it itself.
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
    // Unlike the subscriber login, the type is checked first, and the payload of a successful
    // SC_LOGIN reply is not read.
    if (reponse->getType() != SC_LOGIN) {
        deconnecterEnSilence(connexion);
        if (!aUneCharge(reponse.get()))
            lever(CodeErreur::PROTOCOLE_AUTHENTIFICATION);
        const int code = codeErreurReponse(reponse.get(), CodeErreur::PROTOCOLE_AUTHENTIFICATION);
        lever(code, {QStringLiteral("Session::demanderAuthentificationInvite"),
                     QStringLiteral("Version ") + versionProgramme});
    }
    connexion.deconnecter();
    // Later strong authentications and voice-code requests then take their guest variants.
    m_abonne = false;
}

// The request stays owned by the caller; only the connection is created here.
void Session::envoyerDemandeAuthentification(Echange* demande)
{
    auto connexion = std::make_unique<ConnexionClient>();
    try {
        const QString adresse = demanderAdresseIPServeur(demande->getType());
        connexion->connecter(adresse, true);
        connexion->envoyer(demande);
        std::unique_ptr<Echange> reponse(connexion->recevoir());
        // Closed right after the reply arrives, before it is checked, so the error path below has
        // nothing left open.
        connexion->deconnecter();
        if (reponse->getType() != SC_AUTHENTIFICATION_OK) {
            const int code = codeErreurReponse(reponse.get(), CodeErreur::PROTOCOLE_AUTHENTIFICATION);
            lever(code, {QStringLiteral("Session::envoyerDemandeAuthentification - le serveur renvoie une erreur")});
        }
        QString jeton;
        // A reply with no payload leaves the stored token empty.
        if (auto flux = lireCharge(reponse.get()))
            *flux >> jeton;
        QMutexLocker verrou(&m_verrouEtat);
        *m_jeton = jeton;
    } catch (ExceptionsQuorvane* e) {
        // Closes a connection still open after a failure while connecting, sending or receiving,
        // then passes the exception on unchanged.
        if (connexion->estConnecte())
            deconnecterEnSilence(*connexion);
        throw e;
    } catch (...) {
        if (connexion->estConnecte())
            deconnecterEnSilence(*connexion);
        // Any other exception type is turned into PROTOCOLE_AUTHENTIFICATION.
        lever(CodeErreur::PROTOCOLE_AUTHENTIFICATION,
              {QStringLiteral("Session::envoyerDemandeAuthentification - catch (...)")});
    }
}

void Session::demanderAuthentificationCertificat(PKCS7* signature, qint64 numero)
{
    // The signature pointer is only used during this synchronous call.
    authentifierFortement(CS_AUTHENTIFICATION_CERTIFICAT_ABONNE, CS_AUTHENTIFICATION_CERTIFICAT_INVITE, numero,
                          [signature](QDataStream& flux) { flux << signature; });
}

void Session::demanderAuthentificationOTP(const QString& code, qint64 numero)
{
    // Capturing the code by reference is sound because the lambda runs before this call returns.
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
        // Cleared first, so after a failed attempt no earlier token remains.
        m_jeton->clear();
    }
    // Read once, so the request type and its payload cannot disagree if another thread changes
    // m_abonne meanwhile.
    const bool abonne = m_abonne;
    if (abonne)
        assurerAuthentification();
    const int idAbonne = [this]() {
        QMutexLocker verrou(&m_verrouEtat);
        return m_profil->getIdAbonne();
    }();
    // Example: subscriber 42 with an OTP sends CS_AUTHENTIFICATION_OTP_ABONNE with qint32 42 and
    // then the code, while a guest fetching letter 123 sends CS_AUTHENTIFICATION_OTP_INVITE with
    // the string "123" and then the code.
    std::unique_ptr<Echange> demande(creerEchangeConfidentiel(abonne ? typeAbonne : typeInvite, [&](QDataStream& flux) {
        if (abonne)
            flux << qint32(idAbonne);
        else
            flux << QString::number(numero);
        ecrirePreuve(flux);
    }));
    envoyerDemandeAuthentification(demande.get());
    // Reached only when the server answered SC_AUTHENTIFICATION_OK, since any other reply throws.
    majDateAuthentification();
}

void Session::effacerAuthentification()
{
    Trace::tracer("effacement des infos d'authentification");
    QMutexLocker verrou(&m_verrouEtat);
    // Only the token is cleared; the profile keeps its identifier, so assurerAuthentification does
    // not log in again.
    m_jeton->clear();
}

void Session::majDateAuthentification()
{
    QMutexLocker verrou(&m_verrouEtat);
    *m_dateAuthentification = QDateTime::currentDateTime();
}

void Session::verifierDroits()
{
    // Loads the account data first, so the status and type below are never read unset.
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
        // The identifier comes from the certificate profile, whereas strong authentication takes
        // it from m_profil.
        return qint32(m_profilCertificat->getIdAbonne());
    }();
    const QString adresse = demanderAdresseIPServeur(CS_OTP_VOCAL_ABONNE);
    ConnexionClient connexion;
    connexion.connecter(adresse, true);
    std::unique_ptr<Echange> demande(
        creerEchange(CS_OTP_VOCAL_ABONNE, [identifiant](QDataStream& flux) { flux << identifiant; }));
    connexion.envoyer(demande.get());
    // No reply is read; the connection closes right after the request is sent.
    connexion.deconnecter();
}

void Session::demanderOTPVocalInvite()
{
    // Only the first reception operation is used; without it or its envelope, nothing is sent and
    // no error is raised.
    Operation* operation = m_receptions->getOperation(0);
    if (!operation || !operation->getEnveloppe())
        return;
    Enveloppe* enveloppe = operation->getEnveloppe();
    if (enveloppe->getDestinataireEnrichi()->getTelPrincipal().isEmpty())
        lever(CodeErreur::SERVICE_OTP_VOCAL_PAS_DE_TELEPHONE,
              {QStringLiteral("Session::demanderOTPVocalInvite"),
               QStringLiteral("le champ téléphone principal du profil est vide")});
    // The letter number goes as a decimal string, as in guest strong authentication.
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
            // The version is fixed before writing, as the reading side also does, so both use the
            // same stream format.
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
    // The first string is read only to keep later fields aligned and is then discarded.
    flux >> inutile >> emetteur >> numeroSerie;
    flux >> profilCertificat;
    // Any read failure raises a CRITIQUE error before the lock is taken.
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
