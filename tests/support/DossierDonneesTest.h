#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// A throw-away data folder for one test, so that no test touches the real
// user's files. Construction:
//   - resets the process-wide state (trace log off and without file, every
//     settings object closed);
//   - creates <tmp>/donnees with a copy of the installed "config/" folder
//     (build/bin/config, which holds MessagesUtilisateur.ini), and <tmp>/home;
//   - points HOME and XDG_CONFIG_HOME/XDG_DATA_HOME/XDG_CACHE_HOME at that
//     home, directs the per-user and system settings stores (QSettings user and
//     system scope) into it, and enables QStandardPaths' test mode;
//   - makes the data folder the current folder (the programs run in theirs);
//   - switches tracing on into <data folder>/traces.log (the banner is there);
//   - opens ConfigurationQuorvane on the data folder.
// Destruction resets the process-wide state again, restores the environment
// and the current folder, and removes the folders.
//
// Typical use, one fresh folder per test function:
//     std::unique_ptr<DossierDonneesTest> m_dossier;
//     void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
//     void cleanup() { m_dossier.reset(); }
// Only one instance may live at a time.
class DossierDonneesTest
{
public:
    DossierDonneesTest();
    ~DossierDonneesTest();

    DossierDonneesTest(const DossierDonneesTest&) = delete;
    DossierDonneesTest& operator=(const DossierDonneesTest&) = delete;

    bool estValide() const;
    // The data folder (holds "config/" and "traces.log").
    QString chemin() const;
    // Absolute path of `relatif` under the data folder.
    QString fichier(const QString& relatif) const;
    // The temporary HOME.
    QString home() const;
    // Another process of the same user: the per-user settings (and what lives
    // beside them, the record of the deposits) are those of the HOME
    // `maison` (another test process's home()) from now on, as for two
    // programs of one user. This folder keeps its own data folder.
    void partagerUtilisateur(const QString& maison);
    QString cheminTraces() const;
    // The whole trace file as written (empty when absent).
    QByteArray lireTraces() const;
    // Writes `contenu` to `relatif` under the data folder, creating folders.
    // Settings files already opened are read again only after
    // rechargerConfiguration().
    void ecrireFichier(const QString& relatif, const QByteArray& contenu) const;
    // Closes every settings object and opens the store again on the data folder.
    void rechargerConfiguration() const;

    // Trace off and without file, every settings object closed.
    static void reinitialiserEtatGlobal();
    // In a child process of a test that holds a data folder (ProcessusEnfant),
    // which inherits its current folder and environment: the parent's data
    // folder, HOME and settings, without a folder of its own.
    static void rejoindreDossierDuParent();

private:
    QTemporaryDir m_racine;
    QString m_dossierCourantAvant;
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> m_environnementAvant;
};
