// The fixture of the receiving tests, the subscriber pickup in batches with
// its popup, acknowledgement signing and refusal, deletion and logout during
// a pickup (extraction with printing: tst_ReceptionExtraction.cpp; letters still
// to sign kept through sessions: tst_ReceptionAttente.cpp). The cases run in the order
// tst_Reception.h lists them: the rules without a server first, the refused
// account last.
#include "tst_Reception.h"

#include "exchange/Interruption.h"


void TestReception::initTestCase()
{
    const QString erreur = preparerReleve();
    QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
    Trace::setActive(true);
    chargerImages();
    m_fenetre = Trel::instance();
    connect(m_fenetre->getThreadReleveAbonne(), &ThreadReleveAbonne::releveTerminee, this,
            [this](int n, ExceptionsQuorvane* e) {
                m_resultats << n;
                m_codes << (e ? e->getCode() : 0);
            });
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    connect(progression, &QAbstractItemModel::dataChanged, this, [this, progression]() {
        m_compteur << progression->toString();
        if (m_surProgression)
            m_surProgression();
    });
    connecter();
}

// Every case starts with an empty box at the operator: a registered letter
// still waiting for its pickup (one a failed case left) is then to sign; a
// letter signed or refused whose hand-out a case left unconfirmed is
// confirmed.
void TestReception::init()
{
    for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres()) {
        if (lettre.etat == BureauPosteTest::ETAT_A_RELEVER)
            m_bac.bureau->marquerRelevee(lettre.numero);
        if (m_bac.bureau->lettre(lettre.numero)->etat == BureauPosteTest::ETAT_A_SIGNER)
            m_bac.bureau->marquerRefusee(lettre.numero);
        if (lettre.remiseAConfirmer)
            m_bac.bureau->confirmerRemise(lettre.numero, lettre.etat);
    }
}

void TestReception::cleanupTestCase()
{
    m_fenetre->deconnecter();
    m_fenetre->getDialogLogin()->hide();
    m_serveur.reset();
}

// --- Subscriber pickup against the sandbox operator --------------------

// 25 letters in batches of 10, 10 and 5; the counter runs 1 to 25 of 25.
void TestReception::releveParLots()
{
    setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
    for (int i = 0; i < 25; ++i)
        deposer(10, QStringLiteral("lettre-%1.pdf").arg(i));
    EnregistreurNotifications bulles;
    const qint64 traces = tailleTraces();
    m_compteur.clear();
    QCOMPARE(relever(), 25);
    QCOMPARE(m_codes.last(), 0);
    QCOMPARE(lotsTraces(traces), (QList<int>{25, 15, 5}));
    QStringList attendu;
    for (int i = 1; i <= 25; ++i)
        attendu << QStringLiteral("%1 sur 25").arg(i);
    QStringList vus = m_compteur;
    vus.removeAll(QStringLiteral("0 sur 0"));
    vus.removeAll(QStringLiteral("0 sur 25"));
    QCOMPARE(vus, attendu);
    QVERIFY(popUp()->isHidden());
    QCOMPARE(popUp()->getTexte(), QStringLiteral("La relève de votre courrier est en cours.\n\n   25 sur 25"));
    QCOMPARE(bulles.notifications().size(), 1);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("25 nouveaux courriers"));
    QCOMPARE(receptions()->rowCount(), 25);
    for (int i = 0; i < 25; ++i)
        QVERIFY(receptions()->getOperation(i)->estRelevee());
    receptions()->vider();
}

// "Arrêter" during the second batch: the pickups of that batch still
// running are cut at once, the one the operator holds back included (a
// deliberate change: the batch used to be waited for, and a silent operator
// kept the user the whole time-out); no third starts; the popup keeps the
// stop's text. The letters cut are still waiting at the operator.
void TestReception::arretPendantLeDeuxiemeLot()
{
    for (int i = 0; i < 25; ++i)
        deposer(10, QStringLiteral("lettre-%1.pdf").arg(i));
    const qint64 traces = tailleTraces();
    // The second batch's first pickup is held at the operator until the
    // stop is in: a fast run would otherwise end that batch and start the
    // third before the interface thread gets to the click.
    QSemaphore arretDonne;
    std::atomic<int> releves{0};
    std::atomic<qint64> retenu{0};
    m_serveur->setObservateur([&](const TrameJournalisee& trame) {
        if (trame.type == CS_RELEVE && ++releves == 11) {
            retenu = trame.champs.value(0).toLongLong();
            arretDonne.tryAcquire(1, DELAI_MS);
        }
    });
    bool appuye = false;
    m_surProgression = [&]() {
        if (!appuye && session()->getProgressionTotale()->toString() == QStringLiteral("11 sur 25")) {
            appuye = true;
            QMetaObject::invokeMethod(popUp()->getBoutonArreter(), "click", Qt::QueuedConnection);
            // Queued after the click, so run once the stop is in.
            QMetaObject::invokeMethod(
                this, [&arretDonne] { arretDonne.release(); }, Qt::QueuedConnection);
        }
    };
    const int resultat = relever();
    m_surProgression = nullptr;
    m_serveur->setObservateur({});
    QVERIFY(appuye);
    QCOMPARE(resultat, 20);
    QCOMPARE(lotsTraces(traces), (QList<int>{25, 15}));
    QCOMPARE(popUp()->getTexte(), ARRET);
    QVERIFY(!popUp()->getBoutonArreter()->isEnabled());
    int restantes = 0;
    for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
        restantes += lettre.etat == BureauPosteTest::ETAT_A_RELEVER ? 1 : 0;
    QCOMPARE(m_bac.bureau->lettre(retenu)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    QVERIFY2(restantes > 5 && restantes <= 15, qPrintable(QString::number(restantes)));
    QList<QPointer<Operation>> echecs;
    for (int i = 0; i < receptions()->rowCount(); ++i)
        if (receptions()->getOperation(i)->getProgression() == Operation::ECHEC)
            echecs << receptions()->getOperation(i);
    QVERIFY(!echecs.isEmpty());

    // The next pickup takes the rest; a batch size that is not a number
    // takes 10.
    setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("dix"));
    EnregistreurNotifications bulles;
    const qint64 suite = tailleTraces();
    QCOMPARE(relever(), restantes);
    QVERIFY(popUp()->getBoutonArreter()->isEnabled());
    QList<int> lots;
    for (int reste = restantes; reste > 0; reste -= 10)
        lots << reste;
    QCOMPARE(lotsTraces(suite), lots);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("%1 nouveaux courriers").arg(restantes));
    // The failed rows the new pickup took out are freed (mended fault: they
    // were left allocated).
    for (const QPointer<Operation>& echec : std::as_const(echecs))
        QTRY_VERIFY(echec.isNull());
    setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
    receptions()->vider();
}

// "Arrêter" while the operator keeps silent, on the request for the
// letters' locations or on a pickup: the wait ends at once, without the
// client's time-out (made longer than the test's own bound here), and the run
// reports what it started, without any error box (mended fault: the stop
// waited for the time-out, then showed the error).
void TestReception::arretOperateurMuet_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("resultat");
    QTest::newRow("localisations") << int(CS_LOCALISATIONS_ABONNE) << 0;
    QTest::newRow("releve") << int(CS_RELEVE) << 3;
}
void TestReception::arretOperateurMuet()
{
    QFETCH(int, type);
    QFETCH(int, resultat);
    QList<qint64> numeros;
    for (int i = 0; i < 3; ++i)
        numeros << deposer(10, QStringLiteral("muet-%1.pdf").arg(i));
    EnvironnementTls::reglerDelaisSession(3600);
    const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
    const std::shared_ptr<Retenue> retenue = retenir(qint32(type));
    const auto liberer = qScopeGuard([this, retenue] { static_cast<void>(relacher(retenue)); });
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));

    const int avant = int(m_resultats.size());
    onglet()->getUi().pushButtonReleverCourrier->click();
    QVERIFY(QTest::qWaitFor([&retenue] { return retenue->tenue.load(); }, DELAI_MS));
    popUp()->getBoutonArreter()->click();
    QCOMPARE(popUp()->getTexte(), ARRET);
    QVERIFY(!popUp()->getBoutonArreter()->isEnabled());
    // The result comes while the operator still holds its reply.
    QVERIFY(QTest::qWaitFor([&] { return m_resultats.size() > avant; }, DELAI_MS));
    QVERIFY(!retenue->sortie);
    QCOMPARE(m_resultats.last(), resultat);
    QCOMPARE(m_codes.last(), 0);
    QTRY_VERIFY(popUp()->isHidden());
    QVERIFY(messages(repondeur).isEmpty());
    QTRY_VERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
    if (type == CS_RELEVE) {
        // The pickup held back failed; the letter still waits at the operator.
        QCOMPARE(receptions()->rowCount(), 3);
        int echecs = 0;
        for (int i = 0; i < receptions()->rowCount(); ++i) {
            QTRY_VERIFY(!receptions()->getOperation(i)->isRunning());
            echecs += receptions()->getOperation(i)->getProgression() == Operation::ECHEC ? 1 : 0;
        }
        QVERIFY(echecs >= 1);
        QVERIFY(numeros.contains(retenue->numero.load()));
        QCOMPARE(m_bac.bureau->lettre(retenue->numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    } else {
        QCOMPARE(receptions()->rowCount(), 0);
        for (qint64 numero : std::as_const(numeros))
            QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    }
    receptions()->vider();
}

// "Arrêter" while the run waits to open its first channel (another opening
// holds the connection lock): the opening then fails on the stop, which is
// traced as the user's and sets no front-end aside (mended fault: traced
// "Impossible de se connecter au frontal ..., mise en reserve du serveur",
// the front-end set aside as if it were down). No box follows.
void TestReception::arretAvantLeFrontal()
{
    connecter();
    deposer(10, QStringLiteral("avant-frontal.pdf"));
    const QStringList frontaux = session()->getServeursFrontaux();
    const qint64 traces = tailleTraces();
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));
    const int avant = int(m_resultats.size());
    QRecursiveMutex& verrou = Connexion_base::getMutexConnexion();
    verrou.lock();
    onglet()->getUi().pushButtonReleverCourrier->click();
    popUp()->getBoutonArreter()->click();
    verrou.unlock();
    QVERIFY(QTest::qWaitFor([&] { return m_resultats.size() > avant; }, DELAI_MS));
    QTRY_VERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
    const QByteArray lignes = lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(traces);
    QCOMPARE(m_codes.last(), 0);
    QTRY_VERIFY(popUp()->isHidden());
    QVERIFY(messages(repondeur).isEmpty());
    QVERIFY(!lignes.contains("mise en reserve"));
    QVERIFY(lignes.contains("' interrompue a la demande de l'utilisateur"));
    QCOMPARE(session()->getServeursFrontaux(), frontaux);
    QCOMPARE(receptions()->rowCount(), 0);
}

// Two runs end before the interface thread gets to their results: each
// result still carries its own error when it is shown (mended fault: the
// second run freed the first one's error while that result waited in the
// queue).
void TestReception::erreurGardeeJusquALAffichage()
{
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));
    ThreadReleveAbonne* fil = m_fenetre->getThreadReleveAbonne();
    const int avant = int(m_resultats.size());
    // Nothing waiting: 5000. Then a frame of a type that does not exist: 402.
    fil->lancer();
    QVERIFY(fil->wait(DELAI_MS));
    m_serveur->programmerReponse(CS_LOCALISATIONS_ABONNE, ReponseProgrammee::envoyer(TrameOperateur(999)));
    fil->lancer();
    QVERIFY(fil->wait(DELAI_MS));
    QVERIFY(QTest::qWaitFor([&] { return m_resultats.size() == avant + 2; }, DELAI_MS));
    QCOMPARE(m_resultats.mid(avant), (QList<int>{-1, -1}));
    // The window handles the second result while it handles the first (it
    // lets events run before its box): the order of hearing may vary.
    QList<int> codes = m_codes.mid(avant);
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<int>{402, 5000}));
    QList<RepondeurModal::Boite> boites;
    QTRY_VERIFY((boites = messages(repondeur)).size() == 2);
    if (boites.at(0).icone == QMessageBox::Critical)
        boites.swapItemsAt(0, 1);
    QCOMPARE(boites.at(0).icone, QMessageBox::Information);
    QCOMPARE(boites.at(0).texte, QStringLiteral("<b>Aucun courrier n'est en attente de relève.</b>"));
    QCOMPARE(boites.at(1).icone, QMessageBox::Critical);
    QTRY_VERIFY(popUp()->isHidden());
}

// On the sandbox each letter picked up shows its deposit date, that of the
// proof the operator added when it numbered the letter; showing the list and
// each letter's panel traces no internal error (mended fault: the sandbox
// added no deposit proof, and each repaint traced error 101).
void TestReception::dateDeDepot()
{
    const QDateTime avant = QDateTime::currentDateTime().addSecs(-1);
    deposer(10, QStringLiteral("date-simple.pdf"));
    deposer(40, QStringLiteral("date-recommande.pdf"));
    const QDateTime apres = QDateTime::currentDateTime().addSecs(1);
    const qint64 traces = tailleTraces();
    QCOMPARE(relever(), 2);
    auto* table = onglet()->getUi().tableViewEnveloppes;
    QVERIFY(!table->isColumnHidden(0));
    for (int ligne = 0; ligne < 2; ++ligne) {
        const Enveloppe* enveloppe = receptions()->getOperation(ligne)->getEnveloppe();
        const QDateTime depot = enveloppe->getPreuve(Preuve::DEPOT)->getDate();
        QVERIFY2(depot >= avant && depot <= apres, qPrintable(depot.toString(Qt::ISODate)));
        const QString texte = receptions()->data(receptions()->index(ligne, 0)).toString();
        QCOMPARE(texte, QLocale().toString(depot, QStringLiteral("ddd dd MMM yyyy hh:mm:ss")));
        // As the user sees it: the row selected, its panel shown.
        selectionner({ligne});
        QVERIFY(!onglet()->getUi().widgetEnveloppe->isHidden());
        QVERIFY(!onglet()->grab().isNull());
    }
    // At the window's own size on a 1366 x 768 screen, the date column shows
    // the time whole.
    auto* onglets = m_fenetre->findChild<QTabWidget*>(QStringLiteral("tabWidgetMode"));
    onglets->setCurrentWidget(onglet());
    const QStringList defauts = ControleEcran::verifier(m_fenetre, ControleEcran::GRAND);
    QVERIFY2(defauts.isEmpty(), qPrintable(defauts.join(QLatin1Char('\n'))));
    const int largeurDate = static_cast<QAbstractItemView*>(table)->sizeHintForColumn(0);
    const int colonneDate = table->columnWidth(0);
    m_fenetre->hide();
    QVERIFY2(colonneDate >= largeurDate, qPrintable(QStringLiteral("%1 < %2").arg(colonneDate).arg(largeurDate)));
    // A picture for a person to look at, when QUORVANE_CAPTURES names a folder.
    if (!qEnvironmentVariableIsEmpty("QUORVANE_CAPTURES")) {
        table->resizeColumnToContents(0);
        QVERIFY(ControleEcran::capturer(m_fenetre, QStringLiteral("reception-date-de-depot")));
    }
    const QByteArray trace = lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(traces);
    QVERIFY2(!trace.contains("ExceptionsQuorvane 101") && !trace.contains("Preuve introuvable"), trace.constData());
    receptions()->vider();
}

// Nothing waiting: the 5000 information box, no batch.
void TestReception::rienARelever()
{
    RepondeurModal repondeur;
    EnregistreurNotifications bulles;
    const qint64 traces = tailleTraces();
    QCOMPARE(relever(), -1);
    QCOMPARE(m_codes.last(), 5000);
    QList<RepondeurModal::Boite> boites;
    QTRY_VERIFY((boites = messages(repondeur)).size() == 1);
    QCOMPARE(boites.first().icone, QMessageBox::Information);
    QCOMPARE(boites.first().titre, QStringLiteral("Quorvane"));
    QCOMPARE(boites.first().texte, QStringLiteral("<b>Aucun courrier n'est en attente de relève.</b>"));
    QVERIFY(lotsTraces(traces).isEmpty());
    QVERIFY(bulles.notifications().isEmpty());
    QTRY_VERIFY(popUp()->isHidden());
}

// One letter: "Un nouveau courrier"; a pickup asked while a row waits
// (-100) does nothing.
void TestReception::unCourrierEtReleveEnCours()
{
    deposer(10);
    EnregistreurNotifications bulles;
    QCOMPARE(relever(), 1);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("Un nouveau courrier"));
    receptions()->vider();

    auto* enAttente = new Operation(session());
    receptions()->ajouterOperation(enAttente);
    QCOMPARE(enAttente->getProgression(), double(Operation::PAS_COMMENCE));
    const int avant = int(m_resultats.size());
    m_fenetre->relever();
    QVERIFY(popUp()->isHidden());
    QVERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
    QCOMPARE(int(m_resultats.size()), avant);
    receptions()->vider();
}

// Pickups that the operator cuts leave their letters with it, for the next
// pickup: the balloon counts the letters that came, not the pickups started
// (mended: it said "5 nouveaux courriers" when 3 had come).
void TestReception::bulleCompteLesCourriersRecus_data()
{
    QTest::addColumn<int>("lettres");
    QTest::addColumn<int>("echecs");
    QTest::addColumn<QStringList>("bulles");
    QTest::newRow("3 sur 5") << 5 << 2 << QStringList{QStringLiteral("3 nouveaux courriers")};
    QTest::newRow("1 sur 2") << 2 << 1 << QStringList{QStringLiteral("Un nouveau courrier")};
    QTest::newRow("aucun sur 1") << 1 << 1 << QStringList();
}

void TestReception::bulleCompteLesCourriersRecus()
{
    QFETCH(int, lettres);
    QFETCH(int, echecs);
    QFETCH(QStringList, bulles);
    for (int i = 0; i < lettres; ++i)
        deposer(10, QStringLiteral("bulle-%1.pdf").arg(i));
    for (int i = 0; i < echecs; ++i)
        m_serveur->programmerReponse(CS_RELEVE, ReponseProgrammee::fermer());
    EnregistreurNotifications enregistreur;
    QCOMPARE(relever(), lettres);
    int attendent = 0;
    for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
        attendent += lettre.etat == BureauPosteTest::ETAT_A_RELEVER ? 1 : 0;
    QCOMPARE(attendent, echecs);
    QStringList vues;
    for (const auto& notification : enregistreur.notifications())
        vues << notification.texte;
    QCOMPARE(vues, bulles);
    receptions()->vider();
}

// A pickup asked while the session sends does nothing either: the sending
// is a transfer under way (mended: the pickup drove the overall progress the
// sending drives, and the popup went past 100 %, "4 sur 1").
void TestReception::releveEnvoiEnCours()
{
    deposer(10);
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Durand"));
    destinataire.setCp(QStringLiteral("75011"));
    destinataire.setCommune(QStringLiteral("Paris"));
    destinataire.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    destinataire.setEmail(ABONNE);
    for (int i = 0; i < 3; ++i)
        session()->ajouterPreparationDocument(Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire,
                                              Fichier(QStringLiteral("envoi-%1.pdf").arg(i), "%PDF-1.4 envoi"), {},
                                              MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                              Enveloppe::SIMPLE);
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    double maximum = 0;
    const QMetaObject::Connection suivi = connect(progression, &QAbstractItemModel::dataChanged, this, [&] {
        maximum = qMax(maximum, progression->data(progression->index(0, 0)).toDouble());
    });
    const auto retenue = retenir(105);
    session()->setMethodeSignature(SIGNATURE_INVALIDE);
    session()->lancerSignatureEtEnvoi(QString(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(retenue->tenue.load(), DELAI_MS);
    const int avant = int(m_resultats.size());
    RepondeurModal repondeur;
    onglet()->getUi().pushButtonReleverCourrier->click();
    const bool lancee = !popUp()->isHidden();
    QVERIFY(relacher(retenue));
    QVERIFY(session()->wait(DELAI_MS));
    QTRY_VERIFY_WITH_TIMEOUT(!m_fenetre->getThreadReleveAbonne()->isRunning(), DELAI_MS);
    QCoreApplication::processEvents();
    disconnect(suivi);
    session()->getPreparations()->vider();
    receptions()->vider();

    QCOMPARE(maximum, 100.0);
    QVERIFY(!lancee);
    QCOMPARE(int(m_resultats.size()), avant);
}

// Preview for exactly one selected row; the context menu's entries by
// the rows' states; a repeated set-up asks one question on "Supprimer".
void TestReception::selectionEtMenu()
{
    const qint64 aSigner = deposer(40, QStringLiteral("recommande.pdf"));
    const qint64 simple = deposer(10, QStringLiteral("simple.pdf"));
    QCOMPARE(relever(), 2);
    const int ligneASigner = ligneDe(aSigner);
    const int ligneSimple = ligneDe(simple);
    QVERIFY(receptions()->getOperation(ligneASigner)->estASigner());
    QVERIFY(receptions()->getOperation(ligneSimple)->estRelevee());
    panelEnveloppe* panel = onglet()->getUi().widgetEnveloppe;

    selectionner({ligneSimple});
    QVERIFY(!panel->isHidden());
    selectionner({ligneSimple, ligneASigner});
    QVERIFY(panel->isHidden());
    selectionner({ligneASigner});
    QVERIFY(!panel->isHidden());
    selectionner({});
    QVERIFY(panel->isHidden());

    QMenu* menu = onglet()->getMenuContextuel();
    const auto visibles = [menu]() {
        QStringList textes;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isVisible())
                textes << action->text();
        return textes;
    };
    QCOMPARE(menu->actions().size(), 6);
    selectionner({ligneASigner});
    onglet()->on_contextMenu(QPoint(2, 2));
    QCOMPARE(visibles(), (QStringList{"Relever", "Signer", "Refuser", "Supprimer"}));
    menu->hide();
    selectionner({ligneSimple});
    onglet()->on_contextMenu(QPoint(2, 2));
    QCOMPARE(visibles(), (QStringList{"Relever", "Ouvrir", "Supprimer"}));
    menu->hide();

    // Shown three times, set up again each time.
    for (int i = 0; i < 3; ++i) {
        m_fenetre->hide();
        m_fenetre->show();
    }
    m_fenetre->initialiser();
    QCOMPARE(menu->actions().size(), 6);
    selectionner({ligneSimple});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String("Supprimer"))
                action->trigger();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("Etes-vous sûr de vouloir supprimer ce(s) courrier(s) ?"));
        QCOMPARE(repondeur.boites().first().boutons, (QStringList{"Yes", "No"}));
    }
    QCOMPARE(receptions()->rowCount(), 2);

    // Yes deletes the finished row and its envelope file.
    RepondeurModal oui;
    oui.appuyer(QStringLiteral("Yes"));
    onglet()->on_SupprimerCourrier();
    QCOMPARE(oui.boites().size(), 1);
    QCOMPARE(receptions()->rowCount(), 1);
    QCOMPARE(receptions()->getOperation(0)->getEnveloppe()->getNumero(), aSigner);
    receptions()->vider();
}

void TestReception::supprimerPlusieurs()
{
    for (const QString& nom : {QStringLiteral("un.pdf"), QStringLiteral("deux.pdf"), QStringLiteral("trois.pdf")})
        deposer(10, nom);
    QCOMPARE(relever(), 3);
    QStringList fichiers;
    for (int ligne = 0; ligne < receptions()->rowCount(); ++ligne)
        fichiers << session()->getRepertoireReleve() + QLatin1Char('/')
                        + receptions()->getOperation(ligne)->getEnveloppe()->getNomFichier();
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(QFileInfo::exists(fichier), qPrintable(fichier));
    selectionner({0, 1, 2});
    QSignalSpy retraits(receptions(), &QAbstractItemModel::rowsRemoved);
    RepondeurModal oui;
    oui.appuyer(QStringLiteral("Yes"));
    onglet()->on_SupprimerCourrier();
    QCOMPARE(oui.boites().size(), 1);
    QCOMPARE(receptions()->rowCount(), 0);
    QCOMPARE(retraits.count(), 1);
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
}

// The program stops as the deletion of many letters begins: the list is
// empty at once, the letters' files that the stop left are removed at the
// next login, and none of them is listed again (a mended fault: the files
// went one by one on the interface thread, and a stop waited for them all).
void TestReception::supprimerPlusieursArretDuProgramme()
{
    for (const QString& nom : {QStringLiteral("un.pdf"), QStringLiteral("deux.pdf"), QStringLiteral("trois.pdf")})
        deposer(10, nom);
    QCOMPARE(relever(), 3);
    QStringList fichiers;
    QList<qint64> numeros;
    for (int ligne = 0; ligne < receptions()->rowCount(); ++ligne) {
        fichiers << session()->getRepertoireReleve() + QLatin1Char('/')
                        + receptions()->getOperation(ligne)->getEnveloppe()->getNomFichier();
        numeros << receptions()->getOperation(ligne)->getEnveloppe()->getNumero();
    }
    selectionner({0, 1, 2});
    const auto reprendre = qScopeGuard([this] {
        Interruption::processus().reinitialiser();
        connecter();
    });
    RepondeurModal oui;
    oui.agir([](QWidget* question) {
        Interruption::arreterProcessus();
        RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
    });
    onglet()->on_SupprimerCourrier();
    QCOMPARE(oui.boites().size(), 1);
    QCOMPARE(receptions()->rowCount(), 0);
    int restent = 0;
    for (const QString& fichier : std::as_const(fichiers))
        restent += QFileInfo::exists(fichier) ? 1 : 0;
    QCOMPARE(restent, 3);
    Interruption::processus().reinitialiser();

    session()->reinitialiser();
    session()->setAbonne(true);
    session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    for (const qint64 numero : std::as_const(numeros))
        QCOMPARE(ligneDe(numero), -1);
    for (const QString& fichier : std::as_const(fichiers))
        QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
}

void TestReception::choixFige_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("changement");
    QTest::addColumn<bool>("agit"); // false: nothing done, and the reason shown
    for (const char* route : {"menu, Supprimer", "bouton Supprimer, question", "menu, Ouvrir, dossier"}) {
        QTest::addRow("%s, liste inversee", route) << QString::fromUtf8(route) << QStringLiteral("inverser") << true;
        QTest::addRow("%s, une autre retiree", route) << QString::fromUtf8(route) << QStringLiteral("autre") << true;
        QTest::addRow("%s, la choisie retiree", route) << QString::fromUtf8(route) << QStringLiteral("choisie") << false;
    }
}

// A menu opened on one letter, or a question (the deletion's, the
// extraction's folder) asked about it: while it is open the list changes
// (put in reverse order, another letter taken out); the action takes that
// letter alone, wherever it went, or nothing with the reason shown when it
// left the list (mended: the menu read the selection of the moment, which a
// change had cleared; the question acted on the rows by their number).
void TestReception::choixFige()
{
    QFETCH(QString, route);
    QFETCH(QString, changement);
    QFETCH(bool, agit);
    const auto nettoyer = qScopeGuard([this] { receptions()->vider(); });
    QList<qint64> numeros;
    for (int i = 0; i < 4; ++i)
        numeros << deposer(10, QStringLiteral("lettre-%1.pdf").arg(i));
    QCOMPARE(relever(), 4);
    // The second row, which both changes move.
    const qint64 choisie = receptions()->getOperation(1)->getEnveloppe()->getNumero();
    const qint64 autre = receptions()->getOperation(0)->getEnveloppe()->getNumero();
    const auto changer = [&] {
        if (changement == QStringLiteral("inverser")) {
            QList<Operation*> ordre;
            for (int i = 0; i < receptions()->rowCount(); ++i)
                ordre << receptions()->getOperation(i);
            for (Operation* operation : ordre)
                receptions()->supprimerOperation(operation);
            for (auto it = ordre.crbegin(); it != ordre.crend(); ++it)
                receptions()->ajouterOperation(*it);
        } else {
            m_fenetre->supprimerReception(ligneDe(changement == QStringLiteral("autre") ? autre : choisie));
        }
    };
    const QString dossier = m_dossier->fichier(QStringLiteral("extraits-choix"));
    QVERIFY(QDir().mkpath(dossier));
    selectionner({ligneDe(choisie)});
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    const bool ouvrir = route.contains(QStringLiteral("Ouvrir"));
    if (route.startsWith(QStringLiteral("menu"))) {
        QMenu* menu = onglet()->getMenuContextuel();
        onglet()->on_contextMenu(QPoint(2, 2));
        QTRY_VERIFY(menu->isVisible());
        changer();
        if (ouvrir)
            repondeur.repondreFichier(dossier);
        else
            repondeur.appuyer(QStringLiteral("Yes"));
        for (QAction* action : menu->actions())
            if (action->text() == (ouvrir ? QStringLiteral("Ouvrir") : QStringLiteral("Supprimer")))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        QTRY_VERIFY(!menu->isVisible());
    } else {
        repondeur.agir([&](QWidget* question) {
            changer();
            RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
        });
        onglet()->getUi().pushButtonSupprimer->click();
    }
    QList<qint64> restes;
    for (int i = 0; i < receptions()->rowCount(); ++i)
        restes << receptions()->getOperation(i)->getEnveloppe()->getNumero();
    std::sort(restes.begin(), restes.end());
    QList<qint64> attendus = numeros;
    if (changement != QStringLiteral("inverser"))
        attendus.removeOne(changement == QStringLiteral("autre") ? autre : choisie);
    if (agit)
        attendus.removeOne(choisie);
    std::sort(attendus.begin(), attendus.end());
    QCOMPARE(restes, attendus);
    if (ouvrir && agit)
        QCOMPARE(QDir(dossier).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    int messages = 0;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        messages += boite.titre == QStringLiteral("Liste modifiée") ? 1 : 0;
    QCOMPARE(messages, agit ? 0 : 1);
    QDir(dossier).removeRecursively();
}

// Three rows selected, one waiting for its acknowledgement: only that one
// is signed (106, the operator's letter picked up), after one strong
// authentication with the first selected row's number; refusing asks
// first (113, the letter refused).
void TestReception::signerEtRefuser()
{
    const qint64 simple1 = deposer(10, QStringLiteral("s1.pdf"));
    const qint64 recommande = deposer(40, QStringLiteral("ar1.pdf"));
    const qint64 simple2 = deposer(10, QStringLiteral("s2.pdf"));
    const qint64 aRefuser = deposer(40, QStringLiteral("ar2.pdf"));
    QCOMPARE(relever(), 4);
    session()->effacerAuthentification();
    selectionner({ligneDe(simple1), ligneDe(recommande), ligneDe(simple2)});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
        onglet()->getUi().pushButtonSigner->click();
        QCOMPARE(messages(repondeur).size(), 2);
        QCOMPARE(repondeur.boites().at(0).objet, QStringLiteral("DialogCertificatClass"));
    }
    const Operation* signee = receptions()->getOperation(ligneDe(recommande));
    QTRY_VERIFY(!signee->isRunning());
    QVERIFY(signee->estRelevee());
    QCOMPARE(m_bac.bureau->lettre(recommande)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    QCOMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
    int accuses = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        accuses += trame.type == 106 ? 1 : 0;
    QCOMPARE(accuses, 1);

    // Refusal: No first changes nothing, Yes refuses.
    selectionner({ligneDe(aRefuser)});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        onglet()->getUi().pushButtonRefuser->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("Etes-vous sûr de vouloir refuser ce(s) courrier(s) recommandé(s)?"));
        QCOMPARE(repondeur.boites().first().texteInformatif,
                 QStringLiteral("Toutes les informations relatives à ce(s) courrier(s) seront perdues."));
    }
    QCOMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        onglet()->getUi().pushButtonRefuser->click();
    }
    const Operation* refusee = receptions()->getOperation(ligneDe(aRefuser));
    QTRY_VERIFY_WITH_TIMEOUT(!refusee->isRunning() && !refusee->estNonTerminee(), DELAI_MS);
    QTRY_COMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_NON_SIGNEE));
    QVERIFY(onglet()->getSelectionModel()->selectedRows().isEmpty());
    int refus = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        refus += trame.type == 113 ? 1 : 0;
    QCOMPARE(refus, 1);
    receptions()->vider();
}

// A signature refused by its means asks for the means again and signs with
// the next: a wrong one-time code (410, the operator's answer) or a wrong
// certificate password (606) keep the default certificate; the operator
// refusing the certificate (601) or the crypto engine's (902) forget it and
// tell the preferences (updateCertificatParDefaut with true).
void TestReception::signatureRecommencee_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("certificat"); // empty: a one-time code
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("oublie");
    QTest::newRow("410 code faux") << 410 << QString() << QStringLiteral("000000") << false;
    QTest::newRow("606 mot de passe faux") << 606 << QStringLiteral("utilisateurs/chiffre.pem")
                                           << QStringLiteral("faux") << false;
    QTest::newRow("601 certificat expire") << 601 << QStringLiteral("utilisateurs/clair.pem")
                                           << QStringLiteral("quelconque") << true;
    QTest::newRow("902 aucun certificat") << 902 << QStringLiteral("utilisateurs/clair.pem")
                                          << QStringLiteral("quelconque") << true;
}
void TestReception::signatureRecommencee()
{
    QFETCH(int, code);
    QFETCH(QString, certificat);
    QFETCH(QString, secret);
    QFETCH(bool, oublie);
    const qint64 numero = deposer(40, QStringLiteral("a-signer.pdf"));
    QCOMPARE(relever(), 1);
    QVERIFY(receptions()->getOperation(0)->estASigner());
    session()->effacerAuthentification();
    // The file chosen is the default one, as the means dialog offers it.
    const QString defaut =
        PkiTest::chemin(certificat.isEmpty() ? QStringLiteral("utilisateurs/clair.pem") : certificat);
    session()->setCheminCertificat(defaut);
    const auto sansDefaut = qScopeGuard([this] { session()->setCheminCertificat(QString()); });
    if (code == 601 || code == 902) {
        // The operator refuses the certificate it is shown.
        QByteArray refus;
        QDataStream flux(&refus, QIODevice::WriteOnly);
        flux << qint32(code);
        m_serveur->programmerReponse(RoleAuthentification::CS_AUTHENTIFICATION_CERTIFICAT_ABONNE,
                                     ReponseProgrammee::envoyer(TrameOperateur(
                                         RoleAuthentification::SC_AUTHENTIFICATION_ERREUR, refus)));
    }
    QSignalSpy defautOublie(m_fenetre, &Trel::updateCertificatParDefaut);
    selectionner({0});
    {
        RepondeurModal repondeur;
        if (certificat.isEmpty())
            repondreCode(repondeur, secret);
        else
            repondreFichier(repondeur, PkiTest::chemin(certificat), secret);
        repondeur.appuyer(QStringLiteral("OK"));
        repondreCode(repondeur, CODE_DESTINATAIRE);
        onglet()->getUi().pushButtonSigner->click();
        QStringList fenetres;
        for (const RepondeurModal::Boite& boite : messages(repondeur))
            fenetres << (boite.classe == QLatin1String("QMessageBox") ? QStringLiteral("QMessageBox")
                                                                       : boite.objet);
        QCOMPARE(fenetres.count(QStringLiteral("DialogCertificatClass")), 2);
        QCOMPARE(fenetres.count(QStringLiteral("QMessageBox")), 1);
        // The error between the two asks.
        const int erreur = int(fenetres.indexOf(QStringLiteral("QMessageBox")));
        QVERIFY(erreur > fenetres.indexOf(QStringLiteral("DialogCertificatClass")));
        QVERIFY(erreur < fenetres.lastIndexOf(QStringLiteral("DialogCertificatClass")));
        const RepondeurModal::Boite boite = messages(repondeur).at(erreur);
        QCOMPARE(boite.icone, QMessageBox::Critical);
        QCOMPARE(repondeur.reponsesRestantes(), 0);
    }
    const Operation* operation = receptions()->getOperation(0);
    QTRY_VERIFY_WITH_TIMEOUT(!operation->isRunning() && operation->estRelevee(), DELAI_MS);
    QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    QCOMPARE(m_serveur->reponsesEnAttente(RoleAuthentification::CS_AUTHENTIFICATION_CERTIFICAT_ABONNE), 0);
    const QString* apres = session()->getCheminCertificat();
    QCOMPARE(apres ? *apres : QString(), oublie ? QString() : defaut);
    QCOMPARE(defautOublie.size(), oublie ? 1 : 0);
    if (oublie)
        QCOMPARE(defautOublie.first().first().toBool(), true);
    receptions()->vider();
}

// Mended fault: the code sent to sign an acknowledgement, and the spoken code
// asked for from the code's dialog, went to the operator on the interface
// thread: a silent front-end froze the window for the whole time-out. The
// exchange runs behind the stoppable box: the event loop turns, "Arrêter"
// ends the wait at once and shows no error. Stopped, the acknowledgement is
// not signed; the spoken code may be asked again and the typed code signs.
void TestReception::signatureOperateurMuet_data()
{
    QTest::addColumn<bool>("vocal");
    QTest::newRow("code de l'accuse") << false;
    QTest::newRow("code vocal") << true;
}
void TestReception::signatureOperateurMuet()
{
    QFETCH(bool, vocal);
    const qint64 numero = deposer(40, QStringLiteral("muet.pdf"));
    QCOMPARE(relever(), 1);
    session()->effacerAuthentification();
    selectionner({0});
    EnvironnementTls::reglerDelaisSession(60);
    const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
    const std::shared_ptr<Retenue> retenue = retenir(CS_IP_SERVEUR);
    const auto liberer = qScopeGuard([this, retenue] { static_cast<void>(relacher(retenue)); });
    m_serveur->viderJournal();
    ArretEchange arret([&retenue] { return retenue->tenue.load(); });
    qint64 depuisArret = -1;
    bool vocalDeNouveau = false;
    RepondeurModal repondeur;
    repondeur.agir([](QWidget* dialogue) {
        dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonOTP"))->click();
        RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
    });
    if (vocal) {
        repondeur.agir([&](QWidget* dialogue) {
            auto* bouton = dialogue->findChild<QPushButton*>(QStringLiteral("pushButtonOTPVocal"));
            bouton->click();
            depuisArret = arret.msDepuisArret();
            vocalDeNouveau = bouton->isEnabled();
            RepondeurModal::saisirDans(dialogue, QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
    } else {
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
    }
    onglet()->getUi().pushButtonSigner->click();
    if (!vocal)
        depuisArret = arret.msDepuisArret();
    QVERIFY(arret.arrete());
    QVERIFY(arret.toursPendantLEchange() >= 20);
    QVERIFY2(depuisArret >= 0 && depuisArret < 5000, qPrintable(QString::number(depuisArret)));
    QVERIFY(!ArretEchange::boiteVisible());
    for (const RepondeurModal::Boite& boite : messages(repondeur))
        QVERIFY2(boite.classe != QLatin1String("QMessageBox"), qPrintable(boite.texte));
    QVERIFY(relacher(retenue));
    if (vocal) {
        QVERIFY(vocalDeNouveau);
        const Operation* operation = receptions()->getOperation(0);
        QTRY_VERIFY_WITH_TIMEOUT(!operation->isRunning() && operation->estRelevee(), DELAI_MS);
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    } else {
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
        for (const TrameJournalisee& trame : m_serveur->journal())
            QVERIFY(trame.type != 106);
    }
    receptions()->vider();
}

// Logout while a pickup runs: the run and its operations are stopped at
// their next step and waited for. The logout comes as the second batch
// starts, while the run waits for the interface thread to take its rows
// (both waited for each other).
// Mended fault: the pickup run held its batch's operations as raw pointers
// and asked each whether it ran; a letter of the batch already picked up and
// deleted by the user while the run waited for another was touched freed (a
// heap-use-after-free under the sanitizers). The run now holds what the
// operations share with a waiter, and ends as it would have.
void TestReception::suppressionPendantLaReleve()
{
    for (int i = 0; i < 3; ++i)
        deposer(10, QStringLiteral("supprimee-%1.pdf").arg(i));
    const std::shared_ptr<Retenue> retenue = retenir(qint32(CS_RELEVE));
    const auto liberer = qScopeGuard([this, retenue] { static_cast<void>(relacher(retenue)); });
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));
    const int avant = int(m_resultats.size());
    onglet()->getUi().pushButtonReleverCourrier->click();
    QVERIFY(QTest::qWaitFor([&retenue] { return retenue->tenue.load(); }, DELAI_MS));
    // The two letters not held are picked up, then deleted while the run
    // still waits for the third.
    const auto relevees = [this] {
        QList<Operation*> liste;
        for (int i = 0; i < receptions()->rowCount(); ++i)
            if (receptions()->getOperation(i)->estRelevee())
                liste << receptions()->getOperation(i);
        return liste;
    };
    QTRY_COMPARE_WITH_TIMEOUT(relevees().size(), 2, DELAI_MS);
    for (Operation* operation : relevees())
        m_fenetre->supprimerReception(operation);
    QCOMPARE(receptions()->rowCount(), 1);
    QVERIFY(m_fenetre->getThreadReleveAbonne()->isRunning());
    QVERIFY(relacher(retenue));
    QVERIFY(QTest::qWaitFor([&] { return m_resultats.size() > avant; }, DELAI_MS));
    QCOMPARE(QVariantList({m_resultats.last(), m_codes.last(), receptions()->rowCount()}), QVariantList({3, 0, 1}));
    QTRY_VERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
    QTRY_VERIFY(receptions()->getOperation(0)->estRelevee());
    receptions()->vider();
}

void TestReception::deconnexionPendantLaReleve()
{
    for (int i = 0; i < 15; ++i)
        deposer(10, QStringLiteral("l-%1.pdf").arg(i));
    setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("3"));
    const qint64 traces = tailleTraces();
    onglet()->getUi().pushButtonReleverCourrier->click();
    // Each step of the run posts to this thread, so waiting for events
    // follows the run; the timer only bounds a run that stopped posting.
    QTimer borne;
    borne.setSingleShot(true);
    borne.start(DELAI_MS);
    while (lotsTraces(traces).size() < 2 && borne.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCOMPARE(lotsTraces(traces).size(), 2);
    QVERIFY(receptions()->rowCount() > 0);
    m_fenetre->deconnecter();
    QVERIFY(!m_fenetre->getThreadReleveAbonne()->isRunning());
    QCOMPARE(receptions()->rowCount(), 0);
    QVERIFY(m_fenetre->getDialogLogin()->isVisible());
    m_fenetre->getDialogLogin()->hide();
    // What is left waits for the next login.
    connecter();
    setParametreAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
    const int reste = relever();
    QVERIFY2(reste > 0 && reste < 15, qPrintable(QString::number(reste)));
    receptions()->vider();
}

// --- Last: the operator refuses the account ----------------------------

// A 405 at the end of a pickup: the error, then the login with an empty
// password and the remember choice off.
void TestReception::refusDuCompte()
{
    connecter();
    const QByteArray faux(128, '0');
    session()->setUtilisateur(DESTINATAIRE, faux.constData(), true);
    RepondeurModal repondeur;
    QCOMPARE(relever(), -1);
    QCOMPARE(m_codes.last(), 405);
    QTRY_VERIFY(m_fenetre->getDialogLogin()->isVisible());
    QCOMPARE(messages(repondeur).size(), 1);
    QCOMPARE(messages(repondeur).first().icone, QMessageBox::Critical);
    QVERIFY(!m_fenetre->isVisible());
    QVERIFY(!session()->getSauverLoginMotDePasse());
    m_fenetre->getDialogLogin()->hide();
    connecter();
}

QTEST_MAIN(TestReception)
