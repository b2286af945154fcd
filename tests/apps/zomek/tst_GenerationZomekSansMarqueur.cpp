// Batches and folders where the split phrase or image is never found: the user
// is asked before one letter is made.
#include "tst_GenerationZomek.h"

void TestGenerationZomek::remisePdfSansMarqueur_data()
{
    QTest::addColumn<QString>("reponse");
    QTest::addColumn<int>("preparations");
    QTest::newRow("Continuer") << QStringLiteral("Continuer") << 1;
    QTest::newRow("Annuler") << QStringLiteral("Annuler") << 0;
}

// A PDF handed to the program is generated with the wizard's last state;
// without any marker the user is asked first (mended: the whole batch
// silently became one letter), then the whole batch is the one letter, or
// nothing is made.
void TestGenerationZomek::remisePdfSansMarqueur()
{
    QFETCH(QString, reponse);
    QFETCH(int, preparations);
    viderPreparations();
    const QString lot = ecrireLotTest(QStringLiteral("sans-marqueur.pdf"), pagesLot(false));
    decouperSurPhrase(PHRASE);
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
    RepondeurModal repondeur;
    repondeur.appuyer(reponse);
    m_fenetre->messageRecu(lot);
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().texte,
             QStringLiteral("phrase de découpage introuvable : le lot entier forme un seul courrier"));
    QCOMPARE(this->preparations()->rowCount(), preparations);
    QVERIFY(!m_fenetre->estOccupe());
    const QDir courriers(m_fenetre->getRepertoireCourriers());
    if (preparations == 0) {
        QCOMPARE(courriers.entryList(QDir::Files), QStringList());
        return;
    }
    const QString courrier =
        this->preparations()->getOperation(0)->getEnveloppe()->getDocument()->getCourrier()->getChemin();
    QCOMPARE(QFileInfo(courrier).fileName(), QStringLiteral("sans-marqueur.pdf"));
    QCOMPARE(QFileInfo(courrier).absolutePath(), QFileInfo(m_fenetre->getRepertoireCourriers()).absoluteFilePath());
    QFile copie(courrier);
    QFile source(lot);
    QVERIFY(copie.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    QCOMPARE(copie.readAll(), source.readAll());
}

void TestGenerationZomek::lotSansMarqueur_data()
{
    QTest::addColumn<bool>("repertoire");
    QTest::addColumn<bool>("surImage");
    QTest::addColumn<QString>("marqueur"); // the phrase, or the image's name
    QTest::addColumn<QString>("reponse");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<int>>("pages"); // of each letter made, in list order
    const QString phraseLot = QStringLiteral("phrase de découpage introuvable : le lot entier forme un seul courrier");
    const QString imageLot = QStringLiteral("image de découpage introuvable : le lot entier forme un seul courrier");
    const QString phraseDossier =
        QStringLiteral("phrase de découpage introuvable : chaque fichier du répertoire forme un seul courrier");
    const QString image = QStringLiteral("image_absente.dump");
    QTest::newRow("fichier, phrase, Continuer") << false << false << PHRASE << QStringLiteral("Continuer") << phraseLot
                                                << QList<int>{5};
    QTest::newRow("fichier, phrase, Annuler") << false << false << PHRASE << QStringLiteral("Annuler") << phraseLot
                                              << QList<int>{};
    QTest::newRow("fichier, phrase, Echap") << false << false << PHRASE << QString() << phraseLot << QList<int>{};
    QTest::newRow("fichier, image, Continuer") << false << true << image << QStringLiteral("Continuer") << imageLot
                                               << QList<int>{5};
    QTest::newRow("fichier, image, Annuler") << false << true << image << QStringLiteral("Annuler") << imageLot
                                             << QList<int>{};
    QTest::newRow("répertoire, phrase, Continuer") << true << false << PHRASE << QStringLiteral("Continuer")
                                                   << phraseDossier << QList<int>{2, 3};
    QTest::newRow("répertoire, phrase, Annuler") << true << false << PHRASE << QStringLiteral("Annuler")
                                                 << phraseDossier << QList<int>{};
    // Nothing to make, nothing to ask.
    QTest::newRow("répertoire sans PDF") << true << false << PHRASE << QString() << QString() << QList<int>{};
    // Mended: a split marker never set (a new account splits on an image and
    // has none) is told as such, not as missing from the batch.
    QTest::newRow("fichier, image jamais choisie")
        << false << true << QString() << QStringLiteral("Continuer")
        << QStringLiteral("aucune image de découpage n'est définie : le lot entier forme un seul courrier")
        << QList<int>{5};
    QTest::newRow("répertoire, image jamais choisie")
        << true << true << QString() << QStringLiteral("Annuler")
        << QStringLiteral("aucune image de découpage n'est définie : chaque fichier du répertoire forme un seul courrier")
        << QList<int>{};
    QTest::newRow("fichier, phrase vide")
        << false << false << QString() << QStringLiteral("Annuler")
        << QStringLiteral("aucune phrase de découpage n'est définie : le lot entier forme un seul courrier")
        << QList<int>{};
}

// Three customers' letters without the phrase (or the image) used to
// become one letter for the first of them without a word (mended): the
// user is asked before anything is made; Continue keeps the one letter
// per batch file, Cancel (or Escape) makes nothing at all.
void TestGenerationZomek::lotSansMarqueur()
{
    QFETCH(bool, repertoire);
    QFETCH(bool, surImage);
    QFETCH(QString, marqueur);
    QFETCH(QString, reponse);
    QFETCH(QString, question);
    QFETCH(QList<int>, pages);
    viderPreparations();
    const QList<PageLot> sansPhrase = pagesLot(false);
    QString entree;
    if (repertoire) {
        entree = dossierTest(QStringLiteral("sans-marqueur"));
        if (!question.isEmpty()) {
            ecrireLotTest(QStringLiteral("sans-marqueur/a.pdf"), sansPhrase.mid(0, 2));
            ecrireLotTest(QStringLiteral("sans-marqueur/b.pdf"), sansPhrase.mid(2, 3));
        }
    } else {
        entree = ecrireLotTest(QStringLiteral("sans-marqueur.pdf"), sansPhrase);
    }
    decouperSurPhrase(surImage ? PHRASE : marqueur);
    if (surImage) {
        // An image the batch never draws (its pages draw none), or none.
        options().listWidgetImages->clear();
        if (!marqueur.isEmpty()) {
            options().listWidgetImages->addItem(marqueur);
            options().listWidgetImages->setCurrentRow(0);
        }
        options().radioButtonImage->setChecked(true);
    }
    const Ui::PanelGenerationClass panel = pageGeneration().widgetPanelGeneration->getUi();
    if (repertoire) {
        panel.radioButtonRepertoire->setChecked(true);
        panel.widgetSelecteurRepertoire->setChemin(entree);
    } else {
        assistant()->setFichier(entree);
    }
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);

    RepondeurModal repondeur;
    if (!reponse.isEmpty())
        repondeur.appuyer(reponse);
    m_fenetre->generer();
    panel.radioButtonFichier->setChecked(true);
    options().radioButtonPhrase->setChecked(true);
    options().lineEditPhrase->setText(PHRASE);
    QCOMPARE(repondeur.boites().size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty()) {
        const RepondeurModal::Boite& boite = repondeur.boites().first();
        QCOMPARE(boite.texte, question);
        QStringList boutons = boite.boutons;
        boutons.sort();
        QCOMPARE(boutons, (QStringList{QStringLiteral("Annuler"), QStringLiteral("Continuer")}));
        QCOMPARE(boite.icone, QMessageBox::Warning);
    }
    QList<int> lues;
    for (int i = 0; i < preparations()->rowCount(); ++i)
        lues << LecteurPdfTest(preparations()->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->getChemin())
                    .nombrePages();
    std::sort(lues.begin(), lues.end());
    QCOMPARE(lues, pages);
    // Nothing made, nothing running: no progress is shown (mended: a
    // cancelled question left the split's part-way progress).
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    QCOMPARE(qRound(progression->data(progression->index(0, 0)).toDouble()), pages.isEmpty() ? 0 : 100);
    QCOMPARE(QDir(m_fenetre->getRepertoireCourriers()).entryList(QDir::Files).size(), pages.size());
    QVERIFY(m_fenetre->getUi().groupBoxToolbar->isEnabled());
    QVERIFY(m_fenetre->getUi().groupBoxListe->isEnabled());
}

// A folder follows the phrase split as a file does, even with an image
// left in the options' list (mended: it used to split on that image).
void TestGenerationZomek::repertoireSurPhrase()
{
    viderPreparations();
    const QString dossier = dossierTest(QStringLiteral("lots"));
    const QList<PageLot> pages = pagesLot(true);
    ecrireLotTest(QStringLiteral("lots/a.pdf"), pages.mid(0, 2));
    ecrireLotTest(QStringLiteral("lots/B.PDF"), pages.mid(2, 3));
    options().listWidgetImages->clear();
    options().listWidgetImages->addItem(QStringLiteral("image_1.dump"));
    options().listWidgetImages->setCurrentRow(0);
    decouperSurPhrase(PHRASE);
    const Ui::PanelGenerationClass panel = pageGeneration().widgetPanelGeneration->getUi();
    panel.radioButtonRepertoire->setChecked(true);
    panel.widgetSelecteurRepertoire->setChemin(dossier);
    RepondeurModal repondeur;
    m_fenetre->generer();
    QVERIFY(repondeur.boites().isEmpty());
    QCOMPARE(preparations()->rowCount(), 5);
    panel.radioButtonFichier->setChecked(true);
}

// Mended: a FIFO named "*.pdf" in the folder, or a link to one, is left
// out without being opened (it used to hold the generation for ever).
void TestGenerationZomek::repertoireAvecFifo()
{
    viderPreparations();
    const QString dossier = dossierTest(QStringLiteral("lots-fifo"));
    const QList<PageLot> pages = pagesLot(true);
    ecrireLotTest(QStringLiteral("lots-fifo/a.pdf"), pages.mid(0, 2));
    const FifoSurveillee fifo(dossier + QStringLiteral("/b.pdf"));
    QVERIFY(fifo.estCreee());
    const FifoSurveillee fifoLiee(dossierTest(QStringLiteral("ailleurs")) + QStringLiteral("/tube"));
    QVERIFY(fifoLiee.estCreee());
    QVERIFY(QFile::link(m_dossier->home() + QStringLiteral("/ailleurs/tube"), dossier + QStringLiteral("/c.pdf")));
    decouperSurPhrase(PHRASE);
    const Ui::PanelGenerationClass panel = pageGeneration().widgetPanelGeneration->getUi();
    panel.radioButtonRepertoire->setChecked(true);
    panel.widgetSelecteurRepertoire->setChemin(dossier);
    RepondeurModal repondeur;
    m_fenetre->generer();
    panel.radioButtonFichier->setChecked(true);
    QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    QCOMPARE(preparations()->rowCount(), 2);
    QVERIFY(!fifo.aDuDebloquer());
    QVERIFY(!fifoLiee.aDuDebloquer());
}

void TestGenerationZomek::entreeNonOrdinaire_data()
{
    QTest::addColumn<QString>("genre");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("lien vers une FIFO") << QStringLiteral("lien");
    QTest::newRow("peripherique") << QStringLiteral("/dev/null");
}

// Deliberate deviation: no internal error (101) for an input that is neither
// file nor folder. Mended: a FIFO or a device handed over as the PDF to
// generate is named as no regular PDF file, and never opened.
void TestGenerationZomek::entreeNonOrdinaire()
{
    QFETCH(QString, genre);
    viderPreparations();
    const QString tube = dossierTest(QStringLiteral("tubes")) + QStringLiteral("/lot.pdf");
    const FifoSurveillee fifo(tube);
    QVERIFY(fifo.estCreee());
    QString entree = genre;
    if (genre == QStringLiteral("fifo")) {
        entree = tube;
    } else if (genre == QStringLiteral("lien")) {
        entree = m_dossier->home() + QStringLiteral("/tubes/lien.pdf");
        QVERIFY(QFile::link(tube, entree));
    }
    decouperSurPhrase(PHRASE);
    RepondeurModal repondeur;
    m_fenetre->messageRecu(entree);
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Ce fichier n'est pas un fichier PDF ordinaire :\n") + entree);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("erreur"));
    QCOMPARE(preparations()->rowCount(), 0);
    QVERIFY(!fifo.aDuDebloquer());
    QVERIFY(!m_fenetre->estOccupe());
    QVERIFY(m_fenetre->getUi().groupBoxToolbar->isEnabled());
    QFile::remove(m_dossier->home() + QStringLiteral("/tubes/lien.pdf"));
}

void TestGenerationZomek::assistantSansMarqueur_data()
{
    QTest::addColumn<QString>("reponse");
    QTest::addColumn<int>("preparations");
    QTest::newRow("Annuler") << QStringLiteral("Annuler") << 1;
    QTest::newRow("Continuer") << QStringLiteral("Continuer") << 2;
}

// Through the wizard too, a batch without the phrase asks before its one
// letter is made; Cancel leaves the list as it was.
void TestGenerationZomek::assistantSansMarqueur()
{
    QFETCH(QString, reponse);
    QFETCH(int, preparations);
    viderPreparations();
    session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                                             PreparationTest::destinataire(QStringLiteral("Avant"))),
                                  true);
    const QString lot = ecrireLotTest(QStringLiteral("sans-phrase.pdf"), pagesLot(false));
    decouperSurPhrase(PHRASE);
    options().checkBoxViderPreparations->setChecked(false);
    preferences().radioButtonSimple->setChecked(true);
    regler(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QString());
    RepondeurModal repondeur;
    repondeur.agir([&](QWidget* fenetre) {
        auto* wizard = qobject_cast<WizardGenerer*>(fenetre);
        QVERIFY(wizard);
        wizard->setFichier(lot);
        wizard->button(QWizard::NextButton)->click();
        wizard->button(QWizard::FinishButton)->click();
    });
    repondeur.appuyer(reponse);
    m_fenetre->getUi().pushButtonAssistantGeneration->click();
    QCOMPARE(repondeur.boites().size(), 2);
    QCOMPARE(repondeur.boites().at(1).texte,
             QStringLiteral("phrase de découpage introuvable : le lot entier forme un seul courrier"));
    QCOMPARE(this->preparations()->rowCount(), preparations);
    QVERIFY(!m_fenetre->estOccupe());
}
