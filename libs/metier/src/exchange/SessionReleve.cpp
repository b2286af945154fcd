#include "exchange/SessionInterne.h"

#include "model/EmpreinteLettreRecue.h"

#include <QPointer>

#include <optional>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Pickup, acknowledgement signing and refusal
// ---------------------------------------------------------------------------

QList<QStringList> Session::demanderLocalisationsAbonne()
{
    // Each letter would be refused at its writing (Operation::run) and left
    // at the operator: refused here, before the operator is asked anything,
    // in the words that name the folder.
    if (const QString perdu = dossierReleveInaccessible(); !perdu.isEmpty())
        lever(CodeErreur::FICHIER_ECRIRE,
              {QDir::toNativeSeparators(getRepertoireReleve()) + QStringLiteral(" : ")
                   + DossierEtabli::texteInaccessible(perdu),
               QStringLiteral("Session::demanderLocalisationsAbonne")});
    assurerAuthentification();
    if (getStatutCompte() != STATUT_COMPTE_ACTIF)
        lever(CodeErreur::SERVICE_DROITS,
              {QStringLiteral("Session::demanderLocalisationsAbonne"),
               QStringLiteral("Ce compte n'est pas autorisé à recevoir des courriers (inactif).")});

    QList<QStringList> localisations;
    ConnexionClient connexion;
    try {
        const QString adresse = demanderAdresseIPServeur(TYPE_RELEVE);
        connexion.connecter(adresse, true);
        const qint32 idAbonne = [this]() {
            QMutexLocker verrou(&m_verrouEtat);
            return qint32(m_profil->getIdAbonne());
        }();
        const QString login = getLogin();
        std::unique_ptr<Echange> demande(creerEchangeConfidentiel(TYPE_LOCALISATIONS_ABONNE, [&](QDataStream& flux) {
            flux << idAbonne << login << m_motDePasse;
        }));
        connexion.envoyer(demande.get());
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        connexion.deconnecter();
        if (reponse->getType() != TYPE_LOCALISATIONS)
            lever(CodeErreur::PROTOCOLE_RELEVE,
                  {QStringLiteral("Session::demanderLocalisationsAbonne - la localisation des enveloppes a echouee"),
                   QStringLiteral("Type de retour =") + QString::number(reponse->getType())});
        if (auto flux = lireCharge(reponse.get()))
            localisations = lireLocalisations(*flux);
        if (localisations.isEmpty())
            lever(CodeErreur::RIEN_A_RELEVER,
                  {QStringLiteral("Session::demanderLocalisationsAbonne : aucune enveloppe à relever")});
    } catch (ExceptionsQuorvane* e) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
        throw e;
    } catch (...) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
    }
    return localisations;
}

bool Session::demanderReleveInvite(qint64& numero, Profil& identite, QString& texte,
                                   QList<std::shared_ptr<SuiviOperation>>* suivis)
{
    ConnexionClient connexion;
    try {
        demanderAuthentificationInvite();
        const QString adresse = demanderAdresseIPServeur(TYPE_RELEVE);
        connexion.connecter(adresse, true);
        std::unique_ptr<Echange> demande(creerEchange(TYPE_LOCALISATIONS_INVITE, [&](QDataStream& flux) {
            flux << numero << identite;
        }));
        connexion.envoyer(demande.get());
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        connexion.deconnecter();

        switch (reponse->getType()) {
        case TYPE_LOCALISATIONS_IDENTIFICATION_ERREUR:
            if (auto flux = lireCharge(reponse.get())) {
                flux->setVersion(VERSION_FLUX);
                *flux >> identite >> texte;
            }
            return false;
        case TYPE_LOCALISATIONS_ID_ERREUR:
            numero = 0;
            return false;
        case TYPE_LOCALISATIONS: {
            QList<QStringList> localisations;
            if (auto flux = lireCharge(reponse.get()))
                localisations = lireLocalisations(*flux);
            if (localisations.isEmpty())
                lever(CodeErreur::DELAI_RELEVE_DEPASSE,
                      {QStringLiteral("Session::demanderReleveInvite - Les enveloppes ont depasse le delai de garde")});
            lancerReleve(localisations, suivis);
            return true;
        }
        default:
            lever(CodeErreur::PROTOCOLE_RELEVE,
                  {QStringLiteral("Session::demanderReleveInvite - la localisation des enveloppes a echouee"),
                   QStringLiteral("Type de retour =") + QString::number(reponse->getType())});
        }
    } catch (ExceptionsQuorvane* e) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
        throw e;
    } catch (...) {
        if (connexion.estConnecte())
            deconnecterEnSilence(connexion);
        lever(CodeErreur::PROTOCOLE_RELEVE, {QStringLiteral("Session::demanderReleveInvite - Erreur inconnue -> catch (...)")});
    }
}

QList<QStringList> Session::lireLocalisations(QDataStream& flux)
{
    QList<QStringList> localisations;
    quint32 nombre = 0;
    flux >> nombre;
    for (quint32 i = 0; i < nombre && flux.status() == QDataStream::Ok; ++i) {
        QStringList localisation;
        FluxQuorvane::lireListeTextes(flux, localisation);
        if (flux.status() == QDataStream::Ok)
            localisations.append(localisation);
    }
    if (flux.status() != QDataStream::Ok)
        localisations.clear();
    return localisations;
}

void Session::lancerReleve(QList<QStringList>& localisations, QList<std::shared_ptr<SuiviOperation>>* suivis)
{
    // The rows the list holds picked up, by their letter's number. Two
    // letters under one number (an operator that gave it again) tell
    // nothing of which one the operator lists: that letter is asked for.
    QHash<quint64, QList<Operation*>> listees;
    for (Operation* reception : m_receptions->getOperations()) {
        if (reception && reception->getProgression() == ETAT_REUSSI && reception->getEnveloppe())
            listees[quint64(reception->getEnveloppe()->getNumero())] << reception;
    }
    if (localisations.isEmpty() && !m_abonne)
        lever(CodeErreur::PLI_DEJA_RELEVE,
              {QStringLiteral("Session::lancerReleve localisations vides invité -> enveloppe déjà relevée")});
    Trace::tracer(QStringLiteral("Session::lancerReleve - nb localisations : ") + QString::number(localisations.size()));

    // The reply always has four texts; a shorter record is skipped.
    const auto valide = [](const QStringList& localisation) {
        return localisation.size() >= 4 && !localisation.at(0).isEmpty() && !localisation.at(1).isEmpty()
               && !localisation.at(3).isEmpty();
    };
    // What the user's record knows of these letters, in one read. Unread, the
    // list alone tells: each letter the operator may hold to pick up is asked
    // for, as a first pickup.
    QList<qint64> numeros;
    numeros.reserve(localisations.size());
    for (const QStringList& localisation : std::as_const(localisations))
        if (valide(localisation))
            numeros << qint64(localisation.at(0).toULongLong());
    QHash<qint64, QList<RegistreDepots::Recue>> recues;
    try {
        recues = getRegistreDepots()->recuesDe(numeros);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::lancerReleve - registre des lettres recues illisible : ")
                      + e->getParametres()->join(QStringLiteral(" ; ")));
        delete e;
    }
    RegistreDepots::LettreRecue ici = lettreRecue(0, QByteArray());

    const auto lancer = [this, suivis](const QStringList& localisation, bool dejaListee) {
        auto* operation = new Operation(this);
        if (dejaListee) {
            Trace::tracer(QStringLiteral("Session::lancerReleve - courrier deja recu, releve de nouveau : ")
                          + localisation.at(0));
            operation->getSuivi()->marquerDejaListee();
        }
        // Taken while the operation is surely alive: once listed, the
        // interface may free it.
        if (suivis)
            suivis->append(operation->getSuivi());
        // Called from a pickup thread, the rows exist when this returns: the
        // caller counts them to wait for its pickups.
        m_receptions->ajouterOperationEtAttendre(operation);
        Trace::tracer("Lancement du thread de releve");
        operation->lancer(qint64(localisation.at(0).toULongLong()), localisation.at(1), localisation.at(2).toInt(),
                          localisation.at(3));
    };

    QList<RegistreDepots::LettreRecue> confirmees;
    // Letters the user deleted or extracted under a number the operator
    // lists still to pick up, with what they were.
    QList<std::pair<QStringList, QList<QByteArray>>> aAccuser;
    for (const QStringList& localisation : std::as_const(localisations)) {
        if (!valide(localisation))
            continue;
        const quint64 numero = localisation.at(0).toULongLong();
        // What the record holds of the letters this operator handed this
        // account under that number: a record that knew the number alone,
        // another operator's or account's, is not these letters'.
        QList<RegistreDepots::Recue> siennes;
        ici.numero = qint64(numero);
        for (const RegistreDepots::Recue& recue : recues.value(qint64(numero)))
            if (recue.lettre.memeNumero(ici))
                siennes << recue;
        QList<QByteArray> parties;
        for (const RegistreDepots::Recue& recue : std::as_const(siennes))
            if (recue.estPartie())
                parties << recue.lettre.empreinte;
        // Every letter the record knows under that number left the list: the
        // operator's is one of them (any other would have been picked up,
        // and noted).
        const bool toutesParties = !siennes.isEmpty() && parties.size() == siennes.size();
        const QList<Operation*> lignes = listees.value(numero);
        Operation* ligne = lignes.size() == 1 ? lignes.first() : nullptr;
        const int etatListe = localisation.at(2).toInt();
        // Listed past its pickup, the letter's pickup was confirmed: a
        // letter the list holds, or one the user deleted or extracted, is
        // not asked for again (an unsigned registered letter stays listed
        // until it is signed or refused). But for a row that holds it to
        // sign while the operator lists it in another state: signed or
        // refused, the reply lost, the operator hands it out so; picked up
        // again, it takes that row's place (remplacerLettresEnAttente).
        const bool apresAccuse = ligne && etatListe != Etat::A_SIGNER && Operation::estASignerSansErreur(*ligne);
        if (etatListe != Etat::A_RELEVER && !apresAccuse) {
            if (ligne || toutesParties) {
                if (ligne) {
                    const RegistreDepots::LettreRecue lettre = lettreRecue(*ligne);
                    const bool confirmee = std::any_of(siennes.cbegin(), siennes.cend(), [&](const auto& recue) {
                        return recue.lettre.estMeme(lettre) && recue.accuse == RegistreDepots::ACCUSE_CONFIRME;
                    });
                    if (!confirmee)
                        confirmees << lettre;
                } else {
                    for (const RegistreDepots::Recue& recue : std::as_const(siennes))
                        if (recue.accuse != RegistreDepots::ACCUSE_CONFIRME)
                            confirmees << recue.lettre;
                }
                // Read from its file, it is signed or refused from here on
                // with the location a pickup would have used.
                if (ligne && ligne->attendDepuisSonFichier())
                    ligne->localiser(qint64(numero), localisation.at(1), etatListe, localisation.at(3));
                continue;
            }
        } else if (!parties.isEmpty() && !apresAccuse) {
            // Still to pick up for the operator: one the user deleted or
            // extracted, whose confirmation the operator never had, is told
            // again unseen; any other letter under that number is picked up
            // as new.
            aAccuser.append({localisation, parties});
            continue;
        }
        // A letter the list holds already that the operator still hands out:
        // picked up again so that the operator is told; found whole, it is
        // not written again and its new row gives way to the one listed
        // (remplacerLettresEnAttente); either way it is no new letter. One
        // the record knows picked up that no row lists (its pickup failed
        // after the file was written) is new to the user.
        lancer(localisation, !lignes.isEmpty());
    }
    noterRecues(confirmees, RegistreDepots::ACCUSE_CONFIRME, RegistreDepots::RECUE_INCONNUE, false);
    for (const auto& [localisation, parties] : std::as_const(aAccuser)) {
        if (Interruption::courantEstInterrompue())
            break;
        Trace::tracer(QStringLiteral("Session::lancerReleve - courrier supprime ou extrait, accuse de nouveau : ")
                      + localisation.at(0));
        if (accuserSansGarder(localisation, parties) == AccuseSansGarder::AutreLettre) {
            Trace::tracer(QStringLiteral("Session::lancerReleve - un autre courrier porte ce numero, releve : ")
                          + localisation.at(0));
            lancer(localisation, listees.contains(localisation.at(0).toULongLong()));
        }
    }
}

Session::AccuseSansGarder Session::accuserSansGarder(const QStringList& localisation, const QList<QByteArray>& lettres)
{
    const qint64 numero = qint64(localisation.at(0).toULongLong());
    ConnexionClient connexion;
    try {
        connexion.connecter(localisation.at(1), true);
        std::unique_ptr<Echange> demande(creerEchange(CS_RELEVE, [&](QDataStream& flux) {
            flux << numero << qint32(localisation.at(2).toInt()) << localisation.at(3);
        }));
        connexion.envoyer(demande.get());
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        bool remise = reponse && reponse->getType() == SC_ENVELOPPE;
        // The letter handed out is read before anything is said of it: only
        // the very letter the user no longer lists is acknowledged unseen.
        bool autre = false;
        QByteArray empreinte;
        if (remise) {
            QBuffer* donnees = reponse->getDonnees();
            Enveloppe lue;
            if (donnees != nullptr && donnees->open(QIODevice::ReadOnly)) {
                QDataStream flux(donnees);
                flux >> lue;
                remise = flux.status() == QDataStream::Ok;
            } else {
                remise = false;
            }
            if (remise)
                empreinte = EmpreinteLettreRecue::calculer(lue);
            autre = remise && !lettres.contains(empreinte);
        }
        reponse.reset();
        Echange suite(remise && !autre ? CS_ENVELOPPE_OK : CS_ENVELOPPE_ERREUR, nullptr);
        connexion.envoyer(&suite);
        connexion.deconnecter();
        if (autre)
            return AccuseSansGarder::AutreLettre;
        if (!remise)
            return AccuseSansGarder::NonAccusee;
        // The letter handed out alone: another the user deleted under that
        // number keeps what the record knew of its acknowledgement.
        noterRecues({lettreRecue(numero, empreinte)}, RegistreDepots::ACCUSE_ENVOYE, RegistreDepots::RECUE_INCONNUE,
                    false);
        return AccuseSansGarder::Accusee;
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::accuserSansGarder - accuse non envoye : ") + QString::number(numero));
        delete e;
    } catch (...) {
        Trace::tracer(QStringLiteral("Session::accuserSansGarder - accuse non envoye : ") + QString::number(numero));
    }
    if (connexion.estConnecte())
        deconnecterEnSilence(connexion);
    return AccuseSansGarder::NonAccusee;
}

void Session::noterRecues(const QList<RegistreDepots::LettreRecue>& lettres, RegistreDepots::AccuseRecue accuse,
                          RegistreDepots::SortRecue sort, bool synchrone)
{
    if (lettres.isEmpty())
        return;
    if (synchrone) {
        getRegistreDepots()->noterRecues(lettres, accuse, sort, true);
        return;
    }
    try {
        getRegistreDepots()->noterRecues(lettres, accuse, sort, false);
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer(QStringLiteral("Session::noterRecues - registre non ecrit : ")
                      + e->getParametres()->join(QStringLiteral(" ; ")));
        delete e;
    } catch (...) {
        Trace::tracer("Session::noterRecues - registre non ecrit");
    }
}

RegistreDepots::LettreRecue Session::lettreRecue(qint64 numero, const QByteArray& empreinte) const
{
    // The operator by the front-end servers the settings name, in an order
    // of their own: the list turns as servers fail.
    QStringList frontaux = getServeursFrontaux();
    frontaux.sort();
    frontaux.removeDuplicates();
    return {frontaux.join(QLatin1Char(' ')), m_abonne ? getLogin() : QString(), numero, empreinte};
}

RegistreDepots::LettreRecue Session::lettreRecue(const Operation& reception) const
{
    const Enveloppe* enveloppe = reception.getEnveloppe();
    return lettreRecue(enveloppe != nullptr ? enveloppe->getNumero() : reception.getNumero(),
                       reception.empreinteRecue());
}

const QString Session::CONSEIL_NON_RELEVEE =
    QStringLiteral(" Relevez de nouveau votre courrier, puis signez ou refusez l'accusé de réception.");

void Session::assurerReleveConfirmee(qint64 numero, const QString& adresse, int etatAttendu, const QString& texte,
                                     const QByteArray& empreinte)
{
    const RegistreDepots::LettreRecue lettre = lettreRecue(numero, empreinte);
    RegistreDepots::AccuseRecue accuse = RegistreDepots::ACCUSE_AUCUN;
    try {
        for (const RegistreDepots::Recue& recue : getRegistreDepots()->recuesDe({numero}).value(numero))
            if (recue.lettre.estMeme(lettre))
                accuse = recue.accuse;
    } catch (ExceptionsQuorvane* e) {
        delete e;
    }
    if (accuse == RegistreDepots::ACCUSE_CONFIRME)
        return;
    // A guest cannot list his letters without his identity: his letter is
    // acknowledged again first only when its acknowledgement never left;
    // one lost on the way is refused by the operator (NON_RELEVEE), whose
    // words say to pick up again.
    if (!m_abonne && accuse == RegistreDepots::ACCUSE_ENVOYE)
        return;
    // Where the operator holds the letter: past its pickup, or still to pick
    // up; not listed at all (signed or refused elsewhere), the operator
    // answers the acknowledgement itself.
    const auto etatListe = [this, numero, &lettre]() -> std::optional<int> {
        if (!m_abonne)
            return Etat::A_RELEVER;
        QList<QStringList> liste;
        try {
            liste = demanderLocalisationsAbonne();
        } catch (ExceptionsQuorvane* e) {
            if (e->getCode() != CodeErreur::RIEN_A_RELEVER)
                throw;
            delete e;
        }
        std::optional<int> etat;
        // Every listed letter the list shows past its pickup is known
        // confirmed in one write: the next signatures of a selection ask no
        // list again.
        QHash<qint64, QList<Operation*>> lignes;
        for (Operation* reception : m_receptions->getOperations())
            if (reception && reception->getProgression() == ETAT_REUSSI && reception->getEnveloppe())
                lignes[reception->getEnveloppe()->getNumero()] << reception;
        QList<RegistreDepots::LettreRecue> confirmees;
        for (const QStringList& localisation : std::as_const(liste)) {
            if (localisation.size() < 3)
                continue;
            const qint64 listee = qint64(localisation.at(0).toULongLong());
            const int etatListe = localisation.at(2).toInt();
            if (listee == numero)
                etat = etatListe;
            if (etatListe == Etat::A_RELEVER)
                continue;
            if (listee == numero)
                confirmees << lettre;
            else if (const QList<Operation*> deCeNumero = lignes.value(listee); deCeNumero.size() == 1)
                confirmees << lettreRecue(*deCeNumero.first());
        }
        noterRecues(confirmees, RegistreDepots::ACCUSE_CONFIRME, RegistreDepots::RECUE_INCONNUE, false);
        return etat;
    };
    std::optional<int> etat = etatListe();
    if (etat && *etat == Etat::A_RELEVER) {
        Trace::tracer(QStringLiteral("Session::assurerReleveConfirmee - releve non confirmee, accusee de nouveau : ")
                      + QString::number(numero));
        // Another letter under its number (an operator that gave it again)
        // is not acknowledged for it: it waits for a pickup to list it.
        if (accuserSansGarder({QString::number(numero), adresse, QString::number(etatAttendu), texte}, {empreinte})
            == AccuseSansGarder::AutreLettre)
            lever(CodeErreur::NON_RELEVEE,
                  {CONSEIL_NON_RELEVEE,
                   QStringLiteral("Session::assurerReleveConfirmee - un autre courrier porte ce numero : ")
                       + QString::number(numero)});
        if (!m_abonne)
            return;
        etat = etatListe();
        if (etat && *etat == Etat::A_RELEVER)
            lever(CodeErreur::NON_RELEVEE,
                  {CONSEIL_NON_RELEVEE,
                   QStringLiteral("Session::assurerReleveConfirmee - courrier toujours a relever chez l'operateur : ")
                       + QString::number(numero)});
    }
}

void Session::remplacerLettresEnAttente(Operation* releve, bool retrouvee)
{
    const Enveloppe* recue = releve != nullptr ? releve->getEnveloppe() : nullptr;
    if (recue == nullptr)
        return;
    const qint64 numero = recue->getNumero();
    const QString nouveau = releve->nomFichierRecue();
    const QByteArray empreinte = releve->empreinteRecue();
    bool etatNouveauASigner = true;
    try {
        etatNouveauASigner = recue->getEtatCourant()->getType() == Etat::A_SIGNER;
    } catch (ExceptionsQuorvane* e) {
        delete e;
    }
    // Done on the list's thread: the rows walked, and the envelopes that read
    // their files, are the interface's, which may delete a row at any time,
    // the new one too: it is held so that a row made later where it was
    // freed is not taken for it.
    const QPointer<Operation> nouvelle(releve);
    QMetaObject::invokeMethod(
        m_receptions,
        [this, nouvelle, numero, nouveau, empreinte, retrouvee, etatNouveauASigner]() {
            Operation* releve = nouvelle.data();
            // Where the waiting letters' files are now, once a move another
            // program made is followed.
            ecrireDansSauvegarde([&]() {
                const QString dossier = getRepertoireReleve() + QLatin1Char('/');
                QList<Operation*> remplacees;
                for (int ligne = 0; ligne < m_receptions->rowCount(); ++ligne) {
                    Operation* operation = m_receptions->getOperation(ligne);
                    if (operation == releve || !operation || operation->getProgression() != ETAT_REUSSI
                        || !operation->getEnveloppe() || operation->getEnveloppe()->getNumero() != numero)
                        continue;
                    // Another letter the operator handed out under the same
                    // number (one started anew) keeps its row and its file.
                    if (operation->empreinteRecue() != empreinte)
                        continue;
                    const QString ancien = operation->nomFichierRecue();
                    // A row that holds the letter to sign gives way to the
                    // letter as its signature or refusal left it, whose reply
                    // was lost: the operator hands that out.
                    const bool enAttente = operation->attendDepuisSonFichier()
                                           || (!etatNouveauASigner && Operation::estASignerSansErreur(*operation));
                    // Another state of the letter (signed since, say) keeps
                    // its own row and file.
                    if (!enAttente && ancien != nouveau)
                        continue;
                    // Handed out again, the letter this row lists, whole:
                    // the row stays as the user knows it, the new one goes.
                    if (retrouvee && !enAttente) {
                        remplacees.clear();
                        if (releve)
                            remplacees << releve;
                        break;
                    }
                    // Under the same name, the new file has already taken its
                    // place; otherwise the old row, kept for a screen that may
                    // still show it, reads its letter from memory from now on.
                    if (ancien != nouveau) {
                        // One that cannot be read into memory keeps its row and file.
                        try {
                            operation->getEnveloppe()->chargerEnMemoire();
                        } catch (ExceptionsQuorvane* e) {
                            delete e;
                            continue;
                        } catch (...) {
                            continue;
                        }
                        supprimerFichierReception(dossier + ancien);
                    }
                    remplacees << operation;
                }
                // Kept until the session ends: a screen may still hold the row's
                // operation (the new row's, its waiter).
                for (Operation* operation : std::as_const(remplacees)) {
                    if (!m_receptions->contient(operation))
                        continue;
                    try {
                        m_receptions->supprimerOperation(operation);
                    } catch (ExceptionsQuorvane* e) {
                        delete e;
                        continue;
                    }
                    m_operationsRetirees << operation;
                }
            });
        },
        Qt::QueuedConnection);
}

void Session::releverRecommande(PKCS7* arSigne, Operation* operation)
{
    if (arSigne == nullptr || operation == nullptr)
        return;
    try {
        operation->relever(arSigne);
        majDateAuthentification();
    } catch (ExceptionsQuorvane* e) {
        Trace::tracer("Releve d'une enveloppe Recommandee en erreur !");
        delete e;
    }
}

void Session::refuserRecommande(Operation* operation)
{
    if (operation != nullptr)
        operation->refuser();
}
