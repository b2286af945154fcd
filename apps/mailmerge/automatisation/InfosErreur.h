#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <memory>

// The error record of an automation run or of one of its steps: a code (0:
// no error), the code's name and the user message. It becomes the "erreur"
// element of a response.
class InfosErreur
{
public:
    InfosErreur();
    InfosErreur(const InfosErreur& autre);
    InfosErreur& operator=(const InfosErreur& autre);
    virtual ~InfosErreur();

    void setErreur(int idErreur, const QString& chaine, const QString& messageUtilisateur);
    int getIdErreur() const { return idErreur; }
    const QString& getChaine() const { return *chaine; }
    const QString& getMessageUtilisateur() const { return *messageUtilisateur; }

    // An element named `nom`, holding idErreur, chaine and messageUtilisateur
    // unless the code is 0; null without a document.
    QDomElement toXml(QDomDocument* document, const QString& nom) const;

private:
    int idErreur = 0;
    std::unique_ptr<QString> chaine;
    std::unique_ptr<QString> messageUtilisateur;
};
