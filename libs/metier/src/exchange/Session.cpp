#include "exchange/SessionInterne.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Construction, destruction, credentials
// ---------------------------------------------------------------------------

Session::Session(bool isolee)
    : QThread(nullptr),
      m_isolee(isolee),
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
      m_cheminCertificatSignature(new QString),
      m_interruptionEnvoi(std::make_shared<Interruption>()),
      m_enregistreur(std::make_unique<EnregistreurListes>(
          [this](int magasins) { return prendreEnregistrement(magasins); },
          [this](int magasins, ExceptionsQuorvane* erreur, bool arrete, bool signaler) {
              finEnregistrement(magasins, erreur, arrete, signaler);
          })),
      m_depots(isolee)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    installerSourceGeneration();
    if (!m_isolee)
        chargerIdentifiantsMemorises();
}

void Session::requestInterruption()
{
    QThread::requestInterruption();
    m_interruptionEnvoi->interrompre();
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
    // The save behind an action under way reads the lists freed below (the
    // quit's save above waited for it, unless it threw first).
    m_enregistreur->attendre(false, false);
    m_enregistreur.reset();
    // Cut by the program's stop like any wait on the record.
    attendreConstats();
    m_constats.clear();
    // A pickup's row that gave way to the letter listed may leave while its
    // thread ends.
    for (Operation* operation : std::as_const(m_operationsRetirees))
        operation->wait();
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

QString Session::parametreAbonne(const QString& cle) const
{
    if (!m_isolee)
        return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
    return m_login->isEmpty() ? QString() : ConfigurationQuorvane::getParametreAbonne(*m_login, cle);
}

QString Session::cheminAbonne() const
{
    if (!m_isolee)
        return ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    return m_login->isEmpty() ? QString() : ConfigurationQuorvane::getCheminAbonne(*m_login);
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
QString* Session::getCheminCertificat() const { return m_cheminCertificat; }
void Session::setCheminCertificat(const QString& chemin) { *m_cheminCertificat = chemin; }
QString Session::getEmplacementSauvegarde() const
{
    QMutexLocker verrou(&m_verrouEmplacement);
    return *m_emplacementSauvegarde;
}

void Session::setEmplacementSauvegarde(const QString& chemin)
{
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        *m_emplacementSauvegarde = chemin;
    }
    // The stores written there later are found with it after a power cut.
    if (!chemin.isEmpty() && !creerDossierDurable(chemin))
        Trace::tracer(QStringLiteral("setEmplacementSauvegarde - erreur de creation du repertoire ") + chemin);
    const DossierEtabli etablie = DossierEtabli::relever(chemin);
    QMutexLocker verrou(&m_verrouEmplacement);
    m_sauvegardeEtablie = etablie;
}

bool Session::estSauvegardePerdue() const
{
    const auto nom = [](const QString& chemin) { return QDir::cleanPath(QFileInfo(chemin).absoluteFilePath()); };
    QString dossier;
    DossierEtabli connue;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        dossier = *m_emplacementSauvegarde;
        connue = m_sauvegardeEtablie;
    }
    // None named (no login): the files go where they always went.
    if (dossier.isEmpty())
        return false;
    if (connue.estReleve() && connue.chemin() == nom(dossier)) {
        const DossierEtabli avant = connue;
        const bool accessible = connue.suivre();
        // A disk mounted onto it since: its place from now on.
        if (accessible && !avant.estAccessible()) {
            QMutexLocker verrou(&m_verrouEmplacement);
            if (m_sauvegardeEtablie.chemin() == connue.chemin())
                m_sauvegardeEtablie = connue;
        }
        return !accessible;
    }
    // Not there when last looked at, its parent's disk gone since: nothing
    // is made beneath the mount point left behind.
    if (!connue.estReleve() && connue.chemin() == nom(dossier) && connue.estDisqueParti())
        return true;
    // Named since it was last seen (a move, another program's followed), or
    // not there then: taken as it stands now, looked at outside the lock (a
    // share may answer slowly). Not seen before, it is not known lost.
    const DossierEtabli etablie = DossierEtabli::relever(dossier);
    QMutexLocker verrou(&m_verrouEmplacement);
    if (*m_emplacementSauvegarde == dossier
        && (!m_sauvegardeEtablie.estReleve() || m_sauvegardeEtablie.chemin() != etablie.chemin()))
        m_sauvegardeEtablie = etablie;
    return false;
}

void Session::exigerSauvegardeAccessible(const QString& fichier, int code, const QString& contexte) const
{
    if (estSauvegardePerdue())
        lever(code, {QDir::toNativeSeparators(fichier) + QStringLiteral(" : ")
                         + DossierEtabli::texteInaccessible(getEmplacementSauvegarde()),
                     contexte});
    // Its first use: a folder this session never saw (missing since its
    // login) is made by its first write; where it cannot be, that write
    // fails and says why.
    const QString dossier = getEmplacementSauvegarde();
    if (!dossier.isEmpty() && !QFileInfo(dossier).isDir() && creerDossierDurable(dossier))
        estSauvegardePerdue();
    // The settings folder, made by a first start's first save (the default
    // save folder is beneath it), is taken here too, with the record's: its
    // disk going later is told, never a record made beneath its mount point.
    getRegistreDepots();
}

DossierEtabli Session::sauvegardeEtablie() const
{
    estSauvegardePerdue();
    QMutexLocker verrou(&m_verrouEmplacement);
    if (m_sauvegardeEtablie.chemin() != QDir::cleanPath(QFileInfo(*m_emplacementSauvegarde).absoluteFilePath()))
        return DossierEtabli();
    return m_sauvegardeEtablie;
}

void Session::exigerReglagesAccessibles(const QString& fichier, int code, const QString& contexte) const
{
    QList<int> types{CONFIGURATION_UTILISATEUR};
    if (!m_isolee && m_abonne)
        types << CONFIGURATION_ABONNE;
    for (const int type : std::as_const(types))
        if (!ConfigurationQuorvane::estDossierAccessible(type))
            lever(code, {QDir::toNativeSeparators(fichier) + QStringLiteral(" : ")
                             + DossierEtabli::texteInaccessible(ConfigurationQuorvane::getChemin(type)),
                         contexte});
}

QString Session::dossierReleveInaccessible() const
{
    if (estSauvegardePerdue())
        return getEmplacementSauvegarde();
    QList<int> types{CONFIGURATION_UTILISATEUR};
    if (!m_isolee && m_abonne)
        types << CONFIGURATION_ABONNE;
    for (const int type : std::as_const(types))
        if (!ConfigurationQuorvane::estDossierAccessible(type))
            return ConfigurationQuorvane::getChemin(type);
    return QString();
}

QString Session::getEmplacementExtraction() const { return *m_emplacementExtraction; }

void Session::setEmplacementExtraction(const QString& chemin)
{
    *m_emplacementExtraction = chemin;
    if (chemin.isEmpty())
        return;
    // Seen before and gone since with its disk (a login again while it is
    // away): not made beneath its mount point, where the letters would hide.
    if (const std::optional<QString> perdu = extractionPerdue(chemin)) {
        Trace::tracer(QStringLiteral("setEmplacementExtraction - ") + DossierEtabli::texteInaccessible(*perdu));
        return;
    }
    if (!QDir().mkpath(chemin))
        Trace::tracer(QStringLiteral("setEmplacementExtraction - erreur de creation du repertoire ") + chemin);
    // The user's choice, or the login's: taken as it stands now.
    const DossierEtabli etabli = DossierEtabli::relever(chemin);
    QMutexLocker verrou(&m_verrouEmplacement);
    m_extractionsEtablies.insert(etabli.chemin(), etabli);
}

std::optional<QString> Session::extractionPerdue(const QString& dossier) const
{
    if (dossier.isEmpty())
        return std::nullopt;
    const QString nom = QDir::cleanPath(QFileInfo(dossier).absoluteFilePath());
    // The folders established on its way up, deepest first, taken under the
    // lock and looked at outside it (a share may answer slowly).
    QList<std::pair<QString, DossierEtabli>> etablis;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        for (QString d = nom;;) {
            const auto etabli = m_extractionsEtablies.constFind(d);
            if (etabli != m_extractionsEtablies.cend())
                etablis.append({d, *etabli});
            const QString parent = QFileInfo(d).path();
            if (parent == d)
                break;
            d = parent;
        }
    }
    // The deepest folder seen decides; one taken by its path only (not there
    // then) is looked at again, and the one above it still asked. One the
    // user removed from a disk still there is taken again at this use, as
    // at its first.
    std::optional<QString> perdu;
    bool couvert = false;
    for (auto& [chemin, etabli] : etablis) {
        // Not there when looked at, its parent's disk gone since.
        if (!etabli.estReleve() && etabli.estDisqueParti()) {
            perdu = chemin;
            couvert = true;
            break;
        }
        if (etabli.estReleve() && !etabli.suivre()) {
            if (etabli.estDisqueParti()) {
                perdu = chemin;
                couvert = true;
                break;
            }
            etabli = DossierEtabli();
        }
        if (!etabli.estReleve())
            etabli = DossierEtabli::relever(chemin);
        if (!etabli.estReleve())
            continue;
        couvert = true;
        break;
    }
    // Its first use.
    const DossierEtabli premier = couvert ? DossierEtabli() : DossierEtabli::relever(nom);
    QMutexLocker verrou(&m_verrouEmplacement);
    for (const auto& [chemin, etabli] : std::as_const(etablis))
        m_extractionsEtablies.insert(chemin, etabli);
    if (!couvert && !m_extractionsEtablies.contains(nom))
        m_extractionsEtablies.insert(nom, premier);
    return perdu;
}

void Session::exigerExtractionAccessible(const QString& dossier) const
{
    if (const std::optional<QString> perdu = extractionPerdue(dossier))
        lever(CodeErreur::FICHIER_ECRIRE,
              {QDir::toNativeSeparators(dossier) + QStringLiteral(" : ") + DossierEtabli::texteInaccessible(*perdu),
               QStringLiteral("Session::extraireCourrierEtPiecesJointes")});
}

QString Session::getEmplacementPartage() const
{
    QMutexLocker verrou(&m_verrouEmplacement);
    return *m_emplacementPartage;
}
void Session::setEmplacementPartage(const QString& chemin)
{
    const DossierEtabli etabli = DossierEtabli::relever(chemin);
    QMutexLocker verrou(&m_verrouEmplacement);
    *m_emplacementPartage = chemin;
    m_partageEtabli = etabli;
}

bool Session::estPartagePerdu() const
{
    QString dossier;
    DossierEtabli connu;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        dossier = *m_emplacementPartage;
        connu = m_partageEtabli;
    }
    if (dossier.isEmpty())
        return false;
    if (!connu.estReleve()) {
        // Not there when named: its first use, which makes it; taken at the
        // first look that finds it. Its parent's disk gone since: nothing
        // made beneath the mount point.
        if (connu.estDisqueParti())
            return true;
        connu = DossierEtabli::relever(dossier);
        QMutexLocker verrou(&m_verrouEmplacement);
        if (*m_emplacementPartage == dossier && !m_partageEtabli.estReleve())
            m_partageEtabli = connu;
        return false;
    }
    const bool accessible = connu.suivre();
    QMutexLocker verrou(&m_verrouEmplacement);
    if (*m_emplacementPartage == dossier)
        m_partageEtabli = connu;
    return !accessible;
}

void Session::exigerPartageAccessible(const QString& contexte) const
{
    if (estPartagePerdu())
        lever(CodeErreur::FICHIER_OUVRIR,
              {QDir::toNativeSeparators(getRepertoirePartage()) + QStringLiteral(" : ")
                   + DossierEtabli::texteInaccessible(getEmplacementPartage()),
               contexte});
}
bool Session::estPartageActif() const { return !m_emplacementPartage->isEmpty(); }
bool Session::estLettreTAutorisee() const { return Enveloppe::isLettreT(getDroits()); }
bool Session::estAbonne() const { return m_abonne; }
void Session::setAbonne(bool abonne) { m_abonne = abonne; }
const QList<int>* Session::getSelection() const { return m_envoi.selection(); }
void Session::setSelection(QList<int>* selection) { m_envoi.setSelection(selection); }
Profil* Session::getProfil() const { return m_profil; }

void Session::copierProfil(Profil& copie) const
{
    QMutexLocker verrou(&m_verrouEtat);
    copie.copier(*m_profil);
}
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
