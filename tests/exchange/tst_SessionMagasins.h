/*
 * Helpers and a fixture for testing a session's local stores. The fixture holds a temporary data
 * folder and a Session. Its helper methods write letter files under "lettres/" in that folder, add
 * preparations that point at those files, log the session in, and serialise envelopes into a
 * pickup folder. The file helpers read stores back as bytes so a test can compare them before and
 * after. Every fixture helper needs both members, so they can only be called once init has created
 * them.
 */
#pragma once

// The session's local stores' test case: its temporary data folder and
// session, and the letters, preparations and received envelope files it
// writes for them.
#include "CaptureException.h"
#include "DossierMagasinsTest.h"
#include "FichierInamovible.h"
#include "FifoSurveillee.h"
#include "LimiteTailleFichiers.h"
#include "MagasinContactsTest.h"

#include "exchange/Batch.h"

#include "exchange/ModelListeContact.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "exchange/SuppressionFichiers.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDirIterator>
#include <QMap>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <unistd.h>
#include <memory>

inline const QString LOGIN = QStringLiteral("magasins@exemple.fr");

// A contacts store of `nombre` contacts as another release wrote it.
inline QByteArray magasinContacts(const QString& entete, int nombre)
{
    QStringList noms;
    // Names run from "Contact 0" to "Contact nombre-1", so 3 gives "Contact 0", "Contact 1" and
    // "Contact 2". Zero or a negative count gives an empty list.
    for (int i = 0; i < nombre; ++i)
        noms << QStringLiteral("Contact %1").arg(i);
    // Forwards the generated names to the overload that takes a list of names.
    return magasinContacts(entete, noms);
}

inline QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    // A missing or unreadable file reads as empty bytes, just as an empty file does, so a
    // comparison cannot tell the two apart.
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// Every file under the folders, by path, with its bytes; the settings files
// left out (the end of a session writes them).
inline QMap<QString, QByteArray> magasins(const QStringList& dossiers)
{
    QMap<QString, QByteArray> fichiers;
    for (const QString& dossier : dossiers) {
        // Hidden and System are added so that dot files and special files are listed too, and
        // Subdirectories walks the whole tree below each folder.
        QDirIterator parcours(dossier, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (parcours.hasNext()) {
            const QString chemin = parcours.next();
            // Only the ".ini" suffix is tested. If two folders overlap, the same path is inserted
            // twice with the same bytes, so the map stays keyed once per file.
            if (!chemin.endsWith(QStringLiteral(".ini")))
                fichiers.insert(chemin, lireFichier(chemin));
        }
    }
    return fichiers;
}

inline QByteArray contenuCourrier(Operation* operation)
{
    // The operation must carry an envelope, a document and a letter, because each link in the
    // chain is followed without a check.
    return operation->getEnveloppe()->getDocument()->getCourrier()->lireContenu();
}

class TestSessionMagasins : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Declared after m_dossier, so the default destruction order ends the session before the
    // folder.
    std::unique_ptr<Session> m_session;

    // Only meaningful after init has created m_session.
    QString sauvegarde() const { return m_session->getEmplacementSauvegarde(); }

    // A letter file of its own for each preparation, with recognisable bytes.
    QString ecrireLettre(const QString& nom, const QByteArray& contenu)
    {
        m_dossier->ecrireFichier(QStringLiteral("lettres/") + nom, contenu);
        // A name already used overwrites the earlier file, so distinct contents need distinct
        // names.
        return m_dossier->fichier(QStringLiteral("lettres/") + nom);
    }

    Operation* ajouterPreparation(const QString& nom, const QByteArray& contenu)
    {
        Destinataire destinataire;
        destinataire.setNom(nom);
        // The letter file is named after the recipient plus ".pdf". Two preparations given the
        // same name therefore share one file, and the second one's bytes replace the first's.
        return m_session->ajouterPreparationFichiers(10, 1, destinataire, ecrireLettre(nom + ".pdf", contenu), {},
                                                     MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
    }

    void connecter(const Session::ExecutantLecture& executant = {})
    {
        m_session->setAbonne(true);
        // An empty executant is passed through to setUtilisateur as it stands.
        m_session->setUtilisateur(LOGIN, "pw", false, executant);
    }

    // Runs a load's read on a thread of its own and waits for it, as the
    // login dialog's box does (without its event loop).
    static bool lireSurUnFil(const std::function<void()>& lecture)
    {
        // QThread::create wraps the callable. The unique_ptr deletes the thread only after wait
        // has returned, when run is over.
        const std::unique_ptr<QThread> fil(QThread::create(lecture));
        fil->start();
        fil->wait();
        // Always true, so the call can sit inside a QVERIFY.
        return true;
    }

    void deconnecterReconnecter()
    {
        // Saving before the reset puts what is in memory on disk, so that the reconnection can
        // load it back under the same LOGIN.
        m_session->sauvegarder();
        m_session->reinitialiser();
        connecter();
    }

    QList<QByteArray> contenusPreparations()
    {
        QList<QByteArray> contenus;
        // The bytes are collected in row order, so a comparison also checks the order of the
        // preparations.
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            contenus << contenuCourrier(m_session->getPreparations()->getOperation(i));
        return contenus;
    }

    // An envelope file as the pickup leaves it in the pickup folder.
    QString ecrireReception(const QString& dossierReleve, qint64 numero, int etat,
                            const QString& nomLettre = QStringLiteral("recu.pdf"))
    {
        Profil expediteur;
        Destinataire destinataire;
        Enveloppe enveloppe(10, 1, &expediteur, destinataire, ecrireLettre(nomLettre, "recu"), {},
                            MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
        enveloppe.setNumero(numero);
        // A_ENVOYER is left as the envelope's starting state. Any other state is added on top of
        // it.
        if (etat != Etat::A_ENVOYER)
            enveloppe.ajouterEtat(etat, true);
        // mkpath also creates any missing parent folders, so the pickup folder does not have to
        // exist beforehand.
        QDir().mkpath(dossierReleve);
        const QString chemin = dossierReleve + QLatin1Char('/') + enveloppe.getNomFichier();
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::WriteOnly))
            return QString();
        QDataStream flux(&fichier);
        // The stream writes through fichier, and the file is closed when fichier goes out of scope
        // at return.
        flux << enveloppe;
        return chemin;
    }

private Q_SLOTS:
    // Declared in the order they run. The stores loaded, saved and set aside
    // and the shared preparations folder are in tst_SessionMagasins.cpp; the
    // received letters, the session's end and the save folder's move in
    // tst_SessionMagasinsReleve.cpp.
    void init();
    void cleanup();
    void preparationsAllerRetour();
    void preparationsEnvoyeesNonGardees();
    void preparationsEndommagees();
    // QtTest runs each test slot once for every row that its _data slot adds.
    void magasinIllisibleMisDeCote_data();
    void magasinIllisibleMisDeCote();
    void contactsListesEnUneInsertion();
    void magasinIllisibleSignaleUneFois();
    void magasinIllisibleInamovible();
    void preparationsEndommageesInamovibles();
    void magasinCoupeEntreDeuxEnregistrements_data();
    void magasinCoupeEntreDeuxEnregistrements();
    void nouvelEnvoiMasseLitLAncien_data();
    void nouvelEnvoiMasseLitLAncien();
    void magasinFifo_data();
    void magasinFifo();
    void sauvegardesSuccessives();
    void sauvegardeEchoueeGardeLAncien_data();
    void sauvegardeEchoueeGardeLAncien();
    void contactsEchecAMiCheminGardeLAncien_data();
    void contactsEchecAMiCheminGardeLAncien();

    void receptionsEtFiltre_data();
    void receptionsEtFiltre();
    void receptionEndommageeMiseDeCote();
    void lettreEnAttenteSurvitAuxSessions_data();
    void lettreEnAttenteSurvitAuxSessions();
    void receptionIllisibleSignalee_data();
    void receptionIllisibleSignalee();
    void receptionsListeesEnUneInsertion();
    void suppressionReceptionsGardeLeFichierDUnAutre_data();
    void suppressionReceptionsGardeLeFichierDUnAutre();
    void suppressionReceptionsArreteeFinieAuDemarrage_data();
    void suppressionReceptionsArreteeFinieAuDemarrage();
    void operationsRetireesLibereesApresLAppel_data();
    void operationsRetireesLibereesApresLAppel();

    void sauvegardesInterrompuesSupprimees_data();
    void sauvegardesInterrompuesSupprimees();
    void chargementSansAvisParLettre_data();
    void chargementSansAvisParLettre();

    void finDeSessionInvite();
    void deplacerSauvegarde();
    void deplacerGardeLesPreparationsNonSauvees_data();
    void deplacerGardeLesPreparationsNonSauvees();
    void deplacerGardeLesPreparationsDepuisFichiers();
    void deplacerEchoueAMiCheminNePerdRien();
    void deplacerSurSoiMeme();
    void deplacerVersUnDossierOccupe_data();
    void deplacerVersUnDossierOccupe();
    void deplacerEmporteLEnvoiMultiDestinataires();
    void deplacerGardeLaLettreDUnAutre_data();
    void deplacerGardeLaLettreDUnAutre();
    void deplacerLieGardeLesMarques_data();
    void deplacerLieGardeLesMarques();
    void deplacerApresUneReleveDUnAutre_data();
    void deplacerApresUneReleveDUnAutre();

    void synchronisationPartagee();
    void supprimerPreparationPartagee();
    void modifierPreparationPartagee_data();
    void modifierPreparationPartagee();

    void extractionNomHostile();
    void extractionEchoueeRetireSesDossiers();
    void extraction();
};
