// Zomek's stops and kills, the real binary in child processes as in
// tst_ProgrammeZomek: a stop asked by the system at the login, with its
// window open, during the emptying of its list and during a sending; and
// what a kill -9 leaves of the letters it made, sent or deleted.
#include "ExecutionZomek.h"

#include "Application.h"
#include "GenerateurPdfTest.h"
#include "LectureMagasinsTest.h"
#include "ServeurOperateurTest.h"
#include "ShellSqlite.h"
#include "SignauxArret.h"
#include "SystemeFichiersPlein.h"

namespace
{
// The sandbox operator of a test, counting the deposits it took whole.
struct OperateurCompte
{
    ServeurOperateurTest serveur{configurationOperateur()};
    BacASable bac = BacASable::installer(serveur);
    int depots() const { return depotsRecus(serveur); }
};
} // namespace

class TestProgrammeZomekArrets : public BancZomek
{
    Q_OBJECT

private Q_SLOTS:
    // What a desktop session sends at logout, or a closed terminal, here at
    // the login: Zomek ends at once with 0, without any box (a hang-up ended
    // it by the signal).
    void arretParLeSysteme_data()
    {
        SignauxArret::lignes();
    }

    void arretParLeSysteme()
    {
        QFETCH(int, signal);
        Zomek zomek(m_programme, nouvelleExecution(QStringLiteral("arret-") + QTest::currentDataTag()));
        zomek.demarrer();
        QVERIFY(zomek.attendreFenetre(QStringLiteral("DialogLoginClass"), 60000));
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(signal, 10000, duree), 0);
        QVERIFY(!zomek.aVuUneBoite());
    }

    // The same once logged in, the window open: the stop goes through
    // Zomek's own close, questions left out. With no letter listed, that close
    // empties the generated letters' folder (the client window's quit
    // alone left it); with letters listed it keeps them. Either way Zomek ends
    // within a few seconds with 0, without any box, and its trace, which
    // names recipients, stays in its file (it was printed on its output).
    //
    // With the default folder a link, the letters go into a stand-in in the
    // temporary location: the session removes it at its end, letters and
    // all, and cleans at its start the one an earlier session left (a mended
    // fault: each session left its letters there for good).
    void arretParLeSystemeFenetreOuverte_data()
    {
        QTest::addColumn<bool>("lettres");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("lien");
        QTest::newRow("liste vide") << false << int(SIGTERM) << false;
        QTest::newRow("lettres listees") << true << int(SIGTERM) << false;
        QTest::newRow("liste vide raccroche") << false << int(SIGHUP) << false;
        QTest::newRow("lettres listees raccroche") << true << int(SIGHUP) << false;
        QTest::newRow("dossier lien, liste vide") << false << int(SIGTERM) << true;
        QTest::newRow("dossier lien, lettres listees") << true << int(SIGTERM) << true;
    }

    void arretParLeSystemeFenetreOuverte()
    {
        QFETCH(bool, lettres);
        QFETCH(int, signal);
        QFETCH(bool, lien);
        const QString nom = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(u',');
        const QString programme = nouveauProgramme(QStringLiteral("zomek-arret-") + nom, m_port);
        QVERIFY(!programme.isEmpty());
        QStringList arguments;
        if (lettres)
            arguments << ecrireLotUneLettre(programme);
        Zomek zomek(programme, nouvelleExecution(QStringLiteral("arret-") + nom), connexion(ABONNE));
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        const QString temporaireSysteme = programme + QStringLiteral("/tmp");
        const QString cible = programme + QStringLiteral("/cible");
        if (lien) {
            environnement.insert(QStringLiteral("TMPDIR"), temporaireSysteme);
            QVERIFY(QDir().mkpath(cible));
            const QString cache = programme + QStringLiteral("/cache/") + QFileInfo(QStringLiteral(QUORVANE_ZOMEK)).baseName();
            QVERIFY(QDir().mkpath(cache));
            QVERIFY(QFile::link(cible, cache + QStringLiteral("/publipostage")));
            // What a session of an earlier version, killed, left.
            const QString precedent = temporaireSysteme + QStringLiteral("/quorvane-publipostage-Prec01/courriers");
            ecrire(precedent + QStringLiteral("/.quorvane-publipostage"), "marque");
            ecrire(precedent + QStringLiteral("/Durand-0001.pdf"), "%PDF-1.4\n% Durand, 3 rue Basse\n%%EOF\n");
        }
        zomek.processus().setProcessEnvironment(environnement);
        zomek.demarrer(arguments);
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        if (lettres)
            QTRY_COMPARE_WITH_TIMEOUT(preparations(programme).size(), 1, 60000);
        const QString temporaire = attendreRepertoireTemporaire(programme);
        QVERIFY(!temporaire.isEmpty());
        // A letter of an earlier generation, in the program's own folder.
        const QString generee = temporaire + QStringLiteral("/courriers/generee-0001.pdf");
        ecrire(generee, "%PDF-1.4\n% generee\n%%EOF\n");
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(signal, 30000, duree), 0);
        QVERIFY2(duree < 5000, qPrintable(QString::number(duree)));
        QVERIFY(!zomek.aVuUneBoite());
        QCOMPARE(QFileInfo::exists(generee), lettres && !lien);
        if (lettres)
            QCOMPARE(preparations(programme).size(), 1);
        if (lien) {
            QVERIFY2(temporaire.startsWith(temporaireSysteme + QLatin1Char('/')), qPrintable(temporaire));
            QCOMPARE(QDir(temporaireSysteme).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList());
            QCOMPARE(QDir(cible).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList());
        }
        const QString lignes = traces(programme);
        QVERIFY(lignes.contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
        QVERIFY(lignes.contains(QStringLiteral("***     Lancement de Zomek      ***")));
        const QByteArray sortie = zomek.sortie();
        QVERIFY2(!sortie.contains("Lancement de Zomek") && !sortie.contains("Roquette"), sortie.constData());
    }

    // A stop while the quit empties a letters folder of many files written
    // to the disk (the list empty, as "Supprimer" over every letter leaves
    // it, their files still there): Zomek ends within seconds with 0, and the
    // next start removes what was left, every letter (a mended fault: the
    // quit removed them one by one first, 17.8 s for 10,000 letters on a
    // disk that discards).
    void arretPendantLeVidage()
    {
        const QString programme = nouveauProgramme(QStringLiteral("zomek-vidage"), m_port);
        QVERIFY(!programme.isEmpty());
        const auto preparer = [&](Zomek& zomek) {
            QProcessEnvironment environnement = zomek.processus().processEnvironment();
            environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
            zomek.processus().setProcessEnvironment(environnement);
        };
        Zomek zomek(programme, nouvelleExecution(QStringLiteral("vidage")), connexion(ABONNE));
        preparer(zomek);
        zomek.demarrer();
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        const QString temporaire = attendreRepertoireTemporaire(programme);
        QVERIFY(!temporaire.isEmpty());
        const QString courriers = temporaire + QStringLiteral("/courriers");
        QVERIFY(QFileInfo::exists(courriers + QStringLiteral("/.quorvane-publipostage")));
        constexpr int LETTRES = 10000;
        const QByteArray lettre = "%PDF-1.4\n% Martin, 12 rue de la Roquette\n" + QByteArray(4096, 'x') + "\n%%EOF\n";
        for (int i = 0; i < LETTRES; ++i)
            ecrire(courriers + QStringLiteral("/lettre-%1.pdf").arg(i), lettre);
        // On the disk, as the letters of a generation are by the time the
        // user quits.
        ::sync();
        const auto lettres = [&temporaire] {
            int nombre = 0;
            QDirIterator parcours(temporaire, {QStringLiteral("lettre-*.pdf")}, QDir::Files | QDir::Hidden,
                                  QDirIterator::Subdirectories);
            while (parcours.hasNext()) {
                parcours.next();
                ++nombre;
            }
            return nombre;
        };
        QCOMPARE(lettres(), LETTRES);
        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        qInfo("fin %lld ms apres l'arret", duree);
        // The stop itself asks for one second; the bound holds at a machine
        // load of 30 under the sanitizers. Emptying the folder first took
        // 16 s.
        QVERIFY2(duree < 10000, qPrintable(QString::number(duree)));
        QVERIFY(!zomek.aVuUneBoite());

        Zomek suivant(programme, nouvelleExecution(QStringLiteral("vidage-suivant")), connexion(ABONNE));
        preparer(suivant);
        suivant.demarrer();
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        QTRY_COMPARE_WITH_TIMEOUT(lettres(), 0, 300000);
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(temporaire).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("courriers"), QStringLiteral("images")}),
            60000);
        QCOMPARE(QDir(courriers).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral(".quorvane-publipostage")});
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

    // A stop during "Signer et envoyer tous les courriers", while the operator
    // holds its reply to the letter: Zomek ends within seconds with 0, its
    // letter kept, and no window is shown after the stop. (Mended: the stop
    // waited for the read time-out, then "Résumé des préparations envoyées"
    // could open inside the quit and wait for a click.)
    void arretPendantLEnvoi_data()
    {
        SignauxArret::lignes();
    }

    void arretPendantLEnvoi()
    {
        QFETCH(int, signal);
        ServeurOperateurTest serveur(configurationOperateur());
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const QString nom = QStringLiteral("zomek-envoi-") + QString::fromLatin1(QTest::currentDataTag());
        const QString programme = nouveauProgramme(nom, serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString xml = ecrireLotUneLettre(programme);
        const QString execution = nouvelleExecution(nom);
        const QString pret = execution + QStringLiteral("/pret");
        Zomek zomek(programme, execution,
                    connexion(ABONNE)
                        + QStringList{action(QStringLiteral("attendre"), pret),
                                      action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                             {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                      action(QStringLiteral("Résumé des préparations avant envoi"),
                                             QStringLiteral("appuyer"), {QStringLiteral("OK")})});
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        zomek.processus().setProcessEnvironment(environnement);
        zomek.demarrer({xml});
        QVERIFY(zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        QTRY_COMPARE_WITH_TIMEOUT(preparations(programme).size(), 1, 60000);
        // The letter listed: the synchronisation that lists it is done once
        // its save behind it has ended (a press during that save is served
        // all the same, see tst_TrelEnvoi::envoyerPendantLEnregistrement).
        QVERIFY(attendreEnregistrements(programme, 1));
        serveur.programmerReponse(105, ReponseProgrammee::rien());
        ecrire(pret, "");
        const auto depots = [&serveur] { return depotsRecus(serveur); };
        QTRY_VERIFY2_WITH_TIMEOUT(depots() == 1, qPrintable(zomek.fenetres().join(QLatin1Char('\n'))), 60000);
        const QStringList avant = zomek.fenetres();

        qint64 duree = -1;
        QCOMPARE(zomek.arreterParLeSysteme(signal, 60000, duree), 0);
        QVERIFY2(duree < 10000, qPrintable(QString::number(duree)));
        QCOMPARE(zomek.fenetres().mid(avant.size()), QStringList());
        QCOMPARE(depots(), 1);
        QCOMPARE(preparations(programme).size(), 1);
        QVERIFY(traces(programme).contains(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système")));
    }

    // A batch of `lettres` one-page letters in the program's folder (its
    // path returned), each carrying the split phrase that the subscriber's
    // settings name.
    static QString ecrireLotLettres(const QString& programme, int lettres)
    {
        const QString phrase = QStringLiteral("Objet du courrier");
        GenerateurPdfTest::Lot lot;
        for (int i = 1; i <= lettres; ++i)
            lot.pages << GenerateurPdfTest::pageCourrier({QStringLiteral("Client %1").arg(i), QStringLiteral("2 rue Haute"),
                                                          QStringLiteral("75011 Paris")},
                                                         phrase, QStringLiteral("Courrier %1").arg(i));
        const QString pdf = programme + QStringLiteral("/entrees/lot.pdf");
        QDir().mkpath(QFileInfo(pdf).absolutePath());
        if (!GenerateurPdfTest::ecrireLot(pdf, lot))
            return QString();
        ecrire(programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/ConfigurationAbonneQV.ini"),
               "[Publipostage]\nChaine_de_decoupe=" + phrase.toUtf8() + "\n");
        return pdf;
    }

    // The subscriber's preparations store: in the save folder, which is
    // the folder of the subscriber's settings unless they name another.
    static QString magasinPreparations(const QString& programme)
    {
        return programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE + QStringLiteral("/preparations.dat");
    }

    // How many letters the store holds; -1 when there is none, -2 when it
    // does not read whole.
    static int lettresDuMagasin(const QString& programme)
    {
        const QStringList lettres =
            decrirePreparations(magasinPreparations(programme), [](const Enveloppe&) { return QString(); });
        if (lettres == QStringList{QStringLiteral("absent")})
            return -1;
        if (lettres == QStringList{QStringLiteral("illisible")})
            return -2;
        return int(lettres.size());
    }

    // Waits until the store holds `lettres` letters (-1: until there is
    // none); false after two minutes. (QTRY's report on a failure would
    // wait twice as long again, past QtTest's own bound.)
    static bool attendreMagasin(const QString& programme, int lettres)
    {
        return QTest::qWaitFor([&] { return lettresDuMagasin(programme) == lettres; }, 120000);
    }

    // The saves behind the actions that the program's folder has traced so
    // far; the trace line is a save's last step on its worker, once its
    // stores are written.
    int enregistrements(const QString& programme)
    {
        return int(traces(programme).count(QStringLiteral("Session::enregistrerApresAction - magasins enregistres")));
    }

    // Waits until it has traced `nombre` of them.
    bool attendreEnregistrements(const QString& programme, int nombre)
    {
        return QTest::qWaitFor([&] { return enregistrements(programme) >= nombre; }, 120000);
    }

    // The list as the user sees it, counted by "Tout supprimer"'s question
    // (the pilot answers "No" once the test creates `pret`; the program
    // runs in the C locale).
    static QStringList questionToutSupprimer(const QString& pret)
    {
        return {action(QStringLiteral("attendre"), pret),
                action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"), {QStringLiteral("pushButtonToutSupprimer")}),
                action(QStringLiteral("Confirmez la suppression"), QStringLiteral("appuyer"), {QStringLiteral("No")})};
    }

    // Its generated letters in a folder of the program's own.
    static void isoler(Zomek& zomek, const QString& programme)
    {
        QProcessEnvironment environnement = zomek.processus().processEnvironment();
        environnement.insert(QStringLiteral("XDG_CACHE_HOME"), programme + QStringLiteral("/cache"));
        zomek.processus().setProcessEnvironment(environnement);
    }

    // A program folder of its own, named `nom`, on `port`, and a PDF of
    // `lettres` letters to hand to it: the PDF's path, empty when either
    // cannot be made.
    QString programmeEtLot(const QString& nom, quint16 port, int lettres, QString& programme)
    {
        programme = nouveauProgramme(nom, port);
        return programme.isEmpty() ? QString() : ecrireLotLettres(programme, lettres);
    }

    // Zomek started with the PDF `lot`, its letters in a folder of their
    // own: whether its window shows and the `lettres` letters it generates
    // reach its store.
    static bool demarrerEtGenerer(Zomek& zomek, const QString& programme, const QString& lot, int lettres)
    {
        isoler(zomek, programme);
        zomek.demarrer({lot});
        if (!zomek.attendreFenetre(QStringLiteral("FenetreClass"), 60000))
            return false;
        if (attendreMagasin(programme, lettres))
            return true;
        qWarning("%d lettres au magasin, %d attendues", lettresDuMagasin(programme), lettres);
        return false;
    }

    // --- What the user made survives a kill -----------------------------------

    // Twelve letters generated from a PDF handed to Zomek reach the disk
    // when the generation ends: Zomek killed then (SIGKILL, no quit), the
    // next start lists the twelve. Mended: the list was written at the quit
    // only, and the next start listed none of them.
    void lettresGenereesSurviventAuKill()
    {
        constexpr int LETTRES = 12;
        QString programme;
        const QString lot = programmeEtLot(QStringLiteral("zomek-kill-generation"), m_port, LETTRES, programme);
        QVERIFY(!lot.isEmpty());
        {
            Zomek zomek(programme, nouvelleExecution(QStringLiteral("kill-generation")), connexion(ABONNE));
            QVERIFY(demarrerEtGenerer(zomek, programme, lot, LETTRES));
            QVERIFY(zomek.tuer());
        }

        const QString execution = nouvelleExecution(QStringLiteral("kill-generation-suivant"));
        const QString pret = execution + QStringLiteral("/pret");
        Zomek suivant(programme, execution, connexion(ABONNE) + questionToutSupprimer(pret));
        isoler(suivant, programme);
        suivant.demarrer();
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        // Killed before the end of its save was taken, Zomek left the PDF in
        // its queue: this start treats it again, which makes none of its
        // letters twice, and then empties the queue.
        const QString file = programme + QStringLiteral("/utilisateur/Quorvane/ZomekTextesRecus.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(file), 120000);
        ecrire(pret, "");
        QCOMPARE(suivant.attendreBoite(QStringLiteral("Confirmez la suppression")),
                 QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(LETTRES));
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        QCOMPARE(lettresDuMagasin(programme), LETTRES);
    }

    // Twelve letters generated from a PDF and sent, then Zomek killed: the
    // next start lists them sent, and "Signer et envoyer tous les courriers"
    // deposits none of them again, and says it sent none. (Mended: the store was written at the
    // quit only, the letters came back to send, or not at all, and a letter
    // was known by its content.)
    void lettresEnvoyeesSurviventAuKill()
    {
        constexpr int LETTRES = 12;
        ServeurOperateurTest serveur(configurationOperateur());
        const BacASable bac = BacASable::installer(serveur);
        QVERIFY2(serveur.demarrer(), qPrintable(serveur.erreur()));
        const auto depots = [&serveur] { return depotsRecus(serveur); };
        QString programme;
        const QString lot = programmeEtLot(QStringLiteral("zomek-kill-envoi"), serveur.port(), LETTRES, programme);
        QVERIFY(!lot.isEmpty());
        const QStringList envoyer{action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                         {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                                  action(QStringLiteral("Résumé des préparations avant envoi"), QStringLiteral("appuyer"),
                                         {QStringLiteral("OK")})};
        {
            const QString execution = nouvelleExecution(QStringLiteral("kill-envoi"));
            const QString pret = execution + QStringLiteral("/pret");
            Zomek zomek(programme, execution,
                        connexion(ABONNE) + QStringList{action(QStringLiteral("attendre"), pret)} + envoyer);
            QVERIFY(demarrerEtGenerer(zomek, programme, lot, LETTRES));
            QVERIFY(attendreEnregistrements(programme, 1));
            ecrire(pret, "");
            QTRY_COMPARE_WITH_TIMEOUT(depots(), LETTRES, 120000);
            // The run over, its save done: the summary of the letters sent.
            QVERIFY(!zomek.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000).isEmpty());
            QVERIFY(attendreEnregistrements(programme, 2));
            QVERIFY(zomek.tuer());
        }

        const QString execution = nouvelleExecution(QStringLiteral("kill-envoi-suivant"));
        const QString pret = execution + QStringLiteral("/pret");
        Zomek suivant(programme, execution,
                      connexion(ABONNE) + QStringList{action(QStringLiteral("attendre"), pret)} + envoyer);
        isoler(suivant, programme);
        suivant.demarrer();
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        ecrire(pret, "");
        // Nothing left to send: the summary counts what this press did, not
        // the letters the killed run sent (once "12 envoi(s) réussi(s)").
        const QString resume = suivant.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000);
        QVERIFY2(resume.contains(QStringLiteral("Aucun courrier n'a été envoyé."))
                     && !resume.contains(QStringLiteral("réussi")),
                 qPrintable(resume + QLatin1Char('\n') + suivant.fenetres().join(QLatin1Char('\n'))));
        QVERIFY(!suivant.aVu(QStringLiteral("Résumé des préparations avant envoi")));
        QCOMPARE(depots(), LETTRES);
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

    // "Tout supprimer" answered "Yes" reaches the disk before anything
    // else: killed then, Zomek does not bring the deleted letters back as
    // to send. The next start, handed the same PDF, lists the twelve letters
    // it makes, not twenty-four. Mended: the letters came back, and would
    // have been deposited a second time.
    void toutSupprimerSurvitAuKill()
    {
        constexpr int LETTRES = 12;
        QString programme;
        const QString lot = programmeEtLot(QStringLiteral("zomek-kill-suppression"), m_port, LETTRES, programme);
        QVERIFY(!lot.isEmpty());
        {
            const QString execution = nouvelleExecution(QStringLiteral("kill-suppression"));
            const QString pret = execution + QStringLiteral("/pret");
            Zomek zomek(programme, execution,
                        connexion(ABONNE)
                            + QStringList{action(QStringLiteral("attendre"), pret),
                                          action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                                 {QStringLiteral("pushButtonToutSupprimer")}),
                                          action(QStringLiteral("Confirmez la suppression"), QStringLiteral("appuyer"),
                                                 {QStringLiteral("Yes")})});
            QVERIFY(demarrerEtGenerer(zomek, programme, lot, LETTRES));
            // The generation over, "Tout supprimer" is not refused as pressed
            // during it.
            QVERIFY(attendreEnregistrements(programme, 1));
            ecrire(pret, "");
            QVERIFY(!zomek.attendreBoite(QStringLiteral("Confirmez la suppression")).isEmpty());
            QVERIFY2(attendreMagasin(programme, -1), qPrintable(QString::number(lettresDuMagasin(programme))));
            QVERIFY(zomek.tuer());
        }

        const QString execution = nouvelleExecution(QStringLiteral("kill-suppression-suivant"));
        const QString pret = execution + QStringLiteral("/pret");
        Zomek suivant(programme, execution, connexion(ABONNE) + questionToutSupprimer(pret));
        isoler(suivant, programme);
        // The kill may have come before the deletion's save traced its end.
        const int avant = enregistrements(programme);
        suivant.demarrer({lot});
        QVERIFY(suivant.attendreFenetre(QStringLiteral("FenetreClass"), 60000));
        // Its generation over, with its save.
        QVERIFY(attendreEnregistrements(programme, avant + 1));
        ecrire(pret, "");
        QCOMPARE(suivant.attendreBoite(QStringLiteral("Confirmez la suppression")),
                 QStringLiteral("Voulez vous supprimer les %1 préparations actuelles ?").arg(LETTRES));
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
    }

    // --- The record of the deposits at the end, and on a full disk --------------

    // The record's log and shared memory in the program's settings folder.
    static QStringList journauxDuRegistre(const QString& programme)
    {
        QStringList journaux;
        QDirIterator entrees(programme + QStringLiteral("/utilisateur"),
                             {QStringLiteral("depots*.sqlite-wal"), QStringLiteral("depots*.sqlite-shm")},
                             QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entrees.hasNext())
            journaux << entrees.next();
        return journaux;
    }

    // Zomek started with `lot`, its `lettres` letters generated, then (once
    // `pret` is made) "Signer et envoyer tous les courriers" until the
    // operator took them all and the summary shows.
    bool genererEtEnvoyer(Zomek& zomek, const QString& programme, const QString& lot, int lettres,
                          OperateurCompte& operateur, const QString& pret)
    {
        if (!demarrerEtGenerer(zomek, programme, lot, lettres) || !attendreEnregistrements(programme, 1))
            return false;
        ecrire(pret, "");
        return QTest::qWaitFor([&] { return operateur.depots() == lettres; }, 120000)
               && !zomek.attendreBoite(QStringLiteral("Résumé des préparations envoyées"), 120000).isEmpty();
    }

    // The login, then the sending once `pret` is made; `suite` after it.
    static QStringList scriptEnvoi(const QString& pret, const QStringList& suite = {})
    {
        return connexion(ABONNE)
               + QStringList{action(QStringLiteral("attendre"), pret),
                             action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                    {QStringLiteral("pushButtonSignerEtEnvoyer")}),
                             action(QStringLiteral("Résumé des préparations avant envoi"), QStringLiteral("appuyer"),
                                    {QStringLiteral("OK")})}
               + suite;
    }

    // Letters sent, then the program ends as a user or the system ends it:
    // Zomek's "Quitter" ("Oui"), a stop by the system (SIGTERM), or, Zomek
    // killed, Trel started afterwards on the same folder, listing the
    // letters sent, then closed ("Oui"). No log or shared memory is left
    // beside the record,
    // which holds the letters deposited. (Both were left: the quit ended the
    // process by exit() without closing the record, and the next start on a
    // full disk of small blocks died by SIGBUS.)
    void finApresEnvoiSansJournalDuRegistre_data()
    {
        QTest::addColumn<QString>("fin");
        QTest::newRow("Zomek, Quitter") << "quitter";
        QTest::newRow("Zomek, arret par le systeme") << "arret";
        QTest::newRow("Trel, fermeture") << "trel";
    }

    void finApresEnvoiSansJournalDuRegistre()
    {
        QFETCH(QString, fin);
        constexpr int LETTRES = 3;
        OperateurCompte operateur;
        QVERIFY2(operateur.serveur.demarrer(), qPrintable(operateur.serveur.erreur()));
        QString programme;
        const QString lot = programmeEtLot(QStringLiteral("registre-fin-") + fin, operateur.serveur.port(), LETTRES,
                                           programme);
        QVERIFY(!lot.isEmpty());
        const QStringList quitter{action(QStringLiteral("Résumé des préparations envoyées"), QStringLiteral("appuyer"),
                                         {QStringLiteral("OK")}),
                                  action(QStringLiteral("FenetreClass"), QStringLiteral("appuyer"),
                                         {QStringLiteral("Quitter")}),
                                  action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                         {QStringLiteral("Oui")})};
        const QString execution = nouvelleExecution(QStringLiteral("registre-fin-") + fin);
        const QString pret = execution + QStringLiteral("/pret");
        {
            Zomek zomek(programme, execution, scriptEnvoi(pret, fin == QLatin1String("quitter") ? quitter : QStringList()));
            QVERIFY(genererEtEnvoyer(zomek, programme, lot, LETTRES, operateur, pret));
            if (fin == QLatin1String("quitter")) {
                QCOMPARE(zomek.attendreFin(60000), 0);
                QVERIFY(!zomek.texte(QStringLiteral("Sortie de l'application")).isEmpty());
            } else if (fin == QLatin1String("trel")) {
                QVERIFY(attendreEnregistrements(programme, 2));
                QVERIFY(zomek.tuer());
            } else {
                qint64 duree = -1;
                QCOMPARE(zomek.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
            }
        }
        QCOMPARE(operateur.depots(), LETTRES);
        if (fin == QLatin1String("trel")) {
            // Killed, Zomek left both; Trel's login opens the record (it
            // reads the letters listed), its close ends the process.
            QVERIFY(!journauxDuRegistre(programme).isEmpty());
            Zomek trel(programme, nouvelleExecution(QStringLiteral("registre-fin-trel-suivant")),
                       connexion(ABONNE)
                           + QStringList{action(QStringLiteral("TrelClass"), QStringLiteral("fermer")),
                                         action(QStringLiteral("Sortie de l'application"), QStringLiteral("appuyer"),
                                                {QStringLiteral("Oui")})},
                       QStringLiteral("Trel"));
            trel.demarrer();
            QCOMPARE(trel.attendreFin(60000), 0);
            QVERIFY(!trel.texte(QStringLiteral("Sortie de l'application")).isEmpty());
        }
        QCOMPARE(journauxDuRegistre(programme), QStringList());
        QDirIterator bases(programme + QStringLiteral("/utilisateur"), {QStringLiteral("depots.sqlite")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(bases.hasNext());
        QCOMPARE(shellSqlite(bases.next(), QStringLiteral("SELECT count(*) FROM depots WHERE etat = 2")),
                 QStringList{QString::number(LETTRES)});
        QCOMPARE(operateur.depots(), LETTRES);
    }

    // The settings folder (the record, the stores) on an ext4 of 1 KiB
    // blocks, as a small /home or a USB key: letters sent, the program
    // killed (the record's log and shared memory left), the disk then filled.
    // The next start of Zomek, or of Trel, does not crash: it lists the
    // letters as when the record cannot be read, says so ("Registre des
    // dépôts"), deposits nothing, and ends when the system stops it. (Both
    // died by SIGBUS inside SQLite at the login, with no window and no word.)
    void demarrageSurDisquePlein_data()
    {
        QTest::addColumn<QString>("binaire");
        QTest::newRow("Zomek") << "Zomek";
        QTest::newRow("Trel") << "Trel";
    }

    void demarrageSurDisquePlein()
    {
        QFETCH(QString, binaire);
        constexpr int LETTRES = 3;
        OperateurCompte operateur;
        QVERIFY2(operateur.serveur.demarrer(), qPrintable(operateur.serveur.erreur()));
        const QString programme = nouveauProgramme(QStringLiteral("registre-plein-") + binaire, operateur.serveur.port());
        QVERIFY(!programme.isEmpty());
        const QString utilisateur = programme + QStringLiteral("/utilisateur");
        // What the sandbox put there goes onto the small disk.
        const QString avant = programme + QStringLiteral("/utilisateur-avant");
        QVERIFY(!QFileInfo::exists(utilisateur) || QDir().rename(utilisateur, avant));
        SystemeFichiersPlein plein(utilisateur, 32 * 1024 * 1024, SystemeFichiersPlein::Ext4PetitsBlocs);
        if (!plein.estMonte())
            QSKIP(qPrintable(plein.raison()));
        QDirIterator entrees(avant, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (entrees.hasNext()) {
            const QFileInfo entree(entrees.next());
            const QString cible = utilisateur + entree.absoluteFilePath().mid(avant.size());
            QVERIFY(entree.isDir() ? QDir().mkpath(cible) : QFile::copy(entree.absoluteFilePath(), cible));
        }
        const QString lot = ecrireLotLettres(programme, LETTRES);
        QVERIFY(!lot.isEmpty());
        {
            const QString execution = nouvelleExecution(QStringLiteral("registre-plein-envoi-") + binaire);
            const QString pret = execution + QStringLiteral("/pret");
            Zomek zomek(programme, execution, scriptEnvoi(pret));
            QVERIFY(genererEtEnvoyer(zomek, programme, lot, LETTRES, operateur, pret));
            QVERIFY(attendreEnregistrements(programme, 2));
            QVERIFY(zomek.tuer());
        }
        QVERIFY(!journauxDuRegistre(programme).isEmpty());
        QVERIFY(plein.remplir());

        Zomek suivant(programme, nouvelleExecution(QStringLiteral("registre-plein-suivant-") + binaire),
                      connexion(ABONNE), binaire);
        isoler(suivant, programme);
        suivant.demarrer();
        const QString avis = suivant.attendreBoite(QStringLiteral("Registre des dépôts"), 120000);
        QVERIFY2(avis.contains(QStringLiteral("ne peut pas être lu")) && avis.contains(QStringLiteral("disque n'est pas plein")),
                 qPrintable(QStringLiteral("fin %1, fenetres : ").arg(suivant.processus().exitStatus() == QProcess::CrashExit
                                                                            ? QStringLiteral("par un signal")
                                                                            : QStringLiteral("normale"))
                            + suivant.fenetres().join(QLatin1Char('\n'))));
        QCOMPARE(suivant.processus().state(), QProcess::Running);
        qint64 duree = -1;
        QCOMPARE(suivant.arreterParLeSysteme(SIGTERM, 60000, duree), 0);
        QCOMPARE(operateur.depots(), LETTRES);
    }
};

int main(int argc, char* argv[])
{
    Application application(argc, argv);
    TestProgrammeZomekArrets test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProgrammeZomekArrets.moc"
