// The texts handed to Zomek: the arguments it is started or handed over
// with, and the queue that keeps them until their letters are saved.
#include "tst_FenetreZomek.h"

#include "CaptureErreurStandard.h"
#include "DisqueExt4.h"
#include "DossierLectureSeule.h"

#include <QScopeGuard>

// --- Arguments handed over ------------------------------------------------------

void TestFenetreZomek::argumentAbsolu_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("attendu"); // @ stands for the starting folder
    QTest::newRow("PDF relatif") << QStringLiteral("sans_phrase.pdf") << QStringLiteral("@/sans_phrase.pdf");
    QTest::newRow("sous-dossier et blancs") << QStringLiteral("lots/lot de juin.pdf")
                                            << QStringLiteral("@/lots/lot de juin.pdf");
    QTest::newRow("dossier parent") << QStringLiteral("../entree.xml") << QStringLiteral("@/../entree.xml");
    QTest::newRow("absolu") << QStringLiteral("/srv/lot.pdf") << QStringLiteral("/srv/lot.pdf");
    QTest::newRow("lot relatif") << QStringLiteral("vandril;lot.csv") << QStringLiteral("vandril;@/lot.csv");
    QTest::newRow("lot en capitales, autre separateur")
        << QStringLiteral("VANDRIL lots/lot.csv") << QStringLiteral("VANDRIL @/lots/lot.csv");
    QTest::newRow("lot absolu") << QStringLiteral("vandril;/srv/lot.csv") << QStringLiteral("vandril;/srv/lot.csv");
    QTest::newRow("prefixe seul") << QStringLiteral("vandril") << QStringLiteral("vandril");
    QTest::newRow("prefixe et separateur") << QStringLiteral("vandril;") << QStringLiteral("vandril;");
    QTest::newRow("vide") << QString() << QString();
}

// A path handed to the first Zomek names the file in the folder the user
// started from (mended: the first Zomek read it in its own folder).
void TestFenetreZomek::argumentAbsolu()
{
    QFETCH(QString, argument);
    QFETCH(QString, attendu);
    const QString depart = m_dossier->home() + QStringLiteral("/depart");
    QCOMPARE(ArgumentsZomek::rendreAbsolu(argument, depart), attendu.replace(u'@', depart));
}

// The program's name and the proxifier's final marker are no paths.
void TestFenetreZomek::argumentsDuProgramme()
{
    const QString depart = m_dossier->home();
    QCOMPARE(ArgumentsZomek::rendreAbsolus({QStringLiteral("Zomek"), QStringLiteral("a.pdf"), QStringLiteral("proxifie")},
                                           depart),
             (QStringList{QStringLiteral("Zomek"), depart + QStringLiteral("/a.pdf"), QStringLiteral("proxifie")}));
    QCOMPARE(ArgumentsZomek::rendreAbsolus({QStringLiteral("Zomek"), QStringLiteral("proxifie")}, depart),
             (QStringList{QStringLiteral("Zomek"), QStringLiteral("proxifie")}));
    QCOMPARE(ArgumentsZomek::rendreAbsolus({QStringLiteral("Zomek")}, depart), QStringList{QStringLiteral("Zomek")});
}


// --- The queue of texts -----------------------------------------------------

void TestFenetreZomek::file_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("imprimante");
    QTest::addColumn<QStringList>("traces");
    QTest::newRow("lot, prefixe en capitales et point-virgule")
        << QStringList{QStringLiteral("VANDRIL;x.csv")} << QString()
        << QStringList{QStringLiteral("x.csv\tFenetre::Vandril_importerLot")};
    QTest::newRow("lot de moins de 8 caracteres, pris entier")
        << QStringList{QStringLiteral("vandril")} << QString()
        << QStringList{QStringLiteral("vandril\tFenetre::Vandril_importerLot")};
    QTest::newRow("automatisation en .XML")
        << QStringList{QStringLiteral("/absent/lot.XML")} << QString()
        << QStringList{QStringLiteral("/absent/lot.XML\tXMLFactory::chargerFichierXml")};
    QTest::newRow("PDF pris dans le dossier imprimante")
        << QStringList{QStringLiteral("/ailleurs/lettre.pdf")} << QStringLiteral("/imprimante")
        << QStringList{QStringLiteral("Fichier PDF ou répertoire non valide :\n/imprimante/lettre.pdf")};
    QTest::newRow("ordre d'arrivee")
        << QStringList{QStringLiteral("b.pdf"), QStringLiteral("vandril a.csv"), QStringLiteral("c.xml")} << QString()
        << QStringList{QStringLiteral("Fichier PDF ou répertoire non valide :\nb.pdf"), QStringLiteral("a.csv\tFenetre::Vandril_importerLot"),
                       QStringLiteral("c.xml\tXMLFactory::chargerFichierXml")};
}

// Mended fault: a text left by an earlier run (here a claims batch) whose
// letters a synchronisation had since moved into the shared folder was made
// again at the next start: the list shows that folder only once it is
// synchronised, and the record knows nothing of letters not sent. Its
// letters are looked for in that folder too: nothing is made. Just before
// the last case: a second window takes the process-wide XML folder.
void TestFenetreZomek::texteReprisDansLePartage()
{
    viderPreparations();
    const QString partageAvant = session()->getEmplacementPartage();
    const auto retablir = qScopeGuard([&] {
        viderPreparations();
        session()->setEmplacementPartage(partageAvant);
    });
    session()->setEmplacementPartage(dossierTest(QStringLiteral("partage-repris")));
    const QString lot = dossierTest(QStringLiteral("lot-repris")) + QStringLiteral("/lot.csv");
    QVERIFY(F::ecrire(QFileInfo(lot).absolutePath() + QStringLiteral("/l1.pdf"), F::lettre("l1")));
    QVERIFY(F::ecrire(lot, "Civilite;Nom;Prenom;Adresse_1;CP;Ville;Document_1\n"
                           "M.;Martin;Jean;1 rue Haute;75011;Paris;l1.pdf\n"));
    const QByteArray marque = "5a0c2b1e7d3f40a89e61c0d2b4a7f318";
    const IdentiteLettre identite = IdentiteLettre::deRang(IdentiteLettre::depuisOctets(QByteArray::fromHex(marque)), 0);

    // The earlier run: the text's one letter, under the identity its mark
    // and rank give, moved into the shared folder; the next start's list,
    // the folder not read yet, is empty.
    Operation* lettre = ajouter(QStringLiteral("Martin"), -100);
    lettre->getEnveloppe()->setIdentite(identite);
    session()->sauverPreparationsPartagees();
    preparations()->supprimerOperation(lettre);
    lettre->deleteLater();
    QCOMPARE(identitesPartagees(session()->getRepertoirePartage()), QSet<IdentiteLettre>{identite});
    const QString file = QFileInfo(m_fenetre->getTextesRecus()->chemin()).absoluteFilePath();
    QVERIFY(F::ecrire(file, marque + ' ' + (QStringLiteral("vandril;") + lot).toUtf8().toPercentEncoding() + '\n'));
    // Treated, it may stay queued until a save the window below does not
    // wait for: the next window must not find it.
    const auto sansFile = qScopeGuard([&file] { QFile::remove(file); });

    Fenetre fenetre;
    nouvellesTraces(*m_dossier);
    RepondeurModal repondeur;
    fenetre.initialiser();
    const QString lignes = nouvellesTraces(*m_dossier);
    QCOMPARE(preparations()->rowCount(), 0);
    QVERIFY2(lignes.contains(QStringLiteral("courrier déjà fait par un traitement précédent du texte : ") + identite.texte()),
             qPrintable(lignes));
}

// Mended fault: an automation file handed over while the shared folder
// could not take its preparation (its disk gone, or read-only) was shown in
// an error box and then dropped from the queue: its letter was never made,
// and nothing said it was lost. It stays queued on the disk, told as kept;
// the next pass (here a text handed after the repair) makes it once, then
// the text behind it.
void TestFenetreZomek::texteXmlPartageInaccessible_data()
{
    QTest::addColumn<bool>("lectureSeule");
    QTest::newRow("partage debranche") << false;
    QTest::newRow("partage en lecture seule") << true;
}

void TestFenetreZomek::texteXmlPartageInaccessible()
{
    QFETCH(bool, lectureSeule);
    const QString partageAvant = session()->getEmplacementPartage();
    DisqueAmovible disque(m_dossier->fichier(QStringLiteral("partage-texte-xml-%1").arg(int(lectureSeule))));
    if (!disque.estBranche())
        QSKIP(qPrintable(disque.raison()));
    std::unique_ptr<DossierLectureSeule> protege;
    const auto retablir = qScopeGuard([&] {
        protege.reset();
        disque.rebrancher();
        viderPreparations();
        session()->setEmplacementPartage(partageAvant);
    });
    viderPreparations();
    session()->setEmplacementPartage(disque.pointMontage());
    const QString partage = session()->getRepertoirePartage();
    QVERIFY(QDir().mkpath(partage));
    const QString entrees = dossierTest(QStringLiteral("texte-xml-partage-%1").arg(int(lectureSeule)));
    const auto entree = [&](const QString& nom) {
        F::ecrire(entrees + QLatin1Char('/') + nom + QStringLiteral(".pdf"), F::lettre(nom.toUtf8()));
        F::ecrire(entrees + QLatin1Char('/') + nom + QStringLiteral(".xml"),
                  F::xmlEntree({{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                                {ENVELOPPE_COURRIER, nom + QStringLiteral(".pdf")},
                                {DESTINATAIRE_NOM, QStringLiteral("Martin")},
                                {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
                                {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
                                {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")}}));
        return entrees + QLatin1Char('/') + nom + QStringLiteral(".xml");
    };
    const QString a = entree(QStringLiteral("a"));
    const QString b = entree(QStringLiteral("b"));
    const QString reglages = QFileInfo(m_fenetre->getTextesRecus()->chemin()).absolutePath();
    QCOMPARE(TextesRecus(reglages).textes(), QStringList());

    if (lectureSeule) {
        protege = std::make_unique<DossierLectureSeule>(partage);
        if (!protege->estMonte())
            QSKIP("a read-only file system needs root");
    } else {
        QVERIFY(disque.debrancher());
    }
    {
        RepondeurModal repondeur;
        // The box as a person sees it on the screen, then answered.
        QStringList problemes;
        repondeur.agir([&problemes](QWidget* boite) {
            problemes = ControleEcran::verifier(boite, ControleEcran::GRAND) + ControleEcran::textesCoupes(boite);
            if (!ControleEcran::capturer(boite, QStringLiteral("fichier-automatisation-garde")))
                problemes << QStringLiteral("capture non écrite");
            QTest::keyClick(boite, Qt::Key_Escape);
        });
        m_fenetre->messageRecu(a);
        QVERIFY(repondeur.attendre(1));
        // Kept on the disk, for the next pass or the next start.
        QCOMPARE(TextesRecus(reglages).textes(), QStringList{a});
        QCOMPARE(m_fenetre->getTextesRecus()->textes(), QStringList{a});
        QCOMPARE(preparations()->rowCount(), 0);
        if (!lectureSeule)
            QCOMPARE(QDir(disque.pointMontage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite& avis = repondeur.boites().first();
        QCOMPARE(avis.titre, QStringLiteral("Fichier d'automatisation gardé"));
        QVERIFY2(avis.texte.contains(QStringLiteral("« %1 »").arg(QDir::toNativeSeparators(a)))
                     && avis.texte.contains(QStringLiteral("Ne le donnez pas de nouveau à Zomek")),
                 qPrintable(avis.texte));
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QLatin1Char('\n'))));
    }

    protege.reset();
    if (!lectureSeule)
        QVERIFY(disque.rebrancher());
    RepondeurModal repondeur;
    m_fenetre->messageRecu(b);
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
    QCOMPARE(QDir(partage).entryList(QDir::Files).size(), 2);
    QCOMPARE(identitesPartagees(partage).size(), 2);
    QCOMPARE(preparations()->rowCount(), 2);
    QCOMPARE(m_fenetre->getTextesRecus()->textes(), QStringList());
    QCOMPARE(TextesRecus(reglages).textes(), QStringList());
}

// Last: a second window takes the process-wide XML folder with it.
// Texts received while the window is busy wait, then go in arrival order,
// each by its kind; a failing one is shown once and the others go on.
void TestFenetreZomek::file()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, imprimante);
    QFETCH(QStringList, traces);
    ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_IMPRIMANTE, imprimante,
                                        CONFIGURATION_ABONNE);
    // Treated, a text may stay queued until a save the window below does
    // not wait for (on a loaded machine): the next row's window must not
    // find it, and tell it a second time.
    const QString file = QFileInfo(m_fenetre->getTextesRecus()->chemin()).absoluteFilePath();
    const auto sansFile = qScopeGuard([&file] { QFile::remove(file); });
    // A window of its own, busy until its set-up (which reads the printer
    // folder) ends by treating the queue.
    Fenetre fenetre;
    nouvellesTraces(*m_dossier);
    for (const QString& message : messages)
        fenetre.messageRecu(message);
    // A PDF that is not there is told in its box, without a trace line:
    // boxes and traces are read in the order they come.
    QString lignes;
    RepondeurModal repondeur;
    repondeur.setAuPassage([&](const RepondeurModal::Boite& boite) {
        lignes += nouvellesTraces(*m_dossier);
        if (boite.titre == QStringLiteral("erreur"))
            lignes += boite.texte + QLatin1Char('\n');
    });
    fenetre.initialiser();
    QCOMPARE(repondeur.boites().size(), messages.size());
    lignes += nouvellesTraces(*m_dossier);
    qsizetype position = 0;
    for (const QString& trace : traces) {
        const qsizetype trouve = lignes.indexOf(trace, position);
        QVERIFY2(trouve >= 0, qPrintable(trace + QStringLiteral("\n---\n") + lignes));
        QCOMPARE(lignes.count(trace), 1);
        position = trouve;
    }
    QVERIFY(!fenetre.estOccupe());
    ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_IMPRIMANTE, QString(),
                                        CONFIGURATION_ABONNE);
}
// The address book's first opening in a session, from the window's
// button: at its layout's size, frame and all on the screen.
void TestFenetreZomek::carnetPremiereOuverture()
{
    auto* carnet = Trel::instance()->getDialogCarnetAdresses();
    // As the login leaves it.
    carnet->initialiser();
    const QStringList problemes = ControleEcran::premiereOuverture(carnet, ControleEcran::GRAND);
    QVERIFY(ControleEcran::capturer(carnet, QStringLiteral("premiere-ouverture-carnet-adresses-zomek-1366x768")));
    carnet->hide();
    QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
}

// Return or Escape pressed on a question that deletes or empties deletes
// nothing: No is the default of every such question (a mended fault:
// with no default button, Return answered Yes).
void TestFenetreZomek::retourNeSupprimeRien_data()
{
    QTest::addColumn<int>("cas");
    QTest::addColumn<int>("touche");
    const QList<QPair<const char*, Suppression>> cas{
        {"Tout supprimer", Suppression::ToutSupprimer},
        {"Tout supprimer avant une generation", Suppression::ToutSupprimerAvantGeneration},
        {"Vider", Suppression::Vider},
        {"Supprimer une preparation", Suppression::Preparation},
        {"Supprimer un contact", Suppression::Contact},
        {"Supprimer tous les contacts", Suppression::TousContacts},
        {"Ajouter des fichiers de contacts", Suppression::AjoutFichiersContacts},
        {"Supprimer un courrier recu", Suppression::CourrierRecu}};
    for (const auto& [nom, suppression] : cas) {
        QTest::addRow("%s, Entree", nom) << int(suppression) << int(Qt::Key_Return);
        QTest::addRow("%s, Echap", nom) << int(suppression) << int(Qt::Key_Escape);
    }
}

void TestFenetreZomek::retourNeSupprimeRien()
{
    QFETCH(int, cas);
    QFETCH(int, touche);
    viderPreparations();
    session()->getReceptions()->vider();
    ModelListeContact* contacts = session()->getContacts();
    contacts->detruireContacts();
    ajouter(QStringLiteral("Reussie"), -98);
    ajouter(QStringLiteral("Attente"), -100);
    contacts->ajouterContact(new Destinataire(PreparationTest::destinataire(QStringLiteral("Contact"))));
    auto* recu = new Operation(session());
    recu->setEnveloppe(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                                  PreparationTest::destinataire(QStringLiteral("Recu"))),
                       false);
    recu->setEtat(-98);
    session()->getReceptions()->ajouterOperation(recu);
    const auto compter = [&] {
        return QList<int>{preparations()->rowCount(), contacts->rowCount(), session()->getReceptions()->rowCount()};
    };
    const QList<int> avant = compter();
    DialogCarnetAdresses* carnet = Trel::instance()->getDialogCarnetAdresses();
    carnet->initialiser();
    auto* tableContacts = carnet->findChild<QTableView*>(QStringLiteral("tableViewContacts"));
    QVERIFY(tableContacts);

    RepondeurModal repondeur;
    repondeur.agir([touche](QWidget* question) {
        QWidget* cible = question->focusWidget() ? question->focusWidget() : question;
        QTest::keyClick(cible, Qt::Key(touche));
    });
    switch (Suppression(cas)) {
    case Suppression::ToutSupprimer:
        m_fenetre->getUi().pushButtonToutSupprimer->click();
        break;
    case Suppression::ToutSupprimerAvantGeneration:
        QVERIFY(m_fenetre->toutSupprimer(true) != QMessageBox::Yes);
        break;
    case Suppression::Vider:
        m_fenetre->getUi().pushButtonVider->click();
        break;
    case Suppression::Preparation: {
        QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
        table->selectionModel()->select(preparations()->index(0, 1),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_fenetre->getUi().pushButtonContactsSupprimer->click();
        break;
    }
    case Suppression::Contact:
    case Suppression::TousContacts:
        tableContacts->selectionModel()->setCurrentIndex(tableContacts->model()->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect
                                                             | QItemSelectionModel::Rows);
        if (Suppression(cas) == Suppression::Contact)
            carnet->on_SupprimerContact();
        else
            carnet->on_ToutSupprimer();
        break;
    case Suppression::AjoutFichiersContacts:
        carnet->getDialogFichiersContacts()->ajouter();
        break;
    case Suppression::CourrierRecu: {
        QTableView* table = Trel::instance()->getTabReception()->findChild<QTableView*>(
            QStringLiteral("tableViewEnveloppes"));
        QVERIFY(table);
        table->selectionModel()->select(session()->getReceptions()->index(0, 1),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Trel::instance()->getTabReception()->on_SupprimerCourrier();
        break;
    }
    }
    // The one question, and no window that a Yes would have opened.
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().classe, QStringLiteral("QMessageBox"));
    QCOMPARE(compter(), avant);
    viderPreparations();
    session()->getReceptions()->vider();
    contacts->detruireContacts();
}

// The very last case: "Oui" ends the run with 0, the window closed.
void TestFenetreZomek::fermetureConfirmee()
{
    viderPreparations();
    EnregistreurSorties sorties;
    RepondeurModal repondeur;
    repondeur.appuyer(QStringLiteral("Oui"));
    QVERIFY(m_fenetre->close());
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(sorties.codes(), QList<int>{0});
    QVERIFY(m_fenetre->estFermee());
    QVERIFY(!m_fenetre->isVisible());
}

QTEST_MAIN(TestFenetreZomek)

// The queue of the texts handed over, alone: each text kept whole on the
// disk (a line break and accents included), with its mark, and read back by
// the next run in its order. Taken for its treatment, a text stays in the
// file (a stop then leaves it for the next start, under the same mark); it
// leaves the file once its treatment ended and its letters are saved, and
// the file goes with the last one. A folder that cannot hold it (here one
// that is gone, never made again) keeps the text in memory, and a stop names
// it on the standard error.
void TestFenetreZomek::textesRecusSurLeDisque()
{
    const QString dossier = dossierTest(QStringLiteral("textes-recus"));
    const QStringList textes{QStringLiteral("/un dossier/lot 6.pdf"), QStringLiteral("vandril;/lots/été\nbis.csv")};
    {
        TextesRecus file(dossier);
        for (const QString& texte : textes)
            QVERIFY(file.ajouter(texte));
        QVERIFY(file.estGarde(textes.first()));
    }
    TextesRecus suivante(dossier);
    QCOMPARE(suivante.textes(), textes);
    const std::optional<TextesRecus::Pris> premier = suivante.prendre();
    QVERIFY(premier);
    QCOMPARE(premier->texte, textes.first());
    QVERIFY(premier->repris);
    QVERIFY(!premier->marque.estNulle());
    // Under treatment: still on the disk, with its mark, for a stop now.
    QCOMPARE(TextesRecus(dossier).textes(), textes);
    const std::optional<TextesRecus::Pris> coupe = TextesRecus(dossier).prendre();
    QVERIFY(coupe);
    QCOMPARE(coupe->marque, premier->marque);
    suivante.terminer(premier->marque);
    QVERIFY(suivante.retirerTraites());
    QCOMPARE(TextesRecus(dossier).textes(), textes.mid(1));
    const std::optional<TextesRecus::Pris> second = suivante.prendre();
    QVERIFY(second);
    QCOMPARE(second->texte, textes.last());
    QVERIFY(suivante.estVide());
    QVERIFY(!suivante.prendre());
    suivante.terminer(second->marque);
    QVERIFY(suivante.retirerTraites());
    QVERIFY(!QFileInfo::exists(QDir(dossier).filePath(TextesRecus::NOM)));
    QCOMPARE(TextesRecus(dossier).textes(), QStringList());

    const QString disparu = dossier + QStringLiteral("/disparu");
    TextesRecus enMemoire(disparu);
    QVERIFY(!enMemoire.ajouter(textes.first()));
    QCOMPARE(enMemoire.textes(), textes.mid(0, 1));
    QVERIFY(!QFileInfo::exists(disparu));
    const CaptureErreurStandard erreur;
    enMemoire.nommerALArret();
    const QString ligne = QString::fromUtf8(erreur.lire());
    QVERIFY2(ligne.contains(textes.first()) && ligne.contains(QStringLiteral("donnez-le de nouveau à Zomek")),
             qPrintable(ligne));
}

// Mended fault: a text handed over while the settings folder refused its
// queue waited in memory only, and only the standard error named it, at the
// stop. The user reads it on screen as it arrives.
void TestFenetreZomek::texteNonGardeDitALEcran()
{
    const QString dossier = QFileInfo(m_fenetre->getTextesRecus()->chemin()).absolutePath();
    FichierImmuable immuable(dossier);
    if (!immuable.estPose())
        QSKIP("the settings folder cannot be made immutable here (root on ext4 only)");
    const QString texte = QStringLiteral("/absent/non-garde.pdf");
    RepondeurModal repondeur;
    m_fenetre->messageRecu(texte);
    QMessageBox* avis = nullptr;
    QTRY_VERIFY([&] {
        for (QWidget* fenetre : QApplication::topLevelWidgets())
            if (auto* boite = qobject_cast<QMessageBox*>(fenetre);
                boite && boite->isVisible() && boite->windowTitle() == QStringLiteral("Texte reçu non gardé"))
                avis = boite;
        return avis != nullptr;
    }());
    QVERIFY2(avis->text().contains(texte) && avis->text().contains(QStringLiteral("donnez-le de nouveau à Zomek")),
             qPrintable(avis->text()));
    avis->close();
    immuable.rendreModifiable();
}

// Mended fault: with the settings folder at the root of a disk that went,
// the queue was written beneath the empty mount point and counted kept (no
// word on screen); once the disk was back it hid there, and the file on
// the disk still listed the texts treated meanwhile.
void TestFenetreZomek::fileDisqueDebranche_data()
{
    QTest::addColumn<bool>("racine");
    QTest::newRow("dossier des reglages a la racine du disque") << true;
    // Passed before the mend as well (nothing can be written into a folder
    // missing beneath): kept as the guard of the words and of the return.
    QTest::newRow("dossier des reglages sur le disque") << false;
}

void TestFenetreZomek::fileDisqueDebranche()
{
    QFETCH(bool, racine);
    DisqueExt4 disque(dossierTest(QStringLiteral("cle-textes")));
    if (!disque.estMonte())
        QSKIP(qPrintable(disque.raison()));
    const QString point = disque.pointMontage();
    const QString dossier = racine ? point : point + QStringLiteral("/Quorvane");
    QVERIFY(QDir().mkpath(dossier));
    const QString a = QStringLiteral("/lots/a.pdf"), b = QStringLiteral("/lots/b.pdf"), c = QStringLiteral("/lots/c.pdf"),
                  d = QStringLiteral("/lots/d.pdf");
    TextesRecus file(dossier);
    QVERIFY(file.ajouter(a));
    QVERIFY(file.ajouter(b));
    const dev_t avant = disque.peripherique();

    QVERIFY(disque.debrancher());
    const std::optional<TextesRecus::Pris> pris = file.prendre();
    QVERIFY(pris);
    QCOMPARE(pris->texte, a);
    file.terminer(pris->marque);
    QVERIFY(!file.retirerTraites());
    QVERIFY(!file.ajouter(c));
    QVERIFY(!file.estGarde(c));
    QCOMPARE(file.textes(), (QStringList{b, c}));
    QCOMPARE(QDir(point).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(file.raison(), DossierEtabli::texteInaccessible(dossier));

    QVERIFY(disque.rebrancher());
    QVERIFY(disque.peripherique() != avant);
    QVERIFY(file.ajouter(d));
    QVERIFY(file.estGarde(c));
    QCOMPARE(TextesRecus(dossier).textes(), (QStringList{b, c, d}));
}

// Mended fault: two lines of the queue with one mark (a damaged file) were
// one text for the treatment: the second's letters took the identities of
// the first's and were taken for made. Each line gets a mark of its own,
// derived from the repeated one and its place among the lines carrying it:
// the same at every reading while the file cannot be rewritten, and written
// back as soon as it can.
void TestFenetreZomek::textesRecusMarqueRepetee()
{
    const QString dossier = dossierTest(QStringLiteral("marque-repetee"));
    const QString chemin = QDir(dossier).filePath(TextesRecus::NOM);
    const QByteArray m = "5a0c2b1e7d3f40a89e61c0d2b4a7f318";
    const QByteArray n = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    const QStringList textes{QStringLiteral("/lots/a.pdf"), QStringLiteral("/lots/b.pdf"), QStringLiteral("/lots/c.pdf"),
                             QStringLiteral("/lots/d.pdf")};
    const QList<QByteArray> marquesEcrites{m, m, n, m};
    QByteArray contenu = "# Zomek : textes reçus, traités à son prochain démarrage\n";
    for (qsizetype i = 0; i < textes.size(); ++i)
        contenu += marquesEcrites.at(i) + ' ' + textes.at(i).toUtf8().toPercentEncoding() + '\n';
    QVERIFY(F::ecrire(chemin, contenu));
    const auto marques = [](TextesRecus& file) {
        QList<QByteArray> prises;
        while (const std::optional<TextesRecus::Pris> pris = file.prendre())
            prises << pris->marque.octets().toHex();
        return prises;
    };

    QList<QByteArray> lues;
    {
        FichierImmuable immuable(chemin);
        if (!immuable.estPose())
            QSKIP("the queue's file cannot be made immutable here (root on ext4 only)");
        TextesRecus figee(dossier);
        QCOMPARE(figee.textes(), textes);
        lues = marques(figee);
        QCOMPARE(lues.size(), textes.size());
        QCOMPARE(QSet<QByteArray>(lues.cbegin(), lues.cend()).size(), textes.size());
        // The first line of a mark keeps it, as the letters it made carry it.
        QCOMPARE(lues.at(0), m);
        QCOMPARE(lues.at(2), n);
        // Not rewritten: the next reading derives the same.
        TextesRecus encore(dossier);
        QCOMPARE(marques(encore), lues);
        QCOMPARE(F::lire(chemin), contenu);
    }
    TextesRecus ecrite(dossier);
    QCOMPARE(marques(ecrite), lues);
    QList<QByteArray> surLeDisque;
    for (const QByteArray& ligne : F::lire(chemin).split('\n'))
        if (!ligne.isEmpty() && !ligne.startsWith('#'))
            surLeDisque << ligne.left(32);
    QCOMPARE(surLeDisque, lues);
}

// Mended fault: the lines of an earlier build's queue (texts without a
// mark) got a new mark at each reading; while the file could not be
// rewritten, each start gave the same text other marks, and a treatment cut
// by a stop made its letters twice. The mark is derived from the text (the
// same text twice, the next rank), the same at every reading.
void TestFenetreZomek::textesRecusSansMarque()
{
    const QString dossier = dossierTest(QStringLiteral("sans-marque"));
    const QString chemin = QDir(dossier).filePath(TextesRecus::NOM);
    const QStringList textes{QStringLiteral("/lots/a.pdf"), QStringLiteral("/lots/b.pdf"), QStringLiteral("/lots/a.pdf")};
    QByteArray contenu;
    for (const QString& texte : textes)
        contenu += texte.toUtf8().toPercentEncoding() + '\n';
    QVERIFY(F::ecrire(chemin, contenu));
    const auto marques = [](TextesRecus& file) {
        QList<QByteArray> prises;
        while (const std::optional<TextesRecus::Pris> pris = file.prendre())
            prises << pris->marque.octets().toHex();
        return prises;
    };
    QList<QByteArray> lues;
    {
        FichierImmuable immuable(chemin);
        if (!immuable.estPose())
            QSKIP("the queue's file cannot be made immutable here (root on ext4 only)");
        TextesRecus figee(dossier);
        QCOMPARE(figee.textes(), textes);
        lues = marques(figee);
        QCOMPARE(QSet<QByteArray>(lues.cbegin(), lues.cend()).size(), textes.size());
        TextesRecus encore(dossier);
        QCOMPARE(marques(encore), lues);
    }
    // Written back with them once it can be.
    TextesRecus ecrite(dossier);
    QCOMPARE(marques(ecrite), lues);
    QList<QByteArray> surLeDisque;
    for (const QByteArray& ligne : F::lire(chemin).split('\n'))
        if (!ligne.isEmpty() && !ligne.startsWith('#'))
            surLeDisque << ligne.left(32);
    QCOMPARE(surLeDisque, lues);
}

// Mended fault: "Créer préparations" over an input whose removal the disk
// refused (its files immutable, its folder read-only) said nothing, and
// pressed again made its letter again. The input read again is the same
// letter, made once, and the refusal is told each time, naming the file and
// its folder; once the removal goes through, the input leaves and nothing
// more is made. The same bytes put there again afterwards are a new letter.
void TestFenetreZomek::creerPreparationsRetraitRefuse_data()
{
    QTest::addColumn<bool>("dossierLectureSeule");
    QTest::newRow("fichiers immuables") << false;
    QTest::newRow("dossier en lecture seule") << true;
}

void TestFenetreZomek::creerPreparationsRetraitRefuse()
{
    QFETCH(bool, dossierLectureSeule);
    const QString titre = QStringLiteral("Fichiers d'automatisation non retirés");
    QVERIFY(QDir(m_xml).removeRecursively() && QDir().mkpath(m_xml));
    const QString xml = m_xml + QStringLiteral("/e.xml");
    const QString pdf = m_xml + QStringLiteral("/e.pdf");
    const auto entree = [&] {
        F::ecrire(pdf, F::lettre("e"));
        F::ecrire(xml, F::xmlEntree({{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                                     {ENVELOPPE_COURRIER, QStringLiteral("e.pdf")},
                                     {DESTINATAIRE_NOM, QStringLiteral("Martin")},
                                     {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
                                     {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
                                     {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")}}));
    };
    viderPreparations();
    entree();
    std::unique_ptr<FichierImmuable> xmlImmuable;
    std::unique_ptr<FichierImmuable> pdfImmuable;
    std::unique_ptr<DossierLectureSeule> lectureSeule;
    if (dossierLectureSeule) {
        lectureSeule = std::make_unique<DossierLectureSeule>(m_xml);
        if (!lectureSeule->estMonte())
            QSKIP("a read-only file system needs root");
    } else {
        xmlImmuable = std::make_unique<FichierImmuable>(xml);
        pdfImmuable = std::make_unique<FichierImmuable>(pdf);
        if (!xmlImmuable->estPose() || !pdfImmuable->estPose())
            QSKIP("the input cannot be made immutable here (root on ext4 only)");
    }
    // The box holds nothing: it is answered (as the user must, before the
    // button can be pressed again) once it has been seen.
    const auto fermee = [] { return QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }); };
    {
        RepondeurModal repondeur;
        // The first box as a person sees it on the screen, then answered.
        QStringList problemes;
        repondeur.agir([&problemes](QWidget* boite) {
            problemes = ControleEcran::verifier(boite, ControleEcran::GRAND) + ControleEcran::textesCoupes(boite);
            if (!ControleEcran::capturer(boite, QStringLiteral("fichiers-automatisation-non-retires")))
                problemes << QStringLiteral("capture non écrite");
            QTest::keyClick(boite, Qt::Key_Escape);
        });
        QList<bool> dites;
        for (int appui = 1; appui <= 2; ++appui) {
            m_fenetre->creerPreparationsXML();
            QCOMPARE(preparations()->rowCount(), 1);
            QVERIFY(QFileInfo::exists(xml));
            dites << (repondeur.attendre(appui) && fermee());
        }
        QCOMPARE(dites, (QList<bool>{true, true}));
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QLatin1Char('\n'))));
        QCOMPARE(repondeur.boites().size(), 2);
        for (const RepondeurModal::Boite& boite : repondeur.boites()) {
            QCOMPARE(boite.titre, titre);
            QVERIFY2(boite.texte.contains(
                         QStringLiteral("\n\nLe dossier %1 n'accepte pas l'écriture :\n - e.xml\n - e.pdf\n\n").arg(m_xml)),
                     qPrintable(boite.texte));
        }
    }
    lectureSeule.reset();
    xmlImmuable.reset();
    pdfImmuable.reset();
    for (const int lettres : {1, 2}) {
        // The second time, the same bytes put back: a new letter.
        if (lettres == 2)
            entree();
        RepondeurModal repondeur;
        m_fenetre->creerPreparationsXML();
        QVERIFY(fermee());
        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
        QCOMPARE(preparations()->rowCount(), lettres);
        QCOMPARE(QDir(m_xml).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
    viderPreparations();
}

// The marks of the XML folder's inputs, alone: the same input (its place and
// its bytes) read again keeps its mark, on the disk for the next session;
// other bytes at that place, or the same once its mark went with its
// removal, get a new one; a whole reading that no longer finds an input lets
// its mark go, and the file goes with the last. A settings folder that
// cannot keep a mark, or an input that cannot be read, gets none, with why.
void TestFenetreZomek::entreesDossierXml()
{
    const QString reglages = dossierTest(QStringLiteral("entrees-xml"));
    const QString dossier = dossierTest(QStringLiteral("entrees-xml-dossier"));
    const QString fichier = QDir(reglages).filePath(EntreesDossierXml::NOM);
    const QString a = dossier + QStringLiteral("/a.xml");
    const QString b = dossier + QStringLiteral("/sous/b.xml");
    QVERIFY(F::ecrire(a, "<a/>"));
    QVERIFY(F::ecrire(b, "<b/>"));
    QString raison;
    EntreesDossierXml entrees(reglages);
    const std::optional<EntreesDossierXml::Marque> ma = entrees.marquer(a, &raison);
    const std::optional<EntreesDossierXml::Marque> mb = entrees.marquer(b, &raison);
    QVERIFY2(ma && mb, qPrintable(raison));
    QVERIFY(!ma->connue && !mb->connue);
    QVERIFY(ma->marque != mb->marque);
    QVERIFY(QFileInfo::exists(fichier));

    EntreesDossierXml suivante(reglages);
    const std::optional<EntreesDossierXml::Marque> encore = suivante.marquer(a, &raison);
    QVERIFY(encore);
    QVERIFY(encore->connue);
    QCOMPARE(encore->marque, ma->marque);
    // Other bytes at the same place: another input.
    QVERIFY(F::ecrire(a, "<a version=\"2\"/>"));
    const std::optional<EntreesDossierXml::Marque> autre = suivante.marquer(a, &raison);
    QVERIFY(autre);
    QVERIFY(!autre->connue);
    QVERIFY(autre->marque != ma->marque);
    // Removed: the same bytes put there again are a new letter.
    QVERIFY(suivante.oublier(autre->marque));
    const std::optional<EntreesDossierXml::Marque> apres = suivante.marquer(a, &raison);
    QVERIFY(apres);
    QVERIFY(!apres->connue);
    QVERIFY(apres->marque != autre->marque);

    // A whole reading that found a only: b's mark goes, and a's first one
    // (its bytes changed since).
    QVERIFY(QFile::remove(b));
    suivante.oublierAbsentes(dossier, {apres->marque});
    QVERIFY(F::ecrire(b, "<b/>"));
    EntreesDossierXml relue(reglages);
    const std::optional<EntreesDossierXml::Marque> nb = relue.marquer(b, &raison);
    QVERIFY(nb);
    QVERIFY(!nb->connue);
    QVERIFY(QFile::remove(b));
    relue.oublierAbsentes(dossier, {apres->marque});
    QVERIFY(relue.oublier(apres->marque));
    QVERIFY(!QFileInfo::exists(fichier));

    // The settings folder gone: no mark, nothing made there.
    const QString disparu = reglages + QStringLiteral("/disparu");
    EntreesDossierXml sansDossier(disparu);
    QVERIFY(!sansDossier.marquer(a, &raison));
    QVERIFY2(raison.startsWith(QStringLiteral("Zomek n'a pas pu noter qu'il les traite : ")), qPrintable(raison));
    QVERIFY(!QFileInfo::exists(disparu));
    // An input that cannot be read: no mark either.
    QVERIFY(!entrees.marquer(dossier + QStringLiteral("/absent.xml"), &raison));
    QVERIFY2(raison.startsWith(QStringLiteral("ils n'ont pas pu être lus (")), qPrintable(raison));
}

// The identities a shared folder's files carry, read without the session
// (a text treated again looks there for its letters): a letter the session
// shared is found by its identity, a file that does not read gives none, and
// the list is left as it was.
void TestFenetreZomek::identitesDuPartage()
{
    viderPreparations();
    const QString partageAvant = session()->getEmplacementPartage();
    const auto retablir = qScopeGuard([&] {
        viderPreparations();
        session()->setEmplacementPartage(partageAvant);
    });
    session()->setEmplacementPartage(dossierTest(QStringLiteral("partage-identites")));
    const IdentiteLettre identite = ajouter(QStringLiteral("Partagee"), -100)->getEnveloppe()->getIdentite();
    session()->sauverPreparationsPartagees();
    const QString dossier = session()->getRepertoirePartage();
    QCOMPARE(QDir(dossier).entryList(QDir::Files).size(), 1);
    QVERIFY(F::ecrire(dossier + QStringLiteral("/preparation.Abime1"), "pas une enveloppe"));
    QCOMPARE(identitesPartagees(dossier), QSet<IdentiteLettre>{identite});
    QCOMPARE(preparations()->rowCount(), 1);
    QVERIFY(!preparations()->getOperation(0)->estPartagee());
}
