#pragma once

#include "ClesAutomatisation.h"

#include "model/IdentiteLettre.h"

#include <QByteArray>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QString>

#include <memory>

class Enveloppe;
class ExceptionsQuorvane;
class InfosErreur;
class Operation;
class Profil;
class Session;

// The automation engine: runs one client operation (a service) named by the
// parameter map of ArgumentLigneCommande, without any screen, and reports
// what it did as XML elements written to its answer file (a "reponse" for
// the run, and per service a list of envelopes with a status each, a document
// fingerprint, or a registered recipient and its form).
//
// Services (ParserMetier::parserService): 0 and 12 sign and send a letter
// (nature 0 or 12), 9 a prepaid return letter; 1, 3 and 4 pick up a
// subscriber's mail (3 and 4 signing the acknowledgements, 3 of one number);
// 2 and 5 a guest's letter (5 signing); 6 and 7 refuse a registered letter as
// a subscriber or a guest; 8 computes a document's fingerprint; 10 adds a
// preparation to the shared preparations folder; 11 registers a recipient.
//
// It works on a session of its own, made isolated: whatever a run does, the
// logged-in user's settings file selection, settings, local stores and
// remembered credential are left as they were, and the trace switch that
// "traces_activer" sets holds for the run only.
//
// traiter runs on the caller's thread and blocks until the service ends; it
// waits without a time limit for the session's sending thread and for each
// pickup, acknowledgement and refusal thread.
class ATrel
{
public:
    ATrel();
    virtual ~ATrel();

    ATrel(const ATrel&) = delete;
    ATrel& operator=(const ATrel&) = delete;

    // Runs the service the map names; returns the run's code (0: success;
    // 5001, sent on short credits, also counts as a success). Interactive: an
    // ExceptionsQuorvane* raised by the run is thrown on to the caller, who
    // deletes it. Otherwise every failure ends in the response. Service 10
    // returns 0 without a response once it completes.
    //
    // A letter the run deposited keeps its record (the same input given
    // again deposits nothing) until the answer that holds its deposit is on
    // the disk. An answer that could not be written whole ends the run with
    // 303 (FICHIER_ECRIRE) and a line on the standard error (interactive:
    // thrown), the record kept.
    int traiter(const CarteParametres& arguments, bool interactif);

    // The identity the next runs of service 10 give the preparation they
    // make (none: a new one at each run). Zomek's window gives the one it
    // derives from the text or the input the preparation is made from, so
    // that what is treated again is the same letter, made once.
    void setIdentitePreparation(const IdentiteLettre& identite) { m_identitePreparation = identite; }
    // The last run of service 10 failed as its shared preparation was being
    // written (the folder gone, read-only, full or failing), not on its
    // input: the same input, given again once the folder takes it, makes it.
    bool estPartageRefuse() const { return m_partageRefuse; }

private:
    // --- Services -------------------------------------------------------------
    void signerEtEnvoyer(InfosErreur& erreur, quint64& numero, int nature);
    void signerEtEnvoyerPrepaye(quint64& numero);
    void releverAbonne(InfosErreur& erreur, bool signer, bool unNumero);
    void releverInvite(bool signer);
    bool releverCourrierInvite(QDomNode& liste);
    void refuserRecommandeAbonne();
    void refuserRecommandeInvite();
    void refuserRecommande(int ligne, QDomNode& enveloppe);
    void genererEmpreinteDocument();
    void ajouterPreparationPartagee();
    void inscrireDestinataire();

    // --- Session, folders, authentication -----------------------------------
    void initFichierSortie();
    void initSessionAbonne();
    // The user and the password digest, without saving; the bytes handed to
    // the session are wiped.
    void definirUtilisateur(const QString& login, const QString& empreinte);
    void initRepertoireReleve(const QString& repertoire);
    QDir creerRepertoireExtraction(const QString& nom);
    // Services 0, 11 and 12: by one-time code, supplied proof of origin
    // (attached to `enveloppe` when given) or certificate file, whose path and
    // password are kept for the signing of the letters.
    void authentifier(Enveloppe* enveloppe, QString& certificat, QByteArray& motDePasse);
    // After the session was asked to send its one preparation: its number
    // into `numero`, or the failure (the session then reset). A letter
    // deposited stays in the session, its record kept, until its answer is
    // written (retirerLettreRepondue).
    void resultatEnvoi(quint64& numero, qint64 numeroAvant, const QString& fonction);
    // The record of the letter this run deposited goes, and the session
    // that held it is reset; nothing when none was.
    void retirerLettreRepondue();

    // --- One received envelope ------------------------------------------------
    void attendreReceptionEnveloppe();
    bool verifierOperationReleve(int ligne, QDomNode& enveloppe);
    bool signerARReleve(int ligne, QDomNode& enveloppe);
    void signerAR(Operation* operation);
    void extraireCourrier(int ligne, QDomNode& enveloppe);
    // Starts the pickups of one batch; each location whose pickup did not
    // start gets an envelope element with its number and a failed status.
    void lancerLot(QList<QStringList> lot, QList<QDomNode>& elements);

    // --- Response -------------------------------------------------------------
    QDomDocument* reponse();
    QDomElement creerElement(const QString& nom);
    QDomElement statut(const InfosErreur& erreur);
    QDomElement statut(int code, const QString& message);
    QDomElement statut(const ExceptionsQuorvane* exception);
    // Each writes into the answer file and syncs it; a failure is kept for
    // the run's end (m_reponseNonEcrite).
    bool ecrireDansReponse(const QDomNode& noeud);
    bool ecrireDansListeReponse(const QList<QDomNode>& noeuds);
    bool ecrireSousBalise(const QString& balise, const QList<QDomNode>& noeuds);
    // The run's code once its last answer is written, or its failure told.
    int terminerReponse(const InfosErreur& erreur, int service, quint64 numero, bool interactif);

    // The empty sender of a prepaid return letter; declared before the
    // session, which may still hold a letter referring to it, so that it
    // outlives the session.
    std::unique_ptr<Profil> m_expediteurVide;
    std::unique_ptr<Session> m_session;
    QString m_fichierSortie;
    QDir m_repertoireReleve;
    CarteParametres m_arguments;
    QDomDocument m_reponse;
    // Why a part of this run's answer could not be written (empty: none).
    QString m_reponseNonEcrite;
    // This run deposited the session's one preparation.
    bool m_lettreDeposee = false;
    IdentiteLettre m_identitePreparation;
    bool m_partageRefuse = false;
};
