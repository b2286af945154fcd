// The sending tab against the sandbox operator: the strong authentication
// asked before a registered letter is signed, and the tab's list (deletion,
// selection handed to the session, wizards, the remembered folder, the
// context menu, what a choice acts on, content preview).
#include "tst_TrelEnvoi.h"

#include <QMutexLocker>
#include <QTabWidget>
#include <QTimer>

void TestTrelEnvoi::initTestCase()
{
    m_dossier = std::make_unique<DossierEcrans>();
    QString erreur;
    QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
    QVERIFY(PkiTest::installer(m_dossier->chemin()));
    EnvironnementTls::reglerDelaisSession(10);
    QList<RoleAuthentification::Compte> comptes = BacASable::comptesExemple();
    QVERIFY(BacASable::lierCertificat(comptes[0], PkiTest::chemin(CERTIFICAT)));
    m_serveur = m_tls.demarrerBacASable(m_bac, comptes);
    QVERIFY(m_serveur);
    chargerImages();
    m_fenetre = Trel::instance();
}

void TestTrelEnvoi::init()
{
    connecter(EXPEDITEUR);
    m_fenetre->getDialogCertificat()->reinitialiser();
}

void TestTrelEnvoi::cleanupTestCase()
{
    m_serveur.reset();
}

// Below the registered levels nothing is asked.
void TestTrelEnvoi::authentificationInutile_data()
{
    QTest::addColumn<int>("niveau");
    QTest::newRow("aucun") << int(Enveloppe::AUCUN);
    QTest::newRow("simple") << int(Enveloppe::SIMPLE);
    QTest::newRow("prioritaire") << int(Enveloppe::PRIORITAIRE);
}
void TestTrelEnvoi::authentificationInutile()
{
    QFETCH(int, niveau);
    RepondeurModal repondeur;
    QVERIFY(m_fenetre->authentifierFortement(niveau, 0));
    QVERIFY(repondeur.boites().isEmpty());
    QVERIFY(!session()->estSessionValide());
}

// A registered level asks once; the operator's token then counts and the
// next registered letter asks nothing.
void TestTrelEnvoi::codeUnique_data()
{
    QTest::addColumn<int>("niveau");
    QTest::newRow("recommande") << int(Enveloppe::RECOMMANDE);
    QTest::newRow("confirme") << int(Enveloppe::CONFIRME);
    QTest::newRow("recommande AR") << int(Enveloppe::RECOMMANDE_AR);
}
void TestTrelEnvoi::codeUnique()
{
    QFETCH(int, niveau);
    RepondeurModal repondeur;
    repondreCode(repondeur, QStringLiteral("123456"));
    QVERIFY(m_fenetre->authentifierFortement(niveau, 0));
    QCOMPARE(moyensDemandes(repondeur), 1);
    QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogCertificatClass"));
    QVERIFY(session()->estSessionValide());

    QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE_AR, 0));
    QCOMPARE(moyensDemandes(repondeur), 1);
}

// Cancelling the means: false, nothing sent, no token.
void TestTrelEnvoi::annule()
{
    RepondeurModal repondeur;
    repondeur.echapper();
    QVERIFY(!m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
    QCOMPARE(repondeur.boites().size(), 1);
    QVERIFY(!session()->estSessionValide());
}

// A wrong code: the operator's refusal reaches the caller.
void TestTrelEnvoi::codeFaux()
{
    RepondeurModal repondeur;
    repondreCode(repondeur, QStringLiteral("000000"));
    int code = 0;
    try {
        m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0);
    } catch (ExceptionsQuorvane* e) {
        code = e->getCode();
        delete e;
    }
    QCOMPARE(code, int(CodeErreur::SERVICE_CODE_FAUX));
    QVERIFY(!session()->estSessionValide());
}

// A certificate file: the number's signature is the proof.
void TestTrelEnvoi::certificatFichier()
{
    DialogCertificat* moyens = m_fenetre->getDialogCertificat();
    moyens->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    RepondeurModal repondeur;
    repondeur.agir([](QWidget* dialogue) {
        dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonFichierCertif"))->click();
        dialogue->findChild<QCheckBox*>(QStringLiteral("checkBoxCertificatDefaut"))->setChecked(false);
        RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
    });
    // The file holds its key in clear: any password opens it.
    repondeur.saisirEtAppuyer(QStringLiteral("textMotPasse"), QStringLiteral("quelconque"), QStringLiteral("OK"));
    QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
    QCOMPARE(session()->getMethodeSignature(), int(SIGNATURE_CERTIFICAT_LOGICIEL));
    QVERIFY(session()->estSessionValide());
}

// Rows 2, 5 and 3 go from the last to the first: the rows left are the
// others; the Delete key asks the same question.
void TestTrelEnvoi::supprimer()
{
    for (int i = 0; i < 7; ++i)
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("l%1").arg(i));
    selectionner({2, 5, 3});
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("No"));
    QTest::keyClick(tab()->getUi().tableViewEnvoi, Qt::Key_Delete);
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().texte,
             QStringLiteral("Etes-vous sûr de vouloir supprimer toutes les préparations sélectionnées ?"));
    QCOMPARE(repondeur.boites().first().texteInformatif,
             QStringLiteral("Toutes les informations relatives seront perdues."));
    QCOMPARE(session()->getPreparations()->rowCount(), 7);

    selectionner({2, 5, 3});
    repondeur.appuyer(QStringLiteral("Yes"));
    tab()->getUi().pushButtonSupprimerPreparation->click();
    QCOMPARE(repondeur.boites().size(), 2);
    QCOMPARE(noms(session()), (QStringList{"l0.pdf", "l1.pdf", "l4.pdf", "l6.pdf"}));
}

// A deletion is on the disk as soon as its save behind it ends: the store
// holds the letters left, before any quit (mended: the list was written at
// the quit only, and a kill brought the deleted letters back).
void TestTrelEnvoi::supprimerEnregistre()
{
    for (int i = 0; i < 4; ++i)
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("e%1").arg(i));
    QCOMPARE(enregistrees(), QStringList{QStringLiteral("absent")});
    selectionner({1, 2});
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    tab()->getUi().pushButtonSupprimerPreparation->click();
    QCOMPARE(noms(session()), (QStringList{"e0.pdf", "e3.pdf"}));
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees(), (QStringList{"e0.pdf", "e3.pdf"}), ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
}

// The save after a deletion runs behind it, with no box and no wait (a
// mended wait: the window stood behind "Opération en cours" until the whole
// store was written, 4 s for 10,000 letters of 20 KB). Here the save waits
// on a letter whose lock the test holds: meanwhile the delete button has
// returned, the event loop turns, a second deletion is served (a save held
// the list, and refused it with 409) and its save is merged into the next;
// the store stays as the last save wrote it until the saves end, then holds
// the list as it stands, with no error and no box but the questions.
void TestTrelEnvoi::enregistrementDerriereLAction()
{
    for (const QString& nom : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
        preparer(session(), Enveloppe::SIMPLE, nom);
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    selectionner({3});
    tab()->getUi().pushButtonSupprimerPreparation->click();
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees(), (QStringList{"a.pdf", "b.pdf", "c.pdf"}), ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    const QString magasin = session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
    QFile lu(magasin);
    QVERIFY(lu.open(QIODevice::ReadOnly));
    const QByteArray octets = lu.readAll();
    lu.close();

    Operation* a = session()->getPreparations()->getOperation(0);
    {
        const QMutexLocker lettreTenue(&a->verrouLettre());
        repondeur.appuyer(QStringLiteral("Yes"));
        selectionner({2});
        tab()->getUi().pushButtonSupprimerPreparation->click();
        QVERIFY(session()->enregistrementEnCours());
        int tours = 0;
        QTimer tour;
        connect(&tour, &QTimer::timeout, this, [&tours] { ++tours; });
        tour.start(1);
        QTRY_VERIFY(tours >= 20);
        repondeur.appuyer(QStringLiteral("Yes"));
        selectionner({1});
        tab()->getUi().pushButtonSupprimerPreparation->click();
        QCOMPARE(noms(session()), QStringList{QStringLiteral("a.pdf")});
        QVERIFY(session()->enregistrementEnCours());
        QFile pendant(magasin);
        QVERIFY(pendant.open(QIODevice::ReadOnly));
        QCOMPARE(pendant.readAll(), octets);
    }
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees(), QStringList{QStringLiteral("a.pdf")}, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    QCOMPARE(repondeur.boites().size(), 3);
}

// "Signer et envoyer" pressed while the save that follows a deletion runs
// (held on a letter whose lock the test holds) is served: no "Traitement en
// cours" box, the sending starts and waits for that save, and the letters
// chosen go. (Mended: the save held the list and the press was refused.)
void TestTrelEnvoi::envoyerPendantLEnregistrement()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("pendant-un"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("pendant-deux"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("pendant-supprimee"));
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    m_serveur->viderJournal();
    RepondeurModal repondeur;
    Operation* un = session()->getPreparations()->getOperation(0);
    {
        const QMutexLocker lettreTenue(&un->verrouLettre());
        repondeur.appuyer(QStringLiteral("Yes"));
        selectionner({2});
        tab()->getUi().pushButtonSupprimerPreparation->click();
        QVERIFY(session()->enregistrementEnCours());
        selectionner({});
        tab()->on_SignerEtEnvoyer();
        QVERIFY(session()->isRunning());
        QVERIFY(session()->enregistrementEnCours());
    }
    QVERIFY(session()->wait(60000));
    // The deletion's question, and nothing else.
    QStringList textes;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        textes << boite.texte;
    QCOMPARE(textes, QStringList{QStringLiteral("Etes-vous sûr de vouloir supprimer toutes les préparations sélectionnées ?")});
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 2);
    QCOMPARE(envoyees(), (QStringList{"pendant-deux.pdf", "pendant-un.pdf"}));
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
}

// A save after an action that fails (the disk full half-way) is shown as
// the quit's failure is, by the main window's display, and goes no further
// (nothing reaches the event loop); the store stays as the last save wrote
// it, and the next action's save writes the list once it can.
void TestTrelEnvoi::erreurEnregistrementAffichee()
{
    // Enough letters that their store is larger than what the record of the
    // letters' fate writes for a deletion (its shared memory, its log).
    constexpr int LETTRES = 100;
    for (int i = 0; i < LETTRES; ++i)
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')));
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    selectionner({0});
    tab()->getUi().pushButtonSupprimerPreparation->click();
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees().size(), LETTRES - 1, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    const QString magasin = session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
    const qint64 taille = QFileInfo(magasin).size();
    QFile lu(magasin);
    QVERIFY(lu.open(QIODevice::ReadOnly));
    const QByteArray octets = lu.readAll();
    lu.close();
    {
        // Until the error is shown: the save runs behind the deletion. The
        // limit is the whole process's: the record of the letters' fate,
        // its log let go first, has room for the deletion (a record that
        // has none refuses it, see tst_TrelActesRefuses).
        session()->getRegistreDepots()->fermer();
        const LimiteTailleFichiers disquePlein(rlim_t(taille * 4 / 5));
        QVERIFY(disquePlein.estActive());
        repondeur.appuyer(QStringLiteral("Yes"));
        selectionner({0});
        tab()->getUi().pushButtonSupprimerPreparation->click();
        QTRY_COMPARE_WITH_TIMEOUT(repondeur.boites().size(), 3, ATTENTE_ENREGISTREMENT_MS);
    }
    const RepondeurModal::Boite erreur = repondeur.boites().last();
    QCOMPARE(erreur.icone, QMessageBox::Warning);
    QCOMPARE(erreur.titre, QStringLiteral("Enregistrement impossible"));
    QVERIFY2(erreur.texte.startsWith(QStringLiteral("Vos courriers en préparation ne sont pas encore enregistrés sur "
                                                    "le disque : l'écriture dans le dossier ")),
             qPrintable(erreur.texte));
    QCOMPARE(session()->getPreparations()->rowCount(), LETTRES - 2);
    QFile apres(magasin);
    QVERIFY(apres.open(QIODevice::ReadOnly));
    QCOMPARE(apres.readAll(), octets);

    repondeur.appuyer(QStringLiteral("Yes"));
    selectionner({0});
    tab()->getUi().pushButtonSupprimerPreparation->click();
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees().size(), LETTRES - 3, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
}

void TestTrelEnvoi::suppressionRefuseeAffichee_data()
{
    QTest::addColumn<bool>("partagee");
    QTest::addColumn<bool>("lectureSeule");
    QTest::newRow("courriers en preparation, dossier immuable") << false << false;
    QTest::newRow("courriers en preparation, disque en lecture seule") << false << true;
    QTest::newRow("preparation partagee, dossier immuable") << true << false;
    QTest::newRow("preparation partagee, disque en lecture seule") << true << true;
}

// Every letter deleted while the disk refuses the removal: the box of the
// save behind the deletion names what stays on the disk, a later "Signer et
// envoyer" with nothing selected sends none of them (a shared folder read
// again included), and the next save removes them once the disk takes it.
// (Mended: the save said nothing, and the deleted letters came back.)
void TestTrelEnvoi::suppressionRefuseeAffichee()
{
    QFETCH(bool, partagee);
    QFETCH(bool, lectureSeule);
    if (::geteuid() != 0)
        QSKIP("un disque qui refuse le retrait demande les droits de root");
    const auto remettre = qScopeGuard([] { session()->setEmplacementPartage(QString()); });
    for (int i = 0; i < 3; ++i)
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("refus%1").arg(i));
    QString fichier;
    QString dossier;
    if (partagee) {
        session()->setEmplacementPartage(
            m_dossier->fichier(QStringLiteral("partage-refus-%1").arg(QLatin1String(QTest::currentDataTag()).size())));
        QDir(session()->getRepertoirePartage()).removeRecursively();
        session()->synchroniserPreparationsPartagees();
        QCOMPARE(session()->getPreparations()->rowCount(), 3);
        fichier = session()->getPreparations()->getOperation(0)->getEnveloppe()->getDocument()->getCourrier()->getChemin();
        dossier = session()->getRepertoirePartage();
    } else {
        session()->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QTRY_COMPARE_WITH_TIMEOUT(enregistrees().size(), 3, ATTENTE_ENREGISTREMENT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
        fichier = session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
        dossier = session()->getEmplacementSauvegarde();
    }
    fichier = QFileInfo(fichier).absoluteFilePath();
    std::unique_ptr<DossierLectureSeule> lecture;
    std::unique_ptr<FichierImmuable> immuable;
    if (lectureSeule) {
        lecture = std::make_unique<DossierLectureSeule>(dossier);
        QVERIFY(lecture->estMonte());
    } else {
        // The folder: the flag set on a file changes it, and the session
        // then takes it for another program's.
        immuable = std::make_unique<FichierImmuable>(dossier);
        QVERIFY(immuable->estPose());
    }
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    repondeur.appuyer(QStringLiteral("OK"));
    selectionner({0, 1, 2});
    tab()->getUi().pushButtonSupprimerPreparation->click();
    QCOMPARE(session()->getPreparations()->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(repondeur.boites().size(), 2, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    const RepondeurModal::Boite boite = repondeur.boites().last();
    QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
    QCOMPARE(boite.icone, QMessageBox::Warning);
    QVERIFY2(boite.texte.startsWith(
                 QStringLiteral("Ce que vous avez supprimé n'a pas pu être retiré du disque : le dossier %1 n'accepte "
                                "pas l'écriture. Ces fichiers y restent :\n - ")
                     .arg(QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath())))
                 && boite.texte.contains(QStringLiteral("\n - ") + QDir::toNativeSeparators(fichier)
                                         + (partagee ? QStringLiteral(" (courrier en préparation partagé supprimé)")
                                                     : QStringLiteral(" (vos courriers en préparation supprimés)")))
                 && boite.texte.contains(QStringLiteral(", ni n'enverra un courrier supprimé : ces fichiers restent simplement sur le disque"))
                 && boite.texte.endsWith(QStringLiteral("L'enregistrement sera refait à votre prochaine modification, "
                                                        "et quand vous vous déconnecterez ou quitterez le programme.")),
             qPrintable(boite.texte));
    QVERIFY(QFileInfo::exists(fichier));

    // A sending with nothing selected, the shared folder read again first.
    if (partagee) {
        session()->synchroniserPreparationsPartagees();
        QCOMPARE(session()->getPreparations()->rowCount(), 0);
    }
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    m_serveur->viderJournal();
    selectionner({});
    tab()->on_SignerEtEnvoyer();
    if (session()->isRunning())
        QVERIFY(session()->wait(60000));
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 0);

    // The disk takes it again: the next action's save removes them.
    lecture.reset();
    immuable.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("apres"));
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    QVERIFY(session()->getRetraitsEnAttente().isEmpty());
    if (partagee)
        QVERIFY(!QFileInfo::exists(fichier));
    else
        QCOMPARE(enregistrees(), QStringList{QStringLiteral("apres.pdf")});
}

// A save behind an action that fails says what is not on the disk, why
// (the folder's words, never "Impossible d'ouvrir le fichier" for a folder
// that refused the write), and when it will be written; the next action's
// save, once the disk takes it, writes the list as it stands then.
void TestTrelEnvoi::echecEnregistrementDitCeQuiManque_data()
{
    QTest::addColumn<bool>("disquePlein");
    QTest::addColumn<QString>("raison");
    QTest::newRow("dossier en lecture seule") << false << QStringLiteral("le dossier %1 n'accepte pas l'écriture");
    QTest::newRow("disque plein") << true << QStringLiteral("le disque du dossier %1 est plein");
}

void TestTrelEnvoi::echecEnregistrementDitCeQuiManque()
{
    QFETCH(bool, disquePlein);
    QFETCH(QString, raison);
    std::unique_ptr<SystemeFichiersPlein> plein;
    if (disquePlein) {
        const QString dossier = m_dossier->fichier(QStringLiteral("sauvegarde-pleine"));
        plein = std::make_unique<SystemeFichiersPlein>(dossier);
        if (!plein->estMonte())
            QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein->raison()));
        session()->setEmplacementSauvegarde(dossier);
    }
    const QString dossier = session()->getEmplacementSauvegarde();
    for (int i = 0; i < 4; ++i)
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("manque%1").arg(i));
    RepondeurModal repondeur;
    const auto supprimerLaPremiere = [&] {
        repondeur.appuyer(QStringLiteral("Yes"));
        selectionner({0});
        tab()->getUi().pushButtonSupprimerPreparation->click();
    };
    supprimerLaPremiere();
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees().size(), 3, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);

    {
        std::unique_ptr<DossierLectureSeule> lectureSeule;
        if (disquePlein) {
            QVERIFY(plein->remplir());
        } else {
            lectureSeule = std::make_unique<DossierLectureSeule>(dossier);
            QVERIFY(lectureSeule->estEnLectureSeule());
        }
        supprimerLaPremiere();
        QTRY_COMPARE_WITH_TIMEOUT(repondeur.boites().size(), 3, ATTENTE_ENREGISTREMENT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
        const RepondeurModal::Boite boite = repondeur.boites().last();
        QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
        QCOMPARE(boite.icone, QMessageBox::Warning);
        QCOMPARE(boite.texte,
                 QStringLiteral("Vos courriers en préparation ne sont pas encore enregistrés sur le disque : ")
                     + raison.arg(QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath()))
                     + QStringLiteral(".\n\nL'enregistrement sera refait à votre prochaine modification, et quand "
                                      "vous vous déconnecterez ou quitterez le programme."));
        QVERIFY2(!boite.texte.contains(QStringLiteral("Impossible d'ouvrir")), qPrintable(boite.texte));
        QCOMPARE(enregistrees().size(), 3);
        if (disquePlein)
            QVERIFY(QFile::remove(dossier + QStringLiteral("/remplissage")));
    }

    // The disk takes it again: the next action's save writes the list.
    supprimerLaPremiere();
    QTRY_COMPARE_WITH_TIMEOUT(enregistrees().size(), 1, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    // The deletions' questions and the one failure.
    QCOMPARE(repondeur.boites().size(), 4);
    QCOMPARE(session()->getPreparations()->rowCount(), 1);
}

// A synchronise button only with a share folder, with one connection
// however many set-ups ran: one click, one question.
void TestTrelEnvoi::synchroniserUneConnexion()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("partage"));
    QVERIFY(tab()->getUi().pushButtonRafraichirPreparations->isHidden());
    session()->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
    QVERIFY(QDir().mkpath(m_dossier->fichier(QStringLiteral("partage"))));
    tab()->initialiser();
    tab()->initialiser();
    QVERIFY(!tab()->getUi().pushButtonRafraichirPreparations->isHidden());
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("No"));
    tab()->getUi().pushButtonRafraichirPreparations->click();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Synchroniser les préparations"));
    session()->setEmplacementPartage(QString());
}

// A file of the shared folder that cannot be read (here a FIFO in a shared
// preparation's place) is named in the box of the files left in place, once
// however many synchronisations meet it, and the session's own preparation
// is shared all the same (a mended fault: it was passed over without a word).
void TestTrelEnvoi::synchroniserNommeLesIllisibles()
{
    const QString partage = m_dossier->fichier(QStringLiteral("partage-illisible"));
    const QString fifo = partage + QStringLiteral("/preparations/preparation.Zz9Zz9");
    QVERIFY(QDir().mkpath(partage + QStringLiteral("/preparations")));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const auto remettre = qScopeGuard([] { session()->setEmplacementPartage(QString()); });
    session()->setEmplacementPartage(partage);
    tab()->initialiser();
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("partagee"));
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    repondeur.echapper();
    repondeur.appuyer(QStringLiteral("Yes"));
    tab()->getUi().pushButtonRafraichirPreparations->click();
    tab()->getUi().pushButtonRafraichirPreparations->click();
    QStringList titres;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        titres << boite.titre;
    QCOMPARE(titres, (QStringList{QStringLiteral("Synchroniser les préparations"),
                                  QStringLiteral("Données locales laissées en place"),
                                  QStringLiteral("Synchroniser les préparations")}));
    QVERIFY(repondeur.boites().at(1).texte.contains(QDir::toNativeSeparators(fifo).toHtmlEscaped()));
    QCOMPARE(noms(session()), QStringList{QStringLiteral("partagee.pdf")});
    QVERIFY(session()->getPreparations()->getOperation(0)->estPartagee());
}

// Mended fault: with a share folder, the synchronise button shared the
// list's fixed width with the logo and the version, and a 1366x768 screen
// showed it cut to "nchroniser les préparatio". Its whole text shows there.
void TestTrelEnvoi::synchroniserLisible()
{
    const QString partage = m_dossier->fichier(QStringLiteral("partage-lisible"));
    QVERIFY(QDir().mkpath(partage));
    const auto remettre = qScopeGuard([this] {
        session()->setEmplacementPartage(QString());
        tab()->initialiser();
        m_fenetre->hide();
    });
    session()->setEmplacementPartage(partage);
    tab()->initialiser();
    auto* onglets = m_fenetre->findChild<QTabWidget*>();
    QVERIFY(onglets && onglets->indexOf(tab()) >= 0);
    onglets->setCurrentIndex(onglets->indexOf(tab()));
    const QPushButton* bouton = tab()->getUi().pushButtonRafraichirPreparations;
    QVERIFY(!bouton->isHidden());
    const QStringList problemes = ControleEcran::verifier(m_fenetre, ControleEcran::GRAND);
    QVERIFY(ControleEcran::capturer(m_fenetre, QStringLiteral("TrelEnvoi-synchroniser-1366x768")));
    QVERIFY(bouton->isVisible());
    QVERIFY2(bouton->width() >= bouton->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(bouton->width()).arg(bouton->sizeHint().width())));
    QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
    const QStringList coupes = ControleEcran::textesCoupes(m_fenetre);
    QVERIFY2(coupes.filter(bouton->objectName()).isEmpty(), qPrintable(coupes.join(QStringLiteral("\n"))));
}

// A new composition cancelled leaves the list; an edited preparation
// opens the same wizard each time and stays after a cancel.
void TestTrelEnvoi::wizards()
{
    tab()->on_ComposerCourrier();
    QCOMPARE(tab()->getWizards().size(), 1);
    QPointer<WizardComposer> nouveau = tab()->getWizards().first();
    nouveau->reject();
    QVERIFY(tab()->getWizards().isEmpty());
    QTRY_VERIFY(nouveau.isNull());

    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("edition"));
    TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
    table->setCurrentIndex(session()->getPreparations()->index(0, 1));
    tab()->on_EditerComposition();
    QCOMPARE(tab()->getWizards().size(), 1);
    WizardComposer* wizard = tab()->getWizards().first();
    QCOMPARE(wizard->getOperation(), session()->getPreparations()->getOperation(0));
    wizard->reject();
    tab()->on_EditerComposition();
    QCOMPARE(tab()->getWizards().size(), 1);
    QCOMPARE(tab()->getWizards().first(), wizard);
    wizard->reject();
    tab()->fermerWizards();
    QVERIFY(tab()->getWizards().isEmpty());
}

// A compose wizard, new or editing a preparation, with typed text
// survives the main window's minimise and restore: a restore is a show
// event, not the session's set-up, which closes the wizards.
void TestTrelEnvoi::minimiserRestaurer_data()
{
    QTest::addColumn<bool>("edition");
    QTest::newRow("nouveau courrier") << false;
    QTest::newRow("preparation modifiee") << true;
}

void TestTrelEnvoi::minimiserRestaurer()
{
    QFETCH(bool, edition);
    m_fenetre->show();
    WizardComposer* wizard = nullptr;
    if (edition) {
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("edition"));
        tab()->getUi().tableViewEnvoi->setCurrentIndex(session()->getPreparations()->index(0, 1));
        tab()->on_EditerComposition();
        wizard = tab()->getWizards().isEmpty() ? nullptr : tab()->getWizards().first();
    } else {
        wizard = composer();
    }
    QVERIFY(wizard);
    QPointer<WizardComposer> garde = wizard;
    auto* titre = wizard->getPageComposition()->findChild<QLineEdit*>(QStringLiteral("lineEditTitre"));
    QVERIFY(titre);
    titre->clear();
    QTest::keyClicks(titre, QStringLiteral("Relance du 5 mars"));

    m_fenetre->setWindowState(Qt::WindowMinimized);
    m_fenetre->setWindowState(Qt::WindowNoState);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    QVERIFY(!garde.isNull());
    QCOMPARE(tab()->getWizards(), QList<WizardComposer*>{wizard});
    QCOMPARE(titre->text(), QStringLiteral("Relance du 5 mars"));
    tab()->fermerWizards();
    m_fenetre->hide();
}

// The window at its own size on a 1366 x 768 screen, a preparation
// selected: its envelope panel whole, "Visualiser le contenu" within it.
void TestTrelEnvoi::panneauEntier()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("panneau"));
    selectionner({0});
    QVERIFY(!tab()->getPanelEnveloppe()->isHidden());
    const QStringList problemes = ControleEcran::verifier(m_fenetre, ControleEcran::GRAND);
    m_fenetre->hide();
    QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
}

// The folder of the last document chosen, main letter or attachment, is
// where the next composition's file dialogs start, both of them, until
// the next set-up after login.
void TestTrelEnvoi::repertoireMemorise()
{
    m_dossier->ecrireFichier(QStringLiteral("memorise/lettres/lettre.pdf"), "%PDF-1.4 lettre");
    m_dossier->ecrireFichier(QStringLiteral("memorise/annexes/annexe.pdf"), "%PDF-1.4 annexe");
    const QString lettres = QFileInfo(m_dossier->fichier(QStringLiteral("memorise/lettres"))).absoluteFilePath();
    const QString annexes = QFileInfo(m_dossier->fichier(QStringLiteral("memorise/annexes"))).absoluteFilePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    tab()->initialiser();

    WizardComposer* premier = composer();
    QVERIFY(premier);
    const Ui::WizardComposerPageCompositionClass p = premier->getPageComposition()->getUi();
    QCOMPARE(dossierDeDepart(p.widgetSelectionFichier->getUi().pushButtonParcourir,
                             lettres + QStringLiteral("/lettre.pdf")),
             QFileInfo(documents).absoluteFilePath());
    QCOMPARE(tab()->getRepertoireMemorise(), lettres);
    premier->reject();

    WizardComposer* second = composer();
    QVERIFY(second && second != premier);
    const Ui::WizardComposerPageCompositionClass s2 = second->getPageComposition()->getUi();
    QCOMPARE(dossierDeDepart(s2.widgetSelectionFichier->getUi().pushButtonParcourir), lettres);
    QCOMPARE(dossierDeDepart(s2.widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ,
                             annexes + QStringLiteral("/annexe.pdf")),
             lettres);
    QCOMPARE(tab()->getRepertoireMemorise(), annexes);
    second->reject();

    WizardComposer* troisieme = composer();
    QVERIFY(troisieme);
    const Ui::WizardComposerPageCompositionClass t = troisieme->getPageComposition()->getUi();
    QCOMPARE(dossierDeDepart(t.widgetSelectionFichier->getUi().pushButtonParcourir), annexes);
    QCOMPARE(dossierDeDepart(t.widgetSelecteurPiecesJointes->getUi().pushButtonAjouterPJ), annexes);
    troisieme->reject();

    tab()->initialiser();
    QCOMPARE(tab()->getRepertoireMemorise(), QString());
    WizardComposer* apres = composer();
    QVERIFY(apres);
    QCOMPARE(dossierDeDepart(apres->getPageComposition()->getUi().widgetSelectionFichier->getUi().pushButtonParcourir),
             QFileInfo(documents).absoluteFilePath());
    apres->reject();
}

void TestTrelEnvoi::menuContextuel_data()
{
    QTest::addColumn<bool>("envoyee");
    QTest::newRow("a envoyer") << false;
    QTest::newRow("deja envoyee") << true;
}

// The table's menu: nothing without a selected row; "Signer et envoyer"
// only for a row still to send, "Supprimer" while nothing is being sent,
// and it asks the tab's question.
void TestTrelEnvoi::menuContextuel()
{
    QFETCH(bool, envoyee);
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("menu"));
    if (envoyee)
        session()->getPreparations()->getOperation(0)->setEtat(Operation::REUSSI);
    TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
    QMenu* menu = menuDeLaTable();
    QVERIFY(menu);
    QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);

    selectionner({});
    Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!menu->isVisible());

    selectionner({0});
    Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(action(menu, QStringLiteral("Signer et envoyer"))->isVisible(), !envoyee);
    QVERIFY(action(menu, QStringLiteral("Supprimer"))->isVisible());
    menu->hide();

    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("No"));
    action(menu, QStringLiteral("Supprimer"))->trigger();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().texte,
             QStringLiteral("Etes-vous sûr de vouloir supprimer toutes les préparations sélectionnées ?"));
    QCOMPARE(session()->getPreparations()->rowCount(), 1);
}

// What a menu or a question acts on is fixed when the user asks: the
// letters chosen then, wherever the list put them meanwhile (a re-sort,
// another letter taken out), or nothing, with a message, when one of
// them left the list (mended: the menu read the selection when chosen,
// so a re-sort that cleared it sent every letter; the question deleted
// the rows of the moment by their number).
void TestTrelEnvoi::choixFige_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("changement");
    QTest::addColumn<QString>("retiree"); // the chosen letter taken out, when not empty
    QTest::addColumn<QStringList>("attendues"); // sent, or deleted
    const QStringList choisies{QStringLiteral("l1.pdf"), QStringLiteral("l2.pdf")};
    for (const char* route : {"menu, Signer et envoyer", "menu, Supprimer", "bouton Supprimer, question"}) {
        QTest::addRow("%s, liste inversee", route)
            << QString::fromUtf8(route) << int(Changement::Inverser) << QString() << choisies;
        QTest::addRow("%s, une autre retiree", route)
            << QString::fromUtf8(route) << int(Changement::RetirerAutre) << QString() << choisies;
        QTest::addRow("%s, une choisie retiree", route)
            << QString::fromUtf8(route) << int(Changement::Aucun) << QStringLiteral("l2") << QStringList();
    }
}

void TestTrelEnvoi::choixFige()
{
    QFETCH(QString, route);
    QFETCH(int, changement);
    QFETCH(QString, retiree);
    QFETCH(QStringList, attendues);
    for (int i = 0; i < 5; ++i)
        preparer(session(), Enveloppe::SIMPLE, QStringLiteral("l%1").arg(i));
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    m_serveur->viderJournal();
    const QStringList avant = noms(session());
    const auto changerListe = [&] {
        changer(Changement(changement), QStringLiteral("l0"));
        if (!retiree.isEmpty())
            changer(Changement::RetirerAutre, retiree);
    };
    selectionner({1, 2});
    RepondeurModal repondeur;
    const bool envoi = route.contains(QStringLiteral("Signer"));
    if (route.startsWith(QStringLiteral("menu"))) {
        TableVueEnveloppes* table = tab()->getUi().tableViewEnvoi;
        QMenu* menu = menuDeLaTable();
        Q_EMIT table->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(menu->isVisible());
        changerListe();
        if (!envoi)
            repondeur.appuyer(QStringLiteral("Yes"));
        QAction* choix = action(menu, envoi ? QStringLiteral("Signer et envoyer") : QStringLiteral("Supprimer"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choix).center());
        QTRY_VERIFY(!menu->isVisible());
    } else {
        repondeur.agir([&](QWidget* question) {
            changerListe();
            RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
        });
        tab()->getUi().pushButtonSupprimerPreparation->click();
    }
    if (envoi && session()->isRunning())
        QVERIFY(session()->wait(60000));
    QStringList faites;
    if (envoi) {
        faites = envoyees();
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, int(faites.size()));
    } else {
        for (const QString& nom : avant)
            if (!noms(session()).contains(nom) && nom != QStringLiteral("l0.pdf") && nom != retiree + QStringLiteral(".pdf"))
                faites << nom;
    }
    QCOMPARE(faites, attendues);
    QStringList messages;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        if (boite.titre == QStringLiteral("Liste modifiée"))
            messages << boite.texte;
    QCOMPARE(messages.size(), attendues.isEmpty() ? 1 : 0);
}

// A registered letter chosen alone: while the means dialog is open the
// list is put in reverse order; the letter deposited is the one chosen
// (mended: the rows handed to the session before the dialog were sent as
// they stood after it, another letter).
void TestTrelEnvoi::choixFigePendantAuthentification()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple0"));
    preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("recommande"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple2"));
    m_serveur->viderJournal();
    selectionner({1});
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple3"));
    RepondeurModal repondeur;
    repondeur.agir([this](QWidget* dialogue) {
        changer(Changement::Inverser, QString());
        dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonOTP"))->click();
        RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
    });
    repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), QStringLiteral("123456"), QStringLiteral("OK"));
    tab()->getUi().pushButtonSignerEnvoyer->click();
    QCOMPARE(moyensDemandes(repondeur), 1);
    QVERIFY(session()->wait(60000));
    QCOMPARE(envoyees(), QStringList{QStringLiteral("recommande.pdf")});
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 1);
}

// The contents go into a new folder of the user's own (0700), the files
// readable only; the folder is opened.
void TestTrelEnvoi::visualiserContenu()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("apercu"));
    selectionner({0});
    EnregistreurUrl urls;
    tab()->on_VisualiserContenu();
    tab()->on_VisualiserContenu();
    QCOMPARE(urls.urls().size(), 2);
    QVERIFY(urls.urls().at(0) != urls.urls().at(1));
    const QString dossier = urls.urls().first().toLocalFile();
    QVERIFY(dossier.startsWith(TabEnvoi::repertoireApercus() + QLatin1Char('/')));
    QVERIFY(!dossier.startsWith(QDir::tempPath() + QStringLiteral("/Quorvane_apercus")));
    const auto prive = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QCOMPARE(QFileInfo(dossier).permissions() & 0x7077, prive);
    QCOMPARE(QFileInfo(TabEnvoi::repertoireApercus()).permissions() & 0x0077, QFile::Permissions());
    const QFileInfoList fichiers = QDir(dossier).entryInfoList(QDir::Files);
    QCOMPARE(fichiers.size(), 1);
    QCOMPARE(fichiers.first().fileName(), QStringLiteral("apercu.pdf"));
    // Owner, group and other bits (the "user" ones depend on who runs).
    QCOMPARE(fichiers.first().permissions() & 0x7077, QFile::Permissions(QFile::ReadOwner));
}

QTEST_MAIN(TestTrelEnvoi)
