#pragma once

#include "services/OutilsMiseAJour.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

class MajTelechargement;
class QDomElement;

// Type of an install action, as numbered in memory.
enum TypeMajAction : int {
    ACTION_INVALIDE = 0,
    ACTION_RUN = 1,
    ACTION_COPY = 2,
    ACTION_DELETE = 3,
    ACTION_RENAME = 4,
    ACTION_INI = 5,
    ACTION_REGISTRE = 6,
};

// When an action is due: 0 no moment of its own, 1 at installation
// ("redemarrage"), 2 as soon as every file is fetched and verified ("prete").
enum MomentMajAction : int {
    MOMENT_AUCUN = 0,
    MOMENT_INSTALLATION = 1,
    MOMENT_PRETE = 2,
};

// One "action" element of the update manifest: whether it applies to the
// running version, whether its moment has come, performing it and recording
// that it was done ("faite").
//
// Deliberate departures, each to keep an update from doing harm:
// - a run action whose program is a file that this update fetches starts it
//   only when that download carries a "hash" and the file matches it right
//   before the start; otherwise 101 and nothing starts;
// - copy and rename keep the destination until the new file replaces it in
//   one step, and a copy, rename, INI or registry write that fails is traced
//   and stays pending (no "faite").
class MajAction
{
public:
    // `telechargements`: the manager's download list (not owned), which tells
    // the files this update fetches; may be null.
    MajAction(const QString& versionCourante, const QString& versionMiseAJour, const QDomElement& element,
              const VariablesMiseAJour* variables, const QList<MajTelechargement*>* telechargements = nullptr);
    virtual ~MajAction();

    bool estAFaire(int moment) const;
    bool estApplicable() const;
    bool estFaite() const;
    // Performs the action when it applies. A run action throws 300 or 101.
    void faire();
    QDateTime getFaite() const;
    void setFaite(bool faite, const QDateTime& date);
    bool estIdentique(const MajAction* autre) const;
    QString getDescription() const;
    void verifierAttributsObligatoires() const;

    int getType() const;
    int getMoment() const;
    const QMap<QString, QString>& getAttributs() const;

    void toXml(QDomElement& parent) const;
    static QString typeToString(int type);

    // Each returns false, with a trace line, when the operation failed.
    void doRun();
    bool doCopy();
    bool doRename();
    bool doIni();
    bool doRegistre();

private:
    QString attribut(const QString& nom) const;
    // The download whose destination is `chemin`, or null.
    const MajTelechargement* telechargementDe(const QString& chemin) const;
    void verifierProgrammeTelecharge(const QString& programme) const;
    void tracerEchec(const QString& raison) const;

    int m_type = ACTION_INVALIDE;
    int m_moment = MOMENT_AUCUN;
    QMap<QString, QString> m_attributs;
    QString m_versionCourante;
    QString m_versionMiseAJour;
    const QList<MajTelechargement*>* m_telechargements;
};
