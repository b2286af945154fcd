// The session's received envelope files in the pickup folder (found again,
// set aside, named when unreadable, extracted) and moving the save folder.
#include "tst_SessionMagasins.h"

#include "JournalAutrePeripherique.h"

#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>

using namespace ClesConfiguration;

void TestSessionMagasins::receptionsEtFiltre_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("qvdoc") << ".qvdoc";
    QTest::newRow("autre extension") << ".qvenv";
}

// Received files are found again with the extension they were named with,
// a letter still to sign too: it is kept until a pickup brings it again
// (a deliberate deviation from removing it at login, which lost the only
// copy of a letter whose acknowledgement the operator had recorded).
void TestSessionMagasins::receptionsEtFiltre()
{
    QFETCH(QString, extension);
    ConfigurationQuorvane::setParametre(EXTENSIONS_ENVELOPPE, extension, CONFIGURATION_SYSTEME);
    const QString releve = m_session->getRepertoireReleve();
    const QString gardee = ecrireReception(releve, 1001, Etat::RELEVEE);
    const QString aSigner = ecrireReception(releve, 1002, Etat::A_SIGNER);
    QVERIFY(gardee.endsWith(extension));
    const QByteArray octetsASigner = lireFichier(aSigner);
    m_session->reinitialiser();
    connecter();
    QList<qint64> numeros;
    for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
        numeros << m_session->getReceptions()->getOperation(i)->getEnveloppe()->getNumero();
    // In the files' name order: the state comes first in the name.
    QCOMPARE(numeros, (QList<qint64>{1002, 1001}));
    QVERIFY(QFileInfo::exists(gardee));
    QCOMPARE(lireFichier(aSigner), octetsASigner);
}

// A received envelope that no longer decodes is set aside under a name of
// its own, byte for byte, and named to the screens (a mended fault: it was
// deleted, and with it the only copy of a letter already picked up).
void TestSessionMagasins::receptionEndommageeMiseDeCote()
{
    const QString releve = m_session->getRepertoireReleve();
    const QString bonne = ecrireReception(releve, 1001, Etat::RELEVEE);
    const QString abimee = ecrireReception(releve, 1002, Etat::RELEVEE);
    QFile fichier(abimee);
    QVERIFY(fichier.open(QIODevice::ReadWrite));
    const QByteArray coupe = fichier.readAll().left(30);
    QVERIFY(fichier.resize(30));
    fichier.close();
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    QVERIFY(QFileInfo::exists(bonne));
    QVERIFY(!QFileInfo::exists(abimee));
    QFile cote(abimee + QStringLiteral(".endommage"));
    QVERIFY(cote.open(QIODevice::ReadOnly));
    QCOMPARE(cote.readAll(), coupe);
    QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{cote.fileName()});
    // Not read again as an envelope at the next login, and not deleted.
    deconnecterReconnecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    QVERIFY(QFileInfo::exists(cote.fileName()));
    QCOMPARE(m_session->getFichiersMisDeCote(), QStringList());
}

// A letter still to sign keeps its file through every session, whether
// or not received letters are kept, until a pickup brings it again: its
// acknowledgement may have reached the operator, which then never lists
// it again (a mended fault: with "Preferences/Save_Receptions" false the
// end of the session deleted it). Deliberate: the design removes every
// received letter's file when they are not kept.
void TestSessionMagasins::lettreEnAttenteSurvitAuxSessions_data()
{
    QTest::addColumn<bool>("garder");
    QTest::newRow("lettres recues gardees") << true;
    QTest::newRow("lettres recues non gardees") << false;
}

void TestSessionMagasins::lettreEnAttenteSurvitAuxSessions()
{
    QFETCH(bool, garder);
    const QString releve = m_session->getRepertoireReleve();
    const QString enAttente = ecrireReception(releve, 1002, Etat::A_SIGNER);
    const QString relevee = ecrireReception(releve, 1001, Etat::RELEVEE);
    const QByteArray octets = lireFichier(enAttente);
    QVERIFY(!octets.isEmpty());
    m_session->reinitialiser();
    connecter();
    m_session->setSauverReceptions(garder);
    deconnecterReconnecter();
    for (int fin = 0; fin < 3; ++fin) {
        QList<qint64> numeros;
        for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
            numeros << m_session->getReceptions()->getOperation(i)->getEnveloppe()->getNumero();
        QVERIFY2(numeros.contains(1002), qPrintable(QString::number(fin)));
        QCOMPARE(lireFichier(enAttente), octets);
        QCOMPARE(QFileInfo::exists(relevee), garder);
        QCOMPARE(m_session->getSauverReceptions(), garder);
        deconnecterReconnecter();
    }
    QCOMPARE(lireFichier(enAttente), octets);
}

// An entry of the pickup folder named as a letter that cannot be read
// as one, or a pickup folder that cannot be listed, is named once at
// login as left in place, and nothing of the session writes over it,
// deletes it or moves away from it (a mended fault: it was left out of
// the list without a word, and a move of the save folder left it behind).
void TestSessionMagasins::receptionIllisibleSignalee_data()
{
    QTest::addColumn<QString>("entree");
    QTest::addColumn<QString>("genre");
    const QString lettre = QStringLiteral("releve/80.2.1002.qvdoc");
    const QString releve = QStringLiteral("releve");
    QTest::newRow("lettre : FIFO") << lettre << "fifo";
    QTest::newRow("lettre : lien vers un peripherique") << lettre << "peripherique";
    QTest::newRow("lettre : lien vers un dossier") << lettre << "lien-dossier";
    QTest::newRow("lettre : dossier") << lettre << "dossier";
    QTest::newRow("lettre : lien pendant") << lettre << "lien-pendant";
    QTest::newRow("lettre : sans droit de lecture") << lettre << "sans-droits";
    QTest::newRow("dossier de releve : fichier") << releve << "fichier";
    QTest::newRow("dossier de releve : FIFO") << releve << "fifo";
    QTest::newRow("dossier de releve : lien pendant") << releve << "lien-pendant";
    QTest::newRow("dossier de releve : sans droits") << releve << "sans-droits";
}

void TestSessionMagasins::receptionIllisibleSignalee()
{
    QFETCH(QString, entree);
    QFETCH(QString, genre);
    const bool dossierReleve = entree == QStringLiteral("releve");
    if (genre == QStringLiteral("sans-droits") && ::geteuid() == 0)
        QSKIP("root lit tout fichier quels que soient ses droits");
    if (!dossierReleve)
        QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE).isEmpty());
    const QString chemin = QFileInfo(sauvegarde() + QLatin1Char('/') + entree).absoluteFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
    std::unique_ptr<FifoSurveillee> fifo;
    if (genre == QStringLiteral("fifo")) {
        fifo = std::make_unique<FifoSurveillee>(chemin, 3000);
        QVERIFY(fifo->estCreee());
    } else if (genre == QStringLiteral("peripherique")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), chemin));
    } else if (genre == QStringLiteral("lien-dossier")) {
        QVERIFY(QDir().mkpath(m_dossier->fichier(QStringLiteral("un-dossier"))));
        QVERIFY(QFile::link(m_dossier->fichier(QStringLiteral("un-dossier")), chemin));
    } else if (genre == QStringLiteral("dossier")) {
        QVERIFY(QDir().mkpath(chemin));
    } else if (genre == QStringLiteral("lien-pendant")) {
        QVERIFY(QFile::link(m_dossier->fichier(QStringLiteral("nulle-part")), chemin));
    } else if (genre == QStringLiteral("fichier")) {
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), "pas un dossier");
    } else if (dossierReleve) {
        QVERIFY(!ecrireReception(chemin, 1001, Etat::RELEVEE).isEmpty());
        QVERIFY(QFile::setPermissions(chemin, QFileDevice::Permissions()));
    } else {
        QVERIFY(!ecrireReception(QFileInfo(chemin).absolutePath(), 1002, Etat::RELEVEE).isEmpty());
        QVERIFY(QFile::setPermissions(chemin, QFileDevice::Permissions()));
    }
    const auto retablir = qScopeGuard([&] {
        if (genre == QStringLiteral("sans-droits"))
            QFile::setPermissions(chemin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    // What the entry is, and holds when it is a plain file.
    const auto decrire = [&chemin, &genre] {
        const QFileInfo info(chemin);
        return QStringList{info.symLinkTarget(), QString::number(info.isDir()),
                           QString::number(info.exists() || info.isSymLink()),
                           genre == QStringLiteral("fichier") ? QString::fromLatin1(lireFichier(chemin))
                                                              : QString()};
    };
    const QStringList avant = decrire();
    const qsizetype traces = m_dossier->lireTraces().size();

    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
    QVERIFY(m_session->getFichiersMisDeCote().isEmpty());
    QCOMPARE(m_session->getReceptions()->rowCount(), dossierReleve ? 0 : 1);
    QCOMPARE(m_dossier->lireTraces().mid(traces).count("laisse en place : " + QFile::encodeName(chemin)), 1);
    const auto [code, texte] = erreurDe(
        [this] { m_session->deplacerSauvegarde(m_dossier->fichier(QStringLiteral("ailleurs")), {}); });
    QCOMPARE(code, 302);
    QVERIFY2(texte.contains(QDir::toNativeSeparators(chemin)), qPrintable(texte));
    // The pickup folder is told as a folder, never as a file not read whole.
    QCOMPARE(texte.contains(QStringLiteral("Le dossier de vos courriers reçus n'a pas pu être lu")), dossierReleve);
    QCOMPARE(texte.contains(QStringLiteral("lu en entier")), !dossierReleve);
    QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("ailleurs"))));
    // A session that keeps no received letter ends, and another begins:
    // told again, once.
    m_session->setSauverReceptions(false);
    deconnecterReconnecter();
    QCOMPARE(decrire(), avant);
    QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
    m_session->sauvegarder();
    QCOMPARE(decrire(), avant);
    if (fifo)
        QVERIFY(!fifo->aDuDebloquer());
}

// The received letters read at login are listed in one insertion, the
// views told once (a mended fault: one notice per letter made a view that
// fits its columns measure every row again for each letter).
void TestSessionMagasins::receptionsListeesEnUneInsertion()
{
    constexpr int NOMBRE = 40;
    const QString releve = m_session->getRepertoireReleve();
    for (int i = 0; i < NOMBRE; ++i)
        QVERIFY(!ecrireReception(releve, 2000 + i, Etat::RELEVEE).isEmpty());
    m_session->reinitialiser();
    ModelListeOperation* receptions = m_session->getReceptions();
    QSignalSpy insertions(receptions, &QAbstractItemModel::rowsInserted);
    QSignalSpy entetes(receptions, &QAbstractItemModel::headerDataChanged);
    connecter();
    QCOMPARE(receptions->rowCount(), NOMBRE);
    QCOMPARE(insertions.count(), 1);
    // Once as the login empties the list, once for all the letters.
    QCOMPARE(entetes.count(), 2);
}

void TestSessionMagasins::suppressionReceptionsGardeLeFichierDUnAutre_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("une a une") << "une";
    QTest::newRow("plusieurs") << "plusieurs";
    QTest::newRow("plusieurs, fichiers a part") << "retirer";
}

// A received letter's file that another program wrote again since this
// session read it stays, whatever route deletes the row (a mended fault:
// deleting many at once removed each file without asking).
void TestSessionMagasins::suppressionReceptionsGardeLeFichierDUnAutre()
{
    QFETCH(QString, route);
    const QString releve = m_session->getRepertoireReleve();
    const QStringList chemins{ecrireReception(releve, 1001, Etat::RELEVEE), ecrireReception(releve, 1002, Etat::RELEVEE),
                              ecrireReception(releve, 1003, Etat::RELEVEE)};
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 3);
    // The pickup assistant writes letter 1002 again: a new file renamed over it.
    const QByteArray autre = "lettre 1002 ecrite par un autre programme";
    {
        QSaveFile fichier(chemins.at(1));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write(autre);
        QVERIFY(fichier.commit());
    }
    QList<Operation*> lettres;
    for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
        lettres << m_session->getReceptions()->getOperation(i);
    if (route == QStringLiteral("une")) {
        for (Operation* lettre : std::as_const(lettres))
            m_session->supprimerReception(lettre);
    } else if (route == QStringLiteral("plusieurs")) {
        m_session->supprimerReceptions(lettres);
    } else {
        const std::unique_ptr<SuppressionFichiers> suppression = m_session->retirerReceptions(lettres);
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
        QCOMPARE(suppression->nombre(), 3);
        suppression->executer();
    }
    QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    QCOMPARE(QFileInfo::exists(chemins.at(0)), false);
    QCOMPARE(lireFichier(chemins.at(1)), autre);
    QCOMPARE(QFileInfo::exists(chemins.at(2)), false);
}

void TestSessionMagasins::suppressionReceptionsArreteeFinieAuDemarrage_data()
{
    QTest::addColumn<bool>("deplacer");
    QTest::addColumn<bool>("autrePeripherique");
    QTest::newRow("connexion suivante") << false << false;
    QTest::newRow("deplacement de la sauvegarde") << true << false;
    QTest::newRow("disque revenu sous un autre numero") << false << true;
}

// A stop during the removal of many received letters' files leaves the
// rest to the next start, which removes it and does not list it again; a
// move of the save folder meanwhile does not take it along; nor does the
// disk coming back under another device number before that start (its
// journal's device numbers changed, JournalAutrePeripherique.h; a mended
// fault: the journal was dropped and every letter listed again).
void TestSessionMagasins::suppressionReceptionsArreteeFinieAuDemarrage()
{
    QFETCH(bool, deplacer);
    QFETCH(bool, autrePeripherique);
    constexpr int NOMBRE = 20;
    const QString releve = m_session->getRepertoireReleve();
    QStringList chemins;
    for (int i = 0; i < NOMBRE; ++i)
        chemins << ecrireReception(releve, 3000 + i, Etat::RELEVEE);
    m_session->reinitialiser();
    connecter();
    m_session->setSauverReceptions(true);
    QList<Operation*> lettres;
    for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
        lettres << m_session->getReceptions()->getOperation(i);
    QCOMPARE(lettres.size(), NOMBRE);
    {
        auto arret = std::make_shared<Interruption>();
        arret->interrompre();
        const Interruption::Portee portee(arret);
        m_session->supprimerReceptions(lettres);
    }
    QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    int restent = 0;
    for (const QString& chemin : std::as_const(chemins))
        restent += QFileInfo::exists(chemin) ? 1 : 0;
    QCOMPARE(restent, NOMBRE);
    if (deplacer)
        QVERIFY(m_session->deplacerSauvegarde(m_dossier->fichier(QStringLiteral("deplacee")), {}));
    if (autrePeripherique)
        QCOMPARE(changerPeripheriqueDesJournaux(releve), NOMBRE);
    deconnecterReconnecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    QStringList laisses;
    for (const QString& dossier : {releve, m_session->getRepertoireReleve()})
        for (const QString& nom : QDir(dossier).entryList(QDir::Files | QDir::Hidden))
            if (Session::estNomEnveloppe(nom) || SuppressionFichiers::estNomJournal(nom))
                laisses << nom;
    QCOMPARE(laisses, QStringList{});
}

void TestSessionMagasins::operationsRetireesLibereesApresLAppel_data()
{
    QTest::addColumn<bool>("receptions");
    QTest::newRow("lettres recues") << true;
    QTest::newRow("preparations") << false;
}

// Many rows taken out at once free their operations afterwards, from the
// event loop, not within the call (a mended fault: freeing ten thousand
// letters there held the window before its progress box could open).
void TestSessionMagasins::operationsRetireesLibereesApresLAppel()
{
    QFETCH(bool, receptions);
    constexpr int NOMBRE = 200;
    if (receptions) {
        const QString releve = m_session->getRepertoireReleve();
        for (int i = 0; i < NOMBRE; ++i)
            QVERIFY(!ecrireReception(releve, 5000 + i, Etat::RELEVEE).isEmpty());
        m_session->reinitialiser();
        connecter();
    } else {
        for (int i = 0; i < NOMBRE; ++i)
            QVERIFY(ajouterPreparation(QStringLiteral("p%1").arg(i), "lettre " + QByteArray::number(i)));
    }
    ModelListeOperation* modele = receptions ? m_session->getReceptions() : m_session->getPreparations();
    QCOMPARE(modele->rowCount(), NOMBRE);
    auto liberees = std::make_shared<int>(0);
    QList<Operation*> lettres;
    for (int i = 0; i < modele->rowCount(); ++i) {
        lettres << modele->getOperation(i);
        connect(lettres.last(), &QObject::destroyed, this, [liberees]() { ++*liberees; });
    }
    if (receptions)
        m_session->supprimerReceptions(lettres);
    else
        m_session->supprimerPreparations(lettres);
    QCOMPARE(modele->rowCount(), 0);
    QCOMPARE(*liberees, 0);
    QTRY_COMPARE(*liberees, NOMBRE);
}

void TestSessionMagasins::finDeSessionInvite()
{
    const QString fichier = ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    m_session->setAbonne(false);
    m_session->sauvegarder();
    QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    QVERIFY(!QFileInfo::exists(fichier));
}

// The pickup folder keeps the name of "Enveloppes/Path_Releve" in the new
// save folder (a mended fault: a folder literally named "releve" was made).
void TestSessionMagasins::deplacerSauvegarde()
{
    ConfigurationQuorvane::setParametre(ENVELOPPES_PATH_RELEVE, QStringLiteral("recus"), CONFIGURATION_SYSTEME);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
    ecrireReception(m_session->getRepertoireReleve(), 1002, Etat::A_SIGNER);
    deconnecterReconnecter();
    const QString ancien = sauvegarde();
    Operation* gardee = m_session->getPreparations()->getOperation(1);

    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
    QVERIFY(QDir().mkpath(nouveau));
    QVERIFY(m_session->deplacerSauvegarde(nouveau, {gardee}));

    QCOMPARE(sauvegarde(), nouveau);
    QVERIFY(QFileInfo::exists(nouveau + QStringLiteral("/preparations.dat")));
    QVERIFY(QFileInfo(nouveau + QStringLiteral("/recus")).isDir());
    QVERIFY(!QFileInfo::exists(nouveau + QStringLiteral("/releve")));
    QCOMPARE(QDir(nouveau + QStringLiteral("/recus")).entryList(QDir::Files).size(), 2);
    QVERIFY(!QFileInfo::exists(ancien + QStringLiteral("/preparations.dat")));
    QVERIFY(!QFileInfo::exists(ancien + QStringLiteral("/recus")));
    QCOMPARE(m_session->getReceptions()->rowCount(), 2);
    // The kept preparation reads its letter although its old store is gone.
    QCOMPARE(contenuCourrier(gardee), QByteArray("lettre deux"));
    // Mended fault: the kept preparation also came back from the moved
    // file, listed (and sendable) twice.
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
    ConfigurationQuorvane::setAbonne(LOGIN);
    QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE), nouveau);
}

// Mended fault: the preparations added since the last save were lost by a
// move (the list is read back from the moved file); they are saved first,
// also when preparations are not kept between sessions.
void TestSessionMagasins::deplacerGardeLesPreparationsNonSauvees_data()
{
    QTest::addColumn<bool>("garderPreparations");
    QTest::newRow("gardees entre les sessions") << true;
    QTest::newRow("non gardees") << false;
}

void TestSessionMagasins::deplacerGardeLesPreparationsNonSauvees()
{
    QFETCH(bool, garderPreparations);
    m_session->setSauverPreparations(garderPreparations);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    m_session->sauvegarder();
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
    QVERIFY(m_session->deplacerSauvegarde(nouveau, {}));
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
    m_session->sauvegarder();
    QCOMPARE(QFileInfo::exists(nouveau + QStringLiteral("/preparations.dat")), garderPreparations);
}

// Mended fault: a preparation made from files came back from the moved
// file as a copy of its documents, no longer made from files. It stays
// the same preparation, listed once, and the new folder's file holds it.
void TestSessionMagasins::deplacerGardeLesPreparationsDepuisFichiers()
{
    ajouterPreparation(QStringLiteral("relue"), "lettre relue");
    deconnecterReconnecter();
    const QPointer<Operation> depuisFichiers = ajouterPreparation(QStringLiteral("fichiers"), "lettre fichiers");
    QVERIFY(depuisFichiers->getDepuisFichiers());
    const QString lettre = depuisFichiers->getEnveloppe()->getDocument()->getCourrier()->getChemin();
    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
    QVERIFY(m_session->deplacerSauvegarde(nouveau, {}));

    ModelListeOperation* preparations = m_session->getPreparations();
    QCOMPARE(preparations->rowCount(), 2);
    QVERIFY(!depuisFichiers.isNull());
    QVERIFY(preparations->indexOf(depuisFichiers) < preparations->rowCount());
    QVERIFY(depuisFichiers->getDepuisFichiers());
    QCOMPARE(depuisFichiers->getEnveloppe()->getDocument()->getCourrier()->getChemin(), lettre);
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre relue", "lettre fichiers"}));
    m_session->reinitialiser();
    connecter();
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre relue", "lettre fichiers"}));
}

// A move whose copies fail half-way (the disk fills on the mass
// sending's) leaves both folders, the setting and the lists as they
// were: the copies made go again, and nothing was removed yet. Copies are
// made across file systems only (within one, each file is linked): the
// new folder is on a memory file system.
void TestSessionMagasins::deplacerEchoueAMiCheminNePerdRien()
{
    QTemporaryDir memoire(QStringLiteral("/dev/shm/quorvane-deplacement-XXXXXX"));
    struct stat ici{};
    struct stat la{};
    if (!memoire.isValid() || ::stat(QFile::encodeName(m_dossier->chemin()).constData(), &ici) != 0
        || ::stat(QFile::encodeName(memoire.path()).constData(), &la) != 0 || ici.st_dev == la.st_dev)
        QSKIP("pas de second système de fichiers dans /dev/shm : aucune copie à faire échouer");
    auto* contact = new Destinataire;
    contact->setNom(QStringLiteral("Contact"));
    m_session->getContacts()->ajouterContact(contact);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE).isEmpty());
    {
        Batch batch(m_session.get());
        auto* destinataires = new QList<Destinataire*>{new Destinataire};
        destinataires->first()->setNom(QStringLiteral("Lot"));
        batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                   ecrireLettre(QStringLiteral("lot.pdf"), QByteArray(200000, 'l')), {}, MetaDonnees(), 0,
                   InfosCourrierHybride(), 2, QDateTime(), 10);
    }
    deconnecterReconnecter();
    const QString ancien = sauvegarde();
    const QString nouveau = memoire.path() + QStringLiteral("/nouvelle-sauvegarde");
    const QMap<QString, QByteArray> avant = magasins({ancien});
    QCOMPARE(avant.size(), 4);

    bool deplace = true;
    {
        const LimiteTailleFichiers disquePlein(100000);
        QVERIFY(disquePlein.estActive());
        deplace = bool(m_session->deplacerSauvegarde(nouveau, {}));
    }
    QVERIFY(!deplace);
    QCOMPARE(sauvegarde(), ancien);
    QCOMPARE(magasins({ancien}), avant);
    QCOMPARE(magasins({nouveau}), (QMap<QString, QByteArray>{}));
    QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE), ancien);
    QCOMPARE(m_session->getContacts()->rowCount(), 1);
    QCOMPARE(contenusPreparations(), QList<QByteArray>{"lettre un"});
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
}

void TestSessionMagasins::deplacerSurSoiMeme()
{
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    m_session->sauvegarder();
    QVERIFY(m_session->deplacerSauvegarde(sauvegarde(), {}));
    QVERIFY(QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")));
    QCOMPARE(m_session->getPreparations()->rowCount(), 1);
}

// A folder that already holds a store of the session's is no place to
// move to: refused before anything is written, naming what is in the
// way, both folders left as they were (a mended fault: a "contacts.dat"
// there, while the folder in use had none, was taken over; the session's
// contacts were never saved and the next login showed that file's).
// Deliberate: the design returns false, which told the user nothing.
void TestSessionMagasins::deplacerVersUnDossierOccupe_data()
{
    QTest::addColumn<bool>("avecPreparations");
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<bool>("lien");
    QTest::newRow("contacts, aucun ici") << false << QStringLiteral("contacts.dat") << false;
    QTest::newRow("preparations ici et la") << true << QStringLiteral("preparations.dat") << false;
    QTest::newRow("envoi multi-destinataires") << true << QStringLiteral("batch.dat") << false;
    QTest::newRow("lettre recue") << true << QStringLiteral("releve/80.2.1001.qvdoc") << false;
    QTest::newRow("lettre recue illisible") << false << QStringLiteral("releve/80.2.1001.qvdoc") << true;
    QTest::newRow("fichier a la place du dossier de releve") << false << QStringLiteral("releve") << false;
    QTest::newRow("lien a la place du dossier de releve") << false << QStringLiteral("releve") << true;
}

void TestSessionMagasins::deplacerVersUnDossierOccupe()
{
    QFETCH(bool, avecPreparations);
    QFETCH(QString, occupant);
    QFETCH(bool, lien);
    if (avecPreparations) {
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        m_session->sauvegarder();
    }
    const QString nouveau = m_dossier->fichier(QStringLiteral("occupe"));
    const QString chemin = nouveau + QLatin1Char('/') + occupant;
    if (lien) {
        QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
        QVERIFY(QFile::link(m_dossier->fichier(QStringLiteral("nulle-part")), chemin));
    } else {
        m_dossier->ecrireFichier(QStringLiteral("occupe/") + occupant, "deja la");
    }
    const QString ancien = sauvegarde();
    const QMap<QString, QByteArray> avant = magasins({ancien, nouveau});
    const QString reglage =
        ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE);

    const auto [code, texte] = erreurDe([&] { m_session->deplacerSauvegarde(nouveau, {}); });
    QCOMPARE(code, 303);
    QVERIFY2(texte.contains(QDir::toNativeSeparators(chemin)), qPrintable(texte));
    QCOMPARE(sauvegarde(), ancien);
    QCOMPARE(magasins({ancien, nouveau}), avant);
    QCOMPARE(QFileInfo(chemin).isSymLink(), lien);
    QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE),
             reglage);
    QCOMPARE(contenusPreparations(), avecPreparations ? QList<QByteArray>{"lettre un"} : QList<QByteArray>{});
}

// A saved mass sending moves with the rest (a mended fault: "batch.dat"
// stayed behind, and with it a suspended sending and its letters of
// unknown outcome). Not read by this session, it is still to be read
// before anything replaces it.
void TestSessionMagasins::deplacerEmporteLEnvoiMultiDestinataires()
{
    {
        Batch batch(m_session.get());
        auto* destinataires = new QList<Destinataire*>{new Destinataire, new Destinataire};
        destinataires->at(0)->setNom(QStringLiteral("Premier"));
        destinataires->at(1)->setNom(QStringLiteral("Second"));
        batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                   ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                   QDateTime(), 10);
    }
    const QString ancien = sauvegarde() + QStringLiteral("/batch.dat");
    const QByteArray octets = lireFichier(ancien);
    QVERIFY(!octets.isEmpty());
    m_session->reinitialiser();
    connecter();

    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
    QVERIFY(m_session->deplacerSauvegarde(nouveau, {}));
    QVERIFY(!QFileInfo::exists(ancien));
    QCOMPARE(lireFichier(nouveau + QStringLiteral("/batch.dat")), octets);
    QVERIFY(!m_session->estMagasinConnu(nouveau + QStringLiteral("/batch.dat")));
    Batch relu(m_session.get());
    relu.charger();
    QCOMPARE(relu.getNombreDestinataires(), 2);
    QVERIFY(m_session->estMagasinConnu(nouveau + QStringLiteral("/batch.dat")));
}

// Another program's pickup writes into the old pickup folder once the move
// copied it: a letter it brought again under the same name goes to the new
// folder as a version kept, told at the next login; one it brought for the
// first time goes there under its own name, listed at the next login. The
// old folder goes (a mended fault: the move removed the replaced letter by
// name, or left the new one where no login reads).
void TestSessionMagasins::deplacerGardeLaLettreDUnAutre_data()
{
    QTest::addColumn<qint64>("numero");
    QTest::addColumn<bool>("remplacee");
    QTest::newRow("lettre remplacee") << qint64(1001) << true;
    QTest::newRow("lettre ajoutee") << qint64(1002) << false;
}

void TestSessionMagasins::deplacerGardeLaLettreDUnAutre()
{
    QFETCH(qint64, numero);
    QFETCH(bool, remplacee);
    const QString lue = ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
    const QByteArray octetsLus = lireFichier(lue);
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    const QString ancien = sauvegarde();
    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));

    // Written aside and renamed into the pickup folder, as a pickup saves.
    QString autre;
    QByteArray octetsAutre;
    bool ecrite = false;
    const Session::ExecutantLecture executant = [&](const std::function<void()>& travail) {
        travail();
        if (!ecrite) {
            ecrite = true;
            const QString aCote = ecrireReception(m_dossier->fichier(QStringLiteral("autre-programme")), numero,
                                                  Etat::RELEVEE, QStringLiteral("autre.pdf"));
            autre = ancien + QStringLiteral("/releve/") + QFileInfo(aCote).fileName();
            octetsAutre = lireFichier(aCote);
            if (::rename(QFile::encodeName(aCote).constData(), QFile::encodeName(autre).constData()) != 0)
                autre.clear();
        }
        return true;
    };
    QVERIFY(m_session->deplacerSauvegarde(nouveau, {}, executant));
    QVERIFY(!autre.isEmpty());
    QVERIFY(octetsAutre != octetsLus);

    // Each file of the new pickup folder, by whose bytes it holds.
    const QString nom = QFileInfo(autre).fileName();
    const QString deplacee = nouveau + QStringLiteral("/releve/") + QFileInfo(lue).fileName();
    QMap<QString, QString> attendus{{deplacee, QStringLiteral("lue")}};
    QList<QPair<QString, QString>> versions;
    if (remplacee) {
        attendus.insert(deplacee + QStringLiteral(".version-gardee"), QStringLiteral("autre"));
        versions.append({deplacee, deplacee + QStringLiteral(".version-gardee")});
    } else {
        attendus.insert(nouveau + QStringLiteral("/releve/") + nom, QStringLiteral("autre"));
    }
    const QMap<QString, QByteArray> tous = magasins({nouveau});
    QMap<QString, QString> lettres;
    for (auto it = tous.cbegin(); it != tous.cend(); ++it)
        if (it.key().contains(QStringLiteral("/releve/")))
            lettres.insert(it.key(), it.value() == octetsLus     ? QStringLiteral("lue")
                                     : it.value() == octetsAutre ? QStringLiteral("autre")
                                                                 : QStringLiteral("inconnue"));
    QCOMPARE(lettres, attendus);
    QVERIFY(!QFileInfo::exists(ancien + QStringLiteral("/releve")));

    m_session->sauvegarder();
    m_session->reinitialiser();
    connecter();
    m_session->lireVersionsGardeesNotees();
    QList<QPair<QString, QString>> dites;
    for (const Session::VersionGardee& version : m_session->getVersionsGardees())
        dites.append({version.magasin, version.version});
    QCOMPARE(dites, versions);
    QCOMPARE(m_session->getReceptions()->rowCount(), remplacee ? 1 : 2);
}

// Within one file system a move gives each file a second name (a hard
// link) instead of copying it, and takes the old one away; either moves
// the file's change time, which the session's marks of its stores and
// letters follow. Moved, or stopped and undone, the session saves over its
// own stores and deletes its own letters, with no version kept beside: a
// stale mark would take its own file for another program's.
void TestSessionMagasins::deplacerLieGardeLesMarques_data()
{
    QTest::addColumn<bool>("arrete");
    QTest::newRow("deplace") << false;
    QTest::newRow("arrete puis defait") << true;
}

void TestSessionMagasins::deplacerLieGardeLesMarques()
{
    QFETCH(bool, arrete);
    auto* avant = new Destinataire;
    avant->setNom(QStringLiteral("Avant"));
    m_session->getContacts()->ajouterContact(avant);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    const QString lettre = QStringLiteral("/releve/")
                           + QFileInfo(ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE)).fileName();
    deconnecterReconnecter();
    const QString ancien = sauvegarde();
    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
    // Stopped once everything was carried and read: undone.
    const Session::ExecutantLecture executant = [arrete](const std::function<void()>& travail) {
        travail();
        return !arrete;
    };
    QCOMPARE(bool(m_session->deplacerSauvegarde(nouveau, {}, executant)), !arrete);
    const QString dossier = arrete ? ancien : nouveau;
    QCOMPARE(sauvegarde(), dossier);
    QCOMPARE(QFileInfo::exists(nouveau + QStringLiteral("/contacts.dat")), !arrete);

    auto* apres = new Destinataire;
    apres->setNom(QStringLiteral("Apres"));
    m_session->getContacts()->ajouterContact(apres);
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    m_session->sauvegarder();
    QCOMPARE(m_session->getVersionsGardees().size(), 0);
    QCOMPARE(QDir(dossier).entryList({QStringLiteral("*.dat*")}, QDir::Files),
             (QStringList{QStringLiteral("contacts.dat"), QStringLiteral("preparations.dat")}));
    QVERIFY(QFileInfo::exists(dossier + lettre));
    m_session->supprimerReception(m_session->getReceptions()->getOperation(0));
    QVERIFY(!QFileInfo::exists(dossier + lettre));
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getContacts()->rowCount(), 2);
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
}

// The pickup folder made, or filled, by another program's pickup since the
// login moves with the rest, its letters listed from the new folder (a
// mended fault: the move was refused, calling the pickup folder a file
// "not read whole"). One that cannot be listed is refused in words of a
// folder's own.
void TestSessionMagasins::deplacerApresUneReleveDUnAutre_data()
{
    QTest::addColumn<bool>("dossierALaConnexion");
    QTest::newRow("dossier cree depuis la connexion") << false;
    QTest::newRow("dossier remplace depuis la connexion") << true;
}

void TestSessionMagasins::deplacerApresUneReleveDUnAutre()
{
    QFETCH(bool, dossierALaConnexion);
    const QString releve = m_session->getRepertoireReleve();
    if (dossierALaConnexion)
        QVERIFY(!ecrireReception(releve, 1001, Etat::RELEVEE).isEmpty());
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), dossierALaConnexion ? 1 : 0);
    // The other program's pickup: its folder, made anew.
    if (dossierALaConnexion)
        QVERIFY(QDir(releve).removeRecursively());
    QVERIFY(!ecrireReception(releve, 1002, Etat::RELEVEE).isEmpty());
    QVERIFY(!ecrireReception(releve, 1003, Etat::RELEVEE).isEmpty());

    const QString nouveau = m_dossier->fichier(QStringLiteral("nouvelle-sauvegarde"));
    bool deplace = false;
    const auto [code, texte] = erreurDe([&] { deplace = bool(m_session->deplacerSauvegarde(nouveau, {})); });
    QVERIFY2(code == 0, qPrintable(texte));
    QVERIFY(deplace);
    QCOMPARE(QDir(nouveau + QStringLiteral("/releve")).entryList(QDir::Files).size(), 2);
    QVERIFY(!QFileInfo::exists(releve));
    QCOMPARE(m_session->getReceptions()->rowCount(), 2);
}

// Mended fault: a received name's line breaks and terminal sequences went
// as they were into the trace, where a sender could forge lines (a CR LF
// and a date) or drive the terminal of whoever reads it, and into the
// extracted file's name. The trace lines quote the name escaped, and the
// file is named without them.
void TestSessionMagasins::extractionNomHostile()
{
    const QString nom = QStringLiteral("lettre\r\n2099-01-01T00:00:00\t- ligne forgee\x1b[2J\u202Efdp.exe");
    QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE, nom).isEmpty());
    m_session->reinitialiser();
    connecter();
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
    const qsizetype avant = m_dossier->lireTraces().size();
    const QString dossier = m_dossier->fichier(QStringLiteral("extraits"));
    m_session->extraireCourrierEtPiecesJointes(m_session->getReceptions()->getOperation(0), dossier);

    const QString extrait = QStringLiteral("lettre__2099-01-01T00:00:00_- ligne forgee_[2J_fdp.exe");
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{extrait});
    const QByteArray traces = m_dossier->lireTraces().mid(avant);
    QVERIFY(traces.contains("Fichier extrait : " + QFile::encodeName(dossier + QLatin1Char('/') + extrait)));
    QVERIFY(!traces.contains("\n2099-01-01"));
    QVERIFY(!traces.contains('\x1b'));
    QVERIFY(!traces.contains("\xe2\x80\xae"));
}

// An extraction that fails takes away the folders it made for itself,
// and the reception stays in the list.
void TestSessionMagasins::extractionEchoueeRetireSesDossiers()
{
    const QString fichier = ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
    QVERIFY(!fichier.isEmpty());
    m_session->reinitialiser();
    connecter();
    // The envelope's file, from which its letter is read, is gone.
    QVERIFY(QFile::remove(fichier));
    const QString dossier = m_dossier->fichier(QStringLiteral("extraits/nouveau/sous-dossier"));
    const int code = codeDe(
        [&] { m_session->extraireCourrierEtPiecesJointes(m_session->getReceptions()->getOperation(0), dossier); });
    QCOMPARE(code, 300);
    QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("extraits"))));
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
}

// The paths of the files written come back: with the letter's name
// already taken, its numbered copy's.
void TestSessionMagasins::extraction()
{
    ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE);
    m_session->reinitialiser();
    connecter();
    const QString dossier = m_dossier->fichier(QStringLiteral("extraits/sous-dossier"));
    m_dossier->ecrireFichier(QStringLiteral("extraits/sous-dossier/recu.pdf"), "deja la");
    const QStringList chemins =
        m_session->extraireCourrierEtPiecesJointes(m_session->getReceptions()->getOperation(0), dossier);
    QCOMPARE(chemins, QStringList{dossier + QStringLiteral("/0recu.pdf")});
    QCOMPARE(QDir(dossier).entryList(QDir::Files), (QStringList{"0recu.pdf", "recu.pdf"}));
    QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    QCOMPARE(codeDe([this] { m_session->extraireCourrierEtPiecesJointes(nullptr, QStringLiteral("x")); }), 100);
}
