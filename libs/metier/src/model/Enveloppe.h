#pragma once

#include "model/IdentiteLettre.h"
#include "model/OptionsEnveloppe.h"

#include <QDate>
#include <QDateTime>
#include <QRecursiveMutex>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <openssl/pkcs7.h>

class Destinataire;
class Document;
class Etat;
class Fichier;
class InfosCourrierHybride;
class MetaDonnees;
class Preuve;
class Profil;
class QBuffer;
class QDataStream;
class QDir;
class QFile;

// One letter with everything that travels with it between the client and the
// operator: number, service level, nature, sender, recipient as entered and as
// enriched by the operator, document, option bits, paper delay, print
// information, state history, proofs and, for a prepaid-return letter, its
// validity date and return service level.
//
// Its stream form is at once the local stores' record and the operator's
// payload. The option-bit tests and their dump are the statics inherited from
// OptionsEnveloppe (Enveloppe::isLettreT, Enveloppe::optionsToString, ...).
//
// The sender is never freed by an envelope made with a sender: it is the
// session's profile, shared by every preparation. Reading a stream overwrites
// that profile with the stored sender. An envelope made by the default
// constructor owns the empty sender it creates.
//
// Transfer threads add states and proofs to an envelope that the list views
// read meanwhile: the state and proof lists change under a lock of their own,
// and a proof taken out stays alive until the envelope goes, so that a reader
// holding it never reads freed memory. getEtats and getPreuves give the raw
// lists to code that owns the envelope alone.
class Enveloppe : public OptionsEnveloppe
{
public:
    enum NiveauService {
        AUCUN = -1,
        SIMPLE = 10,
        PRIORITAIRE = 20,
        RECOMMANDE = 30,
        CONFIRME = 35,
        RECOMMANDE_AR = 40
    };

    enum NatureEnveloppe {
        LETTRE = 0,
        RECU_DE_DEPOT = 1,
        ACCUSE_DE_RECEPTION = 2,
        AVIS_DE_RETOUR = 3,
        AVIS_DE_NON_RELEVE = 4,
        BATCH = 5,
        AVIS_DE_REFUS = 6,
        ACCUSE_DE_RECEPTION_PAPIER = 7,
        AVIS_DE_NON_DISTRIBUTION_PAPIER = 8,
        LETTRE_T_ALLER = 10,
        LETTRE_T_RETOUR = 11,
        LETTRE_INTEROPERABLE = 12
    };

    // An empty shell for a stream to fill, with the caller's sender.
    explicit Enveloppe(Profil* expediteur);
    // The same with an empty sender of its own (received letters).
    Enveloppe();
    // A new preparation from paths: its first state is A_ENVOYER, its identity
    // a new one. The document is made from the paths (throws 300 or 312).
    Enveloppe(int niveauService, int nature, Profil* expediteur, const Destinataire& destinataire,
              const QString& cheminCourrier, const QStringList& cheminsPiecesJointes, const MetaDonnees& metaDonnees,
              int options, const InfosCourrierHybride& infos, int delaiPapier, const QDateTime& dateLimite,
              int niveauServiceRetour);
    // The same with contents handed over in memory, copied by the document.
    Enveloppe(int niveauService, int nature, Profil* expediteur, const Destinataire& destinataire,
              const Fichier& courrier, const QList<Fichier*>& piecesJointes, const MetaDonnees& metaDonnees,
              int options, const InfosCourrierHybride& infos, int delaiPapier, const QDateTime& dateLimite,
              int niveauServiceRetour);
    virtual ~Enveloppe();

    Enveloppe(const Enveloppe&) = delete;
    Enveloppe& operator=(const Enveloppe&) = delete;

    virtual QDomElement toXml(QDomDocument* document, const QString& nomElement) const;

    // Setters.
    void setNumero(qint64 numero) { m_numero = numero; }
    void setNumeroParent(qint64 numero) { m_numeroParent = numero; }
    void setNature(int nature) { m_nature = nature; }
    void setNiveauService(int niveau) { m_niveauService = niveau; }
    void setNiveauServiceRetour(int niveau) { m_niveauServiceRetour = niveau; }
    void setOptions(int options) { m_options = options; }
    void setDelaiPapier(int delai) { m_delaiPapier = delai; }
    // What the letter is known by (see IdentiteLettre). Not part of the
    // stream form, which is what reaches the operator: the stores keep it
    // beside the envelopes.
    void setIdentite(const IdentiteLettre& identite) { m_identite = identite; }
    // The user changed the letter (its recipient, options, metadata or
    // document): it is another letter from now on, with an identity of its
    // own, so that the operator's word on the version before (which another
    // program may have read and be sending) is never taken for this one's.
    // The identities it had are kept, in memory only, for the deposit gate
    // and the look-ups to ask after them. The identity may be given: the one
    // the record of the deposits was told of before the change.
    void nouvelleVersion();
    void nouvelleVersion(const IdentiteLettre& identite);
    void setVersionsAnterieures(const QList<IdentiteLettre>& identites) { m_versionsAnterieures = identites; }
    // Keeps the day of `date`, valid to its last second (23:59:59.000).
    void setDateLimite(const QDateTime& date);

    // Getters.
    const IdentiteLettre& getIdentite() const { return m_identite; }
    // The identities of the versions before, oldest first (nouvelleVersion).
    const QList<IdentiteLettre>& getVersionsAnterieures() const { return m_versionsAnterieures; }
    qint64 getNumero() const { return m_numero; }
    qint64 getNumeroParent() const { return m_numeroParent; }
    int getNiveauService() const { return m_niveauService; }
    int getNature() const { return m_nature; }
    Document* getDocument() const { return m_document; }
    Profil* getExpediteur() const { return m_expediteur; }
    Destinataire* getDestinataireEnrichi() const { return m_destinataireEnrichi; }
    Destinataire* getDestinataireOriginal() const { return m_destinataireOriginal; }
    int getOptions() const { return m_options; }
    int getDelaiPapier() const { return m_delaiPapier; }
    InfosCourrierHybride* getInfosCourrierHybride() const { return m_infosCourrierHybride; }
    QList<Etat*>* getEtats() const { return m_etats; }
    QList<Preuve*>* getPreuves() const { return m_preuves; }
    QDateTime* getDateLimite() const { return m_dateLimite; }
    int getNiveauServiceRetour() const { return m_niveauServiceRetour; }

    // Proofs: ajouterPreuve takes ownership of the PKCS#7; getPreuve gives the
    // first proof of a type (throws 101 when there is none) still owned here;
    // trouverPreuve gives it or null, for a reader to whom a missing proof is
    // no error (the 101 would be traced on every repaint).
    void ajouterPreuve(int type, PKCS7* pkcs7);
    Preuve* getPreuve(int type) const;
    Preuve* trouverPreuve(int type) const;
    void supprimerPreuve(int type);

    // States: the current one is the last still open (throws 101 when none).
    Etat* getEtatCourant() const;
    // Closes the current state with `reussi` after appending a new one.
    void ajouterEtat(const int& type, bool reussi);

    // The bytes signed for a proof of that type, in a new closed buffer that
    // the caller owns.
    QBuffer* getDonneesASigner(int type) const;
    // The text record kept with a sealing proof (types 8 to 11).
    QString getDonneesAConserver(int type) const;

    int getNombreCredits() const;
    // Accepts a prepaid-return date from tomorrow to today + 182 days; throws
    // 1000 or 1001 otherwise.
    void verifierTDateValidite() const;
    // The same, "today" given: the check itself, free of the clock.
    void verifierTDateValidite(const QDate& aujourdhui) const;
    static int niveauServiceFromString(const QString& texte);
    // "<current state type>.<state count>.<number><extension setting>".
    QString getNomFichier() const;
    // The same with the settings' "Extensions/Enveloppe" read by the caller
    // once for a whole list.
    QString getNomFichier(const QString& extension) const;
    // Writes the letter and its attachments into `dossier` (see Document) and
    // returns the names they were written under, letter first.
    QStringList extraireCourrierEtPiecesJointes(const QFile& fichierEnveloppe, const QDir& dossier);

    // Makes the envelope's contents independent of the device it was read
    // from, for instance before that store file is replaced.
    void chargerEnMemoire();

    QString toString() const;
    static QString natureToString(int nature);
    static QString niveauServiceToString(int niveau);

    friend QDataStream& operator<<(QDataStream& flux, const Enveloppe& enveloppe);
    friend QDataStream& operator>>(QDataStream& flux, Enveloppe& enveloppe);

private:
    Enveloppe(Profil* expediteur, std::unique_ptr<Profil> expediteurPropre);
    // Takes the new document over and sets what every new preparation holds.
    void initialiserPreparation(Document* document, int niveauService, int nature, const Destinataire& destinataire,
                                int options, const InfosCourrierHybride& infos, int delaiPapier,
                                const QDateTime& dateLimite, int niveauServiceRetour);
    static bool aRetourPrepaye(int nature);

    std::unique_ptr<Profil> m_expediteurPropre;
    qint64 m_numero = -1;
    qint64 m_numeroParent = -1;
    int m_niveauService = AUCUN;
    int m_nature = LETTRE;
    Document* m_document;
    Profil* m_expediteur;
    Destinataire* m_destinataireEnrichi;
    Destinataire* m_destinataireOriginal;
    int m_options = 0;
    int m_delaiPapier = -1;
    InfosCourrierHybride* m_infosCourrierHybride;
    QList<Etat*>* m_etats;
    QList<Preuve*>* m_preuves;
    QDateTime* m_dateLimite;
    int m_niveauServiceRetour = SIMPLE;
    IdentiteLettre m_identite;
    QList<IdentiteLettre> m_versionsAnterieures;
    mutable QRecursiveMutex m_verrouHistorique;
    std::vector<std::unique_ptr<Preuve>> m_preuvesRetirees;
};

QDataStream& operator<<(QDataStream& flux, const Enveloppe& enveloppe);
QDataStream& operator>>(QDataStream& flux, Enveloppe& enveloppe);
