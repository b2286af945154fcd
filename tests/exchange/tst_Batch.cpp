// Mass sending: the batch file, its queries, and whole runs against the
// sandbox operator on loopback (real TLS, real frames, real signatures).
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "ChargeOperateur.h"
#include "ComptageSauvegardes.h"
#include "DossierDonneesTest.h"
#include "EnvironnementTls.h"
#include "JournalOperateur.h"
#include "LimiteTailleFichiers.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"

#include "exchange/Batch.h"
#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

Q_DECLARE_METATYPE(ReponseProgrammee)

#include <climits>
#include <future>
#include <memory>
#include <thread>

namespace
{
// The deposits the operator received: recipient's name and the letter's bytes.
QList<QPair<QString, QByteArray>> depotsRecus(const QList<TrameJournalisee>& journal)
{
    QList<QPair<QString, QByteArray>> depots;
    for (const TrameJournalisee& trame : journal) {
        if (trame.type != 105)
            continue;
        QBuffer charge;
        charge.setData(trame.charge);
        charge.open(QIODevice::ReadOnly);
        QDataStream flux(&charge);
        Enveloppe enveloppe;
        flux >> enveloppe;
        depots << qMakePair(enveloppe.getDestinataireEnrichi()->getNom(),
                            enveloppe.getDocument()->getCourrier()->lireContenu());
    }
    return depots;
}

} // namespace

class tst_Batch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    std::unique_ptr<Session> m_session;
    const QByteArray m_contenu = QByteArray("%PDF-1.4 lettre ").repeated(500);

    QString fichierBatch() const { return m_dossier->fichier("sauvegarde/batch.dat"); }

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
    std::unique_ptr<Batch> nouveauBatch(int n, const QByteArray& lettre = QByteArray())
    {
        const QByteArray contenu = lettre.isNull() ? m_contenu : lettre;
        m_dossier->ecrireFichier("source/lettre.pdf", contenu);
        m_dossier->ecrireFichier("source/annexe.pdf", "annexe " + contenu);
        auto batch = std::make_unique<Batch>(m_session.get());
        MetaDonnees meta;
        meta.setTitre("Envoi massif");
        batch->init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires(n), m_dossier->fichier("source/lettre.pdf"),
                    {m_dossier->fichier("source/annexe.pdf")}, meta, 0, InfosCourrierHybride(), 2, QDateTime(), 10);
        return batch;
    }

    QByteArray entete() const
    {
        QFile fichier(fichierBatch());
        if (!fichier.open(QIODevice::ReadOnly))
            return {};
        return fichier.read(8).toHex(' ');
    }

    static QByteArray lettre(const Batch& batch)
    {
        return batch.getEnveloppe()->getDocument()->getCourrier()->lireContenu();
    }

    void setEssais(const QString& valeur)
    {
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, valeur,
                                            CONFIGURATION_SYSTEME);
    }

    // Signs with the maker's material from the settings and starts the thread.
    bool lancer(Batch& batch)
    {
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        return batch.lancer(QString(), nullptr);
    }

    static QString nomDuContact(int i) { return QStringLiteral("Contact%1").arg(i); }

    static QString liste(const QList<int>& indices)
    {
        QStringList textes;
        for (const int indice : indices)
            textes << QString::number(indice);
        return textes.join(u',');
    }

private slots:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(5);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        m_serveur = m_tls.demarrerBacASable(m_bac);
        QVERIFY(m_serveur);
        setEssais(QStringLiteral("2"));
        QDir(m_dossier->fichier("sauvegarde")).removeRecursively();

        m_session = std::make_unique<Session>();
        m_session->setAbonne(true);
        m_session->setUtilisateur(QStringLiteral("abonne@exemple.fr"), MotDePasseTest::SECRET.constData(), false);
        m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
        m_session->getPreparations()->vider();
    }

    void cleanup()
    {
        m_session.reset();
        m_serveur.reset();
        m_bac = BacASable();
    }

    void nouveau()
    {
        auto batch = nouveauBatch(3, "lettre");
        QCOMPARE(entete(), QByteArray("ff ff ff ff ff ff ff 9c"));
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
        QCOMPARE(batch->getCompteur(), QStringLiteral("0 / 3"));
        QCOMPARE(batch->getContactCourant(), QStringLiteral("Aucun contact en cours"));
        QCOMPARE(batch->getProgression(), 0.0);
        QCOMPARE(batch->getNiveauService(), int(Enveloppe::SIMPLE));
        QCOMPARE(QDir(m_dossier->fichier("sauvegarde")).entryList(QDir::Files), QStringList{QStringLiteral("batch.dat")});
    }

    void sansListe()
    {
        Batch batch(m_session.get());
        QCOMPARE(batch.getCompteur(), QStringLiteral("0 / 0"));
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
        QCOMPARE(QVariantList({e->getCode(), e->getParametres()->first()}), QVariantList({300, fichierBatch()}));
    }

    void departPendantPasse_data()
    {
        QTest::addColumn<bool>("reprise");
        QTest::newRow("lancer") << false;
        QTest::newRow("reprendre") << true;
    }

    // Mended: a mass sending started while a pass held the session's lists.
    // Like every sending it is refused, as the hold's refusal, before it
    // changes anything: nothing reaches the operator and the file stays.
    void departPendantPasse()
    {
        QFETCH(bool, reprise);
        auto batch = nouveauBatch(2);
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        // A resumption starts from a signed template.
        if (reprise)
            m_session->signerEnveloppe(batch->getEnveloppe());
        const QByteArray avant = entete();
        std::unique_ptr<ExceptionsQuorvane> refus;
        {
            const RetenueListes retenue(*m_session);
            refus = capturerException([&] {
                if (reprise)
                    batch->reprendre();
                else
                    batch->lancer(QString(), nullptr);
            });
        }
        QVERIFY(batch->wait(60000));
        QVERIFY(refus);
        QVERIFY(RetenueListes::estRefus(*refus));
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
        QCOMPARE(entete(), avant);
        QCOMPARE(depotsRecus(m_serveur->journal()).size(), 0);
    }

    void initEchoue_data()
    {
        QTest::addColumn<bool>("lettreAbsente");
        QTest::addColumn<int>("code");
        QTest::newRow("lettre absente") << true << 300;
        QTest::newRow("sauvegarde impossible") << false << 301;
    }

    // A set-up that fails leaves the batch as it was and the recipients with
    // the caller, who frees them (the sanitizers see a double free or a leak).
    void initEchoue()
    {
        QFETCH(bool, lettreAbsente);
        QFETCH(int, code);
        auto batch = nouveauBatch(2, "lettre");
        const QByteArray avant = [&] {
            QFile fichier(fichierBatch());
            return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
        }();
        if (!lettreAbsente) {
            m_dossier->ecrireFichier("pas-un-dossier", "fichier");
            m_session->setEmplacementSauvegarde(m_dossier->fichier("pas-un-dossier"));
        }
        QList<Destinataire*>* liste = destinataires(3);
        const auto e = capturerException([&] {
            batch->init(m_session.get(), Enveloppe::PRIORITAIRE, Enveloppe::LETTRE, liste,
                        m_dossier->fichier(lettreAbsente ? "source/absente.pdf" : "source/lettre.pdf"), {},
                        MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), 10);
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(batch->getNombreDestinataires(), 2);
        QCOMPARE(batch->getNiveauService(), int(Enveloppe::SIMPLE));
        QCOMPARE(lettre(*batch), QByteArray("lettre"));
        qDeleteAll(*liste);
        delete liste;
        m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
        QFile fichier(fichierBatch());
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        QCOMPARE(fichier.readAll(), avant);
    }

    void sauverEtCharger()
    {
        auto batch = nouveauBatch(3, "lettre");
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(relu.getCompteur(), QStringLiteral("0 / 3"));
        QCOMPARE(relu.getEtat(), int(Batch::PAS_COMMENCE));
        QCOMPARE(relu.getNombreDestinataires(), 3);
        QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
    }

    // Mended fault: a copy of "batch.dat" that a save written aside leaves
    // when the program is killed before its rename stayed for ever. Loading
    // the batch removes it once it is a few minutes old; a recent one may be
    // another program's save under way and stays.
    void sauvegardeInterrompueSupprimee()
    {
        auto batch = nouveauBatch(2, "lettre");
        const auto copie = [](const QString& chemin, const QDateTime& modifie) {
            QFile fichier(chemin);
            return fichier.open(QIODevice::WriteOnly) && fichier.write("copie") == 5 && fichier.flush()
                   && fichier.setFileTime(modifie, QFileDevice::FileModificationTime);
        };
        const QString abandonnee = fichierBatch() + QStringLiteral(".Ab12Cd");
        const QString enCours = fichierBatch() + QStringLiteral(".Zz99Zz");
        QVERIFY(copie(abandonnee, QDateTime::currentDateTimeUtc().addSecs(-3600)));
        QVERIFY(copie(enCours, QDateTime::currentDateTimeUtc()));
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(relu.getNombreDestinataires(), 2);
        QVERIFY(!QFileInfo::exists(abandonnee));
        QVERIFY(QFileInfo::exists(enCours));
    }

    // Mended fault: the index read from batch.dat may be any int; the counter,
    // the progress and the previous contact once overflowed at its ends.
    void indiceAuxBornes_data()
    {
        QTest::addColumn<qint32>("indice");
        QTest::addColumn<QString>("compteur");
        QTest::addColumn<double>("progression");
        QTest::newRow("INT_MAX") << qint32(INT_MAX) << QStringLiteral("2147483648 / 3") << 2147483648.0 / 3.0 * 100.0;
        QTest::newRow("INT_MIN") << qint32(INT_MIN) << QStringLiteral("-2147483647 / 3") << -2147483647.0 / 3.0 * 100.0;
    }

    void indiceAuxBornes()
    {
        QFETCH(qint32, indice);
        QFETCH(QString, compteur);
        QFETCH(double, progression);
        nouveauBatch(3, "lettre");
        {
            QFile fichier(fichierBatch());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            QDataStream(&fichier) << indice;
        }
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(QVariantList({relu.getCompteur(), relu.getProgression(), relu.getContactCourant(),
                               relu.getContactPrecedent()}),
                 QVariantList({compteur, progression, QStringLiteral("Aucun contact en cours"),
                               QStringLiteral("Aucun contact en cours")}));
    }

    // Deliberate: a loaded batch's letter stays byte for byte what it was
    // through any number of saves and reloads (the saves rewrite batch.dat
    // with other offsets).
    void lettreIntacte()
    {
        const QByteArray& contenu = m_contenu;
        nouveauBatch(3);
        for (int tour = 0; tour < 4; ++tour) {
            Batch batch(m_session.get());
            batch.charger();
            QCOMPARE(lettre(batch), contenu);
            // A save that moves the letter to another offset of the file.
            batch.getEnveloppe()->getDestinataireEnrichi()->setNom(QString(50 * (tour + 1), u'x'));
            batch.sauver();
            batch.sauver();
            QCOMPARE(lettre(batch), contenu);
            QCOMPARE(batch.getEnveloppe()->getDocument()->getPiecesJointes()->first()->lireContenu(),
                     "annexe " + contenu);
        }
    }

    // The index alone is written in place: the first four bytes, big-endian,
    // and nothing else of the file. (The file holds another index first, so
    // that the write shows.)
    void sauverIndice()
    {
        auto batch = nouveauBatch(2, "lettre");
        QFile f(fichierBatch());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray avant = f.readAll();
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(QByteArray::fromHex("00000007")), 4);
        f.close();
        // Written by this session as far as it knows: another program's
        // write would leave the file alone.
        m_session->marquerMagasinConnu(fichierBatch());
        batch->sauverIndiceCourant();
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray apres = f.readAll();
        QCOMPARE(apres.left(4).toHex(), QByteArray("ffffffff"));
        QCOMPARE(apres.mid(4), avant.mid(4));
    }

    // Mended fault: a save that fails half-way (the disk is full) used to
    // remove "batch.dat" and rename the short file over it; the previous
    // batch now stays whole and the save reports 303.
    void sauvegardeEchoueeGardeLAncien_data()
    {
        QTest::addColumn<QByteArray>("lettre");
        QTest::newRow("echec a la fermeture") << QByteArray("lettre");
        QTest::newRow("echec en cours d'ecriture") << QByteArray();
    }
    void sauvegardeEchoueeGardeLAncien()
    {
        QFETCH(QByteArray, lettre);
        auto batch = nouveauBatch(3, lettre);
        QFile f(fichierBatch());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray avant = f.readAll();
        f.close();
        batch->getEnveloppe()->getDestinataireEnrichi()->setNom(QString(200, u'x'));
        std::unique_ptr<ExceptionsQuorvane> erreur;
        {
            const LimiteTailleFichiers disquePlein(rlim_t(avant.size() / 2));
            QVERIFY(disquePlein.estActive());
            erreur = capturerException([&] { batch->sauver(); });
        }
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 303);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), avant);
        QCOMPARE(QDir(m_dossier->fichier("sauvegarde")).entryList(QDir::Files), QStringList{QStringLiteral("batch.dat")});
    }

    void suspendreSansEffet()
    {
        auto batch = nouveauBatch(2, "lettre");
        batch->suspendre();
        QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
    }

    void reprendreSansPreuve()
    {
        auto batch = nouveauBatch(2, "lettre");
        const auto e = capturerException([&] { batch->reprendre(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 407);
    }

    void nomsDesEtats()
    {
        QCOMPARE(QStringList({Batch::etatToString(-100), Batch::etatToString(-99), Batch::etatToString(-98),
                              Batch::etatToString(-97), Batch::etatToString(-96), Batch::etatToString(0)}),
                 QStringList({"PAS_COMMENCE", "ERREUR", "REUSSI", "EN_COURS", "SUSPENDU", "etat transfert inconnu !"}));
    }

    // Three recipients on one connection; the file ends with index 3 and
    // REUSSI; every recipient gets the same letter; credits are deducted.
    void envoiComplet()
    {
        auto batch = nouveauBatch(3);
        QVERIFY(lancer(*batch));
        QVERIFY(batch->wait(60000));
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
        QCOMPARE(entete(), QByteArray("00 00 00 03 ff ff ff 9e"));
        QCOMPARE(batch->getProgression(), 100.0);
        QCOMPARE(batch->getCompteur(), QStringLiteral("4 / 3"));
        // The sandbox's sender starts with 100 credits.
        QCOMPARE(m_session->getCreditsDisponibles(), 100 - batch->getCreditsNecessaires());

        QTRY_COMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 105),
                     (QList<QList<qint32>>{{105, 105, 105, 110}}));
        QCOMPARE(depotsRecus(m_serveur->journal()), (QList<QPair<QString, QByteArray>>{{nomDuContact(1), m_contenu},
                                                                          {nomDuContact(2), m_contenu},
                                                                          {nomDuContact(3), m_contenu}}));
        QCOMPARE(m_bac.bureau->lettres().size(), 3);
    }

    // "Transfert/Depot/Nbr_Essais" = N: N - 1 attempts on the same
    // connection, never fewer than one; then 10202 ends the run in ERREUR
    // on the recipient that failed.
    void essaisEpuises_data()
    {
        QTest::addColumn<QString>("essais");
        QTest::addColumn<int>("envois");
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("2") << "2" << 1;
        QTest::newRow("3") << "3" << 2;
    }
    void essaisEpuises()
    {
        QFETCH(QString, essais);
        QFETCH(int, envois);
        setEssais(essais);
        for (int i = 0; i < 3; ++i)
            m_serveur->programmerReponse(105,
                ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(10202))));
        auto batch = nouveauBatch(2);
        lancer(*batch);
        QVERIFY(batch->wait(60000));
        QCOMPARE(batch->getEtat(), int(Batch::ERREUR));
        QCOMPARE(entete(), QByteArray("00 00 00 00 ff ff ff 9d"));
        QList<qint32> attendu(envois, 105);
        attendu << 110;
        QTRY_COMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 105), (QList<QList<qint32>>{attendu}));
    }

    // A 410 ends the run and clears the session's authentication.
    void codeFauxEffaceLAuthentification()
    {
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        QVERIFY(!m_session->getJeton().isEmpty());
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(77))));
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(410))));
        auto batch = nouveauBatch(3);
        lancer(*batch);
        QVERIFY(batch->wait(60000));
        QCOMPARE(QVariantList({batch->getEtat(), batch->getIndiceCourant(), m_session->getJeton()}),
                 QVariantList({int(Batch::ERREUR), 1, QString()}));
    }

    // Deliberate: the credit check weighs the batch's own need (recipients x
    // the letter's credits), not the preparations list, which is empty here.
    void creditsDuBatch_data()
    {
        QTest::addColumn<int>("droits");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("resultat");
        QTest::addColumn<int>("etat");
        QTest::newRow("depassement autorise") << 0x1 << 0 << false << int(Batch::REUSSI);
        QTest::newRow("depassement refuse") << 0 << 10407 << false << int(Batch::PAS_COMMENCE);
    }
    void creditsDuBatch()
    {
        QFETCH(int, droits);
        QFETCH(int, code);
        QFETCH(bool, resultat);
        QFETCH(int, etat);
        RoleAuthentification::Compte compte = BacASable::comptesExemple().at(0);
        auto batch = nouveauBatch(3);
        compte.credits = batch->getCreditsNecessaires() - 1;
        compte.droits = droits | 0x10000 | 0x80000;
        m_bac.ouvrirCompte(compte);
        bool lance = false;
        const auto erreur = capturerException([&]() { lance = lancer(*batch); });
        batch->wait(60000);
        QCOMPARE(QVariantList({erreur ? erreur->getCode() : 0, lance, batch->getEtat()}),
                 QVariantList({code, resultat, etat}));
    }

    // Suspended while the second of three is on the wire: suspendre returns
    // once that letter is answered, reports 5002 and leaves index 2 and
    // SUSPENDU in the file; a batch loaded from it resumes with the third.
    // Deliberate: the letter's bytes stay identical through the save, the
    // suspension, the load and the resumption.
    void suspendreEtReprendre()
    {
        std::promise<void> liberation;
        std::shared_future<void> libere = liberation.get_future().share();
        QByteArray enteteEnVol;
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1))));
        ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(2)));
        retenue.avantEnvoi = [&, libere]() {
            enteteEnVol = entete();
            libere.wait();
        };
        m_serveur->programmerReponse(105, retenue);

        auto batch = nouveauBatch(3);
        lancer(*batch);
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), 2, 30000);

        std::unique_ptr<ExceptionsQuorvane> suspension;
        std::thread suspendre([&]() { suspension = capturerException([&]() { batch->suspendre(); }); });
        QTRY_COMPARE(batch->getEtat(), int(Batch::SUSPENDU));
        liberation.set_value();
        suspendre.join();

        QCOMPARE(enteteEnVol, QByteArray("00 00 00 01 ff ff ff 9f"));
        QVERIFY(suspension);
        QCOMPARE(suspension->getCode(), 5002);
        QCOMPARE(suspension->getParametres()->first(),
                 QStringLiteral("Numéro 2<br><br>") + batch->getContactPrecedent());
        QVERIFY(batch->getContactPrecedent().contains(QStringLiteral("2 rue du Port")));
        QCOMPARE(entete(), QByteArray("00 00 00 02 ff ff ff a0"));
        batch.reset();

        Batch repris(m_session.get());
        repris.charger();
        QCOMPARE(QVariantList({repris.getIndiceCourant(), repris.getEtat()}), QVariantList({2, int(Batch::SUSPENDU)}));
        QCOMPARE(lettre(repris), m_contenu);
        repris.reprendre();
        QVERIFY(repris.wait(60000));
        QCOMPARE(repris.getEtat(), int(Batch::REUSSI));
        QCOMPARE(depotsRecus(m_serveur->journal()), (QList<QPair<QString, QByteArray>>{{nomDuContact(1), m_contenu},
                                                                                       {nomDuContact(2), m_contenu},
                                                                                       {nomDuContact(3), m_contenu}}));
        QCOMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 105).size(), 2);
    }

    // Mended fault: a batch let go while the operator kept silent on its letter
    // held the caller (the interface thread) until the network time-out; it is
    // cut at once. Mended fault: the letter in flight, whose whole frame the
    // operator held (and, slow to answer, had deposited), was sent again on
    // resumption: the recipient got it twice. Its outcome is now unknown, the
    // file says so, and the resumption goes on with the next recipient.
    void lacherPendantLEnvoi_data()
    {
        QTest::addColumn<ReponseProgrammee>("reponse");
        QTest::addColumn<int>("lettresDeposees");
        QTest::newRow("operateur muet") << ReponseProgrammee::rien() << 0;
        QTest::newRow("reponse retardee apres le depot") << ReponseProgrammee::retardee(120000) << 1;
    }
    void lacherPendantLEnvoi()
    {
        QFETCH(ReponseProgrammee, reponse);
        QFETCH(int, lettresDeposees);
        EnvironnementTls::reglerDelaisSession(60);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(5); });
        m_serveur->programmerReponse(105, reponse);
        auto batch = nouveauBatch(2);
        lancer(*batch);
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), 1, 30000);
        QTRY_COMPARE(m_bac.bureau->lettres().size(), lettresDeposees);

        QElapsedTimer chrono;
        chrono.start();
        batch.reset();
        const qint64 duree = chrono.elapsed();
        QVERIFY2(duree < 10000, qPrintable(QString::number(duree)));
        const QByteArray enteteLache = entete();

        Batch repris(m_session.get());
        repris.charger();
        const int indiceCharge = repris.getIndiceCourant();
        const int etatCharge = repris.getEtat();
        const QList<int> issuesChargees = repris.getIssuesInconnues();
        repris.reprendre();
        QVERIFY(repris.wait(60000));
        QStringList deposes;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            deposes << lettre.nomDestinataire;
        // First what the operator holds: each letter reached it once.
        QCOMPARE(QVariantList({int(depotsRecus(m_serveur->journal()).size()), int(deposes.count(nomDuContact(1))),
                               int(deposes.count(nomDuContact(2))), repris.getEtat(), enteteLache, indiceCharge,
                               etatCharge, QVariant::fromValue(issuesChargees),
                               QVariant::fromValue(repris.getIssuesInconnues())}),
                 QVariantList({2, lettresDeposees, 1, int(Batch::REUSSI), QByteArray("00 00 00 01 ff ff ff a0"), 1,
                               int(Batch::SUSPENDU), QVariant::fromValue(QList<int>{0}),
                               QVariant::fromValue(QList<int>{0})}));
        const QString avis = repris.getAvisIssuesInconnues();
        QVERIFY2(avis.contains(QStringLiteral("Numéro 1\n")) && avis.contains(QStringLiteral("1 rue du Port"))
                     && !avis.contains(QStringLiteral("2 rue du Port")),
                 qPrintable(avis));
    }

    // Mended fault: a connection lost once the operator held the whole frame
    // ended the run in ERREUR on that letter, which the resumption sent again.
    void reponsePerdue()
    {
        m_serveur->programmerReponse(105, ReponseProgrammee::fermer());
        auto batch = nouveauBatch(2);
        lancer(*batch);
        QVERIFY(batch->wait(60000));
        const int etatEchec = batch->getEtat();
        const int indiceEchec = batch->getIndiceCourant();
        const QList<int> issuesEchec = batch->getIssuesInconnues();
        const auto suspension = capturerException([&] { batch->suspendre(); });
        batch->reprendre();
        QVERIFY(batch->wait(60000));
        QStringList noms;
        for (const auto& depot : depotsRecus(m_serveur->journal()))
            noms << depot.first;
        QCOMPARE(QVariantList({noms.join(u','), batch->getEtat(), etatEchec, indiceEchec, QVariant::fromValue(issuesEchec)}),
                 QVariantList({QStringList{nomDuContact(1), nomDuContact(2)}.join(u','), int(Batch::REUSSI), int(Batch::ERREUR), 1,
                               QVariant::fromValue(QList<int>{0})}));
    }

    // Mended fault: an operator that closed the kept connection right after
    // its reply had the next letter's frame written into the closed
    // connection; that letter was held of unknown outcome and never sent.
    // The batch sees the close before it writes and goes on a new
    // connection: each recipient's letter reaches the operator once.
    void fermetureApresLaReponse_data()
    {
        QTest::addColumn<int>("fermeture");
        QTest::newRow("alerte de fermeture TLS") << int(PanneOperateur::FermetureApresReponse);
        QTest::newRow("socket fermee sans alerte") << int(PanneOperateur::CoupureApresReponse);
    }
    void fermetureApresLaReponse()
    {
        QFETCH(int, fermeture);
        m_serveur->programmerReponse(105, ReponseProgrammee::fermeeApresReponse(PanneOperateur(fermeture)));
        auto batch = nouveauBatch(3);
        lancer(*batch);
        QVERIFY(batch->wait(60000));
        QStringList deposes;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            deposes << lettre.nomDestinataire;
        QCOMPARE((QStringList{deposes.join(u','), Batch::etatToString(batch->getEtat()),
                              QStringLiteral("issues=%1").arg(liste(batch->getIssuesInconnues()))}),
                 (QStringList{QStringList{nomDuContact(1), nomDuContact(2), nomDuContact(3)}.join(u','),
                              QStringLiteral("REUSSI"), QStringLiteral("issues=")}));
        QTRY_COMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 105),
                     (QList<QList<qint32>>{{105}, {105, 105, 110}}));
    }

    // Mended fault: a stop of the program while the operator held the reply
    // to a letter cut the batch's read before anything told the batch, which
    // took the cut for a network failure and saved itself failed: nothing was
    // left to resume. A stop is a suspension, a suspension asked before it
    // too; the letter whose reply was held is of unknown outcome, and the
    // resumption sends the rest. Mended fault: a stop or a time-out meeting
    // a suspension under way saved the batch twice, from two threads.
    void arretPendantLaReponse_data()
    {
        QTest::addColumn<bool>("arret");
        QTest::addColumn<bool>("suspension");
        QTest::newRow("arret du programme") << true << false;
        QTest::newRow("arret du programme, suspension en cours") << true << true;
        QTest::newRow("delai depasse, suspension en cours") << false << true;
    }
    void arretPendantLaReponse()
    {
        QFETCH(bool, arret);
        QFETCH(bool, suspension);
        EnvironnementTls::reglerDelaisSession(arret ? 60 : 3);
        const auto retablir = qScopeGuard([] {
            EnvironnementTls::reglerDelaisSession(5);
            Interruption::processus().reinitialiser();
        });
        std::promise<void> liberation;
        std::shared_future<void> libere = liberation.get_future().share();
        const auto liberer = qScopeGuard([&] { liberation.set_value(); });
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1))));
        ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(2)));
        retenue.avantEnvoi = [libere]() { libere.wait(); };
        m_serveur->programmerReponse(105, retenue);
        auto batch = nouveauBatch(3);
        lancer(*batch);
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), 2, 30000);

        ComptageSauvegardes sauvegardes(m_dossier->fichier("sauvegarde"), Batch::FICHIER);
        std::unique_ptr<ExceptionsQuorvane> rapport;
        std::thread suspendre;
        const auto joindre = qScopeGuard([&] {
            if (suspendre.joinable())
                suspendre.join();
        });
        if (suspension) {
            QVERIFY(batch->demanderSuspension());
            suspendre = std::thread([&]() { rapport = capturerException([&]() { batch->terminerSuspension(); }); });
        }
        if (arret)
            Interruption::arreterProcessus();
        QVERIFY(batch->wait(60000));
        if (suspendre.joinable())
            suspendre.join();
        const QStringList fin{Batch::etatToString(batch->getEtat()),
                              QStringLiteral("sauvegardes=%1").arg(sauvegardes.nombre()),
                              QStringLiteral("rapport=%1").arg(rapport ? rapport->getCode() : 0)};
        Interruption::processus().reinitialiser();

        Batch repris(m_session.get());
        repris.charger();
        const QStringList charge{Batch::etatToString(repris.getEtat()),
                                 QStringLiteral("indice=%1").arg(repris.getIndiceCourant()),
                                 QStringLiteral("issues=%1").arg(liste(repris.getIssuesInconnues()))};
        repris.reprendre();
        QVERIFY(repris.wait(60000));
        QStringList noms;
        for (const auto& depot : depotsRecus(m_serveur->journal()))
            noms << depot.first;
        QCOMPARE((fin + charge + QStringList{Batch::etatToString(repris.getEtat()), noms.join(u',')}),
                 (QStringList{QStringLiteral("SUSPENDU"), QStringLiteral("sauvegardes=1"),
                              QStringLiteral("rapport=%1").arg(suspension ? 5002 : 0), QStringLiteral("SUSPENDU"),
                              QStringLiteral("indice=2"), QStringLiteral("issues=1"), QStringLiteral("REUSSI"),
                              QStringList{nomDuContact(1), nomDuContact(2), nomDuContact(3)}.join(u',')}));
    }

    // A batch saved running (its program ended while it sent) holds a letter
    // whose outcome is unknown: loaded, it is suspended on the next one and
    // says so, through any number of saves.
    void chargeEnCours()
    {
        nouveauBatch(3).reset();
        {
            QFile fichier(fichierBatch());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            QDataStream flux(&fichier);
            flux << qint32(1) << qint32(Batch::EN_COURS);
        }
        Batch batch(m_session.get());
        batch.charger();
        batch.sauver();
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(QVariantList({relu.getIndiceCourant(), relu.getEtat(), QVariant::fromValue(relu.getIssuesInconnues())}),
                 QVariantList({2, int(Batch::SUSPENDU), QVariant::fromValue(QList<int>{1})}));
    }

    // The unknown outcomes follow the recipients in the file: their count,
    // their indices, then one byte saying whether the user has been shown
    // them; a file without them is the plain batch. A file of an earlier
    // version ends after the indices: its letters count as not shown, and
    // the next save adds the byte.
    void issuesInconnuesDansLeFichier_data()
    {
        QTest::addColumn<QByteArray>("fin");
        QTest::addColumn<bool>("lisible");
        QTest::addColumn<bool>("nonVues");
        QTest::addColumn<QByteArray>("finReecrite");
        QTest::newRow("deux, non vues") << QByteArray::fromHex("00000002 00000000 00000002 00") << true << true
                                        << QByteArray::fromHex("00000002 00000000 00000002 00");
        QTest::newRow("deux, vues") << QByteArray::fromHex("00000002 00000000 00000002 01") << true << false
                                    << QByteArray::fromHex("00000002 00000000 00000002 01");
        QTest::newRow("version precedente") << QByteArray::fromHex("00000002 00000000 00000002") << true << true
                                            << QByteArray::fromHex("00000002 00000000 00000002 00");
        QTest::newRow("aucune") << QByteArray::fromHex("00000000") << false << false << QByteArray();
        QTest::newRow("hors liste") << QByteArray::fromHex("00000001 00000003") << false << false << QByteArray();
        QTest::newRow("en desordre") << QByteArray::fromHex("00000002 00000002 00000000") << false << false << QByteArray();
        QTest::newRow("tronquee") << QByteArray::fromHex("00000002 00000000") << false << false << QByteArray();
        QTest::newRow("marque invalide") << QByteArray::fromHex("00000001 00000001 02") << false << false << QByteArray();
        QTest::newRow("octets en trop") << QByteArray::fromHex("00000001 00000001 01 00") << false << false << QByteArray();
    }
    void issuesInconnuesDansLeFichier()
    {
        QFETCH(QByteArray, fin);
        QFETCH(bool, lisible);
        QFETCH(bool, nonVues);
        QFETCH(QByteArray, finReecrite);
        nouveauBatch(3).reset();
        QFile fichier(fichierBatch());
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        const QByteArray simple = fichier.readAll();
        fichier.close();

        QBuffer tampon;
        tampon.setData(simple + fin);
        QVERIFY(tampon.open(QIODevice::ReadOnly));
        QDataStream flux(&tampon);
        Batch batch(m_session.get());
        const auto erreur = capturerException([&] { flux >> batch; });
        if (!lisible) {
            QVERIFY(erreur);
            return;
        }
        QVERIFY(!erreur);
        QBuffer ecrit;
        QVERIFY(ecrit.open(QIODevice::WriteOnly));
        QDataStream sortie(&ecrit);
        sortie << batch;
        QCOMPARE(QVariantList({QVariant::fromValue(batch.getIssuesInconnues()), batch.aIssuesNonVues(),
                               ecrit.data().toHex()}),
                 QVariantList({QVariant::fromValue(QList<int>{0, 2}), nonVues, (simple + finReecrite).toHex()}));
    }

    // Mended fault: a finished batch's letters of unknown outcome were
    // forgotten at once. They count as seen only once the user has been shown
    // exactly those, and that is kept through a save and a reload.
    void issuesVues()
    {
        nouveauBatch(3).reset();
        {
            QFile fichier(fichierBatch());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            QVERIFY(fichier.seek(fichier.size()));
            QCOMPARE(fichier.write(QByteArray::fromHex("00000002 00000000 00000002 00")), 13);
            QVERIFY(fichier.seek(4));
            QDataStream(&fichier) << qint32(Batch::REUSSI);
        }
        Batch batch(m_session.get());
        batch.charger();
        const bool avant = batch.aIssuesNonVues();
        batch.marquerIssuesVues({0});
        const bool apresUne = batch.aIssuesNonVues();
        batch.marquerIssuesVues({0, 2});
        batch.sauver();
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(QVariantList({avant, apresUne, batch.aIssuesNonVues(), relu.aIssuesNonVues(),
                               QVariant::fromValue(relu.getIssuesInconnues()), relu.getEtat()}),
                 QVariantList({true, true, false, false, QVariant::fromValue(QList<int>{0, 2}), int(Batch::REUSSI)}));
    }

    // A program killed during a mass sending leaves batch.dat as it was at
    // that moment: here the file is taken at each moment of a real run (the
    // operator holds its answer meanwhile) and loaded after the run. Only a
    // letter whose frame may have reached the operator is of unknown
    // outcome; one killed while connecting (at the start, or at a
    // resumption) is sent on resumption (a mended fault: it was listed as of
    // unknown outcome, never sent again).
    void interruptionRelue_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QByteArray>("enteteAttendue");
        QTest::addColumn<int>("indice");
        QTest::addColumn<QList<int>>("issues");
        QTest::newRow("connexion au lancement") << QStringLiteral("lancement") << QByteArray("00 00 00 00 ff ff ff a0") << 0
                                                << QList<int>{};
        QTest::newRow("connexion a la reprise") << QStringLiteral("reprise") << QByteArray("00 00 00 01 ff ff ff a0") << 1
                                                << QList<int>{};
        QTest::newRow("trame de la deuxieme lettre partie")
            << QStringLiteral("trame") << QByteArray("00 00 00 01 ff ff ff 9f") << 2 << QList<int>{1};
    }
    void interruptionRelue()
    {
        QFETCH(QString, moment);
        QFETCH(QByteArray, enteteAttendue);
        QFETCH(int, indice);
        QFETCH(QList<int>, issues);
        auto batch = nouveauBatch(3);
        QByteArray pris;
        const auto prendre = [&] {
            QFile fichier(fichierBatch());
            if (fichier.open(QIODevice::ReadOnly))
                pris = fichier.readAll();
        };
        // The address asked by the run itself, and only that one: the checks
        // before the thread ask too.
        Batch* const surveille = batch.get();
        const auto adresseAuRun = [&] {
            ReponseProgrammee adresse = ReponseProgrammee::envoyer(
                TrameOperateur(SC_IP_SERVEUR, ChargeOperateur::valeur<QString>(m_serveur->adresse())));
            adresse.avantEnvoi = [&, surveille] {
                if (surveille->isRunning() && pris.isEmpty())
                    prendre();
            };
            for (int i = 0; i < 4; ++i)
                m_serveur->programmerReponse(CS_IP_SERVEUR, adresse);
        };
        if (moment == QStringLiteral("lancement")) {
            adresseAuRun();
            lancer(*batch);
        } else if (moment == QStringLiteral("reprise")) {
            // Suspended on the second letter, refused by the operator.
            m_serveur->programmerReponse(105,
                ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1))));
            m_serveur->programmerReponse(105,
                ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(10202))));
            lancer(*batch);
            QVERIFY(batch->wait(60000));
            capturerException([&] { batch->suspendre(); });
            QCOMPARE(batch->getEtat(), int(Batch::SUSPENDU));
            adresseAuRun();
            batch->reprendre();
        } else {
            m_serveur->programmerReponse(105,
                ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1))));
            ReponseProgrammee deuxieme = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(2)));
            deuxieme.avantEnvoi = prendre;
            m_serveur->programmerReponse(105, deuxieme);
            lancer(*batch);
        }
        QVERIFY(batch->wait(60000));
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
        QVERIFY(!pris.isEmpty());
        batch.reset();

        {
            QFile fichier(fichierBatch());
            QVERIFY(fichier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(fichier.write(pris), pris.size());
        }
        Batch relu(m_session.get());
        relu.charger();
        QCOMPARE(QVariantList({pris.left(8).toHex(' '), relu.getIndiceCourant(), relu.getEtat(),
                               QVariant::fromValue(relu.getIssuesInconnues())}),
                 QVariantList({enteteAttendue, indice, int(Batch::SUSPENDU), QVariant::fromValue(issues)}));
    }

    // Mended fault: lancer and reprendre on a running batch rewound it under
    // the sending thread; both refuse with 409 and change nothing.
    void relancerPendantLEnvoi()
    {
        std::promise<void> liberation;
        std::shared_future<void> libere = liberation.get_future().share();
        ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1)));
        retenue.avantEnvoi = [libere]() { libere.wait(); };
        m_serveur->programmerReponse(105, retenue);

        auto batch = nouveauBatch(2);
        lancer(*batch);
        QTRY_COMPARE_WITH_TIMEOUT(depotsRecus(m_serveur->journal()).size(), 1, 30000);
        const auto relance = capturerException([&] { lancer(*batch); });
        const auto reprise = capturerException([&] { batch->reprendre(); });
        const QByteArray enCours = entete();
        liberation.set_value();
        QVERIFY(batch->wait(60000));

        QVERIFY(relance && reprise);
        QCOMPARE(QList<int>({relance->getCode(), reprise->getCode()}), QList<int>({409, 409}));
        QCOMPARE(QStringList({relance->getParametres()->value(0), reprise->getParametres()->value(0)}),
                 QStringList({"Batch::lancer - isRunning", "Batch::reprendre - isRunning"}));
        QCOMPARE(enCours, QByteArray("00 00 00 00 ff ff ff 9f"));
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
        QCOMPARE(depotsRecus(m_serveur->journal()).size(), 2);
    }

    // A resumed batch whose template lost its origin proof asks to be signed
    // again (407); a finished one only traces.
    void reprendreTermine()
    {
        auto batch = nouveauBatch(1);
        lancer(*batch);
        QVERIFY(batch->wait(60000));
        QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
        const int recus = depotsRecus(m_serveur->journal()).size();
        batch->reprendre();
        QVERIFY(batch->wait(1000));
        batch->suspendre();
        QCOMPARE(QVariantList({batch->getEtat(), depotsRecus(m_serveur->journal()).size()}),
                 QVariantList({int(Batch::REUSSI), recus}));
    }
};

QTEST_GUILESS_MAIN(tst_Batch)
#include "tst_Batch.moc"
