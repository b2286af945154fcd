#include "exchange/SessionInterne.h"

#include <QScopeGuard>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void Session::setUtilisateur(const QString& login, const char* motDePasse, bool sauver,
                             const ExecutantLecture& executant)
{
    // Every setting below, and the record of the letters' fate, is read from
    // the settings folders: one whose disk went is unknown, not absent. Taken
    // for absent, the login would take a default save folder beneath the
    // mount point, list nothing the user has and, once the disk is back,
    // write its defaults over the user's choices. Refused before anything of
    // the session changes.
    if (const QString perdu = ConfigurationQuorvane::dossierReglagesPerdu(login); !perdu.isEmpty())
        lever(CodeErreur::REGLAGES_INACCESSIBLES,
              {DossierEtabli::texteInaccessible(perdu)
                   + QStringLiteral(". Connectez-vous de nouveau une fois son disque rebranché."),
               QStringLiteral("Session::setUtilisateur")});
    {
        QMutexLocker verrou(&m_verrouEtat);
        m_droits = 0;
        m_typeCompte = 0;
        m_statutCompte = 0;
    }
    // A save of the previous login's still under way ends first: it writes
    // by what the session knows of the stores, learnt again below. None
    // starts until this login's loads are done.
    const auto suspension = suspendreEnregistrements();
    m_enregistreur->oublier();
    m_magasins.oublierMisDeCote();
    // What the stores hold is learnt again by this login's loads.
    oublierMagasins();
    m_retraits.oublierTout();
    m_sauverLoginMotDePasse = sauver;
    *m_login = login;
    copierMotDePasse(motDePasse);
    if (!m_isolee)
        ConfigurationQuorvane::setAbonne(login);

    m_sauverContacts = parametreAbonne(PREFERENCES_SAVE_CONTACTS) != QStringLiteral("false");
    m_sauverReceptions = parametreAbonne(PREFERENCES_SAVE_RECEPTIONS) != QStringLiteral("false");
    m_sauverPreparations = parametreAbonne(PREFERENCES_SAVE_PREPARATIONS) != QStringLiteral("false");
    *m_cheminCertificat = parametreAbonne(CERTIFICAT_PATH);
    setEmplacementExtraction(parametreAbonne(PREFERENCES_EMPLACEMENT_EXTRACTION));
    {
        const QString emplacement = parametreAbonne(PREFERENCES_EMPLACEMENT_SAUVEGARDE);
        const QString dossier = emplacement.isEmpty() ? cheminAbonne() : emplacement;
        // As it stands at the login: a folder that is there now and goes
        // later is never made again; one missing now is made at its first
        // write (see exigerSauvegardeAccessible).
        const DossierEtabli etablie = DossierEtabli::relever(dossier);
        QMutexLocker verrou(&m_verrouEmplacement);
        m_sauvegardeEtablie = etablie;
        *m_emplacementSauvegarde = dossier;
        m_emplacementSauvegardeLu = emplacement;
        m_loginSauvegarde = login;
    }
    setEmplacementPartage(parametreAbonne(PREFERENCES_EMPLACEMENT_PARTAGE));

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

    Trace::tracer(QStringLiteral("config abonne dans:") + cheminAbonne());

    if (!m_isolee) {
        // A load the user or a stop cut is not tried again.
        bool arretee = false;
        const ExecutantLecture suivi = [&executant, &arretee](const std::function<void()>& lecture) {
            arretee = executant ? !executant(lecture) : (lecture(), false);
            return !arretee;
        };
        try {
            try {
                chargerFichiers(suivi);
            } catch (ExceptionsQuorvane* e) {
                if (arretee || Interruption::courantEstInterrompue())
                    throw;
                const int code = e->getCode();
                delete e;
                if (code == CodeErreur::FICHIER_CHARGER_CONTACTS)
                    migrer();
                chargerFichiers(suivi);
            }
        } catch (...) {
            // Only now: the migration reads an older contacts store in place.
            // A load stopped midway says nothing of its store.
            if (!arretee && !Interruption::courantEstInterrompue())
                mettreDeCoteIllisibles();
            throw;
        }
    }
    init();
    viderProfils();
    QMutexLocker verrou(&m_verrouEtat);
    m_jeton->clear();
}

void Session::chargerFichiers(const ExecutantLecture& executant)
{
    refuserSiListesRetenues(QStringLiteral("Session::chargerFichiers"));
    if (!m_abonne)
        return;
    // The lists are emptied and the stores read again: no save behind an
    // action reads or writes them meanwhile.
    const auto suspension = suspendreEnregistrements();
    // A second load (after a migration) starts from empty models: the stores
    // read the first time must not be listed, then saved, twice.
    viderModelesLocaux();
    // Nothing of this session's lists is in memory any more: the store read
    // now is what holds the later versions of corrections, or nothing does.
    m_depots.resoudreCorrectionsAuProchainChargement(true);
    const auto finCorrections = qScopeGuard([this] { m_depots.resoudreCorrectionsAuProchainChargement(false); });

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
    etape(CodeErreur::FICHIER_CHARGER_CONTACTS, [this]() { chargerMagasinContacts(); });
    // The save folder may hold ten thousand received letters (it is the
    // pickup folder unless a setting names another): both stores'
    // interrupted saves are looked for in one listing, with the
    // preparations' read, on the worker where there is one.
    etape(CodeErreur::FICHIER_CHARGER_PREPARATIONS, [this, &executant]() {
        chargerMagasinPreparations(executant, QRegularExpression::escape(NOM_CONTACTS) + QLatin1Char('|')
                                                  + QRegularExpression::escape(NOM_PREPARATIONS));
    });
    etape(CodeErreur::FICHIER_CHARGER_RELEVES, [this, &executant]() { chargerReceptions(executant); });
}

void Session::oublierMagasins()
{
    m_magasins.oublier();
    QMutexLocker verrou(&m_verrouContactsEnDouble);
    m_preparationsEcrites.clear();
    m_preparationsIllisibles.clear();
    m_contactsEnDouble.clear();
    m_fusionPreparations.retenirLues({});
    m_fusionContacts.retenirLues({});
}

void Session::viderModelesLocaux()
{
    // The contacts belong to the session's model (envelopes copy theirs): a
    // logout or a reload frees them instead of dropping them.
    m_contacts->detruireContacts();
    m_preparations->vider();
    m_receptions->vider();
}

void Session::migrer()
{
    const QString programme = QDir::current().absoluteFilePath(QStringLiteral("Migration.exe"));
    const QString argument = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    // No program to run: nothing was migrated, nothing failed. The load that
    // follows says what happened (the contacts store could not be read),
    // where a failed migration would name one the user never had.
    if (!QFileInfo(programme).isFile()) {
        Trace::tracer(QStringLiteral("Session::migrer - aucun programme de migration : ") + programme);
        return;
    }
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
    if (m_isolee)
        return;
    // The save behind an action under way ends first (cut within a record by
    // the program's stop), and none starts while this one writes every
    // store whole: what they were asked for is written here.
    const auto suspension = suspendreEnregistrements();
    // What an earlier save left unwritten is this save's to tell, once it
    // has tried.
    m_magasinsNonEnregistres = 0;
    // Saved where the next login reads, also when another program moved the
    // save folder meanwhile (each store follows it before it writes).
    suivreDeplacementSauvegarde();
    sauverReceptions();
    if (!m_abonne)
        return;

    // Written whole, whatever the saves after the actions left: those of
    // them that went through leave nothing to write (enregistrerMagasin).
    m_enregistreur->oublier();
    // Saved but for letters that could not be read (302, naming them), or
    // saved and not confirmed by the disk: the rest of the save goes on,
    // and that is told at its end. So does it when a store could not be
    // written at all (a full disk, a removal refused): the settings and the
    // remembered password do not depend on it, and the store's failure,
    // which says more, is what the save throws at its end.
    std::unique_ptr<ExceptionsQuorvane> illisibles;
    std::unique_ptr<ExceptionsQuorvane> magasins;
    try {
        ecrireListes(prendreContacts(), prendrePreparations(false, {}));
    } catch (...) {
        // What this save could not write was forgotten by the saves behind
        // the actions above: it is theirs again, so that the next action's
        // save writes it whatever that action changed, not the quit alone.
        m_enregistreur->reporter(m_magasinsNonEnregistres);
        try {
            throw;
        } catch (ExceptionsQuorvane* e) {
            if (e->getCode() != CodeErreur::FICHIER_LIRE && e->getCode() != CodeErreur::SAUVEGARDE_NON_CONFIRMEE
                && e->getCode() != CodeErreur::CONTACTS_EN_DOUBLE)
                magasins.reset(e);
            else
                illisibles.reset(e);
        }
    }

    // The password never goes to a settings file: it is kept in the desktop's
    // credential store when remembered, and forgotten there otherwise.
    bool memorisationImpossible = false;
    const bool souvenir = m_sauverLoginMotDePasse && !m_login->isEmpty();
    if (souvenir) {
        memorisationImpossible = CoffreIdentifiants::enregistrer(*m_login, m_motDePasse) != CoffreIdentifiants::Reussi;
    } else {
        if (!m_login->isEmpty())
            CoffreIdentifiants::effacer(*m_login);
        // Forgotten by this session too once its stores are written: a
        // failed save leaves the choice to stay to the user, who goes on
        // logged in.
        if (!magasins) {
            m_login->clear();
            effacerMotDePasse();
        }
    }

    const auto ecrire = [](const QString& cle, const QVariant& valeur) {
        ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
    };
    ConfigurationQuorvane::setParametre(UTILISATEUR_LAST_USER, souvenir ? *m_login : QString(), CONFIGURATION_UTILISATEUR);
    ConfigurationQuorvane::deleteParametre(COMPTE_PASSWORD, CONFIGURATION_ABONNE);
    ecrire(COMPTE_SAVE_LOGIN_PASSWORD, texteBooleen(m_sauverLoginMotDePasse && !memorisationImpossible));
    ecrire(PREFERENCES_SAVE_CONTACTS, texteBooleen(m_sauverContacts));
    ecrire(PREFERENCES_SAVE_RECEPTIONS, texteBooleen(m_sauverReceptions));
    ecrire(PREFERENCES_SAVE_PREPARATIONS, texteBooleen(m_sauverPreparations));
    ecrire(CERTIFICAT_PATH, *m_cheminCertificat);
    ecrire(PREFERENCES_EMPLACEMENT_EXTRACTION, *m_emplacementExtraction);
    ecrire(PREFERENCES_EMPLACEMENT_PARTAGE, *m_emplacementPartage);
    // A move another program made since this save began is followed, never
    // written over with the folder left: under the passage, as no pickup's
    // thread follows one meanwhile.
    {
        QWriteLocker passage(&m_passageSauvegarde);
        suivreDeplacementEnTenant();
        ecrire(PREFERENCES_EMPLACEMENT_SAUVEGARDE, getEmplacementSauvegarde());
        retenirEmplacementEcrit();
    }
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
    // A settings folder gone (its disk unmounted) is not made again: the
    // settings wait in memory for it, and the quit is told, naming it.
    std::unique_ptr<ExceptionsQuorvane> reglages;
    try {
        ConfigurationQuorvane::exigerEcritures(CONFIGURATION_UTILISATEUR);
        ConfigurationQuorvane::exigerEcritures(CONFIGURATION_ABONNE);
    } catch (ExceptionsQuorvane* e) {
        reglages.reset(e);
    }

    if (magasins)
        throw magasins.release();
    if (reglages)
        throw reglages.release();
    if (illisibles)
        throw illisibles.release();
    if (memorisationImpossible)
        lever(CodeErreur::MEMORISATION_MOT_DE_PASSE,
              {QStringLiteral("Session::sauvegarder - aucun coffre de mots de passe accessible")});
}

void Session::reinitialiser()
{
    refuserSiListesRetenues(QStringLiteral("Session::reinitialiser"));
    // Nothing of this user's is saved any more, and what a save under way
    // reads goes below: it ends first.
    const auto suspension = suspendreEnregistrements();
    m_enregistreur->oublier();
    m_magasins.oublierMisDeCote();
    oublierMagasins();
    m_retraits.oublierTout();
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
    setSelection(nullptr);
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
    // The store's certificate and key chosen by this user go with the user.
    setCertificat(nullptr);
    setClePrivee(nullptr);
    m_cheminCertificat->clear();
    m_methodeSignature = SIGNATURE_INVALIDE;
    m_emplacementExtraction->clear();
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        m_emplacementSauvegarde->clear();
        m_sauvegardeEtablie = DossierEtabli();
        m_emplacementSauvegardeLu.clear();
        m_loginSauvegarde.clear();
    }
    setEmplacementPartage(QString());
    // The record goes with the user: closed, it leaves no log behind for the
    // next start to make again (see RegistreDepots::fermer). What reads it
    // in the background ends first.
    attendreConstats();
    const std::shared_ptr<RegistreDepots> registre = m_depots.abandonner();
    if (registre)
        registre->fermer();
    if (!m_isolee)
        chargerIdentifiantsMemorises();
    QMutexLocker verrou(&m_verrouEtat);
    m_jeton->clear();
}

// ---------------------------------------------------------------------------
// Preparation list
// ---------------------------------------------------------------------------

void Session::refuserSiListesRetenues(const QString& lieu) const
{
    m_preparations->refuserSiRetenue(lieu);
    m_contacts->refuserSiRetenue(lieu);
}

Operation* Session::ajouterPreparation(Enveloppe* enveloppe, bool depuisFichiers)
{
    // A letter made now has an identity the record cannot know yet; one the
    // automation knows by its input is looked up by the gate when it goes.
    if (enveloppe && enveloppe->getIdentite().estNulle())
        enveloppe->setIdentite(IdentiteLettre::nouvelle());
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

namespace
{
// Its file in the shared folder is the letter every program reads: changed in
// this session's memory only, the change would be lost at the next reading,
// or sent under a number another program gives the version in the file.

void refuserSiPartagee(const Operation* operation, const QString& fonction)
{
    if (operation && operation->estPartagee())
        throw new ExceptionsQuorvane(CodeErreur::PREPARATION_PARTAGEE, QStringList{fonction});
}
} // namespace

Operation* Session::remplacerPreparation(Operation* ancienne, int niveauService, int nature,
                                         const Destinataire& destinataire, const QString& cheminCourrier,
                                         const QStringList& cheminsPiecesJointes, const MetaDonnees& metaDonnees,
                                         int options, const InfosCourrierHybride& infos, int delaiPapier,
                                         QDateTime dateLimite, int niveauServiceRetour)
{
    refuserSiListesRetenues(QStringLiteral("Session::remplacerPreparation"));
    refuserSiPartagee(ancienne, QStringLiteral("Session::remplacerPreparation"));
    auto* enveloppe = new Enveloppe(niveauService, nature, m_profil, destinataire, cheminCourrier,
                                    cheminsPiecesJointes, metaDonnees, options, infos, delaiPapier, dateLimite,
                                    niveauServiceRetour);
    // The letter the user changed: another letter, with an identity of its
    // own (made by the constructor), which another program that read the
    // version before, and may be sending it, does not know. The versions
    // before go with it, and what is known of their deposit: the gate asks
    // after them, and this one does not go unless the user confirms it.
    if (ancienne && ancienne->getEnveloppe()) {
        const Enveloppe* avant = ancienne->getEnveloppe();
        QList<IdentiteLettre> anterieures = avant->getVersionsAnterieures();
        if (!avant->getIdentite().estNulle())
            anterieures << avant->getIdentite();
        enveloppe->setVersionsAnterieures(anterieures);
        // The correction counts once the record holds it; refused, the row
        // stays as it was.
        try {
            m_depots.noterCorrections({{avant->getIdentite(), enveloppe->getIdentite()}});
        } catch (...) {
            delete enveloppe;
            throw;
        }
    }
    auto* operation = new Operation(this);
    operation->setEnveloppe(enveloppe, false);
    if (ancienne && ancienne->estIssueInconnue())
        marquerIssueInconnueRelue(operation, QStringLiteral("Session::remplacerPreparation"), avisDe(ancienne));
    m_preparations->remplacerOperation(operation, m_preparations->indexOf(ancienne));
    // A save behind an action may be reading it.
    if (ancienne)
        m_preparations->libererPlusTard({ancienne});
    if (!enveloppe->getVersionsAnterieures().isEmpty())
        constaterEnArrierePlan({operation});
    return operation;
}

void Session::modifierPreparation(Operation* operation, const std::function<void(Enveloppe&)>& changement)
{
    // A sending holds the letter and deposits it as it stood.
    refuserSiListesRetenues(QStringLiteral("Session::modifierPreparation"));
    refuserSiPartagee(operation, QStringLiteral("Session::modifierPreparation"));
    corrigerPreparations({{operation, changement, true}});
}

void Session::corrigerPreparations(const QList<CorrectionsProvisoires::EnPlace>& corrections)
{
    struct Prevue
    {
        const CorrectionsProvisoires::EnPlace* correction;
        IdentiteLettre avant;
        IdentiteLettre apres;
    };
    QList<Prevue> prevues;
    QList<CorrectionsProvisoires::Correction> notes;
    for (const CorrectionsProvisoires::EnPlace& correction : corrections) {
        Operation* operation = correction.operation;
        if (!operation || !operation->getEnveloppe() || operation->estPartagee())
            continue;
        Prevue prevue{&correction, {}, {}};
        {
            const QMutexLocker lettre(&operation->verrouLettre());
            prevue.avant = operation->getEnveloppe()->getIdentite();
        }
        prevue.apres = correction.nouvelleVersion ? IdentiteLettre::nouvelle() : prevue.avant;
        if (prevue.apres != prevue.avant)
            notes.append({prevue.avant, prevue.apres});
        prevues << prevue;
    }
    // Every program knows from now on that the versions before are not to
    // send, provisionally until the save behind the action holds the later
    // ones; refused, no letter changes.
    m_depots.noterCorrections(notes);
    QList<Operation*> changees;
    QList<CorrectionsProvisoires::Correction> abandonnees;
    for (const Prevue& prevue : std::as_const(prevues)) {
        Operation* operation = prevue.correction->operation;
        {
            // The change and the new identity as one for a save behind an
            // action that reads the letter: never the new content under the
            // old identity.
            const QMutexLocker lettre(&operation->verrouLettre());
            Enveloppe* enveloppe = operation->getEnveloppe();
            // Another version since the note (nothing here makes one while
            // the list is held, but the note must not outlive its letter).
            if (!enveloppe || enveloppe->getIdentite() != prevue.avant) {
                if (prevue.apres != prevue.avant)
                    abandonnees.append({prevue.avant, prevue.apres});
                continue;
            }
            prevue.correction->changement(*enveloppe);
            if (prevue.apres != prevue.avant)
                enveloppe->nouvelleVersion(prevue.apres);
        }
        if (prevue.apres != prevue.avant)
            changees << operation;
    }
    m_depots.abandonnerCorrections(abandonnees);
    if (!changees.isEmpty())
        constaterEnArrierePlan(changees);
}
