#include "exchange/SessionInterne.h"
#include "exchange/AnnexeMagasin.h"

#include "exchange/ProtectionSigpipe.h"

#include <utility>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Sign and send
// ---------------------------------------------------------------------------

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

bool Session::deposerAvecEssais(Operation* operation, int ligne, Echange& demande, bool confirme, unsigned essais,
                                bool& reponseAttendue, std::unique_ptr<Echange>& reponse,
                                const std::function<ConnexionClient&()>& connexionDeLEssai,
                                const std::function<void(unsigned essai)>& enAttente,
                                const std::function<void()>& abandon)
{
    Enveloppe* enveloppe = operation->getEnveloppe();
    const IdentiteLettre identite = enveloppe->getIdentite();
    // The row shows the connection of the attempt under way, which stays the
    // sending's: lent here only, and given back on every way out of the
    // attempt before the sending may free it (its next attempt, its
    // failure, its end), a letter found deposited by another program
    // meanwhile included.
    std::optional<Operation::ConnexionPretee> pretee;
    const auto connexionPretee = [&]() -> Connexion& {
        pretee.reset();
        ConnexionClient& connexion = connexionDeLEssai();
        pretee.emplace(*operation, connexion);
        m_preparations->progressionModifiee();
        return connexion;
    };
    unsigned essai = 1;
    std::optional<qint64> dejaDeposee;
    do {
        try {
            Depot depot = deposer(connexionPretee, demande, *enveloppe, identite, confirme, reponseAttendue, [&]() {
                m_preparations->progressionModifiee();
                pretee.reset();
                // In flight: no "Ok" before the operator's reply.
                operation->setEtat(ETAT_EN_COURS);
                if (enAttente)
                    enAttente(essai);
            });
            pretee.reset();
            reponse = std::move(depot.reponse);
            dejaDeposee = depot.dejaDeposee;
        } catch (...) {
            pretee.reset();
            if (abandon)
                abandon();
            throw;
        }
        ++essai;
    } while (!dejaDeposee && reponse->getType() != TYPE_ENVELOPPE_OK && essai < essais);

    if (!dejaDeposee && reponse->getType() != TYPE_ENVELOPPE_OK)
        lever(CodeErreur::PROTOCOLE_DEPOT,
              {QStringLiteral("Session::run"),
               QStringLiteral("Echec de transfert de l'enveloppe n° ") + QString::number(ligne)});
    const std::optional<qint64> numero = dejaDeposee ? dejaDeposee : numeroDeLaReponse(reponse.get());
    // Numbered and sent as one for a save behind an action that reads it.
    const QMutexLocker lettre(&operation->verrouLettre());
    if (numero && (!dejaDeposee || *numero != 0))
        enveloppe->setNumero(*numero);
    // An earlier failure of this row is over, and so is any doubt.
    operation->setErreur(nullptr);
    operation->setIssueInconnue(false);
    operation->setEtat(ETAT_REUSSI);
    return !dejaDeposee;
}

namespace
{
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

// From this size of a letter's files on, its deposit payload is measured
// before it is written.
constexpr qint64 TAILLE_FICHIERS_MESUREE = 256 * 1024;

// The bytes of the letter and its attachments.
qint64 tailleDesFichiers(const Enveloppe& enveloppe)
{
    const Document* document = enveloppe.getDocument();
    if (!document)
        return 0;
    qint64 taille = 0;
    if (const Fichier* courrier = document->getCourrier())
        taille += qMax<qint64>(0, courrier->getTaille());
    if (const QList<Fichier*>* pieces = document->getPiecesJointes())
        for (const Fichier* piece : *pieces)
            if (piece)
                taille += qMax<qint64>(0, piece->getTaille());
    return taille;
}
} // namespace

bool Session::lancerSignatureEtEnvoi(const QString& cheminCertificat, const char* motDePasse)
{
    const bool suffisant = signerEtEnvoyerPreparations(cheminCertificat, motDePasse);
    // The thread walks the preparations by row and holds pointers to them:
    // from here to the end of its run no route may free, replace or take out
    // a preparation (a compose window's "Terminer", a deletion, a logout),
    // and each is refused as during a pass. A previous run that has let the
    // list go ends at once.
    wait();
    // Its letters fixed now; the list read at once: ten thousand rows looked
    // up one by one take its lock ten thousand times.
    m_envoi.retenirLettresDuRun(m_preparations->getOperations());
    ++m_preparations->m_retenues;
    m_retenueParEnvoi = true;
    start(QThread::InheritPriority);
    return suffisant;
}

// The signing means is tried on a fixed text and its signer checked against the
// account's registered certificate before any letter is signed.
void Session::verifierSignataire(PKCS7* pkcs7)
{
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> garde(pkcs7, PKCS7_free);
    OpenSSLFactory::verifierPKCS7(pkcs7);
    // Borrowed from the PKCS#7, which frees it: no reference of its own.
    X509* signataire = OpenSSLFactory::extraire_certificat_signature(pkcs7);
    QMutexLocker verrou(&m_verrouEtat);
    OpenSSLFactory::verifier(signataire, m_profilCertificat, *m_numeroSerieCertificat, *m_emetteurCertificat, true);
}

bool Session::signerEtEnvoyerPreparations(const QString& cheminCertificat, const char* motDePasse,
                                          int creditsNecessaires)
{
    // Every sending starts here (the screens, the automation, a mass
    // sending): none may read the envelopes a pass is writing, nor move the
    // total progress the pass moves.
    refuserSiListesRetenues(QStringLiteral("Session::signerEtEnvoyerPreparations"));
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
    // A shorter pass phrase must not leave the tail of the previous one behind.
    effacerMemoire(m_motDePasseCertificat, TAILLE_MOT_DE_PASSE);
    std::memcpy(m_motDePasseCertificat, motDePasse, std::strlen(motDePasse) + 1);
    return suffisant;
}

int Session::calculerCreditsNecessaires()
{
    int necessaires = 0;
    for (int ligne = 0; ligne < m_preparations->rowCount(); ++ligne) {
        if (!m_envoi.estSelectionnee(ligne))
            continue;
        Operation* operation = m_preparations->getOperation(ligne);
        if (!operation)
            continue;
        const bool confirmee = operation->estIssueInconnue() && m_envoi.renvoiPermis(operation);
        if (operation->estAEnvoyer() || (confirmee && operation->getProgression() == ETAT_ECHEC))
            necessaires += operation->getEnveloppe()->getNombreCredits();
    }
    return necessaires;
}

void Session::effacerMotDePasseCertificat()
{
    effacerMemoire(m_motDePasseCertificat, TAILLE_MOT_DE_PASSE);
    m_cheminCertificatSignature->clear();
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
    const QString login = getLogin();
    const auto identifiants = [&](QDataStream& flux) {
        flux << login << m_motDePasse;
        if (avecJeton)
            flux << jeton;
    };
    const auto charge = [&](QDataStream& flux) {
        flux << enveloppe;
        identifiants(flux);
    };
    return creerEchange(TYPE_ENVELOPPE, [&](QDataStream& flux) {
        // The sender is the session's profile, which a login on another
        // thread may rewrite meanwhile: the measure and the writing see the
        // same one.
        QMutexLocker verrou(&m_verrouEtat);
        if (tailleDesFichiers(enveloppe) >= TAILLE_FICHIERS_MESUREE) {
            // The buffer is made at the payload's size before anything is
            // written (the files' bytes are counted, not read): a large
            // letter is then read once, straight into it, and the buffer
            // never moves to a bigger block, which would hold the letter
            // twice for a moment.
            const auto preremplissage = reserverPour(flux, charge);
            charge(flux);
            return;
        }
        // A small letter grows its buffer a few times instead of being
        // written twice (the measure writes the proofs, which costs more).
        flux << enveloppe;
        // The credentials come last: room is made for them first, so that the
        // buffer never grows (and leaves a copy of the digest behind) after
        // the digest is in it.
        const auto preremplissage = reserverPour(flux, identifiants);
        identifiants(flux);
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

namespace
{
// The new proof of origin takes its place on the envelope (which takes the
// PKCS#7 over), with the options it is sent with.
void attacherOrigine(Enveloppe* enveloppe, PKCS7* origine, int droits)
{
    enveloppe->ajouterPreuve(Preuve::ORIGINE, origine);
    enveloppe->setOptions(enveloppe->getOptions() | (droits & DROIT_DEPASSEMENT)
                          | enveloppe->getDestinataireEnrichi()->getOptions());
}
// A failed row; one whose whole frame the operator may hold is of unknown
// outcome and leaves the letters to send.
void classerEchec(Operation* operation, int ligne, bool issueInconnue)
{
    if (issueInconnue) {
        operation->setIssueInconnue(true);
        Trace::tracer(QStringLiteral("Session::run - issue inconnue de l'enveloppe n° ") + QString::number(ligne)
                      + QStringLiteral(" : elle ne sera pas renvoyée"));
    }
    marquerEchec(operation);
    tracerEchecDepot(ligne);
}
} // namespace

void Session::signerEnveloppe(Enveloppe* enveloppe, QMutex* verrouLettre)
{
    // Each change under the letter's lock, the signing itself outside it.
    const auto changer = [verrouLettre](const std::function<void()>& changement) {
        if (!verrouLettre)
            return changement();
        const QMutexLocker lettre(verrouLettre);
        changement();
    };
    if (m_methodeSignature != SIGNATURE_PKCS7)
        changer([enveloppe]() { enveloppe->supprimerPreuve(Preuve::ORIGINE); });
    // Read whole too: a content's device is opened and read from its start.
    std::unique_ptr<QBuffer> donnees;
    changer([enveloppe, &donnees]() { donnees.reset(enveloppe->getDonneesASigner(Preuve::ORIGINE)); });
    PKCS7* origine = signerDonnees(donnees.get(), m_methodeSignature, *m_cheminCertificatSignature,
                                   m_motDePasseCertificat);
    donnees.reset();
    const int droits = getDroits();
    changer([enveloppe, origine, droits]() { attacherOrigine(enveloppe, origine, droits); });
}

PKCS7* Session::signerNumero(const QString& cheminCertificat, const char* motDePasse, qint64 numero)
{
    QBuffer donnees;
    donnees.setData(QString::number(numero).toUtf8());
    return signerDonnees(&donnees, m_methodeSignature, cheminCertificat, motDePasse);
}

void Session::run()
{
    // A stop asked of the last run is not this one's; one asked since the
    // start is (requestInterruption before the reset).
    m_interruptionEnvoi->reinitialiser();
    if (isInterruptionRequested())
        m_interruptionEnvoi->interrompre();
    const Interruption::Portee interruptible(m_interruptionEnvoi);
    // The save behind an action under way read the letters as they were:
    // it ends before this run changes one (one asked from now on reads each
    // letter under its lock).
    m_enregistreur->attendreEcriture();
    // Its letters, fixed when it was asked for.
    const QList<SelectionEnvoi::LigneDuRun> lignes = m_envoi.prendreLignesDuRun();
    // One deposit server per run; one connection, opened at the first letter
    // actually sent and kept for every letter and retry. A failure while a
    // frame is on the wire leaves the stream out of step: that connection is
    // dropped and the next letter opens a new one to the same server.
    std::unique_ptr<ConnexionClient> connexion;
    QString adresse;
    const SignataireDuRun signataire;
    // One guard for the run's many reads and writes on the connection.
    const ProtectionSigpipe protection;
    // Read once for the run: the settings store is a locked look-up.
    const unsigned essais = nombreEssaisDepot();
    m_progressionTotale->setTotal(int(lignes.size()));
    m_progressionTotale->setCourant(0);

    // While the server works on a deposit, the next row to send is signed:
    // its signature is made then, but attached only when that row's turn
    // comes (a run that stops before leaves the row as it was). A signature
    // that fails here is simply made again, and fails, in its row's turn.
    // Not with the crypto engine's certificates: their store may ask the
    // user for a PIN, which must come in the row's own turn.
    struct SignatureAvance
    {
        Operation* operation = nullptr;
        Enveloppe* enveloppe = nullptr;
        PKCS7* pkcs7 = nullptr;
    };
    SignatureAvance avance;
    const auto oublierAvance = [&avance]() {
        PKCS7_free(avance.pkcs7);
        avance = SignatureAvance();
    };
    const auto signerEnAvance = [&](qsizetype apres) {
        for (qsizetype suivante = apres + 1; suivante < lignes.size(); ++suivante) {
            Operation* operation = lignes.at(suivante).operation;
            if (!operation || operation->getProgression() == ETAT_REUSSI || !operation->getEnveloppe()
                || !m_envoi.renvoiPermis(operation))
                continue;
            try {
                std::unique_ptr<QBuffer> donnees;
                {
                    // A save behind an action may be reading it.
                    const QMutexLocker lettre(&operation->verrouLettre());
                    donnees.reset(operation->getEnveloppe()->getDonneesASigner(Preuve::ORIGINE));
                }
                avance = {operation, operation->getEnveloppe(),
                          signerDonnees(donnees.get(), m_methodeSignature, *m_cheminCertificatSignature,
                                        m_motDePasseCertificat)};
            } catch (ExceptionsQuorvane* e) {
                delete e;
            } catch (...) {
            }
            return;
        }
    };

    // A logout or quit asks the run to stop (requestInterruption) between
    // letters; the program's stop as well, which reaches the token first.
    bool arreter = false;
    for (qsizetype rang = 0;
         !arreter && !isInterruptionRequested() && !Interruption::courantEstInterrompue() && rang < lignes.size();
         ++rang) {
        // The row it had when the sending was asked for names it in the trace.
        const int ligne = lignes.at(rang).ligne;
        Operation* operation = lignes.at(rang).operation;
        if (!operation || operation->getProgression() == ETAT_REUSSI || !operation->getEnveloppe()) {
            m_progressionTotale->incrementer();
            continue;
        }
        // The operator may already hold it: not without the user's word, which
        // this run uses up.
        if (!m_envoi.renvoiPermis(operation)) {
            Trace::tracer(QStringLiteral("Session::run - issue inconnue de l'enveloppe n° ") + QString::number(ligne)
                          + QStringLiteral(" : elle n'est pas renvoyée sans confirmation"));
            m_progressionTotale->incrementer();
            continue;
        }
        // The user's word for a letter of unknown outcome, which the gate
        // asks for; this run uses it up.
        const bool confirme = operation->estIssueInconnue();
        operation->confirmerRenvoi(false);
        // A shared letter's file bears the mark from its first lost reply on.
        const bool dejaIncertaine = operation->estIssueInconnue();
        Enveloppe* enveloppe = operation->getEnveloppe();
        std::unique_ptr<Echange> reponse;
        // The last attempt's whole frame is written and its reply not read:
        // the operator may have stored the letter, whatever ends the wait (a
        // cut connection, the time-out, a stop).
        bool reponseAttendue = false;
        try {
            try {
                if (avance.pkcs7 && avance.operation == operation && avance.enveloppe == enveloppe) {
                    PKCS7* origine = std::exchange(avance.pkcs7, nullptr);
                    avance = SignatureAvance();
                    const int droits = getDroits();
                    const QMutexLocker lettre(&operation->verrouLettre());
                    if (m_methodeSignature != SIGNATURE_PKCS7)
                        enveloppe->supprimerPreuve(Preuve::ORIGINE);
                    attacherOrigine(enveloppe, origine, droits);
                } else {
                    oublierAvance();
                    signerEnveloppe(enveloppe, &operation->verrouLettre());
                }
                std::unique_ptr<Echange> demande;
                {
                    // Read whole, as a save behind an action may read it
                    // meanwhile: a content's device is opened and read from
                    // its start.
                    const QMutexLocker lettre(&operation->verrouLettre());
                    demande.reset(creerDepot(*enveloppe));
                }
                if (enveloppe->getNature() == Enveloppe::LETTRE_T_ALLER) {
                    if (!Enveloppe::isLettreT(getDroits()))
                        lever(CodeErreur::COMPTE_LETTRE_T_NON_AUTORISEE,
                              {QStringLiteral("Session::run"),
                               QStringLiteral("Ce compte n'est pas autorisé à envoyer des lettres T (inactif).")});
                    enveloppe->verifierTDateValidite();
                }
                const bool deposeeMaintenant = deposerAvecEssais(
                    operation, ligne, *demande, confirme, essais, reponseAttendue, reponse,
                    [&]() -> ConnexionClient& {
                        if (!connexion) {
                            if (adresse.isEmpty())
                                adresse = demanderAdresseIPServeur(TYPE_ENVELOPPE);
                            auto nouvelle = std::make_unique<ConnexionClient>();
                            nouvelle->connecter(adresse, true);
                            nouvelle->ajouterListener(m_preparations);
                            connexion = std::move(nouvelle);
                        }
                        return *connexion;
                    },
                    [&](unsigned essai) {
                        if (essai == 1 && !avance.pkcs7 && m_methodeSignature != SIGNATURE_CERTIFICAT_MATERIEL)
                            signerEnAvance(rang);
                    },
                    [&]() { fermer(connexion, false); });
                m_progressionTotale->incrementer();
                // Deposited by another program, or by an earlier run: its
                // credits went then.
                if (deposeeMaintenant) {
                    majDateAuthentification();
                    deduireCredits(enveloppe->getNombreCredits());
                } else {
                    // Sent, but not by this run: its count is not this run's.
                    m_envoi.noterDeposeeAilleurs(operation);
                }
                Fichier* courrier = enveloppe->getDocument()->getCourrier();
                if (operation->estPartagee() && courrier && courrier->getPosition() != 0
                    && peutEcrireMagasin(courrier->getChemin()))
                    QFile::remove(courrier->getChemin());
            } catch (ExceptionsQuorvane* e) {
                if (const auto code = codeDeLaReponse(reponse.get())) {
                    if (*code == CodeErreur::SERVICE_CODE_FAUX || *code == CodeErreur::SERVICE_SESSION_EXPIREE) {
                        effacerAuthentification();
                        arreter = true;
                    }
                    e->convertir(*code);
                }
                completerAvisEchec(e, operation, reponseAttendue);
                operation->setErreur(e);
                throw;
            }
        } catch (ExceptionsQuorvane*) {
            classerEchec(operation, ligne, reponseAttendue);
            // Deleted or replaced by the user: held back with its words, as
            // a load shows it.
            if (const ExceptionsQuorvane* erreur = operation->getErreur();
                erreur && erreur->getCode() == CodeErreur::DEPOT_LETTRE_ECARTEE) {
                operation->setIssueInconnue(true);
                m_envoi.noterEcartee(operation);
            }
        } catch (...) {
            classerEchec(operation, ligne, reponseAttendue);
        }
        if (reponseAttendue && !dejaIncertaine)
            marquerFichierPartageIncertain(operation);
    }
    // A confirmation this run did not use (a stop came first) is not kept
    // for a later sending the user did not ask for.
    for (int ligne = 0; ligne < m_preparations->rowCount(); ++ligne)
        if (Operation* operation = m_preparations->getOperation(ligne))
            operation->confirmerRenvoi(false);

    oublierAvance();
    fermer(connexion, true);
    m_preparations->progressionModifiee();
    effacerMemoire(m_motDePasseCertificat, TAILLE_MOT_DE_PASSE);
    m_cheminCertificatSignature->clear();
    if (m_retenueParEnvoi.exchange(false))
        --m_preparations->m_retenues;
}

// A shared letter is read again from its own file by every program that
// shares the folder, this one's next sessions included: the file is marked
// at once, where the letter lives, and not at the next save, which shared
// letters do not go through.
void Session::marquerFichierPartageIncertain(const Operation* operation)
{
    const Enveloppe* enveloppe = operation->getEnveloppe();
    const Fichier* courrier = enveloppe ? enveloppe->getDocument()->getCourrier() : nullptr;
    if (!operation->estPartagee() || !courrier || !courrier->getPeripherique())
        return;
    // The file this session read the letter from, as it read it: another
    // program's change (or its removal) is left alone.
    const QString chemin = QFileInfo(courrier->getChemin()).absoluteFilePath();
    if (!peutEcrireMagasin(chemin))
        return;
    // With why, as a store keeps it: a letter refused by the record's word
    // reads so after a reload, not as a sending cut before its reply.
    if (AnnexeMagasin::ajouterMarqueAuFichierPartage(chemin, motifAGarder(operation).value_or(MOTIF_INTERROMPU)))
        marquerMagasinConnu(chemin);
    else
        Trace::tracer(QStringLiteral("Session::run - issue inconnue non notee dans le fichier partage : ") + chemin);
}

int Session::getNombreEnvoyesDernierEnvoi() const
{
    const QList<Operation*> lettres = getLettresDernierEnvoi();
    return int(std::count_if(lettres.cbegin(), lettres.cend(),
                             [](const Operation* lettre) { return lettre->getProgression() == ETAT_REUSSI; }));
}

QList<Operation*> Session::getLettresEcarteesDernierEnvoi() const
{
    return m_envoi.lettresEcartees();
}

QList<Operation*> Session::getLettresDernierEnvoi() const
{
    return m_envoi.lettresDuRun();
}
