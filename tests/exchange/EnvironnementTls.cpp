/*
 * Sets up TLS for the exchange tests by installing the test PKI into a data folder, opening the
 * client's TLS context with the PKI's client identity, and issuing two extra server certificates
 * into a temporary folder with the openssl command. `preparer` must succeed before anything else
 * is used: it sets the data folder pointer that `dossier()` dereferences and writes the files that
 * `configurationServeur` and `autoritesClients` name. The two server starters build a test
 * operator from that configuration and return null, with a warning, when it does not start.
 * `liberer` clears the pointer and drops a folder this object owns.
 */
#include "EnvironnementTls.h"

#include "JournalOperateur.h"
#include "PkiTest.h"
#include "RoleFrontal.h"
#include "ServeurOperateurTest.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QFile>
#include <QProcess>

namespace {

// Runs one openssl command and waits up to 60 seconds. A timeout, a crash or a non-zero exit code
// gives false, and `erreur` then holds the arguments and the command's standard error.
bool openssl(const QStringList& arguments, QString* erreur)
{
    QProcess processus;
    processus.start(QStringLiteral("openssl"), arguments);
    if (!processus.waitForFinished(60000) || processus.exitStatus() != QProcess::NormalExit
        || processus.exitCode() != 0) {
        *erreur = QStringLiteral("openssl %1: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(processus.readAllStandardError()));
        return false;
    }
    return true;
}

}  // namespace

// Creates a data folder that this object owns until `liberer` is called or the object is
// destroyed.
bool EnvironnementTls::preparer(QString* erreur)
{
    m_dossierPropre = std::make_unique<DossierDonneesTest>();
    return preparer(*m_dossierPropre, erreur);
}

bool EnvironnementTls::preparer(const DossierDonneesTest& dossier, QString* erreur)
{
    m_dossier = &dossier;
    if (!m_dossier->estValide() || !m_certificats.isValid()) {
        *erreur = QStringLiteral("dossier temporaire");
        return false;
    }
    // The PKI is installed in the data folder before the factory is pointed at that folder and
    // opened with the client identity.
    if (!PkiTest::installer(m_dossier->chemin())) {
        *erreur = QStringLiteral("PKI de test absente de ") + PkiTest::dossier();
        return false;
    }
    OpenSSLFactory::setRepertoireCertificats(m_dossier->chemin());
    try {
        const QByteArray identite = PkiTest::lire(QStringLiteral("client/identite.pem"));
        OpenSSLFactory::init(identite.constData(), "");
    } catch (ExceptionsQuorvane* e) {
        *erreur = QStringLiteral("OpenSSLFactory::init: %1 %2")
                      .arg(e->getCode())
                      .arg(e->getParametres()->join(QLatin1String(" / ")));
        delete e;
        return false;
    }
    // Joins the intermediate authority and then the root into one bundle, which
    // `autoritesClients()` returns for a server that checks client certificates.
    QFile autorites(m_certificats.filePath(QStringLiteral("autorites-clients.pem")));
    if (!autorites.open(QIODevice::WriteOnly))
        return false;
    autorites.write(PkiTest::lire(QStringLiteral("ac/intermediaire.crt")) + PkiTest::lire(QStringLiteral("ac/racine.crt")));
    autorites.close();
    // Because of `&&`, no "inconnue" certificate is made if "autre-hote" fails, and `erreur` then
    // holds the first failure.
    return emettre(QStringLiteral("autre-hote"), QStringLiteral("intermediaire"),
                   QStringLiteral("DNS:autre.exemple,IP:127.0.0.2"), erreur)
           && emettre(QStringLiteral("inconnue"), QStringLiteral("inconnue"),
                      QStringLiteral("IP:127.0.0.1,DNS:localhost"), erreur);
}

void EnvironnementTls::liberer()
{
    m_dossier = nullptr;
    m_dossierPropre.reset();
}

const DossierDonneesTest& EnvironnementTls::dossier() const
{
    return *m_dossier;
}

std::unique_ptr<ServeurOperateurTest> EnvironnementTls::demarrerServeur(CertificatServeur certificat,
                                                                        std::shared_ptr<RoleFrontal> frontal) const
{
    auto serveur = std::make_unique<ServeurOperateurTest>(configurationServeur(certificat));
    // When no front-end role is given, a default `RoleFrontal` is created.
    serveur->ajouterRole(frontal ? frontal : std::make_shared<RoleFrontal>());
    if (!serveur->demarrer()) {
        qWarning("%s", qPrintable(serveur->erreur()));
        return nullptr;
    }
    return serveur;
}

std::unique_ptr<ServeurOperateurTest> EnvironnementTls::demarrerBacASable(
    BacASable& bac, const QList<RoleAuthentification::Compte>& comptes) const
{
    auto serveur = std::make_unique<ServeurOperateurTest>(configurationServeur(CertificatServeur::Valide));
    bac = BacASable::installer(*serveur, comptes);
    if (!serveur->demarrer()) {
        qWarning("%s", qPrintable(serveur->erreur()));
        return nullptr;
    }
    // Runs only after `demarrer` succeeds, so the address written as the session's only front-end
    // is the one the server is listening on.
    JournalOperateur::declarerFrontaux(dossier(), {serveur->adresse()});
    return serveur;
}

void EnvironnementTls::reglerDelaisSession(int timeoutSecondes)
{
    // Both values are written to the system configuration, and the session length is fixed at 30
    // minutes whatever the time-out is.
    ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, QString::number(timeoutSecondes),
                                        CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_TEMPS_SESSION_MINUTES, QStringLiteral("30"),
                                        CONFIGURATION_SYSTEME);
}

// Issues a leaf certificate `nom` signed by the PKI authority `autorite`. For `nom` "autre-hote"
// it writes autre-hote.cnf (non-CA, serverAuth, subjectAltName = `noms`), then .key and .csr (RSA
// 2048, unencrypted key), then .crt (serial 4242, valid 30 days, SHA-256), and finally .pem, all
// in the temporary folder.
bool EnvironnementTls::emettre(const QString& nom, const QString& autorite, const QString& noms, QString* erreur)
{
    const QString base = m_certificats.filePath(nom);
    QFile extensions(base + QStringLiteral(".cnf"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("[ v3 ]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage = serverAuth\nsubjectAltName = "
                     + noms.toLatin1() + "\n");
    extensions.close();
    const QString ac = PkiTest::chemin(QStringLiteral("ac/") + autorite);
    if (!openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                  QStringLiteral("-subj"), QStringLiteral("/O=Quorvane Test/CN=") + nom, QStringLiteral("-out"),
                  base + QStringLiteral(".csr")},
                 erreur))
        return false;
    if (!openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                  QStringLiteral("-CA"), ac + QStringLiteral(".crt"), QStringLiteral("-CAkey"),
                  ac + QStringLiteral(".key"), QStringLiteral("-set_serial"), QStringLiteral("4242"),
                  QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-sha256"), QStringLiteral("-extfile"),
                  base + QStringLiteral(".cnf"), QStringLiteral("-extensions"), QStringLiteral("v3"),
                  QStringLiteral("-out"), base + QStringLiteral(".crt")},
                 erreur))
        return false;
    // A trusted issuer goes with the leaf, as a real server sends its chain.
    QFile chaine(base + QStringLiteral(".pem"));
    QFile feuille(base + QStringLiteral(".crt"));
    if (!chaine.open(QIODevice::WriteOnly) || !feuille.open(QIODevice::ReadOnly))
        return false;
    chaine.write(feuille.readAll());
    // Only a leaf issued by the intermediate gets its issuer appended. The "inconnue" leaf is
    // therefore sent alone.
    if (autorite == QLatin1String("intermediaire"))
        chaine.write(PkiTest::lire(QStringLiteral("ac/intermediaire.crt")));
    return true;
}

ConfigurationServeurTest EnvironnementTls::configurationServeur(CertificatServeur certificat) const
{
    ConfigurationServeurTest configuration;
    // Valide uses the PKI's own server chain and key. The other two choices use files written by
    // `emettre`, so they exist only after `preparer` has succeeded.
    switch (certificat) {
    case CertificatServeur::Valide:
        configuration.certificat = PkiTest::chemin(QStringLiteral("serveur/chaine.pem"));
        configuration.cle = PkiTest::chemin(QStringLiteral("serveur/serveur.key"));
        break;
    case CertificatServeur::AutreHote:
        configuration.certificat = m_certificats.filePath(QStringLiteral("autre-hote.pem"));
        configuration.cle = m_certificats.filePath(QStringLiteral("autre-hote.key"));
        break;
    case CertificatServeur::AutoriteInconnue:
        configuration.certificat = m_certificats.filePath(QStringLiteral("inconnue.pem"));
        configuration.cle = m_certificats.filePath(QStringLiteral("inconnue.key"));
        break;
    }
    return configuration;
}

QString EnvironnementTls::autoritesClients() const
{
    return m_certificats.filePath(QStringLiteral("autorites-clients.pem"));
}
