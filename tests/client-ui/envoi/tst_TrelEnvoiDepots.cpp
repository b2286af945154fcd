// The letters deposited from the main window: a mass sending resumed,
// letters signed and sent then found by their recipient, one of unknown
// outcome, registered ones and their means, the mass-sending monitor, a
// refused quit that asks the means again, a silent operator and credits
// overrun.
#include "tst_TrelEnvoi.h"

#include "FichierLotTest.h"

#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

// No batch saved: the information box, nothing else.
void TestTrelEnvoi::reprendreSansLot()
{
    QFile::remove(session()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat"));
    RepondeurModal repondeur;
    m_fenetre->on_ActionReprendreEnvoiMasse();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Aucun envoi en cours"));
    QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Il n'y a aucun envoi multi-destinataires en cours"));
}

// A finished mass sending (REUSSI or ERREUR) that holds letters of
// unknown outcome, as the file says after its recipients: "Reprendre"
// shows those letters, once, and says there is no sending; the file then
// records them as seen. A mended fault: they were never shown again, the
// user had no way to find them. Without them, or once seen, only the
// information box.
void TestTrelEnvoi::reprendreLotTermine_data()
{
    QTest::addColumn<int>("etat");
    QTest::addColumn<QByteArray>("fin");
    QTest::addColumn<bool>("montrees");
    QTest::addColumn<QByteArray>("finApres");
    const QByteArray nonVues = QByteArray::fromHex("00000001 00000001 00");
    const QByteArray vues = QByteArray::fromHex("00000001 00000001 01");
    QTest::newRow("reussi, non vues") << int(Batch::REUSSI) << nonVues << true << vues;
    QTest::newRow("erreur, non vues") << int(Batch::ERREUR) << nonVues << true << vues;
    QTest::newRow("version precedente") << int(Batch::REUSSI) << QByteArray::fromHex("00000001 00000001") << true
                                        << vues;
    QTest::newRow("reussi, vues") << int(Batch::REUSSI) << vues << false << vues;
    QTest::newRow("reussi, aucune") << int(Batch::REUSSI) << QByteArray() << false << QByteArray();
}
void TestTrelEnvoi::reprendreLotTermine()
{
    QFETCH(int, etat);
    QFETCH(QByteArray, fin);
    QFETCH(bool, montrees);
    QFETCH(QByteArray, finApres);
    const QString chemin = session()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat");
    QFile::remove(chemin);
    m_dossier->ecrireFichier(QStringLiteral("lot/lettre.pdf"), "%PDF-1.4 lot");
    {
        Batch lot(session());
        auto* liste = new QList<Destinataire*>;
        for (const QString& rue : {QStringLiteral("1 rue Haute"), QStringLiteral("2 rue Basse")}) {
            auto* destinataire = new Destinataire;
            destinataire->setNom(QStringLiteral("Martin"));
            destinataire->setAdresseL1(rue);
            destinataire->setCp(QStringLiteral("75011"));
            destinataire->setCommune(QStringLiteral("Paris"));
            liste->append(destinataire);
        }
        lot.init(session(), Enveloppe::SIMPLE, Enveloppe::LETTRE, liste, m_dossier->fichier(QStringLiteral("lot/lettre.pdf")),
                 {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
    }
    QByteArray avant;
    {
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        QDataStream flux(&fichier);
        flux << qint32(2) << qint32(etat);
    }
    QVERIFY(FichierLotTest::ajouterAvantIdentite(chemin, fin));
    {
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        avant = fichier.readAll().chopped(FichierLotTest::TAILLE_IDENTITE);
    }
    RepondeurModal repondeur;
    m_fenetre->on_ActionReprendreEnvoiMasse();
    m_fenetre->on_ActionReprendreEnvoiMasse();
    QCOMPARE(repondeur.boites().size(), 2);
    QFile fichier(chemin);
    QVERIFY(fichier.open(QIODevice::ReadOnly));
    const QByteArray apres = fichier.readAll().chopped(FichierLotTest::TAILLE_IDENTITE);
    QStringList titres;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        titres << boite.titre + QStringLiteral(" | ") + boite.texte;
    const QString premiere = repondeur.boites().at(0).texteInformatif;
    QCOMPARE(QVariantList({titres, premiere.contains(QStringLiteral("Numéro 2\n")),
                           premiere.contains(QStringLiteral("2 rue Basse")), premiere.contains(QStringLiteral("1 rue Haute")),
                           repondeur.boites().at(1).texteInformatif, apres.left(apres.size() - finApres.size()),
                           apres.right(finApres.size()).toHex()}),
             QVariantList({QStringList(2, QStringLiteral("Aucun envoi en cours | Il n'y a aucun envoi multi-destinataires en cours")),
                           montrees, montrees, false, QString(), avant.left(avant.size() - fin.size()), finApres.toHex()}));
    QFile::remove(chemin);
}

// "Reprendre l'envoi" while the monitor's batch sends: that batch is
// shown as it runs (a mended fault: a batch read again from the file
// replaced it, cutting its letter in flight, and sent that letter
// again from the older index it read).
void TestTrelEnvoi::reprendrePendantLEnvoi()
{
    std::promise<void> liberation;
    std::shared_future<void> libere = liberation.get_future().share();
    ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, QByteArray::fromHex("0000000000000001")));
    retenue.avantEnvoi = [libere] { libere.wait(); };
    m_serveur->programmerReponse(105, retenue);
    m_serveur->viderJournal();
    m_dossier->ecrireFichier(QStringLiteral("lot/lettre.pdf"), "%PDF-1.4 lot");
    auto* liste = new QList<Destinataire*>;
    for (const QString& nom : {QStringLiteral("Martin"), QStringLiteral("Durand")}) {
        auto* destinataire = new Destinataire;
        destinataire->setNom(nom);
        destinataire->setAdresseL1(QStringLiteral("1 rue Haute"));
        destinataire->setCp(QStringLiteral("75011"));
        destinataire->setCommune(QStringLiteral("Paris"));
        liste->append(destinataire);
    }
    auto* lot = new Batch(session());
    lot->init(session(), Enveloppe::SIMPLE, Enveloppe::LETTRE, liste, m_dossier->fichier(QStringLiteral("lot/lettre.pdf")), {},
              MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), Enveloppe::SIMPLE);
    QPointer<DialogBatch> moniteur = m_fenetre->getDialogBatch();
    moniteur->setBatch(lot);
    session()->setMethodeSignature(SIGNATURE_INVALIDE);
    lot->lancer(QString(), nullptr);
    const auto depots = [this] {
        int n = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            n += trame.type == 105 ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(depots(), 1, 30000);

    // A QThread: followed, so that a batch freed under the test shows.
    const QPointer<Batch> suivi(lot);
    Batch* montre = nullptr;
    RepondeurModal repondeur;
    repondeur.agir([&](QWidget* fenetre) {
        montre = moniteur->getBatch();
        liberation.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(!suivi || suivi->getEtat() == Batch::REUSSI, 30000);
        fenetre->close();
    });
    m_fenetre->on_ActionReprendreEnvoiMasse();
    QVERIFY(moniteur);
    QVERIFY2(suivi, "le lot qui envoyait a été libéré");
    QCOMPARE(montre, suivi.data());
    QCOMPARE(moniteur->getBatch(), suivi.data());
    QCOMPARE(depots(), 2);
    moniteur->setBatch(nullptr);
    QFile::remove(session()->getEmplacementSauvegarde() + QStringLiteral("/batch.dat"));
}

// The end of a sending run writes the list before any quit (mended: the
// store was written at the quit only): the letter left, and the letters
// sent, marked so with their numbers, so that a program killed then lists
// them sent; the quit leaves those out.
void TestTrelEnvoi::finDEnvoiEnregistree()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("envoi-un"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("envoi-deux"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("garde"));
    QCOMPARE(enregistrees(), QStringList{QStringLiteral("absent")});
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    selectionner({0, 1});
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    tab()->on_SignerEtEnvoyer();
    QVERIFY(session()->wait(60000));
    QTRY_COMPARE(bulles.notifications().size(), 1);
    QTRY_COMPARE(enregistrees(),
                 (QStringList{QStringLiteral("envoi-un.pdf"), QStringLiteral("envoi-deux.pdf"), QStringLiteral("garde.pdf")}));
    QVERIFY(repondeur.boites().isEmpty());
    session()->sauverPreparations();
    QCOMPARE(enregistrees(), QStringList{QStringLiteral("garde.pdf")});
}

// Simple and priority letters go without any question; the rows handed
// to the session are the sendable selected ones in ascending order; the
// operator receives the deposits and the rows get their numbers; sent
// rows selected alone send nothing; the tray counts the letters sent; the
// recipient finds them.
void TestTrelEnvoi::envoyerSansAuthentification()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple"));
    preparer(session(), Enveloppe::PRIORITAIRE, QStringLiteral("prioritaire"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("reste"));
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    tab()->getUi().tableViewEnvoi->setFocus();
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    m_serveur->viderJournal();
    selectionner({1, 0});
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    tab()->on_SignerEtEnvoyer();
    QVERIFY(session()->getSelection());
    QCOMPARE(*session()->getSelection(), (QList<int>{0, 1}));
    QVERIFY(session()->wait(60000));
    QTRY_COMPARE(bulles.notifications().size(), 1);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("2 courriers envoyés"));
    QVERIFY(repondeur.boites().isEmpty());
    ModelListeOperation* preparations = session()->getPreparations();
    for (int ligne : {0, 1}) {
        QCOMPARE(int(preparations->getOperation(ligne)->getProgression()), int(Operation::REUSSI));
        QVERIFY(preparations->getOperation(ligne)->getEnveloppe()->getNumero() > 0);
    }
    QCOMPARE(int(preparations->getOperation(2)->getProgression()), int(Operation::PAS_COMMENCE));
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 2);

    // Only sent rows selected: nothing at all.
    selectionner({0, 1});
    session()->setSelection(nullptr);
    tab()->on_SignerEtEnvoyer();
    QVERIFY(!session()->getSelection());
    QVERIFY(!session()->isRunning());
    QVERIFY(repondeur.boites().isEmpty());

    // The letter left, with nothing selected, its deposit held by the
    // operator: "Relever le courrier" pressed meanwhile says why no
    // pickup starts (mended: nothing happened, and nothing said why),
    // and the tray then counts this run's letter alone (mended: every
    // sent row of the list, "3 courriers envoyés").
    QSemaphore liberation;
    std::atomic<bool> retenu{false};
    m_serveur->setObservateur([&liberation, &retenu](const TrameJournalisee& trame) {
        if (trame.type == 105) {
            retenu = true;
            liberation.tryAcquire(1, 30000);
        }
    });
    selectionner({});
    tab()->on_SignerEtEnvoyer();
    QTRY_VERIFY_WITH_TIMEOUT(retenu.load(), 30000);
    QVERIFY(session()->isRunning());
    m_fenetre->getTabReception()->getUi().pushButtonReleverCourrier->click();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Envoi en cours"));
    QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Veuillez attendre la fin de l'envoi."));
    liberation.release();
    QVERIFY(session()->wait(60000));
    m_serveur->setObservateur({});
    QTRY_COMPARE(bulles.notifications().size(), 2);
    QCOMPARE(bulles.notifications().at(1).texte, QStringLiteral("1 courriers envoyés"));
    QCOMPARE(int(preparations->getOperation(2)->getProgression()), int(Operation::REUSSI));

    // The recipient finds them to pick up.
    Session destinataire;
    destinataire.setAbonne(true);
    destinataire.setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    QVERIFY(destinataire.demanderLocalisationsAbonne().size() >= 2);
}

// Mended fault: a letter whose reply was lost once the operator had
// stored it stayed a letter to send, and the next "Signer et envoyer"
// deposited it again, with nothing selected too. It now shows "Issue
// inconnue", is left out when nothing is selected, and goes again only
// when chosen and confirmed.
void TestTrelEnvoi::lettreDIssueInconnue_data()
{
    QTest::addColumn<bool>("choisie");
    QTest::addColumn<QString>("reponse");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("depotsEnPlus");
    QTest::newRow("rien de selectionne") << false << QString() << 0 << 0;
    QTest::newRow("choisie puis non") << true << QStringLiteral("No") << 1 << 0;
    QTest::newRow("choisie puis oui") << true << QStringLiteral("Yes") << 1 << 1;
}
void TestTrelEnvoi::lettreDIssueInconnue()
{
    QFETCH(bool, choisie);
    QFETCH(QString, reponse);
    QFETCH(int, questions);
    QFETCH(int, depotsEnPlus);
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("incertaine"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("autre"));
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
    const int lettresAvant = int(m_bac.bureau->lettres().size());
    selectionner({});
    {
        EnregistreurNotifications bulles;
        RepondeurModal repondeur;
        tab()->on_SignerEtEnvoyer();
        QVERIFY(session()->wait(60000));
        QTRY_COMPARE(bulles.notifications().size(), 1);
        QVERIFY(repondeur.boites().isEmpty());
    }
    ModelListeOperation* preparations = session()->getPreparations();
    const int valeur = preparations->index(0, ModelListeOperation::COLONNE_PROGRESSION).data().toInt();
    QStyleOptionProgressBar barre;
    DelegateProgression::preparerBarre(barre, valeur);
    QCOMPARE(QVariantList({QVariant(envoyees()), barre.text, int(m_bac.bureau->lettres().size()) - lettresAvant}),
             QVariantList({QStringList{QStringLiteral("autre.pdf")}, QStringLiteral("Issue inconnue"), 2}));

    selectionner(choisie ? QList<int>{0} : QList<int>{});
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    if (!reponse.isEmpty())
        repondeur.appuyer(reponse);
    tab()->on_SignerEtEnvoyer();
    QVERIFY(session()->wait(60000));
    // The end of a sending is told once it has run.
    QTRY_COMPARE(bulles.notifications().size(), depotsEnPlus);
    QStringList titres;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        titres << boite.titre;
    QCOMPARE(titres, QStringList(questions, QStringLiteral("Issue inconnue")));
    if (questions > 0)
        QVERIFY2(repondeur.boites().first().texte.contains(QStringLiteral("peut-être déjà reçu")),
                 qPrintable(repondeur.boites().first().texte));
    QCOMPARE(int(m_bac.bureau->lettres().size()) - lettresAvant, 2 + depotsEnPlus);
    QCOMPARE(preparations->getOperation(0)->getProgression() == Operation::REUSSI, depotsEnPlus == 1);
}

// A list read before another program deleted or corrected a letter: the
// user selects that letter and presses "Signer et envoyer". The record
// (shared by every program of the user) refuses it; the user is told why,
// in a box, once the run is over (mended: the row left at the next save,
// no word said). Mended too: its row turned orange "Issue inconnue" though
// its outcome is known (not sent): it reads "Non envoyée", and its panel
// says so.
void TestTrelEnvoi::lettreEcarteeChoisie_data()
{
    QTest::addColumn<bool>("supprimee");
    QTest::newRow("supprimee ailleurs") << true;
    QTest::newRow("remplacee ailleurs") << false;
}
void TestTrelEnvoi::lettreEcarteeChoisie()
{
    QFETCH(bool, supprimee);
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("perimee"));
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("autre"));
    session()->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    m_fenetre->getDialogCertificat()->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
    const IdentiteLettre perimee = session()->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
    // What the other program writes into the record.
    if (supprimee)
        session()->getRegistreDepots()->noterSuppressions({perimee});
    else
        QVERIFY(session()->getRegistreDepots()->noterVersion(perimee, IdentiteLettre::nouvelle()));
    const int lettresAvant = int(m_bac.bureau->lettres().size());
    selectionner({0});
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    tab()->on_SignerEtEnvoyer();
    QVERIFY(session()->wait(60000));
    QTRY_COMPARE(bulles.notifications().size(), 1);
    QCOMPARE(int(m_bac.bureau->lettres().size()), lettresAvant);
    QTRY_COMPARE(repondeur.boites().size(), 1);
    const RepondeurModal::Boite boite = repondeur.boites().first();
    QCOMPARE((QStringList{boite.texte, boite.texteInformatif}),
             (QStringList{QStringLiteral("Cette lettre a été supprimée ou remplacée par une version plus récente : "
                                         "elle n'est pas envoyée."),
                          QStringLiteral("perimee.pdf")}));
    ModelListeOperation* preparations = session()->getPreparations();
    QCOMPARE(noms(session()).first(), QStringLiteral("perimee.pdf"));
    QStyleOptionProgressBar barre;
    DelegateProgression::preparerBarre(
        barre, preparations->index(0, ModelListeOperation::COLONNE_PROGRESSION).data().toInt());
    selectionner({0});
    QCOMPARE((QStringList{barre.text, tab()->getPanelEnveloppe()->getUi().labelExpediteur->text()}),
             (QStringList{QStringLiteral("Non envoyée"), QStringLiteral("Non envoyée")}));
}

// The question before letters of unknown outcome go again says why each is
// in doubt, in its row's words, and that a Yes deposits again only those the
// operator already holds (mended: "Ils seraient alors déposés deux fois" as
// a certainty, and no reason, also for letters that never left). Mended too:
// each reason kept its row's closing advice ("... ne sera pas renvoyée ;
// vérifiez-la avant de l'envoyer à nouveau") right above the question that
// offers to send it, and counted "1 courrier(s)".
void TestTrelEnvoi::questionIssueInconnue()
{
    const QString coupee = QStringLiteral(
        "Issue inconnue : l'envoi a été interrompu avant la réponse de l'opérateur. Cette lettre a peut-être été "
        "déposée et ne sera pas renvoyée ; vérifiez-la avant de l'envoyer à nouveau.");
    const QString avarie = QStringLiteral(
        "Issue inconnue : le registre des dépôts a été endommagé, supprimé ou remplacé depuis que cette lettre a été "
        "faite, et ne sait plus si elle a été déposée. Elle n'est pas renvoyée sans confirmation ; vérifiez-la avant "
        "de l'envoyer à nouveau.");
    for (const QString& nom : {QStringLiteral("avant-avarie-1"), QStringLiteral("coupee"),
                               QStringLiteral("avant-avarie-2")})
        preparer(session(), Enveloppe::SIMPLE, nom);
    ModelListeOperation* preparations = session()->getPreparations();
    const QStringList raisons{avarie, coupee, avarie};
    const QStringList fonctions{QStringLiteral("Session::appliquerConstat"), QStringLiteral("Session::deposer"),
                                QStringLiteral("Session::appliquerConstat")};
    for (int ligne = 0; ligne < 3; ++ligne) {
        Operation* operation = preparations->getOperation(ligne);
        operation->setErreur(new ExceptionsQuorvane(CodeErreur::DEPOT_ISSUE_INCONNUE,
                                                    QStringList{fonctions.at(ligne), raisons.at(ligne)}));
        operation->setIssueInconnue(true);
        operation->setEtat(Operation::ECHEC);
    }
    const int lettresAvant = int(m_bac.bureau->lettres().size());

    // One letter: its reason, and what a Yes may do.
    selectionner({1});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        tab()->on_SignerEtEnvoyer();
        QVERIFY(repondeur.attendre(1));
        const RepondeurModal::Boite boite = repondeur.boites().first();
        QCOMPARE(boite.titre, QStringLiteral("Issue inconnue"));
        QCOMPARE(boite.texte, QStringLiteral("L'issue de l'envoi de ce courrier est inconnue : l'opérateur l'a "
                                             "peut-être déjà reçu et déposé.\n\nL'envoi a été interrompu avant la "
                                             "réponse de l'opérateur."));
        QCOMPARE(boite.texteInformatif, QStringLiteral("Voulez-vous l'envoyer à nouveau ? S'il a déjà été déposé, "
                                                       "il le sera une deuxième fois."));
    }

    // Three letters, two reasons: each told once, with its number of letters.
    selectionner({0, 1, 2});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("No"));
        tab()->on_SignerEtEnvoyer();
        QVERIFY(repondeur.attendre(1));
        const RepondeurModal::Boite boite = repondeur.boites().first();
        QCOMPARE(boite.texte,
                 QStringLiteral("L'issue de l'envoi de ces 3 courriers est inconnue : l'opérateur les a peut-être "
                                "déjà reçus et déposés.\n\n2 courriers : Le registre des dépôts a été endommagé, "
                                "supprimé ou remplacé depuis que cette lettre a été faite, et ne sait plus si elle a "
                                "été déposée.\n\n1 courrier : L'envoi a été interrompu avant la réponse de "
                                "l'opérateur."));
        QCOMPARE(boite.texteInformatif, QStringLiteral("Voulez-vous les envoyer à nouveau ? Ceux qui ont déjà été "
                                                       "déposés le seront une deuxième fois."));
        for (const QString& texte : {boite.texte, boite.texteInformatif})
            QVERIFY2(!texte.contains(QStringLiteral("::")) && !texte.contains(QStringLiteral("deux fois"))
                         && !texte.contains(QStringLiteral("renvoyée")) && !texte.contains(QStringLiteral("(s)")),
                     qPrintable(texte));
    }
    QVERIFY(!session()->isRunning());
    QCOMPARE(int(m_bac.bureau->lettres().size()), lettresAvant);
}

// A registered letter asks the means once (code answered through the
// responder); the operator's log shows the deposit carrying its token.
void TestTrelEnvoi::envoyerRecommande()
{
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("simple"));
    preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("recommande"));
    m_serveur->viderJournal();
    RepondeurModal repondeur;
    repondreCode(repondeur, QStringLiteral("123456"));
    EnregistreurNotifications bulles;
    tab()->on_SignerEtEnvoyer();
    QCOMPARE(moyensDemandes(repondeur), 1);
    QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogCertificatClass"));
    QVERIFY(session()->wait(60000));
    QTRY_COMPARE(bulles.notifications().size(), 1);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("2 courriers envoyés"));
    QCOMPARE(moyensDemandes(repondeur), 1);
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 2);
}

// A wrong code: the error is shown and the means asked again; cancelling
// it sends nothing.
void TestTrelEnvoi::codeFauxPuisAnnule()
{
    preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("refuse"));
    m_serveur->viderJournal();
    RepondeurModal repondeur;
    repondreCode(repondeur, QStringLiteral("000000"));
    repondeur.appuyer(QStringLiteral("OK"));
    repondeur.echapper();
    tab()->on_SignerEtEnvoyer();
    QCOMPARE(moyensDemandes(repondeur), 2);
    QCOMPARE(repondeur.boites().size(), 4);
    QCOMPARE(repondeur.boites().at(2).classe, QStringLiteral("QMessageBox"));
    QVERIFY(!session()->isRunning());
    QCOMPARE(int(session()->getPreparations()->getOperation(0)->getProgression()), int(Operation::PAS_COMMENCE));
    for (const TrameJournalisee& trame : m_serveur->journal())
        QVERIFY(trame.type != 105);
}

// A registered mass sending: the means asked once, the monitor shown,
// one deposit per recipient.
void TestTrelEnvoi::envoiEnMasse()
{
    const QString lettre = m_dossier->fichier(QStringLiteral("masse.pdf"));
    {
        QFile fichier(lettre);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write("%PDF-1.4 masse");
    }
    Destinataire modele;
    modele.setNom(QStringLiteral("Martin"));
    modele.setPrenom(QStringLiteral("Éloïse"));
    modele.setCp(QStringLiteral("75011"));
    modele.setCommune(QStringLiteral("Paris"));
    modele.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    modele.setEmail(DESTINATAIRE);
    modele.setTelPrincipal(QStringLiteral("0102030405"));
    auto* liste = new QList<Destinataire*>{new Destinataire(modele), new Destinataire(modele)};
    auto* lot = new Batch(session());
    lot->init(session(), Enveloppe::RECOMMANDE, Enveloppe::LETTRE, liste, lettre, {}, MetaDonnees(), 0,
              InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
    m_serveur->viderJournal();
    RepondeurModal repondeur;
    // The monitor stays open over the sending: it is not one of the questions.
    repondeur.ignorer(QStringLiteral("DialogBatch"));
    repondreCode(repondeur, QStringLiteral("123456"));
    m_fenetre->signerEtEnvoyerBatch(lot);
    QCOMPARE(moyensDemandes(repondeur), 1);
    QCOMPARE(repondeur.boites().size(), 2);
    QVERIFY(lot->wait(60000));
    QCOMPARE(lot->getEtat(), int(Batch::REUSSI));
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 2);
    // The user closes the finished monitor: nothing is asked, and it does
    // not linger over the next sending.
    const int boites = int(repondeur.boites().size());
    QVERIFY(m_fenetre->getDialogBatch()->close());
    QVERIFY(m_fenetre->getDialogBatch()->isHidden());
    QCOMPARE(int(repondeur.boites().size()), boites);
}

// A mended fault: "Oui" to the quit question wiped the means' secret,
// and a quit then refused (the save failed, "No") kept the strong
// authentication, so the next registered letter was signed without its
// secret and refused. The means are asked again and the letter goes.
void TestTrelEnvoi::quitterRefuseRedemandeLeMoyen()
{
    {
        RepondeurModal repondeur;
        repondreCertificat(repondeur);
        QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
        QVERIFY(session()->estSessionValide());
    }
    session()->setSauverContacts(true);
    // A file where the save folder should go: the save cannot write the
    // contacts. (A store in the folder that the session never read would
    // be left alone, not fail.)
    const QString sauvegarde = session()->getEmplacementSauvegarde();
    m_dossier->ecrireFichier(QStringLiteral("obstacle"), "un fichier");
    session()->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("obstacle/sauvegarde")));
    m_fenetre->show();
    {
        EnregistreurSorties sorties;
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Oui"));
        repondeur.appuyer(QStringLiteral("No"));
        QVERIFY(!m_fenetre->close());
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Enregistrement impossible"));
        QVERIFY(sorties.codes().isEmpty());
    }
    QVERIFY(m_fenetre->isVisible());
    session()->setEmplacementSauvegarde(sauvegarde);
    session()->setSauverContacts(false);

    preparer(session(), Enveloppe::RECOMMANDE, QStringLiteral("apres-quitter"));
    m_serveur->viderJournal();
    RepondeurModal repondeur;
    repondreCertificat(repondeur);
    EnregistreurNotifications bulles;
    tab()->on_SignerEtEnvoyer();
    QCOMPARE(moyensDemandes(repondeur), 1);
    QVERIFY(session()->wait(60000));
    QTRY_COMPARE(bulles.notifications().size(), 1);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("1 courriers envoyés"));
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105 ? 1 : 0;
    QCOMPARE(depots, 1);
    m_fenetre->hide();
}

// Mended fault: "Signer et envoyer" asked the operator for the account's
// data (a simple letter) or the strong authentication (a registered one)
// on the interface thread, and a silent front-end froze the window for
// the whole time-out. The exchange runs behind the stoppable box: the
// event loop turns while the operator keeps silent, "Arrêter" ends the
// wait at once, nothing is sent and no error is shown.
void TestTrelEnvoi::operateurMuet_data()
{
    QTest::addColumn<int>("niveau");
    QTest::newRow("simple") << int(Enveloppe::SIMPLE);
    QTest::newRow("recommande") << int(Enveloppe::RECOMMANDE);
}
void TestTrelEnvoi::operateurMuet()
{
    QFETCH(int, niveau);
    EnvironnementTls::reglerDelaisSession(60);
    const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
    preparer(session(), niveau, QStringLiteral("muet"));
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    m_serveur->viderJournal();
    m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::rien());
    RepondeurModal repondeur;
    if (niveau == Enveloppe::RECOMMANDE)
        repondreCode(repondeur, QStringLiteral("123456"));
    ArretEchange arret([this]() {
        for (const TrameJournalisee& trame : m_serveur->journal())
            if (trame.type == CS_IP_SERVEUR)
                return true;
        return false;
    });
    QElapsedTimer chrono;
    chrono.start();
    tab()->on_SignerEtEnvoyer();
    QVERIFY2(arret.arrete(), qPrintable(QStringLiteral("%1 ms").arg(chrono.elapsed())));
    QVERIFY(arret.toursPendantLEchange() >= 20);
    QVERIFY2(arret.msDepuisArret() < 5000, qPrintable(QString::number(arret.msDepuisArret())));
    QVERIFY(!ArretEchange::boiteVisible());
    QVERIFY(!session()->isRunning());
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        QVERIFY2(boite.classe != QStringLiteral("QMessageBox"), qPrintable(boite.texte));
    QCOMPARE(int(session()->getPreparations()->getOperation(0)->getProgression()), int(Operation::PAS_COMMENCE));
    for (const TrameJournalisee& trame : m_serveur->journal())
        QVERIFY(trame.type != 105);
}

// Credits short on an account that may overrun them: the letters go and
// the 5001 box gives both counts.
void TestTrelEnvoi::depassement()
{
    connecter(DEPASSEMENT);
    preparer(session(), Enveloppe::SIMPLE, QStringLiteral("depasse"));
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    RepondeurModal repondeur;
    tab()->on_SignerEtEnvoyer();
    QVERIFY(session()->wait(60000));
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Quorvane"));
    QVERIFY2(repondeur.boites().first().texte.contains(QStringLiteral("Nombre d'envois disponibles : 0")),
             qPrintable(repondeur.boites().first().texte));
    QVERIFY(repondeur.boites().first().texte.contains(QStringLiteral("Nombre d'envois requis : 1")));
}
