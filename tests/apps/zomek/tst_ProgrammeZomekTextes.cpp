// The texts handed to Zomek, the real binary in child processes as in
// tst_ProgrammeZomek: a PDF handed over by a second Zomek during "Signer et
// envoyer tous les courriers", then a stop by signal or a kill before the
// sending ends; a stop during a text's treatment; a queue that cannot be
// rewritten; the text Zomek is started with, stopped at its login; an
// automation file handed over, cut at each instant of its treatment, and
// one read again from the XML folder; a damaged queue.
#include "ExecutionZomek.h"
#include "FichierImmuable.h"
#include "SignalAuAppel.h"

#include "Application.h"
#include "DisqueExt4.h"
#include "DossierLectureSeule.h"
#include "GenerateurPdfTest.h"
#include "SystemeFichiersPlein.h"
#include "LectureMagasinsTest.h"
#include "ServeurOperateurTest.h"

class TestProgrammeZomekTextes : public BancZomek
{
    Q_OBJECT

    static constexpr const char* PHRASE = "Objet du courrier";

    // A batch of `lettres` one-page letters at `chemin`, each carrying the
    // split phrase.
    static bool ecrireLot(const QString& chemin, int lettres, const QString& prefixe)
    {
        GenerateurPdfTest::Lot lot;
        for (int i = 1; i <= lettres; ++i)
            lot.pages << GenerateurPdfTest::pageCourrier(
                {prefixe + QStringLiteral(" %1").arg(i), QStringLiteral("2 rue Haute"), QStringLiteral("75011 Paris")},
                QString::fromLatin1(PHRASE), QStringLiteral("Courrier %1").arg(i));
        QDir().mkpath(QFileInfo(chemin).absolutePath());
        return GenerateurPdfTest::ecrireLot(chemin, lot);
    }

    // How many letters the subscriber's preparations store holds; -1 when
    // there is none, -2 when it does not read whole.
    static int lettresDuMagasin(const QString& programme)
    {
        const QStringList lettres = decrirePreparations(
            programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/preparations.dat"),
            [](const Enveloppe&) { return QString(); });
        if (lettres == QStringList{QStringLiteral("absent")})
            return -1;
        if (lettres == QStringList{QStringLiteral("illisible")})
            return -2;
        return int(lettres.size());
    }

    static QString fileDe(const QString& programme)
    {
        return programme + QStringLiteral("/utilisateur/Quorvane/ZomekTextesRecus.txt");
    }

    static bool attendreMagasin(const QString& programme, int lettres)
    {
        return QTest::qWaitFor([&] { return lettresDuMagasin(programme) == lettres; }, 120000);
    }

    // Its generated letters in a folder of the program's own.
    static void isoler(Zomek& zomek, const QString& programme)
    {
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        zomek.processus().setProcessEnvironment(environnement);
    }

    // The list as the user sees it, counted by "Tout supprimer"'s question,
    // asked once the test creates `pret` (answered "No").
    static QStringList questionToutSupprimer(const QString& pret)
    {
        return {action(QStringLiteral("attendre"), pret),
                action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonToutSupprimer")}),
                action(QStringLiteral("Confirmez la suppression"), QStringLiteral("appuyer"), {QStringLiteral("No")})};
    }

    // A start of Zomek that counts the list through that question, asked
    // once the store holds `lettres` letters (what the start treats is made
    // then): its text, empty when it never came.
    QString compterAuDemarrage(const QString& programme, const QString& nom, int lettres)
    {
        const QString execution = nouvelleExecution(nom);
        const QString pret = execution + QStringLiteral("/pret");
        Zomek zomek(programme, execution, connexion(ABONNE) + questionToutSupprimer(pret));
        isoler(zomek, programme);
        zomek.demarrer();
        if (!zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000))
            return QString();
        if (!attendreMagasin(programme, lettres))
            return QStringLiteral("%1 lettres au magasin").arg(lettresDuMagasin(programme));
        // The store may hold them before the start treats what waits again:
        // the queue empty, its treatment has ended and its letters are saved.
        if (!QTest::qWaitFor([&] { return !QFileInfo::exists(fileDe(programme)); }, 120000))
            return QStringLiteral("texte resté dans la file");
        ecrire(pret, "");
        const QString texte = zomek.attendreBoite(QStringLiteral("Confirmez la suppression"));
        qint64 duree = -1;
        if (zomek.arreterParLeSysteme(SIGTERM, 60000, duree) != 0)
            return QStringLiteral("arrêt refusé");
        return texte;
    }

    // A program folder of the shared operator's whose split phrase is the
    // batches'.
    QString programmeDecoupe(const QString& nom, quint16 port)
    {
        const QString programme = nouveauProgramme(nom, port);
        if (!programme.isEmpty())
            ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE
                       + QStringLiteral("/ConfigurationAbonneQV.ini"),
                   QByteArray("[Publipostage]\nChaine_de_decoupe=") + PHRASE + "\n");
        return programme;
    }

    static QString question(int lettres)
    {
        return QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(lettres);
    }

    // A start of Zomek that, once the queue left by the run before is
    // treated, lists the letters ("Tout supprimer"'s question, answered
    // "No") and sends them all: the question's text, or what went wrong.
    QString listerEtEnvoyer(const QString& programme, const QString& nom)
    {
        const QString execution = nouvelleExecution(nom);
        const QString pret = execution + QStringLiteral("/pret");
        Zomek zomek(programme, execution,
                    connexion(ABONNE) + questionToutSupprimer(pret)
                        + QStringList{action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                             {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                      action(QStringLiteral("Résumé des préparations avant envoi"),
                                             QStringLiteral("appuyer"), {QStringLiteral("OK")})});
        isoler(zomek, programme);
        zomek.demarrer();
        if (!zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000))
            return QStringLiteral("pas de fenêtre");
        if (!QTest::qWaitFor([&] { return !QFileInfo::exists(fileDe(programme)); }, 120000))
            return QStringLiteral("texte resté dans la file");
        ecrire(pret, "");
        const QString texte = zomek.attendreBoite(QStringLiteral("Confirmez la suppression"));
        if (zomek.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000).isEmpty())
            return QStringLiteral("envoi non terminé : ") + texte;
        qint64 duree = -1;
        if (zomek.arreterParLeSysteme(SIGTERM, 60000, duree) != 0)
            return QStringLiteral("arrêt refusé");
        return texte;
    }

    // How many threads of the process `pid` carry that name.
    static int filsNommes(qint64 pid, const QByteArray& nom)
    {
        int nombre = 0;
        const QString taches = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& tache : QDir(taches).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            nombre += lire(taches + QLatin1Char('/') + tache + QStringLiteral("/comm")).trimmed() == nom;
        return nombre;
    }

    // How many boxes of that title the run has shown so far.
    static int boites(const Zomek& zomek, const QString& titre)
    {
        int nombre = 0;
        for (const QString& fenetre : zomek.fenetres())
            nombre += fenetre.section(QLatin1Char('|'), 2) == titre;
        return nombre;
    }

private Q_SLOTS:
    // Mended fault: a PDF handed to Zomek during a sending (a second
    // "Zomek lot6.pdf", as the launcher and a print do) was answered 0 at
    // once and waited in memory only; a stop by the system or a kill before
    // the sending ended dropped it, exit 0, nothing said, none of its
    // letters ever made. It is on the disk before the other Zomek is
    // answered: the next start makes its six letters, and the start after
    // that none again.
    void texteRemisPendantLEnvoi_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }

    void texteRemisPendantLEnvoi()
    {
        QFETCH(int, signal);
        constexpr int LOT6 = 6;
        ServeurOperateurTest serveur(configurationOperateur());
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const auto depots = [&serveur] { return depotsRecus(serveur); };
        const QString nom = QStringLiteral("zomek-texte-") + QString::fromLatin1(QTest::currentDataTag());
        const QString programme = nouveauProgramme(nom, serveur.port());
        QVERIFY(!programme.isEmpty());
        ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini"),
               QByteArray("[Publipostage]\nChaine_de_decoupe=") + PHRASE + "\n");
        const QString lot1 = programme + QStringLiteral("/entrees/lot1.pdf");
        const QString lot6 = programme + QStringLiteral("/entrees/lot6.pdf");
        QVERIFY(ecrireLot(lot1, 1, QStringLiteral("Premier")));
        QVERIFY(ecrireLot(lot6, LOT6, QStringLiteral("Client")));

        const QString execution = nouvelleExecution(nom);
        const QString pret = execution + QStringLiteral("/pret");
        {
            Zomek zomek(programme, execution,
                        connexion(ABONNE)
                            + QStringList{action(QStringLiteral("attendre"), pret),
                                          action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                                 {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                          action(QStringLiteral("Résumé des préparations avant envoi"),
                                                 QStringLiteral("appuyer"), {QStringLiteral("OK")})});
            isoler(zomek, programme);
            zomek.demarrer({lot1});
            QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
            QVERIFY(attendreMagasin(programme, 1));
            // The operator holds its reply to the letter: the sending lasts.
            serveur.programmerReponse(105, ReponseProgrammee::rien());
            ecrire(pret, "");
            QTRY_VERIFY2_WITH_TIMEOUT(depots() == 1, qPrintable(zomek.fenetres().join(QLatin1Char('\n'))), 60000);

            // The user hands lot6.pdf over: answered at once, with 0.
            Zomek second(programme, execution);
            QCOMPARE(second.executer({lot6}, 30000), 0);
            const QString attente = QStringLiteral("envoi en cours : les messages reçus attendent sa fin");
            QTRY_VERIFY_WITH_TIMEOUT(traces(programme).contains(attente), 30000);
            QCOMPARE(depots(), 1);

            if (signal == SIGKILL) {
                QVERIFY(zomek.tuer());
            } else {
                qint64 duree = -1;
                QCOMPARE(zomek.arreterParLeSysteme(signal, 60000, duree), 0);
            }
        }
        QCOMPARE(lettresDuMagasin(programme), 1);
        // The text waits in the user's settings folder.
        const QString file = programme + QStringLiteral("/utilisateur/Quorvane/ZomekTextesRecus.txt");
        QVERIFY(lire(file).contains("lot6.pdf"));

        // The next start makes the six letters of the text left waiting.
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-suivant"), 1 + LOT6),
                 QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(1 + LOT6));
        QCOMPARE(lettresDuMagasin(programme), 1 + LOT6);
        // Treated once: nothing waits any more, and the start after makes
        // none again (a text treated then would hold the question back or
        // count more).
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-encore"), 1 + LOT6),
                 QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(1 + LOT6));
        QCOMPARE(lettresDuMagasin(programme), 1 + LOT6);
    }

    // Mended fault: with its runtime folder full or read-only, Zomek could
    // not write its single-instance lock, took itself for a second Zomek,
    // tried for 5 s to hand its PDF to a first one that did not exist and
    // ended 1 (started from the menu: at once, no window, no word); a print
    // to Zomek was dropped. Deliberate: without the guard it runs alone and
    // says so ("Lancement sans verrou", naming the folder), and treats the
    // PDF it was started with.
    void lancementSansVerrou_data()
    {
        QTest::addColumn<bool>("lectureSeule");
        QTest::addColumn<bool>("avecPdf");
        QTest::newRow("dossier d'execution plein, sans PDF") << false << false;
        QTest::newRow("dossier d'execution plein, avec PDF") << false << true;
        QTest::newRow("dossier d'execution en lecture seule, sans PDF") << true << false;
        QTest::newRow("dossier d'execution en lecture seule, avec PDF") << true << true;
    }

    void lancementSansVerrou()
    {
        QFETCH(bool, lectureSeule);
        QFETCH(bool, avecPdf);
        constexpr int LETTRES = 3;
        const QString nom = QStringLiteral("zomek-sans-verrou-%1-%2").arg(int(lectureSeule)).arg(int(avecPdf));
        const QString programme = nouveauProgramme(nom, m_port);
        QVERIFY(!programme.isEmpty());
        ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini"),
               QByteArray("[Publipostage]\nChaine_de_decoupe=") + PHRASE + "\n");
        const QString lot = programme + QStringLiteral("/entrees/lot.pdf");
        QVERIFY(ecrireLot(lot, LETTRES, QStringLiteral("Client")));

        // The guard's folder of earlier runs is there; its disk then fills
        // up, or turns read-only.
        const QString execution = nouvelleExecution(nom);
        const QString garde = execution + QStringLiteral("/quorvane");
        std::unique_ptr<SystemeFichiersPlein> plein;
        std::unique_ptr<DossierLectureSeule> lectureSeuleMontee;
        if (lectureSeule) {
            QVERIFY(QDir().mkpath(garde));
            QVERIFY(QFile::setPermissions(garde, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner));
            lectureSeuleMontee = std::make_unique<DossierLectureSeule>(execution);
            if (!lectureSeuleMontee->estMonte())
                QSKIP("un systeme de fichiers en lecture seule demande les droits de root");
        } else {
            plein = std::make_unique<SystemeFichiersPlein>(execution, 64 * 1024);
            if (!plein->estMonte())
                QSKIP(qPrintable(plein->raison()));
            QVERIFY(QDir().mkpath(garde));
            QVERIFY(QFile::setPermissions(garde, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner));
            QVERIFY(plein->remplir());
        }

        Zomek zomek(programme, execution, connexion(ABONNE));
        isoler(zomek, programme);
        zomek.demarrer(avecPdf ? QStringList{lot} : QStringList());
        QVERIFY2(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000),
                 qPrintable(zomek.fenetres().join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(zomek.sortie())));
        const QString avis = zomek.attendreBoite(QStringLiteral("Lancement sans verrou"));
        const QString raison = lectureSeule ? QStringLiteral("est en lecture seule") : QStringLiteral("est plein");
        QVERIFY2(avis.startsWith(QStringLiteral("Le dossier d'exécution %1 %2 : ").arg(garde, raison)), qPrintable(avis));
        if (avecPdf)
            QVERIFY2(attendreMagasin(programme, LETTRES), qPrintable(QString::number(lettresDuMagasin(programme))));
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        if (avecPdf)
            QCOMPARE(lettresDuMagasin(programme), LETTRES);
    }

    // Mended fault: the text left the queue as its treatment began; a stop
    // by the system or "Quitter" ("Oui") during the split ended Zomek from
    // the treatment's own events, and a kill did the same, without a word:
    // the next start listed none of its letters. It stays queued until the
    // save holding its letters has ended: the next start makes them, once.
    void texteCoupeParUnArret_data()
    {
        QTest::addColumn<QString>("arret");
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
        QTest::newRow("Quitter") << QStringLiteral("Quitter");
        QTest::newRow("SIGKILL") << QStringLiteral("SIGKILL");
    }

    void texteCoupeParUnArret()
    {
        QFETCH(QString, arret);
        // Enough pages for the split to last while the stop comes.
        constexpr int LETTRES = 400;
        const QString nom = QStringLiteral("zomek-coupe-") + arret;
        const QString programme = programmeDecoupe(nom, m_port);
        QVERIFY(!programme.isEmpty());
        const QString lot = programme + QStringLiteral("/entrees/lot.pdf");
        QVERIFY(ecrireLot(lot, LETTRES, QStringLiteral("Client")));
        const QString execution = nouvelleExecution(nom);
        const QString pret = execution + QStringLiteral("/pret");
        const QStringList quitter{action(QStringLiteral("attendre"), pret),
                                  action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"), {QStringLiteral("Quitter")}),
                                  action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                         {QStringLiteral("Oui")})};
        {
            Zomek zomek(programme, execution,
                        connexion(ABONNE) + (arret == QLatin1String("Quitter") ? quitter : QStringList()));
            isoler(zomek, programme);
            zomek.demarrer();
            QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
            Zomek second(programme, execution);
            QCOMPARE(second.executer({lot}, 30000), 0);
            // The batch is being split.
            QTRY_VERIFY_WITH_TIMEOUT(traces(programme).contains(QStringLiteral("Phrase trouvée page ")), 60000);
            if (arret == QLatin1String("SIGKILL") || arret == QLatin1String("coupure")) {
                QVERIFY(zomek.tuer());
            } else if (arret == QLatin1String("SIGTERM")) {
                qint64 duree = -1;
                QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
            } else {
                ecrire(pret, "");
                QCOMPARE(zomek.attendreFin(120000), 0);
                QVERIFY(!zomek.texte(QStringLiteral("Sortie de l'application")).isEmpty());
            }
        }
        // The next start makes the letters the stop cut, each once, and the
        // start after makes none again.
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-suivant"), LETTRES), question(LETTRES));
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-encore"), LETTRES), question(LETTRES));
        QCOMPARE(lettresDuMagasin(programme), LETTRES);
        QVERIFY(!QFileInfo::exists(fileDe(programme)));
    }

    // Mended fault: a text Zomek was started with was queued only after the
    // login: stopped at its login (by "Quitter" or by the system), Zomek
    // left no trace of it, and its letters were never made.
    void texteDuDemarrageGardeAuLogin_data()
    {
        QTest::addColumn<QString>("arret");
        QTest::newRow("Quitter") << QStringLiteral("Quitter");
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
    }

    void texteDuDemarrageGardeAuLogin()
    {
        QFETCH(QString, arret);
        constexpr int LOT6 = 6;
        const QString nom = QStringLiteral("zomek-login-") + arret;
        const QString programme = programmeDecoupe(nom, m_port);
        QVERIFY(!programme.isEmpty());
        const QString lot6 = programme + QStringLiteral("/entrees/lot6.pdf");
        QVERIFY(ecrireLot(lot6, LOT6, QStringLiteral("Client")));
        {
            Zomek zomek(programme, nouvelleExecution(nom),
                        arret == QLatin1String("Quitter") ? QStringList{QUITTER_AU_LOGIN} : QStringList());
            isoler(zomek, programme);
            zomek.demarrer({lot6});
            QVERIFY(zomek.attendreFenetre(QStringLiteral("DialogLoginClass"), 60000));
            if (arret == QLatin1String("SIGTERM")) {
                qint64 duree = -1;
                QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
            } else {
                QCOMPARE(zomek.attendreFin(60000), 0);
            }
        }
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-suivant"), LOT6), question(LOT6));
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-encore"), LOT6), question(LOT6));
        QVERIFY(!QFileInfo::exists(fileDe(programme)));
    }

    // Mended fault: a text treated while its queue could not be rewritten
    // (here the file made immutable) stayed in it; started again once the
    // file was writable, Zomek made its letters a second time and sent
    // each twice. Treated again, it makes none of the letters it made.
    void fileNonReecrite()
    {
        constexpr int LOT6 = 6;
        ServeurOperateurTest serveur(configurationOperateur());
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const QString nom = QStringLiteral("zomek-file-figee");
        const QString programme = programmeDecoupe(nom, serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString lot6 = programme + QStringLiteral("/entrees/lot6.pdf");
        QVERIFY(ecrireLot(lot6, LOT6, QStringLiteral("Client")));

        const QString execution = nouvelleExecution(nom);
        const QString remis = execution + QStringLiteral("/texte-remis");
        {
            // The login waits until the text is queued and its file fixed.
            QStringList script = connexion(ABONNE);
            script.insert(script.size() - 1, action(QStringLiteral("attendre"), remis));
            Zomek zomek(programme, execution, script);
            isoler(zomek, programme);
            zomek.demarrer();
            QVERIFY(zomek.attendreFenetre(QStringLiteral("DialogLoginClass"), 60000));
            Zomek second(programme, execution);
            QCOMPARE(second.executer({lot6}, 30000), 0);
            QVERIFY(lire(fileDe(programme)).contains("lot6.pdf"));
            FichierImmuable immuable(fileDe(programme));
            if (!immuable.estPose())
                QSKIP("the queue's file cannot be made immutable here (root on ext4 only)");
            ecrire(remis, "");
            QVERIFY(attendreMagasin(programme, LOT6));
            QTRY_VERIFY_WITH_TIMEOUT(traces(programme).contains(QStringLiteral("texte traité mais resté dans")), 60000);
            qint64 duree = -1;
            QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
            QVERIFY(lire(fileDe(programme)).contains("lot6.pdf"));
        }
        QCOMPARE(lettresDuMagasin(programme), LOT6);

        // The file writable again, the next start treats the text again:
        // listed once, each letter deposited once.
        QFile::remove(programme + QStringLiteral("/traces.log"));
        const QString suivante = nouvelleExecution(nom + QStringLiteral("-suivant"));
        const QString pret = suivante + QStringLiteral("/pret");
        {
            Zomek zomek(programme, suivante,
                        connexion(ABONNE) + questionToutSupprimer(pret)
                            + QStringList{action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                                 {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                          action(QStringLiteral("Résumé des préparations avant envoi"),
                                                 QStringLiteral("appuyer"), {QStringLiteral("OK")})});
            isoler(zomek, programme);
            zomek.demarrer();
            QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
            // The text's treatment has ended (its association traced last).
            QTRY_VERIFY_WITH_TIMEOUT(traces(programme).contains(QStringLiteral("***** FIN *****")), 120000);
            ecrire(pret, "");
            QCOMPARE(zomek.attendreBoite(QStringLiteral("Confirmez la suppression")), question(LOT6));
            QVERIFY(!zomek.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000).isEmpty());
            QCOMPARE(depotsRecus(serveur), LOT6);
            qint64 duree = -1;
            QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        }
        QCOMPARE(depotsRecus(serveur), LOT6);
        QVERIFY(!QFileInfo::exists(fileDe(programme)));
    }

    // Mended fault: an automation file handed to Zomek made its shared
    // preparation under a new identity at each treatment. A kill at the
    // queue's rewrite (the preparation on the disk, the text still queued),
    // a stop by the system during its treatment (a logout), or a queue that
    // could not be rewritten left the text queued: the next start made the
    // letter again, and "Signer et envoyer tous les courriers" deposited it
    // twice. Its letter takes its identity from the text's mark: treated
    // again, the text makes nothing, and the letter is deposited once.
    void automatisationFaiteUneFois_data()
    {
        QTest::addColumn<QString>("arret");
        QTest::newRow("SIGKILL au retrait de la file") << QStringLiteral("SIGKILL");
        // The settings folder (the queue, the shared folder, the stores and
        // the record) on a disk whose power is cut at that instant: what was
        // not synced is lost.
        QTest::newRow("coupure de courant au retrait de la file") << QStringLiteral("coupure");
        QTest::newRow("SIGTERM pendant son traitement") << QStringLiteral("SIGTERM");
        QTest::newRow("file non reecrite") << QStringLiteral("immuable");
    }

    void automatisationFaiteUneFois()
    {
        QFETCH(QString, arret);
        ServeurOperateurTest serveur(configurationOperateur());
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const QString nom = QStringLiteral("zomek-xml-") + arret;
        const QString programme = nouveauProgramme(nom, serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString xml = ecrireLotUneLettre(programme);
        std::unique_ptr<DisqueExt4> disque;
        if (arret == QLatin1String("coupure")) {
            const QString utilisateur = programme + QStringLiteral("/utilisateur");
            const QString avant = programme + QStringLiteral("/utilisateur-avant");
            QVERIFY(QDir().rename(utilisateur, avant) && QDir().mkpath(utilisateur));
            disque = std::make_unique<DisqueExt4>(utilisateur);
            if (!disque->estMonte())
                QSKIP(qPrintable(disque->raison()));
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), avant + QStringLiteral("/."),
                                                              utilisateur + QStringLiteral("/")}),
                     0);
            QVERIFY(QDir(avant).removeRecursively());
            // What the set-up wrote is on the disk before the run.
            ::sync();
        }
        const QString execution = nouvelleExecution(nom);
        const QString remis = execution + QStringLiteral("/texte-remis");
        {
            QStringList script = connexion(ABONNE);
            if (arret == QLatin1String("immuable"))
                script.insert(script.size() - 1, action(QStringLiteral("attendre"), remis));
            Zomek zomek(programme, execution, script);
            isoler(zomek, programme);
            QString raison;
            if (arret == QLatin1String("SIGKILL") || arret == QLatin1String("coupure")) {
                // Killed as the treatment's end takes the text out of the
                // queue (its last text: the file removed).
                SignalAuAppel::Options options;
                options.auProgrammeSeul = zomek.variablesDuProgramme();
                const QStringList lanceur = SignalAuAppel::lanceur(
                    fileDe(programme), {QStringLiteral("unlink"), QStringLiteral("unlinkat")}, SIGKILL, &raison, options);
                if (lanceur.isEmpty())
                    QSKIP(qPrintable(raison));
                zomek.demarrerSous(lanceur, {xml});
                QCOMPARE(zomek.attendreFin(120000), -1);
                if (disque)
                    QVERIFY2(disque->couperCourant(), qPrintable(disque->raison()));
            } else if (arret == QLatin1String("SIGTERM")) {
                // Asked to stop as the automation opens the input, the
                // opening held by the pilot until the stop's relay (a thread
                // of its own, which ends once the stop is in force) has run:
                // the treatment goes on, and the text stays.
                const QString retenue = execution + QStringLiteral("/retenue");
                QVERIFY(QDir().mkpath(retenue));
                QProcessEnvironment environnement = zomek.processus().processEnvironment();
                environnement.insert(QStringLiteral("QUORVANE_PILOTE_RETENIR"), xml);
                environnement.insert(QStringLiteral("QUORVANE_PILOTE_RETENUE"), retenue);
                zomek.processus().setProcessEnvironment(environnement);
                zomek.demarrer({xml});
                QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(retenue + QStringLiteral("/retenue")); }, 120000),
                         qPrintable(traces(programme).right(2000)));
                const qint64 pid = zomek.processus().processId();
                QCOMPARE(filsNommes(pid, "relais-arret"), 1);
                QVERIFY(ProcessusEnfant::signaler(zomek.processus(), SIGTERM));
                QVERIFY(QTest::qWaitFor([&] { return filsNommes(pid, "relais-arret") == 0; }, 60000));
                ecrire(retenue + QStringLiteral("/relache"), "");
                QCOMPARE(zomek.attendreFin(120000), 0);
                QVERIFY(traces(programme).contains(QStringLiteral("fin demandée par le système")));
            } else {
                zomek.demarrer({xml});
                QVERIFY(zomek.attendreFenetre(QStringLiteral("DialogLoginClass"), 60000));
                // Queued before the login.
                QVERIFY(lire(fileDe(programme)).contains("lot.xml"));
                FichierImmuable immuable(fileDe(programme));
                if (!immuable.estPose())
                    QSKIP("the queue's file cannot be made immutable here (root on ext4 only)");
                ecrire(remis, "");
                QTRY_VERIFY_WITH_TIMEOUT(traces(programme).contains(QStringLiteral("texte traité mais resté dans")),
                                         60000);
                qint64 duree = -1;
                QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
            }
        }
        // The letter is in the shared folder, and the text still queued.
        QCOMPARE(preparations(programme).size(), 1);
        QVERIFY(lire(fileDe(programme)).contains("lot.xml"));

        const QString liste = listerEtEnvoyer(programme, nom + QStringLiteral("-suivant"));
        QCOMPARE(depotsRecus(serveur), 1);
        QCOMPARE(liste, question(1));
        QVERIFY(!QFileInfo::exists(fileDe(programme)));
    }

    // Mended fault: "Créer préparations" over an automation file whose
    // removal the disk refused (its files immutable, its folder read-only)
    // said nothing and, pressed again, made the same letter again: both were
    // deposited. The input read again is the same letter, made once, and
    // each refused removal is told, naming the file and its folder.
    void creerPreparationsRetraitRefuse_data()
    {
        QTest::addColumn<bool>("dossierLectureSeule");
        QTest::newRow("fichiers immuables") << false;
        QTest::newRow("dossier en lecture seule") << true;
    }

    void creerPreparationsRetraitRefuse()
    {
        QFETCH(bool, dossierLectureSeule);
        const QString titre = QStringLiteral("Fichiers d'automatisation non retirés");
        ServeurOperateurTest serveur(configurationOperateur());
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const QString nom = QStringLiteral("zomek-creer-") + QString::number(int(dossierLectureSeule));
        const QString programme = nouveauProgramme(nom, serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString dossierXml = programme + QStringLiteral("/xml");
        const QString xml = dossierXml + QStringLiteral("/entree.xml");
        ecrire(dossierXml + QStringLiteral("/lettre.pdf"), "%PDF-1.4\n% lettre\n%%EOF\n");
        ecrire(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane>"
                    "<enveloppe><niveaudeservice>SIMPLE</niveaudeservice></enveloppe>"
                    "<enveloppe><courrier>lettre.pdf</courrier></enveloppe>"
                    "<destinataire><nom>Martin</nom></destinataire>"
                    "<destinataire><prenom>Eloise</prenom></destinataire>"
                    "<destinataire><adressel1>12 rue de la Roquette</adressel1></destinataire>"
                    "<destinataire><codepostal>75011</codepostal></destinataire>"
                    "<destinataire><commune>Paris</commune></destinataire></quorvane>\n");
        ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini"),
               "[Preferences]\nEmplacement_XML=" + QFile::encodeName(dossierXml) + "\n");
        std::unique_ptr<FichierImmuable> xmlImmuable;
        std::unique_ptr<FichierImmuable> lettreImmuable;
        std::unique_ptr<DossierLectureSeule> lectureSeule;
        if (dossierLectureSeule) {
            lectureSeule = std::make_unique<DossierLectureSeule>(dossierXml);
            if (!lectureSeule->estMonte())
                QSKIP("un systeme de fichiers en lecture seule demande les droits de root");
        } else {
            xmlImmuable = std::make_unique<FichierImmuable>(xml);
            lettreImmuable = std::make_unique<FichierImmuable>(dossierXml + QStringLiteral("/lettre.pdf"));
            if (!xmlImmuable->estPose() || !lettreImmuable->estPose())
                QSKIP("the input cannot be made immutable here (root on ext4 only)");
        }

        const QString execution = nouvelleExecution(nom);
        const auto appui = [&](int i) {
            return QStringList{action(QStringLiteral("attendre"), execution + QStringLiteral("/appui-%1").arg(i)),
                               action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                      {QStringLiteral("pushButtonCreerPreparations")})};
        };
        const QString pret = execution + QStringLiteral("/pret");
        Zomek zomek(programme, execution,
                    connexion(ABONNE) + appui(1) + appui(2) + questionToutSupprimer(pret)
                        + QStringList{action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                             {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                      action(QStringLiteral("Résumé des préparations avant envoi"),
                                             QStringLiteral("appuyer"), {QStringLiteral("OK")})});
        isoler(zomek, programme);
        zomek.demarrer();
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        for (int i = 1; i <= 2; ++i) {
            ecrire(execution + QStringLiteral("/appui-%1").arg(i), "");
            QVERIFY2(QTest::qWaitFor([&] { return boites(zomek, titre) == i; }, 60000),
                     qPrintable(QStringLiteral("appui %1 : ").arg(i) + zomek.fenetres().join(QLatin1Char('\n'))));
            const QString avis = zomek.texte(titre);
            QVERIFY2(avis.contains(QStringLiteral("Le dossier %1 n'accepte pas l'écriture :").arg(dossierXml))
                         && avis.contains(QStringLiteral(" - entree.xml")) && avis.contains(QStringLiteral(" - lettre.pdf")),
                     qPrintable(avis));
            QCOMPARE(preparations(programme).size(), 1);
            QVERIFY(QFileInfo::exists(xml));
        }
        ecrire(pret, "");
        QCOMPARE(zomek.attendreBoite(QStringLiteral("Confirmez la suppression")), question(1));
        QVERIFY(!zomek.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000).isEmpty());
        QCOMPARE(depotsRecus(serveur), 1);
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

    // Mended fault: two lines of the queue with one mark (a damaged file):
    // the second text's letters took the identities of the first's rank for
    // rank and were taken for made (of 2 + 3 letters, 3 were made), and the
    // queue was emptied without a word. Each line is a text of its own:
    // both batches are made, each once.
    void marqueRepetee()
    {
        const QString nom = QStringLiteral("zomek-marque-repetee");
        const QString programme = programmeDecoupe(nom, m_port);
        QVERIFY(!programme.isEmpty());
        const QString lot2 = programme + QStringLiteral("/entrees/lot2.pdf");
        const QString lot3 = programme + QStringLiteral("/entrees/lot3.pdf");
        QVERIFY(ecrireLot(lot2, 2, QStringLiteral("Premier")));
        QVERIFY(ecrireLot(lot3, 3, QStringLiteral("Second")));
        const QByteArray marque = "5a0c2b1e7d3f40a89e61c0d2b4a7f318 ";
        ecrire(fileDe(programme), "# Zomek : textes reçus, traités à son prochain démarrage\n" + marque
                                      + lot2.toUtf8().toPercentEncoding() + '\n' + marque
                                      + lot3.toUtf8().toPercentEncoding() + '\n');
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-suivant"), 5), question(5));
        QCOMPARE(compterAuDemarrage(programme, nom + QStringLiteral("-encore"), 5), question(5));
        QCOMPARE(lettresDuMagasin(programme), 5);
    }
};

int main(int argc, char* argv[])
{
    Application application(argc, argv);
    TestProgrammeZomekTextes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProgrammeZomekTextes.moc"
