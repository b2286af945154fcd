// Mass sending: the batch file, its queries, and ordinary runs against the
// sandbox operator on loopback (real TLS, real frames, real signatures).
#include "tst_Batch.h"

#include "FichierLotTest.h"
#include "LimiteTailleFichiers.h"

#include "exchange/RetenueListes.h"

#include <QDateTime>
#include <QVariant>

#include <climits>
#include <future>

void tst_Batch::initTestCase()
{
    const QString erreur = preparerOperateur();
    QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
}

void tst_Batch::cleanupTestCase() { m_dossier.reset(); }

void tst_Batch::init()
{
    QVERIFY(demarrerOperateur());
    setEssais(QStringLiteral("2"));
    QDir(m_dossier->fichier("sauvegarde")).removeRecursively();

    m_session = sessionAbonne();
    m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
    m_session->getPreparations()->vider();
}

void tst_Batch::cleanup()
{
    m_session.reset();
    arreterOperateur();
}

void tst_Batch::nouveau()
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

void tst_Batch::sansListe()
{
    Batch batch(m_session.get());
    QCOMPARE(batch.getCompteur(), QStringLiteral("0 / 0"));
    QCOMPARE(batch.getEtat(), int(Batch::ERREUR));
}

// Deliberate: the need is the batch's own, recipients x the letter's credits.
void tst_Batch::creditsNecessaires()
{
    auto batch = nouveauBatch(3, "lettre");
    QCOMPARE(batch->getCreditsNecessaires(), 3 * batch->getEnveloppe()->getNombreCredits());
}

void tst_Batch::chargerSansFichier()
{
    Batch batch(m_session.get());
    const auto e = capturerException([&] { batch.charger(); });
    QVERIFY(e);
    QCOMPARE(QVariantList({e->getCode(), e->getParametres()->first()}), QVariantList({300, fichierBatch()}));
}

void tst_Batch::departPendantPasse_data()
{
    QTest::addColumn<bool>("reprise");
    QTest::newRow("lancer") << false;
    QTest::newRow("reprendre") << true;
}

// Mended: a mass sending started while a pass held the session's lists.
// Like every sending it is refused, as the hold's refusal, before it
// changes anything: nothing reaches the operator and the file stays.
void tst_Batch::departPendantPasse()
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

void tst_Batch::initEchoue_data()
{
    QTest::addColumn<bool>("lettreAbsente");
    QTest::addColumn<int>("code");
    QTest::newRow("lettre absente") << true << 300;
    QTest::newRow("sauvegarde impossible") << false << 301;
}

// A set-up that fails leaves the batch as it was and the recipients with
// the caller, who frees them (the sanitizers see a double free or a leak).
void tst_Batch::initEchoue()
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

void tst_Batch::sauverEtCharger()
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
void tst_Batch::sauvegardeInterrompueSupprimee()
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
void tst_Batch::indiceAuxBornes_data()
{
    QTest::addColumn<qint32>("indice");
    QTest::addColumn<QString>("compteur");
    QTest::addColumn<double>("progression");
    QTest::newRow("INT_MAX") << qint32(INT_MAX) << QStringLiteral("2147483648 / 3") << 2147483648.0 / 3.0 * 100.0;
    QTest::newRow("INT_MIN") << qint32(INT_MIN) << QStringLiteral("-2147483647 / 3") << -2147483647.0 / 3.0 * 100.0;
}

void tst_Batch::indiceAuxBornes()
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
void tst_Batch::lettreIntacte()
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
void tst_Batch::sauverIndice()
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
void tst_Batch::sauvegardeEchoueeGardeLAncien_data()
{
    QTest::addColumn<QByteArray>("lettre");
    QTest::newRow("echec a la fermeture") << QByteArray("lettre");
    QTest::newRow("echec en cours d'ecriture") << QByteArray();
}

void tst_Batch::sauvegardeEchoueeGardeLAncien()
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

void tst_Batch::suspendreSansEffet()
{
    auto batch = nouveauBatch(2, "lettre");
    batch->suspendre();
    QCOMPARE(batch->getEtat(), int(Batch::PAS_COMMENCE));
}

void tst_Batch::reprendreSansPreuve()
{
    auto batch = nouveauBatch(2, "lettre");
    const auto e = capturerException([&] { batch->reprendre(); });
    QVERIFY(e);
    QCOMPARE(e->getCode(), 407);
}

void tst_Batch::nomsDesEtats()
{
    QCOMPARE(QStringList({Batch::etatToString(-100), Batch::etatToString(-99), Batch::etatToString(-98),
                          Batch::etatToString(-97), Batch::etatToString(-96), Batch::etatToString(0)}),
             QStringList({"PAS_COMMENCE", "ERREUR", "REUSSI", "EN_COURS", "SUSPENDU", "etat transfert inconnu !"}));
}

// Three recipients on one connection; the file ends with index 3 and
// REUSSI; every recipient gets the same letter; credits are deducted.
void tst_Batch::envoiComplet()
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
void tst_Batch::essaisEpuises_data()
{
    QTest::addColumn<QString>("essais");
    QTest::addColumn<int>("envois");
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("2") << "2" << 1;
    QTest::newRow("3") << "3" << 2;
}

void tst_Batch::essaisEpuises()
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
void tst_Batch::codeFauxEffaceLAuthentification()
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
void tst_Batch::creditsDuBatch_data()
{
    QTest::addColumn<int>("droits");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("resultat");
    QTest::addColumn<int>("etat");
    QTest::newRow("depassement autorise") << 0x1 << 0 << false << int(Batch::REUSSI);
    QTest::newRow("depassement refuse") << 0 << 10407 << false << int(Batch::PAS_COMMENCE);
}

void tst_Batch::creditsDuBatch()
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

// The unknown outcomes follow the recipients in the file: their count,
// their indices, then one byte saying whether the user has been shown
// them; a file without them is the plain batch. A file of an earlier
// version ends after the indices: its letters count as not shown, and
// the next save adds the byte. Then the sending's identity: "IDENTITE"
// and its 16 bytes, absent from the files of earlier versions (the batch
// then gets one of its own, written at the next save).
void tst_Batch::issuesInconnuesDansLeFichier_data()
{
    QTest::addColumn<QByteArray>("fin");
    QTest::addColumn<bool>("avecIdentite");
    QTest::addColumn<bool>("lisible");
    QTest::addColumn<bool>("nonVues");
    QTest::addColumn<QByteArray>("finReecrite");
    QTest::newRow("deux, non vues") << QByteArray::fromHex("00000002 00000000 00000002 00") << true << true << true
                                    << QByteArray::fromHex("00000002 00000000 00000002 00");
    QTest::newRow("deux, vues") << QByteArray::fromHex("00000002 00000000 00000002 01") << true << true << false
                                << QByteArray::fromHex("00000002 00000000 00000002 01");
    QTest::newRow("deux, sans identite") << QByteArray::fromHex("00000002 00000000 00000002 01") << false << true
                                         << false << QByteArray::fromHex("00000002 00000000 00000002 01");
    QTest::newRow("version precedente") << QByteArray::fromHex("00000002 00000000 00000002") << false << true << true
                                        << QByteArray::fromHex("00000002 00000000 00000002 00");
    QTest::newRow("version precedente, identite")
        << QByteArray::fromHex("00000002 00000000 00000002") << true << true << true
        << QByteArray::fromHex("00000002 00000000 00000002 00");
    QTest::newRow("aucune") << QByteArray::fromHex("00000000") << true << false << false << QByteArray();
    QTest::newRow("hors liste") << QByteArray::fromHex("00000001 00000003") << true << false << false << QByteArray();
    QTest::newRow("en desordre") << QByteArray::fromHex("00000002 00000002 00000000") << true << false << false
                                 << QByteArray();
    QTest::newRow("tronquee") << QByteArray::fromHex("00000002 00000000") << false << false << false << QByteArray();
    QTest::newRow("marque invalide") << QByteArray::fromHex("00000001 00000001 02") << true << false << false
                                     << QByteArray();
    QTest::newRow("octets en trop") << QByteArray::fromHex("00000001 00000001 01 00") << false << false << false
                                    << QByteArray();
    QTest::newRow("identite coupee") << QByteArray::fromHex("00000002 00000000 00000002 01 4944454e54495445 0102")
                                     << false << false << false << QByteArray();
}

void tst_Batch::issuesInconnuesDansLeFichier()
{
    QFETCH(QByteArray, fin);
    QFETCH(bool, avecIdentite);
    QFETCH(bool, lisible);
    QFETCH(bool, nonVues);
    QFETCH(QByteArray, finReecrite);
    nouveauBatch(3).reset();
    QFile fichier(fichierBatch());
    QVERIFY(fichier.open(QIODevice::ReadOnly));
    const QByteArray simple = fichier.readAll();
    fichier.close();
    // The file as written ends with the sending's identity.
    const QByteArray identite = simple.right(FichierLotTest::TAILLE_IDENTITE);
    QVERIFY(identite.startsWith("IDENTITE"));
    const QByteArray sansIdentite = simple.chopped(identite.size());

    QBuffer tampon;
    tampon.setData(sansIdentite + fin + (avecIdentite ? identite : QByteArray()));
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
    const QByteArray reecrit = ecrit.data();
    QCOMPARE(QVariantList({QVariant::fromValue(batch.getIssuesInconnues()), batch.aIssuesNonVues(),
                           reecrit.chopped(identite.size()).toHex()}),
             QVariantList({QVariant::fromValue(QList<int>{0, 2}), nonVues, (sansIdentite + finReecrite).toHex()}));
    if (avecIdentite)
        QCOMPARE(reecrit.right(identite.size()).toHex(), identite.toHex());
    else
        QVERIFY(reecrit.right(identite.size()).startsWith("IDENTITE") && reecrit.right(identite.size()) != identite);
}

// Mended fault: a finished batch's letters of unknown outcome were
// forgotten at once. They count as seen only once the user has been shown
// exactly those, and that is kept through a save and a reload.
void tst_Batch::issuesVues()
{
    nouveauBatch(3).reset();
    {
        QVERIFY(FichierLotTest::ajouterAvantIdentite(fichierBatch(), QByteArray::fromHex("00000002 00000000 00000002 00")));
        QFile fichier(fichierBatch());
        QVERIFY(fichier.open(QIODevice::ReadWrite));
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

// Mended fault: lancer and reprendre on a running batch rewound it under
// the sending thread; both refuse with 409 and change nothing.
void tst_Batch::relancerPendantLEnvoi()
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
void tst_Batch::reprendreTermine()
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

// Mended fault: a sending's rows carried the sending's creation time; once
// the record of the deposits was found damaged and set aside, every row not
// yet reached counted as made before the damage, so as possibly with the
// operator: the run refused it, marked it of unknown outcome and stopped, and
// each resumption lost a row. The sending's file says which row was in
// flight: each row is deposited once, whether the damage is found before the
// run or between two rows (the second refused by the operator).
void tst_Batch::registreEndommage_data()
{
    QTest::addColumn<bool>("entreDeuxLignes");
    QTest::newRow("avant le lancement") << false;
    QTest::newRow("entre deux lignes") << true;
}

void tst_Batch::registreEndommage()
{
    QFETCH(bool, entreDeuxLignes);
    auto batch = nouveauBatch(3);
    // The sending was made by now.
    const qint64 faite = QDateTime::currentMSecsSinceEpoch();
    if (entreDeuxLignes) {
        m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(10202))));
        lancer(*batch);
        QVERIFY(batch->wait(60000));
        QCOMPARE(batch->getEtat(), int(Batch::ERREUR));
        QCOMPARE(deposes(), QStringList{nomDuContact(1)});
    }
    m_session->getRegistreDepots()->etatDe(IdentiteLettre::nouvelle());
    const QString base = m_session->getRegistreDepots()->cheminCourant();
    QVERIFY(QFileInfo::exists(base));
    batch.reset();
    m_session.reset();
    // Found damaged strictly after the sending was made.
    QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > faite);
    QFile fichier(base);
    QVERIFY(fichier.open(QIODevice::ReadWrite));
    QCOMPARE(fichier.write(QByteArray(100, 'x')), qint64(100));
    fichier.close();

    m_session = sessionAbonne();
    m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
    Batch repris(m_session.get());
    repris.charger();
    if (entreDeuxLignes)
        repris.reprendre();
    else
        lancer(repris);
    QVERIFY(repris.wait(60000));
    // Set aside: the record now in use is another file.
    QVERIFY(m_session->getRegistreDepots()->cheminCourant() != base);
    QCOMPARE(repris.getEtat(), int(Batch::REUSSI));
    QCOMPARE(repris.getIssuesInconnues(), QList<int>());
    QCOMPARE(deposes(), (QStringList{nomDuContact(1), nomDuContact(2), nomDuContact(3)}));
}

// Mended fault: a new sending's row was also looked for by its content among
// the records of an earlier release's journal: a row alike in content to a
// letter that release deposited was taken for it, shown sent with its number,
// and never left. Only the letters of that release are.
void tst_Batch::ligneCommeUneLettreAncienne()
{
    auto batch = nouveauBatch(2);
    // The first row's letter, as that release knew it.
    Batch copie(m_session.get());
    copie.charger();
    const std::unique_ptr<QList<Destinataire*>> contacts(destinataires(1));
    copie.getEnveloppe()->getDestinataireOriginal()->copier(*contacts->first());
    copie.getEnveloppe()->getDestinataireEnrichi()->copier(*contacts->first());
    const JournalDepots::Cle cle = JournalDepots::cle(*copie.getEnveloppe());
    qDeleteAll(*contacts);
    const QString journal = m_dossier->fichier(QStringLiteral("sauvegarde/") + JournalDepots::NOM);
    m_dossier->ecrireFichier(QStringLiteral("sauvegarde/") + JournalDepots::NOM,
                             JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 4242));
    QVERIFY(m_session->getRegistreDepots()->reprendreJournal(journal));

    QVERIFY(lancer(*batch));
    QVERIFY(batch->wait(60000));
    QCOMPARE(batch->getEtat(), int(Batch::REUSSI));
    QCOMPARE(deposes(), (QStringList{nomDuContact(1), nomDuContact(2)}));
    QCOMPARE(depotsRecus(m_serveur->journal()).size(), 2);
}

QTEST_GUILESS_MAIN(tst_Batch)
