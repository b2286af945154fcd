/*
 * Sends two kinds of request to the operator: a registration, and the prepaid return of selected
 * letters. Registration builds a confidential exchange from copies of the profile and token, reads
 * the registered recipient from the reply, and hands it to the caller. The prepaid return sends
 * each selected, unsent T-return letter through deposerAvecEssais, opening a fresh connection for
 * each attempt. A failed row is marked for resending, and held as of unknown outcome when a whole
 * frame may have reached the operator.
 */
#include "exchange/SessionInterne.h"

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Registration and prepaid return
// ---------------------------------------------------------------------------

Destinataire* Session::demanderInscription(Destinataire* destinataire, const QString& motDePasse,
                                          Fichier* ficheFaceAFace, bool nationaliteEtrangere,
                                          const QDate& dateValidite, const QList<int>& justificatifs)
{
    auto connexion = std::make_unique<ConnexionClient>();
    std::unique_ptr<Echange> reponse;
    std::unique_ptr<Destinataire> inscrit;
    try {
        Profil profil;
        QString jeton;
        {
            // The profile and token are copied under the state lock, so the payload is written
            // from stable copies.
            QMutexLocker verrou(&m_verrouEtat);
            profil.copier(*m_profil);
            jeton = *m_jeton;
        }
        const QString login = getLogin();
        // The payload carries passwords and the token, so its buffer is sized before any secret is
        // written (reserverPour).
        std::unique_ptr<Echange> demande(creerEchangeConfidentiel(TYPE_INSCRIPTION, [&](QDataStream& flux) {
            flux << profil << login << m_motDePasse << jeton << *destinataire << motDePasse << *ficheFaceAFace
                 << qint8(nationaliteEtrangere ? 1 : 0) << dateValidite << justificatifs;
        }));
        const QString adresse = demanderAdresseIPServeur(TYPE_INSCRIPTION);
        connexion->connecter(adresse, true);
        connexion->envoyer(demande.get());
        reponse.reset(connexion->recevoir());
        // A reply of another type, or one with no payload, is a protocol error, and no recipient
        // is read from it.
        if (reponse->getType() != TYPE_INSCRIPTION_OK || !aUneCharge(reponse.get()))
            lever(CodeErreur::PROTOCOLE_INSCRIPTION, {QStringLiteral("Session::demanderInscription")});
        inscrit = std::make_unique<Destinataire>();
        auto flux = lireCharge(reponse.get());
        flux->setVersion(VERSION_FLUX);
        *flux >> *inscrit;
    } catch (ExceptionsQuorvane* e) {
        // When the reply names an error code of its own, the exception takes that code before it
        // is rethrown to the caller, who frees it.
        if (const auto code = codeDeLaReponse(reponse.get()))
            e->convertir(*code);
        throw e;
    }
    // Reached only on success: a failed disconnect is dropped, since the recipient has already
    // been read.
    deconnecterEnSilence(*connexion);
    return inscrit.release();
}

void Session::envoyerPrepaye(qint64 idReleveT, const QString& codeValidation)
{
    refuserSiListesRetenues(QStringLiteral("Session::envoyerPrepaye"));
    // Only selected rows count. Rows already succeeded, rows without an envelope, and letters
    // other than T-returns are skipped.
    for (int ligne = 0; ligne < m_preparations->rowCount(); ++ligne) {
        if (!m_envoi.estSelectionnee(ligne))
            continue;
        Operation* operation = m_preparations->getOperation(ligne);
        if (!operation || operation->getProgression() == ETAT_REUSSI || !operation->getEnveloppe()
            || operation->getEnveloppe()->getNature() != Enveloppe::LETTRE_T_RETOUR)
            continue;
        // As in a sending run: the operator may already hold it.
        if (!m_envoi.renvoiPermis(operation)) {
            Trace::tracer(QStringLiteral("Session::envoyerPrepaye - issue inconnue de l'enveloppe n° ")
                          + QString::number(ligne) + QStringLiteral(" : elle n'est pas renvoyée sans confirmation"));
            continue;
        }
        // Read before confirmerRenvoi(false), and passed on as `confirme` to the deposit attempts.
        const bool confirme = operation->estIssueInconnue();
        operation->confirmerRenvoi(false);
        Enveloppe* enveloppe = operation->getEnveloppe();
        // Each attempt has a connection of its own, closed before the next one
        // opens: none is left open behind the loop.
        std::unique_ptr<ConnexionClient> connexion;
        std::unique_ptr<Echange> reponse;
        // The whole frame of the last attempt may be with the operator and
        // its reply was not read.
        bool reponseAttendue = false;
        try {
            try {
                std::unique_ptr<Echange> demande(creerEchange(TYPE_ENVELOPPE_T_RETOUR, [&](QDataStream& flux) {
                    flux << *enveloppe << idReleveT << codeValidation;
                }));
                // The lambda runs once per attempt. It politely closes the previous connection,
                // connects anew to the server for type 115, and lets the list model listen to it.
                deposerAvecEssais(operation, ligne, *demande, confirme, nombreEssaisDepot(), reponseAttendue, reponse,
                                  [&]() -> ConnexionClient& {
                                      fermer(connexion, true);
                                      connexion = std::make_unique<ConnexionClient>();
                                      const QString adresse = demanderAdresseIPServeur(TYPE_ENVELOPPE_T_RETOUR);
                                      connexion->connecter(adresse, true);
                                      connexion->ajouterListener(m_preparations);
                                      return *connexion;
                                  });
            } catch (ExceptionsQuorvane* e) {
                // The doubt's words are added and the error is kept on the row before the outer
                // handler marks the failure.
                completerAvisEchec(e, operation, reponseAttendue);
                operation->setErreur(e);
                throw;
            }
        } catch (ExceptionsQuorvane*) {
            // A frame that may have reached the operator leaves the row of unknown outcome, so it
            // is not resent without confirmation.
            if (reponseAttendue)
                operation->setIssueInconnue(true);
            marquerEchec(operation);
            tracerEchecDepot(ligne);
        } catch (...) {
            if (reponseAttendue)
                operation->setIssueInconnue(true);
            marquerEchec(operation);
            tracerEchecDepot(ligne);
        }
        // Closes the last attempt's connection, whatever the outcome.
        fermer(connexion, true);
    }
    // The list is notified once, after every row has been tried.
    m_preparations->progressionModifiee();
}
