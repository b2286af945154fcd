// The texts handed to Zomek while it sends, the real binary in child
// processes as in tst_ProgrammeZomek: a PDF handed over by a second Zomek
// during "Signer et envoyer tous les courriers", then a stop by signal or a
// kill before the sending ends.
#include "ExecutionZomek.h"

#include "Application.h"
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
        ecrire(pret, "");
        const QString texte = zomek.attendreBoite(QStringLiteral("Confirmez la suppression"));
        qint64 duree = -1;
        if (zomek.arreterParLeSysteme(SIGTERM, 60000, duree) != 0)
            return QStringLiteral("arrêt refusé");
        return texte;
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
};

int main(int argc, char* argv[])
{
    Application application(argc, argv);
    TestProgrammeZomekTextes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProgrammeZomekTextes.moc"
