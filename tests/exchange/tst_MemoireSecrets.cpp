// What the session leaves in memory: no password digest, one-time code or
// pass phrase in the blocks it frees, no pass phrase kept after a mass
// sending, and no OpenSSL object released twice. The session talks to the
// standalone sandbox operator in a child process, so that only the client's
// own frees are watched.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "EnvironnementTls.h"
#include "JournalOperateur.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "SurveillanceLiberations.h"

#include "exchange/Batch.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <openssl/pkcs7.h>

namespace
{
const QString LOGIN = QStringLiteral("abonne@exemple.fr");
const QString CERTIFICAT = QStringLiteral("utilisateurs/chiffre.pem");

// A one-time code as a request carries it: a QString, UTF-16 big-endian.
QByteArray enUtf16GrosBoutiste(const QString& texte)
{
    QByteArray octets;
    for (const QChar c : texte) {
        octets.append(char(c.unicode() >> 8));
        octets.append(char(c.unicode() & 0xff));
    }
    return octets;
}
} // namespace

class TestMemoireSecrets : public QObject
{
    Q_OBJECT

public:
    explicit TestMemoireSecrets(bool surveillanceOpenSSL) : m_surveillanceOpenSSL(surveillanceOpenSSL) {}

private:
    const bool m_surveillanceOpenSSL;
    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    QProcess m_bacASable;
    // Read once, unbuffered, and kept: no other copy of it is ever freed.
    QByteArray m_passePhrase;
    const QString m_code = QStringLiteral("123456");

    std::unique_ptr<Session> ouvrirSession(const QString& sauvegarde)
    {
        auto session = std::make_unique<Session>();
        session->setAbonne(true);
        session->setUtilisateur(LOGIN, MotDePasseTest::SECRET.constData(), false);
        session->setEmplacementSauvegarde(m_dossier->fichier(sauvegarde));
        session->getPreparations()->vider();
        session->getReceptions()->vider();
        session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        return session;
    }

    std::unique_ptr<Batch> nouveauBatch(Session& session)
    {
        m_dossier->ecrireFichier(QStringLiteral("source/lettre.pdf"), "%PDF-1.4 lettre de masse");
        auto* destinataires = new QList<Destinataire*>;
        auto* d = new Destinataire;
        d->setNom(QStringLiteral("Martin"));
        d->setAdresseL1(QStringLiteral("1 rue du Port"));
        d->setCp(QStringLiteral("44000"));
        d->setCommune(QStringLiteral("Nantes"));
        destinataires->append(d);
        auto batch = std::make_unique<Batch>(&session);
        batch->init(&session, Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                    m_dossier->fichier(QStringLiteral("source/lettre.pdf")), {}, MetaDonnees(), 0,
                    InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
        return batch;
    }

    static void preparer(Session& session)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setPrenom(QStringLiteral("Éloïse"));
        destinataire.setEmail(QStringLiteral("destinataire@exemple.fr"));
        session.ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire,
                                           Fichier(QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 lettre")), {},
                                           MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                            CONFIGURATION_SYSTEME);

        QFile fichier(PkiTest::chemin(QStringLiteral("utilisateurs/chiffre.motdepasse")));
        QVERIFY(fichier.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        m_passePhrase = QByteArray(64, '\0');
        const qint64 lus = fichier.read(m_passePhrase.data(), m_passePhrase.size());
        QVERIFY(lus > 1);
        m_passePhrase.truncate(lus - 1);  // without its line end

        const ConfigurationServeurTest configuration =
            m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide);
        m_bacASable.setProgram(QString::fromLocal8Bit(qgetenv("QUORVANE_BUILD_DIR")) + "/bin/operateur-test-serveur");
        m_bacASable.setArguments({QStringLiteral("--certificat"), configuration.certificat, QStringLiteral("--cle"),
                                  configuration.cle, QStringLiteral("--certificat-expediteur"),
                                  PkiTest::chemin(CERTIFICAT), QStringLiteral("--port"), QStringLiteral("0")});
        // It prints every frame it receives: into a file, which never fills up
        // while the test waits on the session.
        const QString sortie = m_dossier->fichier(QStringLiteral("bac-a-sable.txt"));
        m_bacASable.setStandardOutputFile(sortie);
        m_bacASable.start();
        QVERIFY(m_bacASable.waitForStarted());
        const QRegularExpression motif(QStringLiteral("a l'ecoute sur (127\\.0\\.0\\.1:\\d+)"));
        const auto ecoute = [&sortie, &motif]() {
            QFile fichier(sortie);
            return fichier.open(QIODevice::ReadOnly) ? motif.match(QString::fromLocal8Bit(fichier.readAll()))
                                                     : QRegularExpressionMatch();
        };
        QTRY_VERIFY(ecoute().hasMatch());
        JournalOperateur::declarerFrontaux(*m_dossier, {ecoute().captured(1)});
    }

    void cleanupTestCase()
    {
        m_bacASable.terminate();
        m_bacASable.waitForFinished(10000);
        m_dossier.reset();
    }

    // Mended fault: the payloads of the login, the strong authentication, the
    // locations, the deposits (sending and mass sending) and the registration
    // were freed unwiped, and some copied on the way; the digest, the code and
    // the pass phrase stayed in freed memory.
    void aucunSecretDansLaMemoireLiberee()
    {
        auto session = ouvrirSession(QStringLiteral("sauvegarde-secrets"));
        preparer(*session);
        auto batch = nouveauBatch(*session);
        Destinataire nouveau;
        nouveau.setNom(QStringLiteral("Durand"));
        nouveau.setPrenom(QStringLiteral("Paul"));
        nouveau.setEmail(QStringLiteral("paul.durand@exemple.fr"));
        Fichier fiche(QStringLiteral("fiche.pdf"), QByteArray("%PDF-1.4 fiche face a face"));
        const QString chemin = PkiTest::chemin(CERTIFICAT);

        // Built before the watch starts and freed after it ends.
        const QList<QByteArray> secrets{MotDePasseTest::SECRET, enUtf16GrosBoutiste(m_code), m_passePhrase};
        SurveillanceLiberations::armer(secrets);
        session->demanderAuthentification();
        session->demanderAuthentificationOTP(m_code, 0);
        capturerException([&] { session->demanderLocalisationsAbonne(); });
        session->lancerSignatureEtEnvoi(chemin, m_passePhrase.constData());
        const bool envoye = session->wait(60000);
        std::unique_ptr<Destinataire> inscrit(
            session->demanderInscription(&nouveau, QStringLiteral("Choisi-1234"), &fiche, false, QDate(), {1}));
        batch->lancer(chemin, m_passePhrase.constData());
        const bool masse = batch->wait(60000);
        const SurveillanceLiberations::Bilan bilan = SurveillanceLiberations::desarmer();

        // Everything above really went to the operator.
        QVERIFY(envoye && masse);
        QCOMPARE(session->getPreparations()->getOperation(0)->getProgression(), double(Operation::REUSSI));
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
        QVERIFY(inscrit && inscrit->getIdAbonne() > 0);
        QVERIFY2(bilan.blocsAvecSecret == 0, qPrintable(bilan.details));
    }

    // Mended fault: after a mass sending the session kept the certificate's
    // pass phrase, so anything could sign with it later without asking.
    void passePhraseOublieeApresEnvoiMassif()
    {
        auto session = ouvrirSession(QStringLiteral("sauvegarde-masse"));
        auto batch = nouveauBatch(*session);
        batch->lancer(PkiTest::chemin(CERTIFICAT), m_passePhrase.constData());
        QVERIFY(batch->wait(60000));
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));

        Enveloppe enveloppe(session->getProfil());
        const auto erreur = capturerException([&] { session->signerEnveloppe(&enveloppe); });
        QVERIFY(erreur);
        QVERIFY(enveloppe.getPreuves()->isEmpty());
    }

    // Mended fault: the signer check released the signer's certificate, which
    // the PKCS#7 holds and releases again; OpenSSL then wrote into the freed
    // certificate (its reference count) on every sending with a certificate.
    void certificatDuSignataireLibereUneFois()
    {
        if (!m_surveillanceOpenSSL)
            QSKIP("OpenSSL a alloue avant l'installation de la surveillance");
        auto session = ouvrirSession(QStringLiteral("sauvegarde-signataire"));
        session->demanderAuthentification();
        const QList<QByteArray> aucun;
        SurveillanceLiberations::armer(aucun);
        const auto erreur = capturerException(
            [&] { session->signerEtEnvoyerPreparations(PkiTest::chemin(CERTIFICAT), m_passePhrase.constData()); });
        const SurveillanceLiberations::Bilan bilan = SurveillanceLiberations::desarmer();
        QVERIFY2(!erreur, erreur ? qPrintable(erreur->getParametres()->join(QLatin1Char(' '))) : "");
        QVERIFY2(bilan.blocsEcritsApres == 0, qPrintable(bilan.details));
    }

    // Mended fault: a signed acknowledgement handed to an operation that
    // refuses it (here: nothing was picked up) was neither kept nor freed.
    void accuseRefuseLibere()
    {
        if (!m_surveillanceOpenSSL)
            QSKIP("OpenSSL a alloue avant l'installation de la surveillance");
        Operation operation(nullptr);
        const QList<QByteArray> aucun;
        SurveillanceLiberations::armer(aucun);
        PKCS7* accuse = PKCS7_new();
        const auto erreur = capturerException([&] { operation.relever(accuse); });
        const bool libere = SurveillanceLiberations::libereParOpenSSL(accuse);
        SurveillanceLiberations::desarmer();
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 10204);
        QVERIFY(libere);
    }
};

// OpenSSL's allocator is hooked before anything allocates through it.
int main(int argc, char* argv[])
{
    const bool surveillanceOpenSSL = SurveillanceLiberations::installer();
    QCoreApplication application(argc, argv);
    TestMemoireSecrets test(surveillanceOpenSSL);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MemoireSecrets.moc"
