/*
 * Sets up and tears down the throw-away data folder. The constructor resets process-wide trace and
 * settings state, builds donnees and home under a QTemporaryDir, copies the installed config,
 * redirects HOME, the XDG variables and the QSettings paths there, enters the data folder, and
 * opens tracing and configuration last. The environment values found at construction are recorded
 * so the destructor can restore or unset each one. partagerUtilisateur() and
 * rejoindreDossierDuParent() repoint the settings afterwards, each ending by opening the
 * configuration.
 */
#include "DossierDonneesTest.h"

#include "outils/ConfigurationQuorvane.h"
#include "outils/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

namespace
{
void copierDossier(const QString& source, const QString& cible)
{
    QDir().mkpath(cible);
    // Walks files only, hidden ones included, through every subfolder; folders come from mkpath of
    // each file's parent, so empty subfolders are not copied.
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString origine = it.next();
        // For source "/s/config" and origine "/s/config/a/b.ini", the destination is cible +
        // "/a/b.ini".
        const QString destination = cible + QLatin1Char('/') + QDir(source).relativeFilePath(origine);
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QFile::copy(origine, destination);
        // Set to 0644 so that a copy of a read-only installed file can still be changed by the
        // test.
        QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

// The installed "config/" beside the test programs, else the sources' copy.
QString dossierConfigInstalle()
{
    const QString installe = QCoreApplication::applicationDirPath() + QStringLiteral("/config");
    // Recognised by MessagesUtilisateur.ini; otherwise QUORVANE_SOURCE_DIR's data/config is
    // returned without checking it; otherwise empty.
    if (QFileInfo::exists(installe + QStringLiteral("/MessagesUtilisateur.ini")))
        return installe;
    const QString sources = qEnvironmentVariable("QUORVANE_SOURCE_DIR");
    if (!sources.isEmpty())
        return sources + QStringLiteral("/data/config");
    return QString();
}
} // namespace

DossierDonneesTest::DossierDonneesTest()
{
    reinitialiserEtatGlobal();
    // On failure nothing is redirected: the environment list stays empty and no current folder is
    // recorded, so the destructor restores nothing.
    if (!m_racine.isValid()) {
        qWarning("DossierDonneesTest: impossible de creer le dossier temporaire");
        return;
    }
    const QString donnees = chemin();
    const QString maison = home();
    QDir().mkpath(donnees);
    QDir().mkpath(maison + QStringLiteral("/.config"));

    const QString config = dossierConfigInstalle();
    if (config.isEmpty())
        qWarning("DossierDonneesTest: dossier config/ installe introuvable");
    else
        copierDossier(config, donnees + QStringLiteral("/config"));
    // Made even when no config was found, so the data folder always holds config/.
    QDir().mkpath(donnees + QStringLiteral("/config"));

    const std::pair<const char*, QString> variables[] = {
        {"HOME", maison},
        {"XDG_CONFIG_HOME", maison + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", maison + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", maison + QStringLiteral("/.cache")},
        {"XDG_CONFIG_DIRS", m_racine.filePath(QStringLiteral("xdg-systeme"))},
    };
    for (const auto& [nom, valeur] : variables) {
        // Records whether each variable was set and its value, because a variable that was unset
        // must be unset again, not set empty.
        m_environnementAvant.push_back({nom, {qEnvironmentVariableIsSet(nom), qgetenv(nom)}});
        qputenv(nom, QFile::encodeName(valeur));
    }
    QStandardPaths::setTestModeEnabled(true);
    // QSettings computes its folders once per process: set them explicitly.
    for (QSettings::Format f : {QSettings::IniFormat, QSettings::NativeFormat}) {
        QSettings::setPath(f, QSettings::UserScope, maison + QStringLiteral("/.config"));
        QSettings::setPath(f, QSettings::SystemScope, m_racine.filePath(QStringLiteral("xdg-systeme")));
    }

    m_dossierCourantAvant = QDir::currentPath();
    QDir::setCurrent(donnees);

    Trace::setActive(true);
    Trace::init(cheminTraces());
    // Opened last, once the environment, the QSettings folders and the current folder all point
    // into the temporary root.
    ConfigurationQuorvane::init(donnees);
}

DossierDonneesTest::~DossierDonneesTest()
{
    // The global state is reset before the environment is put back; the temporary folder itself
    // goes with m_racine after this body.
    reinitialiserEtatGlobal();
    if (!m_dossierCourantAvant.isEmpty())
        QDir::setCurrent(m_dossierCourantAvant);
    for (const auto& [nom, avant] : m_environnementAvant) {
        if (avant.first)
            qputenv(nom.constData(), avant.second);
        else
            qunsetenv(nom.constData());
    }
}

bool DossierDonneesTest::estValide() const
{
    return m_racine.isValid();
}

QString DossierDonneesTest::chemin() const
{
    return m_racine.filePath(QStringLiteral("donnees"));
}

QString DossierDonneesTest::fichier(const QString& relatif) const
{
    // Plain concatenation: fichier("config/a.ini") gives "<root>/donnees/config/a.ini", with no
    // cleaning of "..".
    return chemin() + QLatin1Char('/') + relatif;
}

QString DossierDonneesTest::home() const
{
    return m_racine.filePath(QStringLiteral("home"));
}

QString DossierDonneesTest::cheminTraces() const
{
    return fichier(QStringLiteral("traces.log"));
}

QByteArray DossierDonneesTest::lireTraces() const
{
    QFile f(cheminTraces());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void DossierDonneesTest::ecrireFichier(const QString& relatif, const QByteArray& contenu) const
{
    const QString cible = fichier(relatif);
    QDir().mkpath(QFileInfo(cible).absolutePath());
    QFile f(cible);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contenu) != contenu.size())
        qWarning() << "DossierDonneesTest: ecriture impossible de" << cible;
}

void DossierDonneesTest::partagerUtilisateur(const QString& maison)
{
    // Only the per-user variables change: XDG_CONFIG_DIRS and the system scope stay this folder's,
    // and the destructor still restores the values recorded at construction.
    for (const auto& [nom, valeur] : {std::pair<const char*, QString>{"HOME", maison},
                                      {"XDG_CONFIG_HOME", maison + QStringLiteral("/.config")},
                                      {"XDG_DATA_HOME", maison + QStringLiteral("/.local/share")},
                                      {"XDG_CACHE_HOME", maison + QStringLiteral("/.cache")}})
        qputenv(nom, QFile::encodeName(valeur));
    for (QSettings::Format f : {QSettings::IniFormat, QSettings::NativeFormat})
        QSettings::setPath(f, QSettings::UserScope, maison + QStringLiteral("/.config"));
    // Settings already open keep the old paths until they are closed and opened again.
    rechargerConfiguration();
}

void DossierDonneesTest::rechargerConfiguration() const
{
    ConfigurationQuorvane::liberer();
    ConfigurationQuorvane::init(chemin());
}

void DossierDonneesTest::rejoindreDossierDuParent()
{
    QStandardPaths::setTestModeEnabled(true);
    // The parent set QSettings' folders itself, as the constructor does; the
    // child sets the same ones from the environment it inherited.
    for (QSettings::Format f : {QSettings::IniFormat, QSettings::NativeFormat}) {
        QSettings::setPath(f, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
        QSettings::setPath(f, QSettings::SystemScope, qEnvironmentVariable("XDG_CONFIG_DIRS"));
    }
    // The parent made its data folder the current one before starting the child, so the current
    // folder is that data folder.
    ConfigurationQuorvane::init(QDir::currentPath());
}

void DossierDonneesTest::reinitialiserEtatGlobal()
{
    Trace::reinitialiser();
    ConfigurationQuorvane::liberer();
}
