#pragma once

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

class QDataStream;

// The identity record of the system: a person or a company with its address
// and contact details. Every text field has a limit: the named setters trace
// and cut an over-long value, the stream operators cut silently (with a
// tighter limit for the country).
class Profil
{
public:
    enum TypeProfil { PROFESSIONNEL = 1, PARTICULIER = 2 };
    enum Civilite { AUCUNE = 0, MONSIEUR = 1, MADAME = 2, MADEMOISELLE = 3, MONSIEUR_OU_MADAME = 4 };

    // Put by the operator's identity comparison into each field that did not
    // match; a postal code holds only its first 20 characters.
    static const QString ERREUR_COMPARAISON_CHAMP;

    static constexpr int LIMITE_LONGUE = 100;
    static constexpr int LIMITE_ADRESSE = 38;
    static constexpr int LIMITE_CP = 20;
    static constexpr int LIMITE_TELEPHONE = 25;
    static constexpr int LIMITE_BSS = 500;

    Profil();
    Profil(const Profil&) = delete;
    Profil& operator=(const Profil&) = delete;
    virtual ~Profil();

    // Text forms (virtual: a recipient replaces the trace dump).
    virtual QString toString() const;
    virtual QString toStringAdresse() const;
    virtual QString toStringBSS() const;
    virtual QString getNomComplet() const;
    virtual QStringList toStringList() const;
    virtual QDomDocument toXmlDocument(const QString& nomElement) const;
    virtual QDomElement toXml(QDomDocument* document, const QString& nomElement) const;
    virtual QDomElement toXmlAbonne(QDomDocument* document, const QString& nomElement) const;

    QString getPrenomNom(int longueurMax) const;

    static int typeFromString(const QString& texte);
    static int civiliteFromString(const QString& texte);
    static QString civiliteToString(int civilite);
    static QStringList getEntetesColonnes();
    static bool verifierMotDePasse(const QString& motDePasse);

    int getIdAbonne() const { return idAbonne; }
    const QString& getLogin() const { return login; }
    int getType() const { return type; }
    bool estNormalisee() const { return normalisee; }
    const QString& getFonction() const { return fonction; }
    const QString& getEntreprise() const { return entreprise; }
    const QString& getPrenom() const { return prenom; }
    const QString& getAdresseL1() const { return adresseL1; }
    const QString& getAdresseL2() const { return adresseL2; }
    const QString& getNom() const { return nom; }
    const QString& getCommune() const { return commune; }
    const QString& getCp() const { return cp; }
    const QString& getTelPrincipal() const { return telPrincipal; }
    const QString& getTelSecondaire() const { return telSecondaire; }
    const QString& getFax() const { return fax; }
    const QString& getEmail() const { return email; }
    int getCivilite() const { return civilite; }
    const QDateTime& getDateNaissance() const { return dateNaissance; }
    const QString& getPays() const { return pays; }
    const QString& getAdresseComplementNom() const { return complementNom; }
    const QString& getAdresseComplementAdresse() const { return complementAdresse; }
    int getOptions() const { return options; }

    void setNom(const QString& valeur);
    void setPrenom(const QString& valeur);
    void setEntreprise(const QString& valeur);
    void setFonction(const QString& valeur);
    void setEmail(const QString& valeur);
    void setPays(const QString& valeur);
    void setAdresseL1(const QString& valeur);
    void setAdresseL2(const QString& valeur);
    void setCommune(const QString& valeur);
    void setAdresseComplementNom(const QString& valeur);
    void setAdresseComplementAdresse(const QString& valeur);
    void setTelPrincipal(const QString& valeur);
    void setTelSecondaire(const QString& valeur);
    void setFax(const QString& valeur);
    void setCp(const QString& valeur);

    void setIdAbonne(int valeur) { idAbonne = valeur; }
    void setType(int valeur) { type = valeur; }
    void setCivilite(int valeur) { civilite = valeur; }
    // "dd-MM-yyyy"; any other text stores an invalid date-time.
    void setDateNaissance(const QString& texte);

    void setPapierForce(bool actif);
    bool isPapierForce() const;
    void setAccepteRecommande(bool actif);
    bool isAccepteRecommande() const;

    void setValeurs(int idAbonne, int type, const QString& nom, const QString& prenom, const QString& commune,
                    const QString& cp, const QString& adresseL1, const QString& adresseL2,
                    const QString& fonction, const QString& entreprise, const QString& email,
                    const QString& telPrincipal, const QString& telSecondaire, const QString& fax,
                    int civilite, const QDateTime& dateNaissance, const QString& pays, int options,
                    bool normalisee, const QString& complementNom, const QString& complementAdresse,
                    const QString& login);
    void copier(const Profil& autre);
    void vider();
    bool estIdentique(const Profil& autre) const;

    // Cuts every limited field to its stream limit, silently.
    void appliquerLimites();

    friend QDataStream& operator<<(QDataStream& flux, Profil& profil);
    friend QDataStream& operator>>(QDataStream& flux, Profil& profil);

protected:
    int idAbonne = -1;
    QString login;
    int type = PROFESSIONNEL;
    bool normalisee = false;
    QString fonction;
    QString entreprise;
    QString prenom;
    QString adresseL1;
    QString adresseL2;
    QString nom;
    QString commune;
    QString cp;
    QString telPrincipal;
    QString telSecondaire;
    QString fax;
    QString email;
    int civilite = AUCUNE;
    QDateTime dateNaissance;
    QString pays;
    QString complementNom;
    QString complementAdresse;
    int options = 0;
};

// Writing a profile cuts the profile itself to the stream limits before its
// fields are written: it changes the object, so it takes a non-const
// reference.
QDataStream& operator<<(QDataStream& flux, Profil& profil);
QDataStream& operator>>(QDataStream& flux, Profil& profil);
