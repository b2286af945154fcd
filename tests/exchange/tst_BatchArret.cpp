// A mass sending cut short: suspended, let go, its reply lost, its kept
// connection closed by the operator, the program stopped or killed during
// the run; what the batch file then says, and what the resumption sends.
#include "tst_Batch.h"

#include "ComptageSauvegardes.h"

#include "exchange/Interruption.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QVariant>

#include <future>
#include <thread>

// Suspended while the second of three is on the wire: suspendre returns
// once that letter is answered, reports 5002 and leaves index 2 and
// SUSPENDU in the file; a batch loaded from it resumes with the third.
// Deliberate: the letter's bytes stay identical through the save, the
// suspension, the load and the resumption.
void tst_Batch::suspendreEtReprendre()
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
void tst_Batch::lacherPendantLEnvoi_data()
{
    QTest::addColumn<ReponseProgrammee>("reponse");
    QTest::addColumn<int>("lettresDeposees");
    QTest::newRow("operateur muet") << ReponseProgrammee::rien() << 0;
    QTest::newRow("reponse retardee apres le depot") << ReponseProgrammee::retardee(120000) << 1;
}

void tst_Batch::lacherPendantLEnvoi()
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
void tst_Batch::reponsePerdue()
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

// Mended fault: a letter the operator took but answered with a whole frame
// of another request's type was recorded not deposited: with three tries it
// went again at once, with one the run failed on it and "Reprendre" sent it
// again. It is of unknown outcome, deposited once; the run goes on with the
// next letter on a new connection, and ends done.
void tst_Batch::reponseEtrangere_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("charge");
    QTest::addColumn<QString>("essais");
    QTest::newRow("201 du login, un essai") << 201 << ChargeOperateur::valeur<qint32>(410) << QStringLiteral("1");
    QTest::newRow("201 du login, trois essais") << 201 << ChargeOperateur::valeur<qint32>(410) << QStringLiteral("3");
    QTest::newRow("213 d'un refus, sans charge, trois essais") << 213 << QByteArray() << QStringLiteral("3");
    QTest::newRow("200 d'une releve, un essai") << 200 << QByteArray("enveloppe") << QStringLiteral("1");
    // The operator's refusal of another act (a signature: 204 with the
    // pickup's code) refuses no deposit.
    QTest::newRow("204 d'un acte de releve (10204), un essai")
        << 204 << ChargeOperateur::valeur<qint32>(10204) << QStringLiteral("1");
    QTest::newRow("204 d'un acte de releve (10204), trois essais")
        << 204 << ChargeOperateur::valeur<qint32>(10204) << QStringLiteral("3");
}

void tst_Batch::reponseEtrangere()
{
    QFETCH(int, type);
    QFETCH(QByteArray, charge);
    QFETCH(QString, essais);
    setEssais(essais);
    m_serveur->programmerReponse(105, ReponseProgrammee::remplaceeApresTraitement(
                                          charge.isNull() ? TrameOperateur(type) : TrameOperateur(type, charge)));
    auto batch = nouveauBatch(3);
    lancer(*batch);
    QVERIFY(batch->wait(60000));
    const int etatFin = batch->getEtat();
    // As the user would: a run that failed is resumed.
    if (etatFin == Batch::ERREUR) {
        const auto suspension = capturerException([&] { batch->suspendre(); });
        batch->reprendre();
        QVERIFY(batch->wait(60000));
    }
    QCOMPARE((QStringList{deposes().join(u','), Batch::etatToString(etatFin), Batch::etatToString(batch->getEtat()),
                          QStringLiteral("issues=%1").arg(liste(batch->getIssuesInconnues()))}),
             (QStringList{QStringList{nomDuContact(1), nomDuContact(2), nomDuContact(3)}.join(u','),
                          QStringLiteral("REUSSI"), QStringLiteral("REUSSI"), QStringLiteral("issues=0")}));
    QTRY_COMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 105),
                 (QList<QList<qint32>>{{105}, {105, 105, 110}}));
    const QString avis = batch->getAvisIssuesInconnues();
    QVERIFY2(avis.startsWith(QStringLiteral("Issue inconnue : l'opérateur n'a pas répondu au dépôt de ces lettres "
                                            "(l'envoi a été interrompu avant sa réponse, ou la réponse reçue "
                                            "répondait à une autre demande)."))
                 && avis.contains(QStringLiteral("Numéro 1\n")),
             qPrintable(avis));
}

// Mended fault: an operator that closed the kept connection right after
// its reply had the next letter's frame written into the closed
// connection; that letter was held of unknown outcome and never sent.
// The batch sees the close before it writes and goes on a new
// connection: each recipient's letter reaches the operator once.
void tst_Batch::fermetureApresLaReponse_data()
{
    QTest::addColumn<int>("fermeture");
    QTest::newRow("alerte de fermeture TLS") << int(PanneOperateur::FermetureApresReponse);
    QTest::newRow("socket fermee sans alerte") << int(PanneOperateur::CoupureApresReponse);
}

void tst_Batch::fermetureApresLaReponse()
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
void tst_Batch::arretPendantLaReponse_data()
{
    QTest::addColumn<bool>("arret");
    QTest::addColumn<bool>("suspension");
    QTest::newRow("arret du programme") << true << false;
    QTest::newRow("arret du programme, suspension en cours") << true << true;
    QTest::newRow("delai depasse, suspension en cours") << false << true;
}

void tst_Batch::arretPendantLaReponse()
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
void tst_Batch::chargeEnCours()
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

// A program killed during a mass sending leaves batch.dat as it was at
// that moment: here the file is taken at each moment of a real run (the
// operator holds its answer meanwhile) and loaded after the run. Only a
// letter whose frame may have reached the operator is of unknown
// outcome; one killed while connecting (at the start, or at a
// resumption) is sent on resumption (a mended fault: it was listed as of
// unknown outcome, never sent again).
void tst_Batch::interruptionRelue_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QByteArray>("enteteAttendue");
    QTest::addColumn<int>("indice");
    QTest::addColumn<QList<int>>("issues");
    QTest::newRow("connexion au lancement") << QStringLiteral("lancement") << QByteArray("00 00 00 00 ff ff ff a0") << 0
                                            << QList<int>{};
    QTest::newRow("connexion a la reprise") << QStringLiteral("reprise") << QByteArray("00 00 00 01 ff ff ff a0") << 1
                                            << QList<int>{};
    // The operator's reply came after the file was taken: the record of the
    // deposits, which keeps it, says the letter is deposited, and it is no
    // letter of unknown outcome (it was, while records were retired once the
    // batch had moved past them).
    QTest::newRow("trame de la deuxieme lettre partie")
        << QStringLiteral("trame") << QByteArray("00 00 00 01 ff ff ff 9f") << 2 << QList<int>{};
}

void tst_Batch::interruptionRelue()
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

// Mended fault: after a power cut during a mass sending, the first
// resumption skipped what the record holds deposited, then stopped in
// ERREUR ("Une erreur s'est produite pendant l'envoi") at the letter that
// was in flight: the gate refused it as possibly deposited (5007) and the run
// took that for its failure, where after a kill the same letter is classed
// unknown at load and the run goes on. The cut is the disk's: "batch.dat"
// is the last whole save, synced before its rename (its index and state,
// written in place behind it and never synced, are lost), and the record
// holds each commit, synced before each frame's last byte. Resumed once:
// every letter at the operator once, the one in flight listed unknown, no
// error.
void tst_Batch::coupureDeCourantPendantLEnvoi()
{
    EnvironnementTls::reglerDelaisSession(60);
    const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(5); });
    auto batch = nouveauBatch(4);
    // The file as the power cut leaves it: taken when the run asks the
    // operator's address, before its first write in place.
    QByteArray synchronise;
    Batch* const surveille = batch.get();
    ReponseProgrammee adresse = ReponseProgrammee::envoyer(
        TrameOperateur(SC_IP_SERVEUR, ChargeOperateur::valeur<QString>(m_serveur->adresse())));
    // Asked again at the resumption, once `surveille` is gone: taken once.
    adresse.avantEnvoi = [&, surveille] {
        if (synchronise.isEmpty() && surveille->isRunning()) {
            QFile fichier(fichierBatch());
            if (fichier.open(QIODevice::ReadOnly))
                synchronise = fichier.readAll();
        }
    };
    for (int i = 0; i < 4; ++i)
        m_serveur->programmerReponse(CS_IP_SERVEUR, adresse);
    // The first two deposited and answered; the third deposited, its reply
    // still on its way when the power goes.
    m_serveur->programmerReponse(105, ReponseProgrammee::retenue([] {}));
    m_serveur->programmerReponse(105, ReponseProgrammee::retenue([] {}));
    m_serveur->programmerReponse(105, ReponseProgrammee::retardee(120000));
    lancer(*batch);
    QTRY_COMPARE_WITH_TIMEOUT(deposes().size(), 3, 30000);
    QVERIFY(!synchronise.isEmpty());

    // The power goes: nothing of this process writes any more, and what it
    // wrote unsynced is lost.
    batch.reset();
    m_session.reset();
    {
        QFile fichier(fichierBatch());
        QVERIFY(fichier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(fichier.write(synchronise), synchronise.size());
    }

    // The next start, and one "Reprendre".
    m_session = sessionAbonne();
    m_session->setEmplacementSauvegarde(m_dossier->fichier("sauvegarde"));
    Batch repris(m_session.get());
    repris.charger();
    const QStringList charge{Batch::etatToString(repris.getEtat()),
                             QStringLiteral("indice=%1").arg(repris.getIndiceCourant())};
    repris.reprendre();
    QVERIFY(repris.wait(60000));
    QCOMPARE((charge + QStringList{Batch::etatToString(repris.getEtat()), deposes().join(u','),
                                   QStringLiteral("issues=%1").arg(liste(repris.getIssuesInconnues()))}),
             (QStringList{QStringLiteral("SUSPENDU"), QStringLiteral("indice=0"), QStringLiteral("REUSSI"),
                          QStringList{nomDuContact(1), nomDuContact(2), nomDuContact(3), nomDuContact(4)}.join(u','),
                          QStringLiteral("issues=2")}));
    const QString avis = repris.getAvisIssuesInconnues();
    QVERIFY2(avis.contains(QStringLiteral("Numéro 3\n")) && avis.contains(QStringLiteral("3 rue du Port")),
             qPrintable(avis));
}
