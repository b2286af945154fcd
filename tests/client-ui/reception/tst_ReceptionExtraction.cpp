// The extraction of received letters: the folder question, the print
// script, names and folders that are not what they seem, and failures
// that keep or leave nothing.
#include "tst_Reception.h"

#include "CaptureException.h"

// --- Extraction and printing -------------------------------------------

// Three rows opened: one folder question, the chosen folder opened once,
// the highest row extracted (and printed) first; the print script gets
// the switches and the path as separate arguments.
void TestReception::extraireTrois()
{
    const QString script = ecrireLecteur();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);

    QList<qint64> numeros;
    for (int i = 0; i < 3; ++i)
        numeros << deposer(10, {{QStringLiteral("lettre-%1.pdf").arg(i), QByteArray("%PDF-1.4 ") + QByteArray::number(i)},
                                {QStringLiteral("piece; rm -rf %1.txt").arg(i), QByteArray("pj")}});
    QCOMPARE(relever(), 3);
    QStringList nomsParLigne;
    QStringList piecesParLigne;
    QStringList parents;
    for (int i = 0; i < 3; ++i) {
        const Enveloppe* enveloppe = receptions()->getOperation(i)->getEnveloppe();
        nomsParLigne << enveloppe->getDocument()->getCourrier()->getNom();
        piecesParLigne << enveloppe->getDocument()->getPiecesJointes()->first()->getNom();
        parents << QString::number(enveloppe->getNumeroParent());
    }
    const QString cible = m_dossier->fichier(QStringLiteral("extraits"));
    QVERIFY(QDir().mkpath(cible));
    const qint64 traces = tailleTraces();
    selectionner({0, 1, 2});
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    repondeur.repondreFichier(cible);
    onglet()->getUi().pushButtonExtraire->click();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Sélection du répertoire de sauvegarde"));
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(cible)});
    QCOMPARE(receptions()->rowCount(), 0);

    const QList<QByteArray> impressions = lire(script + QStringLiteral(".log")).trimmed().split('\n');
    QCOMPARE(impressions.size(), 6);
    // Each print is traced first, with the file it prints.
    QStringList tracees;
    for (const QByteArray& ligne : lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(traces).split('\n')) {
        const QString texte = QString::fromUtf8(ligne).trimmed();
        const int i = texte.indexOf(QStringLiteral("- impression de "));
        if (i >= 0)
            tracees << texte.mid(i + 16);
    }
    QStringList imprimees;
    for (const QByteArray& impression : impressions)
        imprimees << QString::fromUtf8(impression).section(QStringLiteral("[/t]["), 1).chopped(1);
    QCOMPARE(tracees, imprimees);
    // Highest row first: its letter, then its attachment.
    for (int k = 0; k < 3; ++k) {
        const int ligne = 2 - k;
        // Each letter in its own number's folder.
        const QString dossier = cible + QLatin1Char('/') + parents.at(ligne);
        QCOMPARE(QString::fromUtf8(impressions.at(2 * k)),
                 QStringLiteral("[/n][/s][/h][/t][%1/%2]").arg(dossier, nomsParLigne.at(ligne)));
        QCOMPARE(QString::fromUtf8(impressions.at(2 * k + 1)),
                 QStringLiteral("[/n][/s][/h][/t][%1/%2]").arg(dossier, piecesParLigne.at(ligne)));
    }
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString());
}

// A name from the sender that leads out of the chosen folder: the file
// is written inside the letter's folder under its last component, and the
// reader is given that path, never one that leaves the folder (safer
// form: the name used to reach the reader as the sender wrote it).
void TestReception::nomHorsDuDossier()
{
    const QString script = ecrireLecteur();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);
    deposer(10, {{QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 lettre")},
                 {QStringLiteral("../../evade.pdf"), QByteArray("%PDF-1.4 evade")}});
    QCOMPARE(relever(), 1);
    const QString parent = QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
    const QString cible = m_dossier->fichier(QStringLiteral("hors/choisi"));
    QVERIFY(QDir().mkpath(cible));
    selectionner({0});
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    repondeur.repondreFichier(cible);
    onglet()->getUi().pushButtonExtraire->click();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString());
    const QString dossier = cible + QLatin1Char('/') + parent;
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(dossier)});
    QCOMPARE(lire(dossier + QStringLiteral("/evade.pdf")), QByteArray("%PDF-1.4 evade"));
    QVERIFY(!QFileInfo::exists(m_dossier->fichier(QStringLiteral("hors/evade.pdf"))));
    QCOMPARE(QString::fromUtf8(lire(script + QStringLiteral(".log"))),
             QStringLiteral("[/n][/s][/h][/t][%1/lettre.pdf]\n[/n][/s][/h][/t][%1/evade.pdf]\n").arg(dossier));
    QCOMPARE(receptions()->rowCount(), 0);
}

// A write that fails (303) during an extraction removes only what that
// extraction wrote: letters extracted there earlier stay (mended fault:
// the folder used to be emptied whole).
void TestReception::extractionEnEchecGardeLesAnciens()
{
    deposer(10, {{QStringLiteral("nouvelle.pdf"), QByteArray("%PDF-1.4 petite")},
                 {QStringLiteral("grosse.bin"), QByteArray(256 * 1024, 'x')}});
    QCOMPARE(relever(), 1);
    const QString cible = m_dossier->fichier(QStringLiteral("echec"));
    const QString dossier =
        cible + QLatin1Char('/') + QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
    QVERIFY(QDir().mkpath(dossier));
    QFile ancienne(dossier + QStringLiteral("/ancienne.pdf"));
    QVERIFY(ancienne.open(QIODevice::WriteOnly));
    ancienne.write("%PDF-1.4 extraite avant");
    ancienne.close();

    // Files may not grow past 64 KB for the extraction's time: the
    // attachment's write comes out short.
    struct rlimit avant {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &avant), 0);
    const auto ancienGestionnaire = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = avant;
    limite.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limite), 0);
    int code = 0;
    try {
        m_fenetre->extraireCourrier(0, cible, true);
    } catch (ExceptionsQuorvane* e) {
        code = e->getCode();
        delete e;
    }
    setrlimit(RLIMIT_FSIZE, &avant);
    std::signal(SIGXFSZ, ancienGestionnaire);

    QCOMPARE(code, 303);
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{QStringLiteral("ancienne.pdf")});
    QCOMPARE(lire(dossier + QStringLiteral("/ancienne.pdf")), QByteArray("%PDF-1.4 extraite avant"));
    QCOMPARE(receptions()->rowCount(), 1);

    // A new folder that failed is removed whole; a row that is not picked
    // up is left alone.
    receptions()->vider();
}

// Mended fault: only a failed write (303) cleaned up; an extraction that
// failed otherwise left the letter's folder with what it had written. Here
// the attachment's path passes what the system takes for a path (its name
// is within the 255 bytes of a name): the error (301) names the file, the
// folder made for the letter is gone, and the row stays.
void TestReception::extractionEnEchecNeLaisseRien()
{
    const QString nomLong = QString(246, u'p') + QStringLiteral(".txt");
    deposer(10, {{QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 lettre")}, {nomLong, QByteArray("pj")}});
    QCOMPARE(relever(), 1);
    const QString parent = QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
    QString cible = m_dossier->fichier(QStringLiteral("profond"));
    while ((cible + QLatin1Char('/') + parent).size() + 1 + 250 < 4096)
        cible += QLatin1Char('/') + QString(200, u'd');
    QVERIFY(QDir().mkpath(cible));
    const QString dossier = cible + QLatin1Char('/') + parent;

    int code = 0;
    QString premier;
    try {
        m_fenetre->extraireCourrier(0, cible, true);
    } catch (ExceptionsQuorvane* e) {
        code = e->getCode();
        premier = e->getParametres()->value(0);
        delete e;
    }
    QCOMPARE(code, 301);
    QCOMPARE(premier, dossier + QLatin1Char('/') + nomLong);
    QVERIFY(!QFileInfo::exists(dossier));
    QCOMPARE(receptions()->rowCount(), 1);
    receptions()->vider();
}

// Mended fault: the line breaks and direction overrides of a sender's names
// went into the extracted files' names, the reader's arguments and the
// trace. The files are named with "_" in their place, the reader is given
// those names, and no trace line breaks or turns on them.
void TestReception::nomAvecCaracteresDeControle()
{
    const QString script = ecrireLecteur();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);
    deposer(10, {{QStringLiteral("lettre\r\n2099-01-01T00:00:00\t- forgee.pdf"), QByteArray("%PDF-1.4 lettre")},
                 {QStringLiteral("facture\u202Efdp.exe"), QByteArray("pj")}});
    QCOMPARE(relever(), 1);
    const QString parent = QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
    const QString cible = m_dossier->fichier(QStringLiteral("controles"));
    QVERIFY(QDir().mkpath(cible));
    const qint64 traces = tailleTraces();
    selectionner({0});
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    repondeur.repondreFichier(cible);
    onglet()->getUi().pushButtonExtraire->click();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString());

    const QString dossier = cible + QLatin1Char('/') + parent;
    const QString lettre = QStringLiteral("lettre__2099-01-01T00:00:00_- forgee.pdf");
    const QString piece = QStringLiteral("facture_fdp.exe");
    QCOMPARE(QDir(dossier).entryList(QDir::Files, QDir::Name), (QStringList{piece, lettre}));
    QCOMPARE(lire(dossier + QLatin1Char('/') + lettre), QByteArray("%PDF-1.4 lettre"));
    QCOMPARE(QString::fromUtf8(lire(script + QStringLiteral(".log"))),
             QStringLiteral("[/n][/s][/h][/t][%1/%2]\n[/n][/s][/h][/t][%1/%3]\n").arg(dossier, lettre, piece));
    const QByteArray ajoutees = lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(traces);
    QVERIFY(ajoutees.contains("impression de "));
    QVERIFY(!ajoutees.contains("\n2099-01-01"));
    QVERIFY(!ajoutees.contains("\xe2\x80\xae"));
    QCOMPARE(receptions()->rowCount(), 0);
}

// Mended fault: the reader was given the names as received, while the
// extraction had written numbered copies: the entry already there (a link's
// target outside the folder) was printed and the letter never, or a letter
// and an attachment of one name printed the letter twice. The reader gets
// exactly the files written, each holding the content received at its rank.
void TestReception::impressionDesFichiersEcrits_data()
{
    QTest::addColumn<QStringList>("noms");       // the letter's, then the attachments'
    QTest::addColumn<QString>("enTravers");      // what holds the letter's name in its folder
    QTest::addColumn<QStringList>("imprimes");
    QTest::newRow("nom de la lettre deja pris") << QStringList{"lettre.pdf", "piece.txt"} << "fichier"
                                                << QStringList{"0lettre.pdf", "piece.txt"};
    QTest::newRow("lien plante sous le nom de la lettre") << QStringList{"lettre.pdf", "piece.txt"} << "lien"
                                                          << QStringList{"0lettre.pdf", "piece.txt"};
    QTest::newRow("lettre et piece jointe de meme nom") << QStringList{"lettre.pdf", "lettre.pdf"} << ""
                                                        << QStringList{"lettre.pdf", "0lettre.pdf"};
}

void TestReception::impressionDesFichiersEcrits()
{
    QFETCH(QStringList, noms);
    QFETCH(QString, enTravers);
    QFETCH(QStringList, imprimes);
    const QString script = ecrireLecteur();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);
    const auto sansLecteur = qScopeGuard(
        [this] { setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString()); });
    QList<QPair<QString, QByteArray>> fichiers;
    for (qsizetype i = 0; i < noms.size(); ++i)
        fichiers << qMakePair(noms.at(i), QByteArray("%PDF-1.4 rang ") + QByteArray::number(i));
    deposer(10, fichiers);
    QCOMPARE(relever(), 1);
    const QString parent = QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
    const QString cible = m_dossier->fichier(QStringLiteral("impressions"));
    const QString dossier = cible + QLatin1Char('/') + parent;
    QVERIFY(QDir().mkpath(dossier));
    const QString dehors = m_dossier->fichier(QStringLiteral("dehors-") + parent + QStringLiteral(".pdf"));
    const QString occupe = dossier + QLatin1Char('/') + noms.first();
    if (enTravers == QLatin1String("fichier")) {
        m_dossier->ecrireFichier(QStringLiteral("impressions/") + parent + QLatin1Char('/') + noms.first(),
                                 "%PDF-1.4 deja la");
    } else if (enTravers == QLatin1String("lien")) {
        m_dossier->ecrireFichier(QStringLiteral("dehors-") + parent + QStringLiteral(".pdf"),
                                 "%PDF-1.4 hors du dossier");
        QVERIFY(QFile::link(dehors, occupe));
    }

    const auto erreur = capturerException([&] { m_fenetre->extraireCourrier(0, cible, false); });

    QCOMPARE(erreur ? erreur->getCode() : 0, 0);
    QStringList attendues;
    for (const QString& nom : std::as_const(imprimes))
        attendues << QStringLiteral("[/n][/s][/h][/t][%1/%2]").arg(dossier, nom);
    QCOMPARE(QString::fromUtf8(lire(script + QStringLiteral(".log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             attendues);
    for (qsizetype i = 0; i < imprimes.size(); ++i)
        QCOMPARE(lire(dossier + QLatin1Char('/') + imprimes.at(i)), QByteArray("%PDF-1.4 rang ") + QByteArray::number(i));
    if (enTravers == QLatin1String("lien"))
        QCOMPARE(lire(dehors), QByteArray("%PDF-1.4 hors du dossier"));
    QCOMPARE(receptions()->rowCount(), 0);
}

// Mended fault: the letter's folder planted as a link (the folder named by
// its number inside the chosen one) sent the letter to the link's target
// outside the chosen folder; a dangling link or a file there failed the
// extraction. The entry stays as it was and the letter takes a numbered
// folder of its own, which is opened and whose files are printed.
void TestReception::dossierDuCourrierOccupe_data()
{
    QTest::addColumn<QString>("enTravers");
    QTest::newRow("lien vers un dossier hors du dossier choisi") << "lien";
    QTest::newRow("lien casse") << "lien casse";
    QTest::newRow("fichier") << "fichier";
}

void TestReception::dossierDuCourrierOccupe()
{
    QFETCH(QString, enTravers);
    const QString script = ecrireLecteur();
    setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, script);
    const auto sansLecteur = qScopeGuard(
        [this] { setParametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_ACROREAD, QString()); });
    deposer(10, {{QStringLiteral("lettre.pdf"), QByteArray("%PDF-1.4 lettre")}});
    QCOMPARE(relever(), 1);
    const QString parent = QString::number(receptions()->getOperation(0)->getEnveloppe()->getNumeroParent());
    const QString cible = m_dossier->fichier(QStringLiteral("occupe"));
    QVERIFY(QDir().mkpath(cible));
    const QString enPlace = cible + QLatin1Char('/') + parent;
    const QString dehors = m_dossier->fichier(QStringLiteral("dehors-") + parent);
    if (enTravers == QLatin1String("lien")) {
        QVERIFY(QDir().mkpath(dehors));
        QVERIFY(QFile::link(dehors, enPlace));
    } else if (enTravers == QLatin1String("lien casse")) {
        QVERIFY(QFile::link(dehors, enPlace));
    } else {
        m_dossier->ecrireFichier(QStringLiteral("occupe/") + parent, "un fichier de l'utilisateur");
    }

    EnregistreurUrl urls;
    const auto erreur = capturerException([&] { m_fenetre->extraireCourrier(0, cible, true); });
    QCOMPARE(erreur ? erreur->getCode() : 0, 0);
    const QString dossier = cible + QStringLiteral("/0") + parent;
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(dossier)});
    QCOMPARE(lire(dossier + QStringLiteral("/lettre.pdf")), QByteArray("%PDF-1.4 lettre"));
    QCOMPARE(QString::fromUtf8(lire(script + QStringLiteral(".log"))),
             QStringLiteral("[/n][/s][/h][/t][%1/lettre.pdf]\n").arg(dossier));
    if (enTravers == QLatin1String("lien"))
        QCOMPARE(QDir(dehors).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
    else if (enTravers == QLatin1String("lien casse"))
        QVERIFY(!QFileInfo::exists(dehors));
    else
        QCOMPARE(lire(enPlace), QByteArray("un fichier de l'utilisateur"));
    QCOMPARE(receptions()->rowCount(), 0);
}
