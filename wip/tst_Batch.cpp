/*
 * Qt Test cases for Batch. Each test gets a fresh data folder and a Session whose save location is
 * its "sauvegarde" subfolder, set up in init() and released in cleanup(). nouveauBatch writes a
 * letter and one attachment under "source", then initialises a batch for n generated recipients,
 * which writes sauvegarde/batch.dat. The tests read that file back directly, as its first eight
 * bytes or its whole content, or through a second Batch that calls charger().
 */
#include "CaptureException.h"
#include "DossierDonneesTest.h"

#include "exchange/Batch.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"

#include <QFile>
#include <QTest>

#include <memory>

class tst_Batch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<Session> m_session;

    QString fichierBatch() const { return m_dossier->fichier("sauvegarde/batch.dat"); }

    // The list and each Destinataire are heap-allocated and handed to Batch::init without being
    // deleted here. Recipient i+1 is named "Contact<i+1>" with street number i+1, all in 44000
    // Nantes.
    QList<Destinataire*>* destinataires(int n)
    {
        auto* liste = new QList<Destinataire*>;
        for (int i = 0; i < n; ++i) {
            auto* d = new Destinataire;
            d->setNom(QStringLiteral("Contact%1").arg(i + 1));
            d->setAdresseL1(QStringLiteral("%1 rue du Port").arg(i + 1));
            d->setCp("44000");
            d->setCommune("Nantes");
            liste->append(d);
        }
        return liste;
    }

    // A batch of n recipients whose letter holds `lettre` and one attachment.
    std::unique_ptr<Batch> nouveauBatch(int n, const QByteArray& lettre)
    {
        m_dossier->ecrireFichier("source/lettre.pdf", lettre);
        // The attachment is the letter's content prefixed with "annexe ", so lettreIntacte can
        // tell the two apart.
        m_dossier->ecrireFichier("source/annexe.pdf", "annexe " + lettre);
        auto batch = std::make_unique<Batch>(m_session.get());
        MetaDonnees meta;
        meta.setTitre("Envoi massif");
        // The 20 passed here is what nouveau() reads back from getNiveauService.
        batch->init(m_session.get(), 20, 0, destinataires(n), m_dossier->fichier("source/lettre.pdf"),
                    {m_dossier->fichier("source/annexe.pdf")}, meta, 0, InfosCourrierHybride(), 2, QDateTime(), 10);
        return batch;
    }

    QByteArray entete() const
    {
        QFile fichier(fichierBatch());
        if (!fichier.open(QIODevice::ReadOnly))
            return {};
        // The first eight bytes as space-separated hex pairs; an unreadable file gives an empty
        // array.
        return fichier.read(8).toHex(' ');
    }

    static QByteArray lettre(const Batch& batch)
    {
        return batch.getEnveloppe()->getDocument()->getCourrier()->lireContenu();
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_session = std::make_unique<Session>();
        // Every Batch of a test saves to and loads from this folder, so they all share the file
        // given by fichierBatch().
        m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
    }

    void cleanup()
    {
        // The session is released before the folder it saves into.
        m_session.reset();
        m_dossier.reset();
    }

    void nouveau()
    {
        auto batch = nouveauBatch(3, "lettre");
        QCOMPARE(entete(), QByteArray("ff ff ff ff ff ff ff 9c"));
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
        QCOMPARE(batch->getCompteur(), QStringLiteral("0 / 3"));
        QCOMPARE(batch->getContactCourant(), QStringLiteral("Aucun contact en cours"));
        QCOMPARE(batch->getProgression(), 0.0);
        QCOMPARE(batch->getNiveauService(), 20);
        // A new batch writes batch.dat only; no batch1.dat appears beside it.
        QVERIFY(!QFile::exists(m_dossier->fichier("sauvegarde/batch1.dat")));
    }

    void sansListe()
    {
        Batch batch(m_session.get());
        QCOMPARE(batch.getCompteur(), QStringLiteral("0 / 0"));
        // A batch never given recipients through init counts "0 / 0" and reports ERREUR rather
        // than PAS_COMMENCE.
        QCOMPARE(batch.getEtat(), int(Batch::ERREUR));
    }

    // Deliberate: the need is the batch's own, recipients x the letter's credits.
    void creditsNecessaires()
    {
        auto batch = nouveauBatch(3, "lettre");
        QCOMPARE(batch->getCreditsNecessaires(), 3 * batch->getEnveloppe()->getNombreCredits());
    }

    void chargerSansFichier()
    {
        Batch batch(m_session.get());
        const auto e = capturerException([&] { batch.charger(); });
        QVERIFY(e);
        // Loading with no saved file throws code 300, with the expected batch.dat path as its
        // first parameter.
        QCOMPARE(QVariantList({e->getCode(), e->getParametres()->first()}), QVariantList({300, fichierBatch()}));
    }

    void sauverEtCharger()
    {
        auto batch = nouveauBatch(3, "lettre");
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(relu.getCompteur(), QStringLiteral("0 / 3"));
        QCOMPARE(relu.getEtat(), int(Batch::PAS_COMMENCE));
        QCOMPARE(relu.getNombreDestinataires(), 3);
        // The session profile's getIdAbonne is still -1 after loading.
        QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
    }

    // Deliberate: a loaded batch's letter stays byte for byte what it was
    // through any number of saves and reloads (the saves rewrite batch.dat
    // with other offsets).
    void lettreIntacte()
    {
        // 500 repetitions of this 16-byte text give an 8000-byte letter.
        const QByteArray contenu = QByteArray("%PDF-1.4 lettre ").repeated(500);
        {
            // The scope ends the creating batch, so only the saved file carries the letter into
            // the loop.
            auto batch = nouveauBatch(3, contenu);
        }
        for (int tour = 0; tour < 4; ++tour) {
            Batch batch(m_session.get());
            batch.charger();
            QCOMPARE(lettre(batch), contenu);
            // A save that moves the letter to another offset of the file.
            batch.getEnveloppe()->getDestinataireEnrichi()->setNom(QString(50 * (tour + 1), u'x'));
            batch.sauver();
            // A second save in a row checks that re-saving an already re-saved file still keeps
            // the letter.
            batch.sauver();
            QCOMPARE(lettre(batch), contenu);
            QCOMPARE(batch.getEnveloppe()->getDocument()->getPiecesJointes()->first()->lireContenu(),
                     "annexe " + contenu);
        }
    }

    void sauverIndice()
    {
        auto batch = nouveauBatch(2, "lettre");
        const QByteArray avant = [&] {
            QFile f(fichierBatch());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // On a batch not yet started, sauverIndiceCourant leaves batch.dat byte for byte
        // unchanged.
        batch->sauverIndiceCourant();
        QFile f(fichierBatch());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), avant);
    }

    void suspendreSansEffet()
    {
        auto batch = nouveauBatch(2, "lettre");
        // Suspending a batch that has not started leaves it at PAS_COMMENCE.
        batch->suspendre();
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
    }

    void reprendreSansPreuve()
    {
        auto batch = nouveauBatch(2, "lettre");
        // reprendre on a freshly created batch throws code 407.
        const auto e = capturerException([&] { batch->reprendre(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 407);
    }

    void nomsDesEtats()
    {
        // The states are the values -100 to -96; any other value, 0 here, gets the unknown-state
        // text.
        QCOMPARE(QStringList({Batch::etatToString(-100), Batch::etatToString(-99), Batch::etatToString(-98),
                              Batch::etatToString(-97), Batch::etatToString(-96), Batch::etatToString(0)}),
                 QStringList({"PAS_COMMENCE", "ERREUR", "REUSSI", "EN_COURS", "SUSPENDU", "etat transfert inconnu !"}));
    }
};

QTEST_GUILESS_MAIN(tst_Batch)
#include "tst_Batch.moc"
