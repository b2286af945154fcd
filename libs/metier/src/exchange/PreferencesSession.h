/*
 * Holds a session user's saving, paper-mail and signing choices, each read and written through a
 * getter/setter pair with no check and no side effect. Every field starts at a fixed default, so a
 * freshly built object already answers every getter; the signing method starts at
 * SIGNATURE_INVALIDE until a caller sets one.
 */
#pragma once

// How the user signs; texts by OpenSSLFactory::typeCertificatToString.
enum MethodeSignature : int {
    SIGNATURE_INVALIDE = 0,
    SIGNATURE_CERTIFICAT_LOGICIEL = 1,
    SIGNATURE_CERTIFICAT_MATERIEL = 2,
    SIGNATURE_PKCS7 = 3,
    SIGNATURE_CODE_UNIQUE = 4
};

// The user's plain choices a Session keeps, read and written as they stand,
// apart from the session's state and stores so that Session stays readable.
class PreferencesSession
{
public:
    bool getSauverLoginMotDePasse() const { return m_sauverLoginMotDePasse; }
    void setSauverLoginMotDePasse(bool sauver) { m_sauverLoginMotDePasse = sauver; }
    bool getSauverContacts() const { return m_sauverContacts; }
    void setSauverContacts(bool sauver) { m_sauverContacts = sauver; }
    bool getSauverReceptions() const { return m_sauverReceptions; }
    void setSauverReceptions(bool sauver) { m_sauverReceptions = sauver; }
    bool getSauverPreparations() const { return m_sauverPreparations; }
    void setSauverPreparations(bool sauver) { m_sauverPreparations = sauver; }
    // Like the other int choices, the value is stored as passed: no setter here clamps or
    // validates, so callers own the ranges.
    int getForcerGrandeEnveloppe() const { return m_forcerGrandeEnveloppe; }
    void setForcerGrandeEnveloppe(int valeur) { m_forcerGrandeEnveloppe = valeur; }
    int getModeDuplex() const { return m_modeDuplex; }
    void setModeDuplex(int valeur) { m_modeDuplex = valeur; }
    int getImpressionCouleur() const { return m_impressionCouleur; }
    void setImpressionCouleur(int valeur) { m_impressionCouleur = valeur; }
    int getModeEnvoiPapier() const { return m_modeEnvoiPapier; }
    void setModeEnvoiPapier(int valeur) { m_modeEnvoiPapier = valeur; }
    int getDelaiEnvoiPapier() const { return m_delaiEnvoiPapier; }
    void setDelaiEnvoiPapier(int valeur) { m_delaiEnvoiPapier = valeur; }
    int getNiveauService() const { return m_niveauService; }
    void setNiveauService(int valeur) { m_niveauService = valeur; }
    // Kept and returned as a plain int rather than as MethodeSignature, so any integer is
    // accepted, including ones outside the enumeration; readers comparing it with the enum values
    // must cope with others.
    int getMethodeSignature() const { return m_methodeSignature; }
    void setMethodeSignature(int methode) { m_methodeSignature = methode; }

protected:
    int m_methodeSignature = SIGNATURE_INVALIDE;
    bool m_sauverLoginMotDePasse = false;
    bool m_sauverContacts = false;
    bool m_sauverReceptions = false;
    bool m_sauverPreparations = false;
    int m_forcerGrandeEnveloppe = 0;
    int m_modeDuplex = 0;
    int m_impressionCouleur = 0;
    int m_modeEnvoiPapier = 32;
    int m_delaiEnvoiPapier = 2;
    int m_niveauService = -1;
};
