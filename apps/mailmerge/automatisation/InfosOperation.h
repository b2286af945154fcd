#pragma once

#include "InfosErreur.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <memory>

// What one automation run (the "reponse" element) or one step on an envelope
// (a "statut" element) reports: the service, the date, the envelope number
// sent and the error record. Only codes 0 and 5001 count as success.
class InfosOperation
{
public:
    InfosOperation();
    InfosOperation(const InfosOperation&) = delete;
    InfosOperation& operator=(const InfosOperation&) = delete;
    virtual ~InfosOperation();

    void setService(const QString& service);
    void setDate(const QDateTime& date);
    void setServiceEtDate(const QString& service, const QDateTime& date);
    void setNumero(quint64 numero);
    void setErreur(const InfosErreur& erreur);
    void setErreur(int idErreur, const QString& chaine, const QString& messageUtilisateur);
    const InfosErreur& getErreur() const { return *erreur; }

    // An element named `nom`: service (when not empty), date, reussi,
    // numero (when not 0) and erreur; null without a document.
    QDomElement toXml(QDomDocument* document, const QString& nom) const;

private:
    std::unique_ptr<QString> service;
    std::unique_ptr<QDateTime> date;
    quint64 numero = 0;
    std::unique_ptr<InfosErreur> erreur;
};
