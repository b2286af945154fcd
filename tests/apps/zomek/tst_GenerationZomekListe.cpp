// The list actions over generated letters: reassociation, the selection, the
// list emptied, actions while a pass runs, and what a menu or a question acts
// on when the list changes under it.
#include "tst_GenerationZomek.h"

#include "RegistreVerrouille.h"

#include "exchange/RegistreDepots.h"

#include <QMap>
#include <QMenu>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>

// "Réassocier" matches every letter again against the address book as it
// now stands: a contact completed since the generation is found, the
// counter and the order follow, the progress ends full.
void TestGenerationZomek::reassocier()
{
    preparerGeneration(QStringLiteral("lot.pdf"), pagesLot(true), 20);
    assistant()->getPageComposition()->getModuleMetaDonnees()->setTitre(TITRE);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QLabel* compteur = m_fenetre->getUi().labelCompteurCourriers;
    QCOMPARE(compteur->text(),
             QStringLiteral("5 courriers générés.<br><font color=red>dont 2 avec un destinataire introuvable.</font>"));

    // Moreau gets the town his contact lacked.
    Destinataire* moreau = nullptr;
    for (int i = 0; i < session()->getContacts()->rowCount(); ++i)
        if (session()->getContacts()->getContact(i)->getNom() == QStringLiteral("Moreau"))
            moreau = session()->getContacts()->getContact(i);
    QVERIFY(moreau);
    moreau->setCommune(QStringLiteral("Paris"));
    nouvellesTraces();
    m_fenetre->getUi().pushButtonReassocier->click();
    moreau->setCommune(QString());

    QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    QTRY_COMPARE(compteur->text(),
                 QStringLiteral("5 courriers générés.<br><font color=red>dont 1 avec un destinataire introuvable.</font>"));
    QStringList lues;
    for (int i = 0; i < preparations()->rowCount(); ++i)
        lues << decrire(preparations()->getOperation(i));
    QCOMPARE(lues.first(), QStringLiteral("Boulangerie Martin||four@exemple.fr|") + TITRE);
    QVERIFY2(lues.contains(QStringLiteral("|Moreau|moreau@exemple.fr|") + TITRE), qPrintable(lues.join(u'\n')));
    const QString traces = nouvellesTraces();
    const qsizetype debut = traces.indexOf(QStringLiteral("***** REASSOCIATION *****"));
    QVERIFY(debut >= 0);
    QVERIFY(traces.indexOf(QStringLiteral("***** FIN *****"), debut) > debut);
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    QCOMPARE(qRound(progression->data(progression->index(0, 0), Qt::DisplayRole).toDouble()), 100);
}

// Mended fault: "Réassocier" while the record of the deposits could not take
// a correction (another program holding its lock past the wait) changed the
// letter in memory and kept the correction waiting there, the record never
// told. The pass's corrections are noted together before any letter
// changes: refused, no letter changes, a box says why, naming the record's
// folder; the list works as before, and once the record is free again the
// same button makes the correction.
void TestGenerationZomek::reassociationRefuseeParLeRegistre()
{
    preparerGeneration(QStringLiteral("lot.pdf"), pagesLot(true), 20);
    assistant()->getPageComposition()->getModuleMetaDonnees()->setTitre(TITRE);
    {
        RepondeurModal repondeur;
        m_fenetre->generer();
    }
    QCOMPARE(preparations()->rowCount(), 5);
    const auto lettreMartin = [this]() -> Operation* {
        for (int i = 0; i < preparations()->rowCount(); ++i)
            if (preparations()->getOperation(i)->getEnveloppe()->getDestinataireEnrichi()->getEntreprise()
                == QStringLiteral("Boulangerie Martin"))
                return preparations()->getOperation(i);
        return nullptr;
    };
    Operation* martin = lettreMartin();
    QVERIFY(martin);
    const IdentiteLettre avant = martin->getEnveloppe()->getIdentite();
    // The bakery's contact gets another e-mail: its letter would change.
    Destinataire* boulangerie = nullptr;
    for (int i = 0; i < session()->getContacts()->rowCount(); ++i)
        if (session()->getContacts()->getContact(i)->getEntreprise() == QStringLiteral("Boulangerie Martin"))
            boulangerie = session()->getContacts()->getContact(i);
    QVERIFY(boulangerie);
    boulangerie->setEmail(QStringLiteral("commandes@exemple.fr"));
    const auto remettre = qScopeGuard([boulangerie] { boulangerie->setEmail(QStringLiteral("four@exemple.fr")); });
    const std::shared_ptr<RegistreDepots> registre = session()->getRegistreDepots();
    auto tiers = std::make_unique<RegistreVerrouille>(registre->cheminCourant());
    QVERIFY2(tiers->estTenu(), qPrintable(tiers->sortie()));
    {
        RepondeurModal repondeur;
        m_fenetre->getUi().pushButtonReassocier->click();
        QCOMPARE(repondeur.boites().size(), 1);
        const QString texte = repondeur.boites().first().texte;
        QVERIFY2(texte.contains(QStringLiteral("La correction n'a pas été faite : la lettre est restée telle qu'elle "
                                               "était."))
                     && texte.contains(QStringLiteral("Impossible de l'écrire dans le registre des dépôts, dans le "
                                                      "dossier %1 : un autre programme l'utilise")
                                           .arg(QDir::toNativeSeparators(
                                               QFileInfo(registre->cheminCourant()).absolutePath()))),
                 qPrintable(texte));
    }
    QCOMPARE(lettreMartin(), martin);
    QCOMPARE(martin->getEnveloppe()->getIdentite(), avant);
    QCOMPARE(martin->getEnveloppe()->getDestinataireEnrichi()->getEmail(), QStringLiteral("four@exemple.fr"));
    QVERIFY(!m_fenetre->estOccupe());
    QVERIFY(!preparations()->signalsBlocked());
    tiers.reset();

    RepondeurModal repondeur;
    m_fenetre->getUi().pushButtonReassocier->click();
    QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    martin = lettreMartin();
    QVERIFY(martin);
    QCOMPARE(martin->getEnveloppe()->getDestinataireEnrichi()->getEmail(), QStringLiteral("commandes@exemple.fr"));
    QVERIFY(martin->getEnveloppe()->getIdentite() != avant);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), 30000);
}

// Mended fault: "Réassocier" over a shared preparation changed its
// recipient and identity in this window's memory only: its shared file kept
// the earlier ones, the next synchronisation put them back without a word,
// and a restart listed (and "Signer et envoyer" sent) the letter the user
// had corrected away. Deliberate: a shared preparation is looked at, never
// changed, as the compose wizard leaves it; "Réassocier" leaves it as its
// file holds it (recipient and identity, the one any other program sends it
// by), says so, and still matches the window's own letters.
void TestGenerationZomek::reassocierPartagee()
{
    preparerGeneration(QStringLiteral("lot-partage.pdf"), pagesLot(true), 20);
    assistant()->getPageComposition()->getModuleMetaDonnees()->setTitre(TITRE);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QCOMPARE(preparations()->rowCount(), 5);
    const QString partage = dossierTest(QStringLiteral("partage-reassocier"));
    const QString partageAvant = session()->getEmplacementPartage();
    session()->setEmplacementPartage(partage);
    const auto retablir = qScopeGuard([&] {
        viderPreparations();
        session()->setEmplacementPartage(partageAvant);
    });
    session()->synchroniserPreparationsPartagees();
    // Every letter of the window is shared now but one composed after.
    QCOMPARE(preparations()->rowCount(), 5);
    const auto lister = [this] {
        QStringList lignes;
        for (int i = 0; i < preparations()->rowCount(); ++i) {
            Operation* operation = preparations()->getOperation(i);
            lignes << decrire(operation) + u'|' + operation->getEnveloppe()->getIdentite().texte()
                          + (operation->estPartagee() ? QStringLiteral("|partagee") : QString());
        }
        lignes.sort();
        return lignes;
    };
    const QStringList partagees = lister();
    QCOMPARE(partagees.filter(QStringLiteral("|partagee")).size(), 5);

    // Moreau gets the town his contact lacked: his letter could now be matched.
    Destinataire* moreau = nullptr;
    for (int i = 0; i < session()->getContacts()->rowCount(); ++i)
        if (session()->getContacts()->getContact(i)->getNom() == QStringLiteral("Moreau"))
            moreau = session()->getContacts()->getContact(i);
    QVERIFY(moreau);
    moreau->setCommune(QStringLiteral("Paris"));
    const auto commune = qScopeGuard([moreau] { moreau->setCommune(QString()); });
    m_fenetre->getUi().pushButtonReassocier->click();

    QTRY_COMPARE(repondeur.boites().size(), 1);
    QCOMPARE(QStringList({repondeur.boites().first().titre, repondeur.boites().first().texte}),
             QStringList({QStringLiteral("Réassocier"),
                          QStringLiteral("5 préparations partagées n'ont pas été réassociées : une préparation "
                                         "partagée peut être consultée, pas modifiée.")}));
    QCOMPARE(lister(), partagees);
    session()->synchroniserPreparationsPartagees();
    QCOMPARE(lister(), partagees);
}

// The preview and the envelope panel follow the current row however it
// moves: a click, then the arrow keys (mended: the preview kept the
// letter last clicked). An empty row hides the panel and leaves the
// preview as it was.
void TestGenerationZomek::selectionClavier()
{
    viderPreparations();
    // Three letters of 1, 2 and 3 pages, each matched to a complete contact.
    const QList<PageLot> lettres = pagesLot(true);
    const PageLot suite = pageCourrier({}, QString(), QStringLiteral("Suite du courrier"));
    const QString lot = ecrireLotTest(QStringLiteral("lot-pages.pdf"),
                                      {lettres.at(0), lettres.at(3), suite, lettres.at(4), suite, suite});
    decouperSurPhrase(PHRASE);
    assistant()->setFichier(lot);
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QCOMPARE(preparations()->rowCount(), 3);

    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    const Ui::WidgetApercuDocumentClass apercu = m_fenetre->getUi().widgetApercuDocument->getUi();
    const panelEnveloppe* panneau = Trel::instance()->getTabEnvoi()->getUi().widgetEnveloppe;
    // Row by row: its letter's page count as Poppler reads the file, and its recipient.
    const auto attendu = [&](int ligne) {
        const Enveloppe* enveloppe = preparations()->getOperation(ligne)->getEnveloppe();
        return QStringLiteral(" sur %1|%2")
            .arg(LecteurPdfTest(enveloppe->getDocument()->getCourrier()->getChemin()).nombrePages())
            .arg(enveloppe->getDestinataireOriginal()->toStringAdresse());
    };
    const auto montre = [&] { return apercu.labelNbePages->text() + u'|' + panneau->getUi().labelDestinataire->text(); };
    QStringList pages;
    for (int ligne = 0; ligne < 3; ++ligne)
        pages << attendu(ligne).section(u'|', 0, 0);
    std::sort(pages.begin(), pages.end());
    QCOMPARE(pages, (QStringList{QStringLiteral(" sur 1"), QStringLiteral(" sur 2"), QStringLiteral(" sur 3")}));

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(preparations()->index(0, 1)).center());
    QTRY_COMPARE(montre(), attendu(0));
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentIndex().row(), 1);
    QTRY_COMPARE(montre(), attendu(1));
    QTest::keyClick(table, Qt::Key_Down);
    QTRY_COMPARE(montre(), attendu(2));
    QTest::keyClick(table, Qt::Key_Up);
    QTRY_COMPARE(montre(), attendu(1));
    QVERIFY(Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());

    m_fenetre->selectionner(preparations()->index(7, 1));
    QVERIFY(!Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());
    QCOMPARE(apercu.labelNbePages->text(), attendu(1).section(u'|', 0, 0));
}

void TestGenerationZomek::listeVidee_data()
{
    QTest::addColumn<QString>("bouton");
    QTest::newRow("Tout supprimer") << QStringLiteral("pushButtonToutSupprimer");
    QTest::newRow("Vider") << QStringLiteral("pushButtonVider");
    QTest::newRow("Supprimer la dernière") << QStringLiteral("pushButtonContactsSupprimer");
}

// Emptied by its buttons, the list shows "0 courriers générés." and an
// empty preview (mended: an empty list sent no dataChanged, and the
// counter and the preview kept the deleted letter).
void TestGenerationZomek::listeVidee()
{
    QFETCH(QString, bouton);
    preparerGeneration(QStringLiteral("un.pdf"), pagesLot(true).mid(3, 1), 10);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QLabel* compteur = m_fenetre->getUi().labelCompteurCourriers;
    QCOMPARE(compteur->text(), QStringLiteral("1 courriers générés."));
    // Sent, for "Vider"; selected and shown, for all.
    preparations()->getOperation(0)->setEtat(-98);
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    table->selectRow(0);
    m_fenetre->selectionner(preparations()->index(0, 1));
    const Ui::WidgetApercuDocumentClass apercu = m_fenetre->getUi().widgetApercuDocument->getUi();
    QCOMPARE(apercu.labelNbePages->text(), QStringLiteral(" sur 1"));

    repondeur.appuyer(QStringLiteral("Yes"));
    m_fenetre->findChild<QPushButton*>(bouton)->click();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(preparations()->rowCount(), 0);
    QTRY_COMPARE(compteur->text(), QStringLiteral("0 courriers générés."));
    QCOMPARE(apercu.labelNbePages->text(), QString());
    QCOMPARE(apercu.comboBox->count(), 0);
    QVERIFY(!Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());
}

void TestGenerationZomek::actionsEnregistrees_data()
{
    QTest::addColumn<QString>("bouton");
    QTest::addColumn<int>("enregistrees");
    QTest::newRow("Générer") << QString() << 5;
    QTest::newRow("Tout supprimer") << QStringLiteral("pushButtonToutSupprimer") << -1;
    QTest::newRow("Vider") << QStringLiteral("pushButtonVider") << 3;
    QTest::newRow("Supprimer") << QStringLiteral("pushButtonContactsSupprimer") << 4;
}

// The generation and each list action save the list behind them: once the
// save ends the store holds what the list holds (-1: no store), before any
// quit (mended: it was written at the quit only, and a kill lost the
// letters generated or brought the deleted ones back).
void TestGenerationZomek::actionsEnregistrees()
{
    QFETCH(QString, bouton);
    QFETCH(int, enregistrees);
    preparerGeneration(QStringLiteral("lot.pdf"), pagesLot(true), 10);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QCOMPARE(preparations()->rowCount(), 5);
    const QString magasin = session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
    const auto lettres = [&magasin] {
        const QList<QByteArray> lues = lettresPreparations(magasin);
        return lues == QList<QByteArray>{"absent"} ? -1 : int(lues.size());
    };
    if (!bouton.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(lettres(), 5, ATTENTE_ENREGISTREMENT_MS);
        // Two sent, for "Vider"; the first row selected, for "Supprimer".
        if (bouton == QStringLiteral("pushButtonVider")) {
            preparations()->getOperation(1)->setEtat(-98);
            preparations()->getOperation(3)->setEtat(-98);
        }
        Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi->selectRow(0);
        repondeur.appuyer(QStringLiteral("Yes"));
        m_fenetre->findChild<QPushButton*>(bouton)->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lettres(), enregistrees, ATTENTE_ENREGISTREMENT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
}

// A text handed to Zomek while the save behind an action runs is treated at
// once: the save holds nothing a generation or an import touches (a mended
// wait: the save held the list, and the text waited for its end). The save
// here follows a deletion made in the table itself (Delete), and waits on
// the last letter, whose lock the test holds (not the row the preview moves
// to).
void TestGenerationZomek::texteTraitePendantLEnregistrement()
{
    preparerGeneration(QStringLiteral("trois.pdf"), pagesLot(true).mid(0, 3), 10);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QCOMPARE(preparations()->rowCount(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    Operation* tenue = preparations()->getOperation(2);
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    table->selectRow(0);
    nouvellesTraces();
    const QString importe = QStringLiteral("/absent/lot.csv\tFenetre::Vandril_importerLot");
    QString pendant;
    {
        const QMutexLocker lettreTenue(&tenue->verrouLettre());
        repondeur.appuyer(QStringLiteral("Yes"));
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(preparations()->rowCount(), 2);
        QVERIFY(session()->enregistrementEnCours());
        m_fenetre->messageRecu(QStringLiteral("vandril;/absent/lot.csv"));
        pendant = nouvellesTraces();
        QVERIFY(session()->enregistrementEnCours());
    }
    QVERIFY2(pendant.contains(importe), qPrintable(pendant));
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
    QVERIFY(!m_fenetre->estOccupe());
    session()->supprimerPreparations(preparations()->getOperations());
    QTRY_VERIFY_WITH_TIMEOUT(!session()->enregistrementEnCours(), ATTENTE_ENREGISTREMENT_MS);
}

void TestGenerationZomek::passeEtListe_data()
{
    QTest::addColumn<QString>("bouton");
    QTest::newRow("Tout supprimer") << QStringLiteral("pushButtonToutSupprimer");
    QTest::newRow("Vider") << QStringLiteral("pushButtonVider");
    QTest::newRow("Supprimer") << QStringLiteral("pushButtonContactsSupprimer");
    QTest::newRow("Modifier") << QStringLiteral("pushButtonContactsModifier");
    QTest::newRow("Générer") << QStringLiteral("pushButtonAssistantGeneration");
    QTest::newRow("Signer et envoyer") << QStringLiteral("pushButtonSignerEtEnvoyer");
}

// A list action pressed while "Réassocier" walks the preparations is
// refused with its box and changes nothing; a text handed over meanwhile
// waits for the end of the pass (mended: "Tout supprimer" freed the
// preparations the pass was walking, a use after free that the
// sanitizers report).
void TestGenerationZomek::passeEtListe()
{
    QFETCH(QString, bouton);
    preparerGeneration(QStringLiteral("lot.pdf"), pagesLot(true), 10);
    {
        RepondeurModal generation;
        m_fenetre->generer();
    }
    QCOMPARE(preparations()->rowCount(), 5);
    for (int i = 0; i < preparations()->rowCount(); ++i)
        preparations()->getOperation(i)->setEtat(-98);
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    table->setCurrentIndex(preparations()->index(0, 1));
    table->selectRow(0);

    // Pressed once, at the pass's first step.
    bool presse = false;
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    QMetaObject::Connection pendant = connect(progression, &QAbstractItemModel::dataChanged, this, [&] {
        if (presse)
            return;
        presse = true;
        m_fenetre->messageRecu(QStringLiteral("vandril;/absent/pendant.csv"));
        m_fenetre->findChild<QPushButton*>(bouton)->click();
    });
    RepondeurModal repondeur;
    // Whatever box comes, the answer that would go on with the action.
    for (int i = 0; i < 3; ++i)
        repondeur.agir([](QWidget* fenetre) {
            if (!RepondeurModal::appuyerSur(fenetre, QStringLiteral("Yes"))
                && !RepondeurModal::appuyerSur(fenetre, QStringLiteral("OK")))
                QTest::keyClick(fenetre, Qt::Key_Escape);
        });
    nouvellesTraces();
    m_fenetre->getUi().pushButtonReassocier->click();
    disconnect(pendant);

    QVERIFY(presse);
    QVERIFY(!repondeur.boites().isEmpty());
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Traitement en cours"));
    QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Veuillez attendre la fin du traitement en cours."));
    QCOMPARE(preparations()->rowCount(), 5);
    const QString traces = nouvellesTraces();
    const qsizetype fin = traces.indexOf(QStringLiteral("***** FIN *****"));
    const qsizetype lotRecu = traces.indexOf(QStringLiteral("/absent/pendant.csv\tFenetre::Vandril_importerLot"));
    QVERIFY2(fin >= 0 && lotRecu > fin, qPrintable(traces));
    // Then the list actions work again.
    QVERIFY(!m_fenetre->estOccupe());
    RepondeurModal apres;
    apres.appuyer(QStringLiteral("Yes"));
    QCOMPARE(m_fenetre->toutSupprimer(), QMessageBox::Yes);
    QCOMPARE(preparations()->rowCount(), 0);
}

void TestGenerationZomek::routesPendantPasse_data()
{
    QTest::addColumn<bool>("generation"); // false: "Réassocier"
    QTest::addColumn<QString>("route");
    // false: no refusal box, as nothing is refused (the preferences' Ok on
    // the same folder), or nothing is started (Enter opens no editor; the
    // list's buttons are disabled while a generation runs).
    QTest::addColumn<bool>("refusee");
    for (const bool generation : {false, true}) {
        const char* passe = generation ? "génération, " : "réassociation, ";
        for (const char* texte : {"menu de la liste", "carnet, supprimer", "carnet, tout supprimer",
                                  "préférences, dossier de sauvegarde", "menu de la liste, signer et envoyer",
                                  "onglet, signer et envoyer", "double clic", "Entrée", "Modifier",
                                  "préférences, même dossier"}) {
            const QString route = QString::fromUtf8(texte);
            const bool refusee = route != QStringLiteral("préférences, même dossier") && route != QStringLiteral("Entrée")
                                 && !(generation && route == QStringLiteral("Modifier"));
            QTest::newRow(qPrintable(QString::fromUtf8(passe) + route)) << generation << route << refusee;
        }
    }
}

// Routes other than the window's buttons, taken while a pass walks the
// preparations and the contacts (a re-association, or a generation's
// association step): each is refused with the buttons' box and frees,
// replaces or moves nothing, sends nothing and opens no compose wizard
// (mended: the sending tab's menu, the address book and the save folder's
// move freed what the pass was walking, a use after free that the
// sanitizers report; the sending tab's "Signer et envoyer" deposited
// letters whose recipients the pass was writing, and a double click opened
// the compose wizard). The preferences' Ok that keeps the save folder is
// not refused (mended: it was).
void TestGenerationZomek::routesPendantPasse()
{
    QFETCH(bool, generation);
    QFETCH(QString, route);
    QFETCH(bool, refusee);
    viderPreparations();
    const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
    decouperSurPhrase(PHRASE);
    options().checkBoxViderPreparations->setChecked(false);
    assistant()->setFichier(lot);
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
    {
        RepondeurModal premiere;
        m_fenetre->generer();
    }
    QCOMPARE(preparations()->rowCount(), 5);
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    table->setCurrentIndex(preparations()->index(0, 1));
    table->selectRow(0);
    const int contacts = session()->getContacts()->rowCount();
    const QString sauvegarde = session()->getEmplacementSauvegarde();
    const QString ailleurs = dossierTest(QStringLiteral("sauvegarde-pendant"));
    // The address book as the login leaves it.
    Trel::instance()->getDialogCarnetAdresses()->initialiser();
    // The pass walks 5 preparations; a generation adds 5 more first.
    const int pendant = generation ? 10 : 5;

    TabEnvoi* onglet = Trel::instance()->getTabEnvoi();
    // A wizard opened despite the pass goes with this case.
    const auto fermerAssistants = qScopeGuard([onglet] { onglet->fermerWizards(); });
    const auto prendre = [&] {
        if (route == QStringLiteral("menu de la liste, signer et envoyer")) {
            // As a user: the menu opened on the selected row, its entry clicked.
            emit table->customContextMenuRequested(table->visualRect(preparations()->index(0, 1)).center());
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            const QList<QAction*> actions = menu->actions();
            const auto envoyer = std::find_if(actions.cbegin(), actions.cend(), [](const QAction* action) {
                return action->text() == QStringLiteral("Signer et envoyer") && action->isVisible();
            });
            QVERIFY(envoyer != actions.cend());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*envoyer).center());
        } else if (route == QStringLiteral("onglet, signer et envoyer")) {
            onglet->getUi().pushButtonSignerEnvoyer->click();
        } else if (route == QStringLiteral("double clic")) {
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                               table->visualRect(preparations()->index(0, 1)).center());

        } else if (route == QStringLiteral("Entrée")) {
            table->setFocus();
            QTest::keyClick(table, Qt::Key_Return);
        } else if (route == QStringLiteral("Modifier")) {
            m_fenetre->getUi().pushButtonContactsModifier->click();
        } else if (route == QStringLiteral("menu de la liste")) {
            // The menu acts on the rows it was opened on: opened first, as a
            // user does.
            Q_EMIT table->customContextMenuRequested(table->visualRect(preparations()->index(0, 1)).center());
            const QList<QAction*> actions = Trel::instance()->getTabEnvoi()->findChildren<QAction*>();
            const auto supprimer = std::find_if(actions.cbegin(), actions.cend(), [](const QAction* action) {
                return action->text() == QStringLiteral("Supprimer");
            });
            QVERIFY(supprimer != actions.cend());
            (*supprimer)->trigger();
        } else if (route.startsWith(QStringLiteral("carnet"))) {
            Trel::instance()->findChild<QAction*>(QStringLiteral("actionContacts"))->trigger();
            DialogCarnetAdresses* carnet = Trel::instance()->getDialogCarnetAdresses();
            QTableView* vue = carnet->getUi().tableViewContacts;
            vue->setCurrentIndex(vue->model()->index(0, 1));
            (route.endsWith(QStringLiteral("tout supprimer")) ? carnet->getUi().pushButtonToutSupprimer
                                                               : carnet->getUi().pushButtonSupprimer)
                ->click();
        } else {
            Trel::instance()->findChild<QAction*>(QStringLiteral("actionPreferences"))->trigger();
        }
    };
    // Taken once, while the pass is at its first preparations.
    bool pris = false;
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    QMetaObject::Connection pendantPasse = connect(progression, &QAbstractItemModel::dataChanged, this, [&] {
        if (pris || preparations()->rowCount() != pendant)
            return;
        pris = true;
        prendre();
    });
    // The row clicked first, as a user does before a double click: the
    // click's preview is drawn before the pass.
    if (route == QStringLiteral("double clic")) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(preparations()->index(0, 1)).center());
        QTRY_VERIFY(onglet->getUi().groupBoxApercu->isVisible());
    }
    // Whatever the route would send reaches the operator's log.
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    m_serveur->viderJournal();
    RepondeurModal repondeur;
    // The route's own question answered so as to go on with it; the
    // preferences given another save folder, or Ok on the same one.
    for (int i = 0; i < 4; ++i)
        repondeur.agir([&](QWidget* fenetre) {
            if (auto* dialogue = qobject_cast<DialogPreferences*>(fenetre)) {
                if (route != QStringLiteral("préférences, même dossier"))
                    dialogue->getUi().widgetEmplacementSauvegarde->setChemin(ailleurs);
                dialogue->accept();
            } else if (!RepondeurModal::appuyerSur(fenetre, QStringLiteral("Yes"))
                       && !RepondeurModal::appuyerSur(fenetre, QStringLiteral("OK"))) {
                QTest::keyClick(fenetre, Qt::Key_Escape);
            }
        });
    nouvellesTraces();
    if (generation)
        m_fenetre->generer();
    else
        m_fenetre->getUi().pushButtonReassocier->click();
    disconnect(pendantPasse);
    Trel::instance()->getDialogCarnetAdresses()->close();

    QVERIFY(pris);
    // A sending that started anyway ends before the checks.
    QTRY_VERIFY_WITH_TIMEOUT(!session()->isRunning(), 30000);
    int depots = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        depots += trame.type == 105;
    QCOMPARE(depots, 0);
    QCOMPARE(onglet->getWizards().size(), 0);
    const auto refus = std::find_if(repondeur.boites().cbegin(), repondeur.boites().cend(),
                                    [](const RepondeurModal::Boite& boite) {
                                        return boite.titre == QStringLiteral("Traitement en cours");
                                    });
    if (refusee) {
        QVERIFY2(refus != repondeur.boites().cend(),
                 qPrintable(repondeur.boites().isEmpty() ? QString() : repondeur.boites().last().texte));
        QCOMPARE(refus->texte, QStringLiteral("Veuillez attendre la fin du traitement en cours."));
    } else {
        QVERIFY(refus == repondeur.boites().cend());
    }
    QCOMPARE(preparations()->rowCount(), pendant);
    QCOMPARE(session()->getContacts()->rowCount(), contacts);
    QCOMPARE(session()->getEmplacementSauvegarde(), sauvegarde);
    QVERIFY(preferences().widgetEmplacementSauvegarde->getChemin() != ailleurs);
    const QString traces = nouvellesTraces();
    QVERIFY2(traces.contains(QStringLiteral("***** FIN *****")), qPrintable(traces));
    // Once the pass is over, the list changes again.
    session()->supprimerPreparation(preparations()->getOperation(0));
    QCOMPARE(preparations()->rowCount(), pendant - 1);
}

void TestGenerationZomek::choixFige_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("changement");
    QTest::addColumn<QStringList>("attendues"); // sent, or deleted
    const QStringList toutes{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    for (const char* route : {"menu, Signer et envoyer", "menu, Supprimer", "Supprimer, question"}) {
        for (const char* changement : {"re-tri", "nouvelle lettre"})
            QTest::addRow("%s, %s", route, changement)
                << QString::fromUtf8(route) << QString::fromUtf8(changement) << QStringList{QStringLiteral("C")};
        QTest::addRow("%s, choisie retiree", route)
            << QString::fromUtf8(route) << QStringLiteral("choisie retirée") << QStringList();
    }
    QTest::newRow("tous les courriers, resume, nouvelle lettre")
        << QStringLiteral("tous les courriers") << QStringLiteral("nouvelle lettre") << toutes;
    QTest::newRow("tous les courriers, resume, choisie retiree")
        << QStringLiteral("tous les courriers") << QStringLiteral("choisie retirée") << QStringList();
}

// Letter C clicked, then a menu opened on it or a question asked; while it
// is open the list is sorted again (a letter's recipient lost, or a new
// letter without recipient, as a PDF handed over or the end of a
// "Réassocier" bring): the action acts on C alone wherever it went, and
// "Signer et envoyer tous les courriers" on the letters its summary counted;
// C taken out meanwhile: nothing, and the reason shown (mended: the menu read
// the selection the re-sort had cleared and sent every letter, 60 of 60
// with no question; the question deleted the row of the moment).
void TestGenerationZomek::choixFige()
{
    QFETCH(QString, route);
    QFETCH(QString, changement);
    QFETCH(QStringList, attendues);
    viderPreparations();
    QMap<QString, Operation*> lettres;
    // Each row's letters are new letters: their bytes name the row, as the
    // save folder remembers the letters earlier rows deposited.
    const QByteArray ligne = QTest::currentDataTag();
    const auto ajouter = [&](const QString& nom, bool complet) {
        lettres[nom] = session()->ajouterPreparation(
            PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                       PreparationTest::destinataire(nom, complet), ligne + ' ' + nom.toUtf8()),
            true);
    };
    for (const char* nom : {"A", "B", "C", "D"})
        ajouter(QString::fromLatin1(nom), true);
    m_fenetre->classerEtLister();
    const auto nom = [](const Operation* o) { return o->getEnveloppe()->getDestinataireOriginal()->getNom(); };
    const auto ordre = [&] {
        QStringList noms;
        for (int i = 0; i < preparations()->rowCount(); ++i)
            noms << nom(preparations()->getOperation(i));
        return noms;
    };
    QCOMPARE(ordre(), (QStringList{"A", "B", "C", "D"}));
    const auto changer = [&] {
        if (changement == QStringLiteral("re-tri")) {
            lettres[QStringLiteral("D")]->getEnveloppe()->getDestinataireEnrichi()->setAdresseL1(QString());
            preparations()->rafraichir();
        } else if (changement == QStringLiteral("nouvelle lettre")) {
            ajouter(QStringLiteral("E"), false);
        } else {
            session()->supprimerPreparation(lettres.take(QStringLiteral("C")));
        }
        // The window's own re-sort, which also clears the selection.
        QCoreApplication::processEvents();
        m_fenetre->classerEtLister();
        if (changement != QStringLiteral("choisie retirée"))
            QCOMPARE(ordre().indexOf(QStringLiteral("C")), 3);
    };

    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    const QPoint surC = table->visualRect(preparations()->index(2, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, surC);
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    m_serveur->viderJournal();
    const bool envoi = route.contains(QStringLiteral("Signer")) || route == QStringLiteral("tous les courriers");
    // Names read now: a deleted letter's operation is freed.
    QList<QPair<QPointer<Operation>, QString>> avant;
    for (Operation* operation : lettres)
        avant.append({operation, nom(operation)});
    RepondeurModal repondeur;
    if (route.startsWith(QStringLiteral("menu"))) {
        QMenu* menu = nullptr;
        for (QMenu* m : Trel::instance()->getTabEnvoi()->findChildren<QMenu*>())
            for (const QAction* a : m->actions())
                menu = a->text() == QStringLiteral("Supprimer") ? m : menu;
        QVERIFY(menu);
        Q_EMIT table->customContextMenuRequested(surC);
        QTRY_VERIFY(menu->isVisible());
        changer();
        QAction* choix = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == (envoi ? QStringLiteral("Signer et envoyer") : QStringLiteral("Supprimer")))
                choix = a;
        if (!envoi)
            repondeur.appuyer(QStringLiteral("Yes"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choix).center());
        QTRY_VERIFY(!menu->isVisible());
    } else {
        repondeur.agir([&](QWidget* question) {
            changer();
            if (!RepondeurModal::appuyerSur(question, QStringLiteral("Yes")))
                RepondeurModal::appuyerSur(question, QStringLiteral("OK"));
        });
        (envoi ? m_fenetre->getUi().pushButtonSignerEtEnvoyer : m_fenetre->getUi().pushButtonContactsSupprimer)->click();
    }
    if (envoi && session()->isRunning())
        QVERIFY(session()->wait(60000));
    QStringList faites;
    for (const auto& [operation, lettre] : std::as_const(avant)) {
        if (!lettres.contains(lettre))
            continue;
        const bool faite = envoi ? operation && int(operation->getProgression()) == -98 : ordre().indexOf(lettre) < 0;
        if (faite)
            faites << lettre;
    }
    faites.sort();
    QCOMPARE(faites, attendues);
    if (envoi) {
        int depots = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            depots += trame.type == 105 ? 1 : 0;
        QCOMPARE(depots, int(attendues.size()));
        if (!attendues.isEmpty())
            QTRY_VERIFY(!repondeur.boites().isEmpty()
                        && repondeur.boites().last().titre == QStringLiteral("Résumé des préparations envoyées"));
    }
    QStringList messages;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        if (boite.titre == QStringLiteral("Liste modifiée"))
            messages << boite.texte;
    QCOMPARE(messages.size(), attendues.isEmpty() ? 1 : 0);
    viderPreparations();
}

// Mended fault: a letter whose reply was lost once the operator had stored
// it stayed a letter to send, and "Signer et envoyer tous les courriers"
// deposited it again. Every letter now means none the operator may already
// hold; chosen in the list, the letter asks first.
void TestGenerationZomek::issueInconnueNonRenvoyee()
{
    viderPreparations();
    const auto ajouter = [&](const QString& nom) {
        return session()->ajouterPreparation(
            PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                       PreparationTest::destinataire(nom, true), nom.toUtf8()),
            true);
    };
    const auto deposees = [this](const QString& nom) {
        int n = 0;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            n += lettre.nomDestinataire == nom ? 1 : 0;
        return n;
    };
    Operation* incertaine = ajouter(QStringLiteral("Incertaine"));
    m_fenetre->classerEtLister();
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
    {
        RepondeurModal repondeur;
        m_fenetre->getUi().pushButtonSignerEtEnvoyer->click();
        if (session()->isRunning())
            QVERIFY(session()->wait(60000));
        QTRY_VERIFY(incertaine->estIssueInconnue());
    }
    QCOMPARE(deposees(QStringLiteral("Incertaine")), 1);

    Operation* autre = ajouter(QStringLiteral("Autre"));
    m_fenetre->classerEtLister();
    {
        RepondeurModal repondeur;
        m_fenetre->getUi().pushButtonSignerEtEnvoyer->click();
        if (session()->isRunning())
            QVERIFY(session()->wait(60000));
        QTRY_COMPARE(int(autre->getProgression()), -98);
        QTRY_VERIFY(!repondeur.boites().isEmpty()
                    && repondeur.boites().last().titre == QStringLiteral("Résumé des préparations envoyées"));
        const QString resume = repondeur.boites().last().texte;
        QVERIFY2(resume.contains(QStringLiteral(">1 envoi(s) réussi(s)</p>"))
                     && resume.contains(QStringLiteral(">1 envoi(s) d'issue inconnue, peut-être déposé(s)")),
                 qPrintable(resume));
    }

    // Pressed again, with nothing left to send: the summary counts what this
    // press did, nothing sent, never the letter sent before (mended: "1
    // envoi(s) réussi(s)").
    {
        RepondeurModal repondeur;
        m_fenetre->getUi().pushButtonSignerEtEnvoyer->click();
        if (session()->isRunning())
            QVERIFY(session()->wait(60000));
        QTRY_VERIFY(!repondeur.boites().isEmpty()
                    && repondeur.boites().last().titre == QStringLiteral("Résumé des préparations envoyées"));
        const QString resume = repondeur.boites().last().texte;
        QVERIFY2(!resume.contains(QStringLiteral("réussi")), qPrintable(resume));
        QVERIFY2(resume.contains(QStringLiteral(">1 envoi(s) d'issue inconnue, peut-être déposé(s) : non renvoyé(s) "
                                                "sans votre confirmation</p>"))
                     && resume.endsWith(QStringLiteral(">Aucun courrier n'a été envoyé.</p>")),
                 qPrintable(resume));
    }
    QCOMPARE(deposees(QStringLiteral("Autre")), 1);

    // Chosen through the list's menu: the question, answered No.
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    const QPoint surIncertaine =
        table->visualRect(preparations()->index(preparations()->indexOf(incertaine), 1)).center();
    QMenu* menu = nullptr;
    for (QMenu* m : Trel::instance()->getTabEnvoi()->findChildren<QMenu*>())
        for (const QAction* a : m->actions())
            menu = a->text() == QStringLiteral("Supprimer") ? m : menu;
    QVERIFY(menu);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, surIncertaine);
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("No"));
    Q_EMIT table->customContextMenuRequested(surIncertaine);
    QTRY_VERIFY(menu->isVisible());
    QAction* envoyer = nullptr;
    for (QAction* a : menu->actions())
        envoyer = a->text() == QStringLiteral("Signer et envoyer") && a->isVisible() ? a : envoyer;
    QVERIFY(envoyer);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(envoyer).center());
    QTRY_VERIFY(!repondeur.boites().isEmpty());
    if (session()->isRunning())
        QVERIFY(session()->wait(60000));
    QCOMPARE(QVariantList({repondeur.boites().first().titre, deposees(QStringLiteral("Incertaine")),
                           deposees(QStringLiteral("Autre")), int(incertaine->getProgression())}),
             QVariantList({QStringLiteral("Issue inconnue"), 1, 1, -99}));
    viderPreparations();
}

// Mended fault: the summary of "Signer et envoyer tous les courriers"
// counted as its own the letters another program had deposited before it
// ran ("4 envoi(s) réussi(s)" for two deposits; with every letter sent by
// the other, "3 envoi(s) réussi(s)" for none). It counts the deposits this
// sending made; with none, "Aucun courrier n'a été envoyé.".
void TestGenerationZomek::resumeSansLesDepotsDUnAutre_data()
{
    QTest::addColumn<int>("lettres");
    QTest::addColumn<int>("parLAutre");
    QTest::newRow("deux sur quatre") << 4 << 2;
    QTest::newRow("toutes") << 3 << 3;
}

void TestGenerationZomek::resumeSansLesDepotsDUnAutre()
{
    QFETCH(int, lettres);
    QFETCH(int, parLAutre);
    viderPreparations();
    const int avant = int(m_bac.bureau->lettres().size());
    QList<Operation*> operations;
    for (int i = 0; i < lettres; ++i) {
        const QString nom = QStringLiteral("Autre%1").arg(i);
        operations << session()->ajouterPreparation(
            PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0, PreparationTest::destinataire(nom, true),
                                       nom.toUtf8()),
            true);
    }
    m_fenetre->classerEtLister();
    // Another program of the user sent the first ones meanwhile: the record
    // of the deposits, which every program shares, holds them deposited.
    for (int i = 0; i < parLAutre; ++i)
        session()->getRegistreDepots()->noter(operations.at(i)->getEnveloppe()->getIdentite(), RegistreDepots::DEPOSE,
                                              7000 + i);
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    RepondeurModal repondeur;
    m_fenetre->getUi().pushButtonSignerEtEnvoyer->click();
    if (session()->isRunning())
        QVERIFY(session()->wait(60000));
    QTRY_VERIFY(!repondeur.boites().isEmpty()
                && repondeur.boites().last().titre == QStringLiteral("Résumé des préparations envoyées"));
    const QString resume = repondeur.boites().last().texte;
    const int envoyees = lettres - parLAutre;
    QCOMPARE(int(m_bac.bureau->lettres().size()) - avant, envoyees);
    if (envoyees > 0)
        QVERIFY2(resume.contains(QStringLiteral(">%1 envoi(s) réussi(s)</p>").arg(envoyees))
                     && !resume.contains(QStringLiteral("Aucun courrier")),
                 qPrintable(resume));
    else
        QVERIFY2(!resume.contains(QStringLiteral("réussi"))
                     && resume.endsWith(QStringLiteral(">Aucun courrier n'a été envoyé.</p>")),
                 qPrintable(resume));
    viderPreparations();
}
