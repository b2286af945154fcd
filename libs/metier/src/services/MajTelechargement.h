#pragma once

#include "services/OutilsMiseAJour.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QDomElement;
class Telechargement;

// One "telechargement" element of the update manifest: the file fetched from
// "source" (or copied from "source_locale") into "destination", checked
// against "hash", and marked "telecharge" once present and verified.
class MajTelechargement : public QObject
{
    Q_OBJECT

public:
    // Throws 802 when "source" or "destination" is missing.
    MajTelechargement(const QDomElement& element, const QString& urlManifeste, const VariablesMiseAJour* variables);
    ~MajTelechargement() override;

    // Brings the file into place; ends with termine, at once or when the
    // transfer ends.
    void lancer();
    bool estTelecharge() const;
    // The mark is there and the file still matches; otherwise the mark goes.
    bool verifier();
    void verifierAttributsObligatoires() const;
    void toXml(QDomElement& parent) const;

    QString getDestination() const;
    // The expected digest, empty when the manifest gives none.
    QString getHash() const;
    const QMap<QString, QString>& getAttributs() const;
    Telechargement* getTelechargement() const;

Q_SIGNALS:
    void termine(MajTelechargement* telechargement);
    void progression(MajTelechargement* telechargement, qint64 recu, qint64 total);

public Q_SLOTS:
    void onTermine(Telechargement* telechargement);
    void onProgression(Telechargement* telechargement, qint64 recu, qint64 total);

private:
    void marquer();
    // Copies "source_locale" into place when it names a file that verifies.
    bool copierSourceLocale();

    std::unique_ptr<Telechargement> m_telechargement;
    QMap<QString, QString> m_attributs;
};
