// The fixture, the input and split option panels, the generation wizard's
// checks, batches generated into preparations matched to their contacts, the
// "Générer" button and the sending to the sandbox operator.
#include "tst_GenerationZomek.h"

void TestGenerationZomek::initTestCase()
{
    // ouvrirSansOperateur must succeed before anything else uses the folder. The steps that follow
    // depend on this order: the sandbox is prepared with the folder, the server starts before the
    // session is initialised, and the temporary-folder key is set before the user's items are
    // placed there. The contacts and the workbook exist before the window is initialised and reads
    // them.
    m_dossier = std::make_unique<DossierEcrans>();
    QVERIFY(ouvrirSansOperateur(*m_dossier, ABONNE));
    // The sandbox operator, for the sending: the session's only front-end.
    QString erreur;
    // If preparer returns false, QVERIFY2 prints the text left in erreur, so a failed setup says
    // why.
    QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
    EnvironnementTls::reglerDelaisSession(60);
    // The returned server stays in m_serveur for the whole run. cleanupTestCase releases it last,
    // after the window.
    m_serveur = m_tls.demarrerBacASable(m_bac);
    QVERIFY(m_serveur);
    session()->init();
    // Every generation writes under this folder, so setting the key here points all later runs at
    // it.
    m_temporaire = dossierTest(QStringLiteral("temporaire"));
    regler(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, m_temporaire);
    // The user's own things in the places of "courriers" and "images": a
    // link to a folder of letters, an empty folder. Every generation of this
    // run works beside them.
    m_courriersUtilisateur = dossierTest(QStringLiteral("mes-courriers"));
    {
        // Scoped so the file is closed before the folder is linked and photographed below.
        QFile lettre(m_courriersUtilisateur + QStringLiteral("/a-moi.pdf"));
        QVERIFY(lettre.open(QIODevice::WriteOnly));
        lettre.write("%PDF lettre de l'utilisateur");
    }
    // QFile::link makes "courriers" in the temporary folder a link to the user's folder, not a
    // folder of its own. It returns false if something already has that name.
    QVERIFY(QFile::link(m_courriersUtilisateur, m_temporaire + QStringLiteral("/courriers")));
    QVERIFY(QDir().mkpath(m_temporaire + QStringLiteral("/images")));
    // The two snapshots are joined and kept in the fixture. They are taken only after the letter,
    // the link and the empty images folder all exist.
    m_avantUtilisateur = photographierDossier(m_courriersUtilisateur) + photographierDossier(m_temporaire);

    // One Destinataire per CARNET entry, each given the same main phone number, then handed to the
    // address book.
    for (const Contact& c : CARNET) {
        auto* d = new Destinataire;
        d->setType(c.type);
        d->setNom(c.nom);
        d->setEntreprise(c.entreprise);
        d->setAdresseL1(c.adresse);
        d->setCp(c.cp);
        d->setCommune(c.commune);
        d->setEmail(c.email);
        d->setTelPrincipal(QStringLiteral("0102030405"));
        session()->getContacts()->ajouterContact(d);
    }
    // The company workbook, in the program's (current) folder, its texts
    // 8-bit Windows-1252 cells.
    using F = FluxClasseur;
    // The check after initialiser expects the first row to map the company to its address. The
    // second row pairs "Inconnue" with an empty address.
    const QByteArray cellules = F::label(0, 0, "Soci\xE9t\xE9 H\xE9lo\xEF" "se") + F::label(0, 1, "contact@heloise.fr")
                                + F::label(1, 0, "Inconnue") + F::label(1, 1, "");
    ConstructeurComposite composite;
    // The cells become a "Workbook" stream inside a compound file, and that file is written into
    // the folder under the name the window reads.
    composite.ajouterFlux(QStringLiteral("Workbook"),
                          F::classeur(F::sst({}), {F::corpsFeuille(2, 2, cellules, {0, 1})}));
    m_dossier->ecrireFichier(QStringLiteral("entreprises_emails.xls"), composite.construire());

    m_fenetre = std::make_unique<Fenetre>();
    // Created before initialiser, so any modal box shown during start-up is caught instead of
    // blocking. An empty list means start-up raised none.
    RepondeurModal repondeur;
    m_fenetre->initialiser();
    QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    // The address read from the workbook is keyed by the company name as Unicode text, so the
    // 8-bit cell must have been converted.
    QCOMPARE(m_fenetre->getEmailsEntreprises().value(QStringLiteral("Société Héloïse")),
             QStringLiteral("contact@heloise.fr"));
    // The options panel is a tab of the preferences.
    const QTabWidget* onglets = preferences().tabWidgetPreferences;
    // indexOf locates the panel's tab, so the check holds wherever the tab sits.
    QCOMPARE(onglets->tabText(onglets->indexOf(m_fenetre->getPanelGenerationOptions())),
             QStringLiteral("Options de publipostage"));
    QCOMPARE(assistant()->windowTitle(), QStringLiteral("Assistant de publipostage"));
    QCOMPARE(assistant()->objectName(), QStringLiteral("WizardGenererClass"));
    // Drops the traces start-up produced, so the first function that reads traces sees only its
    // own.
    nouvellesTraces();
}

// The preparations are emptied while the window still exists, and the window is destroyed before
// the server.
void TestGenerationZomek::cleanupTestCase()
{
    viderPreparations();
    m_fenetre.reset();
    m_serveur.reset();
}

// --- Input and split options --------------------------------------------------

void TestGenerationZomek::chargerOptions_data()
{
    // Each row pairs raw setting texts with what the panel shows. "Dernière" with an accent and "
    // derniere " with spaces both select the last page. "OUI" checks the box but "true" does not.
    // With no phrase the image split is chosen, even when no image is saved, and the list then
    // holds only the saved name.
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("vider");
    QTest::addColumn<bool>("surPhrase");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<bool>("derniere");
    QTest::addColumn<bool>("coche");
    QTest::newRow("phrase, premiere, oui") << PHRASE << QStringLiteral("image_1.dump") << QStringLiteral("premiere")
                                           << QStringLiteral("oui") << true << QStringList() << false << true;
    QTest::newRow("Dernière accentuée, OUI") << PHRASE << QString() << QStringLiteral("Dernière")
                                             << QStringLiteral("OUI") << true << QStringList() << true << true;
    QTest::newRow("vider true") << PHRASE << QString() << QStringLiteral(" derniere ") << QStringLiteral("true")
                                << true << QStringList() << true << false;
    QTest::newRow("image sauvée") << QString() << QStringLiteral("image_3.dump") << QStringLiteral("autre")
                                  << QString() << false << QStringList{QStringLiteral("image_3.dump")} << false
                                  << false;
    QTest::newRow("ni phrase ni image") << QString() << QString() << QString() << QStringLiteral("non") << false
                                        << QStringList() << false << false;
}

// The saved keys as the tab shows them.
void TestGenerationZomek::chargerOptions()
{
    QFETCH(QString, phrase);
    QFETCH(QString, image);
    QFETCH(QString, page);
    QFETCH(QString, vider);
    QFETCH(bool, surPhrase);
    QFETCH(QStringList, images);
    QFETCH(bool, derniere);
    QFETCH(bool, coche);
    // All four keys are written before charger, so the panel reads this row's values and none left
    // by an earlier row.
    regler(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, phrase);
    regler(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE, image);
    regler(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE, page);
    regler(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS, vider);
    // Cleared so items from an earlier row cannot appear in the list read back.
    options().listWidgetImages->clear();
    m_fenetre->getPanelGenerationOptions()->charger();
    QCOMPARE(options().lineEditPhrase->text(), phrase);
    QCOMPARE(options().radioButtonPhrase->isChecked(), surPhrase);
    QCOMPARE(options().radioButtonImage->isChecked(), !surPhrase);
    QStringList lues;
    for (int i = 0; i < options().listWidgetImages->count(); ++i)
        lues << options().listWidgetImages->item(i)->text();
    QCOMPARE(lues, images);
    // images.value(0) is an empty string when the list is empty, so rows without an image expect
    // getImage to return empty.
    QCOMPARE(m_fenetre->getPanelGenerationOptions()->getImage(), images.value(0));
    QCOMPARE(options().radioButtonDernierePage->isChecked(), derniere);
    QCOMPARE(options().checkBoxViderPreparations->isChecked(), coche);
    // The wizard answers from the same saved keys as the tab. "First page" is the opposite of
    // "last page".
    QCOMPARE(assistant()->estDecoupeSurPhrase(), surPhrase);
    QCOMPARE(assistant()->estDecoupePremierePage(), !derniere);
    QCOMPARE(assistant()->estViderPreparations(), coche);
}

void TestGenerationZomek::sauverOptions_data()
{
    // The expected keys come in the order phrase, image, page, emptying. In the phrase row the
    // image key keeps "avant.dump", set before saving, so a phrase split leaves the saved image
    // alone. With the image split and row 1 current, image_2.dump is saved and the phrase key is
    // empty. With no current row the image key is empty too.
    QTest::addColumn<bool>("surImage");
    QTest::addColumn<int>("courante");
    QTest::addColumn<bool>("derniere");
    QTest::addColumn<bool>("vider");
    QTest::addColumn<QStringList>("cles"); // phrase, image, page, vider
    QTest::newRow("phrase") << false << -1 << false << true
                            << QStringList{PHRASE, QStringLiteral("avant.dump"), QStringLiteral("premiere"),
                                           QStringLiteral("oui")};
    QTest::newRow("image courante, derniere page")
        << true << 1 << true << false
        << QStringList{QString(), QStringLiteral("image_2.dump"), QStringLiteral("derniere"), QStringLiteral("non")};
    QTest::newRow("image sans courante")
        << true << -1 << false << false
        << QStringList{QString(), QString(), QStringLiteral("premiere"), QStringLiteral("non")};
}

// Saved, then loaded again: an image split saves no phrase, so the next
// load selects the image split with only the saved name.
void TestGenerationZomek::sauverOptions()
{
    QFETCH(bool, surImage);
    QFETCH(int, courante);
    QFETCH(bool, derniere);
    QFETCH(bool, vider);
    QFETCH(QStringList, cles);
    // Seeded so the phrase row can show that the image key is left as it was.
    regler(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE, QStringLiteral("avant.dump"));
    options().lineEditPhrase->setText(PHRASE);
    options().listWidgetImages->clear();
    options().listWidgetImages->addItems({QStringLiteral("image_1.dump"), QStringLiteral("image_2.dump")});
    // setCurrentRow(-1) leaves no row current, which is the case of the last data row.
    options().listWidgetImages->setCurrentRow(courante);
    (surImage ? options().radioButtonImage : options().radioButtonPhrase)->setChecked(true);
    (derniere ? options().radioButtonDernierePage : options().radioButtonPremierePage)->setChecked(true);
    options().checkBoxViderPreparations->setChecked(vider);
    m_fenetre->getPanelGenerationOptions()->sauver();
    QCOMPARE((QStringList{reglage(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE),
                          reglage(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE),
                          reglage(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE),
                          reglage(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS)}),
             cles);
    // Reloaded from the keys. With an image split the list is rebuilt holding the one saved name,
    // or nothing when the image key is empty.
    m_fenetre->getPanelGenerationOptions()->charger();
    QCOMPARE(options().radioButtonImage->isChecked(), surImage);
    if (surImage)
        QCOMPARE(options().listWidgetImages->count(), cles.at(1).isEmpty() ? 0 : 1);
}

void TestGenerationZomek::optionsPendantOuverture_data()
{
    // Run once cancelled and once accepted. Both runs must keep the typed text through the tab
    // switch and the restore.
    QTest::addColumn<bool>("accepter");
    QTest::newRow("Annuler") << false;
    QTest::newRow("OK") << true;
}

// What the user types in the options' tab stays through a tab switch and a
// minimise and restore, until Ok saves it or Annuler drops it (the
// generation then reads the saved phrase); the next opening shows the
// options saved by then. A mended fault, against the design's reload at
// every showing of the tab: a tab switch lost what was typed.
void TestGenerationZomek::optionsPendantOuverture()
{
    QFETCH(bool, accepter);
    const QString saisie = QStringLiteral("Madame, Monsieur");
    const QString ailleurs = QStringLiteral("Phrase réglée ailleurs");
    regler(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, PHRASE);
    PanelGenerationOptions* panel = m_fenetre->getPanelGenerationOptions();
    QTabWidget* onglets = preferences().tabWidgetPreferences;
    QStringList vues; // typed, after a tab switch, after a restore
    RepondeurModal repondeur;
    // Runs while the preferences dialog is up. It types, switches tabs, minimises and restores,
    // recording the field's text after each step, then closes the dialog with Ok or Annuler.
    repondeur.agir([&](QWidget* fenetre) {
        onglets->setCurrentWidget(panel);
        QLineEdit* phrase = options().lineEditPhrase;
        phrase->clear();
        QTest::keyClicks(phrase, saisie);
        vues << phrase->text();
        // Index 0 is another tab, so the panel is hidden and then shown again.
        onglets->setCurrentIndex(0);
        onglets->setCurrentWidget(panel);
        vues << phrase->text();
        fenetre->setWindowState(Qt::WindowMinimized);
        fenetre->setWindowState(Qt::WindowNoState);
        vues << phrase->text();
        preferences().buttonBox->button(accepter ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    // Opens the preferences. The responder's callback drives the dialog, and the only box recorded
    // is the dialog itself.
    Trel::instance()->on_ActionPreferences();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(vues, QStringList(3, saisie));
    // Ok keeps the typed phrase and Annuler keeps the one set before opening. The wizard reads the
    // same saved value.
    const QString gardee = accepter ? saisie : PHRASE;
    QCOMPARE(reglage(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE), gardee);
    QCOMPARE(assistant()->getPhraseDecoupe(), gardee);

    // Set outside the dialog between the two openings, so the second opening must show this value
    // and not what was typed before.
    regler(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, ailleurs);
    QString reouverte;
    repondeur.agir([&](QWidget*) {
        onglets->setCurrentWidget(panel);
        reouverte = options().lineEditPhrase->text();
        preferences().buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    Trel::instance()->on_ActionPreferences();
    QCOMPARE(reouverte, ailleurs);
    // The phrase and the panel are set back, so later functions start from PHRASE.
    regler(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, PHRASE);
    panel->charger();
}

// A PDF handed over while the preferences are open is cut with the saved
// options, whatever is typed there and not yet saved (mended: the typed
// phrase cut it).
void TestGenerationZomek::remiseOptionsOuvertes()
{
    viderPreparations();
    // These are the saved options the handed-over batch must be cut with: PHRASE, first page, and
    // no emptying of the list.
    regler(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, PHRASE);
    regler(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE, QStringLiteral("premiere"));
    regler(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS, QStringLiteral("non"));
    PanelGenerationOptions* panel = m_fenetre->getPanelGenerationOptions();
    panel->charger();
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
    const QString lot = ecrireLotTest(QStringLiteral("remis-options-ouvertes.pdf"), pagesLot(true));
    QTabWidget* onglets = preferences().tabWidgetPreferences;
    int pendant = -1;
    RepondeurModal repondeur;
    repondeur.agir([&](QWidget*) {
        onglets->setCurrentWidget(panel);
        QLineEdit* phrase = options().lineEditPhrase;
        phrase->clear();
        QTest::keyClicks(phrase, QStringLiteral("Sinistre"));
        // Handed over while the dialog is open. The row count is read at once, before Cancel, so 5
        // shows the batch was cut with the saved PHRASE and not with the typed "Sinistre".
        m_fenetre->messageRecu(lot);
        pendant = preparations()->rowCount();
        preferences().buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    Trel::instance()->on_ActionPreferences();
    QCOMPARE(pendant, 5);
    // The only box is the preferences dialog, so handing over the batch raised none.
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(reglage(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE), PHRASE);
    QCOMPARE(options().lineEditPhrase->text(), PHRASE);
    // Emptied again so the five preparations do not reach later functions.
    viderPreparations();
}

void TestGenerationZomek::entree_data()
{
    // "dossier" names a folder made below, "lot.pdf" a file copied into the home folder, and
    // "absent.pdf" nothing at all.
    QTest::addColumn<QString>("sauve");
    QTest::addColumn<bool>("repertoire");
    QTest::newRow("dossier existant") << QStringLiteral("dossier") << true;
    QTest::newRow("fichier") << QStringLiteral("lot.pdf") << false;
    QTest::newRow("absent") << QStringLiteral("absent.pdf") << false;
}

// The remembered input: an existing folder selects the folder choice with
// only the folder selector and the disabled sub-folder box; a file or a
// missing path, the file choice with that path. Saved with the folder
// choice, the key ends with the folder.
void TestGenerationZomek::entree()
{
    QFETCH(QString, sauve);
    QFETCH(bool, repertoire);
    const QString dossier = dossierTest(QStringLiteral("dossier"));
    m_dossier->ecrireFichier(QStringLiteral("lot.pdf"), "%PDF");
    const QString chemin = m_dossier->home() + QLatin1Char('/') + sauve;
    // lot.pdf is written through the folder and then copied into the home folder. This way the
    // "fichier" row's path exists, and the saving step below can point at it.
    QFile::copy(m_dossier->fichier(QStringLiteral("lot.pdf")), m_dossier->home() + QStringLiteral("/lot.pdf"));
    regler(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER, chemin);
    // A fresh panel, not the window's, so its state comes only from the key set above.
    PanelGeneration panel;
    panel.charger();
    const Ui::PanelGenerationClass ui = panel.getUi();
    QCOMPARE(ui.radioButtonRepertoire->isChecked(), repertoire);
    QCOMPARE(ui.widgetSelecteurRepertoire->isVisibleTo(&panel), repertoire);
    QCOMPARE(ui.checkBoxSousRepertoires->isVisibleTo(&panel), repertoire);
    QCOMPARE(ui.widgetSelecteurCourrier->isVisibleTo(&panel), !repertoire);
    // In every row the sub-folder box is disabled and unchecked.
    QVERIFY(!ui.checkBoxSousRepertoires->isEnabled());
    QVERIFY(!ui.checkBoxSousRepertoires->isChecked());
    QCOMPARE(panel.getChemin(), chemin);

    // The file selector is set in every row. While the folder choice stays selected, the saved key
    // remains the folder; otherwise it becomes this file.
    ui.widgetSelecteurCourrier->setChemin(m_dossier->home() + QStringLiteral("/lot.pdf"));
    panel.sauver();
    QCOMPARE(reglage(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER),
             repertoire ? dossier : m_dossier->home() + QStringLiteral("/lot.pdf"));
}

void TestGenerationZomek::extraireImages_data()
{
    // An empty file name answers the file dialog with no path. texte.pdf holds one page and no
    // image; images.pdf holds two pages carrying two images.
    QTest::addColumn<QString>("fichier"); // "": cancelled
    QTest::addColumn<QString>("titre");
    QTest::addColumn<bool>("trouvees");
    QTest::newRow("annulée") << QString() << QStringLiteral("Erreur") << false;
    QTest::newRow("sans image") << QStringLiteral("texte.pdf") << QStringLiteral("Aucune image trouvée") << false;
    QTest::newRow("avec images") << QStringLiteral("images.pdf") << QString() << true;
}

// The image button: cancelled or finding nothing, its box, the list kept
// and the phrase split selected; otherwise the images folder emptied and
// listed, the image split kept.
void TestGenerationZomek::extraireImages()
{
    QFETCH(QString, fichier);
    QFETCH(QString, titre);
    QFETCH(bool, trouvees);
    // A stale ancien.dump sits in the images folder and in the list, with the phrase split chosen,
    // so each row can show what the button replaced or kept.
    const QString images = m_fenetre->getRepertoireImages();
    QFile ancien(images + QStringLiteral("/ancien.dump"));
    QVERIFY(ancien.open(QIODevice::WriteOnly));
    ancien.close();
    options().listWidgetImages->clear();
    options().listWidgetImages->addItem(QStringLiteral("ancien.dump"));
    options().radioButtonPhrase->setChecked(true);
    QString chemin;
    if (fichier == QStringLiteral("texte.pdf"))
        chemin = ecrireLotTest(fichier, pagesLot(true).mid(0, 1));
    else if (!fichier.isEmpty())
        chemin = ecrireLotTest(fichier, {pageCourrier({QStringLiteral("A")}, PHRASE, QString(), {0}),
                                         pageCourrier({QStringLiteral("B")}, PHRASE, QString(), {1})},
                               {image(1), image(2)});

    RepondeurModal repondeur;
    // The progress dialog is let through uncounted, so the recorded boxes are the file dialog and
    // at most one message.
    repondeur.ignorer(QStringLiteral("QProgressDialog"));
    // The next file dialog gets chemin as its answer, which is empty in the cancelled row.
    repondeur.repondreFichier(chemin);
    options().pushButtonExtraireImages->click();

    QStringList lues;
    for (int i = 0; i < options().listWidgetImages->count(); ++i)
        lues << options().listWidgetImages->item(i)->text();
    // Sorted so the comparison with the folder listing does not depend on the order in which the
    // list was filled.
    lues.sort();
    if (trouvees) {
        QCOMPARE(repondeur.boites().size(), 1); // the file dialog
        // After extraction, ancien.dump is gone from the folder, there are at least two dumps for
        // the file's two images, and the list names exactly those files.
        QStringList dumps = QDir(images).entryList({QStringLiteral("*.dump")}, QDir::Files);
        QVERIFY(!dumps.contains(QStringLiteral("ancien.dump")));
        QVERIFY(dumps.size() >= 2);
        QCOMPARE(lues, dumps);
        QVERIFY(options().radioButtonImage->isChecked());
        return;
    }
    // Box 0 is the file dialog; box 1 is the message saying why nothing was extracted.
    QCOMPARE(repondeur.boites().size(), 2);
    QCOMPARE(repondeur.boites().at(1).titre, titre);
    QCOMPARE(repondeur.boites().at(1).texte, fichier.isEmpty() ? QStringLiteral("Le fichier sélectionné n'est pas valide.")
                                                               : QStringLiteral("Aucune image n'a été trouvée."));
    QCOMPARE(lues, QStringList{QStringLiteral("ancien.dump")});
    QVERIFY(options().radioButtonPhrase->isChecked());
}

// --- The wizard -----------------------------------------------------------------

void TestGenerationZomek::etape1_data()
{
    // Each row gives the level, the identification setting, a routing value, the eIDAS radio to
    // check, the input kind, the page expected after Next, the warning expected, whether the eIDAS
    // group shows, and the expected options value. Only the exact text "true" shows the eIDAS
    // group; "True" and an empty text go straight to page 1 at level 30. With the group shown and
    // no choice made, Next stays on page 0 under the eIDAS warning.
    QTest::addColumn<int>("niveau");
    QTest::addColumn<QString>("identificationForte");
    QTest::addColumn<int>("routage");
    QTest::addColumn<QString>("eidas");
    QTest::addColumn<QString>("entree"); // "lot", "dossier" or "absent"
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("avertissement");
    QTest::addColumn<bool>("groupeEidas");
    QTest::addColumn<int>("options");
    QTest::newRow("niveau -1") << -1 << QString() << 0 << QString() << QStringLiteral("lot") << 0
                               << QStringLiteral("labelAvertissementNiveauService") << false << 0;
    QTest::newRow("niveau 30, true, sans choix") << 30 << QStringLiteral("true") << 0 << QString() << QStringLiteral("lot") << 0
                                                 << QStringLiteral("labelAvertissementNiveauEidas") << true << 0;
    QTest::newRow("niveau 30, true, qualifié") << 30 << QStringLiteral("true") << 8 << QStringLiteral("radioButtonQualifie") << QStringLiteral("lot") << 1
                                               << QString() << true << 0x8008;
    QTest::newRow("niveau 40, true, garanti") << 40 << QStringLiteral("true") << 0 << QStringLiteral("radioButtonNonQualifie") << QStringLiteral("lot") << 1
                                              << QString() << true << 0;
    QTest::newRow("niveau 30, True") << 30 << QStringLiteral("True") << 0 << QString() << QStringLiteral("lot") << 1 << QString() << false << 0;
    QTest::newRow("niveau 30, vide") << 30 << QString() << 0 << QString() << QStringLiteral("lot") << 1 << QString() << false << 0;
    // An eIDAS group hidden by forced printing asks for no choice.
    QTest::newRow("niveau 40, true, impression forcée") << 40 << QStringLiteral("true") << 16 << QString() << QStringLiteral("lot") << 1
                                                        << QString() << false << 0x10;
    QTest::newRow("niveau 35, qualifié") << 35 << QStringLiteral("true") << 32 << QStringLiteral("radioButtonQualifie") << QStringLiteral("lot") << 1 << QString()
                                         << false << 0x20;
    QTest::newRow("dossier existant") << 10 << QString() << 0 << QString() << QStringLiteral("dossier") << 1 << QString() << false
                                      << 0;
    QTest::newRow("entrée absente") << 10 << QString() << 0 << QString() << QStringLiteral("absent") << 0 << QString() << false
                                    << 0;
}

// Next on step 1: the level, then the eIDAS choice, then the input's
// existence; the input remembered and given to step 2.
void TestGenerationZomek::etape1()
{
    QFETCH(int, niveau);
    QFETCH(QString, identificationForte);
    QFETCH(int, routage);
    QFETCH(QString, eidas);
    QFETCH(QString, entree);
    QFETCH(int, page);
    QFETCH(QString, avertissement);
    QFETCH(bool, groupeEidas);
    QFETCH(int, options);
    // One input of each kind: a written batch, a made folder, or a path in the home folder that
    // nothing creates.
    const QString chemin = entree == QStringLiteral("lot")       ? ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true))
                           : entree == QStringLiteral("dossier") ? dossierTest(QStringLiteral("entree"))
                                                                 : m_dossier->home() + QStringLiteral("/absent.pdf");
    // The level, the identification setting and the routing are set before the page is read, so
    // the eIDAS group's visibility reflects this row.
    preparerAssistant(niveau, identificationForte, routage);
    const Ui::WizardGenererPageGenerationClass ui = pageGeneration();
    QWidget* page0 = assistant()->getPageGeneration();
    // isVisibleTo(page0) checks visibility relative to the page, so the wizard need not be on
    // screen.
    QCOMPARE(ui.groupBoxNiveauEidas->isVisibleTo(page0), groupeEidas);
    // The radio is found by its object name. Rows without a name leave the eIDAS choice unmade.
    if (!eidas.isEmpty())
        page0->findChild<QRadioButton*>(eidas)->setChecked(true);
    const Ui::PanelGenerationClass panel = ui.widgetPanelGeneration->getUi();
    // A folder is entered through the panel's folder choice; a file or a missing path goes through
    // setFichier.
    if (entree == QStringLiteral("dossier")) {
        panel.radioButtonRepertoire->setChecked(true);
        panel.widgetSelecteurRepertoire->setChemin(chemin);
    } else {
        assistant()->setFichier(chemin);
    }

    // Created before next, so an error box from the step's checks is recorded instead of blocking.
    RepondeurModal repondeur;
    assistant()->next();
    QCOMPARE(assistant()->currentId(), page);
    QCOMPARE(ui.labelAvertissementNiveauService->isVisibleTo(page0),
             avertissement == QStringLiteral("labelAvertissementNiveauService"));
    QCOMPARE(ui.labelAvertissementNiveauEidas->isVisibleTo(page0),
             avertissement == QStringLiteral("labelAvertissementNiveauEidas"));
    QCOMPARE(assistant()->getOptions(), options);
    // In the row that sets level -1, the step is refused, and afterwards the wizard reports level
    // 10.
    if (niveau == -1)
        QCOMPARE(assistant()->getNiveauService(), 10);
    if (entree == QStringLiteral("absent")) {
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Le fichier défini comme document principal n'existe pas."));
        return;
    }
    QVERIFY(repondeur.boites().isEmpty());
    // Only a step that moved on stores the input in the setting and hands it to step 2 as the main
    // document.
    if (page == 1) {
        QCOMPARE(reglage(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER), chemin);
        QCOMPARE(assistant()->getPageComposition()->getCheminDocumentPrincipal(), chemin);
    }
}

void TestGenerationZomek::avertissementsEffaces_data()
{
    // Level -1 raises the service warning, which clicking radioButtonPrioritaire must clear. Level
    // 30 with "true" raises the eIDAS warning, which clicking radioButtonNonQualifie must clear.
    QTest::addColumn<int>("niveau");
    QTest::addColumn<QString>("identificationForte");
    QTest::addColumn<QString>("avertissement");
    QTest::addColumn<QString>("choix");
    QTest::newRow("niveau choisi") << -1 << QString() << QStringLiteral("labelAvertissementNiveauService")
                                   << QStringLiteral("radioButtonPrioritaire");
    QTest::newRow("eIDAS choisi") << 30 << QStringLiteral("true") << QStringLiteral("labelAvertissementNiveauEidas")
                                  << QStringLiteral("radioButtonNonQualifie");
}

// A step-1 warning says what is missing: once the user makes the choice it
// asks for, it goes (mended: it stayed, red, until the next Next).
void TestGenerationZomek::avertissementsEffaces()
{
    QFETCH(int, niveau);
    QFETCH(QString, identificationForte);
    QFETCH(QString, avertissement);
    QFETCH(QString, choix);
    preparerAssistant(niveau, identificationForte, 0);
    assistant()->setFichier(ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true)));
    QWidget* page0 = assistant()->getPageGeneration();
    QLabel* label = page0->findChild<QLabel*>(avertissement);
    QVERIFY(label);
    RepondeurModal repondeur;
    assistant()->next();
    // Next is refused and the label is shown. The click on the asked-for radio alone must then
    // hide it, with no further Next.
    QCOMPARE(assistant()->currentId(), 0);
    QVERIFY(label->isVisibleTo(page0));
    page0->findChild<QRadioButton*>(choix)->click();
    QVERIFY(!label->isVisibleTo(page0));
    QVERIFY(repondeur.boites().isEmpty());
}

void TestGenerationZomek::pieceJointes_data()
{
    // Sizes are in bytes, with -1 for a file removed after being listed. A limit of 1000 passes
    // 600+400 = 1000 but refuses 600+401 = 1001. A limit of "0" passes 251658240 bytes (240 × 1024
    // × 1024) and refuses one byte more. With two files missing, the message names the first,
    // pj1.bin.
    QTest::addColumn<QString>("limite");
    QTest::addColumn<QList<qint64>>("tailles"); // -1: missing file
    QTest::addColumn<QString>("titre");
    QTest::newRow("limite 1000, total 1000") << QStringLiteral("1000") << QList<qint64>{600, 400} << QString();
    QTest::newRow("limite 1000, un octet de plus") << QStringLiteral("1000") << QList<qint64>{600, 401}
                                                   << QStringLiteral("Problème de taille");
    QTest::newRow("limite 0, 240 Mio") << QStringLiteral("0") << QList<qint64>{251658240} << QString();
    QTest::newRow("limite 0, un octet de plus") << QStringLiteral("0") << QList<qint64>{251658240, 1}
                                                << QStringLiteral("Problème de taille");
    QTest::newRow("pièce jointe absente") << QString() << QList<qint64>{10, -1, -1} << QStringLiteral("Erreur");
}

// Finish on step 2: the first missing attachment named, then the total
// of the attachments against the limit. Deliberate: the batch, larger
// than the limit here, is no letter and is not counted.
void TestGenerationZomek::pieceJointes()
{
    QFETCH(QString, limite);
    QFETCH(QList<qint64>, tailles);
    QFETCH(QString, titre);
    const QString dossier = dossierTest(QStringLiteral("pj"));
    // The batch alone is over the limit of 1000 bytes.
    const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
    // The batch alone exceeds the 1000-byte limit, so a passing row shows the batch is not
    // counted.
    QVERIFY(QFileInfo(lot).size() > 1000);
    preparerAssistant(10, QString(), 0);
    assistant()->setFichier(lot);
    QStringList chemins;
    for (int i = 0; i < tailles.size(); ++i) {
        const QString chemin = dossier + QStringLiteral("/pj%1.bin").arg(i);
        QFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        // resize sets the size without writing any data. A file meant to be missing is first made
        // with one byte so it can be listed, then removed below.
        fichier.resize(tailles.at(i) < 0 ? 1 : tailles.at(i)); // sparse
        fichier.close();
        chemins << chemin;
    }
    ModelListeFichier* modele =
        assistant()->getPageComposition()->getUi().widgetSelecteurPiecesJointes->getModele();
    // The files are added while all of them exist, and then the missing ones are deleted, so the
    // list keeps paths that no longer exist.
    modele->ajouterFichiers(chemins);
    for (int i = 0; i < tailles.size(); ++i)
        if (tailles.at(i) < 0)
            QFile::remove(chemins.at(i));
    regler(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS, limite);

    RepondeurModal repondeur;
    // After Next to step 2, validateCurrentPage runs the Finish checks directly. It returns true
    // exactly in the rows that expect no box.
    assistant()->next();
    QCOMPARE(assistant()->currentId(), 1);
    QVERIFY(assistant()->validateCurrentPage() == titre.isEmpty());
    QCOMPARE(repondeur.boites().size(), titre.isEmpty() ? 0 : 1);
    if (titre == QStringLiteral("Erreur"))
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("La pièce jointe ") + chemins.at(1)
                     + QStringLiteral(" n'existe pas.\n\nPour continuer, veuillez la supprimer de la liste des "
                                      "pièces jointes."));
    else if (!titre.isEmpty())
        QCOMPARE(repondeur.boites().first().titre, titre);
    // The limit and the attachment list are reset, so later wizard runs start without them.
    regler(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS, QString());
    modele->vider();
}

// --- Generation -----------------------------------------------------------------

void TestGenerationZomek::generation_data()
{
    // Each expected letter is four fields split by '|', as decrire gives them, with the title
    // last. The claim setting is a comma-separated text ending in "Sinistre :". With "x" as its
    // first part, no letter is generated and the counter reads 0.
    QTest::addColumn<int>("niveau");
    QTest::addColumn<QString>("sinistre");
    QTest::addColumn<QStringList>("lettres");
    QTest::addColumn<QString>("compteur");
    // Incomplete recipients first (the letter without a contact, the
    // individual without a last name), each group in batch order; the
    // titles: the claim number, or the wizard's title for a letter
    // without one, never an earlier letter's number (mended: a letter
    // without the keyword used to keep the previous letter's number).
    const QStringList lettres{
        QStringLiteral("Boulangerie Martin||four@exemple.fr|") + TITRE,
        QStringLiteral("|||S-0003"),
        QStringLiteral("SARL Azur||azur@exemple.fr|S-0001"),
        QStringLiteral("|Leroy|premier@exemple.fr|") + TITRE,
        QStringLiteral("Société Héloïse||contact@heloise.fr|") + TITRE,
    };
    // The counter is HTML: the total of 5, then in red the 2 of them whose recipient was not
    // found.
    const QString rouge =
        QStringLiteral("5 courriers générés.<br><font color=red>dont 2 avec un destinataire introuvable.</font>");
    QTest::newRow("niveau 20") << 20 << QStringLiteral("0,0,0,0,Sinistre :") << lettres << rouge;
    QTest::newRow("niveau 30") << 30 << QStringLiteral("0,0,0,0,Sinistre :") << lettres << rouge;
    QTest::newRow("reglage non numerique") << 20 << QStringLiteral("x,0,0,0,Sinistre :") << QStringList()
                                           << QStringLiteral("0 courriers générés.");
}

// A batch and the address book: one preparation per letter, each matched
// by its address zone, the claim number per letter, bit 0x2 above level 20.
void TestGenerationZomek::generation()
{
    QFETCH(int, niveau);
    QFETCH(QString, sinistre);
    QFETCH(QStringList, lettres);
    QFETCH(QString, compteur);
    // Earlier preparations are removed, so the rows read below are only this batch's.
    viderPreparations();
    const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
    regler(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, sinistre);
    decouperSurPhrase(PHRASE);
    assistant()->setFichier(lot);
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(niveau);
    pageGeneration().widgetModeEnvoiPapier->setModeEnvoiPapier(0, 5);
    assistant()->getPageComposition()->getModuleMetaDonnees()->setTitre(TITRE);
    // Traces from before the generation are dropped, so the ones read after it belong to it alone.
    nouvellesTraces();

    RepondeurModal repondeur;
    m_fenetre->generer();
    // Polls until the counter label shows the expected text, rather than reading it once right
    // after generer.
    QTRY_COMPARE(m_fenetre->getUi().labelCompteurCourriers->text(), compteur);
    const QString traces = nouvellesTraces();
    QStringList lues;
    for (int i = 0; i < preparations()->rowCount(); ++i) {
        Operation* operation = preparations()->getOperation(i);
        lues << decrire(operation);
        // Level 20 leaves bit 0x2 clear and level 30 sets it. Every envelope keeps the row's
        // level.
        QCOMPARE(bool(operation->getEnveloppe()->getOptions() & 0x2), niveau > 20);
        QCOMPARE(operation->getEnveloppe()->getNiveauService(), niveau);
    }
    QCOMPARE(lues, lettres);
    // Both areas are enabled again once the generation ends.
    QVERIFY(m_fenetre->getUi().groupBoxToolbar->isEnabled());
    QVERIFY(m_fenetre->getUi().groupBoxListe->isEnabled());
    // Equal contacts: the earlier one, without a trace.
    QVERIFY(!traces.contains(QStringLiteral("remplacé par")));
    if (lettres.isEmpty()) {
        // In the "x" row there are five boxes, and each carries the message of the
        // string-to-integer conversion error.
        const QString message = ExceptionsQuorvane(CodeErreur::CLIENT_CONVERSION_CHAINE_ENTIER).getMessage();
        QCOMPARE(repondeur.boites().size(), 5);
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            QCOMPARE(boite.texte, message);
    } else {
        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
        // S-0001 is found in the batch, and the trace records it.
        QVERIFY(traces.contains(QStringLiteral("Numéro de sinistre trouvé :S-0001")));
    }
    // Cleared so the claim setting does not reach later functions.
    regler(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, QString());
}

// Pictures of both wizard steps and of the options tab, for a person to
// look at: QUORVANE_CAPTURES=<folder>.
void TestGenerationZomek::captures()
{
    // Skipped unless the variable names a folder; the folder is created if it is missing.
    const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
    if (dossier.isEmpty())
        QSKIP("QUORVANE_CAPTURES not set");
    QDir().mkpath(dossier);
    preparerAssistant(30, QStringLiteral("true"), 0);
    assistant()->setFichier(ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true)));
    // Made non-modal so show() returns and the window can be grabbed. It is set back to
    // application-modal once hidden.
    assistant()->setWindowModality(Qt::NonModal);
    assistant()->show();
    QVERIFY(QTest::qWaitForWindowExposed(assistant()));
    QVERIFY(assistant()->grab().save(dossier + QStringLiteral("/WizardGenerer-1.png")));
    // Level 30 with "true" shows the eIDAS group, so a choice is made here; otherwise Next would
    // stay on page 0.
    pageGeneration().radioButtonQualifie->setChecked(true);
    assistant()->next();
    QCOMPARE(assistant()->currentId(), 1);
    QVERIFY(assistant()->grab().save(dossier + QStringLiteral("/WizardGenerer-2.png")));
    assistant()->hide();
    assistant()->setWindowModality(Qt::ApplicationModal);
    PanelGenerationOptions* panel = m_fenetre->getPanelGenerationOptions();
    QVERIFY(panel->grab().save(dossier + QStringLiteral("/PanelGenerationOptions.png")));
}

// --- The "Générer" button -------------------------------------------------------

void TestGenerationZomek::boutonGenerer_data()
{
    // The counts include the one preparation added beforehand. Cancelling the wizard leaves 1.
    // Without emptying, the batch adds its 5, for 6. Emptying answered Yes leaves the 5 new ones.
    // Emptying answered Cancel leaves the 1 and generates nothing.
    QTest::addColumn<bool>("echap");
    QTest::addColumn<bool>("vider");
    QTest::addColumn<QString>("reponse");
    QTest::addColumn<int>("preparations");
    QTest::newRow("assistant annulé") << true << false << QString() << 1;
    QTest::newRow("sans vider") << false << false << QString() << 6;
    QTest::newRow("vider, Oui") << false << true << QStringLiteral("Yes") << 5;
    QTest::newRow("vider, Annuler") << false << true << QStringLiteral("Cancel") << 1;
}

// The button runs the wizard; accepted, the generation (after emptying
// the list when asked); a text received meanwhile waits for the end.
void TestGenerationZomek::boutonGenerer()
{
    QFETCH(bool, echap);
    QFETCH(bool, vider);
    QFETCH(QString, reponse);
    QFETCH(int, preparations);
    viderPreparations();
    // One preparation named "Avant" exists before the button is clicked, so the counts show
    // whether the list was emptied.
    session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                                             PreparationTest::destinataire(QStringLiteral("Avant"))),
                                  true);
    const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
    decouperSurPhrase(PHRASE);
    options().checkBoxViderPreparations->setChecked(vider);
    // With radioButtonSimple checked and an empty identification setting, step 1 asks for no eIDAS
    // choice, so Next goes straight on.
    preferences().radioButtonSimple->setChecked(true);
    regler(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QString());
    nouvellesTraces();

    RepondeurModal repondeur;
    // Runs while the wizard is up. A text arrives first; then the wizard is either cancelled, or
    // given the batch and driven through Next and Finish.
    repondeur.agir([&](QWidget* fenetre) {
        auto* wizard = qobject_cast<WizardGenerer*>(fenetre);
        QVERIFY(wizard);
        // Received while the wizard is modal. The trace check below shows it was handled only
        // after the generation ended.
        m_fenetre->messageRecu(QStringLiteral("vandril;/absent/lot.csv"));
        if (echap) {
            wizard->reject();
            return;
        }
        wizard->setFichier(lot);
        wizard->button(QWizard::NextButton)->click();
        wizard->button(QWizard::FinishButton)->click();
    });
    // Only rows that empty the list queue an answer for the emptying question.
    if (vider)
        repondeur.appuyer(reponse);
    m_fenetre->getUi().pushButtonAssistantGeneration->click();

    // The first modal window caught is the wizard itself.
    QCOMPARE(repondeur.boites().first().classe, QStringLiteral("WizardGenerer"));
    QCOMPARE(this->preparations()->rowCount(), preparations);
    // The queued text, after the wizard and the generation.
    const QString traces = nouvellesTraces();
    QVERIFY(traces.contains(QStringLiteral("/absent/lot.csv\tFenetre::Vandril_importerLot")));
    // The import's trace must come after the generation's end marker, except when the emptying was
    // cancelled.
    if (!echap)
        QVERIFY(traces.indexOf(QStringLiteral("***** FIN *****")) < traces.indexOf(QStringLiteral("/absent/lot.csv\t"))
                || reponse == QStringLiteral("Cancel"));
    // The window is no longer busy once both the wizard and the queued text are done.
    QVERIFY(!m_fenetre->estOccupe());
}

// The whole road on the sandbox operator: 20 letters generated and
// matched; "Signer et envoyer tous les courriers" shows the summary, then
// sends; while the letters go (the operator holds the sixth deposit) the
// total progress is a bar and every list action is refused with
// "Envoi en cours"; in the end every letter is sent and the summary after
// sending shown. Pictures of the window after the generation and during
// the sending go to QUORVANE_CAPTURES=<folder> when it is set.
void TestGenerationZomek::envoi()
{
    // Cleared first, so the 20 rows below are only this batch.
    viderPreparations();
    ModelListeContact* carnet = session()->getContacts();
    // The contact count now, so that only the contacts added here are removed at the end.
    const int avant = carnet->rowCount();
    QList<PageLot> pages;
    for (int i = 1; i <= 20; ++i) {
        const QString numero = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        auto* client = new Destinataire;
        client->setType(1);
        client->setEntreprise(QStringLiteral("Cabinet Client ") + numero);
        client->setAdresseL1(QStringLiteral("%1 rue des Lilas").arg(i));
        client->setCp(QStringLiteral("750") + numero);
        client->setCommune(QStringLiteral("Paris"));
        client->setEmail(QStringLiteral("client%1@exemple.fr").arg(numero));
        client->setTelPrincipal(QStringLiteral("0102030405"));
        // Each page's address zone repeats the contact's company, street, and postcode with Paris,
        // so every letter can match its own contact.
        pages << pageCourrier({client->getEntreprise(), client->getAdresseL1(), client->getCp() + QStringLiteral(" Paris")},
                              PHRASE, QStringLiteral("Madame, Monsieur,"));
        carnet->ajouterContact(client);
    }
    const QString lot = ecrireLotTest(QStringLiteral("lot-20.pdf"), pages);
    decouperSurPhrase(PHRASE);
    assistant()->setFichier(lot);
    pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
    pageGeneration().widgetModeEnvoiPapier->setModeEnvoiPapier(0, 5);
    const Ui::FenetreClass ui = m_fenetre->getUi();
    {
        // Scoped so this responder records only the generation's boxes, which must be none, before
        // another responder is made for the sending.
        RepondeurModal generation;
        m_fenetre->generer();
        QVERIFY(generation.boites().isEmpty());
    }
    QCOMPARE(ui.labelCompteurCourriers->text(), QStringLiteral("20 courriers générés."));

    const QString captures = qEnvironmentVariable("QUORVANE_CAPTURES");
    // Saves a picture of the window to the named file, but only when the variable is set. Posted
    // layout requests are delivered and events processed first, so the picture shows the laid-out
    // window.
    const auto capturer = [&](const QString& nom) {
        if (captures.isEmpty())
            return;
        QDir().mkpath(captures);
        // The layouts the last events asked for, as a person would see them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QVERIFY(m_fenetre->grab().save(captures + QLatin1Char('/') + nom));
    };
    if (!captures.isEmpty()) {
        // Shown at a fixed 1366×768, and only when pictures are wanted.
        m_fenetre->showNormal();
        m_fenetre->resize(1366, 768);
        QVERIFY(QTest::qWaitForWindowExposed(m_fenetre.get()));
    }
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    // A click on the centre of the first row's second column selects that letter, which must open
    // the preview.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(preparations()->index(0, 1)).center());
    QTRY_VERIFY(Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());
    if (!captures.isEmpty()) {
        // The letter's page drawn, taller than the preview.
        QTRY_VERIFY(m_fenetre->getUi().widgetApercuDocument->getUi().scrollArea->verticalScrollBar()->maximum() > 0);
    }
    capturer(QStringLiteral("Zomek-20-courriers.png"));

    // The operator holds the sixth deposit until the checks below are done.
    QSemaphore liberation;
    // An atomic counter, incremented by the observer and read through load() by the waits below.
    std::atomic<int> depots{0};
    m_serveur->viderJournal();
    // Each logged frame of type 105 counts as a deposit. The sixth blocks the observer on the
    // semaphore for up to 30000 ms, until release() below or until the time runs out.
    m_serveur->setObservateur([&](const TrameJournalisee& trame) {
        if (trame.type == 105 && ++depots == 6)
            liberation.tryAcquire(1, 30000);
    });
    // The signature method is set to SIGNATURE_CODE_UNIQUE before the click.
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    ui.pushButtonSignerEtEnvoyer->click();
    // The first box caught is the summary, and it must count all 20 preparations.
    QVERIFY(!repondeur.boites().isEmpty());
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Résumé des préparations avant envoi"));
    QVERIFY(repondeur.boites().first().texte.contains(QStringLiteral("20 préparation(s) en attente d'envoi")));
    // Waits up to 30 s until the sixth deposit is held while the sending is still running.
    QTRY_COMPARE_WITH_TIMEOUT(depots.load(), 6, 30000);
    QVERIFY(session()->isRunning());

    // Five sent of twenty: the bar stands at a quarter.
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    // The display value is read as a double and rounded: 5 of 20 gives 5 / 20 × 100 = 25.
    QTRY_COMPARE(qRound(progression->data(progression->index(0, 0), Qt::DisplayRole).toDouble()), 25);
    capturer(QStringLiteral("Zomek-envoi.png"));

    // The box count before the refusals, so exactly one new box is expected per clicked action.
    const qsizetype avantRefus = repondeur.boites().size();
    const QList<QPushButton*> actions{ui.pushButtonToutSupprimer, ui.pushButtonVider, ui.pushButtonContactsSupprimer,
                                      ui.pushButtonContactsModifier, ui.pushButtonReassocier,
                                      ui.pushButtonSignerEtEnvoyer};
    for (QPushButton* action : actions)
        action->click();
    QCOMPARE(repondeur.boites().size(), avantRefus + actions.size());
    for (qsizetype i = avantRefus; i < repondeur.boites().size(); ++i) {
        QCOMPARE(repondeur.boites().at(i).titre, QStringLiteral("Envoi en cours"));
        QCOMPARE(repondeur.boites().at(i).texte, QStringLiteral("Veuillez attendre la fin de l'envoi."));
    }
    // No action removed anything: 20 rows remain and the sending goes on.
    QCOMPARE(preparations()->rowCount(), 20);
    QVERIFY(session()->isRunning());

    // A PDF handed over during the sending waits its turn, then is generated
    // once the sending is over (mended: refused with "Envoi en cours" and
    // never generated).
    m_fenetre->messageRecu(ecrireLotTest(QStringLiteral("remis-pendant-envoi.pdf"), pages.mid(0, 2)));
    // The handed-over PDF adds no box and no row while the sending runs.
    QCOMPARE(repondeur.boites().size(), avantRefus + actions.size());
    QCOMPARE(preparations()->rowCount(), 20);

    // Lets the held deposit through. The session then has up to 60 s to finish, and the observer
    // is removed so later frames are no longer counted.
    liberation.release();
    QVERIFY(session()->wait(60000));
    m_serveur->setObservateur({});
    // Polls until the last box is the summary shown after sending.
    QTRY_COMPARE(repondeur.boites().last().titre, QStringLiteral("Résumé des préparations envoyées"));
    QVERIFY(repondeur.boites().last().texte.contains(QStringLiteral("20 envoi(s) réussi(s)")));
    // Each of the 20 letters made exactly one deposit frame.
    QCOMPARE(depots.load(), 20);
    // The two handed-over letters are generated after the sending ends: 20 + 2 = 22 rows.
    QTRY_COMPARE(preparations()->rowCount(), 22);
    // Counts the rows whose progression is -98, the value these checks take as sent.
    const auto envoyees = [this] {
        int n = 0;
        for (int i = 0; i < preparations()->rowCount(); ++i)
            n += int(preparations()->getOperation(i)->getProgression()) == -98 ? 1 : 0;
        return n;
    };
    QCOMPARE(envoyees(), 20);
    QTRY_COMPARE(bulles.notifications().size(), 1);
    QCOMPARE(bulles.notifications().first().texte, QStringLiteral("20 courriers envoyés"));

    // The next sending, of every letter, sends the two handed over: the tray
    // counts them alone (mended: it counted every sent row of the list).
    ui.pushButtonSignerEtEnvoyer->click();
    // Waits up to 60 s for the second notification, which must count only the two new letters.
    QTRY_COMPARE_WITH_TIMEOUT(bulles.notifications().size(), 2, 60000);
    QCOMPARE(bulles.notifications().at(1).texte, QStringLiteral("2 courriers envoyés"));
    QCOMPARE(envoyees(), 22);
    // The journal was emptied before the first sending, so 20 + 2 = 22 frames of type 105 cover
    // both sendings.
    int deposees = 0;
    for (const TrameJournalisee& trame : m_serveur->journal())
        deposees += trame.type == 105 ? 1 : 0;
    QCOMPARE(deposees, 22);

    if (!captures.isEmpty())
        m_fenetre->showMaximized();
    // The contacts added here are destroyed from the last index down to the saved count. Going in
    // this order keeps each remaining index pointing at a contact added here.
    for (int i = carnet->rowCount() - 1; i >= avant; --i)
        carnet->detruireContact(i);
}

QTEST_MAIN(TestGenerationZomek)
