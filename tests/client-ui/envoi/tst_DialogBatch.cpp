// The mass-sending monitor: "batch.dat" fixtures in each state, and whole
// batches against the sandbox operator on loopback (real TLS, real frames),
// driven through the dialog's buttons and close while its monitoring loop runs.
#include "ArretEchange.h"
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ComptageSauvegardes.h"
#include "ChargeOperateur.h"
#include "EnvironnementTls.h"
#include "JournalOperateur.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include "DialogBatch.h"
#include "Images.h"
#include "Trel.h"

#include "exchange/Batch.h"
#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace
{
const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");
// Bounds that hold on two busy cores: a few letters signed and deposited on
// loopback, and a batch let go, which without the mend waits for the
// operator's reply (the session's 60 s time-out).
constexpr int ATTENTE_LETTRES_MS = 60000;
constexpr int LACHER_MAX_MS = 30000;

// The recipients' names of the deposits the operator received, in order.
QStringList depotsRecus(const QList<TrameJournalisee>& journal)
{
    QStringList noms;
    for (const TrameJournalisee& trame : journal) {
        if (trame.type != 105)
            continue;
        QDataStream flux(trame.charge);
        Enveloppe enveloppe;
        flux >> enveloppe;
        noms << enveloppe.getDestinataireEnrichi()->getNom();
    }
    return noms;
}

QString nomDuContact(int i)
{
    return QStringLiteral("Contact%1").arg(i);
}

TrameOperateur refusDepot(qint32 code)
{
    return TrameOperateur(204, ChargeOperateur::valeur<qint32>(code));
}

// The monitor's hides and shows, in order.
class EnregistreurVisibilite : public QObject
{
public:
    explicit EnregistreurVisibilite(QWidget* fenetre)
    {
        fenetre->installEventFilter(this);
    }
    QStringList evenements;

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (evenement->type() == QEvent::Hide)
            evenements << QStringLiteral("masque");
        else if (evenement->type() == QEvent::Show)
            evenements << QStringLiteral("montre");
        return QObject::eventFilter(objet, evenement);
    }
};
} // namespace

class TestDialogBatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Trel* m_fenetre = nullptr;

    DialogBatch* moniteur() const { return m_fenetre->getDialogBatch(); }
    Ui::dialogBatchClass formulaire() const { return moniteur()->getUi(); }
    QString fichierBatch() const { return m_dossier->fichier(QStringLiteral("sauvegarde/batch.dat")); }

    // A batch of n recipients, saved not started; its letter is signed with
    // the maker's material from the settings when it starts.
    std::unique_ptr<Batch> nouveauBatch(int n, int niveau = Enveloppe::SIMPLE)
    {
        Session* session = Trel::getSession();
        m_dossier->ecrireFichier(QStringLiteral("source/lettre.pdf"), QByteArray("%PDF-1.4 lettre ").repeated(50));
        auto* liste = new QList<Destinataire*>;
        for (int i = 0; i < n; ++i) {
            auto* d = new Destinataire;
            d->setCivilite(2);
            d->setNom(nomDuContact(i + 1));
            d->setAdresseL1(QStringLiteral("%1 rue du Port").arg(i + 1));
            d->setCp(QStringLiteral("44000"));
            d->setCommune(QStringLiteral("Nantes"));
            d->setEmail(QStringLiteral("contact%1@exemple.fr").arg(i + 1));
            d->setTelPrincipal(QStringLiteral("0240000000"));
            liste->append(d);
        }
        auto batch = std::make_unique<Batch>(session);
        batch->init(session, niveau, Enveloppe::LETTRE, liste, m_dossier->fichier(QStringLiteral("source/lettre.pdf")),
                    {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
        session->setMethodeSignature(SIGNATURE_INVALIDE);
        return batch;
    }

    // "batch.dat" with another index and state: the first two big-endian
    // 32-bit words of the file.
    void ecrireEntete(qint32 indice, qint32 etat)
    {
        QFile fichier(fichierBatch());
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        QDataStream flux(&fichier);
        flux << indice << etat;
    }

    Batch* chargerBatch()
    {
        auto* batch = new Batch(Trel::getSession());
        batch->charger();
        return batch;
    }

    // Runs `action` once from the event loop as soon as `condition` holds:
    // the monitoring loop is running then.
    void quand(std::function<bool()> condition, std::function<void()> action)
    {
        auto* minuterie = new QTimer(this);
        minuterie->setInterval(5);
        connect(minuterie, &QTimer::timeout, this, [minuterie, condition, action]() {
            if (!condition())
                return;
            minuterie->stop();
            minuterie->deleteLater();
            action();
        });
        minuterie->start();
    }

    // A deposit reply held back until the batch is suspended: the suspension
    // then falls between two letters, always after the second.
    struct Retenue
    {
        std::promise<void> liberation;
        std::thread liberateur;
        ~Retenue()
        {
            if (liberateur.joinable())
                liberateur.join();
        }
    };
    void retenirDeuxiemeReponse(Retenue& retenue)
    {
        std::shared_future<void> libere = retenue.liberation.get_future().share();
        m_serveur->programmerReponse(105, ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1))));
        ReponseProgrammee reponse = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(2)));
        reponse.avantEnvoi = [libere]() { libere.wait(); };
        m_serveur->programmerReponse(105, reponse);
    }
    // From the interface thread, just before it suspends: a helper thread
    // lets the held reply go once the batch is marked suspended.
    void libererALaSuspension(Retenue& retenue, Batch* batch)
    {
        retenue.liberateur = std::thread([&retenue, batch]() {
            // Not a spin: on two busy cores it would take turns with the sending.
            while (batch->getEtat() != Batch::SUSPENDU)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            retenue.liberation.set_value();
        });
    }

    void ouvrirSession()
    {
        Session* session = Trel::getSession();
        session->reinitialiser();
        session->setAbonne(true);
        session->setUtilisateur(EXPEDITEUR, MotDePasseTest::SECRET.constData(), false);
        session->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("sauvegarde")));
        session->getPreparations()->vider();
        m_fenetre->initialiser();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        chargerImages();
        m_fenetre = Trel::instance();
    }

    void init()
    {
        m_serveur = m_tls.demarrerBacASable(m_bac);
        QVERIFY(m_serveur);
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                            CONFIGURATION_SYSTEME);
        QDir(m_dossier->fichier(QStringLiteral("sauvegarde"))).removeRecursively();
        ouvrirSession();
    }

    void cleanup()
    {
        moniteur()->setBatch(nullptr);
        moniteur()->hide();
        m_serveur.reset();
    }

    void cleanupTestCase()
    {
        m_serveur.reset();
    }

    void formulaireEtConstruction()
    {
        QCOMPARE(moniteur()->objectName(), QStringLiteral("dialogBatchClass"));
        QCOMPARE(moniteur()->windowTitle(), QStringLiteral("Module d'envoi massif"));
        QCOMPARE(moniteur()->windowModality(), Qt::ApplicationModal);
        QCOMPARE(moniteur()->size(), QSize(350, 300));
        QCOMPARE(formulaire().pushButtonDemarrer->text(), QStringLiteral("Démarrer"));
        QCOMPARE(formulaire().pushButtonFermer->text(), QStringLiteral("Fermer"));
        QVERIFY(formulaire().textEditDestinataire->isReadOnly());
        QCOMPARE(formulaire().progressBar->maximum(), 100);
    }

    // The batch already held: neither deleted nor refreshed.
    void memeBatch()
    {
        nouveauBatch(2).reset();
        QPointer<Batch> batch(chargerBatch());
        moniteur()->setBatch(batch);
        formulaire().pushButtonDemarrer->setText(QStringLiteral("témoin"));
        moniteur()->setBatch(batch);
        QVERIFY(batch);
        QCOMPARE(formulaire().pushButtonDemarrer->text(), QStringLiteral("témoin"));
        // Another one: the former is deleted.
        moniteur()->setBatch(chargerBatch());
        QVERIFY(!batch);
    }

    // Each state of the saved batch after a refresh: the button, its state,
    // the progress (a truncated percentage) and the counter as the bar's text.
    void etats_data()
    {
        QTest::addColumn<int>("indice");
        QTest::addColumn<int>("etat");
        QTest::addColumn<QString>("bouton");
        QTest::addColumn<bool>("actif");
        QTest::addColumn<int>("progression");
        QTest::addColumn<QString>("compteur");
        QTest::addColumn<int>("etatFinal");
        QTest::newRow("pas commence") << -1 << -100 << "Démarrer" << true << 0 << "0 / 3" << -100;
        QTest::newRow("suspendu") << 1 << -96 << "Reprendre" << true << 66 << "2 / 3" << -96;
        QTest::newRow("reussi") << 3 << -98 << "Fini" << false << 100 << "4 / 3" << -98;
    }
    void etats()
    {
        QFETCH(int, indice);
        QFETCH(int, etat);
        QFETCH(QString, bouton);
        QFETCH(bool, actif);
        QFETCH(int, progression);
        QFETCH(QString, compteur);
        QFETCH(int, etatFinal);
        nouveauBatch(3).reset();
        ecrireEntete(indice, etat);
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        moniteur()->setBatch(chargerBatch());
        QCOMPARE(repondeur.boites().size(), 0);
        QCOMPARE(QVariantList({formulaire().pushButtonDemarrer->text(), formulaire().pushButtonDemarrer->isEnabled(),
                               formulaire().progressBar->value(), formulaire().progressBar->text(),
                               moniteur()->getBatch()->getEtat()}),
                 QVariantList({bouton, actif, progression, compteur, etatFinal}));
    }

    // The recipient being sent, as plain text: markup of an imported list is
    // not interpreted.
    void destinataireCourant()
    {
        nouveauBatch(3).reset();
        ecrireEntete(1, Batch::SUSPENDU);
        moniteur()->setBatch(chargerBatch());
        const QString texte = formulaire().textEditDestinataire->toPlainText();
        QVERIFY2(texte.contains(QStringLiteral("2 rue du Port")), qPrintable(texte));
        QCOMPARE(texte, moniteur()->getBatch()->getContactCourant());
    }

    // A saved batch that failed is suspended as soon as it is refreshed; its
    // error is shown once, with the trace in the details and on the
    // clipboard, and a simple letter's batch is not resumed on its own.
    // Deliberate: before, a failed simple or priority batch was resumed again
    // and again.
    void echecEnregistre()
    {
        nouveauBatch(3).reset();
        ecrireEntete(1, Batch::ERREUR);
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        moniteur()->setBatch(chargerBatch());
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite boite = repondeur.boites().first();
        QCOMPARE(boite.titre, QStringLiteral("Quorvane"));
        QCOMPARE(boite.icone, QMessageBox::Critical);
        QVERIFY(boite.texte.startsWith(QStringLiteral("<b>Une erreur s'est produite pendant l'envoi.</b><br><br>")));
        QVERIFY(boite.details.contains(QStringLiteral("\n----------------------------------\n")));
        QVERIFY(boite.details.contains(QStringLiteral("sortie de monitoring")));
        const QString copie = QApplication::clipboard()->text();
        QVERIFY(copie.startsWith(boite.details.section(QLatin1Char('\n'), 0, 5)));
        QVERIFY(copie.contains(QStringLiteral("sortie de monitoring")));
        // The password's digest never reaches the support's copy.
        QVERIFY(!copie.contains(QString::fromLatin1(MotDePasseTest::SECRET)));
        QCOMPARE(moniteur()->getBatch()->getEtat(), int(Batch::SUSPENDU));
        QCOMPARE(formulaire().pushButtonDemarrer->text(), QStringLiteral("Reprendre"));
    }

    // Closing a suspended or not-started batch asks nothing and reports no
    // suspension.
    void fermerSansQuestion_data()
    {
        QTest::addColumn<int>("etat");
        QTest::newRow("suspendu") << int(Batch::SUSPENDU);
        QTest::newRow("pas commence") << int(Batch::PAS_COMMENCE);
    }
    void fermerSansQuestion()
    {
        QFETCH(int, etat);
        nouveauBatch(2).reset();
        ecrireEntete(etat == Batch::SUSPENDU ? 1 : -1, etat);
        moniteur()->setBatch(chargerBatch());
        moniteur()->show();
        m_fenetre->hide();
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        QVERIFY(moniteur()->close());
        QCOMPARE(repondeur.boites().size(), 0);
        QVERIFY(!moniteur()->isVisible());
        QVERIFY(m_fenetre->isVisible());
        QCOMPARE(moniteur()->getBatch()->getEtat(), etat);
    }

    // A picture of the monitor on a suspended batch, and on one saved while it
    // ran (a letter's outcome unknown), written when QUORVANE_CAPTURES names a
    // folder:
    // QUORVANE_CAPTURES=/tmp/captures build/bin/tst_DialogBatch captures
    void captures_data()
    {
        QTest::addColumn<int>("etat");
        QTest::addColumn<QString>("nom");
        QTest::newRow("suspendu") << int(Batch::SUSPENDU) << QStringLiteral("DialogBatch.png");
        QTest::newRow("issue inconnue") << int(Batch::EN_COURS) << QStringLiteral("DialogBatchIssueInconnue.png");
    }
    void captures()
    {
        QFETCH(int, etat);
        QFETCH(QString, nom);
        const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
        if (dossier.isEmpty())
            QSKIP("QUORVANE_CAPTURES non defini");
        QDir().mkpath(dossier);
        nouveauBatch(3).reset();
        ecrireEntete(1, etat);
        moniteur()->setBatch(chargerBatch());
        QVERIFY(moniteur()->grab().save(dossier + u'/' + nom));
    }

    // A saved batch never started: its letter has no proof of origin yet, so
    // "Démarrer" meets 407. The error is shown, the monitor hidden, and the
    // main window signs and sends the batch again: the monitor comes back
    // and every letter goes.
    void aSignerRelanceLEnvoi()
    {
        nouveauBatch(2).reset();
        QPointer<Batch> batch(chargerBatch());
        moniteur()->setBatch(batch);
        moniteur()->show();
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
        EnregistreurVisibilite visibilite(moniteur());
        const qsizetype tracesAvant = m_dossier->lireTraces().size();
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        repondeur.appuyer(QStringLiteral("OK"));
        formulaire().pushButtonDemarrer->click();

        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QVERIFY2(repondeur.boites().first().texte.contains(
                     QStringLiteral("L'envoi en nombre contient des courriers qui doivent d'abord être signés.")),
                 qPrintable(repondeur.boites().first().texte));
        QCOMPARE(visibilite.evenements, (QStringList{QStringLiteral("masque"), QStringLiteral("montre")}));
        QVERIFY(moniteur()->isVisible());
        QVERIFY(batch);
        QCOMPARE(moniteur()->getBatch(), batch.data());
        QTRY_COMPARE_WITH_TIMEOUT(batch->getEtat(), int(Batch::REUSSI), ATTENTE_LETTRES_MS);
        QCOMPARE(depotsRecus(m_serveur->journal()), QStringList({nomDuContact(1), nomDuContact(2)}));
        QVERIFY(m_dossier->lireTraces().mid(tracesAvant).contains("Trel::signerEtEnvoyerBatch"));
    }

    // A mended fault: the monitor's own batch handed to the main window (as
    // after 407) was freed when the means were refused, under the monitor
    // that still held it. It stays the monitor's, not started.
    void aSignerMoyenRefuseGardeLeLot()
    {
        nouveauBatch(2, Enveloppe::RECOMMANDE).reset();
        QPointer<Batch> batch(chargerBatch());
        moniteur()->setBatch(batch);
        QVERIFY(!Trel::getSession()->estSessionValide());
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        repondeur.echapper();
        m_fenetre->signerEtEnvoyerBatch(batch);
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogCertificatClass"));
        QVERIFY(batch);
        QCOMPARE(moniteur()->getBatch(), batch.data());
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
        QVERIFY(depotsRecus(m_serveur->journal()).isEmpty());
    }

    // Against the sandbox: a click while the batch runs suspends it after the
    // letter on the wire, shows the summary and leaves "Reprendre"; "Reprendre"
    // sends the rest; every letter is delivered once; the end shows "Fini".
    void suspendreEtReprendre()
    {
        Retenue retenue;
        retenirDeuxiemeReponse(retenue);
        Batch* batch = nouveauBatch(4).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        QVERIFY(batch->lancer(QString(), nullptr));
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        quand([this]() { return depotsRecus(m_serveur->journal()).size() == 2; },
              [&]() {
                  QCOMPARE(formulaire().pushButtonDemarrer->text(), QStringLiteral("Suspendre"));
                  libererALaSuspension(retenue, batch);
                  formulaire().pushButtonDemarrer->click();
              });
        moniteur()->rafraichir();

        QCOMPARE(batch->getEtat(), int(Batch::SUSPENDU));
        QCOMPARE(batch->getIndiceCourant(), 2);
        QCOMPARE(formulaire().pushButtonDemarrer->text(), QStringLiteral("Reprendre"));
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Information);
        QVERIFY(repondeur.boites().first().texte.contains(QStringLiteral("L'envoi en nombre a été suspendu")));

        formulaire().pushButtonDemarrer->click();
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
        QCOMPARE(QVariantList({formulaire().pushButtonDemarrer->text(), formulaire().pushButtonDemarrer->isEnabled(),
                               formulaire().progressBar->value()}),
                 QVariantList({QStringLiteral("Fini"), false, 100}));
        QCOMPARE(depotsRecus(m_serveur->journal()),
                 QStringList({nomDuContact(1), nomDuContact(2), nomDuContact(3), nomDuContact(4)}));
        // The first two replies were scripted: the post office kept the others.
        QCOMPARE(m_bac.bureau->lettres().size(), 2);
        QCOMPARE(repondeur.boites().size(), 1);
    }

    // Closing while the batch runs asks first: "No" keeps the dialog open and
    // the batch running to its end; "Yes" closes it, shows the summary and
    // brings the main window up.
    void fermerPendantLEnvoi_data()
    {
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<bool>("ouvert");
        QTest::addColumn<int>("etat");
        QTest::addColumn<int>("deposees");
        QTest::newRow("non") << "No" << true << int(Batch::REUSSI) << 4;
        QTest::newRow("oui") << "Yes" << false << int(Batch::SUSPENDU) << 2;
    }
    void fermerPendantLEnvoi()
    {
        QFETCH(QString, reponse);
        QFETCH(bool, ouvert);
        QFETCH(int, etat);
        QFETCH(int, deposees);
        Retenue retenue;
        retenirDeuxiemeReponse(retenue);
        Batch* batch = nouveauBatch(4).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        m_fenetre->hide();
        QVERIFY(batch->lancer(QString(), nullptr));
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        repondeur.appuyer(reponse);
        quand([this]() { return depotsRecus(m_serveur->journal()).size() == 2; },
              [&]() {
                  if (!ouvert)
                      libererALaSuspension(retenue, batch);
                  moniteur()->close();
                  // "No" suspends nothing: the held reply goes once it is answered.
                  if (ouvert)
                      retenue.liberation.set_value();
              });
        moniteur()->rafraichir();

        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("Cette action va suspendre l'envoi, mais vous pourrez le reprendre "
                                "ultérieurement.<br><br>Voulez vous suspendre l'opération ?"));
        QCOMPARE(QVariantList({moniteur()->isVisible(), batch->getEtat(), m_fenetre->isVisible()}),
                 QVariantList({ouvert, etat, !ouvert}));
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), deposees, ATTENTE_LETTRES_MS);
        // The first two replies were scripted: the post office kept the others.
        QTRY_COMPARE_WITH_TIMEOUT(m_bac.bureau->lettres().size(), deposees - 2, ATTENTE_LETTRES_MS);
        // The summary of the suspension only when it stands.
        QCOMPARE(repondeur.boites().size(), ouvert ? 1 : 2);
    }

    // The monitor given another batch (or none) while its batch is sending:
    // the run stops after the letter in flight and the old batch goes only
    // once its thread has ended. It was destroyed running, which aborts.
    void remplacerPendantLEnvoi()
    {
        Retenue retenue;
        retenirDeuxiemeReponse(retenue);
        Batch* batch = nouveauBatch(4).release();
        moniteur()->setBatch(batch);
        QVERIFY(batch->lancer(QString(), nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), 2, ATTENTE_LETTRES_MS);
        libererALaSuspension(retenue, batch);
        moniteur()->setBatch(nullptr);
        QCOMPARE(depotsRecus(m_serveur->journal()).size(), 2);
        QCOMPARE(m_bac.bureau->lettres().size(), 0);
    }

    // Mended fault: a batch let go while the operator, holding its whole
    // letter (and having deposited it), was slow to answer, sent that letter
    // again on resumption. Every route that lets a running batch go (another
    // batch given to the monitor, the session stopped by a logout or the
    // program's close) cuts it without waiting for the reply and saves that
    // letter's outcome as unknown; the monitor tells the user, and resuming
    // sends the other letters only.
    void lacherPendantLaReponse_data()
    {
        QTest::addColumn<bool>("deconnexion");
        QTest::newRow("batch remplace") << false;
        QTest::newRow("session arretee") << true;
    }
    void lacherPendantLaReponse()
    {
        QFETCH(bool, deconnexion);
        EnvironnementTls::reglerDelaisSession(60);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
        m_serveur->programmerReponse(105, ReponseProgrammee::retardee(120000));
        Batch* batch = nouveauBatch(3).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        QVERIFY(batch->lancer(QString(), nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(m_bac.bureau->lettres().size(), 1, ATTENTE_LETTRES_MS);

        QElapsedTimer chrono;
        chrono.start();
        if (deconnexion) {
            m_fenetre->deconnecter();
            for (QWidget* fenetre : QApplication::topLevelWidgets())
                if (fenetre->inherits("DialogLogin"))
                    fenetre->hide();
        } else {
            moniteur()->setBatch(nullptr);
        }
        const qint64 duree = chrono.elapsed();
        QVERIFY2(duree < LACHER_MAX_MS, qPrintable(QString::number(duree)));
        QCOMPARE(moniteur()->getBatch(), nullptr);
        if (deconnexion) {
            QVERIFY(!moniteur()->isVisible());
            ouvrirSession();
        }

        Batch* repris = chargerBatch();
        moniteur()->setBatch(repris);
        moniteur()->show();
        const QString avis = formulaire().textEditDestinataire->toPlainText();
        QTest::mouseClick(formulaire().pushButtonDemarrer, Qt::LeftButton);
        QStringList deposes;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            deposes << lettre.nomDestinataire;
        QCOMPARE(QVariantList({deposes.join(u','), repris->getEtat(), QVariant::fromValue(repris->getIssuesInconnues()),
                               formulaire().textEditDestinataire->toPlainText().contains(QStringLiteral("Issue inconnue"))}),
                 QVariantList({QStringList({nomDuContact(1), nomDuContact(2), nomDuContact(3)}).join(u','), int(Batch::REUSSI),
                               QVariant::fromValue(QList<int>{0}), true}));
        // Above the next recipient: the letter to check, the first.
        QVERIFY2(avis.contains(QStringLiteral("Issue inconnue")) && avis.contains(QStringLiteral("Numéro 1\n"))
                     && avis.contains(QStringLiteral("1 rue du Port")) && !avis.contains(QStringLiteral("Numéro 2")),
                 qPrintable(avis));
    }

    // Mended fault: "Suspendre" and "Fermer" waited on the interface thread
    // for the letter in flight (up to the time-out), and "Fermer" asked
    // "Voulez vous suspendre ?" once it had already suspended. Both return at
    // once with the letter still in flight, the question comes while the
    // batch still sends, and the summary and "Reprendre" come once the batch
    // has stopped after that letter.
    void suspendreSansAttendre_data()
    {
        QTest::addColumn<bool>("fermer");
        QTest::newRow("suspendre") << false;
        QTest::newRow("fermer") << true;
    }
    void suspendreSansAttendre()
    {
        QFETCH(bool, fermer);
        EnvironnementTls::reglerDelaisSession(20);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
        Retenue retenue;
        retenirDeuxiemeReponse(retenue);
        // Let go at the latest on the way out: the operator's thread waits.
        bool libere = false;
        const auto relacher = [&]() {
            if (!std::exchange(libere, true))
                retenue.liberation.set_value();
        };
        const auto liberer = qScopeGuard(relacher);
        Batch* batch = nouveauBatch(4).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        QVERIFY(batch->lancer(QString(), nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), 2, 30000);
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        int etatALaQuestion = 0;
        repondeur.setAuPassage([&](const RepondeurModal::Boite&) {
            if (etatALaQuestion == 0)
                etatALaQuestion = batch->getEtat();
        });
        if (fermer)
            repondeur.appuyer(QStringLiteral("Yes"));

        QElapsedTimer chrono;
        chrono.start();
        if (fermer)
            moniteur()->close();
        else
            formulaire().pushButtonDemarrer->click();
        const qint64 duree = chrono.elapsed();
        QVERIFY2(duree < 5000, qPrintable(QString::number(duree)));
        QVERIFY(batch->isRunning());
        QVERIFY(!formulaire().pushButtonDemarrer->isEnabled());
        if (fermer) {
            QCOMPARE(etatALaQuestion, int(Batch::EN_COURS));
            QVERIFY(!moniteur()->isVisible());
        }

        relacher();
        QTRY_VERIFY_WITH_TIMEOUT(!batch->isRunning() && formulaire().pushButtonDemarrer->isEnabled(), 30000);
        QCOMPARE(QVariantList({batch->getEtat(), batch->getIndiceCourant(), formulaire().pushButtonDemarrer->text()}),
                 QVariantList({int(Batch::SUSPENDU), 2, QStringLiteral("Reprendre")}));
        QTRY_COMPARE(int(repondeur.boites().size()), fermer ? 2 : 1);
        QVERIFY(repondeur.boites().last().texte.contains(QStringLiteral("L'envoi en nombre a été suspendu")));
        QCOMPARE(depotsRecus(m_serveur->journal()).size(), 2);
    }

    // Mended fault: a batch let go while the operator held its letter's reply
    // was saved twice, the second time by the interface thread once the run
    // had saved itself (a second with a large letter). Its run saves it once.
    void lacherSauveUneFois()
    {
        EnvironnementTls::reglerDelaisSession(60);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
        m_serveur->programmerReponse(105, ReponseProgrammee::retardee(120000));
        Batch* batch = nouveauBatch(3).release();
        moniteur()->setBatch(batch);
        QVERIFY(batch->lancer(QString(), nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(m_bac.bureau->lettres().size(), 1, 30000);

        ComptageSauvegardes sauvegardes(m_dossier->fichier(QStringLiteral("sauvegarde")), Batch::FICHIER);
        moniteur()->setBatch(nullptr);
        QCOMPARE(sauvegardes.nombre(), 1);
        const std::unique_ptr<Batch> repris(chargerBatch());
        QCOMPARE(repris->getEtat(), int(Batch::SUSPENDU));
    }

    // Mended fault: a stop of the program (SIGTERM, SIGHUP) while the
    // monitor followed a batch whose reply the operator held, after
    // "Suspendre" or not, cut the batch's read before the quit let the batch
    // go: the batch took the cut for a network failure and saved itself
    // failed, and the next start answered "Il n'y a aucun envoi
    // multi-destinataires en cours". A stop is a suspension whatever comes
    // first: the batch is saved once, suspended, the letter whose reply was
    // held of unknown outcome, and resuming sends the rest, each once.
    void arretDuProgramme_data()
    {
        QTest::addColumn<bool>("suspendre");
        QTest::addColumn<bool>("coupureLueAvant");
        QTest::newRow("reponse retenue, coupure lue avant le lacher") << false << true;
        QTest::newRow("reponse retenue, lache aussitot") << false << false;
        QTest::newRow("apres Suspendre, coupure lue avant le lacher") << true << true;
        QTest::newRow("apres Suspendre, lache aussitot") << true << false;
    }
    void arretDuProgramme()
    {
        QFETCH(bool, suspendre);
        QFETCH(bool, coupureLueAvant);
        Retenue retenue;
        retenirDeuxiemeReponse(retenue);
        bool libere = false;
        const auto relacher = [&]() {
            if (!std::exchange(libere, true))
                retenue.liberation.set_value();
        };
        const auto liberer = qScopeGuard(relacher);
        const auto reprendre = qScopeGuard([] { Interruption::processus().reinitialiser(); });
        Batch* batch = nouveauBatch(4).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        QVERIFY(batch->lancer(QString(), nullptr));
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        int sauvees = -1;
        bool finDuRunLue = true;
        quand([this]() { return depotsRecus(m_serveur->journal()).size() == 2; },
              [&]() {
                  if (suspendre)
                      formulaire().pushButtonDemarrer->click();
                  ComptageSauvegardes sauvegardes(m_dossier->fichier(QStringLiteral("sauvegarde")), Batch::FICHIER);
                  // The signal's relay cuts every channel, off the interface
                  // thread, before the quit reaches the monitor.
                  std::thread([]() { Interruption::arreterProcessus(); }).join();
                  if (coupureLueAvant) {
                      QDeadlineTimer echeance(ATTENTE_LETTRES_MS);
                      // Not a spin: on two busy cores it would take turns with the batch.
                      while (batch->isRunning() && !echeance.hasExpired())
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      finDuRunLue = !batch->isRunning();
                  }
                  // The quit lets the batch go, as the main window's end of
                  // work does.
                  moniteur()->setBatch(nullptr);
                  sauvees = sauvegardes.nombre();
              });
        moniteur()->rafraichir();
        QVERIFY(finDuRunLue);
        relacher();
        Interruption::processus().reinitialiser();

        Batch* repris = chargerBatch();
        QStringList issues;
        for (const int indice : repris->getIssuesInconnues())
            issues << QString::number(indice);
        const QStringList charge{Batch::etatToString(repris->getEtat()),
                                 QStringLiteral("indice=%1").arg(repris->getIndiceCourant()),
                                 QStringLiteral("issues=") + issues.join(u','),
                                 QStringLiteral("sauvegardes=%1").arg(sauvees)};
        moniteur()->setBatch(repris);
        moniteur()->show();
        QTest::mouseClick(formulaire().pushButtonDemarrer, Qt::LeftButton);
        QCOMPARE((charge + QStringList{Batch::etatToString(repris->getEtat()), depotsRecus(m_serveur->journal()).join(u',')}),
                 (QStringList{QStringLiteral("SUSPENDU"), QStringLiteral("indice=2"), QStringLiteral("issues=1"),
                              QStringLiteral("sauvegardes=1"), QStringLiteral("REUSSI"),
                              QStringList({nomDuContact(1), nomDuContact(2), nomDuContact(3), nomDuContact(4)})
                                  .join(u',')}));
    }

    // Mended fault: resuming a mass sending asked the front-end for the
    // depot server on the interface thread, and a silent operator froze the
    // window for the whole time-out. The resumption's exchange runs behind
    // the stoppable box: the event loop turns, "Arrêter" ends it at once, the
    // batch stays suspended and nothing is shown or sent.
    void reprendreOperateurMuet()
    {
        EnvironnementTls::reglerDelaisSession(60);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
        nouveauBatch(2).reset();
        ecrireEntete(0, Batch::SUSPENDU);
        Batch* batch = chargerBatch();
        // A resumption starts from a signed template.
        Trel::getSession()->signerEnveloppe(batch->getEnveloppe());
        moniteur()->setBatch(batch);
        moniteur()->show();
        m_serveur->viderJournal();
        m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::rien());
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        ArretEchange arret([this]() {
            for (const TrameJournalisee& trame : m_serveur->journal())
                if (trame.type == CS_IP_SERVEUR)
                    return true;
            return false;
        });
        formulaire().pushButtonDemarrer->click();
        QVERIFY(arret.arrete());
        QVERIFY(arret.toursPendantLEchange() >= 20);
        QVERIFY2(arret.msDepuisArret() < 5000, qPrintable(QString::number(arret.msDepuisArret())));
        QVERIFY(!ArretEchange::boiteVisible());
        QCOMPARE(QVariantList({batch->isRunning(), batch->getEtat(), formulaire().pushButtonDemarrer->text(),
                               formulaire().pushButtonDemarrer->isEnabled()}),
                 QVariantList({false, int(Batch::SUSPENDU), QStringLiteral("Reprendre"), true}));
        QVERIFY(repondeur.boites().isEmpty());
        QVERIFY(depotsRecus(m_serveur->journal()).isEmpty());
    }

    // Against the sandbox: a simple-letter batch that the operator refuses
    // shows its error once and is not sent again. Deliberate: it used to be
    // resumed again and again, resending the failing letter.
    void echecSimpleSansBoucle()
    {
        for (int i = 0; i < 4; ++i)
            m_serveur->programmerReponse(105, ReponseProgrammee::envoyer(refusDepot(10202)));
        Batch* batch = nouveauBatch(2).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        batch->lancer(QString(), nullptr);
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        moniteur()->rafraichir();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Critical);
        QCOMPARE(depotsRecus(m_serveur->journal()), QStringList({nomDuContact(1)}));
        QCOMPARE(QVariantList({batch->getEtat(), formulaire().pushButtonDemarrer->text()}),
                 QVariantList({int(Batch::SUSPENDU), QStringLiteral("Reprendre")}));
    }

    // A registered batch whose strong authentication lapsed (410) is
    // authenticated again and resumed on its own, once: failing again, it
    // shows its error instead of asking once more.
    void echecRecommandeRepriseUnique()
    {
        Session* session = Trel::getSession();
        session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        QVERIFY(session->estSessionValide());
        m_serveur->programmerReponse(105, ReponseProgrammee::envoyer(refusDepot(410)));
        m_serveur->programmerReponse(105, ReponseProgrammee::envoyer(refusDepot(410)));
        Batch* batch = nouveauBatch(2, Enveloppe::RECOMMANDE).release();
        moniteur()->setBatch(batch);
        moniteur()->show();
        batch->lancer(QString(), nullptr);
        RepondeurModal repondeur;
        // The monitor itself is application-modal: not a question.
        repondeur.ignorer(QStringLiteral("DialogBatch"));
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), QStringLiteral("123456"), QStringLiteral("OK"));
        moniteur()->rafraichir();
        // One authentication (the means dialog may be seen twice by the
        // responder while it closes behind the code dialog), then the error.
        QStringList classes;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            classes << boite.classe;
        QCOMPARE(classes.count(QStringLiteral("DialogOTP")), 1);
        QCOMPARE(classes.count(QStringLiteral("QMessageBox")), 1);
        QCOMPARE(classes.last(), QStringLiteral("QMessageBox"));
        QCOMPARE(repondeur.boites().last().icone, QMessageBox::Critical);
        QCOMPARE(depotsRecus(m_serveur->journal()), QStringList({nomDuContact(1), nomDuContact(1)}));
        QCOMPARE(batch->getEtat(), int(Batch::SUSPENDU));
    }
};

QTEST_MAIN(TestDialogBatch)
#include "tst_DialogBatch.moc"
