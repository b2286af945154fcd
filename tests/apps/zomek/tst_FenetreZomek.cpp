// The fixture and every concern but the working folder and the texts handed
// over (see the header).
#include "tst_FenetreZomek.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDirIterator>
#include <QScopeGuard>

// Runs once before every slot. It opens the screens folder without an operator and points the
// temporary and XML settings at test folders, then builds the window. It also checks that a text
// handed over before initialiser() is held and treated only afterwards. Every later slot reuses
// m_fenetre, m_temporaire and m_xml as left here.
void TestFenetreZomek::initTestCase()
{
    m_dossier = std::make_unique<DossierEcrans>();
    // If this fails, QVERIFY returns from initTestCase, so the whole fixture is left unset and the
    // rest of this set-up does not run.
    QVERIFY(ouvrirSansOperateur(*m_dossier, ABONNE));

    m_temporaire = dossierTest(QStringLiteral("temporaire"));
    m_xml = dossierTest(QStringLiteral("xml"));
    ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, m_temporaire,
                                        CONFIGURATION_ABONNE);
    ConfigurationQuorvane::setParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_XML, m_xml, CONFIGURATION_ABONNE);
    session()->setEmplacementPartage(QString());

    // A text that arrives before the set-up waits for it, then is treated once.
    m_fenetre = std::make_unique<Fenetre>();
    // Before initialiser() the window reports itself busy, which is what makes the text on the
    // next line wait.
    QVERIFY(m_fenetre->estOccupe());
    m_fenetre->messageRecu(QStringLiteral("vandril;") + m_dossier->home() + QStringLiteral("/avant.csv"));
    QVERIFY(!nouvellesTraces(*m_dossier).contains(QStringLiteral("Fenetre::Vandril_importerLot")));
    // The responder must exist before initialiser(), because the deferred import raises its box
    // during that call. Exactly one box is expected.
    RepondeurModal repondeur;
    m_fenetre->initialiser();
    QCOMPARE(repondeur.boites().size(), 1);
    // A trace line is the handed-over path, a tab, then the method name. Finding it here proves
    // the held text was treated inside initialiser().
    QVERIFY(nouvellesTraces(*m_dossier).contains(m_dossier->home() + QStringLiteral("/avant.csv\tFenetre::Vandril_importerLot")));
    QVERIFY(!m_fenetre->estOccupe());
    // The global accessor must return this very window, since other code reaches it through
    // getFenetre().
    QCOMPARE(getFenetre(), m_fenetre.get());
    QCOMPARE(m_fenetre->windowTitle(), QStringLiteral("Publipostage Quorvane - Opérateur postal numérique"));
    QVERIFY(QFileInfo(m_temporaire + QStringLiteral("/courriers")).isDir());
    QVERIFY(QFileInfo(m_temporaire + QStringLiteral("/images")).isDir());
    // Only the button for creating preparations is shown to this window; the regenerate button is
    // hidden.
    QVERIFY(m_fenetre->getUi().pushButtonCreerPreparations->isVisibleTo(m_fenetre.get()));
    QVERIFY(!m_fenetre->getUi().pushButtonRegenerer->isVisibleTo(m_fenetre.get()));
    QCOMPARE(session()->getEmplacementPartage(), session()->getEmplacementSauvegarde());
}

// Preparations are emptied while the window still exists, then the window is destroyed before the
// fixture's other members go.
void TestFenetreZomek::cleanupTestCase()
{
    viderPreparations();
    m_fenetre.reset();
}

// --- Set-up -------------------------------------------------------------------

// The client window's menu bar, "Quitter" in place of log-out; the
// sending tab's table with its recipient and progress columns only.
void TestFenetreZomek::menuEtColonnes()
{
    QMenuBar* barre = m_fenetre->menuBar();
    QVERIFY(!barre->actions().isEmpty());
    QCOMPARE(barre->actions().first()->text(), QStringLiteral("&Fichier"));
    const QList<QAction*> entrees = barre->actions().first()->menu()->actions();
    QStringList noms;
    for (const QAction* entree : entrees)
        noms << entree->objectName();
    // Neither the log-out nor the default quit action may be present by object name. On failure
    // the message lists every name found.
    QVERIFY2(!noms.contains(QStringLiteral("actionDeconnecter")) && !noms.contains(QStringLiteral("actionQuitter")),
             qPrintable(noms.join(u' ')));
    // The replacement Quitter entry is the last one and carries no keyboard shortcut.
    QCOMPARE(entrees.last()->text(), QStringLiteral("Quitter"));
    QVERIFY(entrees.last()->shortcut().isEmpty());

    // The table belongs to the sending tab of the Trel singleton, yet its window() is this window,
    // so the tab's widgets are shown inside it.
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    QCOMPARE(table->window(), m_fenetre.get());
    QList<int> visibles;
    // Every column index up to NB_COLONNES is checked. Only 1 and 6 may stay visible.
    for (int colonne = 0; colonne < ModelListeOperation::NB_COLONNES; ++colonne)
        if (!table->isColumnHidden(colonne))
            visibles << colonne;
    QCOMPARE(visibles, (QList<int>{1, 6}));
}

// The total progress is drawn as a bar (mended: it showed the bare
// number), without its selection rectangle.
void TestFenetreZomek::barreDeProgression()
{
    // The total-progress view must use DelegateProgression and show the session's progress model,
    // with no selection of any kind.
    QListView* vue = m_fenetre->getUi().listViewProgressionTotale;
    QVERIFY(qobject_cast<DelegateProgression*>(vue->itemDelegate()));
    QCOMPARE(vue->model(), session()->getProgressionTotale());
    QVERIFY(!vue->isSelectionRectVisible());
    QCOMPARE(vue->selectionMode(), QAbstractItemView::NoSelection);
    // Half the bar in the delegate's blue; a bare number has no blue at all.
    session()->getProgressionTotale()->setPourcentage(50);
    // grab() only paints a widget that is shown, so the loop waits until the view is visible.
    QTRY_VERIFY(vue->isVisible());
    const QImage image = vue->grab().toImage();
    int bleus = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as the delegate's blue when blue is above 180 and red and green are
            // both under 90. A bare number drawn as text gives none.
            bleus += c.blue() > 180 && c.red() < 90 && c.green() < 90 ? 1 : 0;
        }
    // More than 50 such pixels at 50 % shows that a bar was drawn. The message gives the count
    // found.
    QVERIFY2(bleus > 50, qPrintable(QString::number(bleus)));
    // The progress is set back to zero so later slots start from an empty bar.
    session()->getProgressionTotale()->setCourant(0);
}

// The envelope panel without its date, in a column it fits without a
// sideways scroll bar (mended: the tab's envelope group kept its 350 px).
void TestFenetreZomek::panneauEnveloppe()
{
    viderPreparations();
    // ajouter adds one preparation under that recipient name in the given state. -100 is the state
    // the vider() slot calls waiting.
    ajouter(QStringLiteral("Panneau"), -100);
    const Ui::TabEnvoiClass onglet = Trel::instance()->getTabEnvoi()->getUi();
    // The window's preview column holds the tab's groupBoxApercu, so the tab's preview is shown
    // inside this window.
    QCOMPARE(m_fenetre->getUi().scrollAreaApercu->widget(), onglet.groupBoxApercu);
    // The selection is made both through the window and on the table, so the preview shows row 0's
    // envelope.
    m_fenetre->selectionner(preparations()->index(0, 1));
    onglet.tableViewEnvoi->selectRow(0);
    QTRY_VERIFY(onglet.groupBoxApercu->isVisible());
    QTRY_VERIFY(onglet.widgetEnveloppe->isVisible());
    QVERIFY(onglet.widgetEnveloppe->getUi().labelDateCourrier->isHidden());
    QScrollArea* colonne = m_fenetre->getUi().scrollAreaApercu;
    // The column is 280 px wide. The panel's larger of minimumWidth and minimumSizeHint must fit
    // the viewport, or a sideways scroll bar would appear.
    QCOMPARE(colonne->width(), 280);
    QWidget* panneau = colonne->widget();
    const int minimum = qMax(panneau->minimumWidth(), panneau->minimumSizeHint().width());
    QVERIFY2(minimum <= colonne->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(minimum).arg(colonne->viewport()->width())));
    // The panel is resized to the viewport later, so this waits. A scroll bar maximum of 0 then
    // means there is nothing to scroll sideways.
    QTRY_COMPARE(panneau->width(), colonne->viewport()->width());
    QCOMPARE(colonne->horizontalScrollBar()->maximum(), 0);
    viderPreparations();
}

// "N contacts chargés" follows the address book through the session
// (mended: it kept the count of the set-up): an addition, a deletion, an
// import (rows added unannounced, then one reset), deleting them all.
void TestFenetreZomek::nombreContacts()
{
    ModelListeContact* contacts = session()->getContacts();
    QLabel* etiquette = m_fenetre->getUi().labelContacts;
    // Builds the exact label text. For example, 5 gives "5 contacts chargés".
    const auto texte = [](int n) { return QString::number(n) + QStringLiteral(" contacts chargés"); };
    const int avant = contacts->rowCount();
    QCOMPARE(etiquette->text(), texte(avant));
    contacts->ajouterContact(new Destinataire(PreparationTest::destinataire(QStringLiteral("Ajout"))));
    QCOMPARE(etiquette->text(), texte(avant + 1));
    contacts->detruireContact(contacts->rowCount() - 1);
    QCOMPARE(etiquette->text(), texte(avant));
    {
        const QSignalBlocker import(contacts);
        for (const char* nom : {"Import1", "Import2", "Import3"})
            contacts->ajouterContact(new Destinataire(PreparationTest::destinataire(QString::fromLatin1(nom))));
    }
    contacts->rafraichir();
    QCOMPARE(etiquette->text(), texte(avant + 3));
    // Every contact is removed, so the label must fall to 0. Later slots start with an empty
    // address book.
    contacts->detruireContacts();
    QCOMPARE(etiquette->text(), texte(0));
}

// --- List actions ---------------------------------------------------------------

// "Tout supprimer" on an empty list: no box, the letters folder emptied
// ("courriers" and "images" stay). Mended: only what the program made is
// deleted; the folder that the setting names may be the user's, and its
// own files and folders stayed only when the clean-up left them alone.
void TestFenetreZomek::toutSupprimerListeVide()
{
    viderPreparations();
    // Two files the program did not make, at the root and in a sub-folder, sit beside a letter in
    // "courriers" and an image in "images".
    F::ecrire(m_temporaire + QStringLiteral("/a.txt"), "a");
    F::ecrire(m_temporaire + QStringLiteral("/sous/b.txt"), "b");
    F::ecrire(m_temporaire + QStringLiteral("/courriers/l.pdf"), "l");
    F::ecrire(m_temporaire + QStringLiteral("/images/image_0.dump"), "i");
    RepondeurModal repondeur;
    // With no preparation the call answers No and shows no box, yet it still clears "courriers".
    // The other three files stay.
    QCOMPARE(m_fenetre->toutSupprimer(), QMessageBox::No);
    QVERIFY(repondeur.boites().isEmpty());
    QVERIFY(QFileInfo::exists(m_temporaire + QStringLiteral("/a.txt")));
    QVERIFY(QFileInfo::exists(m_temporaire + QStringLiteral("/sous/b.txt")));
    QVERIFY(!QFileInfo::exists(m_temporaire + QStringLiteral("/courriers/l.pdf")));
    QVERIFY(QFileInfo::exists(m_temporaire + QStringLiteral("/images/image_0.dump")));
    QVERIFY(QFileInfo(m_temporaire + QStringLiteral("/courriers")).isDir());
    // The user files made here are removed so that later slots compare the working folder without
    // them.
    QFile::remove(m_temporaire + QStringLiteral("/a.txt"));
    QDir(m_temporaire + QStringLiteral("/sous")).removeRecursively();
}

// A declined "Tout supprimer" keeps everything; a confirmed one with
// Cancel offered keeps the temporary files.
void TestFenetreZomek::toutSupprimerConfirme()
{
    viderPreparations();
    ajouter(QStringLiteral("Un"), -100);
    ajouter(QStringLiteral("Deux"), -100);
    F::ecrire(m_temporaire + QStringLiteral("/garde.txt"), "g");
    {
        RepondeurModal repondeur;
        // The first confirmation is declined. The box counts the two preparations, and both stay
        // listed.
        repondeur.appuyer(QStringLiteral("No"));
        QCOMPARE(m_fenetre->toutSupprimer(), QMessageBox::No);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Confirmez la suppression"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Voulez vous supprimer les 2 préparations actuelles ?"));
        QCOMPARE(preparations()->rowCount(), 2);
    }
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    // Passing true offers Cancel, so the box has three buttons. Yes removes both rows, and
    // garde.txt outside "courriers" stays.
    QCOMPARE(m_fenetre->toutSupprimer(true), QMessageBox::Yes);
    QCOMPARE(repondeur.boites().first().boutons.size(), 3);
    QCOMPARE(preparations()->rowCount(), 0);
    QVERIFY(QFileInfo::exists(m_temporaire + QStringLiteral("/garde.txt")));
}

// Under root, the immutable flag is set on the save folder while preparations.dat exists. The
// deletion then succeeds in the list, but the store cannot be removed until the flag is lifted.
void TestFenetreZomek::toutSupprimerRefuse()
{
    // Setting an immutable flag needs root, so other users skip this slot.
    if (::geteuid() != 0)
        QSKIP("un dossier immuable demande les droits de root");
    viderPreparations();
    ajouter(QStringLiteral("Un"), -100);
    ajouter(QStringLiteral("Deux"), -100);
    // The preparations store is saved and the slot waits for it, so preparations.dat exists before
    // the folder is frozen.
    session()->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    QVERIFY(session()->attendreEnregistrements());
    const QString magasin = QFileInfo(session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat"))
                                .absoluteFilePath();
    QVERIFY(QFileInfo::exists(magasin));
    {
        // The folder: the flag set on the store changes it, which the session
        // then takes for another program's.
        FichierImmuable immuable(session()->getEmplacementSauvegarde());
        // The flag stays set for this block only. The destructor of immuable lifts it at the
        // closing brace.
        QVERIFY(immuable.estPose());
        RepondeurModal repondeur;
        // Yes answers the confirmation, and OK answers the "Enregistrement impossible" box that
        // follows.
        repondeur.appuyer(QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("OK"));
        QCOMPARE(m_fenetre->toutSupprimer(), QMessageBox::Yes);
        QCOMPARE(preparations()->rowCount(), 0);
        // The second box comes after the save runs, hence the wait. Its text must name the store
        // in native separators and say that the files only stay on disk.
        QTRY_COMPARE(repondeur.boites().size(), 2);
        const RepondeurModal::Boite boite = repondeur.boites().at(1);
        QCOMPARE(boite.titre, QStringLiteral("Enregistrement impossible"));
        QVERIFY2(boite.texte.contains(QDir::toNativeSeparators(magasin)
                                      + QStringLiteral(" (vos courriers en préparation supprimés)"))
                     && boite.texte.contains(QStringLiteral(", ni n'enverra un courrier supprimé : ces fichiers restent simplement sur le disque")),
                 qPrintable(boite.texte));
        // Once no save is running, the store is still on disk, because the flag kept the folder
        // unchanged.
        QTRY_VERIFY(!session()->enregistrementEnCours());
        QVERIFY(QFileInfo::exists(magasin));
    }
    // Taken by the disk again: the next save removes it.
    session()->enregistrerApresAction(Session::MAGASIN_CONTACTS);
    QVERIFY(session()->attendreEnregistrements());
    QVERIFY(!QFileInfo::exists(magasin));
    QVERIFY(session()->getRetraitsEnAttente().isEmpty());
}

void TestFenetreZomek::toutSupprimerRegistreRefuse_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("panne");
    QTest::addColumn<QString>("cause");
    // Each route gets two rows: a settings folder that is truly read-only, and a register lock
    // held elsewhere and answered with Arrêter. The "cause" column is the text the refusal box
    // must contain.
    for (const QString& route : {QStringLiteral("Tout supprimer"), QStringLiteral("Vider")}) {
        QTest::newRow(qPrintable(route + QStringLiteral(", dossier des reglages en lecture seule")))
            << route << QStringLiteral("lecture seule") << QStringLiteral("lecture seule");
        QTest::newRow(qPrintable(route + QStringLiteral(", registre tenu, Arrêter")))
            << route << QStringLiteral("verrou") << QStringLiteral("arrêté");
    }
}

void TestFenetreZomek::toutSupprimerRegistreRefuse()
{
    QFETCH(QString, route);
    QFETCH(QString, panne);
    QFETCH(QString, cause);
    // A read-only mount needs root, but the held lock does not, so only the read-only rows are
    // skipped for other users.
    if (::geteuid() != 0 && panne == QStringLiteral("lecture seule"))
        QSKIP("un dossier en lecture seule pour de vrai demande les droits de root");
    viderPreparations();
    const bool vider = route == QStringLiteral("Vider");
    // Vider only takes out -98 preparations, so that route adds sent ones. Otherwise every
    // preparation would stay for a reason unrelated to the register.
    ajouter(QStringLiteral("Un"), vider ? -98 : -100);
    ajouter(QStringLiteral("Deux"), vider ? -98 : -100);
    const QString reglages = QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
    const std::shared_ptr<RegistreDepots> registre = session()->getRegistreDepots();
    // A first query against the register for a new identity of the current generation, made before
    // the failure is put in place.
    registre->etatDe(IdentiteLettre::nouvelle(quint32(registre->generationEnVigueur())));
    std::unique_ptr<VerrouRegistre> verrou;
    std::unique_ptr<DossierLectureSeule> lectureSeule;
    if (panne == QStringLiteral("verrou")) {
        // The lock is held on the register's current path for as long as verrou lives; the message
        // gives the reason if it could not be taken.
        verrou = std::make_unique<VerrouRegistre>(registre->cheminCourant());
        QVERIFY2(verrou->estPris(), qPrintable(verrou->raison()));
    } else {
        // No connection of the record left open on it when it turns read-only.
        registre->fermer();
        lectureSeule = std::make_unique<DossierLectureSeule>(reglages);
        QVERIFY(lectureSeule->estMonte());
    }
    const ArretEchange arret([] { return true; });
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    repondeur.appuyer(QStringLiteral("OK"));
    // Vider returns nothing. Tout supprimer must answer No, because the register refused the
    // deletion.
    if (vider)
        m_fenetre->vider();
    else
        QCOMPARE(m_fenetre->toutSupprimer(), QMessageBox::No);
    // The lock and the read-only mount are released here, before the checks, so the register and
    // the settings folder are usable again whatever the checks find.
    verrou.reset();
    lectureSeule.reset();
    // Both preparations stay. The second box is the refusal, which names the cause and the
    // settings file and says the letters stay listed.
    QCOMPARE(preparations()->rowCount(), 2);
    QCOMPARE(repondeur.boites().size(), 2);
    const RepondeurModal::Boite refus = repondeur.boites().at(1);
    QCOMPARE(refus.titre, QStringLiteral("Suppression impossible"));
    QVERIFY2(refus.texte.contains(cause), qPrintable(refus.texte));
    QVERIFY2(refus.texte.contains(QDir::toNativeSeparators(reglages)), qPrintable(refus.texte));
    QVERIFY2(refus.texte.contains(QStringLiteral("restent listés")), qPrintable(refus.texte));
    QVERIFY2(!refus.texte.contains(QStringLiteral("Aucun programme ne listera")), qPrintable(refus.texte));
    if (panne == QStringLiteral("verrou"))
        QVERIFY(arret.arrete());
    // No remaining preparation may be marked as set aside in the register; only the refusal was
    // recorded.
    for (int i = 0; i < preparations()->rowCount(); ++i)
        QVERIFY(!RegistreDepots::estEcartee(registre->etatDe(preparations()->getOperation(i)->getEnveloppe()->getIdentite())));
}

// "Tout supprimer" over letters whose files fill the letters folder: that
// folder is clean as soon as the click returns, and the files go on another
// thread while the event loop runs, every one of them in the end, and nothing
// else of the working folder (a mended fault: they were removed one by one
// before the click returned, 26.7 s for 10,000 letters on a disk that
// discards).
void TestFenetreZomek::toutSupprimerSansAttendreLesFichiers()
{
    viderPreparations();
    ajouter(QStringLiteral("Un"), -100);
    ajouter(QStringLiteral("Deux"), -100);
    const QString courriers = m_fenetre->getRepertoireCourriers();
    QCOMPARE(courriers, m_temporaire + QStringLiteral("/courriers"));
    // Enough that no thread removes them all between the click's answer and
    // its return, on a memory file system too.
    constexpr int LETTRES = 20000;
    // 20000 files, each written through F::ecrire, fill the letters folder before the click.
    for (int i = 0; i < LETTRES; ++i)
        F::ecrire(courriers + QStringLiteral("/lettre-%1.pdf").arg(i), "%PDF lettre");
    // Counts lettre-*.pdf files anywhere under m_temporaire, not only in "courriers". Files moved
    // out of the letters folder are still counted until they are really deleted.
    const auto lettres = [this] {
        int nombre = 0;
        QDirIterator parcours(m_temporaire, {QStringLiteral("lettre-*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (parcours.hasNext()) {
            parcours.next();
            ++nombre;
        }
        return nombre;
    };
    const QStringList avant =
        QDir(m_temporaire).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    m_fenetre->getUi().pushButtonToutSupprimer->click();
    // Counted straight after click() returns, before the event loop runs again.
    const int restantes = lettres();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(preparations()->rowCount(), 0);
    QCOMPARE(QDir(courriers).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{DossierTravail::MARQUE});
    QVERIFY2(restantes > 0, "les fichiers ont été supprimés avant le retour à la boucle d'événements");
    // Up to 300000 ms (five minutes) for every letter to go, then up to 60 s for the clean-up
    // threads to report idle.
    QTRY_COMPARE_WITH_TIMEOUT(lettres(), 0, 300000);
    QTRY_VERIFY_WITH_TIMEOUT(!DossierTravail::nettoyagesEnCours(), 60000);
    QCOMPARE(QDir(m_temporaire).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), avant);
    // The emptied letters folder still carries the program's mark.
    QVERIFY(DossierTravail::estAuProgramme(courriers));
}

// While "Tout supprimer" asks, an automation file handed over would
// synchronise the shared preparations, which frees the sent ones: the
// text waits for the answer, and the deletion takes the preparations the
// question counted, held so that a freed one is seen (mended: a bare copy
// taken before the question was deleted, a use after
// free that the sanitizers report).
void TestFenetreZomek::toutSupprimerPendantQuestion()
{
    viderPreparations();
    // One sent and one waiting preparation. The question must count both even though the
    // synchronisation could free the sent one.
    ajouter(QStringLiteral("Envoyee"), -98);
    ajouter(QStringLiteral("Attente"), -100);
    nouvellesTraces(*m_dossier);
    RepondeurModal repondeur;
    // The callback runs while the question is on screen. It hands over an XML path that does not
    // exist, then presses Yes on that same question.
    repondeur.agir([this](QWidget* question) {
        m_fenetre->messageRecu(QStringLiteral("/absent/pendant.xml"));
        RepondeurModal::appuyerSur(question, QStringLiteral("Yes"));
    });
    m_fenetre->getUi().pushButtonToutSupprimer->click();
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Confirmez la suppression"));
    QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Voulez vous supprimer les 2 préparations actuelles ?"));
    // Both preparations counted by the question are gone after Yes.
    QCOMPARE(preparations()->rowCount(), 0);
    // The automation file, once the answer was carried out.
    QCOMPARE(repondeur.boites().size(), 2);
    QVERIFY(nouvellesTraces(*m_dossier).contains(QStringLiteral("/absent/pendant.xml\tXMLFactory::chargerFichierXml")));
    QVERIFY(!m_fenetre->estOccupe());
}

// "Vider" takes out the preparations sent successfully only.
void TestFenetreZomek::vider()
{
    // One preparation in each state (-100 waiting, -98 sent, -99 failed). Only the -98 one may be
    // removed.
    viderPreparations();
    ajouter(QStringLiteral("Attente"), -100);
    ajouter(QStringLiteral("Reussi"), -98);
    ajouter(QStringLiteral("Echec"), -99);
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    m_fenetre->vider();
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Confirmez l'action"));
    QStringList restes;
    for (int i = 0; i < preparations()->rowCount(); ++i)
        restes << preparations()->getOperation(i)->getEnveloppe()->getDestinataireOriginal()->getNom();
    // Names are sorted before comparing, so the check does not depend on the model's order.
    restes.sort();
    QCOMPARE(restes, (QStringList{QStringLiteral("Attente"), QStringLiteral("Echec")}));
    viderPreparations();
}

void TestFenetreZomek::suppressionEnUnePasse_data()
{
    QTest::addColumn<QString>("route");
    // The number of restes is read as a flag, not a count: with 2, attendus lists every odd
    // letter.
    QTest::addColumn<int>("restes"); // 0: none, 2: the letters to send
    QTest::newRow("Tout supprimer") << QStringLiteral("Tout supprimer") << 0;
    // Every other letter: more runs of rows than the views are told one by one.
    QTest::newRow("Vider, une lettre sur deux") << QStringLiteral("Vider") << 2;
    QTest::newRow("tout selectionner puis Supprimer") << QStringLiteral("Supprimer") << 0;
}

void TestFenetreZomek::suppressionEnUnePasse()
{
    QFETCH(QString, route);
    QFETCH(int, restes);
    constexpr int LETTRES = 200;
    viderPreparations();
    QStringList attendus;
    for (int i = 0; i < LETTRES; ++i) {
        // Names are zero-padded to three digits (L000 to L199), so their text order matches their
        // index. With Vider the expected list is L001, L003 and so on to L199, 100 names.
        const QString nom = QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'));
        const bool envoyee = i % 2 == 0;
        ajouter(nom, envoyee ? -98 : -100);
        if (restes == 2 && !envoyee)
            attendus << nom;
    }
    // Lets the table catch up with the 200 additions before it is selected and the spies start.
    QCoreApplication::processEvents();
    QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
    if (route == QStringLiteral("Supprimer")) {
        table->setFocus();
        // Ctrl+A on the focused table must select all 200 rows before the Supprimer button is
        // clicked.
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(table->selectionModel()->selectedRows().size(), LETTRES);
    }
    QSignalSpy retraits(preparations(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reinitialisations(preparations(), &QAbstractItemModel::modelReset);
    QSignalSpy deplacements(preparations(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changements(preparations(), &QAbstractItemModel::dataChanged);
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Yes"));
    // The same confirmation path is reached through one of three buttons. The Supprimer route uses
    // pushButtonContactsSupprimer.
    const Ui::FenetreClass ui = m_fenetre->getUi();
    (route == QStringLiteral("Tout supprimer") ? ui.pushButtonToutSupprimer
     : route == QStringLiteral("Vider")        ? ui.pushButtonVider
                                               : ui.pushButtonContactsSupprimer)
        ->click();
    QCOMPARE(repondeur.boites().size(), 1);
    // The re-sort and count that the removal's notice asked for.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QStringList lus;
    for (int i = 0; i < preparations()->rowCount(); ++i)
        lus << preparations()->getOperation(i)->getEnveloppe()->getDestinataireOriginal()->getNom();
    QCOMPARE(lus, attendus);
    QCOMPARE(table->verticalHeader()->count(), int(attendus.size()));
    // For example, Vider leaves "100 courriers générés." and the other routes leave "0 courriers
    // générés.".
    QCOMPARE(ui.labelCompteurCourriers->text(), QString::number(attendus.size()) + QStringLiteral(" courriers générés."));
    // Exactly one removal signal or one reset in all. For Vider the 100 removed rows are separate
    // runs that no single rowsRemoved can cover, so there the one signal must be a reset.
    QCOMPARE(retraits.count() + reinitialisations.count(), 1);
    QCOMPARE(deplacements.count(), 0);
    // At most three dataChanged. The message gives the number seen.
    QVERIFY2(changements.count() <= 3, qPrintable(QString::number(changements.count())));
    viderPreparations();
}

void TestFenetreZomek::classementEnUnDeplacement()
{
    viderPreparations();
    const QStringList noms{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    for (const QString& nom : noms)
        ajouter(nom, -100);
    QCoreApplication::processEvents();
    const auto lire = [this] {
        QStringList lus;
        for (int i = 0; i < preparations()->rowCount(); ++i)
            lus << preparations()->getOperation(i)->getEnveloppe()->getDestinataireOriginal()->getNom();
        return lus;
    };
    QCOMPARE(lire(), noms);
    // Clearing the town of B and D (rows 1 and 3) makes them recipients that cannot be found,
    // which the re-sort puts first.
    for (int i : {1, 3})
        preparations()->getOperation(i)->getEnveloppe()->getDestinataireEnrichi()->setCommune(QString());
    QSignalSpy deplacements(preparations(), &QAbstractItemModel::layoutChanged);
    QSignalSpy retraits(preparations(), &QAbstractItemModel::rowsRemoved);
    // The re-sort gives B, D, A, C through a single layoutChanged with no row removed, and the
    // counter then mentions the 2 recipients not found.
    preparations()->rafraichir();
    QCoreApplication::processEvents();
    QCOMPARE(lire(), (QStringList{QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("C")}));
    QCOMPARE(deplacements.count(), 1);
    QCOMPARE(retraits.count(), 0);
    QVERIFY(m_fenetre->getUi().labelCompteurCourriers->text().contains(QStringLiteral("dont 2 avec un destinataire introuvable")));
    // A second rafraichir with nothing changed must emit no further layoutChanged, so the count
    // stays at 1.
    preparations()->rafraichir();
    QCoreApplication::processEvents();
    QCOMPARE(deplacements.count(), 1);
    viderPreparations();
}

// --- Closing --------------------------------------------------------------------

void TestFenetreZomek::fermeture_data()
{
    QTest::addColumn<int>("nombre");
    QTest::addColumn<bool>("parMenu");
    QTest::newRow("liste vide") << 0 << false;
    QTest::newRow("liste vide, Fichier > Quitter") << 0 << true;
    QTest::newRow("deux préparations") << 2 << false;
}

// Closing hands over to the client window, which asks; "Non" keeps both
// open. An empty list empties the temporary folder first, a list that
// still holds letters keeps their files.
void TestFenetreZomek::fermeture()
{
    QFETCH(int, nombre);
    QFETCH(bool, parMenu);
    viderPreparations();
    for (int i = 0; i < nombre; ++i)
        ajouter(QStringLiteral("Garde%1").arg(i), -100);
    const QString temporaire = m_temporaire + QStringLiteral("/courriers/en-cours.pdf");
    // A letter file in "courriers" that exists before the close, to see whether the temporary
    // folder is emptied.
    F::ecrire(temporaire, "lettre");
    // Records any exit code the window asks for. None may be recorded, because the answer is Non.
    EnregistreurSorties sorties;
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Non"));
    if (parMenu)
        m_fenetre->menuBar()->actions().first()->menu()->actions().last()->trigger();
    else
        QVERIFY(!m_fenetre->close());
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Sortie de l'application"));
    QVERIFY(m_fenetre->isVisible());
    QVERIFY(!m_fenetre->estFermee());
    QVERIFY(sorties.codes().isEmpty());
    // With nombre at 0 the file is gone even though the window stayed open; with 2 preparations it
    // is kept.
    QCOMPARE(QFileInfo::exists(temporaire), nombre > 0);
    QCOMPARE(preparations()->rowCount(), nombre);
    viderPreparations();
}

// --- Automation files ---------------------------------------------------------

// Two files and a sub-folder holding one: three shared preparations, the
// progress a third at a time, the files deleted, the emptied sub-folder
// removed, the XML folder kept. A file naming "../x.pdf" deletes nothing
// outside its folder.
void TestFenetreZomek::creerPreparationsXML()
{
    // Writes a letter and an XML entry beside it that names the letter and gives a full address,
    // so the entry can be made into a preparation.
    const auto entree = [&](const QString& dossier, const QString& nom, const QString& lettre) {
        F::ecrire(dossier + QLatin1Char('/') + lettre, F::lettre(nom.toUtf8()));
        F::ecrire(dossier + QLatin1Char('/') + nom + QStringLiteral(".xml"),
                  F::xmlEntree({{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                                {ENVELOPPE_COURRIER, lettre},
                                {DESTINATAIRE_NOM, QStringLiteral("Martin")},
                                {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
                                {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
                                {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")}}));
    };
    entree(m_xml, QStringLiteral("a"), QStringLiteral("a.pdf"));
    entree(m_xml, QStringLiteral("b"), QStringLiteral("b.pdf"));
    // The third pair sits in sub-folder "c", which must be treated too and removed once emptied.
    entree(m_xml + QStringLiteral("/c"), QStringLiteral("c"), QStringLiteral("c.pdf"));
    viderPreparations();

    QList<double> pourcentages;
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    // Records the displayed percentage at every dataChanged of the progress model. The last value
    // recorded must round to 100.
    connect(progression, &QAbstractItemModel::dataChanged, this,
            [&] { pourcentages << progression->data(progression->index(0, 0), Qt::DisplayRole).toDouble(); });
    RepondeurModal repondeur;
    m_fenetre->creerPreparationsXML();
    // Removes every connection from the progress model to this object, including the lambda above,
    // before the captured list goes out of scope.
    disconnect(progression, nullptr, this, nullptr);
    // No box may appear. If one does, the message shows the first box's text; value(0) gives an
    // empty box when there is none.
    QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    // Synchronised: the three shared preparations are in the list.
    QCOMPARE(preparations()->rowCount(), 3);
    // The XML folder itself stays, but nothing is left in it, sub-folder "c" included.
    QCOMPARE(QDir(m_xml).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(QFileInfo(m_xml).isDir());
    QVERIFY(!pourcentages.isEmpty());
    QCOMPARE(qRound(pourcentages.last()), 100);

    // Outside the file's folder: kept.
    const QString dehors = m_dossier->home() + QStringLiteral("/dehors.pdf");
    F::ecrire(dehors, F::lettre("dehors"));
    // An entry in sub-folder "d" whose letter path climbs out of its folder to dehors.pdf. That
    // file must survive the run.
    F::ecrire(m_xml + QStringLiteral("/d/d.xml"),
              F::xmlEntree({{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                            {ENVELOPPE_COURRIER, QStringLiteral("../../dehors.pdf")},
                            {DESTINATAIRE_NOM, QStringLiteral("Martin")}}));
    // Answers whatever box this second run raises, without checking it.
    RepondeurModal autre;
    m_fenetre->creerPreparationsXML();
    QVERIFY(QFileInfo::exists(dehors));
    QVERIFY(QFileInfo(m_xml).isDir());
}

// A mended fault: the share gone, the files answered 0, were written beneath
// the empty mount point, and the inputs were deleted; the synchronisation
// then moved the user's letters there. Mended too: the share gone met the
// generic "Erreur … contactez le support Quorvane" box, twice in a row when
// it went during the run. One box now names the share and the XML folder
// where the files left wait, says what to do, and fits 1366 x 768.
void TestFenetreZomek::creerPreparationsPartageDebranche_data()
{
    QTest::addColumn<bool>("pendant");
    QTest::newRow("partage parti avant") << false;
    QTest::newRow("partage parti pendant") << true;
}

void TestFenetreZomek::creerPreparationsPartageDebranche()
{
    QFETCH(bool, pendant);
    const QString partageAvant = session()->getEmplacementPartage();
    DisqueAmovible disque(m_dossier->fichier(QStringLiteral("partage-zomek")));
    // The removable disk is backed by a file of the screens folder. When it cannot be mounted, the
    // slot is skipped with the disk's own reason.
    if (!disque.estBranche())
        QSKIP(qPrintable(disque.raison()));
    // Plugs the disk back, empties the list and restores the share on every exit from the slot,
    // including an early return from a failed QVERIFY.
    const auto retablir = qScopeGuard([&] {
        disque.rebrancher();
        viderPreparations();
        session()->setEmplacementPartage(partageAvant);
    });
    // Only this test's inputs (the one before leaves one that names a file
    // outside its folder).
    QVERIFY(QDir(m_xml).removeRecursively() && QDir().mkpath(m_xml));
    const auto entree = [&](const QString& nom) {
        F::ecrire(m_xml + QLatin1Char('/') + nom + QStringLiteral(".pdf"), F::lettre(nom.toUtf8()));
        F::ecrire(m_xml + QLatin1Char('/') + nom + QStringLiteral(".xml"),
                  F::xmlEntree({{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                                {ENVELOPPE_COURRIER, nom + QStringLiteral(".pdf")},
                                {DESTINATAIRE_NOM, QStringLiteral("Martin")},
                                {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
                                {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
                                {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")}}));
    };
    // The share points at the mount point, and one pair "a" goes through while the disk is there,
    // so the list holds one shared preparation.
    viderPreparations();
    session()->setEmplacementPartage(disque.pointMontage());
    entree(QStringLiteral("a"));
    {
        RepondeurModal repondeur;
        m_fenetre->creerPreparationsXML();
        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    }
    QCOMPARE(preparations()->rowCount(), 1);
    // Three more pairs make six entries (three PDFs and three XMLs) waiting in the XML folder.
    for (const QString& nom : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
        entree(nom);
    const QStringList entrees = QDir(m_xml).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(entrees.size(), 6);

    // Gone before the run, or once the run has treated its first file.
    ModelProgressionTotale* progression = session()->getProgressionTotale();
    bool debranche = false;
    // In the pendant case, the disk is unplugged once, at the first progress change above 0, so at
    // least one more file is treated before it goes.
    if (pendant)
        connect(progression, &QAbstractItemModel::dataChanged, this, [&] {
            if (!debranche && progression->data(progression->index(0, 0), Qt::DisplayRole).toDouble() > 0)
                debranche = disque.debrancher();
        });
    else
        QVERIFY(debranche = disque.debrancher());
    RepondeurModal repondeur;
    repondeur.controlerSur(ControleEcran::GRAND);
    m_fenetre->creerPreparationsXML();
    disconnect(progression, nullptr, this, nullptr);
    QVERIFY(debranche);
    const QList<RepondeurModal::Boite> boites = repondeur.boites();
    // Read while the disk is still away: nothing may have been written under the bare mount point.
    const QStringList dessous = QDir(disque.pointMontage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList restantes = QDir(m_xml).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(disque.rebrancher());
    QCOMPARE(dessous, QStringList());
    QStringList titres;
    for (const RepondeurModal::Boite& boite : boites)
        titres << boite.titre + QStringLiteral(" : ") + boite.texte;
    // Exactly one box for the whole run. On failure the message lists every title and text.
    QVERIFY2(boites.size() == 1, qPrintable(titres.join(QLatin1Char('\n'))));
    const RepondeurModal::Boite boite = boites.first();
    QCOMPARE(boite.titre, QStringLiteral("Créer préparations"));
    // The box names the mount point and the XML folder in native separators and says to plug the
    // disk back in and to check the preferences.
    for (const QString& mot : {QDir::toNativeSeparators(disque.pointMontage()), QDir::toNativeSeparators(m_xml),
                               QStringLiteral("n'est plus accessible"), QStringLiteral("Rebranchez"),
                               QStringLiteral("préférences")})
        QVERIFY2(boite.texte.contains(mot), qPrintable(mot + QStringLiteral(" ? ") + boite.texte));
    QVERIFY2(!boite.texte.contains(QStringLiteral("contactez le support")), qPrintable(boite.texte));
    QCOMPARE(boite.problemes, QStringList());
    // Each input file left is still there; those treated before the disk
    // went are in the shared folder, listed once it is back.
    const qsizetype partagees = QDir(disque.contenu() + QStringLiteral("/preparations")).entryList(QDir::Files).size();
    // Each treated input took its PDF and XML with it. "a" is also in the shared folder, so
    // restantes is 6 - 2 × (partagees - 1). For example, two shared files leave 4 entries; one
    // shared file leaves all 6.
    QCOMPARE(restantes.size(), entrees.size() - 2 * (partagees - 1));
    QCOMPARE(partagees > 1, pendant);
    // Preparations written to the share during the run are not yet listed: only "a" is.
    QCOMPARE(preparations()->rowCount(), 1);

    {
        RepondeurModal autre;
        // With the disk back, the next run treats the inputs left and lists every shared
        // preparation: 4 in all, with the XML folder empty.
        m_fenetre->creerPreparationsXML();
        QVERIFY2(autre.boites().isEmpty(), qPrintable(autre.boites().value(0).texte));
    }
    QCOMPARE(preparations()->rowCount(), 4);
    QCOMPARE(QDir(m_xml).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// --- Claims batch -------------------------------------------------------------

void TestFenetreZomek::lotVandril_data()
{
    QTest::addColumn<int>("niveau");
    QTest::addColumn<bool>("codeAr");
    QTest::addColumn<QList<int>>("options");
    // Worked from the rule above: at level 40, "lre" gives 0x20 + 0x2 = 0x22, "autre" gives 0x10 +
    // 0x2 = 0x12, and the empty cell of Grand also gives 0x12. At level 20 no 0x2 is added.
    QTest::newRow("niveau 40, CODE_AR") << 40 << true << QList<int>{0x22, 0x12, 0x12};
    QTest::newRow("niveau 20, CODE_AR") << 20 << true << QList<int>{0x20, 0x10, 0x10};
    // Without CODE_AR, the generation wizard's routing (print when not picked up).
    QTest::newRow("niveau 30, sans CODE_AR") << 30 << false << QList<int>{0xA, 0xA, 0xA};
    // -1 stands for the "Aucun" choice. Nothing is imported, so no options are expected.
    QTest::newRow("aucun niveau") << -1 << true << QList<int>{};
}

// Rows of a batch: letters and attachments found beside the batch from
// another current folder; CODE_AR "lre" any case gives 0x20, another or
// empty value 0x10, plus 0x2 above level 20; a "../" cell is that row's
// error only.
void TestFenetreZomek::lotVandril()
{
    QFETCH(int, niveau);
    QFETCH(bool, codeAr);
    QFETCH(QList<int>, options);
    viderPreparations();
    // Letters and the attachment sit beside lot.csv. dehors.pdf sits in home, which is where
    // "../dehors.pdf" in Petit's row leads.
    const QString dossier = dossierTest(QStringLiteral("lot"));
    for (const char* nom : {"l1.pdf", "l2.pdf", "l3.pdf", "pj.pdf"})
        F::ecrire(dossier + QLatin1Char('/') + QLatin1String(nom), F::lettre(nom));
    F::ecrire(m_dossier->home() + QStringLiteral("/dehors.pdf"), F::lettre("dehors"));
    QByteArray csv = "Civilite;Nom;Prenom;Adresse_1;CP;Ville;Document_1;Document_2";
    // The CODE_AR column is added only for rows that use it.
    csv += codeAr ? ";CODE_AR\n" : "\n";
    const QList<QByteArray> lignes{"M.;Martin;Jean;1 rue Haute;75011;Paris;l1.pdf;;lre",
                                   "Mme;Durand;Anne;2 rue Basse;69001;Lyon;l2.pdf;pj.pdf;autre",
                                   "M.;Petit;Paul;3 rue Neuve;13001;Marseille;../dehors.pdf;;LRE",
                                   "M.;Grand;Luc;4 rue Vieille;33000;Bordeaux;l3.pdf;;"};
    for (const QByteArray& ligne : lignes)
        csv += (codeAr ? ligne : ligne.left(ligne.lastIndexOf(';'))) + '\n';
    F::ecrire(dossier + QStringLiteral("/lot.csv"), csv);

    // The wizard's paper sending mode, which the rows without CODE_AR take their options from (0xA
    // in the data).
    m_fenetre->getWizardGenerer()->getPageGeneration()->getUi().widgetModeEnvoiPapier->setModeEnvoiPapier(8, 5);
    RepondeurModal repondeur;
    // The service-level dialog must open with 40 checked. The callback sets the row's level and
    // closes the dialog with its "pushButton".
    repondeur.agir([niveau](QWidget* fenetre) {
        auto* dialogue = qobject_cast<DialogOptionsNiveauDeService*>(fenetre);
        QVERIFY(dialogue);
        QCOMPARE(dialogue->getNiveauService(), 40);
        dialogue->setNiveauService(niveau);
        dialogue->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    });
    const QString courant = QDir::currentPath();
    // The current folder is moved to home, away from the batch folder, so the letters are found
    // beside the batch and not through the current folder. It is restored right after the import.
    QDir::setCurrent(m_dossier->home());
    m_fenetre->Vandril_importerLot(QFileInfo(dossier + QStringLiteral("/lot.csv")));
    QDir::setCurrent(courant);

    // The "../" row is refused with its box ("Aucun" imports nothing).
    QCOMPARE(repondeur.boites().size(), niveau == -1 ? 1 : 2);
    QList<int> lues;
    QStringList noms;
    for (int i = 0; i < preparations()->rowCount(); ++i) {
        const Enveloppe* enveloppe = preparations()->getOperation(i)->getEnveloppe();
        lues << enveloppe->getOptions();
        noms << enveloppe->getDestinataireOriginal()->getNom();
        QCOMPARE(enveloppe->getNiveauService(), niveau);
        // A bool compared with the size reads as 0 or 1, so only Durand may carry exactly one
        // attachment.
        QCOMPARE(enveloppe->getDocument()->getCheminsPiecesJointes().size(), noms.last() == QStringLiteral("Durand"));
    }
    if (niveau == -1) {
        // "Aucun": no level to send at, so nothing is made.
        QCOMPARE(lues, QList<int>());
        return;
    }
    // Petit's row is the only one dropped. The others keep the batch's order.
    QCOMPARE(noms, (QStringList{QStringLiteral("Martin"), QStringLiteral("Durand"), QStringLiteral("Grand")}));
    QCOMPARE(lues, options);
    QVERIFY(QFileInfo::exists(m_dossier->home() + QStringLiteral("/dehors.pdf")));
    viderPreparations();
}

// A batch the import dialog cannot open: its message, then nothing more
// (no service-level question, no walk over a missing file).
void TestFenetreZomek::lotIllisible()
{
    viderPreparations();
    const QString dossier = dossierTest(QStringLiteral("illisible.csv"));
    RepondeurModal repondeur;
    // The path is whatever dossierTest returns for "illisible.csv", which the import dialog cannot
    // open.
    m_fenetre->Vandril_importerLot(QFileInfo(dossier));
    QCOMPARE(repondeur.boites().size(), 1);
    // The one box must not be the service-level dialog. The toolbar is enabled again, and nothing
    // is added.
    QVERIFY(repondeur.boites().first().classe != QStringLiteral("DialogOptionsNiveauDeService"));
    QCOMPARE(preparations()->rowCount(), 0);
    QVERIFY(m_fenetre->getUi().groupBoxToolbar->isEnabled());
}

// The service-level dialog: Ok and Escape both give the checked level
// (40 preset), "Aucun" gives -1.
void TestFenetreZomek::niveauDeService_data()
{
    QTest::addColumn<QString>("choix");
    QTest::addColumn<bool>("echap");
    QTest::addColumn<int>("niveau");
    QTest::newRow("Ok") << QString() << false << 40;
    QTest::newRow("Echap") << QString() << true << 40;
    QTest::newRow("Aucun puis Ok") << QStringLiteral("radioButtonAucun") << false << -1;
    QTest::newRow("Simple puis Echap") << QStringLiteral("radioButtonSimple") << true << 10;
}

void TestFenetreZomek::niveauDeService()
{
    QFETCH(QString, choix);
    QFETCH(bool, echap);
    QFETCH(int, niveau);
    // The dialog has no parent. Its object name and title are checked before use.
    DialogOptionsNiveauDeService dialogue(nullptr);
    QCOMPARE(dialogue.objectName(), QStringLiteral("DialogOptionsNiveauDeServiceClass"));
    QCOMPARE(dialogue.windowTitle(), QStringLiteral("Sélection du niveau de service"));
    // Preset to 40, so the Ok and Escape rows with no radio button clicked both read 40 back.
    dialogue.setNiveauService(40);
    RepondeurModal repondeur;
    // Clicks the given radio button, if any, then closes with Escape or the "Ok" button. Escape is
    // rejected but still keeps the checked level, as "Simple puis Echap" expecting 10 shows.
    repondeur.agir([&](QWidget* fenetre) {
        if (!choix.isEmpty())
            fenetre->findChild<QRadioButton*>(choix)->click();
        if (echap)
            QTest::keyClick(fenetre, Qt::Key_Escape);
        else
            RepondeurModal::appuyerSur(fenetre, QStringLiteral("Ok"));
    });
    QCOMPARE(dialogue.exec(), echap ? int(QDialog::Rejected) : int(QDialog::Accepted));
    QCOMPARE(dialogue.getNiveauService(), niveau);
}

// --- Summaries ------------------------------------------------------------------

void TestFenetreZomek::resume_data()
{
    // Each row gives the preparations, the state the summary is asked for (-100 before sending,
    // -98 after), and the exact HTML expected.
    QTest::addColumn<QList<Preparation>>("liste");
    QTest::addColumn<int>("quand");
    QTest::addColumn<QString>("html");
    // Every bold or red heading is a paragraph with these styles. section() wraps a title and its
    // list items.
    const QString titre = QStringLiteral("<p align=\"center\" style=\"font-size:18px;\">");
    const auto section = [](const QString& nom, const QString& elements) {
        return QStringLiteral("<p style=\"font-size:14px;font-weight:bold;\">") + nom
               + QStringLiteral("</p><ul style=\"font-size:14px;\">") + elements + QStringLiteral("</ul>");
    };
    // Before sending, the -99 failure counts as waiting, making 4. Levels 10, 30, 40 and 40 give
    // Simple 1, Recommandé 1 and Recommandé AR 2, and the single delay of 8 gives "après 8 jours :
    // 1".
    QTest::newRow("avant envoi, 3 en attente et 1 en echec")
        << QList<Preparation>{{-100, 10, 0, 0, 0, 0, 0, 0, 0}, {-100, 30, 0, 0, 0x10, 0, 1, 1, 3},
                              {-100, 40, 10, 20, 0x8, 8, 0, 0, 0}, {-99, 40, 0, 0, 0x20, 0, 1, 1, 3}}
        << -100
        << titre + QStringLiteral("4 préparation(s) en attente d'envoi</p>")
               + section(QStringLiteral("Types d'envoi"),
                         QStringLiteral("<li>Simple : 1</li><li>Recommandé : 1</li><li>Recommandé AR : 2</li>"))
               + section(QStringLiteral("Avec retour prépayé de type"), QStringLiteral("<li>Prioritaire : 1</li>"))
               + section(QStringLiteral("Options d'envoi sous forme imprimée"),
                         QStringLiteral("<li>Garder les options d'abonnement : 1</li>"
                                        "<li>Acheminer sous forme imprimée si pas de relève : 1</li>"
                                        "<li>Interdire l'acheminement sous forme imprimée : 1</li>"
                                        "<li>Forcer l'acheminement sous forme imprimée : 1</li>"))
               + section(QStringLiteral("Options d'impression"),
                         QStringLiteral("<li>Recto : 2</li><li>Recto / verso : 1</li><li>Noir & blanc : 2</li>"
                                        "<li>Couleur : 1</li><li>Forcer l'envoi dans une grande enveloppe : 1</li>"))
               + section(QStringLiteral("Délais d'impression si pas de relève"),
                         QStringLiteral("<li>après 8 jours : 1</li>"));
    // After sending with only failures, the summary is the red line alone, with no success part.
    QTest::newRow("apres envoi, 2 en echec, aucun reussi")
        << QList<Preparation>{{-99, 10, 0, 0, 0, 0, 0, 0, 0}, {-99, 10, 0, 0, 0, 0, 0, 0, 0}} << -98
        << QStringLiteral("<p align=\"center\"style=\"font-size:18px;color:red;weight:bold;\">2 envoi(s) en erreur</p>");
    // One -99 gives the red line and four -98 at level 20 give "Prioritaire : 4". Delays are
    // listed in increasing order, 8 twice then 30 once; the 0x18 preparation counts under "Forcer"
    // and adds no delay line.
    QTest::newRow("apres envoi, forcé avec 0x8 et délais 30, 8, 8")
        << QList<Preparation>{{-98, 20, 0, 0, 0x18, 5, 0, 0, 0}, {-98, 20, 0, 0, 0x8, 30, 0, 0, 0},
                              {-98, 20, 0, 0, 0x8, 8, 0, 0, 0}, {-98, 20, 0, 0, 0x8, 8, 0, 0, 0},
                              {-99, 20, 0, 0, 0, 0, 0, 0, 0}}
        << -98
        << QStringLiteral("<p align=\"center\"style=\"font-size:18px;color:red;weight:bold;\">1 envoi(s) en erreur</p>")
               + titre + QStringLiteral("4 envoi(s) réussi(s)</p>")
               + section(QStringLiteral("Types d'envoi"), QStringLiteral("<li>Prioritaire : 4</li>"))
               + section(QStringLiteral("Options d'envoi sous forme imprimée"),
                         QStringLiteral("<li>Acheminer sous forme imprimée si pas de relève : 3</li>"
                                        "<li>Forcer l'acheminement sous forme imprimée : 1</li>"))
               + section(QStringLiteral("Options d'impression"),
                         QStringLiteral("<li>Recto : 4</li><li>Noir & blanc : 4</li>"))
               + section(QStringLiteral("Délais d'impression si pas de relève"),
                         QStringLiteral("<li>après 8 jours : 2</li><li>après 30 jours : 1</li>"));
    // A letter of unknown outcome is neither waiting before a sending nor
    // failed after one that did not try it.
    QTest::newRow("avant envoi, 1 en attente et 1 d'issue inconnue")
        << QList<Preparation>{{-100, 10, 0, 0, 0, 0, 0, 0, 0}, {-99, 40, 0, 0, 0, 0, 0, 0, 0, true}} << -100
        << titre + QStringLiteral("1 préparation(s) en attente d'envoi</p>")
               + section(QStringLiteral("Types d'envoi"), QStringLiteral("<li>Simple : 1</li>"))
               + section(QStringLiteral("Options d'envoi sous forme imprimée"),
                         QStringLiteral("<li>Garder les options d'abonnement : 1</li>"))
               + section(QStringLiteral("Options d'impression"),
                         QStringLiteral("<li>Recto : 1</li><li>Noir & blanc : 1</li>"));
    // Before sending, a preparation of unknown outcome is neither waiting nor failed, so nothing
    // is listed and the HTML is empty.
    QTest::newRow("avant envoi, seulement d'issue inconnue")
        << QList<Preparation>{{-99, 40, 0, 0, 0, 0, 0, 0, 0, true}} << -100 << QString();
    // After sending, the unknown outcome gets its own red line, ahead of the success title.
    QTest::newRow("apres envoi, 1 reussi et 1 d'issue inconnue")
        << QList<Preparation>{{-98, 10, 0, 0, 0, 0, 0, 0, 0}, {-99, 40, 0, 0, 0, 0, 0, 0, 0, true}} << -98
        << QStringLiteral("<p align=\"center\"style=\"font-size:18px;color:red;weight:bold;\">1 envoi(s) d'issue "
                          "inconnue, peut-être déposé(s) : non renvoyé(s) sans votre confirmation</p>")
               + titre + QStringLiteral("1 envoi(s) réussi(s)</p>")
               + section(QStringLiteral("Types d'envoi"), QStringLiteral("<li>Simple : 1</li>"))
               + section(QStringLiteral("Options d'envoi sous forme imprimée"),
                         QStringLiteral("<li>Garder les options d'abonnement : 1</li>"))
               + section(QStringLiteral("Options d'impression"),
                         QStringLiteral("<li>Recto : 1</li><li>Noir & blanc : 1</li>"));
    // Mended fault: letters the user deleted or replaced, which every gate
    // refuses, were counted as possibly deposited.
    QTest::newRow("apres envoi, 1 reussi et 2 supprimees ou remplacees")
        << QList<Preparation>{{-98, 10, 0, 0, 0, 0, 0, 0, 0},
                              {-99, 40, 0, 0, 0, 0, 0, 0, 0, true, true},
                              {-99, 40, 0, 0, 0, 0, 0, 0, 0, true, true}}
        << -98
        << QStringLiteral("<p align=\"center\"style=\"font-size:18px;color:red;weight:bold;\">2 courrier(s) "
                          "supprimé(s) ou remplacé(s) par une version plus récente : non envoyé(s)</p>")
               + titre + QStringLiteral("1 envoi(s) réussi(s)</p>")
               + section(QStringLiteral("Types d'envoi"), QStringLiteral("<li>Simple : 1</li>"))
               + section(QStringLiteral("Options d'envoi sous forme imprimée"),
                         QStringLiteral("<li>Garder les options d'abonnement : 1</li>"))
               + section(QStringLiteral("Options d'impression"),
                         QStringLiteral("<li>Recto : 1</li><li>Noir & blanc : 1</li>"));
    // Mended fault: versions held for the user's choice, refused before
    // their frame left because another version of the letter may be with
    // the operator, were counted as possibly deposited themselves.
    const QString remise = QStringLiteral(
        "Issue inconnue : une version antérieure de cette lettre a peut-être été déposée par un autre programme, qui "
        "l'envoyait ; la version modifiée affichée ici n'a pas été envoyée. Elle n'est pas envoyée sans confirmation ; "
        "vérifiez-la avant de l'envoyer.");
    // The remise and corrigee notices are counted together as awaiting the user's choice (2).
    // coupee stays an unknown outcome (1), and its red line comes second.
    const QString corrigee = QStringLiteral(
        "Issue inconnue : une version antérieure de cette lettre a aussi été modifiée par un autre programme, qui en "
        "garde une autre version. Elle n'est pas envoyée sans confirmation ; vérifiez laquelle envoyer.");
    const QString coupee = QStringLiteral(
        "Issue inconnue : l'envoi a été interrompu avant la réponse de l'opérateur. Cette lettre a peut-être été "
        "déposée et ne sera pas renvoyée ; vérifiez-la avant de l'envoyer à nouveau.");
    QTest::newRow("apres envoi, 1 reussi, 2 versions en attente d'un choix et 1 d'issue inconnue")
        << QList<Preparation>{{-98, 10, 0, 0, 0, 0, 0, 0, 0},
                              {-99, 40, 0, 0, 0, 0, 0, 0, 0, true, false, remise},
                              {-99, 40, 0, 0, 0, 0, 0, 0, 0, true, false, corrigee},
                              {-99, 40, 0, 0, 0, 0, 0, 0, 0, true, false, coupee}}
        << -98
        << QStringLiteral("<p align=\"center\"style=\"font-size:18px;color:red;weight:bold;\">2 courrier(s) non "
                          "envoyé(s), en attente de votre choix : une autre version de la même lettre a été modifiée "
                          "ailleurs, ou peut-être déjà déposée</p>"
                          "<p align=\"center\"style=\"font-size:18px;color:red;weight:bold;\">1 envoi(s) d'issue "
                          "inconnue, peut-être déposé(s) : non renvoyé(s) sans votre confirmation</p>")
               + titre + QStringLiteral("1 envoi(s) réussi(s)</p>")
               + section(QStringLiteral("Types d'envoi"), QStringLiteral("<li>Simple : 1</li>"))
               + section(QStringLiteral("Options d'envoi sous forme imprimée"),
                         QStringLiteral("<li>Garder les options d'abonnement : 1</li>"))
               + section(QStringLiteral("Options d'impression"),
                         QStringLiteral("<li>Recto : 1</li><li>Noir & blanc : 1</li>"));
    // An empty list gives empty HTML.
    QTest::newRow("liste vide") << QList<Preparation>{} << -100 << QString();
    // After sending, a list holding only a waiting preparation gives empty HTML.
    QTest::newRow("apres envoi, rien d'envoye") << QList<Preparation>{{-100, 10, 0, 0, 0, 0, 0, 0, 0}} << -98 << QString();
}

void TestFenetreZomek::resume()
{
    QFETCH(QList<Preparation>, liste);
    QFETCH(int, quand);
    QFETCH(QString, html);
    // The vector owns every Operation until the end of the slot. pointeurs only borrows them for
    // resumePreparations.
    std::vector<std::unique_ptr<Operation>> operations;
    // The list starts with a null entry, so resumePreparations is given one more pointer than the
    // row has preparations.
    QList<Operation*> pointeurs{nullptr};
    for (const Preparation& p : liste) {
        MetaDonnees meta;
        const InfosCourrierHybride infos(p.duplex, p.couleur, p.enveloppe);
        // The same small letter is written again for each preparation, so every envelope's file
        // exists.
        m_dossier->ecrireFichier(QStringLiteral("resume.pdf"), "lettre");
        auto* enveloppe = new Enveloppe(p.niveau, p.nature, session()->getProfil(), PreparationTest::destinataire(QStringLiteral("R")),
                                        m_dossier->fichier(QStringLiteral("resume.pdf")), {}, meta, p.options,
                                        infos, p.delai, QDateTime(), p.retour);
        auto operation = std::make_unique<Operation>(session());
        operation->setEnveloppe(enveloppe, true);
        // The state, the unknown-outcome flag and one of two errors come from the row. A set-aside
        // row gets DEPOT_LETTRE_ECARTEE, while a notice text gets DEPOT_ISSUE_INCONNUE with
        // "Session::deposer" and the text.
        operation->setEtat(p.etat);
        operation->setIssueInconnue(p.inconnue);
        if (p.ecartee)
            operation->setErreur(new ExceptionsQuorvane(CodeErreur::DEPOT_LETTRE_ECARTEE, {}));
        else if (!p.avis.isEmpty())
            operation->setErreur(new ExceptionsQuorvane(CodeErreur::DEPOT_ISSUE_INCONNUE,
                                                        QStringList{QStringLiteral("Session::deposer"), p.avis}));
        pointeurs << operation.get();
        operations.push_back(std::move(operation));
    }
    // The HTML must match exactly, including order, spacing and the missing space before "style"
    // in the red lines.
    QCOMPARE(resumePreparations(pointeurs, quand), html);
}
