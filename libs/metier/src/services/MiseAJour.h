#pragma once

#include "services/OutilsMiseAJour.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class MajAction;
class MajTelechargement;
class Telechargement;

// Status of the update manager.
enum StatutMiseAJour : int {
    MAJ_RIEN_CHARGE = 0,
    MAJ_RECHERCHE = 1,          // fetching the manifest
    MAJ_MANIFESTE_ILLISIBLE = 2,
    MAJ_DISPONIBLE = 3,         // some files not fetched yet (5 follows)
    MAJ_A_JOUR = 4,             // older update, or nothing of it applies
    MAJ_TELECHARGEMENT = 5,     // fetching the update's files
    MAJ_ECHEC = 6,              // state unreadable, or a file ended unverified
    MAJ_PRETE = 7,              // ready to install
};

// Keeps a client program up to date from the update manifest "maj.xml": fetches
// it from the URL given by setUrl, merges it with the local state file
// "<data folder>/maj/maj.xml", fetches and verifies the listed files, performs
// the actions due when they are ready and, when the window asks, the install
// actions. Reports through one status and statutModifie. Lives on the GUI
// thread; the transfers run on their own threads and end through queued
// signals.
//
// Where it departs from the plain reading of its design:
// - the files are evaluated only once every download has been started, so a
//   file that is in place at once never counts as a failure;
// - a download that cannot start ends at once, so no status stays at 1 or 5;
// - an action failing during an evaluation gives status 6 and a trace line,
//   and what was done before it is saved;
// - the state file's folder is created when missing, the file is written
//   beside and renamed into place, and a failed write is traced;
// - destroying the manager stops its transfers and waits for their threads.
class MiseAJour : public QObject
{
    Q_OBJECT

public:
    MiseAJour(const QString& repertoire, const QString& versionCourante);
    ~MiseAJour() override;

    void setUrl(const QString& url);
    QString getUrl() const;
    int getStatut() const;
    QString getVersion() const;
    QString getMessage() const;
    QString getCheminXml() const;
    const QMap<QString, QString>& getOptions() const;
    const QList<MajTelechargement*>& getTelechargements() const;
    const QList<MajAction*>& getActions() const;
    const VariablesMiseAJour& getVariables() const;

    bool estRefusee() const;
    bool estAInstaller() const;
    bool telechargementsTermines() const;
    bool telechargementsVerifies();

    // Loads a state (empty path: the state file) and sets the status.
    void charger(const QString& chemin);
    void reinitialiser();
    // Stops every transfer in progress, the manifest's and the files', and
    // waits for their threads, as the program does before it ends: what they
    // were fetching is dropped, nothing is reported, and the loaded update is
    // cleared (status 0), so that a later check starts afresh.
    void arreter();
    // Performs the actions due at `moment` (1: every applicable action), then
    // saves the state. A failing run action's error is passed on.
    void faireActions(int moment);

    // Manifest format: reading throws 302 (or 802 from an element); writing
    // reports nothing to the caller. An empty path means the state file.
    void chargerXml(const QString& chemin);
    void sauverXml(const QString& chemin = QString());
    void initialiserVariables();

Q_SIGNALS:
    void statutModifie();

public Q_SLOTS:
    void verifierMiseAJourDispo();
    void lancerTelechargements();
    void refuserMiseAJour(bool refuser);
    void onProgressionTelechargementXml(Telechargement* telechargement, qint64 recu, qint64 total);
    void onTelechargementXmlTermine(Telechargement* telechargement);
    void onUnProgressionTelechargement(MajTelechargement* telechargement, qint64 recu, qint64 total);
    void onUnTelechargementTermine(MajTelechargement* telechargement);

private:
    void setStatut(int statut);
    void evaluerTelechargements();
    // Status 7 or 4 by the rule of the evaluation.
    int statutFinal() const;
    void faireActionsPretes();
    // Starts every download that does not verify; evaluates when none runs.
    void demarrerTelechargements();
    void viderListes();
    // A failure inside a slot: status 6 and a trace line.
    void echouer(const QString& contexte, int code);

    QString m_repertoire;
    int m_statut = MAJ_RIEN_CHARGE;
    QMap<QString, QString> m_options;
    QList<MajAction*> m_actions;
    QList<MajTelechargement*> m_telechargements;
    QList<MajTelechargement*> m_telechargementsEnCours;
    QString m_version;
    QString m_versionCourante;
    VariablesMiseAJour m_variables;
    QString m_url;
    QString m_message;
    QString m_cheminXml;
    // The manifest's own download, kept until the next check or the end of
    // the manager.
    std::unique_ptr<Telechargement> m_telechargementXml;
    bool m_demarrageEnCours = false;
    // Depth of the end-of-download slots on the stack: a download ending
    // there is released from the event loop, never under its own signal.
    int m_profondeurFin = 0;
};
