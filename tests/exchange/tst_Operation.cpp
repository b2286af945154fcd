#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "EnvironnementTls.h"
#include "PkiTest.h"
#include "JournalOperateur.h"
#include "LimiteTailleFichiers.h"
#include "PreparationTest.h"
#include "RoleAuthentification.h"
#include "RoleFrontal.h"
#include "RoleReleve.h"
#include "ServeurOperateurTest.h"
#include "SystemeFichiersPlein.h"

#include "exchange/ConnexionClient.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 NUMERO = 4242;

QStringList fichiersReleve(const QString& dossier)
{
    return QDir(dossier).entryList(QDir::Files, QDir::Name);
}

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

} // namespace

class tst_Operation : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    std::shared_ptr<RoleReleve> m_releve;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<Profil> m_expediteur;

    QString dossierReleve() const { return m_dossier->fichier("sauvegarde/releve"); }

    // A letter as the operator holds it: numbered, its states up to `etats`.
    QByteArray octetsEnveloppe(const QList<int>& etats, const QByteArray& contenu = "contenu de la lettre")
    {
        std::unique_ptr<Enveloppe> enveloppe(PreparationTest::enveloppe(
            *m_dossier, m_expediteur.get(), 40, 0, PreparationTest::destinataire("Dupont"), contenu));
        enveloppe->setNumero(NUMERO);
        for (int etat : etats)
            enveloppe->ajouterEtat(etat, true);
        QByteArray octets;
        QBuffer tampon(&octets);
        tampon.open(QIODevice::WriteOnly);
        QDataStream flux(&tampon);
        flux << *enveloppe;
        return octets;
    }

    Operation* nouvelleOperation()
    {
        auto* operation = new Operation(m_session.get());
        m_session->getReceptions()->ajouterOperation(operation);
        return operation;
    }

    // A pickup of envelope NUMERO, awaiting its acknowledgement (state 60).
    Operation* releverASigner()
    {
        m_releve->deposer(NUMERO, octetsEnveloppe({20, 60}));
        Operation* operation = nouvelleOperation();
        operation->lancer(NUMERO, m_serveur->adresse(), 60, "opaque");
        // The server logs the closing 110 after the client is done: wait for
        // it, so that a test clearing the log sees only its own frames.
        if (!operation->wait(20000) || !m_serveur->attendreJournal(3, 20000))
            return nullptr;
        return operation;
    }

    // A subscriber's login whose save folder is the test's: the session of a
    // new login on the same data folder, which loads its stores.
    void ouvrirSessionAbonne()
    {
        const QString login = QStringLiteral("destinataire@exemple.fr");
        m_session.reset();
        JournalOperateur::declarerFrontaux(*m_dossier, {m_serveur->adresse()});
        ConfigurationQuorvane::setAbonne(login);
        ConfigurationQuorvane::setParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE,
                                            m_dossier->fichier("sauvegarde"), CONFIGURATION_ABONNE);
        m_session = std::make_unique<Session>();
        m_session->setAbonne(true);
        m_session->setUtilisateur(login, "pw", false);
    }

    // The recipient's signed acknowledgement of envelope NUMERO.
    static PKCS7* signerAccuse()
    {
        QBuffer donnees;
        donnees.setData("4242");
        QFile certificat(PkiTest::chemin("utilisateurs/clair.pem"));
        return OpenSSLFactory::signerAvecFichierCertificat(&donnees, &certificat, "");
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, "releve", CONFIGURATION_SYSTEME);
        ConfigurationQuorvane::setParametre(ClesConfiguration::EXTENSIONS_ENVELOPPE, ".qvdoc", CONFIGURATION_SYSTEME);
        m_serveur = std::make_unique<ServeurOperateurTest>(
            m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide));
        m_serveur->ajouterRole(std::make_shared<RoleFrontal>());
        m_serveur->ajouterRole(std::make_shared<RoleAuthentification>());
        m_releve = std::make_shared<RoleReleve>();
        m_serveur->ajouterRole(m_releve);
        QVERIFY2(m_serveur->demarrer(), qPrintable(m_serveur->erreur()));
        m_expediteur = std::make_unique<Profil>();
        m_session = std::make_unique<Session>();
        m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
    }

    void cleanup()
    {
        m_session.reset();
        m_serveur.reset();
        m_releve.reset();
        m_expediteur.reset();
        m_dossier.reset();
    }

    void releve()
    {
        Operation* operation = releverASigner();
        QVERIFY(operation != nullptr);
        QCOMPARE(Operation::etatToString(operation->getEtat()), QStringLiteral("REUSSI"));
        QCOMPARE(operation->getEtatAttendu(), 60);
        QVERIFY(operation->estASigner());
        // State type, number of states, number, configured extension.
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList{"60.3.4242.qvdoc"});
        QCOMPARE(operation->getEnveloppe()->getNomFichier(), QStringLiteral("60.3.4242.qvdoc"));
        QVERIFY(m_serveur->attendreJournal(3, 20000));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{101, 107, 110}));
        QCOMPARE(m_serveur->journal().first().champs, (QStringList{"4242", "60", "opaque"}));
        const QVariant progression = m_session->getReceptions()->data(m_session->getReceptions()->index(0, 6));
        QCOMPARE(progression, QVariant(-98.0));
        // QVariant compares an int and a double as equal: the type is checked too.
        QCOMPARE(progression.typeId(), QMetaType::Double);
    }

    void accuseSigne()
    {
        Operation* operation = releverASigner();
        QVERIFY(operation != nullptr);
        m_releve->definirApresAccuse(NUMERO, octetsEnveloppe({20, 60, 80}));
        m_serveur->viderJournal();
        QBuffer donnees;
        donnees.setData("4242");
        QFile certificat(PkiTest::chemin("utilisateurs/clair.pem"));
        operation->relever(OpenSSLFactory::signerAvecFichierCertificat(&donnees, &certificat, ""));
        QVERIFY(operation->wait(20000));
        QCOMPARE(Operation::etatToString(operation->getEtat()), QStringLiteral("REUSSI"));
        QCOMPARE(operation->getEtatAttendu(), 80);
        QVERIFY(operation->estRelevee());
        // The file of the previous state is replaced by the new state's.
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList{"80.4.4242.qvdoc"});
        QVERIFY(m_serveur->attendreJournal(3, 20000));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{106, 107, 110}));
    }

    // Mended fault: the envelope that a signed acknowledgement brings back
    // under the name it already had (same state, same number of states) was
    // written over the only copy, then deleted as the previous state's file.
    // It replaces that file whole and stays.
    void accuseReecritSousLeMemeNom()
    {
        Operation* operation = releverASigner();
        QVERIFY(operation != nullptr);
        m_releve->definirApresAccuse(NUMERO, octetsEnveloppe({20, 60}, "contenu apres l'accuse"));
        operation->relever(signerAccuse());
        QVERIFY(operation->wait(20000));
        QCOMPARE(Operation::etatToString(operation->getEtat()), QStringLiteral("REUSSI"));
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList{"60.3.4242.qvdoc"});
        QCOMPARE(operation->getEnveloppe()->getDocument()->getCourrier()->lireContenu(),
                 QByteArray("contenu apres l'accuse"));
    }

    // Mended fault: on a full disk a pickup left an empty or short envelope
    // file ("80.3.<n>.qvdoc", 0 bytes) and reported the "Versions
    // incompatibles" (201) of reading it back. The envelope is written aside
    // and renamed over its name only once whole: the transfer fails with a
    // write error (303) naming the file, the server is told (108), and no
    // file of the new state is left. The same holds for the envelope that a
    // signed acknowledgement brings back; the previous state's file, the
    // letter's only local copy, then stays as it was (mended fault: it was
    // removed whatever the outcome, and the signed letter was lost).
    void releveSurDisquePlein_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::addColumn<bool>("accuse");
        QTest::addColumn<int>("tailleLettre");
        // Why, in the user's words: a file size limit leaves the disk with
        // room, and the folder takes writes.
        QTest::addColumn<QString>("cause");
        const QString plein = QStringLiteral("le disque du dossier %1 est plein");
        const QString echec = QStringLiteral("l'écriture dans le dossier %1 a échoué");
        // A small envelope stays in the file's buffer until it is closed;
        // a large letter is written straight through.
        QTest::newRow("systeme de fichiers plein, releve") << true << false << 20 << plein;
        QTest::newRow("systeme de fichiers plein, grosse lettre") << true << false << 256 * 1024 << plein;
        QTest::newRow("systeme de fichiers plein, accuse signe") << true << true << 20 << plein;
        QTest::newRow("taille de fichier limitee, releve") << false << false << 20 << echec;
        QTest::newRow("taille de fichier limitee, accuse signe, grosse lettre") << false << true << 256 * 1024 << echec;
    }

    void releveSurDisquePlein()
    {
        QFETCH(bool, tmpfs);
        QFETCH(bool, accuse);
        QFETCH(int, tailleLettre);
        QFETCH(QString, cause);
        std::unique_ptr<SystemeFichiersPlein> disque;
        if (tmpfs) {
            // The save folder on a small file system of its own.
            disque = std::make_unique<SystemeFichiersPlein>(m_dossier->fichier("sauvegarde"));
            if (!disque->estMonte())
                QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + disque->raison()));
        }
        Operation* operation = nullptr;
        PKCS7* accuseDuDestinataire = nullptr;
        QString nom;
        QByteArray octets;
        QByteArray aSigner;
        if (accuse) {
            operation = releverASigner();
            QVERIFY(operation != nullptr);
            aSigner = lire(dossierReleve() + QStringLiteral("/60.3.4242.qvdoc"));
            QVERIFY(!aSigner.isEmpty());
            octets = octetsEnveloppe({20, 60, 80}, QByteArray(tailleLettre, 'x'));
            m_releve->definirApresAccuse(NUMERO, octets);
            accuseDuDestinataire = signerAccuse();
            nom = QStringLiteral("80.4.4242.qvdoc");
        } else {
            QVERIFY(QDir().mkpath(dossierReleve()));
            octets = octetsEnveloppe({20, 80}, QByteArray(tailleLettre, 'x'));
            m_releve->deposer(NUMERO, octets);
            operation = nouvelleOperation();
            nom = QStringLiteral("80.3.4242.qvdoc");
        }
        m_serveur->viderJournal();
        {
            std::unique_ptr<LimiteTailleFichiers> limite;
            if (tmpfs) {
                QVERIFY(disque->remplir());
            } else {
                limite = std::make_unique<LimiteTailleFichiers>(rlim_t(octets.size() / 2));
                QVERIFY(limite->estActive());
            }
            if (accuse)
                operation->relever(accuseDuDestinataire);
            else
                operation->lancer(NUMERO, m_serveur->adresse(), 80, "opaque");
            QVERIFY(operation->wait(20000));
        }
        // Mended fault: a signed letter the disk could not take left the row
        // failed and without its letter. It stays to sign, as it was; the
        // operator recorded the signature and hands the letter out signed.
        QCOMPARE(QVariantList({Operation::etatToString(operation->getEtat()), operation->estAccusable(),
                               int(operation->getEchecAccuse())}),
                 accuse ? QVariantList({QStringLiteral("REUSSI"), true,
                                        int(Operation::EchecAccuse::EnregistreNonEcrit)})
                        : QVariantList({QStringLiteral("ECHEC"), false, int(Operation::EchecAccuse::Aucun)}));
        QVERIFY(operation->getErreur() != nullptr);
        QCOMPARE(operation->getErreur()->getCode(), 303);
        // The file, then why and where the letter waits: the row's words.
        QCOMPARE(operation->getErreur()->getParametres()->first(),
                 dossierReleve() + QLatin1Char('/') + nom + QStringLiteral(" : ")
                     + cause.arg(QDir::toNativeSeparators(dossierReleve()))
                     + QStringLiteral(" ; ce courrier n'a pas été relevé : il reste en attente chez Quorvane"));
        QCOMPARE(QDir(dossierReleve()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 accuse ? QStringList{"60.3.4242.qvdoc"} : QStringList());
        if (accuse)
            QCOMPARE(lire(dossierReleve() + QStringLiteral("/60.3.4242.qvdoc")), aSigner);
        QVERIFY(m_serveur->attendreJournal(3, 20000));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{accuse ? 106 : 101, 108, 110}));
    }

    void accuseCoupe_data()
    {
        QTest::addColumn<bool>("refus");
        QTest::addColumn<int>("panne");
        QTest::newRow("accuse signe, connexion coupee sans reponse") << false << int(PanneOperateur::Fermeture);
        QTest::newRow("accuse signe, connexion coupee dans l'enveloppe")
            << false << int(PanneOperateur::CoupureDansCharge);
        QTest::newRow("refus, connexion coupee sans reponse") << true << int(PanneOperateur::Fermeture);
    }

    // Mended fault: a connection cut while the acknowledgement was exchanged
    // removed the previous state's file all the same, and the recipient held
    // neither the letter nor that file. The exchange fails and the file stays
    // byte for byte, for the next session to load.
    // Mended fault: the row then lost its letter. It keeps it, to sign, and
    // says the operator may have recorded the act.
    void accuseCoupe()
    {
        QFETCH(bool, refus);
        QFETCH(int, panne);
        Operation* operation = releverASigner();
        QVERIFY(operation != nullptr);
        const QString fichier = dossierReleve() + QStringLiteral("/60.3.4242.qvdoc");
        const QByteArray aSigner = lire(fichier);
        QVERIFY(!aSigner.isEmpty());
        // A whole envelope of the new state, cut on its way when so scripted.
        const qint32 type = refus ? RoleReleve::CS_AR_REFUSE : RoleReleve::CS_AR_SIGNE;
        const qint32 typeReponse = refus ? RoleReleve::SC_AR_REFUSE_OK : RoleReleve::SC_ENVELOPPE;
        m_serveur->programmerReponse(
            type, ReponseProgrammee::envoyer(TrameOperateur(typeReponse, refus ? QByteArray() : octetsEnveloppe({20, 60, 80})),
                                             PanneOperateur(panne)));
        m_serveur->viderJournal();
        if (refus)
            operation->refuser();
        else
            operation->relever(signerAccuse());
        QVERIFY(operation->wait(30000));
        QCOMPARE(QVariantList({Operation::etatToString(operation->getEtat()), operation->estAccusable(),
                               int(operation->getEchecAccuse()), operation->estRefus()}),
                 QVariantList({QStringLiteral("REUSSI"), true, int(Operation::EchecAccuse::PeutEtreEnregistre), false}));
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList{"60.3.4242.qvdoc"});
        QCOMPARE(lire(fichier), aSigner);
        QVERIFY(m_serveur->attendreJournal(1, 20000));
        QCOMPARE(m_serveur->typesRecus().first(), type);
    }

    void lettreEnAttenteGardeeJusquAuReleveSuivant_data()
    {
        QTest::addColumn<bool>("refus");
        QTest::addColumn<QList<int>>("etatsRemis");
        QTest::addColumn<QString>("nomRemis");
        QTest::newRow("accuse signe perdu, remise relevee") << false << QList<int>{20, 60, 80}
                                                            << QStringLiteral("80.4.4242.qvdoc");
        QTest::newRow("accuse signe perdu, remise encore a signer") << false << QList<int>{20, 60}
                                                                    << QStringLiteral("60.3.4242.qvdoc");
        QTest::newRow("refus perdu, remise encore a signer") << true << QList<int>{20, 60}
                                                             << QStringLiteral("60.3.4242.qvdoc");
    }

    // Mended fault (a deliberate deviation from removing the letters still to
    // sign at login): an acknowledgement the operator recorded but never
    // answered left the letter's file, which the next login deleted; the
    // operator no longer lists the letter, and the recipient kept no copy.
    // The file stays, listed, through the following logins; a pickup that
    // lists the letter past its pickup makes it signable again.
    void lettreEnAttenteGardeeJusquAuReleveSuivant()
    {
        QFETCH(bool, refus);
        QFETCH(QList<int>, etatsRemis);
        QFETCH(QString, nomRemis);
        ouvrirSessionAbonne();
        Operation* operation = releverASigner();
        QVERIFY(operation != nullptr);
        const QString fichier = dossierReleve() + QStringLiteral("/60.3.4242.qvdoc");
        const QByteArray aSigner = lire(fichier);
        QVERIFY(!aSigner.isEmpty());
        // The operator takes the acknowledgement in and closes without a word.
        m_serveur->programmerReponse(refus ? RoleReleve::CS_AR_REFUSE : RoleReleve::CS_AR_SIGNE,
                                     ReponseProgrammee::fermer());
        if (refus)
            operation->refuser();
        else
            operation->relever(signerAccuse());
        QVERIFY(operation->wait(30000));
        QCOMPARE(QVariantList({Operation::etatToString(operation->getEtat()), operation->estAccusable()}),
                 QVariantList({QStringLiteral("REUSSI"), true}));

        // Two more logins on the same data folder, each ended as a logout ends
        // it; nothing brings the letter again meanwhile.
        for (int connexion = 2; connexion <= 3; ++connexion) {
            m_session->sauvegarder();
            ouvrirSessionAbonne();
            QCOMPARE(fichiersReleve(dossierReleve()), QStringList{"60.3.4242.qvdoc"});
            QCOMPARE(lire(fichier), aSigner);
            ModelListeOperation* receptions = m_session->getReceptions();
            QCOMPARE(receptions->rowCount(), 1);
            const Operation* gardee = receptions->getOperation(0);
            QCOMPARE(QVariantList({gardee->getEtat(), gardee->getEnveloppe()->getNumero(),
                                   gardee->getEnveloppe()->getEtatCourant()->getType()}),
                     QVariantList({int(Operation::REUSSI), NUMERO, 60}));
        }

        // Listed past its pickup, the letter is asked for no more (a mended
        // fault: every pickup brought each letter waiting to be signed again):
        // the row read from its file takes its location and can be signed or
        // refused again, its file as it was.
        m_releve->deposer(NUMERO, octetsEnveloppe(etatsRemis, "lettre remise a nouveau"));
        m_serveur->viderJournal();
        QList<QStringList> localisations{{QString::number(NUMERO), m_serveur->adresse(), "60", "opaque"}};
        m_session->lancerReleve(localisations);
        ModelListeOperation* receptions = m_session->getReceptions();
        QCOMPARE(receptions->rowCount(), 1);
        QVERIFY(receptions->getOperation(0)->estAccusable());
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList{"60.3.4242.qvdoc"});
        QCOMPARE(lire(fichier), aSigner);
        QCOMPARE(m_serveur->typesRecus(), QList<qint32>());
        Q_UNUSED(nomRemis)
    }

    void refus()
    {
        Operation* operation = releverASigner();
        QVERIFY(operation != nullptr);
        m_serveur->viderJournal();
        operation->refuser();
        QVERIFY(operation->wait(20000));
        QCOMPARE(Operation::etatToString(operation->getEtat()), QStringLiteral("REUSSI"));
        QCOMPARE(operation->getEnveloppe()->getEtatCourant()->getType(), 560);
        QCOMPARE(operation->getEtatAttendu(), 560);
        QVERIFY(m_releve->estRefusee(NUMERO));
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList());
        ModelListeOperation* receptions = m_session->getReceptions();
        QCOMPARE(receptions->data(receptions->index(0, 6)), QVariant(-96));
        QCOMPARE(receptions->data(receptions->index(0, 6)).typeId(), QMetaType::Int);
        QVERIFY(m_serveur->attendreJournal(2, 20000));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{113, 110}));
    }

    void erreurServeur_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("jetonEfface");
        QTest::newRow("session expiree") << 412 << true;
        QTest::newRow("code faux") << 410 << true;
        QTest::newRow("autre") << 10204 << false;
    }

    // The codes 410 and 412 clear the session's strong authentication; others
    // leave it.
    void erreurServeur()
    {
        QFETCH(int, code);
        QFETCH(bool, jetonEfface);
        JournalOperateur::declarerFrontaux(*m_dossier, {m_serveur->adresse()});
        m_session->init();
        m_session->demanderAuthentificationOTP(QStringLiteral("654321"), NUMERO);
        const QString jeton = m_session->getJeton();
        QVERIFY(!jeton.isEmpty());
        QVERIFY(m_serveur->attendreJournal(4, 20000));
        m_serveur->viderJournal();
        m_serveur->programmerReponse(101, ReponseProgrammee::envoyer(RoleReleve::erreur(204, code)));
        Operation* operation = nouvelleOperation();
        operation->lancer(NUMERO, m_serveur->adresse(), 60, "opaque");
        QVERIFY(operation->wait(20000));
        QCOMPARE(operation->getEtat(), int(Operation::ECHEC));
        QVERIFY(operation->getErreur() != nullptr);
        QCOMPARE(operation->getErreur()->getCode(), code);
        QCOMPARE(operation->getErreur()->getParametres()->first(),
                 QStringLiteral("Erreur de transfert de l'enveloppe No 4242"));
        QCOMPARE(operation->getEnveloppe(), nullptr);
        QVERIFY(m_serveur->attendreJournal(3, 20000));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{101, 108, 110}));
        QCOMPARE(fichiersReleve(dossierReleve()), QStringList());
        QCOMPARE(m_session->getJeton(), jetonEfface ? QString() : jeton);
    }

    // Mended fault: called from a pickup thread, lancerReleve returned before
    // its rows existed (they were posted to the model's thread), and the
    // thread counted none. Locations with fewer than four texts or an empty
    // opaque text start nothing, yet count in the trace.
    void releveDepuisUnAutreFil()
    {
        const QString adresse = m_serveur->adresse();
        QList<QStringList> localisations{{"4242", adresse, "70", "opaque"},
                                         {"4243", adresse, "70", "opaque"},
                                         {"4244", adresse, "70"},
                                         {"4245", adresse, "70", ""}};
        std::atomic<int> lignes{-1};
        std::unique_ptr<QThread> fil(QThread::create([&]() {
            m_session->lancerReleve(localisations);
            lignes = m_session->getReceptions()->rowCount();
        }));
        fil->start();
        QTRY_VERIFY(fil->isFinished());
        QCOMPARE(lignes.load(), 2);
        QVERIFY(m_dossier->lireTraces().contains("Session::lancerReleve - nb localisations : 4"));
        QList<qint64> numeros;
        for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i) {
            Operation* operation = m_session->getReceptions()->getOperation(i);
            QVERIFY(operation->wait(20000));
            numeros << operation->getNumero();
        }
        QCOMPARE(numeros, QList<qint64>({4242, 4243}));
    }

    // Deliberate: a 213 in reply to a first pickup (no envelope yet) fails
    // the transfer instead of dereferencing a missing envelope.
    void refusSansEnveloppe()
    {
        m_serveur->programmerReponse(101, ReponseProgrammee::envoyer(TrameOperateur(213)));
        Operation* operation = nouvelleOperation();
        operation->lancer(NUMERO, m_serveur->adresse(), 60, "opaque");
        QVERIFY(operation->wait(20000));
        QCOMPARE(operation->getEtat(), int(Operation::ECHEC));
        QCOMPARE(operation->getErreur()->getCode(), 10204);
    }

    void serveurInaccessible()
    {
        ServeurOperateurTest inconnu(m_tls.configurationServeur(EnvironnementTls::CertificatServeur::AutoriteInconnue));
        QVERIFY2(inconnu.demarrer(), qPrintable(inconnu.erreur()));
        Operation* operation = nouvelleOperation();
        operation->lancer(NUMERO, inconnu.adresse(), 60, "opaque");
        QVERIFY(operation->wait(20000));
        QCOMPARE(operation->getEtat(), int(Operation::ECHEC));
        QCOMPARE(operation->getErreur()->getCode(), 10204);
        QCOMPARE(*operation->getErreur()->getParametres(),
                 QStringList{"Operation::run - Le serveur de depot n'est plus accessible"});
        QCOMPARE(operation->getConnexion(), nullptr);
    }

    void controlesAvantAccuse_data()
    {
        QTest::addColumn<int>("etatAttendu");
        QTest::addColumn<int>("code");
        QTest::newRow("deja releve") << 80 << 5004;
        QTest::newRow("refuse") << 560 << 10301;
        QTest::newRow("autre") << 20 << 10204;
    }

    // After a failed pickup the expected state is what the location gave.
    void controlesAvantAccuse()
    {
        QFETCH(int, etatAttendu);
        QFETCH(int, code);
        Operation* operation = nouvelleOperation();
        operation->lancer(NUMERO, QStringLiteral("127.0.0.1:%1").arg(ServeurOperateurTest::portFerme()), etatAttendu,
                          "t");
        QVERIFY(operation->wait(20000));
        const auto releve = capturerException([&] { operation->relever(nullptr); });
        const auto refus = capturerException([&] { operation->refuser(); });
        QVERIFY(releve && refus);
        QCOMPARE(QVariantList({releve->getCode(), releve->getParametres()->first(), refus->getCode(),
                               refus->getParametres()->first()}),
                 QVariantList({code, "Operation::relever - l'etat de l'enveloppe n'est pas a signer", code,
                               "Operation::refuser - l'etat de l'enveloppe n'est pas a signer"}));
    }

    void accuseSurOperationChargee()
    {
        std::unique_ptr<Operation> operation(new Operation(nullptr));
        const auto e = capturerException([&] { operation->relever(nullptr); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 10204);
    }

    void accusePendantLeTransfert()
    {
        // A server that never answers keeps the pickup running.
        m_serveur->programmerReponse(101, ReponseProgrammee::rien());
        Operation* operation = nouvelleOperation();
        operation->lancer(NUMERO, m_serveur->adresse(), 60, "opaque");
        QVERIFY(m_serveur->attendreJournal(1, 10000));
        QTRY_VERIFY(operation->getConnexion() != nullptr);
        const auto e = capturerException([&] { operation->relever(nullptr); });
        QVERIFY(e);
        QCOMPARE(QVariantList({e->getCode(), e->getParametres()->first()}),
                 QVariantList({409, "Operation::relever - isRunning"}));
        m_serveur->arreter();
        QVERIFY(operation->wait(30000));
    }

    // A sending's connection lent to the row: in progress, its progress not
    // yet known, while lent; the lending over, the sending frees it and the
    // row (freed after it) never touches it again.
    void progressionInconnue()
    {
        std::unique_ptr<Operation> operation(new Operation(nullptr));
        auto connexion = std::make_unique<ConnexionClient>();
        {
            const Operation::ConnexionPretee pretee(*operation, *connexion);
            QCOMPARE(operation->getConnexion(), connexion.get());
            QCOMPARE(operation->getProgression(), -100.0);
            QVERIFY(operation->estNonTerminee());
        }
        QCOMPARE(operation->getConnexion(), nullptr);
        QCOMPARE(operation->getProgression(), -97.0);
        connexion.reset();
        operation.reset();
    }

    void aEnvoyer_data()
    {
        QTest::addColumn<int>("etatEnveloppe");
        QTest::addColumn<int>("etatTransfert");
        QTest::addColumn<bool>("attendu");
        QTest::newRow("a envoyer, pas commence") << 10 << -100 << true;
        QTest::newRow("en attente, echec") << 20 << -99 << true;
        QTest::newRow("a envoyer, reussi") << 10 << -98 << false;
        QTest::newRow("depose") << 30 << -100 << false;
        QTest::newRow("depose, echec") << 30 << -99 << false;
    }

    void aEnvoyer()
    {
        QFETCH(int, etatEnveloppe);
        QFETCH(int, etatTransfert);
        QFETCH(bool, attendu);
        Enveloppe* enveloppe = PreparationTest::enveloppe(*m_dossier, m_expediteur.get(), 20, 0,
                                                          PreparationTest::destinataire("Dupont"));
        if (etatEnveloppe != 10)
            enveloppe->ajouterEtat(etatEnveloppe, true);
        std::unique_ptr<Operation> operation(new Operation(nullptr));
        operation->setEnveloppe(enveloppe, true);
        operation->setEtat(etatTransfert);
        QCOMPARE(operation->estAEnvoyer(), attendu);
    }

    void nomsDesEtats()
    {
        QCOMPARE(QStringList({Operation::etatToString(-100), Operation::etatToString(-99), Operation::etatToString(-98),
                              Operation::etatToString(-97), Operation::etatToString(-96)}),
                 QStringList({"PAS_COMMENCE", "ECHEC", "REUSSI", "EN_COURS", "etat transfert inconnu !"}));
    }
};

QTEST_GUILESS_MAIN(tst_Operation)
#include "tst_Operation.moc"
